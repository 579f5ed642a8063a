// The mount table read for the folder chooser's top level.
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvel {
namespace {

TEST(Volumes, ParseMountInfo) {
  // The doubled backslash leaves \040 in the text, the mount table's octal escape for a space.
  // Only the first two lines carry a shared: field, so the columns before the lone dash vary in
  // number.
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /media/user/MY\\040DISK rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
      "41 22 0:50 / /run/user/1000/doc rw - fuse.portal portal rw\n"
      "42 22 7:0 / /srv/stick rw - fuseblk /dev/loop0 rw\n"
      "43 22 7:1 / /data rw - fuse.exfat /dev/loop1 rw\n"
      "44 22 0:5 / /proc rw - proc proc rw\n"
      "45 22 0:6 / /home rw - ext4 /dev/sda2 rw\n"
      "46 22 0:7 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
      "broken line\n";
  const std::vector<TMountPoint> mounts = ParseMountInfo(text);
  // Nine lines go in; the broken one is skipped without costing the others.
  ASSERT_EQ(mounts.size(), 8u);
  EXPECT_EQ(mounts[1].Path, "/media/user/MY DISK");
  EXPECT_EQ(mounts[1].FsType, "vfat");

  std::vector<std::string> removable;
  for (const TMountPoint& m : mounts) {
    if (IsRemovableVolume(m)) removable.push_back(m.Path);
  }
  // ext4 counts at /mnt/backup but not at /home, so the type alone does not decide. fuse.exfat
  // counts and fuse.portal does not, so a fuse prefix is not enough.
  EXPECT_EQ(removable, (std::vector<std::string>{"/media/user/MY DISK", "/srv/stick", "/data",
                                                 "/mnt/backup"}));
}

}  // namespace
}  // namespace tarvel
