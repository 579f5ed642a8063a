#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class QTreeWidgetItem;

namespace Ui {
class TFBrowse;
}

namespace tarvel {

// The folder chooser FBrowse: a folder tree whose single top node is the computer, and the
// edit ECurDir holding the result. Made once at start-up and reused; it keeps its tree, its
// selection and its text between uses. Neither the close box nor anything else cancels it.
class TFBrowse final : public QDialog {
  Q_OBJECT

 public:
  // Display name of the top node, which stands for the computer and has no path.
  static const QString kComputerName;

  explicit TFBrowse(QWidget* parent = nullptr);
  ~TFBrowse() override;

  // Shows the chooser modally and returns the text of ECurDir once it has closed.
  QString Choose();

  // The tree's selection changed: ECurDir gets the path of the selected folder (a root with
  // its trailing "/", any other folder without one), the display name of the computer node,
  // or the empty text when nothing is selected.
  void ShTVChange();

 protected:
  // Escape does nothing: there is no way to cancel.
  void keyPressEvent(QKeyEvent* event) override;
  // Right-button presses reach the context menu only, never the selection.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& text, const QString& path);
  // A folder's subfolders are read once, at its first expansion.
  void ReadSubfolders(QTreeWidgetItem* item);
  void ShowFolderMenu(const QPoint& pos);

  std::unique_ptr<Ui::TFBrowse> ui_;
};

}  // namespace tarvel
