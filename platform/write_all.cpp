#include "platform/write_all.h"

#include <errno.h>
#include <unistd.h>

#include <cstddef>

#include "platform/sys_calls.h"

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
    if (out.size() > max) return {TSysOp::kRead, EFBIG};
  }
}

TSysError CloseWritten(int fd, bool flushed) {
  if (sys::Calls().Close(fd) == 0 || (flushed && errno == EINTR)) return {};
  return LastSysError(TSysOp::kClose);
}

}  // namespace tarvel
