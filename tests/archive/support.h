#pragma once

// The archive tests' scratch directory per test and the real unpack tool run in it.

#include "archive_helpers.h"

#include <gtest/gtest.h>

// Each test works in a fresh directory of its own, removed afterwards.
class scratch_dir_test : public ::testing::Test {
  protected:
    scratch_folder scratch{"archive"};
    std::filesystem::path dir = scratch.path;
};

struct tool_result {
    int exit_code; // -1 when the tool did not exit normally (or hung for 20 s)
    std::string messages;
};

// Runs `program` with `args` in `dir`, standard error captured. Before the program starts,
// `limit_file_size` (when > 0) caps the size of files it may write.
tool_result run_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& dir, long limit_file_size = 0);
