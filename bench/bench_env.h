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

}  // namespace tarvel::bench
