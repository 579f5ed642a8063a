/*
 * Turns the kernel's mount table into a list of the places where users attach disks. The text is
 * read whole, cut into lines and then fields, and reduced to a path and a type for each mount; a
 * filter on those two picks the volumes. Escapes are decoded only after the split, so a blank in a
 * path cannot break a field in two. Nothing is kept between calls, so each one sees the mounts of
 * that moment.
 */
#include "platform/volumes.h"

#include <algorithm>
#include <array>

#include "platform/write_all.h"

namespace tarvel {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes of a path as \ooo.
std::string DecodeOctalEscapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 so that the value fits a byte: \040 gives 0*64 + 4*8 + 0 = 32, a
    // blank. A backslash without three such digits after it is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool StartsWithDir(std::string_view path, std::string_view dir) {
  // Strictly below `dir`: "/media/usb" is under "/media", but "/media" itself and "/mediaold" are
  // not.
  return path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/';
}

}  // namespace

std::vector<std::string_view> MountInfoFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::vector<TMountPoint> ParseMountInfo(std::string_view text) {
  std::vector<TMountPoint> mounts;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    const std::vector<std::string_view> f = MountInfoFields(line);
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    // Six fields are fixed and the optional ones vary in number, so the type is found from the
    // dash: without optional fields the dash is f[6] and the type f[7].
    if (f.size() < 6 || dash == f.end() || std::distance(f.begin(), dash) < 6 ||
        std::next(dash) == f.end()) {
      continue;
    }
    mounts.push_back(TMountPoint{DecodeOctalEscapes(f[4]), std::string(*std::next(dash))});
  }
  return mounts;
}

bool IsRemovableVolume(const TMountPoint& mount) {
  const std::string_view path = mount.Path;
  const std::string_view type = mount.FsType;
  if (path.empty() || path == "/") return false;
  // Tested before the types below, so a vfat disk mounted under /var is still refused.
  if (StartsWithDir(path, "/run/user") || StartsWithDir(path, "/proc") ||
      StartsWithDir(path, "/sys") || StartsWithDir(path, "/dev") || StartsWithDir(path, "/var") ||
      StartsWithDir(path, "/snap")) {
    return false;
  }
  if (StartsWithDir(path, "/media") || StartsWithDir(path, "/run/media") ||
      StartsWithDir(path, "/mnt")) {
    return true;
  }
  static constexpr std::array<std::string_view, 9> kExchangeTypes = {
      "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "iso9660", "udf", "hfsplus"};
  if (std::find(kExchangeTypes.begin(), kExchangeTypes.end(), type) != kExchangeTypes.end()) {
    return true;
  }
  // FUSE disk drivers: fuse.exfat, fuse.fusefat, ...
  return type.substr(0, 5) == "fuse.";
}

std::string MountInfoText() {
  // A machine with thousands of mounts (containers) has a few MiB of them.
  constexpr std::size_t kMax = std::size_t{64} << 20;
  return ReadSmallFile("/proc/self/mountinfo", kMax).value_or("");
}

std::vector<std::string> RemovableVolumes() {
  std::vector<std::string> paths;
  for (const TMountPoint& m : ParseMountInfo(MountInfoText())) {
    // A path mounted over twice has two lines; the first one sets its position.
    if (IsRemovableVolume(m) && std::find(paths.begin(), paths.end(), m.Path) == paths.end()) {
      paths.push_back(m.Path);
    }
  }
  return paths;
}

}  // namespace tarvel
