#include "platform/sys_calls.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace tarvel::sys {
namespace {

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

constexpr TSysCalls kReal = {
    RealOpenAt,        ::close,    ::read,        ::write,     ::fsync,           ::syncfs,
    RealRenameAt,      ::linkat,   ::fchmod,      ::fchown,    ::futimens,        ::utimensat,
    ::copy_file_range, ::sendfile, ::mkdirat,     ::unlinkat,  ::sync_file_range, RealFstat,
    RealFstatAt,       ::readdir,  RealRenameAt2, RealFstatfs,
};

// Read on every call from any thread; changed only by tests, between the calls they make.
std::atomic<const TSysCalls*> current{&kReal};

}  // namespace

const TSysCalls& RealCalls() {
  return kReal;
}

const TSysCalls& Calls() {
  return *current.load(std::memory_order_relaxed);
}

TScopedSysCalls::TScopedSysCalls(const TSysCalls& calls) : previous_(current.exchange(&calls)) {}

TScopedSysCalls::~TScopedSysCalls() {
  current.store(previous_);
}

}  // namespace tarvel::sys
