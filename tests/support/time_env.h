#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/date_time.h"

namespace tarvel::test {

// Day.month.year with a 24-hour clock and no leading zero, as a Russian desktop is set up.
inline TFormatSettings DayMonthYearFormat() {
  TFormatSettings f;
  f.ShortDateFormat = "dd/MM/yyyy";
  f.DateSeparator = ".";
  f.TimeSeparator = ":";
  f.DecimalSeparator = ",";
  f.HourLeadingZero = false;
  f.TwelveHour = false;
  return f;
}

// A clock the test sets by hand.
struct ManualClock {
  std::shared_ptr<TDateTime> now = std::make_shared<TDateTime>(0.0);
  void Set(TDateTime t) { *now = t; }
};

inline TTimeEnv MakeTimeEnv(const ManualClock& clock,
                            TFormatSettings format = DayMonthYearFormat()) {
  auto now = clock.now;
  return TTimeEnv{std::move(format), [now] { return *now; }};
}

// The local date-time of those fields; a date that does not exist fails the test.
inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  const std::optional<TDateTime> value = TryEncodeDateTime(y, mo, d, h, mi, s, ms);
  EXPECT_TRUE(value.has_value()) << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s
                                 << "." << ms;
  return value.value_or(0);
}

}  // namespace tarvel::test
