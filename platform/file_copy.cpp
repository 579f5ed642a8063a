#include "platform/file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/sys_calls.h"

namespace tarvel {
namespace {

constexpr size_t kBufferSize = 256 * 1024;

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

class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) sys::Calls().Close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

TCopier::TCopier() = default;
TCopier::~TCopier() = default;

int TCopier::Written(TPieces& pieces, int64_t bytes) {
  pieces.Done += bytes;
  if (pieces.Done - pieces.HandedOver >= kPiece) {
    // Hints only: where the file system has no use for them, nothing is lost, and the flush
    // at the end still decides.
    const sys::TSysCalls& sys = sys::Calls();
    sys.SyncFileRange(pieces.Out, pieces.HandedOver, pieces.Done - pieces.HandedOver,
                      SYNC_FILE_RANGE_WRITE);
    pieces.HandedOver = pieces.Done;
    // Before the next piece could take the cache past the bound.
    if (unwaited_ + pieces.Done - pieces.Waited > kCacheBound - kPiece) {
      if (unwaited_ > 0) {
        sys.Syncfs(pieces.Out);  // what earlier files left, all at once
        unwaited_ = 0;
      }
      if (pieces.Done - pieces.Waited > kCacheBound - kPiece) {
        // Half the bound at a time, so the disk always has the newer half to write meanwhile.
        const int64_t upTo = pieces.Done - kCacheBound / 2;
        sys.SyncFileRange(
            pieces.Out, pieces.Waited, upTo - pieces.Waited,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        pieces.Waited = upTo;
      }
    }
  }
  if (pieces.Progress != nullptr && !pieces.Progress->Piece(bytes)) return ECANCELED;
  return 0;
}

int TCopier::CopyByReadWrite(int in, TPieces& pieces) {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  for (;;) {
    const ssize_t n = sys::Calls().Read(in, buffer_.get(), kBufferSize);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          sys::Calls().Write(pieces.Out, buffer_.get() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (w == 0) return EIO;  // no progress and no reason: do not spin
      done += w;
    }
    if (int err = Written(pieces, n); err != 0) return err;
  }
}

// Copies from the current offsets to the end of the source, wherever that is now: a file
// that grew since it was listed is never cut short. Its copy still gets the listed time, so
// the next update finds the source newer and copies it again.
int TCopier::CopyData(int in, int out, ICopyProgress* progress) {
  const sys::TSysCalls& sys = sys::Calls();
  TPieces pieces{out, progress};
  const int err = [&] {
    while (!noCopyRange_) {
      const ssize_t n =
          sys.CopyFileRange(in, nullptr, out, nullptr, static_cast<size_t>(kPiece), 0);
      if (n > 0) {
        if (int e = Written(pieces, n); e != 0) return e;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && !MeansUnsupported(errno)) return errno;
      // The end of the file, as long as some data came this way; no data at all may also be
      // a file system whose in-kernel copy reports nothing: the slower ways will tell.
      if (n == 0 && pieces.Done > 0) return 0;
      if (n < 0) noCopyRange_ = true;
      break;
    }
    while (!noSendfile_) {
      const ssize_t n = sys.Sendfile(out, in, nullptr, static_cast<size_t>(kPiece));
      if (n > 0) {
        if (int e = Written(pieces, n); e != 0) return e;
        continue;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (!MeansUnsupported(errno)) return errno;
      noSendfile_ = true;
    }
    return CopyByReadWrite(in, pieces);
  }();
  if (err != 0) return err;
  // Small files are not handed over one by one: the kernel writes them out in larger runs
  // than single files would give. They count towards the bound all the same.
  unwaited_ += pieces.Done - pieces.Waited;
  if (unwaited_ > kCacheBound - kPiece) {
    sys.Syncfs(out);
    unwaited_ = 0;
  }
  return 0;
}

// Best effort, on the open file: the bits where the file system keeps them (FAT over FUSE
// answers ENOSYS, others EPERM), and the time, which is all most file systems need.
void TCopier::FinishFile(int out, const TCopySource& source) {
  const sys::TSysCalls& sys = sys::Calls();
  sys.Fchmod(out, source.Mode & 0777);
  const TTimes times(source);
  sys.Futimens(out, times.Value);
}

// The time once more, by name, now that the file is closed and in place: some drivers set
// their own when the data reaches them at the close (exFAT over FUSE) or at the rename (FAT
// over FUSE). The entry is not followed, so a link put there meanwhile leads nowhere. A file
// system with coarser times rounds it; that is no failure.
int TCopier::SetTimeInPlace(const TCopySource& source, const TCopyTarget& target) {
  const TTimes times(source);
  if (sys::Calls().UtimensAt(target.DirFd, target.Name, times.Value, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  return 0;
}

TCopyStatus TCopier::CopyThroughTemp(int in, const TCopySource& source, const TCopyTarget& target,
                                     ICopyProgress* progress) {
  TAtomicFile out;
  if (int err = out.Open(target.Path, source.Mode & 0777); err != 0) return {err};
  const int err = CopyData(in, out.Fd(), progress);
  if (err != 0) {
    out.Abort();
    return {err};
  }
  FinishFile(out.Fd(), source);
  if (target.Aside != nullptr) {
    if (const int e = target.Aside->PutAside(); e != 0) {
      out.Abort();
      return {e, TCopyRefusal::kNone, true};
    }
  }
  if (int e = out.Commit(false); e != 0) {
    if (target.Aside != nullptr) target.Aside->PutBack();
    return {e};
  }
  return {SetTimeInPlace(source, target)};
}

int TCopier::LinkUnnamed(int fd, const TCopyTarget& target) {
  const sys::TSysCalls& sys = sys::Calls();
  if (!linkThroughProc_) {
    if (sys.LinkAt(fd, "", target.DirFd, target.Name, AT_EMPTY_PATH) == 0) return 0;
    // Naming a descriptor directly takes a privilege an ordinary user lacks.
    if (errno != ENOENT && errno != EPERM) return errno;
    linkThroughProc_ = true;
  }
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (sys.LinkAt(AT_FDCWD, proc, target.DirFd, target.Name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

int TCopier::CopyUnnamed(int in, const TCopySource& source, const TCopyTarget& target,
                         ICopyProgress* progress) {
  TFd out(
      sys::Calls().OpenAt(target.DirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, source.Mode & 0777));
  if (out.Get() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
      noUnnamed_ = true;  // FAT and exFAT among others
      return -1;
    }
    return errno;
  }
  if (int err = CopyData(in, out.Get(), progress); err != 0) return err;  // freed at close
  FinishFile(out.Get(), source);
  const int err = LinkUnnamed(out.Get(), target);
  if (err == 0) {
    out.Close();
    return SetTimeInPlace(source, target);
  }
  // A file of that name turned up since the listing: replace it as a listed one would be.
  // Without /proc the name cannot be given at all: go the other way from now on.
  if (err == ENOENT && linkThroughProc_) noUnnamed_ = true;
  if (err == EEXIST || (err == ENOENT && linkThroughProc_)) return -1;
  return err;
}

TCopyStatus TCopier::Copy(const TCopySource& source, const TCopyTarget& target,
                          ICopyProgress* progress) {
  if (S_ISDIR(source.Mode)) return {EISDIR};
  if (S_ISLNK(source.Mode)) return {0, TCopyRefusal::kSymbolicLink};
  if (!S_ISREG(source.Mode)) return {0, TCopyRefusal::kNotRegularFile};

  // O_NONBLOCK: should the entry have turned into a FIFO since it was listed, do not hang.
  const TFd in(sys::Calls().OpenAt(source.DirFd, source.Name,
                                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (in.Get() < 0) {
    if (errno == ELOOP) return {0, TCopyRefusal::kSymbolicLink};
    return {errno};
  }
  if (!target.Replaces && !noUnnamed_) {
    const int err = CopyUnnamed(in.Get(), source, target, progress);
    if (err == 0) return {};
    if (err > 0) return {err};
    if (lseek(in.Get(), 0, SEEK_SET) != 0) return {errno};
  }
  return CopyThroughTemp(in.Get(), source, target, progress);
}

}  // namespace tarvel
