/*
 * Shows a folder tree that is read from disk level by level and copies the selected folder's path
 * into a line edit, whose text is the result. Each item carries its path and a "read" flag in its
 * data roles. Expanding an item leads to ReadSubfolders, which adds the next level through
 * AddFolder; selecting one leads to ShTVChange. The signals are connected before the tree is
 * filled, so the constructor's own expanding and selecting already go through these slots.
 */
#include "ui/browse_form.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QUrl>

#include "platform/volumes.h"
#include "ui/form_fonts.h"
#include "ui_UBrowse.h"

namespace tarvel {

namespace {

constexpr int kPathRole = Qt::UserRole;      // the folder's path; empty for the computer node
constexpr int kReadRole = Qt::UserRole + 1;  // its subfolders have been read

// Avoids a double slash below the root: "/" and "etc" give "/etc", while "/home" and "user" give
// "/home/user".
QString JoinFolder(const QString& dir, const QString& name) {
  return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

// "/media/user/FLASH" gives "FLASH"; a path without a slash comes back whole, and one ending in a
// slash gives an empty text.
QString LastComponent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

const QString TFBrowse::kComputerName = QStringLiteral("Компьютер");

TFBrowse::TFBrowse(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TFBrowse>()) {
  ui_->setupUi(this);
  setFont(UiFont(10));
  move(156, 97);
  ui_->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  ui_->ShTV->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse events of a scrolling view arrive at its viewport, so a filter on the tree itself would
  // not see them.
  ui_->ShTV->viewport()->installEventFilter(this);

  connect(ui_->ShTV, &QTreeWidget::itemSelectionChanged, this, &TFBrowse::ShTVChange);
  connect(ui_->ShTV, &QTreeWidget::itemExpanded, this, &TFBrowse::ReadSubfolders);
  connect(ui_->ShTV, &QTreeWidget::customContextMenuRequested, this, &TFBrowse::ShowFolderMenu);
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

  // The computer's top level: the root, the user's home and the attached volumes, read now
  // and never again during the run.
  const QFileIconProvider icons;
  auto* computer = new QTreeWidgetItem(ui_->ShTV, QStringList{kComputerName});
  computer->setIcon(0, icons.icon(QAbstractFileIconProvider::Computer));
  computer->setData(0, kPathRole, QString());
  // Marked as read because it has no folder behind it: the setExpanded below would otherwise have
  // ReadSubfolders list QDir(""), which is the current directory.
  computer->setData(0, kReadRole, true);
  AddFolder(computer, QStringLiteral("Файловая система (/)"), QStringLiteral("/"))
      ->setIcon(0, icons.icon(QAbstractFileIconProvider::Drive));
  const QString home = QDir::homePath();
  // A home of "/" would show the root twice; the loop below skips a volume that is the home for
  // the same reason.
  if (home != QStringLiteral("/")) {
    AddFolder(computer, QStringLiteral("Домашняя папка (%1)").arg(home), home);
  }
  for (const std::string& volume : RemovableVolumes()) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(volume));
    if (path == home) continue;
    AddFolder(computer, QStringLiteral("%1 (%2)").arg(LastComponent(path), path), path)
        ->setIcon(0, icons.icon(QAbstractFileIconProvider::Drive));
  }
  computer->setExpanded(true);
  // Fires ShTVChange, so the edit starts out with the computer's display name.
  ui_->ShTV->setCurrentItem(computer);
  GrowLabelsToFit(this);
}

TFBrowse::~TFBrowse() = default;

QString TFBrowse::Choose() {
  exec();
  return ui_->ECurDir->text();
}

void TFBrowse::ShTVChange() {
  const QList<QTreeWidgetItem*> selected = ui_->ShTV->selectedItems();
  if (selected.isEmpty()) {
    ui_->ECurDir->setText(QString());
    return;
  }
  const QTreeWidgetItem* item = selected.first();
  const QString path = item->data(0, kPathRole).toString();
  ui_->ECurDir->setText(path.isEmpty() ? item->text(0) : path);
}

// QDialog would turn Escape into reject(). Only the bare key is held back; with a modifier it goes
// on to the base class.
void TFBrowse::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TFBrowse::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->ShTV->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
       event->type() == QEvent::MouseButtonDblClick) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
    // The menu is not lost with the button events: it is asked for by a separate ContextMenu
    // event, which passes.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

QTreeWidgetItem* TFBrowse::AddFolder(QTreeWidgetItem* parent, const QString& text,
                                     const QString& path) {
  static const QFileIconProvider icons;
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  item->setIcon(0, icons.icon(QAbstractFileIconProvider::Folder));
  item->setData(0, kPathRole, path);
  item->setData(0, kReadRole, false);
  // Shows the expand arrow before anyone knows whether there are subfolders; ReadSubfolders
  // corrects it after the first expansion.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

void TFBrowse::ReadSubfolders(QTreeWidgetItem* item) {
  if (item->data(0, kReadRole).toBool()) return;
  item->setData(0, kReadRole, true);
  const QString path = item->data(0, kPathRole).toString();
  // Hidden folders are left out because QDir::Hidden is not asked for.
  const QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                 QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
  for (const QString& name : names) AddFolder(item, name, JoinFolder(path, name));
  // Takes the arrow away from a folder that turned out to have no subfolders. One that cannot be
  // listed gives no names either and looks the same.
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TFBrowse::ShowFolderMenu(const QPoint& pos) {
  const QTreeWidgetItem* item = ui_->ShTV->itemAt(pos);
  if (item == nullptr) return;
  const QString path = item->data(0, kPathRole).toString();
  if (path.isEmpty()) return;

  auto* menu = new QMenu(this);
  // popup() returns at once, so the menu must outlive this call and deletes itself when closed.
  // Its actions hold a copy of the path, not the item.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu->addAction(QStringLiteral("Открыть")), &QAction::triggered, this,
          [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
  connect(menu->addAction(QStringLiteral("Копировать путь")), &QAction::triggered, this,
          [path] { QGuiApplication::clipboard()->setText(path); });
  // The signal gives the position in viewport coordinates, so the viewport does the mapping too.
  menu->popup(ui_->ShTV->viewport()->mapToGlobal(pos));
}

}  // namespace tarvel
