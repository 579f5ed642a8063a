#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "sync/pair_update.h"

namespace tarvel {

// What one applied pending update has to tell: the files it could not bring up to date, the
// previous versions it put in the trash, the files the target holds newer, the trash
// directories it passed over.
struct TTargetOutcome {
  std::string TargetDir;
  std::vector<TUpdateFailure> Failures;
  TUpdateNotes Notes;
  // Folders left alone by the profile's choice (IsFolderNotEntered), taken out of Failures by
  // SetFoldersNotEnteredAside: they are not failures to the user.
  int FoldersNotEntered = 0;

  bool Empty() const {
    return Failures.empty() && Notes.Trashed.empty() && Notes.TargetNewer.empty() &&
           Notes.RefusedTrash.empty() && Notes.TimeShift.DiskAhead == 0 && FoldersNotEntered == 0;
  }
};

// What the box after an update says.
struct TUpdateReport {
  // Empty when there is nothing to report. Otherwise first, per target directory whose disk
  // read with a time shift, a line naming it (TimeShiftText); then up to five parts, each a
  // heading, then
  // per target directory its path in double quotes and one line per file: the files not
  // brought up to date, the replaced files whose previous version went to the trash (with where
  // it is now) as edited on both sides, the same for sources that carried no time of their last
  // update, the files kept because the target's copy is newer, and (one line each, counted as
  // files) the trash directories passed over and why. At most `maxLines` such lines in all; a
  // longer report is cut and says how many more.
  QString Text;
  // The whole report when Text had to leave some of it out; otherwise empty.
  QString Details;
  // Some file could not be brought up to date: the report is an error box, else a notice.
  bool Failed = false;
};

// The report ends with one line counting the folders not entered, when it says anything else;
// they alone make no report.
TUpdateReport MakeUpdateReport(const std::vector<TTargetOutcome>& targets, int maxLines = 12);

// Moves the failures that are only folders left alone (IsFolderNotEntered) out of
// outcome.Failures into outcome.FoldersNotEntered.
void SetFoldersNotEnteredAside(TTargetOutcome& outcome);

// The operation and the reason of one failure in the user's words, e.g. "замена, файл только
// для чтения". The one place where they become text.
QString FailureText(const TUpdateFailure& failure);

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

// What a whole update action did: the pairs brought up to date (stamped), the files it put
// in place and their bytes, and how long it took.
struct TUpdateTotals {
  int Pairs = 0;
  int Files = 0;
  int64_t Bytes = 0;
  double Seconds = 0;
  void Add(const TUpdateNotes& notes) {
    if (!notes.Stamped) return;
    ++Pairs;
    Files += notes.Copied;
    Bytes += notes.CopiedBytes;
  }
};

// "Обновление завершено: пар директорий 2, скопировано файлов 15 (3,4 МБ), за 1,2 с".
QString UpdateDoneText(const TUpdateTotals& totals);

}  // namespace tarvel
