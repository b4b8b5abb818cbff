// VXBaseWin: the base of every document window of the program. It shows a
// project node (never owned), keeps its placement per window id in the
// program INI, closes on Ctrl+F4 and from its system menu, counts
// activations, speaks the numbered user-event protocol of the documents and
// the drag code, and drags project nodes between windows.
//
// Program-wide drag state: DragObject is the node being dragged (never owned
// here: it belongs to a document's tree, a template, a collection of a
// directory window or a temporary node of a shell drop), DragTrapCount is 1
// while the pointer is trapped for a running drag.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tk/tk_core.h"

class Node;

// The numbered user events (DoUser codes) of documents and windows.
enum VXUserEvent : int {
  kUserDrop = 100,          // payload tk::Point*: drop point in the target's client area
  kUserDragOver = 120,      // payload DropTest*: the target sets accept
  kUserNodeRemoved = 130,   // payload Node*: taken out of its tree, still alive
  kUserNodeRemoving = 140,  // payload Node*: about to be removed
  kUserErrorText = 150,     // payload const char*: error line for the device log
  kUserActionText = 160,    // payload const char*: action line
  kUserWarningText = 170,   // payload const char*: warning line
  kUserRefresh = 1000,      // payload Node* or null: that node (null: everything) changed
};

// Window ids (also the number of the placement section).
enum VXWindowId : int {
  kWinProject = 210,
  kWinFolder = 220,  // folder trees and directory windows
  kWinTemplates = 230,
  kWinDevice = 250,
  kWinReport = 260,
  kWinDrives = 280,
};

// The drag-over payload: a point in the target window and the target's
// answer. The toolkit's drag engine sends exactly this type.
using DropTest = tk::DropTest;

class VXBaseWin;

// The window constructed or activated last; null when it is gone.
extern VXBaseWin* ActiveWindow;
// The node being dragged; null when no drag is armed. Not owned.
extern Node* DragObject;
// 1 while the pointer is trapped for a running drag, else 0.
extern int32_t DragTrapCount;

class VXBaseWin : public tk::Window {
 public:
  // Cursors the windows use.
  static constexpr int kCursorArrow = 0;
  static constexpr int kCursorWait = 4;
  static constexpr int kCursorDropAllowed = 200;
  static constexpr int kCursorDropDenied = 210;
  // A press and release closer than this (pixels, either axis) is a click,
  // not a drag: it drops nothing.
  static constexpr float kDragThreshold = 4;

  // A document window with the task window as parent.
  VXBaseWin(tk::Document* document, const tk::Rect& rect, const std::string& title, int menuBarId);
  // A window built from a resource window layout (the disc report).
  VXBaseWin(tk::Document* document, int resourceWindowId, int menuBarId);
  ~VXBaseWin() override;

  // Set-up every window calls once: help topic, stored placement, show.
  virtual bool IWindow(int helpTopic);
  int GetHelpTopic() const { return helpTopic_; }

  virtual void SetNode(Node* node);
  Node* GetNode() const { return node_; }
  void SetCursor(int cursorId) override;
  void DropFile(const std::string& path, tk::Point p) override;
  // User event 100: a drop at a point of this window (nothing here).
  virtual void Drop(tk::Point p);
  // User event 120: would this window take DragObject at the point?
  virtual bool DragOver(tk::Point p);
  // User event 130: the window closes when its node, or an ancestor of it,
  // was removed.
  virtual void NodeRemoved(Node* node);
  // User event 140 (nothing here).
  virtual void NodeRemoving(Node* node);
  // User event 1000: the title follows the window's node.
  virtual void Refresh(Node* node);
  // Called first by DoKey; Ctrl+F4 closes the window. True when used.
  virtual bool HandleKey(int key, bool shift, bool control);
  void ShowDropAllowed() { SetCursor(kCursorDropAllowed); }
  void ShowDropDenied() { SetCursor(kCursorDropDenied); }
  void ShowWaitCursor() { SetCursor(kCursorWait); }
  void ShowArrowCursor() { SetCursor(kCursorArrow); }

  // The window's end of life (a device window resumes its refresh timer, a
  // report window unlocks the tray): runs once, inside the close, while the
  // document and its nodes are still there. Nothing here.
  virtual void EndOfLife() {}

  // Framework handlers.
  void DoCommand(int command, void* data) override;
  void DoUser(int code, void* data) override;
  void Activate(bool active) override;
  void DoMouseDown(tk::Point p, bool shift, bool control) override;
  void DoMouseMove(tk::Point p, bool shift, bool control) override;
  void DoMouseUp(tk::Point p, bool shift, bool control) override;
  void DoKey(int key, bool shift, bool control) override;
  void SetTitle(const std::string& title) override;
  void UpdateMenus(tk::MenuBar* bar) override;
  // Saves the placement, then closes (the document may refuse).
  bool Close() override;
  // Closes without asking the document (it is closing itself): placement,
  // end of life, then the window goes.
  void CloseFromDocument();
  // Moves the window to the front of the desktop's list and makes it the
  // active window.
  virtual void DoActivateWindow();
  // The view that takes the keyboard whenever the window is activated or
  // given the focus (the tree of a tree window).
  void SetKeyboardView(tk::View* view);

  // Windows sort with the most recently active first: 0 same window, -1 for
  // another class or a greater counter of other, 1 for a smaller one.
  int compareTo(const tk::Window& other) const;
  int16_t GetActivationCounter() const { return activationCounter_; }

  void StartDrag();
  void EndDrag();
  std::uintptr_t GetNativeWindow() const { return GetNativeHandle(); }

  // Placement of a window id in the program INI; false when none is stored
  // or the stored values are unusable.
  static bool ReadPlacement(int windowId, tk::Rect& rect);
  static void WritePlacement(int windowId, const tk::Rect& rect);

  // Runs EndOfLife once (documents call it before they let a window go);
  // a drag this window runs ends first.
  void RunEndOfLife();
  // A closed window is no longer the active window (unless another one
  // became active meanwhile).
  void ForgetIfActive();

 private:
  tk::View* keyboardView_ = nullptr;
  void InitCommon();
  void ReplaceSystemMenuClose();
  void SavePlacement();

  Node* node_ = nullptr;
  int16_t activationCounter_ = 0;
  int helpTopic_ = 0;
  bool endOfLifeDone_ = false;
  // Where the drag's press was, and whether the pointer went far from it.
  tk::Point pressPoint_;
  bool dragMoved_ = false;
};

