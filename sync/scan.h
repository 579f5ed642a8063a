#pragma once

#include "platform/date_time.h"
#include "sync/profile.h"
#include "sync/scan_report.h"

namespace tarvel {

// One pending update per pair, in pair order, the side with the later CopyTime as source (a
// tie goes to the removable disk), with the profile's subdirectory option and its patterns,
// compiled once for all of them. Per pair, as the scan goes, `report` hears of missing stamp
// information (the removable disk's side first, "CopyedFrom" before "CopyTime"), then of a stamp
// dated ahead of the present, once per pair (the removable disk's when both are). A pair with a
// side that is not a full path (one from the root) is neither read nor listed: one kNotFullPath
// names its sides that are not. Throws EListIndexError when HDDirs is shorter than RDDirs.
TPendingList ScanProfile(const TProfile& profile, const TTimeEnv& env, IScanReport& report);

}  // namespace tarvel
