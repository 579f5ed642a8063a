#pragma once

#include <memory>

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>

#include "platform/date_time.h"
#include "sync/pair_preview.h"
#include "ui/user_dialogs.h"

class QLabel;
class QTableView;

namespace tarvel {

// The rows of a pair's preview for a view: path inside the pair, size, the source's and the
// target's modification times, what the update will do. Texts are made only for the rows shown, so
// a directory of 100,000 files opens at once.
class TPreviewModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kName, kSize, kSourceTime, kTargetTime, kAction, kColumns };

  TPreviewModel(std::shared_ptr<const TPairPreview> preview, TFormatSettings format,
                QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // What the update will do to a file, in the user's words.
  static QString ActionText(const TPreviewRow& row);

 private:
  std::shared_ptr<const TPairPreview> preview_;
  TFormatSettings format_;
};

// The window a pending pair's "Показать файлы…" opens: what its update would do, file by
// file, with the totals. It only reads: nothing is copied and the pending list stays as it
// was. With `exclude`, a row's context menu offers to exclude its file (or folder) by its path
// from the pair's top, or every file of its extension, and the dialog then says what came of it.
class TPairPreviewDialog final : public QDialog {
  Q_OBJECT

 public:
  TPairPreviewDialog(std::shared_ptr<const TPairPreview> preview, const TFormatSettings& format,
                     TExcludeHandler exclude = {}, QWidget* parent = nullptr);

  QTableView* Table() const { return table_; }
  TPreviewModel* Model() const { return model_; }
  // "Будет скопировано ...": the files and bytes the update would copy, and the others; on
  // lines of their own, the shift found in the disk's times, the entries left out by each
  // pattern, and the folders not entered.
  QString TotalsText() const;
  // The patterns the context menu of the row offers, in its order: the row's own path, then
  // its extension; those no pattern can say are left out.
  std::vector<std::string> ExclusionsOffered(int row) const;
  // What the last exclusion asked from the context menu came to; empty before one.
  QString ExcludedText() const;

 private:
  void RowMenu(const QPoint& pos);

  std::shared_ptr<const TPairPreview> preview_;
  TExcludeHandler exclude_;
  QLabel* excluded_;
  TPreviewModel* model_;
  QTableView* table_;
  QLabel* totals_;
};

}  // namespace tarvel
