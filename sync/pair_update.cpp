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
#include "platform/fs_modes.h"
#include "platform/paths.h"
#include "platform/sys_calls.h"
#include "platform/trash.h"
#include "platform/unique_fd.h"
#include "sync/list_helper.h"
#include "sync/pair_plan.h"
#include "sync/plan_walk.h"
#include "sync/stamp.h"

namespace tarvel {
namespace {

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
  return {std::string(name), operation, reason, status.Error};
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

// One side of a directory being walked.
struct TSide {
  int Fd;            // -1 when it could not be opened
  TSysError Error;   // why not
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

// A level under way: its two sides, open, and its path inside the pair ("" at the top).
struct TLevelAt {
  const TSide& Target;
  const TSide& Source;
  const std::string& Rel;
  int Depth;
};

// Both listings of a level, held only while its files are done.
struct TListings {
  TDirListing Target;
  TDirListing Source;
};

// How one planned file went.
enum class TFileOutcome : uint8_t { kPlaced, kFailed, kStopped };

TUpdateOperation OperationOn(bool targetHas) {
  return targetHas ? TUpdateOperation::kReplace : TUpdateOperation::kCopy;
}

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
        stamps_(ReadPairStamps(info, env)),
        // What the source last received: it tells which target files may hold edits found
        // nowhere else.
        sourceCopyTime_(EarliestCopyTime(stamps_, env.Now())) {}

  // Brings the directory up to date, then its subdirectories; true when something in the
  // target directory itself changed (an entry placed, made or removed).
  bool Level(const TSide& target, const TSide& source, const std::string& rel, int depth);

  TDateTime SourceCopyTime() const { return sourceCopyTime_; }
  const TPairStamps& Stamps() const { return stamps_; }
  // The copier's own flush, if one is under way, ends before the update's.
  void AwaitCopierFlush() { copier_.AwaitFlush(); }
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
  // Whether the source's permission bits say anything (fs_modes.h); set before the walk.
  bool SourceModes = true;
  void SourceModesMeanNothing() {
    SourceModes = false;
    copier_.SourceModesMeanNothing();
  }

 private:
  void Fail(std::string name, TUpdateOperation operation, TUpdateReason reason,
            TSysError error = {}) {
    Ok = false;
    failed_.push_back({std::move(name), operation, reason, error});
  }
  // Asks the observer whether to stop, and stops the walk when it says so.
  bool StopAsked();
  // Without subdirectories the plan is told at the level; one that goes no further plans nothing.
  void PlanNothing() {
    if (observer_ != nullptr && !info_.SubDirs) observer_->Planned(0, 0);
  }
  // False, with a failure for each side that could not be opened: there is no listing to go by.
  bool BothOpen(const TSide& target, const TSide& source, const std::string& rel);
  // Puts the level's files in place; true when something in the target directory changed.
  // `subDirs` gets the subdirectories to walk: none when the level was not read whole or the
  // walk stopped. The listings are let go on return, before the walk descends.
  bool Files(const TLevelAt& at, std::vector<TSubDir>& subDirs);
  // Lists both sides side by side and plans the level; parts that could not be read are
  // failures.
  TLevelPlan ListAndPlan(const TLevelAt& at, TListings& lists);
  // Records the plan's failures and the files the target holds newer, and tells the plan.
  void TakePlan(const TLevelAt& at, TPairPlan& plan, const TListings& lists);
  // Copies the plan's files until done or stopped; true when any was tried.
  bool CopyFiles(const TLevelAt& at, const TPairPlan& plan, const TListings& lists);
  TFileOutcome CopyFile(const TLevelAt& at, const TPlannedCopy& c, std::string_view name,
                        const TListings& lists);
  void FailCopy(const TLevelAt& at, const TPlannedCopy& c, std::string_view name,
                const TCopyStatus& status, const TListings& lists);
  // Opens a subdirectory of `dirFd` as the walk enters it; none with the failure recorded.
  TUniqueFd OpenSubDir(int dirFd, const std::string& name, dev_t dev, const std::string& rel,
                       TUpdateOperation operation);
  void Descend(const TSide& target, const TSide& source, const TSubDir& dir, const std::string& rel,
               int depth, bool& changed);

  const TDirInfo& info_;
  const TTimeEnv& env_;
  std::vector<TUpdateFailure>& failed_;
  IUpdateObserver* const observer_;
  TUpdateNotes* const notes_;
  // Both stamps as the update started, read once.
  const TPairStamps stamps_;
  const TDateTime sourceCopyTime_;
  TCopier copier_;
  // Made at the first file that needs it: most updates never do.
  std::optional<TTrash> trash_;
  TListHelper lister_;
};

bool TUpdateWalk::Level(const TSide& target, const TSide& source, const std::string& rel,
                        int depth) {
  // Only the top can be such.
  if (!BothOpen(target, source, rel)) return false;
  std::vector<TSubDir> subDirs;
  bool changed = Files(TLevelAt{target, source, rel, depth}, subDirs);
  for (const TSubDir& dir : subDirs) {
    if (Stopped) break;
    Descend(target, source, dir, rel, depth, changed);
  }
  return changed;
}

bool TUpdateWalk::StopAsked() {
  if (observer_ == nullptr || !observer_->StopRequested()) return false;
  Stopped = true;
  return true;
}

bool TUpdateWalk::BothOpen(const TSide& target, const TSide& source, const std::string& rel) {
  if (source.Fd >= 0 && target.Fd >= 0) return true;
  PlanNothing();
  Unread = true;
  if (source.Fd < 0) {
    Fail(DirFailureName(rel), TUpdateOperation::kReadSource, TUpdateReason::kUnreadDirectory,
         source.Error);
  }
  if (target.Fd < 0) {
    Fail(DirFailureName(rel), TUpdateOperation::kReadTarget, TUpdateReason::kUnreadDirectory,
         target.Error);
  }
  return false;
}

bool TUpdateWalk::Files(const TLevelAt& at, std::vector<TSubDir>& subDirs) {
  TListings lists;
  TLevelPlan level = ListAndPlan(at, lists);
  if (!level.Complete) {
    PlanNothing();
    Unread = true;
    return false;
  }
  bool changed = false;
  // Ours alone, and only where the listing can be trusted.
  for (int t = 0; t < lists.Target.Count(); ++t) {
    if (IsLeftoverTemp(lists.Target, t) &&
        sys::Calls().UnlinkAt(at.Target.Fd, lists.Target.NameCStr(t), 0) == 0) {
      changed = true;
    }
  }
  TPairPlan& plan = level.Plan;
  TakePlan(at, plan, lists);
  if (CopyFiles(at, plan, lists)) changed = true;
  if (Stopped) return changed;

  subDirs.reserve(plan.SubDirs.size());
  for (const TPlannedCopy& d : plan.SubDirs) {
    const TDirEntry& se = lists.Source.Entry(d.Source);
    subDirs.push_back(
        {std::string(d.Target >= 0 ? lists.Target.Name(d.Target) : lists.Source.Name(d.Source)),
         std::string(lists.Source.Name(d.Source)), d.Target >= 0, se.Mode,
         timespec{se.MTimeSec, se.MTimeNsec}});
  }
  return changed;
}

TLevelPlan TUpdateWalk::ListAndPlan(const TLevelAt& at, TListings& lists) {
  // Examining every entry is most of the work on a large directory and waits on the kernel
  // alone; the two sides are listed side by side. Nothing else is shared with the helper.
  const bool helped = lister_.Start(at.Source.Fd);
  lists.Target = ListSide(at.Target.Fd);
  lists.Source = helped ? lister_.Take() : ListSide(at.Source.Fd);

  const bool top = at.Depth == 0;
  TLevelShift* const shift =
      Shifts ? Shifts->ForLevel(at.Target.Fd, at.Source.Fd, lists.Target, lists.Source, top)
             : nullptr;
  TLevelPlan level = PlanLevel(at.Rel, lists.Target, lists.Source, sourceCopyTime_,
                               {info_.SubDirs, top, shift, info_.Exclusions.get(), {}});
  for (TUpdateFailure& f : level.Unread) {
    Ok = false;
    failed_.push_back(std::move(f));
  }
  return level;
}

void TUpdateWalk::TakePlan(const TLevelAt& at, TPairPlan& plan, const TListings& lists) {
  if (!plan.Ok) Ok = false;
  for (TUpdateFailure& f : plan.Failures) {
    f.Name.insert(0, at.Rel);
    failed_.push_back(std::move(f));
  }
  if (notes_ != nullptr) {
    for (const TLeftOut& l : plan.LeftOut) notes_->LeftOut.Add(l.By);
    for (const TPlannedCopy& c : plan.TargetNewer) {
      notes_->TargetNewer.push_back(at.Rel + std::string(lists.Target.Name(c.Target)));
    }
  }
  if (observer_ != nullptr && !info_.SubDirs) {
    int64_t bytes = 0;
    for (const TPlannedCopy& c : plan.Copies) bytes += lists.Source.Entry(c.Source).Size;
    observer_->Planned(static_cast<int>(plan.Copies.size()), bytes);
  }
}

bool TUpdateWalk::CopyFiles(const TLevelAt& at, const TPairPlan& plan, const TListings& lists) {
  bool tried = false;
  bool anyPlaced = false;
  for (const TPlannedCopy& c : plan.Copies) {
    if (StopAsked()) break;
    const std::string_view name =
        c.Target >= 0 ? lists.Target.Name(c.Target) : lists.Source.Name(c.Source);
    const int64_t size = lists.Source.Entry(c.Source).Size;
    if (at.Depth == 0 && name == kStampFileName) {
      // Put in place with the stamp, once everything else is.
      StampFrom = JoinPath(at.Source.Path, lists.Source.Name(c.Source));
      StampName = name;
      StampOperation = OperationOn(c.Target >= 0);
    } else {
      tried = true;
      const TFileOutcome outcome = CopyFile(at, c, name, lists);
      if (outcome == TFileOutcome::kStopped) break;
      if (outcome == TFileOutcome::kPlaced) {
        anyPlaced = true;
        if (notes_ != nullptr) {
          ++notes_->Copied;
          notes_->CopiedBytes += size;
        }
      }
    }
    if (observer_ != nullptr) observer_->FileDone(size);
  }
  if (info_.SubDirs && anyPlaced) Placed.push_back(DirFailureName(at.Rel));
  return tried;
}

TFileOutcome TUpdateWalk::CopyFile(const TLevelAt& at, const TPlannedCopy& c, std::string_view name,
                                   const TListings& lists) {
  const TDirEntry& se = lists.Source.Entry(c.Source);
  const TCopySource from{at.Source.Fd, lists.Source.NameCStr(c.Source), se.Mode, se.Size,
                         timespec{se.MTimeSec, se.MTimeNsec}};
  AnyTried = true;
  std::optional<TTrashAside> aside;
  if (c.KeepPrevious) {
    if (!trash_) trash_.emplace(HomeTrashDir(), env_.Now);
    aside.emplace(*trash_, at.Target.Fd, at.Target.Path, name);
  }
  std::optional<TPieceRelay> relay;
  if (observer_ != nullptr) relay.emplace(*observer_);
  const bool replaces = c.Target >= 0;
  const TCopyStatus status = copier_.Copy(
      from,
      TCopyTarget{at.Target.Fd,
                  replaces ? lists.Target.NameCStr(c.Target) : lists.Source.NameCStr(c.Source),
                  replaces, aside ? &*aside : nullptr,
                  replaces ? lists.Target.Entry(c.Target).Mode : 0},
      relay ? &*relay : nullptr);
  if (aside && !aside->Placed().FilesPath.empty() && notes_ != nullptr) {
    notes_->Trashed.push_back({at.Rel + std::string(name), aside->Placed().FilesPath});
  }
  if (relay && relay->Stopped() && status.Error.Errno() == ECANCELED) {
    Stopped = true;
    return TFileOutcome::kStopped;
  }
  if (!status.Ok()) {
    FailCopy(at, c, name, status, lists);
    return TFileOutcome::kFailed;
  }
  if (!info_.SubDirs) Placed.emplace_back(name);
  return TFileOutcome::kPlaced;
}

void TUpdateWalk::FailCopy(const TLevelAt& at, const TPlannedCopy& c, std::string_view name,
                           const TCopyStatus& status, const TListings& lists) {
  Ok = false;
  failed_.push_back(CopyFailure(at.Rel + std::string(name), OperationOn(c.Target >= 0), status));
  // A disk that folds case takes "Makefile" for the "makefile" already there.
  if (c.Target < 0 && status.Error.Errno() == EEXIST &&
      (!lists.Source.OnlyOfKind(c.Source) || lists.Target.IndexOf(name) >= 0)) {
    failed_.back().Reason = TUpdateReason::kCaseClash;
  }
}

TUniqueFd TUpdateWalk::OpenSubDir(int dirFd, const std::string& name, dev_t dev,
                                  const std::string& rel, TUpdateOperation operation) {
  TOpenedDir dir = OpenSubDirOn(dirFd, name.c_str(), dev);
  if (!dir.Fd) Fail(rel + name, operation, dir.Reason, dir.Error);
  return std::move(dir.Fd);
}

void TUpdateWalk::Descend(const TSide& target, const TSide& source, const TSubDir& dir,
                          const std::string& rel, int depth, bool& changed) {
  const TUpdateOperation operation = OperationOn(dir.Exists);
  if (StopAsked()) return;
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
    const mode_t mode = SourceModes ? (dir.Mode & 07777) | S_IRWXU : 0777;
    if (sys::Calls().MkdirAt(target.Fd, dir.TargetName.c_str(), mode) == 0) {
      made = true;
      changed = true;
    } else if (errno != EEXIST) {
      Fail(rel + dir.TargetName, operation, TUpdateReason::kSystem, LastSysError(TSysOp::kMkdir));
      return;
    }
  }
  const TDirFd targetFd(OpenSubDir(target.Fd, dir.TargetName, TargetDev, rel, operation));
  if (targetFd.Get() < 0) return;
  const std::string inner = rel + dir.TargetName + "/";
  const bool changedInside =
      Level(TSide{targetFd.Get(), {}, JoinPath(target.Path, dir.TargetName)},
            TSide{sourceFd.Get(), {}, JoinPath(source.Path, dir.SourceName)}, inner, depth + 1);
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

// The observer hears of the whole tree's plan first, from a walk that only reads; false when it
// asked to stop meanwhile.
bool TellTreePlan(const TPairStamps& stamps, int targetFd, int sourceFd, TDateTime sourceCopyTime,
                  const TExclusions* exclusions, IUpdateObserver& observer) {
  TCopyCounter counter(observer);
  bool done = true;
  if (sourceFd >= 0 && targetFd >= 0) {
    TShiftFinder shifts(stamps, targetFd, sourceFd);
    done = WalkPairPlans(targetFd, sourceFd, sourceCopyTime, true, counter, &shifts, exclusions);
  }
  observer.Planned(counter.Files, counter.Bytes);
  return done;
}

// One pass for all the copies, data and renames alike, before the stamp may say they are
// there: syncfs writes every dirty inode of the target's file system, directories included,
// and waits for them. A stopped update flushes what it put in place all the same, and only
// that: stopped before any file was placed, it has nothing worth the wait. False when the flush
// failed: then each file or directory placed is a failure.
TSysError FlushCopies(TUpdateWalk& walk, int targetFd, IUpdateObserver* observer,
                      std::vector<TUpdateFailure>& failed) {
  const bool flush = walk.AnyTried && !(walk.Stopped && walk.Placed.empty());
  if (flush && observer != nullptr) observer->Flushing();
  walk.AwaitCopierFlush();
  const TSysError flushError =
      flush && sys::Calls().Syncfs(targetFd) != 0 ? LastSysError(TSysOp::kFsync) : TSysError();
  if (!flushError) return {};
  walk.Ok = false;
  for (std::string& name : walk.Placed) {
    failed.push_back(
        {std::move(name), TUpdateOperation::kFlush, TUpdateReason::kSystem, flushError});
  }
  return flushError;
}

// Stamps the target of a walk that went to its end; the walk's Ok.
bool StampTarget(TUpdateWalk& walk, const TDirInfo& info, const TTimeEnv& env,
                 std::vector<TUpdateFailure>& failed, TUpdateNotes* notes) {
  const auto stamped = [notes] {
    if (notes != nullptr) notes->Stamped = true;
  };
  if (walk.StampOperation) {
    const TSysError err = StampDirectoryFrom(info, env, walk.StampFrom);
    if (!err) {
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

}  // namespace

bool UpdateDirPair(const TDirInfo& info, const TTimeEnv& env, std::vector<TUpdateFailure>* failures,
                   IUpdateObserver* observer, TUpdateNotes* notes, TUpdateRun* run) {
  std::vector<TUpdateFailure> ownFailures;
  std::vector<TUpdateFailure>& failed = failures != nullptr ? *failures : ownFailures;
  TUpdateWalk walk(info, env, failed, observer, notes);
  if (notes != nullptr && walk.SourceCopyTime() == 0) notes->SourceUnstamped = true;
  TSysError flushError;
  {
    const TDirFd targetDir(info.TargetDir);
    const TDirFd sourceDir(info.SourceDir);
    walk.TargetDev = DeviceOf(targetDir.Get());
    walk.SourceDev = DeviceOf(sourceDir.Get());
    if (targetDir.Get() >= 0 && sourceDir.Get() >= 0) {
      walk.Shifts.emplace(walk.Stamps(), targetDir.Get(), sourceDir.Get());
      if (!KeepsPermissionBitsOfDir(sourceDir.Get())) walk.SourceModesMeanNothing();
    }
    if (info.SubDirs && observer != nullptr) {
      walk.Stopped = !TellTreePlan(walk.Stamps(), targetDir.Get(), sourceDir.Get(),
                                   walk.SourceCopyTime(), info.Exclusions.get(), *observer);
    }
    if (!walk.Stopped)
      walk.Level(TSide{targetDir.Get(), targetDir.Error(), info.TargetDir},
                 TSide{sourceDir.Get(), sourceDir.Error(), info.SourceDir}, "", 0);
    if (notes != nullptr) walk.NoteRefusedTrash(*notes);
    if (notes != nullptr && walk.Shifts) notes->TimeShift = walk.Shifts->Note();
    // Once the files are in place: what a killed run left in the trash is only untidy, and
    // nothing of the walk's own calls moves.
    if (targetDir.Get() >= 0) {
      std::optional<TUpdateRun> ownRun;
      if (run == nullptr) run = &ownRun.emplace();
      run->TidyTrash(targetDir.Get(), info.TargetDir);
    }
    flushError = FlushCopies(walk, targetDir.Get(), observer, failed);
  }
  if (!walk.Stopped && observer != nullptr) walk.Stopped = observer->StopRequested();
  if (walk.Stopped || walk.Unread) return false;
  if (flushError) throw ESysError(flushError, AbsolutePath(info.TargetDir));
  return StampTarget(walk, info, env, failed, notes);
}

}  // namespace tarvel
