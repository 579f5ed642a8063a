/*
 * Checks how a directory's stamp is written, read back and believed. StampDirectory puts the
 * source path and the clock's time into Tarvel.ini in the target; ReadStamp returns the two
 * values, and TrustedCopyTime gives the time only if it is not too far ahead of the present. Most
 * tests set the clock, stamp, then compare the file's exact bytes or the values read. The failure
 * tests also check that the old stamp is unchanged or that no stray file remains.
 */
#include "sync/stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::At;
using test::ReadFile;
using test::WriteFile;

class StampTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::ManualClock clock;
  // Follows `clock` as it is moved, so one environment serves for writing at one time and reading
  // at another.
  TTimeEnv env = test::MakeTimeEnv(clock);
};

TEST_F(StampTest, NewStampHoldsHeaderThenBothKeys) {
  // The last argument is milliseconds. The text has no place for them, and the hour is written
  // without a leading zero: 9:05:07.
  clock.Set(At(2023, 12, 14, 9, 5, 7, 300));
  StampDirectory(TDirInfo("/media/usb/Work", tmp.Path()), env);
  EXPECT_EQ(ReadFile(tmp / "Tarvel.ini"),
            "[DirInfo]\r\nCopyedFrom=/media/usb/Work\r\nCopyTime=14.12.2023 9:05:07\r\n");

  const TStamp s = ReadStamp(tmp.Path(), env);
  EXPECT_EQ(s.CopyedFrom, "/media/usb/Work");
  EXPECT_EQ(s.CopyTime, At(2023, 12, 14, 9, 5, 7));  // the fraction is dropped
}

TEST_F(StampTest, MidnightIsWrittenAsTheDateAlone) {
  clock.Set(At(2024, 3, 1));
  StampDirectory(TDirInfo("src", tmp.Path()), env);
  // Only the date is in the text, so reading has to take a missing time of day as midnight.
  EXPECT_NE(ReadFile(tmp / "Tarvel.ini").find("CopyTime=01.03.2024\r\n"), std::string::npos);
  EXPECT_EQ(ReadStamp(tmp.Path(), env).CopyTime, At(2024, 3, 1));
}

TEST_F(StampTest, StampsWithinOneSecondReadEqual) {
  test::TempDir other;
  clock.Set(At(2024, 5, 6, 7, 8, 9, 10));
  StampDirectory(TDirInfo("a", tmp.Path()), env);
  // Dropping the fraction gives 7:08:09 for both; rounding would turn 990 ms into 7:08:10 and make
  // this stamp the later one. Equal times matter to the scan, where a tie goes to the removable
  // disk.
  clock.Set(At(2024, 5, 6, 7, 8, 9, 990));
  StampDirectory(TDirInfo("a", other.Path()), env);
  EXPECT_EQ(ReadStamp(tmp.Path(), env).CopyTime, ReadStamp(other.Path(), env).CopyTime);
}

TEST_F(StampTest, HandWrittenLowerCaseKeysAreRead) {
  // Also covers bare line feeds, spaces round "=" and a one-digit day. The day comes first, so
  // 2.01.2024 is 2 January.
  WriteFile(tmp / "Tarvel.ini", "[dirinfo]\ncopyedfrom = D:\\Work\ncopytime=2.01.2024 3:04:05\n");
  const TStamp s = ReadStamp(tmp.Path(), env);
  EXPECT_EQ(s.CopyedFrom, "D:\\Work");
  EXPECT_EQ(s.CopyTime, At(2024, 1, 2, 3, 4, 5));
}

TEST_F(StampTest, MissingOrUnreadableInformationReadsAsEmptyAndZero) {
  const TStamp none = ReadStamp(tmp / "no-such-dir", env);
  EXPECT_EQ(none.CopyedFrom, "");
  EXPECT_EQ(none.CopyTime, 0);
  EXPECT_FALSE(test::Exists(tmp / "no-such-dir"));

  // A time that cannot be parsed gives the same 0 as an absent one, and no exception.
  WriteFile(tmp / "Tarvel.ini", "[DirInfo]\r\nCopyedFrom=\r\nCopyTime=yesterday\r\n");
  const TStamp bad = ReadStamp(tmp.Path(), env);
  EXPECT_EQ(bad.CopyedFrom, "");
  EXPECT_EQ(bad.CopyTime, 0);
}

TEST_F(StampTest, OtherSectionsAndKeysSurvive) {
  // The two values are replaced where they stand: the key keeps its spelling "copytime" and its
  // place before CopyedFrom, and neither key is added a second time.
  const std::string before =
      "; kept by hand\r\n[Other]\r\nKey=Value\r\n\r\n[DirInfo]\r\nNote=mine\r\n"
      "copytime=01.01.2020\r\nCopyedFrom=old\r\n[Tail]\r\nX=1\r\n";
  WriteFile(tmp / "Tarvel.ini", before);
  clock.Set(At(2024, 2, 29, 23, 59, 58));
  StampDirectory(TDirInfo("new", tmp.Path()), env);
  EXPECT_EQ(ReadFile(tmp / "Tarvel.ini"),
            "; kept by hand\r\n[Other]\r\nKey=Value\r\n\r\n[DirInfo]\r\nNote=mine\r\n"
            "copytime=29.02.2024 23:59:58\r\nCopyedFrom=new\r\n[Tail]\r\nX=1\r\n");
}

TEST_F(StampTest, StampPathAddsOneSeparatorWithoutChecking) {
  EXPECT_EQ(StampPath("/mnt/usb/"), "/mnt/usb//Tarvel.ini");
  EXPECT_EQ(StampPath("/mnt/usb"), "/mnt/usb/Tarvel.ini");
}

TEST_F(StampTest, MissingDirectoryRaisesTheWriteErrorAndCreatesNothing) {
  const std::string dir = tmp / "gone";
  try {
    StampDirectory(TDirInfo("src", dir), env);
    FAIL() << "no error";
  } catch (const EIniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir + "/Tarvel.ini");
  }
  EXPECT_FALSE(test::Exists(dir));
  // No temporary file may be left beside the missing directory either.
  EXPECT_TRUE(test::ListNames(tmp.Path()).empty());
}

TEST_F(StampTest, ReadOnlyStampIsLeftAsItWas) {
  const std::string before = "[DirInfo]\r\nCopyedFrom=x\r\nCopyTime=01.01.2020\r\n";
  WriteFile(tmp / "Tarvel.ini", before);
  // Replacing a file by rename needs write permission on the directory, not on the file, so this
  // mode alone would not stop a rename. The stamp must refuse by itself and leave the bytes as
  // they are.
  chmod((tmp / "Tarvel.ini").c_str(), 0444);
  clock.Set(At(2024, 1, 1, 1));
  EXPECT_THROW(StampDirectory(TDirInfo("src", tmp.Path()), env), EIniWriteError);
  EXPECT_EQ(ReadFile(tmp / "Tarvel.ini"), before);
}

TEST_F(StampTest, LinkInTheStampsPlaceIsReplacedNeverWrittenThrough) {
  const std::string outside = tmp / "outside.ini";
  const std::string dir = tmp / "pair";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  WriteFile(outside, "[DirInfo]\r\nCopyedFrom=elsewhere\r\n");
  ASSERT_EQ(symlink("../outside.ini", (dir + "/Tarvel.ini").c_str()), 0);
  clock.Set(At(2024, 1, 2, 3, 4, 5));
  StampDirectory(TDirInfo("/src", dir), env);
  struct stat st;
  // lstat looks at the entry itself; stat would follow a surviving link and report a regular file
  // too.
  ASSERT_EQ(lstat((dir + "/Tarvel.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(dir + "/Tarvel.ini"),
            "[DirInfo]\r\nCopyedFrom=/src\r\nCopyTime=02.01.2024 3:04:05\r\n");
  EXPECT_EQ(ReadFile(outside), "[DirInfo]\r\nCopyedFrom=elsewhere\r\n");
}

// A link put in a stamp's place would let anyone's file decide the direction and the keeping
// of edits.
TEST_F(StampTest, LinkInTheStampsPlaceReadsAsNoStamp) {
  const std::string outside = tmp / "outside.ini";
  const std::string dir = tmp / "pair";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  // Both keys are present and readable, so the empty result below can only come from refusing the
  // link.
  WriteFile(outside, "[DirInfo]\r\nCopyedFrom=elsewhere\r\nCopyTime=01.01.2020\r\n");
  ASSERT_EQ(symlink("../outside.ini", (dir + "/Tarvel.ini").c_str()), 0);
  const TStamp s = ReadStamp(dir, env);
  EXPECT_EQ(s.CopyedFrom, "");
  EXPECT_EQ(s.CopyTime, 0);
  // The present is well past the linked file's 2020 date, so the 0 is not due to the rule about
  // times ahead.
  clock.Set(At(2024, 1, 1));
  EXPECT_EQ(TrustedCopyTime(dir, env), 0);
}

// Two computers' clocks differ a little: a "CopyTime" up to two minutes ahead is believed, one
// further ahead is not (no file has reached it yet), so every replaced file is kept.
TEST_F(StampTest, CopyTimeIsTrustedUpToTwoMinutesAhead) {
  const struct {
    const char* what;
    int seconds;  // ahead of the present
    bool trusted;
  } cases[] = {
      {"a minute behind", -60, true},
      {"exactly two minutes ahead", 120, true},
      {"two minutes and a second ahead", 121, false},
      {"a day ahead", 86400, false},
  };
  for (const auto& c : cases) {
    const TDateTime now = At(2024, 5, 1, 10, 0, 0);
    // A TDateTime counts days, so seconds are divided by 86400: 120 gives a stamp of 10:02:00,
    // still believed, and 121 gives 10:02:01, which is not.
    const TDateTime text = now + c.seconds / 86400.0;
    clock.Set(text);
    StampDirectory(TDirInfo("src", tmp.Path()), env);
    clock.Set(now);
    const TDateTime read = ReadStamp(tmp.Path(), env).CopyTime;
    // The time went through text in whole seconds, so it may differ from the computed value by a
    // tiny fraction of a day. The checks below therefore use the value read, not `text`.
    EXPECT_NEAR(read, text, 0.5 / 86400) << c.what;
    EXPECT_EQ(IsInFuture(read, now), !c.trusted) << c.what;
    EXPECT_EQ(TrustedCopyTime(tmp.Path(), env), c.trusted ? read : 0) << c.what;
  }
}

TEST_F(StampTest, FailedFlushWritesNothingThenOrLater) {
  // Once reported, the stamp must not turn up afterwards (from a retry at the end).
  const std::string before = "[DirInfo]\r\nCopyedFrom=x\r\nCopyTime=01.01.2020\r\n";
  WriteFile(tmp / "Tarvel.ini", before);
  clock.Set(At(2024, 1, 1, 1));
  {
    test::SysFaults faults;
    faults.Fail(test::Call::kFsync, EIO, 1);
    EXPECT_THROW(StampDirectory(TDirInfo("src", tmp.Path()), env), EIniWriteError);
    // The flush comes before the rename, so its failure leaves the old stamp in place. One
    // creating open means that no second attempt was made with another temporary file.
    EXPECT_EQ(faults.Count(test::Call::kRenameAt), 0);
    EXPECT_EQ(faults.Count(test::Call::kOpenCreate), 1);
  }
  EXPECT_EQ(ReadFile(tmp / "Tarvel.ini"), before);
  EXPECT_EQ(test::ListNames(tmp.Path()), (std::vector<std::string>{"Tarvel.ini"}));
}

TEST_F(StampTest, StampWritesDespiteRefusedPermissionBits) {
  WriteFile(tmp / "Tarvel.ini", "[DirInfo]\r\nCopyedFrom=x\r\n");
  test::SysFaults faults;
  faults.Fail(test::Call::kFchmod, ENOSYS);
  faults.Fail(test::Call::kFchown, ENOSYS);
  clock.Set(At(2024, 1, 1, 1));
  // The first round replaces a file written by the test, the second one a stamp made while both
  // calls were refused. An exception in either round would fail the test.
  for (int i = 0; i < 2; ++i) StampDirectory(TDirInfo("src", tmp.Path()), env);
  EXPECT_EQ(ReadStamp(tmp.Path(), env).CopyedFrom, "src");
}

}  // namespace
}  // namespace tarvel
