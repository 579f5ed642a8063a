#pragma once

#include <string>
#include <string_view>

namespace tarvel {

inline constexpr std::string_view kErrorBoxCaption = "Ошибка!";

// How the core tells the user about a problem: a modal box owned by the main window with the
// caption kErrorBoxCaption, the error icon and one OK button. The window implements it; tests
// record the texts.
class IErrorBox {
 public:
  virtual ~IErrorBox() = default;
  // Returns once the user has closed the box.
  virtual void ShowErrorBox(const std::string& text) = 0;
};

}  // namespace tarvel
