// The pair update and the scan on the file systems of real removable disks, each a small image
// mounted through its FUSE driver, with the disk as target and as source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/trash.h"
#include "sync/pair_preview.h"
#include "sync/pair_update.h"
#include "sync/scan.h"
#include "sync/stamp.h"
#include "tests/support/disk_image.h"
#include "tests/support/failure_text.h"
#include "tests/support/file_times.h"
#include "tests/support/recording_observer.h"
#include "tests/support/scan_events.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::At;
using test::DiskKind;
using test::ListNames;
using test::ReadFile;

struct DiskCase {
  DiskKind Kind;
  bool DiskIsTarget;
};

void PrintTo(const DiskCase& c, std::ostream* os) {
  *os << test::TraitsOf(c.Kind).Name << (c.DiskIsTarget ? " as target" : " as source");
}

std::string CaseName(const ::testing::TestParamInfo<DiskCase>& info) {
  return std::string(test::TraitsOf(info.param.Kind).Name) +
         (info.param.DiskIsTarget ? "AsTarget" : "AsSource");
}

// Whole seconds, even ones: every one of these file systems holds them exactly (FAT keeps two
// seconds' resolution).
constexpr time_t kBase = 1600000000;

struct SourceFile {
  std::string Name;
  std::string Data;
  time_t MTime;
};

time_t MTimeOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_mtim.tv_nsec, 0) << path;
  return st.st_mtim.tv_sec;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class RemovableDiskTest : public ::testing::TestWithParam<DiskCase> {
 protected:
  void SetUp() override {
    if (const std::string why = test::CannotMountImages(); !why.empty()) {
      GTEST_SKIP() << "cannot mount disk images here: " << why;
    }
    image_.emplace(GetParam().Kind, tmp_.Path());
    ASSERT_TRUE(image_->Error().empty()) << image_->Error();
    disk_ = image_->MountPoint() + "/Work";
    hd_ = tmp_ / "Work";
    ASSERT_EQ(mkdir(disk_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(hd_.c_str(), 0755), 0);
    src_ = GetParam().DiskIsTarget ? hd_ : disk_;
    tgt_ = GetParam().DiskIsTarget ? disk_ : hd_;
  }

  // The directories' own entries ("." and "..") take part in the comparison like files. The
  // computer's side is made the oldest there is as the source, the newest as the target, so
  // they never clear the result; the disk's are left alone (the FAT driver keeps no time for
  // its root and dies when asked to set one).
  bool Update(std::vector<TUpdateFailure>& failures, IUpdateObserver* observer = nullptr) {
    const time_t when = GetParam().DiskIsTarget ? 0 : 4102444800;  // 1970, 2100
    const timespec times[2] = {{when, 0}, {when, 0}};
    for (const std::string& dir : {hd_, hd_ + "/.."}) {
      EXPECT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0) << dir;
    }
    return UpdateDirPair(TDirInfo(src_, tgt_), env_, &failures, observer);
  }

  test::TempDir tmp_;
  std::optional<test::MountedImage> image_;  // unmounted before the directory goes
  std::string disk_, hd_, src_, tgt_;
  test::ManualClock clock_;
  TTimeEnv env_ = test::MakeTimeEnv(clock_);
};

TEST_P(RemovableDiskTest, UpdatesBothWaysKeepContentsNamesAndTimes) {
  std::vector<SourceFile> files = {
      {"MixedCase.TXT", "mixed case\r\n", kBase},
      {"data.bin", std::string(70000, '\0'), kBase + 7200},
      {"empty.txt", "", kBase + 14400},
  };
  for (size_t i = 0; i < files[1].Data.size(); ++i) {
    files[1].Data[i] = static_cast<char>(i * 7 % 251);
  }
  if (test::TraitsOf(GetParam().Kind).NonAsciiNames) {
    files.push_back({"Отчёт за Март.txt", "отчёт\n", kBase + 21600});
  }
  // The source carries an older stamp of its own, so the target's is made from it.
  clock_.Set(At(2024, 4, 1, 9, 0, 0));
  StampDirectory(TDirInfo("/elsewhere", src_), env_);
  for (const SourceFile& f : files)
    ASSERT_TRUE(test::PutFile(src_ + "/" + f.Name, f.Data, f.MTime, test::kKeepMode));

  // First update: everything arrives whole, with its name and time.
  clock_.Set(At(2024, 5, 1, 10, 0, 0));
  std::vector<TUpdateFailure> failures;
  EXPECT_TRUE(Update(failures));
  EXPECT_TRUE(failures.empty()) << test::FailureText(failures.front());
  const std::vector<std::string> names = ListNames(tgt_);
  for (const SourceFile& f : files) {
    ASSERT_TRUE(Has(names, f.Name)) << f.Name;
    EXPECT_EQ(ReadFile(tgt_ + "/" + f.Name), f.Data) << f.Name;
    EXPECT_EQ(MTimeOf(tgt_ + "/" + f.Name), f.MTime) << f.Name;
  }
  EXPECT_EQ(names.size(), files.size() + 1);  // and the stamp
  TStamp stamp = ReadStamp(tgt_, env_);
  EXPECT_EQ(stamp.CopyedFrom, src_);
  EXPECT_EQ(stamp.CopyTime, At(2024, 5, 1, 10, 0, 0));

  // Second update: nothing to copy; only the stamp is put in place.
  clock_.Set(At(2024, 5, 2, 11, 0, 0));
  {
    test::SysFaults faults;
    EXPECT_TRUE(Update(failures));
    EXPECT_EQ(faults.Placed(), (std::vector<std::string>{tgt_ + "/Tarvel.ini"}));
    EXPECT_EQ(faults.Count(test::Call::kOpenTmpFile), 0);
  }
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(ReadStamp(tgt_, env_).CopyTime, At(2024, 5, 2, 11, 0, 0));

  // A newer source file replaces its older copy under the target's own name.
  ASSERT_EQ(unlink((tgt_ + "/MixedCase.TXT").c_str()), 0);
  ASSERT_TRUE(test::PutFile(tgt_ + "/mixedcase.txt", "old copy", kBase - 7200, test::kKeepMode));
  ASSERT_TRUE(
      test::PutFile(src_ + "/MixedCase.TXT", "newer contents", kBase + 36000, test::kKeepMode));
  clock_.Set(At(2024, 5, 3, 12, 0, 0));
  EXPECT_TRUE(Update(failures));
  EXPECT_TRUE(failures.empty());
  const std::vector<std::string> after = ListNames(tgt_);
  EXPECT_TRUE(Has(after, "mixedcase.txt"));
  EXPECT_FALSE(Has(after, "MixedCase.TXT"));
  EXPECT_EQ(ReadFile(tgt_ + "/mixedcase.txt"), "newer contents");
  EXPECT_EQ(MTimeOf(tgt_ + "/mixedcase.txt"), kBase + 36000);

  // The scan reads both stamps and takes the side stamped last as the source.
  stamp = ReadStamp(tgt_, env_);
  EXPECT_EQ(stamp.CopyedFrom, src_);
  EXPECT_EQ(stamp.CopyTime, At(2024, 5, 3, 12, 0, 0));
  TProfile profile("Disk");
  profile.RDDirs = {disk_};
  profile.HDDirs = {hd_};
  test::ScanEventRecorder report;
  const TPendingList pending = ScanProfile(profile, env_, report);
  EXPECT_TRUE(report.Events.empty());
  ASSERT_EQ(pending.Count(), 1);
  EXPECT_EQ(pending.Objects(0)->SourceDir, tgt_);
  EXPECT_EQ(pending.Objects(0)->TargetDir, src_);
}

// A whole tree, with directories the target holds in another letter case (Cyrillic ones where
// the driver takes such names): they are used, never doubled; the rest is made; a file of the
// stamp's name below the top arrives as it is.
TEST_P(RemovableDiskTest, TreeWithSubdirectoriesInAnyLetterCase) {
  const bool cyrillic = test::TraitsOf(GetParam().Kind).NonAsciiNames;
  const std::string projects = cyrillic ? "Проекты" : "Projects";
  const std::string projectsLower = cyrillic ? "проекты" : "projects";
  const std::string reports = cyrillic ? "Отчёты за Год" : "Yearly Reports";
  const std::string total = cyrillic ? "итог.txt" : "total.txt";
  const std::string reportsDir = projects + "/" + reports;
  const std::vector<SourceFile> files = {
      {reportsDir + "/" + total, "total\n", kBase},
      {projects + "/plan.txt", "newer plan", kBase + 7200},
      {projects + "/Tarvel.ini", "[Notes]\r\nMine=1\r\n", kBase},
      {"Docs/Deep/er/note.txt", std::string(50000, 'n'), kBase + 14400},
  };
  clock_.Set(At(2024, 4, 1, 9, 0, 0));
  // Stamped, as a scan's source is: the replacement below is a routine one.
  StampDirectory(TDirInfo("/elsewhere", src_), env_);
  for (const std::string& dir : {projects, reportsDir, std::string("Docs"),
                                 std::string("Docs/Deep"), std::string("Docs/Deep/er")}) {
    ASSERT_EQ(mkdir((src_ + "/" + dir).c_str(), 0755), 0) << dir;
  }
  for (const SourceFile& f : files)
    ASSERT_TRUE(test::PutFile(src_ + "/" + f.Name, f.Data, f.MTime, test::kKeepMode));
  ASSERT_EQ(mkdir((tgt_ + "/" + projectsLower).c_str(), 0755), 0);
  ASSERT_TRUE(test::PutFile(tgt_ + "/" + projectsLower + "/PLAN.TXT", "older plan", kBase,
                            test::kKeepMode));

  clock_.Set(At(2024, 5, 1, 10, 0, 0));
  // The preview reads the disk's tree as the update walks it: paths in the target's spelling.
  const auto previewed = [&] {
    std::vector<std::string> rows;
    for (const TPreviewRow& r : PreviewDirPair(TDirInfo(src_, tgt_, true), env_).Rows) {
      rows.push_back(r.Path + (r.Action == TPreviewAction::kCopy ? " copy" : " other"));
    }
    return rows;
  };
  EXPECT_EQ(previewed(), (std::vector<std::string>{
                             "Docs/Deep/er/note.txt copy", "Tarvel.ini copy",
                             projectsLower + "/PLAN.TXT other", projectsLower + "/Tarvel.ini copy",
                             projectsLower + "/" + reports + "/" + total + " copy"}));
  std::vector<TUpdateFailure> failures;
  // The directories' own "." and ".." take no part in a tree's update.
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src_, tgt_, true), env_, &failures));
  EXPECT_TRUE(failures.empty()) << test::FailureText(failures.front());

  EXPECT_EQ(ListNames(tgt_), (std::vector<std::string>{"Docs", "Tarvel.ini", projectsLower}));
  const std::string inTarget = tgt_ + "/" + projectsLower;
  EXPECT_EQ(ListNames(inTarget), (std::vector<std::string>{"PLAN.TXT", "Tarvel.ini", reports}));
  EXPECT_EQ(ReadFile(inTarget + "/PLAN.TXT"), "newer plan");
  EXPECT_EQ(MTimeOf(inTarget + "/PLAN.TXT"), kBase + 7200);
  EXPECT_EQ(ReadFile(inTarget + "/Tarvel.ini"), files[2].Data);
  EXPECT_EQ(ReadFile(inTarget + "/" + reports + "/" + total), "total\n");
  EXPECT_EQ(ReadFile(tgt_ + "/Docs/Deep/er/note.txt"), files[3].Data);
  EXPECT_EQ(MTimeOf(tgt_ + "/Docs/Deep/er/note.txt"), kBase + 14400);
  EXPECT_EQ(ReadStamp(tgt_, env_).CopyedFrom, src_);
  EXPECT_TRUE(previewed().empty());

  // Nothing is copied twice: only the stamp is put in place.
  clock_.Set(At(2024, 5, 2, 11, 0, 0));
  {
    test::SysFaults faults;
    EXPECT_TRUE(UpdateDirPair(TDirInfo(src_, tgt_, true), env_, &failures));
    EXPECT_EQ(faults.Placed(), (std::vector<std::string>{tgt_ + "/Tarvel.ini"}));
    EXPECT_EQ(faults.Count(test::Call::kMkdirAt), 0);
  }
  EXPECT_TRUE(failures.empty());
}

// Two names that differ only by case, from a disk that keeps them apart: where the target
// folds case, one lands and the other is a failure that says why; a rerun changes nothing.
// Where it keeps them apart, both land.
TEST_P(RemovableDiskTest, NamesDifferingOnlyByCaseNeverLandOnOneEntry) {
  if (!GetParam().DiskIsTarget) GTEST_SKIP() << "only the computer's side holds both names";
  ASSERT_TRUE(test::PutFile(src_ + "/makefile", "lower", kBase, test::kKeepMode));
  ASSERT_TRUE(test::PutFile(src_ + "/Makefile", "upper", kBase + 7200, test::kKeepMode));
  clock_.Set(At(2024, 5, 1, 10, 0, 0));
  for (int run = 0; run < 2; ++run) {
    std::vector<TUpdateFailure> failures;
    const bool ok = Update(failures);
    const std::vector<std::string> names = ListNames(tgt_);
    if (Has(names, "makefile") && Has(names, "Makefile")) {  // kept apart
      EXPECT_TRUE(ok);
      EXPECT_TRUE(failures.empty()) << test::FailureText(failures.front());
      EXPECT_EQ(ReadFile(tgt_ + "/makefile"), "lower");
      EXPECT_EQ(ReadFile(tgt_ + "/Makefile"), "upper");
      continue;
    }
    // Folded: the one that landed keeps its own name and contents, run after run.
    EXPECT_FALSE(ok) << "run " << run;
    ASSERT_EQ(names.size(), 2u) << "run " << run;  // the file and the stamp
    const std::string landed = names[0] == "Tarvel.ini" ? names[1] : names[0];
    const std::string other = landed == "makefile" ? "Makefile" : "makefile";
    EXPECT_EQ(ReadFile(tgt_ + "/" + landed), landed == "makefile" ? "lower" : "upper");
    EXPECT_EQ(
        test::FailureTexts(failures),
        std::vector<std::string>{
            other + "|copy|differs only by case from another, which this disk cannot keep apart"})
        << "run " << run;
  }
  // ext4 and NTFS (through its driver) keep case; exFAT and FAT fold it.
  const bool folds = GetParam().Kind != DiskKind::kNtfs;
  EXPECT_EQ(ListNames(tgt_).size(), folds ? 2u : 3u);
}

// The directories' own times decide nothing: the FAT driver keeps none for the disk's top (its
// "." and ".." read as 1970 there), which once made every update false with no failure named. A
// false result always names its failures.
TEST_P(RemovableDiskTest, TheDirectoriesOwnTimesDecideNothing) {
  ASSERT_TRUE(test::PutFile(src_ + "/a.txt", "a", kBase, test::kKeepMode));
  // The computer's side the newest there is: as the source, its "." and ".." would be newer.
  const timespec times[2] = {{4102444800, 0}, {4102444800, 0}};
  for (const std::string& dir : {hd_, hd_ + "/.."}) {
    EXPECT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0) << dir;
  }
  for (const bool subDirs : {false, true}) {
    SCOPED_TRACE(subDirs ? "with subdirectories" : "top level");
    std::vector<TUpdateFailure> failures;
    EXPECT_TRUE(UpdateDirPair(TDirInfo(src_, tgt_, subDirs), env_, &failures));
    EXPECT_EQ(test::FailureTexts(failures), std::vector<std::string>{});
  }
  EXPECT_EQ(ReadFile(tgt_ + "/a.txt"), "a");
}

// The local moment of those fields, as a file's time.
time_t LocalTime(int y, int mo, int d, int h) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// A file taken as new never goes over an entry of its name that turned up after the listing,
// whichever way the driver lets a name be given: these FUSE drivers refuse RENAME_NOREPLACE,
// NTFS has hard links, FAT and exFAT neither.
TEST_P(RemovableDiskTest, NewFileNeverGoesOverAnEntryThatTurnedUpSinceTheListing) {
  ASSERT_TRUE(test::PutFile(src_ + "/taken.txt", "the source's", kBase + 7200, test::kKeepMode));
  ASSERT_TRUE(
      test::PutFile(src_ + "/free.txt", "nothing in its way", kBase + 7200, test::kKeepMode));
  test::BeforeFirstFile turnUp([this] {
    ASSERT_TRUE(test::PutFile(tgt_ + "/taken.txt", "someone's", kBase, test::kKeepMode));
  });
  std::vector<TUpdateFailure> failures;
  EXPECT_FALSE(Update(failures, &turnUp));
  EXPECT_EQ(test::FailureTexts(failures), std::vector<std::string>{"taken.txt|copy|File exists"});
  EXPECT_EQ(ReadFile(tgt_ + "/taken.txt"), "someone's");
  EXPECT_EQ(MTimeOf(tgt_ + "/taken.txt"), kBase);
  EXPECT_EQ(ReadFile(tgt_ + "/free.txt"), "nothing in its way");
  EXPECT_EQ(MTimeOf(tgt_ + "/free.txt"), kBase + 7200);
  EXPECT_EQ(ListNames(tgt_), (std::vector<std::string>{"Tarvel.ini", "free.txt", "taken.txt"}));
}

// An edit made on both sides goes to the trash of the target's own file system: on the disk
// the trash at its top, with the path relative to it, so that it restores wherever the disk is
// mounted next; on the computer the home trash.
TEST_P(RemovableDiskTest, EditOnBothSidesGoesToTheTrashOfTheTargetsFileSystem) {
  clock_.Set(At(2024, 4, 1, 9, 0, 0));
  StampDirectory(TDirInfo("/elsewhere", src_), env_);
  ASSERT_TRUE(test::PutFile(src_ + "/report.txt", "the source's edit", LocalTime(2024, 4, 20, 10),
                            test::kKeepMode));
  ASSERT_TRUE(test::PutFile(tgt_ + "/report.txt", "the target's edit", LocalTime(2024, 4, 15, 10),
                            test::kKeepMode));
  ASSERT_TRUE(
      test::PutFile(src_ + "/plain.txt", "new", LocalTime(2024, 4, 20, 10), test::kKeepMode));
  ASSERT_TRUE(
      test::PutFile(tgt_ + "/plain.txt", "old", LocalTime(2024, 3, 1, 10), test::kKeepMode));
  clock_.Set(At(2024, 5, 1, 10, 0, 0));
  std::vector<TUpdateFailure> failures;
  TUpdateNotes notes;
  const time_t when = GetParam().DiskIsTarget ? 0 : 4102444800;
  const timespec times[2] = {{when, 0}, {when, 0}};
  for (const std::string& dir : {hd_, hd_ + "/.."}) utimensat(AT_FDCWD, dir.c_str(), times, 0);
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src_, tgt_), env_, &failures, nullptr, &notes));
  EXPECT_TRUE(failures.empty()) << test::FailureText(failures.front());
  EXPECT_EQ(ReadFile(tgt_ + "/report.txt"), "the source's edit");
  EXPECT_EQ(ReadFile(tgt_ + "/plain.txt"), "new");

  const std::string trash = GetParam().DiskIsTarget
                                ? image_->MountPoint() + "/.Trash-" + std::to_string(geteuid())
                                : HomeTrashDir();
  ASSERT_EQ(notes.Trashed.size(), 1u);
  EXPECT_EQ(notes.Trashed[0].TrashPath, trash + "/files/report.txt");
  EXPECT_EQ(ListNames(trash + "/files"), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(ReadFile(trash + "/files/report.txt"), "the target's edit");
  // The computer's side is a temporary directory named in letters, digits and "/-_.", which
  // Path= holds as they are.
  ASSERT_EQ(tgt_.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789/-_."),
            std::string::npos)
      << tgt_;
  const std::string path = GetParam().DiskIsTarget ? "Work/report.txt" : tgt_ + "/report.txt";
  EXPECT_EQ(ReadFile(trash + "/info/report.txt.trashinfo"),
            "[Trash Info]\nPath=" + path + "\nDeletionDate=2024-05-01T10:00:00\n");
  if (!GetParam().DiskIsTarget) std::filesystem::remove_all(trash);
}

// A disk's driver may not know renameat2's flag nor hard links (exFAT and FAT through FUSE
// know neither, NTFS links): the move into the trash still never replaces a file that landed
// in files/ after the trash looked, a free name is taken all the same, and a kill before the
// move leaves nothing that the next use of the trash does not clear.
TEST_P(RemovableDiskTest, TrashOnTheDiskNeverReplacesAFileOfItsOwn) {
  if (!GetParam().DiskIsTarget)
    GTEST_SKIP() << "the disk's own trash is tested with the disk as target";
  const std::string trash = image_->MountPoint() + "/.Trash-" + std::to_string(geteuid());
  const int dirFd = open(disk_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  test::WriteFile(disk_ + "/report.txt", "my edit");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    test::SysFaults faults;
    faults.Before(test::Call::kRenameAt2, 1, [] { _exit(0); });
    TTrash killed(HomeTrashDir(), [] { return At(2024, 5, 1, 10, 0, 0); });
    killed.Put(dirFd, disk_, "report.txt", nullptr);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(ListNames(trash + "/info"), std::vector<std::string>{"report.txt.trashinfo"});

  TTrash trash1(HomeTrashDir(), [] { return At(2024, 5, 1, 10, 0, 0); });
  TTrashedFile placed;
  {
    test::SysFaults faults;
    // Just before the move, whichever call the driver lets it be.
    const auto arrive = [&trash] {
      if (ListNames(trash + "/files").empty()) {
        test::WriteFile(trash + "/files/report.txt", "someone else's");
      }
    };
    faults.Before(test::Call::kRenameAt2, 1, arrive);
    faults.Before(test::Call::kRenameAt, 1, arrive);
    ASSERT_EQ(trash1.Put(dirFd, disk_, "report.txt", &placed).Errno(), 0);
  }
  close(dirFd);
  EXPECT_EQ(placed.FilesPath, trash + "/files/report.2.txt");
  EXPECT_EQ(ReadFile(trash + "/files/report.txt"), "someone else's");
  EXPECT_EQ(ReadFile(trash + "/files/report.2.txt"), "my edit");
  EXPECT_EQ(ListNames(trash + "/info"), std::vector<std::string>{"report.2.txt.trashinfo"});
  EXPECT_EQ(ReadFile(trash + "/info/report.2.txt.trashinfo"),
            "[Trash Info]\nPath=Work/report.txt\nDeletionDate=2024-05-01T10:00:00\n");
  EXPECT_EQ(ListNames(trash), (std::vector<std::string>{"files", "info"}));
  EXPECT_TRUE(ListNames(disk_).empty());
}

mode_t ModeOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the creation mask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// exFAT keeps no permission bits and its driver shows 0777 for everything: a stick hands the
// computer no world-writable files. A new file gets 0666 and a new folder 0777 under the
// creation mask; a replaced file keeps the bits it had.
TEST(FileModesTest, DiskWithoutPermissionBitsGivesNoneToTheComputer) {
  if (const std::string why = test::CannotMountImages(); !why.empty()) {
    GTEST_SKIP() << "cannot mount disk images here: " << why;
  }
  const ScopedUmask mask(022);
  test::TempDir tmp;
  test::MountedImage image(DiskKind::kExFat, tmp.Path());
  ASSERT_TRUE(image.Error().empty()) << image.Error();
  const std::string disk = image.MountPoint() + "/Work";
  const std::string hd = tmp / "Work";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((disk + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(hd.c_str(), 0755), 0);
  ASSERT_TRUE(test::PutFile(disk + "/new.txt", "new", kBase + 7200, test::kKeepMode));
  ASSERT_TRUE(test::PutFile(disk + "/mine.txt", "newer", kBase + 7200, test::kKeepMode));
  ASSERT_TRUE(test::PutFile(disk + "/sub/inner.txt", "inner", kBase, test::kKeepMode));
  ASSERT_TRUE(test::PutFile(hd + "/mine.txt", "older", kBase, 0600));
  ASSERT_EQ(ModeOf(disk + "/new.txt"), 0777u) << "the driver shows other bits than expected";

  std::vector<TUpdateFailure> failures;
  test::ManualClock clock;
  clock.Set(At(2024, 5, 1, 10));
  EXPECT_TRUE(UpdateDirPair(TDirInfo(disk, hd, true), test::MakeTimeEnv(clock), &failures));
  EXPECT_TRUE(failures.empty()) << test::FailureText(failures.front());
  EXPECT_EQ(ReadFile(hd + "/mine.txt"), "newer");
  EXPECT_EQ(ModeOf(hd + "/new.txt"), 0644u);
  EXPECT_EQ(ModeOf(hd + "/mine.txt"), 0600u);
  EXPECT_EQ(ModeOf(hd + "/sub"), 0755u);
  EXPECT_EQ(ModeOf(hd + "/sub/inner.txt"), 0644u);
}

// From a disk that keeps permission bits they are copied as they are, but never set-user-ID or
// set-group-ID.
TEST(FileModesTest, DiskWithPermissionBitsGivesThemWithoutSetIds) {
  const ScopedUmask mask(022);
  test::TempDir tmp;
  const std::string src = tmp / "src";
  const std::string tgt = tmp / "tgt";
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
  ASSERT_TRUE(test::PutFile(src + "/run", "#!/bin/sh\n", kBase, 06755));
  ASSERT_TRUE(test::PutFile(src + "/secret.txt", "s", kBase, 0600));
  ASSERT_TRUE(test::PutFile(src + "/shared.txt", "newer", kBase + 7200, 0664));
  ASSERT_TRUE(test::PutFile(tgt + "/shared.txt", "older", kBase, 0600));
  ASSERT_EQ(ModeOf(src + "/run"), 06755u);

  test::ManualClock clock;
  clock.Set(At(2024, 5, 1, 10));
  EXPECT_TRUE(UpdateDirPair(TDirInfo(src, tgt), test::MakeTimeEnv(clock)));
  EXPECT_EQ(ModeOf(tgt + "/run"), 0755u);
  EXPECT_EQ(ModeOf(tgt + "/secret.txt"), 0600u);
  EXPECT_EQ(ModeOf(tgt + "/shared.txt"), 0664u);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, RemovableDiskTest,
    ::testing::Values(DiskCase{DiskKind::kExFat, true}, DiskCase{DiskKind::kExFat, false},
                      DiskCase{DiskKind::kNtfs, true}, DiskCase{DiskKind::kNtfs, false},
                      DiskCase{DiskKind::kFat32, true}, DiskCase{DiskKind::kFat32, false}),
    CaseName);

}  // namespace
}  // namespace tarvel
