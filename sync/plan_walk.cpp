/*
 * Walks a source tree and a target tree in step, depth first, and hands a visitor the update plan
 * of each level that could be read whole, along with what could not be read or entered.
 * WalkPairPlans starts a TPlanWalk at the top pair of descriptors; its Level lists both sides, has
 * PlanLevel turn the listings into a plan, then opens the planned subdirectories with OpenSubDirOn
 * and recurses. Problems travel as values to the visitor and do not end the walk; a stop request
 * does.
 */
#include "sync/plan_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/dir_fd.h"
#include "platform/sys_calls.h"
#include "platform/text_compare.h"
#include "platform/unique_fd.h"
#include "sync/list_helper.h"

namespace tarvel {

TOpenedDir OpenSubDirOn(int dirFd, const char* name, dev_t dev) {
  // With O_NOFOLLOW, a name that has become a symbolic link since the listing fails to open
  // instead of leading out of the tree.
  TUniqueFd fd(
      sys::Calls().OpenAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd) return {TUniqueFd(), TUpdateReason::kSystem, LastSysError(TSysOp::kOpen)};
  struct stat st;
  if (sys::Calls().Fstat(fd.Get(), &st) != 0) {
    return {TUniqueFd(), TUpdateReason::kSystem, LastSysError(TSysOp::kStat)};
  }
  // The check is made on the open descriptor, so the directory tested is the one later walked. A
  // mounted directory reports another st_dev than the tree's top.
  if (st.st_dev != dev) return {TUniqueFd(), TUpdateReason::kOtherFileSystem, {}};
  // kSystem is a filler here: callers recognise success by a valid Fd, not by the reason.
  return {std::move(fd), TUpdateReason::kSystem, {}};
}

std::string DirFailureName(const std::string& rel) {
  return rel.empty() ? std::string("./") : rel;
}

TLevelPlan PlanLevel(const std::string& rel, const TDirListing& target, const TDirListing& source,
                     TDateTime sourceCopyTime, TPlanLevel level) {
  TLevelPlan out;
  for (const auto& [list, operation] : {std::pair{&source, TUpdateOperation::kReadSource},
                                        std::pair{&target, TUpdateOperation::kReadTarget}}) {
    // Both sides are checked before returning, so two unreadable directories give two failures.
    // The plan then stays empty.
    if (list->ReadError()) {
      out.Complete = false;
      out.Unread.push_back(
          {DirFailureName(rel), operation, TUpdateReason::kUnreadDirectory, list->ReadError()});
    }
  }
  if (!out.Complete) return out;
  for (const auto& [list, operation] : {std::pair{&source, TUpdateOperation::kReadSource},
                                        std::pair{&target, TUpdateOperation::kReadTarget}}) {
    // Unlike a read error, an unexamined entry leaves Complete set, and the rest of the level is
    // still planned.
    for (const TUnexaminedEntry& e : list->Unexamined()) {
      out.Unread.push_back({rel + e.Name, operation, TUpdateReason::kUnexamined, e.Error});
    }
  }
  level.Rel = rel;
  out.Plan = PlanDirPairUpdate(target, source, sourceCopyTime, level);
  if (target.Unexamined().empty()) return out;
  // Only an entry the target seems to lack can be the one it could not examine.
  const auto mayBeUnexamined = [&](const TPlannedCopy& c) {
    // Suppose the target could not examine "a.txt" and the source has "a.txt": the plan sees a new
    // file (Target below 0), though one may already stand there, so it is dropped.
    if (c.Target >= 0) return false;
    for (const TUnexaminedEntry& e : target.Unexamined()) {
      if (SameText(e.Name, source.Name(c.Source))) return true;
    }
    return false;
  };
  std::erase_if(out.Plan.Copies, mayBeUnexamined);
  std::erase_if(out.Plan.SubDirs, mayBeUnexamined);
  // Refused and Failures run in parallel, entry i of one belonging to entry i of the other, so
  // both are erased together. Going from the end keeps the indices still to be visited valid.
  for (size_t i = out.Plan.Refused.size(); i-- > 0;) {
    if (!mayBeUnexamined(out.Plan.Refused[i])) continue;
    out.Plan.Refused.erase(out.Plan.Refused.begin() + static_cast<ptrdiff_t>(i));
    out.Plan.Failures.erase(out.Plan.Failures.begin() + static_cast<ptrdiff_t>(i));
  }
  return out;
}

namespace {

class TPlanWalk {
 public:
  TPlanWalk(int targetFd, int sourceFd, TDateTime sourceCopyTime, bool subDirs,
            const TExclusions* exclusions, IPlanVisitor& visitor, TShiftFinder* shifts)
      : shifts_(shifts),
        exclusions_(exclusions),
        targetDev_(DeviceOf(targetFd)),
        sourceDev_(DeviceOf(sourceFd)),
        sourceCopyTime_(sourceCopyTime),
        subDirs_(subDirs),
        visitor_(visitor) {}

  // Returns false only for a stop; an unreadable or refused directory gives true, so its siblings
  // are still walked. `rel` is empty at the top and otherwise ends in "/".
  bool Level(int targetFd, int sourceFd, const std::string& rel, int depth) {
    if (visitor_.StopRequested()) return false;
    struct TNames {
      std::string Target;  // empty: the target lacks it
      std::string Source;
    };
    // The names are copied because the listings they come from are destroyed at the end of the
    // block below, before the recursion.
    std::vector<TNames> subDirs;
    {
      // Both sides at once, as the update lists them.
      const bool helped = lister_.Start(sourceFd);
      const TDirListing targetList = ListSide(targetFd);
      // Take follows only a successful Start, and comes before any recursion, so the one lister_
      // can serve all levels in turn.
      TDirListing sourceList = helped ? lister_.Take() : ListSide(sourceFd);
      TLevelShift* const shift =
          shifts_ != nullptr
              ? shifts_->ForLevel(targetFd, sourceFd, targetList, sourceList, depth == 0)
              : nullptr;
      const TLevelPlan level = PlanLevel(rel, targetList, sourceList, sourceCopyTime_,
                                         {subDirs_, depth == 0, shift, exclusions_, {}});
      for (const TUpdateFailure& f : level.Unread) visitor_.Refused(f);
      if (!level.Complete) return true;
      visitor_.Level(rel, targetList, sourceList, level.Plan);
      // Only the names go on down, as in the update.
      for (const TPlannedCopy& d : level.Plan.SubDirs) {
        subDirs.push_back({d.Target >= 0 ? std::string(targetList.Name(d.Target)) : std::string(),
                           std::string(sourceList.Name(d.Source))});
      }
    }
    for (const TNames& dir : subDirs) {
      const bool exists = !dir.Target.empty();
      const std::string& name = exists ? dir.Target : dir.Source;
      const TUpdateOperation operation =
          exists ? TUpdateOperation::kReplace : TUpdateOperation::kCopy;
      // The top has depth 0, so with a bound of 200 a directory at depth 200 is entered and one at
      // 201 is refused, before anything is opened for it.
      if (depth + 1 > kMaxSubDirDepth) {
        visitor_.Refused({rel + name, operation, TUpdateReason::kTooDeep, {}});
        continue;
      }
      const TOpenedDir source = OpenSubDirOn(sourceFd, dir.Source.c_str(), sourceDev_);
      if (!source.Fd) {
        visitor_.Refused({rel + name, operation, source.Reason, source.Error});
        continue;
      }
      // Stays without a descriptor when the target lacks the directory; the level below is then
      // planned against that.
      TOpenedDir target;
      if (exists) {
        target = OpenSubDirOn(targetFd, dir.Target.c_str(), targetDev_);
        if (!target.Fd) {
          visitor_.Refused({rel + name, operation, target.Reason, target.Error});
          continue;
        }
      }
      // Both descriptors stay open until the recursion returns, as the names below are opened
      // relative to them.
      if (!Level(target.Fd.Get(), source.Fd.Get(), rel + name + "/", depth + 1)) return false;
    }
    return true;
  }

 private:
  TShiftFinder* const shifts_;
  const TExclusions* const exclusions_;
  const dev_t targetDev_;
  const dev_t sourceDev_;
  const TDateTime sourceCopyTime_;
  const bool subDirs_;
  IPlanVisitor& visitor_;
  TListHelper lister_;
};

}  // namespace

bool WalkPairPlans(int targetFd, int sourceFd, TDateTime sourceCopyTime, bool subDirs,
                   IPlanVisitor& visitor, TShiftFinder* shifts, const TExclusions* exclusions) {
  return TPlanWalk(targetFd, sourceFd, sourceCopyTime, subDirs, exclusions, visitor, shifts)
      .Level(targetFd, sourceFd, "", 0);
}

}  // namespace tarvel
