// The "Options" page: profiles, their directory lists, their options and the auto-scan option.
#include <memory>
#include <utility>

#include <QLineEdit>
#include <QListWidget>

#include "ui/main_form.h"
#include "ui_Main.h"

namespace tarvel {

namespace {

void FillList(QListWidget* list, const std::vector<std::string>& dirs) {
  list->clear();
  for (const std::string& dir : dirs) list->addItem(QString::fromStdString(dir));
}

// The row the user sees selected, or -1; a current row without the selection does not count.
int SelectedRow(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

QString Quoted(const std::string& text) {
  return QLatin1Char('"') + QString::fromStdString(text) + QLatin1Char('"');
}

}  // namespace

void TMainForm::ConnectOptionsPage() {
  TDropDownComboBox* box = ui_->CBCurProfile;
  connect(box, &TDropDownComboBox::dropDown, this,
          [this] { Run(&TMainForm::CBCurProfileDropDown); });
  // The user's choices only: every selection made from code blocks the box's signals.
  connect(box, &QComboBox::activated, this, [this] { Run(&TMainForm::CBCurProfileChange); });
  connect(box->lineEdit(), &QLineEdit::textEdited, this,
          [this] { Run(&TMainForm::CBCurProfileChange); });
  ConnectClick(ui_->BNewProfile, &TMainForm::BNewProfileClick);
  ConnectClick(ui_->BDelProfile, &TMainForm::BDelProfileClick);
  ConnectClick(ui_->BAddRDDir, &TMainForm::BAddRDDirClick);
  ConnectClick(ui_->BChangeRDDir, &TMainForm::BChangeRDDirClick);
  ConnectClick(ui_->BDelRDDir, &TMainForm::BDelRDDirClick);
  ConnectClick(ui_->BMoveRDDirUp, &TMainForm::BMoveRDDirUpClick);
  ConnectClick(ui_->BMoveRDDirDown, &TMainForm::BMoveRDDirDownClick);
  ConnectClick(ui_->BAddHDDir, &TMainForm::BAddHDDirClick);
  ConnectClick(ui_->BChangeHDDir, &TMainForm::BChangeHDDirClick);
  ConnectClick(ui_->BDelHDDir, &TMainForm::BDelHDDirClick);
  ConnectClick(ui_->BMoveHDDirUp, &TMainForm::BMoveHDDirUpClick);
  ConnectClick(ui_->BMoveHDDirDown, &TMainForm::BMoveHDDirDownClick);
  // The user's clicks only; CBCurProfileChange sets the box from the profile.
  ConnectClick(ui_->CBSubDirs, &TMainForm::CBSubDirsClick);
  ConnectClick(ui_->BExclusions, &TMainForm::BExclusionsClick);
  ConnectClick(ui_->BOptOk, &TMainForm::BOptOkClick);
  ConnectClick(ui_->BOptCancel, &TMainForm::BOptCancelClick);
}

void TMainForm::SetScanOnStart(bool on) {
  ui_->CBOnRunScan->setChecked(on);
}

bool TMainForm::ScanOnStart() const {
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

void TMainForm::SetProfiles(TProfileList profiles, int current) {
  // The profile box may still carry the profiles about to be released: refilled below, and
  // CBCurProfileChange takes no profile that is not in the list.
  CurrentProfile = nullptr;
  Profiles = std::move(profiles);
  if (current >= 0) {
    CurrentProfile = Profiles.Objects(current);
    SelectLoadedProfile(current);
    return;
  }
  {
    const QSignalBlocker noChangeEvent(ui_->CBCurProfile);
    ui_->CBCurProfile->setEditText(QString());
    ui_->CBCurProfile->setCurrentIndex(-1);
  }
  CBCurProfileDropDown();
  CBCurProfileChange();
}

TProfile* TMainForm::BoxProfile(int index) const {
  return static_cast<TProfile*>(ui_->CBCurProfile->itemData(index).value<void*>());
}

int TMainForm::ProfileIndex(const TProfile* profile) const {
  for (int k = 0; k < Profiles.Count(); ++k) {
    if (Profiles.Objects(k) == profile) return k;
  }
  return -1;
}

void TMainForm::CBCurProfileDropDown() {
  TDropDownComboBox* box = ui_->CBCurProfile;
  const QSignalBlocker noChangeEvent(box);
  const QString text = box->currentText();
  // The chosen profile stays chosen when the list is refilled under it; otherwise opening the
  // list and closing it again would leave the lists shown with nothing selected.
  const TProfile* chosen = box->currentIndex() >= 0 ? BoxProfile(box->currentIndex()) : nullptr;
  box->clear();
  int keep = -1;
  for (const auto& entry : Profiles) {
    if (entry.Object.get() == chosen) keep = box->count();
    box->addItem(QString::fromStdString(entry.Text),
                 QVariant::fromValue(static_cast<void*>(entry.Object.get())));
  }
  box->setCurrentIndex(keep);
  box->setEditText(text);
}

void TMainForm::CBCurProfileChange() {
  const int i = ui_->CBCurProfile->currentIndex();
  // The box is a copy of Profiles made at its last refill; only a profile still in the list is
  // ever taken, so a released one can never become current.
  TProfile* chosen = i >= 0 ? BoxProfile(i) : nullptr;
  if (chosen == nullptr || ProfileIndex(chosen) < 0) {
    ui_->LBRemovableDiskDirs->clear();
    ui_->LBHardDiskDirs->clear();
    ui_->CBSubDirs->setChecked(false);
    ui_->CBSubDirs->setEnabled(false);
    ui_->BExclusions->setEnabled(false);
    return;
  }
  CurrentProfile = chosen;
  FillList(ui_->LBRemovableDiskDirs, CurrentProfile->RDDirs);
  FillList(ui_->LBHardDiskDirs, CurrentProfile->HDDirs);
  ui_->CBSubDirs->setChecked(CurrentProfile->SubDirs);
  ui_->CBSubDirs->setEnabled(true);
  ui_->BExclusions->setEnabled(true);
}

void TMainForm::CBSubDirsClick() {
  // Shown only with a profile selected, which is then the current one.
  if (CurrentProfile != nullptr && ui_->CBSubDirs->isEnabled()) {
    CurrentProfile->SubDirs = ui_->CBSubDirs->isChecked();
  }
}

void TMainForm::BExclusionsClick() {
  // Enabled only with a profile selected, which is then the current one.
  if (CurrentProfile == nullptr || !ui_->BExclusions->isEnabled()) return;
  std::vector<std::string> lines = CurrentProfile->Exclusions;
  if (dialogs_.EditExclusions(QString::fromStdString(CurrentProfile->Name), lines)) {
    CurrentProfile->Exclusions = std::move(lines);
  }
}

void TMainForm::BNewProfileClick() {
  const std::string name = dialogs_.AskString(QStringLiteral("Введите имя профиля")).toStdString();
  // A name present without regard to case is refused without a word, and so is one that would
  // not come back from the settings file as itself.
  if (!CanAddProfile(Profiles, name)) return;
  auto profile = std::make_unique<TProfile>(name);
  profile->Exclusions = DefaultExclusions();
  CurrentProfile = profile.get();
  Profiles.Add(name, std::move(profile));
  CBCurProfileDropDown();
  {
    const QSignalBlocker noChangeEvent(ui_->CBCurProfile);
    ui_->CBCurProfile->setCurrentIndex(Profiles.Count() - 1);
  }
  CBCurProfileChange();
}

void TMainForm::BDelProfileClick() {
  const int i = ui_->CBCurProfile->currentIndex();
  if (i == -1) return;
  // The box is a copy of Profiles made at its last refill; find the entry's own profile there.
  const TProfile* chosen = BoxProfile(i);
  const int at = ProfileIndex(chosen);
  if (at < 0) return;
  if (!dialogs_.Confirm(QStringLiteral("Удаление профиля"),
                        QStringLiteral("Вы действительно хотите удалить профиль ") +
                            Quoted(chosen->Name) + QLatin1Char('?'))) {
    return;
  }
  const std::unique_ptr<TProfile> deleted = Profiles.Extract(at);
  {
    const QSignalBlocker noChangeEvent(ui_->CBCurProfile);
    ui_->CBCurProfile->setEditText(QString());
  }
  CBCurProfileDropDown();
  {
    const QSignalBlocker noChangeEvent(ui_->CBCurProfile);
    ui_->CBCurProfile->setCurrentIndex(i - 1);
  }
  CBCurProfileChange();
  // With the first entry deleted nothing is selected: there is no current profile until the
  // user chooses or makes one.
  if (CurrentProfile == deleted.get()) CurrentProfile = nullptr;
}

TMainForm::TDirColumn TMainForm::DirColumn(TDirSide side) const {
  return side == TDirSide::kRemovableDisk ? TDirColumn{&TProfile::RDDirs, ui_->LBRemovableDiskDirs}
                                          : TDirColumn{&TProfile::HDDirs, ui_->LBHardDiskDirs};
}

// With no current profile (the first profile deleted) the directory buttons have nothing to
// act on: they do nothing, not even show the chooser.
void TMainForm::AddDir(TDirSide side) {
  if (CurrentProfile == nullptr) return;
  const TDirColumn column = DirColumn(side);
  const std::string dir = dialogs_.ChooseFolder().toStdString();
  // The chooser's OK with nothing chosen (or on the computer's top node) gives no directory:
  // an empty row would be invisible, yet count against the other list.
  if (!IsFullPath(dir)) return;
  (CurrentProfile->*column.Dirs).push_back(dir);
  CBCurProfileChange();
}

void TMainForm::ChangeDir(TDirSide side) {
  const TDirColumn column = DirColumn(side);
  const int i = SelectedRow(column.List);
  if (CurrentProfile == nullptr || i == -1) return;
  const std::string dir = dialogs_.ChooseFolder().toStdString();
  if (!IsFullPath(dir)) return;
  std::vector<std::string>& dirs = CurrentProfile->*column.Dirs;
  if (static_cast<size_t>(i) >= dirs.size()) return;
  dirs[i] = dir;
  CBCurProfileChange();
}

void TMainForm::DeleteDir(TDirSide side) {
  const TDirColumn column = DirColumn(side);
  const int i = SelectedRow(column.List);
  if (CurrentProfile == nullptr || i == -1) return;
  std::vector<std::string>& dirs = CurrentProfile->*column.Dirs;
  if (static_cast<size_t>(i) >= dirs.size()) return;
  if (!dialogs_.Confirm(QStringLiteral("Удаление директории"),
                        QStringLiteral("Вы действительно хотите удалить директорию ") +
                            Quoted(dirs[i]) + QLatin1Char('?'))) {
    return;
  }
  dirs.erase(dirs.begin() + i);
  CBCurProfileChange();
}

void TMainForm::MoveDir(TDirSide side, int step) {
  const TDirColumn column = DirColumn(side);
  const int i = SelectedRow(column.List);
  if (CurrentProfile == nullptr || i == -1) return;
  std::vector<std::string>& dirs = CurrentProfile->*column.Dirs;
  const int to = i + step;
  if (to < 0 || static_cast<size_t>(to) >= dirs.size() || static_cast<size_t>(i) >= dirs.size()) {
    return;
  }
  std::swap(dirs[i], dirs[to]);
  CBCurProfileChange();
  column.List->setCurrentRow(to);
}

void TMainForm::BAddRDDirClick() {
  AddDir(TDirSide::kRemovableDisk);
}
void TMainForm::BChangeRDDirClick() {
  ChangeDir(TDirSide::kRemovableDisk);
}
void TMainForm::BDelRDDirClick() {
  DeleteDir(TDirSide::kRemovableDisk);
}
void TMainForm::BMoveRDDirUpClick() {
  MoveDir(TDirSide::kRemovableDisk, -1);
}
void TMainForm::BMoveRDDirDownClick() {
  MoveDir(TDirSide::kRemovableDisk, +1);
}
void TMainForm::BAddHDDirClick() {
  AddDir(TDirSide::kComputer);
}
void TMainForm::BChangeHDDirClick() {
  ChangeDir(TDirSide::kComputer);
}
void TMainForm::BDelHDDirClick() {
  DeleteDir(TDirSide::kComputer);
}
void TMainForm::BMoveHDDirUpClick() {
  MoveDir(TDirSide::kComputer, -1);
}
void TMainForm::BMoveHDDirDownClick() {
  MoveDir(TDirSide::kComputer, +1);
}

bool TMainForm::CheckCurrentProfile() {
  // With no current profile there are no lists to compare.
  return CurrentProfile == nullptr || CheckDirCounts(*CurrentProfile, scanReport_);
}

void TMainForm::BOptOkClick() {
  if (!CheckCurrentProfile()) return;
  SaveSettings();
  RefreshPendingExclusions();
  SelectPage(QStringLiteral("Main"));
}

void TMainForm::BOptCancelClick() {
  SelectPage(QStringLiteral("Main"));
}

}  // namespace tarvel
