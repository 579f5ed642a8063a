#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/profile.h"
#include "sync/stamp.h"

namespace tarvel {

// FAT keeps wall-clock times with no zone: a disk written under one offset from UTC and read
// under another reads whole hours (or quarters) off, every file alike. Found from what the disk
// holds, the shift is taken back before times are compared.

// What a shift changed in the plans, and where it was seen.
struct TTimeShiftNote {
  // Seconds the disk's times read ahead of the times they were written with; 0: no shift seen,
  // the times compared as they read.
  int64_t DiskAhead = 0;
  // Files whose times read exactly the shift apart: the same file, left alone.
  int Unchanged = 0;
  // Files that went the way the shift says, against the times as they read (a replaced one
  // keeps its previous version in the trash).
  int Turned = 0;
  // Files that differ while their times read equal: which is newer cannot be told; kept, and
  // failures with kTimeShiftConflict.
  int Conflicts = 0;
};

// The shift as one directory's plan uses it (TPlanLevel::Shift).
struct TLevelShift {
  // Seconds the target's times read ahead of the source's for one moment; never 0.
  int64_t Seconds = 0;
  // Whether target entry t and source entry s hold the same bytes (both regular files of equal
  // size); asked only for files whose times read equal.
  std::function<bool(int t, int s)> SameContent;
  // Counted by the plans.
  TTimeShiftNote* Note = nullptr;
};

// How one pair of files compares under a shift.
enum class TShiftVerdict : uint8_t {
  kEqual,        // the same file
  kSourceNewer,  // to be replaced
  kTargetNewer,  // kept, the target's is newer
  kConflict,     // differ, and the times cannot say which is newer
};
struct TShiftJudgement {
  TShiftVerdict Verdict = TShiftVerdict::kEqual;
  // The shift decided against the times as they read: a replacement then keeps the previous
  // version whatever its time.
  bool Turned = false;
};
// Compares two regular files, target entry t and source entry s, under `shift`, at the DOS
// resolution, and counts the result in shift.Note. Equal only at the same size; where the
// times as read call the source's newer and the shift the target's, a conflict: a shift may
// cost a copy in the trash, never hold an edit back unsaid.
TShiftJudgement JudgeWithShift(const TDirEntry& te, const TDirEntry& se, int t, int s,
                               const TLevelShift& shift);

// The time a target file was changed, on the source's clock: taken back by the shift.
TDosTime TargetTimeOnSourceClock(const TDirEntry& te, const TLevelShift& shift);

// Seconds the stamp file's own time reads ahead of its "CopyTime" text (written at the same
// moment), rounded to a quarter of an hour; 0 when no shift shows or the stamp says nothing.
int64_t StampShift(const std::string& dir, const TTimeEnv& env);

// Both stamps of a pair, read once when an update or a preview starts and handed to whatever
// needs them.
struct TPairStamps {
  TStamp Source;
  TStamp Target;
  int64_t SourceShift = 0;  // StampShift of each
  int64_t TargetShift = 0;
};
TPairStamps ReadPairStamps(const TDirInfo& info, const TTimeEnv& env);

// The earliest moment the source's "CopyTime" can mean, for the rule that keeps the target's
// edits: its trusted value at `now` (TrustedCopyTime), taken back by its stamp file's own time
// where that reads a whole number of quarter hours earlier (a stamp written under another
// offset from UTC).
TDateTime EarliestCopyTime(const TPairStamps& stamps, TDateTime now);

// Whether two files hold the same bytes; a large file by its first and last MiB.
bool SameFileBytes(int dirA, const char* nameA, int dirB, const char* nameB, int64_t size);

// Finds the shift of one pair, directory by directory as the walk lists them, and hands each
// directory's plan what it has found so far. It looks only where times can have moved: a side
// on a file system that keeps wall-clock times (fs_times.h), or whose stamp shows a shift.
// It decides for a shift k only from files, after each directory: at least two of equal size and
// content read exactly k apart (the stamp never counts as one), more of those read alike than
// found to differ, and more files read k apart than read equal. Until then, and where it finds
// none, the times compare as they read.
class TShiftFinder {
 public:
  TShiftFinder(const TPairStamps& stamps, int targetFd, int sourceFd);

  // The shift for the plan of one directory, after its listings have told what they hold;
  // nullptr when none is known. Valid until the next call.
  TLevelShift* ForLevel(int targetFd, int sourceFd, const TDirListing& target,
                        const TDirListing& source, bool top);

  // What the plans made of the shift; DiskAhead 0 when none was found.
  const TTimeShiftNote& Note() const { return note_; }

 private:
  struct TEvidence {
    int Files = 0;  // of equal size, read exactly this far apart
    int Same = 0;   // of them, read and found equal
    int Differ = 0;
    int Read() const { return Same + Differ; }
  };
  void Feed(int targetFd, int sourceFd, const TDirListing& target, const TDirListing& source,
            bool top);
  bool Overwhelming() const;
  bool Decide();

  bool active_ = false;
  bool decided_ = false;
  // Which side's times moved, as far as the stamps and file systems tell: it only says which way
  // round the note names the shift.
  bool targetMoved_ = true;
  int equal_ = 0;  // files of equal size whose times read equal
  int reads_ = 0;
  std::map<int64_t, TEvidence> evidence_;
  TLevelShift level_;
  TTimeShiftNote note_;
};

}  // namespace tarvel
