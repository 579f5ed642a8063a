#pragma once

#include <string>
#include <string_view>

namespace tarvel {

// How a file system keeps file times: as an instant (ext4, NTFS, exFAT with its offsets), or as
// a wall-clock reading without a zone, which every computer reads with its own base (FAT).
enum class TTimeBase : unsigned char { kInstant, kWallClock };

// The mount of one device in a /proc/self/mountinfo text.
struct TMountOfDevice {
  std::string FsType;  // "vfat", "fuseblk", "fuse.fusefat", ...; empty when not found
  std::string Source;  // "/dev/sdb1", or what a FUSE driver put there
};
TMountOfDevice FindMountOfDevice(std::string_view mountInfo, unsigned major, unsigned minor);

// The mount directory `dirFd` lies on, from the running system's mount table; empty when not
// found.
TMountOfDevice MountOfDir(int dirFd);

// The kind of file system a boot sector of at least 512 bytes holds: "vfat", "exfat", "ntfs",
// or empty.
std::string FsTypeOfBootSector(std::string_view sector);

// Judged from the mount's type, and for a FUSE mount of a block device (fuseblk) from what the
// device holds (`deviceFsType`: udev's ID_FS_TYPE or FsTypeOfBootSector). exFAT counts as a
// wall-clock one: a writer may leave out the offsets, and its files then read as FAT's do.
TTimeBase TimeBaseOf(std::string_view fsType, std::string_view deviceFsType);

// The same for the file system directory `dirFd` lies on, from the running system's mount table,
// udev's records and, failing them, the device's boot sector. kInstant when nothing says
// otherwise.
TTimeBase TimeBaseOfDir(int dirFd);

}  // namespace tarvel
