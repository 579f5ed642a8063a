/*
 * Tests that CheckDirCounts judges a profile by the number of directories in its two lists,
 * returning the verdict and reporting a mismatch to the recorder.
 */
#include "sync/profile.h"

#include <gtest/gtest.h>

#include "tests/support/scan_events.h"

namespace tarvel {
namespace {

TEST(CheckDirCounts, EqualCountsPassWhateverThePaths) {
  TProfile empty("p");
  TProfile odd("q");
  // Two against two passes, though each side holds an empty path.
  odd.RDDirs = {"", "/same"};
  odd.HDDirs = {"/same", ""};
  for (const TProfile* p : {&empty, &odd}) {
    test::ScanEventRecorder report;
    EXPECT_TRUE(CheckDirCounts(*p, report));
    EXPECT_TRUE(report.Events.empty());
  }
}

TEST(CheckDirCounts, UnequalCountsAreReportedExactlyOnce) {
  TProfile p("p");
  p.RDDirs = {"/a", "/b"};
  p.HDDirs = {"/c"};
  test::ScanEventRecorder report;
  EXPECT_FALSE(CheckDirCounts(p, report));
  // Comparing the whole vector also fails on a repeated event.
  EXPECT_EQ(report.Events, (std::vector<TScanEvent>{{TScanEventKind::kDirCountsDiffer, {}}}));
  EXPECT_EQ(p.RDDirs.size(), 2u);  // the check changes nothing
}

}  // namespace
}  // namespace tarvel
