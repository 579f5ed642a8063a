/*
 * Photographs an update of a directory pair with subdirectories, driving the real main window by
 * clicking its buttons. SaveSubDirScreenshots builds the pair in a scratch directory, saves a
 * one-profile settings file through a first window, then opens a second window that works from it.
 * Both windows get the same TShotDialogs, which photographs and closes the box listing the
 * update's failures and records any other box as unexpected. Its flags are read once the clicks
 * are done. The current directory belongs to the whole process, so it is changed first and put
 * back at the end.
 */
#include "app/screenshots_subdirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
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

// File times in Unix seconds, November 2023 and March 2024. Both lie before the pair's stamps, so
// neither side looks edited since the last update.
constexpr time_t kOlder = 1700000000;
constexpr time_t kNewer = 1710000000;

TTimeEnv FixedEnv(TDateTime now) {
  TFormatSettings format;
  format.ShortDateFormat = "dd/MM/yyyy";
  format.DateSeparator = ".";
  return TTimeEnv{format, [now] { return now; }};
}

bool Put(const std::string& path, time_t mtime, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << std::string(1000, 'x');
    if (!file) return false;
  }
  // Set only after the stream is closed, since a late flush would change the modification time
  // again. A mode of 0444 does not get in the way: the owner may set times on a read-only file.
  const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
  return chmod(path.c_str(), mode) == 0 && utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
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

// The real boxes; the update's box is photographed and closed, anything else is unexpected.
class TShotDialogs : public TQtUserDialogs {
 public:
  explicit TShotDialogs(QString out) : out_(std::move(out)) {}

  void ShowErrorDetails(const QString& text, const QString& details) override {
    // Started before the base call, which stays in the modal box until it is closed; the timer
    // fires from the box's own event loop. It tries every 10 ms until a modal window is up, stops
    // itself so that only one picture is taken, and closes the box, which lets the base call
    // return.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
      QWidget* box = QApplication::activeModalWidget();
      if (box == nullptr) return;
      timer->stop();
      // The timer is deleted later because its own slot is still running.
      timer->deleteLater();
      ReportSaved = Save(box->grab(), out_, "update-subdirs.png");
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

  bool ReportSaved = false;
  bool Failed = false;

 private:
  void Unexpected(const QString& text) {
    std::fprintf(stderr, "unexpected box: %s\n", text.toUtf8().constData());
    Failed = true;
  }
  QString out_;
};

}  // namespace

bool SaveSubDirScreenshots(const QString& out) {
  const std::string oldDir = CurrentDirectory();
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/tarvel-XXXXXX"));
  if (!scratch.isValid() || chdir(QFile::encodeName(scratch.path()).constData()) != 0) {
    std::fprintf(stderr, "cannot prepare the scratch directory\n");
    return false;
  }
  const std::string base = QFile::encodeName(scratch.path()).toStdString();
  const std::string rd = base + "/media/FLASH/Книга";
  const std::string hd = base + "/home/user/Книга";
  bool ok = true;
  std::filesystem::create_directories(rd);
  std::filesystem::create_directories(hd);
  StampDirectory(TDirInfo(rd, hd), FixedEnv(46000.5));
  StampDirectory(TDirInfo(hd, rd), FixedEnv(46001.5));
  // The tree on the disk is newer; the computer holds a few of its files read-only.
  for (const char* name :
       {"Глава 1/текст.odt", "Глава 1/Рисунки/схема.png", "Глава 1/Рисунки/фото.jpg",
        "Глава 2/текст.odt", "Приложения/таблица.ods", "Приложения/Данные/2024/март.csv",
        "обложка.png"}) {
    ok = Put(rd + "/" + name, kNewer) && ok;
  }
  // Two of the seven files are also on the computer, older and read-only. The update can add the
  // other five but cannot replace these two, and that brings up the box.
  for (const char* name : {"Глава 1/Рисунки/фото.jpg", "Приложения/Данные/2024/март.csv"}) {
    ok = Put(hd + "/" + name, kOlder, 0444) && ok;
  }

  TShotDialogs dialogs(out);
  {
    TMainForm setup(dialogs, FixedEnv(46002));
    auto profile = std::make_unique<TProfile>("Книги");
    profile->RDDirs.push_back(rd);
    profile->HDDirs.push_back(hd);
    TProfileList profiles;
    profiles.Add("Книги", std::move(profile));
    setup.SetProfiles(std::move(profiles), 0);
    setup.SetOnRunScan(false);
    setup.SaveSettings();
  }

  TMainForm MainForm(dialogs, FixedEnv(46002));
  dialogs.SetOwner(&MainForm);
  MainForm.show();
  MainForm.findChild<QPushButton*>(QStringLiteral("BOptionsShow"))->click();
  // click() toggles, so this counts on the option being off in the saved profile. Both read-only
  // files lie in subdirectories, so the update reaches them only with the option on.
  MainForm.findChild<QCheckBox*>(QStringLiteral("CBSubDirs"))->click();
  ok = Save(MainForm.grab(), out, "options-subdirs.png") && ok;
  MainForm.findChild<QPushButton*>(QStringLiteral("BOptOk"))->click();
  // The new option has to be accepted before this scan, and the scan has to come before the update
  // that uses its result.
  MainForm.findChild<QPushButton*>(QStringLiteral("BReScan"))->click();
  MainForm.findChild<QPushButton*>(QStringLiteral("BRefreshAll"))->click();
  if (!dialogs.ReportSaved) {
    std::fprintf(stderr, "the update's box did not come up\n");
    ok = false;
  }
  MainForm.hide();

  // Goes back before scratch is destroyed and its directory removed.
  if (chdir(oldDir.c_str()) != 0) ok = false;
  return ok && !dialogs.Failed;
}

}  // namespace tarvel
