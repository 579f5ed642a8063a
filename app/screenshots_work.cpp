#include "app/screenshots_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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
#include "sync/pair_preview.h"
#include "sync/stamp.h"
#include "ui/main_form.h"
#include "ui/qt_user_dialogs.h"

namespace tarvel {

namespace {

constexpr time_t kOlder = 1700000000;
constexpr time_t kNewer = 1710000000;
// After the pairs' stamps (December 2025): an edit made on both sides.
constexpr time_t kEdited = 1766000000;
constexpr time_t kEditedLater = 1766100000;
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

// Photographs the next modal window once it is up, then closes it.
void ShootNextModal(const QString& out, const char* name, bool* saved) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [out, name, saved, timer] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    timer->stop();
    timer->deleteLater();
    *saved = Save(box->grab(), out, name);
    box->close();
  });
  timer->start(10);
}

// The real boxes; the report and the preview are photographed and closed, anything else is
// unexpected.
class TShotDialogs : public TQtUserDialogs {
 public:
  explicit TShotDialogs(QString out) : out_(std::move(out)) {}

  void ShowErrorDetails(const QString& text, const QString& details) override {
    ShootNextModal(out_, "update-report.png", &FailureSaved);
    TQtUserDialogs::ShowErrorDetails(text, details);
  }
  void ShowPairPreview(std::shared_ptr<const TPairPreview> preview,
                       const TFormatSettings& format) override {
    ShootNextModal(out_, "update-preview.png", &PreviewSaved);
    TQtUserDialogs::ShowPairPreview(std::move(preview), format);
  }
  void ShowNotice(const QString& text, const QString&) override { Unexpected(text); }
  void ShowError(const QString& text) override { Unexpected(text); }
  void ShowDefaultErrorBox(const QString&, const QString& text) override { Unexpected(text); }
  bool Confirm(const QString&, const QString& text) override {
    Unexpected(text);
    return false;
  }

  bool FailureSaved = false;
  bool PreviewSaved = false;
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
  // The previous versions the update keeps go to a trash of the scratch directory, not the
  // user's.
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.path() + QStringLiteral("/data")));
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
    // Of those, one the computer holds as it was, one changed on both sides; and one the
    // computer changed later than the disk.
    ok = Put(profile->HDDirs[0] + "/глава1.odt", 18000, kOlder) && ok;
    ok = Put(profile->RDDirs[0] + "/глава2.odt", 21000, kEditedLater) && ok;
    ok = Put(profile->HDDirs[0] + "/глава2.odt", 19500, kEdited) && ok;
    ok = Put(profile->RDDirs[0] + "/план.txt", 900, kOlder) && ok;
    ok = Put(profile->HDDirs[0] + "/план.txt", 1200, kEdited) && ok;
    for (int i = 0; i < kManyFiles; ++i) {
      ok = Put(profile->RDDirs[1] + "/img" + std::to_string(10000 + i) + ".png", 16384, kNewer) &&
           ok;
    }
    for (int i = 0; i < 6; ++i) {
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

  // What the first pair's update would do, before it runs.
  MainForm.ShowPendingFiles(0);
  if (!dialogs.PreviewSaved) {
    std::fprintf(stderr, "the preview did not come up\n");
    ok = false;
  }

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
    std::fprintf(stderr, "the report did not come up\n");
    ok = false;
  }

  MainForm.SelectPage(QStringLiteral("Options"));
  ok = Save(MainForm.grab(), out, "options-profile.png") && ok;
  MainForm.hide();

  if (hadData) {
    qputenv("XDG_DATA_HOME", oldData);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
  if (chdir(oldDir.c_str()) != 0) ok = false;
  return ok && !dialogs.Failed;
}

}  // namespace tarvel
