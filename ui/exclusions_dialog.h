#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace tarvel {

// What the exclusions dialog says of the lines that cannot be patterns (TExclusions::Unusable,
// and lines too long for the settings file): one line each with its number, its text (cut when
// long) and why, at most `maxShown` of them and then how many more. Empty when every line is
// usable.
QString UnusableLinesText(const std::vector<std::string>& lines, int maxShown = 8);

// A profile's list of patterns of entries its updates leave out, one a line. OK closes only when
// every line can be used; until then the dialog names each line that cannot and why, and the
// editor takes the focus at the end of the first. Cancel, Escape and the close box drop what was
// typed.
class TExclusionsDialog final : public QDialog {
  Q_OBJECT

 public:
  TExclusionsDialog(const QString& profileName, const std::vector<std::string>& lines,
                    QWidget* parent = nullptr);

  // The lines as they stand, blank ones left out (they are nothing).
  std::vector<std::string> Lines() const;
  // The unusable lines named by the last OK; empty when none.
  QString ProblemsText() const;

  void accept() override;

 private:
  std::vector<std::string> EditorLines() const;

  QPlainTextEdit* edit_;
  QLabel* problems_;
};

}  // namespace tarvel
