// A fresh folder for each test, and zarkel-render run as a process in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_process.h"

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override {
        [[maybe_unused]] int ignored = std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // zarkel-render with these arguments, in the test's folder.
    ProcessResult Render(std::vector<std::string> args) {
        args.insert(args.begin(), BinaryDir() + "/zarkel-render");
        ProcessOptions options;
        options.directory = dir_;
        return RunProcess(args, options);
    }

    std::string dir_;
};
