// Bad input to both programs: scripts that cannot be loaded or that fail in
// awkward ways, and pictures that cannot be written. Each ends with its exit
// code and a clear message; nothing crashes or hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/program_in_process.h"
#include "support/run_process.h"
#include "support/scripted_display.h"
#include "support/transcript.h"

namespace {

using transcript::kFailedEnd;
using transcript::kRule;
const std::string kNormalEnd = "\nGoodbye!\n" + transcript::kPause;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Bytes that are no Lua source, the same on every run; the first one decides
// the message.
std::string Garbage() {
    std::string bytes = "\xC0";
    std::uint32_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 24);
    }
    return bytes;
}

class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override {
        chmod(dir_.c_str(), 0700);
        [[maybe_unused]] int ignored = std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    ProcessResult Run(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), BinaryDir() + "/" + program);
        ProcessOptions options;
        options.directory = dir_;
        options.timeoutSeconds = 30;
        return RunProcess(args, options);
    }

    std::string dir_;
};

TEST_F(BadInputTest, ScriptsEndTheSameWayInBothPrograms) {
    struct Case {
        const char* name;
        std::string script;
        int exitCode;
        std::string err;      // Lua's own message, as both programs print it
        std::string printed;  // what the script writes before it ends
    };
    const Case cases[] = {
        {"binary garbage", Garbage(), 15, "s.lua:1: unexpected symbol near '\xC0'\n", ""},
        {"truncated precompiled chunk", "\x1bLua\x51", 15,
         "s.lua: unexpected end in precompiled chunk\n", ""},
        {"NUL byte", std::string("print('a')\0print('b')", 21), 15, "s.lua:1: unexpected symbol\n",
         ""},
        {"nesting too deep for the parser",
         "x = " + std::string(100000, '(') + "1" + std::string(100000, ')'), 15,
         "s.lua:1: chunk has too many syntax levels\n", ""},
        {"endless recursion", "local function f() return 1 + f() end f()", 15,
         "s.lua:1: stack overflow\n", ""},
        // lua_tolstring never calls __tostring: the table is no text.
        {"error value whose __tostring fails",
         "print('x') error(setmetatable({}, {__tostring = function() error('inner') end}))", 15,
         "", "x\n"},
        {"a 1 MB line", [] {
             std::string line;
             for (int i = 0; i < 262144; ++i) line += "x=1;";
             return line + "print(x)";
         }(),
         0, "", "1\n"},
        {"never draws", "local nothing = true", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ + "/s.lua", c.script);

        ProcessResult windowed = Run("zarkel-under-test", {"s.lua"});
        EXPECT_EQ(windowed.exitCode, c.exitCode);
        EXPECT_EQ(windowed.err, c.err);
        const std::string ending =
            c.exitCode == 0 ? "\n" + kRule + "* Finished.\n\n* Entering Main Loop.\n" +
                                  "* Main loop finished.\n* Shutting down LUA... done.\n" +
                                  kNormalEnd
                            : kFailedEnd;
        EXPECT_TRUE(EndsWith(windowed.out, kRule + "\n" + c.printed + ending))
            << windowed.out.substr(windowed.out.size() > 400 ? windowed.out.size() - 400 : 0);

        std::remove((dir_ + "/s.png").c_str());
        ProcessResult render = Run("zarkel-render", {"s.lua", "s.png"});
        EXPECT_EQ(render.exitCode, c.exitCode);
        EXPECT_EQ(render.err, c.err);
        EXPECT_EQ(render.out, c.printed);
        if (c.exitCode != 0) {
            EXPECT_NE(access((dir_ + "/s.png").c_str(), F_OK), 0) << "a failed script wrote a picture";
            continue;
        }
        // Nothing was drawn: every pixel is opaque black.
        std::vector<std::uint8_t> picture = ReadRgba(dir_ + "/s.png");
        ASSERT_EQ(picture.size(), 800u * 600u * 4u);
        for (std::size_t i = 0; i < picture.size(); i += 4)
            ASSERT_TRUE(picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 0 &&
                        picture[i + 3] == 0xFF)
                << "pixel " << i / 4 % 800 << ", " << i / 4 / 800;
    }
}

// The picture cannot be written: exit 1, and the message names the file and
// the reason. A device named as the output is left in place.
TEST_F(BadInputTest, UnwritablePicturesNameTheFileAndTheReason) {
    WriteFile(dir_ + "/ok.lua", "turtle.Go(5)");
    WriteFile(dir_ + "/file", "");
    mkdir((dir_ + "/folder.png").c_str(), 0700);
    mkdir((dir_ + "/readonly").c_str(), 0500);

    struct Case {
        std::string output;
        std::string reason;  // empty: whatever the system says, as long as there is one
    };
    std::vector<Case> cases = {
        {"file/a.png", "Not a directory"},
        {"folder.png", "Is a directory"},
    };
    // Permissions do not stop the superuser; a path under /proc stops everyone.
    if (access((dir_ + "/readonly").c_str(), W_OK) != 0)
        cases.push_back({"readonly/a.png", "Permission denied"});
    else
        cases.push_back({"/proc/zarkel.png", ""});
    const bool haveFullDevice = access("/dev/full", W_OK) == 0 &&
                                symlink("/dev/full", (dir_ + "/full.png").c_str()) == 0;
    if (haveFullDevice) cases.push_back({"full.png", ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ProcessResult result = Run("zarkel-render", {"ok.lua", c.output});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        const std::string start = "zarkel-render: cannot write '" + c.output + "': ";
        EXPECT_EQ(result.err.substr(0, start.size()), start);
        if (!c.reason.empty())
            EXPECT_EQ(result.err, start + c.reason + "\n");
        else
            EXPECT_GT(result.err.size(), start.size() + 1) << "no reason given";
    }
    EXPECT_NE(access("/proc/zarkel.png", F_OK), 0);
    if (haveFullDevice) {
        struct stat link {};
        EXPECT_EQ(lstat((dir_ + "/full.png").c_str(), &link), 0) << "the failed write removed it";
    }
}

// The script is there when the program tests it and gone when Lua loads it:
// the window system's first call of the graphics start takes it away. Lua's
// "cannot open" message and the script-error ending follow.
TEST(ScriptVanishes, BetweenTheFileTestAndTheLoad) {
    ScriptedDisplay display;
    FaultyWindowSystem windows;
    const std::string dir = MakeTempDir();
    const std::string script = dir + "/s.lua";
    WriteFile(script, "print('never runs')");
    windows.onStart = [&] { std::remove(script.c_str()); };

    CapturedRun run = RunProgramInProcess({script});

    EXPECT_EQ(run.exitCode, 15);
    EXPECT_EQ(run.err, "cannot open " + script + ": No such file or directory\n");
    EXPECT_TRUE(EndsWith(run.out, "* Starting execution of script " + script + "...\n" + kRule +
                                      "\n" + kFailedEnd))
        << run.out;
    EXPECT_EQ(display.liveObjects(), 0);
    rmdir(dir.c_str());
}

}  // namespace
