#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/sys_error.h"

namespace tarvel {

// A local time packed the DOS way: bits 25-31 year - 1980, 21-24 month, 16-20 day, 11-15 hour,
// 5-10 minute, 0-4 second / 2. Packed values order as the times they stand for.
using TDosTime = uint32_t;

inline constexpr TDosTime kDosTimeMin = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
inline constexpr TDosTime kDosTimeMax =                           // 2107-12-31 23:59:58
    (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

// Local time of `t`, seconds rounded down to even. Times the DOS form cannot hold are clamped
// to its ends, so that they still compare in their true order against everything inside.
TDosTime DosTimeFromUnix(time_t t);
TDateTime DosTimeToDateTime(TDosTime dos);
// A date-time value at the DOS resolution (seconds rounded down to even), clamped the same way.
TDosTime DosTimeFromDateTime(TDateTime value);

// One entry of a listing: what the comparison and a later copy need, taken from one stat of
// the entry itself (links are not followed).
struct TDirEntry {
  uint32_t NameOffset;  // into the listing's name buffer
  uint32_t NameLength;
  TDosTime DosTime;
  uint32_t Mode;  // st_mode: file type and permission bits
  int64_t Size;
  int64_t MTimeSec;  // the exact modification time, kept for the copy
  int32_t MTimeNsec;
};

// An entry the search reported but that could not be examined: it is in no listing.
struct TUnexaminedEntry {
  std::string Name;
  TSysError Error;  // the stat's
};

// The entries of one directory, in the order the system reported them, never sorted. The
// names live back to back in one buffer, each ending in a NUL so it can be handed to the
// system as it is; an entry costs its name and a small fixed record.
class TDirListing {
 public:
  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }

  // None when the search read the directory to its end; otherwise the open or the read that
  // failed, and the entries are only those read before it: a name missing from such a listing
  // may well be on the disk.
  TSysError ReadError() const { return readError_; }
  // Entries the search reported that could not be examined (not one that vanished meanwhile),
  // in the order reported. They are not among the entries.
  const std::vector<TUnexaminedEntry>& Unexamined() const { return unexamined_; }
  // For tests that need such a listing without a failing disk.
  void SetReadError(TSysError error) { readError_ = error; }
  void AddUnexamined(std::string_view name, TSysError error) {
    unexamined_.push_back({std::string(name), error});
  }

  // The name and the DOS-resolution local time; throw EListIndexError past the end.
  std::string_view Name(int index) const;
  const char* NameCStr(int index) const;
  TDateTime Time(int index) const;
  const TDirEntry& Entry(int index) const;

  // Index of the first entry whose name equals `name` without regard to case (SameText), or
  // -1. Hashed: the first call builds the index.
  int IndexOf(std::string_view name) const;
  // Index of the first entry whose name equals entry `index`'s without regard to case; the
  // entry's own index when it is the first of its kind.
  int FirstOfKind(int index) const;
  // Index of the entry whose name is byte for byte `name`, or -1.
  int IndexOfExact(std::string_view name) const;
  // True when no other entry's name equals entry `index`'s without regard to case.
  bool OnlyOfKind(int index) const;

  // Appends an entry; the listing's own way of growing, open to tests that need a listing in
  // a chosen order.
  void Add(std::string_view name, TDosTime dos, uint32_t mode, int64_t size = 0,
           timespec mtime = {});
  void Reserve(size_t entries, size_t nameBytes);
  // Builds the lookup index now rather than at the first lookup.
  void PrepareLookup() const;

 private:
  friend TDirListing ListDirectoryAt(int dirFd, std::string_view pattern);

  void CheckIndex(int index) const;
  void BuildIndex() const;
  uint64_t KeyHash(std::string_view name) const;
  int Find(std::string_view name, uint64_t hash) const;

  std::vector<TDirEntry> entries_;
  std::string names_;
  // Open addressing over entry indices + 1 (0 = free), built on first lookup.
  mutable std::vector<uint32_t> slots_;
  mutable std::vector<uint32_t> firstOfKind_;
  // The next entry of the same kind, or kNoNext: names that differ only by case are rare, and
  // the chain lets an exact lookup see all of them.
  mutable std::vector<uint32_t> nextOfKind_;
  static constexpr uint32_t kNoNext = UINT32_MAX;
  TSysError readError_;
  std::vector<TUnexaminedEntry> unexamined_;
};

// Lists the directory's entries whose names match `pattern`: every kind of entry, "." and ".."
// included where reported. "*" and "*.*" match every name; otherwise "*" stands for any run of
// characters and "?" for one, other characters match without regard to case. A directory that
// cannot be opened lists as empty, one whose read fails midway with the entries read before;
// either way ReadError says why. An entry that vanishes before it is examined is left out; one
// that cannot be examined for another reason goes to Unexamined. The process's current
// directory is not used or changed.
TDirListing ListDirectory(const std::string& dir, std::string_view pattern);
// The same for a directory already open (an O_DIRECTORY descriptor, left open).
TDirListing ListDirectoryAt(int dirFd, std::string_view pattern);

bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace tarvel
