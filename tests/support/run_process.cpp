/*
 * Runs a program as a child process whose standard output and error go to two files in a fresh
 * temporary folder, then reads them back and removes them. SpawnProcess forks, sets up the child
 * and returns at once. RunProcess polls for the child's end against a deadline and gathers the
 * result. The rest are small file, folder and environment helpers for tests.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::string dir = MakeTempDir();
    std::string outPath = dir + "/stdout", errPath = dir + "/stderr";

    pid_t child = SpawnProcess(argv, options, outPath, errPath);
    // Only a failed fork gives a negative pid. A program that cannot be started shows up instead
    // as exit code 127, and a working directory that cannot be entered as 126.
    if (child < 0) throw std::runtime_error("fork failed");

    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    bool killed = false;
    // Polling with WNOHANG every 5 ms, instead of a blocking wait, lets the deadline be checked;
    // after SIGKILL the blocking waitpid reaps the child.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ProcessResult result;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    result.exitCode = (!killed && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    // rmdir works here only because both files were removed first.
    rmdir(dir.c_str());
    return result;
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                   const std::string& outPath, const std::string& errPath) {
    pid_t child = fork();
    // The parent gets the child's pid, or -1 when fork fails; only the child, which gets 0, goes
    // on.
    if (child != 0) return child;
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.fd3 >= 0) dup2(options.fd3, 3);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
    for (const auto& [name, value] : options.setEnv) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execvp returns only on failure; _exit then ends the child without running exit handlers or
    // flushing stdio buffers copied from the parent.
    execvp(args[0], args.data());
    _exit(127);
}

std::string BinaryDir() {
    const char* dir = std::getenv("ZARKEL_BINARY_DIR");
    return dir ? dir : ".";
}

std::string SourceDir() {
    const char* dir = std::getenv("ZARKEL_SOURCE_DIR");
    return dir ? dir : "..";
}

std::string MakeTempDir() {
    std::string pattern = "/tmp/zarkel-test-XXXXXX";
    // mkdtemp replaces the Xs in place, so the pattern string itself becomes the new folder's
    // path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary);
    file << contents;
}
