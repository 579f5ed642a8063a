// Finding a shift in a disk's times, and comparing with it, on directories of the computer: a
// stamp whose file time reads a whole number of hours off its "CopyTime" shows the shift anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/fs_times.h"
#include "platform/unique_fd.h"
#include "sync/pair_plan.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "sync/time_shift.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/sys_faults.h"
#include "tests/support/two_dirs_test.h"

namespace tarvel {
namespace {

using test::At;
using test::FixedZone;
using test::PutFile;
using test::ReadFile;
using test::SetMTime;

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 60 * kMinute;

TDirEntry Entry(time_t mtime, int64_t size = 10) {
  return TDirEntry{0, 0, DosTimeFromUnix(mtime), S_IFREG | 0644, size, mtime, 0};
}

TEST(JudgeWithShiftTest, TakesTheShiftBackAndKeepsWhatTheTimesCannotTell) {
  const FixedZone zone;
  const time_t m = FixedZone::Local(2024, 3, 1, 12);
  const struct {
    const char* what;
    time_t target, source;
    int64_t shift;  // the target reads ahead by
    bool sameBytes;
    TShiftVerdict verdict;
    bool turned;
  } cases[] = {
      {"exactly the shift apart", m + 3 * kHour, m, 3 * kHour, true, TShiftVerdict::kEqual, false},
      {"the other way", m - kHour, m, -kHour, true, TShiftVerdict::kEqual, false},
      {"a second within its two-second step", m + 3 * kHour + 1, m, 3 * kHour, true,
       TShiftVerdict::kEqual, false},
      {"source edited within the shift", m + 3 * kHour, m + kHour, 3 * kHour, false,
       TShiftVerdict::kSourceNewer, true},
      {"source edited past the shift", m + 3 * kHour, m + 4 * kHour, 3 * kHour, false,
       TShiftVerdict::kSourceNewer, false},
      {"target edited after", m + 5 * kHour, m, 3 * kHour, false, TShiftVerdict::kTargetNewer,
       false},
      // As read the source's is newer, with the shift taken back the target's: a conflict, never
      // a file quietly left out.
      {"the source reads ahead, edit within it", m, m + kHour, -3 * kHour, false,
       TShiftVerdict::kConflict, false},
      {"equal as they read, same bytes", m, m, 3 * kHour, true, TShiftVerdict::kEqual, false},
      {"equal as they read, other bytes", m, m, 3 * kHour, false, TShiftVerdict::kConflict, false},
  };
  for (const auto& c : cases) {
    TTimeShiftNote note;
    int asked = 0;
    TLevelShift shift;
    shift.Seconds = c.shift;
    shift.SameContent = [&](int, int) {
      ++asked;
      return c.sameBytes;
    };
    shift.Note = &note;
    const TShiftJudgement j = JudgeWithShift(Entry(c.target), Entry(c.source), 0, 0, shift);
    EXPECT_EQ(j.Verdict, c.verdict) << c.what;
    EXPECT_EQ(j.Turned, c.turned) << c.what;
    // The bytes are read only where the times read equal.
    EXPECT_EQ(asked, c.target == c.source ? 1 : 0) << c.what;
    EXPECT_EQ(note.Conflicts, c.verdict == TShiftVerdict::kConflict ? 1 : 0) << c.what;
    EXPECT_EQ(note.Turned, c.turned ? 1 : 0) << c.what;
  }
}

TEST(JudgeWithShiftTest, FilesOfOtherSizesAreNeverTheSameFile) {
  const FixedZone zone;
  const time_t m = FixedZone::Local(2024, 3, 1, 12);
  TTimeShiftNote note;
  TLevelShift shift;
  shift.Seconds = kHour;
  shift.SameContent = [](int, int) { return true; };
  shift.Note = &note;
  const TShiftJudgement j = JudgeWithShift(Entry(m + kHour, 7), Entry(m, 29), 0, 0, shift);
  EXPECT_EQ(j.Verdict, TShiftVerdict::kConflict);
  EXPECT_EQ(note.Unchanged, 0);
  EXPECT_EQ(note.Conflicts, 1);
}

// A replaced file keeps its previous version when it was changed after the source's "CopyTime"
// as its time reads or with the shift taken back, of either sign: a shift may add a copy to the
// trash, never take one away.
TEST(ShiftKeepRuleTest, EitherReadingOfAnEditAfterTheCopyTimeKeepsIt) {
  const FixedZone zone;
  const time_t copied = FixedZone::Local(2024, 1, 20, 10);
  const struct {
    const char* what;
    int64_t ahead;  // how far the target's times read ahead of the source's
    time_t target, source;
    bool keep;
  } cases[] = {
      {"reads behind, edited half an hour after", -kHour, copied + 1800 - kHour, copied + 2 * kHour,
       true},
      {"reads behind, changed before", -kHour, copied - 1800 - kHour, copied + 2 * kHour, false},
      {"reads ahead, edited after", 3 * kHour, copied + 1800 + 3 * kHour, copied + 5 * kHour, true},
      {"reads ahead, changed within the shift before: kept all the same", 3 * kHour,
       copied - kHour + 3 * kHour, copied + 5 * kHour, true},
      {"reads ahead, changed long before", 3 * kHour, copied - 24 * kHour + 3 * kHour,
       copied + 5 * kHour, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDirListing target;
    TDirListing source;
    target.Add("work.txt", DosTimeFromUnix(c.target), S_IFREG | 0644, 10, {c.target, 0});
    source.Add("work.txt", DosTimeFromUnix(c.source), S_IFREG | 0644, 12, {c.source, 0});
    TTimeShiftNote note;
    TLevelShift shift;
    shift.Seconds = c.ahead;
    shift.Note = &note;
    const TPairPlan plan = PlanDirPairUpdate(target, source, At(2024, 1, 20, 10),
                                             TPlanLevel{false, true, &shift, nullptr, {}});
    ASSERT_EQ(plan.Copies.size(), 1u);
    EXPECT_EQ(plan.Copies[0].KeepPrevious, c.keep);
  }
}

TEST(FsTimesTest, WallClockFileSystemsFromTheMountTableAndTheBootSector) {
  EXPECT_EQ(TimeBaseOf("vfat", ""), TTimeBase::kWallClock);
  EXPECT_EQ(TimeBaseOf("msdos", ""), TTimeBase::kWallClock);
  EXPECT_EQ(TimeBaseOf("fuse.fusefat", ""), TTimeBase::kWallClock);
  EXPECT_EQ(TimeBaseOf("exfat", ""), TTimeBase::kWallClock);
  EXPECT_EQ(TimeBaseOf("fuseblk", "vfat"), TTimeBase::kWallClock);
  EXPECT_EQ(TimeBaseOf("fuseblk", "exfat"), TTimeBase::kWallClock);
  EXPECT_EQ(TimeBaseOf("fuseblk", "ntfs"), TTimeBase::kInstant);
  EXPECT_EQ(TimeBaseOf("fuseblk", ""), TTimeBase::kInstant);
  EXPECT_EQ(TimeBaseOf("ntfs3", ""), TTimeBase::kInstant);
  EXPECT_EQ(TimeBaseOf("ext4", ""), TTimeBase::kInstant);

  const std::string info =
      "36 25 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "45 27 0:40 / /media/u/STICK rw,nosuid - fuse.fusefat fusefat rw,user_id=0\n"
      "46 27 7:3 / /media/u/WIN rw - fuseblk /dev/loop3 rw,user_id=0\n"
      "broken line\n";
  EXPECT_EQ(FindMountOfDevice(info, 0, 40).FsType, "fuse.fusefat");
  EXPECT_EQ(FindMountOfDevice(info, 7, 3).Source, "/dev/loop3");
  EXPECT_EQ(FindMountOfDevice(info, 8, 1).FsType, "ext4");
  EXPECT_EQ(FindMountOfDevice(info, 9, 9).FsType, "");

  std::string sector(512, '\0');
  sector[510] = '\x55';
  sector[511] = '\xAA';
  std::string fat32 = sector;
  fat32.replace(82, 8, "FAT32   ");
  std::string fat16 = sector;
  fat16.replace(54, 8, "FAT16   ");
  std::string exfat = sector;
  exfat.replace(3, 8, "EXFAT   ");
  std::string ntfs = sector;
  ntfs.replace(3, 8, "NTFS    ");
  EXPECT_EQ(FsTypeOfBootSector(fat32), "vfat");
  EXPECT_EQ(FsTypeOfBootSector(fat16), "vfat");
  EXPECT_EQ(FsTypeOfBootSector(exfat), "exfat");
  EXPECT_EQ(FsTypeOfBootSector(ntfs), "ntfs");
  EXPECT_EQ(FsTypeOfBootSector(sector), "");
  EXPECT_EQ(FsTypeOfBootSector(fat32.substr(0, 300)), "");
  fat32[511] = 0;
  EXPECT_EQ(FsTypeOfBootSector(fat32), "");
}

// The source is the computer's; the target plays the disk, its stamp written 3 h before its
// file's time reads, as a stick written under another offset shows it.
class TimeShiftTest : public test::TwoDirsTest {
 protected:
  const time_t m = FixedZone::Local(2024, 1, 15, 12);

  void StampTarget(int64_t ahead) {
    clock.Set(At(2024, 2, 1, 10, 0, 0));
    StampDirectory(TDirInfo("/elsewhere", tgt), env);
    ASSERT_TRUE(SetMTime(StampPath(tgt), FixedZone::Local(2024, 2, 1, 10) + ahead + 1));
    clock.Set(At(2024, 2, 3, 4, 5, 6));
  }
  // A case of a table: the pair anew, in `dirs`.
  void FreshPair(const test::TempDir& dirs) {
    src = dirs / "src";
    tgt = dirs / "tgt";
    ASSERT_TRUE(test::Dir(src));
    ASSERT_TRUE(test::Dir(tgt));
  }
  // The source's stamp: its "CopyTime" text, and the time its file reads.
  void StampSource(TDateTime text, time_t fileTime) {
    clock.Set(text);
    StampDirectory(TDirInfo("/elsewhere", src), env);
    ASSERT_TRUE(SetMTime(StampPath(src), fileTime));
    clock.Set(At(2024, 2, 3, 4, 5, 6));
  }
  // The same bytes on both sides, the target's time reading `ahead` later.
  void Both(const std::string& name, const std::string& bytes, time_t when, int64_t ahead) {
    ASSERT_TRUE(PutFile(src + "/" + name, bytes, when));
    ASSERT_TRUE(PutFile(tgt + "/" + name, bytes, when + ahead));
  }
  TUpdateNotes Update(std::vector<TUpdateFailure>* failures = nullptr) {
    TUpdateNotes notes;
    std::vector<TUpdateFailure> own;
    UpdateDirPair(TDirInfo(src, tgt, true), env, failures != nullptr ? failures : &own, nullptr,
                  &notes);
    return notes;
  }
};

// Bytes that cannot be read are no evidence that two files are one: a read failing anywhere,
// the first piece or the last, reads as "differ", so no shift is found on a disk that fails.
TEST_F(TimeShiftTest, ReadFailureNeverMakesTwoFilesTheSame) {
  for (const size_t size : {size_t{4096}, size_t{6} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes(size, 'x');
    ASSERT_NO_FATAL_FAILURE(Both("f", bytes, FixedZone::Local(2024, 3, 1, 12), 0));
    const TUniqueFd a(open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TUniqueFd b(open(tgt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto same = [&] {
      return SameFileBytes(a.Get(), "f", b.Get(), "f", static_cast<int64_t>(size));
    };
    int reads = 0;
    {
      test::SysFaults faults;
      ASSERT_TRUE(same());
      reads = faults.Count(test::Call::kPread);
    }
    ASSERT_GE(reads, 2);
    for (const int nth : {1, reads}) {
      SCOPED_TRACE(nth);
      test::SysFaults faults;
      faults.Fail(test::Call::kPread, EIO, nth);
      EXPECT_FALSE(same());
    }
  }
}

TEST_F(TimeShiftTest, StampReadsTheShiftOfItsOwnFile) {
  ASSERT_NO_FATAL_FAILURE(StampTarget(3 * kHour));
  EXPECT_EQ(StampShift(tgt, env), 3 * kHour);
  ASSERT_NO_FATAL_FAILURE(StampTarget(-45 * kMinute));
  EXPECT_EQ(StampShift(tgt, env), -45 * kMinute);
  ASSERT_NO_FATAL_FAILURE(StampTarget(0));
  EXPECT_EQ(StampShift(tgt, env), 0);
  // Not a quarter of an hour: no shift.
  ASSERT_NO_FATAL_FAILURE(StampTarget(3 * kHour + 600));
  EXPECT_EQ(StampShift(tgt, env), 0);
  EXPECT_EQ(StampShift(src, env), 0);  // no stamp at all
}

TEST_F(TimeShiftTest, ManyEqualFilesReadTheShiftApartAreLeftAlone) {
  ASSERT_NO_FATAL_FAILURE(StampTarget(3 * kHour));
  ASSERT_NO_FATAL_FAILURE(Both("a.txt", "alpha", m, 3 * kHour));
  ASSERT_NO_FATAL_FAILURE(Both("b.txt", "beta", m + 100, 3 * kHour));
  ASSERT_NO_FATAL_FAILURE(Both("c.txt", "gamma", m + 5000, 3 * kHour));
  // Read equal, but the shift puts them 3 h apart: the bytes decide.
  ASSERT_NO_FATAL_FAILURE(Both("same.txt", "same bytes", m, 0));
  ASSERT_TRUE(PutFile(src + "/differ.txt", "source's!", m));
  ASSERT_TRUE(PutFile(tgt + "/differ.txt", "target's!", m));

  const TPairPreview preview = PreviewDirPair(TDirInfo(src, tgt, true), env);
  EXPECT_EQ(preview.TimeShift.DiskAhead, 3 * kHour);
  EXPECT_EQ(preview.TimeShift.Unchanged, 3);
  EXPECT_EQ(preview.TimeShift.Conflicts, 1);
  ASSERT_EQ(preview.Rows.size(), 1u);
  EXPECT_EQ(preview.Rows[0].Path, "differ.txt");
  EXPECT_EQ(preview.Rows[0].Action, TPreviewAction::kRefuse);
  EXPECT_EQ(preview.Rows[0].Reason, TUpdateReason::kTimeShiftConflict);

  std::vector<TUpdateFailure> failures;
  const TUpdateNotes notes = Update(&failures);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(test::FailureText(failures[0]), "differ.txt|replace|time shift conflict");
  EXPECT_EQ(ReadFile(tgt + "/differ.txt"), "target's!");
  EXPECT_TRUE(notes.TargetNewer.empty());
  EXPECT_TRUE(notes.Trashed.empty());
  EXPECT_EQ(notes.TimeShift.DiskAhead, 3 * kHour);
}

// Where no shift is found the old rule holds: a file whose time reads 3 h later is newer. The
// stamp only says where to look: a shift needs two files of equal bytes read that far apart,
// more of them than of files that differ so or read equal, and no more than 26 h.
TEST_F(TimeShiftTest, OnlyFromTwoEqualFilesAndNeverAgainstMoreFilesReadEqualOrDiffering) {
  const struct {
    const char* what;
    bool stamp;     // the target's stamp shows the shift
    int64_t ahead;  // how far the target's files read later
    int shifted;    // equal files reading `ahead` later on the target
    int differ;     // files of the same size but other bytes, read `ahead` apart
    int equal;      // equal files reading equal
    int64_t found;
  } cases[] = {
      {"one file alone", false, 3 * kHour, 1, 0, 0, 0},
      {"two files, no stamp on a computer's disk", false, 3 * kHour, 2, 0, 0, 0},
      {"the stamp alone", true, 3 * kHour, 0, 0, 3, 0},
      {"the stamp and one file", true, 3 * kHour, 1, 0, 0, 0},
      {"the stamp and two files", true, 3 * kHour, 2, 0, 0, 3 * kHour},
      {"the stamp and two files, but more read equal", true, 3 * kHour, 2, 0, 3, 0},
      {"the stamp and three files, two read equal", true, 3 * kHour, 3, 0, 2, 3 * kHour},
      {"two alike, one differs", true, 3 * kHour, 2, 1, 0, 3 * kHour},
      {"two alike, two differ", true, 3 * kHour, 2, 2, 0, 0},
      {"26 h, as far apart as two zones are", true, 26 * kHour, 2, 0, 0, 26 * kHour},
      {"a quarter past 26 h", true, 26 * kHour + 900, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dirs;
    ASSERT_NO_FATAL_FAILURE(FreshPair(dirs));
    if (c.stamp) {
      ASSERT_NO_FATAL_FAILURE(StampTarget(c.ahead));
    }
    for (int i = 0; i < c.shifted; ++i)
      ASSERT_NO_FATAL_FAILURE(Both("s" + std::to_string(i), "s" + std::to_string(i), m, c.ahead));
    for (int i = 0; i < c.differ; ++i) {
      const std::string name = "d" + std::to_string(i);
      ASSERT_TRUE(PutFile(src + "/" + name, "source " + std::to_string(i), m));
      ASSERT_TRUE(PutFile(tgt + "/" + name, "target " + std::to_string(i), m + c.ahead));
    }
    for (int i = 0; i < c.equal; ++i)
      ASSERT_NO_FATAL_FAILURE(Both("e" + std::to_string(i), "e" + std::to_string(i), m, 0));
    // A same-size edit on the source, exactly 3 h after the target's copy, is copied whether a
    // shift was found or not.
    ASSERT_TRUE(PutFile(tgt + "/edit.txt", "version 1", m));
    ASSERT_TRUE(PutFile(src + "/edit.txt", "version 2", m + 3 * kHour));
    const TUpdateNotes notes = Update();
    EXPECT_EQ(notes.TimeShift.DiskAhead, c.found);
    EXPECT_EQ(ReadFile(tgt + "/edit.txt"), "version 2");
    // The target's copies reading later are newer to the old rule, and said so.
    EXPECT_EQ(notes.TargetNewer.size(),
              c.found == 0 ? static_cast<size_t>(c.shifted + c.differ) : 0u);
  }
}

const TPreviewRow* RowOf(const TPairPreview& preview, const std::string& path) {
  for (const TPreviewRow& r : preview.Rows) {
    if (r.Path == path) return &r;
  }
  return nullptr;
}

// A stamp written under UTC+3 at 12:00 (09:00 UTC) and read under UTC: its text reads 3 h late,
// its file's own time (an instant here) does not. An edit made at 09:05 UTC came after the last
// update and must reach the trash before the disk's later version takes its place.
TEST_F(TimeShiftTest, StampTextFromAnotherZoneNeverMakesAnEditLookOlder) {
  const FixedZone utc("UTC0");
  const time_t stamped = FixedZone::Utc(2024, 1, 17, 9);
  const struct {
    const char* what;
    time_t stampFile;
    bool keep;
  } cases[] = {
      {"its file written with its text", stamped, true},
      {"its file a second early, as FAT rounds it", stamped - 1, true},
      {"its file a minute late", stamped + 60, true},
      {"its file reads as its text: nothing says otherwise", stamped + 3 * kHour, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dirs;
    ASSERT_NO_FATAL_FAILURE(FreshPair(dirs));
    ASSERT_NO_FATAL_FAILURE(StampSource(At(2024, 1, 17, 12), c.stampFile));
    ASSERT_TRUE(PutFile(tgt + "/work.txt", "the computer's edit", stamped + 300));
    ASSERT_TRUE(PutFile(src + "/work.txt", "the disk's later edit", stamped + kHour));

    const TPairPreview preview = PreviewDirPair(TDirInfo(src, tgt, true), env);
    const TPreviewRow* row = RowOf(preview, "work.txt");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Action,
              c.keep ? TPreviewAction::kReplaceKeepPrevious : TPreviewAction::kReplace);

    const TUpdateNotes notes = Update();
    EXPECT_EQ(ReadFile(tgt + "/work.txt"), "the disk's later edit");
    ASSERT_EQ(notes.Trashed.size(), c.keep ? 1u : 0u);
    if (c.keep) {
      EXPECT_EQ(ReadFile(notes.Trashed[0].TrashPath), "the computer's edit");
    }
  }
}

// A disk prepared by someone else: the target's stamp file reads 26 h off its text, and files
// read 26 h off their twins. One such file shows no shift; two do, and even then an edit made on
// the target after the source last received goes to the trash, and a source edit the shift
// would call older is named a conflict rather than quietly left out.
TEST_F(TimeShiftTest, PlantedShiftNeitherLosesAnEditNorHoldsOneBackQuietly) {
  const time_t copied = FixedZone::Local(2024, 1, 20, 10);
  const struct {
    const char* what;
    int64_t ahead;
    int planted;
  } cases[] = {
      {"ahead, one file", 26 * kHour, 1},
      {"ahead, two files", 26 * kHour, 2},
      {"behind, one file", -26 * kHour, 1},
      {"behind, two files", -26 * kHour, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dirs;
    ASSERT_NO_FATAL_FAILURE(FreshPair(dirs));
    ASSERT_NO_FATAL_FAILURE(StampSource(At(2024, 1, 20, 10), copied));
    ASSERT_NO_FATAL_FAILURE(StampTarget(c.ahead));
    for (int i = 0; i < c.planted; ++i)
      ASSERT_NO_FATAL_FAILURE(Both("p" + std::to_string(i), "planted", m, c.ahead));
    // Edited on the target a day after the source last received, and on the source a day later.
    ASSERT_TRUE(PutFile(tgt + "/kept.txt", "the target's edit", copied + 24 * kHour));
    ASSERT_TRUE(PutFile(src + "/kept.txt", "the source's edit", copied + 48 * kHour));
    // Changed on the source 2 h after the target's copy, which is older than the last update.
    ASSERT_TRUE(PutFile(tgt + "/held.txt", "the old one", copied - 48 * kHour));
    ASSERT_TRUE(PutFile(src + "/held.txt", "the new one", copied - 46 * kHour));

    const bool found = c.planted >= 2;
    // Behind by 26 h, the shift calls the target's newer where the times as read say the
    // source's is: nothing tells which, so both files are conflicts.
    const bool conflicts = found && c.ahead < 0;
    const TPairPreview preview = PreviewDirPair(TDirInfo(src, tgt, true), env);
    EXPECT_EQ(preview.TimeShift.DiskAhead, found ? c.ahead : 0);
    for (const char* name : {"kept.txt", "held.txt"}) {
      const TPreviewRow* row = RowOf(preview, name);
      ASSERT_NE(row, nullptr) << name;
      const bool kept = std::string(name) == "kept.txt";
      EXPECT_EQ(row->Action, conflicts ? TPreviewAction::kRefuse
                             : kept    ? TPreviewAction::kReplaceKeepPrevious
                                       : TPreviewAction::kReplace)
          << name;
      if (conflicts) {
        EXPECT_EQ(row->Reason, TUpdateReason::kTimeShiftConflict) << name;
      }
    }

    std::vector<TUpdateFailure> failures;
    const TUpdateNotes notes = Update(&failures);
    EXPECT_EQ(notes.TimeShift.DiskAhead, found ? c.ahead : 0);
    // Unshifted, the planted file of a target read ahead is newer there.
    EXPECT_EQ(notes.TargetNewer.size(), !found && c.ahead > 0 ? 1u : 0u);
    if (conflicts) {
      EXPECT_EQ(test::FailureTexts(failures),
                (std::vector<std::string>{"held.txt|replace|time shift conflict",
                                          "kept.txt|replace|time shift conflict"}));
      EXPECT_EQ(ReadFile(tgt + "/kept.txt"), "the target's edit");
      EXPECT_EQ(ReadFile(tgt + "/held.txt"), "the old one");
      EXPECT_TRUE(notes.Trashed.empty());
    } else {
      EXPECT_TRUE(failures.empty()) << test::FailureText(failures.front());
      EXPECT_EQ(ReadFile(tgt + "/kept.txt"), "the source's edit");
      EXPECT_EQ(ReadFile(tgt + "/held.txt"), "the new one");
      ASSERT_EQ(notes.Trashed.size(), 1u);
      EXPECT_EQ(notes.Trashed[0].Name, "kept.txt");
      EXPECT_EQ(ReadFile(notes.Trashed[0].TrashPath), "the target's edit");
    }
  }
}

// Files of different sizes are never the same file, whatever their times say.
TEST_F(TimeShiftTest, FilesOfOtherSizesReadTheShiftApartAreAConflict) {
  ASSERT_NO_FATAL_FAILURE(StampTarget(kHour));
  ASSERT_NO_FATAL_FAILURE(Both("a.txt", "alpha", m, kHour));
  ASSERT_NO_FATAL_FAILURE(Both("b.txt", "beta", m + 100, kHour));
  ASSERT_NO_FATAL_FAILURE(Both("c.txt", "gamma", m + 5000, kHour));
  ASSERT_TRUE(PutFile(src + "/odd.txt", "twenty-nine bytes of content", m));
  ASSERT_TRUE(PutFile(tgt + "/odd.txt", "7 bytes", m + kHour));

  const TPairPreview preview = PreviewDirPair(TDirInfo(src, tgt, true), env);
  EXPECT_EQ(preview.TimeShift.DiskAhead, kHour);
  EXPECT_EQ(preview.TimeShift.Unchanged, 3);
  const TPreviewRow* row = RowOf(preview, "odd.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Action, TPreviewAction::kRefuse);
  EXPECT_EQ(row->Reason, TUpdateReason::kTimeShiftConflict);

  std::vector<TUpdateFailure> failures;
  const TUpdateNotes notes = Update(&failures);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(test::FailureText(failures[0]), "odd.txt|replace|time shift conflict");
  EXPECT_EQ(ReadFile(tgt + "/odd.txt"), "7 bytes");
  EXPECT_EQ(notes.TimeShift.Unchanged, 3);
  EXPECT_EQ(notes.TimeShift.Conflicts, 1);
}

}  // namespace
}  // namespace tarvel
