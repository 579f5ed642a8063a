// What an update leaves out, through the window: the profile's patterns typed in their dialog,
// the preview's right-click, the defaults of a new profile, and folders a top-level pair does
// not enter, which are no failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "platform/ini_file.h"
#include "settings/profile_ini.h"
#include "sync/exclusions.h"
#include "tests/support/gui_test.h"
#include "tests/support/stamped_pairs.h"
#include "ui/exclusions_dialog.h"
#include "ui/pair_preview_dialog.h"

namespace tarvel {
namespace {

using Kind = test::ScriptedDialogs::Kind;
using test::kNewerFile;
using test::PutFile;

class ExclusionsGuiTest : public test::GuiTest {
 protected:
  // One pair whose removable-disk side is the source, holding a document, a lock file and a
  // temporary file, and a profile "Работа" of it, current.
  void Start(bool subDirs = false) {
    pair_ = test::MakeStampedPair(Dir(), "Отчёты", true);
    ASSERT_TRUE(PutFile(pair_.RD + "/отчёт.docx", "report", kNewerFile));
    ASSERT_TRUE(PutFile(pair_.RD + "/~$отчёт.docx", "lock", kNewerFile));
    ASSERT_TRUE(PutFile(pair_.RD + "/черновик.TMP", "draft", kNewerFile));
    test::WriteSettings({{"Работа", {pair_.RD}, {pair_.HD}, subDirs}}, "Работа", false);
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  }

  std::vector<std::string> StoredPatterns() {
    const TIniFile ini(Path("Tarvel.ini"));
    TProfile p("Работа");
    LoadFromIni(p, ini);
    return p.Exclusions;
  }

  // Replaces the dialog's text with `text`, typed as the user types it; the editor has the
  // dialog's focus from the start. Keys go to the dialog's focus widget, as the window system
  // routes them: without a window manager the main window may stay the active one.
  static void TypeInto(QWidget* dialog, const QString& text) {
    auto* edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("MPatterns"));
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(dialog->focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(edit, Qt::Key_Return);
      for (const QChar c : lines[i]) {
        // A Cyrillic letter comes as a key with its text, as a Russian layout sends it.
        if (c.unicode() < 0x80) {
          QTest::keyClick(edit, c.toLatin1());
        } else {
          QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
      }
    }
  }

  static QPushButton* DialogButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    return dialog->findChild<QDialogButtonBox*>()->button(which);
  }

  // The row of the preview's table whose first column is `path`, or -1.
  static int RowOf(const TPairPreviewDialog& dialog, const QString& path) {
    const TPreviewModel& model = *dialog.Model();
    for (int r = 0; r < model.rowCount(); ++r) {
      if (model.data(model.index(r, TPreviewModel::kName)).toString() == path) return r;
    }
    return -1;
  }

  // Opens the context menu of the table's row `row` as a right-click does and chooses its
  // `item`-th entry with the keyboard; gives the entries offered.
  static QStringList ChooseFromRowMenu(TPairPreviewDialog& dialog, int row, int item) {
    QTableView* table = dialog.Table();
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::RightButton, {}, at);
    QStringList offered;
    QTimer::singleShot(0, [&offered, item] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (const QAction* a : menu->actions()) offered << a->text();
      for (int k = 0; k <= item; ++k) QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    return offered;
  }

  test::PairDirs pair_;
};

// Typed in the dialog, kept by the page's OK, and the next scan's preview and update leave the
// files out, the preview saying by which pattern.
TEST_F(ExclusionsGuiTest, TypedPatternsLeaveTheirFilesOutOfTheNextPreviewAndUpdate) {
  ASSERT_NO_FATAL_FAILURE(Start());
  MouseClick("BOptionsShow");
  ASSERT_TRUE(Child<QPushButton>("BExclusions")->isEnabled());
  bool closed = false;
  test::WhenModalShows([&](QWidget* dialog) {
    TypeInto(dialog, QStringLiteral("*.tmp\n# черновики и блокировки\n\n~$*"));
    QTest::mouseClick(DialogButton(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    closed = !dialog->isVisible();
  });
  MouseClick("BExclusions");
  EXPECT_TRUE(closed);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kExclusions);
  EXPECT_EQ(dialogs_.Log[0].Caption, QStringLiteral("Работа"));
  // Not saved until the page's OK.
  EXPECT_TRUE(StoredPatterns().empty());
  MouseClick("BOptOk");
  EXPECT_EQ(StoredPatterns(),
            (std::vector<std::string>{"*.tmp", "# черновики и блокировки", "~$*"}));

  MouseClick("BReScan");
  ASSERT_EQ(ListTexts(), (test::Texts{pair_.RD}));
  DoubleClickEntry(0);
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[1].What, Kind::kPreview);
  EXPECT_TRUE(dialogs_.Log[1].Text.startsWith(QStringLiteral("отчёт.docx |")))
      << dialogs_.Log[1].Text.toStdString();
  EXPECT_EQ(dialogs_.Log[1].Text.count(QLatin1Char('\n')), 0) << dialogs_.Log[1].Text.toStdString();
  EXPECT_TRUE(dialogs_.Log[1].Details.endsWith(
      QStringLiteral("\nНе обновляются по шаблонам исключений: 2 — «*.tmp»: 1, «~$*»: 1.")))
      << dialogs_.Log[1].Details.toStdString();

  MouseClick("BRefreshAll");
  EXPECT_EQ(test::ReadFile(pair_.HD + "/отчёт.docx"), "report");
  EXPECT_FALSE(test::Exists(pair_.HD + "/~$отчёт.docx"));
  EXPECT_FALSE(test::Exists(pair_.HD + "/черновик.TMP"));
  EXPECT_EQ(dialogs_.Log.size(), 2u) << "no box after a clean update";
}

// A line the program cannot use is named when OK is pressed, and the dialog stays until it is
// mended; Cancel then drops the list typed.
TEST_F(ExclusionsGuiTest, UnusableLinesAreNamedAndKeepTheDialogOpen) {
  ASSERT_NO_FATAL_FAILURE(Start());
  MouseClick("BOptionsShow");
  QString named;
  bool stayed = false;
  bool closedAfterMending = false;
  test::WhenModalShows([&](QWidget* dialog) {
    TypeInto(dialog, QStringLiteral("*.tmp\n/\nbuild//\n  # not a comment: blanks first"));
    QTest::mouseClick(DialogButton(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    stayed = dialog->isVisible();
    named = static_cast<TExclusionsDialog*>(dialog)->ProblemsText();
    TypeInto(dialog, QStringLiteral("*.tmp\nbuild/"));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);  // out of the editor, onto OK
    ASSERT_EQ(dialog->focusWidget(), DialogButton(dialog, QDialogButtonBox::Ok));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
    closedAfterMending = !dialog->isVisible();
  });
  MouseClick("BExclusions");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(named.toStdString(),
            "Эти строки не могут быть шаблонами, исправьте или удалите их:\n"
            "строка 2, «/»: в строке нет имени\n"
            "строка 3, «build//»: пустое имя между косыми чертами");
  EXPECT_TRUE(closedAfterMending);
  ASSERT_NE(Form().GetCurrentProfile(), nullptr);
  EXPECT_EQ(Form().GetCurrentProfile()->Exclusions, (std::vector<std::string>{"*.tmp", "build/"}));

  test::WhenModalShows([&](QWidget* dialog) {
    TypeInto(dialog, QStringLiteral("everything"));
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  MouseClick("BExclusions");
  EXPECT_EQ(Form().GetCurrentProfile()->Exclusions, (std::vector<std::string>{"*.tmp", "build/"}));
}

// Lines someone else wrote: a very long one, thousands of stars (one star to the matcher, but
// more than the settings file keeps), a thousand lines; each named in a short quote.
TEST(UnusableLinesText, HostileListsAreNamedBriefly) {
  const std::string longLine(100000, 'a');
  const QString text = UnusableLinesText({"ok", longLine, std::string(10000, '*'), "x/../y"});
  EXPECT_EQ(text.toStdString(),
            "Эти строки не могут быть шаблонами, исправьте или удалите их:\n"
            "строка 2, «" +
                std::string(40, 'a') +
                "…»: длиннее любого имени (255 байт) или пути (4096 байт)\n"
                "строка 3, «" +
                std::string(40, '*') +
                "…»: длиннее 2047 байт, которые хранит файл настроек\n"
                "строка 4, «x/../y»: «.» и «..» не бывают именами файлов");
  std::vector<std::string> many(1000, "/");
  many.push_back("fine");
  const QStringList lines = UnusableLinesText(many, 3).split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[4], QStringLiteral("… и ещё строк: 997"));
  // Usable, yet longer than the settings file keeps: it would come back as another pattern.
  std::string storable;
  for (int i = 0; i < 9; ++i) storable += std::string(250, 'n') + "/";
  EXPECT_TRUE(UnusableLinesText({storable}).contains(QStringLiteral("строка 1")));
  EXPECT_TRUE(UnusableLinesText({"", "  ", "# just words"}).isEmpty());
}

// The preview's right-click: the file's own path or its extension, added to the profile and
// saved at once; the pending update then leaves it out without a rescan.
TEST_F(ExclusionsGuiTest, RightClickInThePreviewExcludesAFileOrItsExtension) {
  ASSERT_NO_FATAL_FAILURE(Start());
  MouseClick("BReScan");
  QStringList offeredForDraft, offeredForLock;
  QString saidForDraft, saidForLock, saidAgain;
  dialogs_.OnPreview = [&](TPairPreviewDialog& dialog) {
    const int draft = RowOf(dialog, QStringLiteral("черновик.TMP"));
    ASSERT_GE(draft, 0);
    offeredForDraft = ChooseFromRowMenu(dialog, draft, 1);
    saidForDraft = dialog.ExcludedText();
    const int lock = RowOf(dialog, QStringLiteral("~$отчёт.docx"));
    offeredForLock = ChooseFromRowMenu(dialog, lock, 0);
    saidForLock = dialog.ExcludedText();
    ChooseFromRowMenu(dialog, lock, 0);
    saidAgain = dialog.ExcludedText();
  };
  DoubleClickEntry(0);
  EXPECT_EQ(offeredForDraft, (QStringList{QStringLiteral("Исключить этот файл «/черновик.TMP»"),
                                          QStringLiteral("Исключить все файлы «*.TMP»")}));
  EXPECT_EQ(offeredForLock.value(0), QStringLiteral("Исключить этот файл «/~$отчёт.docx»"));
  EXPECT_EQ(saidForDraft.toStdString(),
            "«*.TMP» добавлен в исключения профиля «Работа» и сохранён; обновление пары его не "
            "коснётся.");
  EXPECT_TRUE(saidForLock.startsWith(QStringLiteral("«/~$отчёт.docx» добавлен")));
  EXPECT_EQ(saidAgain, QStringLiteral("«/~$отчёт.docx» уже в исключениях профиля «Работа»."));
  EXPECT_EQ(StoredPatterns(), (std::vector<std::string>{"*.TMP", "/~$отчёт.docx"}));

  MouseClick("BRefreshAll");
  EXPECT_EQ(test::ReadFile(pair_.HD + "/отчёт.docx"), "report");
  EXPECT_FALSE(test::Exists(pair_.HD + "/~$отчёт.docx"));
  EXPECT_FALSE(test::Exists(pair_.HD + "/черновик.TMP"));
}

// A new profile starts with the defaults, and so does the built-in one of a first start.
TEST_F(ExclusionsGuiTest, NewProfilesStartWithTheDefaults) {
  Form().show();
  ASSERT_NE(Form().GetCurrentProfile(), nullptr);
  EXPECT_EQ(Form().GetCurrentProfile()->Name, "Default");
  EXPECT_EQ(Form().GetCurrentProfile()->Exclusions, DefaultExclusions());
  dialogs_.QueueString(QStringLiteral("Дом"));
  MouseClick("BOptionsShow");
  MouseClick("BNewProfile");
  ASSERT_EQ(Form().GetCurrentProfile()->Name, "Дом");
  EXPECT_EQ(Form().GetCurrentProfile()->Exclusions, DefaultExclusions());
}

// Folders of a top-level pair are the profile's choice, not failures: no error box, the pair
// updated and off the list, and the preview says, in one quiet line, that they are not entered.
TEST_F(ExclusionsGuiTest, TopLevelPairWithFoldersUpdatesWithoutAnErrorBox) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(mkdir((pair_.RD + "/old").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((pair_.RD + "/архив").c_str(), 0755), 0);
  ASSERT_TRUE(PutFile(pair_.RD + "/old/a.txt", "a", kNewerFile));
  MouseClick("BReScan");
  DoubleClickEntry(0);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_FALSE(dialogs_.Log[0].Text.contains(QStringLiteral("old")))
      << dialogs_.Log[0].Text.toStdString();
  EXPECT_TRUE(dialogs_.Log[0].Details.endsWith(
      QStringLiteral("\nНе открываются папки (поддиректории в этом профиле не обновляются): 2.")))
      << dialogs_.Log[0].Details.toStdString();

  MouseClick("BRefreshAll");
  EXPECT_EQ(dialogs_.Log.size(), 1u) << dialogs_.Log.back().Text.toStdString();
  EXPECT_EQ(Child<QListWidget>("CLBChanged")->count(), 0);
  EXPECT_EQ(test::ReadFile(pair_.HD + "/отчёт.docx"), "report");
  EXPECT_FALSE(test::Exists(pair_.HD + "/old"));
  EXPECT_TRUE(
      Form().StatusText().startsWith(QStringLiteral("Обновление завершено: пар директорий 1")))
      << Form().StatusText().toStdString();
}

}  // namespace
}  // namespace tarvel
