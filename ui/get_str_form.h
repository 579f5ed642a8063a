#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class TFGetStr;
}

namespace tarvel {

// The name prompt FGetStr: one line of text under a caption. Made once at start-up and reused;
// it keeps its text between uses. Neither the close box nor anything else cancels it.
class TFGetStr final : public QDialog {
  Q_OBJECT

 public:
  explicit TFGetStr(QWidget* parent = nullptr);
  ~TFGetStr() override;

  // Sets the caption to `prompt`, shows the prompt modally and returns the text of EStr once
  // it has closed.
  QString AskString(const QString& prompt);

 protected:
  // Escape does nothing: there is no way to cancel.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<Ui::TFGetStr> ui_;
};

}  // namespace tarvel
