// The words of what a scan and a profile's check report.
#include "ui/scan_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using enum TScanEventKind;
using test::At;

// Runs hand-built scan events through ScanText and compares each result with the full Russian
// message, so any change of wording, quoting or date layout fails here. No window or files are
// involved.
TEST(ScanTextsTest, EachEventInTheUsersWords) {
  TFormatSettings monthFirst = test::DayMonthYearFormat();
  // Only the order changes: the "/" in the pattern still comes out as the base format's ".", so 5
  // December reads 12.05.2023 instead of 05.12.2023.
  monthFirst.ShortDateFormat = "MM/dd/yyyy";
  const TDateTime stamp = At(2023, 12, 5, 9, 5, 7);
  const struct {
    // The number of directories picks the wording: one gives "Путь к директории", two give "Пути к
    // директориям", and an empty name still counts, printed as "".
    TScanEvent event;
    std::string text;
    // Rows that leave this out get day-month order.
    TFormatSettings format = test::DayMonthYearFormat();
  } cases[] = {
      {{kNoCopyedFrom, {"/mnt/usb/Работа"}},
       "Нет информации о том, откуда копирована директория \"/mnt/usb/Работа\"!!!"},
      {{kNoCopyTime, {"/home/u/Работа"}},
       "Нет информации о том, когда была скопирована директория \"/home/u/Работа\"!!!"},
      {{kNotFullPath, {"G:\\Work"}}, "Путь к директории должен быть полным: \"G:\\Work\""},
      {{kNotFullPath, {""}}, "Путь к директории должен быть полным: \"\""},
      {{kNotFullPath, {"./rd", "hd"}}, "Пути к директориям должны быть полными: \"./rd\", \"hd\""},
      {{kStampInFuture, {"/mnt/usb/Работа"}, stamp},
       "Время копирования директории \"/mnt/usb/Работа\" (05.12.2023 9:05:07) позже текущего. "
       "Часы одного из компьютеров, видимо, идут неверно; пока это так, файлы, заменяемые "
       "обновлением из этой директории, сохраняются в корзине."},
      {{kStampInFuture, {"/h"}, stamp},
       "Время копирования директории \"/h\" (12.05.2023 9:05:07) позже текущего. "
       "Часы одного из компьютеров, видимо, идут неверно; пока это так, файлы, заменяемые "
       "обновлением из этой директории, сохраняются в корзине.",
       monthFirst},
      {{kDirCountsDiffer, {}},
       "\"Количество директорий на съёмном и жестком носителе не равно друг другу\"!!!"},
      // A name that is not UTF-8 shows its stray byte as the replacement character.
      {{kNoCopyTime, {"/mnt/\xff"}},
       "Нет информации о том, когда была скопирована директория \"/mnt/\xEF\xBF\xBD\"!!!"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch.
    EXPECT_EQ(ScanText(c.event, c.format).toStdString(), c.text);
  }
}

}  // namespace
}  // namespace tarvel
