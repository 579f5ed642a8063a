// Any text as a stamp's "CopyTime" under several users' formats. Reading never faults, and a
// value read back under a format made of numbers is written and read again to the same second.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using tarvel::TDateTime;
using tarvel::TFormatSettings;
using tarvel::fuzz::Fail;

struct Case {
  TFormatSettings format;
  bool numeric;  // a written text converts back (two-digit years do not: they are windowed)
};

std::vector<Case> MakeCases() {
  std::vector<Case> cases;
  TFormatSettings ru;  // day.month.year, 24-hour
  ru.ShortDateFormat = "dd/MM/yyyy";
  ru.DateSeparator = ".";
  ru.DecimalSeparator = ",";
  ru.HourLeadingZero = true;
  cases.push_back({ru, true});

  TFormatSettings us;  // month/day/year, 12-hour with the designator after the time
  us.ShortDateFormat = "M/d/yyyy";
  us.DateSeparator = "/";
  us.TwelveHour = true;
  cases.push_back({us, true});

  TFormatSettings iso;  // year-month-day, designator before the time
  iso.ShortDateFormat = "yyyy/MM/dd";
  iso.DateSeparator = "-";
  iso.TwelveHour = true;
  iso.AmPmBeforeTime = true;
  iso.TimeAMString = "\xD0\xB4\xD0\xBF";  // non-ASCII designators
  iso.TimePMString = "\xD0\xBF\xD0\xBF";
  cases.push_back({iso, true});

  TFormatSettings dots;  // "." between the date's fields and the time's, as in Finland
  dots.ShortDateFormat = "d/M/yyyy";
  dots.DateSeparator = ".";
  dots.TimeSeparator = ".";
  cases.push_back({dots, true});

  TFormatSettings same;  // one separator for date and time, two-digit years
  same.ShortDateFormat = "dd/MM/yy";
  same.DateSeparator = ":";
  same.TimeSeparator = ":";
  cases.push_back({same, false});

  TFormatSettings named;  // month by name: written stamps do not convert back
  named.ShortDateFormat = "d MMM yyyy";
  named.DateSeparator = ".";
  named.ShortMonthNames[0] = "\xD1\x8F\xD0\xBD\xD0\xB2";
  cases.push_back({named, false});
  return cases;
}

bool SameToTheSecond(TDateTime a, TDateTime b) {
  const tarvel::TDateTimeParts x = tarvel::DecodeDateTime(a);
  const tarvel::TDateTimeParts y = tarvel::DecodeDateTime(b);
  return x.Year == y.Year && x.Month == y.Month && x.Day == y.Day && x.Hour == y.Hour &&
         x.Minute == y.Minute && x.Second == y.Second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<Case> cases = MakeCases();
  static const TDateTime now = tarvel::TryEncodeDateTime(2024, 6, 15, 12, 30).value();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  for (const Case& c : cases) {
    const std::optional<TDateTime> value = tarvel::TextToDateTime(text, c.format, now);
    if (!value) continue;
    // Years 1 to 9999 only; the time of day stays within its day.
    if (!std::isfinite(*value) || *value < -693594.0 || *value >= 2958466.0) {
      Fail("value outside the calendar", text);
    }
    const std::string written = tarvel::DateTimeToText(*value, c.format);
    if (!c.numeric) continue;
    const std::optional<TDateTime> back = tarvel::TextToDateTime(written, c.format, now);
    if (!back) Fail("a written text does not convert back", written);
    if (!SameToTheSecond(*back, *value)) Fail("a written text converts to another time", written);
  }
  return 0;
}
