#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

struct TMountPoint {
  std::string Path;    // where it is mounted, escapes decoded
  std::string FsType;  // "vfat", "fuseblk", "fuse.exfat", ...
};

// The fields of one /proc/self/mountinfo line, split at blanks (a blank inside a field is
// written as an escape).
std::vector<std::string_view> MountInfoFields(std::string_view line);

// The mount points of a /proc/self/mountinfo text, in its order. Lines that do not parse are
// skipped.
std::vector<TMountPoint> ParseMountInfo(std::string_view text);

// True for what users attach and pick folders from: anything mounted under /media, /run/media
// or /mnt, and disks of the usual exchange formats (FAT, exFAT, NTFS, optical, FUSE-mounted
// disks) wherever they are mounted. The root itself, the system's own file systems and the
// services mounted under /run/user, /var or /snap are not.
bool IsRemovableVolume(const TMountPoint& mount);

// The running system's /proc/self/mountinfo; empty when it cannot be read.
std::string MountInfoText();

// The removable volumes of the running system, in mount order, each path once.
std::vector<std::string> RemovableVolumes();

}  // namespace tarvel
