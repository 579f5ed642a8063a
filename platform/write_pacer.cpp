#include "platform/write_pacer.h"

#include <fcntl.h>

#include "platform/sys_calls.h"

namespace tarvel {

void TWritePacer::AwaitFlush() {
  TakeFlushed(true);
}

void TWritePacer::TakeFlushed(bool wait) {
  if (flushing_ == 0) return;
  if (wait) {
    flush_.Wait();
  } else if (!flush_.Done()) {
    return;
  }
  unwaited_ -= flushing_;
  flushing_ = 0;
}

void TWritePacer::WaitForEarlier(int fd, int64_t limit) {
  TakeFlushed(unwaited_ > limit);
  if (unwaited_ > limit) {
    sys::Calls().Syncfs(fd);  // all at once
    unwaited_ = 0;
  }
}

void TWritePacer::Written(TFile& file, int64_t bytes) {
  file.Done += bytes;
  if (file.Done - file.HandedOver < kPiece) return;
  // Hints only: where the file system has no use for them, nothing is lost, and the flush at
  // the end still decides.
  const sys::TSysCalls& sys = sys::Calls();
  sys.SyncFileRange(file.Fd, file.HandedOver, file.Done - file.HandedOver, SYNC_FILE_RANGE_WRITE);
  file.HandedOver = file.Done;
  // Before the next piece could take the cache past the bound.
  if (unwaited_ + file.Done - file.Waited > kCacheBound - kPiece) {
    WaitForEarlier(file.Fd, 0);
    if (file.Done - file.Waited > kCacheBound - kPiece) {
      // Half the bound at a time, so the disk always has the newer half to write meanwhile.
      const int64_t upTo = file.Done - kCacheBound / 2;
      sys.SyncFileRange(
          file.Fd, file.Waited, upTo - file.Waited,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      file.Waited = upTo;
    }
  }
}

void TWritePacer::Finished(const TFile& file) {
  // Small files are not handed over one by one: the kernel writes them out in larger runs than
  // single files would give. They count towards the bound all the same.
  unwaited_ += file.Done - file.Waited;
  WaitForEarlier(file.Fd, kCacheBound - kPiece);
  if (flushing_ == 0 && unwaited_ >= kFlushAhead) {
    // It covers at least what was written before it started.
    flushing_ = unwaited_;
    flush_.Start(file.Fd);
  }
}

}  // namespace tarvel
