/*
 * Checks how INI settings are read, edited and saved, by running TIniFile on real files in
 * temporary directories and comparing the bytes left on disk. A typical test writes a starting
 * file, reads and writes through one object, lets UpdateFile() or the destructor save, and then
 * looks at the contents, the inode and the names in the directory. That last check catches
 * temporary files left behind by a save. Failures are provoked with odd permissions, resource
 * limits in a forked child, or system calls made to fail through SysFaults. An object that has
 * refused or failed a write stays finished, so later steps use a new one.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/support/str_cat.h"
#include "tests/support/sys_faults.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

using test::Exists;
using test::ListNames;
using test::ReadFile;
using test::ScopedChdir;
using test::ScopedUmask;
using test::TempDir;
using test::WriteFile;

using Names = std::vector<std::string>;

// Uses lstat, so a symbolic link is described itself and not its target; the tests that ask
// whether a link survived or was replaced depend on this. If the call fails, the test is marked
// failed but goes on with a zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// getcwd gives the directory with links resolved, which can differ from the path the temporary
// directory was made under. The relative path test therefore compares with this and not with
// dir.Path().
std::string CurrentDir() {
  char buf[4096];
  EXPECT_NE(getcwd(buf, sizeof buf), nullptr);
  return buf;
}

// Leading blanks, one sign and a hex prefix of 0x, x or $ in either case are accepted. A blank
// after the sign or after the digits is not, and neither is a prefix or sign with no digits behind
// it.
TEST(ParseIniInteger, ValueForms) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // The range is checked with the sign applied: $80000000 is 2147483648, so it fits only as
  // -$80000000, which is INT_MIN. $FFFFFFFF is refused instead of wrapping round to -1.
  const Case cases[] = {
      {"0", true, 0},
      {"2", true, 2},
      {"-5", true, -5},
      {"+7", true, 7},
      {" 7", true, 7},
      {" \t-7", true, -7},
      {"007", true, 7},
      {"0x10", true, 16},
      {"0X10", true, 16},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"x1f", true, 31},
      {"X1F", true, 31},
      {"-0x10", true, -16},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"$7FFFFFFF", true, INT_MAX},
      {"-$80000000", true, INT_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"4294967295", false, 0},
      {"$FFFFFFFF", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"x", false, 0},
      {"--5", false, 0},
      {"- 5", false, 0},
      {"7x", false, 0},
      {"7 ", false, 0},
      {"1.5", false, 0},
      {"1e3", false, 0},
      {"0x1G", false, 0},
      {"false", false, 0},
      {"true", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 12345, so finding it afterwards shows that a refused text leaves the output
    // variable untouched.
    int value = 12345;
    EXPECT_EQ(ParseIniInteger(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
  }
}

// ReadBool goes by the number: nonzero is true, and text that is no integer gives the default. The
// word "false" therefore reads as true when the default is true. Reading strips outer blanks and
// quotes before the number is parsed, so "  7  " gives 7 here although ParseIniInteger refuses "7
// ".
TEST(IniFile, ReadsIntegersAndBooleansByTheValueForms) {
  struct Case {
    const char* stored;  // nullptr: key missing
    int asInteger;       // with default 42
    bool withTrue;       // ReadBool with default true
    bool withFalse;      // ReadBool with default false
  };
  // The row 2147483648 is one past INT_MAX: ReadInteger falls back to 42, and ReadBool returns
  // whichever default it was given, although the digits are not zero.
  const Case cases[] = {
      {"0", 0, false, false},
      {"1", 1, true, true},
      {"2", 2, true, true},
      {"0x10", 16, true, true},
      {"$1F", 31, true, true},
      {"-5", -5, true, true},
      {"  7  ", 7, true, true},
      {"\"12\"", 12, true, true},
      {"-2147483648", INT_MIN, true, true},
      {"2147483648", 42, true, false},
      {"false", 42, true, false},
      {"true", 42, true, false},
      {"7x", 42, true, false},
      {"", 42, true, false},
      {nullptr, 42, true, false},
  };
  TempDir dir;
  std::string text = "[Values]\r\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A null row adds no line, so its key is really absent, unlike the empty row, which has a line
    // with nothing after the equals sign. Keys are stored with a small k and looked up with a
    // capital one, so the lookups also depend on ignoring case.
    if (cases[i].stored) text += "k" + std::to_string(i) + "=" + cases[i].stored + "\r\n";
  }
  WriteFile(dir / "v.ini", text);
  const TIniFile ini(dir / "v.ini");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string key = "K" + std::to_string(i);
    SCOPED_TRACE(c.stored ? c.stored : "(missing)");
    EXPECT_EQ(ini.ReadInteger("values", key, 42), c.asInteger);
    EXPECT_EQ(ini.ReadBool("VALUES", key, true), c.withTrue);
    EXPECT_EQ(ini.ReadBool("Values", key, false), c.withFalse);
  }
}

// The sample packs the awkward forms into one file: a key before any section, blanks round names
// and values, matched and unmatched quotes, indented comments, a line without an equals sign, a
// repeated key and a repeated section.
TEST(IniFile, FollowsThePrivateProfileReadingRules) {
  TempDir dir;
  WriteFile(dir / "r.ini",
            "; comment=not a key\r\n"
            "orphan=before any section\r\n"
            "  [ Other Options ]  \r\n"
            "  CurProfile  =  My  profile  \r\n"
            "Quoted=\"  padded  \"\r\n"
            "Single=  'x'  \r\n"
            "Mismatched=\"abc'\r\n"
            "Lonely=\"\r\n"
            ";Hidden=1\r\n"
            "\t; Hidden2=1\r\n"
            "no equals sign\r\n"
            "Dup=first\r\n"
            "DUP=second\r\n"
            "Empty=\r\n"
            "Inner=a = b\r\n"
            "Tab\t=\tx\ty\t\r\n"
            "\r\n"
            "[other options]\r\n"
            "Late=from the repeated block\r\n"
            "CurProfile=from the repeated block\r\n"
            "[Профиль]\r\n"
            "Ключ=значение\r\n");
  const TIniFile ini(dir / "r.ini");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  // Outer blanks go first, then one matching pair of quotes, so the padding inside "  padded  "
  // survives. A lone quote or a pair that does not match stays as part of the value. The first
  // equals sign ends the key, which leaves "a = b" for Inner. The first block of a section hides a
  // later one, so Late gives the default.
  const Case cases[] = {
      {"other options", "CURPROFILE", "My  profile"},
      {"Other Options", "Quoted", "  padded  "},
      {"Other Options", "Single", "x"},
      {"Other Options", "Mismatched", "\"abc'"},
      {"Other Options", "Lonely", "\""},
      {"Other Options", "Hidden", "<default>"},
      {"Other Options", ";Hidden", "<default>"},
      {"Other Options", "Hidden2", "<default>"},
      {"Other Options", "no equals sign", "<default>"},
      {"Other Options", "dup", "first"},
      {"Other Options", "Empty", ""},
      {"Other Options", "Inner", "a = b"},
      {"Other Options", "tab", "x\ty"},
      {"Other Options", "Late", "<default>"},
      {"", "orphan", "<default>"},
      {"профиль", "КЛЮЧ", "значение"},
      {"Missing", "CurProfile", "<default>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
        << "[" << c.section << "] " << c.key;
  }
  // Names come in file order with the spelling of their first line. Dup appears once although two
  // lines carry it, and comments, lines without an equals sign and the repeated block add nothing.
  EXPECT_EQ(ini.ReadSection("OTHER options"), (Names{"CurProfile", "Quoted", "Single", "Mismatched",
                                                     "Lonely", "Dup", "Empty", "Inner", "Tab"}));
  // Case is ignored beyond ASCII too: the capital Cyrillic name finds the section, and the key
  // comes back as the file spells it.
  EXPECT_EQ(ini.ReadSection("ПРОФИЛЬ"), Names{"Ключ"});
  EXPECT_EQ(ini.ReadSection("Missing"), Names{});
}

TEST(IniFile, ReadsEveryKindOfLineEnd) {
  // The loop variable is a std::string so that the comparisons in the trace message compare
  // characters and not pointers.
  for (const std::string eol : {"\r\n", "\n", "\r"}) {
    for (const bool finalNewline : {true, false}) {
      SCOPED_TRACE(testing::Message() << (eol == "\r\n" ? "CRLF"
                                          : eol == "\n" ? "LF"
                                                        : "CR")
                                      << (finalNewline ? "" : ", no final newline"));
      TempDir dir;
      // The doubled line end puts an empty line inside [A], which must not end the section.
      // Without the final newline, z=3 is closed by the end of the file alone.
      WriteFile(dir / "e.ini", test::StrCat({"[A]", eol, "x=1", eol, eol, "y=two", eol, "[B]", eol,
                                             "z=3", finalNewline ? eol : ""}));
      const TIniFile ini(dir / "e.ini");
      EXPECT_EQ(ini.ReadSection("A"), (Names{"x", "y"}));
      EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
      EXPECT_EQ(ini.ReadString("A", "y", ""), "two");
      EXPECT_EQ(ini.ReadInteger("B", "z", 0), 3);
    }
  }
}

// Unless the three mark bytes are skipped, the first line does not begin with a bracket, and the
// keys under it would belong to no section. The save must still write the mark back, at the very
// start.
TEST(IniFile, ByteOrderMarkDoesNotHideTheFirstSectionAndIsKept) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  // A hex escape runs on for as long as hex digits follow. The bracket ends the last one here; a
  // name starting with a letter from A to F would need the literal split.
  WriteFile(path, "\xEF\xBB\xBF[DirInfo]\r\nCopyedFrom=/media/a\r\n");
  {
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("DirInfo", "CopyedFrom", ""), "/media/a");
    ini.WriteString("DirInfo", "CopyTime", "14.12.2023 9:05:07");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFile(path),
            "\xEF\xBB\xBF[DirInfo]\r\nCopyedFrom=/media/a\r\nCopyTime=14.12.2023 9:05:07\r\n");
}

// Sections and keys appear in the order they were first written, with CRLF line ends and no empty
// lines between sections. Booleans are stored as 1 and 0.
TEST(IniFile, NewFileHoldsExactlyTheWrittenLines) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  {
    TIniFile ini(path);
    ini.WriteString("Other options", "CurProfile", "Default");
    ini.WriteBool("Other options", "OnRunScan", true);
    ini.WriteInteger("Profile names", "Profile count", 1);
    ini.WriteString("Profile names", "Profile0", "Default");
    ini.WriteInteger("Default profile", "RDDirCount", 1);
    ini.WriteString("Default profile", "RDir0", "G:\\Ferlun\\Work\\Quodex\\Tarvel\\Test\\SubMenu1");
    ini.WriteInteger("Default profile", "HDDirCount", 1);
    ini.WriteString("Default profile", "HDir0", "G:\\Ferlun\\Work\\Quodex\\Tarvel\\Test\\SubMenu2");
    ini.WriteBool("Numbers", "False", false);
    ini.WriteInteger("Numbers", "Min", INT_MIN);
    ini.WriteInteger("Numbers", "Negative", -5);
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFile(path),
            "[Other options]\r\n"
            "CurProfile=Default\r\n"
            "OnRunScan=1\r\n"
            "[Profile names]\r\n"
            "Profile count=1\r\n"
            "Profile0=Default\r\n"
            "[Default profile]\r\n"
            "RDDirCount=1\r\n"
            "RDir0=G:\\Ferlun\\Work\\Quodex\\Tarvel\\Test\\SubMenu1\r\n"
            "HDDirCount=1\r\n"
            "HDir0=G:\\Ferlun\\Work\\Quodex\\Tarvel\\Test\\SubMenu2\r\n"
            "[Numbers]\r\n"
            "False=0\r\n"
            "Min=-2147483648\r\n"
            "Negative=-5\r\n");
  // The file must be alone in the directory: a save goes through a second file that is renamed
  // into place, and that one must not remain.
  EXPECT_EQ(ListNames(dir.Path()), Names{"Tarvel.ini"});
}

TEST(IniFile, EditTouchesOnlyTheLinesItChanges) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  // LF, CRLF and a lone CR are mixed on purpose, so a save that evened out the line ends of
  // untouched lines would show in the comparison.
  WriteFile(path,
            "; settings\n"
            "[Other options]\n"
            "  curprofile = Old\n"
            "OnRunScan=1\n"
            "Dup=a\n"
            "dup=b\n"
            "\n"
            "; profiles below\n"
            "[Profile names]\r\n"
            "Profile count=1\r"
            "Profile0=Old\r\n"
            "[OTHER OPTIONS]\n"
            "Extra=kept\n");
  {
    TIniFile ini(path);
    ini.WriteString("OTHER OPTIONS", "CurProfile", "New");
    ini.WriteBool("other options", "onrunscan", true);  // unchanged
    // Replaces the first Dup line only. The later dup=b is hidden from reads but stays in the file
    // as it was.
    ini.WriteString("Other options", "DUP", "c");
    ini.WriteString("Other options", "Added", "v");
    // Extra exists only in the repeated block, which lookups do not reach, so the write adds a new
    // line to the first block and leaves the later one alone.
    ini.WriteString("Other options", "Extra", "only the first block");
    ini.WriteInteger("Profile names", "Profile count", 2);
    ini.WriteString("Profile names", "Profile1", "Second");
    ini.WriteString("New section", "K", "v");
    EXPECT_EQ(ini.ReadString("Other options", "dup", ""), "c");
    EXPECT_EQ(ini.ReadSection("other options"),
              (Names{"curprofile", "OnRunScan", "Dup", "Added", "Extra"}));
    ini.UpdateFile();
  }
  // A changed line is written afresh as key=value with CRLF: it loses its indent but keeps the
  // spelling of the key in the file, hence curprofile. Added keys go straight after the last key
  // line of the block, ahead of the empty line and the comment that lead into the next section.
  EXPECT_EQ(ReadFile(path),
            "; settings\n"
            "[Other options]\n"
            "curprofile=New\r\n"
            "OnRunScan=1\n"
            "Dup=c\r\n"
            "dup=b\n"
            "Added=v\r\n"
            "Extra=only the first block\r\n"
            "\n"
            "; profiles below\n"
            "[Profile names]\r\n"
            "Profile count=2\r\n"
            "Profile0=Old\r\n"
            "Profile1=Second\r\n"
            "[OTHER OPTIONS]\n"
            "Extra=kept\n"
            "[New section]\r\n"
            "K=v\r\n");
}

// With 0 or 3 fillers [A] stays under a hundred bytes. The 300 fillers add 1990 bytes (10 lines of
// 5, 90 of 6 and 200 of 7), which takes it well past the size where the index is used.
TEST(IniFile, LargeSectionsFollowTheSameRulesAsSmallOnes) {
  // A section past a few hundred bytes is looked up through an index rather than line by
  // line: first match, letter case, the insertion point and the key list must not change.
  for (const int fillers : {0, 3, 300}) {
    SCOPED_TRACE(fillers);
    std::string fill;
    Names names{"Dup"};
    for (int i = 0; i < fillers; ++i) {
      fill += "f" + std::to_string(i) + "=x\n";
      names.push_back("f" + std::to_string(i));
    }
    names.push_back("Key");
    // The comment right after the last key of [A] tests the insertion point, and the second [a]
    // block holds a Key and a Late that must not be found from the first.
    const std::string tail = "; closing comment\n[B]\nx=1\n[a]\nLate=1\nKey=second block\n";
    TempDir dir;
    const std::string path = dir / "big.ini";
    WriteFile(path, test::StrCat({"[A]\nDup=a\n", fill, "dup=b\n  Key = v \n", tail}));
    {
      TIniFile ini(path);
      EXPECT_EQ(ini.ReadString("a", "DUP", ""), "a");
      EXPECT_EQ(ini.ReadString("A", "key", ""), "v");
      EXPECT_EQ(ini.ReadString("A", "late", "def"), "def");
      // Fillers are numbered from f0, so f1 exists for 3 and 300 fillers but not for 0.
      EXPECT_EQ(ini.ReadString("A", "f1", "def"), fillers > 1 ? "x" : "def");
      EXPECT_EQ(ini.ReadSection("a"), names);
      Names visited;
      // The callback gets a string_view, so the name is copied into a string and the comparison
      // afterwards does not depend on how long the view stays valid.
      ini.ForEachKey("A", [&](std::string_view name) { visited.emplace_back(name); });
      EXPECT_EQ(visited, names);

      ini.WriteString("a", "dup", "c");
      ini.WriteString("A", "New", "n");
      ini.WriteString("A", "NEW", "n2");  // the added line, replaced
      ini.WriteString("A", "KEY", "v");   // the same value: no change
      ini.WriteString("B", "y", "2");
      EXPECT_EQ(ini.ReadString("A", "new", ""), "n2");
      names.push_back("New");
      EXPECT_EQ(ini.ReadSection("A"), names);
      ini.UpdateFile();
    }
    // The Key line keeps its indent and blanks because writing the same value counted as no
    // change. New sits after it and before the comment, and the second [a] block is untouched.
    EXPECT_EQ(ReadFile(path), "[A]\nDup=c\r\n" + fill + "dup=b\n  Key = v \nNew=n2\r\n" +
                                  "; closing comment\n[B]\nx=1\ny=2\r\n[a]\nLate=1\n" +
                                  "Key=second block\n");
  }
}

TEST(IniFile, FirstBlockAndFirstKeyWinAmongThousandsOfNames) {
  // More names than any short memory of recent names holds, each met twice.
  constexpr int kNames = 3000;
  std::string sections;
  std::string again;
  std::string keys = "[Keys]\n";
  for (int i = 0; i < kNames; ++i) {
    sections += "[s" + std::to_string(i) + "]\nk=first\n";
    // The repeated blocks differ in the case of the name and carry an extra key. A lookup that
    // reached one would return "second", or find extra where the default is expected.
    again += "[S" + std::to_string(i) + "]\nk=second\nextra=1\n";
    keys += "k" + std::to_string(i) + "=first\n";
  }
  for (int i = 0; i < kNames; ++i) keys += "K" + std::to_string(i) + "=second\n";
  TempDir dir;
  const std::string path = dir / "many.ini";
  WriteFile(path, sections + again + keys);
  {
    TIniFile ini(path);
    for (int i = 0; i < kNames; ++i) {
      const std::string name = std::to_string(i);
      // ASSERT stops at the first wrong name; with EXPECT a broken lookup could print thousands of
      // failures.
      ASSERT_EQ(ini.ReadString("s" + name, "k", ""), "first") << i;
      ASSERT_EQ(ini.ReadString("s" + name, "extra", "def"), "def") << i;
      ASSERT_EQ(ini.ReadString("keys", "k" + name, ""), "first") << i;
    }
    // [Keys] holds 6000 key lines but 3000 different names, since the second half repeats the
    // first in capitals. The last name listed must therefore be k2999 in its first spelling.
    EXPECT_EQ(ini.ReadSection("keys").size(), static_cast<std::size_t>(kNames));
    EXPECT_EQ(ini.ReadSection("keys").back(), "k" + std::to_string(kNames - 1));
    ini.WriteString("s7", "k", "changed");
    ini.WriteString("s7", "added", "1");
    ini.UpdateFile();
  }
  std::string expected = sections;
  // The brackets make the text match s7 alone and not s70 or s700. The repeated [S7] is not in
  // this string yet, as it is joined on later.
  const std::string block = "[s7]\nk=first\n";
  expected.replace(expected.find(block), block.size(), "[s7]\nk=changed\r\nadded=1\r\n");
  EXPECT_EQ(ReadFile(path), expected + again + keys);
}

// Without the missing line end the new text would run on from the old: x=1 followed by y=2 would
// read as one line, x=1y=2.
TEST(IniFile, EndsAnUnterminatedLastLineBeforeAppending) {
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* after;
  };
  // The line end is added only where a line goes in behind the unterminated one. In the "; tail"
  // row the new key lands before the comment, so the comment stays unterminated. In the row with
  // key X the last line is itself replaced and gets its CRLF that way.
  const Case cases[] = {
      {"[A]\r\nx=1", "A", "y", "[A]\r\nx=1\r\ny=2\r\n"},
      {"[A]", "a", "y", "[A]\r\ny=2\r\n"},
      {"[A]\nx=1", "B", "y", "[A]\nx=1\r\n[B]\r\ny=2\r\n"},
      {"; only a comment", "B", "y", "; only a comment\r\n[B]\r\ny=2\r\n"},
      {"[A]\r\nx=1\r\n; tail", "A", "y", "[A]\r\nx=1\r\ny=2\r\n; tail"},
      {"[A]\r\nx=1", "A", "X", "[A]\r\nx=2\r\n"},
      {"", "A", "y", "[A]\r\ny=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempDir dir;
    WriteFile(dir / "t.ini", c.before);
    TIniFile ini(dir / "t.ini");
    ini.WriteInteger(c.section, c.key, 2);
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(dir / "t.ini"), c.after);
  }
}

// A write is compared with the value as it reads back, not with the raw line: x = "5" already
// reads as 5, so writing 5 as text or as a number changes nothing.
TEST(IniFile, UnchangedValuesLeaveTheFileAlone) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  const std::string text = "[A]\nx = \"5\" \nflag=1\nname=Old\n";
  WriteFile(path, text);
  // A time far in the past makes a rewrite visible: a file written just now and rewritten within
  // the same second would show the same tv_sec.
  const timespec old[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  const struct stat before = StatOf(path);
  {
    TIniFile ini(path);
    ini.WriteString("a", "X", "5");
    ini.WriteInteger("A", "x", 5);
    ini.WriteBool("A", "flag", true);
    ini.WriteString("A", "name", "Old");
    ini.UpdateFile();
  }
  const struct stat after = StatOf(path);
  // A save puts a new file in place of the old one, so the same inode means that no replacement
  // took place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(ListNames(dir.Path()), Names{"Tarvel.ini"});

  {
    TIniFile ini(path);
    // UpdateFile() is not called here; the save comes from the destructor at the end of the block.
    ini.WriteString("A", "name", "New");
  }
  EXPECT_NE(StatOf(path).st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(path), "[A]\nx = \"5\" \nflag=1\nname=New\r\n");
}

// Found by the INI fuzz target: a directory path ending in a blank came back without it, and
// a profile name in quotes came back without them, so its lists were looked for in another
// section.
TEST(IniFile, ValuesWithOuterBlanksOrQuotesReadBackAsWritten) {
  // Reading strips outer blanks and one pair of quotes, so a value that would lose something is
  // stored inside an extra pair. "quoted" gets a second pair, of which reading removes one. A
  // single quote character is no pair, and quotes in the middle are not at the ends, so both are
  // stored plainly.
  struct Case {
    std::string value;
    std::string line;  // as the file holds it
  };
  const std::vector<Case> cases = {
      {"/media/usb ", "\"/media/usb \""},
      {"  padded\t", "\"  padded\t\""},
      {"\"quoted\"", "\"\"quoted\"\""},
      {"'single'", "\"'single'\""},
      {"\"", "\""},
      {"a \"b\" c", "a \"b\" c"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "Tarvel.ini";
    {
      TIniFile ini(path);
      ini.WriteString("S", "k", c.value);
      ini.UpdateFile();
    }
    EXPECT_EQ(ReadFile(path), "[S]\r\nk=" + c.line + "\r\n") << c.value;
    // A new object is used so that the value comes from the disk and not from the memory of the
    // one that wrote it.
    EXPECT_EQ(TIniFile(path).ReadString("S", "k", "?"), c.value);
    // Written again unchanged, the file is left alone.
    const ino_t ino = StatOf(path).st_ino;
    {
      TIniFile ini(path);
      ini.WriteString("S", "k", c.value);
      ini.UpdateFile();
    }
    EXPECT_EQ(StatOf(path).st_ino, ino) << c.value;
  }
}

// A read returns at most 2047 bytes. If that limit falls inside a UTF-8 character, the whole
// character is dropped.
TEST(IniFile, CutsLongValuesWithoutSplittingALetter) {
  const std::string a2044(2044, 'a');
  struct Case {
    std::string stored;
    std::string expected;
  };
  // Offsets count from 0, so the last byte that fits is 2046. In the third row the letter takes
  // 2046 and 2047 and would be halved, which leaves 2046 bytes. In the fifth the four bytes start
  // at 2044, so the result ends there.
  const Case cases[] = {
      {std::string(3000, 'a'), std::string(2047, 'a')},
      {std::string(2047, 'a'), std::string(2047, 'a')},
      {a2044 + "aaд" + "bbb", a2044 + "aa"},  // two bytes, 2046 and 2047
      {a2044 + "aд" + "bbb", a2044 + "aд"},   // ends at 2046: fits whole
      {a2044 + "😀" + "b", a2044},             // four bytes, 2044 to 2047
      {a2044 + "ab€" + "b", a2044 + "ab"},    // three bytes, 2046 to 2048
  };
  TempDir dir;
  const std::string path = dir / "long.ini";
  std::string text = "[L]\r\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += "k" + std::to_string(i) + "=" + cases[i].stored + "\r\n";
  }
  WriteFile(path, text);
  {
    TIniFile ini(path);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::string got = ini.ReadString("L", "k" + std::to_string(i), "");
      // The size is compared first because two differing strings of about 2000 letters say little
      // when printed.
      EXPECT_EQ(got.size(), cases[i].expected.size()) << i;
      EXPECT_EQ(got, cases[i].expected) << i;
      // Writing back what is held is no change, even though the read was cut.
      ini.WriteString("L", "k" + std::to_string(i), cases[i].stored);
    }
    // The limit is for reading only: all 3000 bytes go into the file.
    ini.WriteString("L", "written", std::string(3000, 'w'));
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFile(path), text + "written=" + std::string(3000, 'w') + "\r\n");
}

// What IniValueReadsBack() promises is what a write and a read do.
TEST(IniFile, ValueReadsBackExactlyWhenItSaysSo) {
  // With 2046 letters, one more byte reaches the limit of 2047 and a two-byte letter passes it, so
  // the rows below lie on both sides of the edge.
  const std::string a2046(2046, 'a');
  const struct {
    std::string value;
    bool readsBack;
  } cases[] = {
      {"", true},
      {" padded ", true},
      {"\"quoted\"", true},
      {"a=b;[c]", true},
      {std::string(2047, 'a'), true},
      {a2046 + "\"", true},
      {" " + a2046, true},  // 2049 bytes in the file, with the quotes that keep the blank
      {std::string(2048, 'a'), false},
      {a2046 + "д", false},  // 2048 bytes
      {std::string(1023, 'a') + std::string(512, ' '), true},
      {"two\nlines", false},
      {"cr\r", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 20) + " of " + std::to_string(c.value.size()) + " bytes");
    EXPECT_EQ(IniValueReadsBack(c.value), c.readsBack);
    TempDir dir;
    const std::string path = dir / "Tarvel.ini";
    // A value can fail in two ways. A line break is refused with EIniWriteError, and the catch
    // block ends that row. A value that is too long is written without an error but comes back
    // cut, which the comparison after the block detects.
    try {
      TIniFile ini(path);
      ini.WriteString("S", "k", c.value);
      ini.UpdateFile();
    } catch (const EIniWriteError&) {
      EXPECT_FALSE(c.readsBack);
      continue;
    }
    EXPECT_EQ(TIniFile(path).ReadString("S", "k", "?") == c.value, c.readsBack);
  }
}

TEST(IniFile, MissingFileReadsAsEmptyAndIsNotCreated) {
  TempDir dir;
  // The second path has no parent directory either. Reading must give defaults for both, and the
  // check after the loop shows that neither the file nor the directory "no" was made.
  for (const std::string& path : {dir / "none.ini", dir / "no/dir/none.ini"}) {
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("A", "k", -3), -3);
    EXPECT_TRUE(ini.ReadBool("A", "k", true));
    EXPECT_EQ(ini.ReadSection("A"), Names{});
  }
  EXPECT_TRUE(ListNames(dir.Path()).empty());
}

TEST(IniFile, ReadsTheFileOnceAtFirstUse) {
  TempDir dir;
  const std::string path = dir / "lazy.ini";
  TIniFile ini(path);  // no file yet: construction must not look
  WriteFile(path, "[A]\r\nk=first\r\n");
  EXPECT_EQ(ini.ReadString("A", "k", ""), "first");
  // The contents are held after the first read, so a change made on disk by someone else is not
  // seen by this object.
  WriteFile(path, "[A]\r\nk=changed on disk\r\n");
  EXPECT_EQ(ini.ReadString("A", "k", ""), "first");
}

// A written value is visible to reads from the same object at once but reaches the disk only
// through UpdateFile() or the destructor. Writing may go on after a successful save, and later
// saves build on the earlier ones.
TEST(IniFile, WritesAreHeldUntilUpdateFileOrTheEnd) {
  TempDir dir;
  const std::string path = dir / "held.ini";
  {
    TIniFile ini(path);
    ini.WriteString("A", "one", "1");
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ini.ReadString("A", "one", ""), "1");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(path), "[A]\r\none=1\r\n");
    ini.WriteString("A", "two", "2");
    ini.UpdateFile();
    EXPECT_EQ(ReadFile(path), "[A]\r\none=1\r\ntwo=2\r\n");
    ini.WriteString("A", "one", "uno");
    EXPECT_EQ(ReadFile(path), "[A]\r\none=1\r\ntwo=2\r\n");
  }
  EXPECT_EQ(ReadFile(path), "[A]\r\none=uno\r\ntwo=2\r\n");
  EXPECT_EQ(ListNames(dir.Path()), Names{"held.ini"});
}

TEST(IniFile, RelativePathIsTakenAgainstTheDirectoryAtConstruction) {
  TempDir dir;
  TempDir other;
  // The directory must exist for sub/../Tarvel.ini to resolve, because the path is joined to the
  // current directory as it stands, without removing the dots.
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  std::string cwd;
  // optional lets the objects be built inside the block, while the current directory is dir, and
  // still be used after it has changed back.
  std::optional<TIniFile> ini;
  std::optional<TIniFile> missing;
  {
    const ScopedChdir in(dir.Path());
    cwd = CurrentDir();
    ini.emplace("./sub/../Tarvel.ini");
    missing.emplace("gone/Tarvel.ini");
  }
  EXPECT_EQ(ini->FileName(), cwd + "/./sub/../Tarvel.ini");
  EXPECT_EQ(missing->FileName(), cwd + "/gone/Tarvel.ini");

  // Moving to another directory before the first write shows that the path was fixed at
  // construction; if it were resolved late, the file would appear under other.
  const ScopedChdir elsewhere(other.Path());
  ini->WriteString("A", "k", "v");
  ini->UpdateFile();
  EXPECT_EQ(ReadFile(dir / "Tarvel.ini"), "[A]\r\nk=v\r\n");
  EXPECT_TRUE(ListNames(other.Path()).empty());

  // A save does not create missing directories. It fails, and the message carries the absolute
  // path even though a relative one was given.
  missing->WriteString("A", "k", "v");
  try {
    missing->UpdateFile();
    ADD_FAILURE() << "no error for a missing directory";
  } catch (const EIniWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + cwd + "/gone/Tarvel.ini");
  }
  EXPECT_EQ(ListNames(dir.Path()), (Names{"Tarvel.ini", "sub"}));
  EXPECT_TRUE(ListNames(dir / "sub").empty());
}

// Runs UpdateFile() after a write and returns the error's message, or "" when it succeeded.
std::string UpdateError(TIniFile& ini) {
  // Other exception types are not caught, so they fail the calling test instead of being returned
  // as a message.
  try {
    ini.UpdateFile();
  } catch (const EIniWriteError& e) {
    return e.what();
  }
  return "";
}

// Putting a new file in place by renaming needs write permission on the directory, not on the old
// file. The save must therefore look at the file itself, or a read-only one would be replaced
// without any error.
TEST(IniFile, ReadOnlyFileIsRefusedAndKeptAsItWas) {
  for (const mode_t mode : {0444, 0400, 0555}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string path = dir / "Tarvel.ini";
    WriteFile(path, "[DirInfo]\nCopyedFrom=old\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    TIniFile ini(path);
    ini.WriteString("DirInfo", "CopyedFrom", "new");
    EXPECT_EQ(UpdateError(ini), "Unable to write to " + path);
    EXPECT_EQ(ReadFile(path), "[DirInfo]\nCopyedFrom=old\n");
    EXPECT_EQ(ListNames(dir.Path()), Names{"Tarvel.ini"});
    // What was written stays readable in memory.
    EXPECT_EQ(ini.ReadString("DirInfo", "CopyedFrom", ""), "new");
  }
}

TEST(IniFile, KeepsThePermissionBitsOfTheFileItReplaces) {
  // The mask makes lost bits visible: a new file left as created could not have 0664, because 027
  // removes the group's write bit and the rights of others. The saved file must get its bits from
  // the old one.
  const ScopedUmask mask(027);
  for (const mode_t mode : {0600, 0664, 0204}) {
    SCOPED_TRACE(mode);
    // Only root can read a file of these bits, and a file that cannot be read is never replaced.
    if (mode == 0204 && geteuid() != 0) continue;
    TempDir dir;
    const std::string path = dir / "p.ini";
    WriteFile(path, "[A]\r\n");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    TIniFile ini(path);
    ini.WriteString("A", "k", "v");
    ASSERT_EQ(UpdateError(ini), "");
    EXPECT_EQ(StatOf(path).st_mode & 07777, mode);
  }
  TempDir dir;
  TIniFile ini(dir / "new.ini");
  ini.WriteString("A", "k", "v");
  ASSERT_EQ(UpdateError(ini), "");
  EXPECT_EQ(StatOf(dir / "new.ini").st_mode & 07777, 0640u);  // 0666 under the umask
}

TEST(IniFile, FileThatCannotBeReadIsNeverReplaced) {
  // Neither kind can be read as settings. Opening a FIFO for reading normally waits for a writer,
  // so a plain open would hang the test, and renaming over it would turn it into an ordinary file.
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    TempDir dir;
    const std::string path = dir / "Tarvel.ini";
    ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0644) : mkdir(path.c_str(), 0755), 0);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");  // and does not block on the FIFO
    ini.WriteString("A", "k", "v");
    EXPECT_EQ(UpdateError(ini), "Unable to write to " + path);
    EXPECT_EQ(fifo, S_ISFIFO(StatOf(path).st_mode));
    EXPECT_EQ(ListNames(dir.Path()), Names{"Tarvel.ini"});
  }
}

// If an unreadable file were treated as empty on saving, the result would hold just the new key
// and the stored profiles would be lost.
TEST(IniFile, WriteOnlyFileIsNeverReplacedWithOnlyTheNewKeys) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  const std::string text = "[Profile names]\r\nProfile count=1\r\n";
  WriteFile(path, text);
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  // Root reads anything, so the child gives up root to meet a file it may write but not read.
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The directory is handed over as well, so the child could create a file in it and a refusal
    // cannot be blamed on directory rights. The group is changed before the user, because setgid
    // is no longer allowed once root is given up.
    if (geteuid() == 0) {
      const uid_t nobody = 65534;
      if (chown(dir.Path().c_str(), nobody, nobody) != 0 ||
          chown(path.c_str(), nobody, nobody) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
        _exit(10);
      }
    }
    // Checks that the setup worked: if the process can still read the file, the test would prove
    // nothing, so it ends with its own code.
    if (access(path.c_str(), R_OK) == 0) _exit(11);
    int code = 12;
    {
      TIniFile ini(path);
      // An unreadable file gives defaults on reading, just as a missing one does; the difference
      // shows up only when saving.
      if (ini.ReadInteger("Profile names", "Profile count", -1) != -1) _exit(13);
      ini.WriteString("Other options", "CurProfile", "x");
      try {
        ini.UpdateFile();
      } catch (const EIniWriteError&) {
        code = 0;
      }
    }
    // _exit ends the child without running the destructors of objects copied from the parent, such
    // as the TempDir both share.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal has to be
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setuid, 11: still readable, 12: no error, 13: read";
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(ListNames(dir.Path()), Names{"Tarvel.ini"});
}

// link.ini leads through link2.ini to the real file, and dangling.ini to one that does not exist
// yet. A save must follow the whole chain and put the new file beside the final target; a rename
// onto the link's own name would destroy the link.
TEST(IniFile, WritesThroughASymbolicLinkToItsTarget) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  WriteFile(dir / "real/Tarvel.ini", "[A]\r\nold=1\r\n");
  ASSERT_EQ(symlink("link2.ini", (dir / "link.ini").c_str()), 0);
  ASSERT_EQ(symlink("real/Tarvel.ini", (dir / "link2.ini").c_str()), 0);
  ASSERT_EQ(symlink((dir / "real/created.ini").c_str(), (dir / "dangling.ini").c_str()), 0);
  {
    TIniFile ini(dir / "link.ini");
    ini.WriteString("A", "new", "2");
    ASSERT_EQ(UpdateError(ini), "");
    TIniFile created(dir / "dangling.ini");
    created.WriteString("B", "k", "v");
    ASSERT_EQ(UpdateError(created), "");
  }
  EXPECT_TRUE(S_ISLNK(StatOf(dir / "link.ini").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(dir / "link2.ini").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(dir / "dangling.ini").st_mode));
  EXPECT_EQ(ReadFile(dir / "real/Tarvel.ini"), "[A]\r\nold=1\r\nnew=2\r\n");
  EXPECT_EQ(ReadFile(dir / "real/created.ini"), "[B]\r\nk=v\r\n");
  EXPECT_EQ(ListNames(dir.Path()), (Names{"dangling.ini", "link.ini", "link2.ini", "real"}));
  // Both directories are listed, as a temporary file could be left next to the link or next to the
  // target.
  EXPECT_EQ(ListNames(dir / "real"), (Names{"Tarvel.ini", "created.ini"}));
}

TEST(IniFile, WriteFailingHalfWayLeavesThePreviousFile) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  const std::string text = "[DirInfo]\r\nCopyedFrom=old\r\n; hand-made\n";
  WriteFile(path, text);

  // The file size limit is per process, so the failing write runs in a child.
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // By default SIGXFSZ kills the process when a write passes the limit. Ignored, the write fails
    // with an error instead, and UpdateFile() can report it.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    int code = 11;
    {
      TIniFile ini(path);
      // The lines come to 21690 bytes (10 of 107, 90 of 108 and 100 of 109), far beyond the limit
      // of 4096, so the failure comes after part of the data could be written.
      for (int i = 0; i < 200; ++i) {
        ini.WriteString("DirInfo", "Key" + std::to_string(i), std::string(100, 'v'));
      }
      try {
        ini.UpdateFile();
        code = 12;
      } catch (const EIniWriteError& e) {
        code = e.what() == "Unable to write to " + path ? 0 : 13;
      }
    }
    _exit(code);  // no gtest or leak-check teardown in the child
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setrlimit, 12: no error, 13: wrong message";
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(ListNames(dir.Path()), Names{"Tarvel.ini"});
}

TEST(IniFile, RefusesWhatWouldNotReadBackFromItsOwnLine) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Such texts do not survive the line format. A line break starts a new line, a=b would read back
  // as key a with value b=v, a leading semicolon makes a comment, and a leading bracket looks like
  // a section header.
  const Case cases[] = {
      {"A", "k", "two\nlines"}, {"A", "k", "cr\rhere"}, {"A\n[B", "k", "v"},
      {"A", "a=b", "v"},        {"A", ";k", "v"},       {"A", "[k]", "v"},
  };
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  WriteFile(path, "[A]\r\nk=old\r\n");
  TIniFile ini(path);
  for (const Case& c : cases) {
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniWriteError)
        << c.section << " " << c.key << " " << c.value;
  }
  // The refusal happens before anything is stored, so reads still give the old value and no new
  // key is listed.
  EXPECT_EQ(ini.ReadString("A", "k", ""), "old");
  EXPECT_EQ(ini.ReadSection("A"), Names{"k"});
  // After a refusal the object writes nothing more.
  EXPECT_THROW(ini.WriteString("A", "k", "new"), EIniWriteError);
  // Saving throws too, so a caller that swallowed the first error cannot mistake the save for a
  // success.
  EXPECT_THROW(ini.UpdateFile(), EIniWriteError);
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=old\r\n");

  // Names that look odd but read back as themselves are fine.
  TIniFile fresh(path);
  // A bracket inside the name is fine because the header ends at the last one on its line. A
  // semicolon matters only at the start of a line, and the first equals sign ends the key, which
  // leaves v=w as the value.
  fresh.WriteString("a]b profile", "k;x", "v=w");
  fresh.UpdateFile();
  const TIniFile again(path);
  EXPECT_EQ(again.ReadString("A]B PROFILE", "K;X", ""), "v=w");
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=old\r\n[a]b profile]\r\nk;x=v=w\r\n");
}

TEST(IniFile, LargeSettingsFileIsWrittenAndReadInOnePass) {
  // A thousand profiles of ten directories each, every key found under other letters. Speed is
  // the settings benchmark's business, not a test's.
  constexpr int kProfiles = 1000;
  constexpr int kDirs = 10;
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  {
    TIniFile ini(path);
    ini.WriteInteger("Profile names", "Profile count", kProfiles);
    for (int p = 0; p < kProfiles; ++p) {
      const std::string name = "User " + std::to_string(p);
      ini.WriteString("Profile names", "Profile" + std::to_string(p), name);
      const std::string section = name + " profile";
      ini.WriteInteger(section, "RDDirCount", kDirs);
      for (int i = 0; i < kDirs; ++i) {
        ini.WriteString(section, "RDir" + std::to_string(i),
                        "/media/usb/" + name + "/" + std::to_string(i));
      }
      ini.WriteInteger(section, "HDDirCount", kDirs);
      for (int i = 0; i < kDirs; ++i) {
        ini.WriteString(section, "HDir" + std::to_string(i),
                        "/home/" + name + "/" + std::to_string(i));
      }
    }
    ini.UpdateFile();
  }
  int found = 0;
  {
    const TIniFile ini(path);
    // The number of profiles comes from the file, with 0 as the default. A lost count therefore
    // ends the loop at once and shows up in the total.
    const int n = ini.ReadInteger("profile names", "profile count", 0);
    for (int p = 0; p < n; ++p) {
      const std::string name = ini.ReadString("Profile names", "Profile" + std::to_string(p), "");
      const std::string section = name + " PROFILE";
      const int dirs = ini.ReadInteger(section, "rddircount", 0);
      for (int i = 0; i < dirs; ++i) {
        // A match adds 1, so one total stands for 1000 profiles times 10 directories times two
        // lists, 20000 lookups, without an assertion for each.
        found += ini.ReadString(section, "RDIR" + std::to_string(i), "") ==
                 "/media/usb/" + name + "/" + std::to_string(i);
        found += ini.ReadString(section, "HDIR" + std::to_string(i), "") ==
                 "/home/" + name + "/" + std::to_string(i);
      }
    }
  }
  EXPECT_EQ(found, 2 * kProfiles * kDirs);
}

// --- single system calls failing ---

namespace faults {

using test::Call;
using test::SysFaults;

// The comment after the key is there to show that a successful save carries over lines it did not
// change.
const char kOld[] = "[A]\r\nk=old\r\n; kept\r\n";

TEST(IniFileFaults, PermissionBitsAndOwnerAreBestEffort) {
  // FAT over FUSE answers ENOSYS; whatever the answer, the data still goes in.
  for (const Call call : {Call::kFchmod, Call::kFchown}) {
    for (const int error : {ENOSYS, EPERM, ENOTSUP, EIO, EINVAL}) {
      TempDir dir;
      const std::string path = dir / "Tarvel.ini";
      WriteFile(path, kOld);
      // Created after the starting file has been written, so the fault strikes the calls of
      // TIniFile and not the preparation.
      SysFaults faults;
      faults.Fail(call, error);
      TIniFile ini(path);
      ini.WriteString("A", "k", "new");
      EXPECT_NO_THROW(ini.UpdateFile()) << static_cast<int>(call) << " " << error;
      EXPECT_EQ(ReadFile(path), "[A]\r\nk=new\r\n; kept\r\n");
      // Shows that the failing call was really made; if it were skipped, the checks above would
      // pass without testing anything.
      EXPECT_GE(faults.Count(call), 1);
    }
  }
}

// Up to the rename the work is done on a new file, so whichever step fails, the old file is still
// whole. The rename itself either replaces it or does nothing.
TEST(IniFileFaults, FailedStepLeavesThePreviousFileAndNothingIsWrittenLater) {
  struct Case {
    Call call;
    int error;
    int nth;
  };
  // The reading of the file as it is, the look at the file in place, then the new file's steps.
  const Case cases[] = {
      {Call::kOpenAt, EACCES, 1},   {Call::kFstat, EIO, 1},         {Call::kRead, EIO, 1},
      {Call::kFaccessAt, EROFS, 1}, {Call::kOpenCreate, EACCES, 1}, {Call::kWrite, ENOSPC, 1},
      {Call::kWrite, EIO, 2},       {Call::kFsync, EIO, 1},         {Call::kClose, EIO, 1},
      {Call::kRenameAt, EROFS, 1},  {Call::kRenameAt, EIO, 1},      {Call::kOpenCreate, ENOSPC, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "Tarvel.ini";
    WriteFile(path, kOld);
    SysFaults faults;
    faults.ShortWrites(4);  // several writes per file, so the second one can fail
    // The fault hits the nth call of its kind. With nth 2 on kWrite the first piece is already in
    // the temporary file when the error comes, which tests the clean-up of a partly written one.
    faults.Fail(c.call, c.error, c.nth);
    {
      TIniFile ini(path);
      ini.WriteString("A", "k", "new");
      ini.WriteString("B", "x", "1");
      try {
        ini.UpdateFile();
        ADD_FAILURE() << "no error for call " << static_cast<int>(c.call);
      } catch (const EIniWriteError& e) {
        EXPECT_EQ(e.Path(), path);
        // The system's answer goes with the error, for the window to word.
        EXPECT_EQ(e.Error().Errno(), c.error) << static_cast<int>(c.call);
      }
      EXPECT_EQ(ReadFile(path), kOld);
      // The object is finished: a second try (the fault is past now) writes nothing.
      EXPECT_THROW(ini.UpdateFile(), EIniWriteError);
    }  // nor does its destructor
    // A step that fails before the rename must keep it from being reached. When the rename itself
    // fails, a count of 1 shows that neither the second UpdateFile() nor the destructor tried
    // again.
    EXPECT_EQ(faults.Count(Call::kRenameAt), c.call == Call::kRenameAt ? 1 : 0);
    EXPECT_EQ(ReadFile(path), kOld) << static_cast<int>(c.call);
    EXPECT_EQ(ListNames(dir.Path()), Names{"Tarvel.ini"});
  }
}

// A settings file reached through a link that cannot be read: the write fails with the
// system's reason, and neither the link nor the file it leads to changes.
TEST(IniFileFaults, UnreadableLinkFailsTheWriteWithItsReason) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  WriteFile(dir / "real.ini", kOld);
  ASSERT_EQ(symlink("real.ini", path.c_str()), 0);
  SysFaults faults;
  // Makes reading the link's target fail. Going on without the target would mean guessing where to
  // write, so the save has to stop here.
  faults.Fail(Call::kReadLinkAt, EIO);
  TIniFile ini(path);
  ini.WriteString("A", "k", "new");
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "no error";
  } catch (const EIniWriteError& e) {
    EXPECT_EQ(e.Path(), path);
    // The failed link lookup is reported as a failed open, since following the link is part of
    // opening the settings file; the errno is passed on unchanged.
    EXPECT_EQ(e.Error(), (TSysError{TSysOp::kOpen, EIO}));
  }
  EXPECT_EQ(ReadFile(dir / "real.ini"), kOld);
  EXPECT_EQ(ListNames(dir.Path()), (Names{"Tarvel.ini", "real.ini"}));
}

TEST(IniFileFaults, ShortWritesStillGiveTheWholeFile) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  WriteFile(path, kOld);
  SysFaults faults;
  faults.ShortWrites(3);
  TIniFile ini(path);
  ini.WriteString("A", "k", "a value longer than one write");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=a value longer than one write\r\n; kept\r\n");
  // The new contents are 46 bytes. More than five writes show that the save went on from where
  // each short one stopped, instead of taking the first as complete.
  EXPECT_GT(faults.Count(Call::kWrite), 5);
}

TEST(IniFileFaults, DirectorySyncFailingAfterTheRenameIsNoError) {
  // The new file is in place by then; an error would say nothing was written.
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  WriteFile(path, kOld);
  SysFaults faults;
  // The first fsync is for the new file's data, and its failure does stop the save, as the table
  // of failing steps shows. The second comes after the rename and is for the directory.
  faults.Fail(Call::kFsync, EIO, 2);
  TIniFile ini(path);
  ini.WriteString("A", "k", "new");
  EXPECT_NO_THROW(ini.UpdateFile());
  EXPECT_EQ(faults.Count(Call::kFsync), 2);
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=new\r\n; kept\r\n");
}

}  // namespace faults

// The destructor must tell two cases apart. If the object is destroyed because an exception is
// unwinding the stack, the settings may be half done and are dropped. If it merely lives inside a
// catch block, that exception is already caught, and the object ends normally and saves.
TEST(IniFile, ExceptionOnItsWayOutDropsTheHeldWrites) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  WriteFile(path, "[A]\r\nk=old\r\n");
  try {
    TIniFile ini(path);
    ini.WriteString("A", "k", "half");
    throw std::runtime_error("something else went wrong");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=old\r\n");

  // Made while another exception is being handled, it still writes at its end.
  try {
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
    TIniFile ini(path);
    ini.WriteString("A", "k", "whole");
  }
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=whole\r\n");
}

TEST(IniFile, NamesAreWrittenWithoutSurroundingBlanks) {
  TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  {
    TIniFile ini(path);
    // Blanks round a section or key name would be stripped on reading anyway, so they are left out
    // of the file, and the trimmed names find the value.
    ini.WriteString("  Section ", " key\t", " value ");
    ini.UpdateFile();
    // The value's own blanks are kept: quoted, so that they read back.
    EXPECT_EQ(ini.ReadString("Section", "key", ""), " value ");
  }
  EXPECT_EQ(ReadFile(path), "[Section]\r\nkey=\" value \"\r\n");
}

TEST(IniFile, LinkReplacedAsAnEntryWhenAsked) {
  TempDir dir;
  const std::string outside = dir / "outside.ini";
  WriteFile(outside, "[Secret]\r\nk=v\r\n");
  const std::string path = dir / "Tarvel.ini";
  ASSERT_EQ(symlink("outside.ini", path.c_str()), 0);
  {
    // With kReplace the link counts as a plain directory entry. It is not followed for reading, so
    // the object starts empty, and the save puts a regular file where the link was.
    TIniFile ini(path, TIniLinks::kReplace);
    EXPECT_TRUE(ini.ReadSection("Secret").empty());  // the link's target is not read either
    ini.WriteString("DirInfo", "CopyedFrom", "x");
    ini.UpdateFile();
  }
  // StatOf does not follow links, so a regular file here means the link itself is gone and not
  // merely that its target is one.
  EXPECT_TRUE(S_ISREG(StatOf(path).st_mode));
  EXPECT_EQ(ReadFile(path), "[DirInfo]\r\nCopyedFrom=x\r\n");
  EXPECT_EQ(ReadFile(outside), "[Secret]\r\nk=v\r\n");

  // A dangling link too.
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(symlink("missing.ini", path.c_str()), 0);
  {
    TIniFile ini(path, TIniLinks::kReplace);
    ini.WriteString("DirInfo", "CopyedFrom", "y");
    ini.UpdateFile();
  }
  EXPECT_TRUE(S_ISREG(StatOf(path).st_mode));
  // The save must not create the file that the dangling link named, as it would with links
  // followed.
  EXPECT_FALSE(Exists(dir / "missing.ini"));
}

TEST(IniFile, ContentsOfAnotherFileReplaceThisOneInOneStep) {
  TempDir dir;
  const std::string from = dir / "from.ini";
  const std::string path = dir / "Tarvel.ini";
  WriteFile(from, "[Other]\r\nz=1\r\n[DirInfo]\r\nCopyedFrom=old\r\n");
  WriteFile(path, "[Mine]\r\nm=1\r\n");
  // No fault is set; the object is used here for its record of the files put in place.
  test::SysFaults faults;
  {
    TIniFile ini(path);
    // Loading comes before the write, so the write edits the loaded contents. The [Mine] section
    // is dropped, because the loaded text replaces this file's own instead of being merged with
    // it.
    ASSERT_EQ(ini.LoadContentsOf(from).Errno(), 0);
    ini.WriteString("DirInfo", "CopyedFrom", "new");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFile(path), "[Other]\r\nz=1\r\n[DirInfo]\r\nCopyedFrom=new\r\n");
  // A single replacement means that the other file's contents with the old CopyedFrom were never
  // on disk under this name, not even for a moment.
  EXPECT_EQ(faults.Placed(), Names{path});

  // What cannot be read leaves this file's own contents in use.
  TIniFile ini(path);
  EXPECT_EQ(ini.LoadContentsOf(dir / "missing.ini").Errno(), ENOENT);
  ASSERT_EQ(symlink("from.ini", (dir / "link.ini").c_str()), 0);
  // The source may not be a symbolic link: ELOOP is the answer of an open that refuses to follow
  // one.
  EXPECT_EQ(ini.LoadContentsOf(dir / "link.ini").Errno(), ELOOP);
  EXPECT_EQ(ini.ReadString("Other", "z", ""), "1");
  // This value tells the two files apart: from.ini still says "old", so "new" proves that the
  // object reads its own file after the failed loads.
  EXPECT_EQ(ini.ReadString("DirInfo", "CopyedFrom", ""), "new");
}

}  // namespace
}  // namespace tarvel
