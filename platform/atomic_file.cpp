#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

#include "platform/sys_calls.h"

namespace tarvel {
namespace {

constexpr std::size_t kSuffixLength = kTempRandomLength;
constexpr int kOpenAttempts = 100;
constexpr std::size_t kNameMax = kTempNameMax;

std::string RandomSuffix() {
  constexpr std::string_view kAlphabet = kTempRandomAlphabet;
  unsigned char bytes[kSuffixLength] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;  // the bytes left are zero; O_EXCL still keeps us from any existing file
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kAlphabet[b % kAlphabet.size()];
  return s;
}

// Cuts `name` to at most `max` bytes without leaving half a UTF-8 sequence at the end.
std::string_view CutName(std::string_view name, std::size_t max) {
  if (name.size() <= max) return name;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// The directory to fsync after a rename of `path`.
std::string DirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

TAtomicFile::~TAtomicFile() {
  Abort();
}

int TAtomicFile::Open(const std::string& target, unsigned mode) {
  Abort();
  const std::size_t slash = target.rfind('/');
  const std::size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
  return OpenIn(AT_FDCWD, std::string_view(target).substr(0, baseAt),
                std::string_view(target).substr(baseAt), target, mode);
}

int TAtomicFile::OpenAt(int dirFd, std::string_view name, unsigned mode) {
  Abort();
  if (name.find('/') != std::string_view::npos) return EINVAL;
  return OpenIn(dirFd, {}, name, std::string(name), mode);
}

int TAtomicFile::OpenIn(int dirFd, std::string_view dir, std::string_view base, std::string target,
                        unsigned mode) {
  if (base.empty()) return EISDIR;
  const std::size_t room = kNameMax - kTempPrefix.size() - 1 - kSuffixLength;

  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    std::string temp(dir);
    temp += kTempPrefix;
    temp += CutName(base, room);
    temp += '.';
    temp += RandomSuffix();
    int fd;
    do {
      fd = sys::Calls().OpenAt(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                               static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = fd;
      dirFd_ = dirFd;
      temp_ = std::move(temp);
      target_ = std::move(target);
      return 0;
    }
    if (errno != EEXIST) return errno;
    // Someone else's file has this name: leave it alone and draw another.
  }
  return EEXIST;
}

int TAtomicFile::WriteAll(std::string_view data) {
  if (fd_ < 0) return EBADF;
  while (!data.empty()) {
    const ssize_t n = sys::Calls().Write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no reason: do not spin
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int TAtomicFile::Close(bool flush) {
  const sys::TSysCalls& sys = sys::Calls();
  int err = 0;
  if (flush && sys.Fsync(fd_) != 0) err = errno;
  // close() may be the first to report a failed delayed write (network file systems). EINTR
  // still releases the descriptor on Linux and says nothing about the data.
  if (sys.Close(fd_) != 0 && err == 0 && errno != EINTR) err = errno;
  fd_ = -1;
  return err;
}

int TAtomicFile::Commit(bool flush) {
  if (fd_ < 0) return EBADF;
  int err = Close(flush);
  if (err == 0 && sys::Calls().RenameAt(dirFd_, temp_.c_str(), dirFd_, target_.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    RemoveTemp();
    return err;
  }
  temp_.clear();
  if (flush) FlushDirectory();
  return 0;
}

int TAtomicFile::CommitNew(bool flush, TNoReplaceWays& ways) {
  if (fd_ < 0) return EBADF;
  int err = Close(flush);
  if (err == 0) err = PlaceNew(ways);
  if (err != 0) {
    RemoveTemp();
    return err;
  }
  temp_.clear();
  if (flush) FlushDirectory();
  return 0;
}

int TAtomicFile::PlaceNew(TNoReplaceWays& ways) {
  const sys::TSysCalls& sys = sys::Calls();
  const char* temp = temp_.c_str();
  const char* name = target_.c_str();
  if (!ways.NoRenameFlag) {
    if (sys.RenameAt2(dirFd_, temp, dirFd_, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    ways.NoRenameFlag = true;
  }
  if (!ways.NoLink) {
    if (sys.LinkAt(dirFd_, temp, dirFd_, name, 0) == 0) {
      // In place under both names. Should the temporary's stay, it is a leftover that the
      // next update removes, and the file keeps its other name.
      sys.UnlinkAt(dirFd_, temp, 0);
      return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    ways.NoLink = true;
  }
  struct stat st;
  if (sys.FstatAt(dirFd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  if (sys.RenameAt(dirFd_, temp, dirFd_, name) != 0) return errno;
  return 0;
}

void TAtomicFile::FlushDirectory() {
  // Make the rename itself durable. The new file is in place whatever happens here, and a
  // crash could at worst bring back the old one whole, so this is no failure of the commit.
  const sys::TSysCalls& sys = sys::Calls();
  if (dirFd_ != AT_FDCWD) {
    sys.Fsync(dirFd_);
    return;
  }
  const int dfd =
      sys.OpenAt(AT_FDCWD, DirOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    sys.Fsync(dfd);
    sys.Close(dfd);
  }
}

void TAtomicFile::RemoveTemp() {
  if (!temp_.empty()) {
    sys::Calls().UnlinkAt(dirFd_, temp_.c_str(), 0);
    temp_.clear();
  }
}

void TAtomicFile::Abort() {
  if (fd_ >= 0) {
    sys::Calls().Close(fd_);
    fd_ = -1;
  }
  RemoveTemp();
}

}  // namespace tarvel
