/*
 * Runs ScanProfile on directories built in a temp dir and checks the pending list, which gives
 * each pair's direction, and the events reported on the way. RDDirs and HDDirs are paired by
 * index, and the side with the later stamp becomes the source. StampDirectory takes its time from
 * a manual clock, so a directory's stamp is the clock's reading when the directory was made. Clock
 * and event recorder live through the whole test: set the present after making the directories,
 * and clear the events before a repeated scan whose events are compared.
 */
#include "sync/scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/errors.h"
#include "sync/stamp.h"
#include "tests/support/scan_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::At;
using test::NoStampEvents;
using enum TScanEventKind;
using Events = std::vector<TScanEvent>;

class ScanTest : public ::testing::Test {
 protected:
  // A directory under the temp dir with a stamp of the given time (0: no stamp file).
  std::string Dir(const std::string& name, TDateTime stampTime = 0,
                  const std::string& from = "elsewhere") {
    std::string dir = tmp / name;
    std::filesystem::create_directory(dir);
    if (stampTime != 0) {
      // The clock stays here afterwards, so a scan takes the last stamp made as the present unless
      // the test sets it again. An earlier call with a later time then counts as a stamp in the
      // future.
      clock.Set(stampTime);
      StampDirectory(TDirInfo(from, dir), env);
    }
    return dir;
  }

  TPendingList Scan(const TProfile& p) { return ScanProfile(p, env, report); }

  test::TempDir tmp;
  test::ManualClock clock;
  // Takes its time from `clock`, so it has to be declared after it.
  TTimeEnv env = test::MakeTimeEnv(clock);
  test::ScanEventRecorder report;
};

// A stamp dated ahead of the present is told once per pair; the direction still follows the
// stamps as they read.
TEST_F(ScanTest, StampInTheFutureIsToldOncePerPair) {
  const struct {
    const char* what;
    TDateTime rd, hd;
    bool told;
  } cases[] = {
      {"the disk ahead", At(2099, 12, 31, 0), At(2024, 1, 1, 10), true},
      {"the computer ahead", At(2024, 1, 1, 10), At(2024, 3, 1, 10), true},
      {"both ahead", At(2024, 2, 1, 10), At(2024, 3, 1, 10), true},
      {"a minute ahead: clocks differ that much", At(2024, 1, 2, 10, 1), At(2024, 1, 1, 10), false},
      {"neither", At(2024, 1, 2, 9), At(2024, 1, 1, 10), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    TProfile p("p");
    p.RDDirs = {Dir("rd" + std::to_string(n), c.rd)};
    p.HDDirs = {Dir("hd" + std::to_string(n), c.hd)};
    ++n;
    // Without this the present would be the last stamp written: in "the computer ahead" that is 1
    // March, and nothing would be ahead of it.
    clock.Set(At(2024, 1, 2, 10));
    report.Events.clear();
    const TPendingList list = Scan(p);
    ASSERT_EQ(list.Count(), 1) << c.what;
    EXPECT_EQ(list.Objects(0)->SourceDir, c.rd >= c.hd ? p.RDDirs[0] : p.HDDirs[0]) << c.what;
    Events want;
    if (c.told) {
      // The removable side is looked at first. In "both ahead" its 1 February is past 10:02 on 2
      // January, so the one event names it, although the computer's 1 March is later and makes the
      // computer the source.
      const bool rdAhead = c.rd > At(2024, 1, 2, 10, 2);
      want.push_back(
          {kStampInFuture, {rdAhead ? p.RDDirs[0] : p.HDDirs[0]}, rdAhead ? c.rd : c.hd});
    }
    EXPECT_EQ(report.Events, want) << c.what;
  }
}

TEST_F(ScanTest, EmptyProfileGivesEmptyListAndReportsNothing) {
  EXPECT_EQ(Scan(TProfile("p")).Count(), 0);
  EXPECT_TRUE(report.Events.empty());
}

TEST_F(ScanTest, LaterCopyTimeIsTheSourceAndTiesGoToTheRemovableDisk) {
  TProfile p("p");
  // The first pair differs by one second, 10:00:00 against 10:00:01, which is enough to make the
  // computer the source. The last directory made has the latest time, so no stamp is ahead of the
  // clock.
  p.RDDirs = {Dir("rd-old", At(2024, 1, 1, 10)), Dir("rd-new", At(2024, 1, 2, 10)),
              Dir("rd-tie", At(2024, 1, 3, 10))};
  p.HDDirs = {Dir("hd-new", At(2024, 1, 1, 10, 0, 1)), Dir("hd-old", At(2024, 1, 2, 9)),
              Dir("hd-tie", At(2024, 1, 3, 10))};
  const TPendingList list = Scan(p);
  EXPECT_TRUE(report.Events.empty());
  ASSERT_EQ(list.Count(), 3);
  const std::pair<std::string, std::string> want[] = {
      {p.HDDirs[0], p.RDDirs[0]}, {p.RDDirs[1], p.HDDirs[1]}, {p.RDDirs[2], p.HDDirs[2]}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.Strings(i), want[i].first);
    EXPECT_EQ(list.Objects(i)->SourceDir, want[i].first);
    EXPECT_EQ(list.Objects(i)->TargetDir, want[i].second);
  }
}

TEST_F(ScanTest, PairWithoutStampsReportsFourEventsRemovableSideFirst) {
  TProfile p("p");
  p.RDDirs = {Dir("complete-rd", At(2024, 1, 1)), Dir("bare-rd")};
  // The second directory is never created, yet it is expected to give the same events as
  // "bare-rd", which exists without a stamp.
  p.HDDirs = {Dir("complete-hd", At(2024, 1, 2)), tmp / "missing-hd"};
  const TPendingList list = Scan(p);
  Events want = NoStampEvents(p.RDDirs[1]);
  for (const TScanEvent& e : NoStampEvents(p.HDDirs[1])) want.push_back(e);
  EXPECT_EQ(report.Events, want);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Objects(1)->SourceDir, p.RDDirs[1]);  // 0 against 0
  EXPECT_FALSE(test::Exists(p.HDDirs[1]));             // the scan creates nothing
}

TEST_F(ScanTest, MissingTimeAloneIsReportedOnceAndLoses) {
  const std::string rd = Dir("rd");
  test::WriteFile(rd + "/Tarvel.ini", "[DirInfo]\r\nCopyedFrom=x\r\n");
  TProfile p("p");
  p.RDDirs = {rd};
  // A missing time counts as 0, so even a stamp from 1990 is later and wins.
  p.HDDirs = {Dir("hd", At(1990, 1, 1, 0, 0, 1))};
  const TPendingList list = Scan(p);
  EXPECT_EQ(report.Events, (Events{{kNoCopyTime, {rd}}}));
  EXPECT_EQ(list.Objects(0)->SourceDir, p.HDDirs[0]);
}

TEST_F(ScanTest, ShorterComputerListFailsAfterTheEarlierPairsEvents) {
  TProfile p("p");
  // Pair 0 is complete, pair 1 lacks a stamp on "b", and "c" at index 2 has no partner. The events
  // of pair 1 must already be recorded when the exception leaves the scan.
  p.RDDirs = {Dir("a", At(2024, 1, 1)), Dir("b"), Dir("c")};
  p.HDDirs = {Dir("d", At(2024, 1, 1)), Dir("e", At(2024, 1, 1))};
  try {
    Scan(p);
    FAIL() << "no error";
  } catch (const EListIndexError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }
  // Pair 1's removable side had no stamp; pair 2 was never read.
  EXPECT_EQ(report.Events, NoStampEvents(p.RDDirs[1]));
}

TEST_F(ScanTest, LongerComputerListIsCutToTheRemovableOne) {
  TProfile p("p");
  p.RDDirs = {Dir("a", At(2024, 1, 1)), Dir("b", At(2024, 1, 1))};
  // The extra directory has no stamp, so reading it would leave events; the empty event list below
  // shows that it was not touched.
  p.HDDirs = {Dir("c", At(2024, 1, 1)), Dir("d", At(2024, 1, 1)), Dir("never-read")};
  EXPECT_EQ(Scan(p).Count(), 2);
  EXPECT_TRUE(report.Events.empty());
}

TEST_F(ScanTest, AStampedTargetIsTheNextSource) {
  TProfile p("p");
  p.RDDirs = {Dir("rd", At(2024, 6, 1, 12))};
  p.HDDirs = {Dir("hd", At(2024, 6, 1, 11))};
  TPendingList first = Scan(p);
  ASSERT_EQ(first.Objects(0)->TargetDir, p.HDDirs[0]);

  clock.Set(At(2024, 6, 1, 13));
  // Stamping the target at 13:00 puts it ahead of the source's 12:00, so the same pair turns round
  // in the second scan.
  StampDirectory(*first.Objects(0), env);
  const TPendingList second = Scan(p);
  EXPECT_EQ(second.Objects(0)->SourceDir, p.HDDirs[0]);
  EXPECT_EQ(second.Objects(0)->TargetDir, p.RDDirs[0]);
}

// A side that is not a full path would be read (and later updated) relative to whatever the
// current directory is. Stamped directories of those names wait in the current directory, so a
// scan that looked there would list them and report nothing.
TEST_F(ScanTest, PairWithASideNotFromTheRootIsReportedOnceAndNotListed) {
  const std::string good = Dir("good", At(2024, 1, 1)), other = Dir("other", At(2024, 1, 2));
  test::ScopedChdir inTmp(tmp.Path());
  // "C:" has to come before "C:/Work": create_directory makes one level only, and on Linux the
  // second name is a directory "Work" inside "C:".
  for (const std::string name : {"rd", "hd", "G:\\Work", "C:", "C:/Work"})
    Dir(name, At(2024, 1, 3));
  struct Case {
    std::string rd, hd;
    std::vector<std::string> named;
  } cases[] = {
      {"rd", other, {"rd"}},
      {good, "hd", {"hd"}},
      {"G:\\Work", other, {"G:\\Work"}},
      {good, "C:/Work", {"C:/Work"}},
      {"./rd", "hd", {"./rd", "hd"}},
      {"", other, {""}},
      {"~/rd", other, {"~/rd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rd + " | " + c.hd);
    const auto before = test::ListNames(tmp.Path());
    report.Events.clear();
    TProfile p("p");
    p.RDDirs = {c.rd, good};  // the pair after it is still scanned
    p.HDDirs = {c.hd, other};
    const TPendingList list = Scan(p);
    // One event covers the pair even when both sides are at fault: "./rd" with "hd" gives a single
    // event naming both, removable side first.
    EXPECT_EQ(report.Events, (Events{{kNotFullPath, c.named}}));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Objects(0)->SourceDir, other);
    EXPECT_EQ(list.Objects(0)->TargetDir, good);
    EXPECT_EQ(test::ListNames(tmp.Path()), before);
  }
}

}  // namespace
}  // namespace tarvel
