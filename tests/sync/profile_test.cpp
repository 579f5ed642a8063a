#include "sync/profile.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

TEST(CheckDirCounts, EqualCountsPassWhateverThePaths) {
  TProfile empty("p");
  TProfile odd("q");
  odd.RDDirs = {"", "/same"};
  odd.HDDirs = {"/same", ""};
  for (const TProfile* p : {&empty, &odd}) {
    test::ErrorBoxRecorder boxes;
    EXPECT_TRUE(CheckDirCounts(*p, boxes));
    EXPECT_TRUE(boxes.Texts.empty());
  }
}

TEST(CheckDirCounts, UnequalCountsShowExactlyOneBox) {
  TProfile p("p");
  p.RDDirs = {"/a", "/b"};
  p.HDDirs = {"/c"};
  test::ErrorBoxRecorder boxes;
  EXPECT_FALSE(CheckDirCounts(p, boxes));
  ASSERT_EQ(boxes.Texts.size(), 1u);
  EXPECT_EQ(boxes.Texts[0],
            "\"Количество директорий на съёмном и жестком носителе не равно друг другу\"!!!");
  EXPECT_EQ(p.RDDirs.size(), 2u);  // the check changes nothing
}

}  // namespace
}  // namespace tarvel
