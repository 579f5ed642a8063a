#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/sys_calls.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace tarvel {

// An open directory, closed with its owner (silently: a directory read from has nothing to
// lose at its close).
class TDirFd {
 public:
  explicit TDirFd(const std::string& path)
      : fd_(sys::Calls().OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)),
        error_(fd_.Valid() ? TSysError() : LastSysError(TSysOp::kOpen)) {}
  // Takes over an open descriptor, or none.
  explicit TDirFd(TUniqueFd fd) : fd_(std::move(fd)) {}
  int Get() const { return fd_.Get(); }
  // Why the path could not be opened.
  TSysError Error() const { return error_; }

 private:
  TUniqueFd fd_;
  TSysError error_;
};

// The file system an open directory is on; 0 for -1 or when it cannot be examined.
inline dev_t DeviceOf(int fd) {
  struct stat st;
  return fd >= 0 && sys::Calls().Fstat(fd, &st) == 0 ? st.st_dev : 0;
}

}  // namespace tarvel
