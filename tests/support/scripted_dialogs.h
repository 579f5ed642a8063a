#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include "ui/exclusions_dialog.h"
#include "ui/pair_preview_dialog.h"
#include "ui/user_dialogs.h"

namespace tarvel::test {

// Answers the window's boxes and dialogs from a script and records what was shown. Every
// answer queued must be used by the end of the test (ExpectAllUsed, run from TearDown).
class ScriptedDialogs : public IUserDialogs {
 public:
  enum class Kind {
    kError,
    kConfirm,
    kDefaultError,
    kChooseFolder,
    kAskString,
    kErrorDetails,
    kNotice,
    kPreview,
    kExclusions
  };

  struct Shown {
    Kind What;
    // Confirm, DefaultError and AskString (the prompt); Preview: the pair; Exclusions: the
    // profile
    QString Caption;
    // Preview: one line per row, the columns joined by " | "; Exclusions: the lines given
    QString Text;
    QString Details;      // ErrorDetails, Notice; Preview: its totals
    bool WindowOnScreen;  // whether Watch was on the screen at that moment
  };

  // Answers in the order the calls are expected.
  void QueueConfirm(bool yes) { answers_.push_back({Kind::kConfirm, yes, {}}); }
  void QueueFolder(const QString& text) { answers_.push_back({Kind::kChooseFolder, false, text}); }
  void QueueString(const QString& text) { answers_.push_back({Kind::kAskString, false, text}); }

  // The window whose visibility each record notes.
  QPointer<QWidget> Watch;
  // Runs at every box or dialog, while it would be up.
  std::function<void(const Shown&)> OnShow;
  // When set, each preview is shown (not modal) and handed to it before it closes, for a test
  // to act on it as the user would.
  std::function<void(TPairPreviewDialog&)> OnPreview;
  std::vector<Shown> Log;

  // The texts of the boxes of one kind, in order.
  std::vector<std::string> Texts(Kind kind) const {
    std::vector<std::string> texts;
    for (const Shown& s : Log) {
      if (s.What == kind) texts.push_back(s.Text.toStdString());
    }
    return texts;
  }

  void ExpectAllUsed() const {
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " queued answer(s) never used";
  }

  void ShowError(const QString& text) override { Record(Kind::kError, QString(), text); }
  void ShowErrorDetails(const QString& text, const QString& details) override {
    Record(Kind::kErrorDetails, QString(), text, details);
  }
  void ShowNotice(const QString& text, const QString& details) override {
    Record(Kind::kNotice, QString(), text, details);
  }
  // Made as the program makes it, and read row by row while it would be up.
  void ShowPairPreview(std::shared_ptr<const TPairPreview> preview, const TFormatSettings& format,
                       const TExcludeHandler& exclude) override {
    TPairPreviewDialog dialog(preview, format, exclude, Watch.data());
    if (OnPreview) {
      dialog.show();
      OnPreview(dialog);
    }
    QStringList rows;
    const TPreviewModel& model = *dialog.Model();
    for (int r = 0; r < model.rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < model.columnCount(); ++c) {
        cells << model.data(model.index(r, c)).toString();
      }
      rows << cells.join(QStringLiteral(" | "));
    }
    Record(Kind::kPreview,
           QFile::decodeName(QByteArray::fromStdString(preview->Info.SourceDir)) +
               QStringLiteral(" -> ") +
               QFile::decodeName(QByteArray::fromStdString(preview->Info.TargetDir)),
           rows.join(QLatin1Char('\n')), dialog.TotalsText());
  }
  // The real dialog, modal: the test drives it (WhenModalShows) with keys and clicks.
  bool EditExclusions(const QString& profileName, std::vector<std::string>& lines) override {
    QStringList given;
    for (const std::string& line : lines) given << QString::fromStdString(line);
    Record(Kind::kExclusions, profileName, given.join(QLatin1Char('\n')));
    TExclusionsDialog dialog(profileName, lines, Watch.data());
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok) lines = dialog.Lines();
    return ok;
  }
  bool Confirm(const QString& caption, const QString& text) override {
    Record(Kind::kConfirm, caption, text);
    return Next(Kind::kConfirm).Yes;
  }
  void ShowDefaultErrorBox(const QString& caption, const QString& text) override {
    Record(Kind::kDefaultError, caption, text);
  }
  QString ChooseFolder() override {
    Record(Kind::kChooseFolder, QString(), QString());
    return Next(Kind::kChooseFolder).Text;
  }
  QString AskString(const QString& prompt) override {
    Record(Kind::kAskString, prompt, QString());
    return Next(Kind::kAskString).Text;
  }

 private:
  struct Answer {
    Kind What;
    bool Yes;
    QString Text;
  };

  void Record(Kind kind, const QString& caption, const QString& text,
              const QString& details = QString()) {
    const QWindow* window = Watch ? Watch->windowHandle() : nullptr;
    Log.push_back({kind, caption, text, details, window != nullptr && window->isVisible()});
    if (OnShow) OnShow(Log.back());
  }

  Answer Next(Kind kind) {
    if (answers_.empty() || answers_.front().What != kind) {
      ADD_FAILURE() << "no answer queued for dialog kind " << static_cast<int>(kind);
      return {kind, false, {}};
    }
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
  }

  std::deque<Answer> answers_;
};

}  // namespace tarvel::test
