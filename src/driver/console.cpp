#include "driver/console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;
struct sigaction previousInterrupt, previousTerminate;

void RestoreTerminal() {
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
    }
}

// A signal during the pause must not leave the terminal without echo.
void OnSignal(int signalNumber) {
    RestoreTerminal();
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
    raise(signalNumber);
}

void WaitForKeyOnTerminal() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    termios raw = savedTerminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    struct sigaction handler {};
    handler.sa_handler = OnSignal;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &previousInterrupt);
    sigaction(SIGTERM, &handler, &previousTerminate);

    // TCSANOW keeps a key typed just before the prompt.
    terminalChanged = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
    }
    RestoreTerminal();
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
}

// Without a terminal there is no key to wait for: take one byte if one is
// ready (a key fed through a pipe), and go on either way.
void TakeReadyByte() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) == 1 && (input.revents & POLLIN)) {
        char byte;
        [[maybe_unused]] ssize_t got = read(STDIN_FILENO, &byte, 1);
    }
}

}  // namespace

void Pause() {
    std::fputs("Press any key to continue . . . ", stdout);
    std::fflush(stdout);
    if (isatty(STDIN_FILENO))
        WaitForKeyOnTerminal();
    else
        TakeReadyByte();
    std::fputs("\n", stdout);
    std::fflush(stdout);
}
