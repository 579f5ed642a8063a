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

TSysError CloseWritten(int fd, bool flushed) {
  if (sys::Calls().Close(fd) == 0 || (flushed && errno == EINTR)) return {};
  return LastSysError(TSysOp::kClose);
}

}  // namespace tarvel
