// pair-update SOURCE TARGET: brings TARGET up to date from SOURCE and stamps it, as the
// application's update does, under the user's locale.
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/date_time.h"
#include "sync/pair_update.h"
#include "sync/profile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE TARGET\n", argc > 0 ? argv[0] : "pair-update");
    return 2;
  }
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
    const bool ok = tarvel::UpdateDirPair(tarvel::TDirInfo(argv[1], argv[2]), env, &failures);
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
