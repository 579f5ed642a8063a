// Peak memory and time of the INI service, and of a settings load and the save after it, on
// files of awkward shapes:
//   ini-bench [bytes]   (default 1048576: the size of each shape but the 10 MiB line)
// Works in a fresh directory under $TMPDIR and removes it afterwards. Memory is the most the
// blocks from operator new took at one time, file bytes included.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ini_file.h"
#include "settings/settings_file.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/crafted_ini.h"
#include "tests/support/option_view.h"

namespace {

using namespace tarvel;
using Clock = std::chrono::steady_clock;

class QuietReport : public IScanReport {
 public:
  void Report(const TScanEvent&) override {}
};

struct Figure {
  double ms;
  std::size_t peak;

  double Times(std::size_t fileSize) const {
    return static_cast<double>(peak) / static_cast<double>(fileSize);
  }
};

template <typename F>
Figure Measure(F&& step) {
  const test::AllocationCount count;
  const auto t0 = Clock::now();
  step();
  const auto t1 = Clock::now();
  return Figure{std::chrono::duration<double, std::milli>(t1 - t0).count(), count.PeakLive()};
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const std::size_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1 << 20;

  std::string dir = (fs::temp_directory_path() / "tarvel-ini-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  const std::string path = dir + "/Tarvel.ini";

  std::printf("%-30s %8s | %-21s | %-21s | %-21s | %-21s\n", "shape", "bytes", "INI: every section",
              "INI: 3 writes, flush", "settings load", "settings save after");
  double worst = 0;
  for (const test::CraftedIni& c : test::CraftedInis(bytes)) {
    Put(path, c.text);
    const Figure read = Measure([&] {
      const TIniFile ini(path);
      for (const std::string& section : c.sections) {
        ini.ForEachKey(section, [](std::string_view) {});
        ini.ReadString(section, c.key, "");
      }
    });
    const Figure write = Measure([&] {
      TIniFile ini(path);
      ini.WriteString(c.sections.front(), c.key, "changed");
      ini.WriteString(c.sections.front(), "added", "1");
      ini.WriteString("Other options", "CurProfile", "Default");
      ini.UpdateFile();
    });
    Put(path, c.text);
    TProfileList profiles;
    TProfile* current = nullptr;
    test::OptionView view;
    QuietReport report;
    const TTimeEnv env;
    const Figure load = Measure([&] { LoadSettings(profiles, current, view, env, report); });
    // What the save adds to what the load left.
    const Figure save = Measure([&] { SaveSettings(profiles, current, view); });
    const std::size_t size = c.text.size();
    for (const Figure& f : {read, write}) worst = std::max(worst, f.Times(size));
    std::printf("%-30s %8zu", c.shape.c_str(), size);
    for (const Figure& f : {read, write, load, save}) {
      std::printf(" | %7.1f ms %6.2f x mem", f.ms, f.Times(size));
    }
    std::printf("\n");
  }
  std::printf("largest peak of the INI service: %.2f x the file\n", worst);

  fs::current_path(old);
  fs::remove_all(dir);
  return 0;
}
