// The "Main" page: the pending updates of the last scan and the actions on them.
#include <exception>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QListWidget>

#include "sync/pair_update.h"
#include "sync/scan.h"
#include "ui/main_form.h"
#include "ui/update_report.h"
#include "ui_Main.h"

namespace tarvel {

namespace {

const QString kUpdating = QStringLiteral("Обновление файлов...");

// While an update runs the window repaints but takes no input: clicks, keys and close requests
// that arrive meanwhile are dropped rather than kept for later, as a disabled window would,
// without greying the window out.
class TInputBlock : public QObject {
 public:
  TInputBlock() {
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TInputBlock() override {
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
  }
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
        return true;
      case QEvent::Close:
        // A close event not delivered still counts as accepted; refuse it outright.
        if (watched->isWidgetType()) {
          event->ignore();
          return true;
        }
        return false;
      default:
        return false;
    }
  }
};

// Shows how far an update has got in the status bar. The figures change with every file, but
// painting them and letting the window repaint costs far more than a small file's copy, so
// that happens at most every tenth of a second, and at once for each new entry.
class TUpdateProgress : public IUpdateObserver {
 public:
  TUpdateProgress(TMainForm& form, int entries) : form_(form), entries_(entries) {}

  void StartEntry() {
    ++entry_;
    Show(UpdateProgressText(kUpdating, entry_, entries_));
  }

  void Planned(int files, int64_t bytes) override {
    files_ = files;
    bytes_ = bytes;
    filesDone_ = 0;
    bytesDone_ = 0;
    Show(Figures());
  }

  void FileDone(int64_t bytes) override {
    ++filesDone_;
    bytesDone_ += bytes;
    // The last file always shows: the flush that follows it can take a while on a slow disk.
    if (filesDone_ == files_ || shown_.elapsed() >= 100) Show(Figures());
  }

 private:
  QString Figures() const {
    return UpdateProgressText(kUpdating, entry_, entries_, filesDone_, files_, bytesDone_, bytes_);
  }

  void Show(const QString& text) {
    form_.SetStatusText(text);
    QCoreApplication::processEvents();
    shown_.start();
  }

  TMainForm& form_;
  const int entries_;
  int entry_ = 0;
  int files_ = 0;
  int filesDone_ = 0;
  int64_t bytes_ = 0;
  int64_t bytesDone_ = 0;
  QElapsedTimer shown_;
};

}  // namespace

void TMainForm::ConnectMainPage() {
  ConnectClick(ui_->BReScan, &TMainForm::BReScanClick);
  ConnectClick(ui_->BRefreshAll, &TMainForm::BRefreshAllClick);
  ConnectClick(ui_->BRefreshSelected, &TMainForm::BRefreshSelectedClick);
  ConnectPendingFiles();
}

void TMainForm::ReplacePendingList(TPendingList list) {
  ui_->CLBChanged->clear();
  for (const auto& entry : list) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.Text), ui_->CLBChanged);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  changed_ = std::move(list);
}

void TMainForm::BReScanClick() {
  SetStatusText(QStringLiteral("Сканирование..."));
  // A failed scan must not leave "Сканирование..." behind as if it were still running.
  struct ClearStatus {
    TMainForm* form;
    ~ClearStatus() { form->ClearStatusText(); }
  } clearStatus{this};
  // Without a current profile there is nothing to scan, and so nothing pending.
  ReplacePendingList(CurrentProfile != nullptr ? ScanProfile(*CurrentProfile, env_, errorBox_)
                                               : TPendingList());
}

void TMainForm::BRefreshAllClick() {
  ApplyPendingUpdates(false);
}

void TMainForm::BRefreshSelectedClick() {
  ApplyPendingUpdates(true);
}

std::unique_ptr<TDirInfo> TMainForm::TakePending(int row) {
  std::unique_ptr<TDirInfo> info = changed_.Extract(row);
  delete ui_->CLBChanged->takeItem(row);
  return info;
}

void TMainForm::ApplyPendingUpdates(bool tickedOnly) {
  SetStatusText(kUpdating);
  // One walk over the entries as they stood at the start. The k-th of them now stands at k less
  // the number taken off so far; without tickedOnly that is always the first row.
  const int count = changed_.Count();
  const auto ticked = [this](int row) {
    return ui_->CLBChanged->item(row)->checkState() == Qt::Checked;
  };
  int toApply = count;
  if (tickedOnly) {
    toApply = 0;
    for (int row = 0; row < count; ++row) toApply += ticked(row) ? 1 : 0;
  }

  std::vector<TTargetOutcome> outcomes;
  std::exception_ptr error;
  {
    const TInputBlock noInput;
    TUpdateProgress progress(*this, toApply);
    int taken = 0;
    try {
      for (int k = 0; k < count; ++k) {
        const int row = k - taken;
        if (tickedOnly && !ticked(row)) continue;
        // Off the list before it is applied: an error below ends the action with this entry
        // gone and every later one still listed with its mark.
        const std::unique_ptr<TDirInfo> info = TakePending(row);
        ++taken;
        progress.StartEntry();
        TTargetOutcome target{info->TargetDir, {}, {}};
        try {
          UpdateDirPair(*info, env_, &target.Failures, &progress, &target.Notes);
        } catch (...) {
          if (!target.Empty()) outcomes.push_back(std::move(target));
          throw;
        }
        if (!target.Empty()) outcomes.push_back(std::move(target));
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  ClearStatusText();
  // The box needs the input back; the error, if any, goes on to the default error box after it.
  ShowUpdateReport(MakeUpdateReport(outcomes));
  if (error) std::rethrow_exception(error);
}

}  // namespace tarvel
