/*
 * Stands between the code under test and the system calls: each wrapper can run an action, fail
 * with a chosen errno or alter the call, and otherwise forwards to sys::RealCalls(). A wrapper
 * typically goes through RunBefore, then Check, which counts the call and looks for a failure
 * rule, then the real call, and some record the result. The wrappers reach the object through
 * `active_`, so one SysFaults may exist at a time. Counters, rules and records are kept under
 * `mutex_`, while plain switches such as `shortWrites_` are read without it and have to be set
 * before other threads make calls.
 */
#include "tests/support/sys_faults.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace tarvel::test {

// The wrappers have no `this`; they dereference this pointer without a check, so it must be set
// for as long as the table is installed.
SysFaults* SysFaults::active_ = nullptr;

// Designated initializers have to follow the order of the table's fields, so a new call goes at
// the place its field has in the struct.
SysFaults::SysFaults()
    : table_{.OpenAt = OpenAt,
             .Close = Close,
             .Read = Read,
             .Write = Write,
             .Fsync = Fsync,
             .Syncfs = Syncfs,
             .RenameAt = RenameAt,
             .LinkAt = LinkAt,
             .Fchmod = Fchmod,
             .Fchown = Fchown,
             .Futimens = Futimens,
             .UtimensAt = UtimensAt,
             .CopyFileRange = CopyFileRange,
             .Sendfile = Sendfile,
             .MkdirAt = MkdirAt,
             .UnlinkAt = UnlinkAt,
             .SyncFileRange = SyncFileRange,
             .Fstat = Fstat,
             .FstatAt = FstatAt,
             .ReadDir = ReadDir,
             .RenameAt2 = RenameAt2,
             .Fstatfs = Fstatfs,
             .Pread = Pread,
             .Pwrite = Pwrite,
             .Lseek = Lseek,
             .Ftruncate = Ftruncate,
             .Flock = Flock,
             .Dup = Dup,
             .ReadLinkAt = ReadLinkAt,
             .FaccessAt = FaccessAt,
             .RealPath = RealPath} {
  // Set before the table is installed: a call may arrive as soon as the scope exists.
  active_ = this;
  scope_ = std::make_unique<sys::TScopedSysCalls>(table_);
}

// The reverse of the constructor: the scope ends first, so that no wrapper is reached through it
// after `active_` is null.
SysFaults::~SysFaults() {
  scope_.reset();
  active_ = nullptr;
}

// `nth` counts from this moment, not from the start of the test, because the rule keeps the
// current count as its base. With 3 reads already made, nth 2 fails the 5th read (5 - 3 = 2). An
// nth of 0 fails each later call of that kind.
void SysFaults::Fail(Call call, int error, int nth) {
  const std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({call, error, nth, counts_[static_cast<int>(call)]});
}

// A cap per call for Write, Pwrite, CopyFileRange and Sendfile; 0 removes it. With a cap of 4096,
// a caller that loops over 10000 bytes gets at most 4096, 4096 and then 1808.
void SysFaults::ShortWrites(std::size_t bytes) {
  shortWrites_ = bytes;
}

// Close will set the file's times to the present if data was written through the descriptor. The
// reported type becomes FUSE as well, so that code which looks at the file system type sees one
// that fits this behaviour.
void SysFaults::TimeAtClose() {
  timeAtClose_ = true;
  fsType_ = FUSE_SUPER_MAGIC;
}

// Applies to RenameAt and RenameAt2; LinkAt leaves the times alone.
void SysFaults::TimeAtRename() {
  timeAtRename_ = true;
  fsType_ = FUSE_SUPER_MAGIC;
}

void SysFaults::OmitSetsThePresent() {
  omitSetsThePresent_ = true;
  fsType_ = FUSE_SUPER_MAGIC;
}

// TimeAtClose, TimeAtRename and OmitSetsThePresent write the same field, so the last of these
// calls decides the type. 0 brings back the real one.
void SysFaults::ReportFsType(unsigned long magic) {
  fsType_ = magic;
}

// True when either time is to be left as it is. The caller then passes null times to the real
// call, which sets both to the present, even the one given explicitly. Times that are already null
// ask for just that and need no change.
bool SysFaults::MangledTimes(const timespec times[2]) const {
  return omitSetsThePresent_ && times != nullptr &&
         (times[0].tv_nsec == UTIME_OMIT || times[1].tv_nsec == UTIME_OMIT);
}

// Matched against the last component of the path in FstatAt, at each call and in whatever
// directory; Fstat has no name to match and isn't affected.
void SysFaults::FailStatOf(const std::string& name, int error) {
  statFaults_.push_back({name, error});
}

// ReadDir is given a stream and not a path, so the directory is remembered by device and inode. It
// must exist already: if stat fails, no fault is added. With afterEntries 3, three entries come
// through and the fourth call on the stream fails.
void SysFaults::FailReadDir(const std::string& dir, int afterEntries, int error) {
  struct stat st = {};
  if (stat(dir.c_str(), &st) != 0) return;
  readDirFaults_.push_back({st.st_dev, st.st_ino, afterEntries, error});
}

// Stored as an absolute call number: after 2 copies, nth 1 gives 3. There is one slot, so a second
// request replaces the first.
void SysFaults::BeforeCopyRange(int nth, std::function<void()> action) {
  const std::lock_guard<std::mutex> lock(mutex_);
  copyRangeAction_ = counts_[static_cast<int>(Call::kCopyFileRange)] + nth;
  copyRangeDo_ = std::move(action);
}

void SysFaults::BeforeSyncfs(std::function<void()> action) {
  syncfsDo_ = std::move(action);
}

// Runs once, ahead of the next open of whatever kind, before named faults and rules are looked at.
void SysFaults::BeforeOpenAt(std::function<void()> action) {
  openAtDo_ = std::move(action);
}

// Waits for an open of that name that succeeds; a failed one leaves the action in place. A later
// request replaces this one.
void SysFaults::AfterOpenOf(const std::string& name, std::function<void()> action) {
  const std::lock_guard<std::mutex> lock(mutex_);
  openedName_ = name;
  openedDo_ = std::move(action);
}

namespace {

// Matches whole trailing components: "b.txt" fits "b.txt" and "a/b.txt" but not "ab.txt", where
// the character before the match is no slash. `name` may itself contain slashes.
bool PathNames(std::string_view path, const std::string& name) {
  return path == name || (path.size() > name.size() && path.ends_with(name) &&
                          path[path.size() - name.size() - 1] == '/');
}

}  // namespace

// The entry counts the opens that match its own name, apart from the counts by kind of call. An
// nth of 0 fails each of them.
void SysFaults::FailOpenOf(const std::string& name, int error, int nth) {
  const std::lock_guard<std::mutex> lock(mutex_);
  namedOpens_.push_back({name, nth, error, nullptr});
}

// Error 0 marks the entry as an action and not a failure. The action runs once, so an nth of 0
// means the first matching open.
void SysFaults::BeforeOpenOf(const std::string& name, int nth, std::function<void()> action) {
  const std::lock_guard<std::mutex> lock(mutex_);
  namedOpens_.push_back({name, nth, 0, std::move(action)});
}

// Returns the errno to fail with, or 0 to go on. The loop doesn't stop at a match, so that every
// entry keeps its count; if several errors are due, the last one wins, and actions due at the same
// open still run.
int SysFaults::CheckNamedOpen(const char* path) {
  std::vector<std::function<void()>> due;
  int error = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (NamedOpen& o : namedOpens_) {
      if (!PathNames(path, o.name)) continue;
      ++o.seen;
      if (o.nth != 0 && o.seen != o.nth) continue;
      if (o.error != 0) {
        error = o.error;
      } else if (o.action) {
        due.push_back(std::exchange(o.action, nullptr));
      }
    }
  }
  for (auto& action : due) action();  // unlocked: it may make calls of its own
  return error;
}

// `nth` starts at 1: after 4 calls, 1 stands for the 5th. 0 would name a call that has already
// been counted, and its action would never run.
void SysFaults::Before(Call call, int nth, std::function<void()> action) {
  const std::lock_guard<std::mutex> lock(mutex_);
  hooks_.push_back({call, counts_[static_cast<int>(call)] + nth, std::move(action)});
}

// Looks one ahead of the count, which Check raises only afterwards. If the action itself makes the
// same kind of call through the table, that inner call takes the number and the outer one gets the
// next.
void SysFaults::RunBefore(Call call) {
  std::function<void()> action;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const int next = counts_[static_cast<int>(call)] + 1;
    const auto it = std::find_if(hooks_.begin(), hooks_.end(),
                                 [&](const Hook& h) { return h.call == call && h.at == next; });
    if (it == hooks_.end()) return;
    action = std::move(it->action);
    // Removed before it runs, so that a call made by the action cannot start it again.
    hooks_.erase(it);
  }
  action();  // unlocked: it may make calls of its own
}

// Includes calls that a rule made fail, but not opens refused by name, which return before they
// are counted.
int SysFaults::Count(Call call) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return counts_[static_cast<int>(call)];
}

void SysFaults::MarkWritten(int fd) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(written_.begin(), written_.end(), fd) == written_.end()) written_.push_back(fd);
}

// Forgets the descriptor as it answers: the kernel reuses numbers after a close, and a later file
// must not pass for written.
bool SysFaults::TakeWritten(int fd) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = std::find(written_.begin(), written_.end(), fd);
  if (it == written_.end()) return false;
  written_.erase(it);
  return true;
}

// Goes into `order_` as well, next to steps such as "syncfs", so that a test can check what was
// placed before or after a sync. The name is kept as the caller passed it.
void SysFaults::RecordPlaced(const char* name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  placed_.emplace_back(name);
  order_.push_back("place " + std::string(name));
}

void SysFaults::RecordStep(std::string step) {
  const std::lock_guard<std::mutex> lock(mutex_);
  order_.push_back(std::move(step));
}

// Counts the call whether or not it fails. The first matching rule wins, in the order they were
// added. No match gives -1, so an error of 0 still counts as a fault.
int SysFaults::Check(Call call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const int n = ++counts_[static_cast<int>(call)];
  for (const Rule& r : rules_) {
    if (r.call == call && (r.nth == 0 || n - r.base == r.nth)) return r.error;
  }
  return -1;
}

// The hook runs first, so an action can still add a rule that hits this very call. The real call
// is skipped on a fault. `err` lives inside the if, which lets OpenAt use the macro twice.
#define TARVEL_FAULT(call)                              \
  active_->RunBefore(call);                             \
  if (const int err = active_->Check(call); err >= 0) { \
    errno = err;                                        \
    return -1;                                          \
  }

int SysFaults::OpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  if (active_->openAtDo_) std::exchange(active_->openAtDo_, nullptr)();
  if (const int err = active_->CheckNamedOpen(path); err != 0) {
    errno = err;
    return -1;
  }
  // O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; a plain test for
  // non-zero would take each directory open for a temporary file.
  const bool tmpFile = (flags & O_TMPFILE) == O_TMPFILE;
  // A creating open is counted under kOpenCreate and then under kOpenAt too, unless the first
  // makes it fail. Rules for kOpenAt therefore also reach creating opens.
  if (!tmpFile && (flags & O_CREAT) != 0) {
    TARVEL_FAULT(Call::kOpenCreate);
  }
  TARVEL_FAULT(tmpFile ? Call::kOpenTmpFile : Call::kOpenAt);
  const int fd = sys::RealCalls().OpenAt(dirFd, path, flags, mode);
  if (fd < 0) return fd;
  std::function<void()> after;
  {
    const std::lock_guard<std::mutex> lock(active_->mutex_);
    if (active_->openedDo_ && PathNames(path, active_->openedName_)) {
      after = std::exchange(active_->openedDo_, nullptr);
    }
  }
  // Runs with the file open and the lock released, before the caller learns the descriptor.
  if (after) after();
  return fd;
}

int SysFaults::Close(int fd) {
  TARVEL_FAULT(Call::kClose);
  // TakeWritten stands first so that the mark is cleared even when times are left alone. The time
  // is set while the descriptor is still valid, and by the real call, so it isn't counted.
  if (active_->TakeWritten(fd) && active_->timeAtClose_) sys::RealCalls().Futimens(fd, nullptr);
  return sys::RealCalls().Close(fd);
}

ssize_t SysFaults::Read(int fd, void* buf, size_t count) {
  TARVEL_FAULT(Call::kRead);
  return sys::RealCalls().Read(fd, buf, count);
}

ssize_t SysFaults::Write(int fd, const void* buf, size_t count) {
  TARVEL_FAULT(Call::kWrite);
  if (active_->shortWrites_ != 0) count = std::min(count, active_->shortWrites_);
  const ssize_t n = sys::RealCalls().Write(fd, buf, count);
  // Only data that arrived counts as a write; a failed or empty one leaves the descriptor
  // unmarked.
  if (n > 0) active_->MarkWritten(fd);
  return n;
}

int SysFaults::Fsync(int fd) {
  TARVEL_FAULT(Call::kFsync);
  return sys::RealCalls().Fsync(fd);
}

int SysFaults::Syncfs(int fd) {
  std::function<void()> action;
  {
    const std::lock_guard<std::mutex> lock(active_->mutex_);
    action = std::exchange(active_->syncfsDo_, nullptr);
  }
  // Runs before the count and the rules, so also ahead of a sync that is made to fail.
  if (action) action();
  TARVEL_FAULT(Call::kSyncfs);
  const int r = sys::RealCalls().Syncfs(fd);
  if (r == 0) active_->RecordStep("syncfs");
  return r;
}

int SysFaults::RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) {
  TARVEL_FAULT(Call::kRenameAt);
  const int r = sys::RealCalls().RenameAt(oldDirFd, oldPath, newDirFd, newPath);
  // Only a rename that took place is recorded. The new time is set after it, on the new name,
  // replacing whatever time the caller had given the file.
  if (r == 0) {
    active_->RecordPlaced(newPath);
    if (active_->timeAtRename_) sys::RealCalls().UtimensAt(newDirFd, newPath, nullptr, 0);
  }
  return r;
}

int SysFaults::LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                      int flags) {
  TARVEL_FAULT(Call::kLinkAt);
  const int r = sys::RealCalls().LinkAt(oldDirFd, oldPath, newDirFd, newPath, flags);
  if (r == 0) {
    active_->RecordPlaced(newPath);
  }
  return r;
}

int SysFaults::Fchmod(int fd, mode_t mode) {
  TARVEL_FAULT(Call::kFchmod);
  return sys::RealCalls().Fchmod(fd, mode);
}

int SysFaults::Fchown(int fd, uid_t owner, gid_t group) {
  TARVEL_FAULT(Call::kFchown);
  return sys::RealCalls().Fchown(fd, owner, group);
}

int SysFaults::Futimens(int fd, const timespec times[2]) {
  TARVEL_FAULT(Call::kFutimens);
  if (active_->MangledTimes(times)) return sys::RealCalls().Futimens(fd, nullptr);
  return sys::RealCalls().Futimens(fd, times);
}

int SysFaults::UtimensAt(int dirFd, const char* path, const timespec times[2], int flags) {
  TARVEL_FAULT(Call::kUtimensAt);
  if (active_->MangledTimes(times)) return sys::RealCalls().UtimensAt(dirFd, path, nullptr, flags);
  return sys::RealCalls().UtimensAt(dirFd, path, times, flags);
}

ssize_t SysFaults::CopyFileRange(int in, loff_t* inOffset, int out, loff_t* outOffset,
                                 size_t length, unsigned flags) {
  SysFaults& self = *active_;
  std::function<void()> action;
  {
    const std::lock_guard<std::mutex> lock(self.mutex_);
    // The current call isn't counted until the macro below, hence the + 1.
    if (self.copyRangeDo_ &&
        self.counts_[static_cast<int>(Call::kCopyFileRange)] + 1 == self.copyRangeAction_) {
      action = std::exchange(self.copyRangeDo_, nullptr);
    }
  }
  if (action) action();
  TARVEL_FAULT(Call::kCopyFileRange);
  if (self.shortWrites_ != 0) length = std::min(length, self.shortWrites_);
  const ssize_t n = sys::RealCalls().CopyFileRange(in, inOffset, out, outOffset, length, flags);
  if (n > 0) self.MarkWritten(out);
  return n;
}

ssize_t SysFaults::Sendfile(int out, int in, off_t* offset, size_t count) {
  TARVEL_FAULT(Call::kSendfile);
  if (active_->shortWrites_ != 0) count = std::min(count, active_->shortWrites_);
  const ssize_t n = sys::RealCalls().Sendfile(out, in, offset, count);
  if (n > 0) active_->MarkWritten(out);
  return n;
}

int SysFaults::MkdirAt(int dirFd, const char* path, mode_t mode) {
  TARVEL_FAULT(Call::kMkdirAt);
  return sys::RealCalls().MkdirAt(dirFd, path, mode);
}

int SysFaults::UnlinkAt(int dirFd, const char* path, int flags) {
  TARVEL_FAULT(Call::kUnlinkAt);
  return sys::RealCalls().UnlinkAt(dirFd, path, flags);
}

int SysFaults::SyncFileRange(int fd, off64_t offset, off64_t count, unsigned flags) {
  TARVEL_FAULT(Call::kSyncFileRange);
  const int r = sys::RealCalls().SyncFileRange(fd, offset, count, flags);
  // Keeps the arguments of successful calls, for a test to compare with the ranges it expects.
  if (r == 0) {
    const std::lock_guard<std::mutex> lock(active_->mutex_);
    active_->ranges_.push_back({offset, count, flags});
  }
  return r;
}

int SysFaults::Fstat(int fd, struct stat* st) {
  TARVEL_FAULT(Call::kFstat);
  return sys::RealCalls().Fstat(fd, st);
}

int SysFaults::FstatAt(int dirFd, const char* path, struct stat* st, int flags) {
  TARVEL_FAULT(Call::kFstatAt);
  const std::string_view p(path);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = p.substr(p.rfind('/') + 1);
  for (const NamedFault& f : active_->statFaults_) {
    if (f.name == name) {
      errno = f.error;
      return -1;
    }
  }
  return sys::RealCalls().FstatAt(dirFd, path, st, flags);
}

// The macro's steps written out, since failure here is a null pointer. End of directory is null
// too, and the caller can tell them apart only by errno.
dirent* SysFaults::ReadDir(DIR* dir) {
  active_->RunBefore(Call::kReadDir);
  if (const int err = active_->Check(Call::kReadDir); err >= 0) {
    errno = err;
    return nullptr;
  }
  if (active_->readDirFaults_.empty()) return sys::RealCalls().ReadDir(dir);
  struct stat st = {};
  // A direct fstat, so that this lookup neither counts as a call under test nor meets its faults.
  if (fstat(dirfd(dir), &st) != 0) return sys::RealCalls().ReadDir(dir);
  for (const ReadDirFault& f : active_->readDirFaults_) {
    if (f.dev != st.st_dev || f.ino != st.st_ino) continue;
    const std::lock_guard<std::mutex> lock(active_->streamsMutex_);
    auto& streams = active_->streams_;
    auto it = std::find_if(streams.begin(), streams.end(),
                           [dir](const std::pair<DIR*, int>& s) { return s.first == dir; });
    // Entries are counted per open stream, so reading the same directory again starts from 0 and
    // meets the fault again.
    if (it == streams.end()) it = streams.insert(streams.end(), {dir, 0});
    if (it->second == f.after) {
      streams.erase(it);  // its stream is closed next, and the address may come again
      errno = f.error;
      return nullptr;
    }
    dirent* d = sys::RealCalls().ReadDir(dir);
    if (d != nullptr) {
      ++it->second;
    } else {
      // At the end of the directory the count is dropped for the same reason as above: a new
      // stream may get this address.
      streams.erase(it);
    }
    return d;
  }
  return sys::RealCalls().ReadDir(dir);
}

int SysFaults::RenameAt2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                         unsigned flags) {
  TARVEL_FAULT(Call::kRenameAt2);
  const int r = sys::RealCalls().RenameAt2(oldDirFd, oldPath, newDirFd, newPath, flags);
  if (r == 0) {
    active_->RecordPlaced(newPath);
    if (active_->timeAtRename_) sys::RealCalls().UtimensAt(newDirFd, newPath, nullptr, 0);
  }
  return r;
}

int SysFaults::Fstatfs(int fd, struct statfs* st) {
  TARVEL_FAULT(Call::kFstatfs);
  const int r = sys::RealCalls().Fstatfs(fd, st);
  // Only the type is replaced, and only after the real call has filled in the rest.
  if (r == 0 && active_->fsType_ != 0)
    st->f_type = static_cast<decltype(st->f_type)>(active_->fsType_);
  return r;
}

ssize_t SysFaults::Pread(int fd, void* buf, size_t count, off_t offset) {
  TARVEL_FAULT(Call::kPread);
  return sys::RealCalls().Pread(fd, buf, count, offset);
}

ssize_t SysFaults::Pwrite(int fd, const void* buf, size_t count, off_t offset) {
  TARVEL_FAULT(Call::kPwrite);
  if (active_->shortWrites_ != 0) count = std::min(count, active_->shortWrites_);
  return sys::RealCalls().Pwrite(fd, buf, count, offset);
}

off_t SysFaults::Lseek(int fd, off_t offset, int whence) {
  TARVEL_FAULT(Call::kLseek);
  return sys::RealCalls().Lseek(fd, offset, whence);
}

int SysFaults::Ftruncate(int fd, off_t length) {
  TARVEL_FAULT(Call::kFtruncate);
  return sys::RealCalls().Ftruncate(fd, length);
}

// A fault takes no lock: with EWOULDBLOCK the caller sees a file that seems to be locked by
// someone else, without a second process.
int SysFaults::Flock(int fd, int operation) {
  TARVEL_FAULT(Call::kFlock);
  return sys::RealCalls().Flock(fd, operation);
}

int SysFaults::Dup(int fd) {
  TARVEL_FAULT(Call::kDup);
  return sys::RealCalls().Dup(fd);
}

ssize_t SysFaults::ReadLinkAt(int dirFd, const char* path, char* buf, size_t size) {
  TARVEL_FAULT(Call::kReadLinkAt);
  return sys::RealCalls().ReadLinkAt(dirFd, path, buf, size);
}

int SysFaults::FaccessAt(int dirFd, const char* path, int mode, int flags) {
  TARVEL_FAULT(Call::kFaccessAt);
  return sys::RealCalls().FaccessAt(dirFd, path, mode, flags);
}

// Written out like ReadDir, as a failure is null and not -1.
char* SysFaults::RealPath(const char* path) {
  active_->RunBefore(Call::kRealPath);
  if (const int err = active_->Check(Call::kRealPath); err >= 0) {
    errno = err;
    return nullptr;
  }
  return sys::RealCalls().RealPath(path);
}

#undef TARVEL_FAULT

}  // namespace tarvel::test
