// The update of a pair with its subdirectories: the tree walked, made where missing, and the
// file rules of the top level at every depth.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "platform/trash.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/recording_observer.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"
#include "tests/support/two_dirs_test.h"

namespace tarvel {
namespace {

using test::At;
using test::Dir;
using test::Exists;
using test::FailureTexts;
using test::kMid;
using test::kNew;
using test::kOld;
using test::ListNames;
using test::MTime;
using test::PutFile;
using test::ReadFile;
using test::RecordingObserver;
using test::SetMTime;

// Makes each level of the relative path `rel` below `root`, every one of them new.
void Dirs(const std::string& root, std::string_view rel) {
  std::string path = root;
  for (size_t start = 0; start < rel.size();) {
    const size_t end = std::min(rel.find('/', start), rel.size());
    path += "/";
    path += rel.substr(start, end - start);
    Dir(path);
    start = end + 1;
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenDescriptors() {
  return static_cast<int>(ListNames("/proc/self/fd").size());
}

class SubDirUpdateTest : public test::TwoDirsTest {
 protected:
  bool Run(std::vector<TUpdateFailure>* failures = nullptr, IUpdateObserver* observer = nullptr) {
    return UpdateDirPair(TDirInfo(src, tgt, true), env, failures, observer);
  }
};

// New, newer and older files three levels down; a missing directory is made and takes the
// source's time after its contents; a directory matched in another letter case is used.
TEST_F(SubDirUpdateTest, FilesAtDepthFollowTheRulesOfTheTopLevel) {
  Dirs(src, "Docs/2024/q1");
  PutFile(src + "/Docs/2024/q1/new.txt", "new", kMid);
  PutFile(src + "/Docs/2024/newer.txt", "source newer", kNew);
  PutFile(src + "/Docs/2024/older.txt", "source older", kOld);
  PutFile(src + "/Docs/2024/same.txt", "source same", kMid);
  Dirs(tgt, "docs/2024");
  PutFile(tgt + "/docs/2024/newer.txt", "target", kMid);
  PutFile(tgt + "/docs/2024/older.txt", "target newer", kMid);
  PutFile(tgt + "/docs/2024/same.txt", "target same", kMid);
  PutFile(tgt + "/docs/2024/only-target.txt", "mine", kOld);
  SetMTime(src + "/Docs/2024/q1", kOld);
  SetMTime(src + "/Docs/2024", kOld);

  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty()) << FailureTexts(failures).front();

  EXPECT_EQ(ListNames(tgt), (std::vector<std::string>{"Tarvel.ini", "docs"}));
  EXPECT_EQ(ReadFile(tgt + "/docs/2024/q1/new.txt"), "new");
  EXPECT_EQ(MTime(tgt + "/docs/2024/q1/new.txt"), kMid);
  EXPECT_EQ(ReadFile(tgt + "/docs/2024/newer.txt"), "source newer");
  EXPECT_EQ(MTime(tgt + "/docs/2024/newer.txt"), kNew);
  EXPECT_EQ(ReadFile(tgt + "/docs/2024/older.txt"), "target newer");
  EXPECT_EQ(ReadFile(tgt + "/docs/2024/same.txt"), "target same");
  EXPECT_EQ(ReadFile(tgt + "/docs/2024/only-target.txt"), "mine");
  // Made, filled, then given the source's time; the changed one too.
  EXPECT_EQ(MTime(tgt + "/docs/2024/q1"), kOld);
  EXPECT_EQ(MTime(tgt + "/docs/2024"), kOld);
  // The stamp is at the top only.
  EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
  EXPECT_FALSE(Exists(tgt + "/docs/Tarvel.ini"));

  // A second run finds nothing to do and leaves the directories' times alone.
  SetMTime(tgt + "/docs", kNew);
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(MTime(tgt + "/docs"), kNew);
}

// An edit made on both sides deep down goes to the trash before the new version takes its
// place; a routine replacement does not; the notes name files by their path inside the pair.
TEST_F(SubDirUpdateTest, EditsOnBothSidesDeepDownGoToTheTrash) {
  test::StampAt(src, "/elsewhere", At(2023, 3, 10, 8, 0, 0));  // the source last received at kMid
  Dirs(src, "a/b");
  Dirs(tgt, "a/b");
  PutFile(src + "/a/b/правка в главе.txt", "source edit", kNew);
  PutFile(tgt + "/a/b/правка в главе.txt", "target edit", kMid + 86400);
  PutFile(src + "/a/обычная замена.txt", "source", kNew);
  PutFile(tgt + "/a/обычная замена.txt", "as the source once sent it", kOld);
  PutFile(src + "/a/b/newer.txt", "source", kMid);
  PutFile(tgt + "/a/b/newer.txt", "target newer", kNew);

  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src, tgt, true), env, &failures, nullptr, &notes));
  EXPECT_TRUE(failures.empty()) << FailureTexts(failures).front();
  EXPECT_EQ(ReadFile(tgt + "/a/b/правка в главе.txt"), "source edit");
  EXPECT_EQ(ReadFile(tgt + "/a/обычная замена.txt"), "source");
  EXPECT_EQ(ReadFile(tgt + "/a/b/newer.txt"), "target newer");
  const std::string trash = HomeTrashDir();
  ASSERT_EQ(notes.Trashed.size(), 1u);
  EXPECT_EQ(notes.Trashed[0].Name, "a/b/правка в главе.txt");
  EXPECT_EQ(notes.Trashed[0].TrashPath, trash + "/files/правка в главе.txt");
  // The trash is the test program's own, shared by its tests: look for these names only.
  EXPECT_FALSE(Exists(trash + "/files/обычная замена.txt"));
  EXPECT_EQ(ReadFile(trash + "/files/правка в главе.txt"), "target edit");
  EXPECT_NE(ReadFile(trash + "/info/правка в главе.txt.trashinfo")
                .find("Path=" + EncodeTrashPath(tgt + "/a/b/правка в главе.txt") + "\n"),
            std::string::npos);
  EXPECT_EQ(notes.TargetNewer, std::vector<std::string>{"a/b/newer.txt"});
}

TEST_F(SubDirUpdateTest, WithoutTheOptionSubdirectoriesAreLeftAlone) {
  Dir(src + "/a");
  PutFile(src + "/a/f", "x", kNew);
  PutFile(src + "/top", "t", kNew);
  EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt), env));
  EXPECT_EQ(ListNames(tgt), (std::vector<std::string>{"Tarvel.ini", "top"}));
}

// A directory against a file, either way round and at any depth, is a failure whatever the
// times; nothing is entered or replaced.
TEST_F(SubDirUpdateTest, DirectoryAgainstFileIsAFailure) {
  Dir(src + "/a");
  Dir(tgt + "/a");
  Dir(src + "/a/x");
  PutFile(src + "/a/x/inside", "i", kNew);
  PutFile(tgt + "/a/x", "file in the target", kNew);
  PutFile(src + "/a/y", "file in the source", kNew);
  Dir(tgt + "/a/y", kOld);
  Dir(src + "/z");
  PutFile(tgt + "/Z", "top-level file", kOld);

  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Run(&failures));
  EXPECT_EQ(FailureTexts(failures),
            (std::vector<std::string>{"Z|copy|not a directory", "a/x|copy|not a directory",
                                      "a/y|replace|is a directory"}));
  EXPECT_EQ(ReadFile(tgt + "/a/x"), "file in the target");
  EXPECT_EQ(ReadFile(tgt + "/Z"), "top-level file");
  EXPECT_TRUE(ListNames(tgt + "/a/y").empty());
}

// Links on either side are entries, never followed: nothing outside the pair is read or
// written.
TEST_F(SubDirUpdateTest, LinksAreNotFollowed) {
  const std::string outside = tmp / "outside";
  Dir(outside);
  PutFile(outside + "/secret", "outside", kOld);
  Dir(src + "/a");
  Dir(tgt + "/a");
  ASSERT_EQ(symlink(outside.c_str(), (src + "/a/to-dir").c_str()), 0);
  ASSERT_EQ(symlink("secret", (src + "/a/to-file").c_str()), 0);
  Dir(src + "/a/b");
  PutFile(src + "/a/b/secret", "from the source", kNew);
  ASSERT_EQ(symlink(outside.c_str(), (tgt + "/a/b").c_str()), 0);

  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Run(&failures));
  EXPECT_EQ(FailureTexts(failures),
            (std::vector<std::string>{"a/b|copy|not a directory",
                                      "a/to-dir|copy|symbolic link, not followed",
                                      "a/to-file|copy|symbolic link, not followed"}));
  EXPECT_EQ(ListNames(outside), std::vector<std::string>{"secret"});
  EXPECT_EQ(ReadFile(outside + "/secret"), "outside");
  EXPECT_EQ(ListNames(tgt + "/a"), std::vector<std::string>{"b"});
}

// Below the top a file of the stamp's name is the user's: copied byte for byte, never stamped.
TEST_F(SubDirUpdateTest, StampNamedFileDeepDownIsAnOrdinaryFile) {
  const std::string theirs = "[DirInfo]\r\nCopyedFrom=elsewhere\r\n; kept as it is\r\n";
  Dirs(src, "a/b");
  PutFile(src + "/a/Tarvel.ini", theirs, kNew);
  PutFile(src + "/a/b/tarvel.INI", "newer", kNew);
  Dirs(tgt, "a/b");
  PutFile(tgt + "/a/b/Tarvel.ini", "older", kOld);

  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadFile(tgt + "/a/Tarvel.ini"), theirs);
  EXPECT_EQ(MTime(tgt + "/a/Tarvel.ini"), kNew);
  EXPECT_EQ(ReadFile(tgt + "/a/b/Tarvel.ini"), "newer");
  EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
}

TEST_F(SubDirUpdateTest, LeftoverTemporariesGoAtEveryLevel) {
  Dirs(src, "a/b");
  Dirs(tgt, "a/b");
  PutFile(src + "/a/b/.tarvel-tmp-f.AbC123", "a source file of that shape is never copied", kNew);
  PutFile(tgt + "/a/.tarvel-tmp-g.XyZ789", "left by a killed update", kOld);
  PutFile(tgt + "/a/b/.tarvel-tmp-h.Q1w2E3", "left by a killed update", kOld);
  PutFile(tgt + "/a/b/.tarvel-tmp-users-own", "not our shape", kOld);
  EXPECT_TRUE(Run());
  EXPECT_TRUE(ListNames(tgt + "/a").size() == 1);
  EXPECT_EQ(ListNames(tgt + "/a/b"), std::vector<std::string>{".tarvel-tmp-users-own"});
}

// The observer hears the whole tree's files before the first copy, then each of them.
TEST_F(SubDirUpdateTest, ProgressCountsEveryFileOfTheTree) {
  PutFile(src + "/top", std::string(3, 't'), kNew);
  Dirs(src, "a/b");
  PutFile(src + "/a/one", std::string(5, 'o'), kNew);
  PutFile(src + "/a/b/two", std::string(7, 'w'), kNew);
  Dir(tgt + "/a");
  PutFile(tgt + "/a/one", "old", kOld);
  RecordingObserver observer;
  EXPECT_TRUE(Run(nullptr, &observer));
  EXPECT_EQ(observer.Heard, (std::vector<std::string>{"plan 3 15", "done 3", "done 5", "done 7"}));
}

// A stop asked for inside the walk: nothing more is copied or made, the target gets no stamp,
// and the next update finishes the job.
TEST_F(SubDirUpdateTest, StopInsideTheTreeLeavesTheRestForTheNextUpdate) {
  class Stopping : public RecordingObserver {
   public:
    void FileDone(int64_t bytes) override {
      RecordingObserver::FileDone(bytes);
      ++done;
    }
    bool StopRequested() override { return done >= 2; }
    int done = 0;
  };
  Dirs(src, "a/b");
  Dirs(src, "c/d");
  const std::vector<std::string> files = {"/a/one", "/a/b/two", "/c/three", "/c/d/four"};
  for (const std::string& f : files) PutFile(src + f, f, kNew);
  Stopping observer;
  EXPECT_FALSE(Run(nullptr, &observer));
  int copied = 0;
  for (const std::string& f : files) copied += Exists(tgt + f) ? 1 : 0;
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(observer.Heard.front(), "plan 4 " + std::to_string(6 + 8 + 8 + 9));
  EXPECT_FALSE(Exists(tgt + "/Tarvel.ini"));
  EXPECT_FALSE(IsDirectory(tgt + "/c/d") && IsDirectory(tgt + "/a/b"));

  EXPECT_TRUE(Run());
  for (const std::string& f : files) EXPECT_EQ(ReadFile(tgt + f), f);
}

// Failing calls on the way down: the directory that could not be made or opened is a failure
// (its time is best effort, no failure), the stamp still marks the update done, and the next
// update finishes the job.
TEST_F(SubDirUpdateTest, FailingCallsOnTheWayDownAreFailuresOfThatDirectory) {
  const struct {
    test::Call call;
    int nth;
    bool exists;  // the target has the directory
    const char* want;
  } cases[] = {
      {test::Call::kMkdirAt, 1, false, "sub|copy|No space left on device"},
      // The source's directory is opened first, then the target's.
      {test::Call::kOpenAt, 1, true, "sub|replace|Permission denied"},
      {test::Call::kOpenAt, 2, true, "sub|replace|Permission denied"},
      {test::Call::kOpenAt, 2, false, "sub|copy|Permission denied"},
      {test::Call::kFutimens, 1, false, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    src = tmp / ("src" + std::to_string(n));
    tgt = tmp / ("tgt" + std::to_string(n));
    ++n;
    Dir(src);
    Dir(tgt);
    Dir(src + "/sub");
    PutFile(src + "/sub/f", "deep", kNew);
    if (c.exists) Dir(tgt + "/sub");

    std::vector<TUpdateFailure> failures;
    bool ok = false;
    {
      test::SysFaults faults;
      const int error = c.call == test::Call::kFutimens        ? EPERM
                        : c.call == test::Call::kMkdirAt       ? ENOSPC
                        : c.call == test::Call::kCopyFileRange ? EIO
                                                               : EACCES;
      faults.Fail(c.call, error, c.nth);
      ok = Run(&failures);
    }
    EXPECT_EQ(ok, c.want == nullptr);
    EXPECT_EQ(FailureTexts(failures),
              c.want != nullptr ? std::vector<std::string>{c.want} : std::vector<std::string>{});
    EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);

    failures.clear();
    EXPECT_TRUE(Run(&failures));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(tgt + "/sub/f"), "deep");
  }
}

// A tree deeper than the walk goes is a failure at the bound, with no descriptor left open.
TEST_F(SubDirUpdateTest, TooDeepATreeStopsAtTheBoundAndLeavesNoDescriptorOpen) {
  std::string s = src;
  std::string rel;
  for (int depth = 1; depth <= kMaxSubDirDepth + 1; ++depth) {
    s += "/d";
    Dir(s);
    if (depth <= kMaxSubDirDepth) rel += "d/";
  }
  PutFile(s + "/deepest", "x", kNew);
  const int before = OpenDescriptors();
  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Run(&failures));
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(FailureTexts(failures),
            std::vector<std::string>{rel + "d|copy|nested too deep, not entered"});
  EXPECT_TRUE(IsDirectory(tgt + "/" + rel));
}

// Another file system mounted inside either tree is never entered (needs root to mount).
TEST_F(SubDirUpdateTest, MountedFileSystemsInsideTheTreeAreNotEntered) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  Dirs(src, "a/mnt");
  Dir(src + "/a/theirs");
  PutFile(src + "/a/theirs/f", "from the source", kNew);
  PutFile(src + "/a/plain", "p", kNew);
  Dirs(tgt, "a/theirs");
  const std::string sourceMount = src + "/a/mnt";
  const std::string targetMount = tgt + "/a/theirs";
  if (mount("tarvel-test", sourceMount.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  ASSERT_EQ(mount("tarvel-test", targetMount.c_str(), "tmpfs", 0, "size=1m"), 0);
  PutFile(sourceMount + "/on-the-mount", "m", kNew);
  std::vector<TUpdateFailure> failures;
  const bool ok = Run(&failures);
  const std::vector<std::string> targetMountNames = ListNames(targetMount);
  umount(sourceMount.c_str());
  umount(targetMount.c_str());

  EXPECT_FALSE(ok);
  EXPECT_EQ(FailureTexts(failures),
            (std::vector<std::string>{"a/mnt|copy|another file system, not entered",
                                      "a/theirs|replace|another file system, not entered"}));
  EXPECT_TRUE(targetMountNames.empty());
  EXPECT_FALSE(Exists(tgt + "/a/mnt/on-the-mount"));
  EXPECT_EQ(ReadFile(tgt + "/a/plain"), "p");
}

}  // namespace
}  // namespace tarvel
