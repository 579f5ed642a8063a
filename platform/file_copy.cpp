#include "platform/file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/sys_calls.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace tarvel {
namespace {

constexpr size_t kBufferSize = size_t{256} * 1024;

// Errors that mean "not this way", as opposed to a failing disk or a full one.
bool MeansUnsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP ||
         err == EBADF || err == EPERM;
}

// A copy's times: the source's modification time, and the present as the access time, as for
// any file just written. The access time is not left out (UTIME_OMIT): drivers built on the
// old FUSE library (exFAT, FAT) then drop the modification time as well.
struct TTimes {
  explicit TTimes(const TCopySource& source) : Value{{0, UTIME_NOW}, source.MTime} {}
  timespec Value[2];
};

// Whether the file system `fd` lies on keeps the times set on an open file through its close
// and its naming: the usual file systems of a computer's own disks. FUSE drivers, FAT, exFAT,
// NTFS and network file systems are not taken at their word.
bool KeepsGivenTimes(int fd) {
  struct statfs fs = {};
  if (sys::Calls().Fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether a file's size and times are still as they were.
bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

TCopier::TCopier() = default;
TCopier::~TCopier() = default;

void TCopier::AwaitFlush() {
  pacer_.AwaitFlush();
}

TSysError TCopier::Written(TPieces& pieces, int64_t bytes) {
  pacer_.Written(pieces.Out, bytes);
  if (pieces.Progress != nullptr && !pieces.Progress->Piece(bytes)) {
    return {TSysOp::kWrite, ECANCELED};
  }
  return {};
}

TSysError TCopier::CopyByReadWrite(int in, TPieces& pieces) {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  for (;;) {
    const ssize_t n = sys::Calls().Read(in, buffer_.get(), kBufferSize);
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastSysError(TSysOp::kRead);
    }
    const std::string_view piece(buffer_.get(), static_cast<size_t>(n));
    if (const TSysError err = WriteAll(pieces.Out.Fd, piece)) return err;
    if (const TSysError err = Written(pieces, n)) return err;
  }
}

std::optional<TSysError> TCopier::CopyByRange(int in, TPieces& pieces) {
  for (;;) {
    const ssize_t n = sys::Calls().CopyFileRange(in, nullptr, pieces.Out.Fd, nullptr,
                                                 static_cast<size_t>(kPiece), 0);
    if (n > 0) {
      if (const TSysError e = Written(pieces, n)) return e;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !MeansUnsupported(errno)) return LastSysError(TSysOp::kWrite);
    // The end of the file, as long as some data came this way; no data at all may also be
    // a file system whose in-kernel copy reports nothing: the slower ways will tell.
    if (n == 0 && pieces.Out.Done > 0) return TSysError();
    if (n < 0) noCopyRange_ = true;
    return std::nullopt;
  }
}

std::optional<TSysError> TCopier::CopyBySendfile(int in, TPieces& pieces) {
  for (;;) {
    const ssize_t n =
        sys::Calls().Sendfile(pieces.Out.Fd, in, nullptr, static_cast<size_t>(kPiece));
    if (n > 0) {
      if (const TSysError e = Written(pieces, n)) return e;
      continue;
    }
    if (n == 0) return TSysError();
    if (errno == EINTR) continue;
    if (!MeansUnsupported(errno)) return LastSysError(TSysOp::kWrite);
    noSendfile_ = true;
    return std::nullopt;
  }
}

// Copies from the current offsets to the end of the source, wherever that is now: a file
// that grew since it was listed is never cut short. Its copy still gets the listed time, so
// the next update finds the source newer and copies it again.
TSysError TCopier::CopyToEnd(int in, TPieces& pieces) {
  if (!noCopyRange_) {
    if (const std::optional<TSysError> done = CopyByRange(in, pieces)) return *done;
  }
  if (!noSendfile_) {
    if (const std::optional<TSysError> done = CopyBySendfile(in, pieces)) return *done;
  }
  return CopyByReadWrite(in, pieces);
}

TCopyStatus TCopier::CopyData(int in, const struct stat& opened, int out, ICopyProgress* progress) {
  const sys::TSysCalls& sys = sys::Calls();
  TPieces pieces{{out}, progress};
  if (const TSysError err = CopyToEnd(in, pieces)) return {err};
  pacer_.Finished(pieces.Out);
  // A source written to meanwhile may have been read half old, half new: a copy that never
  // existed as a file, which would be kept for good since it carries the source's time.
  struct stat now;
  if (sys.Fstat(in, &now) != 0) return {LastSysError(TSysOp::kStat)};
  if (!SameState(opened, now) || pieces.Out.Done != opened.st_size) {
    return {{}, TCopyRefusal::kSourceChanged};
  }
  return {};
}

mode_t TCopier::NewFileMode(const TCopySource& source) const {
  return sourceModes_ ? source.Mode & 0777 : 0666;
}

// Best effort, on the open file: the bits where the file system keeps them (FAT over FUSE
// answers ENOSYS, others EPERM), and the time, which is all most file systems need. A new file
// from a source whose bits mean nothing keeps what its creation under the mask gave it.
bool TCopier::FinishFile(int out, const TCopySource& source, const TCopyTarget& target) {
  const sys::TSysCalls& sys = sys::Calls();
  if (sourceModes_) {
    sys.Fchmod(out, source.Mode & 0777);
  } else if (target.Replaces) {
    sys.Fchmod(out, target.ReplacedMode & 0777);
  }
  const TTimes times(source);
  return sys.Futimens(out, times.Value) == 0;
}

// The time once more, by name, now that the file is closed and in place: some drivers set
// their own when the data reaches them at the close (exFAT over FUSE) or at the rename (FAT
// over FUSE). The file systems of a computer's own disks keep what the open file was given, and
// are spared the call. The entry is not followed, so a link put there meanwhile leads nowhere. A
// file system with coarser times rounds it; that is no failure.
TSysError TCopier::SetTimeInPlace(const TCopySource& source, const TCopyTarget& target,
                                  bool timeSet) {
  if (!timesHold_) timesHold_ = KeepsGivenTimes(target.DirFd);
  if (timeSet && *timesHold_) return {};
  const TTimes times(source);
  if (sys::Calls().UtimensAt(target.DirFd, target.Name, times.Value, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastSysError(TSysOp::kSetTime);
  }
  return {};
}

TCopyStatus TCopier::CopyThroughTemp(int in, const struct stat& opened, const TCopySource& source,
                                     const TCopyTarget& target, ICopyProgress* progress) {
  TAtomicFile out;
  if (const TSysError err = out.OpenAt(target.DirFd, target.Name, NewFileMode(source))) {
    return {err};
  }
  if (const TCopyStatus status = CopyData(in, opened, out.Fd(), progress); !status.Ok()) {
    out.Abort();
    return status;
  }
  const bool timeSet = FinishFile(out.Fd(), source, target);
  if (target.Aside != nullptr) {
    if (const TSysError e = target.Aside->PutAside()) {
      out.Abort();
      return {e, TCopyRefusal::kNone, true};
    }
  }
  const TSysError e = target.Replaces ? out.Commit(false) : out.CommitNew(false, noReplace_);
  if (e) {
    if (target.Aside != nullptr) target.Aside->PutBack();
    return {e};
  }
  return {SetTimeInPlace(source, target, timeSet)};
}

TSysError TCopier::LinkUnnamed(int fd, const TCopyTarget& target) {
  const sys::TSysCalls& sys = sys::Calls();
  if (!linkThroughProc_) {
    if (sys.LinkAt(fd, "", target.DirFd, target.Name, AT_EMPTY_PATH) == 0) return {};
    // Naming a descriptor directly takes a privilege an ordinary user lacks.
    if (errno != ENOENT && errno != EPERM) return LastSysError(TSysOp::kLink);
    linkThroughProc_ = true;
  }
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (sys.LinkAt(AT_FDCWD, proc, target.DirFd, target.Name, AT_SYMLINK_FOLLOW) == 0) return {};
  return LastSysError(TSysOp::kLink);
}

std::optional<TCopyStatus> TCopier::CopyUnnamed(int in, const struct stat& opened,
                                                const TCopySource& source,
                                                const TCopyTarget& target,
                                                ICopyProgress* progress) {
  const int out =
      sys::Calls().OpenAt(target.DirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, NewFileMode(source));
  if (out < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
      noUnnamed_ = true;  // FAT and exFAT among others
      return std::nullopt;
    }
    return TCopyStatus{LastSysError(TSysOp::kOpen)};
  }
  const TCopyStatus status = CopyData(in, opened, out, progress);
  TSysError err;
  bool timeSet = false;
  if (status.Ok()) {
    timeSet = FinishFile(out, source, target);
    err = LinkUnnamed(out, target);
  }
  // Written to, so closed through the seam; a file not linked is freed here.
  sys::Calls().Close(out);
  if (!status.Ok()) return status;
  if (!err) return TCopyStatus{SetTimeInPlace(source, target, timeSet)};
  // Without /proc the name cannot be given at all: go the other way from now on. An entry of
  // that name that turned up since the listing (EEXIST) stays as it is: a new file never goes
  // over anything, so a listing that missed an entry cannot cost it.
  if (err.Errno() == ENOENT && linkThroughProc_) {
    noUnnamed_ = true;
    return std::nullopt;
  }
  return TCopyStatus{err};
}

TCopyStatus TCopier::Copy(const TCopySource& source, const TCopyTarget& target,
                          ICopyProgress* progress) {
  if (S_ISDIR(source.Mode)) return {{TSysOp::kOpen, EISDIR}};
  if (S_ISLNK(source.Mode)) return {{}, TCopyRefusal::kSymbolicLink};
  if (!S_ISREG(source.Mode)) return {{}, TCopyRefusal::kNotRegularFile};

  // O_NONBLOCK: should the entry have turned into a FIFO since it was listed, do not hang.
  const TUniqueFd in(sys::Calls().OpenAt(
      source.DirFd, source.Name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (!in) {
    if (errno == ELOOP) return {{}, TCopyRefusal::kSymbolicLink};
    return {LastSysError(TSysOp::kOpen)};
  }
  // The listing is no promise about what was opened: a FIFO gives nothing, a device without end.
  struct stat opened;
  if (sys::Calls().Fstat(in.Get(), &opened) != 0) return {LastSysError(TSysOp::kStat)};
  if (!S_ISREG(opened.st_mode)) return {{}, TCopyRefusal::kNotRegularFile};
  if (!target.Replaces && !noUnnamed_) {
    if (std::optional<TCopyStatus> status =
            CopyUnnamed(in.Get(), opened, source, target, progress)) {
      return *status;
    }
    if (sys::Calls().Lseek(in.Get(), 0, SEEK_SET) != 0) return {LastSysError(TSysOp::kRead)};
  }
  return CopyThroughTemp(in.Get(), opened, source, target, progress);
}

}  // namespace tarvel
