#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/exclusions.h"
#include "sync/pair_update.h"
#include "sync/time_shift.h"

namespace tarvel {

// One file to put into the target: the source entry, and the target entry it replaces or -1
// for a new file. KeepPrevious: the target entry goes to the trash rather than being replaced
// outright.
struct TPlannedCopy {
  int Source;
  int Target;
  bool KeepPrevious = false;
};

// An entry left out of the update (exclusions.h), with the entry it pairs with on the other side
// (-1 for none), and what left it out: a pattern's index, or kAlwaysLeftAlone.
struct TLeftOut {
  int Source;
  int Target;
  int By;
};

struct TPairPlan {
  // Replacements in target-listing order, then new files in source-listing order.
  std::vector<TPlannedCopy> Copies;
  // With subdirectories: the directories to walk, those both sides have in target-listing
  // order, then those to be made (Target -1) in source-listing order.
  std::vector<TPlannedCopy> SubDirs;
  // Files of both sides where the target's is newer, in target-listing order (Source, Target).
  std::vector<TPlannedCopy> TargetNewer;
  // Cleared by an entry that had to be left alone: a directory, a read-only target file.
  bool Ok = true;
  // Those of them that are files.
  std::vector<TUpdateFailure> Failures;
  // Their entries, in the same order (Target -1 for a file only the source has).
  std::vector<TPlannedCopy> Refused;
  // Source entries left out, with the target's they pair with, in the order they were met.
  // Nothing else of the plan names them.
  std::vector<TLeftOut> LeftOut;
};

// True for a file a killed update can have left behind: a regular file whose name has the exact
// shape of our temporary names (temp_name.h). It is never treated as an entry; any other name,
// even one starting with the same prefix, is an ordinary entry on both sides.
bool IsLeftoverTemp(const TDirListing& listing, int index);

// Which directory of an update a plan is for.
struct TPlanLevel {
  // The update walks subdirectories: a directory of the source is paired with the target's of
  // the same name, or is to be made, rather than left alone; a directory against anything else
  // on the other side is a failure, whatever the times. Without it, a directory of the source
  // that is newer than the target's entry or that the target lacks is a failure (kSubDirsOff).
  // "." and ".." take no part either way: a directory's own time is kept at best.
  bool SubDirs = false;
  // The pair's own directory, where the stamp file lives. Below it a file of the stamp's name
  // is an ordinary file.
  bool Top = true;
  // The shift the disk's times read with, when one was found: files then compare with it
  // taken back (JudgeWithShift), and what it changed is counted in Shift->Note.
  TLevelShift* Shift = nullptr;
  // The patterns of the entries to leave out; with none, still the folders IsAlwaysLeftAlone
  // names.
  const TExclusions* Exclusions = nullptr;
  // The directory's path inside the pair ("" at the top, else ending in "/"), for the patterns
  // that name a path.
  std::string_view Rel;
};

// The source entry a target entry pairs with: the one of exactly its name, else the one whose
// name equals it without regard to case, when each side has just one name of that kind; -1
// for none. Names that differ only by case on a disk that keeps them apart stay apart.
int PairedSourceEntry(const TDirListing& target, int t, const TDirListing& source);

// Decides what an update does, without touching the disk. A source entry that is left out
// (LeftOutBy, of level.Exclusions), or whose paired target entry is, goes into LeftOut with that
// target entry and nowhere else: neither is copied, replaced, put in the trash or entered. The
// stamp file at the top is never left out. A target entry is replaced when the source entry it
// pairs with (PairedSourceEntry) is strictly newer, unless the target entry is read-only or a
// directory; a source entry is added when no target entry pairs with it. Times compare at their DOS
// resolution. A replaced file keeps its previous version when it may exist nowhere else: it was
// changed later than `sourceCopyTime` (the source's "CopyTime", when it last received anything;
// compared at the DOS resolution, the same time is not later), or the source has no "CopyTime" (0).
// The stamp file is never kept: it is ours and rewritten by every update. With level.Shift, two
// regular files compare by JudgeWithShift instead: read exactly the shift apart and of one size
// they are equal; a replacement that the shift decided against the times as they read keeps its
// previous version; the conflicts it names are kept and are failures (kTimeShiftConflict). A file
// then counts as changed after `sourceCopyTime` by its time as read or with the shift taken back.
TPairPlan PlanDirPairUpdate(const TDirListing& target, const TDirListing& source,
                            TDateTime sourceCopyTime, TPlanLevel level = {});

// True when a target file of time `targetTime` is to be kept under the rule above.
bool KeepsPreviousVersion(TDosTime targetTime, TDateTime sourceCopyTime);

}  // namespace tarvel
