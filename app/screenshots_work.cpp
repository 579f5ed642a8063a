#include "app/screenshots_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/date_time.h"
#include "platform/paths.h"
#include "sync/stamp.h"
#include "ui/main_form.h"
#include "ui/qt_user_dialogs.h"

namespace tarvel {

namespace {

constexpr time_t kOlder = 1700000000;
constexpr time_t kNewer = 1710000000;
// Enough files that copying them takes several of the window's progress steps.
constexpr int kManyFiles = 2000;

TTimeEnv FixedEnv(TDateTime now) {
  TFormatSettings format;
  format.ShortDateFormat = "dd/MM/yyyy";
  format.DateSeparator = ".";
  return TTimeEnv{format, [now] { return now; }};
}

bool Put(const std::string& path, size_t size, time_t mtime, mode_t mode = 0644) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << std::string(size, 'x');
    if (!file) return false;
  }
  const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
  return chmod(path.c_str(), mode) == 0 && utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

// A pair last changed on the removable disk.
void MakePair(const std::string& rd, const std::string& hd) {
  std::filesystem::create_directories(rd);
  std::filesystem::create_directories(hd);
  StampDirectory(TDirInfo(rd, hd), FixedEnv(46000.5));
  StampDirectory(TDirInfo(hd, rd), FixedEnv(46001.5));
}

bool Save(const QPixmap& pixmap, const QString& dir, const char* name) {
  const QString path = QDir(dir).filePath(QString::fromUtf8(name));
  if (pixmap.isNull() || !pixmap.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
    return false;
  }
  std::printf("%s\n", path.toUtf8().constData());
  return true;
}

// The real boxes; the failure box is photographed and closed, anything else is unexpected.
class TShotDialogs : public TQtUserDialogs {
 public:
  explicit TShotDialogs(QString out) : out_(std::move(out)) {}

  void ShowErrorDetails(const QString& text, const QString& details) override {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      timer->stop();
      timer->deleteLater();
      FailureSaved = Save(box->grab(), out_, "update-failure.png");
      box->close();
    });
    timer->start(10);
    TQtUserDialogs::ShowErrorDetails(text, details);
  }
  void ShowError(const QString& text) override { Unexpected(text); }
  void ShowDefaultErrorBox(const QString&, const QString& text) override { Unexpected(text); }
  bool Confirm(const QString&, const QString& text) override {
    Unexpected(text);
    return false;
  }

  bool FailureSaved = false;
  bool Failed = false;

 private:
  void Unexpected(const QString& text) {
    std::fprintf(stderr, "unexpected box: %s\n", text.toUtf8().constData());
    Failed = true;
  }
  QString out_;
};

}  // namespace

bool SaveWorkScreenshots(const QString& out) {
  const std::string oldDir = CurrentDirectory();
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/tarvel-XXXXXX"));
  if (!scratch.isValid() || chdir(QFile::encodeName(scratch.path()).constData()) != 0) {
    std::fprintf(stderr, "cannot prepare the scratch directory\n");
    return false;
  }
  const std::string base = QFile::encodeName(scratch.path()).toStdString();
  TShotDialogs dialogs(out);
  bool ok = true;
  {
    TMainForm setup(dialogs, FixedEnv(46002));
    TProfileList profiles;
    auto profile = std::make_unique<TProfile>("Работа");
    for (const char* dir : {"Отчёт", "Сайт", "Документы"}) {
      profile->RDDirs.push_back(base + "/media/FLASH/" + dir);
      profile->HDDirs.push_back(base + "/home/user/" + dir);
      MakePair(profile->RDDirs.back(), profile->HDDirs.back());
    }
    // A few files, then enough of them that the update is seen under way, then files the
    // computer side holds read-only, so they cannot be replaced.
    for (int i = 0; i < 5; ++i) {
      ok = Put(profile->RDDirs[0] + "/глава" + std::to_string(i + 1) + ".odt", 20000, kNewer) && ok;
    }
    for (int i = 0; i < kManyFiles; ++i) {
      ok = Put(profile->RDDirs[1] + "/img" + std::to_string(10000 + i) + ".png", 16384, kNewer) &&
           ok;
    }
    for (int i = 0; i < 15; ++i) {
      const std::string name = "/смета-" + std::to_string(i + 1) + ".ods";
      ok = Put(profile->RDDirs[2] + name, 3000, kNewer) && ok;
      ok = Put(profile->HDDirs[2] + name, 2000, kOlder, 0444) && ok;
    }
    profiles.Add("Работа", std::move(profile));
    profiles.Add("Дом", std::make_unique<TProfile>("Дом"));
    setup.SetProfiles(std::move(profiles), 0);
    setup.SetOnRunScan(true);
    setup.SaveSettings();
  }

  TMainForm MainForm(dialogs, FixedEnv(46002));
  dialogs.SetOwner(&MainForm);
  MainForm.show();  // loads the settings and scans
  auto* list = MainForm.findChild<QListWidget*>(QStringLiteral("CLBChanged"));
  if (list->count() > 1) list->item(1)->setCheckState(Qt::Checked);
  ok = Save(MainForm.grab(), out, "main-pending.png") && ok;

  // The update lets the window repaint as it goes; catch it on the second pair, best with
  // part of its files done, else with all done (the flush), else with the pair just planned.
  QPixmap progress;
  int caught = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
    const QString status = MainForm.StatusText();
    if (!status.contains(QStringLiteral("Директория 2 из 3: "))) return;
    const int rank = status.contains(QStringLiteral("файлов 0 из"))                       ? 1
                     : status.contains(QStringLiteral("файлов %1 из %1").arg(kManyFiles)) ? 2
                                                                                          : 3;
    if (rank > caught) {
      caught = rank;
      progress = MainForm.grab();
    }
  });
  watch.start(0);
  MainForm.findChild<QPushButton*>(QStringLiteral("BRefreshAll"))->click();
  watch.stop();
  ok = Save(progress, out, "update-progress.png") && ok;
  if (!dialogs.FailureSaved) {
    std::fprintf(stderr, "the failure box did not come up\n");
    ok = false;
  }

  MainForm.SelectPage(QStringLiteral("Options"));
  ok = Save(MainForm.grab(), out, "options-profile.png") && ok;
  MainForm.hide();

  if (chdir(oldDir.c_str()) != 0) ok = false;
  return ok && !dialogs.Failed;
}

}  // namespace tarvel
