#include "platform/text_compare.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

struct Case {
  const char* a;
  const char* b;
  bool same;
};

TEST(SameText, FoldsLatinAndCyrillicWhateverTheProcessLocale) {
  // ctest runs this under LC_ALL=C, where the C library folds ASCII only.
  const Case cases[] = {
      {"ОТЧЁТ.txt", "отчёт.TXT", true},
      {"Tarvel.INI", "tarvel.ini", true},
      {"Straße", "STRASSE", false},  // no multi-letter folding
      {"ёлка", "елка", false},       // distinct letters stay distinct
      {"Ǆ", "ǆ", true},
      {"Éte", "éTE", true},
      {"a", "ab", false},
      {"", "", true},
      {"файл1", "ФАЙЛ2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.same) << c.a << " vs " << c.b;
  }
}

TEST(SameText, InvalidUtf8ComparesByteForByte) {
  EXPECT_TRUE(SameText("\xff\xfeX", "\xff\xfex"));
  EXPECT_FALSE(SameText("\xff", "\xfe"));
  // A lone lead byte must not swallow the next letter.
  EXPECT_TRUE(SameText("\xd0Z", "\xd0z"));
  EXPECT_EQ(FoldCase("\xd0Z"), "\xd0z");
}

}  // namespace
}  // namespace tarvel
