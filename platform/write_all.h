#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys_error.h"

namespace tarvel {

// Writes all of `data` to `fd` through the system-call seam, going on after short and
// interrupted writes. A write that makes no progress and gives no reason fails with EIO
// rather than spin.
TSysError WriteAll(int fd, std::string_view data);

// Reads `fd` from where it stands to its end into `out` (appended) through the system-call seam,
// going on after short and interrupted reads. More than `max` bytes fail with EFBIG, as does
// anything the system refuses with its errno.
TSysError ReadAll(int fd, std::string& out, std::size_t max);

// pread() and pwrite() of exactly `size` bytes at `offset`, going on after short and interrupted
// calls. Reading past the end fails with EIO (ENODATA would be a lie about the disk), as does a
// write that makes no progress.
TSysError ReadAllAt(int fd, char* buf, std::size_t size, off_t offset);
TSysError WriteAllAt(int fd, std::string_view data, off_t offset);

// The whole of a small file named by its path (a /proc or /run record); nothing when it cannot
// be read or holds more than `max` bytes.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t max);

// Closes `fd`, a file written to, through the system-call seam. close() may be the first to
// report a failed delayed write (network file systems), so its answer counts. The descriptor
// is gone whatever close() answers, EINTR included (Linux frees it first), so it is never
// closed again. An interrupted close says nothing about the data: it is no failure once
// `flushed` (an fsync() succeeded, the data is on the disk), and a failure otherwise, since
// a write-back error close() would have reported may have been lost with it.
TSysError CloseWritten(int fd, bool flushed);

}  // namespace tarvel
