#include "settings/settings_file.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "settings/profile_ini.h"
#include "sync/scan.h"

namespace tarvel {

std::string SettingsFilePath() {
  return AbsolutePath(kSettingsFileName);
}

void LoadSettings(TProfileList& profiles, TProfile*& currentProfile, ISettingsView& view,
                  const TTimeEnv& env, IScanReport& report) {
  const TIniFile ini(SettingsFilePath());
  const std::string cur = ini.ReadString(kOtherOptionsSection, kCurProfileKey, "");
  view.SetScanOnStart(ini.ReadBool(kOtherOptionsSection, kOnRunScanKey, true));
  TMissingEntryAllowance allowance(ini);
  const int n =
      StoredCount(ini, kProfileNamesSection, kProfileCountKey, kProfileKeyPrefix, allowance);

  currentProfile = nullptr;
  profiles.Clear();
  std::unordered_set<std::string> loaded;
  std::string key(kProfileKeyPrefix);
  for (int i = 0; i < n; ++i) {
    key.resize(kProfileKeyPrefix.size());
    key += std::to_string(i);
    std::string name = ini.ReadString(kProfileNamesSection, key, "");
    if (!loaded.insert(ProfileSectionKey(name)).second) continue;
    auto profile = std::make_unique<TProfile>(name);
    LoadFromIni(*profile, ini, allowance);
    profiles.Add(std::move(name), std::move(profile));
  }

  const int k = profiles.IndexOf(cur);
  if (k == -1) {
    CreateDefaultProfile(profiles, currentProfile, view, env, report);
  } else {
    currentProfile = profiles.Objects(k);
    view.SelectLoadedProfile(k);
  }
}

void CreateDefaultProfile(TProfileList& profiles, TProfile*& currentProfile, ISettingsView& view,
                          const TTimeEnv& env, IScanReport& report) {
  int k = profiles.IndexOf(kDefaultProfileName);
  if (k == -1) {
    auto profile = std::make_unique<TProfile>(std::string(kDefaultProfileName));
    profile->Exclusions = DefaultExclusions();
    profiles.Add(std::string(kDefaultProfileName), std::move(profile));
    k = profiles.Count() - 1;
  }
  // Current before the scan: a reused profile with a short HDDirs makes the scan throw, and
  // the caller must still have a current profile afterwards. The view shows it too, so that a
  // first pair the user adds is seen where it goes.
  currentProfile = profiles.Objects(k);
  view.SelectLoadedProfile(k);
  view.ReplacePendingList(ScanProfile(*currentProfile, env, report));
}

bool CanAddProfile(const TProfileList& profiles, std::string_view name) {
  if (profiles.IndexOf(name) >= 0 || !IniValueReadsBack(name)) return false;
  const std::string section = ProfileSectionKey(name);
  for (const auto& entry : profiles) {
    if (ProfileSectionKey(entry.Text) == section) return false;
  }
  return true;
}

void SaveSettings(const TProfileList& profiles, const TProfile* currentProfile,
                  const ISettingsView& view) {
  // Only a profile still in the list may be looked at; anything else was released.
  std::string curName;
  for (const auto& entry : profiles) {
    if (entry.Object.get() == currentProfile && currentProfile != nullptr) {
      curName = currentProfile->Name;
      break;
    }
  }

  TIniFile ini(SettingsFilePath());
  ini.WriteString(kOtherOptionsSection, kCurProfileKey, curName);
  ini.WriteBool(kOtherOptionsSection, kOnRunScanKey, view.ScanOnStart());
  ini.WriteInteger(kProfileNamesSection, kProfileCountKey, profiles.Count());
  std::unordered_set<std::string> written;
  std::string key(kProfileKeyPrefix);
  for (int i = 0; i < profiles.Count(); ++i) {
    const TProfile& profile = *profiles.Objects(i);
    key.resize(kProfileKeyPrefix.size());
    key += std::to_string(i);
    ini.WriteString(kProfileNamesSection, key, profile.Name);
    // Names that share a section: the first one's lists must not be overwritten.
    if (written.insert(ProfileSectionKey(profile.Name)).second) SaveToIni(profile, ini);
  }
  ini.UpdateFile();
}

}  // namespace tarvel
