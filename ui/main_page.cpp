// The "Main" page: the pending updates of the last scan and the actions on them.
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <QVariant>

#include "sync/pair_update.h"
#include "sync/scan.h"
#include "sync/update_run.h"
#include "ui/background_work.h"
#include "ui/error_report.h"
#include "ui/main_form.h"
#include "ui/update_rate.h"
#include "ui/update_report.h"
#include "ui_Main.h"

namespace tarvel {

namespace {

const QString kUpdating = QStringLiteral("Обновление файлов...");
const QString kFlushing = QStringLiteral("Запись на диск...");
const QString kStopped = QStringLiteral("Обновление остановлено");

// Where an entry of CLBChanged keeps its pending update; shared, since a QVariant is copied and
// a preview read beside the window keeps its own hold on the pair.
constexpr int kPendingRole = Qt::UserRole;

// The figures of one entry's update, written by the update on its thread and read by the
// window's thread, which shows them.
class TUpdateFigures : public IUpdateObserver {
 public:
  // `planned` runs on the update's thread as soon as the plan is known.
  TUpdateFigures(const std::atomic<bool>& stop, std::function<void()> planned)
      : stop_(stop), planned_(std::move(planned)) {}

  void Planned(int files, int64_t bytes) override {
    files_ = files;
    bytes_ = bytes;
    planned_();
  }
  void FileDone(int64_t bytes) override {
    completed_ += bytes;
    bytesDone_ = completed_;
    ++filesDone_;
  }
  void Progress(int64_t bytes) override { bytesDone_ += bytes; }
  void Flushing() override { flushing_ = true; }
  bool StopRequested() override {
    if (!stop_) return false;
    stopped_ = true;
    return true;
  }

  int Files() const { return files_; }
  int FilesDone() const { return filesDone_; }
  int64_t Bytes() const { return bytes_; }
  // Never past the total, even where a copy had to start over.
  int64_t BytesDone() const { return std::min<int64_t>(bytesDone_, bytes_); }
  bool IsFlushing() const { return flushing_; }
  // The update heard the stop, and so stopped.
  bool Stopped() const { return stopped_; }

 private:
  const std::atomic<bool>& stop_;
  std::function<void()> planned_;
  int64_t completed_ = 0;  // the update's thread only
  std::atomic<int> files_{0};
  std::atomic<int> filesDone_{0};
  std::atomic<int64_t> bytes_{0};
  std::atomic<int64_t> bytesDone_{0};
  std::atomic<bool> flushing_{false};
  std::atomic<bool> stopped_{false};
};

// How often the status bar shows the figures while an update runs; the window repaints it
// each time, so it never goes more than this long without a paint.
constexpr int kTickMs = 100;
// A flush shorter than this is not worth a word.
constexpr qint64 kFlushShownAfterMs = 300;

// Runs one entry's update beside the window: a single copy can take minutes. The window's
// thread only reads the figures and passes the stop on.
class TEntryRun {
 public:
  TEntryRun(TMainForm& form, const std::atomic<bool>& stop, int entry, int entries)
      : form_(form), entry_(entry), entries_(entries), figures_(stop, [this] {
          QMetaObject::invokeMethod(
              beside_.Receiver(),
              [this, files = figures_.Files(), bytes = figures_.Bytes()] {
                form_.SetStatusText(
                    UpdateProgressText(kUpdating, entry_, entries_, 0, files, 0, bytes));
                planned_ = true;
              },
              Qt::QueuedConnection);
        }) {}

  // Returns once the update has ended; what it raised is raised here.
  bool Run(const std::function<bool(IUpdateObserver&)>& update) {
    form_.SetStatusText(UpdateProgressText(kUpdating, entry_, entries_));
    bool ok = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, beside_.Receiver(), [this] { Show(); });
    clock_.start();
    tick.start(kTickMs);
    beside_.Run([&] { ok = update(figures_); });
    return ok;
  }

  bool Stopped() const { return figures_.Stopped(); }

 private:
  void Show() {
    const double now = static_cast<double>(clock_.elapsed()) / 1000;
    if (figures_.IsFlushing()) {
      if (flushSeenMs_ < 0) flushSeenMs_ = clock_.elapsed();
      if (clock_.elapsed() - flushSeenMs_ >= kFlushShownAfterMs) {
        form_.SetStatusText(UpdateProgressText(kFlushing, entry_, entries_));
        return;
      }
    }
    if (!planned_) {
      form_.SetStatusText(UpdateProgressText(kUpdating, entry_, entries_));
      return;
    }
    const int64_t done = figures_.BytesDone();
    rate_.Add(now, done);
    form_.SetStatusText(UpdateProgressText(kUpdating, entry_, entries_, figures_.FilesDone(),
                                           figures_.Files(), done, figures_.Bytes(),
                                           rate_.SecondsLeft(figures_.Bytes() - done)));
  }

  TMainForm& form_;
  const int entry_;
  const int entries_;
  TBesideWindow beside_;
  TUpdateFigures figures_;
  QElapsedTimer clock_;
  TRateEstimate rate_;
  bool planned_ = false;
  qint64 flushSeenMs_ = -1;
};

}  // namespace

void TMainForm::ConnectMainPage() {
  ConnectClick(ui_->BReScan, &TMainForm::BReScanClick);
  ConnectClick(ui_->BRefreshAll, &TMainForm::BRefreshAllClick);
  ConnectClick(ui_->BRefreshSelected, &TMainForm::BRefreshSelectedClick);
  ConnectPendingFiles();
}

void TMainForm::ShowPairsHint() {
  const bool noPairs = CurrentProfile == nullptr ||
                       (CurrentProfile->RDDirs.empty() && CurrentProfile->HDDirs.empty());
  ui_->CLBChanged->SetPlaceholderText(
      noPairs ? QStringLiteral("В профиле нет пар директорий. Их добавляют на странице "
                               "\"Настройки\".")
              : QString());
}

void TMainForm::ReplacePendingList(TPendingList list) {
  // Every scan is of the current profile.
  pendingProfile_.reset();
  if (CurrentProfile != nullptr) pendingProfile_ = CurrentProfile->Name;
  ShowPairsHint();
  ui_->CLBChanged->clear();
  for (const auto& entry : list) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.Text), ui_->CLBChanged);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    if (entry.Object != nullptr) {
      item->setData(kPendingRole,
                    QVariant::fromValue(std::make_shared<const TDirInfo>(*entry.Object)));
    }
  }
}

std::shared_ptr<const TDirInfo> TMainForm::PendingInfo(const QListWidgetItem& item) {
  return item.data(kPendingRole).value<std::shared_ptr<const TDirInfo>>();
}

TProfile* TMainForm::PendingProfile() const {
  if (!pendingProfile_) return nullptr;
  for (const auto& entry : Profiles) {
    if (entry.Object->Name == *pendingProfile_) return entry.Object.get();
  }
  return nullptr;
}

void TMainForm::RefreshPendingExclusions() {
  const TProfile* profile = PendingProfile();
  if (profile == nullptr) return;
  const auto exclusions = std::make_shared<const TExclusions>(profile->Exclusions);
  for (int row = 0; row < ui_->CLBChanged->count(); ++row) {
    QListWidgetItem* item = ui_->CLBChanged->item(row);
    const std::shared_ptr<const TDirInfo> info = PendingInfo(*item);
    if (info == nullptr) continue;
    item->setData(kPendingRole, QVariant::fromValue(std::make_shared<const TDirInfo>(
                                    info->SourceDir, info->TargetDir, info->SubDirs, exclusions)));
  }
}

void TMainForm::BReScanClick() {
  SetStatusText(QStringLiteral("Сканирование..."));
  // A failed scan must not leave "Сканирование..." behind as if it were still running.
  struct ClearStatus {
    TMainForm* form;
    ~ClearStatus() { form->ClearStatusText(); }
  } clearStatus{this};
  // Without a current profile there is nothing to scan, and so nothing pending.
  ReplacePendingList(CurrentProfile != nullptr ? ScanProfile(*CurrentProfile, env_, scanReport_)
                                               : TPendingList());
}

void TMainForm::BRefreshAllClick() {
  ApplyPendingUpdates(false);
}

void TMainForm::BRefreshSelectedClick() {
  ApplyPendingUpdates(true);
}

// What one update action has done so far, and its stop.
struct TMainForm::TApplyRun {
  std::vector<TTargetOutcome> Outcomes;
  TUpdateTotals Totals;
  std::atomic<bool> Stop{false};
  bool Stopped = false;
  // What the updates of the action share.
  TUpdateRun Updates;
};

bool TMainForm::Ticked(int row) const {
  return ui_->CLBChanged->item(row)->checkState() == Qt::Checked;
}

bool TMainForm::ApplyEntry(int row, int entry, int entries, TApplyRun& run) {
  // Off the list before it is applied: an error below ends the action with this entry gone and
  // every later one still listed with its mark.
  std::unique_ptr<QListWidgetItem> item(ui_->CLBChanged->takeItem(row));
  const std::shared_ptr<const TDirInfo> info = PendingInfo(*item);
  TTargetOutcome target{info->TargetDir, {}, {}};
  TEntryRun entryRun(*this, run.Stop, entry, entries);
  try {
    entryRun.Run([&](IUpdateObserver& observer) {
      return UpdateDirPair(*info, env_, &target.Failures, &observer, &target.Notes, &run.Updates);
    });
  } catch (...) {
    SetFoldersNotEnteredAside(target);
    if (!target.Empty()) run.Outcomes.push_back(std::move(target));
    throw;
  }
  SetFoldersNotEnteredAside(target);
  const bool stamped = target.Notes.Stamped;
  run.Totals.Add(target.Notes);
  if (!target.Empty()) run.Outcomes.push_back(std::move(target));
  if (entryRun.Stopped()) run.Stopped = true;
  if (!entryRun.Stopped() && stamped) return false;
  // Not brought up to date (stopped, or a directory could not be read), so still pending,
  // where it stood and as it was marked.
  ui_->CLBChanged->insertItem(row, item.release());
  return true;
}

void TMainForm::ApplyPendingUpdates(bool tickedOnly) {
  SetStatusText(kUpdating);
  // One walk over the entries as they stood at the start. The k-th of them now stands at k less
  // the number taken off so far; without tickedOnly that is always the first row.
  const int count = ui_->CLBChanged->count();
  int toApply = count;
  if (tickedOnly) {
    toApply = 0;
    for (int row = 0; row < count; ++row) toApply += Ticked(row) ? 1 : 0;
  }

  TApplyRun run;
  QElapsedTimer clock;
  clock.start();
  std::exception_ptr error;
  bool closeRequested = false;
  {
    const TInputBlock noInput(*this, *ui_->centralwidget, run.Stop);
    int taken = 0;
    int applied = 0;
    try {
      for (int k = 0; k < count; ++k) {
        const int row = k - taken;
        if (tickedOnly && !Ticked(row)) continue;
        if (run.Stop) {
          run.Stopped = true;  // between two entries
          break;
        }
        ++taken;
        if (ApplyEntry(row, ++applied, toApply, run)) --taken;
      }
    } catch (...) {
      error = std::current_exception();
    }
    closeRequested = noInput.CloseRequested();
  }
  if (run.Stopped) {
    SetStatusText(kStopped);
  } else if (run.Totals.Pairs > 0 && !error) {
    // A quiet update says it is done: without it the list just empties.
    run.Totals.Seconds = static_cast<double>(clock.elapsed()) / 1000;
    SetStatusText(UpdateDoneText(run.Totals));
  } else {
    ClearStatusText();
  }
  // The box needs the input back; the error, if any, goes on to the default error box after it.
  ShowUpdateReport(MakeUpdateReport(run.Outcomes));
  // Closing asks nothing, but a close request during the update may come after files went to
  // the trash or could not be updated: the report above says so before the window closes, and
  // so does the error.
  if (closeRequested) {
    if (error) ShowUncaughtError(dialogs_, error);
    close();
    return;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace tarvel
