#include "ui/qt_user_dialogs.h"

#include <stdexcept>

#include <QMessageBox>

#include "platform/error_box.h"
#include "ui/browse_form.h"
#include "ui/get_str_form.h"
#include "ui/pair_preview_dialog.h"

namespace tarvel {

void TQtUserDialogs::SetForms(TFBrowse* browse, TFGetStr* getStr) {
  browse_ = browse;
  getStr_ = getStr;
}

void TQtUserDialogs::ShowError(const QString& text) {
  ShowDefaultErrorBox(
      QString::fromUtf8(kErrorBoxCaption.data(), static_cast<qsizetype>(kErrorBoxCaption.size())),
      text);
}

void TQtUserDialogs::ShowErrorDetails(const QString& text, const QString& details) {
  QMessageBox box(
      QMessageBox::Critical,
      QString::fromUtf8(kErrorBoxCaption.data(), static_cast<qsizetype>(kErrorBoxCaption.size())),
      text, QMessageBox::Ok, owner_.data());
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

void TQtUserDialogs::ShowNotice(const QString& text, const QString& details) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Обновление"), text, QMessageBox::Ok,
                  owner_.data());
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

void TQtUserDialogs::ShowPairPreview(std::shared_ptr<const TPairPreview> preview,
                                     const TFormatSettings& format) {
  TPairPreviewDialog dialog(std::move(preview), format, owner_.data());
  dialog.exec();
}

bool TQtUserDialogs::Confirm(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                  owner_.data());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void TQtUserDialogs::ShowDefaultErrorBox(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner_.data());
  box.exec();
}

QString TQtUserDialogs::ChooseFolder() {
  if (browse_ == nullptr) throw std::logic_error("the folder chooser has not been made");
  return browse_->Choose();
}

QString TQtUserDialogs::AskString(const QString& prompt) {
  if (getStr_ == nullptr) throw std::logic_error("the name prompt has not been made");
  return getStr_->AskString(prompt);
}

}  // namespace tarvel
