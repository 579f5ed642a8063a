#include "platform/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

#include "platform/paths.h"
#include "platform/sys_calls.h"
#include "platform/write_all.h"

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

}  // namespace

TAtomicFile::~TAtomicFile() {
  Abort();
}

TSysError TAtomicFile::Open(const std::string& target, unsigned mode) {
  const std::size_t slash = target.rfind('/');
  const std::size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
  return OpenIn(AT_FDCWD, std::string_view(target).substr(0, baseAt),
                std::string_view(target).substr(baseAt), target, mode);
}

TSysError TAtomicFile::OpenAt(int dirFd, std::string_view name, unsigned mode) {
  if (name.find('/') != std::string_view::npos) {
    Abort();
    return {TSysOp::kOpen, EINVAL};
  }
  return OpenIn(dirFd, {}, name, std::string(name), mode);
}

TSysError TAtomicFile::OpenIn(int dirFd, std::string_view dir, std::string_view base,
                              std::string target, unsigned mode) {
  Abort();
  if (base.empty()) return {TSysOp::kOpen, EISDIR};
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
      fd_.Reset(fd);
      dirFd_ = dirFd;
      temp_ = std::move(temp);
      target_ = std::move(target);
      return {};
    }
    if (errno != EEXIST) return LastSysError(TSysOp::kOpen);
    // Someone else's file has this name: leave it alone and draw another.
  }
  return {TSysOp::kOpen, EEXIST};
}

TSysError TAtomicFile::WriteAll(std::string_view data) {
  if (!fd_) return {TSysOp::kWrite, EBADF};
  return tarvel::WriteAll(fd_.Get(), data);
}

TSysError TAtomicFile::Close(bool flush) {
  const int fd = fd_.Release();
  if (flush && sys::Calls().Fsync(fd) != 0) {
    const TSysError err = LastSysError(TSysOp::kFsync);
    sys::Calls().Close(fd);
    return err;
  }
  return CloseWritten(fd, flush);
}

TSysError TAtomicFile::Commit(bool flush) {
  return CommitAs(flush, nullptr);
}

TSysError TAtomicFile::CommitNew(bool flush, TNoReplaceWays& ways) {
  return CommitAs(flush, &ways);
}

TSysError TAtomicFile::CommitAs(bool flush, TNoReplaceWays* ways) {
  if (!fd_) return {TSysOp::kClose, EBADF};
  TSysError err = Close(flush);
  if (!err && ways != nullptr) {
    err = PlaceNew(*ways);
  } else if (!err && sys::Calls().RenameAt(dirFd_, temp_.c_str(), dirFd_, target_.c_str()) != 0) {
    err = LastSysError(TSysOp::kRename);
  }
  if (err) {
    RemoveTemp();
    return err;
  }
  temp_.clear();
  if (flush) FlushDirectory();
  return {};
}

TSysError TAtomicFile::PlaceNew(TNoReplaceWays& ways) {
  const sys::TSysCalls& sys = sys::Calls();
  const char* temp = temp_.c_str();
  const char* name = target_.c_str();
  if (!ways.NoRenameFlag) {
    if (sys.RenameAt2(dirFd_, temp, dirFd_, name, RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return LastSysError(TSysOp::kRename);
    }
    ways.NoRenameFlag = true;
  }
  if (!ways.NoLink) {
    if (sys.LinkAt(dirFd_, temp, dirFd_, name, 0) == 0) {
      // In place under both names. Should the temporary's stay, it is a leftover that the
      // next update removes, and the file keeps its other name.
      sys.UnlinkAt(dirFd_, temp, 0);
      return {};
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
      return LastSysError(TSysOp::kLink);
    }
    ways.NoLink = true;
  }
  struct stat st;
  if (sys.FstatAt(dirFd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return {TSysOp::kRename, EEXIST};
  if (errno != ENOENT) return LastSysError(TSysOp::kStat);
  if (sys.RenameAt(dirFd_, temp, dirFd_, name) != 0) return LastSysError(TSysOp::kRename);
  return {};
}

void TAtomicFile::FlushDirectory() {
  // Make the rename itself durable. The new file is in place whatever happens here, and a
  // crash could at worst bring back the old one whole, so this is no failure of the commit.
  const sys::TSysCalls& sys = sys::Calls();
  if (dirFd_ != AT_FDCWD) {
    sys.Fsync(dirFd_);
    return;
  }
  const TUniqueFd dir(
      sys.OpenAt(AT_FDCWD, ParentDir(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (dir) sys.Fsync(dir.Get());
}

void TAtomicFile::RemoveTemp() {
  if (!temp_.empty()) {
    sys::Calls().UnlinkAt(dirFd_, temp_.c_str(), 0);
    temp_.clear();
  }
}

void TAtomicFile::Abort() {
  // Written to: closed through the seam as every written file is, its answer of no use now.
  if (fd_) sys::Calls().Close(fd_.Release());
  RemoveTemp();
}

}  // namespace tarvel
