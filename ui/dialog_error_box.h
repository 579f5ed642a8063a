#pragma once

#include <string>

#include <QString>

#include "platform/error_box.h"
#include "ui/user_dialogs.h"

namespace tarvel {

// The core's error boxes, shown through the window's dialogs.
class TDialogErrorBox : public IErrorBox {
 public:
  explicit TDialogErrorBox(IUserDialogs& dialogs) : dialogs_(dialogs) {}
  void ShowErrorBox(const std::string& text) override {
    dialogs_.ShowError(QString::fromStdString(text));
  }

 private:
  IUserDialogs& dialogs_;
};

}  // namespace tarvel
