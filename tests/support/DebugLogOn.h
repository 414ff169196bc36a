// For the test programs that read what the product logs: the process's log
// on, as in a program started with /DEBUG, and what a log file gains while a
// test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "common/log/Debug.h"
#include "platform/process/Process.h"

namespace zelvix::testing {

// The process's log reads its switches once, at its first use, whichever
// test that is: with this environment every test of the program runs as a
// program started with /DEBUG.
//   ::testing::AddGlobalTestEnvironment(new testing::TDebugLogOn("name"));
class TDebugLogOn : public ::testing::Environment {
 public:
  explicit TDebugLogOn(std::string program) : program_(std::move(program)) {}
  void SetUp() override {
    platform::SetProgramArgumentsForTesting({program_, "/DEBUG"});
    common::Debug();
    platform::SetProgramArgumentsForTesting({});
  }

 private:
  std::string program_;
};

// What a log file gains from the moment this is made.
class TLogTail {
 public:
  explicit TLogTail(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary | std::ios::ate);
    start_ = in ? int64_t(in.tellg()) : 0;
  }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(start_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
  int64_t start_ = 0;
};

}  // namespace zelvix::testing
