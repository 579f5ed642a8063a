#include "ui/update_report.h"

#include <algorithm>
#include <cmath>

#include <QLocale>
#include <QStringList>

namespace tarvel {

namespace {

QString FromStd(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString OperationText(const std::string& operation) {
  if (operation == "replace") return QStringLiteral("замена");
  if (operation == "copy") return QStringLiteral("копирование");
  if (operation == "flush") return QStringLiteral("запись на диск");
  return FromStd(operation);
}

// The core's own short reasons; the system's texts come as the system words them.
QString ReasonText(const std::string& reason) {
  if (reason == "read-only file") return QStringLiteral("файл только для чтения");
  if (reason == "is a directory") return QStringLiteral("на его месте директория");
  if (reason == "symbolic link, not followed") return QStringLiteral("символическая ссылка");
  if (reason == "not a regular file") return QStringLiteral("не обычный файл");
  return FromStd(reason);
}

// Russian needs three forms after a number: 1 файл, 2 файла, 5 файлов.
QString Files(int64_t n) {
  const int64_t tens = n % 100;
  const int64_t ones = n % 10;
  const char* word = "файлов";
  if (ones == 1 && tens != 11) {
    word = "файл";
  } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
    word = "файла";
  }
  return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(word);
}

QStringList ReportLines(const std::vector<TTargetFailures>& targets) {
  QStringList lines;
  for (const TTargetFailures& t : targets) {
    if (t.Failures.empty()) continue;
    lines << QStringLiteral("В директории \"%1\":").arg(FromStd(t.TargetDir));
    // By name, so that a long list can be searched by eye; the update's own order is the
    // directory's, which means nothing to the reader.
    std::vector<const TUpdateFailure*> sorted;
    for (const TUpdateFailure& f : t.Failures) sorted.push_back(&f);
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const TUpdateFailure* a, const TUpdateFailure* b) { return a->Name < b->Name; });
    for (const TUpdateFailure* f : sorted) {
      lines << QStringLiteral("    %1: %2, %3")
                   .arg(FromStd(f->Name), OperationText(f->Operation), ReasonText(f->Reason));
    }
  }
  return lines;
}

QString Size(int64_t bytes, int64_t unit) {
  if (unit == 1) return QString::number(bytes);
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  return russian.toString(static_cast<double>(bytes) / static_cast<double>(unit), 'f', 1);
}

}  // namespace

TUpdateReport MakeUpdateReport(const std::vector<TTargetFailures>& targets, int maxLines) {
  const QStringList lines = ReportLines(targets);
  if (lines.isEmpty()) return {};
  int files = 0;
  for (const TTargetFailures& t : targets) files += static_cast<int>(t.Failures.size());

  QString heading = QStringLiteral("Не удалось обновить %1:").arg(Files(files));
  if (lines.size() <= maxLines)
    return {heading + QLatin1Char('\n') + lines.join(QLatin1Char('\n')), {}};

  const QStringList shown = lines.mid(0, maxLines);
  int filesShown = 0;
  for (const QString& line : shown) filesShown += line.startsWith(QLatin1Char(' ')) ? 1 : 0;
  TUpdateReport report;
  report.Text = heading + QLatin1Char('\n') + shown.join(QLatin1Char('\n')) +
                QStringLiteral("\n    ... и ещё %1; весь список — в подробностях.")
                    .arg(Files(files - filesShown));
  report.Details = lines.join(QLatin1Char('\n'));
  return report;
}

QString UpdateProgressText(const QString& action, int entry, int entries) {
  return QStringLiteral("%1 Директория %2 из %3").arg(action).arg(entry).arg(entries);
}

QString TimeLeftText(double seconds) {
  if (seconds < 57.5) {
    const int s = std::max(5, static_cast<int>(std::lround(seconds / 5)) * 5);
    return QStringLiteral("осталось около %1 с").arg(s);
  }
  const long minutes = std::max(1L, std::lround(seconds / 60));
  if (minutes < 60) return QStringLiteral("осталось около %1 мин").arg(minutes);
  if (minutes % 60 == 0) return QStringLiteral("осталось около %1 ч").arg(minutes / 60);
  return QStringLiteral("осталось около %1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
}

QString UpdateProgressText(const QString& action, int entry, int entries, int filesDone, int files,
                           int64_t bytesDone, int64_t bytes, std::optional<double> secondsLeft) {
  // Both byte figures in the unit of the total, so they read against each other.
  int64_t unit = 1;
  const char* unitName = "Б";
  if (bytes >= (int64_t{1} << 30)) {
    unit = int64_t{1} << 30;
    unitName = "ГБ";
  } else if (bytes >= (int64_t{1} << 20)) {
    unit = int64_t{1} << 20;
    unitName = "МБ";
  } else if (bytes >= (int64_t{1} << 10)) {
    unit = int64_t{1} << 10;
    unitName = "КБ";
  }
  return UpdateProgressText(action, entry, entries) +
         QStringLiteral(": файлов %1 из %2, %3 из %4 %5")
             .arg(filesDone)
             .arg(files)
             .arg(Size(bytesDone, unit), Size(bytes, unit), QString::fromUtf8(unitName)) +
         (secondsLeft ? QStringLiteral(", ") + TimeLeftText(*secondsLeft) : QString());
}

}  // namespace tarvel
