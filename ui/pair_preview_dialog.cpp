#include "ui/pair_preview_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/file_texts.h"

namespace tarvel {

namespace {

QString Path(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

TPreviewModel::TPreviewModel(std::shared_ptr<const TPairPreview> preview, TFormatSettings format,
                             QObject* parent)
    : QAbstractTableModel(parent), preview_(std::move(preview)), format_(std::move(format)) {}

int TPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(preview_->Rows.size());
}

int TPreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QString TPreviewModel::ActionText(const TPreviewRow& row) {
  switch (row.Action) {
    case TPreviewAction::kCopy:
      return QStringLiteral("будет скопирован");
    case TPreviewAction::kReplace:
      return QStringLiteral("будет заменён");
    case TPreviewAction::kReplaceKeepPrevious:
      return QStringLiteral("изменён с обеих сторон: будет заменён, прежняя версия — в корзину");
    case TPreviewAction::kKeep:
      return QStringLiteral("останется: в директории назначения новее");
    case TPreviewAction::kRefuse:
      return QStringLiteral("не будет обновлён: ") + ReasonText(row.Reason, row.Error);
  }
  return {};
}

QVariant TPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TPreviewRow& row = preview_->Rows[static_cast<size_t>(index.row())];
  if (role == Qt::TextAlignmentRole && index.column() == kSize) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role == Qt::ToolTipRole && index.column() == kAction) return ActionText(row);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kName:
      return FromStd(row.Path);
    case kSize:
      return row.InSource ? SizeText(row.Size) : QString();
    case kSourceTime:
      return row.InSource ? FromStd(DateTimeToText(row.SourceTime, format_)) : QString();
    case kTargetTime:
      if (row.InTarget) return FromStd(DateTimeToText(row.TargetTime, format_));
      return row.InSource ? QStringLiteral("нет") : QString();
    case kAction:
      return ActionText(row);
    default:
      return {};
  }
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kName:
      return QStringLiteral("Файл");
    case kSize:
      return QStringLiteral("Размер");
    case kSourceTime:
      return QStringLiteral("Изменён в источнике");
    case kTargetTime:
      return QStringLiteral("Изменён в назначении");
    case kAction:
      return QStringLiteral("Что будет сделано");
    default:
      return {};
  }
}

TPairPreviewDialog::TPairPreviewDialog(std::shared_ptr<const TPairPreview> preview,
                                       const TFormatSettings& format, QWidget* parent)
    : QDialog(parent),
      preview_(std::move(preview)),
      model_(new TPreviewModel(preview_, format, this)),
      table_(new QTableView(this)),
      totals_(new QLabel(this)) {
  setObjectName(QStringLiteral("FPreview"));
  setWindowTitle(QStringLiteral("Файлы к обновлению"));
  auto* layout = new QVBoxLayout(this);
  auto* direction =
      new QLabel(QStringLiteral("Из \"%1\"\nв \"%2\"")
                     .arg(Path(preview_->Info.SourceDir), Path(preview_->Info.TargetDir)),
                 this);
  direction->setObjectName(QStringLiteral("LDirection"));
  direction->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(direction);
  table_->setObjectName(QStringLiteral("TVFiles"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  // Tab leaves the table for "Закрыть"; the arrows move inside it.
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->hide();
  // Rows of one height: the view then never measures 100,000 of them.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Paths inside a tree need more room than names.
  // A chosen row would set every heading in bold, wider than its column: they stay plain, and
  // each column is at least as wide as its heading.
  table_->horizontalHeader()->setHighlightSections(false);
  const auto setWidth = [this](int column, int width) {
    table_->setColumnWidth(column,
                           std::max(width, table_->horizontalHeader()->sectionSizeHint(column)));
  };
  setWidth(TPreviewModel::kName, (preview_->Info.SubDirs ? 40 : 28) * digit);
  setWidth(TPreviewModel::kSize, 10 * digit);
  setWidth(TPreviewModel::kSourceTime, 19 * digit);
  setWidth(TPreviewModel::kTargetTime, 19 * digit);
  table_->setAccessibleName(QStringLiteral("Файлы к обновлению"));
  layout->addWidget(table_, 1);

  totals_->setObjectName(QStringLiteral("LTotals"));
  totals_->setText(TotalsText());
  totals_->setWordWrap(true);
  layout->addWidget(totals_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Wide enough for the longest action; a refusal's reason may be longer and has its tooltip.
  int columns = 0;
  for (int c = 0; c < TPreviewModel::kAction; ++c) columns += table_->columnWidth(c);
  TPreviewRow longest;
  longest.Action = TPreviewAction::kReplaceKeepPrevious;
  const int action = fontMetrics().horizontalAdvance(TPreviewModel::ActionText(longest));
  resize(std::max(136 * digit, columns + action + 6 * digit), 480);
}

QString TPairPreviewDialog::TotalsText() const {
  int keep = 0;
  int refuse = 0;
  int trash = 0;
  for (const TPreviewRow& r : preview_->Rows) {
    keep += r.Action == TPreviewAction::kKeep ? 1 : 0;
    refuse += r.Action == TPreviewAction::kRefuse ? 1 : 0;
    trash += r.Action == TPreviewAction::kReplaceKeepPrevious ? 1 : 0;
  }
  QString text = QStringLiteral("Будет скопировано: %1, %2.")
                     .arg(FilesText(preview_->CopyFiles, true), SizeText(preview_->CopyBytes));
  if (trash > 0) {
    text += QStringLiteral(" Прежних версий в корзину: %1.").arg(FilesText(trash, true));
  }
  if (keep > 0) text += QStringLiteral(" Останутся как были: %1.").arg(FilesText(keep, true));
  if (refuse > 0) text += QStringLiteral(" Не будут обновлены: %1.").arg(FilesText(refuse, true));
  if (const QString shift = TimeShiftText(preview_->TimeShift, false); !shift.isEmpty()) {
    text += QLatin1Char('\n') + shift;
  }
  return text;
}

}  // namespace tarvel
