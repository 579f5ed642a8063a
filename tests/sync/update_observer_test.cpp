#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "sync/pair_update.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::FixedZone;
using test::WriteFile;

// Writes down what it hears, one line per call.
class RecordingObserver : public IUpdateObserver {
 public:
  void Planned(int files, int64_t bytes) override {
    Heard.push_back("plan " + std::to_string(files) + " " + std::to_string(bytes));
  }
  void FileDone(int64_t bytes) override { Heard.push_back("done " + std::to_string(bytes)); }
  std::vector<std::string> Heard;
};

void Put(const std::string& path, std::string_view bytes, time_t mtime, mode_t mode = 0644) {
  WriteFile(path, bytes);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

class UpdateObserverTest : public ::testing::Test {
 protected:
  UpdateObserverTest() {
    mkdir(src.c_str(), 0755);
    mkdir(tgt.c_str(), 0755);
    Put(src + "/replaced", std::string(20, 'r'), kNew);
    Put(tgt + "/replaced", "old", kOld);
    Put(src + "/same", std::string(7, 's'), kOld);
    Put(tgt + "/same", "same", kOld);
    Put(src + "/added", std::string(10, 'a'), kNew);
  }

  FixedZone zone;
  const time_t kOld = FixedZone::Local(2023, 1, 10, 8, 0, 0);
  const time_t kNew = FixedZone::Local(2023, 6, 10, 8, 0, 0);
  test::TempDir tmp;
  std::string src = tmp / "src";
  std::string tgt = tmp / "tgt";
  test::ManualClock clock;
  TTimeEnv env = test::MakeTimeEnv(clock);
  RecordingObserver observer;
};

// Only the files that are put into the target count, in the order they are copied, and a file
// that fails is done all the same, so the figures always reach the planned total.
TEST_F(UpdateObserverTest, HearsThePlanThenEachFileInCopyOrder) {
  // The directories themselves are listed as "." and ".."; keep them equally old.
  for (const std::string& d : {src, tgt}) {
    const timespec ts[2] = {{kOld, 0}, {kOld, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, d.c_str(), ts, 0), 0);
  }
  Put(tgt + "/locked", "old", kOld, 0444);
  Put(src + "/locked", "newer but refused", kNew);
  EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt), env, nullptr, &observer));
  EXPECT_EQ(observer.Heard, (std::vector<std::string>{"plan 2 30", "done 20", "done 10"}));
}

// The source's newer stamp file goes into place last, with the stamp; it is done all the same.
TEST_F(UpdateObserverTest, TheStampFileCountsLikeAnyOther) {
  Put(src + "/Tarvel.ini", "[DirInfo]\r\nCopyedFrom=elsewhere\r\n", kNew);
  Put(tgt + "/Tarvel.ini", "[DirInfo]\r\n", kOld);
  UpdateDirPair(TDirInfo(src, tgt), env, nullptr, &observer);
  ASSERT_FALSE(observer.Heard.empty());
  int done = 0;
  for (const std::string& h : observer.Heard) done += h.starts_with("done ") ? 1 : 0;
  EXPECT_EQ(
      observer.Heard[0],
      "plan " + std::to_string(done) + " " +
          std::to_string(20 + 10 + std::string("[DirInfo]\r\nCopyedFrom=elsewhere\r\n").size()));
}

TEST_F(UpdateObserverTest, FailedCopiesAreDoneToo) {
  std::filesystem::remove_all(tgt);
  std::vector<TUpdateFailure> failures;
  EXPECT_THROW(UpdateDirPair(TDirInfo(src, tgt), env, &failures, &observer), EIniWriteError);
  // No target: every source file is new, and every copy fails.
  ASSERT_EQ(observer.Heard.size(), 4u);
  EXPECT_EQ(observer.Heard[0], "plan 3 37");
  EXPECT_EQ(failures.size(), 3u);
}

}  // namespace
}  // namespace tarvel
