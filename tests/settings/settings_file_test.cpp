#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "settings/profile_ini.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/scan_events.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;
using Dirs = std::vector<std::string>;

using test::NoStampEvents;

// Stands in for the main window: scan on start, the profile shown as current and the pending
// list.
class ViewRecorder : public ISettingsView {
 public:
  void SetScanOnStart(bool on) override {
    scanOnStart = on;
    ++setScanOnStartCalls;
  }
  bool ScanOnStart() const override { return scanOnStart; }
  void SelectLoadedProfile(int index) override { selected.push_back(index); }
  void ReplacePendingList(TPendingList list) override {
    pending = std::move(list);
    ++replaced;
  }

  bool scanOnStart = true;  // as the window starts
  int setScanOnStartCalls = 0;
  std::vector<int> selected;
  std::optional<TPendingList> pending;
  int replaced = 0;
};

// Lines joined with CR LF, as the INI service writes them.
std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (std::string_view l : lines) {
    s += l;
    s += "\r\n";
  }
  return s;
}

class SettingsTest : public ::testing::Test {
 protected:
  void Load() { LoadSettings(profiles, current, view, env, report); }
  void Save() { SaveSettings(profiles, current, view); }

  std::string File() const { return tmp / "Tarvel.ini"; }

  TProfile* Add(const std::string& name, Dirs rd = {}, Dirs hd = {}) {
    auto p = std::make_unique<TProfile>(name);
    p->RDDirs = std::move(rd);
    p->HDDirs = std::move(hd);
    TProfile* raw = p.get();
    profiles.Add(name, std::move(p));
    return raw;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : profiles) {
      EXPECT_EQ(e.Text, e.Object->Name);
      names.push_back(e.Text);
    }
    return names;
  }

  // The built-in profile, holding no directories, was made current, shown on the Options page
  // (so that a folder added there is seen where it goes) and scanned into the Main page (which
  // it empties); it reports nothing.
  void ExpectDefaultCreatedAndScanned() {
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current, profiles.Objects(profiles.Count() - 1));
    EXPECT_EQ(current->Name, "Default");
    EXPECT_EQ(current->RDDirs, Dirs{});
    EXPECT_EQ(current->HDDirs, Dirs{});
    EXPECT_EQ(view.selected, std::vector<int>{profiles.Count() - 1});
    ASSERT_EQ(view.replaced, 1);
    EXPECT_EQ(view.pending->Count(), 0);
    EXPECT_TRUE(report.Events.empty());
  }

  test::TempDir tmp;
  test::ScopedChdir inTmp{tmp.Path()};
  test::ManualClock clock;
  TTimeEnv env = test::MakeTimeEnv(clock);
  test::ScanEventRecorder report;
  ViewRecorder view;
  TProfileList profiles;
  TProfile* current = nullptr;
};

TEST_F(SettingsTest, FirstRunCreatesNoFileAndItsSaveGivesTheDocumentedFile) {
  Load();
  EXPECT_TRUE(test::ListNames(tmp.Path()).empty());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Default"}));
  EXPECT_TRUE(view.scanOnStart);
  EXPECT_EQ(view.setScanOnStartCalls, 1);
  ASSERT_NO_FATAL_FAILURE(ExpectDefaultCreatedAndScanned());

  Save();
  EXPECT_EQ(test::ReadFile(File()),
            "[Other options]\r\n"
            "CurProfile=Default\r\n"
            "OnRunScan=1\r\n"
            "[Profile names]\r\n"
            "Profile count=1\r\n"
            "Profile0=Default\r\n"
            "[Default profile]\r\n"
            "RDDirCount=0\r\n"
            "HDDirCount=0\r\n"
            "ExcludeCount=4\r\n"
            "Exclude0=~$*\r\n"
            "Exclude1=.~lock.*#\r\n"
            "Exclude2=Thumbs.db\r\n"
            "Exclude3=.DS_Store\r\n");
  EXPECT_EQ(test::ListNames(tmp.Path()), (std::vector<std::string>{"Tarvel.ini"}));
}

// The default profile is scanned at load whatever the option says, and the option reads as
// an integer with true for a default.
TEST_F(SettingsTest, OnRunScanValuesAndTheDefaultScanRegardlessOfThem) {
  struct Case {
    std::optional<std::string> value;
    bool want;
  } cases[] = {{"0", false},  {"1", true},     {"2", true},      {"0x10", true},
               {"-1", true},  {"false", true}, {"", true},       {std::nullopt, true},
               {" 0", false}, {"00", false},   {"0 extra", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<missing>"));
    test::WriteFile(File(), Crlf({"[Other options]", "CurProfile=nobody"}) +
                                (c.value ? "OnRunScan=" + *c.value + "\r\n" : ""));
    view = ViewRecorder{};
    view.scanOnStart = !c.want;
    report.Events.clear();
    Load();
    EXPECT_EQ(view.scanOnStart, c.want);
    ASSERT_NO_FATAL_FAILURE(ExpectDefaultCreatedAndScanned());
  }
}

TEST_F(SettingsTest, LoadNeverWritesTheFile) {
  const std::string cases[] = {
      // names a loaded profile
      Crlf({"[Other options]", "CurProfile=b", "OnRunScan=0", "[Profile names]", "Profile count=2",
            "Profile0=A", "Profile1=B", "[B profile]", "RDDirCount=1", "RDir0=/r"}),
      // default created, and a stale section around
      Crlf({"; by hand", "[Profile names]", "Profile count=1", "Profile0=A", "[Gone profile]",
            "RDDirCount=1"}),
  };
  for (const std::string& bytes : cases) {
    test::WriteFile(File(), bytes);
    const auto mtime = fs::last_write_time(File());
    Load();
    EXPECT_EQ(test::ReadFile(File()), bytes);
    EXPECT_EQ(fs::last_write_time(File()), mtime);
    EXPECT_EQ(test::ListNames(tmp.Path()), (std::vector<std::string>{"Tarvel.ini"}));
  }
}

TEST_F(SettingsTest, NamedProfileIsSelectedOnTheOptionsPageWithoutAScan) {
  test::WriteFile(
      File(), Crlf({"[Other options]", "CurProfile=default", "OnRunScan=0", "[Profile names]",
                    "Profile count=3", "Profile0=Work", "Profile1=Default", "Profile2=Home",
                    "[DEFAULT profile]", "RDDirCount=2", "RDir0=/r0", "RDir1=/r1", "HDDirCount=1",
                    "HDir0=/h0", "[Work profile]", "HDDirCount=1", "HDir0=/w"}));
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Work", "Default", "Home"}));
  EXPECT_EQ(current, profiles.Objects(1));
  EXPECT_EQ(view.selected, (std::vector<int>{1}));
  EXPECT_FALSE(view.scanOnStart);
  EXPECT_EQ(view.replaced, 0);
  EXPECT_TRUE(report.Events.empty());
  // Unequal counts come in as they are.
  EXPECT_EQ(current->RDDirs, (Dirs{"/r0", "/r1"}));
  EXPECT_EQ(current->HDDirs, (Dirs{"/h0"}));
  EXPECT_EQ(profiles.Objects(0)->RDDirs, Dirs{});
  EXPECT_EQ(profiles.Objects(0)->HDDirs, (Dirs{"/w"}));
}

TEST_F(SettingsTest, ProfileCountOfZeroOrLessLoadsNoProfile) {
  for (const char* count : {"0", "-1", "-2147483648", "none"}) {
    SCOPED_TRACE(count);
    test::WriteFile(File(), Crlf({"[Other options]", "CurProfile=A", "[Profile names]"}) +
                                "Profile count=" + count + "\r\n" +
                                Crlf({"Profile0=A", "[A profile]", "RDDirCount=1", "RDir0=/a"}));
    view = ViewRecorder{};
    report.Events.clear();
    Load();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Default"}));
    ASSERT_NO_FATAL_FAILURE(ExpectDefaultCreatedAndScanned());
  }
}

TEST_F(SettingsTest, MissingNameKeyGivesAnEmptyNameReadFromItsOwnSection) {
  test::WriteFile(File(),
                  Crlf({"[Other options]", "CurProfile=B", "[Profile names]", "Profile count=3",
                        "Profile0=A", "Profile1=B", "[ profile]", "RDDirCount=2", "RDir0=/e0",
                        "HDDirCount=2", "HDir0=/f0", "HDir1=/f1"}));
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", ""}));
  EXPECT_EQ(current, profiles.Objects(1));
  const TProfile& empty = *profiles.Objects(2);
  EXPECT_EQ(empty.RDDirs, (Dirs{"/e0", ""}));  // RDir1 missing
  EXPECT_EQ(empty.HDDirs, (Dirs{"/f0", "/f1"}));
}

TEST_F(SettingsTest, SaveThenLoadGivesTheSameState) {
  Add("Работа", {"/mnt/usb/Проект", "", "/mnt/usb/b"}, {"/home/u/Проект", "/home/u/a"});
  current = Add("Дом", {"/r"}, {"/h"});
  Add("empty");
  view.scanOnStart = false;
  Save();

  TProfileList saved = std::move(profiles);
  profiles = TProfileList{};
  view = ViewRecorder{};
  Load();
  EXPECT_FALSE(view.scanOnStart);
  ASSERT_EQ(profiles.Count(), saved.Count());
  for (int i = 0; i < saved.Count(); ++i) {
    EXPECT_EQ(profiles.Strings(i), saved.Strings(i));
    EXPECT_EQ(profiles.Objects(i)->RDDirs, saved.Objects(i)->RDDirs);
    EXPECT_EQ(profiles.Objects(i)->HDDirs, saved.Objects(i)->HDDirs);
  }
  EXPECT_EQ(current, profiles.Objects(1));
  EXPECT_EQ(view.selected, (std::vector<int>{1}));
}

TEST_F(SettingsTest, SaveLeavesStaleKeysAndSectionsAndForeignLinesInPlace) {
  test::WriteFile(File(), Crlf({"[Mine]", "x=1"}));
  TProfile* a = Add("A", {"/a0", "/a1", "/a2"}, {"/b0", "/b1", "/b2"});
  Add("B", {"/c"}, {"/d"});
  Add("C", {"/e"}, {"/f"});
  current = a;
  Save();

  a->RDDirs.pop_back();
  a->HDDirs.pop_back();
  profiles.Delete(1);
  Save();
  const std::string file = test::ReadFile(File());
  EXPECT_EQ(file, Crlf({"[Mine]",          "x=1",          "[Other options]",
                        "CurProfile=A",    "OnRunScan=1",  "[Profile names]",
                        "Profile count=2", "Profile0=A",   "Profile1=C",
                        "Profile2=C",      "[A profile]",  "RDDirCount=2",
                        "RDir0=/a0",       "RDir1=/a1",    "RDir2=/a2",
                        "HDDirCount=2",    "HDir0=/b0",    "HDir1=/b1",
                        "HDir2=/b2",       "[B profile]",  "RDDirCount=1",
                        "RDir0=/c",        "HDDirCount=1", "HDir0=/d",
                        "[C profile]",     "RDDirCount=1", "RDir0=/e",
                        "HDDirCount=1",    "HDir0=/f"}));

  // The reader stops at the counts; a later profile of a deleted one's name takes its section.
  profiles = TProfileList{};
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(profiles.Objects(0)->RDDirs, (Dirs{"/a0", "/a1"}));
  current = profiles.Objects(0);
  Add("b", {}, {"/new"});
  Save();
  profiles = TProfileList{};
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C", "b"}));
  EXPECT_EQ(profiles.Objects(2)->RDDirs, Dirs{});
  EXPECT_EQ(profiles.Objects(2)->HDDirs, (Dirs{"/new"}));
}

TEST_F(SettingsTest, RefusedWriteNamesTheFullPathAndLeavesThePreviousFile) {
  Add("A", {"/a"}, {"/b"});
  current = profiles.Objects(0);
  Save();
  const std::string before = test::ReadFile(File());
  ASSERT_EQ(chmod(File().c_str(), 0444), 0);

  Add("B", {"/c"}, {"/d"});
  view.scanOnStart = false;
  const std::string fullPath = (fs::canonical(tmp.Path()) / "Tarvel.ini").string();
  try {
    Save();
    FAIL() << "the save went through a read-only file";
  } catch (const EIniWriteError& e) {
    EXPECT_STREQ(e.what(), ("Unable to write to " + fullPath).c_str());
  }
  EXPECT_EQ(test::ReadFile(File()), before);
  EXPECT_EQ(test::ListNames(tmp.Path()), (std::vector<std::string>{"Tarvel.ini"}));
}

TEST_F(SettingsTest, SaveRefusedHalfWayLeavesThePreviousFile) {
  Add("A", {"/a"}, {"/b"});
  current = profiles.Objects(0);
  Save();
  const std::string before = test::ReadFile(File());

  // A path the file cannot hold, in the second profile: the save ends there, and neither the
  // end of the save nor anything after it writes the first half.
  Add("B", {"/c\nd"}, {"/e"});
  Add("C", {"/f"}, {"/g"});
  EXPECT_THROW(Save(), EIniWriteError);
  EXPECT_EQ(test::ReadFile(File()), before);
  EXPECT_EQ(test::ListNames(tmp.Path()), (std::vector<std::string>{"Tarvel.ini"}));
}

TEST_F(SettingsTest, LinkedSettingsFileIsWrittenThroughItsLink) {
  const std::string real = tmp / "real.ini";
  test::WriteFile(real, "");
  ASSERT_EQ(symlink("real.ini", File().c_str()), 0);
  Add("A", {"/a"}, {"/b"});
  current = profiles.Objects(0);
  Save();
  struct stat st;
  ASSERT_EQ(lstat(File().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(test::ReadFile(real).find("CurProfile=A\r\n"), std::string::npos);
}

TEST_F(SettingsTest, FileIsFoundInTheCurrentDirectoryAtEveryLoadAndSave) {
  const std::string sub = tmp / "sub";
  fs::create_directory(sub);
  EXPECT_EQ(SettingsFilePath(), (fs::canonical(tmp.Path()) / "Tarvel.ini").string());
  current = Add("A", {"/a"}, {"/b"});
  Save();
  {
    test::ScopedChdir inSub(sub);
    EXPECT_EQ(SettingsFilePath(), (fs::canonical(sub) / "Tarvel.ini").string());
    current = Add("B");
    Save();
    profiles = TProfileList{};
    Load();
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(current, profiles.Objects(1));
  }
  profiles = TProfileList{};
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
}

// After the current profile was deleted as the first entry there is none; the save names
// none, so the next start makes the default profile current as for an unknown name.
TEST_F(SettingsTest, SaveWithoutCurrentProfileWritesAnEmptyName) {
  Add("A", {"/a"}, {"/b"});
  TProfile released("A");  // stands for a profile no longer in the list
  for (const TProfile* cur : std::vector<const TProfile*>{nullptr, &released}) {
    test::WriteFile(File(), Crlf({"[Other options]", "CurProfile=A"}));
    SaveSettings(profiles, cur, view);
    const std::string file = test::ReadFile(File());
    EXPECT_NE(file.find("\r\nCurProfile=\r\n"), std::string::npos) << file;
  }
  profiles = TProfileList{};
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "Default"}));
  ASSERT_NO_FATAL_FAILURE(ExpectDefaultCreatedAndScanned());
}

// Names equal without regard to case would share one section: only the first is loaded, so
// no later save writes one's lists over the other's.
TEST_F(SettingsTest, CaseEqualNamesAreLoadedOnce) {
  const std::string bytes = Crlf(
      {"[Other options]", "CurProfile=WORK", "[Profile names]", "Profile count=6", "Profile0=Work",
       "Profile1=WORK", "Profile3=work", "Profile5=Home", "[Work profile]", "RDDirCount=1",
       "RDir0=/w", "HDDirCount=1", "HDir0=/x", "[ profile]", "RDDirCount=1", "RDir0=/e"});
  test::WriteFile(File(), bytes);
  Load();
  // Profile2 and Profile4 are missing: one empty name.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Work", "", "Home"}));
  EXPECT_EQ(current, profiles.Objects(0));
  EXPECT_EQ(view.selected, (std::vector<int>{0}));
  EXPECT_EQ(profiles.Objects(0)->RDDirs, (Dirs{"/w"}));
  EXPECT_EQ(profiles.Objects(1)->RDDirs, (Dirs{"/e"}));

  Save();
  profiles = TProfileList{};
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Work", "", "Home"}));
  EXPECT_EQ(profiles.Objects(0)->RDDirs, (Dirs{"/w"}));
  EXPECT_EQ(profiles.Objects(0)->HDDirs, (Dirs{"/x"}));
}

// A stored "Default" that "CurProfile" does not name becomes current and is scanned with the
// user's own lists, instead of a second "Default" beside it.
TEST_F(SettingsTest, StoredDefaultIsUsedWhenTheCurrentNameMatchesNothing) {
  test::WriteFile(
      File(), Crlf({"[Other options]", "CurProfile=gone", "OnRunScan=0", "[Profile names]",
                    "Profile count=2", "Profile0=DEFAULT", "Profile1=Other", "[default profile]",
                    "RDDirCount=1", "RDir0=/mine-rd", "HDDirCount=1", "HDir0=/mine-hd"}));
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"DEFAULT", "Other"}));
  ASSERT_EQ(current, profiles.Objects(0));
  EXPECT_EQ(current->RDDirs, (Dirs{"/mine-rd"}));
  EXPECT_EQ(view.selected, std::vector<int>{0});
  ASSERT_EQ(view.replaced, 1);
  ASSERT_EQ(view.pending->Count(), 1);
  EXPECT_EQ(view.pending->Strings(0), "/mine-rd");
  std::vector<TScanEvent> want = NoStampEvents("/mine-rd");
  for (const TScanEvent& e : NoStampEvents("/mine-hd")) want.push_back(e);
  EXPECT_EQ(report.Events, want);

  Save();
  const std::string file = test::ReadFile(File());
  EXPECT_EQ(file.find("Ferlun"), std::string::npos) << file;
  EXPECT_NE(file.find("CurProfile=DEFAULT\r\n"), std::string::npos) << file;
}

// A stored "Default" whose lists differ in length makes its scan fail; the load still leaves
// it current and the Main page's list untouched.
TEST_F(SettingsTest, FailingScanOfAStoredDefaultStillLeavesACurrentProfile) {
  test::WriteFile(
      File(), Crlf({"[Profile names]", "Profile count=1", "Profile0=Default", "[Default profile]",
                    "RDDirCount=2", "RDir0=/r0", "RDir1=/r1", "HDDirCount=1", "HDir0=/h0"}));
  EXPECT_THROW(Load(), EListIndexError);
  ASSERT_EQ(profiles.Count(), 1);
  EXPECT_EQ(current, profiles.Objects(0));
  EXPECT_EQ(view.replaced, 0);
}

// Should a list ever hold names that share a section, the first one's lists are the ones kept.
TEST_F(SettingsTest, SaveNeverWritesOneProfileOverAnother) {
  current = Add("Work", {"/first"}, {"/first-h"});
  Add("WORK", {"/second"}, {"/second-h"});
  Add(" work", {"/third"}, {"/third-h"});  // "[ work profile]" is the same section
  Save();
  profiles = TProfileList{};
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Work"}));
  EXPECT_EQ(current->RDDirs, (Dirs{"/first"}));
  EXPECT_EQ(current->HDDirs, (Dirs{"/first-h"}));
}

TEST_F(SettingsTest, AbsurdProfileCountLoadsTheStoredNames) {
  test::WriteFile(
      File(), Crlf({"[Other options]", "CurProfile=B", "[Profile names]",
                    "Profile count=2147483647", "Profile0=A", "Profile1=B", "Profile4=E",
                    "[B profile]", "RDDirCount=2147483647", "RDir1=/r1", "HDDirCount=2147483647"}));
  Load();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "", "E"}));
  EXPECT_EQ(current->RDDirs, (Dirs{"", "/r1"}));
  EXPECT_EQ(current->HDDirs, Dirs{});
}

// Counts claim entries the file need not hold; what they make up is bounded by the file's size.
TEST_F(SettingsTest, ClaimedCountsCostMemoryInProportionToTheFile) {
  struct Case {
    int profiles;
    const char* count;
  };
  for (const Case& c : {Case{300, "99999"}, Case{3000, "99999"}, Case{300, "2147483647"}}) {
    SCOPED_TRACE(std::to_string(c.profiles) + " profiles claiming " + c.count);
    std::string text = "[Other options]\r\nCurProfile=P0\r\n[Profile names]\r\nProfile count=" +
                       std::to_string(c.profiles) + "\r\n";
    for (int i = 0; i < c.profiles; ++i) {
      text += "Profile" + std::to_string(i) + "=P" + std::to_string(i) + "\r\n";
    }
    for (int i = 0; i < c.profiles; ++i) {
      text += "[P" + std::to_string(i) + " profile]\r\nRDDirCount=" + c.count +
              "\r\nHDDirCount=" + c.count + "\r\nRDir7=/r7\r\n";
    }
    test::WriteFile(File(), text);
    profiles = TProfileList{};
    std::size_t bytes = 0;
    {
      const test::AllocationCount count;
      Load();
      bytes = count.Bytes();
    }
    ASSERT_EQ(profiles.Count(), c.profiles);
    std::size_t entries = 0;
    for (const auto& e : profiles) entries += e.Object->RDDirs.size() + e.Object->HDDirs.size();
    // What the file stores, and what the allowance lets the counts make up besides.
    const std::size_t stored = static_cast<std::size_t>(c.profiles);
    EXPECT_LE(entries, stored + TMissingEntryAllowance(text.size()).Left());
    EXPECT_GE(entries, stored);
    // Everything the load asked for: a small multiple of the file, whatever the counts say.
    EXPECT_LE(bytes, 64 * text.size() + (256u << 10)) << text.size() << "-byte file";
    std::printf("%d profiles claiming %s: %zu-byte file, %zu entries, %zu bytes allocated\n",
                c.profiles, c.count, text.size(), entries, bytes);
    EXPECT_EQ(current->RDDirs[7], "/r7");
  }
}

}  // namespace
}  // namespace tarvel
