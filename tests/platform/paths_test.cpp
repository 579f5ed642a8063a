#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarvel {
namespace {

TEST(Paths, ParentDirOfEachShapeOfPath) {
  struct Case {
    std::string_view path;
    std::string_view parent;
  };
  const Case cases[] = {
      {"/home/user/Tarvel.ini", "/home/user"},
      {"/Tarvel.ini", "/"},
      {"Tarvel.ini", "."},
      {"sub/Tarvel.ini", "sub"},
      {"/home/user/", "/home/user"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParentDir(c.path), c.parent) << c.path;
}

TEST(Paths, CutNameNeverLeavesHalfALetter) {
  struct Case {
    std::string_view name;
    std::size_t max;
    std::string_view cut;
  };
  const Case cases[] = {
      {"report.txt", 20, "report.txt"},
      {"report.txt", 6, "report"},
      {"отчёт", 10, "отчёт"},  // five two-byte letters, whole
      {"отчёт", 9, "отчё"},    // the last letter would be cut in half: it is left out
      {"отчёт", 1, ""},
      {"a€b", 3, "a"},  // a three-byte letter
      {"a€b", 4, "a€"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutName(c.name, c.max), c.cut) << c.name << " " << c.max;
}

}  // namespace
}  // namespace tarvel
