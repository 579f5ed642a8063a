/*
 * Decides whether the file system under a directory keeps file times as instants or as wall-clock
 * readings. The directory's device number picks a line of the mount table, which gives a type and
 * a source. Only for fuseblk, which hides the real format, is the source device itself examined:
 * udev's record first, then the boot sector. A lookup that finds nothing gives empty strings, and
 * an empty type ends as kInstant.
 */
#include "platform/fs_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/sys_calls.h"
#include "platform/unique_fd.h"
#include "platform/volumes.h"
#include "platform/write_all.h"

namespace tarvel {

namespace {

// udev's record of a block device, "E:ID_FS_TYPE=vfat" among its lines.
std::string UdevFsType(dev_t device) {
  constexpr std::size_t kMax = 1 << 20;
  const std::string data = ReadSmallFile("/run/udev/data/b" + std::to_string(major(device)) + ":" +
                                             std::to_string(minor(device)),
                                         kMax)
                               .value_or("");
  constexpr std::string_view kKey = "E:ID_FS_TYPE=";
  size_t at = 0;
  while (at < data.size()) {
    // The min turns npos into the end of the data, so a last line without a line break is still
    // read; `at` then passes the size and the loop ends.
    const size_t end = std::min(data.find('\n', at), data.size());
    const std::string_view line = std::string_view(data).substr(at, end - at);
    if (line.substr(0, kKey.size()) == kKey) return std::string(line.substr(kKey.size()));
    at = end + 1;
  }
  return {};
}

std::string DeviceFsType(const std::string& source) {
  const sys::TSysCalls& sys = sys::Calls();
  struct stat st;
  // A mount's source may be any text, so only an absolute path to a block device goes on. Flag 0
  // follows links, so st_rdev below is the number of the device itself.
  if (source.empty() || source[0] != '/' || sys.FstatAt(AT_FDCWD, source.c_str(), &st, 0) != 0 ||
      !S_ISBLK(st.st_mode)) {
    return {};
  }
  if (std::string type = UdevFsType(st.st_rdev); !type.empty()) return type;
  const TUniqueFd fd(sys.OpenAt(AT_FDCWD, source.c_str(), O_RDONLY | O_CLOEXEC, 0));
  std::array<char, 512> sector{};
  if (!fd || ReadAllAt(fd.Get(), sector.data(), sector.size(), 0)) return {};
  return FsTypeOfBootSector(std::string_view(sector.data(), sector.size()));
}

}  // namespace

TMountOfDevice FindMountOfDevice(std::string_view mountInfo, unsigned major, unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  while (!mountInfo.empty()) {
    const size_t end = mountInfo.find('\n');
    const std::string_view line = mountInfo.substr(0, end);
    mountInfo = end == std::string_view::npos ? std::string_view() : mountInfo.substr(end + 1);
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    const std::vector<std::string_view> f = MountInfoFields(line);
    if (f.size() < 3 || f[2] != device) continue;
    // The number of optional fields varies, so the lone "-" is searched for from the first place
    // it can stand; the type follows it, then the source.
    for (size_t i = 6; i + 1 < f.size(); ++i) {
      if (f[i] == "-") {
        return {std::string(f[i + 1]), i + 2 < f.size() ? std::string(f[i + 2]) : std::string()};
      }
    }
  }
  return {};
}

std::string FsTypeOfBootSector(std::string_view sector) {
  // The size check comes first because substr() below throws when its offset lies past the end.
  if (sector.size() < 512 || static_cast<unsigned char>(sector[510]) != 0x55 ||
      static_cast<unsigned char>(sector[511]) != 0xAA) {
    return {};
  }
  if (sector.substr(3, 8) == "EXFAT   ") return "exfat";
  if (sector.substr(3, 8) == "NTFS    ") return "ntfs";
  // FAT32's longer header puts its label at 82, where FAT12 and FAT16 have theirs at 54.
  if (sector.substr(82, 5) == "FAT32" || sector.substr(54, 5) == "FAT12" ||
      sector.substr(54, 5) == "FAT16" || sector.substr(54, 5) == "FAT  ") {
    return "vfat";
  }
  return {};
}

TTimeBase TimeBaseOf(std::string_view fsType, std::string_view deviceFsType) {
  static constexpr std::array<std::string_view, 8> kWallClockTypes = {
      "vfat", "msdos", "fat", "exfat", "fuse.fusefat", "fuse.exfat", "fuse.exfat-fuse", "umsdos"};
  for (std::string_view t : kWallClockTypes) {
    if (fsType == t) return TTimeBase::kWallClock;
  }
  // With fuseblk, "exfat" on the device gives kWallClock, while "ntfs" or an empty answer falls
  // through to kInstant.
  if (fsType == "fuseblk" &&
      (deviceFsType == "vfat" || deviceFsType == "msdos" || deviceFsType == "exfat")) {
    return TTimeBase::kWallClock;
  }
  return TTimeBase::kInstant;
}

TMountOfDevice MountOfDir(int dirFd) {
  struct stat st;
  if (dirFd < 0 || sys::Calls().Fstat(dirFd, &st) != 0) return {};
  return FindMountOfDevice(MountInfoText(), major(st.st_dev), minor(st.st_dev));
}

TTimeBase TimeBaseOfDir(int dirFd) {
  const TMountOfDevice mount = MountOfDir(dirFd);
  const std::string device = mount.FsType == "fuseblk" ? DeviceFsType(mount.Source) : "";
  return TimeBaseOf(mount.FsType, device);
}

}  // namespace tarvel
