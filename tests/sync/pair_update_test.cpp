#include "sync/pair_update.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "sync/pair_plan.h"
#include "sync/stamp.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/recording_observer.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::At;
using test::Exists;
using test::FailureTexts;
using test::FixedZone;
using test::ListNames;
using test::PutFile;
using test::ReadFile;
using test::SetMTime;

const time_t kOld = FixedZone::Local(2023, 1, 10, 8, 0, 0);
const time_t kMid = FixedZone::Local(2023, 3, 10, 8, 0, 0);
const time_t kNew = FixedZone::Local(2023, 6, 10, 8, 0, 0);

struct stat Lstat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Whole file in one read; the shared helper goes byte by byte, too slow for megabytes.
std::string ReadBig(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<cannot open>";
  struct stat st;
  fstat(fd, &st);
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

bool HasTempFile(const std::string& dir) {
  for (const std::string& n : ListNames(dir)) {
    if (n.starts_with(".tarvel-tmp-")) return true;
  }
  return false;
}

class PairUpdateTest : public ::testing::Test {
 protected:
  PairUpdateTest() {
    mkdir(src.c_str(), 0755);
    mkdir(tgt.c_str(), 0755);
    clock.Set(At(2024, 2, 3, 4, 5, 6));
  }
  ~PairUpdateTest() override { umask(oldMask); }

  // The directories' own times ("." and "..") are entries too; keep them from deciding.
  bool Run(std::vector<TUpdateFailure>* failures = nullptr) {
    EXPECT_TRUE(SetMTime(src, kMid));
    EXPECT_TRUE(SetMTime(tgt, kMid));
    return UpdateDirPair(TDirInfo(src, tgt), env, failures);
  }

  // The source as one that last received at `when`: target files changed before then are
  // replaced outright, later ones go to the trash first.
  void StampSource(TDateTime when) { test::StampAt(src, "/elsewhere", when); }

  FixedZone zone;
  test::TempDir tmp;
  // The copies must set the source's bits whatever the creation mask takes away.
  mode_t oldMask = umask(077);
  std::string src = tmp / "src";
  std::string tgt = tmp / "tgt";
  test::ManualClock clock;
  TTimeEnv env = test::MakeTimeEnv(clock);
};

TEST_F(PairUpdateTest, NewerFilesReplaceMissingOnesAreAddedTheRestStays) {
  ASSERT_TRUE(PutFile(src + "/newer.txt", "new contents", kNew, 0640, 123456789));
  ASSERT_TRUE(PutFile(tgt + "/newer.txt", "old", kOld));
  // Within one two-second step: equal at the listing's resolution.
  ASSERT_TRUE(PutFile(src + "/equal.txt", "source side", kMid + 1));
  ASSERT_TRUE(PutFile(tgt + "/equal.txt", "target side", kMid));
  ASSERT_TRUE(PutFile(src + "/older.txt", "source side", kOld));
  ASSERT_TRUE(PutFile(tgt + "/older.txt", "target side", kNew));
  ASSERT_TRUE(PutFile(tgt + "/mine.txt", "only here", kOld));
  ASSERT_TRUE(PutFile(src + "/added.sh", "#!/bin/sh\n", kNew, 0755, 5));
  ASSERT_TRUE(PutFile(src + "/Report.TXT", "new report", kNew));
  ASSERT_TRUE(PutFile(tgt + "/report.txt", "old report", kOld));
  ASSERT_TRUE(PutFile(src + "/empty", "", kNew));

  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(FailureTexts(failures));

  EXPECT_EQ(ListNames(tgt),
            (std::vector<std::string>{"Tarvel.ini", "added.sh", "empty", "equal.txt", "mine.txt",
                                      "newer.txt", "older.txt", "report.txt"}));
  EXPECT_EQ(ReadFile(tgt + "/newer.txt"), "new contents");
  EXPECT_EQ(ReadFile(tgt + "/equal.txt"), "target side");
  EXPECT_EQ(ReadFile(tgt + "/older.txt"), "target side");
  EXPECT_EQ(ReadFile(tgt + "/mine.txt"), "only here");
  EXPECT_EQ(ReadFile(tgt + "/added.sh"), "#!/bin/sh\n");
  EXPECT_EQ(ReadFile(tgt + "/report.txt"), "new report");  // the target's letter case
  EXPECT_EQ(ReadFile(tgt + "/empty"), "");

  const struct stat newer = Lstat(tgt + "/newer.txt");
  EXPECT_EQ(newer.st_mode & 07777, 0640u);
  EXPECT_EQ(newer.st_mtim.tv_sec, kNew);
  EXPECT_EQ(newer.st_mtim.tv_nsec, 123456789);
  const struct stat added = Lstat(tgt + "/added.sh");
  EXPECT_EQ(added.st_mode & 07777, 0755u);
  EXPECT_EQ(added.st_mtim.tv_sec, kNew);
  EXPECT_EQ(added.st_mtim.tv_nsec, 5);
  EXPECT_EQ(Lstat(tgt + "/equal.txt").st_mtim.tv_sec, kMid);

  // The source is only read; the stamp goes to the target alone.
  EXPECT_FALSE(Exists(src + "/Tarvel.ini"));
  const TStamp stamp = ReadStamp(tgt, env);
  EXPECT_EQ(stamp.CopyedFrom, src);
  EXPECT_EQ(stamp.CopyTime, At(2024, 2, 3, 4, 5, 6));
}

TEST_F(PairUpdateTest, ProtectedEntriesAreLeftAloneAndReported) {
  ASSERT_TRUE(PutFile(tgt + "/locked.txt", "old", kOld, 0444));
  ASSERT_TRUE(PutFile(src + "/locked.txt", "new", kNew));
  mkdir((tgt + "/thing").c_str(), 0755);
  ASSERT_TRUE(SetMTime(tgt + "/thing", kOld));
  ASSERT_TRUE(PutFile(src + "/thing", "a file", kNew));
  mkdir((src + "/subdir").c_str(), 0755);
  ASSERT_TRUE(PutFile(src + "/fine.txt", "fine", kNew));
  ASSERT_TRUE(PutFile(tmp / "outside.txt", "outside", kOld));
  ASSERT_EQ(symlink("../outside.txt", (src + "/link").c_str()), 0);

  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Run(&failures));
  EXPECT_EQ(FailureTexts(failures), (std::vector<std::string>{
                                        "link|copy|symbolic link, not followed",
                                        "locked.txt|replace|read-only file",
                                        "subdir|copy|directory, subdirectories not updated",
                                        "thing|replace|is a directory",
                                    }));
  EXPECT_EQ(ReadFile(tgt + "/locked.txt"), "old");
  EXPECT_EQ(Lstat(tgt + "/locked.txt").st_mode & 07777, 0444u);
  EXPECT_TRUE(S_ISDIR(Lstat(tgt + "/thing").st_mode));
  EXPECT_FALSE(Exists(tgt + "/subdir"));
  EXPECT_FALSE(Exists(tgt + "/link"));
  EXPECT_EQ(ReadFile(tgt + "/fine.txt"), "fine");
  EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
}

TEST_F(PairUpdateTest, SecondApplicationCopiesNothing) {
  ASSERT_TRUE(PutFile(src + "/a.txt", "new a", kNew));
  ASSERT_TRUE(PutFile(tgt + "/a.txt", "old a", kOld));
  ASSERT_TRUE(PutFile(src + "/b.txt", "b", kNew));
  ASSERT_TRUE(PutFile(src + "/c.txt", "c", kMid));
  ASSERT_TRUE(PutFile(tgt + "/c.txt", "c", kMid));
  ASSERT_TRUE(PutFile(src + "/Tarvel.ini", "[DirInfo]\r\nCopyedFrom=elsewhere\r\n", kOld));
  ASSERT_TRUE(Run());

  const auto snapshot = [&] {
    std::vector<std::string> out;
    for (const std::string& n : ListNames(tgt)) {
      if (n == "Tarvel.ini") continue;  // rewritten by every stamp
      const struct stat st = Lstat(tgt + "/" + n);
      out.push_back(n + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_ctim.tv_sec) +
                    "." + std::to_string(st.st_ctim.tv_nsec));
    }
    return out;
  };
  const std::vector<std::string> first = snapshot();
  ASSERT_EQ(first.size(), 3u);

  clock.Set(At(2024, 2, 3, 5, 0, 0));
  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(snapshot(), first);
  EXPECT_EQ(ReadStamp(tgt, env).CopyTime, At(2024, 2, 3, 5, 0, 0));
}

TEST_F(PairUpdateTest, NewerSourceStampIsCopiedAndThenStamped) {
  ASSERT_TRUE(PutFile(
      src + "/Tarvel.ini",
      "[DirInfo]\r\nCopyedFrom=elsewhere\r\nCopyTime=01.01.2020\r\n[Extra]\r\nKey=from source\r\n",
      kNew));
  ASSERT_TRUE(PutFile(tgt + "/Tarvel.ini", "[DirInfo]\r\nCopyedFrom=x\r\n[Mine]\r\nA=1\r\n", kOld));
  EXPECT_TRUE(Run());
  const TIniFile ini(tgt + "/Tarvel.ini");
  EXPECT_EQ(ini.ReadString("DirInfo", "CopyedFrom", ""), src);
  EXPECT_EQ(ini.ReadString("DirInfo", "CopyTime", ""), "03.02.2024 4:05:06");
  EXPECT_EQ(ini.ReadString("Extra", "Key", ""), "from source");
  EXPECT_TRUE(ini.ReadSection("Mine").empty());
}

// A side that cannot be opened (a disk pulled after the scan, a mistyped path, a file in its
// place) fails the update with its reason: nothing is written, the target gets no stamp, and
// the next scan still finds the pair pending.
TEST_F(PairUpdateTest, ASideThatCannotBeOpenedFailsTheUpdateAndWritesNoStamp) {
  const struct {
    const char* name;
    bool sourceMissing;
    bool sourceIsFile;
    bool targetMissing;
    std::vector<std::string> want;
  } cases[] = {
      {"source missing",
       true,
       false,
       false,
       {"./|read source|not read whole: No such file or directory"}},
      {"a file for the source",
       false,
       true,
       false,
       {"./|read source|not read whole: Not a directory"}},
      {"target missing",
       false,
       false,
       true,
       {"./|read target|not read whole: No such file or directory"}},
      {"both missing",
       true,
       false,
       true,
       {"./|read source|not read whole: No such file or directory",
        "./|read target|not read whole: No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(src);
    std::filesystem::remove_all(tgt);
    mkdir(src.c_str(), 0755);
    mkdir(tgt.c_str(), 0755);
    ASSERT_TRUE(PutFile(src + "/new.txt", "new", kNew));
    ASSERT_TRUE(PutFile(tgt + "/keep.txt", "keep", kOld));
    if (c.sourceMissing || c.sourceIsFile) std::filesystem::remove_all(src);
    if (c.sourceIsFile) {
      ASSERT_TRUE(PutFile(src, "not a directory", kOld));
    }
    if (c.targetMissing) std::filesystem::remove_all(tgt);

    std::vector<TUpdateFailure> failures;
    TUpdateNotes notes;
    EXPECT_FALSE(UpdateDirPair(TDirInfo(src, tgt), env, &failures, nullptr, &notes));
    EXPECT_EQ(FailureTexts(failures), c.want);
    EXPECT_FALSE(notes.Stamped);
    if (c.targetMissing) {
      EXPECT_FALSE(Exists(tgt));
    } else {
      EXPECT_EQ(ListNames(tgt), std::vector<std::string>{"keep.txt"});
      EXPECT_EQ(ReadFile(tgt + "/keep.txt"), "keep");
      EXPECT_EQ(Lstat(tgt + "/keep.txt").st_mtim.tv_sec, kOld);
    }
  }
}

// An entry that cannot be examined (no search permission on its directory, a bad sector) is a
// failure and is left alone; so is a new file of the other side that may be it. The rest of
// the directory goes on, and the update is stamped as done.
TEST_F(PairUpdateTest, EntriesThatCannotBeExaminedAreFailuresAndLeftAlone) {
  ASSERT_TRUE(PutFile(src + "/secret.txt", "cannot be seen", kNew));
  ASSERT_TRUE(PutFile(src + "/Edit.txt", "the source's older version", kOld));
  ASSERT_TRUE(PutFile(tgt + "/edit.txt", "the target's edit", kNew));
  ASSERT_TRUE(PutFile(src + "/fine.txt", "fine", kNew));
  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  bool ok = true;
  {
    test::SysFaults faults;
    faults.FailStatOf("secret.txt", EACCES);
    faults.FailStatOf("edit.txt", EIO);
    ASSERT_TRUE(SetMTime(src, kMid));
    ASSERT_TRUE(SetMTime(tgt, kMid));
    ok = UpdateDirPair(TDirInfo(src, tgt), env, &failures, nullptr, &notes);
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(FailureTexts(failures),
            (std::vector<std::string>{"edit.txt|read target|not examined: Input/output error",
                                      "secret.txt|read source|not examined: Permission denied"}));
  EXPECT_EQ(ListNames(tgt), (std::vector<std::string>{"Tarvel.ini", "edit.txt", "fine.txt"}));
  EXPECT_EQ(ReadFile(tgt + "/edit.txt"), "the target's edit");
  EXPECT_EQ(ReadFile(tgt + "/fine.txt"), "fine");
  EXPECT_TRUE(notes.Stamped);
}

// A read of a directory that fails midway is no end of it: the names past the failure may be
// on the disk. Nothing in that directory is written (not even a file only the source has), the
// failure names the directory, and the target gets no stamp. Either side. An entry of the other
// side that could not be examined is not named besides: the directory's failure says it all.
TEST_F(PairUpdateTest, AReadErrorMidwayLeavesTheDirectoryUntouched) {
  for (const bool targetFails : {true, false}) {
    SCOPED_TRACE(targetFails ? "target" : "source");
    std::filesystem::remove_all(src);
    std::filesystem::remove_all(tgt);
    mkdir(src.c_str(), 0755);
    mkdir(tgt.c_str(), 0755);
    // The target's edits are newer than what the source has: nothing may replace them.
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
      ASSERT_TRUE(PutFile(src + "/" + name, "the source's older version", kOld));
      ASSERT_TRUE(PutFile(tgt + "/" + name, "the target's edit", kNew));
    }
    ASSERT_TRUE(PutFile(src + "/only-source.txt", "new", kNew));
    ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-x.AbC123", "left by a killed update", kOld));
    const std::string failing = targetFails ? tgt : src;
    ASSERT_TRUE(PutFile((targetFails ? src : tgt) + "/unseen.txt", "x", kOld));
    std::vector<TUpdateFailure> failures;
    TUpdateNotes notes;
    bool ok = true;
    {
      test::SysFaults faults;
      faults.FailReadDir(failing, 3, EIO);  // "." and ".." come first on these file systems
      faults.FailStatOf("unseen.txt", EACCES);
      ASSERT_TRUE(SetMTime(src, kMid));
      ASSERT_TRUE(SetMTime(tgt, kMid));
      ok = UpdateDirPair(TDirInfo(src, tgt), env, &failures, nullptr, &notes);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(FailureTexts(failures),
              std::vector<std::string>{std::string("./|") +
                                       (targetFails ? "read target" : "read source") +
                                       "|not read whole: Input/output error"});
    EXPECT_FALSE(notes.Stamped);
    std::vector<std::string> names{".tarvel-tmp-x.AbC123", "one.txt", "three.txt", "two.txt"};
    if (!targetFails) names.push_back("unseen.txt");
    EXPECT_EQ(ListNames(tgt), names);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
      EXPECT_EQ(ReadFile(tgt + "/" + name), "the target's edit") << name;
    }
  }
}

TEST_F(PairUpdateTest, SameDirectoryOnBothSidesOnlyRestamps) {
  ASSERT_TRUE(PutFile(src + "/a", "a", kOld));
  const ino_t ino = Lstat(src + "/a").st_ino;
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src, src), env));
  EXPECT_EQ(Lstat(src + "/a").st_ino, ino);
  EXPECT_EQ(ListNames(src), (std::vector<std::string>{"Tarvel.ini", "a"}));
  EXPECT_EQ(ReadStamp(src, env).CopyedFrom, src);
}

TEST_F(PairUpdateTest, TargetLinkIsReplacedAsAnEntryNeverWrittenThrough) {
  ASSERT_TRUE(PutFile(tmp / "outside.txt", "precious", kOld));
  ASSERT_EQ(symlink("../outside.txt", (tgt + "/notes.txt").c_str()), 0);
  ASSERT_TRUE(SetMTime(tgt + "/notes.txt", kOld));
  ASSERT_TRUE(PutFile(src + "/notes.txt", "fresh", kNew));
  ASSERT_EQ(symlink("../outside.txt", (tgt + "/newer-link").c_str()), 0);
  ASSERT_TRUE(SetMTime(tgt + "/newer-link", kNew));
  ASSERT_TRUE(PutFile(src + "/newer-link", "older file", kOld));

  EXPECT_TRUE(Run());
  EXPECT_TRUE(S_ISREG(Lstat(tgt + "/notes.txt").st_mode));
  EXPECT_EQ(ReadFile(tgt + "/notes.txt"), "fresh");
  EXPECT_TRUE(S_ISLNK(Lstat(tgt + "/newer-link").st_mode));
  EXPECT_EQ(ReadFile(tmp / "outside.txt"), "precious");
  EXPECT_EQ(Lstat(tmp / "outside.txt").st_mtim.tv_sec, kOld);
}

TEST_F(PairUpdateTest, LeftoverTemporariesAreRemovedAndNeverCopied) {
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-report.txt.Ab12Cd", "half written", kOld));
  ASSERT_TRUE(PutFile(src + "/.tarvel-tmp-x.AAAAAA", "half written too", kNew));
  mkdir((tgt + "/.tarvel-tmp-not-ours").c_str(), 0755);  // not a file of ours: kept
  ASSERT_TRUE(PutFile(src + "/report.txt", "report", kNew));
  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(ListNames(tgt),
            (std::vector<std::string>{".tarvel-tmp-not-ours", "Tarvel.ini", "report.txt"}));
}

// Only the exact shape of our temporaries is ours; any other name with the prefix is the user's.
TEST_F(PairUpdateTest, NamesThatOnlyLookLikeTemporariesAreOrdinaryEntries) {
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-notes.txt", "my notes", kOld));
  ASSERT_TRUE(PutFile(src + "/.tarvel-tmp-draft.txt", "my draft", kNew));
  ASSERT_TRUE(PutFile(src + "/.tarvel-tmp-list.txt", "new list", kNew));
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-list.txt", "old list", kOld));
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-x.Ab12C", "one short of ours", kOld));
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-x.Ab-2Cd", "a letter outside ours", kOld));
  ASSERT_TRUE(PutFile(tgt + "/.tarvel-tmp-x.Ab12Cd", "ours", kOld));
  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(FailureTexts(failures));
  EXPECT_EQ(ListNames(tgt),
            (std::vector<std::string>{".tarvel-tmp-draft.txt", ".tarvel-tmp-list.txt",
                                      ".tarvel-tmp-notes.txt", ".tarvel-tmp-x.Ab-2Cd",
                                      ".tarvel-tmp-x.Ab12C", "Tarvel.ini"}));
  EXPECT_EQ(ReadFile(tgt + "/.tarvel-tmp-notes.txt"), "my notes");
  EXPECT_EQ(ReadFile(tgt + "/.tarvel-tmp-draft.txt"), "my draft");
  EXPECT_EQ(ReadFile(tgt + "/.tarvel-tmp-list.txt"), "new list");
  EXPECT_EQ(Lstat(tgt + "/.tarvel-tmp-draft.txt").st_mtim.tv_sec, kNew);
}

// --- single system calls failing, and drivers with habits of their own ---

using test::Call;
using test::SysFaults;

// The source's contents and time to the nanosecond.
void ExpectCopied(const std::string& from, const std::string& to) {
  EXPECT_EQ(ReadBig(to), ReadBig(from)) << to;
  const struct stat a = Lstat(from);
  const struct stat b = Lstat(to);
  EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec) << to;
  EXPECT_EQ(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec) << to;
}

TEST_F(PairUpdateTest, RefusedPermissionBitsNeverFailACopy) {
  for (const int error : {ENOSYS, EPERM, ENOTSUP, EIO, EINVAL}) {
    ASSERT_TRUE(PutFile(src + "/new.txt", "new", kNew, 0640, 123));
    ASSERT_TRUE(PutFile(src + "/old.txt", "replacement", kNew, 0600, 456));
    ASSERT_TRUE(PutFile(tgt + "/old.txt", "old", kOld));
    SysFaults faults;
    faults.Fail(Call::kFchmod, error);
    faults.Fail(Call::kFchown, error);
    std::vector<TUpdateFailure> failures;
    EXPECT_TRUE(Run(&failures)) << error;
    EXPECT_TRUE(failures.empty()) << error;
    ExpectCopied(src + "/new.txt", tgt + "/new.txt");
    ExpectCopied(src + "/old.txt", tgt + "/old.txt");
    EXPECT_GE(faults.Count(Call::kFchmod), 2);
    EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
    ASSERT_EQ(unlink((tgt + "/new.txt").c_str()), 0);
  }
}

TEST_F(PairUpdateTest, CopiesKeepTheSourceTimeWhereTheDriverSetsItsOwn) {
  // Drivers on the old FUSE library (exFAT, FAT) drop a time change that leaves the access
  // time alone; some set the time when the data reaches them at the close, FAT over FUSE at
  // the rename. None of them has unnamed files.
  enum Habit { kOmit, kAtClose, kAtRename };
  for (const Habit habit : {kOmit, kAtClose, kAtRename}) {
    ASSERT_TRUE(PutFile(src + "/new.txt", "new", kNew, 0644, 250000000));
    ASSERT_TRUE(PutFile(src + "/old.txt", "replacement", kNew));
    ASSERT_TRUE(PutFile(tgt + "/old.txt", "old", kOld));
    SysFaults faults;
    faults.Fail(Call::kOpenTmpFile, EOPNOTSUPP);
    if (habit == kOmit) faults.OmitSetsThePresent();
    if (habit == kAtClose) faults.TimeAtClose();
    if (habit == kAtRename) faults.TimeAtRename();
    EXPECT_TRUE(Run()) << habit;
    ExpectCopied(src + "/new.txt", tgt + "/new.txt");
    ExpectCopied(src + "/old.txt", tgt + "/old.txt");
    ASSERT_EQ(unlink((tgt + "/new.txt").c_str()), 0);
  }
  // Also where the file is named at the end of an unnamed copy.
  ASSERT_TRUE(PutFile(src + "/unnamed.txt", "u", kNew, 0644, 7));
  SysFaults faults;
  faults.TimeAtClose();
  EXPECT_TRUE(Run());
  EXPECT_EQ(faults.Count(Call::kOpenTmpFile), 2);  // new.txt again, and unnamed.txt
  EXPECT_EQ(faults.Count(Call::kRenameAt), 0);     // the stamp reads back the same
  ExpectCopied(src + "/new.txt", tgt + "/new.txt");
  ExpectCopied(src + "/unnamed.txt", tgt + "/unnamed.txt");
}

TEST_F(PairUpdateTest, FailingCallLeavesTheOldFileAndNoTemporary) {
  struct Case {
    Call call;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {Call::kOpenCreate, ENOSPC, "No space left on device"},
      {Call::kCopyFileRange, EIO, "Input/output error"},
      {Call::kRenameAt, EIO, "Input/output error"},
      {Call::kClose, EIO, "Input/output error"},
  };
  StampSource(At(2023, 3, 10));  // an ordinary replacement
  for (const Case& c : cases) {
    ASSERT_TRUE(PutFile(src + "/a.txt", "new contents", kNew));
    ASSERT_TRUE(PutFile(tgt + "/a.txt", "old contents", kOld));
    SysFaults faults;
    faults.Fail(c.call, c.error, 1);
    std::vector<TUpdateFailure> failures;
    EXPECT_FALSE(Run(&failures));
    EXPECT_EQ(FailureTexts(failures),
              (std::vector<std::string>{std::string("a.txt|replace|") + c.reason}));
    EXPECT_EQ(ReadFile(tgt + "/a.txt"), "old contents");
    EXPECT_EQ(Lstat(tgt + "/a.txt").st_mtim.tv_sec, kOld);
    EXPECT_FALSE(HasTempFile(tgt));
  }
}

// The open file's time is all a computer's own file systems need; elsewhere it is set once more
// by name, and also where the open file refused it. Both ways of placing a file, unnamed and
// through a temporary.
TEST_F(PairUpdateTest, TimeIsSetAgainInPlaceOnlyWhereTheOpenFilesMayNotHold) {
  struct Case {
    const char* name;
    unsigned long fsType;
    bool futimensFails;
    bool unnamed;
    int setsInPlace;  // of the two files
    bool fstatfsFails = false;
  };
  const Case cases[] = {
      {"ext4", EXT4_SUPER_MAGIC, false, true, 0},
      {"ext4 through temporaries", EXT4_SUPER_MAGIC, false, false, 0},
      {"tmpfs", TMPFS_MAGIC, false, true, 0},
      {"ext4, open file refused its time", EXT4_SUPER_MAGIC, true, true, 2},
      {"FUSE", FUSE_SUPER_MAGIC, false, true, 2},
      {"FUSE through temporaries", FUSE_SUPER_MAGIC, false, false, 2},
      {"FAT", MSDOS_SUPER_MAGIC, false, false, 2},
      {"NFS", NFS_SUPER_MAGIC, false, true, 2},
      {"ext4 that cannot be asked its type", EXT4_SUPER_MAGIC, false, true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PutFile(src + "/new.txt", "new", kNew, 0644, 250000000));
    ASSERT_TRUE(PutFile(src + "/old.txt", "replacement", kNew, 0644, 7));
    ASSERT_TRUE(PutFile(tgt + "/old.txt", "old", kOld));
    SysFaults faults;
    faults.ReportFsType(c.fsType);
    if (c.futimensFails) faults.Fail(Call::kFutimens, EIO);
    if (!c.unnamed) faults.Fail(Call::kOpenTmpFile, EOPNOTSUPP);
    if (c.fstatfsFails) faults.Fail(Call::kFstatfs, EIO);
    EXPECT_TRUE(Run());
    ExpectCopied(src + "/new.txt", tgt + "/new.txt");
    ExpectCopied(src + "/old.txt", tgt + "/old.txt");
    EXPECT_EQ(faults.Count(Call::kUtimensAt), c.setsInPlace);
    ASSERT_EQ(unlink((tgt + "/new.txt").c_str()), 0);
  }
}

TEST_F(PairUpdateTest, TimeRefusedAfterThePlacingIsReportedAndStillFlushed) {
  ASSERT_TRUE(PutFile(src + "/a.txt", "new contents", kNew));
  SysFaults faults;
  faults.TimeAtClose();  // a driver whose files need the time set once more in place
  faults.Fail(Call::kUtimensAt, EIO);
  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Run(&failures));
  EXPECT_EQ(FailureTexts(failures), (std::vector<std::string>{"a.txt|copy|Input/output error"}));
  EXPECT_EQ(ReadFile(tgt + "/a.txt"), "new contents");  // in place, without its time
  EXPECT_EQ(faults.Count(Call::kSyncfs), 1);            // on the disk before the stamp
  EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
}

TEST_F(PairUpdateTest, UnnamedFilesRefusedOrFailingFallBackOrFail) {
  ASSERT_TRUE(PutFile(src + "/a.txt", "a", kNew));
  {
    SysFaults faults;
    faults.Fail(Call::kOpenTmpFile, EOPNOTSUPP);
    EXPECT_TRUE(Run());
    EXPECT_EQ(faults.Count(Call::kRenameAt2), 1);  // the copy, never over anything
    EXPECT_EQ(faults.Count(Call::kRenameAt), 1);   // the stamp
    ExpectCopied(src + "/a.txt", tgt + "/a.txt");
  }
  ASSERT_TRUE(PutFile(src + "/b.txt", "b", kNew));
  {
    SysFaults faults;
    faults.Fail(Call::kOpenTmpFile, EIO);
    std::vector<TUpdateFailure> failures;
    EXPECT_FALSE(Run(&failures));
    EXPECT_EQ(FailureTexts(failures), (std::vector<std::string>{"b.txt|copy|Input/output error"}));
    EXPECT_FALSE(Exists(tgt + "/b.txt"));
    EXPECT_FALSE(HasTempFile(tgt));
  }
}

// Naming an unnamed file by its descriptor takes a privilege an ordinary user may lack: the
// kernel answers ENOENT or EPERM (which depends on its version), and the name goes through
// /proc instead, from then on.
TEST_F(PairUpdateTest, UnnamedFilesOfAnOrdinaryUserAreNamedThroughProc) {
  for (const int refusal : {ENOENT, EPERM}) {
    SCOPED_TRACE(refusal);
    const std::string name = "new-" + std::to_string(refusal);
    ASSERT_TRUE(PutFile(src + "/" + name + "-1", "one", kNew));
    ASSERT_TRUE(PutFile(src + "/" + name + "-2", "two", kNew));
    SysFaults faults;
    faults.Fail(Call::kLinkAt, refusal, 1);
    EXPECT_TRUE(Run());
    // The refused call, then one through /proc for each file.
    EXPECT_EQ(faults.Count(Call::kLinkAt), 3);
    ExpectCopied(src + "/" + name + "-1", tgt + "/" + name + "-1");
    ExpectCopied(src + "/" + name + "-2", tgt + "/" + name + "-2");
  }
}

TEST_F(PairUpdateTest, ShortWritesOfTheSlowestWayStillCopyEverything) {
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  ASSERT_TRUE(PutFile(src + "/big.bin", big, kNew));
  SysFaults faults;
  faults.Fail(Call::kCopyFileRange, ENOSYS);
  faults.Fail(Call::kSendfile, ENOSYS);
  faults.ShortWrites(1000);
  EXPECT_TRUE(Run());
  ExpectCopied(src + "/big.bin", tgt + "/big.bin");
  EXPECT_GT(faults.Count(Call::kWrite), 300);
}

TEST_F(PairUpdateTest, FileGrownSinceTheListingIsCopiedWholeWithTheListedTime) {
  // The file grows after it was listed, before it is opened. Stopping at the listed size would
  // leave a file that never was. (Growing while it is copied is a failure: copy_races_test.)
  ASSERT_TRUE(PutFile(src + "/log.txt", "first part;", kNew));
  test::BeforeFirstFile grow([this] {
    const int fd = open((src + "/log.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "second part", 11), 11);
    close(fd);
  });
  ASSERT_TRUE(SetMTime(src, kMid));
  ASSERT_TRUE(SetMTime(tgt, kMid));
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src, tgt), env, nullptr, &grow));
  EXPECT_EQ(ReadFile(tgt + "/log.txt"), "first part;second part");
  EXPECT_EQ(Lstat(tgt + "/log.txt").st_mtim.tv_sec, kNew);
}

TEST_F(PairUpdateTest, FailedFlushListsTheCopiesAndNamesTheTargetsFullPath) {
  ASSERT_TRUE(PutFile(src + "/a.txt", "a", kNew));
  ASSERT_TRUE(PutFile(tgt + "/Tarvel.ini", "[DirInfo]\r\nCopyedFrom=x\r\n", kOld));
  test::ScopedChdir inTmp(tmp.Path());
  SysFaults faults;
  faults.Fail(Call::kSyncfs, EIO);
  std::vector<TUpdateFailure> failures;
  try {
    UpdateDirPair(TDirInfo("src", "tgt"), env, &failures);
    ADD_FAILURE() << "no error raised";
  } catch (const ESysError& e) {
    EXPECT_EQ(e.Path(), CurrentDirectory() + "/tgt");
    EXPECT_EQ(e.Error(), (TSysError{TSysOp::kFsync, EIO}));
  }
  EXPECT_EQ(FailureTexts(failures), (std::vector<std::string>{"a.txt|flush|Input/output error"}));
  EXPECT_EQ(ReadFile(tgt + "/Tarvel.ini"), "[DirInfo]\r\nCopyedFrom=x\r\n");
}

TEST_F(PairUpdateTest, SourceStampIsMadeIntoTheTargetsStampInOneReplacement) {
  // Replacing the target's stamp, and where the target has none.
  for (const bool targetHasOne : {true, false}) {
    ASSERT_TRUE(PutFile(src + "/Tarvel.ini",
                        "[Extra]\r\nKey=from source\r\n[DirInfo]\r\nCopyedFrom=elsewhere\r\n", kNew,
                        0600));
    if (targetHasOne) {
      ASSERT_TRUE(PutFile(tgt + "/Tarvel.ini", "[Mine]\r\nA=1\r\n", kOld));
    }
    ASSERT_TRUE(PutFile(src + "/data.txt", "data", kNew));
    SysFaults faults;
    std::vector<TUpdateFailure> failures;
    EXPECT_TRUE(Run(&failures));
    EXPECT_TRUE(failures.empty());
    // One name given to the target's stamp, one to the data file.
    const std::vector<std::string>& placed = faults.Placed();
    EXPECT_EQ(std::count(placed.begin(), placed.end(), tgt + "/Tarvel.ini"), 1) << targetHasOne;
    EXPECT_EQ(placed.size(), 2u);
    EXPECT_EQ(ReadFile(tgt + "/Tarvel.ini"),
              "[Extra]\r\nKey=from source\r\n[DirInfo]\r\nCopyedFrom=" + src +
                  "\r\nCopyTime=03.02.2024 4:05:06\r\n");
    EXPECT_FALSE(HasTempFile(tgt));
    ASSERT_EQ(unlink((tgt + "/Tarvel.ini").c_str()), 0);
    ASSERT_EQ(unlink((tgt + "/data.txt").c_str()), 0);
  }
}

TEST_F(PairUpdateTest, SourceStampGoneBeforeTheEndLeavesTheTargetsOwnStamped) {
  ASSERT_TRUE(PutFile(src + "/Tarvel.ini", "[Extra]\r\nKey=from source\r\n", kNew));
  ASSERT_TRUE(PutFile(tgt + "/Tarvel.ini", "[Mine]\r\nA=1\r\n", kOld));
  ASSERT_TRUE(PutFile(src + "/data.txt", "data", kNew));
  ASSERT_TRUE(PutFile(tmp / "elsewhere.ini", "[Extra]\r\nKey=not ours\r\n", kNew));
  SysFaults faults;
  // While the data file is copied, a link takes the source stamp's place.
  faults.BeforeCopyRange(1, [this] {
    ASSERT_EQ(unlink((src + "/Tarvel.ini").c_str()), 0);
    ASSERT_EQ(symlink("../elsewhere.ini", (src + "/Tarvel.ini").c_str()), 0);
  });
  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Run(&failures));
  EXPECT_EQ(FailureTexts(failures),
            (std::vector<std::string>{"Tarvel.ini|replace|Too many levels of symbolic links"}));
  const TIniFile ini(tgt + "/Tarvel.ini");
  EXPECT_EQ(ini.ReadString("Mine", "A", ""), "1");
  EXPECT_EQ(ini.ReadString("Extra", "Key", ""), "");
  EXPECT_EQ(ini.ReadString("DirInfo", "CopyedFrom", ""), src);
}

// --- planning ---

TDirListing Listing(std::initializer_list<std::tuple<const char*, TDosTime, uint32_t>> entries) {
  TDirListing l;
  for (const auto& [name, time, mode] : entries) l.Add(name, time, mode);
  return l;
}

constexpr uint32_t kFile = S_IFREG | 0644;
constexpr uint32_t kDir = S_IFDIR | 0755;
constexpr TDosTime kT1 = kDosTimeMin + 1, kT2 = kDosTimeMin + 2, kT3 = kDosTimeMin + 3;
// A source without "CopyTime": which replacements keep their previous version does not matter
// to these cases.
constexpr TDateTime kNeverStamped = 0;

TEST(PairPlanTest, ReplacementsInTargetOrderThenNewFilesInSourceOrder) {
  const TDirListing target = Listing({{"b", kT1, kFile},
                                      {"keep", kT1, kFile},
                                      {"A", kT1, kFile},
                                      {"c", kT3, kFile},
                                      {"d", kT2, kFile}});
  const TDirListing source = Listing({{"n2", kT2, kFile},
                                      {"a", kT2, kFile},
                                      {"B", kT2, kFile},
                                      {"n1", kT1, kFile},
                                      {"c", kT2, kFile},
                                      {"D", kT2, kFile}});
  const TPairPlan plan = PlanDirPairUpdate(target, source, kNeverStamped);
  EXPECT_TRUE(plan.Ok);
  std::vector<std::pair<int, int>> copies;
  for (const TPlannedCopy& c : plan.Copies) copies.emplace_back(c.Source, c.Target);
  EXPECT_EQ(copies, (std::vector<std::pair<int, int>>{{2, 0}, {1, 2}, {0, -1}, {3, -1}}));
}

TEST(PairPlanTest, EntriesThatCannotBeBroughtUpToDateClearTheResult) {
  constexpr uint32_t kReadOnly = S_IFREG | 0444;
  constexpr uint32_t kLink = S_IFLNK | 0777;
  constexpr uint32_t kFifo = S_IFIFO | 0644;
  struct Case {
    const char* what;
    TDirListing target, source;
    bool ok;
    size_t copies;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      // A directory's own time is kept at best (a FAT disk keeps none for its top): it never
      // makes the result false, and a false result always says why.
      {"newer dot entries",
       Listing({{".", kT1, kDir}, {"..", kT1, kDir}}),
       Listing({{".", kT2, kDir}, {"..", kT3, kDir}}),
       true,
       0,
       {}},
      {"equal dot entries", Listing({{".", kT1, kDir}}), Listing({{".", kT1, kDir}}), true, 0, {}},
      {"subdirectory only in the source",
       Listing({}),
       Listing({{"sub", kT1, kDir}}),
       false,
       0,
       {"sub|copy|directory, subdirectories not updated"}},
      {"newer source directory over a file",
       Listing({{"x", kT1, kFile}}),
       Listing({{"x", kT2, kDir}}),
       false,
       0,
       {"x|copy|directory, subdirectories not updated"}},
      {"newer source file over a directory",
       Listing({{"x", kT1, kDir}}),
       Listing({{"x", kT2, kFile}}),
       false,
       0,
       {"x|replace|is a directory"}},
      {"newer source over a read-only file",
       Listing({{"x", kT1, kReadOnly}}),
       Listing({{"x", kT2, kFile}}),
       false,
       0,
       {"x|replace|read-only file"}},
      {"older source beside a read-only file",
       Listing({{"x", kT2, kReadOnly}}),
       Listing({{"x", kT1, kFile}}),
       true,
       0,
       {}},
      {"source link",
       Listing({}),
       Listing({{"l", kT1, kLink}}),
       false,
       0,
       {"l|copy|symbolic link, not followed"}},
      {"newer source link over a file",
       Listing({{"l", kT1, kFile}}),
       Listing({{"l", kT2, kLink}}),
       false,
       0,
       {"l|replace|symbolic link, not followed"}},
      {"source FIFO",
       Listing({}),
       Listing({{"p", kT1, kFifo}}),
       false,
       0,
       {"p|copy|not a regular file"}},
      {"newer source over a target link",
       Listing({{"l", kT1, kLink}}),
       Listing({{"l", kT2, kFile}}),
       true,
       1,
       {}},
      {"leftover temporaries on both sides",
       Listing({{".tarvel-tmp-a.Q1w2E3", kT1, kFile}, {".tarvel-tmp-b.Q1w2E3", kT1, kFile}}),
       Listing({{".tarvel-tmp-a.Q1w2E3", kT2, kFile}, {".tarvel-tmp-c.Q1w2E3", kT1, kFile}}),
       true,
       0,
       {}},
      {"names that only start like temporaries",
       Listing({{".tarvel-tmp-a.txt", kT1, kFile}, {".tarvel-tmp-b.txt", kT1, kFile}}),
       Listing({{".tarvel-tmp-a.txt", kT2, kFile}, {".tarvel-tmp-c.txt", kT1, kFile}}),
       true,
       2,
       {}},
      // Both names are files of their own: "a" replaces its exact twin, "A" is new.
      {"source names differing in case",
       Listing({{"a", kT2, kFile}}),
       Listing({{"A", kT1, kFile}, {"a", kT3, kFile}}),
       true,
       2,
       {}},
  };
  for (const Case& c : cases) {
    const TPairPlan plan = PlanDirPairUpdate(c.target, c.source, kNeverStamped);
    EXPECT_EQ(plan.Ok, c.ok) << c.what;
    EXPECT_EQ(plan.Copies.size(), c.copies) << c.what;
    EXPECT_EQ(FailureTexts(plan.Failures), c.failures) << c.what;
  }
}

// A disk that keeps "makefile" and "Makefile" apart holds two files: neither may stand in for
// the other, or a rerun overwrites one with the other. Without an exact twin, a name pairs
// without regard to case only where each side has one name of that kind.
TEST(PairPlanTest, NamesPairExactlyFirstAndWithoutRegardToCaseOnlyWhenUnambiguous) {
  struct Case {
    const char* what;
    TDirListing target, source;
    std::vector<std::pair<int, int>> copies;  // (source, target)
  };
  const Case cases[] = {
      {"the common case: one spelling on each side",
       Listing({{"readme.txt", kT1, kFile}}),
       Listing({{"README.TXT", kT2, kFile}}),
       {{0, 0}}},
      {"an exact twin wins over an earlier case twin",
       Listing({{"makefile", kT1, kFile}, {"Makefile", kT1, kFile}}),
       Listing({{"makefile", kT1, kFile}, {"Makefile", kT2, kFile}}),
       {{1, 1}}},
      {"two target spellings, a third in the source: new",
       Listing({{"makefile", kT1, kFile}, {"Makefile", kT1, kFile}}),
       Listing({{"MAKEFILE", kT2, kFile}}),
       {{0, -1}}},
      {"two source spellings, a third in the target: both new, the target kept",
       Listing({{"MAKEFILE", kT1, kFile}}),
       Listing({{"makefile", kT2, kFile}, {"Makefile", kT2, kFile}}),
       {{0, -1}, {1, -1}}},
      {"an older exact twin is no reason to take the newer case twin",
       Listing({{"makefile", kT2, kFile}}),
       Listing({{"Makefile", kT3, kFile}, {"makefile", kT1, kFile}}),
       {{0, -1}}},
      {"Cyrillic names fold as well",
       Listing({{"отчёт.txt", kT1, kFile}}),
       Listing({{"ОТЧЁТ.TXT", kT2, kFile}}),
       {{0, 0}}},
  };
  for (const Case& c : cases) {
    const TPairPlan plan = PlanDirPairUpdate(c.target, c.source, kNeverStamped);
    std::vector<std::pair<int, int>> copies;
    for (const TPlannedCopy& p : plan.Copies) copies.emplace_back(p.Source, p.Target);
    EXPECT_EQ(copies, c.copies) << c.what;
    EXPECT_TRUE(plan.Ok) << c.what;
  }
}

// On a disk that keeps them apart, both files arrive, a rerun changes nothing, and the update
// back loses neither.
TEST_F(PairUpdateTest, NamesDifferingOnlyByCaseStayTwoFilesBothWays) {
  ASSERT_TRUE(PutFile(src + "/makefile", "lower", kOld));
  ASSERT_TRUE(PutFile(src + "/Makefile", "upper", kNew));
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadFile(tgt + "/makefile"), "lower");
  EXPECT_EQ(ReadFile(tgt + "/Makefile"), "upper");

  test::SysFaults faults;
  ASSERT_TRUE(Run());
  EXPECT_TRUE(faults.Placed().empty());  // the stamp too reads back the same
  EXPECT_EQ(ReadFile(tgt + "/makefile"), "lower");
  EXPECT_EQ(ReadFile(tgt + "/Makefile"), "upper");

  // An edit of one of them on the target goes back alone.
  ASSERT_TRUE(PutFile(tgt + "/makefile", "lower, edited", kNew + 60));
  std::swap(src, tgt);
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadFile(tgt + "/makefile"), "lower, edited");
  EXPECT_EQ(ReadFile(tgt + "/Makefile"), "upper");
}

// --- faults ---

// Bytes that differ with the seed and do not repeat on a block boundary.
std::string Pattern(size_t size, char seed) {
  std::string block(4093, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(seed + (i * 31) % 97);
  std::string s;
  s.reserve(size);
  while (s.size() < size) s.append(block, 0, std::min(block.size(), size - s.size()));
  return s;
}

TEST_F(PairUpdateTest, LargeFilesArriveWholeThroughTheSteppedCopy) {
  // Past the size at which copies go in steps, and not a whole number of steps.
  const std::string big = Pattern((70 << 20) + 12345, 'q');
  ASSERT_TRUE(PutFile(src + "/replaced.bin", big, kNew));
  ASSERT_TRUE(PutFile(tgt + "/replaced.bin", "old", kOld));
  ASSERT_TRUE(PutFile(src + "/added.bin", big, kNew));
  EXPECT_TRUE(Run());
  for (const char* name : {"/replaced.bin", "/added.bin"}) {
    EXPECT_TRUE(ReadBig(tgt + name) == big) << name;
    EXPECT_EQ(Lstat(tgt + name).st_mtim.tv_sec, kNew) << name;
  }
}

TEST_F(PairUpdateTest, CopyCutShortLeavesTheOldFileWhole) {
  const std::string big = Pattern(1 << 20, 'a');
  ASSERT_TRUE(PutFile(tgt + "/big.bin", "old contents\n", kOld));
  ASSERT_TRUE(PutFile(src + "/big.bin", big, kNew));
  ASSERT_TRUE(PutFile(src + "/new.bin", big, kNew));
  ASSERT_TRUE(PutFile(src + "/small.txt", "fits", kNew));

  // The kernel refuses to write past the limit, as a full disk would.
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit cut = old;
  cut.rlim_cur = rlim_t{64} * 1024;
  const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
  std::vector<TUpdateFailure> failures;
  const bool ok = Run(&failures);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(FailureTexts(failures), (std::vector<std::string>{"big.bin|replace|File too large",
                                                              "new.bin|copy|File too large"}));
  EXPECT_EQ(ReadFile(tgt + "/big.bin"), "old contents\n");
  EXPECT_EQ(Lstat(tgt + "/big.bin").st_mtim.tv_sec, kOld);
  EXPECT_EQ(ListNames(tgt), (std::vector<std::string>{"Tarvel.ini", "big.bin", "small.txt"}));
}

TEST_F(PairUpdateTest, KilledUpdateLeavesWholeFilesAndTheNextOneFinishes) {
  constexpr int kFiles = 24;
  const auto name = [](int i) { return "f" + std::to_string(i) + ".bin"; };
  std::vector<std::string> fresh;
  for (int i = 0; i < kFiles; ++i) {
    fresh.push_back(Pattern(4 << 20, static_cast<char>('A' + i)));
    ASSERT_TRUE(PutFile(src + "/" + name(i), fresh.back(), kNew));
  }
  const auto stale = [&](int i) { return "old " + std::to_string(i); };
  // Even files exist in an older version, odd ones are new to the target.
  const auto resetTarget = [&] {
    std::filesystem::remove_all(tgt);
    mkdir(tgt.c_str(), 0755);
    for (int i = 0; i < kFiles; i += 2) ASSERT_TRUE(PutFile(tgt + "/" + name(i), stale(i), kOld));
  };

  bool cutMidCopy = false;
  for (int attempt = 0; attempt < 5 && !cutMidCopy; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(resetTarget());
    ASSERT_TRUE(SetMTime(src, kMid));
    ASSERT_TRUE(SetMTime(tgt, kMid));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        UpdateDirPair(TDirInfo(src, tgt), env);
      } catch (...) {
      }
      _exit(0);
    }
    // Until a copy is under way, or the child is done anyway.
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!HasTempFile(tgt) && std::chrono::steady_clock::now() < deadline &&
           (done = waitpid(pid, &status, WNOHANG)) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
    }

    for (const std::string& n : ListNames(tgt)) {
      if (n.starts_with(".tarvel-tmp-") || n == "Tarvel.ini") continue;
      const int i = std::stoi(n.substr(1));
      const std::string bytes = ReadBig(tgt + "/" + n);
      EXPECT_TRUE(bytes == fresh[i] || (i % 2 == 0 && bytes == stale(i)))
          << n << " holds " << bytes.size() << " bytes of neither version";
    }
    for (int i = 0; i < kFiles; i += 2) EXPECT_TRUE(Exists(tgt + "/" + name(i))) << name(i);
    cutMidCopy = WIFSIGNALED(status) && HasTempFile(tgt);
  }
  EXPECT_TRUE(cutMidCopy) << "no attempt was cut off in the middle of a copy";

  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Run(&failures));
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(HasTempFile(tgt));
  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadBig(tgt + "/" + name(i)) == fresh[i]) << i;
}

}  // namespace
}  // namespace tarvel
