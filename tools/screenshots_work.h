#pragma once

#include <QString>

namespace tarvel {

// Renders the window at work on real directory pairs in a scratch directory of its own:
// main-pending.png (the "Main" page after a scan), update-preview.png (what the first pair's
// update would do), update-progress.png (an update under way), update-report.png (the box after
// it: the files it could not bring up to date, the edit it kept in the trash, the file the
// computer holds newer) and options-profile.png (the "Options" page with the profile loaded),
// into `out`. The current
// directory is the same afterwards. Returns false when a picture is missing.
bool SaveWorkScreenshots(const QString& out);

}  // namespace tarvel
