// The pacing of write-back against a model of the cache: every byte a test writes waits there
// until one of the pacer's calls puts it on the disk, a sync_file_range() that waits the bytes of
// its range, a syncfs() everything written before it began. The model answers those calls in
// place of the system, so nothing depends on how fast a disk is.
#include "platform/write_pacer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys_calls.h"

namespace tarvel {
namespace {

constexpr int64_t kMiB = 1 << 20;

class CacheModel {
 public:
  CacheModel() { active_ = this; }
  ~CacheModel() {
    for (const File& f : files_) {
      if (f.fd >= 0) close(f.fd);
    }
    active_ = nullptr;
  }
  CacheModel(const CacheModel&) = delete;
  CacheModel& operator=(const CacheModel&) = delete;

  // A file opened to be written: a descriptor of its own, which the pacer's calls name.
  int Open() {
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const std::lock_guard<std::mutex> lock(mutex_);
    files_.push_back({fd, 0, 0});
    return fd;
  }
  void Close(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    FileOf(fd).fd = -1;
    close(fd);
  }
  void Wrote(int fd, int64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    FileOf(fd).written += bytes;
  }

  // Written, over all files, and not known to be on the disk.
  int64_t Waiting() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    int64_t waiting = 0;
    for (const File& f : files_) waiting += f.written - f.onDisk;
    return waiting;
  }
  struct Flushes {
    int begun = 0;
    int ended = 0;
    int besideCaller = 0;  // begun on another thread than the test's
    int rangesWaited = 0;
  };
  Flushes Seen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  struct File {
    int fd;  // -1 once closed
    int64_t written;
    int64_t onDisk;  // from the start of the file, where the waits went in order
  };

  File& FileOf(int fd) {
    const auto open =
        std::find_if(files_.begin(), files_.end(), [fd](const File& f) { return f.fd == fd; });
    if (open != files_.end()) return *open;
    ADD_FAILURE() << "descriptor " << fd << " is no file of the test";
    stray_ = {fd, 0, 0};
    return stray_;
  }

  static int Syncfs(int) {
    CacheModel& m = *active_;
    std::vector<int64_t> before;
    {
      const std::lock_guard<std::mutex> lock(m.mutex_);
      ++m.seen_.begun;
      if (std::this_thread::get_id() != m.caller_) ++m.seen_.besideCaller;
      for (const File& f : m.files_) before.push_back(f.written);
    }
    const std::lock_guard<std::mutex> lock(m.mutex_);
    for (size_t i = 0; i < before.size(); ++i) {
      m.files_[i].onDisk = std::max(m.files_[i].onDisk, before[i]);
    }
    ++m.seen_.ended;
    return 0;
  }

  // A range handed to the disk is not on it until a call waits for it.
  static int SyncFileRange(int fd, off64_t offset, off64_t count, unsigned flags) {
    if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) == 0) return 0;
    CacheModel& m = *active_;
    const std::lock_guard<std::mutex> lock(m.mutex_);
    ++m.seen_.rangesWaited;
    File& f = m.FileOf(fd);
    if (offset <= f.onDisk) f.onDisk = std::max(f.onDisk, std::min(f.written, offset + count));
    return 0;
  }

  static sys::TSysCalls Table() {
    sys::TSysCalls table = sys::RealCalls();
    table.Syncfs = Syncfs;
    table.SyncFileRange = SyncFileRange;
    return table;
  }

  static CacheModel* active_;
  const std::thread::id caller_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::vector<File> files_;
  File stray_{-1, 0, 0};
  Flushes seen_;
  const sys::TSysCalls table_ = Table();
  const sys::TScopedSysCalls scope_{table_};
};

CacheModel* CacheModel::active_ = nullptr;

// Files of `count` times `size` bytes, each written `transfer` bytes at a time at most.
struct Files {
  int count;
  int64_t size;
  int64_t transfer;
};

// Small and large files, alone and after one another, in whole pieces and in short transfers:
// at no moment does more than the bound wait in the cache, and a run of small files starts its
// flush beside the copying, not on the copying thread, once enough of them waits. A run too small
// to need any of it is not held up by a single wait.
TEST(WritePacerTest, TheCacheNeverHoldsMoreThanTheBound) {
  const int64_t kPiece = TWritePacer::kPiece;
  const int64_t kOddSize = 3 * kMiB + 5;
  const struct {
    const char* what;
    std::vector<Files> files;
    bool quiet;       // small enough that nothing is flushed or waited for
    bool smallFirst;  // begins with small files: their flush runs beside the copying
  } cases[] = {
      // Every transfer divides a piece, as the copier's do: the bound is kept at whole pieces.
      {"small files of less than the flush ahead in all",
       {{3, (TWritePacer::kFlushAhead - 1) / 3, kPiece}},
       true,
       true},
      {"small files far past the bound", {{40, kMiB, kMiB}}, false, true},
      {"small files of odd sizes", {{30, kOddSize, kOddSize}}, false, true},
      {"small files, then a large one", {{11, kMiB, kMiB}, {1, 41 * kMiB, kMiB}}, false, true},
      {"a large file in whole pieces, then small files",
       {{1, 41 * kMiB, kPiece}, {20, kMiB, kMiB}},
       false,
       false},
      {"large files in short transfers", {{2, 30 * kMiB + 7, 256 << 10}}, false, false},
      {"large and small files in turn",
       {{1, 20 * kMiB, kMiB}, {6, kOddSize, kOddSize}, {1, 20 * kMiB, kMiB}, {6, kMiB, kMiB}},
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CacheModel cache;
    TWritePacer pacer;
    int file = 0;
    for (const Files& run : c.files) {
      for (int i = 0; i < run.count; ++i, ++file) {
        TWritePacer::TFile out{cache.Open()};
        for (int64_t left = run.size; left > 0;) {
          const int64_t bytes = std::min(left, run.transfer);
          cache.Wrote(out.Fd, bytes);
          ASSERT_LE(cache.Waiting(), TWritePacer::kCacheBound)
              << "file " << file << " at " << out.Done + bytes;
          pacer.Written(out, bytes);
          left -= bytes;
        }
        pacer.Finished(out);
        cache.Close(out.Fd);
      }
    }
    pacer.AwaitFlush();
    const CacheModel::Flushes seen = cache.Seen();
    EXPECT_EQ(seen.ended, seen.begun) << "a flush still under way";
    if (c.quiet) {
      EXPECT_EQ(seen.begun, 0);
      EXPECT_EQ(seen.rangesWaited, 0);
    }
    if (c.smallFirst && !c.quiet) {
      EXPECT_GE(seen.besideCaller, 1);
    }
  }
}

}  // namespace
}  // namespace tarvel
