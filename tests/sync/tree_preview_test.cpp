// The preview of a pair with its subdirectories: it reads the tree as the update walks it, so
// what it shows is what the update then does, path for path.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/trash.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/file_times.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"
#include "tests/support/two_dirs_test.h"

namespace tarvel {
namespace {

using test::Dir;
using test::FixedZone;
using test::kMid;
using test::kNew;
using test::kOld;
using test::ReadFile;
using Names = std::vector<std::string>;

// "path action" per row, action as in TPreviewAction: 0 copy, 1 replace, 2 replace keeping the
// previous version, 3 keep, 4 refuse.
Names Rows(const TPairPreview& preview) {
  Names out;
  for (const TPreviewRow& r : preview.Rows) {
    out.push_back(r.Path + " " + std::to_string(static_cast<int>(r.Action)));
  }
  return out;
}

Names Paths(const TPairPreview& preview, TPreviewAction action) {
  Names out;
  for (const TPreviewRow& r : preview.Rows) {
    if (r.Action == action) out.push_back(r.Path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

class TreePreviewTest : public test::TwoDirsTest {
 protected:
  TPairPreview Preview(bool subDirs = true) {
    return PreviewDirPair(TDirInfo(src, tgt, subDirs), env);
  }
  bool Update(std::vector<TUpdateFailure>* failures, TUpdateNotes* notes = nullptr) {
    return UpdateDirPair(TDirInfo(src, tgt, true), env, failures, nullptr, notes);
  }
};

// Every kind of row at depth, in tree order; then the update copies, trashes, keeps and refuses
// exactly the rows that said so.
TEST_F(TreePreviewTest, RowsAreWhatTheUpdateThenDoes) {
  StampDirectory(TDirInfo(tgt, src), env);  // the source last received at 2024-02-03
  ASSERT_TRUE(test::SetMTime(src + "/Tarvel.ini", kMid));
  ASSERT_TRUE(test::PutFile(tgt + "/Tarvel.ini", "[DirInfo]\r\n", kMid));
  for (const char* d : {"/a", "/a/b", "/a/new", "/a/new/deeper", "/clash", "/A-side"}) {
    ASSERT_TRUE(Dir(src + d));
  }
  ASSERT_TRUE(Dir(tgt + "/A"));  // matched as names are: without regard to case
  ASSERT_TRUE(Dir(tgt + "/A/b"));
  ASSERT_TRUE(test::PutFile(tgt + "/clash", "a file where the source has a directory", kOld));
  ASSERT_TRUE(test::PutFile(src + "/clash/never", "x", kNew));
  ASSERT_TRUE(test::PutFile(src + "/a/b/newer.txt", "new", kNew));
  ASSERT_TRUE(test::PutFile(tgt + "/A/b/newer.txt", "old", kOld));
  ASSERT_TRUE(test::PutFile(src + "/a/b/edited.txt", "source's edit",
                            FixedZone::Local(2024, 4, 1, 9, 0, 0)));
  ASSERT_TRUE(test::PutFile(tgt + "/A/b/edited.txt", "target's edit",
                            FixedZone::Local(2024, 3, 1, 9, 0, 0)));
  ASSERT_TRUE(test::PutFile(src + "/a/b/older.txt", "source's", kOld));
  ASSERT_TRUE(test::PutFile(tgt + "/A/b/older.txt", "target's", kNew));
  ASSERT_TRUE(test::PutFile(src + "/a/b/same.txt", "same", kMid));
  ASSERT_TRUE(test::PutFile(tgt + "/A/b/same.txt", "same", kMid));
  ASSERT_TRUE(test::PutFile(src + "/a/new/deeper/Tarvel.ini", "an ordinary file down here", kNew));
  ASSERT_TRUE(test::PutFile(src + "/a/new/f.txt", "f", kNew));
  ASSERT_TRUE(test::PutFile(src + "/A-side/g.txt", "g", kNew));
  ASSERT_TRUE(test::PutFile(src + "/a.txt", "top", kNew));
  ASSERT_EQ(symlink("../a.txt", (src + "/a/link").c_str()), 0);

  const TPairPreview preview = Preview();
  // Below a directory both sides have, the target's spelling.
  EXPECT_EQ(Rows(preview), (Names{"A/b/edited.txt 2", "A/b/newer.txt 1", "A/b/older.txt 3",
                                  "A/link 4", "A/new/deeper/Tarvel.ini 0", "A/new/f.txt 0",
                                  "A-side/g.txt 0", "a.txt 0", "clash 4"}));
  EXPECT_EQ(preview.CopyFiles, 6);
  EXPECT_EQ(preview.CopyBytes, 13 + 3 + 26 + 1 + 1 + 3);

  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  EXPECT_FALSE(Update(&failures, &notes));
  Names failed;
  for (const TUpdateFailure& f : failures) failed.push_back(f.Name);
  EXPECT_EQ(Sorted(failed), Paths(preview, TPreviewAction::kRefuse));
  Names trashed;
  for (const TKeptVersion& k : notes.Trashed) trashed.push_back(k.Name);
  EXPECT_EQ(trashed, Paths(preview, TPreviewAction::kReplaceKeepPrevious));
  EXPECT_EQ(Sorted(notes.TargetNewer), Paths(preview, TPreviewAction::kKeep));
  for (const TPreviewAction action :
       {TPreviewAction::kCopy, TPreviewAction::kReplace, TPreviewAction::kReplaceKeepPrevious}) {
    for (const std::string& path : Paths(preview, action)) {
      std::string from = path;
      if (from.rfind("A/", 0) == 0) from[0] = 'a';
      EXPECT_EQ(ReadFile(tgt + "/" + path), ReadFile(src + "/" + from)) << path;
    }
  }
  // Up to date now but for what could not be done: the preview says just that.
  EXPECT_EQ(Rows(Preview()), (Names{"A/b/older.txt 3", "A/link 4", "clash 4"}));
}

// Without the option the same tree previews as its top level alone, its subdirectory a row the
// update refuses, as it says among its failures.
TEST_F(TreePreviewTest, WithoutTheOptionOnlyTheTopLevelIsListed) {
  ASSERT_TRUE(Dir(src + "/sub"));
  ASSERT_TRUE(test::PutFile(src + "/sub/deep.txt", "d", kNew));
  ASSERT_TRUE(test::PutFile(src + "/top.txt", "t", kNew));
  ASSERT_TRUE(test::PutFile(src + "/z.txt", "new", kNew));
  ASSERT_TRUE(test::PutFile(tgt + "/z.txt", "old", kOld));
  // The folder is the profile's choice, not a row to fail: only counted.
  const TPairPreview topOnly = Preview(false);
  EXPECT_EQ(Rows(topOnly), (Names{"top.txt 0", "z.txt 2"}));
  EXPECT_EQ(topOnly.FoldersNotEntered, 1);
  const TPairPreview tree = Preview(true);
  EXPECT_EQ(Rows(tree), (Names{"sub/deep.txt 0", "top.txt 0", "z.txt 2"}));
  EXPECT_EQ(tree.FoldersNotEntered, 0);
}

// A directory the update would not enter is one refused row with its reason, as the update
// names it among its failures: one that cannot be opened, one past the depth bound.
TEST_F(TreePreviewTest, DirectoriesNotEnteredAreRowsWithTheirReason) {
  std::string deep = src;
  std::string rel;
  for (int depth = 1; depth <= kMaxSubDirDepth + 1; ++depth) {
    deep += "/d";
    ASSERT_TRUE(Dir(deep));
    rel += depth == 1 ? "d" : "/d";
  }
  ASSERT_TRUE(test::PutFile(deep + "/deepest", "x", kNew));
  const TPairPreview preview = Preview();
  ASSERT_FALSE(preview.Rows.empty());
  const TPreviewRow& last = preview.Rows.back();
  EXPECT_EQ(last.Path, rel);
  EXPECT_EQ(last.Action, TPreviewAction::kRefuse);
  EXPECT_EQ(last.Reason, TUpdateReason::kTooDeep);
  EXPECT_EQ(preview.Rows.size(), 1u);

  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Update(&failures));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Name, rel);

  // Every open of a subdirectory refused: each is a row, with the system's reason.
  ASSERT_TRUE(Dir(src + "/locked"));
  ASSERT_TRUE(test::PutFile(src + "/locked/f", "f", kNew));
  test::SysFaults faults;
  faults.FailOpenOf("d", EACCES);
  faults.FailOpenOf("locked", EACCES);
  const TPairPreview refused = Preview();
  EXPECT_EQ(Rows(refused), (Names{"d 4", "locked 4"}));
  for (const TPreviewRow& r : refused.Rows) {
    EXPECT_EQ(r.Reason, TUpdateReason::kSystem) << r.Path;
    EXPECT_EQ(r.Error.Errno(), EACCES) << r.Path;
  }
}

// The target directory gone after the scan: the update fails the pair's directory as a whole,
// writes nothing and no stamp, and the preview says just that, with or without the option.
TEST_F(TreePreviewTest, TargetGoneRefusesWhatTheUpdateWillFail) {
  ASSERT_TRUE(Dir(src + "/sub"));
  ASSERT_TRUE(test::PutFile(src + "/sub/deep.txt", "d", kNew));
  ASSERT_TRUE(test::PutFile(src + "/top.txt", "t", kNew));
  std::filesystem::create_symlink("top.txt", src + "/link");
  ASSERT_EQ(rmdir(tgt.c_str()), 0);
  for (const bool subDirs : {false, true}) {
    SCOPED_TRACE(subDirs ? "with subdirectories" : "top level only");
    const TPairPreview preview = Preview(subDirs);
    EXPECT_FALSE(preview.Stopped);
    EXPECT_EQ(preview.CopyFiles, 0);
    Names shown;
    for (const TPreviewRow& r : preview.Rows) {
      EXPECT_EQ(r.Action, TPreviewAction::kRefuse) << r.Path;
      const bool gone = r.Reason == TUpdateReason::kUnreadDirectory && r.Error.Errno() == ENOENT;
      shown.push_back(r.Path + (gone ? " target gone" : " refused"));
    }

    std::vector<TUpdateFailure> failures;
    EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt, subDirs), env, &failures));
    Names failed;
    for (const TUpdateFailure& f : failures) {
      const bool gone = f.Reason == TUpdateReason::kUnreadDirectory && f.Error.Errno() == ENOENT;
      failed.push_back(f.Name + (gone ? " target gone" : " refused"));
    }
    EXPECT_EQ(shown, Sorted(failed));
    EXPECT_EQ(shown, Names{"./ target gone"});
    EXPECT_FALSE(test::Exists(tgt));
  }
}

// Neither side there: the preview names the pair's directory once for each side, as the update
// fails it once for each.
TEST_F(TreePreviewTest, BothSidesGoneAreTwoRowsAsTheyAreTwoFailures) {
  ASSERT_EQ(rmdir(tgt.c_str()), 0);
  ASSERT_EQ(rmdir(src.c_str()), 0);
  for (const bool subDirs : {false, true}) {
    SCOPED_TRACE(subDirs ? "with subdirectories" : "top level only");
    const TPairPreview preview = Preview(subDirs);
    ASSERT_EQ(preview.Rows.size(), 2u);
    for (const TPreviewRow& r : preview.Rows) {
      EXPECT_EQ(r.Path, "./");
      EXPECT_EQ(r.Action, TPreviewAction::kRefuse);
      EXPECT_EQ(r.Reason, TUpdateReason::kUnreadDirectory);
      EXPECT_EQ(r.Error.Errno(), ENOENT);
    }

    std::vector<TUpdateFailure> failures;
    EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt, subDirs), env, &failures));
    ASSERT_EQ(failures.size(), 2u);
    for (const TUpdateFailure& f : failures) {
      EXPECT_EQ(f.Name, "./");
      EXPECT_EQ(f.Reason, TUpdateReason::kUnreadDirectory);
      EXPECT_EQ(f.Error.Errno(), ENOENT);
    }
    EXPECT_NE(failures[0].Operation, failures[1].Operation);
  }
}

// Another file system mounted inside either tree is a row, not entered (needs root to mount).
TEST_F(TreePreviewTest, MountsInsideTheTreeAreRowsNotEntered) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  ASSERT_TRUE(Dir(src + "/mnt"));
  ASSERT_TRUE(Dir(src + "/theirs"));
  ASSERT_TRUE(Dir(tgt + "/theirs"));
  ASSERT_TRUE(test::PutFile(src + "/theirs/f", "f", kNew));
  if (mount("tarvel-test", (src + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  ASSERT_EQ(mount("tarvel-test", (tgt + "/theirs").c_str(), "tmpfs", 0, "size=1m"), 0);
  ASSERT_TRUE(test::PutFile(src + "/mnt/on-the-mount", "m", kNew));
  const TPairPreview preview = Preview();
  std::vector<TUpdateFailure> failures;
  Update(&failures);
  umount((src + "/mnt").c_str());
  umount((tgt + "/theirs").c_str());

  EXPECT_EQ(Rows(preview), (Names{"mnt 4", "theirs 4"}));
  for (const TPreviewRow& r : preview.Rows) {
    EXPECT_EQ(r.Reason, TUpdateReason::kOtherFileSystem) << r.Path;
  }
  Names failed;
  for (const TUpdateFailure& f : failures) failed.push_back(f.Name);
  EXPECT_EQ(Sorted(failed), (Names{"mnt", "theirs"}));
}

TEST(PreviewPathOrder, DirectoryContentsComeRightAfterTheDirectory) {
  const struct {
    const char* a;
    const char* b;
  } less[] = {
      {"a/z", "a-b"}, {"a/z", "a.txt"},  {"a-b", "ab"}, {"a", "a/b"},
      {"A", "a"},     {"a/b/c", "a/bc"}, {"z", "а"},  // Cyrillic after Latin, as in byte order
  };
  for (const auto& c : less) {
    EXPECT_TRUE(PreviewPathLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(PreviewPathLess(c.b, c.a)) << c.b << " < " << c.a;
  }
  EXPECT_FALSE(PreviewPathLess("same", "same"));
}

}  // namespace
}  // namespace tarvel
