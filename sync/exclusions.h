#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// Why a pattern line cannot be used.
enum class TPatternProblem : uint8_t {
  kNoName,     // nothing but slashes: "/", "//"
  kEmptyName,  // two slashes in a row, or more than one at the end: "a//b", "build//"
  kDotName,    // "." or ".." as a name: they name no entry of a pair
  kTooLong,    // needs more than a name (255 bytes) or a path (4096 bytes) can hold
  kNulByte,    // holds a NUL byte, which no name can
};

// A line that is not a pattern, and why.
struct TUnusablePattern {
  int Line = 0;  // counted from 1 among the lines given
  std::string Text;
  TPatternProblem Problem = TPatternProblem::kNoName;
};

// What LeftOutBy answers besides a pattern's index.
inline constexpr int kNotLeftOut = -1;
inline constexpr int kAlwaysLeftAlone = -2;

// Longest name and path a disk holds; no pattern needing more can match anything.
inline constexpr size_t kNameMaxBytes = 255;
inline constexpr size_t kPathMaxBytes = 4096;

// A profile's list of patterns of entries an update leaves alone, compiled. A line is one
// pattern; blank lines (spaces and tabs at most) and lines starting with "#" are nothing. "*"
// stands for any run of characters within a name (never a "/"), "?" for one character (not one
// byte), and every other character for itself, "[" and "]" included; letters match in either case,
// as names pair (SameText). A trailing "/" matches folders only. Apart from it, a pattern without
// "/" matches a name at any depth, and one with a "/" anywhere else (a leading one too) is a path
// from the pair's top. Matching costs at most name length times pattern length per name: no input
// can make it take exponential time.
class TExclusions {
 public:
  TExclusions() = default;
  explicit TExclusions(const std::vector<std::string>& lines);

  // The usable lines as given, in order: an index into it names the pattern that left an entry
  // out.
  const std::vector<std::string>& Patterns() const { return texts_; }
  // The lines that are neither patterns nor blank nor comments.
  const std::vector<TUnusablePattern>& Unusable() const { return unusable_; }

  // What leaves out the entry `name` of the directory at `rel` inside the pair ("" at the top,
  // else "dir/sub/"): the index of the first pattern matching it, kAlwaysLeftAlone for a folder
  // IsAlwaysLeftAlone names (whatever the patterns say), or kNotLeftOut.
  int LeftOutBy(std::string_view rel, std::string_view name, bool isDir) const;

  // One name of a pattern, letters folded: the parts between its runs of "*", with kAnyChar
  // for each "?".
  struct TNameGlob {
    std::vector<std::u32string> Parts;
    bool Star = false;
  };
  struct TPattern {
    std::vector<TNameGlob> Names;  // one unless anchored
    bool DirOnly = false;
    bool Anchored = false;
  };

 private:
  std::vector<std::string> texts_;
  std::vector<TPattern> patterns_;
  std::vector<TUnusablePattern> unusable_;
  // Anchored patterns hold more than one name, so their depth is checked before anything else.
  bool anyAnchored_ = false;
};

// How many entries a walk left out, by what. An entry counts once whether one side has it or
// both; a folder counts without what it holds.
struct TLeftOutCounts {
  // ByPattern[i] for Patterns()[i]; as long as the last pattern counted.
  std::vector<int> ByPattern;
  int AlwaysLeftAlone = 0;

  // One more entry, left out by `by` (a LeftOutBy answer other than kNotLeftOut).
  void Add(int by);
  int Total() const;
};

// The folders desktops and disks keep for themselves, never the user's: trashes (".Trash",
// ".Trash-*", "$RECYCLE.BIN", ".Trashes"), "System Volume Information", ".Spotlight-V100" and
// ".fseventsd", in any letter case and at any depth. A file of such a name is the user's.
bool IsAlwaysLeftAlone(std::string_view name, bool isDir);

// The list a new profile starts with: the lock files and caches editors and desktops leave
// beside a user's files ("~$*", ".~lock.*#", "Thumbs.db", ".DS_Store"), none of them a name a
// document is given.
std::vector<std::string> DefaultExclusions();

// The pattern that leaves out exactly the entry at `path` inside the pair ("sub/name"): the
// path from the pair's top, with a trailing "/" for a folder. Empty when no pattern can say it:
// a name holding "*" or "?", which would stand for more.
std::string PatternForPath(std::string_view path, bool isDir);

// "*.ext" for the files of the name's extension (what follows its last dot, when that dot
// neither starts nor ends the name); empty for a name without one, or an extension holding "*"
// or "?".
std::string PatternForExtension(std::string_view path);

// exclusions->LeftOutBy, or without patterns (nullptr) the systems' folders alone.
int LeftOutBy(const TExclusions* exclusions, std::string_view rel, std::string_view name,
              bool isDir);

}  // namespace tarvel
