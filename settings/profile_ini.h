#pragma once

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

// The largest stored count taken at its word. Nobody keeps this many profiles or directory
// pairs; a larger count means a damaged or hand-mangled file.
inline constexpr int kMaxStoredCount = 100000;

// The profile's lists live in the section named after it; an empty name gives " profile".
std::string ProfileSection(std::string_view name);

// What identifies the profile's section to the INI service: names that give the same key here
// read and write one section.
std::string ProfileSectionKey(std::string_view name);

// How many keys prefix + 0, prefix + 1, ... to read for the integer `countKey` of `section`.
// A count up to kMaxStoredCount is used as it stands (a missing key then reads as an empty
// entry). A larger one is replaced by the highest index actually stored + 1, itself at most
// kMaxStoredCount, so a damaged count can neither hang the load nor fill the memory.
// Zero or less gives 0.
int StoredCount(const TIniFile& ini, std::string_view section, std::string_view countKey,
                std::string_view prefix);

// Appends the entries stored in the profile's section to RDDirs and HDDirs.
void LoadFromIni(TProfile& profile, const TIniFile& ini);

// Writes the profile's counts and entries into its section. Keys past the new counts stay in
// the file. Nothing is flushed here: the caller flushes once, after the last profile.
void SaveToIni(const TProfile& profile, TIniFile& ini);

}  // namespace tarvel
