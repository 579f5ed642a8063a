// The texts of the report after an update and of its progress.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QStringList>

#include "ui/file_texts.h"
#include "ui/update_rate.h"
#include "ui/update_report.h"

namespace tarvel {
namespace {

using Op = TUpdateOperation;
using Why = TUpdateReason;

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 60 * kMinute;

TSysError Sys(int error) {
  return {TSysOp::kWrite, error};
}

std::vector<TUpdateFailure> Failures(int n) {
  std::vector<TUpdateFailure> out;
  for (int i = 1; i <= n; ++i) {
    out.push_back({"f" + std::to_string(i), Op::kReplace, Why::kReadOnly, {}});
  }
  return out;
}

TTargetOutcome Failed(const std::string& dir, std::vector<TUpdateFailure> failures) {
  return {dir, std::move(failures), {}};
}

TEST(UpdateReportTest, NothingToReportGivesNoText) {
  EXPECT_TRUE(MakeUpdateReport({}).Text.isEmpty());
  EXPECT_TRUE(MakeUpdateReport({{"/t", {}, {}}}).Text.isEmpty());
}

TEST(UpdateReportTest, OperationsAndReasonsInTheUsersWords) {
  const std::vector<TUpdateFailure> failures = {
      {"x", Op::kCopy, Why::kSystem, Sys(ENOSPC)}, {"y", Op::kFlush, Why::kSystem, Sys(EIO)},
      {"z", Op::kReplace, Why::kDirectory, {}},    {"w", Op::kCopy, Why::kSymbolicLink, {}},
      {"v", Op::kCopy, Why::kNotRegularFile, {}},  {"u", Op::kReplace, Why::kTrash, Sys(EACCES)},
  };
  const TUpdateReport report = MakeUpdateReport({Failed("/mnt/usb/a b", failures)});
  EXPECT_EQ(report.Text.toStdString(),
            "Не удалось обновить 6 файлов:\n"
            "В директории \"/mnt/usb/a b\":\n"
            "    u: замена, прежнюю версию не удалось переместить в корзину (доступ запрещён), "
            "файл оставлен как был\n"
            "    v: копирование, не обычный файл\n"
            "    w: копирование, символическая ссылка\n"
            "    x: копирование, на устройстве не осталось места\n"
            "    y: запись на диск, ошибка ввода-вывода\n"
            "    z: замена, на его месте директория");
  EXPECT_TRUE(report.Details.isEmpty());
  EXPECT_TRUE(report.Failed);
}

// Edits kept in the trash and files the target holds newer are told, each under its
// directory, after the failures; without a failure the report is no error.
TEST(UpdateReportTest, NamesTrashedVersionsAndFilesKeptAsNewer) {
  TTargetOutcome usb{"/mnt/usb/Work", {}, {}};
  usb.Notes.Trashed = {{"report.odt", "/mnt/usb/.Trash-1000/files/report.odt"},
                       {"plan.txt", "/mnt/usb/.Trash-1000/files/plan.2.txt"}};
  usb.Notes.TargetNewer = {"notes.txt"};
  TTargetOutcome home{"/home/u/Work", {}, {}};
  home.Notes.TargetNewer = {"b.txt", "a.txt"};
  TUpdateReport report = MakeUpdateReport({usb, home});
  EXPECT_EQ(report.Text.toStdString(),
            "Изменены с обеих сторон, прежние версии перемещены в корзину (2 файла):\n"
            "В директории \"/mnt/usb/Work\":\n"
            "    plan.txt — прежняя версия: /mnt/usb/.Trash-1000/files/plan.2.txt\n"
            "    report.odt — прежняя версия: /mnt/usb/.Trash-1000/files/report.odt\n"
            "Оставлены как были, в директории назначения они новее (3 файла); на другую "
            "сторону они попадут только при обновлении в обратном направлении:\n"
            "В директории \"/mnt/usb/Work\":\n"
            "    notes.txt\n"
            "В директории \"/home/u/Work\":\n"
            "    a.txt\n"
            "    b.txt");
  EXPECT_FALSE(report.Failed);

  home.Failures = {{"c.txt", Op::kCopy, Why::kSystem, Sys(ENOSPC)}};
  report = MakeUpdateReport({usb, home});
  EXPECT_TRUE(report.Failed);
  EXPECT_TRUE(report.Text.startsWith(QStringLiteral(
      "Не удалось обновить 1 файл:\nВ директории \"/home/u/Work\":\n    c.txt: копирование, на "
      "устройстве не осталось места\nИзменены с обеих сторон")));
}

// Exactly as many files as the box holds are shown whole; one more is cut, and the cut says
// how many are left, never "0".
// Trash directories passed over are told last, each with why, so that a fallback to another
// trash, or a failure for want of one, does not go unexplained. They are no failure.
TEST(UpdateReportTest, TrashDirectoriesPassedOverAreToldWithWhy) {
  TTargetOutcome usb{"/mnt/usb/Work", {}, {}};
  usb.Notes.Trashed = {{"plan.txt", "/mnt/usb/.Trash-1000/files/plan.txt"}};
  usb.Notes.RefusedTrash = {{"/mnt/usb/.Trash", TTrashRefusal::kNotSticky, {}},
                            {"/mnt/usb/.Trash-1000/files", TTrashRefusal::kOpenToOthers, {}}};
  TTargetOutcome other{"/mnt/other/Work", {}, {}};
  other.Notes.RefusedTrash = {
      {"/mnt/other/.Trash-1000", TTrashRefusal::kNotOurs, {}},
      {"/mnt/other/.Trash/1000", TTrashRefusal::kNotDirectory, {}},
      {"/mnt/other/.Trash", TTrashRefusal::kSystem, {TSysOp::kOpen, EACCES}}};
  TTargetOutcome net{"/net/share/Work", {}, {}};
  net.Notes.RefusedTrash = {{"/net/share", TTrashRefusal::kNetwork, {}}};
  EXPECT_FALSE(usb.Empty());
  EXPECT_FALSE(net.Empty());
  const TUpdateReport report = MakeUpdateReport({usb, other, net});
  EXPECT_EQ(report.Text.toStdString(),
            "Изменён с обеих сторон, прежняя версия перемещена в корзину (1 файл):\n"
            "В директории \"/mnt/usb/Work\":\n"
            "    plan.txt — прежняя версия: /mnt/usb/.Trash-1000/files/plan.txt\n"
            "Корзины, которые не прошли проверку и не использованы:\n"
            "В директории \"/mnt/usb/Work\":\n"
            "    /mnt/usb/.Trash — общая корзина без бита sticky: из неё любой может удалить "
            "чужие файлы\n"
            "    /mnt/usb/.Trash-1000/files — в неё могут записывать другие пользователи\n"
            "В директории \"/mnt/other/Work\":\n"
            "    /mnt/other/.Trash — не удалось открыть (доступ запрещён)\n"
            "    /mnt/other/.Trash/1000 — на её месте ссылка или файл\n"
            "    /mnt/other/.Trash-1000 — принадлежит другому пользователю\n"
            "В директории \"/net/share/Work\":\n"
            "    /net/share — сетевая файловая система: корзина на ней не создаётся, а домашняя "
            "корзина — на другой файловой системе");
  EXPECT_FALSE(report.Failed);
}

TEST(UpdateReportTest, ListOfExactlyTheLimitIsShownWhole) {
  for (const int n : {11, 12}) {
    const TUpdateReport report = MakeUpdateReport({Failed("/t", Failures(n))});
    EXPECT_TRUE(report.Details.isEmpty()) << n;
    EXPECT_FALSE(report.Text.contains(QStringLiteral("ещё"))) << n;
    EXPECT_EQ(report.Text.count(QStringLiteral("\n    ")), n) << n;
  }
  TTargetOutcome mixed = Failed("/t", Failures(6));
  for (int i = 0; i < 6; ++i) mixed.Notes.TargetNewer.push_back("n" + std::to_string(i));
  EXPECT_TRUE(MakeUpdateReport({mixed}).Details.isEmpty());

  const TUpdateReport over = MakeUpdateReport({Failed("/t", Failures(13))});
  EXPECT_TRUE(
      over.Text.endsWith(QStringLiteral("    ... и ещё 1 файл; весь список — в подробностях.")))
      << over.Text.toStdString();
  EXPECT_EQ(over.Text.count(QStringLiteral("\n    f")), 12);
}

// A long list: the box shows its first lines and says how many more; the details hold all.
TEST(UpdateReportTest, LongListIsCutWithTheWholeListInTheDetails) {
  const TUpdateReport report =
      MakeUpdateReport({Failed("/one", Failures(2)), Failed("/two", Failures(30))}, 3);
  EXPECT_EQ(report.Text.toStdString(),
            "Не удалось обновить 32 файла:\n"
            "В директории \"/one\":\n"
            "    f1: замена, файл только для чтения\n"
            "    f2: замена, файл только для чтения\n"
            "В директории \"/two\":\n"
            "    f1: замена, файл только для чтения\n"
            "    ... и ещё 29 файлов; весь список — в подробностях.");
  const QStringList details = report.Details.split(QLatin1Char('\n'));
  ASSERT_EQ(details.size(), 35);
  EXPECT_EQ(details[4].toStdString(), "В директории \"/two\":");
  EXPECT_EQ(details[34].toStdString(), "    f9: замена, файл только для чтения");

  // A cut that falls at the end of a directory leaves out the next directory's line.
  const TUpdateReport atEdge =
      MakeUpdateReport({Failed("/one", Failures(2)), Failed("/two", Failures(30))}, 2);
  EXPECT_FALSE(atEdge.Text.contains(QStringLiteral("/two"))) << atEdge.Text.toStdString();
  EXPECT_TRUE(
      atEdge.Text.endsWith(QStringLiteral("... и ещё 30 файлов; весь список — в подробностях.")));
}

// A shift found in a disk's times is named once per pair, ahead of the files and never cut;
// alone it makes a notice. A conflict it left is a failure like any other.
TEST(UpdateReportTest, TimeShiftNamedOnceAheadOfTheFiles) {
  TTargetOutcome shifted{"/mnt/usb/Work", {}, {}};
  shifted.Notes.TimeShift = {3 * kHour, 120, 0, 0};
  TUpdateReport report = MakeUpdateReport({shifted});
  EXPECT_EQ(report.Text.toStdString(),
            "В директории \"/mnt/usb/Work\": Время файлов на носителе сдвинуто на +3 ч; файлы "
            "сравнивались с поправкой на этот сдвиг. Не изменились и не копировались: 120 "
            "файлов.");
  EXPECT_FALSE(report.Failed);

  TTargetOutcome home{"/home/u/Work", {{"a.txt", Op::kReplace, Why::kTimeShiftConflict, {}}}, {}};
  home.Notes.TimeShift = {-(5 * kHour + 30 * kMinute), 2, 1, 1};
  report = MakeUpdateReport({home}, 1);
  EXPECT_EQ(report.Text.toStdString(),
            "В директории \"/home/u/Work\": Время файлов на носителе сдвинуто на -5 ч 30 мин; "
            "файлы сравнивались с поправкой на этот сдвиг. Не изменились и не копировались: 2 "
            "файла. Новее по исправленному времени, а не по показанному: 1 файл. Различаются "
            "при одинаковом показанном времени, оставлены как были: 1 файл.\n"
            "Не удалось обновить 1 файл:\n"
            "В директории \"/home/u/Work\":\n"
            "    a.txt: замена, файлы различаются, а время на носителе сдвинуто и не говорит, "
            "какой новее; оставлен как был");
  EXPECT_TRUE(report.Failed);
  EXPECT_EQ(ShiftText(-45 * kMinute).toStdString(), "-45 мин");
}

TEST(UpdateReportTest, RussianPluralOfFiles) {
  const struct {
    int n;
    const char* heading;
  } cases[] = {
      {1, "1 файл:"},       {2, "2 файла:"},      {4, "4 файла:"},      {5, "5 файлов:"},
      {11, "11 файлов:"},   {12, "12 файлов:"},   {13, "13 файлов:"},   {14, "14 файлов:"},
      {21, "21 файл:"},     {22, "22 файла:"},    {24, "24 файла:"},    {104, "104 файла:"},
      {111, "111 файлов:"}, {112, "112 файлов:"}, {114, "114 файлов:"}, {101, "101 файл:"}};
  for (const auto& c : cases) {
    const std::string text =
        MakeUpdateReport({Failed("/t", Failures(c.n))}, 1000).Text.toStdString();
    EXPECT_EQ(text.substr(0, text.find('\n')), std::string("Не удалось обновить ") + c.heading)
        << c.n;
  }
}

// The headings speak of the files: one file takes the singular all through, not just its count.
TEST(UpdateReportTest, OneFileTakesTheSingularInEveryHeading) {
  TTargetOutcome one{"/t", {}, {}};
  one.Notes.Trashed = {{"a.txt", "/trash/files/a.txt"}};
  one.Notes.TargetNewer = {"b.txt"};
  EXPECT_EQ(MakeUpdateReport({one}).Text.toStdString(),
            "Изменён с обеих сторон, прежняя версия перемещена в корзину (1 файл):\n"
            "В директории \"/t\":\n"
            "    a.txt — прежняя версия: /trash/files/a.txt\n"
            "Оставлен как был, в директории назначения он новее (1 файл); на другую сторону он "
            "попадёт только при обновлении в обратном направлении:\n"
            "В директории \"/t\":\n"
            "    b.txt");
  // 21 files are many, whatever the form of the count.
  TTargetOutcome many{"/t", {}, {}};
  for (int i = 0; i < 21; ++i) many.Notes.TargetNewer.push_back("f" + std::to_string(i));
  EXPECT_TRUE(MakeUpdateReport({many}, 100)
                  .Text.startsWith(QStringLiteral(
                      "Оставлены как были, в директории назначения они новее (21 файл); на другую "
                      "сторону они попадут")));
}

// A source that carried no time of its last update had every replaced file's previous version
// kept: the report says so, apart from the edits made on both sides of other pairs.
TEST(UpdateReportTest, SourceWithoutItsTimeIsNotCalledAnEditOnBothSides) {
  TTargetOutcome unstamped{"/u", {}, {}};
  unstamped.Notes.SourceUnstamped = true;
  unstamped.Notes.Trashed = {{"a.txt", "/trash/files/a.txt"}, {"b.txt", "/trash/files/b.txt"}};
  TTargetOutcome edited{"/e", {}, {}};
  edited.Notes.Trashed = {{"c.txt", "/trash/files/c.txt"}};
  EXPECT_EQ(MakeUpdateReport({unstamped, edited}).Text.toStdString(),
            "Изменён с обеих сторон, прежняя версия перемещена в корзину (1 файл):\n"
            "В директории \"/e\":\n"
            "    c.txt — прежняя версия: /trash/files/c.txt\n"
            "В источнике не записано, когда он последний раз обновлялся, поэтому прежние версии "
            "заменённых файлов перемещены в корзину (2 файла):\n"
            "В директории \"/u\":\n"
            "    a.txt — прежняя версия: /trash/files/a.txt\n"
            "    b.txt — прежняя версия: /trash/files/b.txt");
  unstamped.Notes.Trashed.pop_back();
  EXPECT_EQ(MakeUpdateReport({unstamped}).Text.toStdString(),
            "В источнике не записано, когда он последний раз обновлялся, поэтому прежняя версия "
            "заменённого файла перемещена в корзину (1 файл):\n"
            "В директории \"/u\":\n"
            "    a.txt — прежняя версия: /trash/files/a.txt");
  // Nothing replaced: nothing to say about the source.
  unstamped.Notes.Trashed.clear();
  EXPECT_TRUE(MakeUpdateReport({unstamped}).Text.isEmpty());
}

// Bytes up to just under 10 КБ, grouped; from exactly 10 КБ on, with one decimal.
TEST(UpdateReportTest, SizesSwitchToKilobytesAtTenOfThem) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Б"},
      {999, "999 Б"},
      {10239, "10\u00a0239 Б"},
      {10240, "10,0 КБ"},
      {int64_t{1} << 20, "1,0 МБ"},
      {int64_t{3} << 30, "3,0 ГБ"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(UpdateReportTest, ProgressFiguresInTheUnitOfTheTotal) {
  const QString action = QStringLiteral("Обновление файлов...");
  const struct {
    int64_t done, total;
    const char* figures;
  } cases[] = {
      {0, 0, "0 из 0 Б"},
      {512, 1023, "512 из 1023 Б"},
      {512, 2048, "0,5 из 2,0 КБ"},
      {3 << 20, 12 << 20, "3,0 из 12,0 МБ"},
      {int64_t{5} << 29, int64_t{3} << 30, "2,5 из 3,0 ГБ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdateProgressText(action, 2, 5, 1, 4, c.done, c.total).toStdString(),
              std::string("Обновление файлов... Директория 2 из 5: файлов 1 из 4, ") + c.figures);
  }
  EXPECT_EQ(UpdateProgressText(action, 1, 3).toStdString(),
            "Обновление файлов... Директория 1 из 3");
}

TEST(UpdateReportTest, TimeLeftRoundedAndAfterTheFigures) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.4, "осталось около 5 с"},
      {12, "осталось около 10 с"},
      {43, "осталось около 45 с"},
      {58, "осталось около 1 мин"},
      {185, "осталось около 3 мин"},
      {59 * 60 + 10, "осталось около 59 мин"},
      {3600 + 290, "осталось около 1 ч 5 мин"},
      {2 * 3600 + 20, "осталось около 2 ч"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeLeftText(c.seconds).toStdString(), c.text) << c.seconds;
  EXPECT_EQ(UpdateProgressText(QStringLiteral("Обновление файлов..."), 1, 1, 0, 1, 1 << 20, 4 << 20,
                               185.0)
                .toStdString(),
            "Обновление файлов... Директория 1 из 1: файлов 0 из 1, 1,0 из 4,0 МБ, "
            "осталось около 3 мин");
}

// No estimate until the rate has held for a few seconds; then the bytes left at that rate.
TEST(UpdateRateTest, EstimateOnlyOnceTheRateIsSteady) {
  const auto feed = [](const std::vector<std::pair<double, int64_t>>& samples) {
    TRateEstimate rate;
    for (const auto& [t, bytes] : samples) rate.Add(t, bytes);
    return rate.SecondsLeft(1000);
  };
  // Too soon.
  EXPECT_FALSE(feed({{0, 0}, {1, 100}, {2, 200}}));
  // Steady at 100 bytes a second for four seconds.
  const auto steady = feed({{0, 0}, {1, 100}, {2, 200}, {3, 300}, {4, 400}});
  ASSERT_TRUE(steady);
  EXPECT_DOUBLE_EQ(*steady, 10.0);
  // The cache took the first half at once, the disk is slow since: not steady.
  EXPECT_FALSE(feed({{0, 0}, {1, 5000}, {2, 9000}, {3, 9100}, {4, 9200}}));
  // Nothing moving.
  EXPECT_FALSE(feed({{0, 500}, {2, 500}, {4, 500}}));
  // Only the last ten seconds count: a fast start long ago is forgotten.
  std::vector<std::pair<double, int64_t>> longRun = {{0, 0}, {1, 100000}};
  for (int t = 2; t <= 20; ++t) longRun.emplace_back(t, 100000 + (t - 1) * 50);
  const auto recent = feed(longRun);
  ASSERT_TRUE(recent);
  EXPECT_NEAR(*recent, 20.0, 0.01);
}

}  // namespace
}  // namespace tarvel
