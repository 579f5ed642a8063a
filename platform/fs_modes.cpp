#include "platform/fs_modes.h"

#include <array>

#include "platform/fs_times.h"

namespace tarvel {

bool KeepsPermissionBits(std::string_view fsType) {
  // The FAT family keeps wall-clock times and no bits alike; NTFS as Linux mounts it, and any
  // block device through FUSE, keep no bits either.
  if (TimeBaseOf(fsType, "") == TTimeBase::kWallClock) return false;
  static constexpr std::array<std::string_view, 5> kNoBits = {"ntfs", "ntfs3", "fuseblk",
                                                              "fuse.ntfs-3g", "fuse.ntfs"};
  for (std::string_view t : kNoBits) {
    if (fsType == t) return false;
  }
  return true;
}

bool KeepsPermissionBitsOfDir(int dirFd) {
  return KeepsPermissionBits(MountOfDir(dirFd).FsType);
}

}  // namespace tarvel
