#pragma once

#include <QComboBox>

namespace tarvel {

// A combo box that says when its list is about to open, so the entries can be refilled first.
class TDropDownComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
  void showPopup() override;

 signals:
  void dropDown();
};

}  // namespace tarvel
