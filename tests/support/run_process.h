// Runs a program to its end with captured output, for tests of whole runs.
#pragma once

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
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The build and source folders, from the environment that ctest gives the tests.
std::string BinaryDir();
std::string SourceDir();

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir();
void WriteFile(const std::string& path, const std::string& contents);
