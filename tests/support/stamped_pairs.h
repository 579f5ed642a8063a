#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "sync/profile.h"
#include "sync/stamp.h"
#include "tests/support/file_times.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel::test {

// Fixed file times, far apart, so that which file is newer never depends on the machine.
inline constexpr time_t kOlderFile = 1700000000;  // November 2023
inline constexpr time_t kNewerFile = 1710000000;  // March 2024

// Makes `dir` and stamps it as last copied from `from` at `time`.
inline void StampAt(const std::string& dir, const std::string& from, TDateTime time) {
  std::filesystem::create_directories(dir);
  ManualClock clock;
  clock.Set(time);
  StampDirectory(TDirInfo(from, dir), MakeTimeEnv(clock));
}

struct PairDirs {
  std::string RD;
  std::string HD;
};

// Two stamped directories under `base`; the side named by `rdNewer` has the later CopyTime, so
// a scan lists it as the source. Both stamp files get the same old time, so that an update never
// replaces the target's stamp file with the source's before stamping it.
inline PairDirs MakeStampedPair(const std::string& base, const std::string& name, bool rdNewer) {
  PairDirs pair{base + "/usb/" + name, base + "/home/" + name};
  const TDateTime older = At(2024, 5, 1, 10);
  const TDateTime newer = At(2024, 5, 2, 10);
  StampAt(pair.RD, pair.HD, rdNewer ? newer : older);
  StampAt(pair.HD, pair.RD, rdNewer ? older : newer);
  for (const std::string& dir : {pair.RD, pair.HD})
    EXPECT_TRUE(SetMTime(StampPath(dir), kOlderFile));
  return pair;
}

// A clock that moves on by one minute each time it is read, starting at `start`: each stamp an
// action writes shows when in the action it was written.
inline TTimeEnv TickingTimeEnv(TDateTime start) {
  auto next = std::make_shared<TDateTime>(start);
  return TTimeEnv{DayMonthYearFormat(), [next] {
                    const TDateTime now = *next;
                    *next += 1.0 / (24 * 60);
                    return now;
                  }};
}

}  // namespace tarvel::test
