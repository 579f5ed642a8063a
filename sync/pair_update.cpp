#include "sync/pair_update.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

#include "platform/dir_fd.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/paths.h"
#include "platform/sys_calls.h"
#include "platform/temp_name.h"
#include "platform/trash.h"
#include "sync/list_helper.h"
#include "sync/plan_walk.h"
#include "sync/stamp.h"

namespace tarvel {
namespace {

bool IsDir(const TDirEntry& e) {
  return S_ISDIR(e.Mode);
}

// Judged from the mode, as the system's own delete would judge a read-only file; the kernel's
// check does not apply to root.
bool IsReadOnly(const TDirEntry& e) {
  return (e.Mode & 0222) == 0;
}

// kSystem for a file that can be copied.
TUpdateReason NotCopyableReason(const TDirEntry& e) {
  if (S_ISLNK(e.Mode)) return TUpdateReason::kSymbolicLink;
  if (!S_ISREG(e.Mode)) return TUpdateReason::kNotRegularFile;
  return TUpdateReason::kSystem;
}

TUpdateFailure CopyFailure(std::string_view name, TUpdateOperation operation,
                           const TCopyStatus& status) {
  TUpdateReason reason = TUpdateReason::kSystem;
  if (status.PutAside) {
    reason = TUpdateReason::kTrash;
  } else if (status.Refusal == TCopyRefusal::kSymbolicLink) {
    reason = TUpdateReason::kSymbolicLink;
  } else if (status.Refusal == TCopyRefusal::kNotRegularFile) {
    reason = TUpdateReason::kNotRegularFile;
  } else if (status.Refusal == TCopyRefusal::kSourceChanged) {
    reason = TUpdateReason::kSourceChanged;
  }
  return {std::string(name), operation, reason, status.Error.Errno()};
}

// The previous version of a replaced file goes to the trash just before the new one takes its
// name, and comes back should that fail.
class TTrashAside : public IPutAside {
 public:
  TTrashAside(TTrash& trash, int dirFd, const std::string& dirPath, std::string_view name)
      : trash_(trash), dirFd_(dirFd), dirPath_(dirPath), name_(name) {}

  TSysError PutAside() override { return trash_.Put(dirFd_, dirPath_, name_, &placed_); }
  // Should even that fail, the previous version stays in the trash, and is told as there.
  void PutBack() override {
    if (trash_.TakeBack(placed_, dirFd_, name_).Ok()) placed_ = {};
  }
  const TTrashedFile& Placed() const { return placed_; }

 private:
  TTrash& trash_;
  const int dirFd_;
  const std::string& dirPath_;
  const std::string_view name_;
  TTrashedFile placed_;
};

bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

// Passes a copy's pieces on to the observer and its stop on to the copy.
class TPieceRelay : public ICopyProgress {
 public:
  explicit TPieceRelay(IUpdateObserver& observer) : observer_(observer) {}
  bool Piece(int64_t bytes) override {
    observer_.Progress(bytes);
    stopped_ = observer_.StopRequested();
    return !stopped_;
  }
  bool Stopped() const { return stopped_; }

 private:
  IUpdateObserver& observer_;
  bool stopped_ = false;
};

}  // namespace

int PairedSourceEntry(const TDirListing& target, int t, const TDirListing& source) {
  const std::string_view name = target.Name(t);
  if (const int s = source.IndexOfExact(name); s >= 0) return s;
  // "makefile" against "Makefile" and "MAKEFILE" could be either: pairing one would let a
  // rerun overwrite it with the other.
  const int s = source.IndexOf(name);
  if (s < 0 || !source.OnlyOfKind(s) || !target.OnlyOfKind(t)) return -1;
  return s;
}

bool IsLeftoverTemp(const TDirListing& listing, int index) {
  return S_ISREG(listing.Entry(index).Mode) && IsTempName(listing.Name(index));
}

bool KeepsPreviousVersion(TDosTime targetTime, TDateTime sourceCopyTime) {
  return sourceCopyTime == 0 || targetTime > DosTimeFromDateTime(sourceCopyTime);
}

TPairPlan PlanDirPairUpdate(const TDirListing& target, const TDirListing& source,
                            TDateTime sourceCopyTime, TPlanLevel level) {
  TPairPlan plan;
  // Source entries that some target entry pairs with.
  std::vector<bool> matched(source.Count(), false);
  // The stamp file is ours only at the pair's top.
  const auto isStamp = [&level](std::string_view name) {
    return level.Top && name == kStampFileName;
  };

  for (int t = 0; t < target.Count(); ++t) {
    if (IsLeftoverTemp(target, t)) continue;
    // A directory's own entries: its time is no file of the user's, and no update keeps it.
    if (IsDotEntry(target.Name(t))) continue;
    const int s = PairedSourceEntry(target, t, source);
    if (s < 0 || IsLeftoverTemp(source, s)) continue;
    matched[s] = true;
    const TDirEntry& te = target.Entry(t);
    const TDirEntry& se = source.Entry(s);
    if (level.SubDirs && (IsDir(te) || IsDir(se))) {
      if (IsDir(te) && IsDir(se)) {
        plan.SubDirs.push_back({s, t});
      } else {
        plan.Ok = false;
        if (IsDir(se)) {
          plan.Failures.push_back({std::string(target.Name(t)), TUpdateOperation::kCopy,
                                   TUpdateReason::kNotDirectory, 0});
        } else {
          plan.Failures.push_back({std::string(target.Name(t)), TUpdateOperation::kReplace,
                                   TUpdateReason::kDirectory, 0});
        }
        plan.Refused.push_back({s, t});
      }
      continue;
    }
    bool turned = false;
    if (level.Shift != nullptr && S_ISREG(te.Mode) && S_ISREG(se.Mode)) {
      if (isStamp(target.Name(t))) {
        // Ours and rewritten by every update: neither counted nor ever a conflict.
        if (se.MTimeSec - te.MTimeSec + level.Shift->Seconds <= 1) continue;
      } else {
        const TShiftJudgement j = JudgeWithShift(te, se, t, s, *level.Shift);
        if (j.Verdict == TShiftVerdict::kTargetNewer) plan.TargetNewer.push_back({s, t});
        if (j.Verdict == TShiftVerdict::kConflict) {
          plan.Ok = false;
          plan.Failures.push_back({std::string(target.Name(t)), TUpdateOperation::kReplace,
                                   TUpdateReason::kTimeShiftConflict, 0});
          plan.Refused.push_back({s, t});
        }
        if (j.Verdict != TShiftVerdict::kSourceNewer) continue;
        turned = j.Turned;
      }
    } else if (se.DosTime <= te.DosTime) {
      if (se.DosTime < te.DosTime && S_ISREG(te.Mode) && S_ISREG(se.Mode) &&
          !isStamp(target.Name(t))) {
        plan.TargetNewer.push_back({s, t});
      }
      continue;
    }
    // A directory cannot be put in a file's place or the other way round; "." and ".." fall
    // here too. Only a file of the source counts as one not brought up to date.
    TUpdateReason refusal = TUpdateReason::kSystem;
    if (IsDir(te)) {
      refusal = TUpdateReason::kDirectory;
    } else if (IsReadOnly(te)) {
      refusal = TUpdateReason::kReadOnly;
    } else if (!IsDir(se)) {
      refusal = NotCopyableReason(se);
      if (refusal == TUpdateReason::kSystem) {
        plan.Copies.push_back(
            {s, t,
             !isStamp(target.Name(t)) &&
                 (turned ||
                  KeepsPreviousVersion(TargetTimeOnSourceClock(te, level.Shift), sourceCopyTime))});
        continue;
      }
    }
    plan.Ok = false;
    if (IsDir(se)) {
      plan.Failures.push_back(
          {std::string(target.Name(t)), TUpdateOperation::kCopy, TUpdateReason::kSubDirsOff, 0});
      plan.Refused.push_back({s, t});
    } else if (refusal != TUpdateReason::kSystem) {
      plan.Failures.push_back(
          {std::string(target.Name(t)), TUpdateOperation::kReplace, refusal, 0});
      plan.Refused.push_back({s, t});
    }
  }

  for (int s = 0; s < source.Count(); ++s) {
    if (IsLeftoverTemp(source, s) || matched[s]) continue;
    const TDirEntry& se = source.Entry(s);
    if (IsDir(se)) {
      if (IsDotEntry(source.Name(s))) continue;
      if (!level.SubDirs) {
        plan.Ok = false;  // subdirectories are never created
        plan.Failures.push_back(
            {std::string(source.Name(s)), TUpdateOperation::kCopy, TUpdateReason::kSubDirsOff, 0});
        plan.Refused.push_back({s, -1});
      } else {
        plan.SubDirs.push_back({s, -1});
      }
    } else if (const TUpdateReason refusal = NotCopyableReason(se);
               refusal != TUpdateReason::kSystem) {
      plan.Ok = false;
      plan.Failures.push_back({std::string(source.Name(s)), TUpdateOperation::kCopy, refusal, 0});
      plan.Refused.push_back({s, -1});
    } else {
      plan.Copies.push_back({s, -1});
    }
  }
  return plan;
}

namespace {

// One side of a directory being walked.
struct TSide {
  int Fd;            // -1 when it could not be opened
  int Error;         // why not
  std::string Path;  // for the trash, which records where a file was, and the stamp
};

// A subdirectory to walk, kept once the listings it came from are gone.
struct TSubDir {
  std::string TargetName;  // as the target has it, or the source's for one to be made
  std::string SourceName;
  bool Exists;     // the target has it
  uint32_t Mode;   // the source's
  timespec MTime;  // the source's
};

// The walk of one update, directory by directory. The top level goes exactly as an update
// without subdirectories; below it, each level is planned and applied on its own.
class TUpdateWalk {
 public:
  TUpdateWalk(const TDirInfo& info, const TTimeEnv& env, std::vector<TUpdateFailure>& failed,
              IUpdateObserver* observer, TUpdateNotes* notes)
      : info_(info),
        env_(env),
        failed_(failed),
        observer_(observer),
        notes_(notes),
        // What the source last received: it tells which target files may hold edits found
        // nowhere else.
        sourceCopyTime_(TrustedCopyTime(info.SourceDir, env)) {}

  // Brings the directory up to date, then its subdirectories; true when something in the
  // target directory itself changed (an entry placed, made or removed).
  bool Level(const TSide& target, const TSide& source, const std::string& rel, int depth);

  TDateTime SourceCopyTime() const { return sourceCopyTime_; }
  // The trash directories passed over, for the report.
  void NoteRefusedTrash(TUpdateNotes& notes) const {
    if (!trash_) return;
    notes.RefusedTrash.insert(notes.RefusedTrash.end(), trash_->Refused().begin(),
                              trash_->Refused().end());
  }

  // The target's and the source's file systems: the walk stays on them.
  dev_t TargetDev = 0;
  dev_t SourceDev = 0;
  bool Ok = true;
  // Something was placed or made: the flush has work.
  bool AnyTried = false;
  // What a failed flush names: files of the top level, or directories when walking the tree.
  std::vector<std::string> Placed;
  // The source's stamp, when it is to replace the target's (see UpdateDirPair).
  std::string StampFrom;
  std::string StampName;
  std::optional<TUpdateOperation> StampOperation;
  // The observer asked the walk to stop: nothing more is copied, made or entered.
  bool Stopped = false;
  // A directory could not be read whole: the update is not done, and the target gets no stamp.
  bool Unread = false;
  // Finds the shift of the disk's times, once both directories are open.
  std::optional<TShiftFinder> Shifts;

 private:
  void Fail(std::string name, TUpdateOperation operation, TUpdateReason reason, int error = 0) {
    Ok = false;
    failed_.push_back({std::move(name), operation, reason, error});
  }
  // Opens a subdirectory of `dirFd` as the walk enters it; -1 with the failure recorded.
  int OpenSubDir(int dirFd, const std::string& name, dev_t dev, const std::string& rel,
                 TUpdateOperation operation);
  void Descend(const TSide& target, const TSide& source, const TSubDir& dir, const std::string& rel,
               int depth, bool& changed);

  const TDirInfo& info_;
  const TTimeEnv& env_;
  std::vector<TUpdateFailure>& failed_;
  IUpdateObserver* const observer_;
  TUpdateNotes* const notes_;
  const TDateTime sourceCopyTime_;
  TCopier copier_;
  // Made at the first file that needs it: most updates never do.
  std::optional<TTrash> trash_;
  TListHelper lister_;
};

bool TUpdateWalk::Level(const TSide& target, const TSide& source, const std::string& rel,
                        int depth) {
  bool changed = false;
  // Without subdirectories the plan is told here; a level that goes no further plans nothing.
  const auto planNothing = [&] {
    if (observer_ != nullptr && !info_.SubDirs) observer_->Planned(0, 0);
  };
  // A side that cannot be opened has no listing to go by (only the top can be such).
  if (source.Fd < 0 || target.Fd < 0) {
    planNothing();
    Unread = true;
    if (source.Fd < 0) {
      Fail(DirFailureName(rel), TUpdateOperation::kReadSource, TUpdateReason::kUnreadDirectory,
           source.Error);
    }
    if (target.Fd < 0) {
      Fail(DirFailureName(rel), TUpdateOperation::kReadTarget, TUpdateReason::kUnreadDirectory,
           target.Error);
    }
    return changed;
  }
  std::vector<TSubDir> subDirs;
  {
    TDirListing sourceList;
    TDirListing targetList;
    // Examining every entry is most of the work on a large directory and waits on the kernel
    // alone; the two sides are listed side by side. Nothing else is shared with the helper.
    const bool helped = lister_.Start(source.Fd);
    targetList = ListSide(target.Fd);
    sourceList = helped ? lister_.Take() : ListSide(source.Fd);

    const bool tree = info_.SubDirs;
    TLevelShift* const shift =
        Shifts ? Shifts->ForLevel(target.Fd, source.Fd, targetList, sourceList, depth == 0)
               : nullptr;
    TLevelPlan level =
        PlanLevel(rel, targetList, sourceList, sourceCopyTime_, {tree, depth == 0, shift});
    for (TUpdateFailure& f : level.Unread) {
      Ok = false;
      failed_.push_back(std::move(f));
    }
    if (!level.Complete) {
      planNothing();
      Unread = true;
      return changed;
    }
    // Ours alone, and only where the listing can be trusted.
    for (int t = 0; t < targetList.Count(); ++t) {
      if (IsLeftoverTemp(targetList, t) &&
          sys::Calls().UnlinkAt(target.Fd, targetList.NameCStr(t), 0) == 0) {
        changed = true;
      }
    }
    TPairPlan& plan = level.Plan;
    if (!plan.Ok) Ok = false;
    for (TUpdateFailure& f : plan.Failures) {
      f.Name.insert(0, rel);
      failed_.push_back(std::move(f));
    }
    if (notes_ != nullptr) {
      for (const TPlannedCopy& c : plan.TargetNewer) {
        notes_->TargetNewer.push_back(rel + std::string(targetList.Name(c.Target)));
      }
    }
    if (observer_ != nullptr && !tree) {
      int64_t bytes = 0;
      for (const TPlannedCopy& c : plan.Copies) bytes += sourceList.Entry(c.Source).Size;
      observer_->Planned(static_cast<int>(plan.Copies.size()), bytes);
    }

    bool anyPlaced = false;
    for (const TPlannedCopy& c : plan.Copies) {
      if (observer_ != nullptr && observer_->StopRequested()) {
        Stopped = true;
        break;
      }
      const std::string_view name =
          c.Target >= 0 ? targetList.Name(c.Target) : sourceList.Name(c.Source);
      const TUpdateOperation operation =
          c.Target >= 0 ? TUpdateOperation::kReplace : TUpdateOperation::kCopy;
      const TDirEntry& se = sourceList.Entry(c.Source);
      if (depth == 0 && name == kStampFileName) {
        StampFrom = JoinPath(source.Path, sourceList.Name(c.Source));
        StampName = name;
        StampOperation = operation;
        if (observer_ != nullptr) observer_->FileDone(se.Size);
        continue;
      }
      const TCopySource from{source.Fd, sourceList.NameCStr(c.Source), se.Mode, se.Size,
                             timespec{se.MTimeSec, se.MTimeNsec}};
      AnyTried = true;
      changed = true;
      std::optional<TTrashAside> aside;
      if (c.KeepPrevious) {
        if (!trash_) trash_.emplace(HomeTrashDir(), env_.Now);
        aside.emplace(*trash_, target.Fd, target.Path, name);
      }
      std::optional<TPieceRelay> relay;
      if (observer_ != nullptr) relay.emplace(*observer_);
      const TCopyStatus status = copier_.Copy(
          from,
          TCopyTarget{target.Fd,
                      c.Target >= 0 ? targetList.NameCStr(c.Target) : sourceList.NameCStr(c.Source),
                      c.Target >= 0, aside ? &*aside : nullptr},
          relay ? &*relay : nullptr);
      if (aside && !aside->Placed().FilesPath.empty() && notes_ != nullptr) {
        notes_->Trashed.push_back({rel + std::string(name), aside->Placed().FilesPath});
      }
      if (relay && relay->Stopped() && status.Error.Errno() == ECANCELED) {
        Stopped = true;
        break;
      }
      if (status.Ok()) {
        if (!tree) Placed.emplace_back(name);
        anyPlaced = true;
      } else {
        Ok = false;
        failed_.push_back(CopyFailure(rel + std::string(name), operation, status));
        // A disk that folds case takes "Makefile" for the "makefile" already there.
        if (c.Target < 0 && status.Error.Errno() == EEXIST &&
            (!sourceList.OnlyOfKind(c.Source) || targetList.IndexOf(name) >= 0)) {
          failed_.back().Reason = TUpdateReason::kCaseClash;
        }
      }
      if (observer_ != nullptr) observer_->FileDone(se.Size);
    }
    if (tree && anyPlaced) Placed.push_back(rel.empty() ? std::string("./") : rel);
    if (Stopped) return changed;

    // Only the names go on down: the listings are let go before the walk descends.
    subDirs.reserve(plan.SubDirs.size());
    for (const TPlannedCopy& d : plan.SubDirs) {
      const TDirEntry& se = sourceList.Entry(d.Source);
      subDirs.push_back(
          {std::string(d.Target >= 0 ? targetList.Name(d.Target) : sourceList.Name(d.Source)),
           std::string(sourceList.Name(d.Source)), d.Target >= 0, se.Mode,
           timespec{se.MTimeSec, se.MTimeNsec}});
    }
  }
  for (const TSubDir& dir : subDirs) {
    if (Stopped) break;
    Descend(target, source, dir, rel, depth, changed);
  }
  return changed;
}

int TUpdateWalk::OpenSubDir(int dirFd, const std::string& name, dev_t dev, const std::string& rel,
                            TUpdateOperation operation) {
  const TOpenedDir dir = OpenSubDirOn(dirFd, name.c_str(), dev);
  if (dir.Fd < 0) Fail(rel + name, operation, dir.Reason, dir.Error);
  return dir.Fd;
}

void TUpdateWalk::Descend(const TSide& target, const TSide& source, const TSubDir& dir,
                          const std::string& rel, int depth, bool& changed) {
  const TUpdateOperation operation =
      dir.Exists ? TUpdateOperation::kReplace : TUpdateOperation::kCopy;
  if (observer_ != nullptr && observer_->StopRequested()) {
    Stopped = true;
    return;
  }
  if (depth + 1 > kMaxSubDirDepth) {
    Fail(rel + dir.TargetName, operation, TUpdateReason::kTooDeep);
    return;
  }
  const TDirFd sourceFd(OpenSubDir(source.Fd, dir.SourceName, SourceDev, rel, operation));
  if (sourceFd.Get() < 0) return;
  bool made = false;
  if (!dir.Exists) {
    // Writable for us whatever the source's bits say, or its contents could not go in.
    AnyTried = true;
    if (sys::Calls().MkdirAt(target.Fd, dir.TargetName.c_str(), (dir.Mode & 07777) | S_IRWXU) ==
        0) {
      made = true;
      changed = true;
    } else if (errno != EEXIST) {
      Fail(rel + dir.TargetName, operation, TUpdateReason::kSystem, errno);
      return;
    }
  }
  const TDirFd targetFd(OpenSubDir(target.Fd, dir.TargetName, TargetDev, rel, operation));
  if (targetFd.Get() < 0) return;
  const std::string inner = rel + dir.TargetName + "/";
  const bool changedInside =
      Level(TSide{targetFd.Get(), 0, JoinPath(target.Path, dir.TargetName)},
            TSide{sourceFd.Get(), 0, JoinPath(source.Path, dir.SourceName)}, inner, depth + 1);
  if (made || changedInside) {
    // Best effort, as with a file's permission bits: the time of a directory decides nothing.
    const timespec times[2] = {{0, UTIME_NOW}, dir.MTime};
    sys::Calls().Futimens(targetFd.Get(), times);
  }
}

// The files and bytes a walk would copy, told before the first of them.
class TCopyCounter : public IPlanVisitor {
 public:
  explicit TCopyCounter(IUpdateObserver& observer) : observer_(observer) {}
  void Level(const std::string&, const TDirListing&, const TDirListing& source,
             const TPairPlan& plan) override {
    Files += static_cast<int>(plan.Copies.size());
    for (const TPlannedCopy& c : plan.Copies) Bytes += source.Entry(c.Source).Size;
  }
  bool StopRequested() override { return observer_.StopRequested(); }

  int Files = 0;
  int64_t Bytes = 0;

 private:
  IUpdateObserver& observer_;
};

}  // namespace

bool UpdateDirPair(const TDirInfo& info, const TTimeEnv& env, std::vector<TUpdateFailure>* failures,
                   IUpdateObserver* observer, TUpdateNotes* notes) {
  std::vector<TUpdateFailure> ownFailures;
  std::vector<TUpdateFailure>& failed = failures != nullptr ? *failures : ownFailures;
  TUpdateWalk walk(info, env, failed, observer, notes);
  if (notes != nullptr && walk.SourceCopyTime() == 0) notes->SourceUnstamped = true;
  bool flushFailed = false;
  {
    const TDirFd targetDir(info.TargetDir);
    const TDirFd sourceDir(info.SourceDir);
    walk.TargetDev = DeviceOf(targetDir.Get());
    walk.SourceDev = DeviceOf(sourceDir.Get());
    if (targetDir.Get() >= 0 && sourceDir.Get() >= 0) {
      walk.Shifts.emplace(info, env, targetDir.Get(), sourceDir.Get());
    }
    if (info.SubDirs && observer != nullptr) {
      TCopyCounter counter(*observer);
      if (sourceDir.Get() >= 0 && targetDir.Get() >= 0) {
        TShiftFinder shifts(info, env, targetDir.Get(), sourceDir.Get());
        walk.Stopped = !WalkPairPlans(targetDir.Get(), sourceDir.Get(), walk.SourceCopyTime(), true,
                                      counter, &shifts);
      }
      observer->Planned(counter.Files, counter.Bytes);
    }
    if (!walk.Stopped)
      walk.Level(TSide{targetDir.Get(), targetDir.Error(), info.TargetDir},
                 TSide{sourceDir.Get(), sourceDir.Error(), info.SourceDir}, "", 0);
    if (notes != nullptr) walk.NoteRefusedTrash(*notes);
    if (notes != nullptr && walk.Shifts) notes->TimeShift = walk.Shifts->Note();

    // One pass for all the copies, data and renames alike, before the stamp may say they are
    // there: syncfs writes every dirty inode of the target's file system, directories included,
    // and waits for them. A stopped update flushes what it put in place all the same, and only
    // that: stopped before any file was placed, it has nothing worth the wait.
    const bool flush = walk.AnyTried && !(walk.Stopped && walk.Placed.empty());
    if (flush && observer != nullptr) observer->Flushing();
    const int flushError = flush && sys::Calls().Syncfs(targetDir.Get()) != 0 ? errno : 0;
    if (flushError != 0) {
      walk.Ok = false;
      flushFailed = true;
      for (std::string& name : walk.Placed) {
        failed.push_back(
            {std::move(name), TUpdateOperation::kFlush, TUpdateReason::kSystem, flushError});
      }
    }
  }
  if (!walk.Stopped && observer != nullptr) walk.Stopped = observer->StopRequested();
  if (walk.Stopped || walk.Unread) return false;
  if (flushFailed) throw EIniWriteError(AbsolutePath(StampPath(info.TargetDir)));
  const auto stamped = [notes] {
    if (notes != nullptr) notes->Stamped = true;
  };
  if (walk.StampOperation) {
    const int err = StampDirectoryFrom(info, env, walk.StampFrom);
    if (err == 0) {
      stamped();
      return walk.Ok;
    }
    // The source's stamp could not be read: the target keeps its own, stamped as usual.
    walk.Ok = false;
    failed.push_back({walk.StampName, *walk.StampOperation, TUpdateReason::kSystem, err});
  }
  StampDirectory(info, env);
  stamped();
  return walk.Ok;
}

}  // namespace tarvel
