#pragma once

#include <QString>

namespace tarvel {

// Renders the window at work on real directory pairs in a scratch directory of its own:
// main-pending.png (the "Main" page after a scan), update-progress.png (an update under way),
// update-failure.png (the box naming the files an update could not bring up to date) and
// options-profile.png (the "Options" page with the profile loaded), into `out`. The current
// directory is the same afterwards. Returns false when a picture is missing.
bool SaveWorkScreenshots(const QString& out);

}  // namespace tarvel
