// A pair at the top of a real exFAT disk, which holds a desktop's trash and Windows' own folder:
// neither is entered from either side, with no patterns at all.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "tests/support/disk_image.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/str_cat.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::ListNames;
using test::ReadFile;

constexpr time_t kThen = 1600000000;

void MakeDirs(const std::string& base, const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    ASSERT_EQ(mkdir(test::StrCat({base, "/", d}).c_str(), 0755), 0) << d;
  }
}

class SystemFoldersDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::CannotMountImages(); !why.empty()) {
      GTEST_SKIP() << "cannot mount disk images here: " << why;
    }
    image_.emplace(test::DiskKind::kExFat, tmp_.Path());
    ASSERT_TRUE(image_->Error().empty()) << image_->Error();
    disk_ = image_->MountPoint();
    hd_ = tmp_ / "hd";
    // The disk: a trash holding a previous version, Windows' folder, and the user's files.
    MakeDirs(disk_, {".Trash-1000", ".Trash-1000/files", ".Trash-1000/info",
                     "System Volume Information", "Work"});
    ASSERT_TRUE(test::PutFile(disk_ + "/.Trash-1000/files/report.txt", "old", kThen, 0644));
    ASSERT_TRUE(test::PutFile(disk_ + "/.Trash-1000/info/report.txt.trashinfo", "[Trash Info]\n",
                              kThen, 0644));
    ASSERT_TRUE(
        test::PutFile(disk_ + "/System Volume Information/IndexerVolumeGuid", "{x}", kThen, 0644));
    ASSERT_TRUE(test::PutFile(disk_ + "/Work/from-disk.txt", "disk", kThen, test::kKeepMode));
    ASSERT_TRUE(test::PutFile(disk_ + "/top.txt", "top", kThen, test::kKeepMode));
    // The computer: folders of the same names, as a copy of another disk would leave them.
    ASSERT_EQ(mkdir(hd_.c_str(), 0755), 0);
    MakeDirs(hd_, {".Trash-1000", ".Trash-1000/files", "System Volume Information", "Work"});
    ASSERT_TRUE(test::PutFile(hd_ + "/.Trash-1000/files/mine.txt", "mine", kThen, 0644));
    ASSERT_TRUE(test::PutFile(hd_ + "/System Volume Information/tracking.log", "t", kThen, 0644));
    ASSERT_TRUE(test::PutFile(hd_ + "/Work/from-hd.txt", "hd", kThen, 0644));
    clock_.Set(test::At(2024, 5, 1, 10));
  }

  // Updates `target` from `source` with their subdirectories, with every open of the two
  // folders refused: an attempt to enter one would be a failure.
  void UpdateNeverEntering(const std::string& source, const std::string& target) {
    const TDirInfo info(source, target, true);
    const TPairPreview preview = PreviewDirPair(info, env_);
    for (const TPreviewRow& r : preview.Rows) {
      EXPECT_FALSE(r.Path.starts_with(".Trash") || r.Path.starts_with("System")) << r.Path;
    }
    EXPECT_EQ(preview.LeftOut.AlwaysLeftAlone, 2);
    EXPECT_TRUE(preview.LeftOut.ByPattern.empty());

    test::SysFaults faults;
    faults.FailOpenOf(".Trash-1000", EACCES);
    faults.FailOpenOf("System Volume Information", EACCES);
    std::vector<TUpdateFailure> failures;
    TUpdateNotes notes;
    EXPECT_TRUE(UpdateDirPair(info, env_, &failures, nullptr, &notes));
    for (const TUpdateFailure& f : failures) ADD_FAILURE() << test::FailureText(f);
    EXPECT_EQ(notes.LeftOut.AlwaysLeftAlone, 2);
  }

  test::TempDir tmp_;
  std::optional<test::MountedImage> image_;  // unmounted before the directory goes
  std::string disk_, hd_;
  test::ManualClock clock_;
  TTimeEnv env_ = test::MakeTimeEnv(clock_);
};

TEST_F(SystemFoldersDiskTest, NothingComesOutOfThemOntoTheComputer) {
  UpdateNeverEntering(disk_, hd_);
  EXPECT_EQ(ReadFile(hd_ + "/Work/from-disk.txt"), "disk");
  EXPECT_EQ(ReadFile(hd_ + "/top.txt"), "top");
  EXPECT_EQ(ListNames(hd_ + "/.Trash-1000"), std::vector<std::string>{"files"});
  EXPECT_EQ(ListNames(hd_ + "/.Trash-1000/files"), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(ListNames(hd_ + "/System Volume Information"),
            std::vector<std::string>{"tracking.log"});
}

TEST_F(SystemFoldersDiskTest, NothingGoesIntoThemOnTheDisk) {
  UpdateNeverEntering(hd_, disk_);
  EXPECT_EQ(ReadFile(disk_ + "/Work/from-hd.txt"), "hd");
  EXPECT_EQ(ListNames(disk_ + "/.Trash-1000"), (std::vector<std::string>{"files", "info"}));
  EXPECT_EQ(ListNames(disk_ + "/.Trash-1000/files"), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(ListNames(disk_ + "/System Volume Information"),
            std::vector<std::string>{"IndexerVolumeGuid"});
}

// Without subdirectories a folder is never entered anyway; these are not even failures.
TEST_F(SystemFoldersDiskTest, AtTheTopLevelAloneTheyAreNoFailures) {
  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  UpdateDirPair(TDirInfo(disk_, hd_), env_, &failures, nullptr, &notes);
  // Work may be one, when the disk's reads newer: a folder the profile leaves alone.
  for (const TUpdateFailure& f : failures) EXPECT_EQ(f.Name, "Work") << test::FailureText(f);
  EXPECT_EQ(notes.LeftOut.AlwaysLeftAlone, 2);
  EXPECT_EQ(ReadFile(hd_ + "/top.txt"), "top");
}

}  // namespace
}  // namespace tarvel
