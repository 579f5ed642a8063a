#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "platform/unique_fd.h"
#include "sync/pair_plan.h"
#include "sync/pair_update.h"
#include "sync/time_shift.h"

namespace tarvel {

// A subdirectory opened for a walk, or why it is not to be entered.
struct TOpenedDir {
  TUniqueFd Fd;  // none when not opened
  TUpdateReason Reason = TUpdateReason::kSystem;
  TSysError Error;  // for kSystem
};

// Opens subdirectory `name` of `dirFd` as an update's walk enters it: never through a link, and
// only when it is on file system `dev` (kOtherFileSystem otherwise).
TOpenedDir OpenSubDirOn(int dirFd, const char* name, dev_t dev);

// What a walk does in one directory, from both its listings.
struct TLevelPlan {
  // PlanDirPairUpdate's, less the new entries that may be an entry of the target that could
  // not be examined (the same name without regard to case): they might overwrite it.
  TPairPlan Plan;
  // Both listings are whole. Otherwise the plan is empty: nothing in the directory is written
  // and nothing below it entered.
  bool Complete = true;
  // A listing that is not whole (named by the directory: "./" at the top, else `rel`), and
  // each entry that could not be examined, named by its path inside the pair.
  std::vector<TUpdateFailure> Unread;
};

// The name a failure gives the directory at `rel` ("" at the top) inside the pair.
std::string DirFailureName(const std::string& rel);

// The plan of the directory at `rel` inside the pair, as every walk makes it (level.Rel is set
// from `rel`).
TLevelPlan PlanLevel(const std::string& rel, const TDirListing& target, const TDirListing& source,
                     TDateTime sourceCopyTime, TPlanLevel level);

// Told of a pair's plan as an update would make it, directory by directory.
class IPlanVisitor {
 public:
  virtual ~IPlanVisitor() = default;
  // One directory: `rel` is its path inside the pair ("" at the top, else ending in "/"); the
  // listings are those the plan's indexes point into, gone once this returns.
  virtual void Level(const std::string& rel, const TDirListing& target, const TDirListing& source,
                     const TPairPlan& plan) = 0;
  // A failure the update would meet outside the plans: a subdirectory it would not enter, a
  // directory it could not read, an entry it could not examine; named by the path inside the
  // pair, as the update names it among its failures.
  virtual void Refused(const TUpdateFailure& failure) { (void)failure; }
  // Asked before each directory; true ends the walk.
  virtual bool StopRequested() { return false; }
};

// Reads the pair as UpdateDirPair would walk it, at the top level only or (subDirs) through
// the whole tree, and tells `visitor` each directory's plan, depth first. A directory the target
// lacks reads as empty, as it will be once made; one that is not read whole has no plan and is
// not entered further, as in the update. Writes nothing. `targetFd` may be -1 (the
// target lists as empty); `sourceFd` and `targetFd` are left open. False when stopped. With
// `shifts`, each directory's plan takes the time shift found so far, as the update's do; the
// plans leave out what `exclusions` do (TPlanLevel).
bool WalkPairPlans(int targetFd, int sourceFd, TDateTime sourceCopyTime, bool subDirs,
                   IPlanVisitor& visitor, TShiftFinder* shifts = nullptr,
                   const TExclusions* exclusions = nullptr);

}  // namespace tarvel
