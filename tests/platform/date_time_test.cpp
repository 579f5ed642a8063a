/*
 * Checks date values held as a count of days, with the time of day as the fraction, and their way
 * to text and back. A TFormatSettings, built by hand, from strftime formats or from a locale,
 * steers both DateTimeToText and TextToDateTime, and the reader also takes the current time to
 * complete short years. The tests go from the calendar through writing and reading to single
 * locales and then to each installed UTF-8 locale with a numeric date. Writing drops fractions of
 * a second and leaves out a midnight time, so round trips are compared to the whole second. The
 * tests of the user's locale change LC_ALL for the process and put it back through ScopedLcAll.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/str_cat.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::At;
using test::DayMonthYearFormat;  // day.month.year, 24 hours, no leading zero

// What a stamp holds: the value with the fraction of the second dropped.
TDateTime WholeSecond(TDateTime value) {
  // Decoding first rounds to the millisecond and the parts are then encoded without Msec, so
  // 23:59:59.999 becomes 23:59:59 and does not move to the next day.
  const TDateTimeParts p = DecodeDateTime(value);
  return At(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
}

// Comparing this text instead of the doubles makes a failed expectation readable, and a refused
// text shows as "nullopt" in the same comparison.
std::string Show(const std::optional<TDateTime>& value) {
  if (!value) return "nullopt";
  const TDateTimeParts p = DecodeDateTime(*value);
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour,
           p.Minute, p.Second, p.Msec);
  return buf;
}

// Month/day/year with a 12-hour clock, the designator after the time.
TFormatSettings MonthDayYearTwelveHour() {
  // Fields not set here keep the defaults of TFormatSettings, among them the time separator and
  // the designators.
  TFormatSettings f;
  f.ShortDateFormat = "M/d/yyyy";
  f.DateSeparator = "/";
  f.TwelveHour = true;
  return f;
}

// Year-month-day, hours with a leading zero, the designator before the time.
TFormatSettings YearMonthDayAmPmBefore() {
  TFormatSettings f;
  f.ShortDateFormat = "yyyy-MM-dd";
  f.DateSeparator = "-";
  f.HourLeadingZero = true;
  f.TwelveHour = true;
  f.AmPmBeforeTime = true;
  return f;
}

// Takes the settings by value, so the caller's copy stays as it was. A "/" in the pattern is
// written as DateSeparator: "d/M/yy" with the separator "." gives "5.3.05".
TFormatSettings WithPattern(TFormatSettings f, std::string pattern) {
  f.ShortDateFormat = std::move(pattern);
  return f;
}

TFormatSettings WithEnglishMonthNames(TFormatSettings f) {
  // Index 0 is January, so the name for month m is at m - 1.
  f.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  f.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                      "July",    "August",   "September", "October", "November", "December"};
  return f;
}

TFormatSettings WithCyrillicDesignators(TFormatSettings f) {
  // These letters take two bytes each in UTF-8, which makes the designators a test for code that
  // would handle single bytes.
  f.TimeAMString = "ДП";
  f.TimePMString = "ПП";
  return f;
}

TFormatSettings WithSameSeparators(TFormatSettings f) {
  // With one separator for both, a text such as "9.05.07" could be a date or a time, and the
  // reader has to choose.
  f.TimeSeparator = f.DateSeparator;
  return f;
}

// ---- Calendar ----

TEST(DateTimeCalendar, DayNumbersFollowTheProlepticGregorianCalendar) {
  struct Case {
    int y, m, d;
    double days;
  };
  // Day 0 is 30 December 1899. 1 January 1900 is day 2, and 2 + 31 + 28 = 61 for 1 March shows
  // that 1900 has no 29 February. The first and the last row but none beyond them mark no limit by
  // themselves; years 1 and 9999 are the ends of the calendar, as the rejected years 0 and 10000
  // show further down.
  const Case cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 31, 1},     {1900, 1, 1, 2},         {1900, 3, 1, 61},
      {2000, 2, 29, 36585},   {2023, 12, 14, 45274}, {1899, 12, 29, -1},      {1752, 9, 14, -53797},
      {1600, 2, 29, -109512}, {1, 1, 1, -693593},    {9999, 12, 31, 2958465},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TryEncodeDateTime(c.y, c.m, c.d), std::optional<TDateTime>(c.days))
        << c.y << "-" << c.m << "-" << c.d;
    const TDateTimeParts p = DecodeDateTime(c.days);
    EXPECT_EQ(p.Year, c.y);
    EXPECT_EQ(p.Month, c.m);
    EXPECT_EQ(p.Day, c.d);
  }
}

TEST(DateTimeCalendar, TimeOfDayIsTheFractionAndRunsForwardBeforeDayZero) {
  EXPECT_EQ(At(2023, 12, 14, 12), 45274.5);
  EXPECT_EQ(At(1899, 12, 30, 18), 0.75);
  // Before day 0 the whole part names the day and the size of the fraction gives the time: -1.25
  // is day -1 at a quarter of the day, 06:00. Later times on such a day are therefore smaller
  // numbers, so comparing two negative values does not always give their order in time.
  EXPECT_EQ(At(1899, 12, 29, 6), -1.25);
  EXPECT_EQ(At(1899, 12, 28, 18), -2.75);

  const TDateTimeParts p = DecodeDateTime(-1.25);
  EXPECT_EQ(Show(-1.25), "1899-12-29 06:00:00.000");
  EXPECT_EQ(p.Hour, 6);
}

TEST(DateTimeCalendar, DatesAndTimesThatDoNotExistAreRejected) {
  struct Case {
    int y, m, d, h, mi, s, ms;
  };
  // Each row breaks one field by a single step or by a calendar rule: 1900 is no leap year, 2000
  // is one but still has no 30 February, and second 60 is refused, so leap seconds cannot be
  // encoded.
  const Case cases[] = {
      {2023, 13, 1, 0, 0, 0, 0}, {2023, 0, 1, 0, 0, 0, 0},    {2023, 4, 31, 0, 0, 0, 0},
      {2023, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0},   {2000, 2, 30, 0, 0, 0, 0},
      {2023, 1, 0, 0, 0, 0, 0},  {2023, 1, 32, 0, 0, 0, 0},   {0, 1, 1, 0, 0, 0, 0},
      {10000, 1, 1, 0, 0, 0, 0}, {2023, 1, 1, 24, 0, 0, 0},   {2023, 1, 1, 0, 60, 0, 0},
      {2023, 1, 1, 0, 0, 60, 0}, {2023, 1, 1, 0, 0, 0, 1000}, {2023, 1, 1, -1, 0, 0, 0},
      {2023, 1, 1, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(TryEncodeDateTime(c.y, c.m, c.d, c.h, c.mi, c.s, c.ms))
        << c.y << "-" << c.m << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s << "."
        << c.ms;
  }
  // The nearest valid neighbours of the rejected values, so that a check that refuses too much is
  // noticed as well.
  EXPECT_TRUE(TryEncodeDateTime(2000, 2, 29));
  EXPECT_TRUE(TryEncodeDateTime(2024, 2, 29));
  EXPECT_TRUE(TryEncodeDateTime(2023, 4, 30, 23, 59, 59, 999));
}

TEST(DateTimeCalendar, EveryMillisecondEncodedDecodesUnchanged) {
  // Large day numbers leave the fewest bits for the time; day 0 and negative days use the
  // other sign convention.
  const int days[][3] = {{1, 1, 1}, {1899, 12, 29}, {1899, 12, 30}, {2023, 12, 14}, {9999, 12, 31}};
  for (const auto& d : days) {
    for (int s = 0; s < 86400; ++s) {
      // 7 and 1000 share no factor, so any 1000 seconds in a row go through all the millisecond
      // values; second 143, for example, gets 1001 % 1000 = 1.
      const int ms = s * 7 % 1000;
      // In the year 9999 the day number takes 22 bits of the double's 53, which leaves steps of
      // 2^-31 day, about 40 microseconds. That is fine enough for a millisecond to survive,
      // provided that decoding rounds and does not cut.
      const TDateTimeParts p =
          DecodeDateTime(At(d[0], d[1], d[2], s / 3600, s / 60 % 60, s % 60, ms));
      // An ASSERT and not an EXPECT: a broken conversion would otherwise print up to 432000
      // failures.
      ASSERT_TRUE(p.Year == d[0] && p.Month == d[1] && p.Day == d[2] && p.Hour == s / 3600 &&
                  p.Minute == s / 60 % 60 && p.Second == s % 60 && p.Msec == ms)
          << d[0] << "-" << d[1] << "-" << d[2] << " second " << s << " ms " << ms;
    }
  }
}

TEST(DateTimeCalendar, DecodeRoundsToTheNearestMillisecond) {
  const TDateTime stamp = At(2023, 12, 14, 9, 5, 7);
  // 1e-9 of a day is about 86 microseconds, well under half a millisecond, so both neighbours must
  // round back to the same stamp.
  EXPECT_EQ(Show(stamp - 1e-9), "2023-12-14 09:05:07.000");
  EXPECT_EQ(Show(stamp + 1e-9), "2023-12-14 09:05:07.000");
  // The largest double below 45275 is still on 14 December, but it rounds up to midnight, and the
  // carry has to reach the date: the result is 15 December.
  EXPECT_EQ(Show(std::nextafter(45275.0, 0.0)), "2023-12-15 00:00:00.000");
  // A true .999 must stay, or the rounding would push the last millisecond of the day into the
  // next one.
  EXPECT_EQ(Show(At(2023, 12, 14, 23, 59, 59, 999)), "2023-12-14 23:59:59.999");
}

TEST(DateTimeCalendar, DecodeClampsValuesOutsideTheCalendar) {
  EXPECT_EQ(Show(1e20), "9999-12-31 23:59:59.999");
  // Below day 0 a later time makes a smaller number, so the lowest value in the calendar is the
  // last millisecond of the first day, not its midnight.
  EXPECT_EQ(Show(-1e20), "0001-01-01 23:59:59.999");
  // Values that are not finite have no nearest date, so they become day 0; this covers infinity as
  // well as NaN, unlike the merely huge 1e20.
  EXPECT_EQ(Show(std::nan("")), "1899-12-30 00:00:00.000");
  EXPECT_EQ(Show(HUGE_VAL), "1899-12-30 00:00:00.000");
}

// ---- Writing ----

TEST(DateTimeToText, WritesTheShortDateAndTheLongTime) {
  struct Case {
    // A label for the failure message, since several rows share the same value or format.
    const char* what;
    TFormatSettings fmt;
    TDateTime value;
    const char* text;
  };
  TFormatSettings leadingZero = DayMonthYearFormat();
  leadingZero.HourLeadingZero = true;
  TFormatSettings hourMinuteH = DayMonthYearFormat();
  hourMinuteH.TimeSeparator = "h";
  // A time of 0:00:00 is left out altogether, and that is decided after the fraction is dropped:
  // 0.999 s past midnight still writes the date alone, while one full second writes the time. One
  // or two year letters give two digits, three or four give four. On the 12-hour clock hour 0 and
  // hour 12 are both written as 12, told apart by AM and PM.
  const Case cases[] = {
      {"example", DayMonthYearFormat(), At(2023, 12, 14, 9, 5, 7, 300), "14.12.2023 9:05:07"},
      {"midnight", DayMonthYearFormat(), At(2023, 12, 14), "14.12.2023"},
      {"fraction after midnight", DayMonthYearFormat(), At(2023, 12, 14, 0, 0, 0, 999),
       "14.12.2023"},
      {"one second past midnight", DayMonthYearFormat(), At(2023, 12, 14, 0, 0, 1),
       "14.12.2023 0:00:01"},
      {"fraction dropped", DayMonthYearFormat(), At(2023, 12, 31, 23, 59, 59, 999),
       "31.12.2023 23:59:59"},
      {"leading zero", leadingZero, At(2023, 12, 14, 9, 5, 7), "14.12.2023 09:05:07"},
      {"other time separator", hourMinuteH, At(2023, 12, 14, 9, 5, 7), "14.12.2023 9h05h07"},
      {"short fields", WithPattern(DayMonthYearFormat(), "d/M/yy"), At(2005, 3, 5, 17, 0, 0),
       "5.3.05 17:00:00"},
      {"lower-case month", WithPattern(DayMonthYearFormat(), "dd/mm/yyyy"), At(2023, 12, 14),
       "14.12.2023"},
      {"one-letter year", WithPattern(DayMonthYearFormat(), "d/M/y"), At(2023, 12, 14), "14.12.23"},
      {"three-letter year", WithPattern(DayMonthYearFormat(), "d/M/yyy"), At(2023, 12, 14),
       "14.12.2023"},
      {"four-digit year", DayMonthYearFormat(), At(5, 1, 1), "01.01.0005"},
      {"quoted letters", WithPattern(DayMonthYearFormat(), "'day' d \"of\" M/yyyy"),
       At(2023, 12, 14), "day 14 of 12.2023"},
      {"1 PM", MonthDayYearTwelveHour(), At(2023, 12, 14, 13, 5, 7), "12/14/2023 1:05:07 PM"},
      {"just after midnight", MonthDayYearTwelveHour(), At(2023, 12, 14, 0, 0, 1),
       "12/14/2023 12:00:01 AM"},
      {"noon", MonthDayYearTwelveHour(), At(2023, 12, 14, 12), "12/14/2023 12:00:00 PM"},
      {"just before noon", MonthDayYearTwelveHour(), At(2023, 12, 14, 11, 59, 59),
       "12/14/2023 11:59:59 AM"},
      {"designator before", YearMonthDayAmPmBefore(), At(2023, 12, 4, 13, 5, 7),
       "2023-12-04 PM 01:05:07"},
      {"locale designator", WithCyrillicDesignators(MonthDayYearTwelveHour()),
       At(2023, 12, 14, 9, 5, 7), "12/14/2023 9:05:07 ДП"},
      {"short month name", WithEnglishMonthNames(WithPattern(DayMonthYearFormat(), "d MMM yyyy")),
       At(2023, 12, 4, 9, 5, 7), "4 Dec 2023 9:05:07"},
      {"long month name", WithEnglishMonthNames(WithPattern(DayMonthYearFormat(), "dd MMMM yyyy")),
       At(2023, 12, 4), "04 December 2023"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeToText(c.value, c.fmt), c.text) << c.what;
  }
}

// ---- Reading ----

struct ReadCase {
  const char* text;
  // nullopt means that the text must be refused.
  std::optional<TDateTime> value;
};

// `now` is fixed by the caller so that texts with a short year or none give the same result
// whatever day the tests run.
void ExpectReads(const TFormatSettings& fmt, TDateTime now, const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    const std::optional<TDateTime> got = TextToDateTime(c.text, fmt, now);
    EXPECT_EQ(Show(got), Show(c.value)) << '"' << c.text << '"';
    if (got && c.value) {
      // Show rounds to the millisecond and would hide a tiny difference, so the doubles are
      // compared too: a value read must equal the encoded one exactly.
      EXPECT_EQ(*got, *c.value) << '"' << c.text << '"';
    }
  }
}

TEST(TextToDateTime, WrittenStampsReadBackToTheSecond) {
  // Covers designators after and before the time, in Latin and in Cyrillic letters, one separator
  // for both date and time, and a lower-case "m" for the month.
  const TFormatSettings formats[] = {
      DayMonthYearFormat(),
      MonthDayYearTwelveHour(),
      YearMonthDayAmPmBefore(),
      WithCyrillicDesignators(YearMonthDayAmPmBefore()),
      WithSameSeparators(DayMonthYearFormat()),
      WithPattern(DayMonthYearFormat(), "d/m/yyyy"),
  };
  // The stamps include a plain midnight, whose time is not written, both ends of the calendar, and
  // days at and before day 0, where the sign rule changes.
  const TDateTime stamps[] = {
      At(2023, 12, 14, 9, 5, 7, 300), At(2023, 12, 14),
      At(2023, 12, 14, 13, 5, 7),     At(2023, 12, 14, 0, 0, 1),
      At(2023, 12, 14, 12),           At(2023, 12, 31, 23, 59, 59, 999),
      At(2024, 2, 29, 12, 30),        At(1, 1, 1, 1, 2, 3),
      At(9999, 12, 31, 23, 59, 59),   At(1899, 12, 30, 6),
      At(1850, 6, 1, 18, 0, 0),       At(2023, 1, 2, 11, 59, 59),
  };
  const TDateTime now = At(2024, 6, 15, 10);
  for (const TFormatSettings& fmt : formats) {
    for (const TDateTime stamp : stamps) {
      const std::string text = DateTimeToText(stamp, fmt);
      const std::optional<TDateTime> back = TextToDateTime(text, fmt, now);
      // Must stop here on failure, because the next line dereferences the result.
      ASSERT_TRUE(back) << '"' << text << "\" under " << fmt.ShortDateFormat;
      EXPECT_EQ(*back, WholeSecond(stamp)) << '"' << text << "\" read as " << Show(back);
    }
  }
}

TEST(TextToDateTime, TwoDigitYearsReadBackWithinTheirHundredYears) {
  const TFormatSettings fmt = WithPattern(DayMonthYearFormat(), "dd/MM/yy");
  const TDateTime now = At(2024, 6, 15, 10);
  // With 2024 as the current year, two digits mean 1974 to 2073. The first and last stamps sit at
  // the edges of that range: "74" must read as 1974 and "73" as 2073.
  for (const TDateTime stamp :
       {At(1974, 1, 1), At(1999, 12, 31, 23, 59, 59), At(2000, 2, 29, 1), At(2073, 12, 31, 12)}) {
    const std::string text = DateTimeToText(stamp, fmt);
    EXPECT_EQ(Show(TextToDateTime(text, fmt, now)), Show(stamp)) << text;
  }
}

// The reader takes the month as a number only, so a written stamp with a month name comes back as
// nullopt and not as a wrong date.
TEST(TextToDateTime, MonthNamePatternsWriteButDoNotReadBack) {
  const TDateTime stamp = At(2023, 12, 4, 9, 5, 7);
  for (const char* pattern : {"d MMM yyyy", "dd/MMM/yyyy", "MMMM d, yyyy"}) {
    const TFormatSettings fmt = WithEnglishMonthNames(WithPattern(DayMonthYearFormat(), pattern));
    const std::string text = DateTimeToText(stamp, fmt);
    // Makes sure that the name was written, so the refusal below is due to it; "Dec" is found in
    // "December" too.
    EXPECT_NE(text.find("Dec"), std::string::npos) << text;
    EXPECT_EQ(Show(TextToDateTime(text, fmt, At(2024, 1, 1))), "nullopt") << text;
  }
}

TEST(TextToDateTime, AStampFromAnotherDateOrderReadsWrongOrNotAtAll) {
  const TDateTime now = At(2024, 6, 15);
  const TFormatSettings dayFirst = DayMonthYearFormat();

  // Month/day/year with "/" does not read under day.month.year with ".".
  const TFormatSettings us = MonthDayYearTwelveHour();
  // The second stamp is a midnight and so carries no time or designator: its text has to fail on
  // the date separator alone.
  for (const TDateTime stamp : {At(2023, 12, 5, 13, 5, 7), At(2023, 12, 5)}) {
    EXPECT_EQ(Show(TextToDateTime(DateTimeToText(stamp, us), dayFirst, now)), "nullopt")
        << DateTimeToText(stamp, us);
  }

  // With the same separator the day and the month swap, or the text does not convert.
  TFormatSettings monthFirst = WithPattern(DayMonthYearFormat(), "MM/dd/yyyy");
  // Nothing in such a text shows its order: 5 December, written month first, reads without error
  // as 12 May. Only a day above 12 gives the mismatch away, as 14 cannot be a month.
  EXPECT_EQ(DateTimeToText(At(2023, 12, 5, 9, 5, 7), monthFirst), "12.05.2023 9:05:07");
  EXPECT_EQ(Show(TextToDateTime("12.05.2023 9:05:07", dayFirst, now)), "2023-05-12 09:05:07.000");
  EXPECT_EQ(DateTimeToText(At(2023, 12, 14), monthFirst), "12.14.2023");
  EXPECT_EQ(Show(TextToDateTime("12.14.2023", dayFirst, now)), "nullopt");
}

TEST(TextToDateTime, DayMonthYearTexts) {
  // The year 2024 matters here: it is a leap year, so "29.02" without a year exists while "30.02"
  // does not, and it sets the range for years of two digits.
  const TDateTime now = At(2024, 6, 15, 10);
  // The number of digits decides how a year is read: "23" is completed to 2023, but "123" and
  // "0023" are taken as they stand. Fractions are cut to milliseconds, so both ",25" and ",2509"
  // give 250, and they are accepted only after seconds. An hour with a designator must be 1 to 12,
  // so "13:00 PM" and "0:30 AM" are refused, as is a designator without a time or one on both
  // sides.
  ExpectReads(DayMonthYearFormat(), now,
              {
                  {"14.12.2023 9:05:07", At(2023, 12, 14, 9, 5, 7)},
                  {"  14.12.2023  ", At(2023, 12, 14)},
                  {"\t14.12.2023\t9:05", At(2023, 12, 14, 9, 5)},
                  {"14.12.2023 9", At(2023, 12, 14, 9)},
                  {"4.1.2023 09:05:07,25", At(2023, 1, 4, 9, 5, 7, 250)},
                  {"4.1.2023 9:05:07,2509", At(2023, 1, 4, 9, 5, 7, 250)},
                  // Years of one or two digits: 1974 to 2073 around 2024.
                  {"14.12.23", At(2023, 12, 14)},
                  {"14.12.73", At(2073, 12, 14)},
                  {"14.12.74", At(1974, 12, 14)},
                  {"14.12.5", At(2005, 12, 14)},
                  {"14.12.00", At(2000, 12, 14)},
                  {"14.12.0023", At(23, 12, 14)},
                  {"14.12.123", At(123, 12, 14)},
                  // Two numbers: the current year.
                  {"14.12", At(2024, 12, 14)},
                  {"14.12 9:05", At(2024, 12, 14, 9, 5)},
                  {"29.02", At(2024, 2, 29)},
                  // A time alone: day 0.
                  {"9:05:07", At(1899, 12, 30, 9, 5, 7)},
                  {" 23:59 ", At(1899, 12, 30, 23, 59)},
                  {"7", At(1899, 12, 30, 7)},
                  // Designators, the locale's or English, either side, any case.
                  {"14.12.2023 1:05:07 PM", At(2023, 12, 14, 13, 5, 7)},
                  {"14.12.2023 1:05:07pm", At(2023, 12, 14, 13, 5, 7)},
                  {"14.12.2023 pm 1:05", At(2023, 12, 14, 13, 5)},
                  {"14.12.2023 12:00:01 AM", At(2023, 12, 14, 0, 0, 1)},
                  {"14.12.2023 12:30 PM", At(2023, 12, 14, 12, 30)},
                  {"12 am", At(1899, 12, 30, 0)},
                  {"AM 11:59", At(1899, 12, 30, 11, 59)},
                  // Nothing that does not exist.
                  {"31.04.2023", std::nullopt},
                  {"29.02.2023", std::nullopt},
                  {"14.13.2023", std::nullopt},
                  {"0.12.2023", std::nullopt},
                  {"14.12.0000", std::nullopt},
                  {"14.12.10000", std::nullopt},
                  {"30.02", std::nullopt},
                  {"14.12.2023 24:00", std::nullopt},
                  {"14.12.2023 9:60", std::nullopt},
                  {"9:05:60", std::nullopt},
                  {"14.12.2023 13:00 PM", std::nullopt},
                  {"14.12.2023 0:30 AM", std::nullopt},
                  // Anything left over.
                  {"", std::nullopt},
                  {"   ", std::nullopt},
                  {"garbage", std::nullopt},
                  {"14.12.2023x", std::nullopt},
                  {"14.12.2023 9:05:07 x", std::nullopt},
                  {"14.12.2023 9:05:", std::nullopt},
                  {"14.12.2023 9:05:07,", std::nullopt},
                  {"14.12.2023 9:05,5", std::nullopt},
                  {"14.12.2023 9:05:07 XM", std::nullopt},
                  {"14.12.2023 PM", std::nullopt},
                  {"PM 1:05 PM", std::nullopt},
                  {"14..12.2023", std::nullopt},
                  {"14.12.2023.", std::nullopt},
                  {"14.12.2023 9:05:07 15.12.2023", std::nullopt},
                  {"14/12/2023", std::nullopt},
                  {"14.12.2023 1234567890", std::nullopt},
              });
}

TEST(TextToDateTime, OrderFollowsTheFirstFieldOfThePattern) {
  const TDateTime now = At(2024, 6, 15);
  // "1/2" has no year and reads as 2 January, while "14/12/2023" is refused: the reader does not
  // try the other order when the month is out of range.
  ExpectReads(MonthDayYearTwelveHour(), now,
              {
                  {"12/14/2023 1:05:07 PM", At(2023, 12, 14, 13, 5, 7)},
                  {"1/2/2023", At(2023, 1, 2)},
                  {"1/2", At(2024, 1, 2)},
                  {"14/12/2023", std::nullopt},
              });
  // Two numbers in a year-first pattern are the month and then the day, so "1-2" is 2 January of
  // the current year and not year 1, month 2.
  ExpectReads(YearMonthDayAmPmBefore(), now,
              {
                  {"2023-12-14 PM 01:05:07", At(2023, 12, 14, 13, 5, 7)},
                  {"23-1-2", At(2023, 1, 2)},
                  {"1-2", At(2024, 1, 2)},
                  {"2023-14-12", std::nullopt},
              });
  // The first of the day, month and year fields counts, not the first character.
  ExpectReads(WithPattern(DayMonthYearFormat(), "'Date' yyyy/MM/dd"), now,
              {{"2023.12.14", At(2023, 12, 14)}});
}

TEST(TextToDateTime, LocaleDesignatorsReadWithoutRegardToCase) {
  // Matching "пп" to "ПП" takes case folding beyond ASCII. The English designators must go on
  // working beside the locale's own.
  const TFormatSettings fmt = WithCyrillicDesignators(MonthDayYearTwelveHour());
  ExpectReads(fmt, At(2024, 6, 15),
              {
                  {"12/14/2023 1:05:07 ПП", At(2023, 12, 14, 13, 5, 7)},
                  {"12/14/2023 1:05:07 пп", At(2023, 12, 14, 13, 5, 7)},
                  {"12/14/2023 12:05:07 дп", At(2023, 12, 14, 0, 5, 7)},
                  {"12/14/2023 1:05:07 PM", At(2023, 12, 14, 13, 5, 7)},
              });
}

TEST(TextToDateTime, SameDateAndTimeSeparatorsReadADateFirst) {
  const TFormatSettings fmt = WithSameSeparators(DayMonthYearFormat());
  // The date is tried first, and a text shaped like a date gets no second chance as a time:
  // "13.45.00" is refused for month 45, although 13:45:00 would exist. Two numbers are enough for
  // a date, so "13.45" fails likewise, and a single number is left to be the hour.
  ExpectReads(fmt, At(2024, 6, 15),
              {
                  {"14.12.2023 9.05.07", At(2023, 12, 14, 9, 5, 7)},
                  {"14.12 9.05", At(2024, 12, 14, 9, 5)},
                  {"9.05.07", At(2007, 5, 9)},
                  // Not a date, and so not a time either.
                  {"13.45.00", std::nullopt},
                  {"13.45", std::nullopt},
                  // A single number is no date.
                  {"13", At(1899, 12, 30, 13)},
              });
}

TEST(TextToDateTime, DatesWithTheirOwnLiteralsReadBack) {
  struct Case {
    const char* dFmt;
    const char* tFmt;
    const char* written;  // 9:05:07 on 14 December 2023
  };
  // The literal after the hours becomes the one time separator and is used again after the
  // minutes, and what follows the seconds is dropped: "%H時%M分%S秒" writes "09時05時07". Dates do keep
  // their remaining literals, such as the final "日".
  const Case cases[] = {
      {"%Y.%m.%d.", "%H:%M:%S", "2023.12.14. 09:05:07"},    // separator after the last field
      {"%d. %m. %Y", "%H:%M:%S", "14. 12. 2023 09:05:07"},  // a blank after each separator
      {"%d. %m. %y", "%H:%M:%S", "14. 12. 23 09:05:07"},
      {"%d/%m-%Y", "%k:%M:%S", "14/12-2023 9:05:07"},                 // two separators
      {"%Y年%m月%d日", "%H時%M分%S秒", "2023年12月14日 09時05時07"},  // a suffix per field
      {"%Y년 %m월 %d일", "%p %I시 %M분 %S초", "2023년 12월 14일 AM 09시 05시 07"},
      {"%Y.%d.%m", "%H:%M:%S", "2023.14.12 09:05:07"},  // year, day, month
      {"པསྱི་ལོ%yཟལ%mཚེས%d", "ཆུ་ཚོད%Hཀསར་མ%Mཀསར་མ%S", "པསྱི་ལོ23ཟལ12ཚེས14 09ཀསར་མ05ཀསར་མ07"},
  };
  // Some of these formats write two-digit years, which read back as 1976 to 2075 with this date,
  // so all stamps below lie inside the range.
  const TDateTime now = At(2026, 6, 15);
  for (const Case& c : cases) {
    TFormatSettings fmt;
    ApplyStrftimeDateFormat(c.dFmt, fmt);
    // The empty second argument is the locale's separate 12-hour format, which none of these time
    // formats refers to.
    ApplyStrftimeTimeFormat(c.tFmt, "", fmt);
    const std::string text = DateTimeToText(At(2023, 12, 14, 9, 5, 7), fmt);
    EXPECT_EQ(text, c.written) << c.dFmt;
    // The midnight stamp gives a text that ends with the date, so a literal after the last field
    // has to be accepted at the very end too; its one-digit day and month also test the padding.
    for (const TDateTime stamp :
         {At(2023, 12, 14, 9, 5, 7), At(2023, 5, 7), At(2024, 2, 29, 23, 59, 59)}) {
      const std::string written = DateTimeToText(stamp, fmt);
      EXPECT_EQ(Show(TextToDateTime(written, fmt, now)), Show(stamp)) << c.dFmt << ": " << written;
    }
  }
}

// ---- The user's locale ----

// Runs the body with LC_ALL set to `name`, and leaves the process in the C locale afterwards.
class ScopedLcAll {
 public:
  explicit ScopedLcAll(const char* name) {
    // The value is copied into a string because the pointer from getenv may no longer hold after
    // the setenv below.
    if (const char* old = getenv("LC_ALL")) old_ = old;
    setenv("LC_ALL", name, 1);
  }
  ~ScopedLcAll() {
    // A variable that was not set before is removed again; setting it to an empty string would
    // leave the environment different.
    if (old_) {
      setenv("LC_ALL", old_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    // Changing the environment has no effect on a locale already loaded with setlocale, so that is
    // reset separately.
    setlocale(LC_ALL, "C");
  }

 private:
  // Empty when LC_ALL was not set, which is not the same as set to an empty string.
  std::optional<std::string> old_;
};

bool LocaleInstalled(const char* name) {
  // Loading the locale is the test: newlocale returns a null handle for a name that is not
  // installed, and the process's own locale is not touched.
  locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  freelocale(loc);
  return true;
}

// `name` has to be a string literal, since the message is joined from adjacent literals.
// GTEST_SKIP returns from the current function, so the macro belongs in the test body itself and
// comes before LC_ALL is changed.
#define SKIP_UNLESS_INSTALLED(name) \
  if (!LocaleInstalled(name)) GTEST_SKIP() << "locale " name " is not installed (localedef)"

TEST(FormatSettingsFromUserLocale, Russian) {
  SKIP_UNLESS_INSTALLED("ru_RU.UTF-8");
  ScopedLcAll lc("ru_RU.UTF-8");
  const TFormatSettings f = FormatSettingsFromUserLocale();
  // The pattern holds "/" as the place of the separator and the "." is kept apart in
  // DateSeparator; the two come together again in the written text below.
  EXPECT_EQ(f.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(f.DateSeparator, ".");
  EXPECT_EQ(f.TimeSeparator, ":");
  EXPECT_EQ(f.DecimalSeparator, ",");
  EXPECT_FALSE(f.TwelveHour);
  EXPECT_TRUE(f.HourLeadingZero);
  // Index 11 is December.
  EXPECT_EQ(f.ShortMonthNames[11], "дек");
  EXPECT_EQ(DateTimeToText(At(2023, 12, 14, 9, 5, 7), f), "14.12.2023 09:05:07");
  EXPECT_EQ(Show(TextToDateTime("14.12.2023 09:05:07", f, At(2024, 1, 1))),
            "2023-12-14 09:05:07.000");
}

TEST(FormatSettingsFromUserLocale, UnitedStates) {
  SKIP_UNLESS_INSTALLED("en_US.UTF-8");
  ScopedLcAll lc("en_US.UTF-8");
  const TFormatSettings f = FormatSettingsFromUserLocale();
  EXPECT_EQ(f.ShortDateFormat, "MM/dd/yyyy");
  // Here the separator happens to be "/" itself, so the pattern and the written date look alike.
  EXPECT_EQ(f.DateSeparator, "/");
  EXPECT_EQ(f.TimeSeparator, ":");
  EXPECT_TRUE(f.TwelveHour);
  EXPECT_FALSE(f.AmPmBeforeTime);
  EXPECT_EQ(f.TimeAMString, "AM");
  EXPECT_EQ(f.TimePMString, "PM");
  EXPECT_EQ(f.LongMonthNames[0], "January");
  // The hour keeps its leading zero on the 12-hour clock: 13:05:07 is written as "01:05:07 PM".
  EXPECT_EQ(DateTimeToText(At(2023, 12, 14, 13, 5, 7), f), "12/14/2023 01:05:07 PM");
}

TEST(FormatSettingsFromUserLocale, German) {
  SKIP_UNLESS_INSTALLED("de_DE.UTF-8");
  ScopedLcAll lc("de_DE.UTF-8");
  const TFormatSettings f = FormatSettingsFromUserLocale();
  EXPECT_EQ(f.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(f.DateSeparator, ".");
  EXPECT_FALSE(f.TwelveHour);
  EXPECT_EQ(f.ShortMonthNames[2], "Mär");
}

TEST(FormatSettingsFromUserLocale, CLocale) {
  // The C locale is part of the C library, so this test needs no check for an installed locale.
  ScopedLcAll lc("C");
  const TFormatSettings f = FormatSettingsFromUserLocale();
  // The year has two digits here, so a date read back under these settings depends on the current
  // year.
  EXPECT_EQ(f.ShortDateFormat, "MM/dd/yy");
  EXPECT_EQ(f.DateSeparator, "/");
  EXPECT_EQ(f.TimeSeparator, ":");
  EXPECT_EQ(f.DecimalSeparator, ".");
  EXPECT_TRUE(f.HourLeadingZero);
  EXPECT_FALSE(f.TwelveHour);
  EXPECT_EQ(f.ShortMonthNames[0], "Jan");
}

TEST(StrftimeFormats, DateFormatsBecomePatterns) {
  struct Case {
    const char* dFmt;
    const char* pattern;
    const char* separator;
  };
  // The first literal between two fields becomes the separator, and where it occurs again the
  // pattern gets "/": "%Y. %m. %d." turns into "yyyy/ MM/ dd/" with ".". Other literals stay, as
  // "月" and "日" do after "年" was taken, and words in Latin letters are quoted so that their "d" is
  // not read as a field. A weekday is dropped together with the blank after it, the E and O
  // modifiers are ignored, and an empty format falls back to month, day and year.
  const Case cases[] = {
      {"%d.%m.%Y", "dd/MM/yyyy", "."},
      {"%m/%d/%y", "MM/dd/yy", "/"},
      {"%D", "MM/dd/yy", "/"},
      {"%F", "yyyy/MM/dd", "-"},
      {"%e-%b-%Y", "d/MMM/yyyy", "-"},
      {"%-d.%-m.%Y", "d/M/yyyy", "."},
      {"%d %B %Y", "dd/MMMM/yyyy", " "},
      {"%Y. %m. %d.", "yyyy/ MM/ dd/", "."},
      {"%d de %B de %Y", "dd/\"de\"/MMMM/\"de\"/yyyy", " "},
      {"%Y年%m月%d日", "yyyy/MM月dd日", "年"},
      {"%a %d/%m/%Y", "dd/MM/yyyy", "/"},
      {"%Ey/%Om/%Od", "yy/MM/dd", "/"},
      {"", "MM/dd/yy", "/"},
  };
  for (const Case& c : cases) {
    TFormatSettings f;
    ApplyStrftimeDateFormat(c.dFmt, f);
    EXPECT_EQ(f.ShortDateFormat, c.pattern) << c.dFmt;
    EXPECT_EQ(f.DateSeparator, c.separator) << c.dFmt;
  }
  // The quoted words stay words when written.
  TFormatSettings spanish = WithEnglishMonthNames(TFormatSettings{});
  ApplyStrftimeDateFormat("%d de %B de %Y", spanish);
  EXPECT_EQ(DateTimeToText(At(2023, 12, 4), spanish), "04 de December de 2023");
}

TEST(StrftimeFormats, TimeFormatsGiveTheClock) {
  struct Case {
    const char* tFmt;
    const char* tFmtAmPm;
    const char* separator;
    // The expected HourLeadingZero, TwelveHour and AmPmBeforeTime, in this order.
    bool leadingZero, twelveHour, designatorBefore;
  };
  // "%r" stands for the locale's 12-hour format, so it is looked up in the second argument, and
  // with that empty it still means a 12-hour clock with ":". "%T" ignores the second argument. The
  // forms "%k", "%l" and "%-H" carry no leading zero, and the designator counts as placed before
  // the time when "%p" precedes the hours.
  const Case cases[] = {
      {"%H:%M:%S", "", ":", true, false, false},  {"%T", "%I:%M:%S %p", ":", true, false, false},
      {"%k.%M.%S", "", ".", false, false, false}, {"%r", "%I:%M:%S %p", ":", true, true, false},
      {"%r", "", ":", true, true, false},         {"%l:%M:%S %p", "", ":", false, true, false},
      {"%p %I:%M:%S", "", ":", true, true, true}, {"%p%I時%M分%S秒", "", "時", true, true, true},
      {"%Hh%M", "", "h", true, false, false},     {"%-H:%M:%S", "", ":", false, false, false},
      {"", "", ":", true, false, false},
  };
  for (const Case& c : cases) {
    TFormatSettings f;
    // A value that no row expects, so a call that leaves the separator untouched is caught, also
    // for the empty format, which must set ":".
    f.TimeSeparator = "?";
    ApplyStrftimeTimeFormat(c.tFmt, c.tFmtAmPm, f);
    EXPECT_EQ(f.TimeSeparator, c.separator) << c.tFmt;
    EXPECT_EQ(f.HourLeadingZero, c.leadingZero) << c.tFmt;
    EXPECT_EQ(f.TwelveHour, c.twelveHour) << c.tFmt;
    EXPECT_EQ(f.AmPmBeforeTime, c.designatorBefore) << c.tFmt;
  }
}

// ---- Every installed locale ----

// The order of the day, month and year fields of a C library date format ("dmy", "ymd", ...),
// or nullopt with the reason when it is not made of numbers alone. `plain` tells whether the
// fields are the plain Gregorian numbers (no era or alternative digits).
std::optional<std::string> NumericFieldOrder(std::string_view dFmt, std::string& why, bool& plain) {
  std::string order, other;
  bool monthName = false, weekday = false;
  plain = true;
  for (size_t i = 0; i < dFmt.size(); ++i) {
    if (dFmt[i] != '%') continue;
    size_t j = i + 1;
    // Flags such as the "-" in "%-d" change the padding and not the field, so they are passed
    // over.
    while (j < dFmt.size() && std::string_view("-_0^#").find(dFmt[j]) != std::string_view::npos) {
      ++j;
    }
    // With E or O the C library may write era years or other digits, so its own text can no longer
    // be compared with plain numbers.
    if (j < dFmt.size() && (dFmt[j] == 'E' || dFmt[j] == 'O')) {
      plain = false;
      ++j;
    }
    if (j >= dFmt.size()) break;
    // Moves on to the conversion letter, so the second "%" of "%%" is not taken for the start of
    // another field.
    i = j;
    switch (dFmt[j]) {
      case 'd':
      case 'e':
        order += 'd';
        break;
      case 'm':
        order += 'm';
        break;
      case 'y':
      case 'Y':
        order += 'y';
        break;
      case 'D':
        // The shorthands stand for three fields at once and are spelled out, so a format of "%D"
        // alone passes the check below.
        order += "mdy";
        break;
      case 'F':
        order += "ymd";
        break;
      case '%':
      case 'n':
      case 't':
        // These write a percent sign, a line break or a tab, and so add no field.
        break;
      case 'b':
      case 'B':
      case 'h':
        monthName = true;
        break;
      case 'a':
      case 'A':
        weekday = true;
        break;
      default:
        // Any other conversion, such as an hour or a week number, is collected to be named in the
        // reason.
        other += '%';
        other += dFmt[j];
        break;
    }
  }
  std::string sorted = order;
  // d, m and y are in alphabetical order, so after sorting "dmy" means exactly one of each: "ymd"
  // passes, while "my" or "dmyy" does not.
  std::sort(sorted.begin(), sorted.end());
  // The first reason that applies is given, and an empty one means that the format is accepted.
  why = monthName         ? "the month by name"
        : weekday         ? "the weekday by name"
        : !other.empty()  ? "the field " + other
        : sorted != "dmy" ? "not one day, month and year"
                          : "";
  if (!why.empty()) return std::nullopt;
  return order;
}

// The day, month and year of 14 December 2023 in the order they stand in `date`.
std::string FieldOrderOf(std::string_view date) {
  // 14, 12 and 2023 or 23 are all different, so each run of digits names its field by its value:
  // "2023年12月14日" gives "ymd".
  std::string order;
  for (size_t i = 0; i < date.size();) {
    // isdigit is undefined for negative values, which the bytes of UTF-8 letters would be where
    // char is signed.
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < date.size() && std::isdigit(static_cast<unsigned char>(date[end]))) ++end;
    const std::string_view run = date.substr(i, end - i);
    // An unexpected number becomes "?", which no order from NumericFieldOrder contains, so the
    // comparison fails and does not pass over it.
    order += run == "14" ? 'd' : run == "12" ? 'm' : run == "2023" || run == "23" ? 'y' : '?';
    i = end;
  }
  return order;
}

std::vector<std::string> InstalledLocales() {
  std::vector<std::string> names;
  FILE* list = popen("locale -a 2>/dev/null", "r");
  // Without the command the list is empty, and the test that walks it ends as skipped, not as
  // passed.
  if (list == nullptr) return names;
  char line[256];
  while (fgets(line, sizeof line, list)) {
    // fgets keeps the line break, which has to go before the name can be given to newlocale.
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  pclose(list);
  return names;
}

TEST(EveryLocale, NumericShortDatesReadBackInTheLocalesOwnOrder) {
  // The current year is fixed near the stamps, so locales with a two-digit year read them back in
  // the right century.
  const TDateTime now = At(2026, 6, 15, 10);
  // Times of day on both sides of noon, midnight, a day and a month of one digit, and one
  // day that would read as a month.
  const TDateTime stamps[] = {
      At(2023, 12, 14, 9, 5, 7, 300),   At(2023, 12, 14, 13, 5, 7), At(2023, 12, 14),
      At(2024, 2, 29, 23, 59, 59, 999), At(2025, 1, 2, 0, 0, 1),    At(2023, 5, 7, 12, 0, 0),
      At(2026, 11, 3, 0, 30, 0),
  };

  // utf8 counts the UTF-8 locales that loaded and walked those whose date is numeric. leftOut also
  // lists locales that could not be loaded, so it can hold more than the difference of the two.
  int utf8 = 0, walked = 0;
  std::vector<std::string> leftOut;
  for (const std::string& name : InstalledLocales()) {
    // A locale object of its own leaves the process's locale alone. Each way out of the loop body
    // below has to free it.
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
      leftOut.push_back(name + ": cannot be loaded");
      continue;
    }
    // Copied into strings, since the text returned by nl_langinfo_l need not outlive the locale.
    const std::string codeset = nl_langinfo_l(CODESET, loc);
    const std::string dFmt = nl_langinfo_l(D_FMT, loc);
    // Locales in other encodings are passed over without an entry in leftOut, as their texts would
    // not be UTF-8.
    if (codeset != "UTF-8") {
      freelocale(loc);
      continue;
    }
    ++utf8;
    std::string why;
    bool plain = true;
    const std::optional<std::string> order = NumericFieldOrder(dFmt, why, plain);
    if (!order) {
      leftOut.push_back(test::StrCat({name, " (", dFmt, "): short date shows ", why}));
      freelocale(loc);
      continue;
    }
    ++walked;
    const TFormatSettings fmt = FormatSettingsFromLocale(loc);

    // The written text must read back to the same second under the very settings that wrote it,
    // with their order, literals and designators.
    for (const TDateTime stamp : stamps) {
      const std::string text = DateTimeToText(stamp, fmt);
      EXPECT_EQ(Show(TextToDateTime(text, fmt, now)), Show(WholeSecond(stamp)))
          << name << ": \"" << text << "\" (" << dFmt << ")";
    }

    // A midnight stamp gives the date alone, so no digits of a time get into the order or into the
    // comparison with the C library.
    const std::string date = DateTimeToText(At(2023, 12, 14), fmt);
    EXPECT_EQ(FieldOrderOf(date), *order) << name << ": \"" << date << "\" (" << dFmt << ")";
    if (plain) {
      // Day and month of two digits: the C library's own text has nothing to pad.
      tm day{};
      // tm counts years from 1900 and months from 0, so 11 is December. The weekday can stay unset
      // because formats that show it were left out above.
      day.tm_year = 2023 - 1900;
      day.tm_mon = 11;
      day.tm_mday = 14;
      char own[128];
      // strftime_l returns 0 when the text does not fit, and the buffer's contents are then
      // undefined, so the comparison must not be reached.
      ASSERT_GT(strftime_l(own, sizeof own, dFmt.c_str(), &day, loc), 0u) << name;
      EXPECT_EQ(date, own) << name << " (" << dFmt << ")";
    }
    freelocale(loc);
  }

  // The skip comes after the walk, so a mismatch in the few locales that are installed has already
  // been reported.
  if (utf8 < 100) {
    GTEST_SKIP() << "only " << utf8 << " UTF-8 locales installed (install locales-all)";
  }
  std::printf("%d UTF-8 locales, %d with a numeric short date walked; %zu left out:\n", utf8,
              walked, leftOut.size());
  for (const std::string& line : leftOut) std::printf("  %s\n", line.c_str());
}

TEST(NowLocal, IsTheLocalClockWithMilliseconds) {
  // Taken before NowLocal and in whole seconds, so it can only be at or before the value under
  // test.
  const time_t before = time(nullptr);
  const TDateTime now = NowLocal();
  tm local{};
  ASSERT_TRUE(localtime_r(&before, &local));
  // localtime_r may report second 60 for a leap second, which the encoding refuses, so it is held
  // at 59.
  const TDateTime expected = At(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
  EXPECT_GE(now, expected);
  // The margin is two seconds: up to one for the fraction that time() cut off and the rest for the
  // delay between the two calls.
  EXPECT_LT(now, expected + 2.0 / 86400);

  // Some reading within a tenth of a second holds milliseconds: the clock is not cut to seconds.
  bool sawFraction = false;
  // A single reading may fall on a whole second by chance, so up to 100 are taken about a
  // millisecond apart, and the first one with milliseconds ends the loop.
  for (int i = 0; i < 100 && !sawFraction; ++i) {
    sawFraction = DecodeDateTime(NowLocal()).Msec != 0;
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  EXPECT_TRUE(sawFraction);
}

}  // namespace
}  // namespace tarvel
