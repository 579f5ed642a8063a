// The whole way a user goes, on real files: start-up with the automatic rescan, one ticked
// update applied, and the next rescan listing that pair the other way round.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "sync/stamp.h"
#include "tests/support/gui_test.h"
#include "tests/support/stamped_pairs.h"

namespace tarvel {
namespace {

using test::kNewerFile;
using test::kOlderFile;
using test::PutFile;

class TypicalRunTest : public test::GuiTest {};

std::vector<std::string> Listed(const QListWidget* list) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(list->count()));
  for (int row = 0; row < list->count(); ++row)
    out.push_back(list->item(row)->text().toStdString());
  return out;
}

TEST_F(TypicalRunTest, RescanUpdateTickedRescan) {
  // Pair 1 was last copied onto the computer; pair 2 last changed on the removable disk.
  const test::PairDirs one = test::MakeStampedPair(Dir(), "Отчёт", false);
  const test::PairDirs two = test::MakeStampedPair(Dir(), "Сайт", true);
  ASSERT_TRUE(PutFile(one.HD + "/notes.txt", "notes", kNewerFile));
  ASSERT_TRUE(PutFile(two.RD + "/index.html", "new page", kNewerFile));
  ASSERT_TRUE(PutFile(two.HD + "/index.html", "old page", kOlderFile));
  ASSERT_TRUE(PutFile(two.RD + "/style.css", "body {}", kNewerFile));
  ASSERT_TRUE(PutFile(two.RD + "/same.txt", "disk copy", kOlderFile));
  ASSERT_TRUE(PutFile(two.HD + "/same.txt", "computer copy", kOlderFile));
  ASSERT_TRUE(PutFile(two.HD + "/local.txt", "only here", kOlderFile));
  test::WriteSettings({{"Work", {one.RD, two.RD}, {one.HD, two.HD}}}, "Work", true);
  clock_.Set(test::At(2025, 3, 1, 12));

  Form().show();  // loads the settings, then the automatic rescan
  auto* list = Child<QListWidget>("CLBChanged");
  ASSERT_EQ(Listed(list), (std::vector<std::string>{one.HD, two.RD}));
  EXPECT_EQ(Form().StatusText(), QString());

  list->setFocus();
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_Space);
  MouseClick("BRefreshSelected");

  EXPECT_EQ(test::ReadFile(two.HD + "/index.html"), "new page");  // replaced
  struct stat st = {};
  ASSERT_EQ(stat((two.HD + "/index.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, kNewerFile);
  EXPECT_EQ(test::ReadFile(two.HD + "/style.css"), "body {}");  // copied
  EXPECT_EQ(test::ReadFile(two.HD + "/same.txt"), "computer copy");
  EXPECT_EQ(test::ReadFile(two.HD + "/local.txt"), "only here");
  const TStamp stamp = ReadStamp(two.HD, test::MakeTimeEnv(clock_));
  EXPECT_EQ(stamp.CopyedFrom, two.RD);
  EXPECT_EQ(stamp.CopyTime, test::At(2025, 3, 1, 12));
  EXPECT_FALSE(test::Exists(one.RD + "/notes.txt"));  // the other pair is untouched
  EXPECT_EQ(Listed(list), std::vector<std::string>{one.HD});
  EXPECT_EQ(StatusUntimed(), "Обновление завершено: пар директорий 1, скопировано файлов 2 (15 Б)");

  // The line stays until the next action sets the bar: here the rescan, which clears it.
  clock_.Set(test::At(2025, 3, 1, 13));
  MouseClick("BReScan");
  EXPECT_EQ(Listed(list), (std::vector<std::string>{one.HD, two.HD}));
  EXPECT_EQ(Form().StatusText(), QString());
  EXPECT_TRUE(dialogs_.Log.empty());
}

}  // namespace
}  // namespace tarvel
