// Damaged settings and stamp files met by the window: it still opens, shows what the load and
// the scan make of them, and writes nothing before "OK"; "OK" then leaves a file that loads
// back the same profiles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "settings/settings_file.h"
#include "tests/support/gui_test.h"
#include "tests/support/scan_events.h"

namespace tarvel {
namespace {

using Kind = test::ScriptedDialogs::Kind;
using Texts = std::vector<std::string>;

// What stands under a file's name.
struct WantedFile {
  enum class What { kBytes, kDirectory, kFifo } Is = What::kBytes;
  std::function<std::string()> Bytes;  // made when the test runs: some run to megabytes
};

WantedFile Bytes(std::string bytes) {
  return {WantedFile::What::kBytes, [bytes = std::move(bytes)] { return bytes; }};
}
WantedFile Made(std::function<std::string()> make) {
  return {WantedFile::What::kBytes, std::move(make)};
}

enum class OkGives { kSaved, kCountsBox, kWriteError };

struct Case {
  std::string Name;
  WantedFile Settings;
  // The fields below with a value are what most cases want: the profile "Work" and a quiet scan.
  std::vector<std::pair<std::string, WantedFile>> Stamps = {};  // directory -> its stamp file
  Texts Profiles = {"Work"};                                    // names loaded, in order
  std::string Current = "Work";                                 // name of the current profile
  bool DefaultMade = false;    // the load made "Default" and scanned it
  Texts ScanBoxes = {};        // error boxes of one scan of the current profile
  std::string ScanError = {};  // the default error box that ends each scan, if any
  Texts List;                  // the Main page's entries after a scan
  OkGives Ok;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;  // the files themselves may run to megabytes
}

const std::string kCountsBox =
    "\"Количество директорий на съёмном и жестком носителе не равно друг другу\"!!!";

using test::Concat;

// The program takes only full paths, and the cases' directories lie in the test's own
// directory, which is not known when the cases are made: "/proc/self/cwd/" leads there.
const std::string kHere = "/proc/self/cwd/";

std::string Full(const std::string& name) {
  return name.starts_with('/') ? name : kHere + name;
}

Texts NoStamp(const std::string& dir) {
  return test::NoStamp(Full(dir));
}

Texts NoTime(const std::string& dir) {
  return {NoStamp(dir)[1]};
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Bytes of every value, NUL and line ends included; the same on every run.
std::string Garbage(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

std::string Stamp(const std::string& from, const std::string& time) {
  return Lines({"[DirInfo]", "CopyedFrom=" + from, "CopyTime=" + time});
}
const std::string kOlder = "01.05.2024 10:00:00";
const std::string kNewer = "02.05.2024 10:00:00";

// One profile "Work" of the given pairs' lines (RDDirCount ... HDir...), current, auto-scan on.
std::string WorkSettings(std::initializer_list<std::string> profileLines) {
  std::string out = Lines({"[Other options]", "CurProfile=Work", "OnRunScan=1", "[Profile names]",
                           "Profile count=1", "Profile0=Work", "[Work profile]"});
  for (const std::string& l : profileLines) out += l + "\r\n";
  return out;
}
const std::string kWorkPair =
    WorkSettings({"RDDirCount=1", "RDir0=" + Full("rd"), "HDDirCount=1", "HDir0=" + Full("hd")});
// The computer side newer: a scan lists "hd" and shows nothing.
std::vector<std::pair<std::string, WantedFile>> GoodStamps() {
  return {{"rd", Bytes(Stamp("hd", kOlder))}, {"hd", Bytes(Stamp("rd", kNewer))}};
}

std::vector<Case> MakeCases() {
  // "Default" as the load makes it holds no directories: its scans show nothing, list nothing.
  const Texts defaultBoxes, defaultList;
  std::vector<Case> cases;

  cases.push_back({.Name = "BinarySettings",
                   .Settings = Bytes(Garbage(1 << 16, 1)),
                   .Profiles = {"Default"},
                   .Current = "Default",
                   .DefaultMade = true,
                   .ScanBoxes = defaultBoxes,
                   .List = defaultList,
                   .Ok = OkGives::kSaved});

  {
    // Garbage lines before the first section and closing every section; none starts a section.
    const std::string junk = Lines({std::string("\0\x01\xFF\xFE", 4), "=", "=no name",
                                    "no equals sign", "\xD0", std::string(1000, '\0'), "\r"});
    std::string file = Lines({"[", "]]]", std::string("\0[\0", 3)}) + junk;
    for (const std::string& line :
         {std::string("[Other options]"), std::string("CurProfile=Work"),
          std::string("[Profile names]"), std::string("Profile count=1"),
          std::string("Profile0=Work"), std::string("[Work profile]"), std::string("RDDirCount=1"),
          std::string("RDir0=" + Full("rd")), std::string("HDDirCount=1"),
          std::string("HDir0=" + Full("hd"))}) {
      file += line + "\r\n";
      if (line.starts_with('[')) file += junk;  // keys after junk lines still count
    }
    cases.push_back({.Name = "GarbageLinesInSettings",
                     .Settings = Bytes(file),
                     .Stamps = GoodStamps(),
                     .List = {"hd"},
                     .Ok = OkGives::kSaved});
  }

  cases.push_back({.Name = "BinaryStamps",
                   .Settings = Bytes(WorkSettings({"RDDirCount=2", "RDir0=" + Full("rd"),
                                                   "RDir1=" + Full("rd2"), "HDDirCount=2",
                                                   "HDir0=" + Full("hd"), "HDir1=" + Full("hd2")})),
                   .Stamps = {{"rd", Bytes(Garbage(4096, 2))},
                              {"hd", Bytes(Stamp("rd", kOlder))},
                              {"rd2", Bytes(Stamp("hd2", kNewer) + Garbage(4096, 3))},
                              {"hd2", Bytes(Garbage(100, 4) + Stamp("rd2", kOlder))}},
                   .ScanBoxes = Concat({NoStamp("rd"), NoStamp("hd2")}),
                   .List = {"hd", "rd2"},
                   .Ok = OkGives::kSaved});

  {
    // A 10 MiB line that is no key, and a 10 MiB path, which is read as its first 2047 bytes.
    const auto longLine = [](char c) { return std::string(10 << 20, c); };
    const std::string cut = kHere + std::string(2047 - kHere.size(), 'a');
    cases.push_back({.Name = "TenMiBLinesInSettings",
                     .Settings = Made([longLine] {
                       return longLine('x') + "\r\n" +
                              WorkSettings({"RDDirCount=1", "RDir0=" + kHere + longLine('a'),
                                            "HDDirCount=1", "HDir0=" + Full("hd")});
                     }),
                     .Stamps = GoodStamps(),
                     .ScanBoxes = NoStamp(cut),
                     .List = {"hd"},
                     .Ok = OkGives::kSaved});
    cases.push_back(
        {.Name = "TenMiBLinesInStamp",
         .Settings = Bytes(kWorkPair),
         .Stamps = {{"rd",
                     Made([longLine] { return longLine('x') + "\r\n" + Stamp("hd", kOlder); })},
                    {"hd", Made([longLine] {
                       return Lines({"[DirInfo]", longLine('x'), "CopyedFrom=" + longLine('f'),
                                     "CopyTime=" + kNewer});
                     })}},
         .List = {"hd"},
         .Ok = OkGives::kSaved});
  }

  {
    // 3000 profiles of one pair each and 2000 sections nobody reads; the last profile is current.
    std::string file =
        Lines({"[Other options]", "CurProfile=P2999", "[Profile names]", "Profile count=3000"});
    Texts names;
    for (int i = 0; i < 3000; ++i) {
      names.push_back("P" + std::to_string(i));
      file += "Profile" + std::to_string(i) + "=" + names.back() + "\r\n";
    }
    for (int i = 0; i < 3000; ++i) {
      file +=
          Lines({"[" + names[i] + " profile]", "RDDirCount=1", "RDir0=" + Full("rd"),
                 "HDDirCount=1", "HDir0=" + Full("hd"), "[Junk " + std::to_string(i) + "]", "k=v"});
    }
    cases.push_back({.Name = "ThousandsOfSectionsInSettings",
                     .Settings = Bytes(file),
                     .Stamps = GoodStamps(),
                     .Profiles = names,
                     .Current = "P2999",
                     .List = {"hd"},
                     .Ok = OkGives::kSaved});

    std::string stamp;
    for (int i = 0; i < 5000; ++i) stamp += Lines({"[S" + std::to_string(i) + "]", "CopyTime=x"});
    // Only the first section of a name counts.
    stamp += Stamp("rd", kNewer) + Lines({"[dirinfo]", "CopyedFrom=", "CopyTime=0"});
    cases.push_back({.Name = "ThousandsOfSectionsInStamp",
                     .Settings = Bytes(kWorkPair),
                     .Stamps = {{"rd", Bytes(Stamp("hd", kOlder))}, {"hd", Bytes(stamp)}},
                     .List = {"hd"},
                     .Ok = OkGives::kSaved});
  }

  cases.push_back(
      {.Name = "ComputerListShorter",
       .Settings = Bytes(WorkSettings(
           {"RDDirCount=3", "RDir0=" + Full("rd"), "RDir1=" + Full("rd2"), "RDir2=" + Full("rd3"),
            "HDDirCount=2", "HDir0=" + Full("hd"), "HDir1=" + Full("hd2")})),
       .ScanBoxes = Concat({NoStamp("rd"), NoStamp("hd"), NoStamp("rd2"), NoStamp("hd2")}),
       .ScanError = "List index out of bounds (2)",
       .List = {},
       .Ok = OkGives::kCountsBox});
  cases.push_back({.Name = "ComputerListLonger",
                   .Settings = Bytes(WorkSettings(
                       {"RDDirCount=1", "RDir0=" + Full("rd"), "HDDirCount=3",
                        "HDir0=" + Full("hd"), "HDir1=" + Full("hd2"), "HDir2=" + Full("hd3")})),
                   .ScanBoxes = Concat({NoStamp("rd"), NoStamp("hd")}),
                   .List = {"rd"},
                   .Ok = OkGives::kCountsBox});
  // Counts far beyond the keys stored read as far as the keys go.
  cases.push_back(
      {.Name = "AbsurdCounts",
       .Settings = Bytes(
           Lines({"[Other options]", "CurProfile=Work", "[Profile names]", "Profile count=99999999",
                  "Profile0=Work", "[Work profile]", "RDDirCount=2147483647", "RDir0=" + Full("rd"),
                  "HDDirCount=0x7FFFFFFF", "HDir0=" + Full("hd")})),
       .Stamps = GoodStamps(),
       .List = {"hd"},
       .Ok = OkGives::kSaved});

  // "Profile0" is missing and "Profile1" empty: one profile of the empty name (the second one
  // would share its section), whose lists come from the section " profile". With no
  // "CurProfile" the current name is the empty text, which finds that profile.
  cases.push_back(
      {.Name = "EmptyNames",
       .Settings = Bytes(Lines({"[Profile names]", "Profile count=3", "Profile1=", "Profile2=Work",
                                "[ profile]", "RDDirCount=1", "RDir0=" + Full("rd"), "HDDirCount=1",
                                "HDir0=" + Full("hd"), "[Work profile]", "RDDirCount=0"})),
       .Stamps = GoodStamps(),
       .Profiles = {"", "Work"},
       .Current = "",
       .List = {"hd"},
       .Ok = OkGives::kSaved});

  {
    // Values of exactly 2047 bytes stay whole; longer ones are cut to 2047, never inside a
    // UTF-8 sequence. The long name's own section is then no longer found.
    const std::string at = kHere + std::string(2047 - kHere.size(), 'p');
    const std::string beyond = kHere + std::string(2048 - kHere.size(), 'r');
    const std::string cyrillic = kHere + std::string(2046 - kHere.size(), 'q') + "ж";  // 2048 bytes
    const std::string longName(3000, 'N');
    cases.push_back(
        {.Name = "ValuesAtAndBeyond2047Bytes",
         .Settings = Bytes(Lines(
             {"[Other options]", "CurProfile=Work", "[Profile names]", "Profile count=2",
              "Profile0=" + longName, "Profile1=Work", "[" + longName + " profile]", "RDDirCount=1",
              "RDir0=x", "HDDirCount=1", "HDir0=y", "[Work profile]", "RDDirCount=2", "RDir0=" + at,
              "RDir1=" + beyond, "HDDirCount=2", "HDir0=" + cyrillic, "HDir1=" + Full("hd")})),
         .Stamps = {{"hd", Bytes(Stamp("rd", kNewer))}},
         .Profiles = {longName.substr(0, 2047), "Work"},
         .ScanBoxes = Concat({NoStamp(at), NoStamp(kHere + std::string(2046 - kHere.size(), 'q')),
                              NoStamp(beyond.substr(0, 2047))}),
         .List = {at, "hd"},
         .Ok = OkGives::kSaved});
    cases.push_back({.Name = "StampValuesBeyond2047Bytes",
                     .Settings = Bytes(kWorkPair),
                     .Stamps = {{"rd", Bytes(Stamp(std::string(5000, 'f'), kOlder))},
                                {"hd", Bytes(Stamp("rd", kNewer + " " + std::string(3000, 'x')))}},
                     .ScanBoxes = NoTime("hd"),
                     .List = {"rd"},
                     .Ok = OkGives::kSaved});
  }

  // Names that cannot be read: a directory, and a FIFO, which must not block the start.
  for (const auto is : {WantedFile::What::kDirectory, WantedFile::What::kFifo}) {
    cases.push_back(
        {is == WantedFile::What::kDirectory ? "SettingsNameIsADirectory" : "SettingsNameIsAFifo",
         WantedFile{is, {}},
         {},
         {"Default"},
         "Default",
         true,
         defaultBoxes,
         "",
         defaultList,
         OkGives::kWriteError});
  }
  cases.push_back({.Name = "StampsCannotBeRead",
                   .Settings = Bytes(kWorkPair),
                   .Stamps = {{"rd", WantedFile{WantedFile::What::kDirectory, {}}},
                              {"hd", WantedFile{WantedFile::What::kFifo, {}}}},
                   .ScanBoxes = Concat({NoStamp("rd"), NoStamp("hd")}),
                   .List = {"rd"},
                   .Ok = OkGives::kSaved});
  return cases;
}

void Make(const std::string& path, const WantedFile& wanted) {
  switch (wanted.Is) {
    case WantedFile::What::kBytes:
      test::WriteFile(path, wanted.Bytes());
      break;
    case WantedFile::What::kDirectory:
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
      break;
    case WantedFile::What::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
      break;
  }
}

class BadFilesTest : public test::GuiTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(Path("Tarvel.ini"), c.Settings));
    for (const auto& [dir, stamp] : c.Stamps) {
      std::filesystem::create_directories(Path(dir));
      ASSERT_NO_FATAL_FAILURE(Make(Path(dir + "/Tarvel.ini"), stamp));
    }
  }

  // Everything the window could write: the files and what stands beside them.
  std::map<std::string, std::string> Snapshot(bool withSettings = true) const {
    std::map<std::string, std::string> all;
    const auto take = [&](const std::string& path) {
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) {
        all[path] = "<missing>";
      } else if (S_ISREG(st.st_mode)) {
        all[path] = test::ReadFile(path);
      } else {
        std::string what = S_ISDIR(st.st_mode) ? "<directory>" : "<other>";
        if (S_ISDIR(st.st_mode)) {
          for (const std::string& name : test::ListNames(path)) what += " " + name;
        }
        all[path] = what;
      }
    };
    if (withSettings) take(Path("Tarvel.ini"));
    take(Dir());
    for (const auto& [dir, stamp] : GetParam().Stamps) {
      take(Path(dir));
      take(Path(dir + "/Tarvel.ini"));
    }
    return all;
  }

  Texts FullList() const {
    Texts list;
    for (const std::string& name : GetParam().List) list.push_back(Full(name));
    return list;
  }

  Texts Names() {
    Texts names;
    for (const auto& entry : Form().GetProfiles()) names.push_back(entry.Text);
    return names;
  }
};

TEST_P(BadFilesTest, WindowOpensShowsWhatTheFilesHoldAndWritesNothingBeforeOk) {
  const Case& c = GetParam();
  const auto before = Snapshot();

  Form().show();
  ASSERT_TRUE(Form().windowHandle() != nullptr && Form().windowHandle()->isVisible());
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  // The load's scan of "Default" and then the automatic rescan; an error ends the start-up.
  const bool twice = c.DefaultMade && c.ScanError.empty();
  EXPECT_EQ(dialogs_.Texts(Kind::kError), twice ? Concat({c.ScanBoxes, c.ScanBoxes}) : c.ScanBoxes);
  EXPECT_EQ(dialogs_.Texts(Kind::kDefaultError),
            c.ScanError.empty() ? Texts{} : Texts{c.ScanError});
  EXPECT_EQ(Names(), c.Profiles);
  ASSERT_NE(Form().GetCurrentProfile(), nullptr);
  EXPECT_EQ(Form().GetCurrentProfile()->Name, c.Current);
  EXPECT_EQ(ListTexts(), c.ScanError.empty() ? FullList() : Texts{});
  EXPECT_EQ(Child<QComboBox>("CBCurProfile")->currentText().toStdString(), c.Current);
  EXPECT_EQ(Form().StatusText(), QString());
  EXPECT_EQ(Snapshot(), before) << "start-up";

  dialogs_.Log.clear();
  Click("BReScan");
  EXPECT_EQ(dialogs_.Texts(Kind::kError), c.ScanBoxes);
  EXPECT_EQ(dialogs_.Texts(Kind::kDefaultError),
            c.ScanError.empty() ? Texts{} : Texts{c.ScanError});
  EXPECT_EQ(ListTexts(), c.ScanError.empty() ? FullList() : Texts{});
  EXPECT_EQ(Snapshot(), before) << "rescan";

  Click("BOptionsShow");
  Click("BOptCancel");
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  EXPECT_EQ(Snapshot(), before) << "Cancel";

  dialogs_.Log.clear();
  Click("BOptionsShow");
  Click("BOptOk");
  switch (c.Ok) {
    case OkGives::kCountsBox:
      EXPECT_EQ(dialogs_.Texts(Kind::kError), Texts{kCountsBox});
      EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Options"));
      EXPECT_EQ(Snapshot(), before) << "refused OK";
      return;
    case OkGives::kWriteError:
      EXPECT_EQ(dialogs_.Texts(Kind::kDefaultError),
                Texts{"Unable to write to " + Path("Tarvel.ini") + "."});
      EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Options"));
      EXPECT_EQ(Snapshot(), before) << "failed OK";
      return;
    case OkGives::kSaved:
      break;
  }
  EXPECT_TRUE(dialogs_.Log.empty());
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("Main"));
  auto stamps = before;
  stamps.erase(Path("Tarvel.ini"));
  EXPECT_EQ(Snapshot(false), stamps) << "the stamps after OK";

  // The file written loads back the same profiles, lists and current profile.
  TProfileList loaded;
  TProfile* current = nullptr;
  test::OptionView view(false);
  test::ScanEventRecorder report;
  tarvel::LoadSettings(loaded, current, view, test::MakeTimeEnv(clock_), report);
  EXPECT_TRUE(report.Events.empty());
  EXPECT_TRUE(view.ScanOnStart());
  ASSERT_EQ(loaded.Count(), Form().GetProfiles().Count());
  for (int i = 0; i < loaded.Count(); ++i) {
    EXPECT_EQ(loaded.Strings(i), Form().GetProfiles().Strings(i)) << i;
    EXPECT_EQ(loaded.Objects(i)->RDDirs, Form().GetProfiles().Objects(i)->RDDirs) << i;
    EXPECT_EQ(loaded.Objects(i)->HDDirs, Form().GetProfiles().Objects(i)->HDDirs) << i;
  }
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->Name, c.Current);

  // A second OK finds nothing to change.
  const std::string saved = test::ReadFile(Path("Tarvel.ini"));
  Click("BOptionsShow");
  Click("BOptOk");
  EXPECT_EQ(test::ReadFile(Path("Tarvel.ini")), saved);
}

INSTANTIATE_TEST_SUITE_P(Files, BadFilesTest, ::testing::ValuesIn(MakeCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return param.param.Name;
                         });

}  // namespace
}  // namespace tarvel
