#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

namespace tarvel {

// The desktop trash, laid out the way every file manager reads it: a trash directory holds
// files/ with the trashed files and info/ with one "<name>.trashinfo" per file, giving its
// original path and when it was trashed, so that the file manager lists it and can restore it.
// A file goes to the trash of its own file system, never across one:
// - the home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash without it), for a file on the
//   file system that holds the home trash;
// - otherwise, at the top of the file's file system ($topdir), $topdir/.Trash/$uid when
//   $topdir/.Trash is a shared trash (a real directory with the sticky bit), else
//   $topdir/.Trash-$uid, made 0700 when missing.

// Where a trashed file went.
struct TTrashedFile {
  std::string FilesPath;  // the file itself, in files/
  std::string InfoPath;   // its .trashinfo, in info/
};

// The home trash directory the environment names; empty when it names none (no absolute
// $XDG_DATA_HOME and no absolute $HOME).
std::string HomeTrashDir();

// A path as a .trashinfo's "Path=" holds it: every byte other than a letter, a digit, "/" and
// one of -_.!~*'() as "%" and two upper-case hex digits.
std::string EncodeTrashPath(std::string_view path);

// A local time as a .trashinfo's "DeletionDate=" holds it: YYYY-MM-DDThh:mm:ss.
std::string TrashDate(TDateTime when);

// Puts files in the trash. The trash directory of each file system is found (and made, when
// missing) at the first file put there, then kept for the object's life, so one object serves
// one run of work. Functions return 0 or an errno value; nothing is ever overwritten.
class TTrash {
 public:
  // `homeTrash`: HomeTrashDir(), or empty for none; `now`: the local time for DeletionDate.
  TTrash(std::string homeTrash, std::function<TDateTime()> now);
  ~TTrash();
  TTrash(const TTrash&) = delete;
  TTrash& operator=(const TTrash&) = delete;

  // Moves the entry `name` of the open directory `dirFd`, whose path is `dirPath`, into the
  // trash. Its .trashinfo is made first, under a name no file of the trash has (the entry's
  // name, else with ".2", ".3", ... before its extension), and is on the disk before the entry
  // moves; a failure removes it again and leaves the entry where it was.
  int Put(int dirFd, std::string_view dirPath, std::string_view name, TTrashedFile* placed);

  // Moves a file Put placed back to the entry `name` of `dirFd` and removes its .trashinfo.
  // Fails rather than overwrite an entry of that name.
  int TakeBack(const TTrashedFile& file, int dirFd, std::string_view name);

 private:
  struct TPlace;
  TPlace& PlaceFor(int dirFd, std::string_view dirPath);

  std::string homeTrash_;
  std::function<TDateTime()> now_;
  std::vector<std::unique_ptr<TPlace>> places_;
};

}  // namespace tarvel
