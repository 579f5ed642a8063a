#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sync/scan_report.h"

namespace tarvel {

// Lets a failed comparison of events say which ones differ.
inline void PrintTo(const TScanEvent& event, std::ostream* os) {
  switch (event.Kind) {
    case TScanEventKind::kNoCopyedFrom:
      *os << "kNoCopyedFrom";
      break;
    case TScanEventKind::kNoCopyTime:
      *os << "kNoCopyTime";
      break;
    case TScanEventKind::kNotFullPath:
      *os << "kNotFullPath";
      break;
    case TScanEventKind::kStampInFuture:
      *os << "kStampInFuture";
      break;
    case TScanEventKind::kDirCountsDiffer:
      *os << "kDirCountsDiffer";
      break;
  }
  for (const std::string& dir : event.Dirs) *os << " \"" << dir << '"';
  if (event.CopyTime != 0) *os << " at " << std::to_string(event.CopyTime);
}

namespace test {

// Records what the core reports to the user.
class ScanEventRecorder : public IScanReport {
 public:
  void Report(const TScanEvent& event) override { Events.push_back(event); }
  std::vector<TScanEvent> Events;
};

// The two events a directory without a stamp calls for, in their order.
inline std::vector<TScanEvent> NoStampEvents(const std::string& dir) {
  return {{TScanEventKind::kNoCopyedFrom, {dir}}, {TScanEventKind::kNoCopyTime, {dir}}};
}

}  // namespace test
}  // namespace tarvel
