#pragma once

#include <string_view>

namespace tarvel {

// Whether a file system's permission bits say anything of its files. FAT, exFAT and NTFS as
// Linux mounts them show one mode for every file (exFAT's driver shows 0777), and so does any
// FUSE mount of a block device (fuseblk), whose kind an ordinary user cannot read.
bool KeepsPermissionBits(std::string_view fsType);

// The same for the file system directory `dirFd` lies on; true when nothing says otherwise.
bool KeepsPermissionBitsOfDir(int dirFd);

}  // namespace tarvel
