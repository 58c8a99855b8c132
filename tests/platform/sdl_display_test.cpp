/*
 * Tests the SDL-backed display provider through the interfaces the canvas manager uses: a display
 * system, a windowed device, one 800 x 600 texture as the canvas, and a sprite that draws it.
 * Screen owns these four objects, creates them in that order, and splits a frame into StartFrame
 * (clear, begin scene, begin sprite) and FinishFrame (draw, end sprite, end scene, present). Shown
 * reads one pixel back from the window's SDL renderer, so results are checked on what is actually
 * on screen. Fixture tests use an offscreen SDL session with one window; an optional test checks
 * placement on a real X server.
 */
#include "platform/sdl_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "sdl_session.h"

#ifdef ZARKEL_TEST_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

using namespace platform;

namespace {

// Shown forces the read-back alpha to opaque, so expected colours carry 0xFF in the alpha byte.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;
constexpr std::uint32_t kUntinted = 0xFFFFFFFF;

struct Point {
    float x, y;
};

// The display objects as the canvas manager makes and uses them, on a window
// of the session: one 800 x 600 canvas drawn with the sprite.
class Screen {
public:
    Screen(SdlSession& session, WindowHandle window) : session_(session), window_(window) {}
    // Releases in reverse order of creation and skips nulls, so a test that releases objects
    // itself must set their pointers to null.
    ~Screen() {
        if (sprite) sprite->Release();
        if (texture) texture->Release();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }

    // The ASSERT macros return from Create alone on failure, which is why it returns void.
    void Create() {
        d3d = provider_.CreateDisplaySystem(kVersion);
        ASSERT_NE(d3d, nullptr);
        // Back-buffer size is left at zero; DeviceCreationRefusesWhatItCannotDo shows that a
        // chosen size is refused.
        PresentParams params{};
        params.backBufferFormat = PixelFormat::A8R8G8B8;
        params.swapEffect = SwapEffect::Discard;
        params.windowed = true;
        ASSERT_EQ(d3d->CreateDevice(0, DeviceType::Hardware, window_, kHardwareVertexProcessing,
                                    &params, &device),
                  kOk);
        ASSERT_EQ(device->CreateTexture(800, 600, 1, 0, PixelFormat::A8R8G8B8, MemoryPool::Managed,
                                        &texture, nullptr),
                  kOk);
        ASSERT_EQ(provider_.CreateSprite(device, &sprite), kOk);
    }

    // Writes canvas pixels (column, row, colour) through a lock.
    void Paint(const std::vector<std::array<std::uint32_t, 3>>& pixels) {
        LockedRect locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
        for (auto [column, row, colour] : pixels) {
            // pitch is in bytes and may exceed 800 * 4, so rows are found through it rather than
            // through the width.
            auto* line = static_cast<std::uint8_t*>(locked.bits) + row * locked.pitch;
            reinterpret_cast<std::uint32_t*>(line)[column] = colour;
        }
        ASSERT_EQ(texture->UnlockRect(0), kOk);
    }

    // A frame as the manager draws it, in two halves.
    void StartFrame(std::uint32_t clearColor = kOpaqueBlack) {
        // Only kClearTarget with no rectangles is accepted; RefusedCallsLeaveTheFrameAsItWas shows
        // other forms refused.
        ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, clearColor, 1.0f, 0), kOk);
        ASSERT_EQ(device->BeginScene(), kOk);
        ASSERT_EQ(sprite->Begin(kSpriteAlphaBlend), kOk);
    }
    // Canvas pixel (0, 0) shows at position minus center, so the defaults put it at window pixel
    // (0, 0).
    void FinishFrame(Point center = {400, 300}, Point position = {400, 300}) {
        Vector3 c{center.x, center.y, 0};
        Vector3 p{position.x, position.y, 0};
        ASSERT_EQ(sprite->Draw(texture, nullptr, &c, &p, kUntinted), kOk);
        ASSERT_EQ(sprite->End(), kOk);
        ASSERT_EQ(device->EndScene(), kOk);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    }
    void Frame(Point center = {400, 300}, Point position = {400, 300}) {
        StartFrame();
        FinishFrame(center, position);
    }

    // What the window's surface holds, as ARGB.
    std::uint32_t Shown(int x, int y) {
        SDL_Renderer* renderer = SDL_GetRenderer(session_.windows.SdlWindowOf(window_));
        SDL_Rect rect{x, y, 1, 1};
        std::uint32_t pixel = 0;
        // Reads one ARGB pixel; the pitch of 4 bytes is one pixel's width.
        EXPECT_EQ(SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0);
        return pixel | kOpaqueBlack;
    }

    // Draws straight onto the window's surface, behind the device's back.
    void Scribble(std::uint8_t blue) {
        // Fills the whole renderer with blue, so a following Frame shows whether the canvas was
        // copied again.
        SDL_Renderer* renderer = SDL_GetRenderer(session_.windows.SdlWindowOf(window_));
        SDL_SetRenderDrawColor(renderer, 0, 0, blue, 255);
        SDL_RenderClear(renderer);
    }

    DisplaySystem* d3d = nullptr;
    Device* device = nullptr;
    Texture* texture = nullptr;
    Sprite* sprite = nullptr;

private:
    SdlSession& session_;
    WindowHandle window_;
    // Declared after session_, so session_ is already bound when this initializer runs.
    SdlDisplayProvider provider_{session_.windows};
};

class SdlDisplayTest : public testing::Test {
protected:
    // Members initialize in declaration order: the window needs the session, and the screen needs
    // both.
    SdlDisplayTest() : session("offscreen"), window(session.OpenWindow()), screen(session, window) {}

    SdlSession session;
    WindowHandle window;
    Screen screen;
};

TEST_F(SdlDisplayTest, EveryDisplayLargeEnoughListsTheWindowedMode) {
    SdlDisplayProvider provider(session.windows);
    // A version below kVersion gets no display system.
    EXPECT_EQ(provider.CreateDisplaySystem(kVersion - 1), nullptr);
    DisplaySystem* d3d = provider.CreateDisplaySystem(kVersion);
    ASSERT_NE(d3d, nullptr);
    std::uint32_t adapters = d3d->GetAdapterCount();
    ASSERT_GE(adapters, 1u);
    AdapterIdentifier identifier;
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, &identifier), kOk);
    // An index equal to the adapter count is past the end.
    EXPECT_NE(d3d->GetAdapterIdentifier(adapters, 0, &identifier), kOk);

    // The one listed mode is 800 x 600 in X8R8G8B8; A8R8G8B8 lists none.
    ASSERT_EQ(d3d->GetAdapterModeCount(0, PixelFormat::X8R8G8B8), 1u);
    DisplayMode mode{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, PixelFormat::X8R8G8B8, 0, &mode), kOk);
    EXPECT_EQ(mode.width, 800u);
    EXPECT_EQ(mode.height, 600u);
    EXPECT_EQ(mode.format, PixelFormat::X8R8G8B8);
    EXPECT_NE(d3d->EnumAdapterModes(0, PixelFormat::X8R8G8B8, 1, &mode), kOk);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, PixelFormat::A8R8G8B8), 0u);
    // Release returns the references left, so 0 means the object is gone.
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(SdlDisplayTest, DeviceCreationRefusesWhatItCannotDo) {
    SdlDisplayProvider provider(session.windows);
    DisplaySystem* d3d = provider.CreateDisplaySystem(kVersion);
    ASSERT_NE(d3d, nullptr);
    // Its address serves as a handle the session never made.
    int notAWindow = 0;
    struct Case {
        const char* what;
        std::uint32_t adapter;
        WindowHandle focus;
        void (*change)(PresentParams&, WindowHandle focus);
    };
    auto nothing = [](PresentParams&, WindowHandle) {};
    const Case cases[] = {
        {"no window", 0, nullptr, nothing},
        {"not a window of ours", 0, &notAWindow, nothing},
        {"no such adapter", d3d->GetAdapterCount(), window, nothing},
        {"full screen", 0, window, [](PresentParams& p, WindowHandle) { p.windowed = false; }},
        {"another window", 0, window,
         [](PresentParams& p, WindowHandle focus) { p.deviceWindow = focus; }},
        {"a chosen size", 0, window, [](PresentParams& p, WindowHandle) { p.backBufferWidth = 640; }},
        {"another format", 0, window,
         [](PresentParams& p, WindowHandle) { p.backBufferFormat = PixelFormat::X8R8G8B8; }},
    };
    for (const Case& c : cases) {
        PresentParams params{};
        params.backBufferFormat = PixelFormat::A8R8G8B8;
        params.windowed = true;
        // Each case changes one thing in an otherwise accepted setup.
        c.change(params, c.focus);
        // Starts non-null so the check below can see that a refusal writes nullptr.
        Device* device = reinterpret_cast<Device*>(&notAWindow);
        EXPECT_NE(d3d->CreateDevice(c.adapter, DeviceType::Hardware, c.focus, 0, &params, &device),
                  kOk)
            << c.what;
        EXPECT_EQ(device, nullptr) << c.what;
    }
    Sprite* sprite = nullptr;
    // A sprite needs a device.
    EXPECT_NE(provider.CreateSprite(nullptr, &sprite), kOk);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(SdlDisplayTest, CanvasPixelsPersistFromLockToLock) {
    screen.Create();
    LockedRect locked{};
    ASSERT_EQ(screen.texture->LockRect(0, &locked, nullptr, 0), kOk);
    ASSERT_GE(locked.pitch, 800 * 4);
    auto pixel = [&](int column, int row) -> std::uint32_t& {
        auto* line = static_cast<std::uint8_t*>(locked.bits) + row * locked.pitch;
        return reinterpret_cast<std::uint32_t*>(line)[column];
    };
    // A new canvas starts at zero.
    EXPECT_EQ(pixel(799, 599), 0u) << "a new canvas is clear";
    // Every seventh row gets one pixel at column row % 800, which is row itself since row < 600,
    // with colour 0xFF000000 + row.
    for (int row = 0; row < 600; row += 7) pixel(row % 800, row) = 0xFF000000u + row;
    LockedRect again{};
    // A second lock is refused while the first is held, and unlock is refused when nothing is
    // locked.
    EXPECT_NE(screen.texture->LockRect(0, &again, nullptr, 0), kOk) << "locked twice";
    ASSERT_EQ(screen.texture->UnlockRect(0), kOk);
    EXPECT_NE(screen.texture->UnlockRect(0), kOk) << "unlocked twice";
    EXPECT_NE(screen.texture->LockRect(1, &again, nullptr, 0), kOk) << "there is one level";

    // The lambda captures locked by reference, so after relocking it reads through the new bits
    // and pitch.
    ASSERT_EQ(screen.texture->LockRect(0, &locked, nullptr, 0), kOk);
    for (int row = 0; row < 600; row += 7) {
        ASSERT_EQ(pixel(row % 800, row), 0xFF000000u + row) << "row " << row;
    }
    ASSERT_EQ(screen.texture->UnlockRect(0), kOk);
}

TEST_F(SdlDisplayTest, FrameShowsTheCanvasBlendedOverTheClearColour) {
    screen.Create();
    // Opaque red at (0, 0), half-transparent white at (2, 0) and opaque green at the last pixel.
    screen.Paint({{0, 0, 0xFFFF0000}, {2, 0, 0x80FFFFFF}, {799, 599, 0xFF00FF00}});
    screen.Frame();
    EXPECT_EQ(screen.Shown(0, 0), 0xFFFF0000u);
    EXPECT_EQ(screen.Shown(1, 0), kOpaqueBlack) << "a clear canvas pixel shows black";
    std::uint32_t half = screen.Shown(2, 0);
    // Half-alpha white over black gives about 0x80 in blue. Red and green must equal blue:
    // 0xFF808080 gives 0x8080 == 0x80 * 0x101.
    EXPECT_NEAR(half & 0xFF, 0x80, 1) << std::hex << half;
    EXPECT_EQ(half >> 8 & 0xFFFF, (half & 0xFF) * 0x101) << std::hex << half;
    EXPECT_EQ(screen.Shown(799, 599), 0xFF00FF00u);
}

TEST_F(SdlDisplayTest, TheCanvasPointCenterLandsOnPosition) {
    struct Case {
        Point center, position;
        int x, y;  // where canvas pixel (0, 0) shows
    };
    // Pixel (0, 0) lands at position minus center: (10, 5) - (0, 0) = (10, 5), and (403, 302) -
    // (400, 300) = (3, 2).
    const Case cases[] = {
        {{400, 300}, {400, 300}, 0, 0},
        {{0, 0}, {10, 5}, 10, 5},
        {{400, 300}, {403, 302}, 3, 2},
    };
    screen.Create();
    screen.Paint({{0, 0, 0xFFFF0000}});
    for (const Case& c : cases) {
        screen.Frame(c.center, c.position);
        EXPECT_EQ(screen.Shown(c.x, c.y), 0xFFFF0000u) << "at " << c.x << "," << c.y;
        // The pixel to its left shows black, so the canvas was moved rather than stretched to
        // cover it.
        if (c.x > 0) {
            EXPECT_EQ(screen.Shown(c.x - 1, c.y), kOpaqueBlack);
        }
    }
}

// Each call is refused without touching the frame being built, which still
// shows the canvas over its clear colour.
TEST_F(SdlDisplayTest, RefusedCallsLeaveTheFrameAsItWas) {
    constexpr std::uint32_t kRed = 0xFFFF0000, kGrey = 0xFF808080, kWhite = 0xFFFFFFFF;
    screen.Create();
    Rect part{1, 0, 2, 1};
    Vector3 middle{400, 300, 0};
    LockedRect locked{};
    int otherWindow = 0;
    Device& device = *screen.device;
    Sprite& sprite = *screen.sprite;
    Texture* texture = screen.texture;
    const std::pair<const char*, std::function<Result()>> cases[] = {
        {"clear of a rectangle", [&] { return device.Clear(1, &part, kClearTarget, kWhite, 1, 0); }},
        {"clear of depth too", [&] { return device.Clear(0, nullptr, 0x3, kWhite, 1, 0); }},
        {"lock of a part", [&] { return texture->LockRect(0, &locked, &part, 0); }},
        {"draw of a part", [&] { return sprite.Draw(texture, &part, &middle, &middle, kUntinted); }},
        {"tinted draw", [&] { return sprite.Draw(texture, nullptr, &middle, &middle, 0x80FFFFFF); }},
        {"present of a rectangle", [&] { return device.Present(&part, nullptr, nullptr, nullptr); }},
        {"present elsewhere", [&] { return device.Present(nullptr, nullptr, &otherWindow, nullptr); }},
        {"present of a region", [&] { return device.Present(nullptr, nullptr, nullptr, &part); }},
    };
    for (const auto& [what, call] : cases) {
        screen.Paint({{0, 0, kRed}});  // a new upload, so the frame is drawn anew
        screen.StartFrame(kGrey);
        // The refused call falls between the two halves of the frame.
        EXPECT_NE(call(), kOk) << what;
        screen.FinishFrame();
        // Red over the grey clear at the next pixel shows the frame as built, not one that was
        // cleared white or drawn in part.
        EXPECT_EQ(screen.Shown(0, 0), kRed) << what;
        EXPECT_EQ(screen.Shown(1, 0), kGrey) << what;
    }
}

// The frame shows the canvas as it was drawn: until it is presented, the
// canvas cannot be locked, and there is no second copy to mix in.
TEST_F(SdlDisplayTest, AFrameCopiesTheCanvasOnceAsItWasDrawn) {
    screen.Create();
    screen.Paint({{0, 0, 0xFFFF0000}});
    screen.StartFrame();
    Vector3 middle{400, 300, 0}, lower{410, 305, 0};
    // The first draw is accepted; until Present, a lock and a second draw are both refused.
    ASSERT_EQ(screen.sprite->Draw(screen.texture, nullptr, &middle, &middle, kUntinted), kOk);
    LockedRect locked{};
    EXPECT_NE(screen.texture->LockRect(0, &locked, nullptr, 0), kOk);
    EXPECT_NE(screen.sprite->Draw(screen.texture, nullptr, &middle, &lower, kUntinted), kOk);
    ASSERT_EQ(screen.sprite->End(), kOk);
    ASSERT_EQ(screen.device->Present(nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(screen.Shown(0, 0), 0xFFFF0000u);
    // The refused second draw, placed at (10, 5), left nothing there.
    EXPECT_EQ(screen.Shown(10, 5), kOpaqueBlack);
    // Paint asserts that the lock succeeds once the frame is presented.
    screen.Paint({{0, 0, 0xFF00FF00}});  // presented, it can be locked again
}

TEST_F(SdlDisplayTest, AnUnchangedFrameIsDrawnAgainOnlyAfterAnExposeOrAnUpload) {
    screen.Create();
    screen.Paint({{0, 0, 0xFFFF0000}});
    screen.Frame();
    ASSERT_EQ(screen.Shown(0, 0), 0xFFFF0000u);

    // The window now shows blue. Drawing the same frame again leaves it blue, which shows the
    // frame was not copied again.
    screen.Scribble(0xFF);
    screen.Frame();
    EXPECT_EQ(screen.Shown(0, 0), 0xFF0000FFu) << "the same frame is not copied again";

    // An SDL expose event for this window is pushed and then passed through the window system's
    // own peek and dispatch.
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.windowID = SDL_GetWindowID(session.windows.SdlWindowOf(window));
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    SDL_PushEvent(&exposed);
    Message message;
    ASSERT_TRUE(session.windows.PeekMessage(&message, nullptr, 0, 0, kPeekRemove));
    session.windows.DispatchMessage(message);
    screen.Frame();
    EXPECT_EQ(screen.Shown(0, 0), 0xFFFF0000u) << "an exposed window is drawn again";

    screen.Scribble(0xFF);
    // An empty lock and unlock counts as an upload, so the next frame is copied again.
    screen.Paint({});
    screen.Frame();
    EXPECT_EQ(screen.Shown(0, 0), 0xFFFF0000u) << "an upload makes a new frame";
}

TEST_F(SdlDisplayTest, PresentKeepsThePaceButNeverWaitsPastAMessage) {
    using Clock = std::chrono::steady_clock;
    screen.Create();
    // The first frame is left out of the timing, so only the six frames after it are measured.
    screen.Frame();
    auto start = Clock::now();
    for (int frame = 0; frame < 6; ++frame) {
        // Each frame uploads new pixels, so none is an unchanged frame.
        screen.Paint({{0, 0, 0xFF000000u + static_cast<std::uint32_t>(frame)}});
        screen.Frame();
    }
    // Six more frames after the first: at least six periods of 60 Hz.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(95));

    start = Clock::now();
    for (int frame = 0; frame < 10; ++frame) {
        // With a message pending at every Present, none of the ten frames may wait out a full
        // period.
        session.windows.PostMessage(window, 0x0400, 0, 0);
        screen.Frame();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(80)) << "ten periods would be 166 ms";
}

TEST_F(SdlDisplayTest, ObjectsGoWhenTheirLastReferenceIsReleased) {
    screen.Create();
    EXPECT_EQ(screen.sprite->Release(), 0u);
    EXPECT_EQ(screen.texture->Release(), 0u);
    EXPECT_EQ(screen.device->Release(), 0u);
    EXPECT_EQ(screen.d3d->Release(), 0u);
    screen.sprite = nullptr;
    screen.texture = nullptr;
    screen.device = nullptr;
    screen.d3d = nullptr;

    // A texture keeps its device: released first, the device still serves it.
    screen.Create();
    EXPECT_EQ(screen.sprite->Release(), 0u);
    // d3d and the device each report 1 left: the objects created from them still hold a reference.
    EXPECT_EQ(screen.d3d->Release(), 1u);
    EXPECT_EQ(screen.device->Release(), 1u);
    screen.sprite = nullptr;
    screen.d3d = nullptr;
    screen.device = nullptr;
    // Only the texture is still held, and Paint can still lock it through the device it keeps.
    screen.Paint({{0, 0, 0xFFFFFFFF}});
    EXPECT_EQ(screen.texture->Release(), 0u);
    screen.texture = nullptr;
}

#ifdef ZARKEL_TEST_X11
// On a real X server: the picture appears with canvas pixel (0, 0) at (100, 50) of the screen.
TEST(SdlDisplayOnX11, TheCanvasAppearsInTheClientAreaAtItsPlace) {
    const char* name = std::getenv("DISPLAY");
    // Skips without a display server to connect to.
    if (name == nullptr || name[0] == '\0') GTEST_SKIP() << "no DISPLAY; run under xvfb-run -a";
    // A null driver lets SDL choose, and the check below requires the x11 driver.
    SdlSession session(nullptr);
    WindowHandle window = session.OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    Screen screen(session, window);
    screen.Create();
    screen.Paint({{0, 0, 0xFFFF0000}, {799, 599, 0xFF00FF00}});
    session.windows.ShowWindow(window, kShowDefault);
    // A few passes of the main loop, so that the X server has drawn what it was sent.
    for (int pass = 0; pass < 5; ++pass) {
        Message message;
        if (session.windows.PeekMessage(&message, nullptr, 0, 0, kPeekRemove)) {
            session.windows.DispatchMessage(message);
        }
        screen.Frame();
    }

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(session.windows.SdlWindowOf(window), &info));
    Display* display = info.info.x11.display;
    // XSync waits until the server has handled every request sent so far, so the reads below see
    // the drawn window.
    XSync(display, False);
    int x = 0, y = 0;
    ::Window child;
    // Translating the window's origin into root coordinates gives where the client area sits on
    // the screen.
    XTranslateCoordinates(display, info.info.x11.window, DefaultRootWindow(display), 0, 0, &x, &y,
                          &child);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, info.info.x11.window, &attributes);
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);

    // Reads one pixel of the root window and keeps only its 24 colour bits.
    auto onScreen = [&](int sx, int sy) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), sx, sy, 1, 1, AllPlanes,
                                  ZPixmap);
        unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return static_cast<std::uint32_t>(pixel & 0xFFFFFF);
    };
    // Canvas (0, 0) shows at screen (100, 50), so canvas (799, 599) shows at (899, 649).
    EXPECT_EQ(onScreen(100, 50), 0xFF0000u);
    EXPECT_EQ(onScreen(101, 50), 0u);
    EXPECT_EQ(onScreen(899, 649), 0x00FF00u);
}
#endif

}  // namespace
