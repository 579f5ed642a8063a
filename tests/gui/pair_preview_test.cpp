// What a pending pair's update would do, shown before it runs (a double-click or the context
// menu's "Показать файлы…"), and the report after it: edits kept in the trash, files the
// target holds newer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "platform/trash.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/disk_image.h"
#include "tests/support/gui_test.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/sys_faults.h"
#include "ui/pair_preview_dialog.h"
#include "ui/qt_user_dialogs.h"

namespace tarvel {
namespace {

using test::FixedZone;
using test::PutFile;
using Kind = test::ScriptedDialogs::Kind;

const TDateTime kActionStart = test::At(2025, 3, 1, 12);
// The removable-disk sides of the pairs last received at 2 May 2024, 10:00 (local time).
const time_t kBeforeStamp = FixedZone::Local(2024, 4, 1, 9, 30, 0);
const time_t kAfterStamp = FixedZone::Local(2024, 5, 6, 15, 53, 20);
const time_t kLatest = FixedZone::Local(2024, 5, 18, 8, 0, 4);

class PairPreviewTest : public test::GuiTest {
 protected:
  // Two pairs, the removable-disk side of each the source. The second holds one file of each
  // kind of row.
  void Start(bool subDirs = false) {
    std::vector<std::string> rd, hd;
    for (int i = 0; i < 2; ++i) {
      pairs_.push_back(test::MakeStampedPair(Dir(), "p" + std::to_string(i + 1), true));
      rd.push_back(pairs_.back().RD);
      hd.push_back(pairs_.back().HD);
    }
    const test::PairDirs& p = pairs_[1];
    ASSERT_TRUE(PutFile(p.RD + "/new.txt", "new", kLatest));
    ASSERT_TRUE(PutFile(p.RD + "/plain.txt", std::string(20000, 'p'), kLatest));
    ASSERT_TRUE(PutFile(p.HD + "/plain.txt", "old", kBeforeStamp));
    ASSERT_TRUE(PutFile(p.RD + "/both.txt", "source's edit", kLatest));
    ASSERT_TRUE(PutFile(p.HD + "/both.txt", "target's edit", kAfterStamp));
    ASSERT_TRUE(PutFile(p.RD + "/mine.txt", "source's", kBeforeStamp));
    ASSERT_TRUE(PutFile(p.HD + "/mine.txt", "target's, newer", kAfterStamp));
    ASSERT_TRUE(PutFile(p.RD + "/locked.txt", "new", kLatest));
    ASSERT_TRUE(PutFile(p.HD + "/locked.txt", "old", kBeforeStamp, 0444));
    ASSERT_TRUE(PutFile(p.RD + "/same.txt", "equal", kBeforeStamp));
    ASSERT_TRUE(PutFile(p.HD + "/same.txt", "equal", kBeforeStamp));
    test::WriteSettings({{"Work", rd, hd, subDirs}}, "Work", false);
    form_ = std::make_unique<TMainForm>(dialogs_, test::TickingTimeEnv(kActionStart));
    dialogs_.Watch = form_.get();
    Form().FormShow();
    Click("BReScan");
    ASSERT_EQ(List()->count(), 2);
    std::filesystem::remove_all(HomeTrashDir());
  }

  QListWidget* List() { return Child<QListWidget>("CLBChanged"); }
  QPoint Center(int row) { return List()->visualItemRect(List()->item(row)).center(); }

  // The rows the second pair's preview must show, in name order.
  std::string ExpectedRows() const {
    // The two stamp files are equally old: no row.
    return "both.txt | 13 Б | 18.05.2024 8:00:04 | 06.05.2024 15:53:20 | изменён с обеих сторон: "
           "будет заменён, прежняя версия — в корзину\n"
           "locked.txt | 3 Б | 18.05.2024 8:00:04 | 01.04.2024 9:30:00 | не будет обновлён: файл "
           "только для чтения\n"
           "mine.txt | 8 Б | 01.04.2024 9:30:00 | 06.05.2024 15:53:20 | останется: в директории "
           "назначения новее\n"
           "new.txt | 3 Б | 18.05.2024 8:00:04 | нет | будет скопирован\n"
           "plain.txt | 19,5 КБ | 18.05.2024 8:00:04 | 01.04.2024 9:30:00 | будет заменён";
  }

  const FixedZone zone_;
  std::vector<test::PairDirs> pairs_;
};

// A real double-click on the second entry opens its preview; the list, its marks and the
// files stay as they were.
TEST_F(PairPreviewTest, DoubleClickShowsThePairsFilesAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  List()->item(0)->setCheckState(Qt::Checked);
  const std::vector<std::string> before = Marks();
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));

  DoubleClickEntry(1);

  ASSERT_EQ(dialogs_.Log.size(), 1u);
  const test::ScriptedDialogs::Shown& shown = dialogs_.Log[0];
  EXPECT_EQ(shown.What, Kind::kPreview);
  EXPECT_EQ(shown.Caption.toStdString(), pairs_[1].RD + " -> " + pairs_[1].HD);
  EXPECT_EQ(shown.Text.toStdString(), ExpectedRows());
  EXPECT_EQ(shown.Details.toStdString(),
            "Будет скопировано: 3 файла, 19,5 КБ. Прежних версий в корзину: 1 файл. Останутся "
            "как были: 1 файл. Не будут обновлены: 1 файл.");
  EXPECT_EQ(Marks(), before);
  EXPECT_EQ(test::ReadFile(pairs_[1].HD + "/both.txt"), "target's edit");
  EXPECT_FALSE(test::Exists(pairs_[1].HD + "/new.txt"));
  EXPECT_FALSE(test::Exists(HomeTrashDir()));
  EXPECT_EQ(Form().StatusText(), QString());
}

// The context menu's entry, chosen with the keyboard in the real menu, shows the entry under
// the mouse.
TEST_F(PairPreviewTest, ContextMenuEntryShowsTheFilesOfTheEntryUnderTheMouse) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  const std::vector<std::string> before = Marks();
  QTest::mouseClick(List()->viewport(), Qt::RightButton, {}, Center(1));
  QString chosen;
  QTimer::singleShot(0, [&chosen] {
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    auto* menu = qobject_cast<QMenu*>(popup);
    ASSERT_NE(menu, nullptr);
    chosen = menu->actions().value(0)->text();
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, Center(1),
                          List()->viewport()->mapToGlobal(Center(1)));
  QApplication::sendEvent(List()->viewport(), &event);

  EXPECT_EQ(chosen, QStringLiteral("Показать файлы…"));
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kPreview);
  EXPECT_EQ(dialogs_.Log[0].Text.toStdString(), ExpectedRows());
  EXPECT_EQ(Marks(), before);
}

// A right-click on the list's empty part points at no entry: no menu, whichever entry is
// current.
TEST_F(PairPreviewTest, ContextMenuOnTheEmptyPartOfTheListOffersNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  List()->setCurrentRow(0);
  const QPoint empty(List()->viewport()->width() / 2, List()->viewport()->height() - 4);
  ASSERT_EQ(List()->itemAt(empty), nullptr);
  QTest::mouseClick(List()->viewport(), Qt::RightButton, {}, empty);
  QString offered;
  QTimer::singleShot(0, [&offered] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      offered = menu->actions().value(0)->text();
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    }
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, empty, List()->viewport()->mapToGlobal(empty));
  QApplication::sendEvent(List()->viewport(), &event);
  QCoreApplication::processEvents();  // the timer, where no menu ran it

  EXPECT_EQ(offered, QString());
  EXPECT_TRUE(dialogs_.Log.empty());
}

// The target directory gone after the scan: the preview says the update will fail the pair's
// directory with the system's reason, not that it will copy its files.
TEST_F(PairPreviewTest, TargetGoneAfterTheScanIsWhatThePreviewSays) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::filesystem::remove_all(pairs_[0].HD);
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  DoubleClickEntry(0);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  const QStringList rows = dialogs_.Log[0].Text.split(QLatin1Char('\n'));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].startsWith(QStringLiteral("./ |"))) << rows[0].toStdString();
  EXPECT_TRUE(
      rows[0].contains(QStringLiteral("не будет обновлён: директорию не удалось прочитать "
                                      "полностью (нет такого файла или директории)")))
      << rows[0].toStdString();
  EXPECT_TRUE(dialogs_.Log[0].Details.startsWith(QStringLiteral("Будет скопировано: 0 файлов")))
      << dialogs_.Log[0].Details.toStdString();
}

// The real window: the table with its columns, the totals, Close; opened through the real
// dialog set and closed with Escape.
TEST_F(PairPreviewTest, RealPreviewWindowShowsTheTableAndTheTotals) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TQtUserDialogs real;
  real.SetOwner(&Form());
  int rows = -1;
  QString header, totals;
  test::WhenModalShows([&](QWidget* modal) {
    auto* table = modal->findChild<QTableView*>(QStringLiteral("TVFiles"));
    rows = table->model()->rowCount();
    header = table->model()->headerData(4, Qt::Horizontal).toString();
    totals = modal->findChild<QLabel*>(QStringLiteral("LTotals"))->text();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  real.ShowPairPreview(std::make_shared<const TPairPreview>(PreviewDirPair(
                           TDirInfo(pairs_[1].RD, pairs_[1].HD), test::MakeTimeEnv(clock_))),
                       test::DayMonthYearFormat(), {});
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(header, QStringLiteral("Что будет сделано"));
  EXPECT_TRUE(totals.startsWith(QStringLiteral("Будет скопировано: 3 файла, 19,5 КБ.")))
      << totals.toStdString();
}

// The keyboard alone: the table has the focus first, arrows move in it (every heading still
// fits its column), Tab leaves it for "Закрыть", and Space there closes the window.
TEST_F(PairPreviewTest, KeyboardMovesInTheTableThenTabsToCloseAndCloses) {
  ASSERT_NO_FATAL_FAILURE(Start());
  TQtUserDialogs real;
  real.SetOwner(&Form());
  QString first;
  bool tabbedToClose = false;
  int rowAfterDown = -1;
  std::vector<int> headingWidths, columnWidths;
  bool spaceClosed = false;
  test::WhenModalShows([&](QWidget* modal) {
    modal->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(modal));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    first = focus->objectName();
    QTest::keyClick(focus, Qt::Key_Down);
    QTest::keyClick(focus, Qt::Key_Down);
    auto* table = modal->findChild<QTableView*>(QStringLiteral("TVFiles"));
    rowAfterDown = table->currentIndex().row();
    for (int c = 0; c < TPreviewModel::kColumns; ++c) {
      headingWidths.push_back(table->horizontalHeader()->sectionSizeHint(c));
      columnWidths.push_back(table->columnWidth(c));
    }
    QTest::keyClick(focus, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, nullptr);
    tabbedToClose = next == modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    QTest::keyClick(next, Qt::Key_Space);
    spaceClosed = !modal->isVisible();
    // Still up: Escape, so that the test goes on.
    if (!spaceClosed) QTest::keyClick(modal, Qt::Key_Escape);
  });
  real.ShowPairPreview(std::make_shared<const TPairPreview>(PreviewDirPair(
                           TDirInfo(pairs_[1].RD, pairs_[1].HD), test::MakeTimeEnv(clock_))),
                       test::DayMonthYearFormat(), {});
  EXPECT_EQ(first, QStringLiteral("TVFiles"));
  EXPECT_EQ(rowAfterDown, 2);
  // With a row chosen every column's heading still fits its column.
  for (int c = 0; c + 1 < TPreviewModel::kColumns; ++c) {
    EXPECT_LE(headingWidths[c], columnWidths[c]) << "column " << c;
  }
  EXPECT_TRUE(tabbedToClose);
  EXPECT_TRUE(spaceClosed);
}

// After the update the report names the edit kept in the trash, where it is, and the file the
// target holds newer, beside the file that could not be replaced.
TEST_F(PairPreviewTest, ReportNamesKeptEditsAndNewerFiles) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Click("BRefreshAll");

  const std::string trash = HomeTrashDir();
  EXPECT_EQ(test::ReadFile(trash + "/files/both.txt"), "target's edit");
  EXPECT_EQ(test::ReadFile(pairs_[1].HD + "/both.txt"), "source's edit");
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kErrorDetails);
  const std::string dir = "В директории \"" + pairs_[1].HD + "\":\n";
  EXPECT_EQ(dialogs_.Log[0].Text.toStdString(),
            "Не удалось обновить 1 файл:\n" + dir +
                "    locked.txt: замена, файл только для чтения\n"
                "Изменён с обеих сторон, прежняя версия перемещена в корзину (1 файл):\n" +
                dir + "    both.txt — прежняя версия: " + trash +
                "/files/both.txt\n"
                "Оставлен как был, в директории назначения он новее (1 файл); на другую "
                "сторону он попадёт только при обновлении в обратном направлении:\n" +
                dir + "    mine.txt");
}

// Without a failure the report is a notice, not an error; a clean update shows nothing.
TEST_F(PairPreviewTest, ReportWithoutFailuresIsANotice) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(chmod((pairs_[1].HD + "/locked.txt").c_str(), 0644), 0);
  List()->item(1)->setCheckState(Qt::Checked);
  Click("BRefreshSelected");
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kNotice);
  EXPECT_TRUE(dialogs_.Log[0].Text.startsWith(QStringLiteral("Изменён с обеих сторон")));

  Click("BRefreshAll");  // the first pair: one new file, nothing to tell
  EXPECT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(List()->count(), 0);
}

// With subdirectories the preview walks the tree as the update does: paths inside the pair,
// the contents of a directory the target lacks, a file against a directory, a stamp-named file
// deep down as an ordinary file; equal files and links are left out or refused as at the top.
// Opened with a real double-click, then the update through the window does what it showed.
TEST_F(PairPreviewTest, TreePairPreviewsEveryLevelWithPathsInsideThePair) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const test::PairDirs& p = pairs_[1];
  for (const char* d : {"/docs", "/docs/old", "/docs/new", "/docs/new/deep", "/conflict"}) {
    std::filesystem::create_directories(p.RD + d);
  }
  std::filesystem::create_directories(p.HD + "/docs/old");
  ASSERT_TRUE(PutFile(p.HD + "/conflict", "a file where the source has a directory", kBeforeStamp));
  ASSERT_TRUE(PutFile(p.RD + "/conflict/inside.txt", "never reaches the target", kLatest));
  ASSERT_TRUE(PutFile(p.RD + "/docs/old/notes.txt", "new notes", kLatest));
  ASSERT_TRUE(PutFile(p.HD + "/docs/old/notes.txt", "old notes", kBeforeStamp));
  ASSERT_TRUE(PutFile(p.RD + "/docs/old/same.txt", "equal", kBeforeStamp));
  ASSERT_TRUE(PutFile(p.HD + "/docs/old/same.txt", "equal", kBeforeStamp));
  ASSERT_TRUE(PutFile(p.RD + "/docs/new/deep/Tarvel.ini", "not a stamp here", kLatest));
  ASSERT_TRUE(PutFile(p.RD + "/docs/new/а-б.txt", "кириллица", kLatest));
  ASSERT_TRUE(PutFile(p.RD + "/docs-list.txt", "sorts after the docs directory's rows", kLatest));
  std::filesystem::create_symlink("../new.txt", p.RD + "/docs/link");
  ASSERT_TRUE(test::SetMTime(p.RD + "/docs/link", kLatest));
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));

  DoubleClickEntry(1);

  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kPreview);
  EXPECT_EQ(dialogs_.Log[0].Text.toStdString(),
            "both.txt | 13 Б | 18.05.2024 8:00:04 | 06.05.2024 15:53:20 | изменён с обеих сторон: "
            "будет заменён, прежняя версия — в корзину\n"
            "conflict |  |  | 01.04.2024 9:30:00 | не будет обновлён: на месте директории файл "
            "или ссылка\n"
            "docs/link | 10 Б | 18.05.2024 8:00:04 | нет | не будет обновлён: символическая "
            "ссылка\n"
            "docs/new/deep/Tarvel.ini | 16 Б | 18.05.2024 8:00:04 | нет | будет скопирован\n"
            "docs/new/а-б.txt | 18 Б | 18.05.2024 8:00:04 | нет | будет скопирован\n"
            "docs/old/notes.txt | 9 Б | 18.05.2024 8:00:04 | 01.04.2024 9:30:00 | будет "
            "заменён\n"
            "docs-list.txt | 37 Б | 18.05.2024 8:00:04 | нет | будет скопирован\n"
            "locked.txt | 3 Б | 18.05.2024 8:00:04 | 01.04.2024 9:30:00 | не будет обновлён: "
            "файл только для чтения\n"
            "mine.txt | 8 Б | 01.04.2024 9:30:00 | 06.05.2024 15:53:20 | останется: в "
            "директории назначения новее\n"
            "new.txt | 3 Б | 18.05.2024 8:00:04 | нет | будет скопирован\n"
            "plain.txt | 19,5 КБ | 18.05.2024 8:00:04 | 01.04.2024 9:30:00 | будет заменён");
  EXPECT_EQ(dialogs_.Log[0].Details.toStdString(),
            "Будет скопировано: 7 файлов, 19,6 КБ. Прежних версий в корзину: 1 файл. Останутся "
            "как были: 1 файл. Не будут обновлены: 3 файла.");
  EXPECT_FALSE(test::Exists(p.HD + "/docs/new"));

  // What the preview said is what the update does, and the report names the same paths.
  List()->item(1)->setCheckState(Qt::Checked);
  MouseClick("BRefreshSelected");
  EXPECT_EQ(test::ReadFile(p.HD + "/docs/old/notes.txt"), "new notes");
  EXPECT_EQ(test::ReadFile(p.HD + "/docs/new/deep/Tarvel.ini"), "not a stamp here");
  EXPECT_EQ(test::ReadFile(p.HD + "/docs/new/а-б.txt"), "кириллица");
  EXPECT_EQ(test::ReadFile(p.HD + "/conflict"), "a file where the source has a directory");
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  const std::string text = dialogs_.Log[1].Text.toStdString();
  for (const char* line : {"    conflict: копирование, на месте директории файл или ссылка\n",
                           "    docs/link: копирование, символическая ссылка\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

// The tree is read beside the window: while it is read the window keeps its status text and
// drops clicks; Escape, or a request to close the window, ends the reading with nothing shown
// (the window then closes), and the next double-click shows the preview as ever.
TEST_F(PairPreviewTest, EscapeOrCloseWhileTheTreeIsReadShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  std::filesystem::create_directories(pairs_[1].RD + "/docs");
  ASSERT_TRUE(PutFile(pairs_[1].RD + "/docs/notes.txt", "deep", kLatest));
  const std::thread::id windowThread = std::this_thread::get_id();
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "close request" : "Escape");
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> heldBesideTheWindow{false};
    QString statusMeanwhile;
    {
      test::SysFaults faults;
      // The window's part starts only once the reading thread is held at a call of its own, so
      // however slow that thread is to get there, the input finds the tree being read.
      faults.BeforeOpenAt([&, released] {
        heldBesideTheWindow = std::this_thread::get_id() != windowThread;
        if (!heldBesideTheWindow) return;
        QMetaObject::invokeMethod(
            &Form(),
            [&] {
              statusMeanwhile = Form().StatusText();
              MouseClick("BRefreshAll");
              if (closing) {
                Form().close();
              } else {
                QTest::keyClick(&Form(), Qt::Key_Escape);
              }
              release.set_value();
            },
            Qt::QueuedConnection);
        released.wait_for(std::chrono::seconds(30));
      });
      DoubleClickEntry(1);
    }
    EXPECT_TRUE(heldBesideTheWindow);
    EXPECT_EQ(statusMeanwhile, QStringLiteral("Чтение списков файлов..."));
    EXPECT_TRUE(dialogs_.Log.empty());
    EXPECT_EQ(List()->count(), 2);  // the click on "Обновить всё" was dropped
    EXPECT_FALSE(test::Exists(pairs_[1].HD + "/new.txt"));
    EXPECT_EQ(Form().StatusText(), QString());
    EXPECT_EQ(Form().isVisible(), !closing);
  }

  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  DoubleClickEntry(1);
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_NE(dialogs_.Log[0].Text.indexOf(QStringLiteral("docs/notes.txt")), -1);
}

// A FAT32 stick updated under UTC and read again by a driver three hours west of it: its
// files read 3 h ahead. The preview lists none of them and names the shift once.
TEST_F(PairPreviewTest, ShiftedFatDiskPreviewNamesTheShiftOnce) {
  if (const std::string why = test::CannotMountImages(); !why.empty()) {
    GTEST_SKIP() << "cannot mount disk images here: " << why;
  }
  std::filesystem::create_directories(Path("image"));
  test::MountedImage image(test::DiskKind::kFat32, Path("image"));
  ASSERT_TRUE(image.Error().empty()) << image.Error();
  ASSERT_TRUE(image.Remount("UTC")) << image.Error();
  const std::string rd = image.MountPoint() + "/Work";
  const std::string hd = Path("Work");
  test::StampAt(hd, rd, test::At(2024, 5, 1, 10));
  ASSERT_EQ(mkdir(rd.c_str(), 0755), 0);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(PutFile(hd + "/file" + std::to_string(i) + ".txt", "contents " + std::to_string(i),
                        kBeforeStamp + time_t{1000} * i));
  }
  clock_.Set(test::At(2024, 5, 2, 10));
  ASSERT_TRUE(UpdateDirPair(TDirInfo(hd, rd, true), test::MakeTimeEnv(clock_)));
  ASSERT_TRUE(image.Remount("<-03>3")) << image.Error();

  test::WriteSettings({{"Work", {rd}, {hd}, true}}, "Work", false);
  form_ = std::make_unique<TMainForm>(dialogs_, test::TickingTimeEnv(kActionStart));
  dialogs_.Watch = form_.get();
  Form().FormShow();
  Click("BReScan");
  ASSERT_EQ(List()->count(), 1);
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  DoubleClickEntry(0);

  ASSERT_EQ(dialogs_.Log.size(), 1u);
  const test::ScriptedDialogs::Shown& shown = dialogs_.Log[0];
  EXPECT_EQ(shown.What, Kind::kPreview);
  EXPECT_EQ(shown.Caption.toStdString(), rd + " -> " + hd);
  // No file is listed (the stamp at most, which every update writes anew).
  EXPECT_EQ(shown.Text.indexOf(QStringLiteral("file")), -1) << shown.Text.toStdString();
  EXPECT_EQ(shown.Details.section(QLatin1Char('\n'), 1).toStdString(),
            "Время файлов на носителе сдвинуто на +3 ч; файлы сравниваются с поправкой на этот "
            "сдвиг. Не изменились и не будут копироваться: 4 файла.");
  form_.reset();
}

}  // namespace
}  // namespace tarvel
