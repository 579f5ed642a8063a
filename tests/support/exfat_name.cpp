#include "tests/support/exfat_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvel::test {
namespace {

// A directory is an array of 32-byte entries. A file (or directory) is a set of them: the file
// entry, which counts the secondary entries after it and holds their checksum; the stream
// extension, with the name's length in UTF-16 units and its hash; then one name entry per 15
// units of the name. The high bit of an entry's type says it is in use, so a deleted set never
// reads as one of these.
constexpr size_t kEntry = 32;
constexpr uint8_t kFileEntry = 0x85;
constexpr uint8_t kStreamEntry = 0xC0;
constexpr uint8_t kNameEntry = 0xC1;
constexpr size_t kUnitsPerNameEntry = 15;

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t RotateRight(uint16_t v) {
  return static_cast<uint16_t>(v << 15 | v >> 1);
}

// The driver reads no directory whose sets do not add up to their checksum (the whole listing
// fails, not only the name), so it is made anew over the changed set: every byte of every entry
// of the set, save the two of the first entry where the checksum itself lives.
uint16_t SetChecksum(const uint8_t* set, size_t bytes) {
  uint16_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) {
    if (i == 2 || i == 3) continue;
    sum = static_cast<uint16_t>(RotateRight(sum) + set[i]);
  }
  return sum;
}

// The hash of the up-cased name, byte by byte in little-endian order, that lets a search skip
// sets of other names. The driver does not check it when it lists, but a sound set has it
// right. Only ASCII letters are up-cased: the volume's up-case table keeps the units a test
// breaks a name with (a '/', a lone surrogate) as they are, and tests name files in ASCII.
uint16_t NameHash(std::u16string_view name) {
  uint16_t hash = 0;
  for (char16_t unit : name) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - (u'a' - u'A'));
    hash = static_cast<uint16_t>(RotateRight(hash) + (unit & 0xFF));
    hash = static_cast<uint16_t>(RotateRight(hash) + (unit >> 8));
  }
  return hash;
}

// The name a set spells, or empty when the entries at `set` are no file's set.
std::u16string NameOfSet(const uint8_t* set, size_t room) {
  if (room < 3 * kEntry || set[0] != kFileEntry || set[kEntry] != kStreamEntry) return {};
  const size_t secondaries = set[1];
  const size_t length = set[kEntry + 3];
  const size_t nameEntries = (length + kUnitsPerNameEntry - 1) / kUnitsPerNameEntry;
  if (secondaries < 1 + nameEntries || (1 + secondaries) * kEntry > room) return {};
  std::u16string name;
  for (size_t k = 0; k < nameEntries; ++k) {
    const uint8_t* entry = set + (2 + k) * kEntry;
    if (entry[0] != kNameEntry) return {};
    for (size_t u = 0; u < kUnitsPerNameEntry && name.size() < length; ++u) {
      name.push_back(static_cast<char16_t>(Get16(entry + 2 + 2 * u)));
    }
  }
  return name;
}

}  // namespace

std::string SetExFatName(const std::string& device, std::u16string_view name,
                         std::u16string_view newName) {
  if (name.empty() || newName.size() != name.size()) return "the new name must be as long";
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return "cannot open " + device + ": " + std::strerror(errno);
  // A test's disk is a few MiB and fresh: reading it whole and looking at every entry-aligned
  // spot for the set is simpler than walking the directories from the root, and as sure.
  std::vector<uint8_t> disk(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
  std::string error;
  if (pread(fd, disk.data(), disk.size(), 0) != static_cast<ssize_t>(disk.size())) {
    error = "cannot read " + device;
  }
  size_t found = disk.size();
  for (size_t at = 0; error.empty() && at + kEntry <= disk.size(); at += kEntry) {
    if (NameOfSet(disk.data() + at, disk.size() - at) != name) continue;
    if (found != disk.size()) error = "more than one entry has the name";
    found = at;
  }
  if (error.empty() && found == disk.size()) error = "no entry has the name";
  if (!error.empty()) {
    close(fd);
    return error;
  }

  uint8_t* set = disk.data() + found;
  const size_t bytes = (1 + set[1]) * kEntry;
  for (size_t u = 0; u < newName.size(); ++u) {
    Put16(set + (2 + u / kUnitsPerNameEntry) * kEntry + 2 + 2 * (u % kUnitsPerNameEntry),
          newName[u]);
  }
  Put16(set + kEntry + 4, NameHash(newName));
  Put16(set + 2, SetChecksum(set, bytes));
  if (pwrite(fd, set, bytes, static_cast<off_t>(found)) != static_cast<ssize_t>(bytes) ||
      fsync(fd) != 0) {
    error = "cannot write " + device + ": " + std::strerror(errno);
  }
  close(fd);
  return error;
}

}  // namespace tarvel::test
