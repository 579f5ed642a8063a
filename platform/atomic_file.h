#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

#include "platform/sys_error.h"
#include "platform/temp_name.h"
#include "platform/unique_fd.h"

namespace tarvel {

// What a file system turned out not to offer for giving a new file its name without ever
// going over an existing entry, kept by the caller across files so that it is not asked again.
struct TNoReplaceWays {
  bool NoRenameFlag = false;  // renameat2(RENAME_NOREPLACE): FUSE drivers answer EINVAL
  bool NoLink = false;        // hard links: FAT and exFAT have none
};

// A file that replaces `target` whole or not at all. Open() creates a temporary file beside
// the target, exclusively, so it can never clobber a user's file; Commit() puts it in place with
// rename(); a temporary that is neither committed nor kept is removed by the destructor.
// Functions return the failure, if any.
class TAtomicFile {
 public:
  // Every temporary file's name has the shape of temp_name.h, so a leftover of a killed process
  // can be recognised and removed.
  static constexpr std::string_view kTempPrefix = tarvel::kTempPrefix;

  TAtomicFile() = default;
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Creates the temporary file in the target's directory with the given permission bits.
  TSysError Open(const std::string& target, unsigned mode = 0644);
  // The same for the file `name` of the open directory `dirFd`: the temporary's creation, the
  // rename and the removal all go through `dirFd`, never a path, so a directory swapped for a
  // link meanwhile cannot lead them elsewhere. `dirFd` must stay open until the end.
  TSysError OpenAt(int dirFd, std::string_view name, unsigned mode = 0644);
  int Fd() const { return fd_.Get(); }
  // A path with Open(), a name in the directory with OpenAt().
  const std::string& TempPath() const { return temp_; }

  // Writes all of `data`, retrying short writes.
  TSysError WriteAll(std::string_view data);

  // fsync()s when `flush` is set, closes, and renames over the target (then fsyncs its
  // directory, best effort). On failure the target is untouched and the temporary removed; on
  // success the new file is in place.
  TSysError Commit(bool flush);

  // As Commit(), for a file that is to be new: never goes over an entry of the target's name,
  // whatever it is, and fails with EEXIST for one. It takes renameat2(RENAME_NOREPLACE); where the
  // file system lacks the flag, a hard link and the removal of the temporary; where it has
  // neither (FAT and exFAT over FUSE), a look for the name just before the rename, which only an
  // entry made in between can escape. `ways` records what was found missing.
  TSysError CommitNew(bool flush, TNoReplaceWays& ways);

  // Closes and removes the temporary file.
  void Abort();

  static bool IsTempName(std::string_view name) { return tarvel::IsTempName(name); }

 private:
  // Flushes as asked and closes.
  TSysError Close(bool flush);
  TSysError OpenIn(int dirFd, std::string_view dir, std::string_view base, std::string target,
                   unsigned mode);
  // Commit() without `ways`, CommitNew() with them.
  TSysError CommitAs(bool flush, TNoReplaceWays* ways);
  TSysError PlaceNew(TNoReplaceWays& ways);
  // Removes the temporary and forgets it.
  void RemoveTemp();
  void FlushDirectory();

  int dirFd_ = AT_FDCWD;  // what target_ and temp_ are relative to
  std::string target_;
  std::string temp_;
  TUniqueFd fd_;
};

}  // namespace tarvel
