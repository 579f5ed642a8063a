#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The INI service's own parts; nothing outside platform/ini_file.cpp uses them.
namespace tarvel::ini {

bool IsBlank(char c);
std::string_view Trim(std::string_view s);
std::string_view Unquote(std::string_view s);

// What one line of the file is, by the private-profile rules.
struct LineKind {
  enum { kOther, kComment, kSection, kKey } kind = kOther;
  std::string_view name;   // section or key name, blanks dropped
  std::string_view value;  // key value, blanks and one pair of enclosing quotes dropped
};
LineKind Classify(std::string_view text);

// The bytes of an INI file as read, and the lookups the service makes in them. Lines are found
// in the bytes, not copied: besides the bytes, the file costs one small entry per distinct
// section and, for a large section only, one per distinct key, so a crafted file of any shape
// takes a small multiple of its size. Names are given folded (FoldCase).
class TIniText {
 public:
  using Pos = std::uint32_t;
  static constexpr Pos kNone = ~Pos{0};
  // Offsets are 32 bits wide: a larger file is not held.
  static constexpr std::size_t kMaxSize = kNone - 1;
  // A block up to this size is searched line by line; a larger one gets a key index at its
  // first use.
  static constexpr std::size_t kSmallBlock = 512;

  // Takes `bytes` (at most kMaxSize) as the file's contents.
  void Assign(std::string bytes);
  void Clear() { Assign(std::string()); }

  std::string_view Bytes() const { return data_; }
  // 3 when the file starts with a UTF-8 byte order mark, which is kept but is not a line's.
  std::size_t BomSize() const { return bom_; }

  // The line that starts at `start`: its text and the offset after its line end.
  struct Line {
    std::string_view text;
    std::size_t end;
  };
  Line LineAt(std::size_t start) const;

  // The first block of a section name, as a section number, or kNone.
  Pos FindSection(std::string_view folded) const;
  // The start of the first key line of that name in the section's block, or kNone.
  Pos FindKey(Pos section, std::string_view folded) const;
  // The first line of each key name of the block, in file order.
  void ForEachKey(Pos section, const std::function<void(Pos line, std::string_view name)>& f) const;
  // Where a line added to the block goes: after its last key line, else after its header.
  std::size_t InsertAt(Pos section) const;
  std::size_t SectionCount() const { return sections_.size(); }

 private:
  struct Section {
    Pos hash;
    Pos nameStart;
    Pos nameLen;
  };
  struct KeyEntry {
    Pos hash;
    Pos line;
  };
  struct LargeBlock {
    Pos body;
    Pos end;
    Pos insertAt;
    std::vector<KeyEntry> keys;  // first line of each name, by (hash, line)
  };
  struct Span {
    std::size_t body;
    std::size_t end;
    const LargeBlock* large;
  };

  std::string_view SectionName(const Section& s) const {
    return std::string_view(data_).substr(s.nameStart, s.nameLen);
  }
  std::string_view KeyNameAt(std::size_t line) const;
  Span BlockSpan(Pos section) const;
  const LargeBlock& IndexBlock(Pos section, std::size_t body) const;

  std::string data_;
  std::size_t bom_ = 0;
  std::vector<Section> sections_;  // first block of each name, by (hash, nameStart)
  mutable std::unordered_map<Pos, LargeBlock> large_;  // by section number
};

// Key lines that writes add, each to a section (`owner`, a number the caller gives). Their
// text goes into pieces that never move and the key lookup is one table of line numbers, so a
// line costs a few dozen bytes besides its text, however many are added.
class TAddedLines {
 public:
  using Pos = std::uint32_t;
  static constexpr Pos kNone = ~Pos{0};

  void Clear();
  // The owner's line of that key (folded), or kNone.
  Pos Find(Pos owner, std::string_view folded) const;
  // Adds "name=value" after the owner's other lines.
  void Add(Pos owner, std::string_view folded, std::string_view line);
  void Replace(Pos line, std::string_view text);
  std::string_view Text(Pos line) const { return {lines_[line].text, lines_[line].len}; }
  // The owner's first line and the one after `line`, in the order added; kNone past the end.
  Pos First(Pos owner) const;
  Pos Next(Pos line) const { return lines_[line].next; }
  // Every owner with lines, in no particular order.
  template <typename F>
  void ForEachOwner(F&& f) const {
    for (const auto& [owner, chain] : chains_) f(owner);
  }

 private:
  struct Entry {
    const char* text;
    Pos len;
    Pos owner;
    Pos hash;
    Pos next;
  };
  struct Chain {
    Pos first;
    Pos last;
  };
  static Pos KeyHash(Pos owner, std::string_view folded);
  const char* Store(std::string_view text);
  void Grow();

  std::deque<Entry> lines_;
  std::vector<Pos> slots_;  // line numbers by KeyHash, kNone where free
  std::vector<std::unique_ptr<char[]>> pieces_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::unordered_map<Pos, Chain> chains_;
};

// Of a name as it stands in the file, the hash of its folded form.
std::uint32_t NameHash(std::string_view name);
std::uint32_t FoldedHash(std::string_view folded);
// Whether `name` folds to `folded`.
bool FoldsTo(std::string_view name, std::string_view folded);

}  // namespace tarvel::ini
