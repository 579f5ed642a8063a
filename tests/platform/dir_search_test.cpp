/*
 * Checks ListDirectory and the TDirListing it returns against real files, and TDirListing alone
 * when filled by hand. The file system tests create entries, set their modification times or
 * inject system call faults, take a listing, then find entries by name with IndexOf and compare
 * modes, times and errors. Expected order comes from a separate readdir pass over the same
 * unchanged directory. Where times matter, a FixedZone is set up before the listing is taken,
 * because the expected values are local times in that zone.
 */
#include "platform/dir_search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/platform/fixed_zone.h"
#include "tests/support/file_times.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

using test::At;
using test::FixedZone;
using test::SetMTime;
using test::WriteFile;

// Keeps "." and ".." and does not sort, so the result can be compared directly with an unfiltered
// listing. Names are copied into strings because a later readdir call may overwrite the entry it
// returned.
std::vector<std::string> ReaddirOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return names;
}

// Goes by index, so comparing two results checks the order as well as the contents.
std::vector<std::string> Names(const TDirListing& l) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(l.Count()));
  for (int i = 0; i < l.Count(); ++i) names.emplace_back(l.Name(i));
  return names;
}

// Every test gets a fresh fixture. The zone is declared first, so it is in place before the
// directory is created and outlives it.
class DirSearchTest : public ::testing::Test {
 protected:
  FixedZone zone;
  test::TempDir tmp;
};

TEST_F(DirSearchTest, ListsEveryKindOfEntryInTheOrderTheSystemReports) {
  for (int i = 0; i < 40; ++i) WriteFile(tmp / ("file" + std::to_string(i)), "x");
  WriteFile(tmp / "read-only", "x");
  // chmod ignores the umask, so the exact 0444 comparison below does not depend on the
  // environment.
  chmod((tmp / "read-only").c_str(), 0444);
  WriteFile(tmp / ".hidden", "x");
  mkdir((tmp / "sub").c_str(), 0755);
  // The link dangles, so examining its target instead of the link would fail and the entry would
  // not be counted.
  ASSERT_EQ(symlink("/nowhere", (tmp / "link").c_str()), 0);

  // The working directory belongs to the whole process, so listing another directory must leave it
  // as it was.
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  const TDirListing l = ListDirectory(tmp.Path(), "*.*");
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);

  EXPECT_EQ(Names(l), ReaddirOrder(tmp.Path()));
  ASSERT_EQ(l.Count(), 46);  // 42 files, sub, link, "." and ".."
  EXPECT_TRUE(S_ISDIR(l.Entry(l.IndexOf("..")).Mode));
  EXPECT_TRUE(S_ISDIR(l.Entry(l.IndexOf("sub")).Mode));
  EXPECT_TRUE(S_ISLNK(l.Entry(l.IndexOf("link")).Mode));  // the link itself, not followed
  EXPECT_EQ(l.Entry(l.IndexOf("read-only")).Mode & 0777, 0444u);
}

TEST_F(DirSearchTest, TimesAreLocalAtTwoSecondResolutionAndClampedToTheDosRange) {
  struct Case {
    const char* name;
    time_t sec;
    long nsec;
    TDateTime expected;
  };
  // Times round down to an even second: 10:20:31.7 becomes 10:20:30, and 23:59:59 becomes
  // 23:59:58, the last value of the range. "first-dos-second" reaches 1980-01-01 00:00:00 by this
  // rounding, while "before-1980" and "epoch" reach it by clamping.
  const Case cases[] = {
      {"odd-second", FixedZone::Local(2021, 6, 15, 10, 20, 31), 700'000'000,
       At(2021, 6, 15, 10, 20, 30)},
      {"even-second", FixedZone::Local(2021, 6, 15, 10, 20, 32), 0, At(2021, 6, 15, 10, 20, 32)},
      // 22:30 UTC is already the next day here.
      {"next-local-day", FixedZone::Local(2024, 3, 1, 1, 30, 0), 0, At(2024, 3, 1, 1, 30, 0)},
      {"first-dos-second", FixedZone::Local(1980, 1, 1, 0, 0, 1), 0, At(1980, 1, 1)},
      {"before-1980", FixedZone::Local(1975, 5, 5), 0, At(1980, 1, 1)},
      {"epoch", 0, 0, At(1980, 1, 1)},
      {"last-dos-second", FixedZone::Local(2107, 12, 31, 23, 59, 59), 0,
       At(2107, 12, 31, 23, 59, 58)},
      {"after-2107", FixedZone::Local(2200, 1, 1), 0, At(2107, 12, 31, 23, 59, 58)},
  };
  for (const Case& c : cases) {
    WriteFile(tmp / c.name, "x");
    // The time is set after the write, since writing would update it again.
    ASSERT_TRUE(SetMTime(tmp / c.name, c.sec, c.nsec));
  }
  const TDirListing l = ListDirectory(tmp.Path(), "*.*");
  for (const Case& c : cases) {
    const int i = l.IndexOf(c.name);
    ASSERT_GE(i, 0) << c.name;
    EXPECT_EQ(l.Time(i), c.expected) << c.name;
    // The full time stays with the entry for the copy.
    EXPECT_EQ(l.Entry(i).MTimeSec, c.sec) << c.name;
    EXPECT_EQ(l.Entry(i).MTimeNsec, c.nsec) << c.name;
  }
  // Clamped times keep a consistent order: both ends compare equal to their own kind only.
  const auto dos = [&](const char* n) { return l.Entry(l.IndexOf(n)).DosTime; };
  EXPECT_EQ(dos("before-1980"), dos("epoch"));
  EXPECT_EQ(dos("before-1980"), dos("first-dos-second"));
  EXPECT_LT(dos("before-1980"), dos("odd-second"));
  EXPECT_LT(dos("odd-second"), dos("after-2107"));
  EXPECT_EQ(dos("after-2107"), dos("last-dos-second"));
}

// tmpfs keeps any 64-bit time a program sets; most disk file systems clamp it on the way in.
TEST(DirSearchExtremeTimes, TimesNearTheLimitsOfTheClockClampWithoutOverflow) {
  // The type of the file system is checked, not just the path, since a disk file system mounted
  // there could alter the extreme values.
  struct statfs fs;
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "no tmpfs at /dev/shm to hold 64-bit file times";
  }
  // mkdtemp replaces the X characters in place, so this must be a writable array; afterwards it
  // holds the real directory name.
  char dir[] = "/dev/shm/tarvel-times-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  constexpr time_t kMax = std::numeric_limits<time_t>::max();
  constexpr time_t kMin = std::numeric_limits<time_t>::min();
  struct Case {
    const char* name;
    time_t sec;
    long nsec;
    TDosTime dos;
  };
  // Zones on both sides of UTC: the offset is added to the time.
  for (const char* rule : {"XYZ-3", "ABC+11", "UTC0"}) {
    const FixedZone zone(rule);
    // In "XYZ-3" local time is UTC plus 10800 seconds, so plain addition would overflow for both
    // "max" and "max-1h". "ABC+11" subtracts 39600 seconds and would underflow for "min" and
    // "min+1h". "UTC0" changes nothing and still has to clamp.
    const Case cases[] = {
        {"max", kMax, 999'999'999, kDosTimeMax},
        {"max-1h", kMax - 3600, 0, kDosTimeMax},
        {"min", kMin, 0, kDosTimeMin},
        {"min+1h", kMin + 3600, 0, kDosTimeMin},
        {"before-epoch", -1, 0, kDosTimeMin},
        {"ordinary", FixedZone::Utc(2021, 6, 15, 10, 20, 30), 0,
         DosTimeFromUnix(FixedZone::Utc(2021, 6, 15, 10, 20, 30))},
    };
    for (const Case& c : cases) {
      const std::string path = std::string(dir) + "/" + c.name;
      WriteFile(path, "x");
      ASSERT_TRUE(SetMTime(path, c.sec, c.nsec));
    }
    const TDirListing l = ListDirectory(dir, "*.*");
    for (const Case& c : cases) {
      const int i = l.IndexOf(c.name);
      ASSERT_GE(i, 0) << c.name;
      EXPECT_EQ(l.Entry(i).DosTime, c.dos) << rule << " " << c.name;
      // Clamping affects DosTime alone; the entry still carries the extreme time exactly as it was
      // set.
      EXPECT_EQ(l.Entry(i).MTimeSec, c.sec) << rule << " " << c.name;
      EXPECT_EQ(DosTimeFromUnix(c.sec), c.dos) << rule << " " << c.name;
    }
    // The expected value for "ordinary" comes from DosTimeFromUnix itself, so these bounds are
    // what show that it was not clamped.
    EXPECT_GT(l.Entry(l.IndexOf("ordinary")).DosTime, kDosTimeMin);
    EXPECT_LT(l.Entry(l.IndexOf("ordinary")).DosTime, kDosTimeMax);
  }
  // The passes reuse the same six names, so one removal at the end is enough. rmdir needs an empty
  // directory, so this list must match the cases above.
  for (const char* name : {"max", "max-1h", "min", "min+1h", "before-epoch", "ordinary"}) {
    unlink((std::string(dir) + "/" + name).c_str());
  }
  rmdir(dir);
}

TEST(DirSearchZoneTest, TimesFollowTheZoneAcrossItsOffsetChanges) {
  // Half-hour offsets put the changes in the middle of an hour of UTC.
  const FixedZone zone("ABC-5:30DEF,M3.5.0/2,M10.5.0/3");
  test::TempDir tmp;
  struct Case {
    time_t utc;
    TDateTime local;
  };
  // Standard time is UTC+5:30 and summer time UTC+6:30. In spring 20:30 UTC would be 02:00 but
  // reads 03:00; in autumn the same UTC time would be 03:00 but reads 02:00, so local time steps
  // back from 02:59:58 while UTC advances. Odd seconds still round down, as in 20:50:07 giving
  // 03:20:06.
  const Case cases[] = {
      {FixedZone::Utc(2023, 3, 25, 20, 10, 0), At(2023, 3, 26, 1, 40, 0)},
      {FixedZone::Utc(2023, 3, 25, 20, 29, 59), At(2023, 3, 26, 1, 59, 58)},
      {FixedZone::Utc(2023, 3, 25, 20, 30, 0), At(2023, 3, 26, 3, 0, 0)},
      {FixedZone::Utc(2023, 3, 25, 20, 50, 7), At(2023, 3, 26, 3, 20, 6)},
      {FixedZone::Utc(2023, 10, 28, 20, 29, 58), At(2023, 10, 29, 2, 59, 58)},
      {FixedZone::Utc(2023, 10, 28, 20, 30, 0), At(2023, 10, 29, 2, 0, 0)},
      {FixedZone::Utc(2023, 10, 28, 20, 45, 1), At(2023, 10, 29, 2, 15, 0)},
      // 4096 hours apart, in winter and in summer.
      {FixedZone::Utc(2023, 1, 5, 10, 0, 0), At(2023, 1, 5, 15, 30, 0)},
      {FixedZone::Utc(2023, 6, 25, 2, 0, 0), At(2023, 6, 25, 8, 30, 0)},
      {FixedZone::Utc(2023, 6, 25, 2, 59, 59), At(2023, 6, 25, 9, 29, 58)},
  };
  // Files are named after the case index, which is how the second loop finds them again.
  for (size_t i = 0; i < std::size(cases); ++i) {
    WriteFile(tmp / std::to_string(i), "x");
    ASSERT_TRUE(SetMTime(tmp / std::to_string(i), cases[i].utc));
  }
  const TDirListing l = ListDirectory(tmp.Path(), "*.*");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int k = l.IndexOf(std::to_string(i));
    ASSERT_GE(k, 0);
    EXPECT_EQ(l.Time(k), cases[i].local) << i;
    EXPECT_EQ(l.Entry(k).DosTime, DosTimeFromUnix(cases[i].utc)) << i;
  }
}

// A missing path and a path to a regular file both give an empty listing rather than an exception.
TEST_F(DirSearchTest, MissingDirectoryListsEmpty) {
  EXPECT_TRUE(ListDirectory(tmp / "missing", "*.*").Empty());
  WriteFile(tmp / "plain", "x");
  EXPECT_TRUE(ListDirectory(tmp / "plain", "*.*").Empty());
}

// What went wrong stays with the listing: the directory's open or read, and each entry that
// could not be examined. An entry gone since the read is simply not there.
TEST_F(DirSearchTest, ReadAndStatFailuresAreKeptWithTheListing) {
  const TDirListing missing = ListDirectory(tmp / "missing", "*.*");
  EXPECT_EQ(missing.ReadError().Errno(), ENOENT);
  EXPECT_EQ(missing.ReadError().Op(), TSysOp::kOpen);
  WriteFile(tmp / "plain", "x");
  EXPECT_EQ(ListDirectory(tmp / "plain", "*.*").ReadError().Errno(), ENOTDIR);

  const std::string dir = tmp / "dir";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (const char* name : {"a", "b", "c", "d"}) WriteFile(dir + "/" + name, "x");
  const std::vector<std::string> order = ReaddirOrder(dir);
  // Four files plus "." and "..".
  ASSERT_EQ(order.size(), 6u);
  const TDirListing whole = ListDirectory(dir, "*.*");
  EXPECT_EQ(whole.ReadError().Errno(), 0);
  EXPECT_TRUE(whole.Unexamined().empty());
  EXPECT_EQ(Names(whole), order);

  {
    test::SysFaults faults;
    // Three entries are delivered before the read fails, and the listing keeps them. Which three
    // depends on the system's order, hence the comparison with a prefix of the order read earlier.
    faults.FailReadDir(dir, 3, EIO);
    const TDirListing cut = ListDirectory(dir, "*.*");
    EXPECT_EQ(cut.ReadError().Errno(), EIO);
    EXPECT_EQ(cut.ReadError().Op(), TSysOp::kListDir);
    EXPECT_EQ(Names(cut), std::vector<std::string>(order.begin(), order.begin() + 3));
  }
  {
    test::SysFaults faults;
    faults.FailStatOf("b", EACCES);
    faults.FailStatOf("c", EIO);
    faults.FailStatOf("d", ENOENT);  // removed meanwhile
    const TDirListing l = ListDirectory(dir, "*.*");
    // A failure on a single entry does not count as a read error of the directory.
    EXPECT_EQ(l.ReadError().Errno(), 0);
    std::vector<std::string> examined;
    for (const std::string& n : order) {
      if (n != "b" && n != "c" && n != "d") examined.push_back(n);
    }
    EXPECT_EQ(Names(l), examined);
    std::vector<std::string> unexamined;
    for (const TUnexaminedEntry& e : l.Unexamined()) {
      unexamined.push_back(e.Name + " " + std::to_string(e.Error.Errno()));
    }
    // Entries arrive in the system's order, so they are sorted to match the fixed expectation. "d"
    // appears in neither list because ENOENT means it has gone.
    std::sort(unexamined.begin(), unexamined.end());
    EXPECT_EQ(unexamined, (std::vector<std::string>{"b " + std::to_string(EACCES),
                                                    "c " + std::to_string(EIO)}));
  }
}

TEST_F(DirSearchTest, PatternsMatchWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    std::vector<std::string> matches;
  };
  for (const char* n : {"a.txt", "B.TXT", "c.txt.bak", "noext", "ab.txt", "Фото.JPG"}) {
    WriteFile(tmp / n, "x");
  }
  const Case cases[] = {
      {"*.txt", {"B.TXT", "a.txt", "ab.txt"}},
      {"?.txt", {"B.TXT", "a.txt"}},
      {"*.*", {".", "..", "B.TXT", "a.txt", "ab.txt", "c.txt.bak", "noext", "Фото.JPG"}},
      {"*", {".", "..", "B.TXT", "a.txt", "ab.txt", "c.txt.bak", "noext", "Фото.JPG"}},
      {"фото.*", {"Фото.JPG"}},
      {"????.jpg", {"Фото.JPG"}},
      {"*t*.b?k", {"c.txt.bak"}},
      {"noext", {"noext"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = Names(ListDirectory(tmp.Path(), c.pattern));
    // Sorting is by byte, so capitals come before small letters and Cyrillic comes last; the
    // expected lists above must be written in that order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.matches) << c.pattern;
  }
}

TEST(DirListingTest, LookupGivesTheFirstEntryOfEachNameWithoutRegardToCase) {
  TDirListing l;
  for (const char* n : {"Readme", "README", "Фото", "b", "фОТО", "readme"})
    l.Add(n, kDosTimeMin, 0);
  EXPECT_EQ(l.IndexOf("rEaDmE"), 0);
  EXPECT_EQ(l.IndexOf("ФОТО"), 2);
  EXPECT_EQ(l.IndexOf("B"), 3);
  // A trailing space is part of the name and is not trimmed.
  EXPECT_EQ(l.IndexOf("readme "), -1);
  // An entry that is the first of its name gives its own index, as 2 and 3 do; later spellings
  // point back, so "фОТО" at 4 gives 2 and "readme" at 5 gives 0.
  const int first[] = {0, 0, 2, 3, 2, 0};
  for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.FirstOfKind(i), first[i]) << i;
  // Six entries use indexes 0 to 5, so 6 is the first one out of range.
  EXPECT_THROW(l.Name(6), EListIndexError);
  EXPECT_EQ(TDirListing().IndexOf("x"), -1);
}

TEST(DirListingTest, LookupHoldsOnManyNames) {
  TDirListing l;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) l.Add("Name-" + std::to_string(i), kDosTimeMin, 0);
  for (int i = 0; i < kCount; i += 7) {
    // The names were added with a capital N, so these lookups also depend on case being ignored.
    ASSERT_EQ(l.IndexOf("name-" + std::to_string(i)), i);
  }
  EXPECT_EQ(l.IndexOf("name-" + std::to_string(kCount)), -1);
  // Growing the listing afterwards still finds the new entry.
  l.Add("NAME-0", kDosTimeMin, 0);
  // The later duplicate must not displace the first entry. It sits at index kCount, right after
  // the original names, and points back to 0.
  EXPECT_EQ(l.IndexOf("name-0"), 0);
  EXPECT_EQ(l.FirstOfKind(kCount), 0);
}

}  // namespace
}  // namespace tarvel
