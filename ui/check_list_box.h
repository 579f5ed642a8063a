#pragma once

#include <QListWidget>

namespace tarvel {

// A list whose entries carry a tick. Space, a click on an entry's box and the "Toggle" action
// a screen reader offers for an entry all tick or untick it; Qt's own list would take that
// action as a change of the selection, which the window does not read. A disabled list ticks
// nothing, whatever the way in.
class TCheckListBox final : public QListWidget {
  Q_OBJECT

 public:
  explicit TCheckListBox(QWidget* parent = nullptr);
  ~TCheckListBox() override;

  // What Space does to the entry at `row`, when it is current: ticks or unticks it. Nothing for
  // a row out of range, an entry without a box, or while the list is disabled.
  void ToggleTick(int row);

  // A line painted in the empty list, as a line edit paints its placeholder, and heard by a
  // screen reader as the list's description while the list is empty; never an entry. Empty
  // for none.
  void SetPlaceholderText(const QString& text);
  QString PlaceholderText() const { return placeholder_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateDescription();

  QString placeholder_;
};

}  // namespace tarvel
