#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/sys_error.h"
#include "platform/write_pacer.h"

namespace tarvel {

// What a copy knows of its source before opening it, from the directory listing, so the source
// is not examined twice.
struct TCopySource {
  int DirFd;         // the source directory, open
  const char* Name;  // the entry's name in it
  uint32_t Mode;     // st_mode of the entry itself (links not followed)
  int64_t Size;
  timespec MTime;
};

// Why a copy did not happen, where no errno value says it.
enum class TCopyRefusal : uint8_t {
  kNone,
  kSymbolicLink,    // a link is not followed
  kNotRegularFile,  // a FIFO, a device, a socket
  kSourceChanged,   // the source changed while it was being copied
};

// How a copy ended: Error is the system's failure; Refusal says why where there is none;
// PutAside is set when the failing step was putting the old file aside (IPutAside), Error then
// says why.
struct TCopyStatus {
  TSysError Error;
  TCopyRefusal Refusal = TCopyRefusal::kNone;
  bool PutAside = false;

  bool Ok() const { return Error.Ok() && Refusal == TCopyRefusal::kNone; }
};

// Moves the file a replacement takes the place of out of its name, once the replacement is
// whole in its temporary and just before it is renamed into place, so that at every moment the
// old version is under its name or wherever it was put, and the new one in its temporary or in
// place.
class IPutAside {
 public:
  virtual ~IPutAside() = default;
  // Why the old file stays where it is, if it does (the copy then fails and the temporary
  // goes).
  virtual TSysError PutAside() = 0;
  // The replacement could not be renamed into place after all: the old file goes back.
  virtual void PutBack() = 0;
};

// Where a copy goes. Everything the copy makes, renames, removes or sets goes through DirFd,
// never a path, so a directory swapped for a link meanwhile cannot lead the copy outside.
struct TCopyTarget {
  int DirFd;         // the target directory, open
  const char* Name;  // the file's name in it
  bool Replaces;     // an entry of that name was listed and is to be replaced
  // When given (only with Replaces), the old file is put aside rather than renamed over.
  IPutAside* Aside = nullptr;
  // With Replaces: st_mode of the file replaced, whose bits the copy keeps where the source's
  // mean nothing (TCopier::SourceModesMeanNothing).
  uint32_t ReplacedMode = 0;
};

// Hears how a copy goes, between the pieces it is made in, and may stop it.
class ICopyProgress {
 public:
  virtual ~ICopyProgress() = default;
  // `bytes` more of the file are written. False abandons the copy: the call ends with
  // ECANCELED (of the write) and leaves the target as it was before the copy.
  virtual bool Piece(int64_t bytes) = 0;
};

// State kept across the copies of one update: what the file systems turned out not to offer is
// not asked again, and the fallback buffer is allocated once.
class TCopier {
 public:
  TCopier();
  ~TCopier();
  TCopier(const TCopier&) = delete;
  TCopier& operator=(const TCopier&) = delete;

  // Puts a copy of the regular file `source` at `target`, with its bits and time; the new file
  // appears whole or not at all, so a failed or killed copy leaves the old target as it was.
  // - A link is not followed; a FIFO or device in the file's place since the listing is refused
  //   (kNotRegularFile) before a byte is written.
  // - A replacement goes through an exclusive temporary beside it (TAtomicFile::kTempPrefix),
  //   renamed over it; a new file is unnamed (O_TMPFILE) where it can be, and never goes over an
  //   entry of its name that turned up since the listing (EEXIST).
  // - A source that changes while copied (size, times, length read) is refused (kSourceChanged).
  // - Bits are best effort; the time is set once the file is in place, and a failure of that
  //   last step fails the copy though the file stays.
  // - Nothing is flushed: that is the caller's one pass. The write-back is paced (TWritePacer)
  //   and `progress` hears each piece (kPiece).
  // One copier serves the copies of one update into one file system.
  TCopyStatus Copy(const TCopySource& source, const TCopyTarget& target,
                   ICopyProgress* progress = nullptr);

  // Returns once the flush the copier started, if any, has ended: before the caller's own.
  void AwaitFlush();

  // The sources lie on a file system whose permission bits say nothing (fs_modes.h): a new file
  // then gets 0666 under the creation mask, and a replaced one keeps the bits it had, rather
  // than the source's. Otherwise the source's bits are copied, never set-user-ID or
  // set-group-ID.
  void SourceModesMeanNothing() { sourceModes_ = false; }

  // What `progress` hears at most at a time: the pacer's piece.
  static constexpr int64_t kPiece = TWritePacer::kPiece;

 private:
  // `opened`: the source as it was when opened, which the copy must still match at its end.
  TCopyStatus CopyThroughTemp(int in, const struct stat& opened, const TCopySource& source,
                              const TCopyTarget& target, ICopyProgress* progress);
  // Nothing when the file system has no unnamed files, or the name could not be given by the
  // descriptor, and the copy is to go the other way; else how it ended.
  std::optional<TCopyStatus> CopyUnnamed(int in, const struct stat& opened,
                                         const TCopySource& source, const TCopyTarget& target,
                                         ICopyProgress* progress);
  // The bits a new file is made with, before the creation mask.
  mode_t NewFileMode(const TCopySource& source) const;
  // True when the time was set on the open file.
  bool FinishFile(int out, const TCopySource& source, const TCopyTarget& target);
  // Sets the time once more by name, where the open file's may not have held; `timeSet`:
  // FinishFile's answer.
  TSysError SetTimeInPlace(const TCopySource& source, const TCopyTarget& target, bool timeSet);
  TSysError LinkUnnamed(int fd, const TCopyTarget& target);
  // Where one file's copy stands.
  struct TPieces {
    TWritePacer::TFile Out;
    ICopyProgress* Progress;
  };
  // Copies to the end of the source; the status says whether the source stayed as `opened`.
  TCopyStatus CopyData(int in, const struct stat& opened, int out, ICopyProgress* progress);
  TSysError CopyToEnd(int in, TPieces& pieces);
  // The in-kernel ways, each to the end of the source; nothing when the way is not to be had
  // here (or gave no data at all), and the next way goes on from where it stopped.
  std::optional<TSysError> CopyByRange(int in, TPieces& pieces);
  std::optional<TSysError> CopyBySendfile(int in, TPieces& pieces);
  TSysError CopyByReadWrite(int in, TPieces& pieces);
  // After each transfer: the write-back, the progress; ECANCELED when stopped.
  TSysError Written(TPieces& pieces, int64_t bytes);

  TWritePacer pacer_;
  // Whether the target's file system keeps the time given to the open file; asked once.
  std::optional<bool> timesHold_;
  // Whether the sources' permission bits are to be copied.
  bool sourceModes_ = true;

  bool noCopyRange_ = false;
  bool noSendfile_ = false;
  bool noUnnamed_ = false;
  bool linkThroughProc_ = false;
  TNoReplaceWays noReplace_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace tarvel
