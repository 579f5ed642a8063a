/*
 * Holds the check for temporary names and the writer that makes them to one shape: the prefix, a
 * target name that is not empty, a dot and six letters or digits. A table fixes the edges of that
 * shape. Names taken from open TAtomicFile objects then go through IsTempName, so the two cannot
 * drift apart unnoticed.
 */
#include "platform/temp_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

TEST(TempName, OnlyTheExactShapeOfOurTemporariesIsOurs) {
  struct Case {
    std::string name;
    bool ours;
  };
  // In the last two rows the prefix takes 12 bytes and the ending 7: 237 letters make 256, one
  // over the limit, and 236 make 255.
  const Case cases[] = {
      {".tarvel-tmp-Tarvel.ini.Ab12Cd", true},
      {".tarvel-tmp-report.txt.AAAAAA", true},
      {".tarvel-tmp-x.zzzzzz", true},
      {".tarvel-tmp-.profile.000000", true},
      {".tarvel-tmp-отчёт.txt.Q1w2E3", true},
      // A user's own names.
      {".tarvel-tmp-notes.txt", false},
      {".tarvel-tmp-draft.txt", false},
      {".tarvel-tmp-", false},
      {".tarvel-tmp-.Ab12Cd", false},    // no target name
      {".tarvel-tmp-x.Ab12C", false},    // random part too short
      {".tarvel-tmp-x.Ab12Cd7", false},  // ... or too long
      {".tarvel-tmp-x.Ab-2Cd", false},   // outside the alphabet
      {".tarvel-tmp-x.Ab 2Cd", false},
      {".tarvel-tmp-x.Ab12Cж", false},
      {".tarvel-tmp-x_Ab12Cd", false},  // no dot before it
      {".TARVEL-TMP-x.Ab12Cd", false},  // we write the prefix in lower case
      {"tarvel-tmp-x.Ab12Cd", false},
      {"x.tarvel-tmp-x.Ab12Cd", false},
      {".tarvel-tmp-" + std::string(237, 'n') + ".Ab12Cd", false},  // longer than a name can be
      {".tarvel-tmp-" + std::string(236, 'n') + ".Ab12Cd", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTempName(c.name), c.ours) << c.name;
}

TEST(TempName, EveryNameTheWriterMakesIsRecognised) {
  test::TempDir dir;
  for (const std::string& target : std::vector<std::string>{"Tarvel.ini", "a", "report.final.txt",
                                                            std::string(300, 'n'), "отчёт"}) {
    // The random part can differ at each Open, so one try could miss a character the check
    // rejects.
    for (int i = 0; i < 50; ++i) {
      TAtomicFile file;
      ASSERT_EQ(file.Open(dir / target).Errno(), 0) << target;
      const std::string path = file.TempPath();
      const std::string name = path.substr(path.rfind('/') + 1);
      EXPECT_TRUE(IsTempName(name)) << name;
      file.Abort();
    }
  }
}

}  // namespace
}  // namespace tarvel
