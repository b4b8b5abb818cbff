/*
 * Gives document windows their placement, closing, activation order, user-event dispatch and node
 * dragging. IWindow restores the placement and shows the window; Close and CloseFromDocument save
 * it, run the end-of-life step, close the window and drop it as the active one. For a drag,
 * DragObject is set before the press arrives, DoMouseDown traps the pointer, moves and the release
 * go through the toolkit's drag engine, and the target window answers through DoUser. The windows
 * share ActiveWindow, DragObject and DragTrapCount, so one drag runs at a time.
 */
#include "app/frame/vx_basewin.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <cmath>
#include <cstdio>

#include "app/frame/vx_app.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_profile.h"
#include "lib/ui/kt_desktop.h"
#include "project/filenode.h"
#include "project/node.h"

VXBaseWin* ActiveWindow = nullptr;
Node* DragObject = nullptr;
int32_t DragTrapCount = 0;

namespace {
constexpr int kMsgCloseEntry = 2010;  // "Schliessen\tCTRL-F4"
constexpr int kMsgDragging = 2011;    // "Kopieren des selektierten Objektes"

// Pads the id with zeros to seven digits: window 210 uses section WIN0000210.
std::string SectionFor(int windowId) {
  char section[32];
  std::snprintf(section, sizeof section, "WIN%07li", static_cast<long>(windowId));
  return section;
}
}  // namespace

// ===========================================================================
// Construction

VXBaseWin::VXBaseWin(tk::Document* document, const tk::Rect& rect, const std::string& title, int menuBarId)
    : tk::Window(document, rect, title, menuBarId) {
  InitCommon();
}

VXBaseWin::VXBaseWin(tk::Document* document, int resourceWindowId, int menuBarId)
    : tk::Window(document, tk::Rect{10, 10, 50, 50}, std::string(), menuBarId) {
  InitCommon();
  BuildFromResource(resourceWindowId);
}

void VXBaseWin::InitCommon() {
  ActiveWindow = this;
  node_ = nullptr;
  activationCounter_ = 0;
  ReplaceSystemMenuClose();
}

VXBaseWin::~VXBaseWin() {
  if (ActiveWindow == this) ActiveWindow = nullptr;
  VXApp::DissociateHelpTopic(this);
}

// The close entry of the system menu reads "Schliessen\tCTRL-F4" and runs our
// own Close (placement and end of life included).
void VXBaseWin::ReplaceSystemMenuClose() {
  QMenu* menu = GetSystemMenu();
  if (!menu) return;
  // The old entry is found by its shortcut, so its wording does not matter.
  for (QAction* a : menu->actions()) {
    if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F4) || a->shortcut() == QKeySequence::Close) {
      menu->removeAction(a);
      break;
    }
  }
  QAction* close = menu->addAction(QString::fromUtf8(KT_Message(kMsgCloseEntry)));
  QPointer<QMenu> guard(menu);
  QObject::connect(close, &QAction::triggered, menu, [this, guard] {
    // The guard is tested first, so nothing of the window is touched once the menu is gone.
    if (guard && IsOpen()) Close();
  });
}

// ===========================================================================
// Placement

bool VXBaseWin::ReadPlacement(int windowId, tk::Rect& rect) {
  KT_Profile profile;
  const std::string section = SectionFor(windowId);
  const int32_t left = profile.ReadInt(section.c_str(), "LEFT");
  const int32_t top = profile.ReadInt(section.c_str(), "TOP");
  const int32_t right = profile.ReadInt(section.c_str(), "RIGHT");
  const int32_t bottom = profile.ReadInt(section.c_str(), "BOTTOM");
  // A left or top of 0 or less counts as unusable, and so does an empty or inverted rectangle: 10,
  // 10, 10, 300 fails because left equals right. On false, rect keeps the caller's values.
  if (left <= 0 || top <= 0 || left >= right || top >= bottom) return false;
  rect = tk::Rect{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                  static_cast<float>(bottom)};
  return true;
}

void VXBaseWin::WritePlacement(int windowId, const tk::Rect& rect) {
  KT_Profile profile;
  const std::string section = SectionFor(windowId);
  // Truncated, as the stored format has whole pixels.
  profile.WriteInt(section.c_str(), "LEFT", static_cast<long>(std::trunc(rect.left)));
  profile.WriteInt(section.c_str(), "TOP", static_cast<long>(std::trunc(rect.top)));
  profile.WriteInt(section.c_str(), "RIGHT", static_cast<long>(std::trunc(rect.right)));
  profile.WriteInt(section.c_str(), "BOTTOM", static_cast<long>(std::trunc(rect.bottom)));
}

void VXBaseWin::SavePlacement() {
  if (!IsOpen()) return;
  WritePlacement(GetWindowId(), GetOuterRect());
}

bool VXBaseWin::IWindow(int helpTopic) {
  helpTopic_ = helpTopic;
  if (VXApp* app = VXApp::Get(); app && app->GetHelpHandle()) VXApp::AssociateHelpTopic(this, helpTopic);
  tk::Rect placed;
  // What Close stores is the client area in task-window coordinates, so it
  // is applied the same way and the window comes back exactly where it was.
  if (ReadPlacement(GetWindowId(), placed)) SetOuterRect(placed);
  // Shown only after the stored placement is applied, so the window does not first appear at its
  // constructor position.
  Show();
  return true;
}

// ===========================================================================
// Closing

void VXBaseWin::RunEndOfLife() {
  if (endOfLifeDone_) return;
  // Set before EndOfLife runs, so a nested call, or a close after the document already called
  // this, returns at once.
  endOfLifeDone_ = true;
  // A window that goes in the middle of its own drag ends the drag, so the
  // next one can start.
  if (DragTrapCount > 0 && IsPointerTrapped()) {
    // Only the window that holds the trap gets here; DragTrapCount alone would also match a drag
    // run by another window.
    EndDrag();
    DragObject = nullptr;
    ShowStatusLine(nullptr);
  }
  EndOfLife();
}

void VXBaseWin::ForgetIfActive() {
  if (ActiveWindow == this) ActiveWindow = nullptr;
}

bool VXBaseWin::Close() {
  if (!IsOpen()) return false;
  ShowArrowCursor();
  // Saved before the questions, because it needs an open window and the document may close it
  // while answering. A refused close has therefore still stored the placement.
  SavePlacement();
  tk::Document* doc = GetDocument();
  if (doc && !doc->QueryCloseWindow(this)) return false;
  if (!IsOpen()) return true;  // the document closed it meanwhile
  if (!QueryCloseWindow()) return false;
  RunEndOfLife();
  CloseNow();
  ForgetIfActive();
  return true;
}

void VXBaseWin::CloseFromDocument() {
  if (!IsOpen()) return;
  ShowArrowCursor();
  SavePlacement();
  RunEndOfLife();
  CloseNow();
  ForgetIfActive();
}

// ===========================================================================
// Node, title, cursors, shell drops

void VXBaseWin::SetNode(Node* node) {
  // Set before Refresh, which ignores a node other than the window's own. With null the old title
  // stays.
  node_ = node;
  Refresh(node);
}

void VXBaseWin::SetTitle(const std::string& title) {
  // The framework's title and the frame's caption together.
  tk::Window::SetTitle(title);
}

void VXBaseWin::SetCursor(int cursorId) { tk::Window::SetCursor(cursorId); }

void VXBaseWin::DropFile(const std::string& path, tk::Point p) {
  // A path that is gone is ignored quietly (no message from the node).
  bool isDirectory = false;
  if (!KT_Global::GetFileInfo(path.c_str(), &isDirectory, nullptr, nullptr, nullptr, nullptr)) return;
  // Stands in for a dragged project node, so a Drop override handles shell files through
  // DragObject like other drags. It lives on the stack, so an override must copy what it wants to
  // keep.
  FileNode temporary(path);
  if (!temporary.Validate()) return;
  DragObject = &temporary;
  Drop(p);
  // The node dies here; nobody may keep pointing at it.
  DragObject = nullptr;
}

void VXBaseWin::Drop(tk::Point) {}
bool VXBaseWin::DragOver(tk::Point) { return false; }

void VXBaseWin::NodeRemoved(Node* node) {
  if (!node || !node_) return;
  if (node->IsAncestorOf(node_)) {
    // Cleared before closing, so nothing the close triggers can reach the removed node through
    // GetNode. If the close is refused, the window stays open without a node.
    node_ = nullptr;
    Close();
  }
}

void VXBaseWin::NodeRemoving(Node*) {}

void VXBaseWin::Refresh(Node* node) {
  if (!node_ || node != node_) return;
  if (node_->GetType() == kNodeFile) {
    if (auto* file = dynamic_cast<FileNode*>(node_)) {
      SetTitle(file->Names().GetSourcePath());
      return;
    }
  }
  SetTitle(node_->GetName());
}

// ===========================================================================
// Commands, events, menus, keys

void VXBaseWin::DoCommand(int command, void* data) {
  if (command == tk::cmd::kCloseWindow) {
    Close();
    return;
  }
  tk::Window::DoCommand(command, data);
}

// Turns each numbered event into a call of its virtual method, so derived windows override Drop or
// Refresh instead of this. The payload is untyped, and the casts rely on the sender passing the
// type listed at VXUserEvent. A null payload is ignored except for kUserRefresh, which passes it
// on.
void VXBaseWin::DoUser(int code, void* data) {
  switch (code) {
    case kUserDrop:
      if (data) Drop(*static_cast<tk::Point*>(data));
      return;
    case kUserDragOver:
      if (data) {
        auto* test = static_cast<DropTest*>(data);
        // The answer travels back inside the payload, since DoUser returns nothing.
        test->accept = DragOver(test->point);
      }
      return;
    case kUserNodeRemoved:
      if (data) NodeRemoved(static_cast<Node*>(data));
      return;
    case kUserNodeRemoving:
      if (data) NodeRemoving(static_cast<Node*>(data));
      return;
    case kUserRefresh:
      Refresh(static_cast<Node*>(data));
      return;
    default:
      tk::Window::DoUser(code, data);
  }
}

void VXBaseWin::UpdateMenus(tk::MenuBar* bar) {
  // Without a bar from the caller, the task window's bar is used; if there is none either, nothing
  // is updated.
  if (!bar) {
    tk::Application* app = tk::Application::Get();
    tk::TaskWindow* task = app ? app->GetTaskWindow() : nullptr;
    bar = task ? task->GetMenuBar() : nullptr;
    if (!bar) return;
  }
  tk::Window::UpdateMenus(bar);
}

bool VXBaseWin::HandleKey(int key, bool, bool control) {
  if (key == tk::key::kF4 && control) {
    Close();
    // Used even when the close was refused, so the key does not go on to the base class.
    return true;
  }
  return false;
}

void VXBaseWin::DoKey(int key, bool shift, bool control) {
  if (HandleKey(key, shift, control)) return;
  tk::Window::DoKey(key, shift, control);
}

// ===========================================================================
// Activation

void VXBaseWin::DoActivateWindow() {
  if (KT_Desktop* desktop = KT_Desktop::Get()) desktop->BringToFront(this);
  ActiveWindow = this;
  // A focus already somewhere inside the window is left where it is.
  if (keyboardView_ && !ContainsFocus()) keyboardView_->SetFocus();
}

void VXBaseWin::SetKeyboardView(tk::View* view) {
  keyboardView_ = view;
  SetFocusProxy(view);
}

void VXBaseWin::Activate(bool active) {
  if (active) {
    if (tk::Application* app = tk::Application::Get()) {
      for (tk::Window* w : app->GetWindows()) {
        auto* other = dynamic_cast<VXBaseWin*>(w);
        // The counters work as ages. When A, B and C are activated in that order, they end at 2, 1
        // and 0, so the smallest is the most recent.
        if (other && other != this) ++other->activationCounter_;
      }
    }
    activationCounter_ = 0;
    DoActivateWindow();
  }
  tk::Window::Activate(active);
}

int VXBaseWin::compareTo(const tk::Window& other) const {
  if (&other == this) return 0;
  auto* o = dynamic_cast<const VXBaseWin*>(&other);
  if (!o) return -1;
  // A greater counter means other was active longer ago, so this window sorts first: 0 against 2
  // gives -1.
  if (o->activationCounter_ > activationCounter_) return -1;
  if (o->activationCounter_ < activationCounter_) return 1;
  return 0;
}

// ===========================================================================
// Dragging

void VXBaseWin::StartDrag() {
  if (DragTrapCount != 0) return;
  if (!tk::drag::Start(*this)) return;  // the toolkit runs another drag
  // Raised only once the toolkit has accepted the drag, so a refused start leaves the shared state
  // idle.
  DragTrapCount = 1;
}

void VXBaseWin::EndDrag() {
  if (DragTrapCount <= 0) return;
  tk::drag::End(*this);
  --DragTrapCount;
}

void VXBaseWin::DoMouseDown(tk::Point p, bool shift, bool control) {
  // Ends a drag still marked as running; otherwise StartDrag would return at once because the
  // count is not 0.
  EndDrag();
  if (DragObject) {
    pressPoint_ = p;
    dragMoved_ = false;
    StartDrag();
    ShowStatusLine(KT_Message(kMsgDragging));
    return;
  }
  tk::Window::DoMouseDown(p, shift, control);
}

void VXBaseWin::DoMouseMove(tk::Point p, bool, bool) {
  if (DragTrapCount <= 0) return;
  // Pressed at (100, 100), a move to (103, 103) is still a click, while (104, 100) reaches the
  // threshold of 4. Once set, dragMoved_ stays set until the release, so coming back to the start
  // still drops.
  if (std::fabs(p.x - pressPoint_.x) >= kDragThreshold || std::fabs(p.y - pressPoint_.y) >= kDragThreshold) {
    dragMoved_ = true;
  }
  const tk::drag::MoveResult r = tk::drag::Move(*this, p);
  // The window may have been closed by the time Move returns; then its cursor must be left alone.
  if (!IsOpen()) return;
  if (r.accept) {
    if (GetCursor() != kCursorDropAllowed && DragObject) SetCursor(DragObject->GetDragCursorId());
  } else if (GetCursor() != kCursorDropDenied) {
    ShowDropDenied();
  }
}

void VXBaseWin::DoMouseUp(tk::Point p, bool, bool) {
  if (DragTrapCount > 0) {
    if (dragMoved_) {
      // Ends the drag and sends the drop to the window under the pointer.
      --DragTrapCount;
      // The count is already 0, so code run by the drop sees no running drag. DragObject is still
      // set, because the drop event carries only a point and the target needs the node; it is
      // cleared below.
      tk::drag::Drop(*this, p);
    } else {
      // A press and release on the spot only selected the node: a click
      // never inserts a copy anywhere.
      EndDrag();
    }
  }
  dragMoved_ = false;
  ShowArrowCursor();
  // Cleared after a plain click too, so a node armed by this press cannot turn the next one into a
  // drag.
  DragObject = nullptr;
  ShowStatusLine(nullptr);
}
