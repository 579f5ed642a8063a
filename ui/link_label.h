#pragma once

#include <QLabel>

namespace tarvel {

// A label that looks like a link (blue, underlined, hand pointer) and reports a left click.
// It takes no keyboard focus.
class TLinkLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tarvel
