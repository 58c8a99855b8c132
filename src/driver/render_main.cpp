// zarkel-render: runs a script with the same libraries, turtle and canvas as
// the windowed program, with no window, and writes the picture as a PNG file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/png_writer.h"
#include "engine/engine.h"

namespace {

constexpr const char* kUsage =
    "usage: zarkel-render [--alpha] SCRIPT OUTPUT.png\n"
    "  Runs SCRIPT and writes the 800 x 600 picture it draws to OUTPUT.png.\n"
    "  --alpha  write the canvas's own values (a pixel never written is transparent)\n"
    "           instead of the picture as the window shows it (over opaque black)\n";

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
        const bool option = !optionsEnded && argument[0] == '-' && argument[1] != '\0';
        if (option && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return engine::kExitOk;
        }
        if (option && std::strcmp(argument, "--alpha") == 0) {
            options.alpha = true;
        } else if (option && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (option) {
            std::fprintf(stderr, "zarkel-render: unknown option '%s'\n", argument);
            std::fputs(kUsage, stderr);
            return engine::kExitUsage;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return engine::kExitUsage;
    }
    options.script = positional[0];
    options.output = positional[1];
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int code = ParseArguments(argc, argv, options); code >= 0) return code;

    engine::Engine engine;
    const engine::Outcome outcome = engine.Run({.script = options.script});
    switch (outcome.exitCode) {
        case engine::kExitOk:
            break;
        case engine::kExitCannotOpen:
            std::fprintf(stderr, "zarkel-render: cannot open script '%s': %s\n", options.script,
                         outcome.error.c_str());
            return outcome.exitCode;
        case engine::kExitNoLua:
            std::fputs("zarkel-render: cannot create the Lua state\n", stderr);
            return outcome.exitCode;
        case engine::kExitScriptFailed:
            if (outcome.hasError) {
                std::fflush(stdout);  // keep the order of the two streams on a shared console
                std::fprintf(stderr, "%s\n", outcome.error.c_str());
            }
            return outcome.exitCode;
        default:  // the graphics did not start, and the message has gone to standard error
            return outcome.exitCode;
    }
    std::fflush(stdout);

    std::string error;
    if (!WritePng(options.output, engine.Picture(),
                  options.alpha ? PngPixels::kCanvasValues : PngPixels::kShown, error)) {
        std::fprintf(stderr, "zarkel-render: cannot write '%s': %s\n", options.output,
                     error.c_str());
        return engine::kExitPngFailed;
    }
    return engine::kExitOk;
}
