/*
 * Asks for one line of text in a modal dialog that is set up once and can be asked repeatedly.
 */
#include "ui/get_str_form.h"

#include <QKeyEvent>
#include <QStyle>

#include "ui/form_fonts.h"
#include "ui_UGetStr.h"

namespace tarvel {

TFGetStr::TFGetStr(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFGetStr>()) {
  ui_->setupUi(this);
  setFont(UiFont(10));
  move(154, 106);
  ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TFGetStr::~TFGetStr() = default;

QString TFGetStr::AskString(const QString& prompt) {
  setWindowTitle(prompt);
  exec();
  // How exec() ended is not looked at: closing the window returns the text just as OK does.
  return ui_->EStr->text();
}

void TFGetStr::keyPressEvent(QKeyEvent* event) {
  // QDialog would close on a plain Escape, so the key is taken here and goes no further.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tarvel
