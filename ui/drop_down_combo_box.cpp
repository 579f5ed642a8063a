#include "ui/drop_down_combo_box.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tarvel {

TDropDownComboBox::TDropDownComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  // The box itself picks the entry whose text matches the typed one when Enter is pressed or
  // the editing ends (the focus leaving); that would make typed text a choice.
  disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
  disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

void TDropDownComboBox::showPopup() {
  // A screen reader's "Press" opens the list even of a disabled box.
  if (!isEnabled()) return;
  emit dropDown();
  QComboBox::showPopup();
}

void TDropDownComboBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->ignore();  // on to the window
    return;
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace tarvel
