#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "sync/pair_update.h"

namespace tarvel {

// The files of one applied pending update that were not brought up to date.
struct TTargetFailures {
  std::string TargetDir;
  std::vector<TUpdateFailure> Failures;
};

// What the error box after an update says.
struct TUpdateReport {
  // Empty when there is nothing to report. Otherwise a heading, then per target directory its
  // path in double quotes and one line per file, cut after `maxLines` such lines.
  QString Text;
  // The whole list when Text had to leave some of it out; otherwise empty.
  QString Details;
};

TUpdateReport MakeUpdateReport(const std::vector<TTargetFailures>& targets, int maxLines = 12);

// The status text of an update in progress: the action's own text, which entry of how many,
// then files and bytes done of the entry's total, and the time left when it is known.
QString UpdateProgressText(const QString& action, int entry, int entries, int filesDone, int files,
                           int64_t bytesDone, int64_t bytes,
                           std::optional<double> secondsLeft = std::nullopt);

// "осталось около 40 с", "осталось около 3 мин", "осталось около 1 ч 5 мин": rounded, since the
// figure is an estimate.
QString TimeLeftText(double seconds);

// The entry's figures before its plan is known.
QString UpdateProgressText(const QString& action, int entry, int entries);

}  // namespace tarvel
