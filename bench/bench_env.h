#pragma once

#include "platform/date_time.h"

namespace tarvel::bench {

// Dates as a Russian desktop writes them, and the real clock.
inline TTimeEnv RussianEnv() {
  TFormatSettings format;
  format.ShortDateFormat = "dd/MM/yyyy";
  format.DateSeparator = ".";
  format.TimeSeparator = ":";
  return TTimeEnv{format, NowLocal};
}

// The same dates, with a clock that stands still at `now`.
inline TTimeEnv RussianEnvAt(TDateTime now) {
  TTimeEnv env = RussianEnv();
  env.Now = [now] { return now; };
  return env;
}

}  // namespace tarvel::bench
