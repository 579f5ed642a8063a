/*
 * Routes system calls through a table of function pointers, found by way of one atomic pointer
 * that starts at the constant table of real calls. Calls() loads that pointer anew each time, so a
 * table swapped in by TScopedSysCalls serves the calls that follow, on other threads too. Its
 * destructor stores back the table it displaced, so nested scopes must end in the reverse order of
 * their creation.
 */
#include "platform/sys_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tarvel::sys {
namespace {

// openat is variadic, so its address does not fit the four-parameter entry. The mode is passed on
// every time and ignored by the system unless the flags create a file.
int RealOpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}

int RealRenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) {
  return ::renameat(oldDirFd, oldPath, newDirFd, newPath);
}

int RealFstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}

int RealFstatAt(int dirFd, const char* path, struct stat* st, int flags) {
  return ::fstatat(dirFd, path, st, flags);
}

int RealRenameAt2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                  unsigned flags) {
  return ::renameat2(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int RealFstatfs(int fd, struct statfs* st) {
  return ::fstatfs(fd, st);
}

// Unlike plain dup, the copy closes on exec; 0 asks for the lowest free descriptor.
int RealDup(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

char* RealRealPath(const char* path) {
  return ::realpath(path, nullptr);
}

constexpr TSysCalls kReal = {
    .OpenAt = RealOpenAt,
    .Close = ::close,
    .Read = ::read,
    .Write = ::write,
    .Fsync = ::fsync,
    .Syncfs = ::syncfs,
    .RenameAt = RealRenameAt,
    .LinkAt = ::linkat,
    .Fchmod = ::fchmod,
    .Fchown = ::fchown,
    .Futimens = ::futimens,
    .UtimensAt = ::utimensat,
    .CopyFileRange = ::copy_file_range,
    .Sendfile = ::sendfile,
    .MkdirAt = ::mkdirat,
    .UnlinkAt = ::unlinkat,
    .SyncFileRange = ::sync_file_range,
    .Fstat = RealFstat,
    .FstatAt = RealFstatAt,
    .ReadDir = ::readdir,
    .RenameAt2 = RealRenameAt2,
    .Fstatfs = RealFstatfs,
    .Pread = ::pread,
    .Pwrite = ::pwrite,
    .Lseek = ::lseek,
    .Ftruncate = ::ftruncate,
    .Flock = ::flock,
    .Dup = RealDup,
    .ReadLinkAt = ::readlinkat,
    .FaccessAt = ::faccessat,
    .RealPath = RealRealPath,
};

// Read on every call from any thread; changed only by tests, between the calls they make.
std::atomic<const TSysCalls*> current{&kReal};

}  // namespace

const TSysCalls& RealCalls() {
  return kReal;
}

// A reference the caller keeps goes on naming the old table after a swap.
const TSysCalls& Calls() {
  return *current.load(std::memory_order_relaxed);
}

TScopedSysCalls::TScopedSysCalls(const TSysCalls& calls) : previous_(current.exchange(&calls)) {}

TScopedSysCalls::~TScopedSysCalls() {
  current.store(previous_);
}

}  // namespace tarvel::sys
