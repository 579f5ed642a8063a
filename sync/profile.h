#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/string_list.h"
#include "sync/exclusions.h"
#include "sync/scan_report.h"

namespace tarvel {

// A named set of directory pairs: RDDirs[i] (removable disk) is paired with HDDirs[i]
// (computer). Equal length is expected but not enforced; CheckDirCounts tests it.
class TProfile {
 public:
  explicit TProfile(std::string name) : Name(std::move(name)) {}

  std::string Name;
  std::vector<std::string> RDDirs;
  std::vector<std::string> HDDirs;
  // Its pairs are updated with their whole trees, not only their top level.
  bool SubDirs = false;
  // The lines of its list of patterns of entries to leave out (TExclusions), as the user typed
  // them.
  std::vector<std::string> Exclusions;
};

// One pending update: the pair with its direction decided, whether its subdirectories go with
// it (the profile's option when it was scanned) and the entries it leaves out (the profile's
// patterns then; none: only the folders IsAlwaysLeftAlone names). Never changes once made.
class TDirInfo {
 public:
  TDirInfo(std::string sourceDir, std::string targetDir, bool subDirs = false,
           std::shared_ptr<const TExclusions> exclusions = nullptr)
      : SourceDir(std::move(sourceDir)),
        TargetDir(std::move(targetDir)),
        SubDirs(subDirs),
        Exclusions(std::move(exclusions)) {}

  const std::string SourceDir;
  const std::string TargetDir;
  const bool SubDirs;
  // Shared by the pairs of one scan.
  const std::shared_ptr<const TExclusions> Exclusions;
};

// Pending updates listed under their SourceDir.
using TPendingList = TStringList<TDirInfo>;

// Whether a profile's directory starts at the root. Anything else would be read and written
// relative to whatever the current directory happens to be ("G:\\Work" from another system,
// or an empty text).
bool IsFullPath(const std::string& dir);

// True when both lists of the profile are equally long; otherwise reports one kDirCountsDiffer
// and returns false.
bool CheckDirCounts(const TProfile& profile, IScanReport& report);

}  // namespace tarvel
