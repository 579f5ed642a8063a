#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys_calls.h"

namespace tarvel::test {

// The calls a test can make fail. kOpenTmpFile is an openat() with O_TMPFILE, kOpenAt every
// other one; kOpenCreate is an openat() with O_CREAT, also counted as kOpenAt.
enum class Call {
  kOpenAt,
  kOpenTmpFile,
  kOpenCreate,
  kClose,
  kRead,
  kWrite,
  kFsync,
  kSyncfs,
  kRenameAt,
  kLinkAt,
  kFchmod,
  kFchown,
  kFutimens,
  kUtimensAt,
  kCopyFileRange,
  kSendfile,
  kMkdirAt,
  kUnlinkAt,
  kSyncFileRange,
  kFstat,
  kFstatAt,
  kReadDir,
  kRenameAt2,
  kFstatfs,
  kPread,
  kPwrite,
  kLseek,
  kFtruncate,
  kFlock,
  kDup,
  kReadLinkAt,
  kFaccessAt,
  kRealPath,
  kCount
};

// Puts a table of system calls in place for its life that passes every call to the system
// unless the test said otherwise, and counts them. One at a time.
class SysFaults {
 public:
  SysFaults();
  ~SysFaults();
  SysFaults(const SysFaults&) = delete;
  SysFaults& operator=(const SysFaults&) = delete;

  // The nth call (from 1) of that kind from now on fails with `error`; nth 0: every call.
  void Fail(Call call, int error, int nth = 0);
  // Each write(), pwrite(), copy_file_range() and sendfile() passes at most `bytes`; 0 lifts
  // the limit.
  void ShortWrites(std::size_t bytes);
  // Behave as drivers that set a file's time to the present when it is closed after data was
  // written to it (exFAT over FUSE), or when it is renamed (FAT over FUSE).
  void TimeAtClose();
  void TimeAtRename();
  // Behave as drivers on the old FUSE library do (exFAT, FAT): a time change that leaves one of
  // the two times alone (UTIME_OMIT) sets both to the present instead.
  void OmitSetsThePresent();
  // fstatfs() reports a file system of type `magic` (statfs's f_type), the rest as it is. Each of
  // the three driver habits above reports FUSE's.
  void ReportFsType(unsigned long magic);
  // Every fstatat() of an entry named `name` (as the path ends) fails with `error`, in any
  // directory and on any thread: a listing's two sides are read on two threads at once, so a
  // count of calls would not say which entry it meets.
  void FailStatOf(const std::string& name, int error);
  // Each read of directory `dir` (any stream of it, on any thread) fails with `error` once it
  // has reported `afterEntries` entries, as a worn disk does midway.
  void FailReadDir(const std::string& dir, int afterEntries, int error);
  // Runs before the nth copy_file_range() (from 1), e.g. to change the source meanwhile.
  void BeforeCopyRange(int nth, std::function<void()> action);
  // Runs before the next syncfs(), on the thread that makes it, e.g. to hold a flush up.
  void BeforeSyncfs(std::function<void()> action);
  // Runs before the next openat() of any kind, on the thread that makes it, e.g. to hold a
  // reading walk up.
  void BeforeOpenAt(std::function<void()> action);
  // The nth openat() (from 1, counted from now) of a path that is `name` or ends in "/" + `name`
  // fails with `error`; nth 0: every one. Opens of other paths are not counted.
  void FailOpenOf(const std::string& name, int error, int nth = 0);
  // Runs before the nth openat() of such a path (from 1, counted from now), on the thread that
  // makes it: the place to swap an entry between its listing and its open.
  void BeforeOpenOf(const std::string& name, int nth, std::function<void()> action);
  // Runs once, right after the first successful openat() of a path that is `name` or ends in
  // "/" + `name`: the place to swap an entry between the look at it and what follows.
  void AfterOpenOf(const std::string& name, std::function<void()> action);
  // Runs before the nth call (from 1, counted from now) of that kind, on the thread that makes
  // it: the place to change a file between two steps of the code under test.
  void Before(Call call, int nth, std::function<void()> action);

  int Count(Call call) const;
  // The new names given by every successful rename and link, as passed.
  const std::vector<std::string>& Placed() const { return placed_; }
  // In the order they happened: "place NAME" for each of those, "syncfs" for each flush of a
  // whole file system that succeeded.
  const std::vector<std::string>& Order() const { return order_; }
  // Every sync_file_range() that succeeded.
  struct Range {
    int64_t Offset;
    int64_t Count;
    unsigned Flags;
  };
  const std::vector<Range>& Ranges() const { return ranges_; }

 private:
  struct Rule {
    Call call;
    int error;
    int nth;  // of the calls counted from when the rule was made; 0 = every call
    int base;
  };
  // -1 to go on, else the errno value to fail with.
  int Check(Call call);
  bool MangledTimes(const timespec times[2]) const;
  void MarkWritten(int fd);
  // Whether `fd` was written to since it was opened; forgets it.
  bool TakeWritten(int fd);
  void RecordPlaced(const char* name);
  void RecordStep(std::string step);

  static SysFaults* active_;
  static int OpenAt(int dirFd, const char* path, int flags, mode_t mode);
  static int Close(int fd);
  static ssize_t Read(int fd, void* buf, size_t count);
  static ssize_t Write(int fd, const void* buf, size_t count);
  static int Fsync(int fd);
  static int Syncfs(int fd);
  static int RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath);
  static int LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                    int flags);
  static int Fchmod(int fd, mode_t mode);
  static int Fchown(int fd, uid_t owner, gid_t group);
  static int Futimens(int fd, const timespec times[2]);
  static int UtimensAt(int dirFd, const char* path, const timespec times[2], int flags);
  static ssize_t CopyFileRange(int in, loff_t* inOffset, int out, loff_t* outOffset, size_t length,
                               unsigned flags);
  static ssize_t Sendfile(int out, int in, off_t* offset, size_t count);
  static int MkdirAt(int dirFd, const char* path, mode_t mode);
  static int UnlinkAt(int dirFd, const char* path, int flags);
  static int SyncFileRange(int fd, off64_t offset, off64_t count, unsigned flags);
  static int Fstat(int fd, struct stat* st);
  static int FstatAt(int dirFd, const char* path, struct stat* st, int flags);
  static dirent* ReadDir(DIR* dir);
  static int RenameAt2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                       unsigned flags);
  static int Fstatfs(int fd, struct statfs* st);
  static ssize_t Pread(int fd, void* buf, size_t count, off_t offset);
  static ssize_t Pwrite(int fd, const void* buf, size_t count, off_t offset);
  static off_t Lseek(int fd, off_t offset, int whence);
  static int Ftruncate(int fd, off_t length);
  static int Flock(int fd, int operation);
  static int Dup(int fd);
  static ssize_t ReadLinkAt(int dirFd, const char* path, char* buf, size_t size);
  static int FaccessAt(int dirFd, const char* path, int mode, int flags);
  static char* RealPath(const char* path);
  // Runs the action set with Before() for the call about to be counted.
  void RunBefore(Call call);

  sys::TSysCalls table_;
  // The calls come from the update's thread, its listing helper and its background flush.
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  int counts_[static_cast<int>(Call::kCount)] = {};
  std::size_t shortWrites_ = 0;
  bool timeAtClose_ = false;
  bool timeAtRename_ = false;
  bool omitSetsThePresent_ = false;
  unsigned long fsType_ = 0;  // 0: as the system says
  std::vector<int> written_;  // descriptors written to, for TimeAtClose
  int copyRangeAction_ = 0;
  std::function<void()> copyRangeDo_;
  std::function<void()> syncfsDo_;
  std::function<void()> openAtDo_;
  std::string openedName_;
  std::function<void()> openedDo_;
  struct NamedOpen {
    std::string name;
    int nth;    // 0: every one
    int error;  // 0: run `action` instead
    std::function<void()> action;
    int seen = 0;
  };
  std::vector<NamedOpen> namedOpens_;
  // The error a rule of namedOpens_ gives this open, else 0, after running the action due.
  int CheckNamedOpen(const char* path);
  struct Hook {
    Call call;
    int at;  // the count the call will have
    std::function<void()> action;
  };
  std::vector<Hook> hooks_;
  struct NamedFault {
    std::string name;
    int error;
  };
  std::vector<NamedFault> statFaults_;
  struct ReadDirFault {
    dev_t dev;
    ino_t ino;
    int after;
    int error;
  };
  std::vector<ReadDirFault> readDirFaults_;
  // Entries reported so far by each stream of a directory above; shared by the listing threads.
  std::mutex streamsMutex_;
  std::vector<std::pair<DIR*, int>> streams_;
  std::vector<std::string> placed_;
  std::vector<std::string> order_;
  std::vector<Range> ranges_;
  std::unique_ptr<sys::TScopedSysCalls> scope_;
};

}  // namespace tarvel::test
