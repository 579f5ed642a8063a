#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/temp_name.h"
#include "platform/write_pacer.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/recording_observer.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::FixedZone;
using test::PutFile;
using test::RecordingObserver;

class UpdateObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(src.c_str(), 0755);
    mkdir(tgt.c_str(), 0755);
    ASSERT_TRUE(PutFile(src + "/replaced", std::string(20, 'r'), kNew));
    ASSERT_TRUE(PutFile(tgt + "/replaced", "old", kOld));
    ASSERT_TRUE(PutFile(src + "/same", std::string(7, 's'), kOld));
    ASSERT_TRUE(PutFile(tgt + "/same", "same", kOld));
    ASSERT_TRUE(PutFile(src + "/added", std::string(10, 'a'), kNew));
  }

  FixedZone zone;
  const time_t kOld = FixedZone::Local(2023, 1, 10, 8, 0, 0);
  const time_t kNew = FixedZone::Local(2023, 6, 10, 8, 0, 0);
  test::TempDir tmp;
  std::string src = tmp / "src";
  std::string tgt = tmp / "tgt";
  test::ManualClock clock;
  TTimeEnv env = test::MakeTimeEnv(clock);
  RecordingObserver observer;
};

// Only the files that are put into the target count, in the order they are copied, and a file
// that fails is done all the same, so the figures always reach the planned total.
TEST_F(UpdateObserverTest, HearsThePlanThenEachFileInCopyOrder) {
  // The directories themselves are listed as "." and ".."; keep them equally old.
  for (const std::string& d : {src, tgt}) ASSERT_TRUE(test::SetMTime(d, kOld));
  ASSERT_TRUE(PutFile(tgt + "/locked", "old", kOld, 0444));
  ASSERT_TRUE(PutFile(src + "/locked", "newer but refused", kNew));
  EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt), env, nullptr, &observer));
  EXPECT_EQ(observer.Heard, (std::vector<std::string>{"plan 2 30", "done 20", "done 10"}));
}

// The source's newer stamp file goes into place last, with the stamp; it is done all the same.
TEST_F(UpdateObserverTest, TheStampFileCountsLikeAnyOther) {
  ASSERT_TRUE(PutFile(src + "/Tarvel.ini", "[DirInfo]\r\nCopyedFrom=elsewhere\r\n", kNew));
  ASSERT_TRUE(PutFile(tgt + "/Tarvel.ini", "[DirInfo]\r\n", kOld));
  UpdateDirPair(TDirInfo(src, tgt), env, nullptr, &observer);
  ASSERT_FALSE(observer.Heard.empty());
  int done = 0;
  for (const std::string& h : observer.Heard) done += h.starts_with("done ") ? 1 : 0;
  EXPECT_EQ(
      observer.Heard[0],
      "plan " + std::to_string(done) + " " +
          std::to_string(20 + 10 + std::string("[DirInfo]\r\nCopyedFrom=elsewhere\r\n").size()));
}

TEST_F(UpdateObserverTest, FailedCopiesAreDoneToo) {
  for (const char* name : {"replaced", "same"}) ASSERT_EQ(unlink((tgt + "/" + name).c_str()), 0);
  std::vector<TUpdateFailure> failures;
  {
    // No file can be made, nor can the stamp be written.
    test::SysFaults faults;
    faults.Fail(test::Call::kOpenCreate, EACCES);
    faults.Fail(test::Call::kOpenTmpFile, EACCES);
    EXPECT_THROW(UpdateDirPair(TDirInfo(src, tgt), env, &failures, &observer), EIniWriteError);
  }
  // An empty target: every source file is new, and every copy fails.
  ASSERT_EQ(observer.Heard.size(), 4u);
  EXPECT_EQ(observer.Heard[0], "plan 3 37");
  EXPECT_EQ(failures.size(), 3u);
}

constexpr int64_t kMiB = 1 << 20;

// Hears the pieces and the flush too, and stops the update when `stopWhen` first says so.
class PieceObserver : public IUpdateObserver {
 public:
  void Planned(int files, int64_t bytes) override {
    Heard.push_back("plan " + std::to_string(files) + " " + std::to_string(bytes));
  }
  void FileDone(int64_t bytes) override {
    ++filesDone;
    Heard.push_back("done " + std::to_string(bytes));
  }
  void Progress(int64_t bytes) override {
    written += bytes;
    Heard.push_back("piece " + std::to_string(bytes));
  }
  void Flushing() override { Heard.push_back("flush"); }
  bool StopRequested() override {
    if (!stopping && stopWhen && stopWhen(*this)) {
      stopping = true;
      Heard.push_back("stop");
    }
    return stopping;
  }
  std::function<bool(const PieceObserver&)> stopWhen;
  std::vector<std::string> Heard;
  int filesDone = 0;
  int64_t written = 0;
  bool stopping = false;
};

std::vector<std::string> Repeat(const std::string& line, int times) {
  return std::vector<std::string>(times, line);
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class PieceTest : public UpdateObserverTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UpdateObserverTest::SetUp());
    std::filesystem::remove(src + "/replaced");
    std::filesystem::remove(tgt + "/replaced");
    std::filesystem::remove(src + "/added");
  }
};

// A large file is heard piece by piece, as the kernel's copy hands them over, every piece is
// handed to the disk at once, and the copier waits for older data so that no more than the
// bound is ever only in the cache. The pieces are driven by how much each copy call passes.
TEST_F(PieceTest, LargeFileIsHeardInPiecesAndWrittenBackAsItGoes) {
  struct Case {
    int64_t size;
    std::size_t callLimit;  // what one copy_file_range passes at most; 0: no limit
    std::vector<std::string> pieces;
  };
  const std::string mib = "piece " + std::to_string(kMiB);
  const std::string piece = "piece " + std::to_string(TCopier::kPiece);
  const Case cases[] = {
      {10 * kMiB, kMiB, Repeat(mib, 10)},
      {10 * kMiB + 5, 0, Join({Repeat(piece, 2), {"piece " + std::to_string(2 * kMiB + 5)}})},
      {41 * kMiB, 0, Join({Repeat(piece, 10), {"piece " + std::to_string(kMiB)}})},
      {100, 0, {"piece 100"}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string tgtFile = tgt + "/big.bin";
    std::filesystem::remove(tgtFile);
    std::string data(static_cast<size_t>(c.size), '\0');
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>('a' + i / 4096 % 26);
    ASSERT_TRUE(PutFile(src + "/big.bin", data, kNew));
    PieceObserver heard;
    test::SysFaults faults;
    if (c.callLimit != 0) faults.ShortWrites(c.callLimit);
    UpdateDirPair(TDirInfo(src, tgt), env, nullptr, &heard);
    EXPECT_EQ(heard.Heard, Join({{"plan 1 " + std::to_string(c.size)},
                                 c.pieces,
                                 {"done " + std::to_string(c.size), "flush"}}));
    EXPECT_EQ(test::ReadFile(tgtFile), data);

    // Handed over in order and without gaps, whole pieces only; waited for in order, and
    // never more than the bound written beyond what was waited for.
    int64_t handedOver = 0;
    int64_t waited = 0;
    for (const test::SysFaults::Range& r : faults.Ranges()) {
      if (r.Flags == SYNC_FILE_RANGE_WRITE) {
        EXPECT_EQ(r.Offset, handedOver);
        EXPECT_GE(r.Count, TCopier::kPiece);
        handedOver += r.Count;
      } else {
        EXPECT_EQ(r.Flags, unsigned{SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                    SYNC_FILE_RANGE_WAIT_AFTER});
        EXPECT_EQ(r.Offset, waited);
        waited += r.Count;
        EXPECT_LE(waited, handedOver);
      }
      EXPECT_LE(handedOver - waited, TWritePacer::kCacheBound);
    }
    EXPECT_EQ(handedOver, c.size / TCopier::kPiece * TCopier::kPiece);
    EXPECT_GE(waited, c.size - TWritePacer::kCacheBound - TCopier::kPiece);
  }
}

// Small files are not handed over one by one, but the bound holds over all of them: once
// more than it is written, the file system is flushed before the copying goes on.
TEST_F(PieceTest, ManySmallFilesAreFlushedWhenTheBoundIsReached) {
  const int kFiles = 40;
  const std::string data(kMiB, 'x');
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(PutFile(src + "/f" + std::to_string(i), data, kNew));
  test::SysFaults faults;
  UpdateDirPair(TDirInfo(src, tgt), env);
  EXPECT_TRUE(faults.Ranges().empty());
  int placedSinceFlush = 0;
  int flushes = 0;
  for (const std::string& step : faults.Order()) {
    if (step == "syncfs") {
      ++flushes;
      placedSinceFlush = 0;
    } else if (step.starts_with("place ") && step.find("/f") != std::string::npos) {
      ++placedSinceFlush;
      EXPECT_LE(placedSinceFlush * kMiB, TWritePacer::kCacheBound + kMiB);
    }
  }
  EXPECT_GE(flushes, kFiles * kMiB / (TWritePacer::kCacheBound + kMiB));
}

// Counts the files done, for a flush held up on its own thread; `onDone` hears each count on
// the update's thread.
class DoneGate : public IUpdateObserver {
 public:
  void Planned(int, int64_t) override {}
  void FileDone(int64_t) override {
    int done = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done = ++done_;
      changed_.notify_all();
    }
    if (onDone) onDone(done);
  }
  // Waits until `total` files are done; false when that never came.
  bool AwaitDone(int total) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only a bound on a failing test: where the copying waits for the flush, it never comes.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_ >= total; });
  }
  std::function<void(int)> onDone;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int done_ = 0;
};

// Files of 1 MiB: the background flush starts within the fourth (kFlushAhead) and the copying
// would wait for it only past the twelfth (the bound), so holding the flush until the seventh is
// done leaves two files at least to be copied meanwhile, however the threads run.
constexpr int kHeldUntil = TWritePacer::kFlushAhead / kMiB + 3;
static_assert(kHeldUntil < (TWritePacer::kCacheBound - TCopier::kPiece) / kMiB);

// The flush of earlier small files runs beside the copying: held up on its own thread until two
// more files are done, it holds nothing else up, and it ends before the update's own flush.
TEST_F(PieceTest, SmallFilesAreCopiedOnWhileTheEarlierOnesAreFlushed) {
  const int kFiles = 24;
  const std::string data(kMiB, 'x');
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(PutFile(src + "/f" + std::to_string(i), data, kNew));
  DoneGate gate;
  bool cameWhileHeld = false;
  test::SysFaults faults;
  faults.BeforeSyncfs([&] { cameWhileHeld = gate.AwaitDone(kHeldUntil); });
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src, tgt), env, nullptr, &gate));
  EXPECT_TRUE(cameWhileHeld);
  // Two more files were placed before the held flush ended, and the last flush came after
  // every file.
  const std::vector<std::string>& order = faults.Order();
  const auto placesFile = [](const std::string& step) { return step.starts_with("place f"); };
  const auto firstFlush = std::find(order.begin(), order.end(), "syncfs");
  ASSERT_NE(firstFlush, order.end());
  EXPECT_GE(std::count_if(order.begin(), firstFlush, placesFile),
            TWritePacer::kFlushAhead / kMiB + 2);
  EXPECT_EQ(std::count_if(order.begin(), order.end(), placesFile), kFiles);
  EXPECT_LT(std::find(order.rbegin(), order.rend(), "syncfs"),
            std::find_if(order.rbegin(), order.rend(), placesFile));  // counted from the end
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(test::ReadFile(tgt + "/f" + std::to_string(i)), data);
}

// The source's names in the order its directory lists them, which is the order new files are
// copied in; "same" is equal on both sides and is not copied.
std::vector<std::string> CopyOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "same") names.push_back(name);
  }
  closedir(d);
  return names;
}

// What a source entry turns into around the background flush is met as at any other time. The
// flush starts within the fourth file to be copied, between its data and the check of its source,
// and is held up until the seventh file is done; a file changes once the one before it is done:
// the fourth, or the sixth while the flush runs. A change that leaves no whole copy is a failure
// with its reason, the only one named; every other file arrives; no temporary stays.
TEST_F(PieceTest, SourceEntriesChangedWhileTheFlushRunsAreMetAsEver) {
  struct Case {
    const char* name;
    int index;  // in the copy order, from 0
    // Changes the file at `path`; `faults` for a change made in the middle of its copy.
    std::function<void(const std::string& path, test::SysFaults& faults)> change;
    const char* reason;  // of its failure; nullptr when it still arrives, as it now is
  };
  const std::string outside = tmp / "outside";
  test::WriteFile(outside, "not in the pair");
  const auto append = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("more", f);
    std::fclose(f);
  };
  const Case cases[] = {
      {"a FIFO in its place", 5,
       [](const std::string& path, test::SysFaults&) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
       },
       "not a regular file"},
      {"a link in its place", 5,
       [&](const std::string& path, test::SysFaults&) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
       },
       "symbolic link, not followed"},
      {"grown before its copy", 5, [&](const std::string& path, test::SysFaults&) { append(path); },
       nullptr},
      {"grown during the copy that starts the flush", 3,
       [&](const std::string& path, test::SysFaults& faults) {
         // Its first transfer is its data, the second finds its end.
         faults.BeforeCopyRange(2, [&append, path] { append(path); });
       },
       "changed while copied"},
  };
  const int kFiles = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tgt);
    ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
    ASSERT_TRUE(PutFile(tgt + "/same", "same", kOld));
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i);
      ASSERT_TRUE(PutFile(src + "/" + name, std::string(kMiB, static_cast<char>('a' + i)), kNew));
    }
    const std::vector<std::string> order = CopyOrder(src);
    ASSERT_EQ(order.size(), static_cast<size_t>(kFiles));
    const std::string& changed = order[static_cast<size_t>(c.index)];

    DoneGate gate;
    bool cameWhileHeld = false;
    test::SysFaults faults;
    faults.BeforeSyncfs([&] { cameWhileHeld = gate.AwaitDone(kHeldUntil); });
    gate.onDone = [&](int done) {
      if (done == c.index) c.change(src + "/" + changed, faults);
    };
    std::vector<TUpdateFailure> failures;
    const bool ok = UpdateDirPair(TDirInfo(src, tgt), env, &failures, &gate);
    EXPECT_TRUE(cameWhileHeld);
    EXPECT_EQ(ok, c.reason == nullptr);
    EXPECT_EQ(test::FailureTexts(failures),
              c.reason == nullptr ? std::vector<std::string>{}
                                  : std::vector<std::string>{changed + "|copy|" + c.reason});
    for (const std::string& name : order) {
      if (name == changed && c.reason != nullptr) {
        EXPECT_FALSE(test::Exists(tgt + "/" + name)) << name;
      } else {
        EXPECT_EQ(test::ReadFile(tgt + "/" + name), test::ReadFile(src + "/" + name)) << name;
      }
    }
    for (const std::string& name : test::ListNames(tgt)) {
      EXPECT_FALSE(name.starts_with(TAtomicFile::kTempPrefix)) << name;
    }
    std::filesystem::remove(src + "/" + changed);
  }
}

// The background flush's answer is not the update's: only its own flush at the end says whether
// the files are on the disk, and when that fails, every file put in place is named.
TEST_F(PieceTest, OnlyTheLastFlushDecides) {
  const int kFiles = 6;  // one background flush, started within the fourth
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(PutFile(src + "/f" + std::to_string(i), std::string(kMiB, 'f'), kNew));
  }
  const std::vector<std::string> order = CopyOrder(src);
  for (const int failing : {1, 0}) {  // the background flush; every flush
    SCOPED_TRACE(failing);
    std::filesystem::remove_all(tgt);
    ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
    ASSERT_TRUE(PutFile(tgt + "/same", "same", kOld));
    test::SysFaults faults;
    faults.Fail(test::Call::kSyncfs, EIO, failing);
    std::vector<TUpdateFailure> failures;
    if (failing == 1) {
      EXPECT_TRUE(UpdateDirPair(TDirInfo(src, tgt), env, &failures));
      EXPECT_TRUE(failures.empty());
      EXPECT_EQ(faults.Count(test::Call::kSyncfs), 2);
      EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
    } else {
      EXPECT_THROW(UpdateDirPair(TDirInfo(src, tgt), env, &failures), ESysError);
      std::vector<std::string> expected;
      expected.reserve(order.size());
      for (const std::string& name : order) expected.push_back(name + "|flush|Input/output error");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(test::FailureTexts(failures), expected);
      EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, "");
    }
  }
}

// A stop between two files or inside one: the file under way is abandoned with its temporary,
// the old file stays as it was, nothing more is copied, what is in place stays and is
// flushed, and the stamp is not touched. With nothing in place there is no flush to wait for.
TEST_F(PieceTest, StopLeavesTheStampAndTheFileUnderWay) {
  struct Case {
    const char* name;
    std::function<bool(const PieceObserver&)> stopWhen;
    std::string replacedAfter;
  };
  const std::string oldBytes = "old version";
  const Case cases[] = {
      {"before the first file", [](const PieceObserver&) { return true; }, oldBytes},
      {"inside the replaced file",
       [](const PieceObserver& o) { return o.written >= 2 * TCopier::kPiece; }, oldBytes},
      {"between the two files", [](const PieceObserver& o) { return o.filesDone == 1; }, "new"},
      {"inside the new file",
       [](const PieceObserver& o) { return o.filesDone == 1 && o.written > 12 * kMiB; }, "new"},
  };
  const std::string big(12 * kMiB, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tgt);
    std::filesystem::create_directory(tgt);
    // A replaced file that the copy reaches first, then a new one.
    ASSERT_TRUE(PutFile(src + "/a-big.bin", big, kNew));
    ASSERT_TRUE(PutFile(tgt + "/a-big.bin", oldBytes, kOld));
    ASSERT_TRUE(PutFile(src + "/z-new.bin", big, kNew));
    ASSERT_TRUE(PutFile(tgt + "/same", "same", kOld));
    clock.Set(44000.5);
    StampDirectory(TDirInfo("/elsewhere", tgt), env);
    const std::string stampBefore = test::ReadFile(tgt + "/Tarvel.ini");
    clock.Set(45000.5);

    PieceObserver heard;
    test::SysFaults faults;
    int flushesBeforeStop = -1;  // the copier's own, when it reaches its bound
    heard.stopWhen = [&](const PieceObserver& o) {
      if (!c.stopWhen(o)) return false;
      flushesBeforeStop = faults.Count(test::Call::kSyncfs);
      return true;
    };
    std::vector<TUpdateFailure> failures;
    EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt), env, &failures, &heard));
    const bool placed = c.replacedAfter == "new";
    ASSERT_GE(flushesBeforeStop, 0);
    EXPECT_EQ(faults.Count(test::Call::kSyncfs) - flushesBeforeStop, placed ? 1 : 0);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(test::ReadFile(tgt + "/Tarvel.ini"), stampBefore);
    // No temporary, no part of the new file.
    EXPECT_EQ(test::ListNames(tgt), (std::vector<std::string>{"Tarvel.ini", "a-big.bin", "same"}));
    EXPECT_EQ(test::ReadFile(tgt + "/a-big.bin"), c.replacedAfter == "new" ? big : oldBytes);
    ASSERT_FALSE(heard.Heard.empty());
    // Once stopped, nothing more is heard but the flush of what is in place.
    const auto stop = std::find(heard.Heard.begin(), heard.Heard.end(), "stop");
    ASSERT_NE(stop, heard.Heard.end());
    const std::vector<std::string> after(stop + 1, heard.Heard.end());
    if (placed) {
      EXPECT_EQ(after, std::vector<std::string>{"flush"});
    } else {
      EXPECT_EQ(after, std::vector<std::string>{});
    }
  }
}

// The flush comes after every copy is in place, and the stamp after the flush: a stamp that
// reached the disk before the data it vouches for could outlive that data when the disk is
// pulled.
TEST_F(PieceTest, EveryCopyIsPlacedThenFlushedThenStamped) {
  ASSERT_TRUE(PutFile(src + "/replaced", std::string(20, 'r'), kNew));
  ASSERT_TRUE(PutFile(tgt + "/replaced", "old", kOld));
  ASSERT_TRUE(PutFile(src + "/added", std::string(10, 'a'), kNew));
  ASSERT_TRUE(PutFile(src + "/big.bin", std::string(6 * kMiB, 'b'), kNew));
  StampDirectory(TDirInfo("/elsewhere", tgt), env);
  test::SysFaults faults;
  UpdateDirPair(TDirInfo(src, tgt), env);

  // By name alone: a replacement is renamed by its path, a new file linked by its name.
  std::vector<std::string> order;
  for (const std::string& step : faults.Order()) {
    const size_t slash = step.rfind('/');
    order.push_back(slash == std::string::npos ? step : "place " + step.substr(slash + 1));
  }
  const auto stamp = std::find(order.begin(), order.end(), "place Tarvel.ini");
  ASSERT_NE(stamp, order.end()) << ::testing::PrintToString(order);
  const auto flush = std::find(std::make_reverse_iterator(stamp), order.rend(), "syncfs");
  ASSERT_NE(flush, order.rend()) << "no flush before the stamp: "
                                 << ::testing::PrintToString(order);
  const std::vector<std::string> placedBeforeFlush(order.begin(), flush.base() - 1);
  for (const char* name : {"replaced", "added", "big.bin"}) {
    EXPECT_NE(
        std::find(placedBeforeFlush.begin(), placedBeforeFlush.end(), std::string("place ") + name),
        placedBeforeFlush.end())
        << name << " is not placed before the flush: " << ::testing::PrintToString(order);
  }
  EXPECT_EQ(std::count(stamp, order.end(), std::string("place Tarvel.ini")), 1);
}

}  // namespace
}  // namespace tarvel
