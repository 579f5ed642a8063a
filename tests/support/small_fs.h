#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::test {

// A small file system mounted on a fresh directory for the life of the object, so that a test
// can fill it to the last byte or make it read-only: a tmpfs, or an ext4 image on a loop device
// (a disk's file system, which allocates blocks when data is written out). Mounting needs root;
// without it Mounted() is false and Why() says why, and the test skips with that text.
class SmallFs {
 public:
  enum class Kind { kTmpfs, kExt4Image };

  // `inodes`: how many files it can hold at most; 0 leaves the file system's own count.
  SmallFs(std::uint64_t bytes, Kind kind = Kind::kTmpfs, std::uint64_t inodes = 0);
  ~SmallFs();
  SmallFs(const SmallFs&) = delete;
  SmallFs& operator=(const SmallFs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string operator/(std::string_view name) const;

  // Remounts read-only or writable again; 0 or an errno value.
  int SetReadOnly(bool readOnly);
  // Free bytes, as an unprivileged writer sees them.
  std::uint64_t FreeBytes() const;
  // Grows the file `name` until the file system refuses another byte, and returns its path.
  std::string FillUp(std::string_view name = "filler");
  // Creates empty files in the directory until no file can be made; returns how many.
  int UseUpInodes(const std::string& dir);

 private:
  std::string Options() const;

  std::string path_;
  std::string image_;
  std::string why_;
  bool mounted_ = false;
  std::uint64_t bytes_;
  Kind kind_;
  std::uint64_t inodes_;
};

// "tmpfs" or "ext4", to name the cases of a test run on each kind.
std::string KindName(const ::testing::TestParamInfo<SmallFs::Kind>& param);

}  // namespace tarvel::test

// Skips the current test, saying why, when the file system could not be mounted.
#define TARVEL_SKIP_UNLESS_MOUNTED(fs) \
  if (!(fs).Mounted()) GTEST_SKIP() << (fs).Why()
