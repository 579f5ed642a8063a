/*
 * Loops that carry a transfer through to its end over system calls that may do only part of it,
 * plus the opening and closing around them. Each loop moves its position by what the call
 * reported, retries on EINTR, and returns an empty TSysError for success. Empty input succeeds
 * without a write.
 */
#include "platform/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

#include "platform/sys_calls.h"
#include "platform/unique_fd.h"

namespace tarvel {

TSysError WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = sys::Calls().Write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastSysError(TSysOp::kWrite);
    }
    if (n == 0) return {TSysOp::kWrite, EIO};
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

TSysError ReadAll(int fd, std::string& out, std::size_t max) {
  char buf[65536];
  for (;;) {
    const ssize_t n = sys::Calls().Read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastSysError(TSysOp::kRead);
    }
    if (n == 0) return {};
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after the append and against the whole of `out`, earlier content included, so on
    // failure `out` may be up to one buffer past `max`.
    if (out.size() > max) return {TSysOp::kRead, EFBIG};
  }
}

TSysError ReadAllAt(int fd, char* buf, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = sys::Calls().Pread(fd, buf, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastSysError(TSysOp::kRead);
    }
    if (n == 0) return {TSysOp::kRead, EIO};
    buf += n;
    // All three move together: 4 bytes read of 10 at offset 100 leave 6 to read at 104.
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return {};
}

TSysError WriteAllAt(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    const ssize_t n = sys::Calls().Pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastSysError(TSysOp::kWrite);
    }
    if (n == 0) return {TSysOp::kWrite, EIO};
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return {};
}

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max) {
  const TUniqueFd fd(sys::Calls().OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  std::string text;
  // A TSysError tests true when it holds a failure; text read before one is dropped, not returned
  // in part.
  if (!fd || ReadAll(fd.Get(), text, max)) return std::nullopt;
  return text;
}

TSysError CloseWritten(int fd, bool flushed) {
  // errno is looked at only after a failed close, as a successful one leaves it unspecified.
  if (sys::Calls().Close(fd) == 0 || (flushed && errno == EINTR)) return {};
  return LastSysError(TSysOp::kClose);
}

}  // namespace tarvel
