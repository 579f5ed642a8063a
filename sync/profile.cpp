#include "sync/profile.h"

namespace tarvel {

bool CheckDirCounts(const TProfile& profile, IErrorBox& box) {
  if (profile.RDDirs.size() == profile.HDDirs.size()) return true;
  box.ShowErrorBox(
      "\"Количество директорий на съёмном и жестком носителе не равно друг другу\"!!!");
  return false;
}

}  // namespace tarvel
