/*
 * Lets the user edit a list of patterns and refuses OK while some line cannot be used. The
 * constructor puts the lines into the editor; accept() reads them back, shows the text of
 * UnusableLinesText in the red label, and either closes the dialog or moves the cursor to the
 * first bad line. Message and cursor both rest on Problems, so they agree on the line numbers.
 * After OK the caller takes the result from Lines().
 */
#include "ui/exclusions_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "platform/ini_file.h"
#include "sync/exclusions.h"
#include "ui/file_texts.h"

namespace tarvel {

namespace {

QString ProblemText(TPatternProblem problem) {
  switch (problem) {
    case TPatternProblem::kNoName:
      return QStringLiteral("в строке нет имени");
    case TPatternProblem::kEmptyName:
      return QStringLiteral("пустое имя между косыми чертами");
    case TPatternProblem::kDotName:
      return QStringLiteral("«.» и «..» не бывают именами файлов");
    case TPatternProblem::kTooLong:
      return QStringLiteral("длиннее любого имени (255 байт) или пути (4096 байт)");
    case TPatternProblem::kNulByte:
      return QStringLiteral("в строке нулевой символ");
  }
  // Reached only by a value outside the cases above; with no default label a compiler can warn of
  // an enumerator left out.
  return {};
}

bool IsBlankLine(const std::string& line) {
  // An empty line counts as blank too: nothing is found in it, so the search gives npos.
  return line.find_first_not_of(" \t") == std::string::npos;
}

struct TProblem {
  int Line;  // from 1
  QString Why;
};

// Walks the lines and the list of unusable patterns side by side. The iterator moves on only when
// its line number is met, so the list has to be in ascending order; an entry out of place would
// hold back those after it. A line gets one problem at most, and a pattern problem goes before the
// length check.
std::vector<TProblem> Problems(const std::vector<std::string>& lines) {
  std::vector<TProblem> problems;
  const TExclusions exclusions(lines);
  auto unusable = exclusions.Unusable().begin();
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    if (unusable != exclusions.Unusable().end() && unusable->Line == number) {
      problems.push_back({number, ProblemText(unusable->Problem)});
      ++unusable;
    } else if (!IniValueReadsBack(lines[i])) {
      // The settings file would cut it: it would come back as another pattern.
      problems.push_back(
          {number, QStringLiteral("длиннее 2047 байт, которые хранит файл настроек")});
    }
  }
  return problems;
}

}  // namespace

QString UnusableLinesText(const std::vector<std::string>& lines, int maxShown) {
  const std::vector<TProblem> problems = Problems(lines);
  // accept() takes the empty text as leave to close.
  if (problems.empty()) return {};
  QStringList text{QStringLiteral("Эти строки не могут быть шаблонами, исправьте или удалите их:")};
  // With 10 problems and `maxShown` 8, the heading is followed by eight lines and a last one that
  // gives the remaining 2.
  const int shown = std::min(static_cast<int>(problems.size()), maxShown);
  for (int k = 0; k < shown; ++k) {
    const TProblem& p = problems[static_cast<size_t>(k)];
    // The number is filled in first and the two texts together in one call. With a call for each,
    // a "%3" typed by the user would be taken for a place to fill.
    text << QStringLiteral("строка %1, %2: %3")
                .arg(p.Line)
                .arg(QuotedLine(lines[static_cast<size_t>(p.Line - 1)]), p.Why);
  }
  if (static_cast<int>(problems.size()) > shown) {
    text << QStringLiteral("… и ещё строк: %1").arg(problems.size() - static_cast<size_t>(shown));
  }
  return text.join(QLatin1Char('\n'));
}

TExclusionsDialog::TExclusionsDialog(const QString& profileName,
                                     const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent), edit_(new QPlainTextEdit(this)), problems_(new QLabel(this)) {
  setObjectName(QStringLiteral("FExclusions"));
  setWindowTitle(QStringLiteral("Исключения профиля «%1»").arg(profileName));
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(
      QStringLiteral(
          "Файлы и папки, которые обновление не копирует, не заменяет и не открывает, — по "
          "одному шаблону в строке. «*» — любые символы в имени, «?» — один символ; «/» в "
          "конце — только папки; шаблон с «/» в начале или внутри — путь от верха пары, без "
          "неё — имя на любой глубине. Регистр букв не важен; строки с «#» в начале — "
          "комментарии. Корзины и системные папки дисков не открываются никогда."),
      this);
  hint->setObjectName(QStringLiteral("LHint"));
  hint->setWordWrap(true);
  layout->addWidget(hint);

  edit_->setObjectName(QStringLiteral("MPatterns"));
  edit_->setAccessibleName(QStringLiteral("Шаблоны исключений"));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab leaves the editor: a pattern holds no tab a user would type on purpose.
  edit_->setTabChangesFocus(true);
  QStringList text;
  // One editor line for each pattern; EditorLines splits at the same character, so the order and
  // the numbers carry over.
  for (const std::string& line : lines) text << QString::fromUtf8(line);
  edit_->setPlainText(text.join(QLatin1Char('\n')));
  hint->setBuddy(edit_);
  layout->addWidget(edit_, 1);

  problems_->setObjectName(QStringLiteral("LProblems"));
  problems_->setWordWrap(true);
  // The label quotes what the user typed; as rich text, a line such as "<b>x</b>" would lose its
  // tags on the screen.
  problems_->setTextFormat(Qt::PlainText);
  problems_->setStyleSheet(QStringLiteral("color: #b00000;"));
  // Hidden until an OK is refused; ProblemsText reads this state.
  problems_->hide();
  layout->addWidget(problems_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // accept() is virtual, so the connection reaches the override below and its check, though it
  // names QDialog's method.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Measured by the font, 70 zeros wide and 24 lines high, so the dialog grows with the user's
  // letter size.
  resize(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 70, fontMetrics().height() * 24);
  edit_->setFocus();
}

// An empty editor gives one empty line, not an empty list, because split keeps empty parts.
std::vector<std::string> TExclusionsDialog::EditorLines() const {
  std::vector<std::string> lines;
  for (const QString& line : edit_->toPlainText().split(QLatin1Char('\n'))) {
    lines.push_back(line.toStdString());
  }
  return lines;
}

std::vector<std::string> TExclusionsDialog::Lines() const {
  std::vector<std::string> lines = EditorLines();
  // Dropping blank lines shifts the positions of later ones, so accept() numbers the result of
  // EditorLines and not of this method.
  std::erase_if(lines, IsBlankLine);
  return lines;
}

QString TExclusionsDialog::ProblemsText() const {
  // isHidden() tells of the label's own state; isVisible() would also be false whenever the dialog
  // itself is not on the screen.
  return problems_->isHidden() ? QString() : problems_->text();
}

void TExclusionsDialog::accept() {
  // Numbered as the editor shows them, blank lines included.
  const std::vector<std::string> lines = EditorLines();
  const QString problems = UnusableLinesText(lines);
  // Set even when empty, which clears the message of an earlier refused OK.
  problems_->setText(problems);
  problems_->setVisible(!problems.isEmpty());
  if (problems.isEmpty()) {
    QDialog::accept();
    return;
  }
  // Back in the editor at the first line to mend.
  const QTextBlock first = edit_->document()->findBlockByNumber(Problems(lines).front().Line - 1);
  QTextCursor cursor(first);
  cursor.movePosition(QTextCursor::EndOfBlock);
  edit_->setTextCursor(cursor);
  edit_->setFocus();
}

}  // namespace tarvel
