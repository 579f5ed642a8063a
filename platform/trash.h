#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/sys_error.h"

namespace tarvel {

// The desktop trash, laid out the way every file manager reads it: a trash directory holds
// files/ with the trashed files and info/ with one "<name>.trashinfo" per file, giving its
// original path and when it was trashed, so that the file manager lists it and can restore it.
// A file goes to the trash of its own file system, never across one:
// - the home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash without it), for a file on the
//   file system that holds the home trash;
// - otherwise, at the top of the file's file system ($topdir), $topdir/.Trash/$uid when
//   $topdir/.Trash is a shared trash (a real directory with the sticky bit), else
//   $topdir/.Trash-$uid, made 0700 when missing;
// - on a network file system (NFS, SMB, sshfs, ...) the home trash or none: its top may be
//   shared with other machines, whose users' ids mean other people.
// Each directory of a trash is a real directory owned by us that no one else can write to;
// one that fails is passed over (a shared .Trash for .Trash-$uid) or leaves that file system
// without a trash, and is named in Refused().

// The marker files Put keeps in a trash directory while it works: this prefix, then six
// letters or digits.
inline constexpr std::string_view kTrashMarkerPrefix = ".tarvel-trashing-";

// Where a trashed file went.
struct TTrashedFile {
  std::string FilesPath;  // the file itself, in files/
  std::string InfoPath;   // its .trashinfo, in info/
};

// Why a trash directory was passed over.
enum class TTrashRefusal : uint8_t {
  kNotSticky,     // a shared .Trash without the sticky bit: anyone could take files from it
  kNotDirectory,  // a link or a file where the directory should be
  kNotOurs,       // owned by another user
  kOpenToOthers,  // others can write to it
  kNetwork,       // the top of a network file system: only the home trash is used there
  kSystem,        // it could not be made or opened (Error says why)
};

struct TRefusedTrash {
  std::string Dir;  // the directory passed over; for kNetwork the top of the file system
  TTrashRefusal Reason = TTrashRefusal::kSystem;
  TSysError Error;  // for kSystem
};

// The home trash directory the environment names; empty when it names none (no absolute
// $XDG_DATA_HOME and no absolute $HOME).
std::string HomeTrashDir();

// A path as a .trashinfo's "Path=" holds it: every byte other than a letter, a digit, "/" and
// one of -_.!~*'() as "%" and two upper-case hex digits.
std::string EncodeTrashPath(std::string_view path);

// A local time as a .trashinfo's "DeletionDate=" holds it: YYYY-MM-DDThh:mm:ss.
std::string TrashDate(TDateTime when);

// True for a file system reached over the network: by the kernel's number for its type
// (statfs's f_type), or for FUSE by the type the mount table gives it ("fuse.sshfs").
bool IsNetworkFsMagic(unsigned long magic);
bool IsNetworkFuseType(std::string_view fsType);
// Whether the file system of the open descriptor `fd` is a network one, by the two above.
bool IsNetworkFileSystem(int fd);

// Puts files in the trash, and tidies it. The trash directory of each file system is found (and
// made, when missing) at the first file put there, then kept for the object's life, so one object
// serves one run of work. Functions return the failure, if any; nothing is ever overwritten.
class TTrash {
 public:
  // `homeTrash`: HomeTrashDir(), or empty for none; `now`: the local time for DeletionDate (only
  // Put asks it); `isNetwork`: tells a network file system by a descriptor of a directory on it.
  TTrash(std::string homeTrash, std::function<TDateTime()> now,
         std::function<bool(int fd)> isNetwork = IsNetworkFileSystem);
  ~TTrash();
  TTrash(const TTrash&) = delete;
  TTrash& operator=(const TTrash&) = delete;

  // Moves the entry `name` of the open directory `dirFd` (path `dirPath`) into the trash, under
  // a name files/ does not hold (".2", ".3", ... before the extension). Its .trashinfo is on
  // the disk before the entry moves; a failure removes it and leaves the entry. A locked marker
  // (kTrashMarkerPrefix) names the .trashinfo meanwhile, so what a killed Put left is cleared
  // when a later TTrash first uses that trash, or tidies it. Without a usable trash: EPERM
  // (another user's, or open to others), ENOTDIR (not a directory), EXDEV (a network file
  // system away from the home trash), or the system's answer.
  TSysError Put(int dirFd, std::string_view dirPath, std::string_view name, TTrashedFile* placed);

  // Moves a file Put placed back to the entry `name` of `dirFd` and removes its .trashinfo.
  // Fails rather than overwrite an entry of that name.
  TSysError TakeBack(const TTrashedFile& file, int dirFd, std::string_view name);

  // Clears what killed Puts left in the trash Put would use for `dirFd` (path `dirPath`), for
  // work that may put nothing there: only where that trash, its files/ and info/ exist and pass
  // Put's checks. Makes nothing and names no refusal. Each file system once per object (those
  // Put used included); a repeat costs one fstat.
  void Tidy(int dirFd, std::string_view dirPath);

  // The trash directories passed over so far, each once, in the order met.
  const std::vector<TRefusedTrash>& Refused() const { return refused_; }

 private:
  struct TPlace;
  // The trash of the file system of `dirFd`, found and made at its first call and kept after; a
  // place without a usable one holds the failure in its Error.
  TPlace& PlaceFor(int dirFd, std::string_view dirPath);
  // Finds the trash for a new place `p` whose Dev is set, making what is missing when `make`:
  // the home trash, when it is on that device; else the trash at the top of the file system
  // (p.Top), where a usable shared .Trash/<uid> comes before .Trash-<uid>. What it passes over
  // goes to p.Refused.
  void FindPlace(TPlace& p, int dirFd, std::string_view dirPath, bool make) const;
  void OpenHomePlace(TPlace& p, bool make) const;
  void OpenTopPlace(TPlace& p, int dirFd, std::string_view dirPath, bool make) const;
  // True when the shared trash under `topFd` is usable and now open in `p`; else `p` holds
  // nothing of it.
  bool OpenSharedPlace(TPlace& p, int topFd, mode_t topMode, const std::string& topPrefix,
                       const std::string& uid, bool make) const;
  void Refuse(std::string dir, TTrashRefusal reason, TSysError error = {});

  std::string homeTrash_;
  std::function<TDateTime()> now_;
  std::function<bool(int)> isNetwork_;
  std::vector<std::unique_ptr<TPlace>> places_;
  std::vector<TRefusedTrash> refused_;
  // The file systems Tidy has met.
  std::vector<dev_t> tidied_;
};

}  // namespace tarvel
