// The INI service's memory on files of awkward shapes. This program replaces the global
// operator new to count what is allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ini_file.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/crafted_ini.h"
#include "tests/support/temp_dir.h"

namespace tarvel {
namespace {

// The file's bytes are held once; indexes, the writes held and the write's buffers may take
// a few times more, never a multiple that grows with the number of lines or sections.
constexpr std::size_t kTimesFileSize = 6;
constexpr std::size_t kSmallConstant = 256 << 10;

TEST(IniFileMemory, StaysASmallMultipleOfTheFileWhateverItsShape) {
  test::TempDir dir;
  const std::string path = dir / "Tarvel.ini";
  for (const test::CraftedIni& c : test::CraftedInis(1 << 20)) {
    SCOPED_TRACE(c.shape);
    test::WriteFile(path, c.text);
    std::size_t peak = 0;
    std::string value;
    std::size_t keys = 0;
    {
      const test::AllocationCount count;
      {
        TIniFile ini(path);
        // Every section looked into, as a settings load may do.
        for (const std::string& section : c.sections) {
          ini.ForEachKey(section, [&](std::string_view) { ++keys; });
          value = ini.ReadString(section, c.key, "<none>");
        }
        // A save over the file: a changed key, an added key, an added section.
        ini.WriteString(c.sections.front(), c.key, "changed");
        ini.WriteString(c.sections.front(), "added", "1");
        ini.WriteString("Other options", "CurProfile", "Default");
        EXPECT_EQ(ini.ReadString(c.sections.front(), c.key, ""), "changed");
        ini.UpdateFile();
      }
      peak = count.PeakLive();
    }
    EXPECT_LE(peak, kTimesFileSize * c.text.size() + kSmallConstant)
        << c.text.size() << "-byte file";
    std::printf("%-32s %9zu bytes: peak %9zu (%.2f x)\n", c.shape.c_str(), c.text.size(), peak,
                static_cast<double>(peak) / static_cast<double>(c.text.size()));

    EXPECT_GT(keys, 0u);
    // And the file holds the three writes.
    const TIniFile again(path);
    EXPECT_EQ(again.ReadString(c.sections.front(), c.key, ""), "changed");
    EXPECT_EQ(again.ReadString(c.sections.front(), "added", ""), "1");
    EXPECT_EQ(again.ReadString("other options", "curprofile", ""), "Default");
  }
}

}  // namespace
}  // namespace tarvel
