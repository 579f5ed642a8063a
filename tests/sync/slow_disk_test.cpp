// A copy onto a slow removable disk: the figures follow what the disk holds, not the cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "platform/write_pacer.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/support/temp_dir.h"
#include "tests/support/throttled_disk.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

constexpr int64_t kMiB = 1 << 20;

// At every piece, and when the flush starts, how much the update has written that the disk
// has not been handed yet.
class CacheWatch : public IUpdateObserver {
 public:
  CacheWatch(const test::ThrottledDisk& disk, int64_t base) : disk_(disk), base_(base) {}
  void Planned(int, int64_t) override {}
  void FileDone(int64_t) override {}
  void Progress(int64_t bytes) override {
    done_ += bytes;
    AtPiece.push_back(Behind());
  }
  void Flushing() override { AtFlush = Behind(); }

  std::vector<int64_t> AtPiece;
  int64_t AtFlush = -1;

 private:
  int64_t Behind() const { return done_ - (disk_.BytesWritten() - base_); }
  const test::ThrottledDisk& disk_;
  const int64_t base_;
  int64_t done_ = 0;
};

// A slow disk with an empty target directory on it, and a source directory beside it.
class SlowDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = test::CannotMountSlowDisk();
    if (!why.empty()) GTEST_SKIP() << why;
    disk.emplace(tmp.Path(), 32 * kMiB, 128 * kMiB);
    ASSERT_EQ(disk->Error(), "");
    tgt = disk->Path() + "/tgt";
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
    clock.Set(45000.5);
  }

  // Updates the target, heard by `watch`, once the source's files are on the disk.
  bool Update() {
    sync();
    watch.emplace(*disk, disk->BytesWritten());
    return UpdateDirPair(TDirInfo(src, tgt), test::MakeTimeEnv(clock), nullptr, &*watch);
  }

  test::TempDir tmp;
  std::optional<test::ThrottledDisk> disk;
  std::string src = tmp / "src";
  std::string tgt;
  test::ManualClock clock;
  std::optional<CacheWatch> watch;
};

// 40 MiB at 32 MiB a second: the whole file fits in the cache at once, so without write-back
// as it goes the disk would have nothing when the copy says it is done, and the flush would
// take the whole time.
TEST_F(SlowDiskTest, WriteBackKeepsUpAndTheFlushFindsLittleLeft) {
  const int64_t size = 40 * kMiB;
  std::string data(static_cast<size_t>(size), 'd');
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(i / 4096);
  test::WriteFile(src + "/big.bin", data);
  Update();

  ASSERT_EQ(watch->AtPiece.size(), static_cast<size_t>(size / TCopier::kPiece));
  for (size_t i = 0; i < watch->AtPiece.size(); ++i) {
    EXPECT_LE(watch->AtPiece[i], TWritePacer::kCacheBound) << "piece " << i;
  }
  EXPECT_LE(watch->AtFlush, TWritePacer::kCacheBound);
  EXPECT_EQ(test::ReadFile(tgt + "/big.bin"), data);
}

// Many small files: they are not handed over one by one but flushed together beside the
// copying, and the copying waits for that flush wherever the disk falls behind by the bound.
TEST_F(SlowDiskTest, SmallFilesStayWithinTheBoundWhileTheirFlushRunsBeside) {
  const int kFiles = 40;
  std::string data(static_cast<size_t>(kMiB), 's');
  for (int i = 0; i < kFiles; ++i) {
    data[0] = static_cast<char>('a' + i % 26);
    test::WriteFile(src + "/f" + std::to_string(i), data);
  }
  EXPECT_TRUE(Update());

  ASSERT_EQ(watch->AtPiece.size(), static_cast<size_t>(kFiles));  // one piece a file
  for (size_t i = 0; i < watch->AtPiece.size(); ++i) {
    EXPECT_LE(watch->AtPiece[i], TWritePacer::kCacheBound) << "file " << i;
  }
  EXPECT_LE(watch->AtFlush, TWritePacer::kCacheBound);
  for (int i = 0; i < kFiles; ++i) {
    data[0] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(test::ReadFile(tgt + "/f" + std::to_string(i)), data) << i;
  }
}

}  // namespace
}  // namespace tarvel
