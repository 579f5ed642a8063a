#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "sync/profile.h"

namespace tarvel {

inline constexpr std::string_view kProfileSectionSuffix = " profile";
inline constexpr std::string_view kRDDirCountKey = "RDDirCount";
inline constexpr std::string_view kRDirKeyPrefix = "RDir";
inline constexpr std::string_view kHDDirCountKey = "HDDirCount";
inline constexpr std::string_view kHDirKeyPrefix = "HDir";
// The subdirectory option; a section without it reads as off.
inline constexpr std::string_view kSubDirsKey = "SubDirs";
// The list of patterns of entries to leave out; a section without it reads as an empty list.
inline constexpr std::string_view kExcludeCountKey = "ExcludeCount";
inline constexpr std::string_view kExcludeKeyPrefix = "Exclude";

// The largest stored count taken at its word. Nobody keeps this many profiles or directory
// pairs; a larger count means a damaged or hand-mangled file.
inline constexpr int kMaxStoredCount = 100000;

// The profile's lists live in the section named after it; an empty name gives " profile".
std::string ProfileSection(std::string_view name);

// What identifies the profile's section to the INI service: names that give the same key here
// read and write one section.
std::string ProfileSectionKey(std::string_view name);

// How many entries one load may make up for keys that a count claims but the file does not
// hold (each reads as an empty entry). Made-up entries cost memory the file never paid for, so
// the whole load shares an allowance in proportion to the file's size: a file that stores
// every key spends at least kBytesPerEntry bytes on each ("RDir0=" and the line end), and the
// entries it leaves out may cost no more than that. Below kFloor the file's size does not
// matter, so small hand-edited counts always read as they stand. Taken in load order.
class TMissingEntryAllowance {
 public:
  static constexpr std::size_t kFloor = 4096;
  static constexpr std::size_t kBytesPerEntry = 8;

  explicit TMissingEntryAllowance(std::size_t fileBytes)
      : left_(std::max(kFloor, fileBytes / kBytesPerEntry)) {}
  explicit TMissingEntryAllowance(const TIniFile& ini) : TMissingEntryAllowance(ini.BytesRead()) {}

  std::size_t Left() const { return left_; }
  void Take(std::size_t n) { left_ -= std::min(n, left_); }

 private:
  std::size_t left_;
};

// How many keys prefix + 0, prefix + 1, ... to read for the integer `countKey` of `section`.
// A count up to kMaxStoredCount stands as it is, and a missing key then reads as an empty
// entry, as long as the allowance covers the missing ones; past it the list ends before the
// first missing key the allowance no longer covers. A larger count is replaced by the highest
// index actually stored + 1, itself at most kMaxStoredCount, and read the same way. So a damaged
// count can neither hang the load nor fill the memory. Zero or less gives 0.
int StoredCount(const TIniFile& ini, std::string_view section, std::string_view countKey,
                std::string_view prefix, TMissingEntryAllowance& allowance);

// Appends the entries stored in the profile's section to RDDirs, HDDirs and Exclusions and reads
// its subdirectory option. The first form gives the profile an allowance of its own, sized by
// the file.
void LoadFromIni(TProfile& profile, const TIniFile& ini);
void LoadFromIni(TProfile& profile, const TIniFile& ini, TMissingEntryAllowance& allowance);

// Writes the profile's counts, entries and subdirectory option into its section; the option
// only when it is on or its key is already there, since a missing key reads as off, and the
// patterns likewise only when there are some or their count is already there. Keys past the
// new counts stay in the file. Nothing is flushed here: the caller flushes once, after the last
// profile.
void SaveToIni(const TProfile& profile, TIniFile& ini);

}  // namespace tarvel
