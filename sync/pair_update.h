#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/profile.h"

namespace tarvel {

// A file that an update could not bring up to date, and why.
struct TUpdateFailure {
  std::string Name;       // as the target has it for a replacement, as the source for a new file
  std::string Operation;  // "replace", "copy" or "flush"
  std::string Reason;     // the system's text, or a short one such as "read-only file"
};

// One file to put into the target: the source entry, and the target entry it replaces or -1
// for a new file.
struct TPlannedCopy {
  int Source;
  int Target;
};

struct TPairPlan {
  // Replacements in target-listing order, then new files in source-listing order.
  std::vector<TPlannedCopy> Copies;
  // Cleared by an entry that had to be left alone: a directory, a read-only target file.
  bool Ok = true;
  // Those of them that are files.
  std::vector<TUpdateFailure> Failures;
};

// True for a file a killed update can have left behind: a regular file whose name has the exact
// shape of our temporary names (temp_name.h). It is never treated as an entry; any other name,
// even one starting with the same prefix, is an ordinary entry on both sides.
bool IsLeftoverTemp(const TDirListing& listing, int index);

// Decides what an update does, without touching the disk. A target entry is replaced when the
// first source entry of the same name (without regard to case) is strictly newer, unless the
// target entry is read-only or a directory; a source entry is added when no target entry has
// its name. Times compare at their DOS resolution.
TPairPlan PlanDirPairUpdate(const TDirListing& target, const TDirListing& source);

// Told how an update goes, on the calling thread, so that a window can show it, and asked
// whether to stop. An update without one pays a null test per file.
class IUpdateObserver {
 public:
  virtual ~IUpdateObserver() = default;
  // The files the update will put into the target and their size in bytes, before any of them.
  virtual void Planned(int files, int64_t bytes) = 0;
  // One of them is done, copied or not; `bytes` is its whole size, whatever Progress told.
  virtual void FileDone(int64_t bytes) = 0;
  // `bytes` more of the file under way are written: at every piece of a few MiB, and at least
  // once for every file with data.
  virtual void Progress(int64_t bytes) { (void)bytes; }
  // The files are done and are being flushed to the disk, which can take a while.
  virtual void Flushing() {}
  // Asked before each file, between the pieces of a file and once more before the stamp. Once
  // it answers true the update stops: the file under way is abandoned (its temporary removed,
  // the old file as it was), nothing more is copied, the files already in place stay and are
  // flushed, and the target gets no stamp.
  virtual bool StopRequested() { return false; }
};

// Brings TargetDir up to date from SourceDir at the top level, then stamps TargetDir. A
// replaced file keeps the target entry's name; it is written beside the old one and renamed
// over it, so a failed copy leaves the old file as it was. Leftover temporary files of a
// killed update are removed first. Every copy is on the disk before the stamp is written. The
// target's stamp goes into place once, at the end: when the source's stamp file is to replace
// the target's (or to be added), the new stamp is made from it with the two keys set.
// Returns true when every file that had to be replaced or added was; each file that was not
// goes to `failures` (appended) when given; `observer`, when given, hears of the plan and of
// each file, and may stop the update, which then returns false with the file it abandoned
// named nowhere. Throws EIniWriteError when the stamp cannot be written, and also (with the
// stamp's full path) when the copies could not be flushed, since stamping then would claim
// data the disk may not hold; `failures` is filled either way. The process's current directory
// is not used or changed.
bool UpdateDirPair(const TDirInfo& info, const TTimeEnv& env,
                   std::vector<TUpdateFailure>* failures = nullptr,
                   IUpdateObserver* observer = nullptr);

}  // namespace tarvel
