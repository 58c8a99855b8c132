#include "graphics/window.h"

#include <cstdlib>
#include <limits>

#include "graphics/manager.h"
#include "turtle/turtle.h"

platform::InstanceHandle g_instance = nullptr;
platform::WindowHandle g_window = nullptr;
bool g_quit = false;

namespace {

constexpr const char* kClassName = "zt2D Zarkel";
constexpr const char* kWindowTitle = "Zarkel";
constexpr const char* kInitFailedText = "Unable to initialize ZT2D subsystem";
constexpr const char* kInitFailedCaption = "ERROR!";

constexpr std::int32_t kWindowX = 100;
constexpr std::int32_t kWindowY = 50;
constexpr std::int64_t kClientWidth = 800;
constexpr std::int64_t kClientHeight = 600;
constexpr std::int32_t kIconResource = 101;

// The class record lives as long as the class is registered.
platform::WindowClass windowClass{};

WindowListener* windowListener = nullptr;

void DrawFrame() {
    if (windowListener) windowListener->BeforeFrame();
    BeginFrame();
    RenderFrame();
}

// Sizes are summed in 64 bits, so no metric the window system reports can
// overflow them; a sum that does not fit a window size becomes the most
// negative 32-bit value, as every out-of-range conversion does.
std::int32_t ToWindowSize(std::int64_t size) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (size < kMin || size > kMax) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(size);
}

}  // namespace

void InitGraphics() {
    platform::WindowSystem& windows = platform::CurrentWindowSystem();

    g_instance = windows.GetModuleHandle();
    windowClass = {};
    windowClass.size = sizeof(platform::WindowClass);
    windowClass.style = platform::kClassHRedraw | platform::kClassVRedraw;
    windowClass.procedure = WindowProc;
    windowClass.instance = g_instance;
    windowClass.className = kClassName;
    windows.RegisterClass(windowClass);

    const std::int64_t dialogFrame = windows.GetSystemMetrics(platform::kMetricDialogFrameWidth);
    const std::int64_t border = windows.GetSystemMetrics(platform::kMetricBorderWidth);
    const std::int64_t caption = windows.GetSystemMetrics(platform::kMetricCaptionHeight);
    const std::int32_t width = ToWindowSize(kClientWidth + 2 * (dialogFrame + border));
    const std::int32_t height = ToWindowSize(kClientHeight + 2 * (dialogFrame + border) + caption);

    // No visible style: the window stays hidden until the script has ended.
    g_window = windows.CreateWindow(0, kClassName, kWindowTitle, platform::kStyleOverlappedWindow,
                                    kWindowX, kWindowY, width, height, nullptr, nullptr,
                                    g_instance, nullptr);
    platform::IconHandle icon = windows.LoadIcon(g_instance, kIconResource);
    windows.SetClassIcon(g_window, platform::kClassIconSlot, icon);

    // math.random draws from this generator; scripts that never seed it still
    // get a different sequence on every run.
    std::srand(windows.GetTickCount());

    g_manager = CreateManager();
    if (!g_manager) {
        windows.MessageBox(g_window, kInitFailedText, kInitFailedCaption,
                           platform::kMessageBoxIconError);
        g_quit = true;
        return;
    }

    g_turtle = new ztTurtle();
    g_canvasWidth = static_cast<std::int32_t>(g_manager->width);
    g_canvasHeight = static_cast<std::int32_t>(g_manager->height);

    // Present the cleared canvas once, then keep it locked for the script.
    LockCanvas();
    ClearCanvas();
    UnlockCanvas();
    BeginFrame();
    RenderFrame();
    LockCanvas();
}

void RunMainLoop() {
    platform::WindowSystem& windows = platform::CurrentWindowSystem();

    UnlockCanvas();
    windows.ShowWindow(g_window, platform::kShowDefault);
    windows.UpdateWindow(g_window);  // paints the first visible frame

    // One message at most per pass, never waiting for one, and a frame in
    // every pass in which the window still exists.
    platform::Message message{};
    while (!g_quit) {
        if (windows.PeekMessage(&message, nullptr, 0, 0, platform::kPeekRemove)) {
            windows.TranslateMessage(message);
            windows.DispatchMessage(message);
        }
        if (!g_quit) DrawFrame();
    }

    // The window is already gone: the loop ends only after it was destroyed.
    TearDownGraphics();
}

void TearDownGraphics() {
    if (g_turtle) {
        delete g_turtle;
        g_turtle = nullptr;
    }
    if (g_manager) {
        delete g_manager;
        g_manager = nullptr;
    }
    platform::CurrentWindowSystem().UnregisterClass(kClassName, g_instance);
}

std::intptr_t WindowProc(platform::WindowHandle window, std::uint32_t message,
                         std::uintptr_t wParam, std::intptr_t lParam) {
    platform::WindowSystem& windows = platform::CurrentWindowSystem();
    switch (message) {
        case platform::kMsgDestroy:
            g_quit = true;
            windows.PostQuitMessage(0);
            return 0;
        case platform::kMsgPaint:
            if (g_manager) PaintFrame();
            break;  // the default processing validates the window
        case platform::kMsgKeyDown:
            if (wParam == platform::kKeyEscape) {
                windows.PostMessage(window, platform::kMsgClose, 0, 0);
                return 0;
            }
            if (windowListener && windowListener->OnKey(wParam)) return 0;
            break;
        default:
            break;
    }
    return windows.DefWindowProc(window, message, wParam, lParam);
}

void PaintFrame() {
    if (g_quit) return;
    DrawFrame();
}

void SetWindowListener(WindowListener* listener) { windowListener = listener; }
