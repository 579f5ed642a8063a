#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/date_time.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/file_times.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel::test {

// Modification times in the fixed zone, in this order.
inline const time_t kOld = FixedZone::Local(2023, 1, 10, 8, 0, 0);
inline const time_t kMid = FixedZone::Local(2023, 3, 10, 8, 0, 0);
inline const time_t kNew = FixedZone::Local(2023, 6, 10, 8, 0, 0);

// Makes the directory, with that modification time unless it is 0.
[[nodiscard]] inline ::testing::AssertionResult Dir(const std::string& path, time_t mtime = 0) {
  if (mkdir(path.c_str(), 0755) != 0) {
    return ::testing::AssertionFailure() << "cannot make " << path << ": " << std::strerror(errno);
  }
  return mtime != 0 ? SetMTime(path, mtime) : ::testing::AssertionSuccess();
}

// A source and a target directory, empty, in a temporary directory of their own; local time in
// a fixed zone, and a clock standing at 2024-02-03 04:05:06.
class TwoDirsTest : public ::testing::Test {
 protected:
  TwoDirsTest() {
    EXPECT_EQ(mkdir(src.c_str(), 0755), 0) << src;
    EXPECT_EQ(mkdir(tgt.c_str(), 0755), 0) << tgt;
    clock.Set(At(2024, 2, 3, 4, 5, 6));
  }

  const FixedZone zone;
  TempDir tmp;
  std::string src = tmp / "src";
  std::string tgt = tmp / "tgt";
  ManualClock clock;
  TTimeEnv env = MakeTimeEnv(clock);
};

}  // namespace tarvel::test
