#pragma once

#include <cstdint>
#include <vector>

#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/pair_update.h"
#include "sync/profile.h"

namespace tarvel {

// What an update would do to one file.
enum class TPreviewAction : uint8_t {
  kCopy,                 // only the source has it
  kReplace,              // the source's is newer
  kReplaceKeepPrevious,  // the source's is newer, and the target's goes to the trash first
  kKeep,                 // the target's is newer: left as it is
  kRefuse,               // cannot be brought up to date (Reason says why)
};

struct TPreviewRow {
  TPreviewAction Action;
  int Source;  // entries of the preview's listings; -1 where that side has none
  int Target;
  TUpdateReason Reason = TUpdateReason::kSystem;  // for kRefuse
};

// An update's plan, file by file, as the update itself would make it (PlanDirPairUpdate on
// both listings and the source's "CopyTime"), without writing anything.
struct TPairPreview {
  TDirInfo Info;
  TDirListing Target;
  TDirListing Source;
  // By name (byte order); files the update leaves alone as they are equal are not listed.
  std::vector<TPreviewRow> Rows;
  // What the update would copy: new and replaced files, and their bytes.
  int CopyFiles = 0;
  int64_t CopyBytes = 0;
};

TPairPreview PreviewDirPair(const TDirInfo& info, const TTimeEnv& env);

// The rows for two listings already made.
std::vector<TPreviewRow> PreviewRows(const TDirListing& target, const TDirListing& source,
                                     TDateTime sourceCopyTime);

}  // namespace tarvel
