// CHierarchyView: the scrolling view that shows a node tree as indented rows
// with icons, expander boxes and tree lines, and keeps one selected node.
// Every row is drawn by Node::Draw and found by Node::HitTest; the view only
// supplies the start point, the region, the selection and the scrolling.
//
// Commands it sends to its owner (the window) with the selection as data:
// the selection command (GetCommand(); after every change of selection) and
// the open command (Enter and double click; tk::cmd::kNone sends nothing).
#pragma once

#include "platform/tk/tk_core.h"

class Node;

class CHierarchyView : public tk::Scroller {
 public:
  // Where the first row starts in the tree's drawing area.
  static constexpr float kStartX = 10;
  static constexpr float kStartY = 10;
  static constexpr float kVirtualWidth = 1024;
  static constexpr float kInitialHeight = 1500;
  static constexpr int kLineStep = 10;
  static constexpr int kPageStep = 50;
  static constexpr tk::Rgb kBackground = tk::colours::kLightGrey;

  // A view at rect inside parent.
  CHierarchyView(tk::View* parent, const tk::Rect& rect);
  // A view filling the window's client area (it follows the window's size).
  CHierarchyView(tk::Window* window, float width, float height);

  // Selection := null, root := node. The owner redraws.
  void SetRoot(Node* node);
  Node* GetRoot() const { return root_; }
  void SetSelection(Node* node);
  Node* GetSelection() const { return selection_; }
  // Forgets the selection without a command (the owner does this when the
  // selected node is being removed).
  void ClearSelection() { selection_ = nullptr; }

  int GetOpenCommand() const { return openCommand_; }
  void SetOpenCommand(int command) { openCommand_ = command; }

  // The keyboard navigation: Enter opens, Space expands or collapses, the
  // arrow keys move to the previous or next visible row. True when the key
  // is one of these.
  virtual bool HandleKey(int key, bool shift, bool control);

  // The node whose row holds a point of the tree (its expander box or not);
  // null when none.
  Node* NodeAt(tk::Point treePoint, bool* expander = nullptr) const;
  // Points of the window that holds the view, to tree points and back.
  tk::Point FromWindow(tk::Point windowPoint) const;
  tk::Point ToWindow(tk::Point treePoint) const;

  // Sets the virtual height after the visible rows changed: the rows plus
  // 50 pixels, at least the view's height plus 50.
  void UpdateVirtualSize();
  // Redraws every row and sets the virtual size.
  void RedrawAll();

  // Framework handlers.
  void DoCommand(int command, void* data) override;
  void DoKey(int key, bool shift, bool control) override;
  void DoMouseDown(tk::Point p, bool shift, bool control) override;
  void DoMouseUp(tk::Point p, bool shift, bool control) override;
  void DoMouseDouble(tk::Point p, bool shift, bool control) override;
  void Draw(tk::Canvas& canvas, const tk::Rect& update) override;
  void DoSize(const tk::Rect& newClient) override;

 private:
  void Init();
  void SendCommand(int command);
  int RowHeight() const;
  void Reveal(const Node* node);
  bool Navigate(int key, bool shift, bool control);

  Node* root_ = nullptr;
  Node* selection_ = nullptr;
  int openCommand_ = tk::cmd::kNone;
};
