/*
 * Shows tickable entries, with a hint while there are none, and describes both to assistive
 * technology. The first list made installs a factory, through which Qt obtains a
 * TCheckListAccessible for the widget; that object makes one TCheckItemAccessible per row when
 * asked and remembers its id. A toggle asked for from outside goes back to
 * TCheckListBox::ToggleTick, and the resulting itemChanged signal announces the new state. The
 * hint is both painted and set as the accessible description.
 */
#include "ui/check_list_box.h"

#include <map>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>

namespace tarvel {

namespace {

// One entry as assistive technology sees it: a list item with its tick, which "Toggle" sets.
class TCheckItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TCheckItemAccessible(TCheckListBox* list, const QModelIndex& index)
      : list_(list), index_(index) {}

  // The persistent index follows its entry when rows come and go and turns invalid when the entry
  // is removed. The result can therefore differ from the row this object was made for, which
  // TCheckListAccessible::child checks.
  int Row() const { return isValid() ? index_.row() : -1; }
  const TCheckListBox* List() const { return list_; }

  // A client may still hold this object after the list or the entry is gone, so the methods that
  // use them test for it first.
  bool isValid() const override { return list_ != nullptr && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return list_ != nullptr ? list_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return list_ != nullptr ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name && isValid() ? index_.data(Qt::DisplayRole).toString()
                                               : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    // visualRect is relative to the viewport, while accessibility wants screen coordinates.
    return list_->visualRect(index_).translated(list_->viewport()->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  QAccessible::State state() const override {
    QAccessible::State st;
    // For a stale entry only the invalid bit is set; the rest would have to read the list or the
    // index.
    if (!isValid()) {
      st.invalid = true;
      return st;
    }
    const Qt::ItemFlags flags = index_.flags();
    st.disabled = !list_->isEnabled() || !(flags & Qt::ItemIsEnabled);
    st.selectable = (flags & Qt::ItemIsSelectable) != 0;
    st.selected = list_->selectionModel()->isSelected(index_);
    st.focusable = true;
    st.focused = list_->hasFocus() && list_->currentIndex() == index_;
    st.checkable = (flags & Qt::ItemIsUserCheckable) != 0;
    st.checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // An entry scrolled out of view still exists, but is reported as not visible.
    if (!list_->viewport()->rect().intersects(list_->visualRect(index_))) {
      st.invisible = true;
      st.offscreen = true;
    }
    return st;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the result is a void pointer, and the action base lies at another address
    // in the object than the first base.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {toggleAction()}; }
  void doAction(const QString& name) override {
    if (name == toggleAction() && isValid()) list_->ToggleTick(index_.row());
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList();
  }

 private:
  QPointer<TCheckListBox> list_;
  QPersistentModelIndex index_;
};

// The list: its entries are its children, row for row, as in Qt's own list.
class TCheckListAccessible : public QAccessibleWidget {
 public:
  explicit TCheckListAccessible(TCheckListBox* list) : QAccessibleWidget(list, QAccessible::List) {}
  ~TCheckListAccessible() override {
    // Qt's cache holds the registered entry objects and knows nothing of their tie to this list,
    // so they are released here.
    for (const auto& [row, id] : items_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return List()->count(); }
  QAccessibleInterface* child(int index) const override {
    TCheckListBox* list = List();
    if (index < 0 || index >= list->count()) return nullptr;
    // Entries come and go with every scan: one made for a row stands only while it still
    // points at that row.
    if (const auto found = items_.find(index); found != items_.end()) {
      auto* item =
          static_cast<TCheckItemAccessible*>(QAccessible::accessibleInterface(found->second));
      // With rows 0, 1 and 2 and row 0 removed, the object stored under 1 now answers 0. child(1)
      // then deletes it and makes a new one for the entry that moved up from row 2.
      if (item != nullptr && item->Row() == index) return item;
      QAccessible::deleteAccessibleInterface(found->second);
      items_.erase(found);
    }
    auto* item = new TCheckItemAccessible(list, list->model()->index(index, 0));
    // An entry is no QObject through which Qt could find its interface, so it is registered by
    // hand; from then on it is deleted through its id.
    items_[index] = QAccessible::registerAccessibleInterface(item);
    return item;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* item = dynamic_cast<const TCheckItemAccessible*>(child);
    // An object of another kind, an entry of another list or a removed entry gives -1.
    return item != nullptr && item->List() == List() ? item->Row() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const TCheckListBox* list = List();
    const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
    // A point below the last entry hits no index and gives null.
    return index.isValid() ? child(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const TCheckListBox* list = List();
    return list->hasFocus() && list->currentRow() >= 0 ? child(list->currentRow()) : nullptr;
  }

 private:
  TCheckListBox* List() const { return static_cast<TCheckListBox*>(widget()); }

  // Mutable because the const child() fills and prunes it.
  mutable std::map<int, QAccessible::Id> items_;
};

QAccessibleInterface* CheckListFactory(const QString& className, QObject* object) {
  // Qt offers a factory objects of many classes; null lets it go on looking elsewhere.
  if (className == QLatin1String(TCheckListBox::staticMetaObject.className()) &&
      qobject_cast<TCheckListBox*>(object) != nullptr) {
    return new TCheckListAccessible(static_cast<TCheckListBox*>(object));
  }
  return nullptr;
}

}  // namespace

TCheckListBox::TCheckListBox(QWidget* parent) : QListWidget(parent) {
  // The static's initialiser runs once, however many lists are made.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&CheckListFactory);
    return true;
  }();
  (void)factoryInstalled;
  // A screen reader hears a tick change as the entry's state change.
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* entry) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    // In this event a set bit names what has changed, not its new value, so it is true for
    // unticking as well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    // The child number is the row, the same numbering TCheckListAccessible::child uses.
    event.setChild(row(entry));
    QAccessible::updateAccessibility(&event);
  });
  connect(model(), &QAbstractItemModel::rowsInserted, this, &TCheckListBox::UpdateDescription);
  connect(model(), &QAbstractItemModel::rowsRemoved, this, &TCheckListBox::UpdateDescription);
  connect(model(), &QAbstractItemModel::modelReset, this, &TCheckListBox::UpdateDescription);
}

TCheckListBox::~TCheckListBox() {
  // The list's own destructor empties the model, which would call back into what is gone.
  disconnect(model(), nullptr, this, nullptr);
}

void TCheckListBox::SetPlaceholderText(const QString& text) {
  if (text == placeholder_) return;
  placeholder_ = text;
  UpdateDescription();
  // The hint is painted on the viewport, so that is the widget to repaint.
  viewport()->update();
}

void TCheckListBox::UpdateDescription() {
  setAccessibleDescription(count() == 0 ? placeholder_ : QString());
}

void TCheckListBox::paintEvent(QPaintEvent* event) {
  // The base class paints first, so that the hint lies on top of the empty background.
  QListWidget::paintEvent(event);
  if (count() > 0 || placeholder_.isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  constexpr int kMargin = 8;
  // The margin comes off each side: a viewport of 200 by 100 leaves 184 by 84 for the text, which
  // wraps inside it.
  painter.drawText(viewport()->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin),
                   Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

void TCheckListBox::ToggleTick(int row) {
  QListWidgetItem* entry = item(row);
  // setCheckState would change an entry even in a disabled list, so a toggle from a screen reader
  // is refused here while the controls are off. A row out of range gives a null entry.
  if (entry == nullptr || !isEnabled() || !(entry->flags() & Qt::ItemIsUserCheckable) ||
      !(entry->flags() & Qt::ItemIsEnabled)) {
    return;
  }
  // A partly checked entry becomes checked, since only Checked turns into Unchecked.
  entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

}  // namespace tarvel
