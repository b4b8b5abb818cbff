#include "app/frame/vx_drivewin.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/frame/vx_app.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_keys.h"
#include "platform/tk/tk_resources.h"
#include "platform/tk/tk_services.h"
#include "resources/res.h"

namespace {

VXDriveWin* g_drivesWindow = nullptr;

constexpr float kVirtualSize = 1000;
constexpr float kVirtualWidth = 200;
constexpr int kLineStep = 10;
constexpr int kPageStep = 60;
// Printing and the Bearbeiten entries (insert, rename, select, remove) and
// Zoom.
constexpr int kProjectOnlyCommands[] = {tk::cmd::kPrint, 121, 122, 123, 124, 125, 126, 127, 129, 130, 186};

// The drives window's scrolling view: it hands clicks and double clicks on
// its virtual area to the window.
class DriveView : public tk::Scroller {
 public:
  DriveView(VXDriveWin* window, const tk::Rect& frame) : tk::Scroller(window, frame, false, true), window_(window) {}

  void DoMouseDown(tk::Point p, bool, bool) override {
    // A click picks the drive: the keyboard goes on from there.
    if (VXDriveIcon* icon = window_->IconAt(p)) window_->Choose(icon);
  }
  void DoMouseDouble(tk::Point p, bool, bool) override {
    if (VXDriveIcon* icon = window_->IconAt(p)) window_->OpenDrive(*icon);
  }

 private:
  VXDriveWin* window_;
};

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int DriveIconOf(int kind) {
  switch (kind) {
    case 1: return 196;
    case 2: return 195;
    case 3: return 500;
    case 4: return 199;
    default: return 0;
  }
}

// ===========================================================================
// VXDriveIcon

VXDriveIcon::VXDriveIcon(tk::View* parent, const std::string& path, tk::Point topLeft, int iconId)
    : tk::Control(parent, tk::ControlKind::Icon, 0,
                  tk::Rect{topLeft.x + 16 - kWidth / 2, topLeft.y, topLeft.x + 16 + kWidth / 2, topLeft.y + kHeight},
                  path, tk::ctl::kFocusable, iconId),
      path_(path) {
  SetCommand(kCommand);
  Invalidate();
}

// ===========================================================================
// VXDriveWin

VXDriveWin::VXDriveWin(tk::Document* document, const tk::Rect& rect)
    : VXDriveWin(document, rect, KT_Global::GetMounts()) {}

VXDriveWin::VXDriveWin(tk::Document* document, const tk::Rect& rect, const std::vector<KT_MountEntry>& drives)
    : VXBaseWin(document, rect, KT_Message(kTitleString), res::menubar::kDrives) {
  Build(drives);
}

void VXDriveWin::Build(const std::vector<KT_MountEntry>& drives) {
  const tk::Rect client = GetClientRect();
  scroller_ = new DriveView(this, client);
  scroller_->SetGlue(tk::glue::kAll);
  scroller_->SetVirtualSize(kVirtualSize, kVirtualSize);
  scroller_->SetScrollSteps(kLineStep, kPageStep);
  SetCursor(kCursorWait);
  float y = kFirstIconTop;
  for (const KT_MountEntry& drive : drives) {
    const int icon = DriveIconOf(drive.kind);
    // Other kinds, and mounts of single files, get no icon and no place.
    if (icon == 0 || !IsDirectory(drive.mountPath)) continue;
    icons_.push_back(new VXDriveIcon(scroller_, drive.mountPath, tk::Point{kIconLeft, y}, icon));
    y += kIconStep;
  }
  scroller_->SetVirtualSize(kVirtualWidth, y);
  g_drivesWindow = this;
  if (tk::Application* app = tk::Application::Get()) app->RefreshMenus();
  SetCursor(kCursorArrow);
}

VXDriveWin::~VXDriveWin() {
  if (g_drivesWindow == this) g_drivesWindow = nullptr;
}

VXDriveWin* GetDrivesWindow() { return g_drivesWindow && g_drivesWindow->IsOpen() ? g_drivesWindow : nullptr; }

bool VXDriveWin::IWindow(int helpTopic) {
  SetTitle(KT_Message(kTitleString));
  if (!VXBaseWin::IWindow(helpTopic)) return false;
  SetTitle(KT_Message(kTitleString));
  // The keyboard starts at the first drive.
  if (!icons_.empty()) Choose(icons_.front());
  return true;
}

void VXDriveWin::UpdateMenus(tk::MenuBar* bar) {
  if (!bar) return;
  VXBaseWin::UpdateMenus(bar);
  bar->Disable(175);
  bar->Disable(tk::cmd::kSaveAs);
  // The window's menu bar holds its entries enabled; those that only a
  // project or folder window answers do nothing here.
  for (int command : kProjectOnlyCommands) bar->Disable(command);
}

VXDriveIcon* VXDriveWin::IconAt(tk::Point p) const {
  if (!scroller_) return nullptr;
  auto* icon = dynamic_cast<VXDriveIcon*>(scroller_->FindDeepestView(p));
  return icon && icon->GetCommand() == VXDriveIcon::kCommand ? icon : nullptr;
}

VXDriveIcon* VXDriveWin::FocusedIcon() const {
  for (VXDriveIcon* icon : icons_)
    if (icon->HasFocus()) return icon;
  // While the window is not the active one, the drive chosen last.
  return current_ >= 0 && current_ < static_cast<int>(icons_.size()) ? icons_[current_] : nullptr;
}

void VXDriveWin::Choose(VXDriveIcon* icon) {
  const auto it = std::find(icons_.begin(), icons_.end(), icon);
  if (it == icons_.end()) return;
  current_ = static_cast<int>(it - icons_.begin());
  // The window hands the keyboard to the chosen drive whenever it gets it.
  SetFocusProxy(icon);
  icon->SetFocus();
  scroller_->MakeVisible(icon->GetFrame());
}

void VXDriveWin::DoMouseDouble(tk::Point p, bool, bool) {
  if (!scroller_) return;
  const tk::Rect frame = scroller_->GetFrame();
  if (!frame.Contains(p)) return;
  const tk::Point origin = scroller_->GetOrigin();
  if (VXDriveIcon* icon = IconAt(tk::Point{p.x - frame.left + origin.x, p.y - frame.top + origin.y})) OpenDrive(*icon);
}

bool VXDriveWin::HandleKey(int key, bool shift, bool control) {
  if (VXBaseWin::HandleKey(key, shift, control)) return true;
  if (icons_.empty()) return false;
  VXDriveIcon* focused = FocusedIcon();
  const int count = static_cast<int>(icons_.size());
  int at = -1;
  for (int i = 0; i < count; ++i)
    if (icons_[i] == focused) at = i;
  int next = -1;
  switch (key) {
    case tk::key::kEnter:
    case tk::key::kLineFeed:
    case tk::key::kSpace:
      if (!focused) return false;
      OpenDrive(*focused);
      return true;
    case tk::key::kDown:
    case tk::key::kRight: next = at < 0 ? 0 : std::min(at + 1, count - 1); break;
    case tk::key::kUp:
    case tk::key::kLeft: next = at < 0 ? 0 : std::max(at - 1, 0); break;
    case tk::key::kHome: next = 0; break;
    case tk::key::kEnd: next = count - 1; break;
    default: return false;
  }
  Choose(icons_[next]);
  return true;
}

void VXDriveWin::OpenDrive(const VXDriveIcon& icon) {
  // The icon may go with its window while the folder is read: keep the path.
  const std::string path = icon.GetDrive();
  if (VXApp* app = VXApp::Get()) app->OpenFileSystemDocument(path);
}

bool VXDriveWin::Close() {
  // A refused close keeps the window, and the one pointer to it.
  const bool closed = VXBaseWin::Close();
  if (closed && g_drivesWindow == this) g_drivesWindow = nullptr;
  return closed;
}
