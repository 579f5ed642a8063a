#pragma once

#include <string_view>

#include "platform/trash.h"

namespace tarvel {

// What lives through a run of updates (the window's "update all" or "update selected") beyond
// any one pair: the pairs of a run mostly share a disk, whose trash is tidied once.
class TUpdateRun {
 public:
  TUpdateRun() : trash_(HomeTrashDir(), {}) {}

  // Clears what killed updates left in the trash of the file system of the open directory
  // `dirFd` (path `dirPath`): once per file system for the run (TTrash::Tidy).
  void TidyTrash(int dirFd, std::string_view dirPath) { trash_.Tidy(dirFd, dirPath); }

 private:
  // Only tidies, so it has no clock.
  TTrash trash_;
};

}  // namespace tarvel
