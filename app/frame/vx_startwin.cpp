/*
 * Shows two kinds of small window: a picture popup that closes itself, and a window of four
 * template icons to drag from. In the popup the OK button, a click, a key and the timer all end in
 * Finish, which stops the timer before closing. The icon window hands its nodes on through the
 * shared DragObject, set on the mouse press. A pointer in this file, set by the constructor and
 * cleared by the destructor, lets other code find that window while it exists.
 */
#include "app/frame/vx_startwin.h"

#include <algorithm>

#include "app/frame/vx_setup.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_keys.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/node.h"

namespace {

VXTempWin* g_templatesWindow = nullptr;

// Yields null when the application or its task window is missing, so the start-up window can then
// be constructed with a null document.
tk::Document* TaskDocument() {
  tk::Application* app = tk::Application::Get();
  tk::TaskWindow* task = app ? app->GetTaskWindow() : nullptr;
  return task ? task->GetDocument() : nullptr;
}

}  // namespace

// ===========================================================================
// PWR_CModalWindow

PWR_CModalWindow::PWR_CModalWindow(tk::Document* document, const tk::Rect& rect, const std::string& title)
    : tk::ModalWindow(document, rect, title) {
  // A popup has no window menu whose entries could restore, size, minimise
  // or maximise it; nothing is left to take out.
}

void PWR_CModalWindow::DoModal() { tk::GetServices().RunModal(*this); }

// ===========================================================================
// VXStartupWindow

tk::Rect VXStartupWindow::PlaceOnScreen(const tk::Rect& screen, bool about) {
  // Halved with truncation toward zero, as the screen's size is whole pixels.
  const int w = static_cast<int>(screen.Width()) / 2;
  const int h = static_cast<int>(screen.Height()) / 2;
  // On a 1024 by 768 screen at the origin this gives left 362 and top 234; the splash then ends at
  // 534 and the about box at 570. Both kinds share the corner, so the about box only grows
  // downward.
  const float left = screen.left + static_cast<float>(w - 150);
  const float top = screen.top + static_cast<float>(h - 150);
  return tk::Rect{left, top, left + kWidth, top + (about ? kAboutHeight : kPictureHeight)};
}

VXStartupWindow::VXStartupWindow(bool about)
    : PWR_CModalWindow(TaskDocument(), PlaceOnScreen(tk::Application::GetScreenRect(), about), std::string()),
      about_(about) {
  tk::Font font;
  font.family = "helvetica";
  font.pointSize = 9;
  SetFont(font);
  // The whole picture, and in the about box the OK button beneath it, so
  // the button never hides the version line of the picture.
  new tk::Control(this, tk::ControlKind::Picture, 0, tk::Rect{0, 0, kWidth, kPictureHeight}, std::string(), 0,
                  about ? kAboutImage : kSplashImage);
  if (about) {
    // The button spans 304 to 332, which leaves 4 pixels above and below it within the about box's
    // height of 336.
    auto* ok = new tk::Control(this, tk::ControlKind::PushButton, kOkButton,
                               tk::Rect{127, kPictureHeight + 4, 177, kPictureHeight + 32}, "OK");
    ok->SetCommand(kOkCommand);
  }
  Invalidate();
  timerId_ = StartTimer(kCloseMs);
}

VXStartupWindow::~VXStartupWindow() {
  // Covers a window destroyed without passing through Finish, so that no tick reaches a dead
  // object.
  if (timerId_ != -1) StopTimer(timerId_);
}

// Can be called twice, say by a click and then a late tick: the id is already -1 and IsOpen stops
// a second close. The id is reset before Close so the destructor finds no timer to stop.
void VXStartupWindow::Finish() {
  if (timerId_ != -1) StopTimer(timerId_);
  timerId_ = -1;
  if (IsOpen()) Close();
}

void VXStartupWindow::DoCommand(int command, void* data) {
  if (command == kOkCommand) {
    Finish();
    return;
  }
  PWR_CModalWindow::DoCommand(command, data);
}

void VXStartupWindow::DoMouseUp(tk::Point, bool, bool) { Finish(); }

void VXStartupWindow::DoTimer(long) { Finish(); }

void VXStartupWindow::DoKey(int key, bool shift, bool control) {
  if (key == tk::key::kEnter || key == tk::key::kEscape || key == 10) {
    Finish();
    return;
  }
  PWR_CModalWindow::DoKey(key, shift, control);
}

// ===========================================================================
// VXTempIcon

VXTempIcon::VXTempIcon(tk::View* parent, Node* templateNode, tk::Point topLeft, int iconId)
    : tk::Control(parent, tk::ControlKind::Icon, 0,
                  tk::Rect{topLeft.x + 16 - kWidth / 2, topLeft.y, topLeft.x + 16 + kWidth / 2,
                           topLeft.y + kHeight},
                  templateNode ? templateNode->GetName() : std::string(), 0, iconId),
      node_(templateNode) {
  // At x 50 the frame runs from 66 - 50 = 16 to 116. A null node gives an icon without a name.
  // VXTempWin::DoMouseDown checks this command before it starts a drag.
  SetCommand(kCommand);
  Invalidate();
}

// ===========================================================================
// VXTempWin

VXTempWin::VXTempWin(tk::Document* document, const tk::Rect& rect) : VXBaseWin(document, rect, "TITEL", 100) {
  g_templatesWindow = this;
  struct Row {
    float y;
    Node* node;
    int icon;
  };
  // Rows lie 50 pixels apart and icons are 38 high, leaving gaps of 12. The row order fixes the
  // indexes of GetIcon.
  const Row rows[4] = {
      {10, static_cast<Node*>(TheSetup.GetDirectoryTemplate()), 540},
      {60, static_cast<Node*>(TheSetup.GetAudioTrackTemplate()), 510},
      {110, static_cast<Node*>(TheSetup.GetIsoTrackTemplate()), 520},
      {160, static_cast<Node*>(TheSetup.GetImageTrackTemplate()), 580},
  };
  for (int i = 0; i < 4; ++i) icons_[i] = new VXTempIcon(this, rows[i].node, tk::Point{50, rows[i].y}, rows[i].icon);
}

VXTempWin::~VXTempWin() {
  // The comparison keeps the pointer intact if another window has registered itself since.
  if (g_templatesWindow == this) g_templatesWindow = nullptr;
}

VXTempWin* GetTemplatesWindow() { return g_templatesWindow; }

VXTempIcon* VXTempWin::GetIcon(int index) const { return index >= 0 && index < 4 ? icons_[index] : nullptr; }

bool VXTempWin::IWindow(int helpTopic) {
  SetTitle(KT_Message(kTitleString));
  tk::Rect stored;
  const bool placed = ReadPlacement(kWinTemplates, stored);
  if (!VXBaseWin::IWindow(helpTopic)) return false;
  SetTitle(KT_Message(kTitleString));
  // The first time, the window grows until all four templates and its
  // whole title show.
  if (!placed) {
    // The last icon ends at 160 + 38 = 198, so 202 is needed; a client bottom of 150 makes the
    // outer frame grow by 52.
    const float need = icons_[3] ? icons_[3]->GetFrame().bottom + 4 : 0;
    const tk::Rect client = GetClientRect();
    tk::Rect frame = GetOuterFrame();
    if (client.bottom < need) frame.bottom += need - client.bottom;
    frame.right = std::max(frame.right, frame.left + GetTitleRoomWidth());
    SetOuterFrame(frame);
  }
  return true;
}

void VXTempWin::UpdateMenus(tk::MenuBar* bar) {
  VXBaseWin::UpdateMenus(bar);
  tk::MenuBar* b = bar ? bar : GetMenuBar();
  // Done after the base class has updated the menus, so these two entries end up disabled whatever
  // it chose.
  if (b) {
    b->Disable(175);
    b->Disable(tk::cmd::kSaveAs);
  }
}

void VXTempWin::DoMouseDown(tk::Point p, bool shift, bool control) {
  // A press beside the icons leaves DragObject as it was. It is set before the base class sees the
  // press, so it is ready if a drag begins there.
  tk::View* view = FindDeepestView(p);
  if (auto* icon = dynamic_cast<VXTempIcon*>(view); icon && icon->GetCommand() == VXTempIcon::kCommand)
    DragObject = icon->GetNode();
  VXBaseWin::DoMouseDown(p, shift, control);
}

bool VXTempWin::DragOver(tk::Point) { return true; }
