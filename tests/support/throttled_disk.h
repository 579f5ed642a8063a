#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::test {

// The throttling FUSE pass-through (tests/support/throttle-fs.py), for tests and benchmarks.
const char* ThrottleFsScript();

// Why no slow disk can be mounted here (not root, no FUSE or loop devices, no python3-fusepy);
// empty when it can.
std::string CannotMountSlowDisk();

// A slow removable disk for the life of the object: an ext4 image kept on the throttling FUSE
// pass-through, attached to a loop device and mounted at workDir/disk. Its page cache is the
// kernel's own, as a USB stick's would be, and write-back (and reading) reaches the image at
// `bytesPerSecond`. Everything is unmounted and detached at its end.
class ThrottledDisk {
 public:
  ThrottledDisk(const std::string& workDir, double bytesPerSecond, int64_t imageBytes);
  ~ThrottledDisk();
  ThrottledDisk(const ThrottledDisk&) = delete;
  ThrottledDisk& operator=(const ThrottledDisk&) = delete;

  // Empty when mounted; else what failed.
  const std::string& Error() const { return error_; }
  // Where the disk's file system is mounted.
  const std::string& Path() const { return disk_; }
  // Bytes the disk has been handed so far (written through the queue), or -1.
  int64_t BytesWritten() const;

 private:
  std::string back_;
  std::string fuse_;
  std::string disk_;
  std::string loop_;
  bool fuseMounted_ = false;
  bool diskMounted_ = false;
  std::string error_;
};

}  // namespace tarvel::test
