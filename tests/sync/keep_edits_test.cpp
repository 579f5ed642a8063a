// An edit made on both sides is never lost: the target's version goes to the trash before the
// source's takes its name, and only that version; the preview says the same as the update does.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/temp_name.h"
#include "platform/trash.h"
#include "sync/pair_plan.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "sync/update_run.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/two_dirs_test.h"

namespace tarvel {
namespace {

using test::At;
using test::Call;
using test::FixedZone;
using test::ListNames;
using test::PutFile;
using test::ReadFile;
using test::SetMTime;
using test::SysFaults;

using Names = std::vector<std::string>;

// The source last received at 1 May 2024, 10:00:00 local time.
TEST(KeepRuleTest, ChangedAfterTheSourcesCopyTimeAtTheDosResolution) {
  const FixedZone zone;
  const struct {
    const char* what;
    TDateTime copyTime;
    time_t changed;
    bool keep;
  } cases[] = {
      {"changed the day before", At(2024, 5, 1, 10), FixedZone::Local(2024, 4, 30, 10), false},
      {"a second before", At(2024, 5, 1, 10), FixedZone::Local(2024, 5, 1, 9, 59, 59), false},
      {"exactly at", At(2024, 5, 1, 10), FixedZone::Local(2024, 5, 1, 10), false},
      {"a second after, the same two-second step", At(2024, 5, 1, 10),
       FixedZone::Local(2024, 5, 1, 10, 0, 1), false},
      {"two seconds after", At(2024, 5, 1, 10), FixedZone::Local(2024, 5, 1, 10, 0, 2), true},
      {"the day after", At(2024, 5, 1, 10), FixedZone::Local(2024, 5, 2, 10), true},
      {"odd copy time, its own step", At(2024, 5, 1, 10, 0, 1),
       FixedZone::Local(2024, 5, 1, 10, 0, 0), false},
      {"odd copy time, the next step", At(2024, 5, 1, 10, 0, 1),
       FixedZone::Local(2024, 5, 1, 10, 0, 2), true},
      {"no CopyTime, an old file", 0, FixedZone::Local(1985, 1, 1), true},
      {"no CopyTime, before DOS times", 0, FixedZone::Local(1975, 1, 1), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeepsPreviousVersion(DosTimeFromUnix(c.changed), c.copyTime), c.keep) << c.what;
  }
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const time_t kOld = FixedZone::Local(2024, 4, 1, 8);
const time_t kNew = FixedZone::Local(2024, 6, 1, 8);

class KeepEditsTest : public test::TwoDirsTest {
 protected:
  KeepEditsTest() {
    clock.Set(At(2024, 6, 2, 12));
    std::filesystem::remove_all(trash);  // other tests of the program share it
  }

  // The source as one that last received at 1 May 2024, 10:00.
  void StampSource() { test::StampAt(src, "/elsewhere", At(2024, 5, 1, 10)); }

  // The directories' own entries must not decide anything.
  bool Run(std::vector<TUpdateFailure>* failures = nullptr, TUpdateNotes* notes = nullptr,
           TUpdateRun* run = nullptr) {
    EXPECT_TRUE(SetMTime(src, kOld));
    EXPECT_TRUE(SetMTime(tgt, kOld));
    return UpdateDirPair(TDirInfo(src, tgt), env, failures, nullptr, notes, run);
  }

  // "edited.txt" on both sides, the target's edited on 20 May 2024.
  void PutEditOnBothSides() {
    ASSERT_TRUE(PutFile(src + "/edited.txt", "source's edit", kNew));
    ASSERT_TRUE(PutFile(tgt + "/edited.txt", "target's edit", FixedZone::Local(2024, 5, 20, 9)));
  }

  Names TrashFiles() const { return ListNames(trash + "/files"); }
  Names TrashInfos() const { return ListNames(trash + "/info"); }
  Names TrashMarkers() const {
    Names names = ListNames(trash);
    std::erase_if(names, [](const std::string& n) { return !n.starts_with(kTrashMarkerPrefix); });
    return names;
  }

  const std::string trash = HomeTrashDir();
};

TEST_F(KeepEditsTest, OnlyEditsAfterTheSourcesCopyTimeGoToTheTrash) {
  StampSource();
  ASSERT_NO_FATAL_FAILURE(PutEditOnBothSides());
  ASSERT_TRUE(PutFile(src + "/ordinary.txt", "new", kNew));
  ASSERT_TRUE(PutFile(tgt + "/ordinary.txt", "old", kOld));
  ASSERT_TRUE(PutFile(src + "/at-copy-time.txt", "new", kNew));
  ASSERT_TRUE(PutFile(tgt + "/at-copy-time.txt", "old", FixedZone::Local(2024, 5, 1, 10, 0, 1)));
  ASSERT_TRUE(PutFile(src + "/newer-here.txt", "source's", kOld));
  ASSERT_TRUE(PutFile(tgt + "/newer-here.txt", "target's", kNew));
  ASSERT_TRUE(PutFile(src + "/added.txt", "added", kNew));

  // The preview, made first, says what the update then does.
  const TPairPreview preview = PreviewDirPair(TDirInfo(src, tgt), env);
  Names planned;
  for (const TPreviewRow& r : preview.Rows) {
    planned.push_back(r.Path + " " + std::to_string(static_cast<int>(r.Action)));
  }
  // kCopy 0, kReplace 1, kReplaceKeepPrevious 2, kKeep 3; the source's stamp is new here.
  EXPECT_EQ(planned, (Names{"Tarvel.ini 0", "added.txt 0", "at-copy-time.txt 1", "edited.txt 2",
                            "newer-here.txt 3", "ordinary.txt 1"}));
  EXPECT_EQ(preview.CopyFiles, 5);

  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  EXPECT_TRUE(Run(&failures, &notes));
  EXPECT_TRUE(failures.empty());
  for (const char* name : {"edited.txt", "ordinary.txt", "added.txt"}) {
    EXPECT_EQ(ReadFile(tgt + "/" + name), ReadFile(src + "/" + name)) << name;
  }
  EXPECT_EQ(ReadFile(tgt + "/at-copy-time.txt"), "new");
  EXPECT_EQ(ReadFile(tgt + "/newer-here.txt"), "target's");

  EXPECT_EQ(TrashFiles(), Names{"edited.txt"});
  EXPECT_EQ(ReadFile(trash + "/files/edited.txt"), "target's edit");
  EXPECT_EQ(ReadFile(trash + "/info/edited.txt.trashinfo"),
            "[Trash Info]\nPath=" + EncodeTrashPath(tgt + "/edited.txt") +
                "\nDeletionDate=2024-06-02T12:00:00\n");
  ASSERT_EQ(notes.Trashed.size(), 1u);
  EXPECT_FALSE(notes.SourceUnstamped);
  EXPECT_EQ(notes.Trashed[0].Name, "edited.txt");
  EXPECT_EQ(notes.Trashed[0].TrashPath, trash + "/files/edited.txt");
  EXPECT_EQ(notes.TargetNewer, Names{"newer-here.txt"});

  // Applied again: nothing more goes to the trash, the newer file is still told.
  TUpdateNotes again;
  EXPECT_TRUE(Run(nullptr, &again));
  EXPECT_TRUE(again.Trashed.empty());
  EXPECT_EQ(again.TargetNewer, Names{"newer-here.txt"});
  EXPECT_EQ(TrashFiles(), Names{"edited.txt"});
}

// A "CopyTime" no file has reached yet (a computer's clock set ahead, a stamp made by hand)
// would make every edit look older than the last copy: it counts as none. One just ahead, as
// two computers' clocks differ, is believed.
TEST_F(KeepEditsTest, CopyTimeInTheFutureCountsAsNone) {
  const struct {
    const char* what;
    TDateTime copyTime;
    bool kept;
  } cases[] = {
      {"a hand-made stamp of 2099", At(2099, 12, 31, 0), true},
      {"a clock three weeks ahead", At(2024, 6, 23, 12), true},
      {"a clock a minute ahead", At(2024, 6, 2, 12, 1), false},
      {"the present", At(2024, 6, 2, 12), false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(trash);
    test::StampAt(src, "/elsewhere", c.copyTime);
    ASSERT_NO_FATAL_FAILURE(PutEditOnBothSides());
    const TPairPreview preview = PreviewDirPair(TDirInfo(src, tgt), env);
    TUpdateNotes notes;
    EXPECT_TRUE(Run(nullptr, &notes)) << c.what;
    EXPECT_EQ(notes.Trashed.size(), c.kept ? 1u : 0u) << c.what;
    EXPECT_EQ(TrashFiles(), c.kept ? Names{"edited.txt"} : Names{}) << c.what;
    // The preview says the same.
    bool previewKeeps = false;
    for (const TPreviewRow& r : preview.Rows) {
      if (r.Path == "edited.txt") previewKeeps = r.Action == TPreviewAction::kReplaceKeepPrevious;
    }
    EXPECT_EQ(previewKeeps, c.kept) << c.what;
  }
}

// A source never stamped has received nothing: every replaced file is kept, but never the
// stamp file, which is ours.
TEST_F(KeepEditsTest, SourceWithoutCopyTimeKeepsEveryReplacedFile) {
  ASSERT_TRUE(PutFile(src + "/a.txt", "new a", kNew));
  ASSERT_TRUE(PutFile(tgt + "/a.txt", "old a", kOld));
  ASSERT_TRUE(PutFile(src + "/b.txt", "new b", kNew));
  ASSERT_TRUE(PutFile(tgt + "/b.txt", "old b", kOld));
  ASSERT_TRUE(PutFile(src + "/Tarvel.ini", "[Other]\r\nKey=1\r\n", kNew));
  ASSERT_TRUE(PutFile(tgt + "/Tarvel.ini", "[DirInfo]\r\nCopyedFrom=/x\r\n", kOld));
  TUpdateNotes notes;
  EXPECT_TRUE(Run(nullptr, &notes));
  EXPECT_EQ(TrashFiles(), (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(TrashInfos(), (Names{"a.txt.trashinfo", "b.txt.trashinfo"}));
  EXPECT_EQ(ReadFile(trash + "/files/a.txt"), "old a");
  EXPECT_EQ(ReadFile(tgt + "/a.txt"), "new a");
  EXPECT_EQ(notes.Trashed.size(), 2u);
  EXPECT_TRUE(notes.SourceUnstamped);  // the report says why, not "edited on both sides"
  EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
}

// A trash that cannot be used: the edit is not replaced, the failure says why, nothing is
// left behind; the other files go on as usual.
TEST_F(KeepEditsTest, TrashThatCannotBeUsedLeavesTheEditInPlace) {
  StampSource();
  ASSERT_NO_FATAL_FAILURE(PutEditOnBothSides());
  ASSERT_TRUE(PutFile(src + "/ordinary.txt", "new", kNew));
  ASSERT_TRUE(PutFile(tgt + "/ordinary.txt", "old", kOld));
  const std::string blocked = tmp / "data";
  test::WriteFile(blocked, "a file where the data directory would be");
  const ScopedEnv data("XDG_DATA_HOME", blocked);

  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  EXPECT_FALSE(Run(&failures, &notes));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(test::FailureText(failures[0]), "edited.txt|replace|trash: Not a directory");
  EXPECT_EQ(failures[0].Reason, TUpdateReason::kTrash);
  EXPECT_TRUE(notes.Trashed.empty());
  EXPECT_EQ(ReadFile(tgt + "/edited.txt"), "target's edit");
  EXPECT_EQ(ReadFile(tgt + "/ordinary.txt"), "new");
  EXPECT_EQ(ListNames(tgt), (Names{"Tarvel.ini", "edited.txt", "ordinary.txt"}));
  EXPECT_EQ(ReadStamp(tgt, env).CopyedFrom, src);
}

// A trash that others can write to is refused like one that cannot be made, and the notes
// name it with why, for the report.
TEST_F(KeepEditsTest, TrashOthersCanWriteToIsRefusedAndNamed) {
  StampSource();
  ASSERT_NO_FATAL_FAILURE(PutEditOnBothSides());
  const std::string data = tmp / "open";
  std::filesystem::create_directories(data + "/Trash/files");
  std::filesystem::create_directories(data + "/Trash/info");
  chmod((data + "/Trash").c_str(), 0700);
  chmod((data + "/Trash/files").c_str(), 0700);
  ASSERT_EQ(chmod((data + "/Trash/info").c_str(), 0777), 0);
  const ScopedEnv home("XDG_DATA_HOME", data);

  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  EXPECT_FALSE(Run(&failures, &notes));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(test::FailureText(failures[0]), "edited.txt|replace|trash: Operation not permitted");
  EXPECT_EQ(ReadFile(tgt + "/edited.txt"), "target's edit");
  ASSERT_EQ(notes.RefusedTrash.size(), 1u);
  EXPECT_EQ(notes.RefusedTrash[0].Dir, data + "/Trash/info");
  EXPECT_EQ(notes.RefusedTrash[0].Reason, TTrashRefusal::kOpenToOthers);
  EXPECT_EQ(ListNames(data + "/Trash/info"), Names{});
}

// Single failing calls on the new path: the edit is in place or in the trash, never lost, and
// no temporary stays.
TEST_F(KeepEditsTest, FailingCallsOnTheWayToTheTrashLoseNothing) {
  StampSource();
  const struct {
    const char* what;
    Call call;
    int nth;
    int error;
    const char* failure;
    bool inTrash;
  } cases[] = {
      {"the copy", Call::kCopyFileRange, 1, EIO, "edited.txt|replace|Input/output error", false},
      {"the .trashinfo's text", Call::kWrite, 1, ENOSPC,
       "edited.txt|replace|trash: No space left on device", false},
      {"the .trashinfo's flush", Call::kFsync, 1, EIO,
       "edited.txt|replace|trash: Input/output error", false},
      {"the move to the trash", Call::kRenameAt2, 1, EACCES,
       "edited.txt|replace|trash: Permission denied", false},
      // The edit went to the trash and comes back when the new file cannot take its name.
      {"the new file's rename", Call::kRenameAt, 1, EIO, "edited.txt|replace|Input/output error",
       false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(trash);
    ASSERT_NO_FATAL_FAILURE(PutEditOnBothSides());
    std::vector<TUpdateFailure> failures;
    TUpdateNotes notes;
    {
      SysFaults faults;
      faults.Fail(c.call, c.error, c.nth);
      EXPECT_FALSE(Run(&failures, &notes)) << c.what;
    }
    EXPECT_EQ(test::FailureTexts(failures), Names{c.failure}) << c.what;
    EXPECT_EQ(ReadFile(tgt + "/edited.txt"), "target's edit") << c.what;
    EXPECT_EQ(TrashFiles(), Names{}) << c.what;
    EXPECT_EQ(TrashInfos(), Names{}) << c.what;
    EXPECT_TRUE(notes.Trashed.empty()) << c.what;
    for (const std::string& n : ListNames(tgt)) {
      EXPECT_FALSE(IsTempName(n)) << c.what << ": " << n;
    }
  }
}

// An update killed after the edit reached the trash, before it removed its marker there: the
// next update copies the file as a new one and needs no trash, and still clears the marker,
// unless that trash fails its checks, which leaves it as it is.
TEST_F(KeepEditsTest, UpdateAfterOneKilledWhileTrashingClearsItsMarker) {
  const struct {
    const char* what;
    mode_t trashMode;
    bool cleared;
  } cases[] = {
      {"a trash of ours", 0700, true},
      {"a trash others can write to", 0777, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(trash);
    std::filesystem::remove_all(tgt);
    ASSERT_TRUE(test::Dir(tgt));
    StampSource();
    ASSERT_NO_FATAL_FAILURE(PutEditOnBothSides());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SysFaults faults;
      // The first unlink once the edit is in files/ is the marker's.
      std::function<void()> killOnceMoved = [&] {
        if (test::Exists(trash + "/files/edited.txt")) _exit(0);
        faults.Before(Call::kUnlinkAt, 1, killOnceMoved);
      };
      faults.Before(Call::kUnlinkAt, 1, killOnceMoved);
      Run();
      _exit(1);  // the kill was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
    ASSERT_EQ(TrashMarkers().size(), 1u) << c.what;
    const std::string marker = trash + "/" + TrashMarkers()[0];
    const std::string markerText = ReadFile(marker);
    ASSERT_EQ(TrashFiles(), Names{"edited.txt"}) << c.what;
    ASSERT_FALSE(test::Exists(tgt + "/edited.txt")) << c.what;
    ASSERT_EQ(chmod(trash.c_str(), c.trashMode), 0);

    std::vector<TUpdateFailure> failures;
    TUpdateNotes notes;
    EXPECT_TRUE(Run(&failures, &notes)) << c.what;
    EXPECT_EQ(test::FailureTexts(failures), Names{}) << c.what;
    EXPECT_TRUE(notes.Trashed.empty()) << c.what;
    EXPECT_TRUE(notes.RefusedTrash.empty()) << c.what;
    EXPECT_EQ(ReadFile(tgt + "/edited.txt"), "source's edit") << c.what;
    // The edit is there once, with its .trashinfo.
    EXPECT_EQ(TrashFiles(), Names{"edited.txt"}) << c.what;
    EXPECT_EQ(ReadFile(trash + "/files/edited.txt"), "target's edit") << c.what;
    EXPECT_EQ(TrashInfos(), Names{"edited.txt.trashinfo"}) << c.what;
    if (c.cleared) {
      EXPECT_EQ(TrashMarkers(), Names{}) << c.what;
    } else {
      EXPECT_EQ(ReadFile(marker), markerText) << c.what;
    }
  }
  std::filesystem::remove_all(trash);
}

// The updates of one run tidy the trash of the target's file system once, at the first of them;
// an update of a run of its own, at every update.
TEST_F(KeepEditsTest, ARunOfUpdatesTidiesTheTrashOnce) {
  StampSource();
  // What a Put killed before its move leaves: a .trashinfo, and the marker that names it.
  const std::string info = "[Trash Info]\nPath=/x\nDeletionDate=2024-06-02T12:00:00\n";
  const std::string marker = trash + "/" + std::string(kTrashMarkerPrefix) + "Dead01";
  const auto leaveLeftovers = [&] {
    for (const std::string& d : {trash, trash + "/files", trash + "/info"}) {
      std::filesystem::create_directories(d);
      ASSERT_EQ(chmod(d.c_str(), 0700), 0);
    }
    test::WriteFile(trash + "/info/x.trashinfo", info);
    test::WriteFile(marker, "x\n" + info);
  };
  ASSERT_NO_FATAL_FAILURE(leaveLeftovers());
  TUpdateRun run;
  EXPECT_TRUE(Run(nullptr, nullptr, &run));
  EXPECT_EQ(TrashInfos(), Names{});
  EXPECT_EQ(TrashMarkers(), Names{});

  ASSERT_NO_FATAL_FAILURE(leaveLeftovers());
  EXPECT_TRUE(Run(nullptr, nullptr, &run));
  EXPECT_EQ(TrashInfos(), Names{"x.trashinfo"});
  EXPECT_TRUE(test::Exists(marker));
  EXPECT_TRUE(Run());
  EXPECT_EQ(TrashInfos(), Names{});
  EXPECT_EQ(TrashMarkers(), Names{});
  std::filesystem::remove_all(trash);
}

}  // namespace
}  // namespace tarvel
