/*
 * Stands in for the user's dialogs without opening a window. The methods pass a label and a text
 * to Report, which counts the call and prints the first few. Where an answer is due it is a
 * refusal, false or an empty string, so the caller goes on as if the user had declined.
 */
#include "ui/printing_dialogs.h"

#include <cstdio>

namespace tarvel {

namespace {

// Enough to see what went wrong without burying the output under a thousand boxes.
constexpr int kPrinted = 5;

}  // namespace

void TPrintingDialogs::Report(const char* what, const QString& text) {
  // The count goes up before the test: calls 1 to 5 are printed, the sixth is only counted, and
  // Shown keeps the full number.
  if (++Shown <= kPrinted) {
    std::fprintf(stderr, "unexpected %s: %s\n", what, text.toUtf8().constData());
  }
}

void TPrintingDialogs::ShowError(const QString& text) {
  Report("error box", text);
}

void TPrintingDialogs::ShowErrorDetails(const QString& text, const QString& details) {
  // The message is printed whole; only the details are cut, to 2000 characters.
  Report("error box", text + QStringLiteral("\n") + details.left(2000));
}

void TPrintingDialogs::ShowNotice(const QString& text, const QString& details) {
  Report("notice", text + QStringLiteral("\n") + details.left(2000));
}

void TPrintingDialogs::ShowPairPreview(std::shared_ptr<const TPairPreview>, const TFormatSettings&,
                                       const TExcludeHandler&) {
  Report("preview", QString());
}

// The list is left as it came, which agrees with the false returned.
bool TPrintingDialogs::EditExclusions(const QString& profileName, std::vector<std::string>&) {
  Report("exclusions", profileName);
  return false;
}

bool TPrintingDialogs::Confirm(const QString&, const QString& text) {
  Report("confirmation", text);
  return false;
}

void TPrintingDialogs::ShowDefaultErrorBox(const QString&, const QString& text) {
  Report("default error box", text);
}

QString TPrintingDialogs::ChooseFolder() {
  Report("folder chooser", QString());
  return {};
}

QString TPrintingDialogs::AskString(const QString& prompt) {
  Report("name prompt", prompt);
  return {};
}

}  // namespace tarvel
