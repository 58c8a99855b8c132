/*
 * Runs the whole program in the test process: RunProgram gets "zarkel" followed by the test's
 * arguments, with standard input read from /dev/null and standard output and standard error
 * redirected at descriptor level into temporary files, which are read back afterwards. Process
 * globals are reset before the run, and the turtle and manager it leaves behind are freed after
 * it. FaultyWindowSystem wraps ScriptedWindowSystem: each refusable call first checks the refused
 * set, and a refused call is logged and returns its failure value without reaching the base class.
 * Three hooks fire at fixed calls: GetModuleHandle, ShowWindow and posting a close message.
 */
#include "support/program_in_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "driver/libraries.h"
#include "driver/program.h"
#include "graphics/manager.h"
#include "graphics/window.h"
#include "turtle/turtle.h"

namespace {

// Points one of the standard descriptors somewhere else until destroyed.
class Redirect {
public:
    // The original descriptor is duplicated before dup2 replaces it, so the destructor can put it
    // back.
    Redirect(int descriptor, int target) : descriptor_(descriptor), saved_(dup(descriptor)) {
        if (saved_ < 0 || dup2(target, descriptor) < 0)
            throw std::runtime_error("cannot redirect a standard stream");
    }
    ~Redirect() {
        dup2(saved_, descriptor_);
        close(saved_);
    }
    // Copying is deleted because a copy would restore and close the same saved descriptor twice.
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int descriptor_;
    int saved_;
};

std::string ReadBack(std::FILE* file) {
    std::string text;
    // Writing left the position at the end of the file, so it must be rewound before anything can
    // be read.
    std::rewind(file);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    return text;
}

}  // namespace

CapturedRun RunProgramInProcess(const std::vector<std::string>& args) {
    g_quit = false;
    g_window = nullptr;
    g_instance = nullptr;
    g_adapter = 0;

    std::vector<std::string> words{"zarkel"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into words, which stays unchanged for the whole run; argv ends with a
    // null pointer, as main expects.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int nothing = open("/dev/null", O_RDONLY);
    if (!out || !err || nothing < 0) throw std::runtime_error("cannot capture the run");

    // The program may change cout's formatting, so the flags and precision are saved here and
    // restored after the run.
    const std::ios::fmtflags flags = std::cout.flags();
    const std::streamsize precision = std::cout.precision();
    CapturedRun run;
    // Pending output of the test itself is flushed to the real streams before the descriptors are
    // redirected, so it is not captured.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    {
        // The Redirect objects are destroyed in reverse order, so standard error is restored first
        // and standard input last.
        Redirect input(STDIN_FILENO, nothing);
        Redirect output(STDOUT_FILENO, fileno(out));
        Redirect error(STDERR_FILENO, fileno(err));
        run.exitCode = RunProgram(static_cast<int>(words.size()), argv.data());
        // Everything the program has buffered is flushed while the descriptors still point into
        // the temporary files; otherwise it would reach the terminal later.
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }
    std::cout.flags(flags);
    std::cout.precision(precision);
    close(nothing);

    run.out = ReadBack(out);
    run.err = ReadBack(err);
    std::fclose(out);
    std::fclose(err);

    // Every ending that created the Lua state has closed it.
    g_luaState = nullptr;
    delete g_turtle;
    g_turtle = nullptr;
    delete g_manager;
    g_manager = nullptr;
    g_window = nullptr;
    g_quit = false;
    return run;
}

// std::less<> makes the set transparent, so find looks up the const char* directly without
// building a string.
bool FaultyWindowSystem::Refused(const char* call) {
    if (refused_.find(call) == refused_.end()) return false;
    log().push_back(std::string(call) + " refused");
    return true;
}

platform::InstanceHandle FaultyWindowSystem::GetModuleHandle() {
    // GetModuleHandle is the first call the graphics make, so this is where onStart fires.
    if (onStart) onStart();
    return ScriptedWindowSystem::GetModuleHandle();
}

std::uint16_t FaultyWindowSystem::RegisterClass(const platform::WindowClass& windowClass) {
    if (Refused("RegisterClass")) return 0;
    return ScriptedWindowSystem::RegisterClass(windowClass);
}

platform::WindowHandle FaultyWindowSystem::CreateWindow(
    std::uint32_t exStyle, const char* className, const char* title, std::uint32_t style,
    std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
    platform::WindowHandle parent, void* menu, platform::InstanceHandle instance, void* param) {
    if (Refused("CreateWindow")) return nullptr;
    return ScriptedWindowSystem::CreateWindow(exStyle, className, title, style, x, y, width,
                                              height, parent, menu, instance, param);
}

platform::IconHandle FaultyWindowSystem::LoadIcon(platform::InstanceHandle instance,
                                                  std::int32_t resourceId) {
    if (Refused("LoadIcon")) return nullptr;
    return ScriptedWindowSystem::LoadIcon(instance, resourceId);
}

std::uintptr_t FaultyWindowSystem::SetClassIcon(platform::WindowHandle window, std::int32_t slot,
                                                platform::IconHandle icon) {
    if (Refused("SetClassIcon")) return 0;
    return ScriptedWindowSystem::SetClassIcon(window, slot, icon);
}

std::int32_t FaultyWindowSystem::MessageBox(platform::WindowHandle owner, const char* text,
                                            const char* caption, std::uint32_t type) {
    if (Refused("MessageBox")) return 0;
    return ScriptedWindowSystem::MessageBox(owner, text, caption, type);
}

bool FaultyWindowSystem::ShowWindow(platform::WindowHandle window, std::int32_t command) {
    // onShow runs before the refusal check, so it fires even when ShowWindow is refused.
    if (onShow) onShow();
    if (Refused("ShowWindow")) return false;
    return ScriptedWindowSystem::ShowWindow(window, command);
}

bool FaultyWindowSystem::UpdateWindow(platform::WindowHandle window) {
    if (Refused("UpdateWindow")) return false;
    return ScriptedWindowSystem::UpdateWindow(window);
}

bool FaultyWindowSystem::PostMessage(platform::WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
    // PostMessage cannot be refused; onClose runs only for close messages, and before the message
    // is posted.
    if (message == platform::kMsgClose && onClose) onClose();
    return ScriptedWindowSystem::PostMessage(window, message, wParam, lParam);
}

bool FaultyWindowSystem::UnregisterClass(const char* className,
                                         platform::InstanceHandle instance) {
    if (Refused("UnregisterClass")) return false;
    return ScriptedWindowSystem::UnregisterClass(className, instance);
}
