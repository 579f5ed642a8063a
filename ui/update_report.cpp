/*
 * Builds the Russian texts an update shows: the report afterwards, the status line with the time
 * left, and the closing summary. For the report, ReportParts has five lists drawn from the same
 * outcomes by MakePart and gives each a heading; MakeUpdateReport joins those with entries and
 * cuts the result to the line limit. The cutting relies on file lines starting with a blank and
 * other lines not, so the two must change together. SetFoldersNotEnteredAside has to run on an
 * outcome before it is reported, or its folders are listed as failures.
 */
#include "ui/update_report.h"

#include <algorithm>
#include <cmath>

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include "sync/pair_preview.h"
#include "ui/file_texts.h"

namespace tarvel {

namespace {

QString OperationText(TUpdateOperation operation) {
  switch (operation) {
    case TUpdateOperation::kReplace:
      return QStringLiteral("замена");
    case TUpdateOperation::kCopy:
      return QStringLiteral("копирование");
    case TUpdateOperation::kFlush:
      return QStringLiteral("запись на диск");
    case TUpdateOperation::kReadSource:
      return QStringLiteral("чтение исходной директории");
    case TUpdateOperation::kReadTarget:
      return QStringLiteral("чтение директории назначения");
  }
  return {};
}

// One part of the report: its heading, then per target directory its path and one line per
// file, by name so that a long list can be searched by eye (the update's own order is the
// directory's, which means nothing to the reader).
struct TPart {
  QString Heading;
  QStringList Lines;  // directory lines start without a blank, file lines with four
  // Counts entries, not lines: the directory lines are left out, so this is the figure for the
  // headings and for the line limit. A part with 0 is dropped by ReportParts.
  int Files = 0;
};

// `items` gives a target's entries for the part, or null to leave the target out of it.
template <typename T, typename Items, typename Name, typename Line>
TPart MakePart(const std::vector<TTargetOutcome>& targets, Items items, Name name, Line line) {
  // T cannot be deduced from the arguments, so each caller names it. `name` gives the key to sort
  // by and `line` the text without its indent.
  TPart part;
  for (const TTargetOutcome& t : targets) {
    const std::vector<T>* found = items(t);
    // A target with no entries adds no directory line, so each directory line is followed by at
    // least one file line. The cut in MakeUpdateReport depends on this.
    if (found == nullptr || found->empty()) continue;
    part.Lines << QStringLiteral("В директории \"%1\":").arg(FromStd(t.TargetDir));
    // Pointers are sorted instead of the entries, so the outcomes stay untouched and nothing is
    // copied. They point into the target's own vector, which outlives this loop.
    std::vector<const T*> sorted;
    for (const T& item : *found) sorted.push_back(&item);
    // Stable, so entries whose names compare equal keep the order of the update.
    std::stable_sort(sorted.begin(), sorted.end(), [&name](const T* a, const T* b) {
      return PreviewPathLess(name(*a), name(*b));
    });
    for (const T* item : sorted) part.Lines << QStringLiteral("    ") + line(*item);
    part.Files += static_cast<int>(found->size());
  }
  return part;
}

// Why a trash directory was passed over, in the user's words.
QString RefusalText(const TRefusedTrash& r) {
  switch (r.Reason) {
    case TTrashRefusal::kNotSticky:
      return QStringLiteral(
          "общая корзина без бита sticky: из неё любой может удалить чужие файлы");
    case TTrashRefusal::kNotDirectory:
      return QStringLiteral("на её месте ссылка или файл");
    case TTrashRefusal::kNotOurs:
      return QStringLiteral("принадлежит другому пользователю");
    case TTrashRefusal::kOpenToOthers:
      return QStringLiteral("в неё могут записывать другие пользователи");
    case TTrashRefusal::kNetwork:
      return QStringLiteral(
          "сетевая файловая система: корзина на ней не создаётся, а домашняя корзина — на "
          "другой файловой системе");
    case TTrashRefusal::kSystem:
      // The one reason that also uses r.Error, since here the system's answer is the explanation.
      return QStringLiteral("не удалось открыть (%1)")
          .arg(ReasonText(TUpdateReason::kSystem, r.Error));
  }
  return {};
}

TPart TrashedPart(const std::vector<TTargetOutcome>& targets, bool sourceUnstamped) {
  return MakePart<TKeptVersion>(
      targets,
      [sourceUnstamped](const TTargetOutcome& t) {
        // Each target's trashed files go to exactly one of the two calls, by its SourceUnstamped,
        // so no file is listed or counted twice.
        return t.Notes.SourceUnstamped == sourceUnstamped ? &t.Notes.Trashed : nullptr;
      },
      [](const TKeptVersion& k) -> const std::string& { return k.Name; },
      [](const TKeptVersion& k) {
        // The trash path is a real path on disk and is decoded as Qt decodes file names. Both
        // texts go into one arg call, so a percent sign followed by a digit in a file name is not
        // taken for a place to fill.
        return QStringLiteral("%1 — прежняя версия: %2")
            .arg(FromStd(k.Name), QFile::decodeName(QByteArray::fromStdString(k.TrashPath)));
      });
}

std::vector<TPart> ReportParts(const std::vector<TTargetOutcome>& targets) {
  std::vector<TPart> parts;
  TPart failed = MakePart<TUpdateFailure>(
      targets, [](const TTargetOutcome& t) { return &t.Failures; },
      [](const TUpdateFailure& f) -> const std::string& { return f.Name; },
      [](const TUpdateFailure& f) {
        return QStringLiteral("%1: %2").arg(FromStd(f.Name), FailureText(f));
      });
  failed.Heading = QStringLiteral("Не удалось обновить %1:").arg(FilesText(failed.Files));
  // The headings speak of the files, so one file takes the singular throughout.
  TPart trashed = TrashedPart(targets, false);
  trashed.Heading =
      (trashed.Files == 1
           ? QStringLiteral("Изменён с обеих сторон, прежняя версия перемещена в корзину (%1):")
           : QStringLiteral("Изменены с обеих сторон, прежние версии перемещены в корзину (%1):"))
          .arg(FilesText(trashed.Files));
  // Without the time the source last received anything, nothing tells an edit of the target
  // from an old file: every replaced file kept its previous version, edited or not.
  TPart unstamped = TrashedPart(targets, true);
  unstamped.Heading =
      (unstamped.Files == 1
           ? QStringLiteral(
                 "В источнике не записано, когда он последний раз обновлялся, поэтому прежняя "
                 "версия заменённого файла перемещена в корзину (%1):")
           : QStringLiteral(
                 "В источнике не записано, когда он последний раз обновлялся, поэтому прежние "
                 "версии заменённых файлов перемещены в корзину (%1):"))
          .arg(FilesText(unstamped.Files));
  TPart newer = MakePart<std::string>(
      targets, [](const TTargetOutcome& t) { return &t.Notes.TargetNewer; },
      [](const std::string& n) -> const std::string& { return n; },
      [](const std::string& n) { return FromStd(n); });
  newer.Heading =
      (newer.Files == 1
           ? QStringLiteral("Оставлен как был, в директории назначения он новее (%1); на другую "
                            "сторону он попадёт только при обновлении в обратном направлении:")
           : QStringLiteral("Оставлены как были, в директории назначения они новее (%1); на другую "
                            "сторону они попадут только при обновлении в обратном направлении:"))
          .arg(FilesText(newer.Files));
  // Nothing is merged between targets: a trash directory refused for two of them is listed under
  // both and counted twice.
  TPart refused = MakePart<TRefusedTrash>(
      targets, [](const TTargetOutcome& t) { return &t.Notes.RefusedTrash; },
      [](const TRefusedTrash& r) -> const std::string& { return r.Dir; },
      [](const TRefusedTrash& r) {
        return QStringLiteral("%1 — %2").arg(QFile::decodeName(QByteArray::fromStdString(r.Dir)),
                                             RefusalText(r));
      });
  refused.Heading = QStringLiteral("Корзины, которые не прошли проверку и не использованы:");
  // The order of this list is the order in the box, so failures come first and are the last to be
  // lost when the report is cut.
  for (TPart* part : {&failed, &trashed, &unstamped, &newer, &refused}) {
    if (part->Files > 0) parts.push_back(std::move(*part));
  }
  return parts;
}

QString Size(int64_t bytes, int64_t unit) {
  // Plain bytes are whole, so they get no decimal.
  if (unit == 1) return QString::number(bytes);
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  // The Russian locale is named explicitly, so the decimal comma does not depend on the machine:
  // 1536 bytes in units of 1024 give "1,5".
  return russian.toString(static_cast<double>(bytes) / static_cast<double>(unit), 'f', 1);
}

}  // namespace

QString FailureText(const TUpdateFailure& failure) {
  return OperationText(failure.Operation) + QStringLiteral(", ") +
         ReasonText(failure.Reason, failure.Error);
}

void SetFoldersNotEnteredAside(TTargetOutcome& outcome) {
  // std::erase_if returns how many entries it removed. The count is added to, not replaced, so a
  // second call finds nothing more to move and keeps the earlier figure.
  outcome.FoldersNotEntered += static_cast<int>(std::erase_if(
      outcome.Failures, [](const TUpdateFailure& f) { return IsFolderNotEntered(f.Reason); }));
}

TUpdateReport MakeUpdateReport(const std::vector<TTargetOutcome>& targets, int maxLines) {
  const std::vector<TPart> parts = ReportParts(targets);
  // Said once per pair, ahead of the files, and never cut.
  QStringList shifts;
  for (const TTargetOutcome& t : targets) {
    // An empty text means this target has no shift to tell of.
    if (const QString text = TimeShiftText(t.Notes.TimeShift, true); !text.isEmpty()) {
      shifts << QStringLiteral("В директории \"%1\": %2").arg(FromStd(t.TargetDir), text);
    }
  }
  if (parts.empty() && shifts.empty()) return {};
  TUpdateReport report;
  int files = 0;
  QStringList all = shifts;
  for (const TPart& part : parts) {
    files += part.Files;
    all << part.Heading << part.Lines;
  }
  // Only what is still in Failures makes this an error box; trashed, newer or refused entries
  // alone leave it a notice.
  report.Failed = std::any_of(targets.begin(), targets.end(),
                              [](const TTargetOutcome& t) { return !t.Failures.empty(); });
  // Quiet, last, and never cut.
  int folders = 0;
  for (const TTargetOutcome& t : targets) folders += t.FoldersNotEntered;
  // The text brings its own line break, because it is appended after the lines have been joined.
  const QString foldersLine = folders == 0
                                  ? QString()
                                  : QStringLiteral(
                                        "\nНе открывались папки (поддиректории в этом профиле не "
                                        "обновляются): %1.")
                                        .arg(folders);
  // Only file lines count against the limit; headings, directory lines and shift lines come on top
  // of it.
  if (files <= maxLines) {
    report.Text = all.join(QLatin1Char('\n')) + foldersLine;
    return report;
  }

  // The first maxLines file lines, each under its headings, then how many more.
  QStringList shown = shifts;
  int filesShown = 0;
  for (const TPart& part : parts) {
    // Checked before the heading is added, so no heading is left without files under it.
    if (filesShown == maxLines) break;
    shown << part.Heading;
    for (const QString& line : part.Lines) {
      const bool isFile = line.startsWith(QLatin1Char(' '));
      // The limit is tested on file lines only. With maxLines 12, a directory of 12 files and then
      // one of 3, the second directory's line is still added before its first file ends the loop.
      if (isFile && filesShown == maxLines) break;
      shown << line;
      filesShown += isFile ? 1 : 0;
    }
  }
  // A directory line whose files did not fit says nothing.
  if (!shown.last().startsWith(QLatin1Char(' '))) shown.removeLast();
  // The loop stopped at maxLines, so 15 files with a limit of 12 give "ещё" 3.
  shown << QStringLiteral("    ... и ещё %1; весь список — в подробностях.")
               .arg(FilesText(files - filesShown));
  report.Text = shown.join(QLatin1Char('\n')) + foldersLine;
  report.Details = all.join(QLatin1Char('\n')) + foldersLine;
  return report;
}

QString UpdateProgressText(const QString& action, int entry, int entries) {
  return QStringLiteral("%1 Директория %2 из %3").arg(action).arg(entry).arg(entries);
}

QString TimeLeftText(double seconds) {
  // From 57.5 s on, rounding to the nearest five would give 60 s, so the minutes take over there:
  // 57.4 s shows 55 с, 58 s shows 1 мин. Anything short shows at least 5 с, never 0.
  if (seconds < 57.5) {
    const int s = std::max(5, static_cast<int>(std::lround(seconds / 5)) * 5);
    return QStringLiteral("осталось около %1 с").arg(s);
  }
  // Rounded to whole minutes before the hours are split off, so 3599 s becomes 60 minutes and
  // shows as 1 ч, and 3900 s as 1 ч 5 мин.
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
  // The total alone picks the unit: 512 KiB done of 3 MiB reads "0,5 из 3,0 МБ".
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

QString UpdateDoneText(const TUpdateTotals& totals) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QString took;
  if (totals.Seconds < 60) {
    took = russian.toString(totals.Seconds, 'f', 1) + QStringLiteral(" с");
  } else {
    // Rounding comes before the split, so the seconds never read 60: 119.7 s becomes 120 and shows
    // as 2 мин 0 с.
    const long seconds = std::lround(totals.Seconds);
    took = QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60);
  }
  return QStringLiteral(
             "Обновление завершено: пар директорий %1, скопировано файлов %2 (%3), за %4")
      .arg(totals.Pairs)
      .arg(totals.Files)
      .arg(SizeText(totals.Bytes), took);
}

}  // namespace tarvel
