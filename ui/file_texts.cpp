/*
 * Words counts, sizes, time shifts and update reasons in Russian for the user. The functions keep
 * no state and build on each other: TimeShiftText takes its shift from ShiftText and its counts
 * from FilesText, and ReasonText takes the system's answer from SystemErrorText. Numbers that may
 * grow long go through the Russian locale, which gives the grouping and the decimal comma.
 */
#include "ui/file_texts.h"

#include <QLocale>
#include <QStringList>

#include "ui/system_texts.h"

namespace tarvel {

QString FromStd(std::string_view s) {
  // The length is passed along because a string_view need not end in a zero byte.
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString QuotedLine(std::string_view line) {
  constexpr int kMaxChars = 40;
  QString text = FromStd(line);
  // Cut after decoding, so the limit is not in bytes: 40 Cyrillic letters take 80 bytes and stay
  // whole, while a 41st is replaced by the ellipsis. Cutting the bytes could split a letter.
  if (text.size() > kMaxChars) text = text.left(kMaxChars) + QStringLiteral("…");
  return QStringLiteral("«") + text + QStringLiteral("»");
}

QString FilesText(int64_t n, bool grouped) {
  // The last digit picks the form, except that 11 to 14 take "файлов": 21 gives "файл" and 22
  // "файла", but 11, 12 and 112 give "файлов". The last two digits are needed to tell these apart.
  const int64_t tens = n % 100;
  const int64_t ones = n % 10;
  const char* word = "файлов";
  if (ones == 1 && tens != 11) {
    word = "файл";
  } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
    word = "файла";
  }
  const QString number =
      grouped ? QLocale(QLocale::Russian, QLocale::Russia).toString(static_cast<qlonglong>(n))
              : QString::number(n);
  return number + QLatin1Char(' ') + QString::fromUtf8(word);
}

QString SizeText(int64_t bytes) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  // 10239 is still written in bytes; 10240 becomes "10,0 КБ".
  if (bytes < int64_t{10} * 1024)
    return russian.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" Б");
  const char* units[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // 1572864 bytes are 1536 КБ, so one more division gives "1,5 МБ". The bound on `unit` keeps the
  // index inside the table: sizes of 1024 ТБ and more stay in ТБ.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return russian.toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

QString ShiftText(int64_t seconds) {
  const QString sign = seconds < 0 ? QStringLiteral("-") : QStringLiteral("+");
  // The sign is set apart first, so the division works on a positive number and drops odd seconds
  // alike both ways: 19800 gives 330 minutes, "+5 ч 30 мин", and -2700 gives "-45 мин". A part
  // that is zero is left out.
  const int64_t minutes = (seconds < 0 ? -seconds : seconds) / 60;
  QStringList parts;
  if (minutes >= 60) parts << QStringLiteral("%1 ч").arg(minutes / 60);
  if (minutes % 60 != 0) parts << QStringLiteral("%1 мин").arg(minutes % 60);
  return sign + parts.join(QLatin1Char(' '));
}

QString TimeShiftText(const TTimeShiftNote& note, bool done) {
  // Without a shift the counts are not looked at, whatever they hold.
  if (note.DiskAhead == 0) return {};
  QString text = QStringLiteral(
                     "Время файлов на носителе сдвинуто на %1; файлы %2 с поправкой "
                     "на этот сдвиг.")
                     .arg(ShiftText(note.DiskAhead),
                          done ? QStringLiteral("сравнивались") : QStringLiteral("сравниваются"));
  // Each count above zero adds a sentence of its own, so the text names no group of zero files.
  // `done` changes the wording of the first two sentences only; the other two read the same before
  // and after an update.
  if (note.Unchanged > 0) {
    text += (done ? QStringLiteral(" Не изменились и не копировались: %1.")
                  : QStringLiteral(" Не изменились и не будут копироваться: %1."))
                .arg(FilesText(note.Unchanged, true));
  }
  if (note.Turned > 0) {
    text += QStringLiteral(" Новее по исправленному времени, а не по показанному: %1.")
                .arg(FilesText(note.Turned, true));
  }
  if (note.Conflicts > 0) {
    text += QStringLiteral(
                " Различаются при одинаковом показанном времени, оставлены как были: "
                "%1.")
                .arg(FilesText(note.Conflicts, true));
  }
  return text;
}

// `error` is read only for kSystem, kTrash, kUnreadDirectory and kUnexamined; the other reasons
// are complete without it. The last three put the system's answer in brackets and then say what
// was left as it was.
QString ReasonText(TUpdateReason reason, TSysError error) {
  switch (reason) {
    case TUpdateReason::kSystem:
      return SystemErrorText(error);
    case TUpdateReason::kReadOnly:
      return QStringLiteral("файл только для чтения");
    case TUpdateReason::kDirectory:
      return QStringLiteral("на его месте директория");
    case TUpdateReason::kSymbolicLink:
      return QStringLiteral("символическая ссылка");
    case TUpdateReason::kNotRegularFile:
      return QStringLiteral("не обычный файл");
    case TUpdateReason::kNotDirectory:
      return QStringLiteral("на месте директории файл или ссылка");
    case TUpdateReason::kOtherFileSystem:
      return QStringLiteral("другая файловая система, не обходится");
    case TUpdateReason::kTooDeep:
      return QStringLiteral("слишком глубокая вложенность, не обходится");
    case TUpdateReason::kCaseClash:
      return QStringLiteral(
          "отличается от другого файла только регистром букв, а этот диск их не различает");
    case TUpdateReason::kSourceChanged:
      return QStringLiteral("файл изменился во время копирования");
    case TUpdateReason::kTimeShiftConflict:
      return QStringLiteral(
          "файлы различаются, а время на носителе сдвинуто и не говорит, какой новее; оставлен "
          "как был");
    case TUpdateReason::kTrash:
      return QStringLiteral(
                 "прежнюю версию не удалось переместить в корзину (%1), файл оставлен как был")
          .arg(SystemErrorText(error));
    case TUpdateReason::kUnreadDirectory:
      return QStringLiteral(
                 "директорию не удалось прочитать полностью (%1), в ней ничего не "
                 "изменено")
          .arg(SystemErrorText(error));
    case TUpdateReason::kSubDirsOff:
      return QStringLiteral("директория, а поддиректории в этой паре не обновляются");
    case TUpdateReason::kUnexamined:
      return QStringLiteral("не удалось получить сведения о файле (%1), он оставлен как был")
          .arg(SystemErrorText(error));
  }
  // For a value outside the cases above; a new reason needs its own case, or the user sees an
  // empty text.
  return {};
}

}  // namespace tarvel
