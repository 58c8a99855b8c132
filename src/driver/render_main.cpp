// zarkel-render: runs a script with the same libraries, turtle and canvas as
// the windowed program, with no window, and writes the picture as a PNG file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/libraries.h"
#include "driver/png_writer.h"
#include "driver/script.h"
#include "graphics/manager.h"
#include "graphics/window.h"
#include "platform/headless_window.h"
#include "platform/memory_display.h"

namespace {

constexpr const char* kUsage =
    "usage: zarkel-render [--alpha] SCRIPT OUTPUT.png\n"
    "  Runs SCRIPT and writes the 800 x 600 picture it draws to OUTPUT.png.\n"
    "  --alpha  write the canvas's own values (a pixel never written is transparent)\n"
    "           instead of the picture as the window shows it (over opaque black)\n";

enum ExitCode : int {
    kExitWritten = 0,
    kExitPngFailed = 1,
    kExitUsage = 2,
    kExitCannotOpen = 11,
    kExitNoGraphics = 12,
    kExitScriptFailed = 15,
};

struct Options {
    bool alpha = false;
    const char* script = nullptr;
    const char* output = nullptr;
};

// Returns -1 when the arguments are usable, otherwise the exit code.
int ParseArguments(int argc, char** argv, Options& options) {
    std::vector<const char*> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded && std::strcmp(argument, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return kExitWritten;
        }
        if (!optionsEnded && std::strcmp(argument, "--alpha") == 0) {
            options.alpha = true;
        } else if (!optionsEnded && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            std::fprintf(stderr, "zarkel-render: unknown option '%s'\n", argument);
            std::fputs(kUsage, stderr);
            return kExitUsage;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    options.script = positional[0];
    options.output = positional[1];
    return -1;
}

// Frees what the run created, so that a run ends without leaks.
void TearDown() {
    TearDownGraphics();
    lua_close(g_luaState);
    g_luaState = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int code = ParseArguments(argc, argv, options); code >= 0) return code;

    errno = 0;
    if (!CanOpenScript(options.script)) {
        int reason = errno;
        std::fprintf(stderr, "zarkel-render: cannot open script '%s': %s\n", options.script,
                     std::strerror(reason != 0 ? reason : ENOENT));
        return kExitCannotOpen;
    }

    platform::HeadlessWindowSystem windowSystem;
    platform::MemoryDisplayProvider displayProvider;
    platform::SetWindowSystem(&windowSystem);
    platform::SetDisplayProvider(&displayProvider);

    g_luaState = luaL_newstate();
    if (g_luaState == nullptr) {
        std::fputs("zarkel-render: cannot create the Lua state\n", stderr);
        return kExitNoGraphics;
    }
    lua_gc(g_luaState, LUA_GCSTOP, 0);
    OpenLibraries();
    lua_gc(g_luaState, LUA_GCRESTART, 0);

    InitGraphics();
    if (g_quit) {
        lua_close(g_luaState);
        return kExitNoGraphics;
    }

    if (RunScript(g_luaState, options.script) != 0) {
        ReportScriptError(g_luaState);
        TearDown();
        return kExitScriptFailed;
    }
    std::fflush(stdout);

    // What the script drew becomes the texture's content, as before the window appears.
    UnlockCanvas();
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(g_manager->width) * g_manager->height);
    if (options.alpha) {
        LockCanvas();
        const auto* bits = static_cast<const unsigned char*>(g_manager->lockedRect.bits);
        for (std::uint32_t row = 0; row < g_manager->height; ++row)
            std::memcpy(&picture[row * g_manager->width],
                        bits + static_cast<std::ptrdiff_t>(row) * g_manager->lockedRect.pitch,
                        g_manager->width * 4u);
        UnlockCanvas();
    } else {
        BeginFrame();
        RenderFrame();
        const std::vector<std::uint32_t>& frame = displayProvider.PresentedFrame().pixels;
        // The window shows colour only: the picture is opaque.
        for (std::size_t i = 0; i < picture.size() && i < frame.size(); ++i)
            picture[i] = frame[i] | 0xFF000000u;
    }

    std::string error;
    bool written = WritePng(options.output, picture.data(),
                            static_cast<std::int32_t>(g_manager->width * 4u), g_manager->width,
                            g_manager->height, error);
    TearDown();
    if (!written) {
        std::fprintf(stderr, "zarkel-render: cannot write '%s': %s\n", options.output,
                     error.c_str());
        return kExitPngFailed;
    }
    return kExitWritten;
}
