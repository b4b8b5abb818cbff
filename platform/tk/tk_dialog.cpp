/*
 * Turns a dialog layout into a window with controls and runs it, modal or not. The constructor
 * only works out frame and title; Create() builds the controls once, and DoModal, ShowOverJob and
 * ShowModeless go through it first. Control events come in at DoControl and fan out to the
 * handlers, while Esc goes through RequestCancel, which presses a usable cancel button through the
 * same DoButton. DoButton notes the id in endButton_ before Close(), and jobRunning_ with
 * closePending_ puts a close off until SetJobRunning(false).
 */
#include "platform/tk/tk_dialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <vector>

#include "platform/tk/tk_services.h"

namespace tk {

namespace {

Rect DialogFrame(int resourceId) {
  const DialogDef* def = FindDialogResource(resourceId);
  const Rect r = def ? def->rect : Rect{0, 0, 300, 200};
  const float w = std::max(10.0f, r.Width());
  const float h = std::max(10.0f, r.Height());
  // Centred over the task window (or the screen) when the layout gives no
  // place of its own.
  QRect over;
  Application* app = Application::Get();
  if (app && app->GetTaskWindow()) over = app->GetTaskWindow()->GetFrameWidget()->geometry();
  else if (QGuiApplication::primaryScreen()) over = QGuiApplication::primaryScreen()->geometry();
  // One positive coordinate is enough to make the layout's position count, as an offset from the
  // corner of the window or screen; 0,0 means centred. A 300 wide dialog over a window at x 100
  // that is 1000 wide lands at 100 + (1000 - 300) / 2 = 450.
  if (r.left > 0 || r.top > 0) {
    return Rect{over.x() + r.left, over.y() + r.top, over.x() + r.left + w, over.y() + r.top + h};
  }
  const float x = static_cast<float>(over.x()) + (static_cast<float>(over.width()) - w) / 2;
  const float y = static_cast<float>(over.y()) + (static_cast<float>(over.height()) - h) / 2;
  return Rect{std::max(0.0f, x), std::max(0.0f, y), std::max(0.0f, x) + w, std::max(0.0f, y) + h};
}

std::string DialogTitle(int resourceId) {
  const DialogDef* def = FindDialogResource(resourceId);
  return def ? def->title : std::string();
}

}  // namespace

bool Window::BuildFromResource(int resourceId) {
  const DialogDef* def = FindDialogResource(resourceId);
  if (!def) return false;
  SetTitle(def->title);
  if (GetStyle() == WindowStyle::Mdi) {
    // The layout's rectangle is the client area; the frame adds the borders.
    const Rect outer = GetOuterFrame();
    const Rect client = GetClientRect();
    // With an outer width of 308 and a client width of 300 the borders take 8, so a 400 wide
    // layout gets a 408 wide frame.
    const float bw = outer.Width() - client.Width();
    const float bh = outer.Height() - client.Height();
    SetOuterFrame(Rect{def->rect.left, def->rect.top, def->rect.left + def->rect.Width() + bw,
                       def->rect.top + def->rect.Height() + bh});
  } else if (QWidget* w = GetWidget()) {
    w->resize(static_cast<int>(def->rect.Width()), static_cast<int>(def->rect.Height()));
  }
  // A label's "&x" marks the key that moves to the control after it; a
  // label with nothing after it shows its text without the marker.
  QLabel* pendingLabel = nullptr;
  auto dropMnemonic = [](QLabel* l) {
    QString t = l->text();
    // \x01 stands in for an escaped "&&" while the single markers are removed: "Cut && &Paste"
    // becomes "Cut & Paste".
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    l->setText(t);
  };
  // A field or list has no caption of its own: it is announced by the
  // label, radio button or check box just before it in the layout, else by
  // the title of the group box around it.
  QString captionBefore;
  // Points into def->controls, which this loop does not change. A box is added at its own turn, so
  // it can name only fields listed later.
  std::vector<const ControlDef*> groups;
  auto plain = [](QString t) {
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return t.trimmed();
  };
  for (const ControlDef& c : def->controls) {
    View* v = nullptr;
    if (c.kind == ControlKind::Table) {
      auto* t = new Table(this, c.id, c.rect, c.text);
      t->SetCommand(c.id);
      v = t;
    } else if (c.kind == ControlKind::Scroller) {
      v = new Scroller(this, c.rect);
      v->SetId(c.id);
    } else {
      v = new Control(this, c.kind, c.id, c.rect, c.text, c.flags, c.image);
    }
    if (c.flags & ctl::kDisabled) v->Disable();
    if (c.flags & ctl::kHidden) v->Hide();
    const bool field = c.kind == ControlKind::Edit || c.kind == ControlKind::ListBox ||
                       c.kind == ControlKind::ListButton || c.kind == ControlKind::ListEdit ||
                       c.kind == ControlKind::Table;
    if (field && v->GetWidget() && v->GetWidget()->accessibleName().isEmpty()) {
      QString name = captionBefore;
      // Runs backwards, so the group listed last wins, which for nested boxes listed outer first
      // is the inner one. All four edges of the field must lie inside, and a box with an empty
      // title lets the search go on.
      for (auto g = groups.rbegin(); name.isEmpty() && g != groups.rend(); ++g) {
        const Rect& r = (*g)->rect;
        if (c.rect.left >= r.left && c.rect.right <= r.right && c.rect.top >= r.top && c.rect.bottom <= r.bottom)
          name = plain(QString::fromStdString((*g)->text));
      }
      if (!name.isEmpty()) v->GetWidget()->setAccessibleName(name);
    }
    if (c.kind == ControlKind::GroupBox) groups.push_back(&c);
    const bool caption = (c.kind == ControlKind::Text && c.id == 0) || c.kind == ControlKind::RadioButton ||
                         c.kind == ControlKind::CheckBox;
    captionBefore = caption ? plain(QString::fromStdString(c.text)) : QString();
    if (c.kind == ControlKind::Text) {
      if (pendingLabel) dropMnemonic(pendingLabel);
      auto* l = qobject_cast<QLabel*>(v->GetWidget());
      pendingLabel = (l && l->text().contains(QLatin1Char('&'))) ? l : nullptr;
    } else if (pendingLabel) {
      // The buddy is the very next control that is not a text, whatever its kind, so the order of
      // the layout decides where the key leads.
      if (v->GetWidget()) pendingLabel->setBuddy(v->GetWidget());
      else dropMnemonic(pendingLabel);
      pendingLabel = nullptr;
    }
  }
  if (pendingLabel) dropMnemonic(pendingLabel);
  return true;
}

Dialog::Dialog(Document* owner, int resourceId)
    : Window(nullptr, DialogFrame(resourceId), DialogTitle(resourceId), 0, WindowStyle::TopLevel),
      resourceId_(resourceId),
      owner_(owner) {}

Dialog::~Dialog() = default;

Handler* Dialog::NextHandler() const {
  if (owner_) return owner_;
  return Application::Get();
}

// Once built, later calls just return true. created_ is set before DoCreate(), so a DoCreate()
// that shows the dialog itself does not build the controls twice.
bool Dialog::Create() {
  if (created_) return true;
  if (!BuildFromResource(resourceId_)) return false;
  created_ = true;
  DoCreate();
  return true;
}

int Dialog::DoModal() {
  if (!Create()) {
    CloseNow();
    return 0;
  }
  // DoCreate() may already have closed the dialog; then no loop is run and the id it left in
  // endButton_ is returned.
  if (IsOpen()) GetServices().RunModal(*this);
  return endButton_;
}

bool Dialog::ShowOverJob() {
  if (!Create()) return false;
  if (QWidget* f = GetFrameWidget()) {
    // Qt applies a changed modality only when a window is shown, so this has to come before
    // show().
    f->setWindowModality(Qt::ApplicationModal);
    f->show();
    f->raise();
  }
  return true;
}

bool Dialog::ShowModeless() {
  if (!Create()) return false;
  if (QWidget* f = GetFrameWidget()) {
    f->show();
    f->raise();
  }
  return true;
}

void Dialog::DoControl(Control& control, ControlEvent event) {
  const int id = control.GetId();
  switch (control.GetKind()) {
    case ControlKind::PushButton:
      if (event == ControlEvent::Pressed) DoButton(id);
      break;
    case ControlKind::CheckBox:
      if (event == ControlEvent::Pressed) DoCheckBox(id);
      break;
    case ControlKind::RadioButton:
      if (event == ControlEvent::Pressed) DoRadioButton(id);
      break;
    case ControlKind::Edit:
      if (event == ControlEvent::Changed) DoEditChanged(id);
      break;
    case ControlKind::ListBox:
    case ControlKind::ListButton:
    case ControlKind::ListEdit:
      if (event == ControlEvent::Changed) DoListChanged(id);
      if (event == ControlEvent::Double) DoListDouble(id);
      break;
    default:
      Window::DoControl(control, event);
      break;
  }
}

void Dialog::DoButton(int id) {
  bool ends = id == 1 || id == 2 || id == 510 || id == 310 || id == cmd::kCloseWindow || id == cancelId_;
  if (Control* c = GetControl(id)) {
    if (auto* b = qobject_cast<QPushButton*>(c->GetWidget())) ends = ends || b->isDefault();
  }
  if (!ends) return;
  // Stored first because Close() may be held back by a job; the id then stays until the dialog
  // really closes, unless another button replaces it.
  endButton_ = id;
  Close();
}

void Dialog::DoKey(int key, bool shift, bool control) {
  if (key == key::kEscape) {
    RequestCancel();
    return;
  }
  // Enter clicks the first default button that is enabled and visible; without one the key goes on
  // to Window.
  if (key == key::kEnter) {
    for (View* v : GetSubviews()) {
      auto* b = qobject_cast<QPushButton*>(v->GetWidget());
      if (b && b->isDefault() && b->isEnabled() && b->isVisible()) {
        static_cast<Control*>(v)->Click();
        return;
      }
    }
  }
  Window::DoKey(key, shift, control);
}

bool Dialog::Close() {
  if (jobRunning_) {
    // Never torn down under its own job: closes when the job has ended.
    closePending_ = true;
    return false;
  }
  return Window::Close();
}

// Only push buttons count, and an id from SetCancelId that has no button falls back to the fixed
// list. The enabled state is left to RequestCancel, which tests just the one id returned.
int Dialog::FindCancelId() const {
  auto isButton = [this](int id) {
    Control* c = GetControl(id);
    return c && c->GetKind() == ControlKind::PushButton;
  };
  if (cancelId_ && isButton(cancelId_)) return cancelId_;
  for (int id : {310, 2, cmd::kCloseWindow}) {
    if (isButton(id)) return id;
  }
  return 0;
}

void Dialog::RequestCancel() {
  if (!IsOpen()) return;
  const int id = FindCancelId();
  Control* c = id ? GetControl(id) : nullptr;
  if (c && c->IsEnabled()) {
    DoButton(id);
    return;
  }
  if (!jobRunning_) Close();
  // While a job runs without a usable cancel button the request is refused.
}

void Dialog::SetJobRunning(bool running) {
  jobRunning_ = running;
  // jobRunning_ is already cleared here, otherwise Close() would only set closePending_ again.
  if (!running && closePending_) {
    closePending_ = false;
    Close();
  }
}

void Dialog::MoveTo(Point topLeft) {
  // The same corner GetOuterFrame reports, so a stored place comes back
  // exactly.
  if (QWidget* f = GetFrameWidget()) {
    // setGeometry places the client area, where move() would place the window with its frame.
    // Fractions are cut off: 10.7 becomes 10.
    f->setGeometry(QRect(QPoint(static_cast<int>(topLeft.x), static_cast<int>(topLeft.y)), f->size()));
  }
}

}  // namespace tk
