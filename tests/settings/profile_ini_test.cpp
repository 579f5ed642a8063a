#include "settings/profile_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using Dirs = std::vector<std::string>;

class ProfileIniTest : public ::testing::Test {
 protected:
  std::string Path() const { return tmp / "p.ini"; }
  // Saves `p` alone, flushed, as the settings save does.
  void Save(const TProfile& p) const {
    TIniFile ini(Path());
    SaveToIni(p, ini);
    ini.UpdateFile();
  }

  test::TempDir tmp;
};

TEST_F(ProfileIniTest, SectionIsTheNameFollowedByProfileEvenWhenEmpty) {
  EXPECT_EQ(ProfileSection("Default"), "Default profile");
  EXPECT_EQ(ProfileSection(""), " profile");
}

TEST_F(ProfileIniTest, LoadAppendsUpToTheCountsWithMissingKeysEmpty) {
  test::WriteFile(Path(),
                  "[work PROFILE]\r\n"
                  "rddircount=3\r\nRDir0=/r0\r\nRDIR2=/r2\r\nRDir3=/beyond the count\r\n"
                  "HDDirCount=1\r\nHDir0=/h0\r\nHDir1=/beyond too\r\n");
  const TIniFile ini(Path());
  TProfile p("Work");
  p.RDDirs = {"/kept"};
  LoadFromIni(p, ini);
  EXPECT_EQ(p.RDDirs, (Dirs{"/kept", "/r0", "", "/r2"}));
  EXPECT_EQ(p.HDDirs, (Dirs{"/h0"}));
}

TEST_F(ProfileIniTest, CountsOfZeroOrLessOrNotANumberReadNothing) {
  for (const char* count : {"0", "-1", "-2147483648", "two", "3x", ""}) {
    SCOPED_TRACE(count);
    test::WriteFile(Path(), std::string("[p profile]\r\nRDDirCount=") + count +
                                "\r\nRDir0=/r0\r\nHDir0=/h0\r\n");
    const TIniFile ini(Path());
    TProfile p("p");
    LoadFromIni(p, ini);
    EXPECT_TRUE(p.RDDirs.empty());
    EXPECT_TRUE(p.HDDirs.empty());  // no HDDirCount at all
  }
}

// A damaged count past the bound reads as far as the highest stored index, never further.
TEST_F(ProfileIniTest, CountsPastTheBoundFollowTheStoredKeys) {
  const std::string bound = std::to_string(kMaxStoredCount);
  const std::string past = std::to_string(kMaxStoredCount + 1);
  struct Case {
    std::string body;
    int want;
  } cases[] = {
      {"N=2147483647\r\nK0=a\r\nk5=b\r\n", 6},
      {"N=0x7FFFFFFF\r\nK1=a\r\n", 2},
      {"N=2147483647\r\n", 0},
      // Keys the reader would never ask for do not count.
      {"N=2147483647\r\nK0=a\r\nK07=b\r\nK+9=c\r\nK-3=d\r\nK=e\r\nKx4=f\r\n", 1},
      // An index past the bound is not read either.
      {"N=" + past + "\r\nK2=a\r\nK" + bound + "=b\r\nK99999999999999999999=c\r\n", 3},
      // Up to the bound the count stands while the allowance covers the missing keys.
      {"N=" + std::to_string(TMissingEntryAllowance::kFloor) + "\r\n",
       static_cast<int>(TMissingEntryAllowance::kFloor)},
      {"N=" + bound + "\r\nK0=a\r\n", static_cast<int>(TMissingEntryAllowance::kFloor) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    test::WriteFile(Path(), "[s]\r\n" + c.body);
    const TIniFile ini(Path());
    TMissingEntryAllowance allowance(ini);
    EXPECT_EQ(StoredCount(ini, "s", "N", "K", allowance), c.want);
  }
}

// One allowance for the whole load: a missing key reads as an empty entry while it lasts, and
// the list ends at the first missing key past it. Stored keys cost nothing.
TEST_F(ProfileIniTest, MissingKeysAreMadeUpOnlyWithinTheAllowance) {
  test::WriteFile(Path(),
                  "[a]\r\nN=10\r\nK0=a0\r\nK1=a1\r\nK2=a2\r\nK5=a5\r\nK9=a9\r\n"
                  "[b]\r\nN=3\r\nK1=b1\r\n"
                  "[c]\r\nN=4\r\nK0=c0\r\nK1=c1\r\nK3=c3\r\n");
  const TIniFile ini(Path());
  TMissingEntryAllowance allowance(ini);
  EXPECT_EQ(allowance.Left(), TMissingEntryAllowance::kFloor);  // a small file
  allowance.Take(TMissingEntryAllowance::kFloor - 4);
  EXPECT_EQ(StoredCount(ini, "b", "N", "K", allowance), 3);  // 0 and 2 made up
  EXPECT_EQ(allowance.Left(), 2u);
  EXPECT_EQ(StoredCount(ini, "a", "N", "K", allowance), 6);  // 3 and 4 made up; 6 is not
  EXPECT_EQ(allowance.Left(), 0u);
  EXPECT_EQ(StoredCount(ini, "c", "N", "K", allowance), 2);  // nothing made up any more
  EXPECT_EQ(allowance.Left(), 0u);
  // A large file buys a larger allowance.
  EXPECT_EQ(TMissingEntryAllowance(1 << 20).Left(), (1u << 20) / 8);
}

TEST_F(ProfileIniTest, AbsurdCountLoadsOnlyTheStoredEntries) {
  test::WriteFile(Path(),
                  "[p profile]\r\nRDDirCount=2147483647\r\nRDir0=/r0\r\nRDir2=/r2\r\n"
                  "HDDirCount=99999999999\r\nHDir0=/h0\r\n");
  const TIniFile ini(Path());
  TProfile p("p");
  LoadFromIni(p, ini);
  EXPECT_EQ(p.RDDirs, (Dirs{"/r0", "", "/r2"}));
  EXPECT_TRUE(p.HDDirs.empty());  // past 32 bits is no number at all: the default 0
}

TEST_F(ProfileIniTest, SaveWritesCountsAndEntriesAndLeavesTheFlushToTheCaller) {
  TProfile p("Мой");
  p.RDDirs = {"/r0", "", "/r2"};
  p.HDDirs = {"/h0"};
  {
    TIniFile ini(Path());
    SaveToIni(p, ini);
    EXPECT_FALSE(test::Exists(Path()));  // one flush per save, not per profile
    ini.UpdateFile();
  }
  EXPECT_EQ(test::ReadFile(Path()),
            "[Мой profile]\r\nRDDirCount=3\r\nRDir0=/r0\r\nRDir1=\r\nRDir2=/r2\r\n"
            "HDDirCount=1\r\nHDir0=/h0\r\n");

  const TIniFile ini(Path());
  TProfile back("мой");
  LoadFromIni(back, ini);
  EXPECT_EQ(back.RDDirs, p.RDDirs);
  EXPECT_EQ(back.HDDirs, p.HDDirs);
  EXPECT_FALSE(back.SubDirs);
}

// Files from before the option have no key: off. The key is read like any boolean.
TEST_F(ProfileIniTest, SubdirectoryOptionReadsAsABooleanAndOffWithoutTheKey) {
  const struct {
    const char* line;
    bool want;
  } cases[] = {
      {"", false},
      {"SubDirs=1\r\n", true},
      {"subdirs=0\r\n", false},
      {"SUBDIRS=2\r\n", true},
      {"SubDirs=yes\r\n", false},
      {"SubDirs=\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    test::WriteFile(Path(), std::string("[p profile]\r\nRDDirCount=1\r\nRDir0=/r0\r\n") + c.line +
                                "HDDirCount=1\r\nHDir0=/h0\r\n");
    const TIniFile ini(Path());
    TProfile p("p");
    LoadFromIni(p, ini);
    EXPECT_EQ(p.SubDirs, c.want);
    EXPECT_EQ(p.RDDirs, (Dirs{"/r0"}));
    EXPECT_EQ(p.HDDirs, (Dirs{"/h0"}));
  }
}

// Off and never on leaves the section as older builds write it; once the key is there it
// follows the option as "1" or "0".
TEST_F(ProfileIniTest, SubdirectoryOptionIsSavedAsOneOrZeroAndLoadsBack) {
  const struct {
    bool on;
    const char* stored;
  } steps[] = {{false, "?"}, {true, "1"}, {false, "0"}, {true, "1"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.stored);
    TProfile p("p");
    p.SubDirs = step.on;
    Save(p);
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("p profile", "subdirs", "?"), step.stored);
    TProfile back("p");
    LoadFromIni(back, ini);
    EXPECT_EQ(back.SubDirs, step.on);
  }
}

// Patterns are what the user typed: each comes back byte for byte, whatever the INI format
// makes of "=", ";", "[", quotes and blanks at the ends.
TEST_F(ProfileIniTest, ExclusionPatternsSurviveSaveAndLoadByteForByte) {
  const Dirs patterns = {
      "a=b",
      "==",
      ";not a comment",
      "[not a section]",
      "  leading blanks",
      "trailing  ",
      "\t*.tab",
      "\"quoted\"",
      "'single'",
      "\"half",
      "Документы/*.tmp",
      "# a comment",
      "~$*",
      ".~lock.*#",
      "*[1]?.txt",
  };
  TProfile p("p");
  p.RDDirs = {"/r0"};
  p.HDDirs = {"/h0"};
  p.Exclusions = patterns;
  Save(p);
  const TIniFile ini(Path());
  TProfile back("p");
  LoadFromIni(back, ini);
  EXPECT_EQ(back.Exclusions, patterns);
  EXPECT_EQ(back.RDDirs, p.RDDirs);
  EXPECT_EQ(back.HDDirs, p.HDDirs);
}

// A section from before the patterns reads as an empty list, and a profile that never had any
// keeps its section as those builds wrote it; once written, the list follows the profile, down
// to empty.
TEST_F(ProfileIniTest, ExclusionListIsEmptyWithoutItsKeysAndWrittenOnlyOnceUsed) {
  test::WriteFile(Path(),
                  "[p profile]\r\nRDDirCount=1\r\nRDir0=/r0\r\nHDDirCount=1\r\nHDir0=/h0\r\n");
  {
    const TIniFile ini(Path());
    TProfile old("p");
    LoadFromIni(old, ini);
    EXPECT_TRUE(old.Exclusions.empty());
    EXPECT_EQ(old.RDDirs, (Dirs{"/r0"}));
  }
  const struct {
    Dirs patterns;
    const char* storedCount;
  } steps[] = {{{}, "?"}, {{"*.tmp", "build/"}, "2"}, {{}, "0"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.storedCount);
    TProfile p("p");
    p.Exclusions = step.patterns;
    Save(p);
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("p profile", "ExcludeCount", "?"), step.storedCount);
    TProfile back("p");
    LoadFromIni(back, ini);
    EXPECT_EQ(back.Exclusions, step.patterns);
  }
}

}  // namespace
}  // namespace tarvel
