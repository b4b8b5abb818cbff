// The application framework: handlers, views, windows, documents and the
// application with its task window.
//
// Commands bubble: a view's DoCommand/DoMenuCommand that it does not handle
// goes to its enclosure, a window's to its document (or the application when
// it has none), a document's to the application. UpdateMenus bubbles the same
// way. User events (DoUser), timers (DoTimer), mouse, key and size events do
// not bubble.
//
// Ownership: the application owns its documents and windows; Close() takes a
// window off the desktop at once and deletes it when the event loop is back
// at the top level (never inside a handler that is still running).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tk/tk_canvas.h"
#include "platform/tk/tk_keys.h"
#include "platform/tk/tk_resources.h"

class QWidget;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;

namespace tk {

class Application;
class Document;
class Window;
class MenuBar;
class Services;
class Control;

// Commands the framework itself knows.
namespace cmd {
inline constexpr int kNone = 20003;       // "no command"
inline constexpr int kNew = 32001;
inline constexpr int kOpen = 32002;
inline constexpr int kClose = 32003;
inline constexpr int kSave = 32004;
inline constexpr int kSaveAs = 32005;
inline constexpr int kPageSetup = 32007;
inline constexpr int kPrint = 32008;
inline constexpr int kQuit = 32009;
inline constexpr int kAbout = 32010;
inline constexpr int kCopy = 32028;       // copy the selected rows of a table
inline constexpr int kHelpContents = 32462;
inline constexpr int kHelpWindow = 32453;
inline constexpr int kCloseWindow = 160;  // close box / close button
}  // namespace cmd

// User events the drag engine sends.
namespace user {
inline constexpr int kDrop = 100;      // payload: Point* (target's client point)
inline constexpr int kDragOver = 120;  // payload: DropTest*
}  // namespace user

// The drag-over payload: where the pointer is in the target, and the
// target's answer.
struct DropTest {
  Point point;
  bool accept = false;
};

// ---------------------------------------------------------------------------
class Handler {
 public:
  Handler() = default;
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
  virtual ~Handler();

  // The next handler on the command path; null at the application.
  virtual Handler* NextHandler() const { return nullptr; }

  virtual void DoCommand(int command, void* data);
  virtual void DoMenuCommand(int command);
  virtual void DoUser(int code, void* data);
  virtual void DoTimer(long timerId);
  virtual void UpdateMenus(MenuBar* bar);

  // Timers deliver DoTimer(id) to this handler until stopped; a handler's
  // timers stop when it is destroyed. -1 when no timer could be made.
  long StartTimer(int milliseconds);
  void StopTimer(long timerId);
};

// ---------------------------------------------------------------------------
// Gluing keeps a view's edge at its distance from the enclosure's edge when
// the enclosure changes size.
namespace glue {
inline constexpr unsigned kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;
inline constexpr unsigned kAll = 15;
}  // namespace glue

class View : public Handler {
 public:
  // A view inside enclosure (a window or another view), at frame in the
  // enclosure's client coordinates. Owned by the enclosure.
  View(View* enclosure, const Rect& frame);
  ~View() override;

  Handler* NextHandler() const override;

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  // The command a control sends (default: its id).
  int GetCommand() const { return command_ ? command_ : id_; }
  void SetCommand(int command) { command_ = command; }

  View* GetEnclosure() const { return enclosure_; }
  Window* GetWindow() const;
  const std::vector<View*>& GetSubviews() const { return subviews_; }
  // A subview at any depth by id; null when there is none.
  View* FindSubview(int id) const;
  // The deepest visible view at a point of this view's client area, this
  // view itself when no subview contains the point.
  View* FindDeepestView(Point p);

  // Frame in the enclosure's client coordinates; client rect from (0, 0).
  Rect GetFrame() const;
  virtual void SetFrame(const Rect& frame);
  Rect GetClientRect() const;
  void SetGlue(unsigned edges) { glue_ = edges; }
  unsigned GetGlue() const { return glue_; }

  virtual void Show();
  virtual void Hide();
  bool IsVisible() const;
  virtual void Enable();
  virtual void Disable();
  void SetEnabled(bool on) { on ? Enable() : Disable(); }
  bool IsEnabled() const;
  void SetFocus();
  bool HasFocus() const;
  // True when the view or a view inside it is its window's focus (also
  // while the window is not active).
  bool ContainsFocus() const;
  // The keyboard focus this view gets goes to proxy instead (null: none);
  // for a window, also the focus its frame gets.
  void SetFocusProxy(View* proxy);

  // Redraw all of the view, or a part of it.
  void Invalidate();
  void Invalidate(const Rect& r);
  // Paint pending redraws now.
  void Update();

  // Handlers (do nothing unless overridden).
  virtual void Draw(Canvas& canvas, const Rect& update);
  virtual void DoMouseDown(Point p, bool shift, bool control);
  virtual void DoMouseUp(Point p, bool shift, bool control);
  virtual void DoMouseMove(Point p, bool shift, bool control);
  virtual void DoMouseDouble(Point p, bool shift, bool control);
  virtual void DoKey(int key, bool shift, bool control);
  virtual void DoSize(const Rect& newClient);
  virtual void DoSetFont(const Font& font);

  Font GetFont() const { return font_; }
  void SetFont(const Font& font);

  // The Qt widget behind the view (for the toolkit and tests).
  QWidget* GetWidget() const { return widget_; }
  // The widget that holds subviews (a scroller's content, else the widget).
  virtual QWidget* GetContainer() const { return widget_; }
  // Moves glued subviews after the client area changed size (toolkit use).
  void GlueSubviews(const Rect& oldClient, const Rect& newClient);

 protected:
  // For subclasses that make their own widget: the widget is created by the
  // subclass and handed over with AttachWidget.
  struct NoWidget {};
  View(View* enclosure, const Rect& frame, NoWidget);
  void AttachWidget(QWidget* w);

 private:
  friend class Window;
  friend class Application;
  void AddSubview(View* v);
  void RemoveSubview(View* v);

  View* enclosure_ = nullptr;
  QWidget* widget_ = nullptr;
  std::vector<View*> subviews_;
  Rect requested_;
  int id_ = 0;
  int command_ = 0;
  unsigned glue_ = 0;
  Font font_;
  bool ownsWidget_ = true;
};

// ---------------------------------------------------------------------------
// A scrolling view with a virtual area. Draw and the mouse handlers get
// points in virtual-area coordinates; subviews are placed there too.
class Scroller : public View {
 public:
  Scroller(View* enclosure, const Rect& frame, bool hScroll = true, bool vScroll = true);

  void SetVirtualSize(float width, float height);
  float GetVirtualWidth() const;
  float GetVirtualHeight() const;
  void SetScrollSteps(int line, int page);
  // The top-left virtual point shown at the top-left of the view.
  Point GetOrigin() const;
  void ScrollTo(Point origin);
  // Scroll so that the rectangle (virtual coordinates) is visible.
  void MakeVisible(const Rect& r);
  // The part of the view that shows the virtual area (the view without its
  // scroll bars), from (0, 0).
  Rect GetViewportRect() const;

  QWidget* GetContainer() const override { return content_; }

 private:
  QWidget* content_ = nullptr;
};

// ---------------------------------------------------------------------------
enum class WindowStyle {
  Mdi,        // child of the task window's MDI area
  TopLevel,   // a top-level window with caption (dialogs)
  Frameless,  // a top-level popup with a dialog frame and no caption
};

class Window : public View {
 public:
  // frame: the outer frame in task-window coordinates (MDI) or on the
  // screen (top-level). menuBarId 0: no menu bar of its own (the task
  // window's is shown while it is active).
  Window(Document* document, const Rect& frame, const std::string& title, int menuBarId,
         WindowStyle style = WindowStyle::Mdi);
  ~Window() override;

  Handler* NextHandler() const override;
  void UpdateMenus(MenuBar* bar) override;

  Document* GetDocument() const { return document_; }
  WindowStyle GetStyle() const { return style_; }

  // The framework's window id (210 project, 250 device, ...).
  int GetWindowId() const { return windowId_; }
  void SetWindowId(int id) { windowId_ = id; }

  std::string GetTitle() const { return title_; }
  virtual void SetTitle(const std::string& title);

  // The icon in the frame (an image number; 0: none).
  void SetIcon(int imageId);

  int GetMenuBarId() const { return menuBarId_; }
  // This window's menu state (null without a menu bar).
  MenuBar* GetMenuBar() const { return menuBar_.get(); }

  // Outer frame in task-window coordinates (screen for top-level windows).
  Rect GetOuterFrame() const;
  void SetOuterFrame(const Rect& frame);
  // The outer width at which the title bar shows the whole title with its
  // buttons (0 for a window the desktop frames itself).
  float GetTitleRoomWidth() const;
  // The client area placed in task-window coordinates, and its inverse:
  // SetOuterRect(GetOuterRect()) leaves the window where it is.
  Rect GetOuterRect() const;
  void SetOuterRect(const Rect& r);
  Point ClientToTask(Point p) const;

  // Make it the active, front window.
  void Raise();
  bool IsOpen() const { return open_; }

  // Closing: QueryCloseWindow of the document (then of the window), then
  // the window leaves the desktop and its document. False when refused.
  virtual bool Close();
  virtual bool QueryCloseWindow() { return true; }
  // Closes without asking anyone (the document's CloseAll, a modal run
  // that must end).
  void CloseNow();
  // Delete the window after it closed (default: document windows yes,
  // top-level windows no).
  void SetDeleteOnClose(bool on) { deleteOnClose_ = on; }
  bool GetDeleteOnClose() const { return deleteOnClose_; }
  // Called once when the window closes (modal runs use it).
  void SetCloseNotify(std::function<void()> f) { closeNotify_ = std::move(f); }
  // Activation changes (true: became the active window).
  virtual void Activate(bool active);

  // Cursors by number while the pointer is over the window.
  virtual void SetCursor(int cursorId);
  int GetCursor() const { return cursor_; }

  // The pointer trap of the drag engine: all mouse events go to this window
  // until released.
  void TrapPointer();
  void ReleasePointer();
  bool IsPointerTrapped() const;

  // Files dropped from the desktop arrive through DropFile, one call per
  // file, at the drop point in client coordinates.
  void AcceptShellDrops();
  virtual void DropFile(const std::string& path, Point p);

  // Builds the controls of a window layout (see tk_resources.h); the
  // layout's title and rectangle become the window's. False when missing.
  bool BuildFromResource(int resourceId);
  // A control by id, null when missing or not a control.
  Control* GetControl(int id) const;

  // A control of this window was used. The default turns a push button,
  // check box, radio button or icon into DoCommand(control's command,
  // &control) from the control's enclosure; dialogs dispatch to DoButton,
  // DoCheckBox, ... instead.
  enum class ControlEvent { Pressed, Changed, Double };
  virtual void DoControl(Control& control, ControlEvent event);

  // The window's native handle (stable for its life, never 0).
  std::uintptr_t GetNativeHandle() const { return reinterpret_cast<std::uintptr_t>(frame_); }
  QWidget* GetFrameWidget() const { return frame_; }
  // The frame's system menu (document windows only, else null).
  QMenu* GetSystemMenu() const;

 protected:
  struct TaskTag {};
  Window(TaskTag);
  void InitTask(QWidget* frame, QWidget* client, int menuBarId, const std::string& title);

 private:
  friend class Application;
  friend class Document;
  void Detach();

  Document* document_ = nullptr;
  WindowStyle style_ = WindowStyle::Mdi;
  QWidget* frame_ = nullptr;  // QMdiSubWindow, top-level widget or QMainWindow
  std::unique_ptr<MenuBar> menuBar_;
  std::string title_;
  int windowId_ = 0;
  int menuBarId_ = 0;
  int cursor_ = 0;
  bool open_ = true;
  bool deleteOnClose_ = true;
  std::function<void()> closeNotify_;
};

// The main window: menu bar, tool bar and status bar places and the MDI area
// that holds the document windows.
class TaskWindow : public Window {
 public:
  explicit TaskWindow(int menuBarId, const std::string& title);
  ~TaskWindow() override;
  Handler* NextHandler() const override;
  bool Close() override;
  QMainWindow* GetMainWindow() const;
  QMdiArea* GetMdiArea() const;
};

// A popup without caption that runs modally (splash, about box).
class ModalWindow : public Window {
 public:
  ModalWindow(Document* document, const Rect& frame, const std::string& title);
  // Runs until the window closes.
  virtual void DoModal();
};

// ---------------------------------------------------------------------------
class Document : public Handler {
 public:
  Document(Application* app, int id);
  ~Document() override;

  Handler* NextHandler() const override;
  void DoMenuCommand(int command) override;
  void UpdateMenus(MenuBar* bar) override;

  int GetId() const { return id_; }
  Application* GetApplication() const { return app_; }

  // Windows in the order they were added.
  const std::vector<Window*>& GetWindows() const { return windows_; }
  virtual void AddWindow(Window* w);
  virtual void RemoveWindow(Window* w);
  // Closes every window of the document (no questions asked).
  void CloseAll();
  virtual bool QueryCloseWindow(Window* w);

  bool NeedsSaving() const { return modified_; }
  void SetSave(bool modified) { modified_ = modified; }

  virtual bool DoNew();        // BuildWindow
  virtual bool DoOpen();       // true
  virtual bool DoSave();       // true
  virtual bool DoSaveAs();     // DoSave
  // Closes the windows and takes the document off the application; it is
  // deleted later. Overrides call this at their end.
  virtual bool DoClose();
  virtual void BuildWindow() {}

  bool IsClosed() const { return closed_; }

 private:
  friend class Window;
  Application* app_;
  int id_;
  std::vector<Window*> windows_;
  bool modified_ = false;
  bool closed_ = false;
};

// Qt's own texts (file, folder, print and page-setup dialogs, standard
// buttons) in the given language, from the translations Qt ships; the
// locale follows. Needs the QApplication; a second call does nothing. False
// when no translation of Qt's texts is installed for the language.
bool InstallQtTranslations(const std::string& language);

// ---------------------------------------------------------------------------
class Application : public Handler {
 public:
  Application();
  ~Application() override;

  static Application* Get();

  // Assembles the program (Assemble), makes the task window with menu bar
  // menuBarId and runs StartUp.
  void Open(int menuBarId, const std::string& title);
  // The program's parts (resources, drivers, windows, dialogs) are put
  // together here, before the task window looks up its menu bar.
  virtual void Assemble() {}
  // Open, the event loop until Quit, ShutDown. Returns the exit code.
  int Go(int argc, char** argv, int menuBarId, const std::string& title);
  virtual void StartUp() {}
  virtual void ShutDown() {}
  void Quit();

  void DoMenuCommand(int command) override;
  virtual void NewJob() {}
  virtual void OpenProject() {}
  virtual void ShowAboutBox() {}

  TaskWindow* GetTaskWindow() const { return task_; }
  // The screen the task window is on (or the primary screen).
  static Rect GetScreenRect();

  // Documents (owned). AddDocument takes ownership.
  Document* AddDocument(std::unique_ptr<Document> doc);
  Document* FindDocument(int id) const;
  std::vector<Document*> GetDocuments() const;
  int CountDocuments() const;

  // The desktop: open windows front first, the task window last.
  std::vector<Window*> GetWindows() const;
  Window* GetFrontWindow() const;
  void BringToFront(Window* w);
  Window* FindByNativeHandle(std::uintptr_t handle) const;
  // The window whose outer rect contains a task-window point (borders
  // included), front first; the task window too unless skipTask.
  Window* FindWindowAt(Point taskPoint, bool skipTask) const;

  // Sends a menu command the way a menu item does: UpdateMenus first, then
  // DoMenuCommand to the focused view of the front window (bubbling), or to
  // the task window. False when the item is disabled.
  bool SendMenuCommand(int command);
  // Calls UpdateMenus of the front window (or task window) with its bar.
  void RefreshMenus();
  // The menu bar shown in the task window (the front window's state).
  MenuBar* GetShownMenuBar() const;
  // The menu (by menu id) that lists the open windows at its end.
  void SetWindowMenu(int menuId);

  // Deletes closed windows and documents now (also done by the event loop
  // whenever no modal loop runs).
  void FlushClosed();
  int GetModalDepth() const { return modalDepth_; }

  // For the toolkit.
  void EnterModal() { ++modalDepth_; }
  void LeaveModal();
  void WindowOpened(Window* w);
  void WindowClosed(Window* w);
  void TrashWindow(Window* w);
  void WindowActivated(Window* w);
  void DocumentClosed(Document* d);
  void MenuStateChanged(MenuBar* bar);
  void ScheduleFlush();

 private:
  friend class Window;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TaskWindow* task_ = nullptr;
  int modalDepth_ = 0;
};

// ---------------------------------------------------------------------------
// One window's menu state: built from a menu bar layout by number; items are
// found by command.
class MenuBar {
 public:
  explicit MenuBar(int id);
  int GetId() const { return id_; }
  bool Has(int command) const;
  void Enable(int command, bool on = true);
  void Disable(int command) { Enable(command, false); }
  bool IsEnabled(int command) const;
  void Check(int command, bool on = true);
  bool IsChecked(int command) const;
  void SetText(int command, const std::string& text);
  std::string GetText(int command) const;

  struct Item {
    int command = 0;
    std::string text;
    std::string shortcut;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
  };
  const Item* Find(int command) const;

 private:
  Item* FindMutable(int command);
  // Sets one field of the command's item and tells the application when
  // that changed anything.
  template <typename T>
  void Change(int command, T Item::*field, const T& value);
  int id_;
  std::vector<Item> items_;
};

// ---------------------------------------------------------------------------
// The drag engine: a source traps the pointer when a drag starts; every move
// asks the window under the pointer (front first, the task window and the
// source included) through DoUser(user::kDragOver, DropTest*); the release
// sends DoUser(user::kDrop, Point*) to the window under the pointer (never
// the task window).
namespace drag {
// Traps the pointer to the source; false when a drag already runs.
bool Start(Window& source);
// Releases the trap; true when a drag was running.
bool End(Window& source);
bool IsRunning();
// The window the move reached (null: none) and its answer.
struct MoveResult {
  Window* target = nullptr;
  bool accept = false;
};
MoveResult Move(Window& source, Point clientPoint);
// Ends the drag and sends the drop; the window that got it, or null.
Window* Drop(Window& source, Point clientPoint);
}  // namespace drag

// The services in use (the Qt implementation unless one was installed).
Services& GetServices();
// Installs services (not owned); null restores the Qt implementation.
void SetServices(Services* services);

}  // namespace tk
