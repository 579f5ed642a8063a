#pragma once

#include <QString>

namespace tarvel {

// Renders a profile with its subdirectory option on, in a scratch directory of its own:
// options-subdirs.png (the "Options" page with the box ticked) and update-subdirs.png (the box
// after an update of the tree, naming files by their path inside the pair), into `out`. The
// current directory is the same afterwards. Returns false when a picture is missing.
bool SaveSubDirScreenshots(const QString& out);

}  // namespace tarvel
