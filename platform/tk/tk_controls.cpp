/*
 * Implements the child controls of a window on top of Qt widgets: Control wraps one widget of a
 * simple kind, Table adds a row model that asks the table for its texts, and StatusBar and ToolBar
 * wrap Qt's own bars. User actions reach the program through Report, which calls DoControl on the
 * window and then schedules the flush of closed objects, or for tables through DoUser and
 * DoCommand. Changes made by the program are kept apart from those of the user: g_settingChecks
 * guards check states, reporting_ guards table selections.
 */
#include "platform/tk/tk_controls.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "platform/tk/tk_internal.h"
#include "platform/tk/tk_qtcanvas.h"
#include "platform/tk/tk_services.h"

namespace tk {

namespace {

// Handlers may close windows. Trashed windows are deleted from the event loop, so this call can
// return through the Qt signal that started it; the control itself is not used again after
// DoControl.
void Report(Control& c, Window::ControlEvent e) {
  if (Window* w = c.GetWindow()) w->DoControl(c, e);
  if (Application* app = Application::Get()) app->ScheduleFlush();
}

// Check boxes and radio buttons that leave their state to the handler.
class HeldCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // Qt would flip the state here before it emits clicked. Left empty, the state stays as it was,
  // and the handler of Pressed decides through SetChecked.
  void nextCheckState() override {}
};

class HeldRadioButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override {}
};

// Radio buttons that follow one another in their enclosure form one group:
// checking one unchecks the others, whoever checks it. The group's buttons
// stay auto-exclusive so that they are announced as radio buttons, but the
// group itself is not: the program may still clear a whole group.
int g_settingChecks = 0;

// A count rather than a flag, so scopes can nest: the program's changes run inside one, and
// HandOverToggles ignores toggles while the count is above 0.
struct SettingChecks {
  SettingChecks() { ++g_settingChecks; }
  ~SettingChecks() { --g_settingChecks; }
};

// The group is not exclusive, so the other buttons are unchecked here by hand, before b is
// checked. Turning a button off leaves the others alone, so a group may end up with none checked.
void CheckButton(QAbstractButton* b, bool on) {
  SettingChecks setting;
  if (on && b->group()) {
    for (QAbstractButton* other : b->group()->buttons()) {
      if (other != b) other->setChecked(false);
    }
  }
  b->setChecked(on);
}

// Only the last of the enclosure's subviews is looked at, so a control of another kind between two
// radio buttons starts a new group: A, B, an edit field and C give {A, B} and {C}. The group
// belongs to its first button and is deleted with it.
void JoinRadioGroup(QRadioButton* b, View* enclosure) {
  QButtonGroup* group = nullptr;
  if (enclosure && !enclosure->GetSubviews().empty()) {
    auto* previous = dynamic_cast<Control*>(enclosure->GetSubviews().back());
    if (previous && previous->GetKind() == ControlKind::RadioButton) {
      if (auto* r = qobject_cast<QRadioButton*>(previous->GetWidget())) group = r->group();
    }
  }
  if (!group) {
    group = new QButtonGroup(b);
    group->setExclusive(false);
  }
  group->addButton(b);
}

// An image with its caption beneath; mouse events pass to the enclosure.
class IconWidget : public QWidget {
 public:
  int image = 0;
  QString caption;
  bool showCaption = true;

 protected:
  // The picture gets the height left above the caption. An image that fits is drawn at its own
  // size, a larger one is scaled down with its proportions kept: 64x32 in a 32x32 area becomes
  // 32x16. It is centred across but starts at the top.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QImage img = LoadImage(image);
    const int textH = showCaption && !caption.isEmpty() ? fontMetrics().height() : 0;
    QRect pic(0, 0, width(), height() - textH);
    if (!img.isNull()) {
      QSize s = img.size().scaled(pic.size(), Qt::KeepAspectRatio);
      if (img.width() <= pic.width() && img.height() <= pic.height()) s = img.size();
      p.drawImage(QRect(QPoint((width() - s.width()) / 2, 0), s), img);
    } else if (image != 0) {
      QtCanvas c(p);
      c.DrawIcon(image, Rect{}, Rect{0, 0, static_cast<float>(width()), static_cast<float>(pic.height())});
    }
    if (textH) {
      // The text rectangle reaches 40 pixels past each side: at width 32 it runs from -40 to 72,
      // whose middle is still 16, so a caption wider than the icon stays centred.
      const QRect text(-40, height() - textH, width() + 80, textH);
      if (hasFocus()) {
        // The focused icon's caption is shown selected.
        const QRect box = fontMetrics().boundingRect(text, Qt::AlignHCenter | Qt::AlignTop, caption).adjusted(-2, 0, 2, 0);
        p.fillRect(box, palette().color(QPalette::Highlight));
        p.setPen(palette().color(QPalette::HighlightedText));
      } else {
        p.setPen(palette().color(QPalette::WindowText));
      }
      p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, caption);
    }
  }
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }
};

}  // namespace

// ===========================================================================
// Control

Control::Control(View* enclosure, ControlKind kind, int id, const Rect& frame, const std::string& text,
                 unsigned flags, int image)
    : View(enclosure, frame, NoWidget{}), kind_(kind), image_(image) {
  // The base class is built without a widget; the switch makes the one for kind, and AttachWidget
  // takes it at the end. The signal connections use the new widget as context, so they end with
  // it.
  SetId(id);
  const QString t = QString::fromStdString(text);
  QWidget* w = nullptr;
  switch (kind) {
    case ControlKind::Text: {
      auto* l = new QLabel(t);
      l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // Wraps only if the frame holds more than about two lines: with a font 16 pixels high the
      // limit is 35.2, so a frame 40 high wraps and one 32 high does not.
      l->setWordWrap(frame.Height() > 2.2f * l->fontMetrics().height());
      if (flags & ctl::kBorder) l->setFrameShape(QFrame::Panel), l->setFrameShadow(QFrame::Sunken);
      w = l;
      break;
    }
    case ControlKind::PushButton: {
      auto* b = new QPushButton(t);
      b->setAutoDefault(false);
      b->setDefault(flags & ctl::kDefault);
      QObject::connect(b, &QPushButton::clicked, b, [this] { Report(*this, Window::ControlEvent::Pressed); });
      w = b;
      break;
    }
    case ControlKind::CheckBox: {
      auto* b = new HeldCheckBox(t);
      QObject::connect(b, &QCheckBox::clicked, b, [this] { Report(*this, Window::ControlEvent::Pressed); });
      HandOverToggles(b);
      w = b;
      break;
    }
    case ControlKind::RadioButton: {
      auto* b = new HeldRadioButton(t);
      b->setAutoExclusive(true);
      JoinRadioGroup(b, enclosure);
      QObject::connect(b, &QRadioButton::clicked, b, [this] { Report(*this, Window::ControlEvent::Pressed); });
      HandOverToggles(b);
      w = b;
      break;
    }
    case ControlKind::Edit:
      if (flags & ctl::kMultiline) {
        auto* e = new QPlainTextEdit(t);
        e->setReadOnly(flags & ctl::kReadOnly);
        // textChanged also fires when SetText changes the text, while the textEdited used for
        // single-line fields fires only for the user's editing. Handlers of a multiline field have
        // to expect Changed from the program's own changes.
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] { Report(*this, Window::ControlEvent::Changed); });
        w = e;
      } else {
        auto* e = new QLineEdit(t);
        e->setReadOnly(flags & ctl::kReadOnly);
        if (flags & ctl::kPassword) e->setEchoMode(QLineEdit::Password);
        QObject::connect(e, &QLineEdit::textEdited, e, [this] { Report(*this, Window::ControlEvent::Changed); });
        w = e;
      }
      break;
    case ControlKind::ListBox: {
      auto* l = new QListWidget;
      l->setSelectionMode(flags & ctl::kMultiSelect ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
      QObject::connect(l, &QListWidget::itemClicked, l, [this] { Report(*this, Window::ControlEvent::Changed); });
      QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this] { Report(*this, Window::ControlEvent::Double); });
      w = l;
      break;
    }
    case ControlKind::ListButton:
    case ControlKind::ListEdit: {
      auto* c = new QComboBox;
      c->setEditable(kind == ControlKind::ListEdit);
      if (c->isEditable()) {
        c->setEditText(t);
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [this] { Report(*this, Window::ControlEvent::Changed); });
      }
      // activated fires only when the user picks an entry, even the current one; SelectItem does
      // not cause it.
      QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [this] { Report(*this, Window::ControlEvent::Changed); });
      w = c;
      break;
    }
    case ControlKind::GroupBox:
      w = new QGroupBox(t);
      break;
    case ControlKind::Icon:
    case ControlKind::Picture: {
      auto* i = new IconWidget;
      i->image = image;
      i->caption = t;
      i->showCaption = kind == ControlKind::Icon;
      i->setAttribute(Qt::WA_TransparentForMouseEvents);
      if (flags & ctl::kFocusable) {
        i->setFocusPolicy(Qt::StrongFocus);
        i->setAccessibleName(t.trimmed());
      }
      w = i;
      break;
    }
    case ControlKind::Table:
    case ControlKind::Scroller:
      return;  // Table makes its own widget
  }
  AttachWidget(w);
  // lower() puts the box under its sibling widgets, which it would otherwise cover where they
  // overlap, taking their clicks.
  if (kind == ControlKind::GroupBox) w->lower();
  if (flags & ctl::kDisabled) Disable();
  if (flags & ctl::kHidden) Hide();
}

Control::~Control() {
  // Signals of a widget being torn down must not reach this object.
  if (QWidget* w = GetWidget()) {
    w->blockSignals(true);
    // An editable combo box's line edit sends its own signals, which blocking the combo box does
    // not stop.
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) c->lineEdit()->blockSignals(true);
  }
}

// The widget's type decides what counts as text: a list box gives its current item, a combo box
// the text it shows. A table, like a missing widget, gives an empty string.
std::string Control::GetText() const {
  QWidget* w = GetWidget();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().toStdString();
  if (auto* l = qobject_cast<QListWidget*>(w)) return l->currentItem() ? l->currentItem()->text().toStdString() : "";
  if (auto* i = dynamic_cast<IconWidget*>(w)) return i->caption.toStdString();
  return std::string();
}

void Control::SetText(const std::string& text) {
  QWidget* w = GetWidget();
  const QString t = QString::fromStdString(text);
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setPlainText(t);
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // Without editing, the text picks the entry that reads the same; if there is none, the
    // selection stays.
    if (c->isEditable()) c->setEditText(t); else c->setCurrentText(t);
  }
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
  else if (auto* i = dynamic_cast<IconWidget*>(w)) {
    i->caption = t;
    if (i->focusPolicy() != Qt::NoFocus) i->setAccessibleName(t.trimmed());
    i->update();
  }
}

bool Control::IsChecked() const {
  auto* b = qobject_cast<QAbstractButton*>(GetWidget());
  return b && b->isChecked();
}

// A change that comes neither from a click nor from the program (the
// accessibility "Toggle" action sets the state directly) is undone and taken
// as the click it stands for, so the handler chooses as always.
void Control::HandOverToggles(QAbstractButton* b) {
  QObject::connect(b, &QAbstractButton::toggled, b, [this, b](bool on) {
    // Set while CheckButton works, so the program's changes and the undo below do not come back
    // here.
    if (g_settingChecks) return;
    // Puts back the state from before the toggle: a box switched from off to on is set off again,
    // then Pressed is reported as for a click.
    CheckButton(b, !on);
    Report(*this, Window::ControlEvent::Pressed);
  });
}

void Control::SetChecked(bool on) {
  if (auto* b = qobject_cast<QAbstractButton*>(GetWidget())) {
    // Push buttons are not checkable by default and would ignore setChecked.
    b->setCheckable(true);
    CheckButton(b, on);
  }
}

void Control::AddItem(const std::string& text) {
  if (auto* l = qobject_cast<QListWidget*>(GetWidget())) l->addItem(QString::fromStdString(text));
  else if (auto* c = qobject_cast<QComboBox*>(GetWidget())) {
    // Adding the first item to an empty combo box makes it current and overwrites the edit text,
    // so what was typed is kept and put back.
    const QString keep = c->currentText();
    c->addItem(QString::fromStdString(text));
    if (c->isEditable()) c->setEditText(keep);
  }
}

void Control::ClearItems() {
  if (auto* l = qobject_cast<QListWidget*>(GetWidget())) l->clear();
  else if (auto* c = qobject_cast<QComboBox*>(GetWidget())) c->clear();
}

int Control::CountItems() const {
  if (auto* l = qobject_cast<QListWidget*>(GetWidget())) return l->count();
  if (auto* c = qobject_cast<QComboBox*>(GetWidget())) return c->count();
  return 0;
}

std::string Control::GetItem(int index) const {
  if (auto* l = qobject_cast<QListWidget*>(GetWidget())) {
    return index >= 0 && index < l->count() ? l->item(index)->text().toStdString() : "";
  }
  if (auto* c = qobject_cast<QComboBox*>(GetWidget())) {
    return index >= 0 && index < c->count() ? c->itemText(index).toStdString() : "";
  }
  return std::string();
}

int Control::GetSelectedItem() const {
  if (auto* l = qobject_cast<QListWidget*>(GetWidget())) return l->currentItem() ? l->currentRow() : -1;
  if (auto* c = qobject_cast<QComboBox*>(GetWidget())) return c->currentIndex();
  return -1;
}

void Control::SelectItem(int index) {
  if (auto* l = qobject_cast<QListWidget*>(GetWidget())) l->setCurrentRow(index);
  else if (auto* c = qobject_cast<QComboBox*>(GetWidget())) c->setCurrentIndex(index);
}

void Control::SetImage(int imageId) {
  image_ = imageId;
  if (auto* i = dynamic_cast<IconWidget*>(GetWidget())) {
    i->image = imageId;
    i->update();
  }
}

void Control::SetDefault() {
  auto* b = qobject_cast<QPushButton*>(GetWidget());
  if (!b) return;
  if (View* e = GetEnclosure()) {
    for (View* v : e->GetSubviews()) {
      if (auto* other = qobject_cast<QPushButton*>(v->GetWidget()); other && other != b) other->setDefault(false);
    }
  }
  b->setDefault(true);
}

bool Control::IsDefault() const {
  auto* b = qobject_cast<QPushButton*>(GetWidget());
  return b && b->isDefault();
}

// Buttons go through Qt's own click, so they reach Report by the same clicked signal as a user's
// click; other kinds report Pressed directly. A disabled or hidden control does nothing.
void Control::Click() {
  if (!IsEnabled() || !IsVisible()) return;
  if (auto* b = qobject_cast<QAbstractButton*>(GetWidget())) {
    b->click();
    return;
  }
  Report(*this, Window::ControlEvent::Pressed);
}

void Control::DoubleClick() {
  if (!IsEnabled()) return;
  if (auto* t = dynamic_cast<Table*>(this)) {
    t->DoOpen();
    return;
  }
  Report(*this, Window::ControlEvent::Double);
}

// ===========================================================================
// Table

struct Table::Model : public QAbstractTableModel {
  Table* table = nullptr;
  QStringList headings;
  // The last row asked for, split into cells: a view asks cell by cell, and this saves calling
  // RowText for each column. -1 means nothing is cached; it has to be set again whenever the texts
  // may have changed.
  mutable int cachedRow = -1;
  mutable QStringList cached;
  QColor gridColour;

  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : table->rows_; }
  int columnCount(const QModelIndex& parent) const override {
    // At least one column, so a table without headings still shows its row text.
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(headings.size()));
  }
  // RowText returns the cells of a row joined by tabs, so three cells have two tabs between them.
  // The returned reference holds its content only until another row is asked for.
  const QStringList& Row(int row) const {
    if (row != cachedRow) {
      cached = QString::fromStdString(table->RowText(row)).split('\t');
      cachedRow = row;
    }
    return cached;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= table->rows_) return QVariant();
    if (role == Qt::DisplayRole) {
      const QStringList& r = Row(index.row());
      return index.column() < r.size() ? r.at(index.column()) : QString();
    }
    if (role == Qt::ForegroundRole) {
      const Rgb c = table->RowColour(index.row());
      return QColor(c.r, c.g, c.b);
    }
    return QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < headings.size()) return headings.at(section);
    return QVariant();
  }
  void SetHeadings(const QStringList& h) {
    beginResetModel();
    headings = h;
    cachedRow = -1;
    endResetModel();
  }
  // A reset also clears the selection in the view, so SetRowCount calls it only when the count
  // changes, and with reporting_ raised.
  void Reset() {
    beginResetModel();
    cachedRow = -1;
    endResetModel();
  }
};

namespace {

class TableWidget : public QTableView {
 public:
  Table* table = nullptr;
  // Way to the plain Qt key handling for HandleControlKey, past the override below; going through
  // the override would lead back to Table::DoKey and loop.
  void BaseKey(QKeyEvent* e) { QTableView::keyPressEvent(e); }

 protected:
  // Known keys go to the table first: Enter opens, the others go to DoKey, which by default hands
  // them back to Qt through HandleControlKey. Keys for which KeyFromQt gives 0 go straight to Qt.
  void keyPressEvent(QKeyEvent* e) override {
    const int k = detail::KeyFromQt(e);
    if (!table || k == 0) {
      QTableView::keyPressEvent(e);
      return;
    }
    if (k == key::kEnter || k == key::kLineFeed) {
      table->DoOpen();
    } else {
      table->DoKey(k, e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
    }
    if (Application* app = Application::Get()) app->ScheduleFlush();
  }
  Point ToTable(QMouseEvent* e) const {
    // Mouse positions arrive relative to the viewport, which starts below the headings, while the
    // table counts from the widget's own corner: with the viewport at (1, 21), position (5, 5)
    // becomes (6, 26).
    const QPoint p = viewport()->mapTo(const_cast<TableWidget*>(this), e->position().toPoint());
    return detail::ToPoint(QPointF(p));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Qt changes the selection first, so handlers that look at the selected rows see the new
    // state.
    QTableView::mousePressEvent(e);
    if (table) detail::DispatchMouse(table, e->type(), ToTable(e), e->modifiers());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QTableView::mouseReleaseEvent(e);
    if (table) detail::DispatchMouse(table, e->type(), ToTable(e), e->modifiers());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() == Qt::NoButton) {
      if (table) detail::DispatchMouse(table, e->type(), ToTable(e), e->modifiers());
      return;
    }
    QTableView::mouseMoveEvent(e);
    if (table) detail::DispatchMouse(table, e->type(), ToTable(e), e->modifiers());
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (table) detail::DispatchMouse(table, e->type(), ToTable(e), e->modifiers());
    QTableView::mouseDoubleClickEvent(e);
    // indexAt wants viewport coordinates, so the raw position is used here and not that of
    // ToTable. A double click beneath the last row opens nothing.
    if (table && indexAt(e->position().toPoint()).isValid()) table->DoOpen();
  }
};

// A selection is made of rectangular ranges that may share rows; the result is sorted and holds
// each row once. Ranges 2 to 4 and 4 to 5 give 2, 3, 4, 5.
std::vector<int> RowsOf(const QItemSelection& s) {
  std::vector<int> rows;
  for (const QItemSelectionRange& r : s) {
    for (int row = r.top(); row <= r.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace

Table::Table(View* enclosure, int id, const Rect& frame, const std::string& title, bool hScroll, bool vScroll)
    : Control(enclosure, ControlKind::Table, id, frame, title) {
  auto* w = new TableWidget;
  w->table = this;
  model_ = new Model;
  model_->table = this;
  // The widget owns the model, which is deleted with it and not by Table.
  model_->setParent(w);
  w->setModel(model_);
  w->setSelectionBehavior(QAbstractItemView::SelectRows);
  w->setSelectionMode(QAbstractItemView::ExtendedSelection);
  w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  w->setWordWrap(false);
  w->setShowGrid(true);
  w->setTabKeyNavigation(false);
  w->verticalHeader()->hide();
  w->verticalHeader()->setDefaultSectionSize(w->fontMetrics().height() + 4);
  w->horizontalHeader()->setStretchLastSection(true);
  w->horizontalHeader()->setHighlightSections(false);
  w->setHorizontalScrollBarPolicy(hScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  w->setVerticalScrollBarPolicy(vScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  w->setAccessibleName(QString::fromStdString(title));
  QObject::connect(w->selectionModel(), &QItemSelectionModel::selectionChanged, w,
                   [this](const QItemSelection& on, const QItemSelection& off) {
                     // reporting_ is above 0 while the program itself changes the selection; such
                     // changes are not passed on.
                     if (reporting_ == 0) SelectionChangedByUser(RowsOf(on), RowsOf(off));
                   });
  AttachWidget(w);
}

Table::~Table() {
  // The widget goes after this object: nothing it does while dying may
  // reach the table.
  ++reporting_;
  if (auto* w = dynamic_cast<TableWidget*>(GetWidget())) {
    w->table = nullptr;
    QObject::disconnect(w->selectionModel(), nullptr, w, nullptr);
  }
}

int Table::TextWidth(const std::string& text) const {
  return static_cast<const QTableView*>(GetWidget())->fontMetrics().horizontalAdvance(QString::fromStdString(text));
}

void Table::SetColumns(const std::string& headings, const std::vector<int>& widthsInChars) {
  columnChars_ = widthsInChars;
  // The headings come first: they set the number of columns, and widths can be given only to
  // columns that exist.
  model_->SetHeadings(QString::fromStdString(headings).split('\t'));
  auto* w = static_cast<QTableView*>(GetWidget());
  // Characters of the table's font plus the cell's own margins.
  const int cw = std::max(1, w->fontMetrics().horizontalAdvance(QLatin1Char('0')));
  for (std::size_t i = 0; i < widthsInChars.size(); ++i) {
    // With a digit 8 pixels wide, a width of 10 gives 10 * 8 + 12 = 92 pixels. Columns without an
    // entry keep Qt's width, and the last column stretches to fill the view.
    w->setColumnWidth(static_cast<int>(i), widthsInChars[i] * cw + 12);
  }
}

// A negative count becomes 0. A new count resets the model, which drops the selection; reporting_
// keeps that from being taken for the user's doing.
void Table::SetRowCount(int rows) {
  rows = std::max(0, rows);
  if (rows == rows_) {
    // The same rows with new texts: the selection stays.
    RefreshRows();
    return;
  }
  rows_ = rows;
  ++reporting_;
  model_->Reset();
  --reporting_;
}

void Table::RefreshRows() {
  // The cached row has to go before the view asks again, or it would show the old text for that
  // row.
  model_->cachedRow = -1;
  if (rows_ > 0) {
    emit model_->dataChanged(model_->index(0, 0), model_->index(rows_ - 1, model_->columnCount(QModelIndex()) - 1));
  }
}

std::string Table::RowText(int) { return std::string(); }
Rgb Table::RowColour(int) { return colours::kBlack; }

bool Table::IsRowSelected(int row) const {
  auto* w = static_cast<QTableView*>(GetWidget());
  return row >= 0 && row < rows_ && w->selectionModel()->isRowSelected(row, QModelIndex());
}

void Table::SelectRow(int row, bool on) {
  if (row < 0 || row >= rows_) return;
  auto* w = static_cast<QTableView*>(GetWidget());
  ++reporting_;
  w->selectionModel()->select(model_->index(row, 0), (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                          QItemSelectionModel::Rows);
  --reporting_;
}

void Table::SelectAllRows() {
  ++reporting_;
  static_cast<QTableView*>(GetWidget())->selectAll();
  --reporting_;
}

void Table::ClearSelection() {
  ++reporting_;
  static_cast<QTableView*>(GetWidget())->clearSelection();
  --reporting_;
}

std::vector<int> Table::GetSelectedRows() const {
  std::vector<int> rows;
  auto* w = static_cast<QTableView*>(GetWidget());
  for (const QModelIndex& i : w->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

int Table::GetCurrentRow() const {
  const QModelIndex i = static_cast<QTableView*>(GetWidget())->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void Table::ScrollToRow(int row) {
  if (row >= 0 && row < rows_) static_cast<QTableView*>(GetWidget())->scrollTo(model_->index(row, 0));
}

// Sends one kRowSelected per change, in row order. Moving the selection from row 2 to row 5 gives
// on = {5} and off = {2}, and sends {2, false}, then {5, true}.
void Table::SelectionChangedByUser(const std::vector<int>& rowsOn, const std::vector<int>& rowsOff) {
  std::vector<RowSelection> changes;
  for (int r : rowsOn) changes.push_back({r, true});
  for (int r : rowsOff) changes.push_back({r, false});
  std::stable_sort(changes.begin(), changes.end(), [](const RowSelection& a, const RowSelection& b) { return a.row < b.row; });
  for (RowSelection& c : changes) DoUser(kRowSelected, &c);
}

// With a select command set, the change goes out as that command instead of a user code. The data
// points into a local list of SelectionChangedByUser, so a receiver must copy what it wants to
// keep.
void Table::DoUser(int code, void* data) {
  if (code == kRowSelected && selectCommand_ != cmd::kNone) {
    DoCommand(selectCommand_, data);
    return;
  }
  Control::DoUser(code, data);
}

void Table::DoOpen() {
  if (openCommand_ != cmd::kNone) DoCommand(openCommand_, nullptr);
}

void Table::DoKey(int k, bool shift, bool control) { HandleControlKey(k, shift, control); }

namespace {
// Moves a point from the view's own coordinates into those of its enclosure: (5, 5) in a table
// framed at (100, 40) becomes (105, 45).
Point InEnclosure(const View& v, Point p) {
  const Rect f = v.GetFrame();
  return Point{p.x + f.left, p.y + f.top};
}
}  // namespace

// Qt has already handled the press in TableWidget; here it goes up to the enclosure in the
// enclosure's coordinates, as the other three mouse methods do.
void Table::DoMouseDown(Point p, bool shift, bool control) {
  if (View* e = GetEnclosure()) e->DoMouseDown(InEnclosure(*this, p), shift, control);
}
void Table::DoMouseUp(Point p, bool shift, bool control) {
  if (View* e = GetEnclosure()) e->DoMouseUp(InEnclosure(*this, p), shift, control);
}
void Table::DoMouseMove(Point p, bool shift, bool control) {
  if (View* e = GetEnclosure()) e->DoMouseMove(InEnclosure(*this, p), shift, control);
}
void Table::DoMouseDouble(Point p, bool shift, bool control) {
  if (View* e = GetEnclosure()) e->DoMouseDouble(InEnclosure(*this, p), shift, control);
}

void Table::HandleControlKey(int k, bool shift, bool control) {
  auto* w = dynamic_cast<TableWidget*>(GetWidget());
  if (!w) return;
  Qt::KeyboardModifiers mods;
  if (shift) mods |= Qt::ShiftModifier;
  if (control) mods |= Qt::ControlModifier;
  // Only printable ASCII codes carry text, which Qt's item views use for their search by typing.
  const QString text = (k >= 32 && k < 127) ? QString(QChar(k)) : QString();
  QKeyEvent e(QEvent::KeyPress, detail::QtKeyFor(k), mods, text);
  // Keys the control moves with are user actions: report what changes.
  w->BaseKey(&e);
}

// Copy is answered here even with nothing selected: the clipboard then keeps its content, and the
// command goes no further.
void Table::DoMenuCommand(int command) {
  if (command == cmd::kCopy) {
    if (!GetSelectedRows().empty()) GetServices().SetClipboardText(SelectedRowsText());
    return;
  }
  Control::DoMenuCommand(command);
}

std::string Table::SelectedRowsText() {
  std::string out;
  for (int r : GetSelectedRows()) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

void Table::SetGridColour(Rgb c) {
  auto* w = static_cast<QTableView*>(GetWidget());
  w->setStyleSheet(QString("QTableView { gridline-color: rgb(%1,%2,%3); }").arg(c.r).arg(c.g).arg(c.b));
}

void Table::SetHeadingColour(Rgb c) {
  auto* w = static_cast<QTableView*>(GetWidget());
  QPalette p = w->horizontalHeader()->palette();
  p.setColor(QPalette::Button, QColor(c.r, c.g, c.b));
  p.setColor(QPalette::Window, QColor(c.r, c.g, c.b));
  w->horizontalHeader()->setPalette(p);
}

void Table::SetHeadingFont(const Font& f) { static_cast<QTableView*>(GetWidget())->horizontalHeader()->setFont(ToQFont(f)); }

// Keeps the row height in step with the font by the same rule as the constructor: a font 16 pixels
// high gives rows of 20. The headings get the same font in bold.
void Table::DoSetFont(const Font& font) {
  auto* w = static_cast<QTableView*>(GetWidget());
  w->verticalHeader()->setDefaultSectionSize(QFontMetrics(ToQFont(font)).height() + 4);
  Font bold = font;
  bold.bold = true;
  SetHeadingFont(bold);
}

// ===========================================================================
// StatusBar

namespace {
bool IsTask(Window* w) { return w && Application::Get() && w == Application::Get()->GetTaskWindow(); }
}  // namespace

namespace {
// Mouse movement over the bar reaches the view (a status line may drop its
// temporary text then).
class StatusWidget : public QStatusBar {
 public:
  View* view = nullptr;

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    if (view) detail::DispatchMouse(view, e->type(), detail::ToPoint(e->position()), e->modifiers());
    QStatusBar::mouseMoveEvent(e);
  }
};
}  // namespace

// In the task window the bar becomes the QMainWindow's status bar and Qt lays it out. Elsewhere it
// is placed by hand along the lower edge of the client area and glued to it: with the client's
// bottom at 400 and a hint of 22, the frame runs from 378 to 400.
StatusBar::StatusBar(Window* window) : View(window, Rect{}, NoWidget{}) {
  auto* sb = new StatusWidget;
  sb->view = this;
  sb->setMouseTracking(true);
  sb->setSizeGripEnabled(false);
  if (IsTask(window)) {
    Application::Get()->GetTaskWindow()->GetMainWindow()->setStatusBar(sb);
    AttachWidget(sb);
  } else {
    AttachWidget(sb);
    const Rect c = window->GetClientRect();
    const float h = static_cast<float>(sb->sizeHint().height());
    SetFrame(Rect{0, c.bottom - h, c.right, c.bottom});
    SetGlue(glue::kLeft | glue::kRight | glue::kBottom);
  }
}

// width has three meanings: above 0 it is fixed, 0 fits the text with 16 pixels to spare, and
// below 0 the field takes a share of the free space through stretch factor 1.
void StatusBar::AddField(int id, const std::string& text, float width) {
  auto* sb = static_cast<QStatusBar*>(GetWidget());
  auto* l = new QLabel(QString::fromStdString(text));
  l->setObjectName(QString::number(id));
  l->setProperty("tkField", id);
  l->setFrameShape(QFrame::Panel);
  l->setFrameShadow(QFrame::Sunken);
  if (width > 0) l->setFixedWidth(static_cast<int>(width));
  else if (width == 0) l->setMinimumWidth(l->fontMetrics().horizontalAdvance(l->text()) + 16);
  sb->addPermanentWidget(l, width < 0 ? 1 : 0);
}

namespace {
// Labels without the tkField property are not fields and are passed over. The first label with the
// id wins; null means there is none.
QLabel* Field(QWidget* sb, int id) {
  for (QLabel* l : sb->findChildren<QLabel*>()) {
    if (l->property("tkField").isValid() && l->property("tkField").toInt() == id) return l;
  }
  return nullptr;
}
}  // namespace

void StatusBar::SetFieldText(int id, const std::string& text) {
  if (QLabel* l = Field(GetWidget(), id)) {
    l->setText(QString::fromStdString(text));
    // A minimum without a maximum marks a field added with width 0; a fixed field has both set
    // alike. Such a field grows with its text but does not shrink again, so the bar does not jump
    // about when texts change.
    if (l->minimumWidth() > 0 && l->maximumWidth() == QWIDGETSIZE_MAX) {
      l->setMinimumWidth(std::max(l->minimumWidth(), l->fontMetrics().horizontalAdvance(l->text()) + 16));
    }
  }
}

std::string StatusBar::GetFieldText(int id) const {
  QLabel* l = Field(GetWidget(), id);
  return l ? l->text().toStdString() : std::string();
}

int StatusBar::CountFields() const {
  int n = 0;
  for (QLabel* l : GetWidget()->findChildren<QLabel*>()) n += l->property("tkField").isValid() ? 1 : 0;
  return n;
}

StatusBar::~StatusBar() {
  if (auto* sb = dynamic_cast<StatusWidget*>(GetWidget())) sb->view = nullptr;
}

float StatusBar::GetHeight() const { return IsVisible() ? static_cast<float>(GetWidget()->height()) : 0; }

// ===========================================================================
// ToolBar

ToolBar::ToolBar(Window* window) : View(window, Rect{}, NoWidget{}) {
  auto* tb = new QToolBar;
  tb->setMovable(false);
  tb->setFloatable(false);
  tb->setIconSize(QSize(24, 24));
  // The bar's own button that shows the buttons it has no room for is
  // named like the program's buttons, for the tip and a screen reader.
  if (auto* more = tb->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
    const QString name = QString::fromUtf8("Weitere Schaltflächen");
    more->setAccessibleName(name);
    more->setToolTip(name);
  }
  if (IsTask(window)) {
    Application::Get()->GetTaskWindow()->GetMainWindow()->addToolBar(Qt::TopToolBarArea, tb);
    AttachWidget(tb);
  } else {
    AttachWidget(tb);
    const Rect c = window->GetClientRect();
    SetFrame(Rect{0, 0, c.right, static_cast<float>(tb->sizeHint().height())});
    SetGlue(glue::kLeft | glue::kRight | glue::kTop);
  }
}

void ToolBar::AddButton(int command, int imageId, const std::string& tip) {
  auto* tb = static_cast<QToolBar*>(GetWidget());
  const QImage img = LoadImage(imageId);
  // The tip names the button: it is the text a screen reader speaks and
  // the one shown when the picture is missing.
  const QString name = tip.empty() ? QString::number(command) : QString::fromStdString(tip);
  QAction* a = img.isNull() ? tb->addAction(name) : tb->addAction(QIcon(QPixmap::fromImage(img)), name);
  a->setToolTip(name);
  a->setProperty("tkCommand", command);
  Window* w = GetWindow();
  const bool task = IsTask(w);
  // In the task window a button goes through SendMenuCommand, so a disabled menu item stops it and
  // the menus are refreshed. In other windows the command goes straight to the window, and the
  // flush that SendMenuCommand would schedule has to be asked for here.
  QObject::connect(a, &QAction::triggered, a, [this, command, task] {
    if (task) {
      Application::Get()->SendMenuCommand(command);
    } else if (Window* win = GetWindow()) {
      win->DoCommand(command, nullptr);
      if (Application::Get()) Application::Get()->ScheduleFlush();
    }
  });
  if (!task) {
    // A window's own tool bar has no menu entries beside it: its buttons
    // are in the window's tab order, pressed with Space.
    if (QWidget* b = tb->widgetForAction(a)) {
      b->setFocusPolicy(Qt::TabFocus);
      // The focus the bar gets goes to its first button.
      if (!tb->focusProxy()) tb->setFocusProxy(b);
    }
    const Rect f = GetFrame();
    // A new button may make the bar taller, since the size hint depends on its content; the height
    // of the frame follows while its other three sides stay.
    SetFrame(Rect{f.left, f.top, f.right, f.top + static_cast<float>(tb->sizeHint().height())});
  }
}

void ToolBar::AddGap() { static_cast<QToolBar*>(GetWidget())->addSeparator(); }

namespace {
// Separators from AddGap carry no tkCommand and are passed over. The isValid test matters because
// a missing property would convert to 0 and match command 0.
QAction* ToolAction(QWidget* tb, int command) {
  for (QAction* a : tb->actions()) {
    if (a->property("tkCommand").isValid() && a->property("tkCommand").toInt() == command) return a;
  }
  return nullptr;
}
}  // namespace

void ToolBar::EnableButton(int command, bool on) {
  if (QAction* a = ToolAction(GetWidget(), command)) a->setEnabled(on);
}

bool ToolBar::IsButtonEnabled(int command) const {
  QAction* a = ToolAction(GetWidget(), command);
  return a && a->isEnabled();
}

bool ToolBar::HasButton(int command) const { return ToolAction(GetWidget(), command) != nullptr; }

// Triggers the action as a user's press would, so the command takes the route connected in
// AddButton. An unknown or disabled button does nothing.
void ToolBar::PressButton(int command) {
  if (QAction* a = ToolAction(GetWidget(), command)) {
    if (a->isEnabled()) a->trigger();
  }
}

float ToolBar::GetHeight() const { return IsVisible() ? static_cast<float>(GetWidget()->height()) : 0; }

}  // namespace tk
