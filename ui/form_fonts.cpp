/*
 * Gives forms the application's font in a fixed pixel size and widens labels whose text needs more
 * room.
 */
#include "ui/form_fonts.h"

#include <QApplication>
#include <QLabel>

namespace tarvel {

QFont UiFont(int pixelSize) {
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  return font;
}

void GrowLabelsToFit(QWidget* form) {
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (label->wordWrap()) continue;
    // Width and height are compared apart: 80x20 with a hint of 100x16 becomes 100x20.
    label->resize(label->size().expandedTo(label->sizeHint()));
  }
}

}  // namespace tarvel
