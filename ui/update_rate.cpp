/*
 * Predicts the time left from a sliding window of samples, answering only when the rates before
 * and after its middle sample roughly agree.
 */
#include "ui/update_rate.h"

#include <algorithm>
#include <cmath>

namespace tarvel {

void TRateEstimate::Add(double seconds, int64_t bytesDone) {
  samples_.push_back({seconds, bytesDone});
  // The oldest sample goes only if the rest still span kWindow: with 0, 4 and 11 s, 0 stays, as 11
  // - 4 is under 10.
  while (samples_.size() > 2 && samples_.back().Seconds - samples_[1].Seconds >= kWindow) {
    samples_.pop_front();
  }
}

std::optional<double> TRateEstimate::SecondsLeft(int64_t bytesLeft) const {
  // The split needs a sample between the two ends.
  if (samples_.size() < 3) return std::nullopt;
  const TSample& first = samples_.front();
  const TSample& last = samples_.back();
  const double span = last.Seconds - first.Seconds;
  if (span < kSteadyAfter) return std::nullopt;
  // The sample nearest the middle of the window splits it in two.
  const double middle = first.Seconds + span / 2;
  const TSample* mid = &samples_[1];
  for (const TSample& s : samples_) {
    if (&s != &first && &s != &last &&
        std::abs(s.Seconds - middle) < std::abs(mid->Seconds - middle)) {
      mid = &s;
    }
  }
  const auto rate = [](const TSample& a, const TSample& b) {
    return static_cast<double>(b.Bytes - a.Bytes) / (b.Seconds - a.Seconds);
  };
  const double older = rate(first, *mid);
  const double newer = rate(*mid, last);
  if (older <= 0 || newer <= 0) return std::nullopt;
  // Rates of 10 and 14 pass, 10 and 16 do not.
  if (std::max(older, newer) > 1.5 * std::min(older, newer)) return std::nullopt;
  return static_cast<double>(std::max<int64_t>(bytesLeft, 0)) / rate(first, last);
}

}  // namespace tarvel
