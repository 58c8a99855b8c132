// Runs a program to its end with captured output, for tests of whole runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int exitCode = -1;  // -1 when it did not exit normally (a signal, or the time ran out)
};

struct ProcessOptions {
    std::string directory;                 // working directory; empty: the current one
    std::vector<std::string> unsetEnv;     // variables removed from the environment
    std::vector<std::pair<std::string, std::string>> setEnv;
    int timeoutSeconds = 60;               // killed after this
    int fd3 = -1;                          // when set, becomes the program's descriptor 3
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts a program (looked up on PATH when the name has no slash) with standard
// input from /dev/null and its output into the two files; returns at once.
pid_t SpawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                   const std::string& outPath, const std::string& errPath);

std::string ReadFile(const std::string& path);

// The build and source folders, from the environment that ctest gives the tests.
std::string BinaryDir();
std::string SourceDir();

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir();
void WriteFile(const std::string& path, const std::string& contents);
