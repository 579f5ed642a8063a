#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sync/pair_update.h"

namespace tarvel::test {

// Writes down what an update tells its observer, one line per call: "plan <files> <bytes>",
// "done <bytes>".
class RecordingObserver : public IUpdateObserver {
 public:
  void Planned(int files, int64_t bytes) override {
    Heard.push_back("plan " + std::to_string(files) + " " + std::to_string(bytes));
  }
  void FileDone(int64_t bytes) override { Heard.push_back("done " + std::to_string(bytes)); }
  std::vector<std::string> Heard;
};

// Does `action` once, when an update without subdirectories asks whether to stop before its
// first file: both sides are listed and no file is opened yet, the moment for another process
// to change what the listings saw.
class BeforeFirstFile : public IUpdateObserver {
 public:
  explicit BeforeFirstFile(std::function<void()> action) : action_(std::move(action)) {}
  void Planned(int, int64_t) override {}
  void FileDone(int64_t) override {}
  bool StopRequested() override {
    if (action_) std::exchange(action_, nullptr)();
    return false;
  }

 private:
  std::function<void()> action_;
};

}  // namespace tarvel::test
