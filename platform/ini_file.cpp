#include "platform/ini_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <unordered_map>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/sys_calls.h"
#include "platform/text_compare.h"

namespace tarvel {
namespace {

constexpr std::size_t kMaxValueLength = 2047;
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kMaxLinkDepth = 40;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == s.back() && (s.front() == '"' || s.front() == '\'')) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// What one line of the file is, by the private-profile rules.
struct LineKind {
  enum { kOther, kComment, kSection, kKey } kind = kOther;
  std::string_view name;   // section or key name, blanks dropped
  std::string_view value;  // key value, blanks and one pair of enclosing quotes dropped
};

LineKind Classify(std::string_view text) {
  LineKind k;
  const std::string_view t = Trim(text);
  if (t.empty()) return k;
  if (t.front() == ';') {
    k.kind = LineKind::kComment;
  } else if (t.front() == '[') {
    // Up to the last "]", so that a name holding "]" reads back as written.
    std::string_view inner = t.substr(1);
    const std::size_t close = inner.rfind(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    k.kind = LineKind::kSection;
    k.name = Trim(inner);
  } else if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
    k.kind = LineKind::kKey;
    k.name = Trim(t.substr(0, eq));
    k.value = Unquote(Trim(t.substr(eq + 1)));
  }
  return k;
}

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
int ResolveLinks(const std::string& path, std::string& out) {
  std::string cur = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = std::move(cur);
      return 0;
    }
    std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
    ssize_t n;
    while ((n = ::readlink(cur.c_str(), link.data(), link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
      link.resize(link.size() * 2);  // the link changed since lstat()
    }
    if (n < 0) return errno;
    link.resize(static_cast<std::size_t>(n));
    if (link.starts_with('/')) {
      cur = std::move(link);
    } else {
      cur = cur.substr(0, cur.rfind('/') + 1) + link;
    }
  }
  return ELOOP;
}

}  // namespace

bool ParseIniInteger(std::string_view text, int& out) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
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

struct TIniFile::Impl {
  struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n", "\r", or empty for a last line without one
  };

  // A section header with the lines up to the next header. The lines before the first header
  // form a block of their own, without a header, which no read or write looks at.
  struct Block {
    std::vector<Line> lines;  // lines[0] is the header line
    // Only the first block of a section name is indexed: later blocks are never searched.
    std::unordered_map<std::string, std::size_t> keys;  // folded name -> first key line
    std::vector<std::string> keyNames;                  // first spelling of each, in file order
    std::size_t lastKey = 0;  // index of the last key line; the header when there is none
    bool indexed = false;     // the first block of its name
  };

  std::string path;
  TIniLinks links = TIniLinks::kFollow;
  bool loaded = false;
  int loadError = 0;  // why an existing file could not be read; 0 when read or missing
  std::size_t bytesRead = 0;
  bool dirty = false;
  // Set by the first failed write or flush: from then on nothing more reaches the disk.
  bool failed = false;
  int uncaughtAtStart = 0;
  std::string bom;
  std::vector<Block> blocks;                              // blocks[0]: lines before any header
  std::unordered_map<std::string, std::size_t> sections;  // folded name -> first block

  void Load();
  // 0, or why the file could not be read; only a missing file leaves loadError at 0.
  int LoadFrom(const std::string& file, int extraFlags);
  void Parse(std::string_view data);
  void AddLine(Line line);
  const Block* Find(std::string_view section) const;
  void Write(std::string_view section, std::string_view key, std::string_view value);
  void EndLastLine();
  std::string Serialize() const;
  void Flush();
};

void TIniFile::Impl::Load() {
  if (loaded) return;
  // A link in place of a file that is replaced as an entry is no file of ours: its target is
  // neither read nor written.
  LoadFrom(path, links == TIniLinks::kReplace ? O_NOFOLLOW : 0);
  if (loadError == ELOOP && links == TIniLinks::kReplace) loadError = 0;
}

int TIniFile::Impl::LoadFrom(const std::string& file, int extraFlags) {
  loaded = true;
  loadError = 0;
  bom.clear();
  sections.clear();
  blocks.assign(1, Block{});
  // Non-blocking so that a FIFO under the name cannot hang us; it is refused below.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) {
    const int err = errno;
    if (err != ENOENT && err != ENOTDIR) loadError = err;
    return err;
  }
  std::string data;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    loadError = errno;
  } else if (!S_ISREG(st.st_mode)) {
    loadError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        data.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        loadError = errno;
        break;
      }
    }
  }
  ::close(fd);
  if (loadError == 0) {
    bytesRead = data.size();
    Parse(data);
  }
  return loadError;
}

void TIniFile::Impl::Parse(std::string_view data) {
  if (data.starts_with(kUtf8Bom)) {
    bom = kUtf8Bom;
    data.remove_prefix(kUtf8Bom.size());
  }
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t end = data.find_first_of("\r\n", i);
    Line line;
    if (end == std::string_view::npos) {
      line.text = data.substr(i);
      i = data.size();
    } else {
      const std::size_t len =
          data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? 2 : 1;
      line.text = data.substr(i, end - i);
      line.eol = data.substr(end, len);
      i = end + len;
    }
    AddLine(std::move(line));
  }
}

void TIniFile::Impl::AddLine(Line line) {
  // Classified where it is stored: the views must not point into a moved-from string.
  if (Classify(line.text).kind == LineKind::kSection) {
    Block& b = blocks.emplace_back();
    b.lines.push_back(std::move(line));
    const LineKind k = Classify(b.lines.back().text);
    b.indexed = sections.try_emplace(FoldCase(k.name), blocks.size() - 1).second;
    return;
  }
  Block& b = blocks.back();
  b.lines.push_back(std::move(line));
  if (!b.indexed) return;
  const LineKind k = Classify(b.lines.back().text);
  if (k.kind != LineKind::kKey) return;
  const std::size_t at = b.lines.size() - 1;
  if (b.keys.try_emplace(FoldCase(k.name), at).second) b.keyNames.emplace_back(k.name);
  b.lastKey = at;
}

const TIniFile::Impl::Block* TIniFile::Impl::Find(std::string_view section) const {
  const auto it = sections.find(FoldCase(Trim(section)));
  return it == sections.end() ? nullptr : &blocks[it->second];
}

// A line may be appended after the file's last line only once that has a line end.
void TIniFile::Impl::EndLastLine() {
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    if (b->lines.empty()) continue;
    if (b->lines.back().eol.empty()) b->lines.back().eol = kCrLf;
    return;
  }
}

void TIniFile::Impl::Write(std::string_view section, std::string_view key, std::string_view value) {
  if (failed) throw EIniWriteError(path);
  Load();
  // A name or value that would not read back as itself from its own line (a line break, a
  // key holding "=" or looking like a comment or a header) would corrupt its neighbours.
  const std::string line = std::string(key) + '=' + std::string(value);
  const LineKind asKey = Classify(line);
  const std::string header = '[' + std::string(section) + ']';
  const LineKind asHeader = Classify(header);
  if (line.find_first_of("\r\n") != std::string::npos ||
      header.find_first_of("\r\n") != std::string::npos || asKey.kind != LineKind::kKey ||
      asKey.name != Trim(key) || asHeader.name != Trim(section)) {
    throw EIniWriteError(path);
  }

  const std::string folded = FoldCase(asHeader.name);
  auto sit = sections.find(folded);
  if (sit == sections.end()) {
    EndLastLine();
    sit = sections.emplace(folded, blocks.size()).first;
    Block& added = blocks.emplace_back();
    added.indexed = true;
    // Written without the blanks around the name, which a read drops anyway.
    added.lines.push_back(Line{'[' + std::string(asHeader.name) + ']', std::string(kCrLf)});
  }
  Block& b = blocks[sit->second];

  const std::string foldedKey = FoldCase(asKey.name);
  if (const auto kit = b.keys.find(foldedKey); kit != b.keys.end()) {
    Line& old = b.lines[kit->second];
    const LineKind was = Classify(old.text);
    if (was.value == value) return;  // reads back the same: leave the file alone
    // The key keeps the spelling it has in the file.
    old.text = std::string(was.name) + '=' + std::string(value);
    old.eol = kCrLf;
    dirty = true;
    return;
  }

  // After the section's last key, so that blank lines and comments closing the section (often
  // introducing the next one) stay below the keys.
  const std::size_t at = b.lastKey + 1;
  if (b.lines[at - 1].eol.empty()) b.lines[at - 1].eol = kCrLf;
  b.lines.insert(b.lines.begin() + static_cast<std::ptrdiff_t>(at),
                 Line{std::string(asKey.name) + '=' + std::string(value), std::string(kCrLf)});
  b.keys.emplace(foldedKey, at);
  b.keyNames.emplace_back(asKey.name);
  b.lastKey = at;
  dirty = true;
}

std::string TIniFile::Impl::Serialize() const {
  std::size_t size = bom.size();
  for (const Block& b : blocks) {
    for (const Line& l : b.lines) size += l.text.size() + l.eol.size();
  }
  std::string out;
  out.reserve(size);
  out += bom;
  for (const Block& b : blocks) {
    for (const Line& l : b.lines) {
      out += l.text;
      out += l.eol;
    }
  }
  return out;
}

void TIniFile::Impl::Flush() {
  if (failed) throw EIniWriteError(path);
  if (!dirty) return;  // also when nothing was ever read: then there is nothing to write
  // Replacing a file we could not read would lose everything in it but our own keys.
  if (loadError != 0) throw EIniWriteError(path);

  std::string target = path;
  if (links == TIniLinks::kFollow && ResolveLinks(path, target) != 0) throw EIniWriteError(path);
  struct stat st;
  bool exists = false;
  if (::lstat(target.c_str(), &st) == 0) {
    exists = !S_ISLNK(st.st_mode);  // a link left here is replaced as an entry
  } else if (errno != ENOENT) {
    throw EIniWriteError(path);
  }
  if (exists) {
    // rename() would replace a read-only file as long as the directory is writable, and root
    // passes every access check, so the mode bits are judged here.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 ||
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      throw EIniWriteError(path);
    }
  }

  TAtomicFile file;
  if (file.Open(target, exists ? (st.st_mode & 07777) : 0666) != 0) throw EIniWriteError(path);
  if (exists) {
    // Keep the owner where we may (root editing a user's file), and then the mode, as chown
    // clears set-id bits. Both are best effort: a file system without owners or permission
    // bits (FAT over FUSE answers ENOSYS) still takes the data, which is what matters.
    const sys::TSysCalls& sys = sys::Calls();
    sys.Fchown(file.Fd(), st.st_uid, st.st_gid);
    sys.Fchmod(file.Fd(), st.st_mode & 07777);
  }
  if (file.WriteAll(Serialize()) != 0 || file.Commit(true) != 0) throw EIniWriteError(path);
  dirty = false;
}

TIniFile::TIniFile(std::string path, TIniLinks links) : impl_(std::make_unique<Impl>()) {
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

int TIniFile::LoadContentsOf(const std::string& file) {
  if (impl_->failed) return EIO;
  const int err = impl_->LoadFrom(file, O_NOFOLLOW);
  if (err != 0) {
    // Back to this file's own contents, read at the next use.
    impl_->loaded = false;
    impl_->loadError = 0;
    impl_->dirty = false;
    return err;
  }
  // What was read replaces the file whole at the next flush, even with no key changed.
  impl_->dirty = true;
  return 0;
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
  const Impl::Block* b = impl_->Find(section);
  if (b == nullptr) return std::string(def);
  const auto it = b->keys.find(FoldCase(Trim(key)));
  if (it == b->keys.end()) return std::string(def);
  return CutValue(Classify(b->lines[it->second].text).value);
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
  const Impl::Block* b = impl_->Find(section);
  return b == nullptr ? std::vector<std::string>() : b->keyNames;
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
