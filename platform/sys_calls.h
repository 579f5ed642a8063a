#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <time.h>

namespace tarvel::sys {

// The system calls whose failures the file services must survive, called through one table so
// that a test can make a single call fail (or behave as a given driver does) on any machine.
// Each entry has the system's signature and answers -1 with errno set, as the system does.
struct TSysCalls {
  int (*OpenAt)(int dirFd, const char* path, int flags, mode_t mode);
  int (*Close)(int fd);
  ssize_t (*Read)(int fd, void* buf, size_t count);
  ssize_t (*Write)(int fd, const void* buf, size_t count);
  int (*Fsync)(int fd);
  int (*Syncfs)(int fd);
  int (*RenameAt)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath);
  int (*LinkAt)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int flags);
  int (*Fchmod)(int fd, mode_t mode);
  int (*Fchown)(int fd, uid_t owner, gid_t group);
  int (*Futimens)(int fd, const timespec times[2]);
  int (*UtimensAt)(int dirFd, const char* path, const timespec times[2], int flags);
  ssize_t (*CopyFileRange)(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t length,
                           unsigned flags);
  ssize_t (*Sendfile)(int out, int in, off_t* offset, size_t count);
  int (*MkdirAt)(int dirFd, const char* path, mode_t mode);
  int (*UnlinkAt)(int dirFd, const char* path, int flags);
  int (*SyncFileRange)(int fd, off64_t offset, off64_t count, unsigned flags);
  int (*Fstat)(int fd, struct stat* st);
  int (*FstatAt)(int dirFd, const char* path, struct stat* st, int flags);
  // readdir(): nullptr at the end with errno untouched, nullptr with errno set on a failure.
  dirent* (*ReadDir)(DIR* dir);
  // renameat2(), for RENAME_NOREPLACE.
  int (*RenameAt2)(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                   unsigned flags);
  int (*Fstatfs)(int fd, struct statfs* st);
  ssize_t (*Pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*Pwrite)(int fd, const void* buf, size_t count, off_t offset);
  off_t (*Lseek)(int fd, off_t offset, int whence);
  int (*Ftruncate)(int fd, off_t length);
  int (*Flock)(int fd, int operation);
  // fcntl(F_DUPFD_CLOEXEC): another descriptor of the same open file.
  int (*Dup)(int fd);
  ssize_t (*ReadLinkAt)(int dirFd, const char* path, char* buf, size_t size);
  int (*FaccessAt)(int dirFd, const char* path, int mode, int flags);
  // realpath() into a buffer it allocates, which the caller frees.
  char* (*RealPath)(const char* path);
};

// The system's own calls.
const TSysCalls& RealCalls();

// The table in use: RealCalls() unless a test has put another in place.
const TSysCalls& Calls();

// Puts `calls` in place for the life of the object, then restores the previous table. For
// tests; the table must outlive the object.
class TScopedSysCalls {
 public:
  explicit TScopedSysCalls(const TSysCalls& calls);
  ~TScopedSysCalls();
  TScopedSysCalls(const TScopedSysCalls&) = delete;
  TScopedSysCalls& operator=(const TScopedSysCalls&) = delete;

 private:
  const TSysCalls* previous_;
};

}  // namespace tarvel::sys
