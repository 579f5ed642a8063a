/*
 * Sets up and photographs scenes of the program's windows: pairs of directories with fixed sizes,
 * times and stamps, a scratch directory to run in, and dialogs that picture and close themselves.
 * The scratch object redirects process-wide state, the current directory and XDG_DATA_HOME, so two
 * of them should be left in reverse order of entry. Each pictured dialog first arms a timer and
 * then opens the real box, which the timer saves to a file and closes. Boxes nobody planned for
 * are only printed and remembered as a failure.
 */
#include "tools/screenshots_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "platform/paths.h"
#include "sync/stamp.h"

namespace tarvel::shot {

namespace {

// Photographs the next modal window once it is up, then closes it.
void ShootNextModal(const QString& out, const char* name, bool* saved) {
  // Has no parent and frees itself after the shot, so `saved` must stay valid until a modal window
  // has come up.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [out, name, saved, timer] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    // Stopped before the shot, so no further tick can picture the box twice; deleteLater, because
    // this lambda still runs on the timer's own signal.
    timer->stop();
    timer->deleteLater();
    *saved = Save(box->grab(), out, name);
    box->close();
  });
  timer->start(10);
}

}  // namespace

TTimeEnv FixedEnv(TDateTime now) {
  TFormatSettings format;
  format.ShortDateFormat = "dd/MM/yyyy";
  format.DateSeparator = ".";
  return TTimeEnv{format, [now] { return now; }};
}

bool Put(const std::string& path, size_t size, time_t mtime, mode_t mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << std::string(size, 'x');
    if (!file) return false;
  }
  // Set only once the stream above is closed, since its last buffered write would move the
  // modification time to now.
  const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
  return chmod(path.c_str(), mode) == 0 && utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

void MakePair(const std::string& rd, const std::string& hd) {
  std::filesystem::create_directories(rd);
  std::filesystem::create_directories(hd);
  StampDirectory(TDirInfo(rd, hd), FixedEnv(46000.5));
  // The second directory of TDirInfo gets the stamp, so `rd` ends up with the later one: 46001.5
  // against 46000.5.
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

TScratch::TScratch()
    : dir_(QDir::tempPath() + QStringLiteral("/tarvel-XXXXXX")), oldDir_(CurrentDirectory()) {
  // On failure `entered_` stays false, so Leave restores nothing and Path stays empty.
  if (!dir_.isValid() || chdir(QFile::encodeName(dir_.path()).constData()) != 0) {
    std::fprintf(stderr, "cannot prepare the scratch directory\n");
    return;
  }
  entered_ = true;
  path_ = QFile::encodeName(dir_.path()).toStdString();
  // The previous versions an update keeps go to a trash in here, not the user's.
  oldData_ = qgetenv("XDG_DATA_HOME");
  // Kept apart from the value, as qgetenv gives an empty array both for an unset variable and for
  // an empty one.
  hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/data")));
}

TScratch::~TScratch() {
  // Runs before `dir_` is destroyed, so the process is out of the directory when it is removed.
  Leave();
}

bool TScratch::Leave() {
  if (!entered_) return true;
  // Cleared first, so a second call, such as the destructor's after an explicit Leave, does
  // nothing and returns true.
  entered_ = false;
  if (hadData_) {
    qputenv("XDG_DATA_HOME", oldData_);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
  return chdir(oldDir_.c_str()) == 0;
}

TDialogs::TDialogs(QString out, const char* reportName, const char* previewName)
    : out_(std::move(out)), reportName_(reportName), previewName_(previewName) {}

void TDialogs::ShowErrorDetails(const QString& text, const QString& details) {
  ShootNextModal(out_, reportName_, &ReportSaved);
  TQtUserDialogs::ShowErrorDetails(text, details);
}

void TDialogs::ShowPairPreview(std::shared_ptr<const TPairPreview> preview,
                               const TFormatSettings& format, const TExcludeHandler& exclude) {
  ShootNextModal(out_, previewName_, &PreviewSaved);
  TQtUserDialogs::ShowPairPreview(std::move(preview), format, exclude);
}

bool TDialogs::EditExclusions(const QString& profileName, std::vector<std::string>& lines) {
  ShootNextModal(out_, "exclusions.png", &ExclusionsSaved);
  return TQtUserDialogs::EditExclusions(profileName, lines);
}

bool TDialogs::Confirm(const QString&, const QString& text) {
  Unexpected(text);
  return false;
}

void TDialogs::Unexpected(const QString& text) {
  std::fprintf(stderr, "unexpected box: %s\n", text.toUtf8().constData());
  Failed = true;
}

}  // namespace tarvel::shot
