#pragma once

#include <string>
#include <vector>

#include "platform/date_time.h"

namespace tarvel {

// What a scan, or the check of a profile before it is saved, has to tell the user.
enum class TScanEventKind {
  // A stamp without "CopyedFrom": the directory.
  kNoCopyedFrom,
  // A stamp without "CopyTime": the directory.
  kNoCopyTime,
  // A pair with a side that is not a full path, not scanned: that side, or both sides (the
  // removable disk's first) when neither is.
  kNotFullPath,
  // A stamp dated ahead of the present: the directory and its CopyTime.
  kStampInFuture,
  // The profile's two lists differ in length: no directory.
  kDirCountsDiffer,
};

struct TScanEvent {
  TScanEventKind Kind;
  // The directories named, as the kind says.
  std::vector<std::string> Dirs;
  // The stamp's CopyTime for kStampInFuture, else 0.
  TDateTime CopyTime = 0;

  bool operator==(const TScanEvent&) const = default;
};

// Where the core's scan events go. The window words each one and shows it in an error box;
// tests record them.
class IScanReport {
 public:
  virtual ~IScanReport() = default;
  // Returns once the user has been told: the scan goes on only then.
  virtual void Report(const TScanEvent& event) = 0;
};

}  // namespace tarvel
