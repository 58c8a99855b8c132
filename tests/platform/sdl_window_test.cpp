/*
 * Tests the SDL window system: how the video driver list follows the environment, what happens
 * when no display can be reached, and, on the offscreen driver, how one open window receives SDL
 * events and posted messages. SdlWindowTest builds an SdlSession, which sets SDL_VIDEODRIVER, and
 * only then opens the window. The session's procedure records every message dispatched to it in
 * session.received, and TakeAll drains whatever PeekMessage hands out without dispatching it.
 * Tests push synthetic SDL events addressed by the fixture window's SDL window ID, then compare
 * what comes out of Peek or what reached the procedure.
 */
#include "platform/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/sdl_display.h"
#include "sdl_session.h"

using namespace platform;

namespace {

// Rules shown by the rows: a non-empty SDL_VIDEODRIVER wins over everything, and empty strings
// count as unset. Wayland is listed only when WAYLAND_DISPLAY is an absolute path or
// XDG_RUNTIME_DIR is set. With both X and Wayland available, x11 comes first.
TEST(SdlVideoDrivers, FollowTheEnvironment) {
    struct Case {
        const char* sdlVideoDriver;
        const char* display;
        const char* waylandDisplay;
        const char* xdgRuntimeDir;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, ""},
        {"", "", "", "/run/user/1", ""},  // empty counts as unset
        {nullptr, ":0", nullptr, nullptr, "x11"},
        {nullptr, nullptr, "wayland-0", "/run/user/1", "wayland"},
        {nullptr, nullptr, "wayland-0", nullptr, ""},  // libwayland would complain on stderr
        {nullptr, nullptr, "/run/wl.sock", nullptr, "wayland"},
        {nullptr, ":0", "wayland-0", "/run/user/1", "x11,wayland"},
        {"offscreen", nullptr, nullptr, nullptr, "offscreen"},  // asked for, so taken
        {"dummy", ":0", nullptr, nullptr, "dummy"},
    };
    for (const Case& c : cases) {
        // The streamed text names all four inputs, so a failing row can be told apart from the
        // others.
        EXPECT_EQ(ChooseVideoDrivers(c.sdlVideoDriver, c.display, c.waylandDisplay, c.xdgRuntimeDir),
                  c.expected)
            << "SDL_VIDEODRIVER=" << (c.sdlVideoDriver ? c.sdlVideoDriver : "(unset)")
            << " DISPLAY=" << (c.display ? c.display : "(unset)")
            << " WAYLAND_DISPLAY=" << (c.waylandDisplay ? c.waylandDisplay : "(unset)")
            << " XDG_RUNTIME_DIR=" << (c.xdgRuntimeDir ? c.xdgRuntimeDir : "(unset)");
    }
}

TEST(SdlWithoutDisplay, NothingStartsAndTheMessageBoxGoesToStandardError) {
    // Both variables are restored when env goes out of scope at the end of the test.
    ScopedEnv env({{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    // Capture starts before the session exists, so anything the window system writes while
    // starting or shutting down is captured too.
    testing::internal::CaptureStderr();
    {
        SdlSession session(nullptr);
        SdlDisplayProvider display(session.windows);
        EXPECT_EQ(session.OpenWindow(), nullptr);
        EXPECT_EQ(display.CreateDisplaySystem(kVersion), nullptr);
        EXPECT_EQ(session.windows.MessageBox(nullptr, "Unable to initialize ZT2D subsystem",
                                             "ERROR!", kMessageBoxIconError),
                  1);
        Message message;
        EXPECT_FALSE(session.windows.PeekMessage(&message, nullptr, 0, 0, kPeekRemove));
        // Checked after every failed call, so none of them left SDL's video subsystem running.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }
    // Read after the block, once the session has been destroyed; the message box output is
    // caption, colon, text and a newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR!: Unable to initialize ZT2D subsystem\n");
}

class SdlWindowTest : public testing::Test {
protected:
    // The session must be built before the window, and members initialise in declaration order
    // (session, then window), so swapping those two members would open the window before
    // SDL_VIDEODRIVER is set.
    SdlWindowTest() : session("offscreen"), window(session.OpenWindow()) {}

    // SdlWindowOf returns null once the window has been destroyed, so sdl() is only meaningful
    // while the window lives.
    SDL_Window* sdl() { return session.windows.SdlWindowOf(window); }

    // ASSERT inside a void helper ends only the helper, so a failed push does not stop the test
    // that called it.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    void PushWindowEvent(SDL_WindowEventID id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        // The window system routes events by this SDL window ID; an event with ID 0 takes another
        // path, which the focus test covers.
        event.window.windowID = SDL_GetWindowID(sdl());
        event.window.event = static_cast<Uint8>(id);
        Push(event);
    }
    void PushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(sdl());
        // The pressed or released state is kept consistent with the event type, as SDL itself
        // would set it.
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = scancode;
        Push(event);
    }
    // Everything Peek hands out, taken off the queue; paint last, as it stays until validated.
    std::vector<ReceivedMessage> TakeAll() {
        std::vector<ReceivedMessage> taken;
        Message message;
        while (session.windows.PeekMessage(&message, nullptr, 0, 0, kPeekRemove)) {
            taken.push_back({message.window, message.message, message.wParam});
            // A pending paint is returned by every Peek until it is dispatched and validated, and
            // TakeAll never dispatches, so without this break the loop would never end.
            if (message.message == kMsgPaint) break;
        }
        return taken;
    }

    SdlSession session;
    WindowHandle window;
};

TEST_F(SdlWindowTest, CreatesAHiddenWindowWhoseClientAreaIsTheRequestedRectangle) {
    ASSERT_NE(window, nullptr);
    // All three frame metrics are zero, so the outer window and its client area coincide and the
    // SDL position and size must equal exactly 100, 50, 800 and 600.
    for (std::int32_t metric : {kMetricDialogFrameWidth, kMetricBorderWidth, kMetricCaptionHeight}) {
        EXPECT_EQ(session.windows.GetSystemMetrics(metric), 0) << "metric " << metric;
    }
    EXPECT_TRUE(SDL_GetWindowFlags(sdl()) & SDL_WINDOW_HIDDEN);
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(sdl(), &x, &y);
    SDL_GetWindowSize(sdl(), &width, &height);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl()), "Zarkel");
    // Creating the window delivered nothing to the procedure.
    EXPECT_TRUE(session.received.empty());
    // A class that was never registered yields no window.
    EXPECT_EQ(session.windows.CreateWindow(0, "no such class", "x", 0, 0, 0, 10, 10, nullptr,
                                           nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(SdlWindowTest, PaintRequestIsDeliveredUntilDefaultProcessingValidatesIt) {
    EXPECT_FALSE(session.windows.ShowWindow(window, kShowDefault));  // it was hidden
    EXPECT_FALSE(SDL_GetWindowFlags(sdl()) & SDL_WINDOW_HIDDEN);

    // Showing leaves a paint pending; UpdateWindow sends it before returning.
    EXPECT_TRUE(session.windows.UpdateWindow(window));
    // UpdateWindow hands the pending paint straight to the procedure, which records it and lets
    // DefWindowProc validate it.
    EXPECT_EQ(session.received, (std::vector<ReceivedMessage>{{window, kMsgPaint, 0}}));
    EXPECT_TRUE(session.windows.UpdateWindow(window));
    EXPECT_EQ(session.received.size(), 1u) << "the procedure validated the paint";
    // Nothing is left in the queue either.
    EXPECT_TRUE(TakeAll().empty());

    // An exposed window asks for a paint, which Peek reports until it is validated.
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    Message message;
    // Peek with kPeekRemove still returns the paint on the second call, because the request stays
    // until it is validated.
    for (int peek = 0; peek < 2; ++peek) {
        ASSERT_TRUE(session.windows.PeekMessage(&message, nullptr, 0, 0, kPeekRemove));
        EXPECT_EQ(message.message, kMsgPaint);
        EXPECT_EQ(message.window, window);
    }
    // Dispatching runs the procedure, whose default processing validates the paint, so the next
    // Peek finds nothing.
    session.windows.DispatchMessage(message);
    EXPECT_FALSE(session.windows.PeekMessage(&message, nullptr, 0, 0, kPeekRemove));
}

// Keys the program has no use for, and releases, make no message.
TEST_F(SdlWindowTest, EventsAndPostedMessagesArriveInTheOrderTheyHappened) {
    // Sent with wParam 7 so that it can be told apart in the expected list.
    constexpr std::uint32_t kOwnMessage = 0x0400;
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    PushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    EXPECT_TRUE(session.windows.PostMessage(window, kOwnMessage, 7, 0));
    PushKey(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    session.windows.PostQuitMessage(3);

    // Trace: Esc down gives kMsgKeyDown; 'a' gives nothing; the size change queues no message but
    // leaves a paint pending; the posted message follows; the Esc release gives nothing; a second
    // Esc down, the close request and the quit message with exit code 3 and no window come next;
    // the paint comes last, once the queue is empty.
    EXPECT_EQ(TakeAll(), (std::vector<ReceivedMessage>{
                             {window, kMsgKeyDown, kKeyEscape},
                             {window, kOwnMessage, 7},
                             {window, kMsgKeyDown, kKeyEscape},
                             {window, kMsgClose, 0},
                             {nullptr, kMsgQuit, 3},
                             {window, kMsgPaint, 0},  // from the size change, once the queue is empty
                         }));
}

TEST_F(SdlWindowTest, TheProgramsKeysArriveWithTheirVirtualKeyCodes) {
    // Both the equals and plus keys map to kKeyPlus, while the keypad keys have their own codes; a
    // code of 0 marks a key that must produce no message at all.
    const std::pair<SDL_Keycode, std::uintptr_t> keys[] = {
        {SDLK_ESCAPE, kKeyEscape}, {SDLK_SPACE, kKeySpace},    {SDLK_EQUALS, kKeyPlus},
        {SDLK_PLUS, kKeyPlus},     {SDLK_KP_PLUS, kKeyAdd},    {SDLK_MINUS, kKeyMinus},
        {SDLK_KP_MINUS, kKeySubtract}, {SDLK_RIGHT, kKeyRight}, {SDLK_HOME, kKeyHome},
        {SDLK_END, kKeyEnd},       {SDLK_s, kKeyS},
        // Not the program's: no message.
        {SDLK_LEFT, 0}, {SDLK_a, 0}, {SDLK_RETURN, 0}, {SDLK_KP_ENTER, 0}, {SDLK_F1, 0},
    };
    for (const auto& [sdlKey, code] : keys) {
        // The scancode is derived from the key code so that each synthetic event is internally
        // consistent.
        PushKey(SDL_KEYDOWN, sdlKey, SDL_GetScancodeFromKey(sdlKey));
        PushKey(SDL_KEYUP, sdlKey, SDL_GetScancodeFromKey(sdlKey));
        const std::vector<ReceivedMessage> expected =
            code == 0 ? std::vector<ReceivedMessage>{}
                      : std::vector<ReceivedMessage>{{window, kMsgKeyDown, code}};
        // Each key's press and release are drained before the next key is pushed, so a mismatch is
        // reported under that key's name.
        EXPECT_EQ(TakeAll(), expected) << SDL_GetKeyName(sdlKey);
    }
}

TEST_F(SdlWindowTest, TheTitleIsTheSdlWindowsTitle) {
    EXPECT_TRUE(session.windows.SetWindowText(window, "Zarkel - 1,234 / 10,000"));
    EXPECT_STREQ(SDL_GetWindowTitle(sdl()), "Zarkel - 1,234 / 10,000");
    EXPECT_FALSE(session.windows.SetWindowText(window, nullptr));
    EXPECT_FALSE(session.windows.SetWindowText(nullptr, "x"));
    // Default processing of a close request destroys the window, so the following SetWindowText
    // has no window to act on.
    session.windows.DispatchMessage({window, kMsgClose, 0, 0});
    EXPECT_FALSE(session.windows.SetWindowText(window, "gone"));
}

TEST_F(SdlWindowTest, KeysWithoutAFocusWindowGoToTheVisibleWindow) {
    // Without a window manager SDL never learns the focus and sends keys for window 0.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    Push(key);
    // While the window is hidden there is no window to take a key sent for window 0, so it is
    // dropped.
    EXPECT_TRUE(TakeAll().empty()) << "no window to take it while hidden";

    session.windows.ShowWindow(window, kShowDefault);
    // UpdateWindow also consumes the paint that showing left pending, which is why TakeAll returns
    // only the key.
    session.windows.UpdateWindow(window);
    Push(key);
    EXPECT_EQ(TakeAll(), (std::vector<ReceivedMessage>{{window, kMsgKeyDown, kKeyEscape}}));
}

// Each call is refused without taking, adding or losing a message.
TEST_F(SdlWindowTest, RefusedCallsLeaveTheQueueAsItWas) {
    // One key is queued first; the check at the end shows that no refused call took it, added to
    // it or lost it.
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    // Calls go through the WindowSystem interface rather than the SDL class itself.
    WindowSystem& windows = session.windows;
    Message message{};
    int notOurs = 0;
    auto create = [&](std::uint32_t style, WindowHandle parent) {
        return windows.CreateWindow(0, SdlSession::kClassName, "x", style, 0, 0, 10, 10, parent,
                                    nullptr, nullptr, nullptr) != nullptr;
    };
    // Peek without removing is refused even though a key is waiting, so only removing peeks over
    // all windows and all messages are served. The last case offers an icon that did not come from
    // LoadIcon.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"peek for one window", [&] { return windows.PeekMessage(&message, window, 0, 0, kPeekRemove); }},
        {"peek for a range", [&] { return windows.PeekMessage(&message, nullptr, 1, 0x400, kPeekRemove); }},
        {"peek without removing", [&] { return windows.PeekMessage(&message, nullptr, 0, 0, 0); }},
        {"translate", [&] { return windows.TranslateMessage({window, kMsgKeyDown, kKeyEscape, 0}); }},
        {"post to no window", [&] { return windows.PostMessage(nullptr, kMsgClose, 0, 0); }},
        {"a visible window", [&] { return create(kStyleOverlappedWindow | 0x10000000, nullptr); }},
        {"a child window", [&] { return create(kStyleOverlappedWindow, window); }},
        {"another icon", [&] { return windows.SetClassIcon(window, kClassIconSlot, &notOurs) != 0; }},
    };
    for (const auto& [what, call] : cases) EXPECT_FALSE(call()) << what;
    EXPECT_EQ(TakeAll(), (std::vector<ReceivedMessage>{{window, kMsgKeyDown, kKeyEscape}}));
}

// Closing the last window makes SDL add SDL_QUIT, but the window system turns only the window's
// close event into a message.
TEST_F(SdlWindowTest, CloseRequestDestroysTheWindowThroughDefaultProcessing) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    Push(quit);  // what SDL adds after the last window's close request

    EXPECT_EQ(TakeAll(), (std::vector<ReceivedMessage>{{window, kMsgClose, 0}}));
    // The key is queued before the window is destroyed, to show that events for a destroyed window
    // are dropped, as the later empty TakeAll confirms.
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    // DefWindowProc handles the close by destroying the window, which sends kMsgDestroy to the
    // procedure.
    session.windows.DispatchMessage({window, kMsgClose, 0, 0});
    EXPECT_EQ(session.received, (std::vector<ReceivedMessage>{{window, kMsgClose, 0},
                                                              {window, kMsgDestroy, 0}}));

    // A destroyed window gets nothing more and can no longer be drawn into.
    EXPECT_EQ(session.windows.SdlWindowOf(window), nullptr);
    EXPECT_FALSE(session.windows.PostMessage(window, kMsgClose, 0, 0));
    // Dispatching to a destroyed window returns 0 and does not reach the procedure, so received
    // still holds just two entries.
    EXPECT_EQ(session.windows.DispatchMessage({window, 0x0400, 0, 0}), 0);
    EXPECT_TRUE(TakeAll().empty());
    EXPECT_EQ(session.received.size(), 2u);

    // With its only window gone the class can be unregistered; a second attempt finds no class and
    // fails.
    EXPECT_TRUE(session.windows.UnregisterClass(SdlSession::kClassName, nullptr));
    EXPECT_FALSE(session.windows.UnregisterClass(SdlSession::kClassName, nullptr));
}

TEST_F(SdlWindowTest, UnregisteringFailsWhileAWindowOfTheClassLives) {
    // The fixture window still lives, so the class stays registered and the SDL window is
    // untouched.
    EXPECT_FALSE(session.windows.UnregisterClass(SdlSession::kClassName, nullptr));
    EXPECT_NE(sdl(), nullptr);
}

TEST_F(SdlWindowTest, WaitingForInputEndsAtOnceWhenSomethingWaits) {
    // Nothing is queued, so the wait returns false once its limit has passed.
    EXPECT_FALSE(session.windows.WaitForInput(20));

    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    // A queued SDL event ends the wait at once.
    EXPECT_TRUE(session.windows.WaitForInput(5000));
    TakeAll();
    // A posted message counts as waiting input as well.
    session.windows.PostMessage(window, 0x0400, 0, 0);
    EXPECT_TRUE(session.windows.WaitForInput(5000));
    // Both waits together took far less time than a single 5000 limit, so neither ran out its
    // limit.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(SdlWindowTest, TheBuiltInIconHasATransparentBackgroundAndBecomesTheClassIcon) {
    // A null instance with id 102 yields no icon; only id 101 loaded through the module handle is
    // expected to succeed here.
    EXPECT_EQ(session.windows.LoadIcon(nullptr, 102), nullptr);
    IconHandle icon = session.windows.LoadIcon(session.windows.GetModuleHandle(), 101);
    ASSERT_NE(icon, nullptr);
    // An IconHandle from this window system is an SDL_Surface, here 32 by 32 pixels with 8 bits
    // per pixel and a 256-colour palette.
    auto* surface = static_cast<SDL_Surface*>(icon);
    EXPECT_EQ(surface->w, 32);
    EXPECT_EQ(surface->h, 32);
    EXPECT_EQ(surface->format->BitsPerPixel, 8);
    ASSERT_NE(surface->format->palette, nullptr);
    EXPECT_EQ(surface->format->palette->ncolors, 256);

    // As a window icon it is converted to colours with alpha.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    ASSERT_NE(argb, nullptr);
    auto alpha = [&](int x, int y) {
        auto* row = static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch;
        return reinterpret_cast<const std::uint32_t*>(row)[x] >> 24;
    };
    // The corner is fully transparent and the centre fully opaque.
    EXPECT_EQ(alpha(0, 0), 0u);
    EXPECT_EQ(alpha(16, 16), 255u);
    SDL_FreeSurface(argb);

    // SetClassIcon returns the previous icon: 0 the first time, then the same icon; any slot other
    // than kClassIconSlot returns 0.
    EXPECT_EQ(session.windows.SetClassIcon(window, kClassIconSlot, icon), 0u);
    EXPECT_EQ(session.windows.SetClassIcon(window, kClassIconSlot, icon),
              reinterpret_cast<std::uintptr_t>(icon));
    EXPECT_EQ(session.windows.SetClassIcon(window, kClassIconSlot + 1, icon), 0u);
}

}  // namespace
