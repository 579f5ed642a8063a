#include "sync/exclusions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "platform/text_compare.h"

namespace tarvel {
namespace {

// Beyond every code point and every stray byte below.
constexpr char32_t kAnyChar = 0xFFFFFFFF;
// A byte that is not part of valid UTF-8 stands for itself, apart from every code point.
constexpr char32_t kStrayByte = 0x110000;

// The character at text[i], folded; returns how many bytes it took.
size_t FoldedAt(std::string_view text, size_t i, char32_t& out) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    out = static_cast<unsigned char>(AsciiLower(static_cast<char>(b)));
    return 1;
  }
  char32_t cp = 0;
  const size_t len = DecodeUtf8(text, i, cp);
  if (len == 0) {
    out = kStrayByte + b;
    return 1;
  }
  out = FoldCodePoint(cp);
  return len;
}

// A name folded into code points, on the stack for any name a disk can hold.
class TFoldedName {
 public:
  explicit TFoldedName(std::string_view text) {
    char32_t* out = buf_.data();
    if (text.size() > buf_.size()) {
      heap_.resize(text.size());
      out = heap_.data();
    }
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) i += FoldedAt(text, i, out[n]);
    view_ = {out, n};
  }
  TFoldedName(const TFoldedName&) = delete;
  TFoldedName& operator=(const TFoldedName&) = delete;
  std::u32string_view View() const { return view_; }

 private:
  std::array<char32_t, kNameMaxBytes + 1> buf_;
  std::u32string heap_;
  std::u32string_view view_;
};

bool PartAt(const std::u32string& part, std::u32string_view name, size_t at) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != kAnyChar && part[i] != name[at + i]) return false;
  }
  return true;
}

// The parts between stars at their leftmost places: a part that fits there leaves the most room
// for the rest, so no other place needs trying.
bool GlobMatches(const TExclusions::TNameGlob& glob, std::u32string_view name) {
  const std::vector<std::u32string>& parts = glob.Parts;
  if (!glob.Star) return parts[0].size() == name.size() && PartAt(parts[0], name, 0);
  const std::u32string& head = parts.front();
  const std::u32string& tail = parts.back();
  if (head.size() + tail.size() > name.size()) return false;
  const size_t end = name.size() - tail.size();
  if (!PartAt(head, name, 0) || !PartAt(tail, name, end)) return false;
  size_t pos = head.size();
  for (size_t k = 1; k + 1 < parts.size(); ++k) {
    const std::u32string& part = parts[k];
    while (pos + part.size() <= end && !PartAt(part, name, pos)) ++pos;
    if (pos + part.size() > end) return false;
    pos += part.size();
  }
  return true;
}

// Compiles one name of a pattern; `minBytes` gets the fewest bytes a matching name has.
std::optional<TPatternProblem> CompileName(std::string_view text, TExclusions::TNameGlob& glob,
                                           size_t& minBytes) {
  if (text.empty()) return TPatternProblem::kEmptyName;
  if (text == "." || text == "..") return TPatternProblem::kDotName;
  glob.Parts.emplace_back();
  minBytes = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '*') {
      // A run of stars is one star.
      if (i == 0 || text[i - 1] != '*') glob.Parts.emplace_back();
      glob.Star = true;
      ++i;
      continue;
    }
    char32_t c = kAnyChar;
    size_t len = 1;
    if (text[i] != '?') len = FoldedAt(text, i, c);
    glob.Parts.back() += c;
    minBytes += text[i] == '?' ? 1 : len;
    i += len;
    if (minBytes > kNameMaxBytes) return TPatternProblem::kTooLong;
  }
  return std::nullopt;
}

bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::optional<TPatternProblem> CompilePattern(std::string_view text, TExclusions::TPattern& p) {
  if (text.find('\0') != std::string_view::npos) return TPatternProblem::kNulByte;
  if (text.ends_with('/')) {
    p.DirOnly = true;
    text.remove_suffix(1);
  }
  p.Anchored = text.find('/') != std::string_view::npos;
  if (text.starts_with('/')) text.remove_prefix(1);
  if (text.empty()) return TPatternProblem::kNoName;
  size_t pathBytes = 0;
  while (true) {
    const size_t slash = text.find('/');
    size_t minBytes = 0;
    if (auto problem = CompileName(text.substr(0, slash), p.Names.emplace_back(), minBytes)) {
      return problem;
    }
    // The name, and the slash before it.
    pathBytes += minBytes + (p.Names.size() > 1 ? 1 : 0);
    if (pathBytes > kPathMaxBytes) return TPatternProblem::kTooLong;
    if (slash == std::string_view::npos) return std::nullopt;
    text.remove_prefix(slash + 1);
  }
}

// ASCII `lower` against a name of any case; false for names beyond ASCII, which FoldCase takes.
bool SameAsciiText(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (AsciiLower(name[i]) != lower[i]) return false;
  }
  return true;
}

bool IsSystemFolderName(std::string_view folded) {
  static constexpr std::string_view kNames[] = {
      ".trash",          ".trashes",   "$recycle.bin", "system volume information",
      ".spotlight-v100", ".fseventsd",
  };
  for (std::string_view n : kNames) {
    if (SameAsciiText(folded, n)) return true;
  }
  return folded.size() >= 7 && SameAsciiText(folded.substr(0, 7), ".trash-");
}

}  // namespace

bool IsAlwaysLeftAlone(std::string_view name, bool isDir) {
  if (!isDir) return false;
  // A letter beyond ASCII can fold into one of these names (the Kelvin sign into "k"), as it
  // would pair with it.
  return IsAscii(name) ? IsSystemFolderName(name) : IsSystemFolderName(FoldCase(name));
}

TExclusions::TExclusions(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsBlank(line) || line.starts_with('#')) continue;
    TPattern p;
    if (const auto problem = CompilePattern(line, p)) {
      unusable_.push_back({static_cast<int>(i + 1), line, *problem});
      continue;
    }
    anyAnchored_ = anyAnchored_ || p.Anchored;
    texts_.push_back(line);
    patterns_.push_back(std::move(p));
  }
}

int TExclusions::LeftOutBy(std::string_view rel, std::string_view name, bool isDir) const {
  if (IsAlwaysLeftAlone(name, isDir)) return kAlwaysLeftAlone;
  if (patterns_.empty()) return kNotLeftOut;
  const TFoldedName folded(name);
  const size_t depth =
      anyAnchored_ ? static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')) : 0;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    const TPattern& p = patterns_[i];
    if (p.DirOnly && !isDir) continue;
    if (p.Anchored && p.Names.size() != depth + 1) continue;
    if (!GlobMatches(p.Names.back(), folded.View())) continue;
    bool ancestors = true;
    std::string_view rest = rel;
    for (size_t k = 0; ancestors && k + 1 < p.Names.size(); ++k) {
      const size_t slash = rest.find('/');
      const TFoldedName dir(rest.substr(0, slash));
      ancestors = GlobMatches(p.Names[k], dir.View());
      rest.remove_prefix(slash + 1);
    }
    if (ancestors) return static_cast<int>(i);
  }
  return kNotLeftOut;
}

void TLeftOutCounts::Add(int by) {
  if (by == kAlwaysLeftAlone) {
    ++AlwaysLeftAlone;
    return;
  }
  if (by < 0) return;
  if (ByPattern.size() <= static_cast<size_t>(by)) ByPattern.resize(by + 1, 0);
  ++ByPattern[by];
}

int TLeftOutCounts::Total() const {
  int total = AlwaysLeftAlone;
  for (int n : ByPattern) total += n;
  return total;
}

std::vector<std::string> DefaultExclusions() {
  // Office's owner files, LibreOffice's locks, Windows' and macOS's folder caches.
  return {"~$*", ".~lock.*#", "Thumbs.db", ".DS_Store"};
}

std::string PatternForPath(std::string_view path, bool isDir) {
  if (path.empty() || path.find_first_of("*?") != std::string_view::npos) return {};
  std::string pattern = "/";
  pattern += path;
  if (isDir) pattern += '/';
  return pattern;
}

std::string PatternForExtension(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  const std::string_view ext = name.substr(dot + 1);
  if (ext.find_first_of("*?") != std::string_view::npos) return {};
  std::string pattern = "*.";
  pattern += ext;
  return pattern;
}

int LeftOutBy(const TExclusions* exclusions, std::string_view rel, std::string_view name,
              bool isDir) {
  if (exclusions != nullptr) return exclusions->LeftOutBy(rel, name, isDir);
  return IsAlwaysLeftAlone(name, isDir) ? kAlwaysLeftAlone : kNotLeftOut;
}

}  // namespace tarvel
