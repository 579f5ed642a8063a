// pair-preview-bench [--tree] DIR [FILES]: how long the preview of one pending pair takes on a
// directory of FILES files (default 100,000), on Qt's offscreen platform; with --tree, on a tree
// of FILES files in directories of 50 (a pair with subdirectories). Makes DIR/src and DIR/dst once
// (a quarter of the files new, a quarter older in the target, a quarter equal, an eighth newer
// in the target, an eighth edited on both sides; the source stamped), then prints the median of
// five runs of each step:
//   plan      PreviewDirPair: both listings (side by side), the plan, the rows in name order
//   of which  the rows alone (PlanDirPairUpdate and the sort) on listings already made (one
//             directory only)
//   window    the preview window made on that plan, shown and painted once
//   scroll    the view moved to its last row and painted again
// and the peak memory the process reached. Nothing is copied: the preview only reads.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QTableView>

#include "bench/bench_env.h"
#include "platform/date_time.h"
#include "platform/dir_search.h"
#include "sync/pair_preview.h"
#include "sync/profile.h"
#include "sync/stamp.h"
#include "ui/pair_preview_dialog.h"

namespace {

using namespace tarvel;
using Clock = std::chrono::steady_clock;

constexpr time_t kOld = 1600000000;      // 2020
constexpr time_t kStamped = 1640000000;  // the source's CopyTime, 2021-12-20
constexpr time_t kEdited = 1645000000;   // 2022, after it
constexpr time_t kNew = 1650000000;      // 2022, later still

bool Put(const std::string& path, time_t mtime) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char data[100] = {};
  const bool ok = write(fd, data, sizeof data) == static_cast<ssize_t>(sizeof data);
  close(fd);
  const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
  return ok && utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

// A tree puts its files in directories of this many, both sides having every directory.
constexpr int kFilesPerDir = 50;

bool MakeFiles(const std::string& dir, int files, bool tree) {
  const std::string src = dir + "/src";
  const std::string dst = dir + "/dst";
  const std::string done =
      dir + "/.complete-" + (tree ? std::string("tree-") : std::string()) + std::to_string(files);
  if (std::filesystem::exists(done)) return true;
  std::filesystem::remove_all(src);
  std::filesystem::remove_all(dst);
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(dst);
  for (int i = 0; i < files; ++i) {
    char name[32];
    if (tree) {
      std::snprintf(name, sizeof name, "/d-%04d", i / kFilesPerDir);
      if (i % kFilesPerDir == 0 && !(std::filesystem::create_directory(src + name) &&
                                     std::filesystem::create_directory(dst + name))) {
        return false;
      }
      std::snprintf(name, sizeof name, "/d-%04d/file-%06d.txt", i / kFilesPerDir, i);
    } else {
      std::snprintf(name, sizeof name, "/file-%06d.txt", i);
    }
    bool ok = true;
    switch (i % 8) {
      case 0:
      case 1:  // only the source has it
        ok = Put(src + name, kNew);
        break;
      case 2:
      case 3:  // older in the target
        ok = Put(src + name, kNew) && Put(dst + name, kOld);
        break;
      case 4:
      case 5:  // equal
        ok = Put(src + name, kOld) && Put(dst + name, kOld);
        break;
      case 6:  // newer in the target
        ok = Put(src + name, kOld) && Put(dst + name, kNew);
        break;
      case 7:  // edited on both sides
        ok = Put(src + name, kNew) && Put(dst + name, kEdited);
        break;
    }
    if (!ok) {
      std::fprintf(stderr, "cannot write %s\n", (src + name).c_str());
      return false;
    }
  }
  const double days = static_cast<double>(kStamped) / 86400.0;
  StampDirectory(TDirInfo("/elsewhere", src), bench::RussianEnvAt(kUnixEpochDayNumber + days));
  return Put(done, kNew);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool tree = argc > 1 && std::string_view(argv[1]) == "--tree";
  const int first = tree ? 2 : 1;
  if (argc - first < 1 || argc - first > 2) {
    std::fprintf(stderr, "usage: %s [--tree] DIR [FILES]\n", argv[0]);
    return 2;
  }
  // The tree's data is kept apart, so that both can be timed on one DIR.
  const std::string dir = std::string(argv[first]) + (tree ? "/tree" : "");
  const int files = argc - first == 2 ? std::atoi(argv[first + 1]) : 100000;
  if (files <= 0 || !MakeFiles(dir, files, tree)) return 1;

  const TTimeEnv env = bench::RussianEnv();
  const TDirInfo info(dir + "/src", dir + "/dst", tree);
  const TDirListing targetList = ListDirectory(info.TargetDir, "*.*");
  const TDirListing sourceList = ListDirectory(info.SourceDir, "*.*");
  sourceList.PrepareLookup();
  std::vector<double> plan, rowsOnly, window, scroll;
  size_t rows = 0;
  for (int run = 0; run < 5; ++run) {
    const Clock::time_point t0 = Clock::now();
    auto preview = std::make_shared<const TPairPreview>(PreviewDirPair(info, env));
    const Clock::time_point t1 = Clock::now();
    TPairPreviewDialog dialog(preview, env.Format);
    dialog.show();
    dialog.grab();
    const Clock::time_point t2 = Clock::now();
    dialog.Table()->scrollToBottom();
    dialog.grab();
    const Clock::time_point t3 = Clock::now();
    rows = preview->Rows.size();
    if (!tree) {
      const Clock::time_point r0 = Clock::now();
      const std::vector<TPreviewRow> again =
          PreviewRows(targetList, sourceList, TrustedCopyTime(info.SourceDir, env));
      rowsOnly.push_back(Ms(Clock::now() - r0));
      if (again.size() != rows) return 1;
    }
    plan.push_back(Ms(t1 - t0));
    window.push_back(Ms(t2 - t1));
    scroll.push_back(Ms(t3 - t2));
  }
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("files per side: %d source%s, %d rows shown\n", files,
              tree ? " in directories of 50" : "", static_cast<int>(rows));
  std::printf("plan    %8.1f ms (median of 5)\n", Median(plan));
  if (!tree) std::printf("  rows  %8.1f ms of it, the listings the rest\n", Median(rowsOnly));
  std::printf("window  %8.1f ms\n", Median(window));
  std::printf("scroll  %8.1f ms\n", Median(scroll));
  std::printf("peak memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
