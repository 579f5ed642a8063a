#pragma once

#include <sys/types.h>

#include <string>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/pair_update.h"
#include "sync/time_shift.h"

namespace tarvel {

// A subdirectory opened for a walk, or why it is not to be entered.
struct TOpenedDir {
  int Fd = -1;  // the caller's to close
  TUpdateReason Reason = TUpdateReason::kSystem;
  int Error = 0;  // errno, for kSystem
};

// Opens subdirectory `name` of `dirFd` as an update's walk enters it: never through a link, and
// only when it is on file system `dev` (kOtherFileSystem otherwise).
TOpenedDir OpenSubDirOn(int dirFd, const char* name, dev_t dev);

// Told of a pair's plan as an update would make it, directory by directory.
class IPlanVisitor {
 public:
  virtual ~IPlanVisitor() = default;
  // One directory: `rel` is its path inside the pair ("" at the top, else ending in "/"); the
  // listings are those the plan's indexes point into, gone once this returns.
  virtual void Level(const std::string& rel, const TDirListing& target, const TDirListing& source,
                     const TPairPlan& plan) = 0;
  // A subdirectory the update would not enter, named by its path inside the pair, as the
  // update names it among its failures.
  virtual void NotEntered(const TUpdateFailure& failure) { (void)failure; }
  // Asked before each directory; true ends the walk.
  virtual bool StopRequested() { return false; }
};

// Reads the pair as UpdateDirPair would walk it, at the top level only or (subDirs) through
// the whole tree, and tells `visitor` each directory's plan, depth first. A directory the target
// lacks reads as empty, as it will be once made. Writes nothing. `targetFd` may be -1 (the
// target lists as empty); `sourceFd` and `targetFd` are left open. False when stopped. With
// `shifts`, each directory's plan takes the time shift found so far, as the update's do.
bool WalkPairPlans(int targetFd, int sourceFd, TDateTime sourceCopyTime, bool subDirs,
                   IPlanVisitor& visitor, TShiftFinder* shifts = nullptr);

}  // namespace tarvel
