// The calendar: day numbers, encoding and decoding of date-time values, the present.
#include "platform/date_time.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvel {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kFirstDay = -693'593;  // 1 January 1
constexpr std::int64_t kLastDay = 2'958'465;  // 31 December 9999

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}
}  // namespace

// Proleptic Gregorian calendar on 400-year eras of 146097 days, counted from 1 March so that
// the leap day falls at the end of the counting year. Floor division keeps it right before
// year 1 too.
std::int64_t DayNumber(std::int64_t year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + kUnixEpochDayNumber;
}

void CivilFromDayNumber(std::int64_t dayNumber, std::int64_t& year, int& month, int& day) {
  const std::int64_t z = dayNumber - kUnixEpochDayNumber + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// ---- Calendar ----

std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute,
                                           int second, int msec) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    return std::nullopt;
  }
  const auto days = static_cast<double>(DayNumber(year, month, day));
  const auto time =
      static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMsPerDay;
  // Before day 0 the time still counts forward from midnight, so it goes away from zero.
  return days >= 0 ? days + time : days - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  if (!std::isfinite(value)) value = 0;
  const double magnitude = std::min(std::fabs(value), static_cast<double>(kLastDay + 1));
  // Whole milliseconds first, so that 9:05:07 encoded never splits as 9:05:06.999.
  const std::int64_t total = std::llround(magnitude * static_cast<double>(kMsPerDay));
  std::int64_t day = total / kMsPerDay;
  std::int64_t msecOfDay = total % kMsPerDay;
  if (value < 0) day = -day;
  if (day > kLastDay || day < kFirstDay) {
    day = std::clamp(day, kFirstDay, kLastDay);
    msecOfDay = kMsPerDay - 1;
  }
  TDateTimeParts p{};
  std::int64_t year = 0;
  CivilFromDayNumber(day, year, p.Month, p.Day);
  p.Year = static_cast<int>(year);  // clamped to years 1 to 9999 above
  const auto ms = static_cast<int>(msecOfDay);
  p.Hour = ms / 3'600'000;
  p.Minute = ms / 60'000 % 60;
  p.Second = ms / 1000 % 60;
  p.Msec = ms % 1000;
  return p;
}

TDateTime NowLocal() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (!localtime_r(&now.tv_sec, &local)) return 0;
  // A leap second is held at :59 rather than lost.
  return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, std::min(local.tm_sec, 59),
                           static_cast<int>(now.tv_nsec / 1'000'000))
      .value_or(0);
}

}  // namespace tarvel
