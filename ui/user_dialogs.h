#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

namespace tarvel {

struct TPairPreview;
struct TFormatSettings;

// Adds `pattern` to the exclusions of the profile a preview's pair came from and saves it;
// returns what to tell the user, done or not.
using TExcludeHandler = std::function<QString(const std::string& pattern)>;

// Every message box and both dialogs the windows show go through this interface, handed to the
// main window when it is made. The program uses TQtUserDialogs; tests answer from a script.
class IUserDialogs {
 public:
  virtual ~IUserDialogs() = default;

  // Modal error box owned by the main window: caption "Ошибка!", error icon, one OK button.
  virtual void ShowError(const QString& text) = 0;

  // The error box above for a report that can run long: `text` is what the box shows,
  // `details` (when not empty) the whole report behind the box's details button. Shown as one
  // plain error box by a dialog set that has no details button.
  virtual void ShowErrorDetails(const QString& text, const QString& details) {
    ShowError(details.isEmpty() ? text : text + QStringLiteral("\n\n") + details);
  }

  // Modal information box owned by the main window after an update that has something to
  // tell but no failure: caption "Обновление", information icon, one OK button; `details`
  // as for ShowErrorDetails.
  virtual void ShowNotice(const QString& text, const QString& details) = 0;

  // The window listing what a pending pair's update would do (TPairPreviewDialog), modal,
  // owned by the main window; returns once it has closed. A row's context menu offers to
  // exclude its file through `exclude`, when given.
  virtual void ShowPairPreview(std::shared_ptr<const TPairPreview> preview,
                               const TFormatSettings& format, const TExcludeHandler& exclude) = 0;

  // The list of patterns of the profile `profileName` (TExclusionsDialog), modal, owned by the
  // main window. True when closed with OK, `lines` then holding the list as edited.
  virtual bool EditExclusions(const QString& profileName, std::vector<std::string>& lines) = 0;

  // Modal confirmation owned by the main window: Yes and No, no icon. True only for Yes.
  virtual bool Confirm(const QString& caption, const QString& text) = 0;

  // The application's default error box for an error no handler caught: error icon, OK.
  virtual void ShowDefaultErrorBox(const QString& caption, const QString& text) = 0;

  // Shows the folder chooser FBrowse modally and returns the text of its ECurDir once it has
  // closed, however it was closed.
  virtual QString ChooseFolder() = 0;

  // AskString of the name prompt FGetStr: the prompt becomes the caption; returns the text of
  // EStr once the prompt has closed, however it was closed.
  virtual QString AskString(const QString& prompt) = 0;
};

}  // namespace tarvel
