#pragma once

#include <cstdint>

#include "platform/background_flush.h"

namespace tarvel {

// Paces the write-back of the files a run of copies writes into one file system, so that no
// more than kCacheBound of it is ever only in the cache: whoever counts the bytes written then
// follows the disk, and the flush at the end is short. A large file's data is handed to the disk
// piece by piece (kPiece) as it is written, and the older half of it waited for when needed;
// smaller files count together, and are flushed on a thread of their own (TBackgroundFlush) from
// kFlushAhead of them on, while the copying goes on. Nothing it does says whether the data got
// to the disk: only the caller's own flush at the end can.
class TWritePacer {
 public:
  static constexpr int64_t kPiece = 4 << 20;
  static constexpr int64_t kCacheBound = 16 << 20;
  static constexpr int64_t kFlushAhead = kCacheBound / 4;

  // One file as it is written: how far, how much of it handed to the disk, and how much known
  // to be on it.
  struct TFile {
    int Fd;
    int64_t Done = 0;
    int64_t HandedOver = 0;
    int64_t Waited = 0;
  };

  // `bytes` more of `file` are written, at most kPiece at a time. Once a whole piece is written
  // it is handed to the disk, and before the next one could take the cache past the bound, older
  // data is waited for, the earlier files' first; transfers that do not add up to whole pieces
  // can overrun the bound by less than one.
  void Written(TFile& file, int64_t bytes);
  // `file` is written to its end: what of it was not waited for counts with the earlier files'.
  void Finished(const TFile& file);
  // Returns once the flush the pacer started, if any, has ended: before the caller's own.
  void AwaitFlush();

 private:
  // Leaves at most `limit` of what earlier files wrote only in the cache: waits for the
  // background flush, and where that is not enough, flushes the file system of `fd`.
  void WaitForEarlier(int fd, int64_t limit);
  // Counts what the background flush covered as on the disk once it has ended; with `wait`,
  // waits for it to end.
  void TakeFlushed(bool wait);

  // Bytes earlier files left that may not be on the disk yet; of them, `flushing_` are being
  // flushed by flush_.
  int64_t unwaited_ = 0;
  int64_t flushing_ = 0;
  TBackgroundFlush flush_;
};

}  // namespace tarvel
