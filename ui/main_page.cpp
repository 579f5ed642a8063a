// The "Main" page: the pending updates of the last scan and the actions on them.
#include <QListWidget>

#include "sync/scan.h"
#include "ui/main_form.h"
#include "ui_Main.h"

namespace tarvel {

void TMainForm::ConnectMainPage() {
  ConnectClick(ui_->BReScan, &TMainForm::BReScanClick);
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

}  // namespace tarvel
