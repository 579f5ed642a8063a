#include "platform/fs_modes.h"

#include <array>

#include "platform/fs_times.h"

namespace tarvel {

bool KeepsPermissionBits(std::string_view fsType) {
  static constexpr std::array<std::string_view, 13> kNoBits = {
      "vfat",     "msdos",   "fat",          "umsdos",     "exfat",           "ntfs",
      "ntfs3",    "fuseblk", "fuse.fusefat", "fuse.exfat", "fuse.exfat-fuse", "fuse.ntfs-3g",
      "fuse.ntfs"};
  for (std::string_view t : kNoBits) {
    if (fsType == t) return false;
  }
  return true;
}

bool KeepsPermissionBitsOfDir(int dirFd) {
  return KeepsPermissionBits(MountOfDir(dirFd).FsType);
}

}  // namespace tarvel
