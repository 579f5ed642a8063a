// The texts of the report after an update and of its progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QStringList>

#include "ui/update_report.h"

namespace tarvel {
namespace {

std::vector<TUpdateFailure> Failures(int n, const std::string& reason = "read-only file") {
  std::vector<TUpdateFailure> out;
  for (int i = 1; i <= n; ++i) out.push_back({"f" + std::to_string(i), "replace", reason});
  return out;
}

TEST(UpdateReportTest, NothingToReportGivesNoText) {
  EXPECT_TRUE(MakeUpdateReport({}).Text.isEmpty());
  EXPECT_TRUE(MakeUpdateReport({{"/t", {}}}).Text.isEmpty());
}

TEST(UpdateReportTest, OperationsAndReasonsInTheUsersWords) {
  const std::vector<TUpdateFailure> failures = {
      {"x", "copy", "No space left on device"}, {"y", "flush", "Input/output error"},
      {"z", "replace", "is a directory"},       {"w", "copy", "symbolic link, not followed"},
      {"v", "copy", "not a regular file"},
  };
  const TUpdateReport report = MakeUpdateReport({{"/mnt/usb/a b", failures}});
  EXPECT_EQ(report.Text.toStdString(),
            "Не удалось обновить 5 файлов:\n"
            "В директории \"/mnt/usb/a b\":\n"
            "    v: копирование, не обычный файл\n"
            "    w: копирование, символическая ссылка\n"
            "    x: копирование, No space left on device\n"
            "    y: запись на диск, Input/output error\n"
            "    z: замена, на его месте директория");
  EXPECT_TRUE(report.Details.isEmpty());
}

// A long list: the box shows its first lines and says how many more; the details hold all.
TEST(UpdateReportTest, LongListIsCutWithTheWholeListInTheDetails) {
  const TUpdateReport report = MakeUpdateReport({{"/one", Failures(2)}, {"/two", Failures(30)}}, 5);
  EXPECT_EQ(report.Text.toStdString(),
            "Не удалось обновить 32 файла:\n"
            "В директории \"/one\":\n"
            "    f1: замена, файл только для чтения\n"
            "    f2: замена, файл только для чтения\n"
            "В директории \"/two\":\n"
            "    f1: замена, файл только для чтения\n"
            "    ... и ещё 29 файлов; весь список — в подробностях.");
  const QStringList details = report.Details.split(QLatin1Char('\n'));
  ASSERT_EQ(details.size(), 34);
  EXPECT_EQ(details[3].toStdString(), "В директории \"/two\":");
  EXPECT_EQ(details[33].toStdString(), "    f9: замена, файл только для чтения");
}

TEST(UpdateReportTest, RussianPluralOfFiles) {
  const struct {
    int n;
    const char* heading;
  } cases[] = {{1, "1 файл:"},       {2, "2 файла:"},    {4, "4 файла:"},  {5, "5 файлов:"},
               {11, "11 файлов:"},   {12, "12 файлов:"}, {21, "21 файл:"}, {22, "22 файла:"},
               {111, "111 файлов:"}, {101, "101 файл:"}};
  for (const auto& c : cases) {
    const std::string text = MakeUpdateReport({{"/t", Failures(c.n)}}, 1000).Text.toStdString();
    EXPECT_EQ(text.substr(0, text.find('\n')), std::string("Не удалось обновить ") + c.heading)
        << c.n;
  }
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

}  // namespace
}  // namespace tarvel
