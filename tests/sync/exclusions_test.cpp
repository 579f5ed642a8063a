/*
 * Pins down how lists of patterns decide which entries a sync leaves out. Pattern lines go into a
 * TExclusions, which sorts them into usable patterns and unusable lines with their reasons;
 * LeftOutBy then takes an entry's folder, name and kind, and answers with the index of the first
 * match or one of two special values. The tests run tables of short cases through that path, then
 * lengths at the bounds, then inputs costly for a careless matcher. The last test closes the loop:
 * patterns the program itself offers are parsed and matched against the entries they were made
 * for.
 */
#include "sync/exclusions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvel {
namespace {

struct MatchCase {
  const char* what;
  std::vector<std::string> lines;
  // The entry's folder, counted from the pair's top: empty at the top itself, else ending in a
  // slash, as "a/b/". The name is kept apart from it.
  const char* rel;
  const char* name;
  bool isDir;
  // Comments and blank lines take no index: with "# c", "", "  " and "a.txt", a match on the last
  // gives 0, not 3.
  int expected;  // a pattern's index, kNotLeftOut or kAlwaysLeftAlone
};

TEST(ExclusionsTest, MatchesAsTheSyntaxSays) {
  // Some rows turn on bytes and letters. 0xFF cannot occur in UTF-8, yet "?" takes it as one
  // character. Ignoring case joins ё with Ё but not е with ё. "ab*ba" needs four characters at
  // least, so "aba" fails although it both starts with "ab" and ends with "ba".
  const MatchCase cases[] = {
      // Plain names, at any depth, letter case ignored.
      {"a name at the top", {"Thumbs.db"}, "", "Thumbs.db", false, 0},
      {"a name deeper down", {"Thumbs.db"}, "a/b/", "Thumbs.db", false, 0},
      {"another case", {"Thumbs.db"}, "a/", "THUMBS.DB", false, 0},
      {"a name is no prefix", {"Thumbs.db"}, "", "Thumbs.db.bak", false, kNotLeftOut},
      {"a name is no suffix", {"Thumbs.db"}, "", "myThumbs.db", false, kNotLeftOut},
      {"a folder of a file's name", {"Thumbs.db"}, "", "Thumbs.db", true, 0},
      {"Cyrillic in another case", {"Отчёт.txt"}, "x/", "ОТЧЁТ.TXT", false, 0},
      {"Cyrillic is not Latin", {"Отчет.txt"}, "", "Отчёт.txt", false, kNotLeftOut},
      // Stars and question marks.
      {"star for the rest", {"~$*"}, "", "~$report.docx", false, 0},
      {"star may be empty", {"~$*"}, "", "~$", false, 0},
      {"star within a name", {".~lock.*#"}, "d/", ".~lock.report.odt#", false, 0},
      {"star needs the end", {".~lock.*#"}, "", ".~lock.report.odt", false, kNotLeftOut},
      {"dots are plain", {"*.tmp"}, "", "a.b.TMP", false, 0},
      {"dot needed", {"*.tmp"}, "", "atmp", false, kNotLeftOut},
      {"a middle part found late", {"a*bc*d"}, "", "abcbcXbcd", false, 0},
      {"parts never overlap", {"ab*ba"}, "", "aba", false, kNotLeftOut},
      {"middle parts side by side", {"*ab*cd*"}, "", "xabcd", false, 0},
      {"middle parts in order", {"*cd*ab*"}, "", "xabcd", false, kNotLeftOut},
      {"question is one character", {"?.md"}, "", "a.md", false, 0},
      {"question is not two", {"?.md"}, "", "ab.md", false, kNotLeftOut},
      {"question is not none", {"?.md"}, "", ".md", false, kNotLeftOut},
      {"question on a two-byte letter", {"?.md"}, "", "ж.md", false, 0},
      {"question on a four-byte letter", {"x?"}, "", "x\xF0\x9F\x98\x80", false, 0},
      {"question on a stray byte", {"x?"}, "", "x\xFF", false, 0},
      {"a stray byte matches itself", {"x\xFF"}, "", "x\xFF", false, 0},
      {"Cyrillic with wildcards", {"д?р*"}, "", "ДВРь.txt", false, 0},
      {"many stars are one", {"a***b"}, "", "ab", false, 0},
      {"brackets are plain", {"[a].txt"}, "", "[A].txt", false, 0},
      {"brackets are no set", {"[ab].txt"}, "", "a.txt", false, kNotLeftOut},
      {"a backslash is plain", {"a\\*"}, "", "a\\b", false, 0},
      {"leading blanks are part of it", {" x"}, "", " x", false, 0},
      {"leading blanks are needed", {" x"}, "", "x", false, kNotLeftOut},
      {"a star is no slash", {"a*b"}, "a/", "b", false, kNotLeftOut},
      // Folders only.
      {"trailing slash: a folder", {"build/"}, "x/y/", "Build", true, 0},
      {"trailing slash: no file", {"build/"}, "", "build", false, kNotLeftOut},
      {"trailing slash with a star", {"*.d/"}, "", "x.d", true, 0},
      // Paths from the pair's top.
      {"leading slash: the top", {"/build/"}, "", "build", true, 0},
      {"leading slash: not deeper", {"/build/"}, "x/", "build", true, kNotLeftOut},
      {"leading slash, a file", {"/notes.txt"}, "", "NOTES.TXT", false, 0},
      {"a path", {"docs/*.pdf"}, "docs/", "A.PDF", false, 0},
      {"a path's folder in any case", {"docs/*.pdf"}, "DOCS/", "a.pdf", false, 0},
      {"a path is anchored", {"docs/*.pdf"}, "x/docs/", "a.pdf", false, kNotLeftOut},
      {"a path is not its folder", {"docs/*.pdf"}, "", "docs", true, kNotLeftOut},
      {"a path's star is one name", {"docs/*.pdf"}, "docs/sub/", "a.pdf", false, kNotLeftOut},
      {"a star as a folder", {"*/cache/"}, "any/", "Cache", true, 0},
      {"a star as a folder, not two", {"*/cache/"}, "a/b/", "cache", true, kNotLeftOut},
      {"a Cyrillic path", {"Папка/ф?йл"}, "папка/", "ФАЙЛ", false, 0},
      {"a question on a folder", {"?/x"}, "ё/", "x", false, 0},
      // Order and comments.
      {"the first match is named", {"*.txt", "a.txt"}, "", "a.txt", false, 0},
      {"indexes skip comments and blanks", {"# c", "", "  ", "a.txt"}, "", "a.txt", false, 0},
      {"a comment is nothing", {"#a.txt"}, "", "#a.txt", false, kNotLeftOut},
      {"a hash later in a line is plain", {"a#"}, "", "A#", false, 0},
      {"no patterns", {}, "", "a", false, kNotLeftOut},
      // The systems' own folders, whatever the patterns.
      {"a trash", {}, "", ".Trash-1000", true, kAlwaysLeftAlone},
      {"a trash deeper down", {}, "a/", ".trash", true, kAlwaysLeftAlone},
      {"a trash before a pattern", {"*"}, "", ".Trash-", true, kAlwaysLeftAlone},
      {"Windows' folder", {}, "", "System Volume Information", true, kAlwaysLeftAlone},
      {"Windows' trash", {}, "", "$Recycle.Bin", true, kAlwaysLeftAlone},
      {"Apple's folders", {}, "", ".Spotlight-V100", true, kAlwaysLeftAlone},
      {"Apple's trash", {}, "", ".Trashes", true, kAlwaysLeftAlone},
      {"Apple's events", {}, "", ".fseventsd", true, kAlwaysLeftAlone},
      {"a file of such a name", {}, "", ".Trash", false, kNotLeftOut},
      {"a longer name", {}, "", ".Trashcan", true, kNotLeftOut},
      {"a file of such a name, patterns", {"x"}, "", ".Trash-1000", false, kNotLeftOut},
  };
  for (const MatchCase& c : cases) {
    const TExclusions ex(c.lines);
    // A pattern turned down would match nothing, and the rows expecting kNotLeftOut would then
    // pass for the wrong reason.
    EXPECT_TRUE(ex.Unusable().empty()) << c.what;
    EXPECT_EQ(ex.LeftOutBy(c.rel, c.name, c.isDir), c.expected) << c.what;
    // Without patterns only the systems' folders are left out.
    if (c.lines.empty()) {
      // The free function takes a pointer, and null stands for no patterns: it has to answer just
      // as an empty list does.
      EXPECT_EQ(LeftOutBy(nullptr, c.rel, c.name, c.isDir), c.expected) << c.what;
    }
  }
}

TEST(ExclusionsTest, NamesEveryLineItCannotUse) {
  struct Case {
    // A std::string, not a char pointer: one case holds a NUL byte in its middle, where a C string
    // would end. That case gives its length, 3, for the same reason.
    std::string line;
    TPatternProblem problem;
  };
  // One slash may stand at either end. Without those, "//" has nothing left and so no name, while
  // "//a" and "build//" still hold a slash with an empty name beside it. 256 question marks are
  // too long because each needs at least one byte of a name, and a name has 255 at most.
  const Case cases[] = {
      {"/", TPatternProblem::kNoName},
      {"//", TPatternProblem::kNoName},
      {"a//b", TPatternProblem::kEmptyName},
      {"build//", TPatternProblem::kEmptyName},
      {"//a", TPatternProblem::kEmptyName},
      {".", TPatternProblem::kDotName},
      {"../x", TPatternProblem::kDotName},
      {"a/./b", TPatternProblem::kDotName},
      {std::string(256, 'a'), TPatternProblem::kTooLong},
      {std::string(256, '?'), TPatternProblem::kTooLong},
      {std::string("a\0b", 3), TPatternProblem::kNulByte},
  };
  // Two good lines go first, so that a line's number differs from its place among the unusable
  // ones.
  std::vector<std::string> lines = {"# fine", "*.tmp"};
  for (const Case& c : cases) lines.push_back(c.line);
  const TExclusions ex(lines);
  ASSERT_EQ(ex.Patterns(), std::vector<std::string>{"*.tmp"});
  // Fatal on a mismatch, since the loop below indexes Unusable() by the cases' own positions.
  ASSERT_EQ(ex.Unusable().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TUnusablePattern& u = ex.Unusable()[i];
    EXPECT_EQ(u.Line, static_cast<int>(i + 3)) << cases[i].line;
    EXPECT_EQ(u.Text, cases[i].line);
    EXPECT_EQ(u.Problem, cases[i].problem) << cases[i].line;
  }
  // At the bounds: a name of 255 bytes (a two-byte letter counting two), a path of 4096.
  const std::string longest(255, 'n');
  std::string path = "d";
  // Leaves 1 + 2047 * 2 = 4095 bytes. Adding "d" makes 4096, the longest that fits; adding "/d"
  // makes 4097, one too many.
  for (int i = 1; i < 2048; ++i) path += "/d";
  const TExclusions bounds({longest, std::string(253, '?') + "\xD0\xB6", path + "d"});
  EXPECT_TRUE(bounds.Unusable().empty());
  EXPECT_EQ(bounds.LeftOutBy("", longest, false), 0);
  // The pattern ends in a small ж and the name in a capital one: both count two bytes, so 253 + 2
  // = 255 still fits.
  EXPECT_EQ(bounds.LeftOutBy("", std::string(253, 'x') + "Ж", false), 1);
  EXPECT_EQ(TExclusions({longest + "n"}).Unusable().size(), 1U);
  // 255 characters but 254 + 2 = 256 bytes: the bound counts bytes.
  EXPECT_EQ(TExclusions({std::string(254, '?') + "\xD0\xB6"}).Unusable().size(), 1U);
  EXPECT_EQ(TExclusions({path + "/d"}).Unusable().size(), 1U);
}

// Inputs meant to make a matcher backtrack or run out of memory: each answers, and rightly.
TEST(ExclusionsTest, PathologicalPatternsAnswerRightly) {
  // A pattern of 10,000 stars is one star.
  const TExclusions stars({std::string(10000, '*')});
  ASSERT_TRUE(stars.Unusable().empty());
  EXPECT_EQ(stars.LeftOutBy("a/", std::string(255, 'a'), false), 0);
  // A star may stand for nothing, so even an empty name matches.
  EXPECT_EQ(stars.LeftOutBy("", "", false), 0);

  // Stars between letters, against a name that almost fits: the classic exponential case.
  std::string almost;
  // Gives 120 times "a*" and a closing "b", 241 bytes in all, so the pattern itself is within the
  // bound for a name.
  for (int i = 0; i < 120; ++i) almost += "a*";
  almost += "b";
  const TExclusions backtrack({almost});
  ASSERT_TRUE(backtrack.Unusable().empty());
  // The letters can be shared out among the stars in a vast number of ways, and none supplies the
  // "b". A matcher that tried them all would not finish.
  EXPECT_EQ(backtrack.LeftOutBy("", std::string(255, 'a'), false), kNotLeftOut);
  // The same pattern does fit here: 120 letters are matched one by one, the stars take the other
  // 134, and "B" matches "b" in another case.
  EXPECT_EQ(backtrack.LeftOutBy("", std::string(254, 'a') + "B", false), 0);

  // Lines of 100,000 characters: too long for any name or path, and said so.
  std::string slashes;
  for (int i = 0; i < 50000; ++i) slashes += "*/";
  const TExclusions longLines({std::string(100000, 'x'), std::string(100000, '?'), slashes,
                               std::string(100000, '/'), std::string(99999, '*') + "x",
                               std::string(100000, '*') + "/"});
  // Only the last two lines are usable. Stars can stand for nothing, so a long run of them adds
  // nothing to the shortest name a pattern needs.
  ASSERT_EQ(longLines.Patterns().size(), 2U);
  // The text is kept as it was written, with its stars not drawn together.
  EXPECT_EQ(longLines.Patterns()[0], std::string(99999, '*') + "x");
  ASSERT_EQ(longLines.Unusable().size(), 4U);
  for (const TUnusablePattern& u : longLines.Unusable()) {
    EXPECT_EQ(u.Problem, u.Line == 4 ? TPatternProblem::kEmptyName : TPatternProblem::kTooLong)
        << u.Line;
  }
  EXPECT_EQ(longLines.LeftOutBy("", "ax", false), 0);
  // "a" does not end in "x", so pattern 0 passes it by; pattern 1 is a star for folders only, and
  // this is a folder.
  EXPECT_EQ(longLines.LeftOutBy("", "a", true), 1);

  // A thousand patterns, the one that matches last.
  std::vector<std::string> many;
  many.reserve(1000);
  // Neither name below ends in ".none", so all 999 of these fail before "*.last" at index 999 is
  // reached.
  for (int i = 0; i < 999; ++i) many.push_back("*" + std::to_string(i) + "*.none");
  many.emplace_back("*.last");
  const TExclusions thousand(many);
  EXPECT_EQ(thousand.LeftOutBy("", "x.LAST", false), 999);
  EXPECT_EQ(thousand.LeftOutBy("", "x.other", false), kNotLeftOut);

  // Names longer than any disk holds still answer.
  EXPECT_EQ(stars.LeftOutBy(std::string(5000, 'd') + "/", std::string(100000, 'n'), false), 0);
  EXPECT_EQ(backtrack.LeftOutBy("", std::string(100000, 'a'), false), kNotLeftOut);
}

// The patterns the preview offers for a row: each must leave out that entry and, for a path,
// no other; the defaults must leave out what they are for and no document.
TEST(ExclusionsTest, OfferedAndDefaultPatternsLeaveOutWhatTheySay) {
  // An empty string means that no pattern is offered. A "?" or "*" in a name would act as a
  // wildcard and could match other entries, so "what?.txt" gets no path pattern but still gets
  // "*.txt", and "x.t*t" gets neither. A dot that begins or ends the name makes no extension, and
  // of "archive.tar.gz" only the last part counts.
  const struct {
    const char* path;
    bool isDir;
    const char* forPath;
    const char* forExtension;
  } cases[] = {
      {"report.docx", false, "/report.docx", "*.docx"},
      {"a/b/Отчёт.ODT", false, "/a/b/Отчёт.ODT", "*.ODT"},
      {"archive.tar.gz", false, "/archive.tar.gz", "*.gz"},
      {".bashrc", false, "/.bashrc", ""},
      {"a.d/Makefile", false, "/a.d/Makefile", ""},
      {"trailing.", false, "/trailing.", ""},
      {"sub/build", true, "/sub/build/", ""},
      {"what?.txt", false, "", "*.txt"},
      {"x.t*t", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PatternForPath(c.path, c.isDir), c.forPath);
    EXPECT_EQ(PatternForExtension(c.path), c.forExtension);
    const std::string path = c.path;
    const size_t slash = path.rfind('/');
    // Splits the path as LeftOutBy wants it: "a/b/Отчёт.ODT" gives "a/b/" and "Отчёт.ODT". With no
    // slash the folder is empty and the name is the whole path.
    const std::string rel = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(rel.size());
    for (const char* offered : {c.forPath, c.forExtension}) {
      // An empty line is skipped when parsed, so it would leave nothing out and fail the check
      // below.
      if (*offered == 0) continue;
      const TExclusions ex({offered});
      ASSERT_TRUE(ex.Unusable().empty()) << offered;
      EXPECT_EQ(ex.LeftOutBy(rel, name, c.isDir), 0) << offered;
    }
    // Just the path pattern is held to a single entry; one for an extension is meant to match in
    // other folders too.
    if (*c.forPath != 0) {
      // Not the same name one level up or down, nor a longer name.
      const TExclusions ex({c.forPath});
      EXPECT_EQ(ex.LeftOutBy("other/" + rel, name, c.isDir), kNotLeftOut);
      EXPECT_EQ(ex.LeftOutBy(rel, name + "x", c.isDir), kNotLeftOut);
    }
  }

  const TExclusions defaults(DefaultExclusions());
  EXPECT_TRUE(defaults.Unusable().empty());
  for (const char* junk : {"~$Отчёт.docx", ".~lock.report.odt#", "Thumbs.db", ".DS_Store"}) {
    // Looked up inside a folder, so a default anchored at the top would fail. The index is left
    // open, and the defaults may change their order.
    EXPECT_NE(defaults.LeftOutBy("a/", junk, false), kNotLeftOut) << junk;
  }
  // Near misses, each lacking some part of a junk name: "~report.txt" has no "$" and ".~lock.odt"
  // has no "#" at its end.
  for (const char* document : {"report.docx", "$money.xlsx", "~report.txt", "lock.odt",
                               ".~lock.odt", "Thumbs.db.txt", "DS_Store", "thumbs"}) {
    EXPECT_EQ(defaults.LeftOutBy("", document, false), kNotLeftOut) << document;
  }
}

}  // namespace
}  // namespace tarvel
