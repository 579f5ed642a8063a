// Times the settings file's save and load for a large profile list:
//   settings-bench [profiles [pairs]]   (defaults 1000 and 10)
// Works in a fresh directory under $TMPDIR and removes it afterwards.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "settings/settings_file.h"
#include "tests/support/option_view.h"

namespace {

using namespace tarvel;

// Takes the events a load reports and drops them, so printing them adds nothing to the measured
// time.
class QuietReport : public IScanReport {
 public:
  void Report(const TScanEvent&) override {}
};

// The double count keeps fractions: 1,500 microseconds give 1.5.
double Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int nProfiles = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int nPairs = argc > 2 ? std::atoi(argv[2]) : 10;

  std::string dir = (fs::temp_directory_path() / "tarvel-bench-XXXXXX").string();
  // mkdtemp writes the name it made over the X's in `dir`, so every later use of `dir` means the
  // real directory.
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const fs::path old = fs::current_path();
  // SaveSettings and LoadSettings are given no path: the file goes to the current directory, so
  // this must come before both.
  fs::current_path(dir);

  TProfileList profiles;
  for (int i = 0; i < nProfiles; ++i) {
    auto p = std::make_unique<TProfile>("Профиль " + std::to_string(i));
    for (int j = 0; j < nPairs; ++j) {
      // Both lists grow in step, so one index names the two sides of a pair. The paths are only
      // text here; nothing creates them.
      p->RDDirs.push_back("/media/usb/projects/project-" + std::to_string(i) + "/part-" +
                          std::to_string(j));
      p->HDDirs.push_back("/home/user/projects/project-" + std::to_string(i) + "/part-" +
                          std::to_string(j));
    }
    // Copied out first: within one call, `p` could be moved from before its Name was read.
    std::string name = p->Name;
    profiles.Add(std::move(name), std::move(p));
  }
  // From the middle, 500 of 1000, so falling back to the first or last profile would show below.
  TProfile* current = profiles.Objects(nProfiles / 2);
  test::OptionView view;
  QuietReport report;
  TTimeEnv env;

  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  SaveSettings(profiles, current, view);
  auto t1 = Clock::now();
  SaveSettings(profiles, current, view);  // over the existing file, as every later OK does
  auto t2 = Clock::now();
  TProfileList loaded;
  TProfile* loadedCurrent = nullptr;
  LoadSettings(loaded, loadedCurrent, view, env, report);
  auto t3 = Clock::now();

  const auto size = fs::file_size(fs::path(dir) / "Tarvel.ini");
  // The count and null tests come first because the later terms index and dereference on their
  // strength.
  const bool same =
      loaded.Count() == nProfiles && loadedCurrent != nullptr &&
      loadedCurrent->Name == current->Name &&
      loaded.Objects(nProfiles - 1)->HDDirs == profiles.Objects(nProfiles - 1)->HDDirs;
  std::printf("%d profiles x %d pairs, file %ju bytes\n", nProfiles, nPairs,
              static_cast<uintmax_t>(size));
  std::printf("first save  %8.1f ms\n", Millis(t1 - t0));
  std::printf("second save %8.1f ms\n", Millis(t2 - t1));
  std::printf("load        %8.1f ms\n", Millis(t3 - t2));
  std::printf("load gave back what was saved: %s\n", same ? "yes" : "NO");

  // Step out before the directory is deleted.
  fs::current_path(old);
  fs::remove_all(dir);
  return same ? 0 : 1;
}
