#include "ui/pair_preview_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QVBoxLayout>

namespace tarvel {

namespace {

QString FromStd(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString Path(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// Russian needs three forms after a number: 1 файл, 2 файла, 5 файлов.
QString Files(int64_t n) {
  const int64_t tens = n % 100;
  const int64_t ones = n % 10;
  const char* word = "файлов";
  if (ones == 1 && tens != 11) {
    word = "файл";
  } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
    word = "файла";
  }
  return QLocale(QLocale::Russian, QLocale::Russia).toString(static_cast<qlonglong>(n)) +
         QLatin1Char(' ') + QString::fromUtf8(word);
}

QString RefusalText(TUpdateReason reason) {
  switch (reason) {
    case TUpdateReason::kReadOnly:
      return QStringLiteral("файл только для чтения");
    case TUpdateReason::kDirectory:
      return QStringLiteral("на его месте директория");
    case TUpdateReason::kSymbolicLink:
      return QStringLiteral("символическая ссылка");
    case TUpdateReason::kNotRegularFile:
      return QStringLiteral("не обычный файл");
    case TUpdateReason::kNotDirectory:
      return QStringLiteral("на месте директории файл или ссылка");
    case TUpdateReason::kOtherFileSystem:
    case TUpdateReason::kTooDeep:
    case TUpdateReason::kSystem:
    case TUpdateReason::kTrash:
      break;
  }
  return {};
}

}  // namespace

QString SizeText(int64_t bytes) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  if (bytes < 10 * 1024)
    return russian.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" Б");
  const char* units[] = {"КБ", "МБ", "ГБ", "ТБ"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return russian.toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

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
      return QStringLiteral("не будет обновлён: ") + RefusalText(row.Reason);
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
  const TDirListing& source = preview_->Source;
  const TDirListing& target = preview_->Target;
  switch (index.column()) {
    case kName:
      return FromStd(row.Target >= 0 ? target.Name(row.Target) : source.Name(row.Source));
    case kSize:
      return row.Source >= 0 ? SizeText(source.Entry(row.Source).Size) : QString();
    case kSourceTime:
      return row.Source >= 0 ? FromStd(DateTimeToText(source.Time(row.Source), format_))
                             : QString();
    case kTargetTime:
      return row.Target >= 0 ? FromStd(DateTimeToText(target.Time(row.Target), format_))
                             : QStringLiteral("нет");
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
  if (preview_->Info.SubDirs) {
    // The rows come from the top level alone; say so rather than let the list pass for the tree.
    auto* scope =
        new QLabel(QStringLiteral("Показаны только файлы верхнего уровня: поддиректории "
                                  "тоже будут обновлены, но их файлов в этом списке нет."),
                   this);
    scope->setObjectName(QStringLiteral("LScope"));
    scope->setWordWrap(true);
    layout->addWidget(scope);
  }

  table_->setObjectName(QStringLiteral("TVFiles"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  // Rows of one height: the view then never measures 100,000 of them.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  table_->setColumnWidth(TPreviewModel::kName, 28 * digit);
  table_->setColumnWidth(TPreviewModel::kSize, 10 * digit);
  table_->setColumnWidth(TPreviewModel::kSourceTime, 19 * digit);
  table_->setColumnWidth(TPreviewModel::kTargetTime, 19 * digit);
  table_->setAccessibleName(QStringLiteral("Файлы к обновлению"));
  layout->addWidget(table_, 1);

  totals_->setObjectName(QStringLiteral("LTotals"));
  totals_->setText(TotalsText());
  totals_->setWordWrap(true);
  layout->addWidget(totals_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(136 * digit, 480);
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
                     .arg(Files(preview_->CopyFiles), SizeText(preview_->CopyBytes));
  if (trash > 0) {
    text += QStringLiteral(" Прежних версий в корзину: %1.").arg(Files(trash));
  }
  if (keep > 0) text += QStringLiteral(" Останутся как были: %1.").arg(Files(keep));
  if (refuse > 0) text += QStringLiteral(" Не будут обновлены: %1.").arg(Files(refuse));
  return text;
}

}  // namespace tarvel
