// A profile with its subdirectory option on, all the way through the window: the box ticked
// and saved, a rescan, "Обновить всё", the tree carried and the report naming what could not
// be by its path inside the pair.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QCheckBox>
#include <QListWidget>
#include <QTest>

#include "platform/ini_file.h"
#include "tests/support/gui_test.h"
#include "tests/support/stamped_pairs.h"

namespace tarvel {
namespace {

using test::kNewerFile;
using test::kOlderFile;
using test::PutFile;

class SubDirRunTest : public test::GuiTest {};

TEST_F(SubDirRunTest, TickedOptionCarriesTheTreeThroughTheWindow) {
  const test::PairDirs pair = test::MakeStampedPair(Dir(), "Книга", true);
  const std::string deep = pair.RD + "/Глава 1/Рисунки";
  ASSERT_EQ(mkdir((pair.RD + "/Глава 1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  ASSERT_TRUE(PutFile(deep + "/рис.png", "picture", kNewerFile));
  ASSERT_TRUE(PutFile(pair.RD + "/Глава 1/текст.txt", "new text", kNewerFile));
  ASSERT_EQ(symlink("/etc", (pair.RD + "/Глава 1/ссылка").c_str()), 0);
  ASSERT_EQ(mkdir((pair.HD + "/глава 1").c_str(), 0755), 0);
  ASSERT_TRUE(PutFile(pair.HD + "/глава 1/текст.txt", "old text", kOlderFile));
  test::WriteSettings({{"Книги", {pair.RD}, {pair.HD}}}, "Книги", false);

  Form().show();
  MouseClick("BOptionsShow");
  QCheckBox* box = Child<QCheckBox>("CBSubDirs");
  ASSERT_TRUE(box->isEnabled());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  MouseClick("BOptOk");
  EXPECT_EQ(TIniFile(Path("Tarvel.ini")).ReadString("Книги profile", "SubDirs", "?"), "1");

  MouseClick("BReScan");
  auto* list = Child<QListWidget>("CLBChanged");
  ASSERT_EQ(list->count(), 1);
  MouseClick("BRefreshAll");

  EXPECT_EQ(test::ReadFile(pair.HD + "/глава 1/Рисунки/рис.png"), "picture");
  EXPECT_EQ(test::ReadFile(pair.HD + "/глава 1/текст.txt"), "new text");
  EXPECT_FALSE(test::Exists(pair.HD + "/Глава 1"));  // the target's own letter case is used
  EXPECT_EQ(list->count(), 0);
  const std::vector<std::string> reports =
      dialogs_.Texts(test::ScriptedDialogs::Kind::kErrorDetails);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Не удалось обновить 1 файл:\nВ директории \"" + pair.HD +
                            "\":\n    глава 1/ссылка: копирование, символическая ссылка");
}

}  // namespace
}  // namespace tarvel
