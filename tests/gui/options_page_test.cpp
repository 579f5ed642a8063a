// The "Options" page: the profile box, new and deleted profiles, the directory buttons, the
// auto-scan option, "OK" and "Cancel".
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "platform/ini_file.h"
#include "settings/settings_file.h"
#include "tests/support/gui_test.h"
#include "ui/browse_form.h"

namespace tarvel {
namespace {

using Kind = test::ScriptedDialogs::Kind;
using Strings = std::vector<std::string>;

class OptionsPageTest : public test::GuiTest {
 protected:
  // Starts the window with these profiles, the current one selected, and no automatic scan.
  void Start(const std::vector<test::SavedProfile>& profiles, const std::string& current) {
    test::WriteSettings(profiles, current, false);
    Form().FormShow();
    Click("BOptionsShow");
    ASSERT_EQ(Form().CurrentPageName(), QStringLiteral("Options"));
  }
  void StartWithThree() {
    ASSERT_NO_FATAL_FAILURE(Start({{"Work", {"/w/r1", "/w/r2"}, {"/w/h1", "/w/h2"}},
                                   {"Home", {"/h/r1"}, {"/h/h1"}},
                                   {"Games", {}, {}}},
                                  "Games"));
  }

  // The same on a window on the screen, active, so that clicks and keys move the focus.
  void StartShown(const std::vector<test::SavedProfile>& profiles, const std::string& current) {
    test::WriteSettings(profiles, current, false);
    Form().show();
    QApplication::setActiveWindow(&Form());
    MouseClick("BOptionsShow");
    ASSERT_EQ(Form().CurrentPageName(), QStringLiteral("Options"));
  }

  QComboBox* Box() { return Child<QComboBox>("CBCurProfile"); }
  QListWidget* RDList() { return Child<QListWidget>("LBRemovableDiskDirs"); }
  QListWidget* HDList() { return Child<QListWidget>("LBHardDiskDirs"); }

  static Strings Rows(const QListWidget* list) {
    Strings out;
    for (int row = 0; row < list->count(); ++row)
      out.push_back(list->item(row)->text().toStdString());
    return out;
  }
  static int Selected(const QListWidget* list) {
    const auto items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
  }
  Strings Names() {
    Strings out;
    for (const auto& entry : Form().GetProfiles()) out.push_back(entry.Text);
    return out;
  }
  // Every profile's name and lists, in order.
  std::vector<test::SavedProfile> Profiles() {
    std::vector<test::SavedProfile> out;
    for (const auto& entry : Form().GetProfiles())
      out.push_back({entry.Text, entry.Object->RDDirs, entry.Object->HDDirs});
    return out;
  }
  std::string Current() {
    return Form().GetCurrentProfile() != nullptr ? Form().GetCurrentProfile()->Name : "<none>";
  }
  // The box's text, its selected entry's name, the two lists and CurrentProfile, in one line.
  std::string State() {
    const int i = Box()->currentIndex();
    std::string s = "text=" + Box()->currentText().toStdString() +
                    " selected=" + (i < 0 ? "-" : Box()->itemText(i).toStdString()) + " rd=";
    for (const std::string& r : Rows(RDList())) s += r + ",";
    s += " hd=";
    for (const std::string& r : Rows(HDList())) s += r + ",";
    return s + " current=" + Current();
  }
  // The user opens the box and picks entry `index` with the keyboard.
  void Choose(int index) {
    Box()->showPopup();
    Box()->hidePopup();
    Box()->setFocus();
    while (Box()->currentIndex() != index) {
      const int before = Box()->currentIndex();
      QTest::keyClick(Box(), before < index ? Qt::Key_Down : Qt::Key_Up);
      ASSERT_NE(Box()->currentIndex(), before) << "the box does not move towards " << index;
    }
  }
};

// A first run shows the default profile on the Options page, so that a folder added there is
// seen where it goes.
TEST_F(OptionsPageTest, FirstRunShowsTheDefaultProfileWhereFoldersAreAdded) {
  Form().show();  // no settings file: the default profile, which holds no directories
  QApplication::setActiveWindow(&Form());
  dialogs_.Log.clear();
  MouseClick("BOptionsShow");
  EXPECT_EQ(State(), "text=Default selected=Default rd= hd= current=Default");
  EXPECT_TRUE(Child<QCheckBox>("CBSubDirs")->isEnabled());

  dialogs_.QueueFolder(QStringLiteral("/media/usb/Отчёт"));
  MouseClick("BAddRDDir");
  EXPECT_EQ(State(), "text=Default selected=Default rd=/media/usb/Отчёт, hd= current=Default");
  dialogs_.QueueFolder(QStringLiteral("/home/u/Отчёт"));
  MouseClick("BAddHDDir");
  EXPECT_EQ(State(),
            "text=Default selected=Default rd=/media/usb/Отчёт, hd=/home/u/Отчёт, current=Default");
}

// The chooser's OK with nothing chosen gives an empty text, and on its top node the computer's
// name: neither is a directory, so nothing is added or changed, and OK finds the lists equal.
TEST_F(OptionsPageTest, NoDirectoryChosenAddsOrChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartShown({{"Work", {"/w/r1"}, {"/w/h1"}}}, "Work"));
  const QString given[] = {QString(), TFBrowse::kComputerName, QStringLiteral("G:\\Work"),
                           QStringLiteral("relative/dir")};
  for (const QString& dir : given) {
    dialogs_.QueueFolder(dir);
    MouseClick("BAddRDDir");
    EXPECT_EQ(State(), "text=Work selected=Work rd=/w/r1, hd=/w/h1, current=Work")
        << dir.toStdString();
  }
  QTest::mouseClick(HDList()->viewport(), Qt::LeftButton, {},
                    HDList()->visualItemRect(HDList()->item(0)).center());
  ASSERT_EQ(Selected(HDList()), 0);
  dialogs_.QueueFolder(QString());
  MouseClick("BChangeHDDir");
  EXPECT_EQ(State(), "text=Work selected=Work rd=/w/r1, hd=/w/h1, current=Work");

  dialogs_.Log.clear();
  MouseClick("BOptOk");
  EXPECT_TRUE(dialogs_.Log.empty());
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
}

TEST_F(OptionsPageTest, ChoosingAnEntryShowsItsListsOpeningTheBoxKeepsTheChoice) {
  ASSERT_NO_FATAL_FAILURE(StartWithThree());
  EXPECT_EQ(State(), "text=Games selected=Games rd= hd= current=Games");
  Box()->showPopup();
  Box()->hidePopup();
  EXPECT_EQ(State(), "text=Games selected=Games rd= hd= current=Games");
  Box()->setCurrentIndex(-1);
  ASSERT_NO_FATAL_FAILURE(Choose(0));
  EXPECT_EQ(State(), "text=Work selected=Work rd=/w/r1,/w/r2, hd=/w/h1,/w/h2, current=Work");
}

// Typed text never names a profile; the box goes on following its selected entry.
TEST_F(OptionsPageTest, TypedTextIsNeverUsedAsAName) {
  ASSERT_NO_FATAL_FAILURE(StartWithThree());
  ASSERT_NO_FATAL_FAILURE(Choose(1));
  Box()->lineEdit()->selectAll();
  QTest::keyClicks(Box()->lineEdit(), QStringLiteral("Nowhere"));
  EXPECT_EQ(Current(), "Home");
  EXPECT_EQ(Rows(RDList()), Strings{"/h/r1"});
  EXPECT_EQ(Names(), (Strings{"Work", "Home", "Games"}));
  Click("BOptOk");
  EXPECT_EQ(TIniFile(Path("Tarvel.ini")).ReadString("Other options", "CurProfile", "?"), "Home");
}

// Whatever follows text typed into the profile box, the box keeps the entry chosen before, and
// Enter presses "OK". Real key strokes, clicks and focus changes: the box's own completion and
// matching react to them before any handler of ours runs.
TEST_F(OptionsPageTest, TypedTextNeverChoosesEditsOrSavesAProfile) {
  const struct {
    const char* what;
    std::function<void()> then;
    bool okPressed;
    int gamesDirs = 0;  // directories added to each list of "Games"
  } afters[] = {
      {"a click on OK", [this] { MouseClick("BOptOk"); }, true},
      {"a click on Добавить",
       [this] {
         dialogs_.QueueFolder(QStringLiteral("/added/r"));
         MouseClick("BAddRDDir");
         dialogs_.QueueFolder(QStringLiteral("/added/h"));
         MouseClick("BAddHDDir");
       },
       false, 1},
      {"Enter", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, true},
      {"Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }, false},
      {"the focus taken away", [this] { RDList()->setFocus(); }, false},
      {"the drop-down opened and closed",
       [] {
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
         QWidget* popup = QApplication::activePopupWidget();
         ASSERT_NE(popup, nullptr);
         QTest::keyClick(popup, Qt::Key_Escape);
       },
       false},
  };
  for (const char* typed : {"Work", "work", "Wo", "H", "Nowhere"}) {
    for (const auto& after : afters) {
      SCOPED_TRACE(std::string(typed) + ", then " + after.what);
      form_.reset();
      ASSERT_NO_FATAL_FAILURE(StartShown(
          {{"Work", {"/w/r1"}, {"/w/h1"}}, {"Home", {"/h/r1"}, {"/h/h1"}}, {"Games", {}, {}}},
          "Games"));
      ASSERT_EQ(QApplication::focusWidget(), Box());
      Box()->lineEdit()->selectAll();
      QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(typed));
      ASSERT_NO_FATAL_FAILURE(after.then());
      EXPECT_EQ(Form().CurrentPageName() == QStringLiteral("Main"), after.okPressed);
      EXPECT_EQ(Current(), "Games");
      EXPECT_EQ(Box()->currentIndex(), 2);
      EXPECT_EQ(Names(), (Strings{"Work", "Home", "Games"}));
      if (Form().CurrentPageName() == QStringLiteral("Options")) MouseClick("BOptOk");
      const TIniFile ini(Path("Tarvel.ini"));
      EXPECT_EQ(ini.ReadString("Other options", "CurProfile", "?"), "Games");
      EXPECT_EQ(ini.ReadString("Work profile", "RDDirCount", "?"), "1");
      EXPECT_EQ(ini.ReadInteger("Games profile", "RDDirCount", -1), after.gamesDirs);
      EXPECT_EQ(ini.ReadInteger("Games profile", "HDDirCount", -1), after.gamesDirs);
      EXPECT_EQ(ini.ReadString("Profile names", "Profile count", "?"), "3");
    }
  }
}

// Opening the list refills it from the profiles; the text typed in the box stays, and so does
// the chosen entry.
TEST_F(OptionsPageTest, OpeningTheListKeepsTheTypedText) {
  ASSERT_NO_FATAL_FAILURE(StartShown({{"Work", {"/w/r1"}, {"/w/h1"}}, {"Games", {}, {}}}, "Games"));
  ASSERT_EQ(QApplication::focusWidget(), Box());
  Box()->lineEdit()->selectAll();
  QTest::keyClicks(Box(), QStringLiteral("Nowhere"));
  QTest::keyClick(Box(), Qt::Key_F4);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Box()->currentText(), QStringLiteral("Nowhere"));
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_EQ(Box()->currentText(), QStringLiteral("Nowhere"));
  EXPECT_EQ(Box()->currentIndex(), 1);
  EXPECT_EQ(Current(), "Games");
}

// The one way to set the window's profiles from outside releases the old ones with nothing left
// pointing at them (AddressSanitizer watches), and leaves the page as a load would.
TEST_F(OptionsPageTest, SettingTheProfilesFromOutside) {
  ASSERT_NO_FATAL_FAILURE(StartWithThree());
  const auto make = [](std::initializer_list<test::SavedProfile> profiles) {
    TProfileList list;
    for (const test::SavedProfile& profile : profiles) {
      auto p = std::make_unique<TProfile>(profile.Name);
      p->RDDirs = profile.RDDirs;
      p->HDDirs = profile.HDDirs;
      list.Add(profile.Name, std::move(p));
    }
    return list;
  };
  Form().SetProfiles(make({{"A", {"/a"}, {"/a2"}}, {"B", {"/b"}, {"/b2"}}}), 1);
  EXPECT_EQ(State(), "text=B selected=B rd=/b, hd=/b2, current=B");
  Form().SetProfiles(make({{"C", {"/c"}, {"/c2"}}}), -1);
  EXPECT_EQ(State(), "text= selected=- rd= hd= current=<none>");
  Click("BAddRDDir");  // no current profile: no chooser
  ASSERT_NO_FATAL_FAILURE(Choose(0));
  EXPECT_EQ(State(), "text=C selected=C rd=/c, hd=/c2, current=C");
  EXPECT_TRUE(dialogs_.Log.empty());
}

TEST_F(OptionsPageTest, NewProfile) {
  ASSERT_NO_FATAL_FAILURE(StartWithThree());
  // Present without regard to case: nothing at all happens.
  dialogs_.QueueString(QStringLiteral("wORK"));
  Click("BNewProfile");
  EXPECT_EQ(Names(), (Strings{"Work", "Home", "Games"}));
  EXPECT_EQ(State(), "text=Games selected=Games rd= hd= current=Games");
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kAskString);
  EXPECT_EQ(dialogs_.Log[0].Caption, QStringLiteral("Введите имя профиля"));

  ASSERT_NO_FATAL_FAILURE(Choose(0));
  dialogs_.QueueString(QStringLiteral("Дача"));
  Click("BNewProfile");
  EXPECT_EQ(Names(), (Strings{"Work", "Home", "Games", "Дача"}));
  EXPECT_EQ(State(), "text=Дача selected=Дача rd= hd= current=Дача");
  EXPECT_EQ(dialogs_.Log.size(), 2u);
}

// Every name "Новый" takes comes back from the settings file as itself, with its lists, and as
// the current profile; a name the file cannot keep apart from another or hold on one line is
// refused the way a name present without regard to case is: nothing happens, nothing is shown.
TEST_F(OptionsPageTest, NamesTheFileCannotKeepAreRefusedTheRestSurviveARestart) {
  struct Made {
    std::string name;
    bool kept;
  };
  const std::string long2047(2047, 'n');
  const std::string cyrillic2046 = QString(1023, QChar(0x436)).toStdString();  // "ж"
  const struct {
    const char* what;
    std::vector<Made> made;
  } cases[] = {
      {"a blank before an existing name", {{" Work", false}}},
      {"blanks around an existing name", {{"  Work  ", true}, {"\tWork", false}}},
      {"a blank after an existing name", {{"Work ", true}}},
      {"blanks before and after a new name", {{"  Дом ", true}}},
      {"an existing name in other case", {{"WORK", false}}},
      {"quotes", {{"\"Work\"", true}, {"'Дом'", true}, {"\"", true}, {"a \"b\" c", true}}},
      {"signs of the file's own lines",
       {{"a=b", true}, {"[x]", true}, {"[", true}, {"]", true}, {";x", true}, {"x;=[]", true}}},
      {"a name of 2047 bytes", {{long2047, true}}},
      {"a name of 2048 bytes", {{long2047 + "n", false}}},
      {"Cyrillic up to and past 2047 bytes",
       {{cyrillic2046, true}, {cyrillic2046 + "ж", false}, {"Работа", true}, {"РАБОТА", false}}},
      {"the empty name, then a blank", {{"", true}, {" ", false}, {"\t", false}}},
      {"a blank, then the empty name", {{" ", true}, {"", false}}},
      {"a line break", {{"two\nlines", false}, {"cr\r", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    form_.reset();
    dialogs_.Log.clear();
    ASSERT_NO_FATAL_FAILURE(Start({{"Work", {"/w/r"}, {"/w/h"}}}, "Work"));
    Strings names{"Work"};
    std::string current = "Work";
    for (size_t i = 0; i < c.made.size(); ++i) {
      dialogs_.QueueString(QString::fromStdString(c.made[i].name));
      Click("BNewProfile");
      EXPECT_EQ(Names().size(), names.size() + (c.made[i].kept ? 1 : 0)) << c.made[i].name;
      if (!c.made[i].kept) continue;
      names.push_back(c.made[i].name);
      current = c.made[i].name;
      dialogs_.QueueFolder(QStringLiteral("/r/") + QString::number(i));
      Click("BAddRDDir");
      dialogs_.QueueFolder(QStringLiteral("/h/") + QString::number(i));
      Click("BAddHDDir");
    }
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(Current(), current);
    EXPECT_TRUE(dialogs_.Texts(Kind::kError).empty());
    EXPECT_TRUE(dialogs_.Texts(Kind::kDefaultError).empty());
    const std::vector<test::SavedProfile> before = Profiles();
    Click("BOptOk");
    ASSERT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));

    // A new window on the same settings file.
    form_.reset();
    dialogs_.Log.clear();
    Form().FormShow();
    EXPECT_TRUE(dialogs_.Log.empty());  // no "Default" made and scanned
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(Current(), current);
    const std::vector<test::SavedProfile> after = Profiles();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].RDDirs, before[i].RDDirs) << before[i].Name;
      EXPECT_EQ(after[i].HDDirs, before[i].HDDirs) << before[i].Name;
    }
    EXPECT_EQ(after.back().RDDirs.size(), 1u);
  }
}

TEST_F(OptionsPageTest, DeletingTheSecondThenTheFirstOfThreeProfiles) {
  ASSERT_NO_FATAL_FAILURE(StartWithThree());
  ASSERT_NO_FATAL_FAILURE(Choose(1));
  dialogs_.QueueConfirm(false);
  Click("BDelProfile");
  EXPECT_EQ(Names(), (Strings{"Work", "Home", "Games"}));
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].Caption, QStringLiteral("Удаление профиля"));
  EXPECT_EQ(dialogs_.Log[0].Text,
            QStringLiteral("Вы действительно хотите удалить профиль \"Home\"?"));

  dialogs_.QueueConfirm(true);
  Click("BDelProfile");
  EXPECT_EQ(Names(), (Strings{"Work", "Games"}));
  EXPECT_EQ(State(), "text=Work selected=Work rd=/w/r1,/w/r2, hd=/w/h1,/w/h2, current=Work");

  dialogs_.QueueConfirm(true);
  Click("BDelProfile");
  EXPECT_EQ(Names(), Strings{"Games"});
  EXPECT_EQ(State(), "text= selected=- rd= hd= current=<none>");

  // No current profile: the directory buttons do nothing (no chooser is shown), the rescan finds
  // nothing pending, and "OK" saves with no current profile named.
  Click("BAddRDDir");
  Click("BAddHDDir");
  EXPECT_EQ(State(), "text= selected=- rd= hd= current=<none>");
  Click("BOptOk");
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  const TIniFile ini(Path("Tarvel.ini"));
  EXPECT_EQ(ini.ReadString("Other options", "CurProfile", "?"), "");
  EXPECT_EQ(ini.ReadString("Profile names", "Profile count", "?"), "1");
  Click("BReScan");
  EXPECT_EQ(Child<QListWidget>("CLBChanged")->count(), 0);
  EXPECT_EQ(dialogs_.Log.size(), 3u);
}

TEST_F(OptionsPageTest, AddChangeAndDeleteDirectories) {
  ASSERT_NO_FATAL_FAILURE(StartWithThree());
  ASSERT_NO_FATAL_FAILURE(Choose(0));
  dialogs_.QueueFolder(QStringLiteral("/w/h3"));
  Click("BAddHDDir");
  EXPECT_EQ(Rows(HDList()), (Strings{"/w/h1", "/w/h2", "/w/h3"}));

  Click("BChangeRDDir");  // no row selected: no chooser
  Click("BDelRDDir");
  RDList()->setCurrentRow(1);
  dialogs_.QueueFolder(QStringLiteral("/w/new"));
  Click("BChangeRDDir");
  EXPECT_EQ(Form().GetCurrentProfile()->RDDirs, (Strings{"/w/r1", "/w/new"}));
  EXPECT_EQ(Selected(RDList()), -1);  // the refill leaves no row selected

  HDList()->setCurrentRow(0);
  dialogs_.QueueConfirm(false);
  Click("BDelHDDir");
  EXPECT_EQ(Rows(HDList()), (Strings{"/w/h1", "/w/h2", "/w/h3"}));
  dialogs_.QueueConfirm(true);
  Click("BDelHDDir");
  EXPECT_EQ(Form().GetCurrentProfile()->HDDirs, (Strings{"/w/h2", "/w/h3"}));
  const auto confirms = dialogs_.Texts(Kind::kConfirm);
  ASSERT_EQ(confirms.size(), 2u);
  EXPECT_EQ(confirms[1], "Вы действительно хотите удалить директорию \"/w/h1\"?");
  EXPECT_EQ(dialogs_.Log.back().Caption, QStringLiteral("Удаление директории"));
  EXPECT_EQ(Form().GetCurrentProfile()->RDDirs, (Strings{"/w/r1", "/w/new"}));  // one list only
}

TEST_F(OptionsPageTest, MovesAtTheEdgesDoNothing) {
  ASSERT_NO_FATAL_FAILURE(Start({{"P", {"a", "b", "c"}, {"x"}}}, "P"));
  const struct {
    const char* list;  // "rd" or "hd"
    int row;
    const char* button;
    Strings rows;
    int selected;
  } cases[] = {
      {"rd", 0, "BMoveRDDirUp", {"a", "b", "c"}, 0},
      {"rd", 2, "BMoveRDDirDown", {"a", "b", "c"}, 2},
      {"hd", 0, "BMoveHDDirUp", {"x"}, 0},
      {"hd", 0, "BMoveHDDirDown", {"x"}, 0},
      {"rd", -1, "BMoveRDDirUp", {"a", "b", "c"}, -1},
      // The last of three moved up trades places with the middle one and stays selected.
      {"rd", 2, "BMoveRDDirUp", {"a", "c", "b"}, 1},
      {"rd", 0, "BMoveRDDirDown", {"c", "a", "b"}, 1},
  };
  for (const auto& c : cases) {
    QListWidget* list = std::string(c.list) == "rd" ? RDList() : HDList();
    list->clearSelection();
    if (c.row >= 0) list->setCurrentRow(c.row);
    Click(c.button);
    EXPECT_EQ(Rows(list), c.rows) << c.button << " at " << c.row;
    EXPECT_EQ(Selected(list), c.selected) << c.button << " at " << c.row;
  }
  EXPECT_EQ(Form().GetCurrentProfile()->RDDirs, (Strings{"c", "a", "b"}));
  EXPECT_EQ(Form().GetCurrentProfile()->HDDirs, Strings{"x"});
}

TEST_F(OptionsPageTest, OkWithUnequalListsShowsTheBoxAndLeavesTheFile) {
  ASSERT_NO_FATAL_FAILURE(Start({{"P", {"a", "b"}, {"x", "y"}}}, "P"));
  dialogs_.QueueFolder(QStringLiteral("/c"));
  Click("BAddRDDir");
  const std::string before = test::ReadFile(Path("Tarvel.ini"));
  Click("BOptOk");
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Options"));
  EXPECT_EQ(
      dialogs_.Texts(Kind::kError),
      Strings{"\"Количество директорий на съёмном и жестком носителе не равно друг другу\"!!!"});
  EXPECT_EQ(test::ReadFile(Path("Tarvel.ini")), before);
}

TEST_F(OptionsPageTest, CancelKeepsTheEditsForTheNextOk) {
  ASSERT_NO_FATAL_FAILURE(StartWithThree());
  Child<QCheckBox>("CBOnRunScan")->setChecked(true);
  Click("BOptOk");
  Click("BOptionsShow");
  QTest::mouseClick(Child<QCheckBox>("CBOnRunScan"), Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(Choose(1));
  dialogs_.QueueConfirm(true);
  Click("BDelProfile");
  Click("BOptCancel");
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_FALSE(Child<QCheckBox>("CBOnRunScan")->isChecked());
  EXPECT_EQ(Names(), (Strings{"Work", "Games"}));
  EXPECT_EQ(TIniFile(Path("Tarvel.ini")).ReadString("Other options", "OnRunScan", "?"), "1");

  Click("BOptionsShow");
  Click("BOptOk");
  const TIniFile ini(Path("Tarvel.ini"));
  EXPECT_EQ(ini.ReadString("Other options", "OnRunScan", "?"), "0");
  EXPECT_EQ(ini.ReadString("Profile names", "Profile count", "?"), "2");
  EXPECT_EQ(ini.ReadString("Profile names", "Profile1", "?"), "Games");
}

// The subdirectory box shows the selected profile's option and changes that profile alone;
// "OK" saves it, "Cancel" leaves the edit in memory as every other edit.
TEST_F(OptionsPageTest, SubdirectoryBoxFollowsTheSelectedProfile) {
  // As an older build wrote the file: no key, except one set by hand for "Home".
  test::WriteSettings({{"Work", {"/w/r1"}, {"/w/h1"}}, {"Home", {}, {}}, {"Games", {}, {}}},
                      "Games", false);
  {
    TIniFile ini(Path("Tarvel.ini"));
    ini.WriteBool("Home profile", "SubDirs", true);
    ini.UpdateFile();
  }
  Form().FormShow();
  Click("BOptionsShow");
  QCheckBox* box = Child<QCheckBox>("CBSubDirs");
  const auto clickBox = [box] {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  };
  const auto options = [this] {
    std::string s;
    for (const auto& entry : Form().GetProfiles()) {
      s += entry.Text + "=" + (entry.Object->SubDirs ? "1 " : "0 ");
    }
    return s;
  };
  EXPECT_TRUE(box->isEnabled());
  EXPECT_FALSE(box->isChecked());
  ASSERT_NO_FATAL_FAILURE(Choose(1));
  EXPECT_TRUE(box->isChecked());
  clickBox();
  ASSERT_NO_FATAL_FAILURE(Choose(0));
  EXPECT_FALSE(box->isChecked());
  clickBox();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(options(), "Work=1 Home=0 Games=0 ");

  Click("BOptOk");
  {
    const TIniFile ini(Path("Tarvel.ini"));
    EXPECT_EQ(ini.ReadString("Work profile", "SubDirs", "?"), "1");
    EXPECT_EQ(ini.ReadString("Home profile", "SubDirs", "?"), "0");
    EXPECT_EQ(ini.ReadString("Games profile", "SubDirs", "?"),
              "?");  // never on: as older builds wrote it
  }

  Click("BOptionsShow");
  EXPECT_TRUE(box->isChecked());
  clickBox();
  Click("BOptCancel");
  EXPECT_EQ(options(), "Work=0 Home=0 Games=0 ");
  EXPECT_EQ(TIniFile(Path("Tarvel.ini")).ReadString("Work profile", "SubDirs", "?"), "1");

  // No profile selected: nothing to show or change.
  Click("BOptionsShow");
  ASSERT_NO_FATAL_FAILURE(Choose(0));
  clickBox();
  dialogs_.QueueConfirm(true);
  Click("BDelProfile");
  EXPECT_FALSE(box->isEnabled());
  EXPECT_FALSE(box->isChecked());
  clickBox();
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(options(), "Home=0 Games=0 ");
}

}  // namespace
}  // namespace tarvel
