/*
 * Puts a layer around another dialog set that keeps the window's controls off while a box is up.
 * Each override passes its arguments to the same method of dialogs_ from inside WithControlsOff
 * and returns its answer; one that called dialogs_ directly would leave the controls on.
 */
#include "ui/window_dialogs.h"

#include <optional>

#include "ui/background_work.h"

namespace tarvel {

template <class Show>
auto TWindowDialogs::WithControlsOff(Show show) {
  // Destroyed after show() has returned, or when it throws, so the hold lasts exactly as long as
  // the dialog.
  std::optional<TControlsOff> off;
  // The QPointer turns null once the widget is deleted; the dialog is then shown without the hold.
  if (controls_ != nullptr) off.emplace(*controls_);
  return show();
}

void TWindowDialogs::ShowError(const QString& text) {
  WithControlsOff([&] { dialogs_.ShowError(text); });
}

void TWindowDialogs::ShowErrorDetails(const QString& text, const QString& details) {
  // Forwarded rather than inherited, since the base version would fold the details into a plain
  // error box.
  WithControlsOff([&] { dialogs_.ShowErrorDetails(text, details); });
}

void TWindowDialogs::ShowNotice(const QString& text, const QString& details) {
  WithControlsOff([&] { dialogs_.ShowNotice(text, details); });
}

void TWindowDialogs::ShowPairPreview(std::shared_ptr<const TPairPreview> preview,
                                     const TFormatSettings& format,
                                     const TExcludeHandler& exclude) {
  WithControlsOff([&] { dialogs_.ShowPairPreview(std::move(preview), format, exclude); });
}

bool TWindowDialogs::EditExclusions(const QString& profileName, std::vector<std::string>& lines) {
  return WithControlsOff([&] { return dialogs_.EditExclusions(profileName, lines); });
}

bool TWindowDialogs::Confirm(const QString& caption, const QString& text) {
  return WithControlsOff([&] { return dialogs_.Confirm(caption, text); });
}

void TWindowDialogs::ShowDefaultErrorBox(const QString& caption, const QString& text) {
  WithControlsOff([&] { dialogs_.ShowDefaultErrorBox(caption, text); });
}

QString TWindowDialogs::ChooseFolder() {
  return WithControlsOff([&] { return dialogs_.ChooseFolder(); });
}

QString TWindowDialogs::AskString(const QString& prompt) {
  return WithControlsOff([&] { return dialogs_.AskString(prompt); });
}

}  // namespace tarvel
