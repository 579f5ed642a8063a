// time-shift-bench [DIR] [FILES] [ROUNDS]: the update of an up-to-date pair of FILES files (64 B,
// default 10,000) whose target reads 3 h ahead, as a FAT stick written under another offset
// from UTC, against the same pair unshifted. The shift shows through the target's stamp, whose
// file time reads 3 h after its "CopyTime", so the pairs can live on any file system. Prints
// the median time of each over ROUNDS alternating rounds (default 9) and their ratio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_env.h"
#include "platform/date_time.h"
#include "sync/pair_update.h"
#include "sync/stamp.h"
#include "sync/time_shift.h"

namespace {

using tarvel::TDateTime;
using tarvel::TTimeEnv;

constexpr int64_t kShift = int64_t{3} * 3600;
constexpr time_t kBase = 1600000000;

bool MakeDir(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool Put(const std::string& path, int i, time_t mtime) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char data[64];
  std::snprintf(data, sizeof data, "%063d", i);
  const bool written = write(fd, data, 64) == 64;
  close(fd);
  const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
  return written && utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

struct TPair {
  std::string Source, Target;
  TTimeEnv Env;  // the target's stamps are written with its clock
};

bool MakePair(const TPair& pair, int files, int64_t ahead) {
  if (!MakeDir(pair.Source) || !MakeDir(pair.Target)) return false;
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "/f%06d.txt", i);
    if (!Put(pair.Source + name, i, kBase + time_t{2} * i) ||
        !Put(pair.Target + name, i, kBase + time_t{2} * i + ahead)) {
      return false;
    }
  }
  tarvel::StampDirectory(tarvel::TDirInfo("/elsewhere", pair.Source), tarvel::bench::RussianEnv());
  tarvel::StampDirectory(tarvel::TDirInfo(pair.Source, pair.Target), pair.Env);
  return true;
}

// Seconds for one update; false in `ok` when it copied anything or missed the shift.
double Run(const TPair& pair, int64_t ahead, bool& ok) {
  tarvel::TUpdateNotes notes;
  std::vector<tarvel::TUpdateFailure> failures;
  const auto start = std::chrono::steady_clock::now();
  const bool result = tarvel::UpdateDirPair(tarvel::TDirInfo(pair.Source, pair.Target), pair.Env,
                                            &failures, nullptr, &notes);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  ok = ok && result && failures.empty() && notes.TargetNewer.empty() && notes.Trashed.empty() &&
       notes.TimeShift.DiskAhead == ahead;
  return took.count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "build/bench-data/time-shift";
  const int files = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 9);
  TTimeEnv shiftedEnv = tarvel::bench::RussianEnv();
  // The stamp's text written 3 h before its file's time reads: the disk reads 3 h ahead.
  shiftedEnv.Now = [] { return tarvel::NowLocal() - static_cast<double>(kShift) / 86400; };
  const TPair plain{dir + "/plain-src", dir + "/plain-tgt", tarvel::bench::RussianEnv()};
  const TPair shifted{dir + "/shifted-src", dir + "/shifted-tgt", shiftedEnv};
  if (!MakeDir(dir) || !MakePair(plain, files, 0) || !MakePair(shifted, files, kShift)) {
    std::fprintf(stderr, "error: cannot make the pairs under %s\n", dir.c_str());
    return 1;
  }
  bool plainOk = true;
  bool shiftedOk = true;
  Run(plain, 0, plainOk);  // warm-up
  Run(shifted, kShift, shiftedOk);
  std::vector<double> plainTimes, shiftedTimes, ratios;
  for (int r = 0; r < rounds; ++r) {
    plainTimes.push_back(Run(plain, 0, plainOk));
    shiftedTimes.push_back(Run(shifted, kShift, shiftedOk));
    ratios.push_back(shiftedTimes.back() / plainTimes.back());
  }
  // What an update pays where nothing can have moved: the look at both file systems and stamps.
  constexpr int kLooks = 200;
  const tarvel::TDirInfo plainInfo(plain.Source, plain.Target);
  const int sourceFd = open(plain.Source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int targetFd = open(plain.Target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto lookStart = std::chrono::steady_clock::now();
  for (int i = 0; i < kLooks; ++i) {
    const tarvel::TShiftFinder finder(tarvel::ReadPairStamps(plainInfo, plain.Env), targetFd,
                                      sourceFd);
  }
  const std::chrono::duration<double, std::micro> looks =
      std::chrono::steady_clock::now() - lookStart;
  close(sourceFd);
  close(targetFd);
  std::printf("files: %d, rounds: %d\n", files, rounds);
  std::printf("looking for a shift where none can be: %.0f us per update\n",
              looks.count() / kLooks);
  std::printf("unshifted up-to-date: %.4f s (median)%s\n", Median(plainTimes),
              plainOk ? "" : "  NOT UP TO DATE");
  std::printf("shifted +3 h up-to-date: %.4f s (median)%s\n", Median(shiftedTimes),
              shiftedOk ? "" : "  SHIFT MISSED OR FILES COPIED");
  std::printf("ratio shifted / unshifted: %.3f (min %.3f, max %.3f); goal <= 1.2: %s\n",
              Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()),
              Median(ratios) <= 1.2 ? "met" : "NOT met");
  return plainOk && shiftedOk ? 0 : 1;
}
