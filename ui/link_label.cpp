/*
 * A label in link colours that emits clicked() when the left button is released over it.
 */
#include "ui/link_label.h"

#include <QMouseEvent>
#include <QPalette>

namespace tarvel {

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setTextFormat(Qt::PlainText);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::blue);
  setPalette(p);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // The release comes to the label that was pressed even when the pointer has left it, so dragging
  // off before letting go calls the click off.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
}

}  // namespace tarvel
