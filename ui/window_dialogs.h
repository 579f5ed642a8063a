#pragma once

#include <memory>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/user_dialogs.h"

namespace tarvel {

// The boxes and dialogs of one window, each shown with the window's controls off (TControlsOff)
// for as long as it is up. A modal box keeps the user's clicks and keys from the window behind
// it, but not a screen reader's actions on the window's controls, nor the click a button still
// owes for such an action.
class TWindowDialogs : public IUserDialogs {
 public:
  explicit TWindowDialogs(IUserDialogs& dialogs) : dialogs_(dialogs) {}
  // The controls to turn off; none until set.
  void SetControls(QWidget* controls) { controls_ = controls; }

  void ShowError(const QString& text) override;
  void ShowErrorDetails(const QString& text, const QString& details) override;
  void ShowNotice(const QString& text, const QString& details) override;
  void ShowPairPreview(std::shared_ptr<const TPairPreview> preview, const TFormatSettings& format,
                       const TExcludeHandler& exclude) override;
  bool EditExclusions(const QString& profileName, std::vector<std::string>& lines) override;
  bool Confirm(const QString& caption, const QString& text) override;
  void ShowDefaultErrorBox(const QString& caption, const QString& text) override;
  QString ChooseFolder() override;
  QString AskString(const QString& prompt) override;

 private:
  template <class Show>
  auto WithControlsOff(Show show);

  IUserDialogs& dialogs_;
  QPointer<QWidget> controls_;
};

}  // namespace tarvel
