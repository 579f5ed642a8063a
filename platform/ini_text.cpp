/*
 * Looks up sections and keys straight in the bytes of an INI file, and keeps the key lines that
 * writes add. Assign() takes the bytes and builds the section list; FindSection() gives a place in
 * that list, which the key lookups and InsertAt() take from then on. A large block gets its key
 * index at first use, stored even by const lookups, so reading one object from several threads
 * needs a lock. Names in the file and folded names must hash alike, or lookups miss. Offsets,
 * section numbers and views hold until the next Assign().
 */
#include "platform/ini_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <unordered_set>

#include "platform/text_compare.h"

namespace tarvel::ini {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Seeded per process, so that a crafted file cannot pile its names onto one hash.
std::uint32_t Seed() {
  // Drawn once, so hashes stay comparable while the process runs. The order of a sorted index
  // differs between runs; nothing may store it or depend on it.
  static const std::uint32_t seed = static_cast<std::uint32_t>(std::random_device{}());
  return seed;
}

// Brings the high bits down into the low ones, which the masks below use to pick slots. Each step
// is reversible, so two different inputs never become one.
std::uint32_t Mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bU;
  h ^= h >> 13;
  h *= 0xc2b2ae35U;
  h ^= h >> 16;
  return h;
}

// Repeats of a name met lately are dropped before they take memory (a file of one section
// header repeated a million times costs nothing); the sort after the scan drops the rest.
class RecentNames {
 public:
  RecentNames() : slots_(kSlots) {}

  // True when `name` was met lately; remembered otherwise.
  bool Seen(std::uint32_t hash, std::string_view name) {
    // A name with the same low bits pushes the earlier one out, so false does not prove a name
    // new. kSlots must stay a power of two for the mask.
    Slot& s = slots_[hash & (kSlots - 1)];
    if (s.used && s.hash == hash && SameText(s.name, name)) return true;
    s = Slot{hash, name, true};
    return false;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    std::uint32_t hash = 0;
    std::string_view name;
    bool used = false;
  };
  std::vector<Slot> slots_;
};

// `v` sorted by (hash, position): keeps the first entry of each name. A name is worked out
// once per entry, so a long line costs its length once.
template <typename T, typename NameOf>
void KeepFirstOfEachName(std::vector<T>& v, NameOf nameOf) {
  // `out` never passes `i`, so compacting in place overwrites no entry still to be read. Names
  // "A", "a", "B" under one hash leave "A" and "B".
  std::size_t out = 0;
  std::vector<std::string_view> kept;  // names kept among the entries of one hash
  for (std::size_t i = 0; i < v.size();) {
    const std::uint32_t hash = v[i].hash;
    kept.clear();
    for (; i < v.size() && v[i].hash == hash; ++i) {
      const std::string_view name = nameOf(v[i]);
      if (std::none_of(kept.begin(), kept.end(),
                       [&](std::string_view k) { return SameText(k, name); })) {
        kept.push_back(name);
        v[out++] = v[i];
      }
    }
  }
  v.resize(out);
}

}  // namespace

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A lone quote stays, as does a pair that does not match; of two nested pairs only the outer one
// goes.
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == s.back() && (s.front() == '"' || s.front() == '\'')) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// The first character decides before any "=" is looked for: "; a=b" is a comment and "[a=b" a
// section. A line with text but no "=" stays kOther.
LineKind Classify(std::string_view text) {
  LineKind k;
  const std::string_view t = Trim(text);
  if (t.empty()) return k;
  if (t.front() == ';') {
    k.kind = LineKind::kComment;
  } else if (t.front() == '[') {
    // Up to the last "]", so that a name holding "]" reads back as written.
    std::string_view inner = t.substr(1);
    // Without a "]" the line still opens a section, named by all that follows the "[".
    const std::size_t close = inner.rfind(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    k.kind = LineKind::kSection;
    k.name = Trim(inner);
  } else if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
    // The first "=" splits the line: "a=b=c" is key "a" with value "b=c", and "=x" is a key with
    // an empty name.
    k.kind = LineKind::kKey;
    k.name = Trim(t.substr(0, eq));
    k.value = Unquote(Trim(t.substr(eq + 1)));
  }
  return k;
}

std::uint32_t FoldedHash(std::string_view folded) {
  std::uint32_t h = Seed() ^ 2166136261U;
  for (const char c : folded) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619U;
  }
  return Mix(h);
}

// Must give what FoldedHash() gives for the folded name. ASCII names are lowered byte by byte to
// avoid building a string for each line scanned.
std::uint32_t NameHash(std::string_view name) {
  if (!IsAscii(name)) return FoldedHash(FoldCase(name));
  std::uint32_t h = Seed() ^ 2166136261U;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= 16777619U;
  }
  return Mix(h);
}

bool FoldsTo(std::string_view name, std::string_view folded) {
  if (!IsAscii(name)) return FoldCase(name) == folded;
  if (name.size() != folded.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiLower(name[i]) != folded[i]) return false;
  }
  return true;
}

// "\r\n", "\r" and "\n" each end a line: "a\r\nb" from 0 gives "a" and end 3. A last line without
// an ending ends at the size of the data. Before that size, `end` is past `start`, so the scanning
// loops move on.
TIniText::Line TIniText::LineAt(std::size_t start) const {
  const char* d = data_.data();
  const std::size_t n = data_.size();
  std::size_t p = start;
  while (p < n && d[p] != '\r' && d[p] != '\n') ++p;
  std::size_t end = p;
  if (end < n) end += d[end] == '\r' && end + 1 < n && d[end + 1] == '\n' ? 2 : 1;
  return Line{std::string_view(d + start, p - start), end};
}

void TIniText::Assign(std::string bytes) {
  data_ = std::move(bytes);
  bom_ = data_.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  // Keyed by section number, which means nothing once the list is rebuilt.
  large_.clear();
  sections_.clear();
  sections_.shrink_to_fit();

  // Counted first, so that the list is made at its size and never regrown.
  const auto scan = [&](auto&& take) {
    // Fresh for each pass, so both passes drop the same repeats and the count matches what is
    // stored.
    RecentNames recent;
    for (std::size_t p = bom_; p < data_.size();) {
      const Line line = LineAt(p);
      const LineKind k = Classify(line.text);
      if (k.kind == LineKind::kSection) {
        const std::uint32_t hash = NameHash(k.name);
        if (!recent.Seen(hash, k.name)) {
          // The name is a view into data_, even when empty, so the pointer difference is its
          // offset.
          take(Section{hash, static_cast<Pos>(k.name.data() - data_.data()),
                       static_cast<Pos>(k.name.size())});
        }
      }
      p = line.end;
    }
  };
  std::size_t count = 0;
  scan([&](const Section&) { ++count; });
  sections_.reserve(count);
  scan([&](const Section& s) { sections_.push_back(s); });
  // Position breaks ties, so the earliest block of a name is the one kept. In "[A]", "x=1", "[a]",
  // "y=2" the second block is not listed, and "y" is not found.
  std::sort(sections_.begin(), sections_.end(), [](const Section& a, const Section& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.nameStart < b.nameStart;
  });
  KeepFirstOfEachName(sections_, [&](const Section& s) { return SectionName(s); });
}

std::string_view TIniText::KeyNameAt(std::size_t line) const {
  std::size_t p = line;
  while (IsBlank(data_[p])) ++p;
  // A key line holds "=" before its end.
  return Trim(std::string_view(data_).substr(p, data_.find('=', p) - p));
}

// Different names may share a hash, so the whole run of equal hashes is compared by text.
TIniText::Pos TIniText::FindSection(std::string_view folded) const {
  const std::uint32_t hash = FoldedHash(folded);
  auto it = std::lower_bound(sections_.begin(), sections_.end(), hash,
                             [](const Section& s, std::uint32_t h) { return s.hash < h; });
  for (; it != sections_.end() && it->hash == hash; ++it) {
    if (FoldsTo(SectionName(*it), folded)) return static_cast<Pos>(it - sections_.begin());
  }
  return kNone;
}

TIniText::Span TIniText::BlockSpan(Pos section) const {
  if (const auto it = large_.find(section); it != large_.end()) {
    return Span{it->second.body, it->second.end, &it->second};
  }
  const Section& s = sections_[section];
  // Starting from the end of the name skips the rest of the header line, "]" included.
  const std::size_t body = LineAt(s.nameStart + s.nameLen).end;
  std::size_t p = body;
  while (p - s.nameStart <= kSmallBlock && p < data_.size()) {
    const Line line = LineAt(p);
    if (Classify(line.text).kind == LineKind::kSection) break;
    p = line.end;
  }
  // Measured from the name's start: with the name at offset 1, a block ending at 513 is small and
  // one ending at 514 is indexed.
  if (p - s.nameStart <= kSmallBlock) return Span{body, p, nullptr};
  const LargeBlock& b = IndexBlock(section, body);
  return Span{b.body, b.end, &b};
}

const TIniText::LargeBlock& TIniText::IndexBlock(Pos section, std::size_t body) const {
  LargeBlock b{static_cast<Pos>(body), static_cast<Pos>(body), static_cast<Pos>(body), {}};
  const auto scan = [&](auto&& take) {
    RecentNames recent;
    std::size_t p = body;
    while (p < data_.size()) {
      const Line line = LineAt(p);
      const LineKind k = Classify(line.text);
      if (k.kind == LineKind::kSection) break;
      if (k.kind == LineKind::kKey) {
        // Set before repeats are dropped, so that it follows the last key line even when that line
        // repeats a name.
        b.insertAt = static_cast<Pos>(line.end);
        const std::uint32_t hash = NameHash(k.name);
        if (!recent.Seen(hash, k.name)) take(KeyEntry{hash, static_cast<Pos>(p)});
      }
      p = line.end;
    }
    b.end = static_cast<Pos>(p);
  };
  std::size_t count = 0;
  scan([&](const KeyEntry&) { ++count; });
  b.keys.reserve(count);
  scan([&](const KeyEntry& e) { b.keys.push_back(e); });
  std::sort(b.keys.begin(), b.keys.end(), [](const KeyEntry& x, const KeyEntry& y) {
    return x.hash != y.hash ? x.hash < y.hash : x.line < y.line;
  });
  KeepFirstOfEachName(b.keys, [&](const KeyEntry& e) { return KeyNameAt(e.line); });
  // References to map elements survive later insertions, so a returned block stays valid until
  // Assign() clears the map.
  return large_.emplace(section, std::move(b)).first->second;
}

TIniText::Pos TIniText::FindKey(Pos section, std::string_view folded) const {
  const LargeBlock* large = nullptr;
  if (const auto it = large_.find(section); it != large_.end()) {
    large = &it->second;
  } else {
    // A small block is searched as it stands; the first line of the name is found before the
    // block is known to be small, as the index would give that same line.
    const Section& s = sections_[section];
    const std::size_t body = LineAt(s.nameStart + s.nameLen).end;
    for (std::size_t p = body; p < data_.size();) {
      if (p - s.nameStart > kSmallBlock) {
        // The index starts again at `body`, so it also covers the lines already passed.
        large = &IndexBlock(section, body);
        break;
      }
      const Line line = LineAt(p);
      const LineKind k = Classify(line.text);
      if (k.kind == LineKind::kSection) break;
      if (k.kind == LineKind::kKey && FoldsTo(k.name, folded)) return static_cast<Pos>(p);
      p = line.end;
    }
    if (large == nullptr) return kNone;
  }
  const std::uint32_t hash = FoldedHash(folded);
  auto it = std::lower_bound(large->keys.begin(), large->keys.end(), hash,
                             [](const KeyEntry& e, std::uint32_t h) { return e.hash < h; });
  for (; it != large->keys.end() && it->hash == hash; ++it) {
    if (FoldsTo(KeyNameAt(it->line), folded)) return it->line;
  }
  return kNone;
}

void TIniText::ForEachKey(Pos section,
                          const std::function<void(Pos line, std::string_view name)>& f) const {
  const Span span = BlockSpan(section);
  std::unordered_set<std::string> seen;  // a small block's names so far
  for (std::size_t p = span.body; p < span.end;) {
    const Line line = LineAt(p);
    const LineKind k = Classify(line.text);
    if (k.kind == LineKind::kKey) {
      const std::string folded = FoldCase(k.name);
      // In a large block, a line comes first when the lookup leads back to its own offset, which
      // saves a set of all its names.
      const bool first =
          span.large != nullptr ? FindKey(section, folded) == p : seen.insert(folded).second;
      if (first) f(static_cast<Pos>(p), k.name);
    }
    p = line.end;
  }
}

// Blank lines and comments after the last key stay below the new line: "[S]\na=1\n\n[T]" gives 8.
// The offset may be the end of the data with no line ending before it.
std::size_t TIniText::InsertAt(Pos section) const {
  const Span span = BlockSpan(section);
  if (span.large != nullptr) return span.large->insertAt;
  std::size_t at = span.body;
  for (std::size_t p = span.body; p < span.end;) {
    const Line line = LineAt(p);
    if (Classify(line.text).kind == LineKind::kKey) at = line.end;
    p = line.end;
  }
  return at;
}

void TAddedLines::Clear() {
  lines_.clear();
  slots_.clear();
  pieces_.clear();
  free_ = nullptr;
  room_ = 0;
  chains_.clear();
}

// The owner is mixed in so that one key name added to many sections does not fill a single run of
// slots.
TAddedLines::Pos TAddedLines::KeyHash(Pos owner, std::string_view folded) {
  return Mix(FoldedHash(folded) ^ (owner * 0x9E3779B1U));
}

TAddedLines::Pos TAddedLines::Find(Pos owner, std::string_view folded) const {
  if (slots_.empty()) return kNone;
  const Pos hash = KeyHash(owner, folded);
  const std::size_t mask = slots_.size() - 1;
  // Ends because at least half the slots are free, and lines are never removed singly, so a free
  // slot proves the key absent.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Pos line = slots_[i];
    if (line == kNone) return kNone;
    const Entry& e = lines_[line];
    if (e.hash == hash && e.owner == owner) {
      // The name, written without blanks, is all before the first "=".
      const std::string_view text = Text(line);
      if (FoldsTo(text.substr(0, text.find('=')), folded)) return line;
    }
  }
}

const char* TAddedLines::Store(std::string_view text) {
  if (text.size() > room_) {
    constexpr std::size_t kPiece = 16 << 10;
    // A text longer than a piece gets one of its own size. What was left of the previous piece is
    // not used again.
    const std::size_t size = std::max(kPiece, text.size());
    pieces_.push_back(std::make_unique<char[]>(size));
    free_ = pieces_.back().get();
    room_ = size;
  }
  char* at = free_;
  std::memcpy(at, text.data(), text.size());
  free_ += text.size();
  room_ -= text.size();
  return at;
}

void TAddedLines::Grow() {
  // Frees the old table before the new one is allocated; the lines keep their hashes, so nothing
  // is lost.
  std::vector<Pos>().swap(slots_);
  // At most half full, so that a probe ends soon.
  slots_.assign(std::bit_ceil(std::max<std::size_t>(16, lines_.size() * 2)), kNone);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t n = 0; n < lines_.size(); ++n) {
    std::size_t i = lines_[n].hash & mask;
    while (slots_[i] != kNone) i = (i + 1) & mask;
    slots_[i] = static_cast<Pos>(n);
  }
}

// Does not look for an existing line of the key: callers use Find() first, and Replace() when it
// gives one.
void TAddedLines::Add(Pos owner, std::string_view folded, std::string_view line) {
  const Pos n = static_cast<Pos>(lines_.size());
  lines_.push_back(
      Entry{Store(line), static_cast<Pos>(line.size()), owner, KeyHash(owner, folded), kNone});
  // The new line is already in lines_, so Grow() places it too. The ninth line makes 18 > 16, and
  // the table goes to 32 slots.
  if (lines_.size() * 2 > slots_.size()) {
    Grow();
  } else {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = lines_.back().hash & mask;
    while (slots_[i] != kNone) i = (i + 1) & mask;
    slots_[i] = n;
  }
  const auto [it, isNew] = chains_.try_emplace(owner, Chain{n, n});
  if (!isNew) {
    lines_[it->second.last].next = n;
    it->second.last = n;
  }
}

// The hash and slot stay as they are, so `text` must keep the same key name. The old text remains
// in its piece until Clear().
void TAddedLines::Replace(Pos line, std::string_view text) {
  lines_[line].text = Store(text);
  lines_[line].len = static_cast<Pos>(text.size());
}

TAddedLines::Pos TAddedLines::First(Pos owner) const {
  const auto it = chains_.find(owner);
  return it == chains_.end() ? kNone : it->second.first;
}

}  // namespace tarvel::ini
