#include "platform/dir_search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <functional>

#include "platform/dir_stream.h"
#include "platform/errors.h"
#include "platform/sys_calls.h"
#include "platform/text_compare.h"
#include "platform/unique_fd.h"

namespace tarvel {
namespace {

// Both texts already folded. '*' matches any run, '?' one character.
bool Glob(std::string_view name, std::string_view pattern) {
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += std::min(Utf8Length(static_cast<unsigned char>(name[n])), name.size() - n);
      ++p;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++n;
      ++p;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      starN += Utf8Length(static_cast<unsigned char>(name[starN]));
      n = std::min(starN, name.size());
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

TDosTime PackDos(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                 unsigned second) {
  if (year < 1980) return kDosTimeMin;
  if (year > 2107) return kDosTimeMax;
  if (second > 59) second = 59;  // a leap second
  return (static_cast<unsigned>(year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
         (minute << 5) | (second / 2);
}

// Moments that lie outside the DOS range in every time zone (offsets stay well within a week),
// so they clamp without a look at the zone, and the arithmetic below never nears the limits of
// time_t (tmpfs keeps any 64-bit time).
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSurelyBeforeDos = (3652 - 7) * kSecondsPerDay;  // 1979-12-25 UTC
constexpr int64_t kSurelyAfterDos = (50403 + 7) * kSecondsPerDay;  // 2108-01-08 UTC

// The clamped value for a moment outside the window above, or 0 for one inside it.
TDosTime ClampedOutside(time_t t) {
  if (t < kSurelyBeforeDos) return kDosTimeMin;
  if (t > kSurelyAfterDos) return kDosTimeMax;
  return 0;
}

// Local time minus UTC at `t` as localtime_r sees it, leap seconds of "right/" zones included;
// false when the C library cannot tell.
bool LocalShift(time_t t, int64_t& shift) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return false;
  const int64_t local =
      (DayNumber(static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday) -
       kUnixEpochDayNumber) *
          86400 +
      int64_t{tm.tm_hour} * 3600 + int64_t{tm.tm_min} * 60 + tm.tm_sec;
  shift = local - static_cast<int64_t>(t);
  return true;
}

// Converting every entry's time through the C library costs a lock and a zone search each. The
// shift from UTC holds for long stretches, so it is taken once per hour of UTC: when it is the
// same at both ends of the hour, no change of zone offset lies between (offsets change at most
// once within an hour), and the times inside convert with plain arithmetic. An hour that holds
// a change goes through the library entry by entry. Listings come in no time order, hence a
// table of hours rather than the last one.
class TDosTimeConverter {
 public:
  // Sized for the entries to convert: a small directory, of which a tree holds thousands, does
  // not pay for the table of a large one.
  explicit TDosTimeConverter(size_t entries)
      : hours_(std::bit_ceil(std::clamp<size_t>(entries, 16, kSlots))) {}

  TDosTime Convert(time_t t) {
    if (const TDosTime clamped = ClampedOutside(t)) return clamped;
    const int64_t hour = (t >= 0 ? t : t - 3599) / 3600;
    THour& h = hours_[static_cast<uint64_t>(hour) & (hours_.size() - 1)];
    if (!h.Valid || h.Hour != hour) {
      h.Hour = hour;
      h.Valid = true;
      int64_t atEnd = 0;
      const auto start = static_cast<time_t>(hour * 3600);
      h.Steady = LocalShift(start, h.Shift) && LocalShift(start + 3599, atEnd) && atEnd == h.Shift;
    }
    if (!h.Steady) return DosTimeFromUnix(t);
    const int64_t local = static_cast<int64_t>(t) + h.Shift;
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const auto sod = static_cast<unsigned>(local - days * 86400);
    int64_t y;
    int m, d;
    CivilFromDayNumber(days + kUnixEpochDayNumber, y, m, d);
    return PackDos(y, static_cast<unsigned>(m), static_cast<unsigned>(d), sod / 3600, sod / 60 % 60,
                   sod % 60);
  }

 private:
  static constexpr size_t kSlots = 4096;
  struct THour {
    int64_t Hour = 0;
    int64_t Shift = 0;
    bool Valid = false;
    bool Steady = false;
  };
  std::vector<THour> hours_;
};

}  // namespace

TDosTime DosTimeFromUnix(time_t t) {
  if (const TDosTime clamped = ClampedOutside(t)) return clamped;
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return t < 0 ? kDosTimeMin : kDosTimeMax;
  return PackDos(static_cast<int64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                 static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
                 static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
}

TDateTime DosTimeToDateTime(TDosTime dos) {
  const auto field = [dos](int shift, unsigned mask) {
    return static_cast<int>((dos >> shift) & mask);
  };
  return TryEncodeDateTime(1980 + field(25, 0x7F), field(21, 0xF), field(16, 0x1F), field(11, 0x1F),
                           field(5, 0x3F), 2 * field(0, 0x1F))
      .value_or(0.0);
}

TDosTime DosTimeFromDateTime(TDateTime value) {
  if (value < 0) return kDosTimeMin;
  const TDateTimeParts p = DecodeDateTime(value);
  return PackDos(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day),
                 static_cast<unsigned>(p.Hour), static_cast<unsigned>(p.Minute),
                 static_cast<unsigned>(p.Second));
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  if (IsAscii(name) && IsAscii(pattern)) {
    std::string n(name), p(pattern);
    for (char& c : n) c = AsciiLower(c);
    for (char& c : p) c = AsciiLower(c);
    return Glob(n, p);
  }
  return Glob(FoldCase(name), FoldCase(pattern));
}

// --- TDirListing ---

void TDirListing::CheckIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) throw EListIndexError(index);
}

std::string_view TDirListing::Name(int index) const {
  CheckIndex(index);
  const TDirEntry& e = entries_[index];
  return {names_.data() + e.NameOffset, e.NameLength};
}

const char* TDirListing::NameCStr(int index) const {
  CheckIndex(index);
  return names_.data() + entries_[index].NameOffset;
}

TDateTime TDirListing::Time(int index) const {
  CheckIndex(index);
  return DosTimeToDateTime(entries_[index].DosTime);
}

const TDirEntry& TDirListing::Entry(int index) const {
  CheckIndex(index);
  return entries_[index];
}

void TDirListing::Reserve(size_t entries, size_t nameBytes) {
  entries_.reserve(entries);
  names_.reserve(nameBytes);
}

void TDirListing::Add(std::string_view name, TDosTime dos, uint32_t mode, int64_t size,
                      timespec mtime) {
  TDirEntry e;
  e.NameOffset = static_cast<uint32_t>(names_.size());
  e.NameLength = static_cast<uint32_t>(name.size());
  e.DosTime = dos;
  e.Mode = mode;
  e.Size = size;
  e.MTimeSec = mtime.tv_sec;
  e.MTimeNsec = static_cast<int32_t>(mtime.tv_nsec);
  names_.append(name);
  names_.push_back('\0');
  entries_.push_back(e);
  slots_.clear();
  firstOfKind_.clear();
  nextOfKind_.clear();
}

uint64_t TDirListing::KeyHash(std::string_view name) const {
  // Names are at most 255 bytes on the file systems we meet; ASCII ones fold in place.
  char buf[256];
  if (name.size() <= sizeof buf && IsAscii(name)) {
    for (size_t i = 0; i < name.size(); ++i) buf[i] = AsciiLower(name[i]);
    return std::hash<std::string_view>{}(std::string_view(buf, name.size()));
  }
  return std::hash<std::string>{}(FoldCase(name));
}

int TDirListing::Find(std::string_view name, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0) return -1;
    const TDirEntry& e = entries_[slot - 1];
    if (SameText(std::string_view(names_.data() + e.NameOffset, e.NameLength), name)) {
      return static_cast<int>(slot - 1);
    }
  }
}

void TDirListing::BuildIndex() const {
  const size_t n = entries_.size();
  slots_.assign(std::bit_ceil(std::max<size_t>(16, 2 * n)), 0);
  firstOfKind_.resize(n);
  nextOfKind_.assign(n, kNoNext);
  // The last entry of each kind so far, by its first; made at the first name of a kind seen
  // twice, which most directories never have.
  std::vector<uint32_t> lastOfKind;
  const size_t mask = slots_.size() - 1;
  for (size_t k = 0; k < n; ++k) {
    const TDirEntry& e = entries_[k];
    const std::string_view name(names_.data() + e.NameOffset, e.NameLength);
    const uint64_t hash = KeyHash(name);
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) break;
      const TDirEntry& other = entries_[slot - 1];
      if (SameText(std::string_view(names_.data() + other.NameOffset, other.NameLength), name)) {
        break;
      }
    }
    if (slots_[i] == 0) {
      slots_[i] = static_cast<uint32_t>(k + 1);
      firstOfKind_[k] = static_cast<uint32_t>(k);
    } else {
      const uint32_t first = slots_[i] - 1;
      firstOfKind_[k] = first;
      if (lastOfKind.empty()) {
        lastOfKind.resize(n);
        for (size_t j = 0; j < n; ++j) lastOfKind[j] = static_cast<uint32_t>(j);
      }
      nextOfKind_[lastOfKind[first]] = static_cast<uint32_t>(k);
      lastOfKind[first] = static_cast<uint32_t>(k);
    }
  }
}

void TDirListing::PrepareLookup() const {
  if (slots_.empty()) BuildIndex();
}

int TDirListing::IndexOf(std::string_view name) const {
  if (entries_.empty()) return -1;
  if (slots_.empty()) BuildIndex();
  return Find(name, KeyHash(name));
}

int TDirListing::FirstOfKind(int index) const {
  CheckIndex(index);
  if (slots_.empty()) BuildIndex();
  return static_cast<int>(firstOfKind_[index]);
}

int TDirListing::IndexOfExact(std::string_view name) const {
  for (int k = IndexOf(name); k >= 0;
       k = nextOfKind_[k] == kNoNext ? -1 : static_cast<int>(nextOfKind_[k])) {
    if (Name(k) == name) return k;
  }
  return -1;
}

bool TDirListing::OnlyOfKind(int index) const {
  const int first = FirstOfKind(index);
  return first == index && nextOfKind_[index] == kNoNext;
}

// --- listing ---

TDirListing ListDirectoryAt(int dirFd, std::string_view pattern) {
  TDirListing listing;
  // A descriptor of our own for the stream, so the caller's stays usable and its offset
  // untouched.
  TUniqueFd own(sys::Calls().OpenAt(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!own) {
    listing.readError_ = LastSysError(TSysOp::kOpen);
    return listing;
  }
  const TDirStream dir(own);
  if (!dir) {
    listing.readError_ = LastSysError(TSysOp::kOpen);
    return listing;
  }
  const int fd = dir.Fd();
  const bool all = pattern == "*" || pattern == "*.*";
  const sys::TSysCalls& calls = sys::Calls();

  // Names first, straight into the listing's buffer, so the records can be reserved at their
  // exact number. A read that fails is no end of the directory: a worn disk answers EIO
  // midway, and the names past it must not pass for missing.
  std::vector<uint32_t> offsets;
  for (;;) {
    errno = 0;
    const dirent* d = calls.ReadDir(dir.Get());
    if (d == nullptr) {
      listing.readError_ = LastSysError(TSysOp::kListDir);
      break;
    }
    const std::string_view name(d->d_name);
    if (!all && !MatchesPattern(name, pattern)) continue;
    offsets.push_back(static_cast<uint32_t>(listing.names_.size()));
    listing.names_.append(name);
    listing.names_.push_back('\0');
  }
  offsets.push_back(static_cast<uint32_t>(listing.names_.size()));

  listing.entries_.reserve(offsets.size() - 1);
  TDosTimeConverter times(offsets.size() - 1);
  struct stat st;
  for (size_t k = 0; k + 1 < offsets.size(); ++k) {
    const char* name = listing.names_.data() + offsets[k];
    if (calls.FstatAt(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed since the search saw it is gone, not unknown.
      if (errno != ENOENT) listing.unexamined_.push_back({name, LastSysError(TSysOp::kStat)});
      continue;
    }
    TDirEntry e;
    e.NameOffset = offsets[k];
    e.NameLength = offsets[k + 1] - offsets[k] - 1;
    e.DosTime = times.Convert(st.st_mtim.tv_sec);
    e.Mode = st.st_mode;
    e.Size = st.st_size;
    e.MTimeSec = st.st_mtim.tv_sec;
    e.MTimeNsec = static_cast<int32_t>(st.st_mtim.tv_nsec);
    listing.entries_.push_back(e);
  }
  return listing;
}

TDirListing ListDirectory(const std::string& dir, std::string_view pattern) {
  const TUniqueFd fd(
      sys::Calls().OpenAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd) {
    TDirListing listing;
    listing.SetReadError(LastSysError(TSysOp::kOpen));
    return listing;
  }
  return ListDirectoryAt(fd.Get(), pattern);
}

}  // namespace tarvel
