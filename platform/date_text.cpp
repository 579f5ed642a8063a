// Date-time values as text in a locale's formats: writing and reading.
#include "platform/date_time.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/month_names.h"
#include "platform/text_compare.h"

namespace tarvel {
namespace {

// ---- Writing ----

enum class Part {
  kLiteral,
  kSeparator,
  kDay,
  kDay2,
  kMonth,
  kMonth2,
  kMonthShort,
  kMonthLong,
  kYear2,
  kYear4
};

struct PatternToken {
  Part part;
  std::string text;  // for kLiteral
};

bool IsMonthLetter(char c) {
  return c == 'M' || c == 'm';
}

// How many letters from `i` make one field: the same letter repeated, or any mix of month letters.
size_t FieldLength(std::string_view pattern, size_t i) {
  const char c = pattern[i];
  size_t n = 1;
  while (i + n < pattern.size() &&
         (pattern[i + n] == c || (IsMonthLetter(c) && IsMonthLetter(pattern[i + n])))) {
    ++n;
  }
  return n;
}

// "ddd" and longer read as "dd": there are no weekday names to write.
Part FieldPart(char letter, size_t length) {
  if (letter == 'd') return length == 1 ? Part::kDay : Part::kDay2;
  if (letter == 'y') return length <= 2 ? Part::kYear2 : Part::kYear4;
  return length == 1   ? Part::kMonth
         : length == 2 ? Part::kMonth2
         : length == 3 ? Part::kMonthShort
                       : Part::kMonthLong;
}

// Adjacent literal text joins into one token.
void AddLiteral(std::vector<PatternToken>& tokens, std::string_view text) {
  if (text.empty()) return;
  if (tokens.empty() || tokens.back().part != Part::kLiteral) {
    tokens.push_back({Part::kLiteral, {}});
  }
  tokens.back().text += text;
}

std::vector<PatternToken> TokenizeDatePattern(std::string_view pattern) {
  std::vector<PatternToken> tokens;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'' || c == '"') {
      const size_t close = pattern.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? pattern.size() : close;
      AddLiteral(tokens, pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
    } else if (c == '/') {
      tokens.push_back({Part::kSeparator, {}});
      ++i;
    } else if (c == 'd' || c == 'y' || IsMonthLetter(c)) {
      const size_t n = FieldLength(pattern, i);
      tokens.push_back({FieldPart(c, n), {}});
      i += n;
    } else {
      AddLiteral(tokens, pattern.substr(i, 1));
      ++i;
    }
  }
  return tokens;
}

void AppendNumber(std::string& out, int value, size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

const std::string& OrDefault(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

std::string FormatDate(const TDateTimeParts& p, const TFormatSettings& fmt) {
  std::string out;
  for (const PatternToken& token : TokenizeDatePattern(fmt.ShortDateFormat)) {
    const size_t month = static_cast<size_t>(p.Month - 1);
    switch (token.part) {
      case Part::kLiteral:
        out += token.text;
        break;
      case Part::kSeparator:
        out += fmt.DateSeparator;
        break;
      case Part::kDay:
      case Part::kDay2:
        AppendNumber(out, p.Day, token.part == Part::kDay2 ? 2 : 1);
        break;
      case Part::kMonth:
      case Part::kMonth2:
        AppendNumber(out, p.Month, token.part == Part::kMonth2 ? 2 : 1);
        break;
      case Part::kMonthShort:
        out += fmt.ShortMonthNames[month].empty() ? kEnglishShortMonths[month]
                                                  : fmt.ShortMonthNames[month];
        break;
      case Part::kMonthLong:
        out += fmt.LongMonthNames[month].empty() ? kEnglishLongMonths[month]
                                                 : fmt.LongMonthNames[month];
        break;
      case Part::kYear2:
        AppendNumber(out, p.Year % 100, 2);
        break;
      case Part::kYear4:
        AppendNumber(out, p.Year, 4);
        break;
    }
  }
  return out;
}

std::string FormatLongTime(const TDateTimeParts& p, const TFormatSettings& fmt) {
  int hour = p.Hour;
  if (fmt.TwelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
  std::string time;
  AppendNumber(time, hour, fmt.HourLeadingZero ? 2 : 1);
  time += fmt.TimeSeparator;
  AppendNumber(time, p.Minute, 2);
  time += fmt.TimeSeparator;
  AppendNumber(time, p.Second, 2);
  if (!fmt.TwelveHour) return time;
  // Without a designator a 12-hour time could not be read back.
  static const std::string kAm = "AM", kPm = "PM";
  const std::string& designator =
      p.Hour < 12 ? OrDefault(fmt.TimeAMString, kAm) : OrDefault(fmt.TimePMString, kPm);
  return fmt.AmPmBeforeTime ? designator + " " + time : time + " " + designator;
}

// ---- Reading ----

enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay, kYearDayMonth };

bool IsDayPart(Part part) {
  return part == Part::kDay || part == Part::kDay2;
}
bool IsMonthPart(Part part) {
  return part == Part::kMonth || part == Part::kMonth2 || part == Part::kMonthShort ||
         part == Part::kMonthLong;
}
bool IsYearPart(Part part) {
  return part == Part::kYear2 || part == Part::kYear4;
}

// The first of the day, month and year fields decides; after a leading year the day may still
// come before the month (ce_RU writes year.day.month), and reading it the other way would
// swap them.
DateOrder OrderOf(std::string_view pattern) {
  const std::vector<PatternToken> tokens = TokenizeDatePattern(pattern);
  for (auto it = tokens.begin(); it != tokens.end(); ++it) {
    if (IsDayPart(it->part)) return DateOrder::kDayMonthYear;
    if (IsMonthPart(it->part)) return DateOrder::kMonthDayYear;
    if (IsYearPart(it->part)) {
      for (auto next = it + 1; next != tokens.end(); ++next) {
        if (IsDayPart(next->part)) return DateOrder::kYearDayMonth;
        if (IsMonthPart(next->part)) break;
      }
      return DateOrder::kYearMonthDay;
    }
  }
  return DateOrder::kMonthDayYear;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

struct Scanner {
  std::string_view text;
  size_t pos = 0;

  bool AtEnd() const { return pos >= text.size(); }

  size_t SkipBlanks() {
    const size_t start = pos;
    while (!AtEnd() && IsBlank(text[pos])) ++pos;
    return pos - start;
  }

  // An empty separator never matches: the number before it would have swallowed the digits.
  bool Literal(std::string_view s) {
    if (s.empty() || text.substr(pos, s.size()) != s) return false;
    pos += s.size();
    return true;
  }

  // Up to nine digits, so that the value fits; a longer run is no number of ours.
  bool Number(int& value, int& digits) {
    size_t end = pos;
    while (end < text.size() && IsAsciiDigit(text[end])) ++end;
    if (end == pos || end - pos > 9) return false;
    value = 0;
    for (size_t i = pos; i < end; ++i) value = value * 10 + (text[i] - '0');
    digits = static_cast<int>(end - pos);
    pos = end;
    return true;
  }

  // Digits after the decimal separator as a fraction of a second, cut to milliseconds.
  bool Fraction(int& msec) {
    const size_t start = pos;
    msec = 0;
    while (!AtEnd() && IsAsciiDigit(text[pos])) {
      if (pos - start < 3) msec = msec * 10 + (text[pos] - '0');
      ++pos;
    }
    const size_t digits = pos - start;
    if (digits == 0) return false;
    for (size_t i = digits; i < 3; ++i) msec *= 10;
    return true;
  }

  // The locale's designators and the English ones, without regard to case; the longest wins.
  // Gives true for PM.
  std::optional<bool> Designator(const TFormatSettings& fmt) {
    const std::pair<std::string_view, bool> candidates[] = {
        {fmt.TimeAMString, false}, {fmt.TimePMString, true}, {"AM", false}, {"PM", true}};
    std::optional<bool> pm;
    size_t best = 0;
    for (const auto& [word, isPm] : candidates) {
      if (word.size() <= best || text.size() - pos < word.size()) continue;
      if (SameText(text.substr(pos, word.size()), word)) {
        pm = isPm;
        best = word.size();
      }
    }
    pos += best;
    return pm;
  }
};

struct TimeOfDay {
  int Hour = 0, Minute = 0, Second = 0, Msec = 0;
};

bool ReadTime(Scanner& s, const TFormatSettings& fmt, TimeOfDay& t) {
  std::optional<bool> pm = s.Designator(fmt);
  if (pm) s.SkipBlanks();
  int digits = 0;
  if (!s.Number(t.Hour, digits)) return false;
  if (s.Literal(fmt.TimeSeparator)) {
    if (!s.Number(t.Minute, digits)) return false;
    if (s.Literal(fmt.TimeSeparator)) {
      if (!s.Number(t.Second, digits)) return false;
      if (s.Literal(fmt.DecimalSeparator) && !s.Fraction(t.Msec)) return false;
    }
  }
  if (!pm) {
    const size_t mark = s.pos;
    s.SkipBlanks();
    pm = s.Designator(fmt);
    if (!pm) s.pos = mark;
  }
  if (pm) {
    if (t.Hour < 1 || t.Hour > 12) return false;
    t.Hour = t.Hour % 12 + (*pm ? 12 : 0);
  }
  return true;
}

// A year of one or two digits lies from 50 years before the current year to 49 years after.
int WindowedYear(int value, int digits, int currentYear) {
  if (digits > 2) return value;
  const int low = currentYear - 50;
  const int century = low - ((low % 100) + 100) % 100;
  const int year = century + value;
  return year < low ? year + 100 : year;
}

struct CalendarDate {
  int Year = 1899, Month = 12, Day = 30;  // day 0
};

// Three or two numbers between date separators, in the pattern's order.
bool ReadNumericDate(Scanner& s, int dateFields, const TFormatSettings& fmt, TDateTime now,
                     CalendarDate& date) {
  int numbers[3] = {}, digits[3] = {};
  for (int i = 0; i < dateFields; ++i) {
    if (i > 0 && !s.Literal(fmt.DateSeparator)) return false;
    if (!s.Number(numbers[i], digits[i])) return false;
  }
  const int currentYear = DecodeDateTime(now).Year;
  const bool withYear = dateFields == 3;
  const DateOrder order = OrderOf(fmt.ShortDateFormat);
  switch (order) {
    case DateOrder::kDayMonthYear:
      date.Day = numbers[0];
      date.Month = numbers[1];
      date.Year = withYear ? WindowedYear(numbers[2], digits[2], currentYear) : currentYear;
      break;
    case DateOrder::kMonthDayYear:
      date.Month = numbers[0];
      date.Day = numbers[1];
      date.Year = withYear ? WindowedYear(numbers[2], digits[2], currentYear) : currentYear;
      break;
    case DateOrder::kYearMonthDay:
    case DateOrder::kYearDayMonth: {
      const bool dayFirst = order == DateOrder::kYearDayMonth;
      const int first = withYear ? 1 : 0;
      date.Year = withYear ? WindowedYear(numbers[0], digits[0], currentYear) : currentYear;
      date.Month = numbers[dayFirst ? first + 1 : first];
      date.Day = numbers[dayFirst ? first : first + 1];
      break;
    }
  }
  return true;
}

// Whether a tokenised short date pattern is made of numbers, each of the day, month and year
// once.
bool IsNumericDatePattern(const std::vector<PatternToken>& tokens) {
  int days = 0, months = 0, years = 0;
  for (const PatternToken& token : tokens) {
    if (token.part == Part::kMonthShort || token.part == Part::kMonthLong) return false;
    days += IsDayPart(token.part) ? 1 : 0;
    months += IsMonthPart(token.part) ? 1 : 0;
    years += IsYearPart(token.part) ? 1 : 0;
  }
  return days == 1 && months == 1 && years == 1;
}

// One token of such a pattern, read into `date`.
bool ReadPatternToken(Scanner& s, const PatternToken& token, const TFormatSettings& fmt,
                      TDateTime now, CalendarDate& date) {
  if (token.part == Part::kLiteral) return s.Literal(token.text);
  if (token.part == Part::kSeparator) return s.Literal(fmt.DateSeparator);
  int value = 0, digits = 0;
  if (!s.Number(value, digits)) return false;
  if (IsDayPart(token.part)) {
    date.Day = value;
  } else if (IsMonthPart(token.part)) {
    date.Month = value;
  } else {
    date.Year = WindowedYear(value, digits, DecodeDateTime(now).Year);
  }
  return true;
}

// The date exactly as the short date pattern writes it, literal texts included: "2023.12.14.",
// "14. 12. 2023", "14/12-2023", "2023年12月14日". Only patterns made of numbers, each of the
// day, month and year once.
bool ReadPatternDate(Scanner& s, const TFormatSettings& fmt, TDateTime now, CalendarDate& date) {
  const std::vector<PatternToken> tokens = TokenizeDatePattern(fmt.ShortDateFormat);
  if (!IsNumericDatePattern(tokens)) return false;
  for (const PatternToken& token : tokens) {
    if (!ReadPatternToken(s, token, fmt, now, date)) return false;
  }
  return true;
}

enum class DateShape { kNone, kTwoNumbers, kThreeNumbers, kPattern };

// A date of the given shape (none: a time alone), then optionally blanks and a time.
std::optional<TDateTime> ReadDateTime(Scanner s, DateShape shape, const TFormatSettings& fmt,
                                      TDateTime now) {
  CalendarDate date;
  if (shape != DateShape::kNone) {
    const bool read =
        shape == DateShape::kPattern
            ? ReadPatternDate(s, fmt, now, date)
            : ReadNumericDate(s, shape == DateShape::kThreeNumbers ? 3 : 2, fmt, now, date);
    if (!read) return std::nullopt;
    const bool blank = s.SkipBlanks() > 0;
    if (s.AtEnd()) return TryEncodeDateTime(date.Year, date.Month, date.Day);
    if (!blank) return std::nullopt;
  }
  TimeOfDay t;
  if (!ReadTime(s, fmt, t)) return std::nullopt;
  s.SkipBlanks();
  if (!s.AtEnd()) return std::nullopt;
  return TryEncodeDateTime(date.Year, date.Month, date.Day, t.Hour, t.Minute, t.Second, t.Msec);
}

}  // namespace

// ---- Text ----

std::string DateTimeToText(TDateTime value, const TFormatSettings& fmt) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string text = FormatDate(p, fmt);
  if (p.Hour != 0 || p.Minute != 0 || p.Second != 0) {
    text += ' ';
    text += FormatLongTime(p, fmt);
  }
  return text;
}

// When the date and time separators are the same, a text that starts with a number and the
// separator is a date and nothing else: "9.05.07" is 9 May 2007, never a time alone.
std::optional<TDateTime> TextToDateTime(std::string_view text, const TFormatSettings& fmt,
                                        TDateTime now) {
  Scanner start{text, 0};
  start.SkipBlanks();
  if (start.AtEnd()) return std::nullopt;
  // The pattern's own shape comes after the plain numbers, so that every text that read before
  // still reads as it did.
  for (const DateShape shape :
       {DateShape::kThreeNumbers, DateShape::kTwoNumbers, DateShape::kPattern}) {
    if (auto value = ReadDateTime(start, shape, fmt, now)) return value;
  }
  if (fmt.DateSeparator == fmt.TimeSeparator) {
    Scanner probe = start;
    int number = 0, digits = 0;
    if (probe.Number(number, digits) && probe.Literal(fmt.DateSeparator)) return std::nullopt;
  }
  return ReadDateTime(start, DateShape::kNone, fmt, now);
}

}  // namespace tarvel
