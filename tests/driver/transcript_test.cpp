// Every ending of the windowed program, compared whole: standard output,
// standard error and exit code.
#include <gtest/gtest.h>

#include <string>

#include "support/run_process.h"
#include "support/transcript.h"

namespace {

using namespace transcript;

// One case of the parameterized test: the script, the arguments, and the exact standard output,
// standard error and exit code the run must produce; name becomes the case's test name, so it must
// stay a valid test name.
struct Ending {
    const char* name;
    std::string script;  // written to s.lua
    // Appended after the program path; an empty vector passes no argument at all, while {""}
    // passes one empty argument.
    std::vector<std::string> args;
    // Compared byte for byte with the whole captured standard output, so every newline and space
    // counts.
    std::string out;
    std::string err;
    // Compared with the process's exit status exactly; the cases expect 0, 3, 11 and 15.
    int exitCode;
};

class TranscriptTest : public ::testing::TestWithParam<Ending> {};

// Each run gets a fresh temporary directory as its working directory, so relative names such as
// "s.lua" and "missing.lua" resolve inside it and runs cannot see each other's files.
TEST_P(TranscriptTest, MatchesWhole) {
    const Ending& ending = GetParam();
    std::string dir = MakeTempDir();
    // Written in every case, even when the script is empty or the arguments never name it; cases
    // such as MissingFile rely on only s.lua existing there.
    WriteFile(dir + "/s.lua", ending.script);
    // The binary is taken from the build directory by absolute path, so the changed working
    // directory does not affect finding it.
    std::vector<std::string> argv{BinaryDir() + "/zarkel-under-test"};
    argv.insert(argv.end(), ending.args.begin(), ending.args.end());

    ProcessOptions options;
    options.directory = dir;
    // The directory option sets the child's working directory; the result carries both streams
    // separately so their interleaving cannot hide a difference.
    ProcessResult result = RunProcess(argv, options);

    // EXPECT rather than ASSERT, so all three mismatches are reported and the cleanup below still
    // runs after a failure.
    EXPECT_EQ(result.out, ending.out);
    EXPECT_EQ(result.err, ending.err);
    EXPECT_EQ(result.exitCode, ending.exitCode);
    // Only s.lua is removed; rmdir fails on a non-empty directory and its result is ignored, so
    // any other file the program writes leaves the directory behind.
    std::remove((dir + "/s.lua").c_str());
    rmdir(dir.c_str());
}

// The lambda names each instance after Ending::name, for example
// Endings/TranscriptTest.MatchesWhole/MissingFile.
INSTANTIATE_TEST_SUITE_P(
    Endings, TranscriptTest,
    ::testing::Values(
        Ending{"NoArgument", "", {}, kBanner + "No input file(s) specified!\n" + kPause, "", 0},
        Ending{"MissingFile", "", {"missing.lua"},
               kBanner + "Error opening file missing.lua!\n" + kPause, "", 11},
        Ending{"EmptyName", "", {""}, kBanner + "Error opening file !\n" + kPause, "", 11},
        Ending{"Directory", "", {"."}, kBanner + "Error opening file .!\n" + kPause, "", 11},
        Ending{"EmptyScript", "", {"s.lua"}, ScriptStart("s.lua") + NormalEnd(), "", 0},
        Ending{"SecondArgumentIgnored", "print('one')", {"s.lua", "other.lua"},
               ScriptStart("s.lua") + "one\n" + NormalEnd(), "", 0},
        Ending{"OutputInterleaves",
               "print('a') io.write('b') print(turtle.Go(10)) io.write(1.5, '\\n')",
               {"s.lua"},
               ScriptStart("s.lua") + "a\nb10\t0\n1.5\n" + NormalEnd(), "", 0},
        Ending{"SyntaxError", "x = = 1", {"s.lua"}, ScriptStart("s.lua") + kFailedEnd,
               "s.lua:1: unexpected symbol near '='\n", 15},
        Ending{"ErrorString", "print('before')\nerror('boom')", {"s.lua"},
               ScriptStart("s.lua") + "before\n" + kFailedEnd, "s.lua:2: boom\n", 15},
        // Some editors start a file with a UTF-8 byte-order mark; it costs no line.
        Ending{"ByteOrderMark", "\xEF\xBB\xBFprint('marked')\nerror('line two')", {"s.lua"},
               ScriptStart("s.lua") + "marked\n" + kFailedEnd, "s.lua:2: line two\n", 15},
        Ending{"ByteOrderMarkBeforeHashLine", "\xEF\xBB\xBF#!/usr/bin/zarkel\nerror('line two')",
               {"s.lua"}, ScriptStart("s.lua") + kFailedEnd, "s.lua:2: line two\n", 15},
        Ending{"ErrorNumber", "error(42, 0)", {"s.lua"}, ScriptStart("s.lua") + kFailedEnd,
               "42\n", 15},
        Ending{"ErrorNil", "error(nil)", {"s.lua"}, ScriptStart("s.lua") + kFailedEnd, "", 15},
        Ending{"ErrorTable", "error({})", {"s.lua"}, ScriptStart("s.lua") + kFailedEnd, "", 15},
        Ending{"ArgumentError", "turtle.Go({})", {"s.lua"}, ScriptStart("s.lua") + kFailedEnd,
               "s.lua:1: bad argument #1 to 'Go' (number expected, got table)\n", 15},
        // A finalizer runs when the Lua state closes, after the window and the
        // turtle are gone: its turtle call fails quietly.
        Ending{"FinalizerCallsTheTurtleAfterTheWindow",
               "keep = newproxy(true)\n"
               "getmetatable(keep).__gc = function() print(pcall(turtle.Go, 10)) end",
               {"s.lua"},
               ScriptStart("s.lua") + "\n" + kRule +
                   "* Finished.\n\n* Entering Main Loop.\n* Main loop finished.\n"
                   "* Shutting down LUA...false\tthe turtle is gone: the picture has already been shown\n"
                   " done.\n\nGoodbye!\n" + kPause,
               "", 0},
        Ending{"OsExit", "print('bye') os.exit(3)", {"s.lua"}, ScriptStart("s.lua") + "bye\n",
               "", 3},
        // Watching the drawing made says nothing more on the console.
        Ending{"Watch", "print(turtle.Go(10))", {"--watch", "s.lua"},
               ScriptStart("s.lua") + "10\t0\n" + NormalEnd(), "", 0},
        Ending{"WatchShort", "turtle.Go(10)", {"-w", "s.lua", "other.lua"},
               ScriptStart("s.lua") + NormalEnd(), "", 0},
        Ending{"WatchWithoutScript", "", {"--watch"},
               kBanner + "No input file(s) specified!\n" + kPause, "", 0},
        Ending{"WatchMissingFile", "", {"-w", "missing.lua"},
               kBanner + "Error opening file missing.lua!\n" + kPause, "", 11},
        Ending{"WatchError", "turtle.Go(5)\nturtle.Go({})", {"--watch", "s.lua"},
               ScriptStart("s.lua") + kFailedEnd,
               "s.lua:2: bad argument #1 to 'Go' (number expected, got table)\n", 15},
        Ending{"WatchFlagAfterTheScriptIsIgnored", "print('one')", {"s.lua", "--watch"},
               ScriptStart("s.lua") + "one\n" + NormalEnd(), "", 0},
        Ending{"WatchFinalizerCallsTheTurtleAfterTheWindow",
               "turtle.Go(5) keep = newproxy(true)\n"
               "getmetatable(keep).__gc = function() print(pcall(turtle.Go, 10)) end",
               {"--watch", "s.lua"},
               ScriptStart("s.lua") + "\n" + kRule +
                   "* Finished.\n\n* Entering Main Loop.\n* Main loop finished.\n"
                   "* Shutting down LUA...false\tthe turtle is gone: the picture has already been shown\n"
                   " done.\n\nGoodbye!\n" + kPause,
               "", 0},
        Ending{"WatchOsExit", "turtle.Go(5) print('bye') os.exit(3)", {"--watch", "s.lua"},
               ScriptStart("s.lua") + "bye\n", "", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The real program, where there is no display at all.
TEST(NoDisplay, EndsWithCode12AfterTheMessage) {
    // Unlike the suite above, this runs the binary named zarkel, not zarkel-under-test.
    std::string dir = MakeTempDir();
    WriteFile(dir + "/s.lua", "print('never runs')");
    ProcessOptions options;
    options.directory = dir;
    // With these variables removed from the child's environment, the display libraries find no
    // display, so graphics start-up fails before the script runs; 'never runs' therefore must not
    // appear in the output.
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};
    ProcessResult result = RunProcess({BinaryDir() + "/zarkel", "s.lua"}, options);

    // The whole standard output must equal kNoGraphics, and the error line goes to standard error
    // alone.
    EXPECT_EQ(result.out, kNoGraphics);
    EXPECT_EQ(result.err, "ERROR!: Unable to initialize ZT2D subsystem\n");
    // Exit code 12 is the one this failure produces, distinct from the 11 and 15 the suite above
    // expects.
    EXPECT_EQ(result.exitCode, 12);
    // Same cleanup as in MatchesWhole: the file first, then the directory if it is empty.
    std::remove((dir + "/s.lua").c_str());
    rmdir(dir.c_str());
}

}  // namespace
