/*
 * Converts between day-count date values and text in the user's own formats, and builds those
 * formats from the C library's locale data. Writing decodes the value into calendar parts, splits
 * the short date pattern into tokens and appends each token, then the time. Reading runs the other
 * way: a scanner tries several date shapes in a fixed order, then a time alone, and the numbers
 * found go through the range checks of the encoder. Both directions share the same tokenizer, so a
 * pattern means the same when written and when read. Locale strftime formats are first split into
 * single conversions and then rebuilt as patterns and separators.
 */
#include "platform/date_time.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/text_compare.h"

namespace tarvel {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// DecodeDateTime clamps to this day and kLastDay, the same years 1 to 9999 that TryEncodeDateTime
// accepts.
constexpr std::int64_t kFirstDay = -693'593;  // 1 January 1
constexpr std::int64_t kLastDay = 2'958'465;  // 31 December 9999

// These names stand in for month names that are empty, both when a date is written and when a
// locale gives none. A default TFormatSettings has only empty names, so it writes English ones.
constexpr std::array<const char*, 12> kEnglishShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kEnglishLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12, because it indexes the table directly; TryEncodeDateTime checks it
// before calling.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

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

// Both cases mean month, since a pattern has no minutes. A run may mix them, so "Mm" is one
// two-letter month field.
bool IsMonthLetter(char c) {
  return c == 'M' || c == 'm';
}

// "ddd" and longer read as "dd": there are no weekday names to write.
std::vector<PatternToken> TokenizeDatePattern(std::string_view pattern) {
  std::vector<PatternToken> tokens;
  // Neighbouring literal pieces merge into one token. The tokenizer feeds plain text byte by byte,
  // so this also puts a multi-byte UTF-8 character back together. Empty text, as from a pair of
  // quotes with nothing between, adds no token.
  auto addLiteral = [&tokens](std::string_view text) {
    if (text.empty()) return;
    if (tokens.empty() || tokens.back().part != Part::kLiteral) {
      tokens.push_back({Part::kLiteral, {}});
    }
    tokens.back().text += text;
  };
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'' || c == '"') {
      const size_t close = pattern.find(c, i + 1);
      // A quote without its partner runs to the end of the pattern. The other kind of quote inside
      // the quoted text is ordinary text.
      const size_t end = close == std::string_view::npos ? pattern.size() : close;
      addLiteral(pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
    } else if (c == '/') {
      tokens.push_back({Part::kSeparator, {}});
      ++i;
    } else if (c == 'd' || c == 'y' || IsMonthLetter(c)) {
      // The length of the run chooses the field: "d. MMM yyyy" becomes day, literal ". ", short
      // month name, literal " ", four-digit year.
      size_t n = 1;
      while (i + n < pattern.size() &&
             (pattern[i + n] == c || (IsMonthLetter(c) && IsMonthLetter(pattern[i + n])))) {
        ++n;
      }
      Part part;
      if (c == 'd') {
        part = n == 1 ? Part::kDay : Part::kDay2;
      } else if (c == 'y') {
        // Three or more letters give the four-digit year, so "yyy" acts like "yyyy".
        part = n <= 2 ? Part::kYear2 : Part::kYear4;
      } else {
        part = n == 1   ? Part::kMonth
               : n == 2 ? Part::kMonth2
               : n == 3 ? Part::kMonthShort
                        : Part::kMonthLong;
      }
      tokens.push_back({part, {}});
      i += n;
    } else {
      addLiteral(pattern.substr(i, 1));
      ++i;
    }
  }
  return tokens;
}

// The width is a minimum: 5 at width 2 gives "05", while 12 at width 1 stays "12".
void AppendNumber(std::string& out, int value, size_t width) {
  const std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Returns a reference to one of its arguments, so both must outlive the result. FormatLongTime
// keeps its fallbacks in static strings for that reason, as a temporary would be gone before use.
const std::string& OrDefault(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

std::string FormatDate(const TDateTimeParts& p, const TFormatSettings& fmt) {
  std::string out;
  for (const PatternToken& token : TokenizeDatePattern(fmt.ShortDateFormat)) {
    // The name arrays count from 0, so January is index 0. The month must be 1 to 12, which
    // DecodeDateTime ensures.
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
        // Keeps the last two digits with a leading zero: 2007 gives "07".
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
  // Midnight and noon both show as 12: hour 0 gives 12, 12 gives 12 and 13 gives 1. The designator
  // below is chosen from the unchanged p.Hour, since the shown hour no longer tells morning from
  // afternoon.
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
      // Looks past the year for whichever comes first, day or month. A month, or neither of them,
      // gives year, month, day.
      for (auto next = it + 1; next != tokens.end(); ++next) {
        if (IsDayPart(next->part)) return DateOrder::kYearDayMonth;
        if (IsMonthPart(next->part)) break;
      }
      return DateOrder::kYearMonthDay;
    }
  }
  // A pattern without a day, month or year field falls back to month, day, year.
  return DateOrder::kMonthDayYear;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A cursor over text that it doesn't own, so the text must outlive it. Literal and Number leave
// pos where it was when they fail. Copying a scanner is cheap and is how the reader tries one
// shape after another from the same start.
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
    // The substring is cut at the end of the text, so a separator longer than what is left just
    // compares unequal.
    if (s.empty() || text.substr(pos, s.size()) != s) return false;
    pos += s.size();
    return true;
  }

  // Up to nine digits, so that the value fits; a longer run is no number of ours.
  bool Number(int& value, int& digits) {
    size_t end = pos;
    while (end < text.size() && IsDigit(text[end])) ++end;
    // Nine digits reach at most 999,999,999, which an int holds. The whole run is measured before
    // any of it is converted, so a longer run fails instead of being split into two numbers.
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
    while (!AtEnd() && IsDigit(text[pos])) {
      // Digits past the third are consumed but not counted, so "1239" gives 123 without rounding.
      if (pos - start < 3) msec = msec * 10 + (text[pos] - '0');
      ++pos;
    }
    const size_t digits = pos - start;
    if (digits == 0) return false;
    // Short fractions are scaled up to milliseconds: "5" becomes 500 and "05" becomes 50.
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
      // Skips words no longer than the best match so far. That drops empty designators, and on
      // equal length the earlier candidate stays, so the locale's words go before the English
      // ones. The second test keeps the comparison inside the text.
      if (word.size() <= best || text.size() - pos < word.size()) continue;
      if (SameText(text.substr(pos, word.size()), word)) {
        pm = isPm;
        best = word.size();
      }
    }
    // Without a match best is 0 and the position stays put.
    pos += best;
    return pm;
  }
};

struct TimeOfDay {
  int Hour = 0, Minute = 0, Second = 0, Msec = 0;
};

// Reads an hour with optional minutes, seconds and fraction, and a designator either before or
// after. An hour alone is enough, so "9" means 9:00:00. Minutes and seconds are not range-checked
// here; TryEncodeDateTime refuses a value such as 75 later.
bool ReadTime(Scanner& s, const TFormatSettings& fmt, TimeOfDay& t) {
  std::optional<bool> pm = s.Designator(fmt);
  if (pm) s.SkipBlanks();
  int digits = 0;
  if (!s.Number(t.Hour, digits)) return false;
  if (s.Literal(fmt.TimeSeparator)) {
    if (!s.Number(t.Minute, digits)) return false;
    if (s.Literal(fmt.TimeSeparator)) {
      if (!s.Number(t.Second, digits)) return false;
      // Once the decimal separator is there, at least one digit must follow it. Without the
      // separator the milliseconds stay 0.
      if (s.Literal(fmt.DecimalSeparator) && !s.Fraction(t.Msec)) return false;
    }
  }
  if (!pm) {
    // Blanks before a trailing designator are consumed only if one follows; otherwise the scanner
    // goes back to the end of the number.
    const size_t mark = s.pos;
    s.SkipBlanks();
    pm = s.Designator(fmt);
    if (!pm) s.pos = mark;
  }
  if (pm) {
    if (t.Hour < 1 || t.Hour > 12) return false;
    // The remainder turns 12 into 0 before the afternoon's 12 is added: 12 AM gives 0, 12 PM gives
    // 12 and 1 PM gives 13.
    t.Hour = t.Hour % 12 + (*pm ? 12 : 0);
  }
  return true;
}

// A year of one or two digits lies from 50 years before the current year to 49 years after.
int WindowedYear(int value, int digits, int currentYear) {
  // The count of digits typed decides, not the value: "07" goes through the window, while "007" is
  // the year 7.
  if (digits > 2) return value;
  const int low = currentYear - 50;
  // Rounds low down to a full century, for negative values as well. With 2024 as the current year,
  // low is 1974 and century 1900: 74 gives 1974, while 73 gives 1973, which lies below low and so
  // becomes 2073.
  const int century = low - ((low % 100) + 100) % 100;
  const int year = century + value;
  return year < low ? year + 100 : year;
}

// The defaults are day 0 so that a time read without a date encodes as a bare fraction of a day.
struct CalendarDate {
  int Year = 1899, Month = 12, Day = 30;  // day 0
};

// Three or two numbers between date separators, in the pattern's order.
bool ReadNumericDate(Scanner& s, int dateFields, const TFormatSettings& fmt, TDateTime now,
                     CalendarDate& date) {
  int numbers[3] = {}, digits[3] = {};
  for (int i = 0; i < dateFields; ++i) {
    // The separator must follow the number directly, with no blanks around it. Dates such as "14.
    // 12. 2023" fail here and are left to ReadPatternDate.
    if (i > 0 && !s.Literal(fmt.DateSeparator)) return false;
    if (!s.Number(numbers[i], digits[i])) return false;
  }
  const int currentYear = DecodeDateTime(now).Year;
  const bool withYear = dateFields == 3;
  // Only the order of the fields is taken from the pattern; its literals play no part. Impossible
  // values, such as month 14, pass through and are refused when the date is encoded.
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
      // Without a year the other two numbers start at index 0 instead of 1. In year, day, month
      // order "2023.14.12" takes the day from index 1 and the month from index 2; "14.12" takes
      // them from 0 and 1.
      const int first = withYear ? 1 : 0;
      date.Year = withYear ? WindowedYear(numbers[0], digits[0], currentYear) : currentYear;
      date.Month = numbers[dayFirst ? first + 1 : first];
      date.Day = numbers[dayFirst ? first : first + 1];
      break;
    }
  }
  return true;
}

// The date exactly as the short date pattern writes it, literal texts included: "2023.12.14.",
// "14. 12. 2023", "14/12-2023", "2023年12月14日". Only patterns made of numbers, each of the
// day, month and year once.
bool ReadPatternDate(Scanner& s, const TFormatSettings& fmt, TDateTime now, CalendarDate& date) {
  const std::vector<PatternToken> tokens = TokenizeDatePattern(fmt.ShortDateFormat);
  int days = 0, months = 0, years = 0;
  for (const PatternToken& token : tokens) {
    if (token.part == Part::kMonthShort || token.part == Part::kMonthLong) return false;
    days += IsDayPart(token.part) ? 1 : 0;
    months += IsMonthPart(token.part) ? 1 : 0;
    years += IsYearPart(token.part) ? 1 : 0;
  }
  // A repeated field would overwrite the earlier value, and an absent one would silently leave the
  // default of day 0, so both kinds of pattern are refused before any text is read.
  if (days != 1 || months != 1 || years != 1) return false;
  for (const PatternToken& token : tokens) {
    int value = 0, digits = 0;
    switch (token.part) {
      case Part::kLiteral:
        // Literals must match exactly, blanks included, and so must one at the end of the pattern,
        // such as a closing dot.
        if (!s.Literal(token.text)) return false;
        break;
      case Part::kSeparator:
        if (!s.Literal(fmt.DateSeparator)) return false;
        break;
      default:
        // Month names were refused above, so what remains here is numeric. Number takes a whole
        // run of digits, so fields with nothing between them, as in "yyyyMMdd", do not read.
        if (!s.Number(value, digits)) return false;
        if (IsDayPart(token.part)) {
          date.Day = value;
        } else if (IsMonthPart(token.part)) {
          date.Month = value;
        } else {
          // The typed digits decide about the window, so "23" is accepted for "yyyy" too and
          // becomes a year near the current one.
          date.Year = WindowedYear(value, digits, DecodeDateTime(now).Year);
        }
        break;
    }
  }
  return true;
}

// The date forms that ReadDateTime can be asked to expect; TextToDateTime sets the order in which
// they are tried.
enum class DateShape { kNone, kTwoNumbers, kThreeNumbers, kPattern };

// A date of the given shape (none: a time alone), then optionally blanks and a time.
std::optional<TDateTime> ReadDateTime(Scanner s, DateShape shape, const TFormatSettings& fmt,
                                      TDateTime now) {
  // The scanner came in by value, so a failed attempt leaves the caller's position alone.
  CalendarDate date;
  if (shape != DateShape::kNone) {
    const bool read =
        shape == DateShape::kPattern
            ? ReadPatternDate(s, fmt, now, date)
            : ReadNumericDate(s, shape == DateShape::kThreeNumbers ? 3 : 2, fmt, now, date);
    if (!read) return std::nullopt;
    // A date at the end of the text means midnight. If more follows, at least one blank must stand
    // between, so a date shape that matches only the front of a longer number group is refused.
    const bool blank = s.SkipBlanks() > 0;
    if (s.AtEnd()) return TryEncodeDateTime(date.Year, date.Month, date.Day);
    if (!blank) return std::nullopt;
  }
  TimeOfDay t;
  if (!ReadTime(s, fmt, t)) return std::nullopt;
  s.SkipBlanks();
  // Anything left over after the time makes the whole text fail.
  if (!s.AtEnd()) return std::nullopt;
  return TryEncodeDateTime(date.Year, date.Month, date.Day, t.Hour, t.Minute, t.Second, t.Msec);
}

// ---- Locale formats ----

// One strftime conversion, or one literal character (a whole UTF-8 sequence).
struct StrftimeItem {
  char conv = 0;  // 0 for a literal
  char flag = 0;
  std::string literal;
};

// Composite conversions are spelt out; %r becomes `ampm`, which must not hold %r itself.
void SplitStrftime(std::string_view f, std::string_view ampm, std::vector<StrftimeItem>& items,
                   int depth = 0) {
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '%') {
      // The minimum keeps a UTF-8 sequence that is cut short at the end within the format.
      const size_t len = std::min(Utf8Length(static_cast<unsigned char>(f[i])), f.size() - i);
      items.push_back({0, 0, std::string(f.substr(i, len))});
      i += len;
      continue;
    }
    size_t j = i + 1;
    char flag = 0;
    // Several flags may stand in a row; the last one is kept. The field width and the E and O
    // modifiers after them are skipped, so "%Ey" counts as "%y".
    while (j < f.size() && std::string_view("-_0^#").find(f[j]) != std::string_view::npos) {
      flag = f[j++];
    }
    while (j < f.size() && IsDigit(f[j])) ++j;
    if (j < f.size() && (f[j] == 'E' || f[j] == 'O')) ++j;
    // A format that ends in the middle of a conversion drops that piece.
    if (j >= f.size()) break;
    const char conv = f[j];
    i = j + 1;
    std::string_view expansion;
    switch (conv) {
      case '%':
        items.push_back({0, 0, "%"});
        continue;
      case 'D':
        expansion = "%m/%d/%y";
        break;
      case 'F':
        expansion = "%Y-%m-%d";
        break;
      case 'T':
        expansion = "%H:%M:%S";
        break;
      case 'R':
        expansion = "%H:%M";
        break;
      case 'r':
        expansion = ampm;
        break;
      default:
        items.push_back({conv, flag, {}});
        continue;
    }
    // Expansions add to the same list, in place. Two levels cover %r whose text holds %T; the
    // limit ends the recursion should `ampm` contain %r after all.
    if (depth < 2) SplitStrftime(expansion, ampm, items, depth + 1);
  }
}

// The first flag drops the padding and the second pads with a blank; in either case there is no
// leading zero.
bool NoPadding(char flag) {
  return flag == '-' || flag == '_';
}

// Gives the pattern field for a conversion, or null for literals and for conversions without a
// counterpart, such as weekday names. Callers use null as the test for "not a date field". "%-d"
// gives "d", and "%e" gives "d" unless the flag asks for zeros.
const char* DateFieldOf(const StrftimeItem& item) {
  switch (item.conv) {
    case 'd':
      return NoPadding(item.flag) ? "d" : "dd";
    case 'e':
      return item.flag == '0' ? "dd" : "d";
    case 'm':
      return NoPadding(item.flag) ? "M" : "MM";
    case 'y':
      return "yy";
    case 'Y':
      return "yyyy";
    case 'b':
    case 'h':
      return "MMM";
    case 'B':
      return "MMMM";
    default:
      return nullptr;
  }
}

// Literal text in a pattern, quoted when it holds a letter or a quote that the pattern would
// otherwise read.
std::string QuotedLiteral(const std::string& text) {
  const bool needsQuotes = std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '"' || c == '/';
  });
  if (!needsQuotes) return text;
  // Double quotes are used unless the text holds one. Text such as " de " comes out quoted,
  // because the tokenizer would take its "d" for a day; ". " stays bare.
  const char quote = text.find('"') == std::string::npos ? '"' : '\'';
  std::string out(1, quote);
  for (char c : text) {
    if (c != quote) out += c;  // a text holding both quotes loses the one it is wrapped in
  }
  out += quote;
  return out;
}

std::string TrimBlanks(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

// Proleptic Gregorian calendar on 400-year eras of 146097 days, counted from 1 March so that
// the leap day falls at the end of the counting year. Floor division keeps it right before
// year 1 too.
std::int64_t DayNumber(std::int64_t year, int month, int day) {
  // January and February count as months 10 and 11 of the previous counting year.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92
  // and so on.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // The 719468 days run from 1 March of year 0 to 1 January 1970. For that date era is 4 and
  // dayOfEra 135080; 584388 + 135080 - 719468 is 0, which leaves kUnixEpochDayNumber.
  return era * 146097 + dayOfEra - 719468 + kUnixEpochDayNumber;
}

// The inverse of DayNumber, using the same eras and the same year starting in March.
void CivilFromDayNumber(std::int64_t dayNumber, std::int64_t& year, int& month, int& day) {
  const std::int64_t z = dayNumber - kUnixEpochDayNumber + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes 146096
  // - 100 + 4 - 1 = 145999 and gives year 399; dividing it directly would give 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February belong to the counting year that began the March before, so the calendar
  // year is one higher.
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// ---- Calendar ----

std::optional<TDateTime> TryEncodeDateTime(int year, int month, int day, int hour, int minute,
                                           int second, int msec) {
  // The month has to be checked before DaysInMonth uses it as an index.
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    return std::nullopt;
  }
  // For example, 28 December 1899 at 6:00 is day -2 and a quarter, stored as -2.25. DecodeDateTime
  // relies on this form.
  const auto days = static_cast<double>(DayNumber(year, month, day));
  const auto time =
      static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMsPerDay;
  // Before day 0 the time still counts forward from midnight, so it goes away from zero.
  return days >= 0 ? days + time : days - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  // NaN and infinities decode as day 0 at midnight, since they cannot be rounded to an integer.
  if (!std::isfinite(value)) value = 0;
  // Capping the size keeps the millisecond count within 64 bits for huge values; the clamp below
  // then sets the day.
  const double magnitude = std::min(std::fabs(value), static_cast<double>(kLastDay + 1));
  // Whole milliseconds first, so that 9:05:07 encoded never splits as 9:05:06.999.
  const std::int64_t total = std::llround(magnitude * static_cast<double>(kMsPerDay));
  std::int64_t day = total / kMsPerDay;
  std::int64_t msecOfDay = total % kMsPerDay;
  // Only the day takes the sign, as the time counts forward: -2.25 splits into 2 days and
  // 21,600,000 ms, giving day -2 at 6:00.
  if (value < 0) day = -day;
  if (day > kLastDay || day < kFirstDay) {
    day = std::clamp(day, kFirstDay, kLastDay);
    // Values outside the range, on either side, get the last millisecond of the clamped day. That
    // includes a moment on 31 December 9999 so late that it rounds up to the next midnight.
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

// ---- Text ----

std::string DateTimeToText(TDateTime value, const TFormatSettings& fmt) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string text = FormatDate(p, fmt);
  // Milliseconds are not looked at, so half a second past midnight writes the date alone.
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
    // The first shape that gives an existing date wins. With the default formats "14.12" fails as
    // three numbers and then reads as 14 December of the current year, while "14:30" fails every
    // date shape and is read as a time below.
    if (auto value = ReadDateTime(start, shape, fmt, now)) return value;
  }
  if (fmt.DateSeparator == fmt.TimeSeparator) {
    Scanner probe = start;
    int number = 0, digits = 0;
    // With "." as both separators and the day first, "10.30" is no date, as there is no month 30.
    // It is refused here instead of turning into half past ten.
    if (probe.Number(number, digits) && probe.Literal(fmt.DateSeparator)) return std::nullopt;
  }
  return ReadDateTime(start, DateShape::kNone, fmt, now);
}

// ---- Locale ----

void ApplyStrftimeDateFormat(std::string_view dFmt, TFormatSettings& fmt) {
  std::vector<StrftimeItem> items;
  SplitStrftime(dFmt, "", items);
  // A format without any date field, an empty one included, is replaced by the C locale's.
  if (std::none_of(items.begin(), items.end(),
                   [](const StrftimeItem& item) { return DateFieldOf(item) != nullptr; })) {
    items.clear();
    SplitStrftime("%m/%d/%y", "", items);
  }

  // The separator is the first literal character that stands between two fields.
  std::string separator;
  bool seenField = false;
  for (size_t i = 0; i < items.size() && separator.empty(); ++i) {
    if (DateFieldOf(items[i])) {
      seenField = true;
    } else if (seenField && items[i].conv == 0) {
      // A field must still follow, so that a closing dot or word isn't taken for the separator.
      const bool fieldFollows =
          std::any_of(items.begin() + static_cast<std::ptrdiff_t>(i), items.end(),
                      [](const StrftimeItem& item) { return DateFieldOf(item) != nullptr; });
      if (fieldFollows) separator = items[i].literal;
    }
  }

  std::string pattern, literal;
  for (const StrftimeItem& item : items) {
    const char* field = DateFieldOf(item);
    // Every literal equal to the separator becomes "/", a closing one too: "%Y.%m.%d." gives
    // "yyyy/MM/dd/". With "%d. %m. %Y" the dot is the separator and the blanks stay literal,
    // giving "dd/ MM/ yyyy".
    const bool isSeparator = item.conv == 0 && item.literal == separator;
    if (item.conv == 0 && !isSeparator) {
      literal += item.literal;
      continue;
    }
    if (item.conv != 0 && !field) continue;  // weekday names and the like are not written
    // Collected literals are written just before the next field or separator, which keeps their
    // order and quotes neighbouring characters together.
    pattern += QuotedLiteral(literal);
    literal.clear();
    pattern += field ? field : "/";
  }
  pattern += QuotedLiteral(literal);

  // Dropping a weekday name can leave its blank at the edge: "%a %d.%m.%Y" would otherwise start
  // with a blank that the reader then demands.
  fmt.ShortDateFormat = TrimBlanks(pattern);
  // The separator must not be empty, because Scanner::Literal refuses an empty one and numeric
  // dates could not be read.
  fmt.DateSeparator = separator.empty() ? "/" : separator;
}

void ApplyStrftimeTimeFormat(std::string_view tFmt, std::string_view tFmtAmPm,
                             TFormatSettings& fmt) {
  const std::string_view ampm = tFmtAmPm.empty() ? "%I:%M:%S %p" : tFmtAmPm;
  std::vector<StrftimeItem> items;
  SplitStrftime(tFmt.empty() ? "%H:%M:%S" : tFmt, ampm, items);

  auto isHour = [](const StrftimeItem& item) {
    return item.conv == 'H' || item.conv == 'k' || item.conv == 'I' || item.conv == 'l';
  };
  const auto hour = std::find_if(items.begin(), items.end(), isHour);
  // Without an hour there is nothing to derive the layout from, so the settings become those of
  // "%H:%M:%S".
  if (hour == items.end()) {
    fmt.HourLeadingZero = true;
    fmt.TwelveHour = false;
    fmt.TimeSeparator = ":";
    fmt.AmPmBeforeTime = false;
    return;
  }
  const bool zeroPadded = hour->conv == 'H' || hour->conv == 'I';
  fmt.HourLeadingZero = zeroPadded ? !NoPadding(hour->flag) : hour->flag == '0';
  fmt.TwelveHour = hour->conv == 'I' || hour->conv == 'l';

  std::string separator;
  // Joins all literal characters up to the next conversion, so it may be longer than one
  // character. This one text then serves between minutes and seconds as well.
  for (auto it = hour + 1; it != items.end() && it->conv == 0; ++it) separator += it->literal;
  fmt.TimeSeparator = separator.empty() ? ":" : separator;

  const auto designator = std::find_if(items.begin(), items.end(), [](const StrftimeItem& item) {
    return item.conv == 'p' || item.conv == 'P';
  });
  // If there is no designator, the iterator is the end of the list, which is not before the hour,
  // so the result is false.
  fmt.AmPmBeforeTime = designator < hour;
}

namespace {

// `info` answers nl_langinfo's questions for one locale.
template <typename Info>
TFormatSettings FormatSettingsFrom(const Info& info) {
  TFormatSettings fmt;
  ApplyStrftimeDateFormat(info(D_FMT), fmt);
  ApplyStrftimeTimeFormat(info(T_FMT), info(T_FMT_AMPM), fmt);

  // 24-hour locales have no designators; the English ones still read.
  const std::string am = info(AM_STR), pm = info(PM_STR), radix = info(RADIXCHAR);
  fmt.TimeAMString = am.empty() ? "AM" : am;
  fmt.TimePMString = pm.empty() ? "PM" : pm;
  fmt.DecimalSeparator = radix.empty() ? "." : radix;

  static constexpr nl_item kShort[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                         ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static constexpr nl_item kLong[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                        MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  for (size_t i = 0; i < 12; ++i) {
    const std::string shortName = info(kShort[i]), longName = info(kLong[i]);
    fmt.ShortMonthNames[i] = shortName.empty() ? kEnglishShortMonths[i] : shortName;
    fmt.LongMonthNames[i] = longName.empty() ? kEnglishLongMonths[i] : longName;
  }
  return fmt;
}

}  // namespace

TFormatSettings FormatSettingsFromUserLocale() {
  // This switches the locale of the whole process, and nl_langinfo below answers for that locale,
  // so it has to come first.
  setlocale(LC_ALL, "");
  return FormatSettingsFrom([](nl_item item) {
    const char* value = nl_langinfo(item);
    // The text is copied at once, because a later nl_langinfo call may overwrite the buffer it
    // returned.
    return std::string(value ? value : "");
  });
}

// The locale object has to stay valid during the call; the settings returned hold their own copies
// of the strings.
TFormatSettings FormatSettingsFromLocale(locale_t loc) {
  return FormatSettingsFrom([loc](nl_item item) {
    const char* value = nl_langinfo_l(item, loc);
    return std::string(value ? value : "");
  });
}

TDateTime NowLocal() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  // If the local time cannot be worked out, the result is 0, which is midnight on 30 December
  // 1899. A date that does not encode gives the same value below.
  if (!localtime_r(&now.tv_sec, &local)) return 0;
  // A leap second is held at :59 rather than lost.
  return TryEncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, std::min(local.tm_sec, 59),
                           static_cast<int>(now.tv_nsec / 1'000'000))
      .value_or(0);
}

}  // namespace tarvel
