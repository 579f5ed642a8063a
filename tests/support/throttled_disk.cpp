/*
 * Builds a slow disk in layers: an image file in a backing directory, a throttling FUSE mount
 * showing that directory, a loop device on the image as seen there, and ext4 mounted from the
 * device. The constructor stops at the first step that fails and leaves the reason in error_. The
 * two flags and the loop name record how far it got, and the destructor takes down just those
 * layers, topmost first.
 */
#include "tests/support/throttled_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/disk_image.h"

namespace tarvel::test {

const char* ThrottleFsScript() {
  return TARVEL_THROTTLE_FS;
}

std::string CannotMountSlowDisk() {
  std::string why = CannotMountImages();
  if (!why.empty()) return why;
  if (RunProgram({"/usr/bin/python3", "-c", "import fusepy"}) != 0) return "no python3-fusepy";
  return "";
}

ThrottledDisk::ThrottledDisk(const std::string& workDir, double bytesPerSecond, int64_t imageBytes)
    : back_(workDir + "/slow-back"), fuse_(workDir + "/slow-fuse"), disk_(workDir + "/disk") {
  for (const std::string& dir : {back_, fuse_, disk_}) {
    // A directory left from before is accepted, but workDir must exist, since mkdir makes one
    // level only.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      error_ = "cannot make " + dir + ": " + std::strerror(errno);
      return;
    }
  }
  // Made and formatted before the queue is in the way: only the test's own writes go slowly.
  const std::string image = back_ + "/disk.img";
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Extending an empty file by ftruncate sets its size without writing the data.
  const bool sized = fd >= 0 && ftruncate(fd, imageBytes) == 0;
  if (fd >= 0) close(fd);
  if (!sized) {
    error_ = "cannot make " + image;
    return;
  }
  if (!RunStep({"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=1,lazy_journal_init=1,nodiscard",
                image},
               &error_)) {
    return;
  }
  char rate[32];
  // Prints whole digits without an exponent: 2500000.0 becomes "2500000".
  std::snprintf(rate, sizeof rate, "%.0f", bytesPerSecond);
  if (!RunStep({"/usr/bin/python3", ThrottleFsScript(), "--rate", rate, back_, fuse_}, &error_)) {
    return;
  }
  fuseMounted_ = true;
  // Attached through the FUSE path, not back_, or the disk's traffic would bypass the throttle.
  loop_ = AttachLoopDevice(fuse_ + "/disk.img", &error_);
  if (loop_.empty()) return;
  if (!RunStep({"mount", "-t", "ext4", loop_, disk_}, &error_)) return;
  diskMounted_ = true;
}

ThrottledDisk::~ThrottledDisk() {
  // What is still dirty goes out at the disk's pace: tests keep it small.
  if (diskMounted_ && umount2(disk_.c_str(), 0) != 0) umount2(disk_.c_str(), MNT_DETACH);
  // The loop device holds the image open on the FUSE mount, so it is detached before that mount
  // goes.
  if (!loop_.empty()) RunProgram({"losetup", "--detach", loop_});
  // The daemon ends with its mount.
  if (fuseMounted_ && umount2(fuse_.c_str(), 0) != 0) umount2(fuse_.c_str(), MNT_DETACH);
}

int64_t ThrottledDisk::BytesWritten() const {
  std::ifstream in(fuse_ + "/.throttle-stats");
  std::string word;
  int64_t written = -1;
  // A file starting "written 4096" gives 4096; a missing file or another first word gives -1.
  if (in >> word >> written && word == "written") return written;
  return -1;
}

}  // namespace tarvel::test
