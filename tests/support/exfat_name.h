#pragma once

#include <string>
#include <string_view>

namespace tarvel::test {

// Gives the file or directory named `name` on the unmounted exFAT file system in `device` (an
// image file or the loop device it is on) the name `newName`, written into its directory entry
// by hand, so that a test can put there a name no driver would create. The new name has as
// many UTF-16 units as the old one and may hold any of them. Everything the driver checks of
// the entry stays sound, so that the name is the one thing wrong with it. `name` must be the
// only entry of its name on the disk. Empty on success, else what failed.
std::string SetExFatName(const std::string& device, std::u16string_view name,
                         std::u16string_view newName);

}  // namespace tarvel::test
