// The drives window (id 280): one icon per mounted file system a user cares
// about (root, home, removable and optical media, network shares), labelled
// by its mount path. A double click on an icon, or Enter on the focused one,
// opens the mount path as a folder document. At most one drives window
// exists.
#pragma once

#include <string>
#include <vector>

#include "app/frame/vx_basewin.h"
#include "lib/kt_global.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_core.h"

class VXDriveWin;

// One drive: its picture by kind, its mount path as caption and accessible
// name. It takes the keyboard focus.
class VXDriveIcon : public tk::Control {
 public:
  static constexpr int kCommand = 290;
  static constexpr float kWidth = 120;
  static constexpr float kHeight = 46;

  // The icon's column is 32 pixels wide from topLeft; the view is widened
  // around it so the caption reads whole.
  VXDriveIcon(tk::View* parent, const std::string& path, tk::Point topLeft, int iconId);
  // The drive: the mount path the icon opens.
  const std::string& GetDrive() const { return path_; }

 private:
  std::string path_;
};

// The icon resource of a drive kind (1 removable, 2 fixed, 3 optical,
// 4 remote); 0 for any other kind, which gets no icon.
int DriveIconOf(int kind);

class VXDriveWin : public VXBaseWin {
 public:
  static constexpr int kHelpTopic = 10104;
  static constexpr int kTitleString = 3300;  // "Laufwerke"
  static constexpr int kWindowIcon = 178;
  static constexpr float kIconLeft = 50;
  static constexpr float kFirstIconTop = 20;
  static constexpr float kIconStep = 60;

  // The icons of the drives now mounted.
  VXDriveWin(tk::Document* document, const tk::Rect& rect);
  // The icons of these drives (tests).
  VXDriveWin(tk::Document* document, const tk::Rect& rect, const std::vector<KT_MountEntry>& drives);
  ~VXDriveWin() override;

  bool IWindow(int helpTopic = kHelpTopic) override;
  void UpdateMenus(tk::MenuBar* bar) override;
  // A point of the window's client area: the icon under it is opened.
  void DoMouseDouble(tk::Point p, bool shift, bool control) override;
  // Up/Down (and Left/Right, Home/End) move the focus between the icons,
  // Enter or Space opens the focused one.
  bool HandleKey(int key, bool shift, bool control) override;
  bool Close() override;

  const std::vector<VXDriveIcon*>& GetIcons() const { return icons_; }
  // The icon at a point of the scrolling view's virtual area, or null.
  VXDriveIcon* IconAt(tk::Point virtualPoint) const;
  // The icon with the keyboard focus, or null.
  VXDriveIcon* FocusedIcon() const;
  // Gives the icon the keyboard focus and scrolls it into view.
  void Choose(VXDriveIcon* icon);
  // Opens the icon's mount path as a folder document.
  void OpenDrive(const VXDriveIcon& icon);
  tk::Scroller* GetScroller() const { return scroller_; }

 private:
  void Build(const std::vector<KT_MountEntry>& drives);

  tk::Scroller* scroller_ = nullptr;
  std::vector<VXDriveIcon*> icons_;
  int current_ = -1;
};

// The drives window while it exists, else null.
VXDriveWin* GetDrivesWindow();
