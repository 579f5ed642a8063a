// A FAT32 stick written under one offset from UTC and read under another: its times read whole
// hours apart, and the update neither copies everything again nor misses an edit. exFAT and NTFS
// keep instants, and nothing changes there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/disk_image.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::At;
using test::DiskKind;
using test::FixedZone;
using test::ReadFile;

constexpr time_t kBase = 1600000000;  // even: FAT holds it exactly
constexpr time_t kHour = 3600;
constexpr time_t kDay = 24 * kHour;

struct FileSpec {
  std::string Name;
  std::string Data;
  time_t MTime;
};

// Several files, one of them in a subdirectory, so that a shift shows in many at once.
const std::vector<FileSpec>& PairFiles() {
  static const std::vector<FileSpec> files = {
      {"report.txt", "the quarterly report", kBase},
      {"notes.txt", "notes, version one", kBase + 3 * kHour},
      {"plan.txt", "a plan", kBase + kDay},
      {"empty.txt", "", kBase + 2 * kDay},
      {"data.bin", std::string(5000, 'd'), kBase + 10},
      {"Docs/letter.txt", "dear reader", kBase + 7200},
  };
  return files;
}

// The moment `t` (even) as a local date-time of the zone in force, as a clock there reads it.
TDateTime LocalDateTime(time_t t) {
  return DosTimeToDateTime(DosTimeFromUnix(t));
}

const TPreviewRow* RowOf(const TPairPreview& preview, const std::string& path) {
  for (const TPreviewRow& r : preview.Rows) {
    if (r.Path == path) return &r;
  }
  return nullptr;
}

struct Outcome {
  bool Ok = false;
  std::vector<TUpdateFailure> Failures;
  TUpdateNotes Notes;
  std::vector<std::string> Placed;  // every name put in place, the stamp's included
};

// The computer's side of every pair here is a directory of the test's own, the disk's the
// directory "Work" on the image; both hold the files of PairFiles(), the disk's copied there
// by an update while the driver ran under UTC.
class ShiftFixture {
 protected:
  bool MakePair(DiskKind kind) {
    if (const std::string why = test::CannotMountImages(); !why.empty()) {
      skip_ = "cannot mount disk images here: " + why;
      return false;
    }
    image_.emplace(kind, tmp_.Path());
    EXPECT_TRUE(image_->Error().empty()) << image_->Error();
    if (!image_->Error().empty()) return false;
    // fusefat reads under the TZ it runs with: under UTC a time reads as it was written.
    EXPECT_TRUE(image_->Remount("UTC")) << image_->Error();
    disk_ = image_->MountPoint() + "/Work";
    hd_ = tmp_ / "Work";
    EXPECT_EQ(mkdir(disk_.c_str(), 0755), 0);
    EXPECT_EQ(mkdir(hd_.c_str(), 0755), 0);
    EXPECT_EQ(mkdir((hd_ + "/Docs").c_str(), 0755), 0);
    clock_.Set(At(2024, 4, 1, 9, 0, 0));
    StampDirectory(TDirInfo("/elsewhere", hd_), env_);
    for (const FileSpec& f : PairFiles()) {
      const ::testing::AssertionResult put =
          test::PutFile(hd_ + "/" + f.Name, f.Data, f.MTime, test::kKeepMode);
      EXPECT_TRUE(put);
      if (!put) return false;
    }
    clock_.Set(At(2024, 5, 1, 10, 0, 0));
    const Outcome first = Update(hd_, disk_);
    EXPECT_TRUE(first.Ok);
    EXPECT_TRUE(first.Failures.empty()) << test::FailureText(first.Failures.front());
    for (const FileSpec& f : PairFiles()) {
      EXPECT_EQ(ReadFile(disk_ + "/" + f.Name), f.Data) << f.Name;
      EXPECT_EQ(test::MTime(disk_ + "/" + f.Name), f.MTime) << f.Name;
    }
    return true;
  }

  // The image of `kind`, mounted with its driver under `tz`, with "Work" made on it and on the
  // computer; false (with skip_ set when images cannot be mounted here) when it failed.
  bool MakeDisk(DiskKind kind, const std::string& tz) {
    if (const std::string why = test::CannotMountImages(); !why.empty()) {
      skip_ = "cannot mount disk images here: " + why;
      return false;
    }
    image_.emplace(kind, tmp_.Path());
    EXPECT_TRUE(image_->Error().empty()) << image_->Error();
    if (!image_->Error().empty() || !image_->Remount(tz)) return false;
    disk_ = image_->MountPoint() + "/Work";
    hd_ = tmp_ / "Work";
    return mkdir(disk_.c_str(), 0755) == 0 && mkdir(hd_.c_str(), 0755) == 0;
  }

  Outcome Update(const std::string& source, const std::string& target) {
    Outcome o;
    test::SysFaults faults;
    o.Ok = UpdateDirPair(TDirInfo(source, target, true), env_, &o.Failures, nullptr, &o.Notes);
    o.Placed = faults.Placed();
    return o;
  }

  std::string skip_;
  test::TempDir tmp_;
  std::optional<test::MountedImage> image_;  // unmounted before the directory goes
  std::string disk_, hd_;
  test::ManualClock clock_;
  TTimeEnv env_ = test::MakeTimeEnv(clock_);
};

struct ShiftCase {
  const char* Name;
  const char* Tz;     // the driver's when the disk is read again
  int64_t DiskAhead;  // how far its times then read ahead of the computer's
};

void PrintTo(const ShiftCase& c, std::ostream* os) {
  *os << c.Name;
}

// fusefat writes a time as its UTC wall clock and reads a wall clock back in its own TZ: under
// a zone west of UTC the disk reads ahead, as a stick written by Windows in Moscow reads on a
// machine whose FAT driver uses UTC.
class FatShiftTest : public ShiftFixture, public ::testing::TestWithParam<ShiftCase> {
 protected:
  void SetUp() override {
    if (!MakePair(DiskKind::kFat32)) {
      if (!skip_.empty()) GTEST_SKIP() << skip_;
      FAIL() << "the pair was not made";
    }
    ASSERT_TRUE(image_->Remount(GetParam().Tz)) << image_->Error();
    // The setting really moves every time, the disk's own copies included.
    for (const FileSpec& f : PairFiles()) {
      ASSERT_EQ(test::MTime(disk_ + "/" + f.Name), f.MTime + GetParam().DiskAhead) << f.Name;
    }
  }
};

TEST_P(FatShiftTest, UpToDatePairStaysUpToDateBothWays) {
  const int files = static_cast<int>(PairFiles().size());
  for (const bool diskIsTarget : {true, false}) {
    SCOPED_TRACE(diskIsTarget ? "disk as target" : "disk as source");
    const std::string source = diskIsTarget ? hd_ : disk_;
    const std::string target = diskIsTarget ? disk_ : hd_;

    // The stamp alone, which every update rewrites, may be listed: as it would be unshifted.
    const TPairPreview preview = PreviewDirPair(TDirInfo(source, target, true), env_);
    for (const TPreviewRow& r : preview.Rows) EXPECT_EQ(r.Path, "Tarvel.ini");
    EXPECT_EQ(preview.CopyFiles, static_cast<int>(preview.Rows.size()));
    EXPECT_EQ(preview.TimeShift.DiskAhead, GetParam().DiskAhead);
    EXPECT_EQ(preview.TimeShift.Unchanged, files);

    clock_.Set(At(2024, 5, 2, diskIsTarget ? 10 : 11, 0, 0));
    const Outcome o = Update(source, target);
    EXPECT_TRUE(o.Ok);
    EXPECT_TRUE(o.Failures.empty()) << test::FailureText(o.Failures.front());
    // Only the stamp is written; nothing goes to the trash or is said to be newer.
    EXPECT_EQ(o.Placed, std::vector<std::string>{target + "/Tarvel.ini"});
    EXPECT_TRUE(o.Notes.Trashed.empty());
    EXPECT_TRUE(o.Notes.TargetNewer.empty()) << o.Notes.TargetNewer.front();
    EXPECT_EQ(o.Notes.TimeShift.DiskAhead, GetParam().DiskAhead);
    EXPECT_EQ(o.Notes.TimeShift.Unchanged, files);
    EXPECT_EQ(o.Notes.TimeShift.Conflicts, 0);
  }
}

// The computer's file is edited after the disk received its copy, less than the shift later:
// as they read, the disk's copy of a disk read ahead looks newer.
TEST_P(FatShiftTest, EditOnTheComputerWithinTheShiftReachesTheDisk) {
  const int64_t shift = GetParam().DiskAhead;
  const time_t edited = kBase + (shift > 0 ? shift : -shift) / 2;
  ASSERT_TRUE(test::PutFile(hd_ + "/report.txt", "the report, edited", edited, test::kKeepMode));
  ASSERT_TRUE(test::PutFile(hd_ + "/Docs/letter.txt", "dear reader, again", kBase + 7200 + 1800 + 2,
                            test::kKeepMode));
  clock_.Set(At(2024, 5, 2, 10, 0, 0));

  const TPairPreview preview = PreviewDirPair(TDirInfo(hd_, disk_, true), env_);
  int files = 0;
  for (const TPreviewRow& r : preview.Rows) {
    if (r.Path == "Tarvel.ini") continue;
    ++files;
    EXPECT_EQ(r.Action, shift > 0 ? TPreviewAction::kReplaceKeepPrevious : TPreviewAction::kReplace)
        << r.Path;
  }
  EXPECT_EQ(files, 2);
  EXPECT_EQ(preview.TimeShift.DiskAhead, shift);

  const Outcome o = Update(hd_, disk_);
  EXPECT_TRUE(o.Ok);
  EXPECT_TRUE(o.Failures.empty()) << test::FailureText(o.Failures.front());
  EXPECT_EQ(ReadFile(disk_ + "/report.txt"), "the report, edited");
  EXPECT_EQ(ReadFile(disk_ + "/Docs/letter.txt"), "dear reader, again");
  // The two files and the stamp, and each previous version put in the trash.
  EXPECT_EQ(o.Placed.size(), 3u + o.Notes.Trashed.size());
  EXPECT_TRUE(o.Notes.TargetNewer.empty()) << o.Notes.TargetNewer.front();
  // Where the shift alone says the computer's is newer, the disk's version is kept in its
  // trash: should the disk's file have been written with the present base, nothing is lost.
  if (shift > 0) {
    ASSERT_EQ(o.Notes.Trashed.size(), 2u);
    EXPECT_EQ(o.Notes.TimeShift.Turned, 2);
  } else {
    EXPECT_TRUE(o.Notes.Trashed.empty());
  }
  EXPECT_EQ(o.Notes.TimeShift.DiskAhead, shift);
}

INSTANTIATE_TEST_SUITE_P(Zones, FatShiftTest,
                         ::testing::Values(ShiftCase{"PlusOneHour", "<-01>1", 3600},
                                           ShiftCase{"MinusOneHour", "<+01>-1", -3600},
                                           ShiftCase{"PlusThreeHours", "<-03>3", 3 * kHour},
                                           ShiftCase{"MinusThreeHours", "<+03>-3", -3 * kHour}),
                         [](const ::testing::TestParamInfo<ShiftCase>& param) {
                           return std::string(param.param.Name);
                         });

// fusefat always writes a time as its UTC wall clock and reads it back in its own TZ; a disk
// written in the wall clock of one offset and read in another's is met by running it under the
// difference of the two (reader's minus writer's) when the disk comes back.
struct ZoneChange {
  const char* Name;
  const char* WrittenTz;  // the computer's when the disk was last updated
  const char* ReadTz;     // the computer's when the disk comes back
  const char* DriverTz;   // the driver's then
  int64_t DiskAhead;      // how far the disk's times then read ahead of the computer's
  int64_t EditAfter;      // the computer's edit, this long after that update
};

void PrintTo(const ZoneChange& c, std::ostream* os) {
  *os << c.Name;
}

// A FAT stick last updated by a computer in one zone comes back to one in another, or to the same
// one after a daylight-saving change: its files' times and its "CopyTime" text read the
// difference late. The computer's file edited after that update goes to the trash before the
// disk's later version takes its place.
class ZoneChangeTest : public ShiftFixture, public ::testing::TestWithParam<ZoneChange> {};

TEST_P(ZoneChangeTest, EditMadeAfterTheLastUpdateIsKept) {
  const ZoneChange& z = GetParam();
  const time_t updated = 1700000000;  // even: FAT holds it exactly
  {
    const FixedZone written(z.WrittenTz);
    if (!MakeDisk(DiskKind::kFat32, "UTC")) {
      if (!skip_.empty()) GTEST_SKIP() << skip_;
      FAIL() << "the disk was not made: " << image_->Error();
    }
    ASSERT_EQ(mkdir((hd_ + "/Docs").c_str(), 0755), 0);
    clock_.Set(LocalDateTime(updated - 30 * kDay));
    StampDirectory(TDirInfo("/elsewhere", hd_), env_);
    for (const FileSpec& f : PairFiles())
      ASSERT_TRUE(test::PutFile(hd_ + "/" + f.Name, f.Data, f.MTime, test::kKeepMode));
    clock_.Set(LocalDateTime(updated));
    const Outcome first = Update(hd_, disk_);
    ASSERT_TRUE(first.Ok);
    // Another computer in the same zone edits the report on the disk two hours later.
    ASSERT_TRUE(test::PutFile(disk_ + "/report.txt", "the report, edited on the disk",
                              updated + 2 * kHour, test::kKeepMode));
  }
  const FixedZone read(z.ReadTz);
  ASSERT_TRUE(image_->Remount(z.DriverTz)) << image_->Error();
  for (const FileSpec& f : PairFiles()) {
    if (f.Name == "report.txt") continue;
    ASSERT_EQ(test::MTime(disk_ + "/" + f.Name), f.MTime + z.DiskAhead) << f.Name;
  }
  ASSERT_TRUE(test::PutFile(hd_ + "/report.txt", "the report, edited on the computer",
                            updated + z.EditAfter, test::kKeepMode));
  clock_.Set(LocalDateTime(updated + 4 * kHour));

  const TPairPreview preview = PreviewDirPair(TDirInfo(disk_, hd_, true), env_);
  EXPECT_EQ(preview.TimeShift.DiskAhead, z.DiskAhead);
  const TPreviewRow* row = RowOf(preview, "report.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Action, TPreviewAction::kReplaceKeepPrevious);

  const Outcome o = Update(disk_, hd_);
  EXPECT_TRUE(o.Ok);
  EXPECT_TRUE(o.Failures.empty()) << test::FailureText(o.Failures.front());
  EXPECT_EQ(o.Notes.TimeShift.DiskAhead, z.DiskAhead);
  EXPECT_EQ(ReadFile(hd_ + "/report.txt"), "the report, edited on the disk");
  ASSERT_EQ(o.Notes.Trashed.size(), 1u);
  EXPECT_EQ(ReadFile(o.Notes.Trashed[0].TrashPath), "the report, edited on the computer");
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneChangeTest,
                         ::testing::Values(ZoneChange{"ThreeHoursEastReadUnderUtc", "<+03>-3",
                                                      "UTC0", "<-03>3", 3 * kHour, 300},
                                           ZoneChange{"DaylightSavingTimeEnded", "<+02>-2",
                                                      "<+01>-1", "<-01>1", 3600, 1800}),
                         [](const ::testing::TestParamInfo<ZoneChange>& param) {
                           return std::string(param.param.Name);
                         });

// An exFAT disk prepared by someone else: its stamp file reads 26 h off its "CopyTime", and one
// file reads 26 h off its twin on the computer. That is no shift, either way: the disk's edit
// made after the computer last received goes to the disk's trash before the computer's newer
// version takes its place, and the computer's edit two hours newer than the disk's copy is not
// held back.
class PlantedShiftDiskTest : public ShiftFixture, public ::testing::TestWithParam<int64_t> {};

TEST_P(PlantedShiftDiskTest, StampAndOneFileShowNoShiftOnExFat) {
  const int64_t ahead = GetParam();
  const FixedZone zone;
  if (!MakeDisk(DiskKind::kExFat, "UTC")) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    FAIL() << "the disk was not made: " << image_->Error();
  }
  const time_t received = FixedZone::Local(2024, 4, 1, 9);
  clock_.Set(At(2024, 4, 1, 9));
  StampDirectory(TDirInfo(disk_, hd_), env_);
  ASSERT_TRUE(test::SetMTime(StampPath(hd_), received));
  clock_.Set(At(2024, 5, 1, 10));
  StampDirectory(TDirInfo(hd_, disk_), env_);
  ASSERT_TRUE(test::SetMTime(StampPath(disk_), FixedZone::Local(2024, 5, 1, 10) + ahead));
  const struct {
    const char* name;
    const char* data;
    time_t mtime;
  } files[] = {
      {"twin.txt", "twin bytes", kBase},
      {"kept.txt", "the computer's newer version", received + 3 * kHour},
      {"held.txt", "the new one", received - 46 * kHour},
  };
  for (const auto& f : files)
    ASSERT_TRUE(test::PutFile(hd_ + "/" + f.name, f.data, f.mtime, test::kKeepMode));
  ASSERT_TRUE(test::PutFile(disk_ + "/twin.txt", "twin bytes", kBase + ahead, test::kKeepMode));
  ASSERT_TRUE(
      test::PutFile(disk_ + "/kept.txt", "the disk's edit", received + 2 * kHour, test::kKeepMode));
  ASSERT_TRUE(
      test::PutFile(disk_ + "/held.txt", "the old one", received - 48 * kHour, test::kKeepMode));
  clock_.Set(At(2024, 5, 2, 10));

  const TPairPreview preview = PreviewDirPair(TDirInfo(hd_, disk_, true), env_);
  EXPECT_EQ(preview.TimeShift.DiskAhead, 0);
  const TPreviewRow* kept = RowOf(preview, "kept.txt");
  const TPreviewRow* held = RowOf(preview, "held.txt");
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(kept->Action, TPreviewAction::kReplaceKeepPrevious);
  EXPECT_EQ(held->Action, TPreviewAction::kReplace);

  const Outcome o = Update(hd_, disk_);
  EXPECT_EQ(o.Notes.TimeShift.DiskAhead, 0);
  EXPECT_EQ(ReadFile(disk_ + "/kept.txt"), "the computer's newer version");
  EXPECT_EQ(ReadFile(disk_ + "/held.txt"), "the new one");
  ASSERT_EQ(o.Notes.Trashed.size(), 1u);
  EXPECT_EQ(ReadFile(o.Notes.Trashed[0].TrashPath), "the disk's edit");
}

INSTANTIATE_TEST_SUITE_P(Ways, PlantedShiftDiskTest, ::testing::Values(26 * 3600, -26 * 3600),
                         [](const ::testing::TestParamInfo<int64_t>& param) {
                           return std::string(param.param > 0 ? "Ahead" : "Behind");
                         });

// A real edit of the same size whose time is exactly three hours off is copied when the disk
// shows no shift, both ways: no "ignore whole hours" blind spot. On exFAT and NTFS the same
// holds after the driver runs under another zone: they keep instants, and no shift is seen.
class NoShiftTest : public ShiftFixture, public ::testing::TestWithParam<DiskKind> {
 protected:
  void SetUp() override {
    if (!MakePair(GetParam())) {
      if (!skip_.empty()) GTEST_SKIP() << skip_;
      FAIL() << "the pair was not made";
    }
    if (GetParam() != DiskKind::kFat32) {
      ASSERT_TRUE(image_->Remount("<-03>3")) << image_->Error();
    }
  }
};

TEST_P(NoShiftTest, UpToDateStaysAndEditsExactlyHoursApartAreCopied) {
  for (const bool diskIsTarget : {true, false}) {
    SCOPED_TRACE(diskIsTarget ? "disk as target" : "disk as source");
    clock_.Set(At(2024, 5, 2, diskIsTarget ? 10 : 11, 0, 0));
    const Outcome o = Update(diskIsTarget ? hd_ : disk_, diskIsTarget ? disk_ : hd_);
    EXPECT_TRUE(o.Ok);
    EXPECT_EQ(o.Placed.size(), 1u);  // the stamp alone
    EXPECT_TRUE(o.Notes.TargetNewer.empty()) << o.Notes.TargetNewer.front();
    EXPECT_EQ(o.Notes.TimeShift.DiskAhead, 0);
  }

  // Same size, other bytes, exactly 3 h later: on the computer, then on the disk.
  ASSERT_TRUE(
      test::PutFile(hd_ + "/notes.txt", "notes, version two", kBase + 6 * kHour, test::kKeepMode));
  clock_.Set(At(2024, 5, 3, 10, 0, 0));
  Outcome o = Update(hd_, disk_);
  EXPECT_TRUE(o.Ok);
  EXPECT_EQ(ReadFile(disk_ + "/notes.txt"), "notes, version two");
  EXPECT_EQ(o.Notes.TimeShift.DiskAhead, 0);

  ASSERT_TRUE(
      test::PutFile(disk_ + "/plan.txt", "a PLAN", kBase + kDay + 3 * kHour, test::kKeepMode));
  clock_.Set(At(2024, 5, 4, 10, 0, 0));
  o = Update(disk_, hd_);
  EXPECT_TRUE(o.Ok);
  EXPECT_EQ(ReadFile(hd_ + "/plan.txt"), "a PLAN");
  EXPECT_EQ(o.Notes.TimeShift.DiskAhead, 0);
}

INSTANTIATE_TEST_SUITE_P(Disks, NoShiftTest,
                         ::testing::Values(DiskKind::kFat32, DiskKind::kExFat, DiskKind::kNtfs),
                         [](const ::testing::TestParamInfo<DiskKind>& param) {
                           return std::string(test::TraitsOf(param.param).Name);
                         });

}  // namespace
}  // namespace tarvel
