#pragma once

#include <unistd.h>

#include <utility>

namespace tarvel {

// A descriptor and the duty to close it. The close of the destructor and of Reset() is silent
// and outside the system-call seam: a descriptor only read from has nothing to lose there. A
// written file's descriptor is Release()d to CloseWritten() (write_all.h) instead, whose answer
// says whether the data got through.
class TUniqueFd {
 public:
  TUniqueFd() = default;
  // Takes over `fd`, which may be -1 (holds none).
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd() { Reset(); }
  TUniqueFd(TUniqueFd&& other) noexcept : fd_(other.Release()) {}
  TUniqueFd& operator=(TUniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;

  // The descriptor, or -1; still owned here.
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  explicit operator bool() const { return Valid(); }

  // Hands the descriptor over without closing it; -1 when none was held.
  int Release() { return std::exchange(fd_, -1); }

  // Closes the one held, if any, and takes `fd` in its place.
  void Reset(int fd = -1) {
    if (const int old = std::exchange(fd_, fd); old >= 0) ::close(old);
  }

 private:
  int fd_ = -1;
};

}  // namespace tarvel
