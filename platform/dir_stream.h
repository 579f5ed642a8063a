#pragma once

#include <dirent.h>

#include "platform/unique_fd.h"

namespace tarvel {

// A directory stream and the duty to close it, with the descriptor it reads through.
class TDirStream {
 public:
  // A stream over `fd`, which it takes over when it could be made; otherwise `fd` stays the
  // caller's, the stream holds none and errno says why.
  explicit TDirStream(TUniqueFd& fd) : dir_(::fdopendir(fd.Get())) {
    if (dir_ != nullptr) fd.Release();
  }
  ~TDirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  TDirStream(const TDirStream&) = delete;
  TDirStream& operator=(const TDirStream&) = delete;

  DIR* Get() const { return dir_; }
  explicit operator bool() const { return dir_ != nullptr; }
  // The descriptor the stream reads through; still the stream's.
  int Fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

}  // namespace tarvel
