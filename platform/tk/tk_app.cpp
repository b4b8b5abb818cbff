/*
 * Connects the toolkit to Qt at application level: it owns the open documents, keeps document
 * windows in front-to-back order, shows the menu bar that goes with the front window and sends
 * commands to the focused view or its window. Menu entries and accelerators meet in
 * SendMenuCommand, which refreshes menu state before and after a command. An event filter on the
 * QApplication finds accelerators and redirects the mouse while a window holds the pointer trap,
 * which the drag functions use. Closed documents and trashed windows wait in one list until the
 * event loop deletes them outside modal code.
 */
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <map>

#include "platform/tk/tk_core.h"
#include "platform/tk/tk_internal.h"
#include "platform/tk/tk_services.h"

namespace tk {

namespace {
Application* g_application = nullptr;
}

// ===========================================================================
// Document

Document::Document(Application* app, int id) : app_(app), id_(id) {}

Document::~Document() {
  // Windows still open belong to the application and go with it; they
  // forget their document here.
  for (Window* w : windows_) w->document_ = nullptr;
}

Handler* Document::NextHandler() const { return app_; }

void Document::DoMenuCommand(int command) {
  switch (command) {
    case cmd::kClose: DoClose(); return;
    case cmd::kSave: DoSave(); return;
    case cmd::kSaveAs: DoSaveAs(); return;
    default: Handler::DoMenuCommand(command);
  }
}

void Document::UpdateMenus(MenuBar* bar) { Handler::UpdateMenus(bar); }

void Document::AddWindow(Window* w) {
  if (w && std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
}

void Document::RemoveWindow(Window* w) { windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end()); }

// Closing one window may take others out of windows_, so the loop walks a copy and looks each
// pointer up in the live list before using it. With {A, B}, if closing A also removes B, B is
// skipped.
void Document::CloseAll() {
  const std::vector<Window*> copy = windows_;
  for (Window* w : copy) {
    if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) w->CloseNow();
  }
}

bool Document::QueryCloseWindow(Window*) { return true; }

bool Document::DoNew() {
  BuildWindow();
  return true;
}

bool Document::DoOpen() { return true; }
bool Document::DoSave() { return true; }
bool Document::DoSaveAs() { return DoSave(); }

// closed_ is set before the windows close, so a window that calls back into DoClose gets true at
// once instead of starting a second round. DocumentClosed comes last and only moves the document
// to the trash, so this object is still alive when the call returns.
bool Document::DoClose() {
  if (closed_) return true;
  closed_ = true;
  CloseAll();
  if (app_) app_->DocumentClosed(this);
  return true;
}

// ===========================================================================
// Application

struct Application::Impl : public QObject {
  Application* app = nullptr;
  std::unique_ptr<QApplication> ownQApp;
  std::vector<std::unique_ptr<Document>> documents;
  std::vector<Window*> desktop;  // document windows, front first
  std::vector<Window*> owned;    // windows deleted by the application
  std::vector<std::unique_ptr<Handler>> trash;
  bool flushScheduled = false;
  Window* trap = nullptr;
  MenuBar* shown = nullptr;
  int windowMenuId = 0;
  std::map<int, QAction*> actions;
  QObject flushContext;

  bool eventFilter(QObject* obj, QEvent* ev) override;
  void ShowMenuBar(MenuBar* bar);
  void SyncActions();
  void FillWindowList(QMenu* menu);
  bool RouteTrapped(QObject* obj, QEvent* ev);
  bool Accelerator(QObject* obj, QKeyEvent* ev);
};

namespace {
// Qt reads a single & as the mnemonic mark, so ampersands in the text are doubled first and the
// mark is put in afterwards, at the first exact match or else the first match in either case. "Cut
// & Paste" with mnemonic 'P' becomes "Cut && &Paste"; a mnemonic that is not in the text is
// ignored. The shortcut after the tab is display text: Accelerator handles the key itself.
QString MenuText(const std::string& text, char mnemonic, const std::string& shortcut) {
  QString t = QString::fromStdString(text);
  t.replace("&", "&&");
  if (mnemonic) {
    int at = t.indexOf(QChar(mnemonic));
    if (at < 0) at = t.indexOf(QChar(mnemonic), 0, Qt::CaseInsensitive);
    if (at >= 0) t.insert(at, '&');
  }
  if (!shortcut.empty()) t += "\t" + QString::fromStdString(shortcut);
  return t;
}
}  // namespace

// shown is set before the early returns, so RefreshMenus does not rebuild for the same bar over
// and over when it has no definition. A null bar or one without a definition hides the QMenuBar.
void Application::Impl::ShowMenuBar(MenuBar* bar) {
  shown = bar;
  actions.clear();
  TaskWindow* task = app->GetTaskWindow();
  if (!task) return;
  QMenuBar* qbar = task->GetMainWindow()->menuBar();
  // The old menus may be running the command that changed the bar: they go
  // when the event loop is back.
  for (QMenu* m : qbar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
    qbar->removeAction(m->menuAction());
    m->deleteLater();
  }
  const MenuBarDef* def = bar ? FindMenuBar(bar->GetId()) : nullptr;
  if (!def) {
    qbar->hide();
    return;
  }
  qbar->show();
  std::function<void(QMenu*, const std::vector<MenuItemDef>&)> fill = [&](QMenu* menu,
                                                                          const std::vector<MenuItemDef>& items) {
    for (const MenuItemDef& d : items) {
      if (d.separator) {
        menu->addSeparator();
      } else if (!d.submenu.empty()) {
        fill(menu->addMenu(MenuText(d.text, d.mnemonic, "")), d.submenu);
      } else {
        QAction* a = menu->addAction(MenuText(d.text, d.mnemonic, d.shortcut));
        const int command = d.id;
        QObject::connect(a, &QAction::triggered, a, [this, command] { app->SendMenuCommand(command); });
        actions[command] = a;
      }
    }
  };
  for (const MenuDef& m : def->menus) {
    QMenu* menu = qbar->addMenu(MenuText(m.text, m.mnemonic, ""));
    // windowMenuId starts at 0, so without the first test a menu with id 0 would count as the
    // window menu.
    const bool windowList = m.id != 0 && m.id == windowMenuId;
    // The states are refreshed just before the user sees the menu. If RefreshMenus swaps the bar,
    // this menu is only marked for later deletion, so FillWindowList can still use it.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, windowList] {
      app->RefreshMenus();
      if (windowList) FillWindowList(menu);
    });
    fill(menu, m.items);
  }
  SyncActions();
}

// The open document windows at the end of the window menu, front first;
// choosing one raises it.
void Application::Impl::FillWindowList(QMenu* menu) {
  for (QAction* a : menu->actions()) {
    if (a->property("tkWindowList").toBool()) {
      menu->removeAction(a);
      a->deleteLater();
    }
  }
  if (desktop.empty()) return;
  QAction* sep = menu->addSeparator();
  sep->setProperty("tkWindowList", true);
  int n = 1;
  for (Window* w : desktop) {
    QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(n++).arg(QString::fromStdString(w->GetTitle())));
    a->setProperty("tkWindowList", true);
    a->setCheckable(true);
    a->setChecked(w == desktop.front());
    // Both the frame pointer and the list are checked on a click: a new window could reuse the
    // address of w, which only the cleared QPointer shows, and a closed window may still have its
    // frame, which only the list shows.
    QPointer<QWidget> frame(w->GetFrameWidget());
    QObject::connect(a, &QAction::triggered, a, [this, w, frame] {
      // The window may have gone since the menu was filled.
      if (frame && std::find(desktop.begin(), desktop.end(), w) != desktop.end()) w->Raise();
    });
  }
}

void Application::Impl::SyncActions() {
  if (!shown) return;
  for (auto& [command, a] : actions) {
    const MenuBar::Item* i = shown->Find(command);
    if (!i) continue;
    a->setEnabled(i->enabled);
    // A QAction ignores setChecked unless it is checkable, so a checked item is made checkable
    // too. setChecked does not emit triggered, so syncing sends no command.
    a->setCheckable(i->checkable || i->checked);
    a->setChecked(i->checked);
  }
}

// Returns true when the event has gone to the trap and Qt must drop it. Events for objects that
// are not widgets pass, such as Qt's own window object, which sees the mouse before the widget
// does; so do those already on their way to the trapping view.
bool Application::Impl::RouteTrapped(QObject* obj, QEvent* ev) {
  auto* me = static_cast<QMouseEvent*>(ev);
  QWidget* client = trap->GetWidget();
  auto* w = qobject_cast<QWidget*>(obj);
  if (!w || !client || w == client) return false;
  if (!w->isWindow() && client->isAncestorOf(w) && detail::ViewOf(w) == trap) return false;
  // Every mouse event goes to the trapping window while the trap holds.
  const QPointF local = client->mapFromGlobal(me->globalPosition());
  detail::DispatchMouse(trap, ev->type(), detail::ToPoint(local), me->modifiers());
  return true;
}

// Returns true when the key was used as a command and must not reach the widget. Keys are left
// alone during modal work and in windows other than the task window's main window.
bool Application::Impl::Accelerator(QObject* obj, QKeyEvent* ev) {
  if (app->GetModalDepth() > 0 || QApplication::activeModalWidget()) return false;
  TaskWindow* task = app->GetTaskWindow();
  auto* w = qobject_cast<QWidget*>(obj);
  if (!task || !w || w->window() != task->GetMainWindow()) return false;
  const int k = detail::KeyFromQt(ev);
  if (k == 0) return false;
  const int command = FindAccelerator(k, ev->modifiers() & Qt::ControlModifier, ev->modifiers() & Qt::AltModifier,
                                      ev->modifiers() & Qt::ShiftModifier);
  // A disabled item lets the key go on to the widget.
  return command != 0 && app->SendMenuCommand(command);
}

bool Application::Impl::eventFilter(QObject* obj, QEvent* ev) {
  switch (ev->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonPress:
      if (trap) return RouteTrapped(obj, ev);
      break;
    case QEvent::KeyPress:
      return Accelerator(obj, static_cast<QKeyEvent*>(ev));
    default:
      break;
  }
  return false;
}

Application::Application() : impl_(std::make_unique<Impl>()) {
  impl_->app = this;
  g_application = this;
}

Application::~Application() {
  // Close what is left: windows first (they may refer to documents), then
  // the documents.
  // A document may leave the list while it closes, so walk a copy.
  for (Document* d : GetDocuments()) d->CloseAll();
  FlushClosed();
  const std::vector<Window*> owned = impl_->owned;
  impl_->owned.clear();
  for (Window* w : owned) delete w;
  impl_->documents.clear();
  impl_->trash.clear();
  if (task_) {
    if (qApp) qApp->removeEventFilter(impl_.get());
    TaskWindow* task = task_;
    task_ = nullptr;
    delete task;
  }
  impl_->actions.clear();
  g_application = nullptr;
}

Application* Application::Get() { return g_application; }

// Works once per process: after a success, later calls return true whatever language they ask for.
// Without a QCoreApplication, or when a file such as qtbase_de does not load, it returns false and
// may be called again.
bool InstallQtTranslations(const std::string& language) {
  static bool installed = false;
  if (installed) return true;
  if (!QCoreApplication::instance()) return false;
  const QString lang = QString::fromStdString(language);
  QLocale::setDefault(QLocale(lang));
  auto* translator = new QTranslator(qApp);
  if (!translator->load(QStringLiteral("qtbase_") + lang, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = true;
  return true;
}

// The first call creates the task window, the event filter and the menu bar before StartUp runs,
// so windows opened there find them in place. Later calls only repeat Assemble, StartUp and the
// menu refresh.
void Application::Open(int menuBarId, const std::string& title) {
  Assemble();
  if (!task_) {
    task_ = new TaskWindow(menuBarId, title);
    qApp->installEventFilter(impl_.get());
    task_->GetMainWindow()->show();
    QObject::connect(task_->GetMdiArea(), &QMdiArea::subWindowActivated, impl_.get(), [this](QMdiSubWindow* sub) {
      if (!sub) return;
      for (Window* w : impl_->desktop) {
        if (w->GetFrameWidget() == sub) {
          // WindowActivated can reorder desktop, which invalidates this loop's iterators, so the
          // function returns at once.
          WindowActivated(w);
          return;
        }
      }
    });
    impl_->ShowMenuBar(task_->GetMenuBar());
  }
  StartUp();
  RefreshMenus();
}

int Application::Go(int argc, char** argv, int menuBarId, const std::string& title) {
  // QApplication keeps a reference to argc, so the variable must outlive this call.
  static int qargc = 1;
  if (!QApplication::instance()) {
    qargc = argc;
    impl_->ownQApp = std::make_unique<QApplication>(qargc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
  }
  Open(menuBarId, title);
  const int rc = QApplication::exec();
  ShutDown();
  return rc;
}

void Application::Quit() {
  // The request belongs to this application: one that goes before its turn
  // comes (a test that starts another) takes the request with it.
  QTimer::singleShot(0, impl_.get(), [] { QApplication::exit(0); });
}

void Application::DoMenuCommand(int command) {
  switch (command) {
    case cmd::kNew: NewJob(); break;
    case cmd::kOpen: OpenProject(); break;
    case cmd::kQuit: Quit(); break;
    case cmd::kAbout: ShowAboutBox(); break;
    case cmd::kPageSetup: GetServices().PrinterSetup(); break;
    default: break;
  }
}

Document* Application::AddDocument(std::unique_ptr<Document> doc) {
  Document* d = doc.get();
  if (d) impl_->documents.push_back(std::move(doc));
  return d;
}

Document* Application::FindDocument(int id) const {
  for (const auto& d : impl_->documents) {
    if (d->GetId() == id) return d.get();
  }
  return nullptr;
}

std::vector<Document*> Application::GetDocuments() const {
  std::vector<Document*> r;
  for (const auto& d : impl_->documents) r.push_back(d.get());
  return r;
}

int Application::CountDocuments() const { return static_cast<int>(impl_->documents.size()); }

std::vector<Window*> Application::GetWindows() const {
  std::vector<Window*> r = impl_->desktop;
  if (task_) r.push_back(task_);
  return r;
}

Window* Application::GetFrontWindow() const { return impl_->desktop.empty() ? nullptr : impl_->desktop.front(); }

void Application::BringToFront(Window* w) {
  auto& d = impl_->desktop;
  auto it = std::find(d.begin(), d.end(), w);
  if (it == d.end() || it == d.begin()) return;
  d.erase(it);
  d.insert(d.begin(), w);
}

Window* Application::FindByNativeHandle(std::uintptr_t handle) const {
  for (Window* w : GetWindows()) {
    if (w->GetNativeHandle() == handle) return w;
  }
  return nullptr;
}

// The first hit in front-to-back order is the topmost window. All four borders count: with left 10
// and right 110, x = 110 gives 100 <= 100 and hits.
Window* Application::FindWindowAt(Point taskPoint, bool skipTask) const {
  for (Window* w : GetWindows()) {
    if (skipTask && w == task_) continue;
    const Rect r = w->GetOuterRect();
    const float x = taskPoint.x - r.left;
    const float y = taskPoint.y - r.top;
    if (x >= 0 && y >= 0 && x <= r.Width() && y <= r.Height()) return w;
  }
  return nullptr;
}

MenuBar* Application::GetShownMenuBar() const { return impl_->shown; }

void Application::SetWindowMenu(int menuId) {
  impl_->windowMenuId = menuId;
  impl_->ShowMenuBar(impl_->shown);
}

// The front window's bar is shown if it has one, else the task window's. The bar must be in place
// before UpdateMenus sets the item states and SyncActions copies them to the QActions.
void Application::RefreshMenus() {
  Window* front = GetFrontWindow();
  Window* target = front && front->GetMenuBar() ? front : task_;
  if (!target) return;
  if (target->GetMenuBar() != impl_->shown) impl_->ShowMenuBar(target->GetMenuBar());
  if (target->GetMenuBar()) target->UpdateMenus(target->GetMenuBar());
  impl_->SyncActions();
}

// Returns false only when the shown bar holds the command disabled; a command missing from the bar
// is still sent, and true does not mean that a handler used it.
bool Application::SendMenuCommand(int command) {
  RefreshMenus();
  MenuBar* bar = impl_->shown;
  if (bar && bar->Has(command) && !bar->IsEnabled(command)) return false;
  Window* front = GetFrontWindow();
  Handler* target = front ? static_cast<Handler*>(front) : static_cast<Handler*>(task_);
  if (!target) target = this;
  // The focused view of the front window gets it first.
  if (front) {
    QWidget* f = QApplication::focusWidget();
    if (!f && front->GetWidget()) f = front->GetWidget()->window()->focusWidget();
    if (f) {
      for (QWidget* w = f; w; w = w->parentWidget()) {
        if (View* v = detail::ViewOf(w)) {
          if (v->GetWindow() == front) target = v;
          break;
        }
      }
    }
  }
  target->DoMenuCommand(command);
  RefreshMenus();
  ScheduleFlush();
  return true;
}

// A modal loop also runs timers, so flushing there could delete an object whose method is still on
// the stack. Destructors may add to the trash: each round swaps the list out first, and the loop
// goes on until nothing new arrives.
void Application::FlushClosed() {
  if (modalDepth_ > 0) return;
  impl_->flushScheduled = false;
  while (!impl_->trash.empty()) {
    std::vector<std::unique_ptr<Handler>> batch;
    batch.swap(impl_->trash);
    batch.clear();
  }
}

void Application::ScheduleFlush() {
  if (impl_->flushScheduled || impl_->trash.empty()) return;
  impl_->flushScheduled = true;
  QTimer::singleShot(0, &impl_->flushContext, [this] { FlushClosed(); });
}

void Application::LeaveModal() {
  if (modalDepth_ > 0) --modalDepth_;
  if (modalDepth_ == 0) {
    // A flush that fired during the modal work returned early and left this flag set; without the
    // reset ScheduleFlush would not start another timer.
    impl_->flushScheduled = false;
    ScheduleFlush();
  }
}

void Application::WindowOpened(Window* w) {
  if (w->GetStyle() == WindowStyle::Mdi) {
    Window* old = GetFrontWindow();
    impl_->desktop.insert(impl_->desktop.begin(), w);
    impl_->owned.push_back(w);
    if (old) old->Activate(false);
    RefreshMenus();
  }
}

void Application::WindowClosed(Window* w) {
  auto& d = impl_->desktop;
  const bool wasFront = !d.empty() && d.front() == w;
  d.erase(std::remove(d.begin(), d.end(), w), d.end());
  if (impl_->trap == w) impl_->trap = nullptr;
  // From here on whoever deletes it is TrashWindow's business (or its owner's).
  auto& o = impl_->owned;
  o.erase(std::remove(o.begin(), o.end(), w), o.end());
  if (wasFront) {
    if (Window* next = GetFrontWindow()) {
      next->Raise();
    }
  }
  // The bar may go with its window. Forgetting it here keeps a later bar at the same address from
  // passing as already shown.
  if (impl_->shown == w->GetMenuBar()) impl_->ShowMenuBar(nullptr);
  RefreshMenus();
}

// Takes ownership. WindowClosed must have removed the window from owned, or the application's
// destructor would delete it a second time.
void Application::TrashWindow(Window* w) {
  impl_->trash.emplace_back(w);
  ScheduleFlush();
}

void Application::WindowActivated(Window* w) {
  Window* old = GetFrontWindow();
  BringToFront(w);
  if (old != w) {
    if (old) old->Activate(false);
    w->Activate(true);
  }
  RefreshMenus();
}

void Application::DocumentClosed(Document* d) {
  auto& docs = impl_->documents;
  for (auto it = docs.begin(); it != docs.end(); ++it) {
    if (it->get() == d) {
      impl_->trash.push_back(std::move(*it));
      docs.erase(it);
      break;
    }
  }
  ScheduleFlush();
}

void Application::MenuStateChanged(MenuBar* bar) {
  if (bar == impl_->shown) impl_->SyncActions();
}

// ---------------------------------------------------------------------------
// The pointer trap and the drag engine.

void Window::TrapPointer() {
  Application* app = Application::Get();
  if (!app) return;
  app->impl_->trap = this;
  // The event filter redirects events within this application; the Qt grab adds those outside its
  // windows. On the offscreen platform only the filter is used.
  if (GetWidget() && GetWidget()->isVisible() && QGuiApplication::platformName() != "offscreen") {
    GetWidget()->grabMouse();
  }
}

void Window::ReleasePointer() {
  Application* app = Application::Get();
  // Only the window that holds the trap can release it, so drag::End may call this on two windows
  // without harm.
  if (!app || app->impl_->trap != this) return;
  app->impl_->trap = nullptr;
  if (GetWidget() && QWidget::mouseGrabber() == GetWidget()) GetWidget()->releaseMouse();
}

bool Window::IsPointerTrapped() const {
  Application* app = Application::Get();
  return app && app->impl_->trap == this;
}

namespace drag {

namespace {
int g_trapCount = 0;
Window* g_source = nullptr;

// Turns a client point of source into task coordinates and returns the frontmost window there.
// local is relative to that window's outer rectangle and is written only on a hit: task point
// (250, 130) over a window at (200, 100) gives (50, 30).
Window* Walk(Window& source, Point clientPoint, bool skipTask, Point* local) {
  Application* app = Application::Get();
  if (!app) return nullptr;
  const Point screen = source.ClientToTask(clientPoint);
  Window* w = app->FindWindowAt(screen, skipTask);
  if (w) {
    const Rect r = w->GetOuterRect();
    *local = Point{screen.x - r.left, screen.y - r.top};
  }
  return w;
}
}  // namespace

bool Start(Window& source) {
  if (g_trapCount != 0) return false;
  source.SetFocus();
  g_trapCount = 1;
  g_source = &source;
  source.TrapPointer();
  return true;
}

bool End(Window& source) {
  if (g_trapCount <= 0) return false;
  --g_trapCount;
  source.ReleasePointer();
  if (g_source) g_source->ReleasePointer();
  g_source = nullptr;
  return true;
}

bool IsRunning() { return g_trapCount > 0; }

MoveResult Move(Window& source, Point clientPoint) {
  MoveResult r;
  if (g_trapCount <= 0) return r;
  Point local;
  Window* w = Walk(source, clientPoint, false, &local);
  if (!w) return r;
  DropTest test;
  test.point = local;
  w->DoUser(user::kDragOver, &test);
  r.target = w;
  r.accept = test.accept;
  return r;
}

// The drag ends before the target is told, so the target handles the drop with the pointer free.
// Unlike Move it skips the task window: a drop on the empty background returns null and sends
// nothing.
Window* Drop(Window& source, Point clientPoint) {
  if (!End(source)) return nullptr;
  Point local;
  Window* w = Walk(source, clientPoint, true, &local);
  if (w) w->DoUser(user::kDrop, &local);
  return w;
}

}  // namespace drag

}  // namespace tk
