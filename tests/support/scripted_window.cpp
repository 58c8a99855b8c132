/*
 * Implements the scripted window system: each platform call first appends a log line, then acts on
 * one Window record, one copy of the registered class and a deque of scripted messages. Messages
 * reach the window procedure through Deliver. UpdateWindow and DefWindowProc call it directly, and
 * DispatchMessage calls it for whatever the loop under test took from PeekMessage. PeekMessage
 * drains the scripted queue first, then reports a pending Paint, and forces Close after too many
 * idle peeks. CreateWindow needs an earlier RegisterClass with the same class name. Once
 * DefWindowProc has handled Close, ShowWindow, PostMessage, DispatchMessage and the other window
 * checks fail or do nothing.
 */
#include "support/scripted_window.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Formats into a 512-byte stack buffer with snprintf, so a longer line is cut to 511 characters
// rather than overflowing. The text is then copied into the returned string.
std::string Format(const char* format, auto... arguments) {
    char text[512];
    std::snprintf(text, sizeof text, format, arguments...);
    return text;
}

// Turns a null C string into "null", both in log lines and where class names are compared, so a
// null name compares equal to another null name.
const char* Text(const char* text) { return text ? text : "null"; }

// Keys whose KeyDown also types a character, and that character.
std::optional<std::uintptr_t> CharacterOf(std::uintptr_t key) {
    // Letter keys arrive as upper-case codes and type the lower-case letter: 'Q' (81) gives 81 -
    // 65 + 97 = 113, which is 'q'.
    if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
    if ((key >= '0' && key <= '9') || key == ' ') return key;
    // Escape, Enter, Tab and Backspace type their own key code. Every other key returns nullopt,
    // so its KeyDown queues no Char.
    if (key == platform::kKeyEscape || key == '\r' || key == '\t' || key == '\b') return key;
    return std::nullopt;
}

}  // namespace

// Known messages get their name, and any other number is shown in hex with at least four digits: 5
// logs as "0x0005".
std::string MessageName(std::uint32_t message) {
    switch (message) {
        case platform::kMsgDestroy: return "Destroy";
        case platform::kMsgPaint: return "Paint";
        case platform::kMsgClose: return "Close";
        case platform::kMsgQuit: return "Quit";
        case platform::kMsgKeyDown: return "KeyDown";
        case platform::kMsgKeyUp: return "KeyUp";
        case platform::kMsgChar: return "Char";
        default: return Format("0x%04X", message);
    }
}

// A null log selects ownLog_, so log_ may point into this object itself. Installing the object
// means every platform call made while it lives lands here.
ScriptedWindowSystem::ScriptedWindowSystem(std::vector<std::string>* log)
    : log_(log ? log : &ownLog_) {
    platform::SetWindowSystem(this);
}

// Leaves no window system installed, even if a different one was installed before the constructor
// ran.
ScriptedWindowSystem::~ScriptedWindowSystem() { platform::SetWindowSystem(nullptr); }

// Handles are matched by address against this object's own token members and window record. Only
// pointers it handed out get a name, and anything else logs as "unknown".
std::string ScriptedWindowSystem::Name(const void* handle) const {
    if (!handle) return "null";
    if (handle == &instanceToken_) return "instance";
    if (handle == &iconToken_) return "icon";
    if (handle == &window_) return "window";
    return "unknown";
}

// Only the three metrics that GetSystemMetrics answers are kept. Any other index is ignored, and
// GetSystemMetrics keeps returning 0 for it.
void ScriptedWindowSystem::SetMetric(std::int32_t index, std::int32_t value) {
    switch (index) {
        case platform::kMetricDialogFrameWidth: dialogFrame_ = value; break;
        case platform::kMetricBorderWidth: border_ = value; break;
        case platform::kMetricCaptionHeight: caption_ = value; break;
        default: break;
    }
}

void ScriptedWindowSystem::PushMessage(std::uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
    // Every scripted message targets the one window record. Its address is valid even before
    // CreateWindow, since window_ is a member.
    queue_.push_back(platform::Message{&window_, message, wParam, lParam});
}

// A nullopt entry makes the PeekMessage that reaches it return false, without reporting a pending
// Paint or counting an idle peek.
void ScriptedWindowSystem::PushNoMessage() { queue_.push_back(std::nullopt); }

std::intptr_t ScriptedWindowSystem::Deliver(std::uint32_t message, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    Log("-> " + MessageName(message));
    // Logs before delivering, so the "-> " line precedes any calls the procedure makes. With no
    // procedure, as before CreateWindow, the message is dropped and 0 returned.
    return window_.procedure ? window_.procedure(&window_, message, wParam, lParam) : 0;
}

platform::InstanceHandle ScriptedWindowSystem::GetModuleHandle() {
    Log("GetModuleHandle()");
    return &instanceToken_;
}

std::uint16_t ScriptedWindowSystem::RegisterClass(const platform::WindowClass& c) {
    Log(Format("RegisterClass(size=%u, style=0x%X, %s, %d, %d, %s, %s, %s, %s, %s, %s, %s)",
               c.size, c.style, c.procedure ? "procedure" : "null", c.classExtra, c.windowExtra,
               Name(c.instance).c_str(), Name(c.icon).c_str(), Name(c.cursor).c_str(),
               Name(c.background).c_str(), Text(c.menuName), Text(c.className),
               Name(c.smallIcon).c_str()));
    // Keeps a copy of the class but points its className at registeredName_, so the name outlives
    // the caller's buffer. CreateWindow and UnregisterClass compare against registeredName_, and a
    // second registration replaces the first.
    registered_ = c;
    registeredName_ = Text(c.className);
    registered_->className = registeredName_.c_str();
    return 0xC001;
}

std::int32_t ScriptedWindowSystem::GetSystemMetrics(std::int32_t index) {
    Log(Format("GetSystemMetrics(%d)", index));
    switch (index) {
        case platform::kMetricDialogFrameWidth: return dialogFrame_;
        case platform::kMetricBorderWidth: return border_;
        case platform::kMetricCaptionHeight: return caption_;
        default: return 0;
    }
}

platform::WindowHandle ScriptedWindowSystem::CreateWindow(
    std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style,
    std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
    platform::WindowHandle parent, void* menu, platform::InstanceHandle instance, void* param) {
    Log(Format("CreateWindow(0x%X, %s, %s, 0x%X, %d, %d, %d, %d, %s, %s, %s, %s)", exStyle,
               Text(className), Text(title), style, x, y, width, height, Name(parent).c_str(),
               Name(menu).c_str(), Name(instance).c_str(), Name(param).c_str()));
    // Fails with nullptr unless a class is registered under the same name.
    if (!registered_ || registeredName_ != Text(className)) return nullptr;
    // Resetting the record clears exists, visible, needsPaint and procedure, so a second
    // CreateWindow starts the single window slot from scratch.
    window_ = {};
    title_ = Text(title);
    window_.exists = true;
    window_.visible = (style & 0x10000000u) != 0;  // the visible style bit
    // The window keeps the procedure the class has now, and a later RegisterClass does not change
    // it.
    window_.procedure = registered_->procedure;
    return &window_;
}

platform::IconHandle ScriptedWindowSystem::LoadIcon(platform::InstanceHandle instance,
                                                    std::int32_t resourceId) {
    Log(Format("LoadIcon(%s, %d)", Name(instance).c_str(), resourceId));
    // Every load returns the same token whatever the resource id, so the log always shows "icon".
    return &iconToken_;
}

std::uintptr_t ScriptedWindowSystem::SetClassIcon(platform::WindowHandle window,
                                                  std::int32_t slot, platform::IconHandle icon) {
    Log(Format("SetClassIcon(%s, %d, %s)", Name(window).c_str(), slot, Name(icon).c_str()));
    return 0;
}

std::uint32_t ScriptedWindowSystem::GetTickCount() {
    Log("GetTickCount()");
    return tickCount_;
}

std::int32_t ScriptedWindowSystem::MessageBox(platform::WindowHandle owner, const char* text,
                                              const char* caption, std::uint32_t type) {
    Log(Format("MessageBox(%s, %s, %s, 0x%X)", Name(owner).c_str(), Text(text), Text(caption),
               type));
    // Text and caption are copied into strings, so messageBoxes() stays readable after the
    // caller's buffers are gone.
    messageBoxes_.push_back({owner, Text(text), Text(caption), type});
    return 1;  // OK
}

bool ScriptedWindowSystem::ShowWindow(platform::WindowHandle window, std::int32_t command) {
    Log(Format("ShowWindow(%s, %d)", Name(window).c_str(), command));
    if (window != &window_ || !window_.exists) return false;
    // The show command is only logged. The call returns the earlier visibility and requests a
    // paint only on a change from hidden to shown, so showing a visible window again leaves
    // needsPaint as it was.
    const bool wasVisible = window_.visible;
    window_.visible = true;
    if (!wasVisible) window_.needsPaint = true;
    return wasVisible;
}

bool ScriptedWindowSystem::SetWindowText(platform::WindowHandle window, const char* text) {
    Log(Format("SetWindowText(%s, %s)", Name(window).c_str(), Text(text)));
    // A null title is refused and title_ kept, whereas CreateWindow stores "null".
    if (window != &window_ || !window_.exists || text == nullptr) return false;
    title_ = text;
    return true;
}

bool ScriptedWindowSystem::UpdateWindow(platform::WindowHandle window) {
    Log(Format("UpdateWindow(%s)", Name(window).c_str()));
    if (window != &window_ || !window_.exists) return false;
    // Paint goes straight to the procedure, bypassing the queue. needsPaint clears only if the
    // procedure passes Paint on to DefWindowProc; otherwise PeekMessage keeps reporting it.
    if (window_.visible && window_.needsPaint) Deliver(platform::kMsgPaint, 0, 0);
    return true;
}

bool ScriptedWindowSystem::PeekMessage(platform::Message* message, platform::WindowHandle filter,
                                       std::uint32_t first, std::uint32_t last,
                                       std::uint32_t remove) {
    // The filter and range arguments appear only in the log, and every call looks at the queue
    // front whatever they are.
    std::string call = Format("PeekMessage(%s, %u, %u, 0x%X) = ", Name(filter).c_str(), first,
                              last, remove);
    if (!queue_.empty()) {
        const std::optional<platform::Message> next = queue_.front();
        // Without the remove flag the front entry stays, so the next peek sees it again, a nullopt
        // step included.
        if (remove & platform::kPeekRemove) queue_.pop_front();
        if (next) {
            // Only a real message resets the idle count. Paint reports and nullopt steps leave it
            // as it is.
            idlePeeks_ = 0;
            *message = *next;
            Log(call + MessageName(message->message));
            return true;
        }
        Log(call + "none");
        return false;
    }
    // A paint request stays pending until the window is validated.
    if (window_.exists && window_.visible && window_.needsPaint) {
        *message = {&window_, platform::kMsgPaint, 0, 0};
        // Reporting Paint does not clear needsPaint, so Paint comes back on every empty peek until
        // DefWindowProc validates the window.
        Log(call + "Paint");
        return true;
    }
    // Counts consecutive empty peeks while the window exists. With the limit of 1000, peeks 1 to
    // 999 report none, and the 1000th brings idlePeeks_ to 1000, fails the test and returns Close.
    if (window_.exists && ++idlePeeks_ >= kIdlePeekLimit) {
        // ADD_FAILURE is non-fatal, so the test carries on and the loop under test receives Close,
        // which DefWindowProc turns into Destroy.
        ADD_FAILURE() << "the message queue ran dry while the window was still open";
        // Restarting the count allows another 1000 empty peeks before the next forced Close if the
        // window is still open.
        idlePeeks_ = 0;
        *message = {&window_, platform::kMsgClose, 0, 0};
        Log(call + "Close (queue ran dry)");
        return true;
    }
    Log(call + "none");
    return false;
}

bool ScriptedWindowSystem::TranslateMessage(const platform::Message& message) {
    Log(Format("TranslateMessage(%s, %ju)", MessageName(message.message).c_str(),
               static_cast<std::uintmax_t>(message.wParam)));
    if (message.message != platform::kMsgKeyDown) return false;
    std::optional<std::uintptr_t> character = CharacterOf(message.wParam);
    if (!character) return false;
    // The Char goes to the back of the queue, after anything already scripted, and keeps the
    // KeyDown's window and lParam.
    queue_.push_back(
        platform::Message{message.window, platform::kMsgChar, *character, message.lParam});
    return true;
}

std::intptr_t ScriptedWindowSystem::DispatchMessage(const platform::Message& message) {
    Log(Format("DispatchMessage(%s, %s, %ju, %jd)", Name(message.window).c_str(),
               MessageName(message.message).c_str(), static_cast<std::uintmax_t>(message.wParam),
               static_cast<std::intmax_t>(message.lParam)));
    // Messages for another or a destroyed window reach no procedure and return 0. This includes a
    // posted Quit, whose window is null.
    if (message.window != &window_ || !window_.exists) return 0;
    return Deliver(message.message, message.wParam, message.lParam);
}

std::intptr_t ScriptedWindowSystem::DefWindowProc(platform::WindowHandle window,
                                                  std::uint32_t message, std::uintptr_t wParam,
                                                  std::intptr_t lParam) {
    Log(Format("DefWindowProc(%s, %s, %ju, %jd)", Name(window).c_str(),
               MessageName(message).c_str(), static_cast<std::uintmax_t>(wParam),
               static_cast<std::intmax_t>(lParam)));
    if (window != &window_ || !window_.exists) return 0;
    if (message == platform::kMsgClose) {
        // The flags are cleared before Destroy is delivered, so the procedure sees a window that
        // no longer exists and any pending paint is dropped. procedure stays set, so Deliver still
        // reaches it.
        window_.exists = false;
        window_.visible = false;
        window_.needsPaint = false;
        Deliver(platform::kMsgDestroy, 0, 0);
    } else if (message == platform::kMsgPaint) {
        // Validating stops PeekMessage reporting Paint and UpdateWindow delivering it, until
        // ShowWindow takes a hidden window to shown again.
        window_.needsPaint = false;
    }
    return 0;
}

bool ScriptedWindowSystem::PostMessage(platform::WindowHandle window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam) {
    Log(Format("PostMessage(%s, %s, %ju, %jd)", Name(window).c_str(),
               MessageName(message).c_str(), static_cast<std::uintmax_t>(wParam),
               static_cast<std::intmax_t>(lParam)));
    // Posting fails once the window is destroyed. Otherwise the message joins the back of the
    // scripted queue.
    if (window != &window_ || !window_.exists) return false;
    queue_.push_back(platform::Message{window, message, wParam, lParam});
    return true;
}

void ScriptedWindowSystem::PostQuitMessage(std::int32_t exitCode) {
    Log(Format("PostQuitMessage(%d)", exitCode));
    // Quit carries no window and holds the exit code in wParam. A negative code wraps, so -1
    // becomes the largest uintptr_t value.
    queue_.push_back(
        platform::Message{nullptr, platform::kMsgQuit, static_cast<std::uintptr_t>(exitCode), 0});
}

bool ScriptedWindowSystem::UnregisterClass(const char* className,
                                           platform::InstanceHandle instance) {
    Log(Format("UnregisterClass(%s, %s)", Text(className), Name(instance).c_str()));
    // The instance is only logged. Unregistering fails unless the name matches, and after it
    // succeeds CreateWindow fails until a new RegisterClass.
    if (!registered_ || registeredName_ != Text(className)) return false;
    registered_.reset();
    return true;
}
