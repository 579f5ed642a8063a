// Every test program links this: its desktop trash is a fresh directory of its own, never the
// home trash of whoever runs the tests, and goes at the end with whatever it holds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace tarvel::test {
namespace {

class TestHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    setenv("XDG_DATA_HOME", dir_->Path().c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const kTestHome =
    ::testing::AddGlobalTestEnvironment(new TestHome);

}  // namespace
}  // namespace tarvel::test
