#pragma once

#include <QFont>

class QWidget;

namespace tarvel {

// The platform's user-interface font at `pixelSize` pixels.
QFont UiFont(int pixelSize);

// Labels sized at design time for another font grow to show their whole text; they never shrink.
// Word-wrapping labels keep their size.
void GrowLabelsToFit(QWidget* form);

}  // namespace tarvel
