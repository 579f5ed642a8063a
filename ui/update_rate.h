#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace tarvel {

// How fast an update goes, from the figures of the last few seconds, and the time it still
// needs once that rate is steady: at the start the cache, the disk's own buffer and small
// files make the first seconds say little.
class TRateEstimate {
 public:
  // Seconds of figures to see before any estimate, and how far back to look.
  static constexpr double kSteadyAfter = 3.0;
  static constexpr double kWindow = 10.0;

  // `bytesDone` so far at `seconds` from any fixed moment; in time order.
  void Add(double seconds, int64_t bytesDone);
  void Reset() { samples_.clear(); }
  // Seconds still needed for `bytesLeft`, or nothing while the rate is not steady: fewer than
  // kSteadyAfter seconds seen, no bytes moving, or the older and the newer half of the window
  // differing by more than half.
  std::optional<double> SecondsLeft(int64_t bytesLeft) const;

 private:
  struct TSample {
    double Seconds;
    int64_t Bytes;
  };
  std::deque<TSample> samples_;
};

}  // namespace tarvel
