#pragma once

#include <memory>

#include <QString>

#include "ui/user_dialogs.h"

namespace tarvel {

// The dialogs of a window that runs with no one to answer (the screenshot program, the
// benchmarks), where nothing is expected to come up: whatever does is counted, the first few
// are printed to standard error, and each is answered at once (No, an empty text).
class TPrintingDialogs : public IUserDialogs {
 public:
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

  // How many came up.
  int Shown = 0;

 private:
  void Report(const char* what, const QString& text);
};

}  // namespace tarvel
