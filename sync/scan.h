#pragma once

#include "platform/date_time.h"
#include "platform/error_box.h"
#include "sync/profile.h"

namespace tarvel {

// One pending update per pair, in pair order, the side with the later CopyTime as source (a
// tie goes to the removable disk). Missing stamp information is reported in error boxes as
// the scan goes. A pair with a side that is not a full path (one from the root) is neither read
// nor listed: one error box names its sides that are not. Throws EListIndexError when HDDirs is
// shorter than RDDirs.
TPendingList ScanProfile(const TProfile& profile, const TTimeEnv& env, IErrorBox& box);

}  // namespace tarvel
