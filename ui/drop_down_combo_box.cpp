#include "ui/drop_down_combo_box.h"

namespace tarvel {

void TDropDownComboBox::showPopup() {
  emit dropDown();
  QComboBox::showPopup();
}

}  // namespace tarvel
