#include "platform/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/sys_calls.h"
#include "platform/text_compare.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace tarvel {
namespace {

using ini::Classify;
using ini::IsBlank;
using ini::LineKind;
using ini::Trim;
using ini::Unquote;

constexpr std::size_t kMaxValueLength = 2047;
constexpr std::string_view kCrLf = "\r\n";
constexpr int kMaxLinkDepth = 40;

// At most kMaxValueLength bytes, never ending inside a UTF-8 sequence.
std::string CutValue(std::string_view v) {
  if (v.size() <= kMaxValueLength) return std::string(v);
  std::size_t cut = kMaxValueLength;
  std::size_t back = 0;
  while (back < 3 && cut - back > 0 && (static_cast<unsigned char>(v[cut - back]) & 0xC0) == 0x80) {
    ++back;
  }
  // Only step back onto a lead byte; stray continuation bytes are cut where they fall.
  if (back > 0 && static_cast<unsigned char>(v[cut - back]) >= 0xC0) cut -= back;
  return std::string(v.substr(0, cut));
}

// Follows symbolic links at the end of `path`, so that the link's target is replaced rather
// than the link. Directories on the way need no resolving: the temporary file goes beside the
// final name, on the same file system.
TSysError ResolveLinks(const std::string& path, std::string& out) {
  std::string cur = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat st;
    if (sys::Calls().FstatAt(AT_FDCWD, cur.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
      out = std::move(cur);
      return {};
    }
    std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
    ssize_t n;
    while ((n = sys::Calls().ReadLinkAt(AT_FDCWD, cur.c_str(), link.data(), link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
      link.resize(link.size() * 2);  // the link changed since lstat()
    }
    if (n < 0) return LastSysError(TSysOp::kOpen);
    link.resize(static_cast<std::size_t>(n));
    if (link.starts_with('/')) {
      cur = std::move(link);
    } else {
      cur.resize(cur.rfind('/') + 1);
      cur += link;
    }
  }
  return {TSysOp::kOpen, ELOOP};
}

}  // namespace

bool ParseIniInteger(std::string_view text, int& out) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  }
  if (i == text.size()) return false;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * base + digit;
    if (value > limit) return false;
  }
  out = static_cast<int>(negative ? -value : value);
  return true;
}

bool IniValueReadsBack(std::string_view value) {
  return value.size() <= kMaxValueLength && value.find_first_of("\r\n") == std::string_view::npos;
}

struct TIniFile::Impl {
  using Pos = ini::TIniText::Pos;

  std::string path;
  TIniLinks links = TIniLinks::kFollow;
  bool loaded = false;
  TSysError loadError;  // why an existing file could not be read; none when read or missing
  std::size_t bytesRead = 0;
  bool dirty = false;
  // Set by the first failed write or flush: from then on nothing more reaches the disk.
  bool failed = false;
  TSysError failedWith;  // what the system answered then, if anything
  int uncaughtAtStart = 0;

  // The file as read; writes never change it. They are held beside it and merged with its
  // lines as the file is written, so that the file's bytes are held once and a write costs
  // what it writes.
  ini::TIniText text;
  std::unordered_map<Pos, std::string> replaced;  // start of a key line -> its new text
  // Keys the sections did not hold, by section: a number of `text`, or for newSections[i]
  // SectionCount() + i.
  ini::TAddedLines added;
  std::vector<std::string> newSections;  // names as written, after the last line
  std::unordered_map<std::string, std::size_t> newSectionIds;  // folded name -> newSections

  // Of a section held in `text` or added, the number its added keys go under; kNone when
  // there is no such section.
  Pos Owner(const std::string& folded) const;

  void Load();
  // Why the file could not be read, if so; only a missing file leaves loadError empty.
  TSysError LoadFrom(const std::string& file, int extraFlags);
  // The current text of the key's first line, or nothing when the section or key is missing.
  std::optional<std::string_view> KeyText(std::string_view section, std::string_view key) const;
  void ForEachKey(std::string_view section, const std::function<void(std::string_view)>& f) const;
  void Write(std::string_view section, std::string_view key, std::string_view value);
  TSysError WriteTo(TAtomicFile& file) const;
  // Ends the write with the system's answer: nothing more reaches the disk.
  [[noreturn]] void Fail(TSysError error) {
    failedWith = error;
    throw EIniWriteError(path, error);
  }
  void Flush();
};

void TIniFile::Impl::Load() {
  if (loaded) return;
  // A link in place of a file that is replaced as an entry is no file of ours: its target is
  // neither read nor written.
  LoadFrom(path, links == TIniLinks::kReplace ? O_NOFOLLOW : 0);
  if (loadError.Errno() == ELOOP && links == TIniLinks::kReplace) loadError = {};
}

TSysError TIniFile::Impl::LoadFrom(const std::string& file, int extraFlags) {
  loaded = true;
  loadError = {};
  text.Clear();
  replaced.clear();
  added.Clear();
  newSections.clear();
  newSectionIds.clear();
  // Non-blocking so that a FIFO under the name cannot hang us; it is refused below.
  const TUniqueFd fd(sys::Calls().OpenAt(AT_FDCWD, file.c_str(),
                                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags, 0));
  if (!fd) {
    const TSysError err = LastSysError(TSysOp::kOpen);
    if (errno != ENOENT && errno != ENOTDIR) loadError = err;
    return err;
  }
  std::string data;
  struct stat st;
  if (sys::Calls().Fstat(fd.Get(), &st) != 0) {
    loadError = LastSysError(TSysOp::kStat);
  } else if (!S_ISREG(st.st_mode)) {
    loadError = {TSysOp::kOpen, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  } else if (static_cast<std::uintmax_t>(st.st_size) > ini::TIniText::kMaxSize) {
    loadError = {TSysOp::kRead, EFBIG};
  } else {
    data.reserve(static_cast<std::size_t>(st.st_size));
    // EFBIG also for a file that grew past the bound since its size was looked at.
    loadError = ReadAll(fd.Get(), data, ini::TIniText::kMaxSize);
  }
  if (!loadError) {
    bytesRead = data.size();
    text.Assign(std::move(data));
  }
  return loadError;
}

TIniFile::Impl::Pos TIniFile::Impl::Owner(const std::string& folded) const {
  if (const Pos s = text.FindSection(folded); s != ini::TIniText::kNone) return s;
  const auto n = newSectionIds.find(folded);
  if (n == newSectionIds.end()) return ini::TIniText::kNone;
  return static_cast<Pos>(text.SectionCount() + n->second);
}

std::optional<std::string_view> TIniFile::Impl::KeyText(std::string_view section,
                                                        std::string_view key) const {
  const std::string foldedKey = FoldCase(Trim(key));
  const Pos owner = Owner(FoldCase(Trim(section)));
  if (owner == ini::TIniText::kNone) return std::nullopt;
  if (owner < text.SectionCount()) {
    if (const Pos line = text.FindKey(owner, foldedKey); line != ini::TIniText::kNone) {
      if (const auto r = replaced.find(line); r != replaced.end()) return r->second;
      return text.LineAt(line).text;
    }
  }
  const Pos line = added.Find(owner, foldedKey);
  if (line == ini::TAddedLines::kNone) return std::nullopt;
  return added.Text(line);
}

void TIniFile::Impl::ForEachKey(std::string_view section,
                                const std::function<void(std::string_view)>& f) const {
  const Pos owner = Owner(FoldCase(Trim(section)));
  if (owner == ini::TIniText::kNone) return;
  // A replaced line keeps its name, so the names read are still the names held.
  if (owner < text.SectionCount())
    text.ForEachKey(owner, [&](Pos, std::string_view name) { f(name); });
  for (Pos line = added.First(owner); line != ini::TAddedLines::kNone; line = added.Next(line)) {
    f(Classify(added.Text(line)).name);
  }
}

void TIniFile::Impl::Write(std::string_view section, std::string_view key, std::string_view value) {
  if (failed) throw EIniWriteError(path, failedWith);
  Load();
  // A name or value that would not read back as itself from its own line (a line break, a
  // key holding "=" or looking like a comment or a header) would corrupt its neighbours.
  // Blanks at either end of a value, or one pair of quotes around it, would be dropped on the
  // way back: such a value goes into quotes, which the reader takes off again.
  std::string stored(value);
  if (Unquote(Trim(value)) != value) stored = '"' + stored + '"';
  const std::string line = std::string(key) + '=' + stored;
  const LineKind asKey = Classify(line);
  const std::string header = '[' + std::string(section) + ']';
  const LineKind asHeader = Classify(header);
  if (line.find_first_of("\r\n") != std::string::npos ||
      header.find_first_of("\r\n") != std::string::npos || asKey.kind != LineKind::kKey ||
      asKey.name != Trim(key) || asHeader.name != Trim(section)) {
    throw EIniWriteError(path);
  }

  const std::string folded = FoldCase(asHeader.name);
  const std::string foldedKey = FoldCase(asKey.name);
  Pos owner = text.FindSection(folded);
  if (owner != ini::TIniText::kNone) {
    if (const Pos at = text.FindKey(owner, foldedKey); at != ini::TIniText::kNone) {
      const auto r = replaced.find(at);
      const LineKind was = Classify(r != replaced.end() ? r->second : text.LineAt(at).text);
      if (was.value == value) return;  // reads back the same: leave the file alone
      // The key keeps the spelling it has in the file.
      std::string changed = std::string(was.name) + '=' + stored;
      replaced[at] = std::move(changed);
      dirty = true;
      return;
    }
  } else {
    const auto [it, isNew] = newSectionIds.try_emplace(folded, newSections.size());
    // Written without the blanks around the name, which a read drops anyway.
    if (isNew) newSections.emplace_back(asHeader.name);
    owner = static_cast<Pos>(text.SectionCount() + it->second);
  }

  if (const Pos have = added.Find(owner, foldedKey); have != ini::TAddedLines::kNone) {
    const LineKind was = Classify(added.Text(have));
    if (was.value == value) return;
    added.Replace(have, std::string(was.name) + '=' + stored);
    dirty = true;
    return;
  }

  // After the section's last key, so that blank lines and comments closing the section (often
  // introducing the next one) stay below the keys: where WriteTo() puts the added lines.
  added.Add(owner, foldedKey, std::string(asKey.name) + '=' + stored);
  dirty = true;
}

namespace {

// Hands the file its bytes in large pieces; untouched stretches of the old file longer than a
// piece go straight from where they are held.
class TPieceWriter {
 public:
  explicit TPieceWriter(TAtomicFile& file) : file_(file) {}

  // Bytes that are no line of their own (the byte order mark).
  void Prefix(std::string_view s) { Append(s); }
  void Put(std::string_view s) {
    if (s.empty()) return;
    Append(s);
    atLineStart_ = s.back() == '\r' || s.back() == '\n';
  }
  // A written line, after a line end for a last line that had none.
  void Line(std::string_view s) {
    if (!atLineStart_) Put(kCrLf);
    Put(s);
    Put(kCrLf);
  }
  TSysError Finish() {
    Drain();
    return err_;
  }

 private:
  static constexpr std::size_t kPiece = 64 << 10;

  void Append(std::string_view s) {
    if (err_) return;
    if (buf_.size() + s.size() <= kPiece) {
      if (buf_.capacity() == 0) buf_.reserve(kPiece);
      buf_.append(s);
      return;
    }
    Drain();
    if (s.size() >= kPiece) {
      if (!err_) err_ = file_.WriteAll(s);
    } else {
      buf_.append(s);
    }
  }
  void Drain() {
    if (!err_ && !buf_.empty()) err_ = file_.WriteAll(buf_);
    buf_.clear();
  }

  TAtomicFile& file_;
  std::string buf_;
  TSysError err_;
  bool atLineStart_ = true;
};

}  // namespace

TSysError TIniFile::Impl::WriteTo(TAtomicFile& file) const {
  // Where the held writes go among the lines read: replaced lines in their place, added keys
  // after their section's last key line (before a replaced line starting there).
  struct Patch {
    std::size_t at;
    const std::string* line;  // replaces the line at `at`
    Pos owner;                // or the owner's added keys go in before it
  };
  std::vector<Patch> patches;
  patches.reserve(replaced.size());
  added.ForEachOwner([&](Pos owner) {
    if (owner < text.SectionCount()) patches.push_back({text.InsertAt(owner), nullptr, owner});
  });
  for (const auto& [at, line] : replaced) patches.push_back({at, &line, 0});
  std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) {
    return a.at != b.at ? a.at < b.at : a.line == nullptr && b.line != nullptr;
  });
  const auto putAdded = [&](TPieceWriter& out, Pos owner) {
    for (Pos line = added.First(owner); line != ini::TAddedLines::kNone; line = added.Next(line)) {
      out.Line(added.Text(line));
    }
  };

  TPieceWriter out(file);
  const std::string_view bytes = text.Bytes();
  out.Prefix(bytes.substr(0, text.BomSize()));
  std::size_t done = text.BomSize();
  for (const Patch& p : patches) {
    out.Put(bytes.substr(done, p.at - done));
    done = p.at;
    if (p.line != nullptr) {
      out.Line(*p.line);
      done = text.LineAt(p.at).end;
    } else {
      putAdded(out, p.owner);
    }
  }
  out.Put(bytes.substr(done));
  for (std::size_t i = 0; i < newSections.size(); ++i) {
    out.Line('[' + newSections[i] + ']');
    putAdded(out, static_cast<Pos>(text.SectionCount() + i));
  }
  return out.Finish();
}

void TIniFile::Impl::Flush() {
  if (failed) throw EIniWriteError(path, failedWith);
  if (!dirty) return;  // also when nothing was ever read: then there is nothing to write
  // Replacing a file we could not read would lose everything in it but our own keys.
  if (loadError) Fail(loadError);

  std::string target = path;
  if (links == TIniLinks::kFollow) {
    if (const TSysError err = ResolveLinks(path, target)) Fail(err);
  }
  struct stat st;
  bool exists = false;
  if (sys::Calls().FstatAt(AT_FDCWD, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    exists = !S_ISLNK(st.st_mode);  // a link left here is replaced as an entry
  } else if (errno != ENOENT) {
    Fail(LastSysError(TSysOp::kStat));
  }
  if (exists) {
    // rename() would replace a read-only file as long as the directory is writable, and root
    // passes every access check, so the mode bits are judged here.
    if (!S_ISREG(st.st_mode)) Fail({TSysOp::kOpen, S_ISDIR(st.st_mode) ? EISDIR : EINVAL});
    if ((st.st_mode & 0222) == 0) Fail({TSysOp::kOpen, EACCES});
    if (sys::Calls().FaccessAt(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      Fail(LastSysError(TSysOp::kOpen));
    }
  }

  TAtomicFile file;
  if (const TSysError err = file.Open(target, exists ? (st.st_mode & 07777) : 0666)) Fail(err);
  if (exists) {
    // Keep the owner where we may (root editing a user's file), and then the mode, as chown
    // clears set-id bits. Both are best effort: a file system without owners or permission
    // bits (FAT over FUSE answers ENOSYS) still takes the data, which is what matters.
    const sys::TSysCalls& sys = sys::Calls();
    sys.Fchown(file.Fd(), st.st_uid, st.st_gid);
    sys.Fchmod(file.Fd(), st.st_mode & 07777);
  }
  if (const TSysError err = WriteTo(file)) Fail(err);
  if (const TSysError err = file.Commit(true)) Fail(err);
  dirty = false;
}

TIniFile::TIniFile(std::string_view path, TIniLinks links) : impl_(std::make_unique<Impl>()) {
  impl_->path = AbsolutePath(path);
  impl_->links = links;
  impl_->uncaughtAtStart = std::uncaught_exceptions();
}

TIniFile::~TIniFile() {
  // An exception on its way out means the writes before it are half of something: they are
  // dropped, as they are after a failed write.
  if (impl_->failed || std::uncaught_exceptions() > impl_->uncaughtAtStart) return;
  try {
    impl_->Flush();
  } catch (...) {
    // Documented: only UpdateFile() reports a failed write.
  }
}

template <typename F>
void TIniFile::Guarded(F&& step) {
  try {
    step();
  } catch (...) {
    impl_->failed = true;
    impl_->dirty = false;
    throw;
  }
}

TSysError TIniFile::LoadContentsOf(const std::string& file) {
  if (impl_->failed) return {TSysOp::kWrite, EIO};
  const TSysError err = impl_->LoadFrom(file, O_NOFOLLOW);
  if (err) {
    // Back to this file's own contents, read at the next use.
    impl_->loaded = false;
    impl_->loadError = {};
    impl_->dirty = false;
    return err;
  }
  // What was read replaces the file whole at the next flush, even with no key changed.
  impl_->dirty = true;
  return {};
}

const std::string& TIniFile::FileName() const {
  return impl_->path;
}

std::size_t TIniFile::BytesRead() const {
  impl_->Load();
  return impl_->bytesRead;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  impl_->Load();
  const std::optional<std::string_view> line = impl_->KeyText(section, key);
  if (!line) return std::string(def);
  return CutValue(Classify(*line).value);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  int value;
  return ParseIniInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  impl_->Load();
  std::vector<std::string> names;
  ForEachKey(section, [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

void TIniFile::ForEachKey(std::string_view section,
                          const std::function<void(std::string_view)>& f) const {
  impl_->Load();
  impl_->ForEachKey(section, f);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Guarded([&] { impl_->Write(section, key, value); });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  Guarded([&] { impl_->Write(section, key, std::to_string(value)); });
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  Guarded([&] { impl_->Write(section, key, value ? "1" : "0"); });
}

void TIniFile::UpdateFile() {
  Guarded([&] { impl_->Flush(); });
}

}  // namespace tarvel
