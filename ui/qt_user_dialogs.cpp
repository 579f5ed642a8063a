/*
 * Asks and tells the user through modal windows. Most methods build a box or dialog on the stack
 * with the main window as its parent, run it, and return once it is closed. The folder chooser and
 * the name prompt are lasting windows made elsewhere, so SetForms must come before either is asked
 * for. The owner is held by a QPointer: if the main window is gone, the boxes simply have no
 * parent.
 */
#include "ui/qt_user_dialogs.h"

#include <algorithm>
#include <stdexcept>

#include <QFontMetricsF>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "ui/browse_form.h"
#include "ui/exclusions_dialog.h"
#include "ui/get_str_form.h"
#include "ui/pair_preview_dialog.h"

namespace tarvel {

namespace {

// Every error box's caption.
QString ErrorCaption() {
  return QStringLiteral("Ошибка!");
}

// Counts only spaces, not tabs: "   a.txt" gives 3, and a line of nothing but spaces gives its
// whole length.
int LeadingBlanks(const QString& line) {
  int n = 0;
  while (n < line.size() && line[n] == QLatin1Char(' ')) ++n;
  return n;
}

// A report's file lines start with blanks under their directory's line. One too long for the
// box wraps, and goes on under its own start rather than at the box's edge.
void SetReport(QMessageBox& box, const QString& text, const QString& details) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  // One indented line is enough to turn the whole text into paragraphs, since plain text in a box
  // cannot have a margin for each line.
  if (std::any_of(lines.begin(), lines.end(),
                  [](const QString& line) { return LeadingBlanks(line) > 0; })) {
    const QFontMetricsF metrics(box.font());
    QString html;
    for (const QString& line : lines) {
      const int blanks = LeadingBlanks(line);
      // File names may hold "<" or "&", which rich text would otherwise read as markup.
      const QString rest = line.mid(blanks).toHtmlEscaped();
      // The blanks become a margin of the same width: three at 4 pixels each give 12, and the
      // wrapped part starts there too. pre-wrap keeps runs of blanks inside the line, and an empty
      // line gets a hard space so that its paragraph keeps its height.
      html += QStringLiteral(
                  "<p style=\"margin-top:0; margin-bottom:0; margin-left:%1px; "
                  "white-space:pre-wrap\">%2</p>")
                  .arg(metrics.horizontalAdvance(QString(blanks, QLatin1Char(' '))))
                  .arg(rest.isEmpty() ? QStringLiteral("&nbsp;") : rest);
    }
    box.setTextFormat(Qt::RichText);
    box.setText(html);
  } else {
    box.setText(text);
  }
  if (details.isEmpty()) return;
  box.setDetailedText(details);
  // The details stay plain text, to be copied as they are; each line's blanks become its indent
  // for the lines it wraps into.
  auto* edit = box.findChild<QTextEdit*>();
  // The edit is Qt's own and exists only once setDetailedText has made it, hence the search after
  // that call. If it is not found, the details stay readable, just without indents.
  if (edit == nullptr) return;
  const QFontMetricsF metrics(edit->font());
  for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
    const int blanks = LeadingBlanks(block.text());
    if (blanks == 0) continue;
    const qreal indent = metrics.horizontalAdvance(QString(blanks, QLatin1Char(' ')));
    QTextBlockFormat format = block.blockFormat();
    // The two values cancel out on the first line. With an indent of 12 it starts at 12 - 12 = 0
    // and its own blanks carry the text to 12; the lines it wraps into start at 12 directly.
    format.setLeftMargin(indent);
    format.setTextIndent(-indent);
    QTextCursor(block).setBlockFormat(format);
  }
}

}  // namespace

// The pointers are kept, not owned: both windows must live as long as they may be asked for.
void TQtUserDialogs::SetForms(TFBrowse* browse, TFGetStr* getStr) {
  browse_ = browse;
  getStr_ = getStr;
}

void TQtUserDialogs::ShowError(const QString& text) {
  ShowDefaultErrorBox(ErrorCaption(), text);
}

void TQtUserDialogs::ShowErrorDetails(const QString& text, const QString& details) {
  QMessageBox box(QMessageBox::Critical, ErrorCaption(), QString(), QMessageBox::Ok, owner_.data());
  SetReport(box, text, details);
  box.exec();
}

void TQtUserDialogs::ShowNotice(const QString& text, const QString& details) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Обновление"), QString(),
                  QMessageBox::Ok, owner_.data());
  SetReport(box, text, details);
  box.exec();
}

void TQtUserDialogs::ShowPairPreview(std::shared_ptr<const TPairPreview> preview,
                                     const TFormatSettings& format,
                                     const TExcludeHandler& exclude) {
  TPairPreviewDialog dialog(std::move(preview), format, exclude, owner_.data());
  dialog.exec();
}

bool TQtUserDialogs::EditExclusions(const QString& profileName, std::vector<std::string>& lines) {
  TExclusionsDialog dialog(profileName, lines, owner_.data());
  const bool ok = dialog.exec() == QDialog::Accepted;
  // The caller's list changes only on acceptance; after a cancel it is as it was.
  if (ok) lines = dialog.Lines();
  return ok;
}

bool TQtUserDialogs::Confirm(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                  owner_.data());
  // Enter agrees. Escape or closing the box counts as No, the one button with that role, so the
  // result is false.
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

void TQtUserDialogs::ShowDefaultErrorBox(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner_.data());
  box.exec();
}

QString TQtUserDialogs::ChooseFolder() {
  // Asking before SetForms is a mistake in the program's start-up order, so it is reported as a
  // logic error instead of using a null pointer.
  if (browse_ == nullptr) throw std::logic_error("the folder chooser has not been made");
  return browse_->Choose();
}

QString TQtUserDialogs::AskString(const QString& prompt) {
  if (getStr_ == nullptr) throw std::logic_error("the name prompt has not been made");
  return getStr_->AskString(prompt);
}

}  // namespace tarvel
