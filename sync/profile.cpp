/*
 * Checks a profile's directory lists: the length check reports a mismatch itself, the path check
 * only answers.
 */
#include "sync/profile.h"

namespace tarvel {

bool CheckDirCounts(const TProfile& profile, IScanReport& report) {
  if (profile.RDDirs.size() == profile.HDDirs.size()) return true;
  report.Report({TScanEventKind::kDirCountsDiffer, {}});
  return false;
}

bool IsFullPath(const std::string& dir) {
  return dir.starts_with('/');
}

}  // namespace tarvel
