#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tarvel {

// An open directory, closed with its owner. Closed outside the system-call seam: a directory
// read from has nothing to lose at its close.
class TDirFd {
 public:
  explicit TDirFd(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error_(fd_ < 0 ? errno : 0) {}
  // Takes over an open descriptor, or -1.
  explicit TDirFd(int fd) : fd_(fd), error_(0) {}
  ~TDirFd() {
    if (fd_ >= 0) close(fd_);
  }
  TDirFd(const TDirFd&) = delete;
  TDirFd& operator=(const TDirFd&) = delete;
  int Get() const { return fd_; }
  // Why the path could not be opened.
  int Error() const { return error_; }

 private:
  int fd_;
  int error_;
};

// The file system an open directory is on; 0 for -1 or when it cannot be examined.
inline dev_t DeviceOf(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 ? st.st_dev : 0;
}

}  // namespace tarvel
