// Start-up: the settings load, the automatic rescan, errors on the way, and what closing does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>

#include "sync/profile.h"
#include "sync/stamp.h"
#include "tests/support/gui_test.h"

namespace tarvel {
namespace {

using test::ScriptedDialogs;
using Kind = ScriptedDialogs::Kind;
using Texts = std::vector<std::string>;

using test::Concat;
using test::NoStamp;

class StartupTest : public test::GuiTest {
 protected:
  // Stamps `target` as copied from `source` at day `day`.
  void Stamp(const std::string& target, const std::string& source, double day) {
    std::filesystem::create_directories(target);
    test::ManualClock then;
    then.Set(day);
    StampDirectory(TDirInfo(source, target), test::MakeTimeEnv(then));
  }

  void ShowAndCheckVisible() {
    Form().show();
    EXPECT_TRUE(Form().windowHandle() != nullptr && Form().windowHandle()->isVisible());
    EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
    EXPECT_EQ(Form().StatusText(), QString());
  }

  // Every box came up before the window was on the screen.
  void ExpectAllBeforeVisible() {
    for (const auto& shown : dialogs_.Log)
      EXPECT_FALSE(shown.WindowOnScreen) << shown.Text.toStdString();
  }
};

// No settings file: the load makes "Default", which holds no directories, and scans it, and
// the automatic rescan scans it again. Nothing is shown but the window, and nothing listed; the
// first "OK" saves "Default" with empty lists.
TEST_F(StartupTest, FirstRunShowsNoBoxAndTheFirstOkSavesAnEmptyDefault) {
  ShowAndCheckVisible();
  EXPECT_TRUE(dialogs_.Log.empty());
  ASSERT_EQ(Form().GetProfiles().Count(), 1);
  EXPECT_EQ(Form().GetProfiles().Strings(0), "Default");
  EXPECT_EQ(Form().GetCurrentProfile(), Form().GetProfiles().Objects(0));
  EXPECT_TRUE(Child<QCheckBox>("CBOnRunScan")->isChecked());
  EXPECT_TRUE(ListTexts().empty());
  EXPECT_EQ(test::ListNames(Dir()), Texts{});
  // The Options page shows "Default", where a first folder is added.
  EXPECT_EQ(Child<QComboBox>("CBCurProfile")->currentText(), QStringLiteral("Default"));
  EXPECT_EQ(Child<QComboBox>("CBCurProfile")->currentIndex(), 0);
  EXPECT_EQ(Child<QListWidget>("LBRemovableDiskDirs")->count(), 0);

  MouseClick("BOptionsShow");
  MouseClick("BOptOk");
  EXPECT_TRUE(dialogs_.Log.empty());
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_EQ(test::ReadFile(Path("Tarvel.ini")),
            "[Other options]\r\nCurProfile=Default\r\nOnRunScan=1\r\n"
            "[Profile names]\r\nProfile count=1\r\nProfile0=Default\r\n"
            "[Default profile]\r\nRDDirCount=0\r\nHDDirCount=0\r\n"
            "ExcludeCount=4\r\nExclude0=~$*\r\nExclude1=.~lock.*#\r\nExclude2=Thumbs.db\r\n"
            "Exclude3=.DS_Store\r\n");
  EXPECT_EQ(test::ListNames(Dir()), Texts{"Tarvel.ini"});
}

// Pixels of the list's empty area that are not its background: text painted there.
int PaintedPixels(QListWidget* list) {
  const QImage image = list->viewport()->grab().toImage();
  const QRgb background = list->viewport()->palette().color(QPalette::Base).rgb();
  int painted = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) painted += image.pixel(x, y) != background ? 1 : 0;
  }
  return painted;
}

// While the current profile has no pairs, the empty list says where they are added: painted,
// as a line edit paints its placeholder, and heard as the list's description, never an entry.
// Once the Options page has given the profile a pair, the list is plainly empty.
TEST_F(StartupTest, EmptyFirstWindowSaysWherePairsAreAdded) {
  ShowAndCheckVisible();
  QApplication::setActiveWindow(&Form());
  auto* list = Child<QListWidget>("CLBChanged");
  const QString hint =
      QStringLiteral("В профиле нет пар директорий. Их добавляют на странице \"Настройки\".");
  QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(heard, nullptr);
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(heard->childCount(), 0);
  EXPECT_EQ(heard->text(QAccessible::Description), hint);
  EXPECT_GT(PaintedPixels(list), 0);

  MouseClick("BOptionsShow");
  dialogs_.QueueFolder(QString::fromStdString(Path("usb")));
  MouseClick("BAddRDDir");
  dialogs_.QueueFolder(QString::fromStdString(Path("home")));
  MouseClick("BAddHDDir");
  MouseClick("BOptOk");
  ASSERT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_EQ(list->count(), 0);  // not scanned yet
  EXPECT_EQ(heard->text(QAccessible::Description), QString());
  EXPECT_EQ(PaintedPixels(list), 0);
}

// A settings file of older builds names the two directories "Default" used to hold. They load
// as they are and are saved back unchanged; the scan reports them, as it does any directory not
// given from the root, and lists nothing, so nothing is written beside the settings file.
TEST_F(StartupTest, OldDefaultPairStillLoadsAndIsReportedNotUpdated) {
  const std::string rd = "G:\\Ferlun\\Work\\Quodex\\Tarvel\\Test\\SubMenu1";
  const std::string hd = "G:\\Ferlun\\Work\\Quodex\\Tarvel\\Test\\SubMenu2";
  test::WriteSettings({{"Default", {rd}, {hd}}}, "Default", true);
  const std::string before = test::ReadFile(Path("Tarvel.ini"));

  ShowAndCheckVisible();
  EXPECT_EQ(dialogs_.Texts(Kind::kError),
            Texts{"Пути к директориям должны быть полными: \"" + rd + "\", \"" + hd + "\""});
  ExpectAllBeforeVisible();
  EXPECT_TRUE(ListTexts().empty());
  EXPECT_EQ(Child<QComboBox>("CBCurProfile")->currentText(), QStringLiteral("Default"));
  ASSERT_EQ(Child<QListWidget>("LBRemovableDiskDirs")->count(), 1);
  EXPECT_EQ(Child<QListWidget>("LBRemovableDiskDirs")->item(0)->text().toStdString(), rd);
  EXPECT_EQ(Child<QListWidget>("LBHardDiskDirs")->item(0)->text().toStdString(), hd);

  MouseClick("BRefreshAll");
  MouseClick("BOptionsShow");
  MouseClick("BOptOk");
  EXPECT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(test::ReadFile(Path("Tarvel.ini")), before);
  EXPECT_EQ(test::ListNames(Dir()), Texts{"Tarvel.ini"});
}

// Directories typed by hand as names relative to the current directory, or with a drive
// letter, are never read or written there, though directories of those names wait there with
// newer stamps and a file to copy. The pair given from the root is updated as usual.
TEST_F(StartupTest, RelativeAndDriveLetterDirectoriesAreReportedAndNeverWritten) {
  const std::string rd = Path("usb"), hd = Path("home");
  const std::string driveRD = "G:\\usb", driveHD = Path("home2");
  test::WriteSettings({{"Work", {"rd", driveRD, rd}, {"hd", driveHD, hd}}}, "Work", true);
  for (const auto& [source, target] :
       {std::pair<std::string, std::string>{"rd", "hd"}, {driveRD, driveHD}, {rd, hd}}) {
    Stamp(source, target, 200);
    test::WriteFile(source + "/a.txt", "new");
    Stamp(target, source, 100);
  }

  ShowAndCheckVisible();
  EXPECT_EQ(dialogs_.Texts(Kind::kError),
            (Texts{"Пути к директориям должны быть полными: \"rd\", \"hd\"",
                   "Путь к директории должен быть полным: \"" + driveRD + "\""}));
  EXPECT_EQ(ListTexts(), Texts{rd});

  MouseClick("BRefreshAll");
  EXPECT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_TRUE(ListTexts().empty());
  EXPECT_EQ(test::ReadFile(hd + "/a.txt"), "new");
  EXPECT_EQ(test::ListNames(Path("hd")), Texts{"Tarvel.ini"});
  EXPECT_EQ(test::ListNames(driveHD), Texts{"Tarvel.ini"});
  EXPECT_EQ(test::ListNames(Dir()),
            (Texts{"G:\\usb", "Tarvel.ini", "hd", "home", "home2", "rd", "usb"}));
}

// A current profile named in the file is scanned once, by the automatic rescan.
TEST_F(StartupTest, FoundProfileIsScannedByTheAutomaticRescan) {
  const std::string rd = Path("rd"), hd = Path("hd");
  test::WriteSettings({{"Work", {rd}, {hd}}}, "Work", true);
  Stamp(rd, hd, 100);
  Stamp(hd, rd, 200);

  ShowAndCheckVisible();
  EXPECT_TRUE(dialogs_.Log.empty());
  EXPECT_EQ(ListTexts(), Texts{hd});
  EXPECT_EQ(Child<QComboBox>("CBCurProfile")->currentText(), QStringLiteral("Work"));
  EXPECT_EQ(Child<QListWidget>("LBRemovableDiskDirs")->item(0)->text().toStdString(), rd);
}

TEST_F(StartupTest, OptionOffWithCurrentProfileLeavesTheListEmpty) {
  const std::string rd = Path("rd"), hd = Path("hd");
  test::WriteSettings({{"A", {}, {}}, {"Work", {rd}, {hd}}}, "Work", false);

  ShowAndCheckVisible();
  EXPECT_TRUE(dialogs_.Log.empty());
  EXPECT_TRUE(ListTexts().empty());
  EXPECT_FALSE(Child<QCheckBox>("CBOnRunScan")->isChecked());
  EXPECT_EQ(Form().GetCurrentProfile(), Form().GetProfiles().Objects(1));
  EXPECT_EQ(Child<QComboBox>("CBCurProfile")->currentIndex(), 1);
}

// An error in the load ends FormShow there: the rescan is never reached, the default error
// box shows the error, and the window opens as usual.
TEST_F(StartupTest, ErrorDuringLoadSkipsTheRescanAndTheWindowStillOpens) {
  const std::string rd1 = Path("rd1"), rd2 = Path("rd2"), hd1 = Path("hd1");
  // "Default" with a short computer list, and no current profile named: the load scans it.
  test::WriteSettings({{"Default", {rd1, rd2}, {hd1}}}, "", true);

  ShowAndCheckVisible();
  EXPECT_EQ(dialogs_.Texts(Kind::kError), Concat({NoStamp(rd1), NoStamp(hd1)}));
  ASSERT_EQ(dialogs_.Texts(Kind::kDefaultError), Texts{"List index out of bounds (1)"});
  EXPECT_EQ(dialogs_.Log.back().Caption, QStringLiteral("Test_gui"));
  ExpectAllBeforeVisible();
  EXPECT_EQ(Form().GetCurrentProfile(), Form().GetProfiles().Objects(0));
  EXPECT_TRUE(ListTexts().empty());
}

// An error in the automatic rescan: the list keeps what it had, the status text is gone.
TEST_F(StartupTest, ErrorDuringAutomaticRescan) {
  const std::string rd1 = Path("rd1"), rd2 = Path("rd2"), hd1 = Path("hd1");
  test::WriteSettings({{"Work", {rd1, rd2}, {hd1}}}, "Work", true);

  ShowAndCheckVisible();
  EXPECT_EQ(dialogs_.Texts(Kind::kError), Concat({NoStamp(rd1), NoStamp(hd1)}));
  EXPECT_EQ(dialogs_.Texts(Kind::kDefaultError), Texts{"List index out of bounds (1)"});
  ExpectAllBeforeVisible();
  EXPECT_TRUE(ListTexts().empty());
}

// The rescan shows "Сканирование..." while it works, its boxes included, and clears it after.
TEST_F(StartupTest, RescanStatusText) {
  const std::string rd = Path("rd"), hd = Path("hd");
  test::WriteSettings({{"Work", {rd}, {hd}}}, "Work", false);
  ShowAndCheckVisible();
  std::vector<QString> during;
  dialogs_.OnShow = [&](const ScriptedDialogs::Shown&) { during.push_back(Form().StatusText()); };

  Child<QPushButton>("BReScan")->click();
  EXPECT_EQ(during, std::vector<QString>(4, QStringLiteral("Сканирование...")));
  EXPECT_EQ(Form().StatusText(), QString());
  EXPECT_EQ(ListTexts(), Texts{rd});
}

// FormShow runs once: showing the window again neither loads nor scans.
TEST_F(StartupTest, ShowingAgainDoesNotReload) {
  ShowAndCheckVisible();
  const size_t boxes = dialogs_.Log.size();
  Form().hide();
  Form().show();
  EXPECT_EQ(dialogs_.Log.size(), boxes);
}

// Closing asks nothing and saves nothing.
TEST_F(StartupTest, ClosingSavesNothing) {
  test::WriteSettings({{"Work", {}, {}}}, "Work", true);
  const std::string before = test::ReadFile(Path("Tarvel.ini"));
  ShowAndCheckVisible();
  Child<QCheckBox>("CBOnRunScan")->setChecked(false);
  EXPECT_TRUE(Form().close());
  EXPECT_TRUE(dialogs_.Log.empty());
  EXPECT_EQ(test::ReadFile(Path("Tarvel.ini")), before);
}

}  // namespace
}  // namespace tarvel
