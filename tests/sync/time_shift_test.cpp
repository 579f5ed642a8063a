// Finding a shift in a disk's times, and comparing with it, on directories of the computer: a
// stamp whose file time reads a whole number of hours off its "CopyTime" shows the shift anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/fs_times.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "sync/time_shift.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/two_dirs_test.h"

namespace tarvel {
namespace {

using test::At;
using test::FixedZone;
using test::PutFile;
using test::ReadFile;
using test::SetMTime;

constexpr int64_t kHour = 3600;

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
      {"the source reads ahead, edit within it", m, m + kHour, -3 * kHour, false,
       TShiftVerdict::kTargetNewer, true},
      {"equal as they read, same bytes", m, m, 3 * kHour, true, TShiftVerdict::kEqual, false},
      {"equal as they read, other bytes", m, m, 3 * kHour, false, TShiftVerdict::kConflict, false},
  };
  for (const auto& c : cases) {
    TTimeShiftNote note;
    int asked = 0;
    const TLevelShift shift{c.shift, true,
                            [&](int, int) {
                              ++asked;
                              return c.sameBytes;
                            },
                            &note};
    const TShiftJudgement j = JudgeWithShift(Entry(c.target), Entry(c.source), 0, 0, shift);
    EXPECT_EQ(j.Verdict, c.verdict) << c.what;
    EXPECT_EQ(j.Turned, c.turned) << c.what;
    // The bytes are read only where the times read equal.
    EXPECT_EQ(asked, c.target == c.source ? 1 : 0) << c.what;
    EXPECT_EQ(note.Conflicts, c.verdict == TShiftVerdict::kConflict ? 1 : 0) << c.what;
    EXPECT_EQ(note.Turned, c.turned ? 1 : 0) << c.what;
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

TEST_F(TimeShiftTest, StampReadsTheShiftOfItsOwnFile) {
  ASSERT_NO_FATAL_FAILURE(StampTarget(3 * kHour));
  EXPECT_EQ(StampShift(tgt, env), 3 * kHour);
  ASSERT_NO_FATAL_FAILURE(StampTarget(-45 * 60));
  EXPECT_EQ(StampShift(tgt, env), -45 * 60);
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

// Where no shift is found the old rule holds: a file whose time reads 3 h later is newer.
TEST_F(TimeShiftTest, NeverFromOneFileNorAgainstMoreFilesReadEqual) {
  const struct {
    const char* what;
    bool stamp;   // the target's stamp shows +3 h
    int shifted;  // equal files reading 3 h later on the target
    int equal;    // equal files reading equal
    int64_t found;
  } cases[] = {
      {"one file alone", false, 1, 0, 0},
      {"two files, no stamp on a computer's disk", false, 2, 0, 0},
      {"the stamp alone", true, 0, 3, 0},
      {"the stamp and one file", true, 1, 0, 3 * kHour},
      {"the stamp and two files, but more read equal", true, 2, 3, 0},
      {"the stamp and three files, two read equal", true, 3, 2, 3 * kHour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dirs;
    src = dirs / "src";
    tgt = dirs / "tgt";
    ASSERT_TRUE(test::Dir(src));
    ASSERT_TRUE(test::Dir(tgt));
    if (c.stamp) {
      ASSERT_NO_FATAL_FAILURE(StampTarget(3 * kHour));
    }
    for (int i = 0; i < c.shifted; ++i)
      ASSERT_NO_FATAL_FAILURE(Both("s" + std::to_string(i), "s" + std::to_string(i), m, 3 * kHour));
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
    EXPECT_EQ(notes.TargetNewer.size(), c.found == 0 ? static_cast<size_t>(c.shifted) : 0u);
  }
}

}  // namespace
}  // namespace tarvel
