// pair-update [--subdirs] SOURCE TARGET: brings TARGET up to date from SOURCE and stamps it, as
// the application's update does, under the user's locale: a replaced edit goes to the trash, and
// what the window's report names is printed; with --subdirs the whole tree, as for a profile with
// its subdirectory option on.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "sync/pair_update.h"
#include "sync/profile.h"

namespace {

std::string FailureText(const tarvel::TUpdateFailure& f) {
  using tarvel::TUpdateReason;
  switch (f.Reason) {
    case TUpdateReason::kSystem:
      return std::strerror(f.Error);
    case TUpdateReason::kReadOnly:
      return "read-only file";
    case TUpdateReason::kDirectory:
      return "is a directory";
    case TUpdateReason::kSymbolicLink:
      return "symbolic link, not followed";
    case TUpdateReason::kNotRegularFile:
      return "not a regular file";
    case TUpdateReason::kNotDirectory:
      return "not a directory";
    case TUpdateReason::kOtherFileSystem:
      return "another file system, not entered";
    case TUpdateReason::kTooDeep:
      return "nested too deep, not entered";
    case TUpdateReason::kTimeShiftConflict:
      return "kept: the files differ and, with the disk's times shifted, neither reads newer";
    case TUpdateReason::kTrash:
      return std::string("not replaced, its version could not go to the trash: ") +
             std::strerror(f.Error);
  }
  return {};
}

}  // namespace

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
  tarvel::TUpdateNotes notes;
  const auto printFailures = [&failures, &notes] {
    for (const tarvel::TUpdateFailure& f : failures) {
      std::printf("failed: %s: %s\n", f.Name.c_str(), FailureText(f).c_str());
    }
    for (const tarvel::TKeptVersion& k : notes.Trashed) {
      std::printf("previous version in the trash: %s: %s\n", k.Name.c_str(), k.TrashPath.c_str());
    }
    for (const std::string& name : notes.TargetNewer) {
      std::printf("kept, the target's is newer: %s\n", name.c_str());
    }
    if (const tarvel::TTimeShiftNote& shift = notes.TimeShift; shift.DiskAhead != 0) {
      std::printf(
          "disk times shifted: %+lld min; read as unchanged: %d; against the times as "
          "they read: %d; conflicts: %d\n",
          static_cast<long long>(shift.DiskAhead / 60), shift.Unchanged, shift.Turned,
          shift.Conflicts);
    }
  };
  try {
    const tarvel::TTimeEnv env = tarvel::TTimeEnv::FromUserLocale();
    const bool ok = tarvel::UpdateDirPair(tarvel::TDirInfo(source, target, subDirs), env, &failures,
                                          nullptr, &notes);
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
