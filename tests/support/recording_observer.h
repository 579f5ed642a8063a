#pragma once

#include <cstdint>
#include <string>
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

}  // namespace tarvel::test
