// A locale's date and time formats, from its strftime patterns, as the formats the text uses.
#include "platform/date_time.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/month_names.h"
#include "platform/text_compare.h"

namespace tarvel {
namespace {

// ---- Locale formats ----

// One strftime conversion, or one literal character (a whole UTF-8 sequence).
struct StrftimeItem {
  char conv = 0;  // 0 for a literal
  // The last flag character read, so "%-d" gives '-'; 0 when there was none.
  char flag = 0;
  std::string literal;
};

// Composite conversions are spelt out; %r becomes `ampm`, which must not hold %r itself.
void SplitStrftime(std::string_view f, std::string_view ampm, std::vector<StrftimeItem>& items,
                   int depth = 0) {
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '%') {
      const size_t len = std::min(Utf8Length(static_cast<unsigned char>(f[i])), f.size() - i);
      items.push_back({0, 0, std::string(f.substr(i, len))});
      i += len;
      continue;
    }
    size_t j = i + 1;
    char flag = 0;
    while (j < f.size() && std::string_view("-_0^#").find(f[j]) != std::string_view::npos) {
      // With several flags the last one wins.
      flag = f[j++];
    }
    while (j < f.size() && IsAsciiDigit(f[j])) ++j;
    // The E and O modifiers are dropped, so "%Ey" reads as "%y" and "%OH" as "%H".
    if (j < f.size() && (f[j] == 'E' || f[j] == 'O')) ++j;
    // A pattern that ends inside a conversion, such as a lone "%", loses that tail.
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
    // The depth limit ends the recursion. From "%r" at depth 0, `ampm` is split at depth 1 and a
    // "%T" inside it at depth 2; a composite met at depth 2 is dropped.
    if (depth < 2) SplitStrftime(expansion, ampm, items, depth + 1);
  }
}

// '_' pads with blanks in strftime; the patterns have no such form, so it counts as unpadded.
bool NoPadding(char flag) {
  return flag == '-' || flag == '_';
}

// Gives null for literals as well as for conversions without a date field, so callers also use it
// to ask whether an item is a field at all.
const char* DateFieldOf(const StrftimeItem& item) {
  switch (item.conv) {
    case 'd':
      return NoPadding(item.flag) ? "d" : "dd";
    case 'e':
      // strftime pads %e with a blank, so it takes an explicit '0' flag to get two digits.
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
  // '/' is quoted too, since a bare one stands for the date separator. Bytes of non-ASCII
  // characters fall outside these ranges, so "月" stays bare.
  const bool needsQuotes = std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '"' || c == '/';
  });
  if (!needsQuotes) return text;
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

// ---- Locale ----

void ApplyStrftimeDateFormat(std::string_view dFmt, TFormatSettings& fmt) {
  std::vector<StrftimeItem> items;
  SplitStrftime(dFmt, "", items);
  if (std::none_of(items.begin(), items.end(),
                   [](const StrftimeItem& item) { return DateFieldOf(item) != nullptr; })) {
    // Without any date field, as with an empty format, month/day/year stands in. The items must be
    // cleared first because SplitStrftime appends.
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
      // Text after the last field does not count: in "%d %m %Y." the separator is the blank, not
      // the dot.
      const bool fieldFollows =
          std::any_of(items.begin() + static_cast<std::ptrdiff_t>(i), items.end(),
                      [](const StrftimeItem& item) { return DateFieldOf(item) != nullptr; });
      if (fieldFollows) separator = items[i].literal;
    }
  }

  // Literals collect in `literal` until a field or separator comes, so that " de " is quoted as
  // one run. "%d. %m. %Y" has the separator "." and becomes "dd/ MM/ yyyy".
  std::string pattern, literal;
  for (const StrftimeItem& item : items) {
    const char* field = DateFieldOf(item);
    const bool isSeparator = item.conv == 0 && item.literal == separator;
    if (item.conv == 0 && !isSeparator) {
      literal += item.literal;
      continue;
    }
    if (item.conv != 0 && !field) continue;  // weekday names and the like are not written
    pattern += QuotedLiteral(literal);
    literal.clear();
    // `field` is null here just for a separator, which is written as "/" and turned back into
    // DateSeparator when a date is formatted.
    pattern += field ? field : "/";
  }
  pattern += QuotedLiteral(literal);

  // A dropped weekday name can leave a blank at the edge: "%d/%m/%Y %a" would end in one.
  fmt.ShortDateFormat = TrimBlanks(pattern);
  // Fields that run together, as in "%d%m%Y", give no separator; the setting still gets "/",
  // because reading does not match an empty one.
  fmt.DateSeparator = separator.empty() ? "/" : separator;
}

void ApplyStrftimeTimeFormat(std::string_view tFmt, std::string_view tFmtAmPm,
                             TFormatSettings& fmt) {
  const std::string_view ampm = tFmtAmPm.empty() ? "%I:%M:%S %p" : tFmtAmPm;
  std::vector<StrftimeItem> items;
  // A format of "%r" alone is replaced by `ampm` here, and so ends up as a 12-hour one.
  SplitStrftime(tFmt.empty() ? "%H:%M:%S" : tFmt, ampm, items);

  auto isHour = [](const StrftimeItem& item) {
    return item.conv == 'H' || item.conv == 'k' || item.conv == 'I' || item.conv == 'l';
  };
  const auto hour = std::find_if(items.begin(), items.end(), isHour);
  // No hour field to learn from: plain 24-hour settings.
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
  // Joins the literals up to the next conversion, so "%H:%M:%S" gives ":". The same text later
  // stands between minutes and seconds too.
  for (auto it = hour + 1; it != items.end() && it->conv == 0; ++it) separator += it->literal;
  fmt.TimeSeparator = separator.empty() ? ":" : separator;

  const auto designator = std::find_if(items.begin(), items.end(), [](const StrftimeItem& item) {
    return item.conv == 'p' || item.conv == 'P';
  });
  // Without a designator the search gives end(), which is not before `hour`, so this is false.
  fmt.AmPmBeforeTime = designator < hour;
}

namespace {

// `info` answers nl_langinfo's questions for one locale.
template <typename Info>
TFormatSettings FormatSettingsFrom(const Info& info) {
  TFormatSettings fmt;
  // `info` returns strings by value. The temporaries last until the call returns, which is long
  // enough for the views taken of them.
  ApplyStrftimeDateFormat(info(D_FMT), fmt);
  ApplyStrftimeTimeFormat(info(T_FMT), info(T_FMT_AMPM), fmt);

  // 24-hour locales have no designators; the English ones still read.
  const std::string am = info(AM_STR), pm = info(PM_STR), radix = info(RADIXCHAR);
  fmt.TimeAMString = am.empty() ? "AM" : am;
  fmt.TimePMString = pm.empty() ? "PM" : pm;
  fmt.DecimalSeparator = radix.empty() ? "." : radix;

  // The items are listed one by one, so nothing depends on their constants being consecutive.
  static constexpr nl_item kShort[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                         ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static constexpr nl_item kLong[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                        MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  for (size_t i = 0; i < 12; ++i) {
    const std::string shortName = info(kShort[i]), longName = info(kLong[i]);
    // The fallback is made name by name, so one empty entry does not cost the locale its other
    // months.
    fmt.ShortMonthNames[i] = shortName.empty() ? kEnglishShortMonths[i] : shortName;
    fmt.LongMonthNames[i] = longName.empty() ? kEnglishLongMonths[i] : longName;
  }
  return fmt;
}

}  // namespace

TFormatSettings FormatSettingsFromUserLocale() {
  // Switches the whole process to the locale of the environment, which affects other threads as
  // well. If that fails the locale stays as it was, and the settings come from it.
  setlocale(LC_ALL, "");
  return FormatSettingsFrom([](nl_item item) {
    // Copied into a string at once, since a later nl_langinfo or setlocale call may overwrite the
    // result.
    const char* value = nl_langinfo(item);
    return std::string(value ? value : "");
  });
}

// Leaves the process's locale alone. `loc` must be valid for the duration of the call and is not
// freed here.
TFormatSettings FormatSettingsFromLocale(locale_t loc) {
  return FormatSettingsFrom([loc](nl_item item) {
    const char* value = nl_langinfo_l(item, loc);
    return std::string(value ? value : "");
  });
}

}  // namespace tarvel
