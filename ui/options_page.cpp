// The "Options" page: profiles, their directory lists and the auto-scan option.
#include <QListWidget>

#include "ui/main_form.h"
#include "ui_Main.h"

namespace tarvel {

namespace {

void FillList(QListWidget* list, const std::vector<std::string>& dirs) {
  list->clear();
  for (const std::string& dir : dirs) list->addItem(QString::fromStdString(dir));
}

}  // namespace

void TMainForm::ConnectOptionsPage() {
  ConnectClick(ui_->BOptOk, &TMainForm::BOptOkClick);
  ConnectClick(ui_->BOptCancel, &TMainForm::BOptCancelClick);
}

void TMainForm::SetOnRunScan(bool checked) {
  ui_->CBOnRunScan->setChecked(checked);
}

bool TMainForm::OnRunScan() const {
  return ui_->CBOnRunScan->isChecked();
}

void TMainForm::SelectLoadedProfile(int index) {
  CBCurProfileDropDown();
  {
    const QSignalBlocker noChangeEvent(ui_->CBCurProfile);
    ui_->CBCurProfile->setCurrentIndex(index);
  }
  CBCurProfileChange();
}

void TMainForm::CBCurProfileDropDown() {
  const QSignalBlocker noChangeEvent(ui_->CBCurProfile);
  const QString text = ui_->CBCurProfile->currentText();
  ui_->CBCurProfile->clear();
  for (const auto& entry : Profiles) {
    ui_->CBCurProfile->addItem(QString::fromStdString(entry.Text),
                               QVariant::fromValue(static_cast<void*>(entry.Object.get())));
  }
  ui_->CBCurProfile->setCurrentIndex(-1);
  ui_->CBCurProfile->setEditText(text);
}

void TMainForm::CBCurProfileChange() {
  const int i = ui_->CBCurProfile->currentIndex();
  if (i == -1) {
    ui_->LBRemovableDiskDirs->clear();
    ui_->LBHardDiskDirs->clear();
    return;
  }
  CurrentProfile = static_cast<TProfile*>(ui_->CBCurProfile->itemData(i).value<void*>());
  FillList(ui_->LBRemovableDiskDirs, CurrentProfile->RDDirs);
  FillList(ui_->LBHardDiskDirs, CurrentProfile->HDDirs);
}

bool TMainForm::CheckCurrentProfile() {
  // With no current profile there are no lists to compare.
  return CurrentProfile == nullptr || CheckDirCounts(*CurrentProfile, errorBox_);
}

void TMainForm::BOptOkClick() {
  if (!CheckCurrentProfile()) return;
  SaveSettings();
  SelectPage(QStringLiteral("Main"));
}

void TMainForm::BOptCancelClick() {
  SelectPage(QStringLiteral("Main"));
}

}  // namespace tarvel
