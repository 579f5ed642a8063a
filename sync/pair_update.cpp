#include "sync/pair_update.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <system_error>

#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/paths.h"
#include "platform/sys_calls.h"
#include "platform/temp_name.h"
#include "platform/trash.h"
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
  }
  return {std::string(name), operation, reason, status.Error};
}

// The previous version of a replaced file goes to the trash just before the new one takes its
// name, and comes back should that fail.
class TTrashAside : public IPutAside {
 public:
  TTrashAside(TTrash& trash, int dirFd, const std::string& dirPath, std::string_view name)
      : trash_(trash), dirFd_(dirFd), dirPath_(dirPath), name_(name) {}

  int PutAside() override { return trash_.Put(dirFd_, dirPath_, name_, &placed_); }
  // Should even that fail, the previous version stays in the trash, and is told as there.
  void PutBack() override {
    if (trash_.TakeBack(placed_, dirFd_, name_) == 0) placed_ = {};
  }
  const TTrashedFile& Placed() const { return placed_; }

 private:
  TTrash& trash_;
  const int dirFd_;
  const std::string& dirPath_;
  const std::string_view name_;
  TTrashedFile placed_;
};

class TDirFd {
 public:
  explicit TDirFd(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0) {}
  ~TDirFd() {
    if (fd_ >= 0) close(fd_);
  }
  TDirFd(const TDirFd&) = delete;
  TDirFd& operator=(const TDirFd&) = delete;
  int Get() const { return fd_; }
  int Error() const { return error_; }

 private:
  int fd_;
  int error_;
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

}  // namespace

bool IsLeftoverTemp(const TDirListing& listing, int index) {
  return S_ISREG(listing.Entry(index).Mode) && IsTempName(listing.Name(index));
}

bool KeepsPreviousVersion(TDosTime targetTime, TDateTime sourceCopyTime) {
  return sourceCopyTime == 0 || targetTime > DosTimeFromDateTime(sourceCopyTime);
}

TPairPlan PlanDirPairUpdate(const TDirListing& target, const TDirListing& source,
                            TDateTime sourceCopyTime) {
  TPairPlan plan;
  // Kinds of source names that some target entry has.
  std::vector<bool> matched(source.Count(), false);

  for (int t = 0; t < target.Count(); ++t) {
    if (IsLeftoverTemp(target, t)) continue;
    const int s = source.IndexOf(target.Name(t));
    if (s < 0 || IsLeftoverTemp(source, s)) continue;
    matched[s] = true;
    const TDirEntry& te = target.Entry(t);
    const TDirEntry& se = source.Entry(s);
    if (se.DosTime <= te.DosTime) {
      if (se.DosTime < te.DosTime && S_ISREG(te.Mode) && S_ISREG(se.Mode) &&
          target.Name(t) != kStampFileName) {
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
             target.Name(t) != kStampFileName && KeepsPreviousVersion(te.DosTime, sourceCopyTime)});
        continue;
      }
    }
    plan.Ok = false;
    if (refusal != TUpdateReason::kSystem && !IsDir(se)) {
      plan.Failures.push_back(
          {std::string(target.Name(t)), TUpdateOperation::kReplace, refusal, 0});
      plan.Refused.push_back({s, t});
    }
  }

  for (int s = 0; s < source.Count(); ++s) {
    if (IsLeftoverTemp(source, s) || matched[source.FirstOfKind(s)]) continue;
    const TDirEntry& se = source.Entry(s);
    if (IsDir(se)) {
      plan.Ok = false;  // subdirectories are never created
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

bool UpdateDirPair(const TDirInfo& info, const TTimeEnv& env, std::vector<TUpdateFailure>* failures,
                   IUpdateObserver* observer, TUpdateNotes* notes) {
  std::vector<TUpdateFailure> ownFailures;
  std::vector<TUpdateFailure>& failed = failures != nullptr ? *failures : ownFailures;
  bool ok = true;
  bool flushFailed = false;
  bool stopped = false;
  // The source's stamp, when it is to replace the target's: it goes into place with the new
  // keys in one step at the end, so the target never holds the source's stamp as it was.
  std::string stampFrom;
  std::string stampName;
  std::optional<TUpdateOperation> stampOperation;
  // What the source last received: it tells which target files may hold edits found nowhere
  // else.
  const TDateTime sourceCopyTime = ReadStamp(info.SourceDir, env).CopyTime;
  {
    const TDirFd targetDir(info.TargetDir);
    const TDirFd sourceDir(info.SourceDir);
    // Examining every entry is most of the work on a large directory and waits on the kernel
    // alone; the two sides are listed side by side. Nothing else is shared with the helper.
    const auto listSource = [&sourceDir] {
      TDirListing l;
      if (sourceDir.Get() >= 0) l = ListDirectoryAt(sourceDir.Get(), "*.*");
      l.PrepareLookup();
      return l;
    };
    std::future<TDirListing> pendingSource;
    try {
      pendingSource = std::async(std::launch::async, listSource);
    } catch (const std::system_error&) {
      // No thread to be had: list in turn.
    }
    TDirListing target;
    if (targetDir.Get() >= 0) {
      target = ListDirectoryAt(targetDir.Get(), "*.*");
      for (int t = 0; t < target.Count(); ++t) {
        if (IsLeftoverTemp(target, t)) unlinkat(targetDir.Get(), target.NameCStr(t), 0);
      }
    }
    const TDirListing source = pendingSource.valid() ? pendingSource.get() : listSource();

    TPairPlan plan = PlanDirPairUpdate(target, source, sourceCopyTime);
    ok = plan.Ok;
    for (TUpdateFailure& f : plan.Failures) failed.push_back(std::move(f));
    if (notes != nullptr) {
      for (const TPlannedCopy& c : plan.TargetNewer) {
        notes->TargetNewer.emplace_back(target.Name(c.Target));
      }
    }
    if (observer != nullptr) {
      int64_t bytes = 0;
      for (const TPlannedCopy& c : plan.Copies) bytes += source.Entry(c.Source).Size;
      observer->Planned(static_cast<int>(plan.Copies.size()), bytes);
    }

    TCopier copier;
    // Made at the first file that needs it: most updates never do.
    std::optional<TTrash> trash;
    std::vector<bool> copied(plan.Copies.size(), false);
    // Also a failed copy may have put its file in place (one whose time could not be set
    // after the rename), so any attempt counts.
    bool anyTried = false;
    for (size_t i = 0; i < plan.Copies.size(); ++i) {
      if (observer != nullptr && observer->StopRequested()) {
        stopped = true;
        break;
      }
      const TPlannedCopy& c = plan.Copies[i];
      const std::string_view name = c.Target >= 0 ? target.Name(c.Target) : source.Name(c.Source);
      const TUpdateOperation operation =
          c.Target >= 0 ? TUpdateOperation::kReplace : TUpdateOperation::kCopy;
      if (targetDir.Get() < 0) {
        ok = false;
        failed.push_back({std::string(name), operation, TUpdateReason::kSystem, targetDir.Error()});
        if (observer != nullptr) observer->FileDone(source.Entry(c.Source).Size);
        continue;
      }
      if (name == kStampFileName) {
        stampFrom = JoinPath(info.SourceDir, source.Name(c.Source));
        stampName = name;
        stampOperation = operation;
        if (observer != nullptr) observer->FileDone(source.Entry(c.Source).Size);
        continue;
      }
      const TDirEntry& se = source.Entry(c.Source);
      const TCopySource from{sourceDir.Get(), source.NameCStr(c.Source), se.Mode, se.Size,
                             timespec{se.MTimeSec, se.MTimeNsec}};
      const std::string path = JoinPath(info.TargetDir, name);
      anyTried = true;
      std::optional<TTrashAside> aside;
      if (c.KeepPrevious) {
        if (!trash) trash.emplace(HomeTrashDir(), env.Now);
        aside.emplace(*trash, targetDir.Get(), info.TargetDir, name);
      }
      std::optional<TPieceRelay> relay;
      if (observer != nullptr) relay.emplace(*observer);
      const TCopyStatus status =
          copier.Copy(from,
                      TCopyTarget{targetDir.Get(), path.c_str() + (path.size() - name.size()), path,
                                  c.Target >= 0, aside ? &*aside : nullptr},
                      relay ? &*relay : nullptr);
      if (relay && relay->Stopped() && status.Error == ECANCELED) {
        stopped = true;
        break;
      }
      if (aside && !aside->Placed().FilesPath.empty() && notes != nullptr) {
        notes->Trashed.push_back({std::string(name), aside->Placed().FilesPath});
      }
      if (status.Ok()) {
        copied[i] = true;
      } else {
        ok = false;
        failed.push_back(CopyFailure(name, operation, status));
      }
      if (observer != nullptr) observer->FileDone(se.Size);
    }

    // One pass for all the copies, data and renames alike, before the stamp may say they are
    // there: syncfs writes every dirty inode of the target's file system, directories included,
    // and waits for them. A stopped update flushes what it put in place all the same.
    if (anyTried && observer != nullptr) observer->Flushing();
    const int flushError = anyTried && sys::Calls().Syncfs(targetDir.Get()) != 0 ? errno : 0;
    if (flushError != 0) {
      ok = false;
      flushFailed = true;
      for (size_t i = 0; i < plan.Copies.size(); ++i) {
        if (!copied[i]) continue;
        const TPlannedCopy& c = plan.Copies[i];
        const std::string_view name = c.Target >= 0 ? target.Name(c.Target) : source.Name(c.Source);
        failed.push_back(
            {std::string(name), TUpdateOperation::kFlush, TUpdateReason::kSystem, flushError});
      }
    }
  }
  if (!stopped && observer != nullptr) stopped = observer->StopRequested();
  if (stopped) return false;
  if (flushFailed) throw EIniWriteError(AbsolutePath(StampPath(info.TargetDir)));
  if (stampOperation) {
    const int err = StampDirectoryFrom(info, env, stampFrom);
    if (err == 0) return ok;
    // The source's stamp could not be read: the target keeps its own, stamped as usual.
    ok = false;
    failed.push_back({stampName, *stampOperation, TUpdateReason::kSystem, err});
  }
  StampDirectory(info, env);
  return ok;
}

}  // namespace tarvel
