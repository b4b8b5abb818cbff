// The small windows of the application: the program's own modal window
// base, the start-up picture that doubles as the about box, and the
// templates window whose icons are dragged into projects.
#pragma once

#include <string>

#include "app/frame/vx_basewin.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_core.h"

class Node;

// A popup without caption and without the usual window-menu entries that
// runs modally: the other windows take no input until it closes.
class PWR_CModalWindow : public tk::ModalWindow {
 public:
  static constexpr int kTypeId = 20904;
  static constexpr const char* kTypeName = "CModal";

  // The parent is the screen, never the task window.
  PWR_CModalWindow(tk::Document* document, const tk::Rect& rect, const std::string& title);
  // The desktop's modal run for this window; returns when it closed.
  void DoModal() override;
};

// The splash picture at start-up and, with an OK button, the about box.
// Both close after 8 seconds, on a click, Enter or Escape.
class VXStartupWindow : public PWR_CModalWindow {
 public:
  static constexpr int kCloseMs = 8000;
  static constexpr int kSplashImage = 256;
  static constexpr int kAboutImage = 257;
  static constexpr int kOkButton = 10;
  static constexpr int kOkCommand = 510;
  static constexpr int kWidth = 305;
  static constexpr int kPictureHeight = 300;
  static constexpr int kAboutHeight = 336;

  explicit VXStartupWindow(bool about);
  ~VXStartupWindow() override;

  void DoCommand(int command, void* data) override;
  void DoMouseUp(tk::Point p, bool shift, bool control) override;
  void DoTimer(long timerId) override;
  void DoKey(int key, bool shift, bool control) override;

  bool IsAbout() const { return about_; }
  long GetTimerId() const { return timerId_; }

  // Where the window goes on a screen of that size: its top-left corner
  // 150 pixels left of and above the centre.
  static tk::Rect PlaceOnScreen(const tk::Rect& screen, bool about);

 private:
  void Finish();

  long timerId_ = -1;
  bool about_;
};

// One template of the templates window: the icon with the template's name
// beneath it. The node belongs to the settings.
class VXTempIcon : public tk::Control {
 public:
  static constexpr int kCommand = 240;
  // The view: the 32 pixels of the icon's column widened on both sides so
  // the name beneath reads whole; the picture stays centred on the column.
  static constexpr float kWidth = 100;
  static constexpr float kHeight = 38;

  VXTempIcon(tk::View* parent, Node* templateNode, tk::Point topLeft, int iconId);
  Node* GetNode() const { return node_; }

 private:
  Node* node_;
};

// The templates window (id 230): a new directory, audio track, ISO track
// and image track to drag onto a project. At most one exists.
class VXTempWin : public VXBaseWin {
 public:
  static constexpr int kHelpTopic = 10101;
  static constexpr int kTitleString = 3200;  // "Vorlagen"

  VXTempWin(tk::Document* document, const tk::Rect& rect);
  ~VXTempWin() override;

  bool IWindow(int helpTopic = kHelpTopic) override;
  void UpdateMenus(tk::MenuBar* bar) override;
  void DoMouseDown(tk::Point p, bool shift, bool control) override;
  bool DragOver(tk::Point p) override;

  // The icons top to bottom (directory, audio, ISO, image).
  VXTempIcon* GetIcon(int index) const;

 private:
  VXTempIcon* icons_[4] = {};
};

// The templates window while it exists, else null.
VXTempWin* GetTemplatesWindow();
