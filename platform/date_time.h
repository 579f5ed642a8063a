#pragma once

#include <locale.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

// Local date and time as days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// The user's date and time formats. Date patterns use d/dd (day), M/MM (month number),
// MMM/MMMM (month name), yy/yyyy (year); "/" stands for DateSeparator, other characters are
// literal.
struct TFormatSettings {
  std::string ShortDateFormat = "dd/MM/yyyy";
  std::string DateSeparator = ".";
  std::string TimeSeparator = ":";
  std::string DecimalSeparator = ".";
  bool HourLeadingZero = false;
  bool TwelveHour = false;
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  bool AmPmBeforeTime = false;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
};

// Builds the settings from the user's locale (setlocale(LC_ALL, "") and nl_langinfo). The only
// place that reads the machine's locale.
TFormatSettings FormatSettingsFromUserLocale();
// The same for a locale object (newlocale), leaving the process's locale alone.
TFormatSettings FormatSettingsFromLocale(locale_t loc);

// The halves of FormatSettingsFromUserLocale that translate C library formats, apart so that
// formats of locales this machine lacks can be tried. The first turns a strftime date format
// (D_FMT) into ShortDateFormat and DateSeparator; the second turns a strftime time format
// (T_FMT, with `tFmtAmPm` standing in for %r) into TimeSeparator, HourLeadingZero,
// TwelveHour and AmPmBeforeTime. Empty formats give the C locale's.
void ApplyStrftimeDateFormat(std::string_view dFmt, TFormatSettings& fmt);
void ApplyStrftimeTimeFormat(std::string_view tFmt, std::string_view tFmtAmPm,
                             TFormatSettings& fmt);

// Calendar conversions; nullopt for a date or time that does not exist.
std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour = 0,
                                           int minute = 0, int second = 0, int msec = 0);
// Day numbers of the proleptic Gregorian calendar, any year: days since 30 December 1899, the
// whole part of a TDateTime.
inline constexpr std::int64_t kUnixEpochDayNumber = 25569;  // 1 January 1970
std::int64_t DayNumber(std::int64_t year, int month, int day);
void CivilFromDayNumber(std::int64_t dayNumber, std::int64_t& year, int& month, int& day);

struct TDateTimeParts {
  int Year, Month, Day, Hour, Minute, Second, Msec;
};
TDateTimeParts DecodeDateTime(TDateTime value);

// Stamp text: the short date, then a blank and the long time unless the time is 0:00:00;
// fractions of a second are dropped.
std::string DateTimeToText(TDateTime value, const TFormatSettings& fmt);
// The reverse; `now` supplies the current year for two-number dates and two-digit years.
// nullopt when the text does not convert.
std::optional<TDateTime> TextToDateTime(std::string_view text, const TFormatSettings& fmt,
                                        TDateTime now);

// The system clock in local time, milliseconds kept.
TDateTime NowLocal();

// What the stamp code needs of the user's machine: its formats and its clock. Tests set both.
struct TTimeEnv {
  TFormatSettings Format;
  std::function<TDateTime()> Now = NowLocal;
  static TTimeEnv FromUserLocale() { return TTimeEnv{FormatSettingsFromUserLocale(), NowLocal}; }
};

}  // namespace tarvel
