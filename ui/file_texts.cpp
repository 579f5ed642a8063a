#include "ui/file_texts.h"

#include <cstring>

#include <QLocale>

namespace tarvel {

namespace {

// The system's own texts come as the system words them.
QString SystemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString FromStd(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString FilesText(int64_t n, bool grouped) {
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
  if (bytes < 10 * 1024)
    return russian.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" Б");
  const char* units[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return russian.toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

QString ReasonText(TUpdateReason reason, int error) {
  switch (reason) {
    case TUpdateReason::kSystem:
      return SystemText(error);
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
    case TUpdateReason::kTimeShiftConflict:
      return QStringLiteral(
          "файлы различаются, а время на носителе сдвинуто и не говорит, какой новее; оставлен "
          "как был");
    case TUpdateReason::kTrash:
      return QStringLiteral(
                 "прежнюю версию не удалось переместить в корзину (%1), файл оставлен как был")
          .arg(SystemText(error));
  }
  return {};
}

}  // namespace tarvel
