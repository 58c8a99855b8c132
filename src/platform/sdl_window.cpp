#include "platform/sdl_window.h"
#include "platform/sdl_x11_errors.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace platform {

// The icon's bytes, generated at build time from res/zarkel_icon.bmp.
extern const unsigned char kZarkelIcon[];
extern const std::size_t kZarkelIconSize;

namespace {

constexpr std::int32_t kIconResourceId = 101;
constexpr std::uint32_t kStyleVisible = 0x10000000;
constexpr std::uint32_t kStyleThickFrame = 0x00040000;

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

const char* Env(const char* name) { return std::getenv(name); }

// Our key code for an SDL key, 0 for a key that makes no message. SDL names a
// key by what it types without Shift, so + arrives as =.
std::uintptr_t KeyCode(SDL_Keycode key) {
    switch (key) {
        case SDLK_ESCAPE: return kKeyEscape;
        case SDLK_SPACE: return kKeySpace;
        case SDLK_EQUALS:
        case SDLK_PLUS: return kKeyPlus;
        case SDLK_KP_PLUS: return kKeyAdd;
        case SDLK_MINUS: return kKeyMinus;
        case SDLK_KP_MINUS: return kKeySubtract;
        case SDLK_RIGHT: return kKeyRight;
        case SDLK_HOME: return kKeyHome;
        case SDLK_END: return kKeyEnd;
        case SDLK_s: return kKeyS;
        default: return 0;
    }
}

}  // namespace

std::string ChooseVideoDrivers(const char* sdlVideoDriver, const char* display,
                               const char* waylandDisplay, const char* xdgRuntimeDir) {
    if (IsSet(sdlVideoDriver)) return sdlVideoDriver;
    std::string drivers;
    // X11 first: it places the window where it is asked to be.
    if (IsSet(display)) drivers = "x11";
    // A relative socket name is looked up in XDG_RUNTIME_DIR; without that
    // variable libwayland prints an error of its own.
    if (IsSet(waylandDisplay) && (waylandDisplay[0] == '/' || IsSet(xdgRuntimeDir))) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
    }
    return drivers;
}

struct SdlWindowSystem::Class {
    std::string name;
    WindowProcedure procedure;
    IconHandle icon;
};

struct SdlWindowSystem::Window {
    std::string className;
    WindowProcedure procedure;
    SDL_Window* sdl = nullptr;
    std::uint32_t sdlId = 0;
    bool visible = false;
    bool destroyed = false;
    bool paintPending = false;
    int renderers = 0;
    std::uint64_t screenSerial = 0;
};

SdlWindowSystem::SdlWindowSystem() = default;

SdlWindowSystem::~SdlWindowSystem() {
    bool rendererLeft = false;
    for (auto& window : windows_) {
        if (window->renderers > 0) {
            rendererLeft = true;  // the device still uses it; it goes with the process
        } else {
            FreeSdlWindow(window.get());
        }
    }
    if (icon_ != nullptr) SDL_FreeSurface(icon_);
    if (video_ == Video::Running && !rendererLeft) SDL_Quit();
}

bool SdlWindowSystem::StartVideo() {
    if (video_ != Video::NotTried) return video_ == Video::Running;
    video_ = Video::Unavailable;
    const char* asked = Env("SDL_VIDEODRIVER");
    std::string drivers =
        ChooseVideoDrivers(asked, Env("DISPLAY"), Env("WAYLAND_DISPLAY"), Env("XDG_RUNTIME_DIR"));
    if (drivers.empty()) return false;

    // Ctrl+C must still end a running script, so SDL keeps its hands off signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The software renderer is small and quick to start; the picture is drawn in software anyway.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!IsSet(asked)) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    // Without a session bus, SDL's start would have libdbus fork a bus launcher
    // (which may leave a bus daemon behind) only to inhibit the screen saver.
    // A bus address that names no bus keeps it from trying; the script and
    // anything it starts see the environment unchanged.
    bool noSessionBus = !IsSet(Env("DBUS_SESSION_BUS_ADDRESS"));
    if (noSessionBus) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Before SDL starts, so that SDL's own error handling hands on to it, and
    // it is what SDL puts back when it closes its display connections.
    ToleratePostDestroyWakeups();
    int started = SDL_Init(SDL_INIT_VIDEO);
    if (noSessionBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (started != 0) return false;

    const char* chosen = SDL_GetCurrentVideoDriver();
    bool invisible = chosen == nullptr || std::string_view(chosen) == "offscreen" ||
                     std::string_view(chosen) == "dummy";
    if (invisible && !IsSet(asked)) {
        SDL_Quit();
        return false;
    }
    // Peek takes everything SDL has at once, so it needs no end-of-poll marker;
    // and nothing takes text from the keyboard.
    SDL_EventState(SDL_POLLSENTINEL, SDL_DISABLE);
    SDL_StopTextInput();
    video_ = Video::Running;
    return true;
}

InstanceHandle SdlWindowSystem::GetModuleHandle() {
    static char module;  // any address of ours will do; nothing reads through it
    return &module;
}

std::uint16_t SdlWindowSystem::RegisterClass(const WindowClass& windowClass) {
    if (windowClass.className == nullptr || windowClass.procedure == nullptr ||
        windowClass.icon != nullptr || FindClass(windowClass.className) != nullptr) {
        return 0;
    }
    classes_.push_back({windowClass.className, windowClass.procedure, nullptr});
    return static_cast<std::uint16_t>(0xC000 + classes_.size());
}

std::int32_t SdlWindowSystem::GetSystemMetrics(std::int32_t) {
    // The window manager draws any frame and caption outside the client area.
    return 0;
}

WindowHandle SdlWindowSystem::CreateWindow(std::uint32_t, const char* className, const char* title,
                                           std::uint32_t style, std::int32_t x, std::int32_t y,
                                           std::int32_t width, std::int32_t height,
                                           WindowHandle parent, void*, InstanceHandle, void*) {
    const Class* found = FindClass(className);
    if (found == nullptr || (style & kStyleVisible) || parent != nullptr || !StartVideo()) {
        return nullptr;
    }

    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & kStyleThickFrame) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* sdl = SDL_CreateWindow(title != nullptr ? title : "", x, y, width, height, flags);
    if (sdl == nullptr) return nullptr;

    auto window = std::make_unique<Window>();
    window->className = found->name;
    window->procedure = found->procedure;
    window->sdl = sdl;
    window->sdlId = SDL_GetWindowID(sdl);
    if (found->icon != nullptr) SDL_SetWindowIcon(sdl, static_cast<SDL_Surface*>(found->icon));
    WindowHandle handle = window.get();
    windows_.push_back(std::move(window));
    return handle;
}

SDL_Surface* SdlWindowSystem::BuiltInIcon() {
    if (icon_ == nullptr) {
        SDL_RWops* bytes = SDL_RWFromConstMem(kZarkelIcon, static_cast<int>(kZarkelIconSize));
        icon_ = SDL_LoadBMP_RW(bytes, 1);
        // Palette entry 0 is the background around the turtle.
        if (icon_ != nullptr) SDL_SetColorKey(icon_, SDL_TRUE, 0);
    }
    return icon_;
}

IconHandle SdlWindowSystem::LoadIcon(InstanceHandle, std::int32_t resourceId) {
    return resourceId == kIconResourceId ? BuiltInIcon() : nullptr;
}

std::uintptr_t SdlWindowSystem::SetClassIcon(WindowHandle handle, std::int32_t slot,
                                             IconHandle icon) {
    Window* window = FindLive(handle);
    if (window == nullptr || slot != kClassIconSlot || icon == nullptr || icon != icon_) return 0;
    Class* found = FindClass(window->className.c_str());
    IconHandle previous = found->icon;
    found->icon = icon;
    // The class's icon shows on every window of the class.
    for (auto& other : windows_) {
        if (!other->destroyed && other->className == found->name) {
            SDL_SetWindowIcon(other->sdl, static_cast<SDL_Surface*>(icon));
        }
    }
    return reinterpret_cast<std::uintptr_t>(previous);
}

std::uint32_t SdlWindowSystem::GetTickCount() {
    // SDL's own tick count starts with SDL; this one counts from system start.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
              static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms & 0xFFFFFFFFu);  // wraps after 49.7 days
}

std::int32_t SdlWindowSystem::MessageBox(WindowHandle owner, const char* text, const char* caption,
                                         std::uint32_t type) {
    if (text == nullptr || caption == nullptr || type != kMessageBoxIconError) return 0;
    std::fflush(stdout);
    // Without a display SDL is not asked at all, so nothing of it reaches standard error.
    bool display = video_ == Video::Running ||
                   (video_ == Video::NotTried &&
                    !ChooseVideoDrivers(Env("SDL_VIDEODRIVER"), Env("DISPLAY"),
                                        Env("WAYLAND_DISPLAY"), Env("XDG_RUNTIME_DIR"))
                         .empty());
    if (display) {
        // A box is centred on its owner; on the screen when the owner is hidden.
        Window* parent = FindLive(owner);
        SDL_Window* sdlParent = parent != nullptr && parent->visible ? parent->sdl : nullptr;
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, sdlParent) == 0) return 1;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return 1;  // the OK button
}

bool SdlWindowSystem::ShowWindow(WindowHandle handle, std::int32_t command) {
    Window* window = FindLive(handle);
    if (window == nullptr || command != kShowDefault) return false;
    bool wasVisible = window->visible;
    SDL_ShowWindow(window->sdl);
    window->visible = true;
    if (!wasVisible) Invalidate(window);
    return wasVisible;
}

bool SdlWindowSystem::SetWindowText(WindowHandle handle, const char* text) {
    Window* window = FindLive(handle);
    if (window == nullptr || text == nullptr) return false;
    SDL_SetWindowTitle(window->sdl, text);
    return true;
}

bool SdlWindowSystem::UpdateWindow(WindowHandle handle) {
    Window* window = FindLive(handle);
    if (window == nullptr) return false;
    if (window->paintPending) window->procedure(handle, kMsgPaint, 0, 0);
    return true;
}

bool SdlWindowSystem::PeekMessage(Message* message, WindowHandle filter, std::uint32_t first,
                                  std::uint32_t last, std::uint32_t remove) {
    if (message == nullptr || filter != nullptr || first != 0 || last != 0 ||
        remove != kPeekRemove) {
        return false;
    }
    Drain();
    if (!queue_.empty()) {
        *message = queue_.front();
        queue_.pop_front();
        return true;
    }
    // A paint request comes only when nothing else waits, and stays until validated.
    for (auto& window : windows_) {
        if (!window->destroyed && window->paintPending) {
            *message = {window.get(), kMsgPaint, 0, 0};
            return true;
        }
    }
    return false;
}

bool SdlWindowSystem::TranslateMessage(const Message&) { return false; }

std::intptr_t SdlWindowSystem::DispatchMessage(const Message& message) {
    Window* window = FindLive(message.window);
    if (window == nullptr) return 0;
    return window->procedure(message.window, message.message, message.wParam, message.lParam);
}

std::intptr_t SdlWindowSystem::DefWindowProc(WindowHandle handle, std::uint32_t message,
                                             std::uintptr_t, std::intptr_t) {
    Window* window = FindLive(handle);
    if (window == nullptr) return 0;
    if (message == kMsgClose) Destroy(window);
    if (message == kMsgPaint) window->paintPending = false;
    return 0;
}

bool SdlWindowSystem::PostMessage(WindowHandle handle, std::uint32_t message,
                                  std::uintptr_t wParam, std::intptr_t lParam) {
    if (FindLive(handle) == nullptr) return false;
    Drain();  // what SDL already has was there first
    queue_.push_back({handle, message, wParam, lParam});
    return true;
}

void SdlWindowSystem::PostQuitMessage(std::int32_t exitCode) {
    Drain();
    queue_.push_back({nullptr, kMsgQuit, static_cast<std::uintptr_t>(exitCode), 0});
}

bool SdlWindowSystem::UnregisterClass(const char* className, InstanceHandle) {
    const Class* found = FindClass(className);
    if (found == nullptr) return false;
    // A destroyed window's SDL window is already freed, or goes with its renderer.
    for (auto& window : windows_) {
        if (window->className == found->name && !window->destroyed) return false;
    }
    classes_.erase(classes_.begin() + (found - classes_.data()));
    return true;
}

SDL_Window* SdlWindowSystem::SdlWindowOf(WindowHandle handle) const {
    Window* window = FindLive(handle);
    return window != nullptr ? window->sdl : nullptr;
}

std::uint64_t SdlWindowSystem::ScreenSerial(WindowHandle handle) const {
    Window* window = Find(handle);
    return window != nullptr ? window->screenSerial : 0;
}

void SdlWindowSystem::AttachRenderer(WindowHandle handle) {
    if (Window* window = Find(handle)) ++window->renderers;
}

void SdlWindowSystem::DetachRenderer(WindowHandle handle) {
    Window* window = Find(handle);
    if (window == nullptr || window->renderers == 0) return;
    if (--window->renderers == 0 && window->destroyed) FreeSdlWindow(window);
}

bool SdlWindowSystem::WaitForInput(std::uint32_t timeoutMs) {
    if (!queue_.empty()) return true;
    for (auto& window : windows_) {
        if (!window->destroyed && window->paintPending) return true;
    }
    if (video_ != Video::Running) return false;
    // With no event, SDL leaves it in its queue for the next Peek. SDL reads
    // the display's events as it begins and ends the wait, so Peek right after
    // need not read them again: an idle pass then asks the display only once.
    auto timeout = static_cast<int>(std::min<std::uint32_t>(timeoutMs, 1u << 30));
    bool waiting = SDL_WaitEventTimeout(nullptr, timeout) == 1;
    eventsRead_ = true;
    return waiting;
}

SdlWindowSystem::Class* SdlWindowSystem::FindClass(const char* name) {
    if (name == nullptr) return nullptr;
    for (Class& known : classes_) {
        if (strcasecmp(known.name.c_str(), name) == 0) return &known;
    }
    return nullptr;
}

SdlWindowSystem::Window* SdlWindowSystem::Find(WindowHandle handle) const {
    if (handle == nullptr) return nullptr;
    for (auto& window : windows_) {
        if (window.get() == handle) return window.get();
    }
    return nullptr;
}

SdlWindowSystem::Window* SdlWindowSystem::FindLive(WindowHandle handle) const {
    Window* window = Find(handle);
    return window != nullptr && !window->destroyed ? window : nullptr;
}

SdlWindowSystem::Window* SdlWindowSystem::FindBySdlId(std::uint32_t id) const {
    for (auto& window : windows_) {
        if (!window->destroyed && window->sdl != nullptr && window->sdlId == id) return window.get();
    }
    return nullptr;
}

SdlWindowSystem::Window* SdlWindowSystem::FirstVisible() const {
    for (auto& window : windows_) {
        if (!window->destroyed && window->visible) return window.get();
    }
    return nullptr;
}

void SdlWindowSystem::Drain() {
    if (video_ != Video::Running) return;
    if (!eventsRead_) SDL_PumpEvents();
    eventsRead_ = false;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        Translate(event);
    }
}

void SdlWindowSystem::Translate(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT: {
            Window* window = FindBySdlId(event.window.windowID);
            if (window == nullptr) return;
            switch (event.window.event) {
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    Invalidate(window);
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    queue_.push_back({window, kMsgClose, 0, 0});
                    break;
                default:
                    break;
            }
            return;
        }
        case SDL_KEYDOWN: {
            const std::uintptr_t key = KeyCode(event.key.keysym.sym);
            if (key == 0) return;
            Window* window = FindBySdlId(event.key.windowID);
            // SDL knows the keyboard focus only from the window manager; with
            // none, keys come without a window, and they can only be for ours.
            if (window == nullptr && event.key.windowID == 0) window = FirstVisible();
            if (window != nullptr) queue_.push_back({window, kMsgKeyDown, key, 0});
            return;
        }
        default:
            return;
    }
}

void SdlWindowSystem::Invalidate(Window* window) {
    window->paintPending = true;
    ++window->screenSerial;
}

void SdlWindowSystem::Destroy(Window* window) {
    if (window->destroyed) return;
    window->destroyed = true;
    window->paintPending = false;
    std::erase_if(queue_, [&](const Message& waiting) { return waiting.window == window; });
    if (window->renderers == 0) {
        FreeSdlWindow(window);
    } else {
        SDL_HideWindow(window->sdl);  // freed when its renderer is gone
    }
    window->visible = false;
    window->procedure(window, kMsgDestroy, 0, 0);
}

void SdlWindowSystem::FreeSdlWindow(Window* window) {
    if (window->sdl == nullptr) return;
    SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
}

}  // namespace platform
