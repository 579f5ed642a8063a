// The settings save onto a full or write-protected disk raises the write error with the file's
// full path and leaves the previous file byte for byte, with no temporary file beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "settings/settings_file.h"
#include "tests/support/option_view.h"
#include "tests/support/small_fs.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using Names = std::vector<std::string>;

using Kind = test::SmallFs::Kind;

class FullDiskSaveTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    TARVEL_SKIP_UNLESS_MOUNTED(disk);
    // A directory of its own: an ext4 disk has lost+found at its top.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    cwd.emplace(dir);
    Add("Дом", {"/media/usb/Дом"}, {"/home/user/Дом"});
    SaveSettings(profiles, profiles.Objects(0), view);
    before = test::ReadFile(dir + "/Tarvel.ini");
    // The change the refused save would have written.
    Add("Работа", {"/media/usb/Работа", "/media/usb/Отчёты"}, {"/home/user/a", "/home/user/b"});
    view.SetScanOnStart(false);
  }

  void Add(const std::string& name, std::vector<std::string> rd, std::vector<std::string> hd) {
    auto p = std::make_unique<TProfile>(name);
    p->RDDirs = std::move(rd);
    p->HDDirs = std::move(hd);
    profiles.Add(name, std::move(p));
  }

  // The message of the error the save raised, or "" when it went through.
  std::string Save() {
    try {
      SaveSettings(profiles, profiles.Objects(1), view);
      return "";
    } catch (const EIniWriteError& e) {
      return e.what();
    }
  }

  test::SmallFs disk{GetParam() == Kind::kTmpfs ? 256u << 10 : 4u << 20, GetParam()};
  std::string dir = disk / "settings";
  std::optional<test::ScopedChdir> cwd;
  TProfileList profiles;
  test::OptionView view;
  std::string before;
};

TEST_P(FullDiskSaveTest, FullDiskKeepsThePreviousFile) {
  disk.FillUp("settings/filler");
  EXPECT_EQ(Save(), "Unable to write to " + dir + "/Tarvel.ini");
  EXPECT_EQ(test::ReadFile(dir + "/Tarvel.ini"), before);
  EXPECT_EQ(test::ListNames(dir), (Names{"Tarvel.ini", "filler"}));

  // With room again the same save goes through.
  ASSERT_EQ(unlink((dir + "/filler").c_str()), 0);
  EXPECT_EQ(Save(), "");
  EXPECT_NE(test::ReadFile(dir + "/Tarvel.ini").find("Profile1=Работа"), std::string::npos);
}

TEST_P(FullDiskSaveTest, WriteProtectedDiskKeepsThePreviousFile) {
  ASSERT_EQ(disk.SetReadOnly(true), 0);
  EXPECT_EQ(Save(), "Unable to write to " + dir + "/Tarvel.ini");
  EXPECT_EQ(test::ReadFile(dir + "/Tarvel.ini"), before);
  EXPECT_EQ(test::ListNames(dir), Names{"Tarvel.ini"});
  ASSERT_EQ(disk.SetReadOnly(false), 0);
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskSaveTest, ::testing::Values(Kind::kTmpfs, Kind::kExt4Image),
                         test::KindName);

}  // namespace
}  // namespace tarvel
