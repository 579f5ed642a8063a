// The "Main" page's view of one pending pair's files, and the report after an update.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QListWidget>
#include <QMenu>

#include "sync/pair_preview.h"
#include "ui/background_work.h"
#include "ui/error_report.h"
#include "ui/file_texts.h"
#include "ui/main_form.h"
#include "ui/update_report.h"
#include "ui_Main.h"

namespace tarvel {

// The double click hands on the row's number rather than the item's pointer: ShowPendingFiles
// looks the item up again and does nothing if that row is gone.
void TMainForm::ConnectPendingFiles() {
  connect(ui_->CLBChanged, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    const int row = ui_->CLBChanged->row(item);
    RunAlone([this, row] { ShowPendingFiles(row); });
  });
  ui_->CLBChanged->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui_->CLBChanged, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { RunAlone([this, pos] { CLBChangedContextPopup(pos); }); });
}

void TMainForm::CLBChangedContextPopup(const QPoint& pos) {
  // The entry pointed at, not the current one: the current entry may be anywhere.
  const QListWidgetItem* item = ui_->CLBChanged->itemAt(pos);
  if (item == nullptr) return;
  const int row = ui_->CLBChanged->row(item);
  QMenu menu(ui_->CLBChanged);
  QAction* showFiles = menu.addAction(QStringLiteral("Показать файлы…"));
  showFiles->setObjectName(QStringLiteral("AShowFiles"));
  if (menu.exec(ui_->CLBChanged->viewport()->mapToGlobal(pos)) == showFiles) ShowPendingFiles(row);
}

void TMainForm::ShowPendingFiles(int row) {
  const QListWidgetItem* item = ui_->CLBChanged->item(row);
  if (item == nullptr) return;
  // The shared pointer is held here, so the pair's description lives through the whole reading.
  const std::shared_ptr<const TDirInfo> info = PendingInfo(*item);
  if (info == nullptr) return;
  // These are declared outside the block because the reading works on them by reference and the
  // preview is used after the block ends.
  std::atomic<bool> stop{false};
  std::shared_ptr<const TPairPreview> preview;
  bool closeRequested = false;
  {
    // A tree on a slow disk takes a while to read: the window paints meanwhile, and Escape or
    // a close request ends the reading with nothing shown.
    const TInputBlock noInput(*this, *ui_->centralwidget, stop);
    SetStatusText(QStringLiteral("Чтение списков файлов..."));
    // The destructor clears the status on every way out of the block, an exception included, and
    // it runs before noInput is released.
    struct ClearStatus {
      TMainForm* form;
      ~ClearStatus() { form->ClearStatusText(); }
    } clearStatus{this};
    TBesideWindow beside;
    beside.Run([&] {
      preview = std::make_shared<const TPairPreview>(PreviewDirPair(*info, env_, &stop));
    });
    // The request has to be fetched while noInput still exists, but it is acted on after the
    // block, when input is no longer held back.
    closeRequested = noInput.CloseRequested();
  }
  if (closeRequested) {
    close();
    return;
  }
  // A stopped reading holds only part of the files, so its totals would mislead.
  if (preview->Stopped) return;
  TExcludeHandler exclude;
  // With no profile the handler stays empty and the dialog offers no menu. The handler keeps no
  // profile pointer: each call finds the profile again.
  if (PendingProfile() != nullptr) {
    exclude = [this](const std::string& pattern) { return ExcludeFromPendingProfile(pattern); };
  }
  dialogs_.ShowPairPreview(std::move(preview), env_.Format, exclude);
}

// Called while the preview dialog is open. Every outcome, a failure to save included, comes back
// as a sentence for the dialog's label.
QString TMainForm::ExcludeFromPendingProfile(const std::string& pattern) {
  TProfile* profile = PendingProfile();
  if (profile == nullptr) {
    return QStringLiteral("Профиля этой пары больше нет: исключение не добавлено.");
  }
  const QString name = QString::fromStdString(profile->Name);
  std::vector<std::string>& lines = profile->Exclusions;
  // Patterns are compared letter for letter, so another spelling of the same rule counts as new.
  if (std::find(lines.begin(), lines.end(), pattern) != lines.end()) {
    return QStringLiteral("%1 уже в исключениях профиля «%2».").arg(QuotedLine(pattern), name);
  }
  // Added before saving so that the save can include it, and at the end so that pop_back takes off
  // exactly this line if the save throws.
  lines.push_back(pattern);
  try {
    SaveSettings();
  } catch (...) {
    // Not kept unless saved: the user was told it is saved at once.
    lines.pop_back();
    return QStringLiteral("Исключение не добавлено: %1")
        .arg(QString::fromStdString(ErrorMessage(std::current_exception())));
  }
  // Reached only after a successful save, so the pending list is not refreshed for a pattern that
  // was taken back.
  RefreshPendingExclusions();
  return QStringLiteral(
             "%1 добавлен в исключения профиля «%2» и сохранён; обновление пары его не "
             "коснётся.")
      .arg(QuotedLine(pattern), name);
}

void TMainForm::ShowUpdateReport(const TUpdateReport& report) {
  // An empty text means there is nothing to tell, and no box opens even if Failed is set.
  if (report.Text.isEmpty()) return;
  if (report.Failed) {
    dialogs_.ShowErrorDetails(report.Text, report.Details);
  } else {
    dialogs_.ShowNotice(report.Text, report.Details);
  }
}

}  // namespace tarvel
