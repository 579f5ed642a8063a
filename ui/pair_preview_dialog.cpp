/*
 * Shows what updating one pair would do, a row for each file, and offers to exclude a row's file,
 * folder or extension. The dialog and its model share one const preview, so rows and totals stay
 * as they were first read for as long as the window is open. The constructor builds the whole
 * window and takes the totals from TotalsText once. A right click goes through RowMenu to
 * ExclusionsOffered, and the pattern picked goes to the handler, whose reply appears in a label
 * hidden until then.
 */
#include "ui/pair_preview_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/ini_file.h"
#include "sync/exclusions.h"
#include "ui/file_texts.h"

namespace tarvel {

namespace {

QString Path(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// "Не обновляются по шаблонам исключений: 3 — «~$*»: 2, «Thumbs.db»: 1." and the systems'
// folders, each on a line of its own; empty when nothing was left out.
QString LeftOutText(const TPairPreview& preview) {
  constexpr int kMaxPatternsNamed = 10;
  QStringList lines;
  const TLeftOutCounts& counts = preview.LeftOut;
  // The entries always left alone have a line of their own below, so they come off here: with a
  // total of 5 and 2 of those, the patterns' line says 3.
  const int byPatterns = counts.Total() - counts.AlwaysLeftAlone;
  if (byPatterns > 0 && preview.Info.Exclusions != nullptr) {
    const std::vector<std::string>& patterns = preview.Info.Exclusions->Patterns();
    QStringList named;
    int unnamed = 0;
    // A count belongs to the pattern at the same index. Both sizes are checked, so lists of
    // different lengths are read only as far as the shorter one goes.
    for (size_t i = 0; i < counts.ByPattern.size() && i < patterns.size(); ++i) {
      if (counts.ByPattern[i] == 0) continue;
      // Patterns that matched nothing were skipped above and take up no place. With 13 that
      // matched, ten are named and the line ends with "ещё шаблонов: 3".
      if (named.size() == kMaxPatternsNamed) {
        ++unnamed;
        continue;
      }
      named << QStringLiteral("%1: %2").arg(QuotedLine(patterns[i])).arg(counts.ByPattern[i]);
    }
    if (unnamed > 0) named << QStringLiteral("ещё шаблонов: %1").arg(unnamed);
    lines << QStringLiteral("Не обновляются по шаблонам исключений: %1 — %2.")
                 .arg(byPatterns)
                 .arg(named.join(QStringLiteral(", ")));
  }
  if (counts.AlwaysLeftAlone > 0) {
    lines << QStringLiteral("Не открываются корзины и системные папки дисков: %1.")
                 .arg(counts.AlwaysLeftAlone);
  }
  if (preview.FoldersNotEntered > 0) {
    lines << QStringLiteral(
                 "Не открываются папки (поддиректории в этом профиле не обновляются): "
                 "%1.")
                 .arg(preview.FoldersNotEntered);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

TPreviewModel::TPreviewModel(std::shared_ptr<const TPairPreview> preview, TFormatSettings format,
                             QObject* parent)
    : QAbstractTableModel(parent), preview_(std::move(preview)), format_(std::move(format)) {}

// The table is flat: a valid parent is a cell, and a cell has no children, so Qt's model rules ask
// for 0. The same holds for the columns.
int TPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(preview_->Rows.size());
}

int TPreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

// Static, so the dialog's constructor can measure a text without a model. The switch has no
// default, which lets the compiler point out an action added later without its text.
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
  // The same text as in the cell, because a long refusal may be cut off by the column's edge.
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
      // "нет" means the file is in the source but not yet in the target. A row found on neither
      // side, such as a directory that failed, has blank size and times instead.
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

// Members are set in the order the class declares them. The model is given preview_, not the
// parameter, which has been moved from by then, so preview_ must stay declared before model_.
TPairPreviewDialog::TPairPreviewDialog(std::shared_ptr<const TPairPreview> preview,
                                       const TFormatSettings& format, TExcludeHandler exclude,
                                       QWidget* parent)
    : QDialog(parent),
      preview_(std::move(preview)),
      exclude_(std::move(exclude)),
      excluded_(new QLabel(this)),
      model_(new TPreviewModel(preview_, format, this)),
      table_(new QTableView(this)),
      totals_(new QLabel(this)) {
  setObjectName(QStringLiteral("FPreview"));
  setWindowTitle(QStringLiteral("Файлы к обновлению"));
  auto* layout = new QVBoxLayout(this);
  // Both paths go into one arg call, which fills the places in a single pass: a "%2" inside the
  // source's path is not taken for the second place.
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
  // Widths are counted in digits of the current font, so the columns and the window grow with it.
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // Paths inside a tree need more room than names.
  // A chosen row would set every heading in bold, wider than its column: they stay plain, and
  // each column is at least as wide as its heading.
  table_->horizontalHeader()->setHighlightSections(false);
  // Works only after setModel: until then the header has no sections to measure or to widen.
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
  excluded_->setObjectName(QStringLiteral("LExcluded"));
  excluded_->setWordWrap(true);
  // The reply may quote a pattern or a profile's name, and by default a label would take text that
  // looks like markup for rich text.
  excluded_->setTextFormat(Qt::PlainText);
  // Being hidden also stands for "nothing asked yet": ExcludedText relies on it.
  excluded_->hide();
  layout->addWidget(excluded_);
  // Without a handler RowMenu is not connected, so exclude_ is never called while empty.
  if (exclude_) {
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, &TPairPreviewDialog::RowMenu);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so it ends the dialog the same way Escape does.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Wide enough for the longest action; a refusal's reason may be longer and has its tooltip.
  int columns = 0;
  for (int c = 0; c < TPreviewModel::kAction; ++c) columns += table_->columnWidth(c);
  TPreviewRow longest;
  longest.Action = TPreviewAction::kReplaceKeepPrevious;
  const int action = fontMetrics().horizontalAdvance(TPreviewModel::ActionText(longest));
  // With a digit 8 pixels wide the least width is 1088. In a pair with subdirectories the four
  // columns take 88 digits, or 704, if no heading is wider; an action text of 400 and the spare 48
  // make 1152, and that wins.
  resize(std::max(136 * digit, columns + action + 6 * digit), 480);
}

// Kept, refused and trashed files are counted from the rows, while the number and size of the
// copies come ready in the preview. The sentence on copies is there even at zero; each of the
// others appears only when it has something to say.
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
  if (const QString leftOut = LeftOutText(*preview_); !leftOut.isEmpty()) {
    text += QLatin1Char('\n') + leftOut;
  }
  return text;
}

// Works out the patterns without showing anything, so the choice can be checked apart from the
// menu. A row outside the list, including the -1 of a click on empty space, gives no patterns.
std::vector<std::string> TPairPreviewDialog::ExclusionsOffered(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= preview_->Rows.size()) return {};
  const TPreviewRow& r = preview_->Rows[static_cast<size_t>(row)];
  std::string path = r.Path;
  // A directory's failure names it with a "/" at the end, the pair's top as "./".
  bool isDir = !r.InSource && !r.InTarget;
  // A row found on neither side already counts as a directory, and a slash at the end says the
  // same of any row. The slash comes off before the pattern is made: "docs/old/" goes on as
  // "docs/old" with isDir set.
  if (path.ends_with('/')) {
    path.pop_back();
    isDir = true;
  }
  // "./" has become "." by now. The pair's top is the whole pair, so nothing is offered for it.
  if (path == ".") return {};
  std::vector<std::string> offered;
  // The order here is the order of the menu. A directory has an empty string in place of an
  // extension, and the check below drops it. Each pattern is a copy, since the elements of a
  // braced list are const and could not be moved from.
  for (std::string pattern :
       {PatternForPath(path, isDir), isDir ? std::string() : PatternForExtension(path)}) {
    // A pattern the settings file would not give back as it is would be another pattern.
    if (!pattern.empty() && IniValueReadsBack(pattern)) offered.push_back(std::move(pattern));
  }
  return offered;
}

QString TPairPreviewDialog::ExcludedText() const {
  // isHidden asks about the label itself. isVisible would also be false whenever the dialog is not
  // on the screen, and the reply would be lost.
  return excluded_->isHidden() ? QString() : excluded_->text();
}

void TPairPreviewDialog::RowMenu(const QPoint& pos) {
  const int row = table_->indexAt(pos).row();
  const std::vector<std::string> offered = ExclusionsOffered(row);
  // Empty space under the rows and rows with no usable pattern end here, so an empty menu never
  // opens.
  if (offered.empty()) return;
  QMenu menu(table_);
  std::vector<QAction*> actions;
  for (const std::string& pattern : offered) {
    // The slashes tell the kinds apart: "/docs/" is a folder, "/docs/a.txt" one file, and a
    // pattern without a leading slash stands for an extension.
    const bool path = pattern.starts_with('/');
    const QString text = !path ? QStringLiteral("Исключить все файлы %1")
                         : pattern.ends_with('/') ? QStringLiteral("Исключить папку %1")
                                                  : QStringLiteral("Исключить этот файл %1");
    actions.push_back(menu.addAction(text.arg(QuotedLine(pattern))));
    actions.back()->setObjectName(path ? QStringLiteral("AExcludePath")
                                       : QStringLiteral("AExcludeExtension"));
  }
  // For a table the requested position is in the viewport's coordinates, not the widget's: mapping
  // it from the table would shift the menu by the headers.
  const QAction* chosen = menu.exec(table_->viewport()->mapToGlobal(pos));
  // Actions and offered patterns share their indexes. A menu closed without a choice gives null,
  // which matches no action, so the handler is not called.
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i] != chosen) continue;
    excluded_->setText(exclude_(offered[i]));
    excluded_->show();
  }
}

}  // namespace tarvel
