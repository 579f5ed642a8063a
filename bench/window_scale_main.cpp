// The window at scale, on Qt's offscreen platform; every step runs in the real main window and
// is timed around its handler:
//   window-scale make-pairs DIR PAIRS   PAIRS up-to-date stamped pairs and a settings file
//   window-scale rescan DIR [RUNS]      start-up, then BReScanClick RUNS times (default 5)
//   window-scale make-files DIR FILES   one pair: FILES small files in DIR/src, DIR/dst empty
//   window-scale make-pair DIR SRC DST  one pair: SRC stamped newer than DST (both made)
//   window-scale update DIR             start-up, BReScanClick, then BRefreshAllClick
// The settings file lives in DIR. "update" also prints, from the status bar's paints, how long
// the update went on after its figures last moved (the flush, mostly) and the longest time the
// bar went without a paint. Run "update" twice: first a fresh copy, then, the target now
// being the newer side, an update that finds everything up to date.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QListWidget>

#include "bench/bench_env.h"
#include "platform/date_time.h"
#include "settings/settings_file.h"
#include "sync/profile.h"
#include "sync/stamp.h"
#include "tests/support/option_view.h"
#include "ui/main_form.h"
#include "ui/printing_dialogs.h"

namespace {

using namespace tarvel;
using Clock = std::chrono::steady_clock;

// Far in the past, so that a stamp written now is always the newer one.
constexpr TDateTime kOlder = 40000.5;  // 2009
constexpr TDateTime kNewer = 40001.5;

void WriteProfile(const std::string& dir, TProfile profile) {
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
  TProfileList profiles;
  std::string name = profile.Name;
  auto owned = std::make_unique<TProfile>(std::move(profile));
  const TProfile* current = owned.get();
  profiles.Add(std::move(name), std::move(owned));
  SaveSettings(profiles, current, test::OptionView(false));
}

void MakePairs(const std::string& dir, int pairs) {
  TProfile profile("Scale");
  for (int i = 0; i < pairs; ++i) {
    const std::string rd = dir + "/usb/" + std::to_string(i);
    const std::string hd = dir + "/home/" + std::to_string(i);
    std::filesystem::create_directories(rd);
    std::filesystem::create_directories(hd);
    StampDirectory(TDirInfo(hd, rd), bench::RussianEnvAt(kOlder));
    StampDirectory(TDirInfo(rd, hd), bench::RussianEnvAt(kNewer));
    profile.RDDirs.push_back(rd);
    profile.HDDirs.push_back(hd);
  }
  WriteProfile(dir, std::move(profile));
}

// One pair, `src` stamped newer than `dst`, the only one of the profile in DIR's settings file.
void MakePair(const std::string& dir, const std::string& src, const std::string& dst) {
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(dst);
  StampDirectory(TDirInfo(dst, src), bench::RussianEnvAt(kNewer));
  StampDirectory(TDirInfo(src, dst), bench::RussianEnvAt(kOlder));
  TProfile profile("Scale");
  profile.RDDirs.push_back(src);
  profile.HDDirs.push_back(dst);
  WriteProfile(dir, std::move(profile));
}

void MakeFiles(const std::string& dir, int files) {
  const std::string src = dir + "/src";
  std::filesystem::create_directories(src);
  std::string body(100, 'x');
  const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%07d.txt", i);
    const std::string path = src + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::snprintf(body.data(), body.size(), "%d", i);
    if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size()) ||
        ::futimens(fd, times) != 0 || ::close(fd) != 0) {
      throw std::runtime_error("cannot write " + path);
    }
  }
  MakePair(dir, src, dir + "/dst");
}

// The status bar's paints: when, and what they showed.
class TPaintLog final : public QObject {
  Q_OBJECT

 public:
  struct TPaint {
    Clock::time_point At;
    QString Text;
  };
  std::vector<TPaint> Paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      Paints.push_back({Clock::now(), static_cast<QLabel*>(watched)->text()});
    }
    return false;
  }
};

double Millis(const std::function<void()>& step) {
  const Clock::time_point start = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TWindow {
  TPrintingDialogs Dialogs;
  TMainForm Form;
  QListWidget* List;
  double ShowMs;

  explicit TWindow(const std::string& dir) : Form(Dialogs, bench::RussianEnv()) {
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
    List = Form.findChild<QListWidget*>(QStringLiteral("CLBChanged"));
    ShowMs = Millis([this] { Form.show(); });  // FormShow: the settings load
  }
};

int Rescan(const std::string& dir, int runs) {
  TWindow w(dir);
  const int pairs =
      w.Form.GetCurrentProfile() ? static_cast<int>(w.Form.GetCurrentProfile()->RDDirs.size()) : 0;
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) ms.push_back(Millis([&] { w.Form.BReScanClick(); }));
  std::sort(ms.begin(), ms.end());
  std::printf("pairs: %d\nstart-up ms: %.1f\nrescan ms: %.1f (median of %d, min %.1f, max %.1f)\n",
              pairs, w.ShowMs, ms[ms.size() / 2], runs, ms.front(), ms.back());
  const bool ok = w.Dialogs.Shown == 0 && w.List->count() == pairs;
  if (!ok) std::fprintf(stderr, "listed %d entries of %d pairs\n", w.List->count(), pairs);
  return ok ? 0 : 1;
}

int Update(const std::string& dir) {
  TWindow w(dir);
  const double scanMs = Millis([&] { w.Form.BReScanClick(); });
  const QString source = w.List->count() == 1 ? w.List->item(0)->text() : QString();
  TPaintLog log;
  auto* panel = w.Form.findChild<QLabel*>(QStringLiteral("SBPanel"));
  if (panel != nullptr) panel->installEventFilter(&log);
  const Clock::time_point start = Clock::now();
  const double updateMs = Millis([&] { w.Form.BRefreshAllClick(); });
  const Clock::time_point end = Clock::now();
  if (panel != nullptr) panel->removeEventFilter(&log);
  std::printf("source: %s\nstart-up ms: %.1f\nscan ms: %.1f\nupdate ms: %.1f\n",
              source.toUtf8().constData(), w.ShowMs, scanMs, updateMs);
  // The figures are the text between ": " and any estimate of the time left.
  const auto figures = [](const QString& text) {
    const qsizetype from = text.indexOf(QStringLiteral(": файлов"));
    if (from < 0) return QString();
    return text.mid(from).section(QStringLiteral(", осталось"), 0, 0);
  };
  Clock::time_point lastStep = start;
  QString lastFigures;
  double gapMs = 0;
  Clock::time_point previous = start;
  for (const TPaintLog::TPaint& p : log.Paints) {
    gapMs = std::max(gapMs, std::chrono::duration<double, std::milli>(p.At - previous).count());
    previous = p.At;
    const QString f = figures(p.Text);
    if (!f.isEmpty() && f != lastFigures) {
      lastFigures = f;
      lastStep = p.At;
    }
  }
  gapMs = std::max(gapMs, std::chrono::duration<double, std::milli>(end - previous).count());
  std::printf("paints: %zu\nlast progress step to end ms: %.1f\nlargest repaint gap ms: %.1f\n",
              log.Paints.size(), std::chrono::duration<double, std::milli>(end - lastStep).count(),
              gapMs);
  const bool ok = w.Dialogs.Shown == 0 && !source.isEmpty() && w.List->count() == 0;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: window-scale make-pairs DIR PAIRS | rescan DIR [RUNS] | make-files DIR FILES | "
      "make-pair DIR SRC DST | update DIR\n";
  if (argc < 3) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  const std::string what = argv[1];
  const std::string dir = std::filesystem::absolute(argv[2]).string();
  const int n = argc > 3 ? std::atoi(argv[3]) : 0;
  try {
    if (what == "make-pairs" && n > 0) {
      MakePairs(dir, n);
      return 0;
    }
    if (what == "make-pair" && argc == 5) {
      MakePair(dir, std::filesystem::absolute(argv[3]).string(),
               std::filesystem::absolute(argv[4]).string());
      return 0;
    }
    if (what == "make-files" && n > 0) {
      MakeFiles(dir, n);
      return 0;
    }
    if (what != "rescan" && what != "update") {
      std::fputs(usage.c_str(), stderr);
      return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return what == "rescan" ? Rescan(dir, n > 0 ? n : 5) : Update(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}

#include "window_scale_main.moc"
