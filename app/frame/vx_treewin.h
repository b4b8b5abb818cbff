// VXTreeWin: a window that shows its document's tree in a CHierarchyView
// filling its client area. It drags the node under the pointer, takes drops
// through its document's CanDrop and DropNode (the document inserts a copy),
// opens the editor of the selected node on Enter and double click, removes
// the selected node on command 124 and forgets its selection when that node
// is being removed. Folder documents use it for their read-only tree.
#pragma once

#include <string>

#include "app/frame/vx_basewin.h"

class CHierarchyView;
class VXHierarchyDoc;

class VXTreeWin : public VXBaseWin {
 public:
  // The open command the view sends (Enter, double click).
  static constexpr int kOpenCommand = 9999;

  VXTreeWin(VXHierarchyDoc* document, const tk::Rect& rect, const std::string& title, int menuBarId);

  CHierarchyView* GetView() const { return view_; }
  Node* GetSelection() const;
  VXHierarchyDoc* GetHierarchyDoc() const;

  void SetNode(Node* node) override;
  void Refresh(Node* node) override;
  void NodeRemoving(Node* node) override;
  void NodeRemoved(Node* node) override;
  bool DragOver(tk::Point p) override;
  void Drop(tk::Point p) override;

  void DoMouseDown(tk::Point p, bool shift, bool control) override;
  // Keys that reach the window go to the tree view, so the arrows move the
  // selection also after a click on a row has given the window the
  // keyboard focus (as a drag may start). Ctrl+F4 closes the window.
  bool HandleKey(int key, bool shift, bool control) override;
  void DoCommand(int command, void* data) override;
  void DoMenuCommand(int command) override;
  void UpdateMenus(tk::MenuBar* bar) override;

 private:
  // The node a drop at a window point goes into: the row under it, else
  // the window's node.
  Node* DropTarget(tk::Point p) const;

  CHierarchyView* view_ = nullptr;
};
