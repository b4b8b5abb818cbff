/*
 * Builds views, windows, scrollers and menu state on top of Qt widgets. Qt events enter through
 * ViewWidget and the frame classes, are translated into toolkit points and key codes, and reach
 * the Do... methods of the view that the widget points to. Commands and menu requests that are not
 * consumed climb NextHandler: from a view to its enclosure, from a window to its document or else
 * the application. A window has a client widget and a frame, which are the same widget when it
 * stands alone. Closing passes through Close, which can be refused, and then CloseNow, which
 * cannot.
 */
#include "platform/tk/tk_core.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_dialog.h"
#include "platform/tk/tk_internal.h"
#include "platform/tk/tk_qtcanvas.h"
#include "platform/tk/tk_services.h"

namespace tk {

namespace {
// Null stands for the built-in QtServices. The object is not owned here, so whoever installs one
// keeps it alive while it is in use.
Services* g_services = nullptr;

// The static is built on the first call, so no QtServices exists if a replacement was installed
// before anything asked for services.
Services& DefaultServices() {
  static QtServices s;
  return s;
}
}  // namespace

Services& GetServices() { return g_services ? *g_services : DefaultServices(); }
void SetServices(Services* services) { g_services = services; }

// ===========================================================================
// detail
namespace detail {

// Yields null for a null widget, for one that never had the property, and for one whose view is
// gone: View's destructor stores a null pointer there. The cast back from void* holds because
// SetViewOf converts to exactly View* first.
View* ViewOf(const QWidget* w) {
  QVariant v = w ? w->property("tkView") : QVariant();
  return v.isValid() ? static_cast<View*>(v.value<void*>()) : nullptr;
}

void SetViewOf(QWidget* w, View* v) { w->setProperty("tkView", QVariant::fromValue(static_cast<void*>(v))); }

Point ToPoint(const QPointF& p) { return Point{static_cast<float>(p.x()), static_cast<float>(p.y())}; }

// Returns 0 for keys the toolkit does not report, such as a modifier pressed alone; ViewWidget
// then leaves the event to Qt.
int KeyFromQt(const QKeyEvent* e) {
  const int k = e->key();
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  switch (k) {
    case Qt::Key_Return: case Qt::Key_Enter: return key::kEnter;
    case Qt::Key_Escape: return key::kEscape;
    case Qt::Key_Backspace: return key::kBackspace;
    case Qt::Key_Tab: return key::kTab;
    case Qt::Key_Backtab: return key::kBackTab;
    case Qt::Key_Delete: return key::kDelete;
    case Qt::Key_Insert: return key::kInsert;
    case Qt::Key_Up: return key::kUp;
    case Qt::Key_Down: return key::kDown;
    case Qt::Key_Left: return key::kLeft;
    case Qt::Key_Right: return key::kRight;
    case Qt::Key_PageUp: return key::kPageUp;
    case Qt::Key_PageDown: return key::kPageDown;
    case Qt::Key_Home: return key::kHome;
    case Qt::Key_End: return key::kEnd;
    case Qt::Key_Space: return key::kSpace;
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_CapsLock: return 0;
    default: break;
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F35) return key::kF1 + (k - Qt::Key_F1);
  // Letters come from the key code and not from the text, because with Control held the text is a
  // control character. Control+C has code 67 and no shift, so it becomes 67 + 32 = 99, 'c'.
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return shift ? k : k + ('a' - 'A');
  const QString t = e->text();
  // Digits and punctuation depend on the keyboard layout, so the typed text decides. Text below 32
  // is passed over, and the plain key code serves if it lies in the ASCII range.
  if (!t.isEmpty() && t.at(0).unicode() >= 32) return t.at(0).unicode();
  if (k > 0 && k < 0x7f) return k;
  return 0;
}

// Goes the other way for keys that the toolkit sends to Qt. Shift is lost for letters: 'a' (97)
// becomes 65, and 'A' already is 65, so the caller has to pass the modifier separately.
int QtKeyFor(int k) {
  switch (k) {
    case key::kEnter: return Qt::Key_Return;
    case key::kEscape: return Qt::Key_Escape;
    case key::kUp: return Qt::Key_Up;
    case key::kDown: return Qt::Key_Down;
    case key::kLeft: return Qt::Key_Left;
    case key::kRight: return Qt::Key_Right;
    case key::kPageUp: return Qt::Key_PageUp;
    case key::kPageDown: return Qt::Key_PageDown;
    case key::kHome: return Qt::Key_Home;
    case key::kEnd: return Qt::Key_End;
    case key::kSpace: return Qt::Key_Space;
    case key::kDelete: return Qt::Key_Delete;
    case key::kInsert: return Qt::Key_Insert;
    case key::kTab: return Qt::Key_Tab;
    default: break;
  }
  if (k >= key::kF1 && k < key::kF1 + 35) return Qt::Key_F1 + (k - key::kF1);
  if (k >= 'a' && k <= 'z') return k - ('a' - 'A');
  return k;
}

// The view is not touched after its handler returns, since the handler may have closed its window.
// Work put off by the handler is picked up by the scheduled flush.
void DispatchMouse(View* v, QEvent::Type type, Point p, Qt::KeyboardModifiers mods) {
  const bool shift = mods & Qt::ShiftModifier;
  const bool control = mods & Qt::ControlModifier;
  switch (type) {
    case QEvent::MouseButtonPress: v->DoMouseDown(p, shift, control); break;
    case QEvent::MouseButtonRelease: v->DoMouseUp(p, shift, control); break;
    case QEvent::MouseMove: v->DoMouseMove(p, shift, control); break;
    case QEvent::MouseButtonDblClick: v->DoMouseDouble(p, shift, control); break;
    default: break;
  }
  if (Application::Get()) Application::Get()->ScheduleFlush();
}

ViewWidget::ViewWidget(View* v, QWidget* parent) : QWidget(parent), view(v) {
  SetViewOf(this, v);
  // Without tracking Qt sends moves only while a button is down, and DoMouseMove would miss plain
  // pointer movement.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  lastSize = size();
}

void ViewWidget::paintEvent(QPaintEvent* e) {
  if (!view) return;
  QPainter p(this);
  const QRect r = e->rect();
  // QRect's right() and bottom() name the last pixel inside, while Rect uses exclusive edges. A
  // rectangle at x 10 with width 5 has right() 14 and becomes 10 to 15.
  Rect upd{static_cast<float>(r.left()), static_cast<float>(r.top()), static_cast<float>(r.right() + 1),
           static_cast<float>(r.bottom() + 1)};
  QtCanvas c(p, &upd);
  c.SetFont(view->GetFont());
  view->Draw(c, upd);
}

void ViewWidget::mousePressEvent(QMouseEvent* e) {
  if (view) DispatchMouse(view, e->type(), ToPoint(e->position()), e->modifiers());
}
void ViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (view) DispatchMouse(view, e->type(), ToPoint(e->position()), e->modifiers());
}
void ViewWidget::mouseMoveEvent(QMouseEvent* e) {
  if (view) DispatchMouse(view, e->type(), ToPoint(e->position()), e->modifiers());
}
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (view) DispatchMouse(view, e->type(), ToPoint(e->position()), e->modifiers());
}

void ViewWidget::keyPressEvent(QKeyEvent* e) {
  const int k = KeyFromQt(e);
  if (!view || k == 0) {
    // The base class ignores the event, so Qt offers it to the parent widget. Keys with a code
    // stay accepted, and climb through View::DoKey instead.
    QWidget::keyPressEvent(e);
    return;
  }
  view->DoKey(k, e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
  if (Application::Get()) Application::Get()->ScheduleFlush();
}

void ViewWidget::resizeEvent(QResizeEvent*) {
  // The content of a scroller is its virtual area, sized by the program;
  // the scroller's own size changes arrive through its scroll area.
  if (!view || view->GetWidget() != this) return;
  // Glue needs the size before this event, and Qt's own old size does not know about the places
  // that set lastSize by hand. AddSubview and the Window constructor do so, and a late resize
  // event to that same size then moves nothing.
  const Rect oldClient{0, 0, static_cast<float>(lastSize.width()), static_cast<float>(lastSize.height())};
  lastSize = size();
  const Rect newClient = view->GetClientRect();
  if (oldClient == newClient) return;
  // Glued subviews move first, so DoSize already sees them in their new places and can correct
  // them.
  view->GlueSubviews(oldClient, newClient);
  view->DoSize(newClient);
}

// Qt sends the later move and drop events only to a widget that accepted the enter event.
void ViewWidget::dragEnterEvent(QDragEnterEvent* e) {
  if (acceptsShellDrops && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void ViewWidget::dragMoveEvent(QDragMoveEvent* e) {
  if (acceptsShellDrops && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void ViewWidget::dropEvent(QDropEvent* e) {
  Window* w = view ? view->GetWindow() : nullptr;
  if (!w || !acceptsShellDrops || !e->mimeData()->hasUrls()) return;
  // The drop may land on a subview's widget, but DropFile expects the point in the window's client
  // coordinates. All files of one drop get the same point.
  const QPoint inClient = w->GetWidget()->mapFrom(this, e->position().toPoint());
  const Point p = ToPoint(QPointF(inClient));
  e->acceptProposedAction();
  // DropFile runs program code that can close or delete the window. The guard turns null when this
  // widget is deleted and is tested before w is used again.
  QPointer<QWidget> guard(this);
  for (const QUrl& url : e->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    w->DropFile(url.toLocalFile().toStdString(), p);
    if (!guard || !w->IsOpen()) break;  // the window closed itself
  }
  if (Application::Get()) Application::Get()->ScheduleFlush();
}

void ViewWidget::closeEvent(QCloseEvent* e) {
  // Top-level windows: the close box asks the window.
  e->ignore();
  // A dialog is a window too, so it is singled out here: its close box counts as a cancel. The
  // event was ignored above, so Qt leaves the widget alone and hiding it is up to the toolkit.
  if (Window* w = dynamic_cast<Window*>(view)) {
    if (auto* d = dynamic_cast<Dialog*>(w)) {
      d->RequestCancel();
    } else {
      w->Close();
    }
    if (Application::Get()) Application::Get()->ScheduleFlush();
  }
}

namespace {

// The widget of a scroller: its size changes reach the view's DoSize.
class ScrollArea : public QScrollArea {
 public:
  // Set by Scroller's constructor and cleared by View's destructor, so a resize while the widget
  // is being torn down finds no view.
  View* view = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    if (view && e->size() != e->oldSize()) view->DoSize(view->GetClientRect());
  }
};

// Document windows inside the MDI area: the close box asks the window.
class SubWindow : public QMdiSubWindow {
 public:
  Window* window = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps Qt from closing the frame by itself; Window::Close may still be
    // refused, and CloseNow hides the frame if it is not.
    e->ignore();
    if (window && window->IsOpen()) {
      window->Close();
      if (Application::Get()) Application::Get()->ScheduleFlush();
    }
  }
};

class MainWindow : public QMainWindow {
 public:
  Window* window = nullptr;

 protected:
  // The close box (or the window manager's close request) quits the way
  // the menu's quit command does, so the application's questions can still
  // keep the program running.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (Application::Get()) Application::Get()->DoMenuCommand(cmd::kQuit);
  }
};

}  // namespace
}  // namespace detail

using detail::ViewWidget;

// ===========================================================================
// Handler

Handler::~Handler() {
  // A timer left running would call DoTimer on a destroyed object.
  GetServices().StopTimersOf(this);
}

// The default passes the command up the chain and drops it silently at the end. An override that
// handles only some commands has to call this for the others, or they stop there.
void Handler::DoCommand(int command, void* data) {
  if (Handler* n = NextHandler()) n->DoCommand(command, data);
}

void Handler::DoMenuCommand(int command) {
  if (Handler* n = NextHandler()) n->DoMenuCommand(command);
}

void Handler::DoUser(int, void*) {}
void Handler::DoTimer(long) {}

// Climbs the same chain with the same bar, so an override that sets its own items must call the
// base for the handlers above it to set theirs.
void Handler::UpdateMenus(MenuBar* bar) {
  if (Handler* n = NextHandler()) n->UpdateMenus(bar);
}

long Handler::StartTimer(int milliseconds) { return GetServices().StartTimer(this, milliseconds); }
void Handler::StopTimer(long timerId) { GetServices().StopTimer(timerId); }

// ===========================================================================
// View

View::View(View* enclosure, const Rect& frame) : View(enclosure, frame, NoWidget{}) {
  AttachWidget(new ViewWidget(this, nullptr));
}

// Leaves widget_ unset, so the derived constructor has to build its widget and call AttachWidget.
// The enclosure's font is taken over once; View::SetFont does not pass later changes down to
// subviews.
View::View(View* enclosure, const Rect& frame, NoWidget) : enclosure_(enclosure), requested_(frame) {
  if (enclosure_) font_ = enclosure_->font_;
}

void View::AttachWidget(QWidget* w) {
  widget_ = w;
  detail::SetViewOf(w, this);
  if (enclosure_) {
    // A widget that already has a parent (a task window's bars) is placed
    // by that parent.
    if (!w->parentWidget()) {
      // Subviews live in the enclosure's container, which for a scroller is the scrolled content
      // and not the scroll area. The frame is applied after the parent is known, since it is
      // relative to it.
      w->setParent(enclosure_->GetContainer());
      SetFrame(requested_);
    }
    enclosure_->AddSubview(this);
    // Qt keeps a child hidden when it is added to a parent already on screen, so it needs an
    // explicit show.
    w->show();
  }
}

// Each subview takes itself out of subviews_ through RemoveSubview, which is what ends the loop.
// They must go before this widget is deleted, as Qt would delete their child widgets along with
// it.
View::~View() {
  while (!subviews_.empty()) delete subviews_.back();
  // The widget's pointers back to this view are cleared before the widget is deleted, because it
  // can still receive events until then.
  if (auto* vw = dynamic_cast<ViewWidget*>(widget_)) vw->view = nullptr;
  if (auto* area = dynamic_cast<detail::ScrollArea*>(widget_)) area->view = nullptr;
  if (widget_) detail::SetViewOf(widget_, nullptr);
  if (enclosure_) enclosure_->RemoveSubview(this);
  if (ownsWidget_) delete widget_;
}

Handler* View::NextHandler() const { return enclosure_; }

// The search starts with the view itself, so a window returns itself. A view outside any window
// gives null.
Window* View::GetWindow() const {
  for (const View* v = this; v; v = v->enclosure_) {
    if (auto* w = dynamic_cast<const Window*>(v)) return const_cast<Window*>(w);
  }
  return nullptr;
}

void View::AddSubview(View* v) {
  // The list order is also the search order for hits: FindDeepestView runs from the end, so a
  // later subview wins where two overlap.
  subviews_.push_back(v);
  // Subviews are placed against the container's present size.
  if (auto* vw = dynamic_cast<ViewWidget*>(GetContainer())) vw->lastSize = vw->size();
}

void View::RemoveSubview(View* v) { subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), v), subviews_.end()); }

// Searches depth first and returns the first match, so with duplicate ids an earlier subview's
// descendants win over a later sibling. The view's own id is not tested.
View* View::FindSubview(int id) const {
  for (View* v : subviews_) {
    if (v->id_ == id) return v;
    if (View* d = v->FindSubview(id)) return d;
  }
  return nullptr;
}

// The point is in this view's coordinates and is shifted for each level: (50, 40) in a subview
// whose frame starts at (30, 10) is passed on as (20, 30). Hidden subviews are skipped, and
// without a hit the view itself is the answer.
View* View::FindDeepestView(Point p) {
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View* v = *it;
    if (!v->IsVisible()) continue;
    const Rect f = v->GetFrame();
    if (f.Contains(p)) return v->FindDeepestView(Point{p.x - f.left, p.y - f.top});
  }
  return this;
}

Rect View::GetFrame() const {
  if (!widget_) return requested_;
  const QRect g = widget_->geometry();
  return Rect{static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.x() + g.width()),
              static_cast<float>(g.y() + g.height())};
}

// The frame is remembered even without a widget, and AttachWidget applies it later. Qt takes whole
// pixels, so left 10.7 with width 20.6 becomes 10 and 20, which GetFrame then reports; a negative
// size becomes 0.
void View::SetFrame(const Rect& frame) {
  requested_ = frame;
  if (!widget_) return;
  widget_->setGeometry(static_cast<int>(frame.left), static_cast<int>(frame.top),
                       std::max(0, static_cast<int>(frame.Width())), std::max(0, static_cast<int>(frame.Height())));
}

Rect View::GetClientRect() const {
  if (!widget_) return Rect{0, 0, requested_.Width(), requested_.Height()};
  return Rect{0, 0, static_cast<float>(widget_->width()), static_cast<float>(widget_->height())};
}

// Moves edges by the change in client size. If the width grows from 200 to 260, a view at 150 to
// 190 glued right only goes to 210 to 250; glued left and right it stretches to 150 to 250.
// Without right glue it keeps its horizontal place. Bottom and top work the same way.
void View::GlueSubviews(const Rect& oldClient, const Rect& newClient) {
  const float dw = newClient.Width() - oldClient.Width();
  const float dh = newClient.Height() - oldClient.Height();
  for (View* v : subviews_) {
    if (!v->glue_) continue;
    Rect f = v->GetFrame();
    if (v->glue_ & glue::kRight) {
      if (v->glue_ & glue::kLeft) {
        f.right += dw;
      } else {
        f.left += dw;
        f.right += dw;
      }
    }
    if (v->glue_ & glue::kBottom) {
      if (v->glue_ & glue::kTop) {
        f.bottom += dh;
      } else {
        f.top += dh;
        f.bottom += dh;
      }
    }
    v->SetFrame(f);
  }
}

void View::Show() {
  if (widget_) widget_->show();
}
void View::Hide() {
  if (widget_) widget_->hide();
}
// Tests only whether this widget itself was hidden, so a view inside a hidden window still counts
// as visible.
bool View::IsVisible() const { return widget_ && !widget_->isHidden(); }
void View::Enable() {
  if (widget_) widget_->setEnabled(true);
}
void View::Disable() {
  if (widget_) widget_->setEnabled(false);
}
// Qt also reports a widget as disabled when one of its parents is, so disabling an enclosure shows
// here for its subviews.
bool View::IsEnabled() const { return widget_ && widget_->isEnabled(); }
void View::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}
bool View::HasFocus() const { return widget_ && widget_->hasFocus(); }
// Asks for the focus widget of the top-level window, which Qt remembers while that window is
// inactive, so this can be true when HasFocus is false. For a window the search starts at the
// frame and not just the client.
bool View::ContainsFocus() const {
  if (!widget_) return false;
  const auto* self = dynamic_cast<const Window*>(this);
  QWidget* outer = self && self->GetFrameWidget() ? self->GetFrameWidget() : widget_;
  QWidget* f = outer->window()->focusWidget();
  return f && (f == outer || outer->isAncestorOf(f));
}

void View::SetFocusProxy(View* proxy) {
  QWidget* target = proxy ? proxy->GetWidget() : nullptr;
  // Null removes the proxy. An MDI window's frame can receive the focus in place of its client, so
  // it gets the same proxy below.
  if (widget_) widget_->setFocusProxy(target);
  if (auto* self = dynamic_cast<Window*>(this); self && self->GetFrameWidget() && self->GetFrameWidget() != widget_)
    self->GetFrameWidget()->setFocusProxy(target);
}

float Window::GetTitleRoomWidth() const {
  // Windows that are not inside the MDI area give 0.
  auto* sub = qobject_cast<QMdiSubWindow*>(GetFrameWidget());
  if (!sub) return 0;
  // The title bar's own minimum (icon, buttons and a few letters) plus the
  // whole title in the title bar's font.
  const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
  return static_cast<float>(sub->minimumSizeHint().width() + metrics.horizontalAdvance(sub->windowTitle()));
}

void View::Invalidate() {
  // For a scroller the widget is the scroll area and the container its content; both have to be
  // repainted.
  if (widget_) widget_->update();
  if (GetContainer() && GetContainer() != widget_) GetContainer()->update();
}

void View::Invalidate(const Rect& r) {
  QWidget* w = GetContainer() ? GetContainer() : widget_;
  // The rectangle is in container coordinates. It is rounded outwards and widened by a pixel on
  // each side: 10.2 to 20.5 becomes 10 to 21 and then 9 to 22.
  if (w) w->update(QRectF(r.left, r.top, r.Width(), r.Height()).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void View::Update() {
  // Paints before returning, whereas Invalidate only queues a paint that Qt may merge with others.
  if (QWidget* w = GetContainer()) w->repaint();
}

void View::Draw(Canvas&, const Rect&) {}
void View::DoMouseDown(Point, bool, bool) {}
void View::DoMouseUp(Point, bool, bool) {}
void View::DoMouseMove(Point, bool, bool) {}
void View::DoMouseDouble(Point, bool, bool) {}
// Unhandled keys climb the enclosures and end at the window, which has no enclosure.
void View::DoKey(int k, bool shift, bool control) {
  if (enclosure_) enclosure_->DoKey(k, shift, control);
}
void View::DoSize(const Rect&) {}
void View::DoSetFont(const Font&) {}

void View::SetFont(const Font& font) {
  // The font is stored before DoSetFont runs, so an override that calls GetFont or measures text
  // gets the new one.
  font_ = font;
  if (widget_) widget_->setFont(ToQFont(font));
  DoSetFont(font);
  Invalidate();
}

// ===========================================================================
// Scroller

Scroller::Scroller(View* enclosure, const Rect& frame, bool hScroll, bool vScroll)
    : View(enclosure, frame, NoWidget{}) {
  // Two widgets serve one view: the scroll area is the view's widget, placed and resized like
  // others, while the content inside it delivers painting, mouse and keys in virtual coordinates.
  // Drawing code therefore does not subtract the scroll position.
  auto* area = new detail::ScrollArea;
  area->view = this;
  area->setHorizontalScrollBarPolicy(hScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(vScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // The content keeps the size given by SetVirtualSize instead of following the scroll area.
  area->setWidgetResizable(false);
  area->setFrameShape(QFrame::NoFrame);
  auto* content = new ViewWidget(this, nullptr);
  content->setAutoFillBackground(true);
  content->resize(std::max(1, static_cast<int>(frame.Width())), std::max(1, static_cast<int>(frame.Height())));
  area->setWidget(content);
  area->setFocusProxy(content);  // keys go to the view, not to the scroll bars
  content_ = content;
  AttachWidget(area);
}

void Scroller::SetVirtualSize(float width, float height) {
  // Fractions are dropped and neither side falls below one pixel: 0 by 350.8 becomes 1 by 350.
  content_->resize(std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height)));
  if (auto* vw = dynamic_cast<ViewWidget*>(content_)) vw->lastSize = content_->size();
}

float Scroller::GetVirtualWidth() const { return static_cast<float>(content_->width()); }
float Scroller::GetVirtualHeight() const { return static_cast<float>(content_->height()); }

void Scroller::SetScrollSteps(int line, int page) {
  auto* a = static_cast<QScrollArea*>(GetWidget());
  for (QScrollBar* b : {a->horizontalScrollBar(), a->verticalScrollBar()}) {
    b->setSingleStep(line);
    b->setPageStep(page);
  }
}

// The content pixel shown at the top left of the viewport.
Point Scroller::GetOrigin() const {
  auto* a = static_cast<QScrollArea*>(GetWidget());
  return Point{static_cast<float>(a->horizontalScrollBar()->value()), static_cast<float>(a->verticalScrollBar()->value())};
}

void Scroller::ScrollTo(Point origin) {
  auto* a = static_cast<QScrollArea*>(GetWidget());
  // The scroll bars limit values to their range, so an origin past the end scrolls to the end.
  a->horizontalScrollBar()->setValue(static_cast<int>(origin.x));
  a->verticalScrollBar()->setValue(static_cast<int>(origin.y));
}

// Leaves out the space taken by scroll bars, unlike GetClientRect, which measures the whole scroll
// area.
Rect Scroller::GetViewportRect() const {
  const QWidget* port = static_cast<QScrollArea*>(GetWidget())->viewport();
  return Rect{0, 0, static_cast<float>(port->width()), static_cast<float>(port->height())};
}

void Scroller::MakeVisible(const Rect& r) {
  auto* a = static_cast<QScrollArea*>(GetWidget());
  // ensureVisible takes a point and margins around it, so the rectangle is given as its centre and
  // half its size plus 2 pixels. One spanning 100 to 140 across has centre 120 and margin 22. The
  // lambda copies r because it runs again after this method has returned; with the scroll area as
  // its context, the timer does not fire once that is deleted.
  auto show = [a, r] {
    a->ensureVisible(static_cast<int>(r.left + r.Width() / 2), static_cast<int>(r.top + r.Height() / 2),
                     static_cast<int>(r.Width() / 2) + 2, static_cast<int>(r.Height() / 2) + 2);
  };
  show();
  // Once more when the view has its final size.
  QTimer::singleShot(0, a, show);
}

// ===========================================================================
// MenuBar

MenuBar::MenuBar(int id) : id_(id) {
  // An unknown id leaves the bar empty: every lookup then fails and changes are ignored.
  const MenuBarDef* def = FindMenuBar(id);
  if (!def) return;
  // Flattens the menus and nested submenus into one list in menu order; separators and submenu
  // titles get no entry. It is a std::function because the lambda has to call itself by name.
  std::function<void(const std::vector<MenuItemDef>&)> add = [&](const std::vector<MenuItemDef>& items) {
    for (const MenuItemDef& d : items) {
      if (d.separator) continue;
      if (!d.submenu.empty()) {
        add(d.submenu);
        continue;
      }
      items_.push_back(Item{d.id, d.text, d.shortcut, d.enabled, d.checkable, false});
    }
  };
  for (const MenuDef& m : def->menus) add(m.items);
}

// If a command occurs more than once, the first in menu order is found.
MenuBar::Item* MenuBar::FindMutable(int command) {
  for (Item& i : items_) {
    if (i.command == command) return &i;
  }
  return nullptr;
}

const MenuBar::Item* MenuBar::Find(int command) const { return const_cast<MenuBar*>(this)->FindMutable(command); }
bool MenuBar::Has(int command) const { return Find(command) != nullptr; }

// Common path for the enabled, checked and text fields, chosen by the member pointer. The
// application hears only of real changes, so an UpdateMenus pass that sets the same states again
// causes no work. Unknown commands are ignored.
template <typename T>
void MenuBar::Change(int command, T Item::*field, const T& value) {
  Item* i = FindMutable(command);
  if (!i || i->*field == value) return;
  i->*field = value;
  if (Application::Get()) Application::Get()->MenuStateChanged(this);
}

void MenuBar::Enable(int command, bool on) { Change(command, &Item::enabled, on); }

// A command that is not in the bar counts as disabled.
bool MenuBar::IsEnabled(int command) const {
  const Item* i = Find(command);
  return i && i->enabled;
}

void MenuBar::Check(int command, bool on) { Change(command, &Item::checked, on); }

bool MenuBar::IsChecked(int command) const {
  const Item* i = Find(command);
  return i && i->checked;
}

void MenuBar::SetText(int command, const std::string& text) { Change(command, &Item::text, text); }

std::string MenuBar::GetText(int command) const {
  const Item* i = Find(command);
  return i ? i->text : std::string();
}

// ===========================================================================
// Window

Window::Window(Document* document, const Rect& frame, const std::string& title, int menuBarId, WindowStyle style)
    : View(nullptr, frame, NoWidget{}), document_(document), style_(style), title_(title), menuBarId_(menuBarId) {
  if (menuBarId_) menuBar_ = std::make_unique<MenuBar>(menuBarId_);
  auto* client = new ViewWidget(this, nullptr);
  client->setAutoFillBackground(true);
  ownsWidget_ = false;  // the frame owns it
  TaskWindow* task = Application::Get() ? Application::Get()->GetTaskWindow() : nullptr;
  const QRect geo(static_cast<int>(frame.left), static_cast<int>(frame.top), std::max(1, static_cast<int>(frame.Width())),
                  std::max(1, static_cast<int>(frame.Height())));
  if (style == WindowStyle::Mdi && task) {
    auto* sub = new detail::SubWindow;
    sub->window = this;
    // The Window destructor deletes the frame, so Qt must not delete it on close as well.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setWidget(client);
    task->GetMdiArea()->addSubWindow(sub);
    sub->setWindowTitle(QString::fromStdString(title));
    sub->setGeometry(geo);
    frame_ = sub;
    // Until this call GetWidget() is null and ViewWidget ignores resize events, so the sizing
    // above does not reach DoSize in a half-built window.
    AttachWidget(client);
    sub->show();
    // Lays out the frame now instead of at the next event, so the client has its real size inside
    // the borders before lastSize records it and subviews are placed.
    if (sub->layout()) sub->layout()->activate();
    client->lastSize = client->size();
  } else {
    if (style == WindowStyle::Mdi) style_ = WindowStyle::TopLevel;  // no task window: stand alone
    Qt::WindowFlags flags = Qt::Window;
    if (style_ == WindowStyle::Frameless) flags = Qt::Dialog | Qt::FramelessWindowHint;
    if (style_ == WindowStyle::TopLevel) flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    // A parent keeps the stand-alone window above the task window; frameless windows get none.
    QWidget* parent = (style_ == WindowStyle::TopLevel && task) ? task->GetFrameWidget() : nullptr;
    client->setParent(parent, flags);
    client->setWindowTitle(QString::fromStdString(title));
    client->setGeometry(geo);
    client->lastSize = client->size();
    frame_ = client;
    AttachWidget(client);
    // CloseNow does not pass such a window to the trash, so deleting it is left to whoever made
    // it. Unlike an MDI window it is also not shown yet.
    deleteOnClose_ = false;
  }
  // Reported last, when frame and client are ready. The constructor of a derived class has not run
  // at this point, so the receivers get only the Window part of the object.
  if (Application::Get()) Application::Get()->WindowOpened(this);
  if (document_) document_->AddWindow(this);
}

Window::Window(TaskTag) : View(nullptr, Rect{}, NoWidget{}) {}

// Completes a window built with TaskTag, whose widgets do not come from the Window constructor.
// The frame must already contain the client, because deleting the frame is what removes both.
void Window::InitTask(QWidget* frame, QWidget* client, int menuBarId, const std::string& title) {
  frame_ = frame;
  ownsWidget_ = false;
  AttachWidget(client);
  style_ = WindowStyle::TopLevel;
  title_ = title;
  menuBarId_ = menuBarId;
  if (menuBarId_) menuBar_ = std::make_unique<MenuBar>(menuBarId_);
  deleteOnClose_ = false;
}

Window::~Window() {
  // Does the bookkeeping of CloseNow without asking questions or calling closeNotify_. A window
  // that was closed properly skips this.
  if (open_) {
    // Destroyed without Close (program end, a dialog on the stack).
    open_ = false;
    ReleasePointer();
    if (Application::Get()) Application::Get()->WindowClosed(this);
    if (document_) {
      auto& ws = document_->windows_;
      ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
    }
  }
  while (!GetSubviews().empty()) delete GetSubviews().back();
  // Cleared before the frame is deleted, since events sent during its destruction would otherwise
  // reach a window that is half gone.
  if (auto* sub = dynamic_cast<detail::SubWindow*>(frame_)) sub->window = nullptr;
  if (auto* vw = dynamic_cast<ViewWidget*>(GetWidget())) vw->view = nullptr;
  if (widget_) detail::SetViewOf(widget_, nullptr);
  widget_ = nullptr;  // goes with the frame
  // Takes the client along, as its child or as the same widget. View's destructor runs after this
  // and finds widget_ null, so it leaves the deleted widget alone.
  delete frame_;
  frame_ = nullptr;
}

Handler* Window::NextHandler() const {
  if (document_) return document_;
  return Application::Get();
}

// Null means the window's own bar; the base then carries the chosen bar up the chain.
void Window::UpdateMenus(MenuBar* bar) { Handler::UpdateMenus(bar ? bar : menuBar_.get()); }

void Window::SetTitle(const std::string& title) {
  title_ = title;
  if (frame_) frame_->setWindowTitle(QString::fromStdString(title));
}

void Window::SetIcon(int imageId) {
  if (!frame_) return;
  const QImage img = LoadImage(imageId);
  if (img.isNull()) {
    // A missing image gets a transparent icon, because with an empty QIcon Qt would fall back to
    // the application's icon.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    frame_->setWindowIcon(QIcon(blank));
  } else {
    frame_->setWindowIcon(QIcon(QPixmap::fromImage(img)));
  }
}

// For an MDI window this includes title bar and borders, in the MDI area's coordinates. For a
// stand-alone window Qt's geometry() leaves out the decoration added by the window manager.
Rect Window::GetOuterFrame() const {
  if (!frame_) return Rect{};
  const QRect g = frame_->geometry();
  return Rect{static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.x() + g.width()),
              static_cast<float>(g.y() + g.height())};
}

void Window::SetOuterFrame(const Rect& f) {
  if (!frame_) return;
  frame_->setGeometry(static_cast<int>(f.left), static_cast<int>(f.top), std::max(1, static_cast<int>(f.Width())),
                      std::max(1, static_cast<int>(f.Height())));
  // Resizes the client at once, so GetClientRect is right when this returns.
  if (frame_->layout()) frame_->layout()->activate();
}

// MDI windows get coordinates in the MDI area's viewport, while stand-alone windows get screen
// coordinates, so points from the two kinds cannot be compared directly.
Point Window::ClientToTask(Point p) const {
  QWidget* client = GetWidget();
  if (!client) return p;
  TaskWindow* task = Application::Get() ? Application::Get()->GetTaskWindow() : nullptr;
  if (task == this) return p;  // the MDI area is the task window's client
  if (style_ == WindowStyle::Mdi && task) {
    const QPoint o = client->mapTo(task->GetMdiArea()->viewport(), QPoint(0, 0));
    return Point{p.x + o.x(), p.y + o.y()};
  }
  const QPoint o = client->mapToGlobal(QPoint(0, 0));
  return Point{p.x + o.x(), p.y + o.y()};
}

// The client area without borders, in the coordinates of ClientToTask; GetOuterFrame is the one
// that includes the borders.
Rect Window::GetOuterRect() const {
  const Rect c = GetClientRect();
  const Point o = ClientToTask(Point{0, 0});
  return Rect{o.x, o.y, o.x + c.Width(), o.y + c.Height()};
}

void Window::SetOuterRect(const Rect& r) {
  // With the client at 10 to 210 and the frame at 4 to 216, asking for 50 to 300 moves the frame's
  // left by 40 and its right by 90, to 44 and 306. The borders stay 6 wide.
  const Rect now = GetOuterRect();
  const Rect frame = GetOuterFrame();
  // Keep the borders: move and size the frame by what the client must change.
  SetOuterFrame(Rect{frame.left + (r.left - now.left), frame.top + (r.top - now.top),
                     frame.right + (r.right - now.right), frame.bottom + (r.bottom - now.bottom)});
}

QMenu* Window::GetSystemMenu() const {
  auto* sub = qobject_cast<QMdiSubWindow*>(frame_);
  return sub ? sub->systemMenu() : nullptr;
}

void Window::Raise() {
  if (auto* sub = dynamic_cast<QMdiSubWindow*>(frame_)) {
    if (Application::Get() && Application::Get()->GetTaskWindow()) Application::Get()->GetTaskWindow()->GetMdiArea()->setActiveSubWindow(sub);
  } else if (frame_) {
    frame_->raise();
    frame_->activateWindow();
  }
  if (Application::Get()) Application::Get()->WindowActivated(this);
}

// Asks the document first and then the window, and the first refusal keeps it open. False is also
// the answer for a window that was already closed.
bool Window::Close() {
  if (!open_) return false;
  if (document_ && !document_->QueryCloseWindow(this)) return false;
  if (!open_) return true;  // the document closed it meanwhile
  if (!QueryCloseWindow()) return false;
  CloseNow();
  return true;
}

void Window::CloseNow() {
  if (!open_) return;
  // Cleared first, so that calls coming back from the application, the document or the
  // notification cannot run the closing twice.
  open_ = false;
  ReleasePointer();
  GetServices().StopTimersOf(this);
  if (frame_) frame_->hide();
  if (Application::Get()) Application::Get()->WindowClosed(this);
  // Handed over rather than deleted here: the call can come from the window's own event handling,
  // and the lines below still use its members.
  if (Application::Get() && deleteOnClose_) Application::Get()->TrashWindow(this);
  Document* doc = document_;
  if (doc) doc->RemoveWindow(this);
  if (closeNotify_) {
    // Moved out and cleared before the call, so it runs at most once and the callback may set a
    // new one without destroying the function being executed.
    auto f = std::move(closeNotify_);
    closeNotify_ = nullptr;
    f();
  }
}

void Window::Activate(bool) {}

void Window::SetCursor(int cursorId) {
  cursor_ = cursorId;
  if (GetWidget()) GetWidget()->setCursor(detail::CursorFor(cursorId));
}

void Window::DropFile(const std::string&, Point) {}

void Window::AcceptShellDrops() {
  if (auto* vw = dynamic_cast<ViewWidget*>(GetWidget())) {
    // Both flags are needed: setAcceptDrops makes Qt deliver the drag events, and
    // acceptsShellDrops lets the handlers act on them.
    vw->acceptsShellDrops = true;
    vw->setAcceptDrops(true);
  }
}

// Null when the id is unknown, and also when the first view found with it is not a control.
Control* Window::GetControl(int id) const { return dynamic_cast<Control*>(FindSubview(id)); }

void Window::DoControl(Control& control, ControlEvent event) {
  const ControlKind k = control.GetKind();
  if (event == ControlEvent::Pressed &&
      (k == ControlKind::PushButton || k == ControlKind::CheckBox || k == ControlKind::RadioButton ||
       k == ControlKind::Icon)) {
    // The command starts at the control's enclosure, so a view that groups controls can handle it
    // before the window does. The control travels along as data.
    View* from = control.GetEnclosure() ? control.GetEnclosure() : this;
    from->DoCommand(control.GetCommand(), &control);
  }
}

// ===========================================================================
// TaskWindow

TaskWindow::TaskWindow(int menuBarId, const std::string& title) : Window(TaskTag{}) {
  auto* mw = new detail::MainWindow;
  mw->window = this;
  auto* area = new QMdiArea;
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mw->setCentralWidget(area);
  mw->setWindowTitle(QString::fromStdString(title));
  mw->resize(800, 600);
  // The MDI area is the client here and is not a ViewWidget, so this window gets no Draw, mouse or
  // glue calls through it.
  InitTask(mw, area, menuBarId, title);
}

TaskWindow::~TaskWindow() = default;

Handler* TaskWindow::NextHandler() const { return Application::Get(); }

bool TaskWindow::Close() {
  // Closing the task window means quitting, by the same command as its close box.
  if (Application::Get()) Application::Get()->DoMenuCommand(cmd::kQuit);
  return true;
}

QMainWindow* TaskWindow::GetMainWindow() const { return static_cast<QMainWindow*>(GetFrameWidget()); }
QMdiArea* TaskWindow::GetMdiArea() const { return static_cast<QMdiArea*>(GetWidget()); }

Rect Application::GetScreenRect() {
  QScreen* screen = nullptr;
  // Prefers the screen that shows the task window. The origin need not be zero: a screen to the
  // right of one 1920 wide usually starts at left 1920.
  if (Application* app = Get(); app && app->GetTaskWindow()) screen = app->GetTaskWindow()->GetFrameWidget()->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return Rect{0, 0, 800, 600};
  const QRect g = screen->geometry();
  return Rect{static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.x() + g.width()),
              static_cast<float>(g.y() + g.height())};
}

// ===========================================================================
// ModalWindow

ModalWindow::ModalWindow(Document* document, const Rect& frame, const std::string& title)
    : Window(document, frame, title, 0, WindowStyle::Frameless) {}

// Runs through the installed Services, so a replacement set by SetServices decides how modal
// windows are run.
void ModalWindow::DoModal() { GetServices().RunModal(*this); }

}  // namespace tk
