// The pause on a real terminal: it waits for one key without echoing it, and
// leaves the terminal as it found it, also when Ctrl+C ends the program there.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/run_process.h"
#include "support/transcript.h"

namespace {

using Clock = std::chrono::steady_clock;

class PauseOnTerminal : public ::testing::Test {
protected:
    // Starts the windowed program with no argument on a new terminal: it
    // prints the banner and its complaint, then pauses.
    void SetUp() override {
        child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            std::string program = BinaryDir() + "/zarkel-under-test";
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (terminal_ >= 0) close(terminal_);
    }

    // Reads what the program writes until `text` has appeared (or time is up).
    bool ReadUntil(const std::string& text) {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (output_.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd ready{terminal_, POLLIN, 0};
            if (poll(&ready, 1, 100) == 1) {
                char buffer[256];
                ssize_t got = read(terminal_, buffer, sizeof buffer);
                if (got <= 0) break;
                output_.append(buffer, static_cast<std::size_t>(got));
            }
        }
        return output_.find(text) != std::string::npos;
    }

    // The exit status once the program has ended, or -1 after the time is up.
    int WaitForEnd() {
        auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (Clock::now() < deadline) {
            ReadUntil("\x01");  // keeps the terminal drained; never found
            if (waitpid(child_, &status, WNOHANG) == child_) {
                child_ = -1;
                return status;
            }
        }
        return -1;
    }

    termios Settings() const {
        termios settings{};
        tcgetattr(terminal_, &settings);
        return settings;
    }

    pid_t child_ = -1;
    int terminal_ = -1;
    std::string output_;
};

constexpr tcflag_t kLineModes = ICANON | ECHO;

TEST_F(PauseOnTerminal, WaitsForOneKeyWithoutEchoAndRestoresTheTerminal) {
    ASSERT_TRUE(ReadUntil("Press any key to continue . . . "));
    // The prompt is written before the terminal is switched; give it a moment.
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while ((Settings().c_lflag & kLineModes) != 0 && Clock::now() < deadline) usleep(1000);
    EXPECT_EQ(Settings().c_lflag & kLineModes, 0u);

    usleep(200 * 1000);
    EXPECT_EQ(waitpid(child_, nullptr, WNOHANG), 0) << "the pause did not wait";

    ASSERT_EQ(write(terminal_, "k", 1), 1);
    int status = WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Settings().c_lflag & kLineModes, kLineModes);
    // The whole transcript, as the terminal shows it ("\n" becomes "\r\n"):
    // the key itself is not echoed.
    std::string expected;
    for (char c : transcript::kBanner + "No input file(s) specified!\n" + transcript::kPause)
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(output_, expected);
}

TEST_F(PauseOnTerminal, CtrlCDuringThePauseRestoresTheTerminal) {
    ASSERT_TRUE(ReadUntil("Press any key to continue . . . "));
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while ((Settings().c_lflag & kLineModes) != 0 && Clock::now() < deadline) usleep(1000);
    ASSERT_EQ(Settings().c_lflag & kLineModes, 0u);

    ASSERT_EQ(write(terminal_, "\x03", 1), 1);  // Ctrl+C: SIGINT to the program
    int status = WaitForEnd();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(Settings().c_lflag & kLineModes, kLineModes);
}

}  // namespace
