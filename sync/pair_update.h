#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "platform/trash.h"
#include "sync/exclusions.h"
#include "sync/profile.h"
#include "sync/time_shift.h"
#include "sync/update_run.h"

namespace tarvel {

// What was being done to a file that an update could not bring up to date.
enum class TUpdateOperation : uint8_t {
  kReplace,     // a file of the target to be replaced
  kCopy,        // a file only the source has
  kFlush,       // copied, but the one flush to the disk at the end failed
  kReadSource,  // a directory of the source read, or an entry of it examined
  kReadTarget,  // the same in the target
};

// Why, when the errno value alone does not say it.
enum class TUpdateReason : uint8_t {
  kSystem,             // Error holds the system's answer
  kReadOnly,           // a read-only file of the target is never replaced
  kDirectory,          // a directory of the target stands in the file's place
  kSymbolicLink,       // the source's entry is a link, not followed
  kNotRegularFile,     // the source's entry is a FIFO, a device, a socket
  kTrash,              // the target's version could not be put in the trash (Error says why), so
                       // it was not replaced
  kNotDirectory,       // a file or a link of the target stands in a directory's place
  kOtherFileSystem,    // a directory on another file system, mounted inside the tree: not entered
  kTooDeep,            // a directory below the walk's depth bound: not entered
  kCaseClash,          // a new file whose name differs only by letter case from another of the
                       // target, which this disk cannot keep apart: not copied
  kSourceChanged,      // the source file changed while it was being copied: the copy is dropped
  kUnreadDirectory,    // the directory could not be opened or read to its end (Error says why):
                       // nothing in it was written, nothing below it entered
  kUnexamined,         // the entry could not be examined (Error says why): left as it is
  kSubDirsOff,         // a directory of the source, where the update leaves subdirectories alone
  kTimeShiftConflict,  // on a disk whose times moved, the two files differ while their times
                       // read equal: which is newer cannot be told, so the target's is kept
};

// A failure only by the profile's choice: a folder of the source left alone because the pair's
// subdirectories are not updated (kSubDirsOff). The update's result counts it, as for any
// directory; a window need not.
inline bool IsFolderNotEntered(TUpdateReason reason) {
  return reason == TUpdateReason::kSubDirsOff;
}

// A file that an update could not bring up to date, and why.
// Below the pair's top level, names carry their path inside the pair ("sub/dir/file").
struct TUpdateFailure {
  std::string Name;  // as the target has it for a replacement, as the source for a new file
  TUpdateOperation Operation = TUpdateOperation::kCopy;
  TUpdateReason Reason = TUpdateReason::kSystem;
  TSysError Error;  // for kSystem, kTrash, kUnreadDirectory and kUnexamined
};

// A replaced file whose previous version was changed after the source last received anything,
// so exists nowhere else: it went to the trash.
struct TKeptVersion {
  std::string Name;       // in the target
  std::string TrashPath;  // where the previous version now is
};

// What an update did that the user must hear of, besides its failures.
struct TUpdateNotes {
  std::vector<TKeptVersion> Trashed;
  // Files left as they were because the target's copy is newer than the source's: they reach
  // the other side only with an update the other way.
  std::vector<std::string> TargetNewer;
  // Trash directories that failed their checks and were passed over, for another one or for
  // none (then the files that needed them are failures with the reason kTrash).
  std::vector<TRefusedTrash> RefusedTrash;
  // The target got its stamp: the update is done, whatever failures it had. Without it (a
  // directory that could not be read, a stop) the pair is as pending as before.
  bool Stamped = false;
  // The source's stamp had no "CopyTime": every replaced file kept its previous version (in
  // Trashed), edited on both sides or not.
  bool SourceUnstamped = false;
  // The shift found in the disk's times and what it changed (time_shift.h).
  TTimeShiftNote TimeShift;
  // Entries the update left out (TDirInfo::Exclusions).
  TLeftOutCounts LeftOut;
  // Files put in place, new or replacing one, and their bytes; the stamp is not counted.
  int Copied = 0;
  int64_t CopiedBytes = 0;
};

// How deep below the pair's top level an update walks: each level holds two directories open.
// A directory deeper than this is a failure and is not entered.
inline constexpr int kMaxSubDirDepth = 200;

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
  // Asked before each file, between the pieces of a file, before each subdirectory and once
  // more before the stamp. Once it answers true the update stops: the file under way is
  // abandoned (its temporary removed, the old file as it was), nothing more is copied, made or
  // entered, the files already in place stay and are flushed, and the target gets no stamp.
  virtual bool StopRequested() { return false; }
};

// Brings TargetDir up to date from SourceDir as PlanDirPairUpdate decides, at the top level or
// (info.SubDirs) depth first through the source's tree, then stamps TargetDir.
// - A file is written beside the entry it replaces and renamed over it, so a failed copy leaves
//   the old file; a previous version to keep goes to the trash (trash.h) just before, and a file
//   whose previous version the trash cannot take is not replaced.
// - A directory of either side not opened or read whole is left untouched (a name missing from
//   a partial listing may still be on the disk) and named as "./" or "sub/dir/"; an entry not
//   examined is left alone, with any new entry that may be it. Either means no stamp.
// - Every copy is on the disk (one syncfs) before the stamp goes into place, once, at the end;
//   a source stamp to be copied becomes the new stamp with the two keys set.
// - Trees: links are not followed, no other file system is entered, a directory against a file
//   is a failure; directories are made as needed and get the source's time when changed; only
//   the top holds the stamp. Memory follows the widest directory, not the tree.
// - Afterwards, stopped or not, what a killed update left in the target's trash is cleared
//   (TTrash::Tidy): once per file system for `run`, else for this update alone.
// Returns true when every file to be replaced or added was. `failures` gets (appended) each one
// that was not, by its path inside the pair; `observer` hears of the plan (a read-only walk of
// the whole tree first) and of each file, and may stop the update, which then returns false;
// `notes` gets what the user must hear of. Throws EIniWriteError when the stamp cannot be
// written, and ESysError with the target's full path when the flush failed (each file placed is
// then a failure); `failures` and `notes` are filled either way. The current directory is not
// used.
bool UpdateDirPair(const TDirInfo& info, const TTimeEnv& env,
                   std::vector<TUpdateFailure>* failures = nullptr,
                   IUpdateObserver* observer = nullptr, TUpdateNotes* notes = nullptr,
                   TUpdateRun* run = nullptr);

}  // namespace tarvel
