#pragma once

#include <QComboBox>

class QKeyEvent;

namespace tarvel {

// An editable combo box that says when its list is about to open, so the entries can be
// refilled first. Its text is the user's to type, but typed text never chooses an entry: no
// completion, no matching on Enter or when the focus leaves, no new entries. Enter is left to
// the window, which presses the page's default button with it.
class TDropDownComboBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit TDropDownComboBox(QWidget* parent = nullptr);
  void showPopup() override;

 signals:
  void dropDown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tarvel
