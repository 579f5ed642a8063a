#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/user_dialogs.h"

namespace tarvel {

class TFBrowse;
class TFGetStr;

// The dialogs of the running program: real message boxes owned by the main window, with Qt's
// standard buttons in the user's language, and the two dialog windows.
class TQtUserDialogs : public IUserDialogs {
 public:
  // The main window is made after this object (it is handed this object), the two dialogs
  // after the main window; each is attached here once it exists.
  void SetOwner(QWidget* owner) { owner_ = owner; }
  void SetForms(TFBrowse* browse, TFGetStr* getStr);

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
  QPointer<QWidget> owner_;
  TFBrowse* browse_ = nullptr;
  TFGetStr* getStr_ = nullptr;
};

}  // namespace tarvel
