// Updates onto a full or write-protected disk: what does not fit is listed and leaves the old
// file as it was, and a stamp that cannot be written raises the write error and keeps the old
// stamp byte for byte. The disk is a small tmpfs or ext4 image the test mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::FixedZone;
using test::ListNames;
using test::MTime;
using test::ReadFile;
using Names = std::vector<std::string>;

const time_t kOld = FixedZone::Local(2023, 1, 10, 8, 0, 0);
const time_t kMid = FixedZone::Local(2023, 3, 10, 8, 0, 0);
const time_t kNew = FixedZone::Local(2023, 6, 10, 8, 0, 0);

const std::string kOldStamp =
    "[DirInfo]\r\nCopyedFrom=/elsewhere\r\nCopyTime=05.01.2023 9:00:00\r\n";

Names Describe(const std::vector<TUpdateFailure>& failures) {
  Names out;
  for (const TUpdateFailure& f : failures) out.push_back(test::FailureText(f));
  std::sort(out.begin(), out.end());
  return out;
}

using Kind = test::SmallFs::Kind;

class FullDiskTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    TARVEL_SKIP_UNLESS_MOUNTED(disk);
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
    clock.Set(test::At(2024, 2, 3, 4, 5, 6));
    ASSERT_TRUE(test::PutFile(tgt + "/Tarvel.ini", kOldStamp, kOld));
  }

  // Runs the update; returns the message of the error it raised, or "" when it returned.
  std::string Update(bool* ok = nullptr) {
    const timespec ts[2] = {{kMid, 0}, {kMid, 0}};
    utimensat(AT_FDCWD, src.c_str(), ts, 0);
    utimensat(AT_FDCWD, tgt.c_str(), ts, 0);
    try {
      const bool result = UpdateDirPair(TDirInfo(src, tgt), env, &failures);
      if (ok != nullptr) *ok = result;
      return "";
    } catch (const EIniWriteError& e) {
      return e.what();
    }
  }

  // An old file in the target that the source replaces, and one the source adds.
  void PutAReplacementAndANewFile() {
    ASSERT_TRUE(test::PutFile(tgt + "/a.txt", "old a\n", kOld));
    ASSERT_TRUE(test::PutFile(src + "/a.txt", "new a\n", kNew));
    ASSERT_TRUE(test::PutFile(src + "/b.txt", "new b\n", kNew));
  }

  // After the update: both files refused for `why`, the old stamp and the old file as they were.
  void ExpectBothRefused(const std::string& why) {
    EXPECT_EQ(Describe(failures), (Names{"a.txt|replace|" + why, "b.txt|copy|" + why}));
    EXPECT_EQ(ReadFile(tgt + "/Tarvel.ini"), kOldStamp);
    EXPECT_EQ(ReadFile(tgt + "/a.txt"), "old a\n");
    EXPECT_EQ(ListNames(tgt), (Names{"Tarvel.ini", "a.txt"}));
  }

  bool IsNewStamp() const {
    const TStamp s = ReadStamp(tgt, env);
    return s.CopyedFrom == src && s.CopyTime == *clock.now;
  }

  FixedZone zone;
  test::SmallFs disk{GetParam() == Kind::kTmpfs ? 1u << 20 : 4u << 20, GetParam(), 128};
  test::TempDir tmp;
  std::string src = tmp / "src";
  std::string tgt = disk / "tgt";
  test::ManualClock clock;
  TTimeEnv env = test::MakeTimeEnv(clock);
  std::vector<TUpdateFailure> failures;
};

TEST_P(FullDiskTest, CopiesThatDoNotFitAreListedAndLeaveTheOldFiles) {
  const std::string big(3u << 20, 'B');
  ASSERT_TRUE(test::PutFile(tgt + "/big.bin", "old big\n", kOld));
  ASSERT_TRUE(test::PutFile(tgt + "/small.txt", "old small\n", kOld));
  ASSERT_TRUE(test::PutFile(tgt + "/mine.txt", "only here\n", kOld));
  ASSERT_TRUE(test::PutFile(src + "/big.bin", big, kNew));              // replaces, does not fit
  ASSERT_TRUE(test::PutFile(src + "/huge-new.bin", big + big, kNew));   // new, does not fit
  ASSERT_TRUE(test::PutFile(src + "/small.txt", "new small\n", kNew));  // replaces, fits
  ASSERT_TRUE(test::PutFile(src + "/added.txt", "added\n", kNew));      // new, fits

  const std::uint64_t freeBefore = disk.FreeBytes();
  bool ok = true;
  EXPECT_EQ(Update(&ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Describe(failures), (Names{"big.bin|replace|No space left on device",
                                       "huge-new.bin|copy|No space left on device"}));
  EXPECT_EQ(ReadFile(tgt + "/big.bin"), "old big\n");
  EXPECT_EQ(MTime(tgt + "/big.bin"), kOld);
  EXPECT_EQ(ReadFile(tgt + "/small.txt"), "new small\n");
  EXPECT_EQ(ReadFile(tgt + "/added.txt"), "added\n");
  EXPECT_EQ(ReadFile(tgt + "/mine.txt"), "only here\n");
  // Nothing half-copied is left, and the space it took is free again.
  EXPECT_EQ(ListNames(tgt), (Names{"Tarvel.ini", "added.txt", "big.bin", "mine.txt", "small.txt"}));
  EXPECT_GT(disk.FreeBytes() + (64u << 10), freeBefore);
  EXPECT_TRUE(IsNewStamp());
}

TEST_P(FullDiskTest, FullDiskRefusesTheStampAndKeepsEveryOldFile) {
  ASSERT_NO_FATAL_FAILURE(PutAReplacementAndANewFile());
  disk.FillUp();

  EXPECT_EQ(Update(), "Unable to write to " + tgt + "/Tarvel.ini");
  // The files that failed are listed before the error ends the update.
  ExpectBothRefused("No space left on device");
}

TEST_P(FullDiskTest, StampAloneOnAFullDiskRaisesAndKeepsTheOldStamp) {
  disk.FillUp();
  try {
    StampDirectory(TDirInfo(src, tgt), env);
    FAIL() << "a stamp was written onto a full disk";
  } catch (const EIniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + tgt + "/Tarvel.ini");
  }
  EXPECT_EQ(ReadFile(tgt + "/Tarvel.ini"), kOldStamp);
  EXPECT_EQ(ListNames(tgt), Names{"Tarvel.ini"});
}

// A disk that can hold no more files (a FAT root directory fills up the same way): neither a
// replacement nor a new file nor a new stamp can be made, and nothing is lost.
TEST_P(FullDiskTest, NoRoomForAnotherFileChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(PutAReplacementAndANewFile());
  ASSERT_EQ(mkdir((disk / "spent").c_str(), 0755), 0);
  ASSERT_GT(disk.UseUpInodes(disk / "spent"), 0);

  EXPECT_EQ(Update(), "Unable to write to " + tgt + "/Tarvel.ini");
  ExpectBothRefused("No space left on device");
}

TEST_P(FullDiskTest, WriteProtectedDiskChangesNothingAndTheNextUpdateWorks) {
  ASSERT_NO_FATAL_FAILURE(PutAReplacementAndANewFile());
  ASSERT_EQ(disk.SetReadOnly(true), 0);

  EXPECT_EQ(Update(), "Unable to write to " + tgt + "/Tarvel.ini");
  ExpectBothRefused("Read-only file system");

  ASSERT_EQ(disk.SetReadOnly(false), 0);
  failures.clear();
  bool ok = false;
  EXPECT_EQ(Update(&ok), "");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(ReadFile(tgt + "/a.txt"), "new a\n");
  EXPECT_EQ(ReadFile(tgt + "/b.txt"), "new b\n");
  EXPECT_TRUE(IsNewStamp());
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest, ::testing::Values(Kind::kTmpfs, Kind::kExt4Image),
                         test::KindName);

}  // namespace
}  // namespace tarvel
