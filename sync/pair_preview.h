#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/pair_plan.h"
#include "sync/pair_update.h"
#include "sync/profile.h"

namespace tarvel {

// What an update would do to one file.
enum class TPreviewAction : uint8_t {
  kCopy,                 // only the source has it
  kReplace,              // the source's is newer
  kReplaceKeepPrevious,  // the source's is newer, and the target's goes to the trash first
  kKeep,                 // the target's is newer: left as it is
  kRefuse,               // cannot be brought up to date (Reason says why); with subdirectories
                         // also a directory the update will not enter
};

// One file of a preview, kept whole: a tree's listings are gone once its walk has passed them.
struct TPreviewRow {
  // Inside the pair: the name at the top level, "sub/dir/name" below it; the target's spelling
  // where it has the file, else the source's.
  std::string Path;
  TPreviewAction Action = TPreviewAction::kCopy;
  TUpdateReason Reason = TUpdateReason::kSystem;  // for kRefuse
  TSysError Error;                                // for kRefuse, as TUpdateFailure's
  // Which sides have the entry as something other than a directory, and its size and times.
  bool InSource = false;
  bool InTarget = false;
  int64_t Size = 0;  // the source's
  TDateTime SourceTime = 0;
  TDateTime TargetTime = 0;
};

// An update's plan, file by file, as the update itself would make it (PlanDirPairUpdate on
// both listings and the source's "CopyTime", through the whole tree when info.SubDirs), without
// writing anything.
struct TPairPreview {
  TDirInfo Info;
  // In tree order (PreviewPathLess); files the update leaves alone as they are equal are not
  // listed.
  std::vector<TPreviewRow> Rows;
  // What the update would copy: new and replaced files, and their bytes.
  int CopyFiles = 0;
  int64_t CopyBytes = 0;
  // Asked to stop before the walk was done: the rows are those of the part walked.
  bool Stopped = false;
  // The shift found in the disk's times, and what it changed (time_shift.h).
  TTimeShiftNote TimeShift;
  // Entries the update would leave out (Info.Exclusions), none of them in Rows.
  TLeftOutCounts LeftOut;
  // Folders of the source left alone since the pair's subdirectories are not updated
  // (kSubDirsOff), not in Rows either: the profile's choice, not a failure.
  int FoldersNotEntered = 0;
};

// `stop`, when given, is looked at before each directory, from any thread; once it is true the
// walk ends.
TPairPreview PreviewDirPair(const TDirInfo& info, const TTimeEnv& env,
                            const std::atomic<bool>* stop = nullptr);

// Appends the rows of one directory's plan, their paths starting with `rel`, unsorted.
void AddPreviewRows(const std::string& rel, const TDirListing& target, const TDirListing& source,
                    const TPairPlan& plan, std::vector<TPreviewRow>& rows);

// The rows of the top level for two listings already made, sorted.
std::vector<TPreviewRow> PreviewRows(const TDirListing& target, const TDirListing& source,
                                     TDateTime sourceCopyTime);

// Byte order, but with "/" before every other character, so that a directory's rows come
// together right after it: "a/z" < "a-b" < "ab". Top-level names keep plain byte order.
bool PreviewPathLess(const std::string& a, const std::string& b);

}  // namespace tarvel
