// Any bytes as the settings file: the load leaves the file as it was, and the load, a save and a
// second load give the same profiles, the same current profile and the same scan-on-start option.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/ini_file.h"
#include "settings/profile_ini.h"
#include "settings/settings_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/option_view.h"

namespace {

using namespace tarvel;
using tarvel::fuzz::Fail;
using View = tarvel::test::OptionView;

class QuietReport : public IScanReport {
 public:
  void Report(const TScanEvent&) override {}
};

struct State {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rd, hd;
  std::vector<bool> subDirs;
  int current = -1;
  bool scanOnStart = true;
  bool operator==(const State&) const = default;
};

State Load(TProfileList& profiles, TProfile*& current, View& view) {
  static const TTimeEnv env{TFormatSettings{}, [] { return 45000.5; }};
  QuietReport report;
  try {
    LoadSettings(profiles, current, view, env, report);
  } catch (const EListIndexError&) {
    // A stored "Default" with a short computer list: its scan fails after the load is done.
  }
  State s;
  s.scanOnStart = view.ScanOnStart();
  for (int i = 0; i < profiles.Count(); ++i) {
    const TProfile& p = *profiles.Objects(i);
    if (p.Name != profiles.Strings(i)) Fail("list text differs from the profile's name");
    s.names.push_back(p.Name);
    s.rd.push_back(p.RDDirs);
    s.hd.push_back(p.HDDirs);
    s.subDirs.push_back(p.SubDirs);
    if (&p == current) s.current = i;
  }
  if (s.current < 0) Fail("the load ended without a current profile");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The settings file is found through the current directory; libFuzzer's own paths are
  // relative to the one it started in.
  const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || chdir(tarvel::fuzz::ScratchDir().c_str()) != 0) {
    Fail("cannot enter the scratch directory");
  }
  struct GoHome {
    int fd;
    ~GoHome() {
      if (fchdir(fd) != 0) Fail("cannot go back to the starting directory");
      close(fd);
    }
  } goHome{home};
  const std::string path = tarvel::fuzz::ScratchDir() + "/" + std::string(kSettingsFileName);
  tarvel::fuzz::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

  TProfileList profiles;
  TProfile* current = nullptr;
  View view;
  const State first = Load(profiles, current, view);
  std::string after;
  {
    std::ifstream in(path, std::ios::binary);
    after.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (after != std::string_view(reinterpret_cast<const char*>(data), size)) {
    Fail("the load changed the file");
  }
  try {
    SaveSettings(profiles, current, view);
  } catch (const EIniWriteError& e) {
    Fail("the loaded settings cannot be saved", e.what());
  }

  TProfileList again;
  TProfile* againCurrent = nullptr;
  View againView;
  againView.SetScanOnStart(!view.ScanOnStart());  // the load must set it
  const State second = Load(again, againCurrent, againView);
  if (!(first == second)) Fail("save and load give other settings");
  return 0;
}
