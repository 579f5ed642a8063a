// The update of a pair with its subdirectories: the tree walked, made where missing, and the
// file rules of the top level at every depth.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/trash.h"
#include "sync/pair_preview.h"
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
    ASSERT_TRUE(Dir(path));
    start = end + 1;
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every path below `root`, directories with a "/" at the end, sorted.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory() && !e.is_symlink()) rel += "/";
    paths.push_back(rel);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

int OpenDescriptors() {
  return static_cast<int>(ListNames("/proc/self/fd").size());
}

// Asks for a stop once `files` files are done: at every question from then on, or, with
// `once`, at the first of them only.
class StopAfterFiles : public RecordingObserver {
 public:
  StopAfterFiles(int files, bool once) : files_(files), once_(once) {}
  void FileDone(int64_t bytes) override {
    RecordingObserver::FileDone(bytes);
    ++done_;
  }
  bool StopRequested() override {
    if (done_ < files_ || (once_ && asked)) return false;
    asked = true;
    return true;
  }
  bool asked = false;  // a stop was asked for

 private:
  const int files_;
  const bool once_;
  int done_ = 0;
};

class SubDirUpdateTest : public test::TwoDirsTest {
 protected:
  bool Run(std::vector<TUpdateFailure>* failures = nullptr, IUpdateObserver* observer = nullptr) {
    return UpdateDirPair(TDirInfo(src, tgt, true), env, failures, observer);
  }
};

// New, newer and older files three levels down; a missing directory is made and takes the
// source's time after its contents; a directory matched in another letter case is used.
TEST_F(SubDirUpdateTest, FilesAtDepthFollowTheRulesOfTheTopLevel) {
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "Docs/2024/q1"));
  ASSERT_TRUE(PutFile(src + "/Docs/2024/q1/new.txt", "new", kMid));
  ASSERT_TRUE(PutFile(src + "/Docs/2024/newer.txt", "source newer", kNew));
  ASSERT_TRUE(PutFile(src + "/Docs/2024/older.txt", "source older", kOld));
  ASSERT_TRUE(PutFile(src + "/Docs/2024/same.txt", "source same", kMid));
  ASSERT_NO_FATAL_FAILURE(Dirs(tgt, "docs/2024"));
  ASSERT_TRUE(PutFile(tgt + "/docs/2024/newer.txt", "target", kMid));
  ASSERT_TRUE(PutFile(tgt + "/docs/2024/older.txt", "target newer", kMid));
  ASSERT_TRUE(PutFile(tgt + "/docs/2024/same.txt", "target same", kMid));
  ASSERT_TRUE(PutFile(tgt + "/docs/2024/only-target.txt", "mine", kOld));
  ASSERT_TRUE(SetMTime(src + "/Docs/2024/q1", kOld));
  ASSERT_TRUE(SetMTime(src + "/Docs/2024", kOld));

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
  ASSERT_TRUE(SetMTime(tgt + "/docs", kNew));
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(MTime(tgt + "/docs"), kNew);
}

// An edit made on both sides deep down goes to the trash before the new version takes its
// place; a routine replacement does not; the notes name files by their path inside the pair.
TEST_F(SubDirUpdateTest, EditsOnBothSidesDeepDownGoToTheTrash) {
  test::StampAt(src, "/elsewhere", At(2023, 3, 10, 8, 0, 0));  // the source last received at kMid
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_NO_FATAL_FAILURE(Dirs(tgt, "a/b"));
  ASSERT_TRUE(PutFile(src + "/a/b/правка в главе.txt", "source edit", kNew));
  ASSERT_TRUE(PutFile(tgt + "/a/b/правка в главе.txt", "target edit", kMid + 86400));
  ASSERT_TRUE(PutFile(src + "/a/обычная замена.txt", "source", kNew));
  ASSERT_TRUE(PutFile(tgt + "/a/обычная замена.txt", "as the source once sent it", kOld));
  ASSERT_TRUE(PutFile(src + "/a/b/newer.txt", "source", kMid));
  ASSERT_TRUE(PutFile(tgt + "/a/b/newer.txt", "target newer", kNew));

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
  ASSERT_TRUE(Dir(src + "/a"));
  ASSERT_TRUE(PutFile(src + "/a/f", "x", kNew));
  ASSERT_TRUE(PutFile(src + "/top", "t", kNew));
  EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt), env));
  EXPECT_EQ(ListNames(tgt), (std::vector<std::string>{"Tarvel.ini", "top"}));
}

// A directory against a file, either way round and at any depth, is a failure whatever the
// times; nothing is entered or replaced.
TEST_F(SubDirUpdateTest, DirectoryAgainstFileIsAFailure) {
  ASSERT_TRUE(Dir(src + "/a"));
  ASSERT_TRUE(Dir(tgt + "/a"));
  ASSERT_TRUE(Dir(src + "/a/x"));
  ASSERT_TRUE(PutFile(src + "/a/x/inside", "i", kNew));
  ASSERT_TRUE(PutFile(tgt + "/a/x", "file in the target", kNew));
  ASSERT_TRUE(PutFile(src + "/a/y", "file in the source", kNew));
  ASSERT_TRUE(Dir(tgt + "/a/y", kOld));
  ASSERT_TRUE(Dir(src + "/z"));
  ASSERT_TRUE(PutFile(tgt + "/Z", "top-level file", kOld));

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
  ASSERT_TRUE(Dir(outside));
  ASSERT_TRUE(PutFile(outside + "/secret", "outside", kOld));
  ASSERT_TRUE(Dir(src + "/a"));
  ASSERT_TRUE(Dir(tgt + "/a"));
  ASSERT_EQ(symlink(outside.c_str(), (src + "/a/to-dir").c_str()), 0);
  ASSERT_EQ(symlink("secret", (src + "/a/to-file").c_str()), 0);
  ASSERT_TRUE(Dir(src + "/a/b"));
  ASSERT_TRUE(PutFile(src + "/a/b/secret", "from the source", kNew));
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
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_TRUE(PutFile(src + "/a/Tarvel.ini", theirs, kNew));
  ASSERT_TRUE(PutFile(src + "/a/b/tarvel.INI", "newer", kNew));
  ASSERT_NO_FATAL_FAILURE(Dirs(tgt, "a/b"));
  ASSERT_TRUE(PutFile(tgt + "/a/b/Tarvel.ini", "older", kOld));

  EXPECT_TRUE(Run());
  EXPECT_EQ(ReadFile(tgt + "/a/Tarvel.ini"), theirs);
  EXPECT_EQ(MTime(tgt + "/a/Tarvel.ini"), kNew);
  EXPECT_EQ(ReadFile(tgt + "/a/b/Tarvel.ini"), "newer");
  EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
}

TEST_F(SubDirUpdateTest, LeftoverTemporariesGoAtEveryLevel) {
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_NO_FATAL_FAILURE(Dirs(tgt, "a/b"));
  ASSERT_TRUE(PutFile(src + "/a/b/.tarvel-tmp-f.AbC123",
                      "a source file of that shape is never copied", kNew));
  ASSERT_TRUE(PutFile(tgt + "/a/.tarvel-tmp-g.XyZ789", "left by a killed update", kOld));
  ASSERT_TRUE(PutFile(tgt + "/a/b/.tarvel-tmp-h.Q1w2E3", "left by a killed update", kOld));
  ASSERT_TRUE(PutFile(tgt + "/a/b/.tarvel-tmp-users-own", "not our shape", kOld));
  EXPECT_TRUE(Run());
  EXPECT_TRUE(ListNames(tgt + "/a").size() == 1);
  EXPECT_EQ(ListNames(tgt + "/a/b"), std::vector<std::string>{".tarvel-tmp-users-own"});
}

// The observer hears the whole tree's files before the first copy, then each of them.
TEST_F(SubDirUpdateTest, ProgressCountsEveryFileOfTheTree) {
  ASSERT_TRUE(PutFile(src + "/top", std::string(3, 't'), kNew));
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_TRUE(PutFile(src + "/a/one", std::string(5, 'o'), kNew));
  ASSERT_TRUE(PutFile(src + "/a/b/two", std::string(7, 'w'), kNew));
  ASSERT_TRUE(Dir(tgt + "/a"));
  ASSERT_TRUE(PutFile(tgt + "/a/one", "old", kOld));
  RecordingObserver observer;
  EXPECT_TRUE(Run(nullptr, &observer));
  EXPECT_EQ(observer.Heard, (std::vector<std::string>{"plan 3 15", "done 3", "done 5", "done 7"}));
}

// A stop asked for inside the walk: nothing more is copied or made, the target gets no stamp,
// and the next update finishes the job.
TEST_F(SubDirUpdateTest, StopInsideTheTreeLeavesTheRestForTheNextUpdate) {
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "c/d"));
  const std::vector<std::string> files = {"/a/one", "/a/b/two", "/c/three", "/c/d/four"};
  for (const std::string& f : files) ASSERT_TRUE(PutFile(src + f, f, kNew));
  StopAfterFiles observer(2, false);
  EXPECT_FALSE(Run(nullptr, &observer));
  // The first two files and the directories on their way, and nothing made after the stop;
  // the first directory is whichever the source lists first.
  const std::vector<std::string> tree = Tree(tgt);
  EXPECT_TRUE(tree == (std::vector<std::string>{"a/", "a/b/", "a/b/two", "a/one"}) ||
              tree == (std::vector<std::string>{"c/", "c/d/", "c/d/four", "c/three"}))
      << testing::PrintToString(tree);
  EXPECT_EQ(observer.Heard.front(), "plan 4 " + std::to_string(6 + 8 + 8 + 9));

  EXPECT_TRUE(Run());
  for (const std::string& f : files) EXPECT_EQ(ReadFile(tgt + f), f);
}

// A stop asked once, inside one subdirectory, ends the walk of every directory above it too:
// nothing more is made or copied anywhere.
TEST_F(SubDirUpdateTest, AStopInsideASubdirectoryEndsTheWalkOfItsParents) {
  // Alike on both sides, as the source may list either first: the stop comes as the walk
  // enters the first one's subdirectory, and the other one is never made.
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "c/d"));
  ASSERT_TRUE(PutFile(src + "/a/one", "1", kNew));
  ASSERT_TRUE(PutFile(src + "/a/b/two", "2", kNew));
  ASSERT_TRUE(PutFile(src + "/c/three", "3", kNew));
  ASSERT_TRUE(PutFile(src + "/c/d/four", "4", kNew));
  // Answers true once, after the first file: the walk must remember it.
  StopAfterFiles observer(1, true);
  EXPECT_FALSE(Run(nullptr, &observer));
  EXPECT_TRUE(observer.asked);
  const std::vector<std::string> tree = Tree(tgt);
  EXPECT_TRUE(tree == (std::vector<std::string>{"a/", "a/one"}) ||
              tree == (std::vector<std::string>{"c/", "c/three"}))
      << testing::PrintToString(tree);
  EXPECT_FALSE(Exists(tgt + "/Tarvel.ini"));
}

// A stop asked while the copies are flushed: they stay, but the target gets no stamp.
TEST_F(SubDirUpdateTest, AStopAskedDuringTheFlushWithholdsTheStamp) {
  class StopAtFlush : public RecordingObserver {
   public:
    void Flushing() override { flushing = true; }
    bool StopRequested() override { return flushing; }
    bool flushing = false;
  };
  ASSERT_TRUE(Dir(src + "/a"));
  ASSERT_TRUE(PutFile(src + "/a/f", "f", kNew));
  StopAtFlush observer;
  EXPECT_FALSE(Run(nullptr, &observer));
  EXPECT_TRUE(observer.flushing);
  EXPECT_EQ(ReadFile(tgt + "/a/f"), "f");
  EXPECT_FALSE(Exists(tgt + "/Tarvel.ini"));
}

// A directory the walk made is work the flush must cover, even with no file in it.
TEST_F(SubDirUpdateTest, ADirectoryMadeAloneIsFlushed) {
  ASSERT_TRUE(Dir(src + "/empty"));
  test::SysFaults faults;
  EXPECT_TRUE(Run());
  EXPECT_TRUE(IsDirectory(tgt + "/empty"));
  EXPECT_EQ(faults.Count(test::Call::kSyncfs), 1);
}

// A failed flush names each directory that received files, the top one as "./".
TEST_F(SubDirUpdateTest, AFailedFlushNamesTheDirectoriesTheTopAsDotSlash) {
  ASSERT_TRUE(PutFile(src + "/top.txt", "t", kNew));
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_TRUE(PutFile(src + "/a/b/deep.txt", "d", kNew));
  std::vector<TUpdateFailure> failures;
  {
    test::SysFaults faults;
    faults.Fail(test::Call::kSyncfs, EIO);
    EXPECT_THROW(Run(&failures), ESysError);
  }
  EXPECT_EQ(FailureTexts(failures), (std::vector<std::string>{"./|flush|Input/output error",
                                                              "a/b/|flush|Input/output error"}));
  EXPECT_FALSE(Exists(tgt + "/Tarvel.ini"));
}

// A directory the walk makes takes the source's permission bits (and stays writable for us),
// not whatever the creation mask leaves of 0777.
TEST_F(SubDirUpdateTest, AMadeDirectoryTakesTheSourcesBits) {
  const mode_t oldMask = umask(022);
  ASSERT_TRUE(Dir(src + "/private"));
  ASSERT_EQ(chmod((src + "/private").c_str(), 0750), 0);
  ASSERT_TRUE(Dir(src + "/readonly"));
  ASSERT_TRUE(PutFile(src + "/readonly/f", "f", kNew));
  ASSERT_EQ(chmod((src + "/readonly").c_str(), 0555), 0);
  const bool ok = Run();
  umask(oldMask);
  EXPECT_TRUE(ok);
  struct stat st = {};
  ASSERT_EQ(lstat((tgt + "/private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(lstat((tgt + "/readonly").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(ReadFile(tgt + "/readonly/f"), "f");
}

// A subdirectory swapped for a link between the listing and its open, on either side: the
// walk does not go through it, so nothing outside the pair is read or written.
TEST_F(SubDirUpdateTest, ASubdirectorySwappedForALinkAfterTheListingIsNotEntered) {
  for (const bool targetSide : {false, true}) {
    SCOPED_TRACE(targetSide ? "target" : "source");
    const std::string base = tmp / (targetSide ? "t" : "s");
    ASSERT_TRUE(Dir(base));
    src = base + "/src";
    tgt = base + "/tgt";
    const std::string outside = base + "/outside";
    ASSERT_TRUE(Dir(src));
    ASSERT_TRUE(Dir(tgt));
    ASSERT_TRUE(Dir(outside));
    ASSERT_TRUE(PutFile(outside + "/secret", "outside", kOld));
    ASSERT_TRUE(Dir(src + "/sub"));
    ASSERT_TRUE(Dir(tgt + "/sub"));
    ASSERT_TRUE(PutFile(src + "/sub/secret", "from the source", kNew));
    const std::string swapped = (targetSide ? tgt : src) + "/sub";
    std::vector<TUpdateFailure> failures;
    bool ok = true;
    {
      test::SysFaults faults;
      // The source's subdirectory is opened first, then the target's.
      faults.BeforeOpenOf("sub", targetSide ? 2 : 1, [&] {
        std::filesystem::remove_all(swapped);
        ASSERT_EQ(symlink(outside.c_str(), swapped.c_str()), 0);
      });
      ok = Run(&failures);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(FailureTexts(failures), std::vector<std::string>{"sub|replace|Not a directory"});
    EXPECT_EQ(ListNames(outside), std::vector<std::string>{"secret"});
    EXPECT_EQ(ReadFile(outside + "/secret"), "outside");
    if (!targetSide) {
      EXPECT_TRUE(ListNames(tgt + "/sub").empty());
    }
  }
}

// Below the top a file of the stamp's name is the user's like any other: an edit of it on both
// sides goes to the trash, a newer one in the target is told, and the preview says so too.
TEST_F(SubDirUpdateTest, StampNamedFileDeepDownKeepsItsEditsLikeAnyOther) {
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/b"));
  ASSERT_NO_FATAL_FAILURE(Dirs(tgt, "a/b"));
  ASSERT_TRUE(PutFile(src + "/a/Tarvel.ini", "the source's edit", kNew));
  ASSERT_TRUE(PutFile(tgt + "/a/Tarvel.ini", "the target's edit", kMid));
  ASSERT_TRUE(PutFile(src + "/a/b/Tarvel.ini", "older", kOld));
  ASSERT_TRUE(PutFile(tgt + "/a/b/Tarvel.ini", "newer", kNew));
  std::vector<std::string> rows;
  for (const TPreviewRow& r : PreviewDirPair(TDirInfo(src, tgt, true), env).Rows) {
    rows.push_back(r.Path + " " + std::to_string(static_cast<int>(r.Action)));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"a/Tarvel.ini 2", "a/b/Tarvel.ini 3"}));

  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src, tgt, true), env, &failures, nullptr, &notes));
  EXPECT_TRUE(failures.empty());
  ASSERT_EQ(notes.Trashed.size(), 1u);
  EXPECT_EQ(notes.Trashed[0].Name, "a/Tarvel.ini");
  EXPECT_EQ(ReadFile(notes.Trashed[0].TrashPath), "the target's edit");
  std::filesystem::remove(notes.Trashed[0].TrashPath);
  EXPECT_EQ(notes.TargetNewer, std::vector<std::string>{"a/b/Tarvel.ini"});
  EXPECT_EQ(ReadFile(tgt + "/a/Tarvel.ini"), "the source's edit");
  EXPECT_EQ(ReadFile(tgt + "/a/b/Tarvel.ini"), "newer");
}

// A directory of either side that is not read whole is left untouched, and nothing below it is
// entered; one whose entry cannot be examined goes on without that entry. The rest of the tree
// is brought up to date, but the target gets no stamp. The preview shows the same.
TEST_F(SubDirUpdateTest, ADirectoryNotReadWholeIsLeftAloneAndTheTreeGetsNoStamp) {
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/deeper"));
  for (const char* f : {"/a/x", "/a/y", "/a/z", "/a/deeper/f"})
    ASSERT_TRUE(PutFile(src + f, f, kNew));
  ASSERT_NO_FATAL_FAILURE(Dirs(tgt, "t/deeper"));
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "t/deeper"));
  for (const char* f : {"/t/x", "/t/y", "/t/z"}) {
    ASSERT_TRUE(PutFile(src + f, "the source's older version", kOld));
    ASSERT_TRUE(PutFile(tgt + f, "the target's edit", kNew));
  }
  ASSERT_TRUE(PutFile(src + "/t/deeper/f", "new", kNew));
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "c"));
  ASSERT_TRUE(PutFile(src + "/c/hidden.txt", "cannot be seen", kNew));
  ASSERT_TRUE(PutFile(src + "/c/seen.txt", "seen", kNew));
  ASSERT_TRUE(PutFile(src + "/top.txt", "top", kNew));

  const auto withFaults = [&](const std::function<void()>& what) {
    test::SysFaults faults;
    faults.FailReadDir(src + "/a", 3, EIO);
    faults.FailReadDir(tgt + "/t", 3, EIO);
    faults.FailStatOf("hidden.txt", EACCES);
    what();
  };
  std::vector<std::string> rows;
  withFaults([&] {
    for (const TPreviewRow& r : PreviewDirPair(TDirInfo(src, tgt, true), env).Rows) {
      rows.push_back(r.Path + " " + std::to_string(static_cast<int>(r.Action)) + " " +
                     std::to_string(static_cast<int>(r.Reason)) + " " +
                     std::to_string(r.Error.Errno()));
    }
  });
  const std::string unread = std::to_string(static_cast<int>(TUpdateReason::kUnreadDirectory));
  EXPECT_EQ(
      rows,
      (std::vector<std::string>{
          "a/ 4 " + unread + " " + std::to_string(EIO),
          "c/hidden.txt 4 " + std::to_string(static_cast<int>(TUpdateReason::kUnexamined)) + " " +
              std::to_string(EACCES),
          "c/seen.txt 0 0 0", "t/ 4 " + unread + " " + std::to_string(EIO), "top.txt 0 0 0"}));

  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  bool ok = true;
  withFaults(
      [&] { ok = UpdateDirPair(TDirInfo(src, tgt, true), env, &failures, nullptr, &notes); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(FailureTexts(failures),
            (std::vector<std::string>{"a/|read source|not read whole: Input/output error",
                                      "c/hidden.txt|read source|not examined: Permission denied",
                                      "t/|read target|not read whole: Input/output error"}));
  EXPECT_FALSE(notes.Stamped);
  // "a" was made by its parent, which was read whole; nothing went into it.
  EXPECT_EQ(Tree(tgt), (std::vector<std::string>{"a/", "c/", "c/seen.txt", "t/", "t/deeper/", "t/x",
                                                 "t/y", "t/z", "top.txt"}));
  for (const char* f : {"/t/x", "/t/y", "/t/z"}) EXPECT_EQ(ReadFile(tgt + f), "the target's edit");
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
    ASSERT_TRUE(Dir(src));
    ASSERT_TRUE(Dir(tgt));
    ASSERT_TRUE(Dir(src + "/sub"));
    ASSERT_TRUE(PutFile(src + "/sub/f", "deep", kNew));
    if (c.exists) {
      ASSERT_TRUE(Dir(tgt + "/sub"));
    }

    std::vector<TUpdateFailure> failures;
    bool ok = false;
    {
      test::SysFaults faults;
      const int error = c.call == test::Call::kFutimens        ? EPERM
                        : c.call == test::Call::kMkdirAt       ? ENOSPC
                        : c.call == test::Call::kCopyFileRange ? EIO
                                                               : EACCES;
      if (c.call == test::Call::kOpenAt) {
        faults.FailOpenOf("sub", error, c.nth);
      } else {
        faults.Fail(c.call, error, c.nth);
      }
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
    ASSERT_TRUE(Dir(s));
    if (depth <= kMaxSubDirDepth) rel += "d/";
  }
  ASSERT_TRUE(PutFile(s + "/deepest", "x", kNew));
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
  ASSERT_NO_FATAL_FAILURE(Dirs(src, "a/mnt"));
  ASSERT_TRUE(Dir(src + "/a/theirs"));
  ASSERT_TRUE(PutFile(src + "/a/theirs/f", "from the source", kNew));
  ASSERT_TRUE(PutFile(src + "/a/plain", "p", kNew));
  ASSERT_NO_FATAL_FAILURE(Dirs(tgt, "a/theirs"));
  const std::string sourceMount = src + "/a/mnt";
  const std::string targetMount = tgt + "/a/theirs";
  if (mount("tarvel-test", sourceMount.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  ASSERT_EQ(mount("tarvel-test", targetMount.c_str(), "tmpfs", 0, "size=1m"), 0);
  ASSERT_TRUE(PutFile(sourceMount + "/on-the-mount", "m", kNew));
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
