#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>

#include "platform/date_time.h"
#include "ui/qt_user_dialogs.h"

// What the screenshot program's scenes share.
namespace tarvel::shot {

// File times far apart, so that which file is newer never depends on the machine.
inline constexpr time_t kOlder = 1700000000;  // November 2023
inline constexpr time_t kNewer = 1710000000;  // March 2024

// Russian date formats and a clock that stands at `now`.
TTimeEnv FixedEnv(TDateTime now);

// Writes `size` bytes to `path`, making its directories, with the given time and bits.
bool Put(const std::string& path, size_t size, time_t mtime, mode_t mode = 0644);

// Makes both directories of a pair last changed on the removable disk.
void MakePair(const std::string& rd, const std::string& hd);

// Writes `pixmap` to dir/name and prints the path; false, with a message, when it cannot.
bool Save(const QPixmap& pixmap, const QString& dir, const char* name);

// A scratch directory the pictured window runs in: it is the current directory (where the
// window keeps its settings file) and the data directory (where replaced edits go to the
// trash) until Leave, or the object's end, gives both back.
class TScratch {
 public:
  TScratch();
  ~TScratch();
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  // Empty when the directory could not be made or entered, with a message printed.
  const std::string& Path() const { return path_; }
  // False when the previous current directory cannot be entered again.
  bool Leave();

 private:
  QTemporaryDir dir_;
  std::string path_;
  std::string oldDir_;
  QByteArray oldData_;
  bool hadData_ = false;
  bool entered_ = false;
};

// The real boxes: the update's report and the preview are photographed into `out` and closed,
// anything else is unexpected.
class TDialogs : public TQtUserDialogs {
 public:
  // The report goes into `out`/`reportName`, the preview into `out`/`previewName`.
  TDialogs(QString out, const char* reportName, const char* previewName);

  void ShowErrorDetails(const QString& text, const QString& details) override;
  void ShowPairPreview(std::shared_ptr<const TPairPreview> preview, const TFormatSettings& format,
                       const TExcludeHandler& exclude) override;
  // Photographed into `out`/exclusions.png and closed, the list as it was.
  bool EditExclusions(const QString& profileName, std::vector<std::string>& lines) override;
  void ShowNotice(const QString& text, const QString&) override { Unexpected(text); }
  void ShowError(const QString& text) override { Unexpected(text); }
  void ShowDefaultErrorBox(const QString&, const QString& text) override { Unexpected(text); }
  bool Confirm(const QString&, const QString& text) override;

  bool ReportSaved = false;
  bool PreviewSaved = false;
  bool ExclusionsSaved = false;
  bool Failed = false;

 private:
  void Unexpected(const QString& text);

  QString out_;
  const char* reportName_;
  const char* previewName_;
};

}  // namespace tarvel::shot
