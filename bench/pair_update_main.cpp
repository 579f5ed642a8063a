// pair-update [--subdirs] SOURCE TARGET: brings TARGET up to date from SOURCE and stamps it, as
// the application's update does, under the user's locale; with --subdirs the whole tree, as for
// a profile with its subdirectory option on.
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/date_time.h"
#include "sync/pair_update.h"
#include "sync/profile.h"

int main(int argc, char** argv) {
  const bool subDirs = argc == 4 && std::strcmp(argv[1], "--subdirs") == 0;
  if (argc != 3 && !subDirs) {
    std::fprintf(stderr, "usage: %s [--subdirs] SOURCE TARGET\n",
                 argc > 0 ? argv[0] : "pair-update");
    return 2;
  }
  const char* source = argv[argc - 2];
  const char* target = argv[argc - 1];
  // The failures are printed also when the stamp write then fails: the update did its work
  // before that, and the window shows both.
  std::vector<tarvel::TUpdateFailure> failures;
  const auto printFailures = [&failures] {
    for (const tarvel::TUpdateFailure& f : failures) {
      std::printf("failed: %s: %s\n", f.Name.c_str(), f.Reason.c_str());
    }
  };
  try {
    const tarvel::TTimeEnv env = tarvel::TTimeEnv::FromUserLocale();
    const bool ok =
        tarvel::UpdateDirPair(tarvel::TDirInfo(source, target, subDirs), env, &failures);
    std::printf("result: %s\n", ok ? "true" : "false");
    printFailures();
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    printFailures();
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
