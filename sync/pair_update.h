#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "platform/trash.h"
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

// Brings TargetDir up to date from SourceDir at the top level (with info.SubDirs, in the whole
// tree: see below), then stamps TargetDir. A
// replaced file keeps the target entry's name; it is written beside the old one and renamed
// over it, so a failed copy leaves the old file as it was. A replaced file that keeps its
// previous version (PlanDirPairUpdate) is written beside it as well; then the previous version
// goes to the trash of its file system (trash.h) and the new one takes its name; when the trash
// cannot take it, the file is not replaced and is a failure. Leftover temporary files of a
// killed update are removed first. Every copy is on the disk before the stamp is written. The
// target's stamp goes into place once, at the end: when the source's stamp file is to replace
// the target's (or to be added), the new stamp is made from it with the two keys set.
// A directory of either side that cannot be opened or read to its end leaves that directory
// untouched: a name missing from a partial listing may be on the disk all the same, so nothing
// in it is written and nothing below it entered; the failure names the directory ("./" for the
// top, else its path with a "/" at the end), and the target gets no stamp. An entry that cannot
// be examined is a failure and is left alone, as is a new entry of the other side that may be
// it (the same name without regard to case). What an update killed while it put a file in the
// trash left there is cleared after the walk, stopped or not, in the trash of the target's file
// system when that is there already and passes its checks (TTrash::Tidy), though this update
// put nothing there: through `run`, once per file system for a run of updates; without one, for
// this update alone.
// Returns true when every file that had to be replaced or added was; each file that was not
// goes to `failures` (appended) when given; `observer`, when given, hears of the plan and of
// each file, and may stop the update, which then returns false with the file it abandoned
// named nowhere; `notes`, when given, gets (appended) the previous versions put in the trash and
// the files the target holds newer, whether the target was stamped, and the shift found in the
// disk's times (TShiftFinder, as the preview finds it) with what it changed. Throws
// EIniWriteError when the stamp cannot be written, and ESysError (with the target's full path)
// when the copies could not be flushed, since stamping then would claim data the disk may not
// hold; `failures` and `notes` are filled either way. The process's current directory is not used
// or changed.
//
// With info.SubDirs the same holds in every directory of the source's tree, walked depth
// first: each subdirectory of the source goes into the target's of the same name (matched as
// files are), which is made when missing, and gets the source's modification time once its
// contents are in place, when the walk made or changed it. Links are not followed, no other
// file system mounted inside either tree is entered, and a directory against a file is a
// failure, not entered. Only the top holds the stamp; below it a file of the stamp's name is
// kept in the trash like any other. The observer hears of the whole tree's plan first (a walk
// that only reads) and of each file as it goes. Memory follows the widest directory, not the
// tree: one directory's listings at a time, and along the path the names of subdirectories
// still to walk. Failures and notes name files by their path inside the pair; a failed flush
// names each directory that received files, with a "/" at the end ("./" for the top).
bool UpdateDirPair(const TDirInfo& info, const TTimeEnv& env,
                   std::vector<TUpdateFailure>* failures = nullptr,
                   IUpdateObserver* observer = nullptr, TUpdateNotes* notes = nullptr,
                   TUpdateRun* run = nullptr);

}  // namespace tarvel
