// The "Main" page: the rescan, the two refresh actions, the marks, the failure report and the
// window's behaviour while an update runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include "platform/temp_name.h"
#include "platform/trash.h"
#include "settings/settings_file.h"
#include "tests/support/gui_test.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/sys_faults.h"
#include "ui/qt_user_dialogs.h"

namespace tarvel {
namespace {

using test::PutFile;
using Kind = test::ScriptedDialogs::Kind;

// Every stamp an action writes is at or after this moment.
const TDateTime kActionStart = test::At(2025, 3, 1, 12);

class MainPageTest : public test::GuiTest {
 protected:
  // `count` pairs of one profile "Work", each with its removable-disk side newer and holding a
  // file the computer side lacks; the window is started and has scanned them.
  // With `gonePair` the profile also names a pair whose directories do not exist: every scan
  // shows its error boxes, and lists it last.
  void StartWithPairs(int count, bool gonePair = false) {
    std::vector<std::string> rd;
    std::vector<std::string> hd;
    for (int i = 0; i < count; ++i) {
      pairs_.push_back(test::MakeStampedPair(Dir(), "p" + std::to_string(i + 1), true));
      ASSERT_TRUE(PutFile(pairs_.back().RD + "/data.txt", "data " + std::to_string(i + 1),
                          test::kNewerFile));
      rd.push_back(pairs_.back().RD);
      hd.push_back(pairs_.back().HD);
    }
    if (gonePair) {
      rd.push_back(Path("gone-rd"));
      hd.push_back(Path("gone-hd"));
    }
    test::WriteSettings({{"Work", rd, hd}}, "Work", false);
    form_ = std::make_unique<TMainForm>(dialogs_, test::TickingTimeEnv(kActionStart));
    dialogs_.Watch = form_.get();
    Form().FormShow();
    Click("BReScan");
    ASSERT_EQ(List()->count(), count + (gonePair ? 1 : 0));
  }

  QListWidget* List() { return Child<QListWidget>("CLBChanged"); }
  void Tick(int row) { List()->item(row)->setCheckState(Qt::Checked); }

  std::string Entry(int pair, bool ticked = false) {
    return (ticked ? "[x] " : "[ ] ") + pairs_[pair].RD;
  }

  // When pair `i`'s computer side was stamped by this test's actions, or 0 if it was not.
  TDateTime AppliedAt(int i) {
    const TStamp stamp = ReadStamp(pairs_[i].HD, test::MakeTimeEnv(clock_));
    return stamp.CopyTime >= kActionStart - 1e-9 ? stamp.CopyTime : 0;
  }
  bool Applied(int i) { return AppliedAt(i) != 0 && test::Exists(pairs_[i].HD + "/data.txt"); }

  std::vector<test::PairDirs> pairs_;
};

TEST_F(MainPageTest, RefreshSelectedAppliesTheTickedInOrderAndLeavesTheRest) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(5));
  Tick(1);
  Tick(3);
  Click("BRefreshSelected");

  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(2), Entry(4)}));
  EXPECT_TRUE(Applied(1));
  EXPECT_TRUE(Applied(3));
  EXPECT_LT(AppliedAt(1), AppliedAt(3));  // the second before the fourth
  for (int untouched : {0, 2, 4}) EXPECT_FALSE(Applied(untouched)) << untouched;
  EXPECT_EQ(StatusUntimed(), "Обновление завершено: пар директорий 2, скопировано файлов 2 (12 Б)");
  EXPECT_TRUE(dialogs_.Log.empty());

  // Nothing ticked any more: a second run changes nothing.
  Click("BRefreshSelected");
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(2), Entry(4)}));
  EXPECT_FALSE(Applied(0));
}

TEST_F(MainPageTest, RefreshAllAppliesEveryEntryInListOrderTickedOrNot) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(3));
  Tick(2);
  Click("BRefreshAll");

  EXPECT_EQ(List()->count(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Applied(i)) << i;
  EXPECT_LT(AppliedAt(0), AppliedAt(1));
  EXPECT_LT(AppliedAt(1), AppliedAt(2));
  EXPECT_EQ(StatusUntimed(), "Обновление завершено: пар директорий 3, скопировано файлов 3 (18 Б)");
  EXPECT_TRUE(dialogs_.Log.empty());  // all went well: no box

  // On the empty list it has nothing left to do.
  Click("BRefreshAll");
  Click("BRefreshSelected");
  EXPECT_EQ(Form().StatusText(), QString());
  EXPECT_TRUE(dialogs_.Log.empty());
}

// Choosing or making another profile leaves the list alone: it still holds the earlier scan.
TEST_F(MainPageTest, AnotherCurrentProfileLeavesThePendingUpdates) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(2));
  Click("BOptionsShow");
  dialogs_.QueueString(QStringLiteral("Другой"));
  Click("BNewProfile");
  Click("BOptCancel");
  ASSERT_EQ(Form().GetCurrentProfile()->Name, "Другой");
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1)}));
  Click("BRefreshAll");
  EXPECT_TRUE(Applied(0));
  EXPECT_TRUE(Applied(1));
}

// A clock set ahead on one computer is told once, and the pair is listed as the stamps say.
TEST_F(MainPageTest, StampDatedInTheFutureIsToldOnceByTheScan) {
  const test::PairDirs pair = test::MakeStampedPair(Dir(), "ahead", false);
  test::StampAt(pair.RD, pair.HD, test::At(2099, 12, 31, 0));
  test::WriteSettings({{"Work", {pair.RD}, {pair.HD}}}, "Work", false);
  form_ = std::make_unique<TMainForm>(dialogs_, test::TickingTimeEnv(kActionStart));
  dialogs_.Watch = form_.get();
  Form().FormShow();
  EXPECT_TRUE(dialogs_.Log.empty());
  Click("BReScan");
  ASSERT_EQ(List()->count(), 1);
  EXPECT_EQ(List()->item(0)->text().toStdString(), pair.RD);
  const std::vector<std::string> boxes = dialogs_.Texts(Kind::kError);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Время копирования директории \"" + pair.RD + "\" ("))
      << boxes[0];
}

TEST_F(MainPageTest, RescanClearsEveryMark) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(3));
  Tick(0);
  Tick(2);
  Click("BReScan");
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1), Entry(2)}));
}

TEST_F(MainPageTest, SpaceAndAClickOnTheBoxToggleTheMark) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(2));
  Form().show();
  QListWidget* list = List();
  list->setFocus();
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1, true)}));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1)}));

  // The check box's own rectangle, as the style draws it in the first row.
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = list->visualItemRect(list->item(0));
  option.features = QStyleOptionViewItem::HasCheckIndicator;
  const QRect box =
      list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0, true), Entry(1)}));
}

// The second of three targets cannot take its stamp: the first is applied, the second is off the
// list, the third is still there with its mark. The file the second could not take is reported
// before the stamp's error.
TEST_F(MainPageTest, ErrorInTheMiddleEndsTheActionAtItsEntry) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(3));
  Tick(2);
  ASSERT_TRUE(PutFile(pairs_[1].RD + "/locked.txt", "new", test::kNewerFile));
  ASSERT_TRUE(PutFile(pairs_[1].HD + "/locked.txt", "old", test::kOlderFile, 0444));
  ASSERT_EQ(chmod(StampPath(pairs_[1].HD).c_str(), 0444), 0);

  Click("BRefreshAll");

  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(2, true)}));
  EXPECT_TRUE(Applied(0));
  EXPECT_EQ(AppliedAt(1), 0);
  EXPECT_FALSE(Applied(2));
  EXPECT_EQ(Form().StatusText(), QString());
  ASSERT_EQ(dialogs_.Log.size(), 2u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kErrorDetails);
  EXPECT_EQ(dialogs_.Log[0].Text.toStdString(), "Не удалось обновить 1 файл:\nВ директории \"" +
                                                    pairs_[1].HD +
                                                    "\":\n    locked.txt: замена, файл только "
                                                    "для чтения");
  EXPECT_EQ(dialogs_.Log[1].What, Kind::kDefaultError);
  EXPECT_EQ(dialogs_.Log[1].Text.toStdString(),
            "Unable to write to " + StampPath(pairs_[1].HD) + ".");
}

TEST_F(MainPageTest, OneBoxNamesTheFilesThatCouldNotBeUpdated) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(3));
  ASSERT_TRUE(PutFile(pairs_[0].RD + "/report.txt", "new", test::kNewerFile));
  ASSERT_TRUE(PutFile(pairs_[0].HD + "/report.txt", "old", test::kOlderFile, 0444));
  ASSERT_TRUE(PutFile(pairs_[1].RD + "/a.txt", "new", test::kNewerFile));
  ASSERT_TRUE(PutFile(pairs_[1].HD + "/a.txt", "old", test::kOlderFile, 0444));
  ASSERT_TRUE(PutFile(pairs_[2].RD + "/b.txt", "new", test::kNewerFile));
  ASSERT_TRUE(PutFile(pairs_[2].HD + "/b.txt", "old", test::kOlderFile, 0400));

  Click("BRefreshAll");

  EXPECT_EQ(List()->count(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Applied(i)) << i;  // every other file got through
  EXPECT_EQ(test::ReadFile(pairs_[0].HD + "/report.txt"), "old");
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  const test::ScriptedDialogs::Shown& box = dialogs_.Log[0];
  EXPECT_EQ(box.What, Kind::kErrorDetails);
  EXPECT_EQ(box.Text.toStdString(), "Не удалось обновить 3 файла:\nВ директории \"" + pairs_[0].HD +
                                        "\":\n    report.txt: замена, файл только для чтения\n"
                                        "В директории \"" +
                                        pairs_[1].HD +
                                        "\":\n    a.txt: замена, файл только для чтения\n"
                                        "В директории \"" +
                                        pairs_[2].HD +
                                        "\":\n    b.txt: замена, файл только для чтения");
  EXPECT_EQ(box.Details, QString());  // short enough to show whole
}

// A pair whose update failed as a whole (its source gone since the scan, as a disk pulled out)
// has no stamp and stays listed where it was, with its mark; the others go on, and the report
// says why.
TEST_F(MainPageTest, APairWhoseUpdateFailedStaysListedWithItsMark) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(3));
  Tick(1);
  Tick(2);
  std::filesystem::remove_all(pairs_[1].RD);

  Click("BRefreshAll");

  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(1, true)}));
  EXPECT_TRUE(Applied(0));
  EXPECT_EQ(AppliedAt(1), 0);
  EXPECT_TRUE(Applied(2));
  EXPECT_EQ(StatusUntimed(), "Обновление завершено: пар директорий 2, скопировано файлов 2 (12 Б)");
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kErrorDetails);
  EXPECT_EQ(dialogs_.Log[0].Text.toStdString(),
            "Не удалось обновить 1 файл:\nВ директории \"" + pairs_[1].HD +
                "\":\n    ./: чтение исходной директории, директорию не удалось прочитать "
                "полностью (нет такого файла или директории), в ней ничего не изменено");

  // Ticked still, so the next run of the ticked ones takes it again.
  Click("BRefreshSelected");
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(1, true)}));
  EXPECT_EQ(dialogs_.Log.size(), 2u);
}

// An entry put back after its update failed, and the entries around it once others went, still
// open the preview of the pair each one names, and a second run takes the right pair again.
TEST_F(MainPageTest, EntriesLeftAfterAnUpdateKeepTheirOwnPairs) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(4));
  Tick(0);
  Tick(2);
  std::filesystem::remove_all(pairs_[0].RD);
  Click("BRefreshSelected");
  ASSERT_EQ(Marks(), (std::vector<std::string>{Entry(0, true), Entry(1), Entry(3)}));
  ASSERT_TRUE(Applied(2));
  dialogs_.Log.clear();
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));

  const int pairOfRow[] = {0, 1, 3};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    DoubleClickEntry(row);
    ASSERT_EQ(dialogs_.Log.size(), 1u);
    EXPECT_EQ(dialogs_.Log[0].What, Kind::kPreview);
    const test::PairDirs& pair = pairs_[pairOfRow[row]];
    EXPECT_EQ(dialogs_.Log[0].Caption.toStdString(), pair.RD + " -> " + pair.HD);
    dialogs_.Log.clear();
  }

  // With only the last entry ticked, the next run takes the fourth pair.
  List()->item(0)->setCheckState(Qt::Unchecked);
  Tick(2);
  Click("BRefreshSelected");
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1)}));
  EXPECT_TRUE(Applied(3));
  EXPECT_FALSE(Applied(1));
}

// Keeps the text of every paint of the labels it filters.
class PaintRecorder final : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> Painted;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      Painted.push_back(static_cast<QLabel*>(watched)->text().toStdString());
    }
    return false;
  }
};

// While an update runs the status bar shows the action's text with the figures, the window is
// painted, and a click that arrives meanwhile is dropped, not run afterwards.
TEST_F(MainPageTest, ProgressShowsAndInputIsDroppedWhileUpdating) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(2));
  ASSERT_TRUE(PutFile(pairs_[1].RD + "/big.bin", std::string(3000, 'b'), test::kNewerFile));
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  Tick(0);
  Tick(1);

  auto* panel = Form().findChild<QLabel*>(QStringLiteral("SBPanel"));
  ASSERT_NE(panel, nullptr);
  PaintRecorder recorder;
  panel->installEventFilter(&recorder);

  QPushButton* options = Child<QPushButton>("BOptionsShow");
  const QPointF at = options->rect().center();
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(options, new QMouseEvent(type, at, options->mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, {}));
  }
  Click("BRefreshSelected");
  panel->removeEventFilter(&recorder);
  EXPECT_TRUE(Form().isVisible());
  QCoreApplication::processEvents();

  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_EQ(List()->count(), 0);
  const auto painted = [&recorder](const std::string& text) {
    for (const std::string& p : recorder.Painted) {
      if (p == text) return true;
    }
    return false;
  };
  EXPECT_TRUE(painted("Обновление файлов...")) << ::testing::PrintToString(recorder.Painted);
  EXPECT_TRUE(painted("Обновление файлов... Директория 1 из 2"));
  EXPECT_TRUE(painted("Обновление файлов... Директория 1 из 2: файлов 0 из 1, 0 из 6 Б"));
  EXPECT_TRUE(painted("Обновление файлов... Директория 2 из 2: файлов 0 из 2, 0,0 из 2,9 КБ"));
  EXPECT_EQ(StatusUntimed(),
            "Обновление завершено: пар директорий 2, скопировано файлов 3 (3\u00a0012 Б)");
}

// Counts the paints of the widgets it filters; read from the update's thread.
class PaintCounter final : public QObject {
  Q_OBJECT

 public:
  std::atomic<int> Count{0};

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

// Holds an update up inside a copy, on the update's own thread, and meanwhile acts on the
// window's thread as the user would.
class UpdateUnderWay : public MainPageTest {
 protected:
  static constexpr int64_t kBig = 10 << 20;  // under the bound: one flush, at the end

  // Three pairs, the first two ticked; the first replaces an old big file and adds a small one.
  void SetUpPairs() {
    ASSERT_NO_FATAL_FAILURE(StartWithPairs(3));
    ASSERT_TRUE(PutFile(pairs_[0].RD + "/big.bin", std::string(kBig, 'n'), test::kNewerFile));
    ASSERT_TRUE(PutFile(pairs_[0].HD + "/big.bin", "old", test::kOlderFile));
    Tick(0);
    Tick(1);
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    stampBefore_ = test::ReadFile(pairs_[0].HD + "/Tarvel.ini");
  }

  // Before the second piece of the big file is copied: waits (on the update's thread) until
  // the window has painted its status bar twice while the copy is held up, then runs `act` on
  // the window's thread and lets the copy go on once it is done.
  void WhileCopying(std::function<void()> act) {
    auto* panel = Form().findChild<QLabel*>(QStringLiteral("SBPanel"));
    ASSERT_NE(panel, nullptr);
    panel->installEventFilter(&paints_);
    faults_.BeforeCopyRange(2, [this, act = std::move(act)] {
      const int paintsBefore = paints_.Count;
      for (int i = 0; i < 10000 && paints_.Count < paintsBefore + 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      paintedWhileHeld_ = paints_.Count - paintsBefore;
      OnWindowThread(act);
    });
  }

  // From the update's thread: runs `act` on the window's thread, and returns once it is done.
  void OnWindowThread(const std::function<void()>& act) {
    std::atomic<bool> acted{false};
    QMetaObject::invokeMethod(&Form(), act, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &Form(), [&acted] { acted = true; }, Qt::QueuedConnection);
    while (!acted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // How often pair `i`'s computer side was stamped since Placed() held `from` names.
  int StampsSince(size_t from, int i) {
    const std::vector<std::string>& placed = faults_.Placed();
    return static_cast<int>(std::count(placed.begin() + static_cast<std::ptrdiff_t>(from),
                                       placed.end(), StampPath(pairs_[i].HD)));
  }

  // After the update of SetUpPairs, whatever was tried meanwhile: the first two pairs applied
  // once each, the third never, the list and the window as a clean run leaves them.
  void ExpectCleanRun(size_t placedBefore) {
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
    EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(2)}));
    EXPECT_EQ(StampsSince(placedBefore, 0), 1);
    EXPECT_EQ(StampsSince(placedBefore, 1), 1);
    EXPECT_EQ(StampsSince(placedBefore, 2), 0);
    EXPECT_EQ(test::ReadFile(pairs_[0].HD + "/big.bin"), std::string(kBig, 'n'));
    EXPECT_TRUE(dialogs_.Log.empty());
    EXPECT_EQ(StatusUntimed(),
              "Обновление завершено: пар директорий 2, скопировано файлов 3 (10,0 МБ)");
    // The controls are back.
    EXPECT_TRUE(Child<QWidget>("BRefreshAll")->isEnabled());
    EXPECT_TRUE(List()->isEnabled());
  }

  // The first pair as it was: old file, no temporary, no new file, the stamp byte for byte.
  void ExpectFirstPairUntouched() {
    EXPECT_EQ(test::ReadFile(pairs_[0].HD + "/big.bin"), "old");
    EXPECT_FALSE(test::Exists(pairs_[0].HD + "/data.txt"));
    EXPECT_EQ(test::ReadFile(pairs_[0].HD + "/Tarvel.ini"), stampBefore_);
    for (const auto& e : std::filesystem::directory_iterator(pairs_[0].HD)) {
      EXPECT_FALSE(IsTempName(e.path().filename().string())) << e.path();
    }
    EXPECT_FALSE(Applied(1));
    EXPECT_FALSE(Applied(2));
  }

  PaintCounter paints_;
  test::SysFaults faults_;
  std::string stampBefore_;
  int paintedWhileHeld_ = 0;
};

// Escape stops the update at once and asks nothing; every other key and click is dropped.
TEST_F(UpdateUnderWay, EscapeStopsTheUpdateAndOtherInputIsDropped) {
  ASSERT_NO_FATAL_FAILURE(SetUpPairs());
  List()->setFocus();
  List()->setCurrentRow(2);  // Space would tick it
  ASSERT_NO_FATAL_FAILURE(WhileCopying([this] {
    MouseClick("BOptionsShow");
    MouseClick("BAboutProg");
    QTest::keyClick(List(), Qt::Key_Space);
    QTest::keyClick(List(), Qt::Key_Down);
    QTest::keyClick(&Form(), Qt::Key_Return);
    QTest::keyClick(&Form(), Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(List(), Qt::Key_Escape);
  }));
  Click("BRefreshSelected");

  EXPECT_GE(paintedWhileHeld_, 2) << "the window did not paint while a copy was under way";
  ExpectFirstPairUntouched();
  // The stopped entry is back where it stood, with its mark; the one not reached stays too.
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0, true), Entry(1, true), Entry(2)}));
  EXPECT_EQ(Form().StatusText(), QStringLiteral("Обновление остановлено"));
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_EQ(List()->currentRow(), 2);
  EXPECT_TRUE(Form().isVisible());
  EXPECT_TRUE(dialogs_.Log.empty());  // no question, no box

  // Nothing was lost: the next run brings the pairs over.
  faults_.BeforeCopyRange(1, [] {});
  Click("BRefreshSelected");
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(2)}));
  EXPECT_EQ(test::ReadFile(pairs_[0].HD + "/big.bin"), std::string(kBig, 'n'));
  EXPECT_TRUE(Applied(0));
  EXPECT_TRUE(Applied(1));
  EXPECT_EQ(StatusUntimed(),
            "Обновление завершено: пар директорий 2, скопировано файлов 3 (10,0 МБ)");
}

// A close request stops the update the same way, and then the window closes.
TEST_F(UpdateUnderWay, CloseRequestStopsTheUpdateThenCloses) {
  ASSERT_NO_FATAL_FAILURE(SetUpPairs());
  bool closeReturned = true;
  ASSERT_NO_FATAL_FAILURE(WhileCopying([this, &closeReturned] { closeReturned = Form().close(); }));
  Click("BRefreshSelected");

  EXPECT_FALSE(closeReturned);  // not while the update ran
  EXPECT_FALSE(Form().isVisible());
  ExpectFirstPairUntouched();
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0, true), Entry(1, true), Entry(2)}));
  EXPECT_TRUE(dialogs_.Log.empty());
}

// Sees the status bar painted with the flush's text; read from the update's thread.
class FlushWatch final : public QObject {
  Q_OBJECT

 public:
  std::atomic<bool> Flushing{false};

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint &&
        static_cast<QLabel*>(watched)->text().startsWith(QStringLiteral("Запись на диск..."))) {
      Flushing = true;
    }
    return false;
  }
};

// A flush that takes more than a moment says so, and the stamp waits for it.
TEST_F(UpdateUnderWay, ALongFlushIsShown) {
  ASSERT_NO_FATAL_FAILURE(SetUpPairs());
  auto* panel = Form().findChild<QLabel*>(QStringLiteral("SBPanel"));
  FlushWatch watch;
  panel->installEventFilter(&watch);
  bool shown = false;
  faults_.BeforeSyncfs([&] {
    for (int i = 0; i < 10000 && !watch.Flushing; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    shown = watch.Flushing;
    EXPECT_EQ(AppliedAt(0), 0);  // not stamped before the flush
  });
  Click("BRefreshSelected");
  panel->removeEventFilter(&watch);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(Applied(0));
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(2)}));
  EXPECT_EQ(StatusUntimed(),
            "Обновление завершено: пар директорий 2, скопировано файлов 3 (10,0 МБ)");
}

// A screen reader's "Press" on a control, as the accessibility bus hands it over. Qt makes a
// click of it a moment later, from a timer; this waits for that click, when one comes.
void AccessiblePress(QWidget* control) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
  ASSERT_NE(iface, nullptr);
  ASSERT_NE(iface->actionInterface(), nullptr);
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    EXPECT_TRUE(QTest::qWaitFor([button] { return !button->isDown(); }, 30000));
  }
}

// The "Toggle" action of entry `row` of CLBChanged, as the bus hands it over.
void AccessibleToggle(QListWidget* list, int row) {
  QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(list)->child(row);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->actionInterface(), nullptr);
  entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// A "Press" on a button of the "Main" page while the window is busy acts on nothing: the
// window's controls are off, and a click that still comes is refused by its handler.
class RefusedPress : public UpdateUnderWay, public ::testing::WithParamInterface<const char*> {};

// During an update held up in a copy: no nested update, no rescan, no other page.
TEST_P(RefusedPress, DuringAnUpdate) {
  ASSERT_NO_FATAL_FAILURE(SetUpPairs());
  const size_t placedBefore = faults_.Placed().size();
  QWidget* control = Child<QWidget>(GetParam());
  ASSERT_NO_FATAL_FAILURE(
      WhileCopying([control] { ASSERT_NO_FATAL_FAILURE(AccessiblePress(control)); }));
  MouseClick("BRefreshSelected");
  ExpectCleanRun(placedBefore);
}

// While a scan's error box is up: the scan ends as usual, and nothing was applied behind it.
TEST_P(RefusedPress, WhileAScansBoxIsUp) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(2, true));
  Tick(0);  // "Обновить отмеченные" would have something to do
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  dialogs_.Log.clear();
  const size_t placedBefore = faults_.Placed().size();
  QWidget* control = Child<QWidget>(GetParam());
  int pressed = 0;
  bool offWhileUp = false;
  dialogs_.OnShow = [&](const test::ScriptedDialogs::Shown&) {
    if (pressed++ == 0) {
      offWhileUp = !control->isEnabled();
      ASSERT_NO_FATAL_FAILURE(AccessiblePress(control));
    }
  };
  MouseClick("BReScan");
  dialogs_.OnShow = nullptr;
  EXPECT_TRUE(offWhileUp) << "the page's controls stay on under the scan's box";

  EXPECT_EQ(dialogs_.Texts(Kind::kError),
            test::Concat({test::NoStamp(Path("gone-rd")), test::NoStamp(Path("gone-hd"))}));
  EXPECT_EQ(dialogs_.Log.size(), 4u);
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1), "[ ] " + Path("gone-rd")}));
  EXPECT_EQ(StampsSince(placedBefore, 0), 0);
  EXPECT_EQ(StampsSince(placedBefore, 1), 0);
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_EQ(Form().StatusText(), QString());
  EXPECT_TRUE(Child<QWidget>(GetParam())->isEnabled());
}

// While the preview of an entry is up: nothing is applied or scanned behind it.
TEST_P(RefusedPress, WhileThePreviewIsUp) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(2));
  Tick(1);
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  const size_t placedBefore = faults_.Placed().size();
  QWidget* control = Child<QWidget>(GetParam());
  dialogs_.OnShow = [&](const test::ScriptedDialogs::Shown&) {
    ASSERT_NO_FATAL_FAILURE(AccessiblePress(control));
  };
  DoubleClickEntry(0);
  dialogs_.OnShow = nullptr;

  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kPreview);
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1, true)}));
  EXPECT_EQ(StampsSince(placedBefore, 0), 0);
  EXPECT_EQ(StampsSince(placedBefore, 1), 0);
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_TRUE(Child<QWidget>(GetParam())->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(EveryButtonOfTheMainPage, RefusedPress,
                         ::testing::Values("BRefreshAll", "BRefreshSelected", "BReScan",
                                           "BOptionsShow", "BAboutProg"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

// A "Press" just before the update: Qt's click comes from its timer once the update runs, on a
// button that is off by then. The handler refuses it.
TEST_F(UpdateUnderWay, AClickOwedFromAPressBeforeTheUpdateIsRefused) {
  ASSERT_NO_FATAL_FAILURE(SetUpPairs());
  const size_t placedBefore = faults_.Placed().size();
  auto* all = Child<QAbstractButton>("BRefreshAll");
  QAccessible::queryAccessibleInterface(all)->actionInterface()->doAction(
      QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(all->isDown());  // the click is owed
  ASSERT_NO_FATAL_FAILURE(WhileCopying(
      [all] { EXPECT_TRUE(QTest::qWaitFor([all] { return !all->isDown(); }, 30000)); }));
  MouseClick("BRefreshSelected");
  ExpectCleanRun(placedBefore);
}

// Every other control of the window, on every page, is off during an update too, whatever its
// actions: the buttons and boxes of the Options and About pages, the profile box's list, the
// tick of an entry.
TEST_F(UpdateUnderWay, NoControlOfAnyPageActsDuringAnUpdate) {
  ASSERT_NO_FATAL_FAILURE(SetUpPairs());
  const std::string settingsBefore = test::ReadFile(Path("Tarvel.ini"));
  const bool onRunScan = Child<QAbstractButton>("CBOnRunScan")->isChecked();
  const size_t placedBefore = faults_.Placed().size();
  std::vector<std::string> pressed;
  ASSERT_NO_FATAL_FAILURE(WhileCopying([&] {
    for (QAbstractButton* button : Form().findChildren<QAbstractButton*>()) {
      const QString name = button->objectName();
      if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;
      pressed.push_back(name.toStdString());
      ASSERT_NO_FATAL_FAILURE(AccessiblePress(button));
      QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
          QAccessibleActionInterface::toggleAction());
    }
    QAccessible::queryAccessibleInterface(Child<QWidget>("CBCurProfile"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::showMenuAction());
    // The third pair's entry: the first is off the list meanwhile.
    ASSERT_NO_FATAL_FAILURE(AccessibleToggle(List(), 1));
    QCoreApplication::processEvents();
  }));
  MouseClick("BRefreshSelected");

  EXPECT_GE(pressed.size(), 20u) << ::testing::PrintToString(pressed);
  ExpectCleanRun(placedBefore);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(test::ReadFile(Path("Tarvel.ini")), settingsBefore);
  EXPECT_EQ(Child<QAbstractButton>("CBOnRunScan")->isChecked(), onRunScan);
  EXPECT_EQ(Form().GetProfiles().Count(), 1);
}

// The status bar goes on painting while the controls are off, and Escape still stops.
TEST_F(UpdateUnderWay, ControlsAreOffButTheStatusBarPaintsAndEscapeStops) {
  ASSERT_NO_FATAL_FAILURE(SetUpPairs());
  bool offMeanwhile = false;
  ASSERT_NO_FATAL_FAILURE(WhileCopying([&] {
    offMeanwhile = !Child<QWidget>("BRefreshAll")->isEnabled() && !List()->isEnabled() &&
                   Child<QWidget>("SB")->isEnabled();
    QTest::keyClick(&Form(), Qt::Key_Escape);
  }));
  MouseClick("BRefreshSelected");
  EXPECT_TRUE(offMeanwhile);
  EXPECT_GE(paintedWhileHeld_, 2);
  EXPECT_EQ(Form().StatusText(), QStringLiteral("Обновление остановлено"));
  EXPECT_TRUE(List()->isEnabled());
}

// The "Toggle" action a screen reader offers on a pending entry ticks and unticks it, as Space
// does, and the selection stays as it was.
TEST_F(MainPageTest, ToggleActionTicksAnEntryAsSpaceDoes) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(3));
  Form().show();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 3);
  QAccessibleInterface* entry = list->child(1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->role(), QAccessible::ListItem);
  EXPECT_EQ(entry->text(QAccessible::Name).toStdString(), pairs_[1].RD);
  EXPECT_EQ(list->indexOfChild(entry), 1);
  EXPECT_TRUE(entry->state().checkable);
  EXPECT_FALSE(entry->state().checked);
  ASSERT_NE(entry->actionInterface(), nullptr);
  EXPECT_TRUE(
      entry->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

  ASSERT_NO_FATAL_FAILURE(AccessibleToggle(List(), 1));
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1, true), Entry(2)}));
  EXPECT_TRUE(entry->state().checked);
  EXPECT_TRUE(List()->selectedItems().isEmpty());
  ASSERT_NO_FATAL_FAILURE(AccessibleToggle(List(), 1));
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1), Entry(2)}));
  ASSERT_NO_FATAL_FAILURE(AccessibleToggle(List(), 2));
  MouseClick("BRefreshSelected");
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0), Entry(1)}));
  EXPECT_TRUE(Applied(2));
  EXPECT_FALSE(Applied(1));

  // After a rescan the rows hold other entries: each is heard by its own name.
  Click("BReScan");
  ASSERT_EQ(list->childCount(), List()->count());
  for (int row = 0; row < List()->count(); ++row) {
    EXPECT_EQ(list->child(row)->text(QAccessible::Name), List()->item(row)->text()) << row;
  }
  EXPECT_EQ(list->child(List()->count()), nullptr);
}

// A close request during an update that has already put an edit in the trash: the report says
// where it went before the window closes.
TEST_F(UpdateUnderWay, CloseRequestAfterAnEditWentToTheTrashReportsItFirst) {
  ASSERT_NO_FATAL_FAILURE(StartWithPairs(1));
  std::filesystem::remove_all(HomeTrashDir());
  // Changed on the computer after the disk's side last received anything (2 May 2024).
  ASSERT_TRUE(PutFile(pairs_[0].RD + "/both.txt", "disk's edit", 1718000000));
  ASSERT_TRUE(PutFile(pairs_[0].HD + "/both.txt", "computer's edit", 1717000000));
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  faults_.BeforeSyncfs([this] { OnWindowThread([this] { Form().close(); }); });
  MouseClick("BRefreshAll");

  EXPECT_FALSE(Form().isVisible());
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, Kind::kNotice);
  EXPECT_TRUE(dialogs_.Log[0].WindowOnScreen);
  EXPECT_EQ(dialogs_.Log[0].Text.toStdString(),
            "Изменён с обеих сторон, прежняя версия перемещена в корзину (1 файл):\n"
            "В директории \"" +
                pairs_[0].HD + "\":\n    both.txt — прежняя версия: " + HomeTrashDir() +
                "/files/both.txt");
  EXPECT_EQ(test::ReadFile(HomeTrashDir() + "/files/both.txt"), "computer's edit");
  // Stopped before its stamp: still listed.
  EXPECT_EQ(Marks(), (std::vector<std::string>{Entry(0)}));
  std::filesystem::remove_all(HomeTrashDir());
}

// The settings load's "Default" profile (here a stored one that "CurProfile" does not name) is
// scanned into the same list, without a status text.
TEST_F(MainPageTest, DefaultProfileScanFillsTheList) {
  const std::string rd = Path("default-rd"), hd = Path("default-hd");
  test::WriteSettings({{"Default", {rd}, {hd}}}, "", false);
  Form().FormShow();
  ASSERT_EQ(List()->count(), 1);
  EXPECT_EQ(List()->item(0)->text().toStdString(), rd);
  EXPECT_EQ(List()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(Form().StatusText(), QString());
  EXPECT_FALSE(dialogs_.Texts(Kind::kError).empty());  // neither directory is there
}

// The program's own box: an error box with the first lines as its text and the whole list
// behind its details button.
TEST_F(MainPageTest, RealFailureBoxKeepsTheWholeListInItsDetails) {
  TQtUserDialogs real;
  real.SetOwner(&Form());
  bool seen = false;
  test::WhenModalShows([&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Ошибка!"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), QStringLiteral("first lines"));
    EXPECT_EQ(box->detailedText(), QStringLiteral("the whole list"));
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    box->close();
  });
  real.ShowErrorDetails(QStringLiteral("first lines"), QStringLiteral("the whole list"));
  EXPECT_TRUE(seen);
}

// Where each line of a paragraph starts, laid out `width` wide; the first one where its text
// starts, after its blanks.
std::vector<qreal> LineStarts(const QTextDocument& source, const QString& contains, qreal width) {
  std::unique_ptr<QTextDocument> doc(source.clone());
  doc->setTextWidth(width);
  doc->size();  // lays it out
  std::vector<qreal> starts;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (!block.text().contains(contains)) continue;
    int blanks = 0;
    while (blanks < block.text().size() && block.text()[blanks] == QLatin1Char(' ')) ++blanks;
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      starts.push_back(i == 0 ? layout->lineAt(0).cursorToX(blanks) : layout->lineAt(i).x());
    }
  }
  return starts;
}

// A file line too long for the box wraps under its own start, in the box and in its details,
// rather than at the edge.
TEST_F(MainPageTest, RealReportBoxWrapsAFileLineUnderItsIndent) {
  TQtUserDialogs real;
  real.SetOwner(&Form());
  const QString file =
      QStringLiteral("Мои документы/Отчёты за прошлый год/квартал первый/итоги и выводы.odt");
  const QString report = QStringLiteral("Не удалось обновить 1 файл:\nВ директории \"/t\":\n    ") +
                         file + QStringLiteral(": замена, файл только для чтения");
  std::vector<qreal> inBox, inDetails;
  test::WhenModalShows([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (!label->text().contains(QStringLiteral("итоги"))) continue;
      QTextDocument doc;
      doc.setDefaultFont(label->font());
      if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
        doc.setHtml(label->text());
      } else {
        doc.setPlainText(label->text());
      }
      inBox = LineStarts(doc, QStringLiteral("итоги"), 200);
    }
    auto* details = box->findChild<QTextEdit*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->toPlainText(), report);  // copied as it reads
    inDetails = LineStarts(*details->document(), QStringLiteral("итоги"), 200);
    box->close();
  });
  real.ShowErrorDetails(report, report);

  for (const auto* starts : {&inBox, &inDetails}) {
    ASSERT_GE(starts->size(), 2u);
    EXPECT_GT(starts->front(), 0);
    for (const qreal start : *starts) EXPECT_NEAR(start, starts->front(), 1.0);
  }
}

}  // namespace
}  // namespace tarvel

#include "main_page_test.moc"
