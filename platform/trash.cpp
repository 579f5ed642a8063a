#include "platform/trash.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

#include "platform/dir_stream.h"
#include "platform/fs_times.h"
#include "platform/paths.h"
#include "platform/sys_calls.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace tarvel {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Names in files/ and info/ stay within what every file system takes, suffix and number
// included.
constexpr size_t kNameMax = 255 - kInfoSuffix.size() - 8;
// Past this many names taken, something is wrong with the trash rather than crowded.
constexpr int kMaxTries = 100000;
constexpr size_t kMarkerRandom = 6;
constexpr std::string_view kMarkerAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A marker holds a name and a .trashinfo; anything larger is not one of ours.
constexpr size_t kMarkerMax = size_t{64} * 1024;
// No mode to compare with: the home trash lives where modes are kept.
constexpr mode_t kNoTopMode = static_cast<mode_t>(-1);

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("/-_.!~*'()", c) != nullptr;
}

// The path without links, "." or ".."; nothing, with errno set, when it has none.
std::optional<std::string> RealPathOf(std::string_view path) {
  const std::unique_ptr<char, decltype(&free)> real(
      sys::Calls().RealPath(std::string(path).c_str()), &free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The device of `path`, or of its nearest ancestor that exists: a home trash not made yet
// will be made on that one.
bool DeviceOf(std::string path, dev_t* dev) {
  for (;;) {
    struct stat st = {};
    if (sys::Calls().FstatAt(AT_FDCWD, path.c_str(), &st, 0) == 0) {
      *dev = st.st_dev;
      return true;
    }
    if (path == "/" || path.empty()) return false;
    path = ParentDir(path);
  }
}

TUniqueFd OpenDir(int atFd, const char* name) {
  return TUniqueFd(
      sys::Calls().OpenAt(atFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

// Others can write to it. A file system that keeps no modes of its own (FAT, exFAT, NTFS
// through FUSE) gives every directory its top's mode: a trash there is as open as the files it
// keeps, and refusing it would only lose the edits.
bool OpenToOthers(mode_t mode, mode_t topMode) {
  return (mode & 022) != 0 && (mode & 07777) != (topMode & 07777);
}

// Opens a directory of ours to keep files in, made 0700 when missing and `make`: a real
// directory, not a link, owned by us, that no one else can write to. Judged on the opened
// directory, so that nothing can be swapped in between. None with `err` and `why` set when it
// is none.
TUniqueFd OpenOwnDir(int atFd, const char* name, mode_t topMode, bool make, TSysError* err,
                     TTrashRefusal* why) {
  *why = TTrashRefusal::kSystem;
  if (make && sys::Calls().MkdirAt(atFd, name, 0700) != 0 && errno != EEXIST) {
    *err = LastSysError(TSysOp::kMkdir);
    return {};
  }
  TUniqueFd fd = OpenDir(atFd, name);
  if (!fd) {
    *err = LastSysError(TSysOp::kOpen);
    if (err->Errno() == ELOOP || err->Errno() == ENOTDIR) {
      *err = {TSysOp::kOpen, ENOTDIR};
      *why = TTrashRefusal::kNotDirectory;
    }
    return {};
  }
  struct stat st = {};
  *err = {};
  if (sys::Calls().Fstat(fd.Get(), &st) != 0) {
    *err = LastSysError(TSysOp::kStat);
  } else if (st.st_uid != geteuid()) {
    *err = {TSysOp::kOpen, EPERM};
    *why = TTrashRefusal::kNotOurs;
  } else if (OpenToOthers(st.st_mode, topMode)) {
    *err = {TSysOp::kOpen, EPERM};
    *why = TTrashRefusal::kOpenToOthers;
  }
  if (err->Ok()) return fd;
  return {};
}

// Each missing directory of an absolute path, from the top.
TSysError EnsurePath(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (sys::Calls().MkdirAt(AT_FDCWD, part.c_str(), 0700) != 0 && errno != EEXIST) {
      return LastSysError(TSysOp::kMkdir);
    }
    if (slash == std::string::npos) return {};
  }
}

// "name", then "stem.2.ext", "stem.3.ext", ...; a name too long for the .trashinfo's suffix is
// cut (at a character's start) first.
std::string Candidate(std::string_view name, int n) {
  std::string base(CutName(name, kNameMax));
  if (n == 1) return base;
  const size_t dot = base.find_last_of('.');
  const size_t split = dot == std::string::npos || dot == 0 ? base.size() : dot;
  return base.substr(0, split) + "." + std::to_string(n) + base.substr(split);
}

// Moves an entry to a name that must be free, never over another entry. renameat2 does it in
// one step; drivers that do not know its flag (FUSE on the old library answers EINVAL) get a
// hard link and an unlink; drivers without hard links (FAT, exFAT) a check and a rename, whose
// window is the best such a driver allows.
TSysError MoveExclusive(int fromFd, const char* from, int toFd, const char* to) {
  const sys::TSysCalls& sys = sys::Calls();
  if (sys.RenameAt2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return LastSysError(TSysOp::kRename);
  if (sys.LinkAt(fromFd, from, toFd, to, 0) == 0) {
    if (sys.UnlinkAt(fromFd, from, 0) == 0) return {};
    const TSysError err = LastSysError(TSysOp::kUnlink);
    sys.UnlinkAt(toFd, to, 0);
    return err;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
    return LastSysError(TSysOp::kLink);
  }
  struct stat st = {};
  if (sys.FstatAt(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return {TSysOp::kRename, EEXIST};
  if (errno != ENOENT) return LastSysError(TSysOp::kStat);
  if (sys.RenameAt(fromFd, from, toFd, to) != 0) return LastSysError(TSysOp::kRename);
  return {};
}

bool IsMarkerName(std::string_view name) {
  if (name.size() != kTrashMarkerPrefix.size() + kMarkerRandom) return false;
  if (!name.starts_with(kTrashMarkerPrefix)) return false;
  const std::string_view random = name.substr(kTrashMarkerPrefix.size());
  return std::all_of(random.begin(), random.end(),
                     [](char c) { return kMarkerAlphabet.find(c) != std::string_view::npos; });
}

// A whole small file, or nullopt when it cannot be read or is larger than `max`.
std::optional<std::string> ReadSmall(int fd, size_t max) {
  std::string text;
  if (ReadAll(fd, text, max)) return std::nullopt;
  return text;
}

// Opens entry `name` of `dirFd` with `flags` when it is a regular file, and fills `st` in; an
// invalid descriptor otherwise. Opening a device or a FIFO may itself do something, so the entry
// is first looked at without being opened, and what was looked at is then reopened through that
// look, never by its name again.
TUniqueFd OpenRegularAt(int dirFd, const std::string& name, int flags, struct stat* st) {
  const sys::TSysCalls& sys = sys::Calls();
  const TUniqueFd look(sys.OpenAt(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!look || sys.Fstat(look.Get(), st) != 0 || !S_ISREG(st->st_mode)) return TUniqueFd();
  const std::string self = "/proc/self/fd/" + std::to_string(look.Get());
  TUniqueFd fd(sys.OpenAt(AT_FDCWD, self.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0));
  struct stat again = {};
  if (!fd || sys.Fstat(fd.Get(), &again) != 0 || again.st_dev != st->st_dev ||
      again.st_ino != st->st_ino) {
    return TUniqueFd();
  }
  return fd;
}

// The names in the trash directory shaped as markers; none when it cannot be listed.
std::vector<std::string> MarkerNames(int trashFd) {
  std::vector<std::string> markers;
  TUniqueFd listFd(sys::Calls().Dup(trashFd));
  if (!listFd) return markers;
  const TDirStream dir(listFd);
  if (!dir) return markers;
  while (const dirent* e = sys::Calls().ReadDir(dir.Get())) {
    if (IsMarkerName(e->d_name)) markers.emplace_back(e->d_name);
  }
  return markers;
}

// The .trashinfo a dead marker's text (its file's name, a line, then the .trashinfo's bytes)
// names, removed when its file never arrived in files/ and it holds the marker's bytes or the
// start of them (a kill can land before the text was all written).
void RemoveOrphanInfo(std::string_view text, int filesFd, int infoFd) {
  const size_t eol = text.find('\n');
  if (eol == std::string_view::npos) return;
  const std::string name(text.substr(0, eol));
  struct stat st = {};
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      sys::Calls().FstatAt(filesFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno != ENOENT) {
    return;
  }
  const std::string infoName = name + std::string(kInfoSuffix);
  TUniqueFd info = OpenRegularAt(infoFd, infoName, O_RDONLY, &st);
  if (!info) return;
  const std::optional<std::string> infoText = ReadSmall(info.Get(), kMarkerMax);
  // Closed before the removal: a FUSE driver keeps a file removed while open under a hidden
  // name.
  info.Reset();
  if (infoText && text.substr(eol + 1).starts_with(*infoText)) {
    sys::Calls().UnlinkAt(infoFd, infoName.c_str(), 0);
  }
}

// Removes what Put calls killed in this trash left: for each marker no live Put holds, the
// .trashinfo it names (RemoveOrphanInfo), then the marker. Anything else, whoever made it,
// stays.
void RemoveOrphans(int trashFd, int filesFd, int infoFd) {
  const uid_t uid = geteuid();
  for (const std::string& marker : MarkerNames(trashFd)) {
    struct stat marked = {};
    const TUniqueFd fd = OpenRegularAt(trashFd, marker, O_RDWR, &marked);
    // Held by a Put still at work (the lock goes with the process that died).
    if (!fd || marked.st_uid != uid || sys::Calls().Flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    if (const std::optional<std::string> text = ReadSmall(fd.Get(), kMarkerMax)) {
      RemoveOrphanInfo(*text, filesFd, infoFd);
    }
    // Only the file dealt with: whatever took its name meanwhile is someone else's.
    struct stat st = {};
    if (sys::Calls().FstatAt(trashFd, marker.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == marked.st_dev && st.st_ino == marked.st_ino) {
      sys::Calls().UnlinkAt(trashFd, marker.c_str(), 0);
    }
  }
}

// The marker of one Put: made and locked before its .trashinfo, removed after its file
// arrived in files/ (or the Put gave up).
class TMarker {
 public:
  explicit TMarker(int trashFd) : trashFd_(trashFd) {}
  ~TMarker() {
    if (fd_) sys::Calls().UnlinkAt(trashFd_, name_.c_str(), 0);
  }
  TMarker(const TMarker&) = delete;
  TMarker& operator=(const TMarker&) = delete;

  TSysError Make() {
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
      std::string name(kTrashMarkerPrefix);
      for (size_t i = 0; i < kMarkerRandom; ++i) {
        name += kMarkerAlphabet[random() % kMarkerAlphabet.size()];
      }
      TUniqueFd fd(sys::Calls().OpenAt(trashFd_, name.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd) {
        if (errno == EEXIST) continue;
        return LastSysError(TSysOp::kOpen);
      }
      // Another run's clean-up may have taken it before the lock was ours: then a new one.
      struct stat st = {};
      if (sys::Calls().Flock(fd.Get(), LOCK_EX) != 0 || sys::Calls().Fstat(fd.Get(), &st) != 0 ||
          st.st_nlink == 0) {
        continue;
      }
      fd_ = std::move(fd);
      name_ = std::move(name);
      return {};
    }
    return {TSysOp::kOpen, EEXIST};
  }

  // Names the .trashinfo about to be made for `candidate`, with the bytes it will hold.
  TSysError Name(const std::string& candidate, std::string_view info) {
    if (sys::Calls().Ftruncate(fd_.Get(), 0) != 0) return LastSysError(TSysOp::kWrite);
    return WriteAllAt(fd_.Get(), candidate + "\n" + std::string(info), 0);
  }

 private:
  const int trashFd_;
  TUniqueFd fd_;  // a lock and a note: nothing to lose at its close
  std::string name_;
};

}  // namespace

// One file system's trash, found once.
struct TTrash::TPlace {
  dev_t Dev = 0;
  TSysError Error;    // why this file system has no usable trash
  std::string Dir;    // the trash directory
  std::string Top;    // the top of the file system, for relative paths; empty for the home trash
  TUniqueFd TrashFd;  // Dir, files/ and info/, open
  TUniqueFd FilesFd;
  TUniqueFd InfoFd;
  // The trash directories passed over while it was found, in the order met.
  std::vector<TRefusedTrash> Refused;

  void Refuse(std::string dir, TTrashRefusal reason, TSysError error = {}) {
    Refused.push_back({std::move(dir), reason, error});
  }

  // Takes the trash directory `trashFd` (opened and checked), opens files/ and info/ in it,
  // making them when missing and `make`, and clears what killed runs left there. Why not,
  // with the directory that failed in `failedDir`.
  TSysError Open(TUniqueFd trashFd, mode_t topMode, bool make, TTrashRefusal* why,
                 std::string* failedDir) {
    TrashFd = std::move(trashFd);
    TSysError err;
    FilesFd = OpenOwnDir(TrashFd.Get(), "files", topMode, make, &err, why);
    if (!FilesFd) {
      *failedDir = JoinPath(Dir, "files");
      return err;
    }
    InfoFd = OpenOwnDir(TrashFd.Get(), "info", topMode, make, &err, why);
    if (!InfoFd) {
      *failedDir = JoinPath(Dir, "info");
      return err;
    }
    RemoveOrphans(TrashFd.Get(), FilesFd.Get(), InfoFd.Get());
    return {};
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

bool IsNetworkFsMagic(unsigned long magic) {
  switch (magic) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case NCP_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case 0x0BD00BD0:  // Lustre
    case 0x47504653:  // GPFS
      return true;
    default:
      return false;
  }
}

bool IsNetworkFuseType(std::string_view fsType) {
  static constexpr std::string_view kNetwork[] = {
      "fuse.sshfs",    "fuse.rclone",   "fuse.s3fs",      "fuse.gvfsd-fuse", "fuse.curlftpfs",
      "fuse.davfs",    "fuse.smbnetfs", "fuse.glusterfs", "fuse.ceph-fuse",  "fuse.gcsfuse",
      "fuse.goofys",   "fuse.cephfs",   "fuse.afpfs",     "fuse.mfs",        "fuse.juicefs",
      "fuse.onedrive", "fuse.nfs",      "fuse.httpfs"};
  return std::find(std::begin(kNetwork), std::end(kNetwork), fsType) != std::end(kNetwork);
}

bool IsNetworkFileSystem(int fd) {
  struct statfs fs = {};
  if (sys::Calls().Fstatfs(fd, &fs) != 0) return false;
  const auto magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  if (IsNetworkFsMagic(magic)) return true;
  return magic == FUSE_SUPER_MAGIC && IsNetworkFuseType(MountOfDir(fd).FsType);
}

TTrash::TTrash(std::string homeTrash, std::function<TDateTime()> now,
               std::function<bool(int)> isNetwork)
    : homeTrash_(std::move(homeTrash)), now_(std::move(now)), isNetwork_(std::move(isNetwork)) {}

TTrash::~TTrash() = default;

void TTrash::Refuse(std::string dir, TTrashRefusal reason, TSysError error) {
  for (const TRefusedTrash& r : refused_) {
    if (r.Dir == dir) return;
  }
  refused_.push_back({std::move(dir), reason, error});
}

TTrash::TPlace& TTrash::PlaceFor(int dirFd, std::string_view dirPath) {
  struct stat st = {};
  const bool known = sys::Calls().Fstat(dirFd, &st) == 0;
  for (const auto& p : places_) {
    if (known && p->Dev == st.st_dev) return *p;
  }
  auto place = std::make_unique<TPlace>();
  TPlace& p = *place;
  places_.push_back(std::move(place));
  if (!known) {
    p.Error = LastSysError(TSysOp::kStat);
    return p;
  }
  p.Dev = st.st_dev;
  FindPlace(p, dirFd, dirPath, true);
  for (TRefusedTrash& r : p.Refused) Refuse(std::move(r.Dir), r.Reason, r.Error);
  p.Refused.clear();
  return p;
}

void TTrash::FindPlace(TPlace& p, int dirFd, std::string_view dirPath, bool make) const {
  dev_t homeDev = 0;
  if (!homeTrash_.empty() && DeviceOf(homeTrash_, &homeDev) && homeDev == p.Dev) {
    OpenHomePlace(p, make);
  } else {
    OpenTopPlace(p, dirFd, dirPath, make);
  }
}

void TTrash::OpenHomePlace(TPlace& p, bool make) const {
  p.Dir = homeTrash_;
  const std::string parent = ParentDir(homeTrash_);
  p.Error = make ? EnsurePath(parent) : TSysError();
  if (p.Error) return;
  const TUniqueFd parentFd = OpenDir(AT_FDCWD, parent.c_str());
  if (!parentFd) {
    p.Error = LastSysError(TSysOp::kOpen);
    return;
  }
  const std::string base = homeTrash_.substr(homeTrash_.find_last_of('/') + 1);
  TTrashRefusal why = TTrashRefusal::kSystem;
  TUniqueFd trashFd = OpenOwnDir(parentFd.Get(), base.c_str(), kNoTopMode, make, &p.Error, &why);
  std::string failedDir = homeTrash_;
  if (trashFd) p.Error = p.Open(std::move(trashFd), kNoTopMode, make, &why, &failedDir);
  if (p.Error && why != TTrashRefusal::kSystem) p.Refuse(failedDir, why);
}

namespace {

// The top of the file system `dev` holding `dirPath`: the last directory up from it on that
// device. False, with errno set, when the path has no real form.
bool FindTop(std::string_view dirPath, dev_t dev, std::string* top) {
  std::optional<std::string> real = RealPathOf(dirPath);
  if (!real) return false;
  *top = std::move(*real);
  while (*top != "/") {
    const std::string up = ParentDir(*top);
    struct stat upSt = {};
    if (sys::Calls().FstatAt(AT_FDCWD, up.c_str(), &upSt, 0) != 0 || upSt.st_dev != dev) break;
    *top = up;
  }
  return true;
}

}  // namespace

void TTrash::OpenTopPlace(TPlace& p, int dirFd, std::string_view dirPath, bool make) const {
  std::string top;
  if (!FindTop(dirPath, p.Dev, &top)) {
    p.Error = LastSysError(TSysOp::kStat);
    return;
  }
  p.Top = top;
  if (isNetwork_ && isNetwork_(dirFd)) {
    p.Refuse(top, TTrashRefusal::kNetwork);
    p.Error = {TSysOp::kRename, EXDEV};
    return;
  }
  const TUniqueFd topFd = OpenDir(AT_FDCWD, top.c_str());
  if (!topFd) {
    p.Error = LastSysError(TSysOp::kOpen);
    return;
  }
  struct stat topSt = {};
  if (sys::Calls().Fstat(topFd.Get(), &topSt) != 0) {
    p.Error = LastSysError(TSysOp::kStat);
    return;
  }
  const std::string uid = std::to_string(geteuid());
  const std::string topPrefix = top == "/" ? "" : top;
  if (OpenSharedPlace(p, topFd.Get(), topSt.st_mode, topPrefix, uid, make)) return;
  const std::string own = ".Trash-" + uid;
  p.Dir = JoinPath(topPrefix, own);
  std::string failedDir = p.Dir;
  TTrashRefusal why = TTrashRefusal::kSystem;
  TUniqueFd trashFd = OpenOwnDir(topFd.Get(), own.c_str(), topSt.st_mode, make, &p.Error, &why);
  if (trashFd) p.Error = p.Open(std::move(trashFd), topSt.st_mode, make, &why, &failedDir);
  if (p.Error && why != TTrashRefusal::kSystem) p.Refuse(failedDir, why);
}

bool TTrash::OpenSharedPlace(TPlace& p, int topFd, mode_t topMode, const std::string& topPrefix,
                             const std::string& uid, bool make) const {
  // A shared trash is used only as the desktop's rules allow: a real directory, sticky.
  struct stat shared = {};
  if (sys::Calls().FstatAt(topFd, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const std::string sharedDir = JoinPath(topPrefix, ".Trash");
  if (!S_ISDIR(shared.st_mode)) {
    p.Refuse(sharedDir, TTrashRefusal::kNotDirectory);
    return false;
  }
  if ((shared.st_mode & S_ISVTX) == 0) {
    p.Refuse(sharedDir, TTrashRefusal::kNotSticky);
    return false;
  }
  const TUniqueFd sharedFd = OpenDir(topFd, ".Trash");
  if (!sharedFd) {
    p.Refuse(sharedDir, TTrashRefusal::kSystem, LastSysError(TSysOp::kOpen));
    return false;
  }
  p.Dir = JoinPath(sharedDir, uid);
  std::string failedDir = p.Dir;
  TTrashRefusal why = TTrashRefusal::kSystem;
  TSysError err;
  TUniqueFd trashFd = OpenOwnDir(sharedFd.Get(), uid.c_str(), topMode, make, &err, &why);
  if (trashFd) err = p.Open(std::move(trashFd), topMode, make, &why, &failedDir);
  if (!err) return true;
  p.Refuse(failedDir, why, why == TTrashRefusal::kSystem ? err : TSysError());
  // Passed over for the trash of our own: nothing of the shared one stays in use.
  for (TUniqueFd* fd : {&p.TrashFd, &p.FilesFd, &p.InfoFd}) fd->Reset();
  return false;
}

namespace {

// Where a file was, as its .trashinfo says it: absolute for the home trash (`top` empty); for a
// disk's trash relative to the disk's top, so that it restores wherever the disk is mounted
// next.
std::string OriginalPath(const std::string& top, std::string_view dirPath, std::string_view name) {
  std::string original = JoinPath(AbsolutePath(dirPath), name);
  if (top.empty()) return original;
  const std::optional<std::string> real = RealPathOf(dirPath);
  if (!real) return original;
  const std::string& dir = *real;
  const std::string prefix = top == "/" ? "/" : top + "/";
  if (dir == top) return std::string(name);
  if (dir.compare(0, prefix.size(), prefix) == 0) return JoinPath(dir.substr(prefix.size()), name);
  return original;
}

// Makes `candidate`'s .trashinfo in `infoFd`, exclusively, with `info` on the disk, then moves
// `name` of `dirFd` into `filesFd` as `candidate`. EEXIST when either name is taken; on any
// failure the .trashinfo is gone again and the file where it was.
TSysError PlaceAs(int infoFd, int filesFd, int dirFd, const std::string& name,
                  const std::string& candidate, std::string_view info) {
  const sys::TSysCalls& sys = sys::Calls();
  const std::string infoName = candidate + std::string(kInfoSuffix);
  // The .trashinfo made exclusively is what reserves the name.
  const int fd = sys.OpenAt(infoFd, infoName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return LastSysError(TSysOp::kOpen);
  TSysError err = WriteAll(fd, info);
  if (!err && sys.Fsync(fd) != 0) err = LastSysError(TSysOp::kFsync);
  if (const TSysError closed = CloseWritten(fd, !err); !err) err = closed;
  if (!err) err = MoveExclusive(dirFd, name.c_str(), filesFd, candidate.c_str());
  if (err) sys.UnlinkAt(infoFd, infoName.c_str(), 0);
  return err;
}

}  // namespace

TSysError TTrash::Put(int dirFd, std::string_view dirPath, std::string_view name,
                      TTrashedFile* placed) {
  TPlace& p = PlaceFor(dirFd, dirPath);
  if (p.Error) return p.Error;
  const std::string info =
      "[Trash Info]\nPath=" + EncodeTrashPath(OriginalPath(p.Top, dirPath, name)) +
      "\nDeletionDate=" + TrashDate(now_()) + "\n";

  const std::string nameText(name);
  TMarker marker(p.TrashFd.Get());
  if (const TSysError err = marker.Make()) return err;
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string candidate = Candidate(name, n);
    // A file left in files/ without its .trashinfo holds the name as well; the move itself
    // still never replaces one that came meanwhile.
    struct stat st = {};
    if (sys::Calls().FstatAt(p.FilesFd.Get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      continue;
    }
    if (errno != ENOENT) return LastSysError(TSysOp::kStat);
    if (const TSysError err = marker.Name(candidate, info)) return err;
    const TSysError err =
        PlaceAs(p.InfoFd.Get(), p.FilesFd.Get(), dirFd, nameText, candidate, info);
    if (err.Errno() == EEXIST) continue;
    if (err) return err;
    if (placed != nullptr) {
      *placed = {JoinPath(JoinPath(p.Dir, "files"), candidate),
                 JoinPath(JoinPath(p.Dir, "info"), candidate + std::string(kInfoSuffix))};
    }
    return {};
  }
  return {TSysOp::kOpen, EEXIST};
}

TSysError TTrash::TakeBack(const TTrashedFile& file, int dirFd, std::string_view name) {
  const std::string nameText(name);
  const TSysError err = MoveExclusive(AT_FDCWD, file.FilesPath.c_str(), dirFd, nameText.c_str());
  if (err) return err;
  sys::Calls().UnlinkAt(AT_FDCWD, file.InfoPath.c_str(), 0);
  return {};
}

void TTrash::Tidy(int dirFd, std::string_view dirPath) {
  struct stat st = {};
  if (sys::Calls().Fstat(dirFd, &st) != 0) return;
  if (std::find(tidied_.begin(), tidied_.end(), st.st_dev) != tidied_.end()) return;
  tidied_.push_back(st.st_dev);
  // Put's first use of a trash cleared it, and one Put could not use fails the same checks.
  for (const auto& p : places_) {
    if (p->Dev == st.st_dev) return;
  }
  // Looks as Put would, and clears what it finds as it opens it. The place is not kept: Put
  // may still have to make what is missing. What it refuses is the business of the work that
  // needs the trash.
  TPlace found;
  found.Dev = st.st_dev;
  FindPlace(found, dirFd, dirPath, false);
}

}  // namespace tarvel
