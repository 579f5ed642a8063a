#pragma once

#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/string_list.h"
#include "sync/profile.h"
#include "sync/scan_report.h"

namespace tarvel {

inline constexpr std::string_view kSettingsFileName = "Tarvel.ini";

inline constexpr std::string_view kOtherOptionsSection = "Other options";
inline constexpr std::string_view kCurProfileKey = "CurProfile";
inline constexpr std::string_view kOnRunScanKey = "OnRunScan";
inline constexpr std::string_view kProfileNamesSection = "Profile names";
inline constexpr std::string_view kProfileCountKey = "Profile count";
inline constexpr std::string_view kProfileKeyPrefix = "Profile";

inline constexpr std::string_view kDefaultProfileName = "Default";

using TProfileList = TStringList<TProfile>;

// What the settings load and save need of whatever shows the settings to the user. The values
// live there; nothing here keeps a copy of them.
class ISettingsView {
 public:
  virtual ~ISettingsView() = default;

  // Whether the current profile is scanned when the program starts (kOnRunScanKey).
  virtual void SetScanOnStart(bool on) = 0;
  virtual bool ScanOnStart() const = 0;

  // The profiles are loaded and the one at `index` is current: the view shows the profile list
  // again with that one current, with its directory lists and its subdirectory option.
  virtual void SelectLoadedProfile(int index) = 0;

  // The scan's result replaces every pending update shown, none of them chosen for an update.
  virtual void ReplacePendingList(TPendingList list) = 0;
};

// The current directory, as the system reports it now, joined with kSettingsFileName.
std::string SettingsFilePath();

// Reads the settings file into `profiles` (emptied first), `currentProfile` and the view. When
// "CurProfile" names no loaded profile, CreateDefaultProfile runs. Never writes the file.
// A stored name whose section is that of a name loaded before it (equal without regard to case)
// is not loaded again: both would read the same section, and each save would write one over
// the other.
void LoadSettings(TProfileList& profiles, TProfile*& currentProfile, ISettingsView& view,
                  const TTimeEnv& env, IScanReport& report);

// Makes the built-in "Default" profile current and scans it into the view's pending list,
// whatever scan on start says. A "Default" made here holds no directories (the user adds pairs
// to it later, and a first start reports nothing and lists nothing) and the patterns of
// DefaultExclusions. A profile already named "Default" (in any case) is used as it is instead of
// adding a second one beside it, so the user's lists are never replaced; should its lists differ
// in length, the scan's EListIndexError comes through with that profile already current. The
// view shows it as the current profile with its lists (SelectLoadedProfile), before the scan.
void CreateDefaultProfile(TProfileList& profiles, TProfile*& currentProfile, ISettingsView& view,
                          const TTimeEnv& env, IScanReport& report);

// Whether a profile named `name`, added to `profiles`, comes back from the settings file as
// itself with lists of its own. Not when a profile of that name is there (without regard to
// case), nor when the file would give both one section (the file drops blanks before a
// section's name, so " Work" shares the section of "Work"), nor when the file cannot hold the
// name on one line (a line break, more than 2047 bytes). Blanks at the ends, quotes, "=",
// "[", "]", ";", any script and the empty name are all kept.
bool CanAddProfile(const TProfileList& profiles, std::string_view name);

// Writes the whole state and puts it on the disk in one replacement of the file. Nothing is
// removed from the file. With no current profile (or one not in `profiles`), "CurProfile" gets
// the empty text. A profile whose section is an earlier one's (names equal without regard to
// case or to leading blanks) keeps its place among the names, but its lists are not written
// over the earlier one's. Throws EIniWriteError with the file's full path when the system
// refuses; the file then stays as it was before the save.
void SaveSettings(const TProfileList& profiles, const TProfile* currentProfile,
                  const ISettingsView& view);

}  // namespace tarvel
