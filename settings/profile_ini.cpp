#include "settings/profile_ini.h"

#include <algorithm>
#include <vector>

#include "platform/text_compare.h"

namespace tarvel {
namespace {

// The index of a key named prefix + decimal index, as the reader spells it (no sign, no
// leading zero; the prefix in any case), or -1. Indexes past `limit` are all -1.
long long KeyIndex(std::string_view key, std::string_view prefix, long long limit) {
  if (key.size() <= prefix.size()) return -1;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(key[i]) != AsciiLower(prefix[i])) return -1;
  }
  const std::string_view digits = key.substr(prefix.size());
  if (digits.size() > 1 && digits[0] == '0') return -1;
  long long index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    index = index * 10 + (c - '0');
    if (index > limit) return -1;
  }
  return index;
}

void ReadList(const TIniFile& ini, const std::string& section, std::string_view countKey,
              std::string_view prefix, std::vector<std::string>& list,
              TMissingEntryAllowance& allowance) {
  const int n = StoredCount(ini, section, countKey, prefix, allowance);
  list.reserve(list.size() + static_cast<size_t>(n));
  std::string key(prefix);
  for (int i = 0; i < n; ++i) {
    key.resize(prefix.size());
    key += std::to_string(i);
    list.push_back(ini.ReadString(section, key, ""));
  }
}

void WriteList(TIniFile& ini, const std::string& section, std::string_view countKey,
               std::string_view prefix, const std::vector<std::string>& list) {
  ini.WriteInteger(section, countKey, static_cast<int>(list.size()));
  std::string key(prefix);
  for (size_t i = 0; i < list.size(); ++i) {
    key.resize(prefix.size());
    key += std::to_string(i);
    ini.WriteString(section, key, list[i]);
  }
}

}  // namespace

std::string ProfileSection(std::string_view name) {
  std::string section(name);
  section += kProfileSectionSuffix;
  return section;
}

std::string ProfileSectionKey(std::string_view name) {
  // Section names are matched without regard to case and to the blanks around them.
  const std::string section = ProfileSection(name);
  std::string_view s = section;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return FoldCase(s);
}

int StoredCount(const TIniFile& ini, std::string_view section, std::string_view countKey,
                std::string_view prefix, TMissingEntryAllowance& allowance) {
  const int n = ini.ReadInteger(section, countKey, 0);
  if (n <= 0) return 0;
  const long long limit = std::min(n, kMaxStoredCount);
  std::vector<long long> stored;
  ini.ForEachKey(section, [&](std::string_view key) {
    const long long index = KeyIndex(key, prefix, limit - 1);
    if (index >= 0) stored.push_back(index);
  });
  std::sort(stored.begin(), stored.end());
  stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
  const long long count = n <= kMaxStoredCount ? n : (stored.empty() ? 0 : stored.back() + 1);

  // The longest run of indexes from 0 whose missing keys the allowance covers: a stored index
  // costs nothing, so each one met lengthens the run by one.
  long long end =
      static_cast<long long>(std::min(allowance.Left(), static_cast<std::size_t>(kMaxStoredCount)));
  for (const long long index : stored) {
    if (index > end) break;
    ++end;
  }
  end = std::min(end, count);
  const long long inside = std::lower_bound(stored.begin(), stored.end(), end) - stored.begin();
  allowance.Take(static_cast<std::size_t>(end - inside));
  return static_cast<int>(end);
}

void LoadFromIni(TProfile& profile, const TIniFile& ini) {
  TMissingEntryAllowance allowance(ini);
  LoadFromIni(profile, ini, allowance);
}

void LoadFromIni(TProfile& profile, const TIniFile& ini, TMissingEntryAllowance& allowance) {
  const std::string section = ProfileSection(profile.Name);
  ReadList(ini, section, kRDDirCountKey, kRDirKeyPrefix, profile.RDDirs, allowance);
  ReadList(ini, section, kHDDirCountKey, kHDirKeyPrefix, profile.HDDirs, allowance);
  profile.SubDirs = ini.ReadBool(section, kSubDirsKey, false);
  ReadList(ini, section, kExcludeCountKey, kExcludeKeyPrefix, profile.Exclusions, allowance);
}

void SaveToIni(const TProfile& profile, TIniFile& ini) {
  const std::string section = ProfileSection(profile.Name);
  WriteList(ini, section, kRDDirCountKey, kRDirKeyPrefix, profile.RDDirs);
  WriteList(ini, section, kHDDirCountKey, kHDirKeyPrefix, profile.HDDirs);
  // Off is the reading of a missing key: a profile that never had the option on keeps its
  // section exactly as older builds write it. Once written, the key follows the option.
  if (profile.SubDirs || ini.ReadString(section, kSubDirsKey, "\n") != "\n") {
    ini.WriteBool(section, kSubDirsKey, profile.SubDirs);
  }
  if (!profile.Exclusions.empty() || ini.ReadString(section, kExcludeCountKey, "\n") != "\n") {
    WriteList(ini, section, kExcludeCountKey, kExcludeKeyPrefix, profile.Exclusions);
  }
}

}  // namespace tarvel
