#pragma once

#include <string>
#include <vector>

#include "platform/error_box.h"
#include "platform/string_list.h"

namespace tarvel {

// A named set of directory pairs: RDDirs[i] (removable disk) is paired with HDDirs[i]
// (computer). Equal length is expected but not enforced; CheckDirCounts tests it.
class TProfile {
 public:
  explicit TProfile(std::string name) : Name(std::move(name)) {}

  std::string Name;
  std::vector<std::string> RDDirs;
  std::vector<std::string> HDDirs;
};

// One pending update: the pair with its direction decided. Never changes once made.
class TDirInfo {
 public:
  TDirInfo(std::string sourceDir, std::string targetDir)
      : SourceDir(std::move(sourceDir)), TargetDir(std::move(targetDir)) {}

  const std::string SourceDir;
  const std::string TargetDir;
};

// Pending updates listed under their SourceDir.
using TPendingList = TStringList<TDirInfo>;

// True when both lists of the profile are equally long; otherwise shows one error box and
// returns false.
bool CheckDirCounts(const TProfile& profile, IErrorBox& box);

}  // namespace tarvel
