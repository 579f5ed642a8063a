#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>
#include <QString>

#include "platform/date_time.h"
#include "settings/settings_file.h"
#include "sync/profile.h"
#include "ui/dialog_scan_report.h"
#include "ui/user_dialogs.h"
#include "ui/window_dialogs.h"

class QAbstractButton;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace Ui {
class TMainForm;
}

namespace tarvel {

struct TUpdateReport;

// The main window MainForm: the page area NPage with the pages "Main", "Options" and "About",
// and the status bar SB. Handlers carry the names of their controls and events; each one that
// an event runs is wrapped so that an error it raises ends it in the application's default
// error box, and runs alone: while one runs, together with the boxes it shows and the work it
// waits for, every other is refused, however it was started, and the controls of the page area
// are off whenever events are served meanwhile (a box up, an update or a preview's reading
// under way). The handlers of a page live in that page's source file.
class TMainForm final : public QMainWindow, public ISettingsView {
  Q_OBJECT

 public:
  // Every box and dialog the window shows goes through `dialogs`, which must outlive it.
  TMainForm(IUserDialogs& dialogs, TTimeEnv env, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Profiles and CurrentProfile, to look at.
  const TProfileList& GetProfiles() const { return Profiles; }
  const TProfile* GetCurrentProfile() const { return CurrentProfile; }

  // Puts the window in the state a settings load leaves: `profiles` replace every profile,
  // the one at `current` becomes current and is selected on the Options page, or with
  // current = -1 there is no current profile and the profile box is cleared. For setting up a
  // window without a settings file.
  void SetProfiles(TProfileList profiles, int current);

  // Shows the page whose name equals `name` without regard to case, the first one that does.
  // Nothing happens for an unknown name or the page already shown. When the keyboard focus
  // was in the page area it moves to the new page's first control that takes it.
  void SelectPage(const QString& name);
  QString CurrentPageName() const;

  // The status bar's one panel, which spans the whole bar. The text is painted before the
  // call returns, so that it shows while the caller's long work blocks the window, and it is
  // announced to assistive technology as the panel's accessible name.
  void SetStatusText(const QString& text);
  void ClearStatusText();
  QString StatusText() const;

  // Start-up, before the window first shows: empty Profiles, LoadSettings, then the rescan of
  // BReScan when CBOnRunScan is checked (an error it raises is shown, and ends only it).
  void FormShow();

  // The window's part of the settings file.
  void LoadSettings();
  void SaveSettings();
  void CreateDefaultProfile();

  // ISettingsView, on the window's controls: scan on start is CBOnRunScan; the loaded profile
  // refills the profile box (CBCurProfileDropDown), is selected there without the box's change
  // event, and CBCurProfileChange shows it; the pending list fills CLBChanged, all unticked.
  void SetScanOnStart(bool on) override;
  bool ScanOnStart() const override;
  void SelectLoadedProfile(int index) override;
  void ReplacePendingList(TPendingList list) override;

  // "Main" page (main_page.cpp).
  void BReScanClick();
  // Both apply pending updates and then show one error box naming every file that could not
  // be brought up to date. Meanwhile the status bar shows how far the work has got, the page
  // area's controls are off and the window takes no input but Escape and a close request,
  // which stop the update: the entry under way stays listed, and the status bar says the update
  // stopped; after a close request the report, when there is one, shows before the window
  // closes. An update that brought at least one pair up to date leaves a line in the status bar
  // saying what it copied, for how many pairs and how long it took, until the next action
  // sets the bar.
  void BRefreshAllClick();
  void BRefreshSelectedClick();
  // A double-click on a pending entry, or its context menu's "Показать файлы…": the window
  // listing what the entry's update would do. It only reads; the list and its marks stay.
  void ShowPendingFiles(int row);
  // The context menu of CLBChanged at `pos` (in its viewport): "Показать файлы…" for the entry
  // there; nothing on the list's empty part.
  void CLBChangedContextPopup(const QPoint& pos);
  // "Разное" group and "About" page (main_form.cpp).
  void BOptionsShowClick();
  void BAboutProgClick();
  void BitBtn1Click();
  void LSiteInfoClick();
  void LMailInfoClick();
  // "Options" page (options_page.cpp).
  void CBCurProfileDropDown();
  void CBCurProfileChange();
  void BNewProfileClick();
  void BDelProfileClick();
  // The subdirectory option of the profile shown; CBCurProfileChange shows it.
  void CBSubDirsClick();
  // The patterns of the profile shown, edited in their dialog; saved with the rest by OK.
  void BExclusionsClick();
  // The directory buttons act on CurrentProfile; with none they do nothing.
  void BAddRDDirClick();
  void BChangeRDDirClick();
  void BDelRDDirClick();
  void BMoveRDDirUpClick();
  void BMoveRDDirDownClick();
  void BAddHDDirClick();
  void BChangeHDDirClick();
  void BDelHDDirClick();
  void BMoveHDDirUpClick();
  void BMoveHDDirDownClick();
  // True with no current profile: there are no lists to compare.
  bool CheckCurrentProfile();
  void BOptOkClick();
  void BOptCancelClick();

 protected:
  // The first show runs FormShow before the window reaches the screen.
  void showEvent(QShowEvent* event) override;
  // Enter presses the shown page's default button, Escape the "Options" page's Cancel.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  using Handler = void (TMainForm::*)();
  // Runs a handler at the event boundary: whatever it raises goes to the default error box.
  // Refused while another handler runs: a second action inside the first would act on the
  // pending list or the profiles while the first is still working through them.
  void Run(Handler handler);
  void RunAlone(const std::function<void()>& body);
  void ConnectClick(QAbstractButton* button, Handler handler);
  void ConnectMainPage();
  void ConnectPendingFiles();
  void ConnectOptionsPage();
  void SetUpAboutPage();

  // "Main" page.
  // Applies every entry, or the ticked ones, in list order, each taken off the list first.
  void ApplyPendingUpdates(bool tickedOnly);
  struct TApplyRun;
  // Applies the entry at `row`, the entry-th of `entries`; true when it is put back, not brought
  // up to date.
  bool ApplyEntry(int row, int entry, int entries, TApplyRun& run);
  bool Ticked(int row) const;
  // The box after an update: an error box when a file could not be brought up to date, else
  // a notice; nothing for an empty report.
  void ShowUpdateReport(const TUpdateReport& report);
  // While the current profile has no pairs (or there is none), the empty list says where pairs
  // are added.
  void ShowPairsHint();
  // The pending update an entry of CLBChanged carries. Each entry holds its own, so that the
  // entry and its update are listed, taken off and put back together.
  static std::shared_ptr<const TDirInfo> PendingInfo(const QListWidgetItem& item);
  // The profile the pending list was scanned from, while it is still there; else null.
  TProfile* PendingProfile() const;
  // Gives every pending entry the pending profile's patterns as they now are: an update must
  // leave out what the user has just excluded, without a rescan.
  void RefreshPendingExclusions();
  // Adds `pattern` to the pending profile's list and saves the settings at once; says what
  // came of it, in the preview's words.
  QString ExcludeFromPendingProfile(const std::string& pattern);

  // "Options" page.
  enum class TDirSide { kRemovableDisk, kComputer };
  struct TDirColumn {
    std::vector<std::string> TProfile::*Dirs;
    QListWidget* List;
  };
  TDirColumn DirColumn(TDirSide side) const;
  void AddDir(TDirSide side);
  void ChangeDir(TDirSide side);
  void DeleteDir(TDirSide side);
  void MoveDir(TDirSide side, int step);
  // The profile that entry `index` of the profile box carries.
  TProfile* BoxProfile(int index) const;
  // Position of `profile` in Profiles, or -1; the pointer is only compared.
  int ProfileIndex(const TProfile* profile) const;

  // All profiles, in the settings file's order; the list owns them.
  TProfileList Profiles;
  // The profile the rescan scans and the Options page edits; null after the current profile
  // was deleted as the first entry of the profile box. Never a released profile.
  TProfile* CurrentProfile = nullptr;
  // The name of the profile whose scan made the pending list (names are unique).
  std::optional<std::string> pendingProfile_;

  std::unique_ptr<Ui::TMainForm> ui_;
  // Every box and dialog, with the page area off while it is up.
  TWindowDialogs dialogs_;
  TTimeEnv env_;
  // The scan's events, each worded into an error box.
  TDialogScanReport scanReport_;
  QLabel* statusPanel_ = nullptr;
  bool formShown_ = false;
  // A handler is running (RunAlone).
  bool handling_ = false;
};

}  // namespace tarvel
