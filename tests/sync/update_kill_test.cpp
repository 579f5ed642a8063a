// An update killed at any moment loses nothing: every target file is its old or its new version,
// whole, and an edit made on both sides is in place or in the trash; the stamp never claims files
// that are not there yet; the next update finishes the job, leaving no .trashinfo without its
// file. The same for an update of a whole tree, with directories to be made on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/trash.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/file_times.h"
#include "tests/support/small_fs.h"
#include "tests/support/str_cat.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using Clock = std::chrono::steady_clock;
using test::FixedZone;
using test::MTime;

constexpr int kFiles = 320;
constexpr int kKills = 30;
// On a loaded machine the copying span moves about; kills go on past kKills, up to this many,
// until enough of them have landed while files were being copied.
constexpr int kMaxKills = 120;

const time_t kOld = FixedZone::Local(2023, 1, 10, 8, 0, 0);
const time_t kMid = FixedZone::Local(2023, 3, 10, 8, 0, 0);
const time_t kNew = FixedZone::Local(2023, 6, 10, 8, 0, 0);
// After the source's "CopyTime" (1 June 2023, 10:00) and before its new files: an edit of the
// target that the source never saw.
const time_t kEditedTime = FixedZone::Local(2023, 6, 5, 8, 0, 0);

// kEdited: changed on both sides, so the target's version goes to the trash.
enum class Kind { kReplaced, kAdded, kSameTime, kTargetOnly, kEdited };

Kind KindOf(int i) {
  return static_cast<Kind>(i % 5);
}

std::string Name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "file%03d.dat", i);
  return buf;
}

// Where file i lives: at the top, or for the tree in subdirectories of both sides and in some
// that only the source has.
std::string Rel(int i, bool tree) {
  if (!tree || i % 3 == 0) return Name(i);
  if (KindOf(i) == Kind::kAdded && i % 8 == 1) {
    return "fresh" + std::to_string(i % 3) + "/inner/" + Name(i);
  }
  const std::string sub = "sub" + std::to_string(i % 7) + "/";
  return i % 3 == 1 ? sub + Name(i) : sub + "deep" + std::to_string(i % 2) + "/" + Name(i);
}

// Mixed sizes: mostly small, some of a few pages, a few large enough to be caught mid-copy.
std::string Contents(int i, char version) {
  const std::size_t size = i % 32 == 0 ? 256 * 1024 : i % 5 == 0 ? 16 * 1024 : 200 + 29 * i;
  std::string s(size, '\0');
  for (std::size_t k = 0; k < size; ++k) s[k] = static_cast<char>('a' + (k * 7 + i) % 26);
  s[0] = version;  // the versions differ at both ends and in length
  s.back() = version;
  if (version == 'N') s += "new";
  return s;
}

std::string ReadAll(const std::string& path, bool* exists = nullptr) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (exists != nullptr) *exists = fd >= 0;
  if (fd < 0) return bytes;
  struct stat st = {};
  fstat(fd, &st);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  ssize_t n;
  while (got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

// The parameter: the pair is updated with its subdirectories.
class UpdateKillTest : public ::testing::TestWithParam<bool> {
 protected:
  std::string Target(int i) const { return tgt_ + "/" + Rel(i, GetParam()); }

  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) {
      old_.push_back(Contents(i, 'O'));
      new_.push_back(Contents(i, 'N'));
    }
    // A tmpfs keeps the many resets off the shared disk and makes the update's flush cheap; the
    // kill is a process's death, not a power cut, so what matters is the order of the steps.
    const std::string root = fs_.Mounted() ? fs_.Path() : tmp_.Path();
    if (!fs_.Mounted()) std::printf("note: %s; running on %s\n", fs_.Why().c_str(), root.c_str());
    src_ = root + "/src";
    tgt_ = root + "/tgt";
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    clock_.Set(test::At(2024, 2, 3, 4, 5, 6));
    for (int i = 0; i < kFiles; ++i) {
      if (KindOf(i) != Kind::kTargetOnly) {
        std::filesystem::create_directories(
            std::filesystem::path(src_ + "/" + Rel(i, GetParam())).parent_path());
      }
      switch (KindOf(i)) {
        case Kind::kReplaced:
        case Kind::kAdded:
        case Kind::kEdited:
          ASSERT_TRUE(test::PutFile(src_ + "/" + Rel(i, GetParam()), new_[i], kNew));
          break;
        case Kind::kSameTime:  // other bytes, same time: must not be copied
          ASSERT_TRUE(test::PutFile(src_ + "/" + Rel(i, GetParam()), new_[i], kMid));
          break;
        case Kind::kTargetOnly:
          break;
      }
    }
    sourceStamp_ =
        "[DirInfo]\r\nCopyedFrom=/media/usb/work\r\nCopyTime=01.06.2023 10:00:00\r\n"
        "[Notes]\r\nKept=from the source\r\n";
    ASSERT_TRUE(test::PutFile(src_ + "/Tarvel.ini", sourceStamp_, kNew));
    oldStamp_ = "[DirInfo]\r\nCopyedFrom=/elsewhere\r\nCopyTime=05.01.2023 9:00:00\r\n";
  }

  // With `sourceStampNewer` the target's stamp file is older than the source's, so the update
  // copies the source's over it before stamping; otherwise the target keeps its own file.
  void ResetTarget(bool sourceStampNewer = true) {
    sourceStampNewer_ = sourceStampNewer;
    std::filesystem::remove_all(tgt_);
    for (const std::string& trash : TrashDirs()) std::filesystem::remove_all(trash);
    ASSERT_EQ(mkdir(tgt_.c_str(), 0755), 0);
    for (int i = 0; i < kFiles; ++i) {
      if (KindOf(i) == Kind::kAdded) continue;
      std::filesystem::create_directories(std::filesystem::path(Target(i)).parent_path());
      ASSERT_TRUE(test::PutFile(Target(i), old_[i],
                                KindOf(i) == Kind::kSameTime ? kMid
                                : KindOf(i) == Kind::kEdited ? kEditedTime
                                                             : kOld));
    }
    ASSERT_TRUE(
        test::PutFile(tgt_ + "/Tarvel.ini", oldStamp_, sourceStampNewer ? kOld : kNew + 3600));
    // The directories' own entries ("." and "..") must not decide anything.
    const timespec ts[2] = {{kMid, 0}, {kMid, 0}};
    utimensat(AT_FDCWD, src_.c_str(), ts, 0);
    utimensat(AT_FDCWD, tgt_.c_str(), ts, 0);
  }

  // Starts the update in a child and returns its pid once it is about to begin.
  pid_t StartChild() {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      const char go = 'g';
      if (write(ready[1], &go, 1) != 1) _exit(4);
      try {
        UpdateDirPair(TDirInfo(src_, tgt_, GetParam()), env_);
      } catch (...) {
        _exit(3);
      }
      _exit(0);
    }
    close(ready[1]);
    char go;
    EXPECT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    return pid;
  }

  // Where the target's file system keeps its trash: the home trash of the tests, or the top
  // of the small file system.
  std::vector<std::string> TrashDirs() const {
    std::vector<std::string> dirs = {HomeTrashDir()};
    if (fs_.Mounted()) dirs.push_back(fs_.Path() + "/.Trash-" + std::to_string(geteuid()));
    return dirs;
  }

  // The contents of every file in the trash; each must have its .trashinfo.
  std::vector<std::string> Trashed(const std::string& when) const {
    std::vector<std::string> contents;
    for (const std::string& trash : TrashDirs()) {
      for (const std::string& n : test::ListNames(trash + "/files")) {
        contents.push_back(ReadAll(test::StrCat({trash, "/files/", n})));
        EXPECT_TRUE(test::Exists(test::StrCat({trash, "/info/", n, ".trashinfo"})))
            << when << ": " << n << " in the trash without its .trashinfo";
      }
    }
    return contents;
  }

  bool IsNewStamp(const TStamp& s) const {
    return s.CopyedFrom == src_ && s.CopyTime == *clock_.now;
  }

  // What a kill left. Fails the test on anything but old or new whole files and an honest stamp.
  struct Seen {
    int newFiles = 0;
    bool sourceStamp = false;
    bool newStamp = false;
  };
  Seen CheckAfterKill(const std::string& when) {
    Seen seen;
    int mustChange = 0;
    const std::vector<std::string> trashed = Trashed(when);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = Target(i);
      bool exists = false;
      const std::string bytes = ReadAll(path, &exists);
      const std::string& oldBytes = old_[i];
      const std::string& newBytes = new_[i];
      switch (KindOf(i)) {
        case Kind::kReplaced:
          ++mustChange;
          EXPECT_TRUE(exists) << when << ": " << Name(i) << " is gone";
          EXPECT_TRUE(bytes == oldBytes || bytes == newBytes)
              << when << ": " << Name(i) << " holds " << bytes.size()
              << " bytes of neither version";
          seen.newFiles += bytes == newBytes;
          break;
        case Kind::kAdded:
          ++mustChange;
          EXPECT_TRUE(!exists || bytes == newBytes)
              << when << ": " << Name(i) << " holds " << bytes.size() << " bytes, not the new file";
          seen.newFiles += exists && bytes == newBytes;
          break;
        case Kind::kEdited: {
          // Between the previous version's move to the trash and the new one's rename the name
          // is free; the new version is then in its temporary, and always in the source.
          ++mustChange;
          const auto inTrash = std::count(trashed.begin(), trashed.end(), oldBytes);
          EXPECT_TRUE(!exists || bytes == oldBytes || bytes == newBytes)
              << when << ": " << Name(i) << " holds " << bytes.size()
              << " bytes of neither version";
          EXPECT_EQ(inTrash + (exists && bytes == oldBytes ? 1 : 0), 1)
              << when << ": the edit in " << Name(i) << " is lost or doubled";
          seen.newFiles += exists && bytes == newBytes;
          break;
        }
        case Kind::kSameTime:
        case Kind::kTargetOnly:
          EXPECT_TRUE(bytes == oldBytes) << when << ": " << Name(i) << " was touched";
          break;
      }
    }
    for (const std::string& bytes : trashed) {
      EXPECT_TRUE(std::find(old_.begin(), old_.end(), bytes) != old_.end())
          << when << ": the trash holds " << bytes.size() << " bytes of no previous version";
    }
    for (const std::string& n : test::ListNames(tgt_)) {
      EXPECT_TRUE(n == "Tarvel.ini" || n.starts_with("file") || n.starts_with(".tarvel-tmp-") ||
                  (GetParam() && (n.starts_with("sub") || n.starts_with("fresh"))))
          << when << ": unexpected entry " << n;
    }

    const std::string stampBytes = ReadAll(tgt_ + "/Tarvel.ini");
    const TStamp stamp = ReadStamp(tgt_, env_);
    seen.newStamp = IsNewStamp(stamp);
    seen.sourceStamp = stampBytes == sourceStamp_;
    if (seen.newStamp) {
      // Never ahead of the data.
      EXPECT_EQ(seen.newFiles, mustChange) << when << ": stamped before every file was in place";
    } else {
      // The source's stamp file must never land whole: the target gets it once, as its new stamp.
      EXPECT_FALSE(seen.sourceStamp)
          << when << ": the target holds the source's stamp, neither its old nor its new one";
      EXPECT_EQ(stampBytes, oldStamp_) << when << ": the stamp is neither the old nor the new one";
    }
    return seen;
  }

  void CheckFinished(const std::string& when) {
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = Target(i);
      const bool changes =
          KindOf(i) == Kind::kReplaced || KindOf(i) == Kind::kAdded || KindOf(i) == Kind::kEdited;
      EXPECT_TRUE(ReadAll(path) == (changes ? new_[i] : old_[i])) << when << ": " << Name(i);
      EXPECT_EQ(MTime(path), changes                        ? kNew
                             : KindOf(i) == Kind::kSameTime ? kMid
                                                            : kOld)
          << when << ": " << Name(i);
    }
    // Each edit made on both sides is in the trash once, and nothing else is.
    std::vector<std::string> trashed = Trashed(when);
    std::vector<std::string> edits;
    for (int i = 0; i < kFiles; ++i) {
      if (KindOf(i) == Kind::kEdited) edits.push_back(old_[i]);
    }
    std::sort(trashed.begin(), trashed.end());
    std::sort(edits.begin(), edits.end());
    EXPECT_TRUE(trashed == edits) << when << ": " << trashed.size() << " files in the trash, "
                                  << edits.size() << " edits";
    const TStamp stamp = ReadStamp(tgt_, env_);
    EXPECT_TRUE(IsNewStamp(stamp))
        << when << ": stamp " << stamp.CopyedFrom << " " << stamp.CopyTime;
    // A newer stamp file of the source came over with the update; only the two keys are ours.
    EXPECT_EQ(TIniFile(tgt_ + "/Tarvel.ini").ReadString("Notes", "Kept", ""),
              sourceStampNewer_ ? "from the source" : "")
        << when;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tgt_)) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".tarvel-tmp-"))
          << when << ": temporary file " << e.path() << " left";
    }
    // A kill between a .trashinfo and its file's move leaves the .trashinfo alone; the update
    // that finishes the job clears it, and leaves no marker of its own work.
    const std::string_view suffix = ".trashinfo";
    for (const std::string& trash : TrashDirs()) {
      for (const std::string& n : test::ListNames(trash + "/info")) {
        EXPECT_TRUE(n.ends_with(suffix) &&
                    test::Exists(trash + "/files/" + n.substr(0, n.size() - suffix.size())))
            << when << ": " << n << " left without its file";
      }
      for (const std::string& n : test::ListNames(trash)) {
        EXPECT_FALSE(n.starts_with(kTrashMarkerPrefix)) << when << ": marker " << n << " left";
      }
    }
  }

  FixedZone zone_;
  test::SmallFs fs_{256u << 20};
  test::TempDir tmp_;
  std::string src_, tgt_;
  test::ManualClock clock_;
  TTimeEnv env_ = test::MakeTimeEnv(clock_);
  std::string sourceStamp_, oldStamp_;
  bool sourceStampNewer_ = true;
  std::vector<std::string> old_, new_;  // each file's two versions
};

TEST_P(UpdateKillTest, KilledAtManyMomentsLosesNothingAndTheNextUpdateFinishes) {
  // How long a whole update takes here, so that the kills spread over all of it; the fastest
  // of a few runs, as the first one also warms the caches.
  Clock::duration whole = Clock::duration::max();
  int status = 0;
  for (int run = 0; run < 3; ++run) {
    ASSERT_NO_FATAL_FAILURE(ResetTarget());
    const pid_t pid = StartChild();
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    whole = std::min(whole, Clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the update failed: " << status;
    CheckFinished("uninterrupted update");
  }

  int before = 0, midway = 0, sourceStamps = 0, finished = 0;
  // The kills close in on the span in which files change: a kill that found nothing changed
  // moves its start up, one that found the update done moves its end down. Within it they fall
  // at 1/2, 1/4, 3/4, 1/8, ... so every part is visited, each moment once with a newer stamp
  // file in the source and once with an older one.
  using Micros = std::chrono::microseconds;
  Micros early{0};
  Micros late = std::chrono::duration_cast<Micros>(whole * 3 / 2);
  int k = 0;
  for (; k < kMaxKills && (k < kKills || midway < kKills / 6); ++k) {
    const bool sourceStampNewer = k % 2 == 0;
    ASSERT_NO_FATAL_FAILURE(ResetTarget(sourceStampNewer));
    double fraction = 0, bit = 0.5;
    for (int n = k / 2 + 1; n > 0; n >>= 1, bit /= 2) fraction += (n & 1) * bit;
    const Micros delay = early + std::chrono::duration_cast<Micros>((late - early) * fraction);
    const pid_t pid = StartChild();
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string when =
        "kill " + std::to_string(k) + " after " + std::to_string(delay.count()) + " us" +
        (sourceStampNewer ? ", the source's stamp file newer" : ", the target's stamp file newer");
    const Seen seen = CheckAfterKill(when);
    before += seen.newFiles == 0 && !seen.newStamp && !seen.sourceStamp;
    midway += seen.newFiles > 0 && !seen.newStamp;
    sourceStamps += seen.sourceStamp;
    finished += seen.newStamp;
    if (seen.newFiles == 0 && !seen.newStamp && !seen.sourceStamp) early = std::max(early, delay);
    if (seen.newStamp) late = std::min(late, delay);
    if (late <= early) late = early + std::chrono::duration_cast<Micros>(whole / 2);

    std::vector<TUpdateFailure> failures;
    EXPECT_TRUE(UpdateDirPair(TDirInfo(src_, tgt_, GetParam()), env_, &failures)) << when;
    EXPECT_TRUE(failures.empty()) << when;
    CheckFinished(when + ", then updated again");
    if (HasFailure()) break;
  }
  std::printf(
      "whole update %lld us; of %d kills, %d landed before any change, %d midway, %d after the "
      "stamp; %d left the source's stamp in the target\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(whole).count()),
      k, before, midway, finished, sourceStamps);
  EXPECT_GE(midway, kKills / 6) << "too few kills landed while files were being copied";
}

INSTANTIATE_TEST_SUITE_P(Pair, UpdateKillTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "WithSubDirs" : "TopLevel";
                         });

}  // namespace
}  // namespace tarvel
