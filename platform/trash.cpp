#include "platform/trash.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/paths.h"
#include "platform/sys_calls.h"

namespace tarvel {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Names in files/ and info/ stay within what every file system takes, suffix and number
// included.
constexpr size_t kNameMax = 255 - kInfoSuffix.size() - 8;
// Past this many names taken, something is wrong with the trash rather than crowded.
constexpr int kMaxTries = 100000;

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("/-_.!~*'()", c) != nullptr;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The device of `path`, or of its nearest ancestor that exists: a home trash not made yet
// will be made on that one.
bool DeviceOf(std::string path, dev_t* dev) {
  for (;;) {
    struct stat st = {};
    if (stat(path.c_str(), &st) == 0) {
      *dev = st.st_dev;
      return true;
    }
    if (path == "/" || path.empty()) return false;
    path = Parent(path);
  }
}

// A directory of ours to keep files in: a real directory, not a link, owned by us. Made 0700
// when missing.
int EnsureOwnDir(int atFd, const char* name) {
  if (sys::Calls().MkdirAt(atFd, name, 0700) != 0 && errno != EEXIST) return errno;
  struct stat st = {};
  if (fstatat(atFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != geteuid()) return EPERM;
  return 0;
}

// Each missing directory of an absolute path, from the top.
int EnsurePath(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (sys::Calls().MkdirAt(AT_FDCWD, part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

int OpenDir(int atFd, const char* name) {
  const int fd =
      sys::Calls().OpenAt(atFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  return fd;
}

// "name", then "stem.2.ext", "stem.3.ext", ...; a name too long for the .trashinfo's suffix is
// cut (at a character's start) first.
std::string Candidate(std::string_view name, int n) {
  std::string base(name.substr(0, std::min(name.size(), kNameMax)));
  while (base.size() < name.size() && !base.empty() &&
         (static_cast<unsigned char>(name[base.size()]) & 0xC0) == 0x80) {
    base.pop_back();
  }
  if (n == 1) return base;
  const size_t dot = base.find_last_of('.');
  const size_t split = dot == std::string::npos || dot == 0 ? base.size() : dot;
  return base.substr(0, split) + "." + std::to_string(n) + base.substr(split);
}

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = sys::Calls().Write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

// One file system's trash, found once.
struct TTrash::TPlace {
  dev_t Dev = 0;
  int Error = 0;     // why this file system has no usable trash
  std::string Dir;   // the trash directory
  std::string Top;   // the top of the file system, for relative paths; empty for the home trash
  int FilesFd = -1;  // files/ and info/, open
  int InfoFd = -1;

  ~TPlace() {
    if (FilesFd >= 0) close(FilesFd);
    if (InfoFd >= 0) close(InfoFd);
  }

  // Opens (making them when missing) files/ and info/ of Dir.
  int OpenParts() {
    const int dirFd = OpenDir(AT_FDCWD, Dir.c_str());
    if (dirFd < 0) return errno;
    int err = EnsureOwnDir(dirFd, "files");
    if (err == 0) err = EnsureOwnDir(dirFd, "info");
    if (err == 0 && (FilesFd = OpenDir(dirFd, "files")) < 0) err = errno;
    if (err == 0 && (InfoFd = OpenDir(dirFd, "info")) < 0) err = errno;
    close(dirFd);
    return err;
  }
};

std::string HomeTrashDir() {
  const char* data = getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return JoinPath(data, "Trash");
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return JoinPath(home, ".local/share/Trash");
  return {};
}

std::string EncodeTrashPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string TrashDate(TDateTime when) {
  const TDateTimeParts p = DecodeDateTime(when);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return text;
}

TTrash::TTrash(std::string homeTrash, std::function<TDateTime()> now)
    : homeTrash_(std::move(homeTrash)), now_(std::move(now)) {}

TTrash::~TTrash() = default;

TTrash::TPlace& TTrash::PlaceFor(int dirFd, std::string_view dirPath) {
  struct stat st = {};
  const bool known = fstat(dirFd, &st) == 0;
  for (const auto& p : places_) {
    if (known && p->Dev == st.st_dev) return *p;
  }
  auto place = std::make_unique<TPlace>();
  TPlace& p = *place;
  places_.push_back(std::move(place));
  if (!known) {
    p.Error = errno;
    return p;
  }
  p.Dev = st.st_dev;

  dev_t homeDev = 0;
  if (!homeTrash_.empty() && DeviceOf(homeTrash_, &homeDev) && homeDev == st.st_dev) {
    p.Dir = homeTrash_;
    p.Error = EnsurePath(homeTrash_);
    if (p.Error == 0) p.Error = p.OpenParts();
    return p;
  }

  // The top of the file system: the last directory up from here on the same device.
  char* real = realpath(std::string(dirPath).c_str(), nullptr);
  if (real == nullptr) {
    p.Error = errno;
    return p;
  }
  std::string top = real;
  free(real);
  while (top != "/") {
    const std::string up = Parent(top);
    struct stat upSt = {};
    if (stat(up.c_str(), &upSt) != 0 || upSt.st_dev != st.st_dev) break;
    top = up;
  }
  p.Top = top;
  const int topFd = OpenDir(AT_FDCWD, top.c_str());
  if (topFd < 0) {
    p.Error = errno;
    return p;
  }
  const std::string uid = std::to_string(geteuid());
  // A shared trash is used only as the desktop's rules allow: a real directory, sticky.
  struct stat shared = {};
  if (fstatat(topFd, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0) {
    const int sharedFd = OpenDir(topFd, ".Trash");
    if (sharedFd >= 0) {
      if (EnsureOwnDir(sharedFd, uid.c_str()) == 0) {
        p.Dir = JoinPath(JoinPath(top == "/" ? "" : top, ".Trash"), uid);
        p.Error = p.OpenParts();
      }
      close(sharedFd);
      if (!p.Dir.empty() && p.Error == 0) {
        close(topFd);
        return p;
      }
      p.Dir.clear();
      p.Error = 0;
    }
  }
  const std::string own = ".Trash-" + uid;
  p.Error = EnsureOwnDir(topFd, own.c_str());
  close(topFd);
  if (p.Error != 0) return p;
  p.Dir = JoinPath(top == "/" ? "" : top, own);
  p.Error = p.OpenParts();
  return p;
}

int TTrash::Put(int dirFd, std::string_view dirPath, std::string_view name, TTrashedFile* placed) {
  TPlace& p = PlaceFor(dirFd, dirPath);
  if (p.Error != 0) return p.Error;

  // Where the file was: absolute for the home trash; for a disk's trash relative to its top,
  // so that it restores wherever the disk is mounted next.
  std::string original = JoinPath(AbsolutePath(dirPath), name);
  if (!p.Top.empty()) {
    if (char* real = realpath(std::string(dirPath).c_str(), nullptr)) {
      const std::string dir = real;
      free(real);
      const std::string prefix = p.Top == "/" ? "/" : p.Top + "/";
      if (dir == p.Top) {
        original = std::string(name);
      } else if (dir.compare(0, prefix.size(), prefix) == 0) {
        original = JoinPath(dir.substr(prefix.size()), name);
      }
    }
  }
  const std::string info = "[Trash Info]\nPath=" + EncodeTrashPath(original) +
                           "\nDeletionDate=" + TrashDate(now_()) + "\n";

  const sys::TSysCalls& sys = sys::Calls();
  const std::string nameText(name);
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string candidate = Candidate(name, n);
    const std::string infoName = candidate + std::string(kInfoSuffix);
    // The .trashinfo made exclusively is what reserves the name.
    const int fd = sys.OpenAt(p.InfoFd, infoName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    // A file left in files/ without its .trashinfo still holds the name.
    struct stat st = {};
    const int found =
        fstatat(p.FilesFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (found != ENOENT) {
      sys.Close(fd);
      sys.UnlinkAt(p.InfoFd, infoName.c_str(), 0);
      if (found == 0) continue;
      return found;
    }
    int err = WriteAll(fd, info);
    if (err == 0 && sys.Fsync(fd) != 0) err = errno;
    if (sys.Close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && sys.RenameAt(dirFd, nameText.c_str(), p.FilesFd, candidate.c_str()) != 0) {
      err = errno;
    }
    if (err != 0) {
      sys.UnlinkAt(p.InfoFd, infoName.c_str(), 0);
      return err;
    }
    if (placed != nullptr) {
      *placed = {JoinPath(JoinPath(p.Dir, "files"), candidate),
                 JoinPath(JoinPath(p.Dir, "info"), infoName)};
    }
    return 0;
  }
  return EEXIST;
}

int TTrash::TakeBack(const TTrashedFile& file, int dirFd, std::string_view name) {
  const std::string nameText(name);
  struct stat st = {};
  if (fstatat(dirFd, nameText.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  const sys::TSysCalls& sys = sys::Calls();
  if (sys.RenameAt(AT_FDCWD, file.FilesPath.c_str(), dirFd, nameText.c_str()) != 0) return errno;
  sys.UnlinkAt(AT_FDCWD, file.InfoPath.c_str(), 0);
  return 0;
}

}  // namespace tarvel
