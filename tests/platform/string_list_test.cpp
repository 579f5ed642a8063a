/*
 * Checks a string list whose entries may own an object: lookup ignores case in Cyrillic as well as
 * Latin, an object lives until its entry is deleted or the list goes unless it was extracted, and
 * a bad index throws.
 */
#include "platform/string_list.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// Keeps the caller's counter equal to the number of live instances, so the counter must outlive
// them.
struct Counted {
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() { --*alive_; }
  int* alive_;
};

TEST(TStringList, IndexOfGivesTheFirstCaseInsensitiveMatch) {
  TStringList<int> list;
  list.Add("Default");
  list.Add("Проект");
  list.Add("DEFAULT");
  EXPECT_EQ(list.IndexOf("default"), 0);
  EXPECT_EQ(list.IndexOf("ПРОЕКТ"), 1);
  EXPECT_EQ(list.IndexOf("Other"), -1);
  EXPECT_EQ(list.IndexOf(""), -1);
}

TEST(TStringList, OwnsItsObjectsUntilExtracted) {
  int alive = 0;
  {
    TStringList<Counted> list;
    list.Add("a", std::make_unique<Counted>(&alive));
    list.Add("b", std::make_unique<Counted>(&alive));
    list.Add("c", std::make_unique<Counted>(&alive));
    EXPECT_EQ(alive, 3);

    // Extract removes the entry as well, so "b" moves to index 0 and Delete(0) destroys it.
    std::unique_ptr<Counted> taken = list.Extract(0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "b");
    list.Delete(0);
    EXPECT_EQ(alive, 2);  // "c" in the list, "a" with us
  }
  EXPECT_EQ(alive, 0);
}

TEST(TStringList, IndexPastTheEndRaisesTheListError) {
  TStringList<int> list;
  list.Add("only");
  try {
    list.Strings(1);
    FAIL() << "no error";
  } catch (const EListIndexError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (1)");
  }
  EXPECT_THROW(list.Extract(-1), EListIndexError);
}

}  // namespace
}  // namespace tarvel
