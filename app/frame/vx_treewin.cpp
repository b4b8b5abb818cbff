/*
 * Links a tree view to its document: keys go to the view, while drops, opening and removal become
 * calls on the document. A drag starts in DoMouseDown, which fills the shared DragObject; DragOver
 * and Drop then both ask the document's CanDrop. NodeRemoving and NodeRemoved together keep the
 * view from holding a selection or root inside a removed subtree.
 */
#include "app/frame/vx_treewin.h"

#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_hierarchyview.h"
#include "project/node.h"

VXTreeWin::VXTreeWin(VXHierarchyDoc* document, const tk::Rect& rect, const std::string& title, int menuBarId)
    : VXBaseWin(document, rect, title, menuBarId) {
  const tk::Rect client = GetClientRect();
  view_ = new CHierarchyView(this, client.Width(), client.Height());
  // The view's open command comes back through DoCommand, with the node as its data.
  view_->SetOpenCommand(kOpenCommand);
  SetKeyboardView(view_);
}

VXHierarchyDoc* VXTreeWin::GetHierarchyDoc() const { return dynamic_cast<VXHierarchyDoc*>(GetDocument()); }

Node* VXTreeWin::GetSelection() const { return view_ ? view_->GetSelection() : nullptr; }

void VXTreeWin::SetNode(Node* node) {
  if (view_) {
    view_->SetRoot(node);
    view_->RedrawAll();
  }
  VXBaseWin::SetNode(node);
}

void VXTreeWin::Refresh(Node* node) {
  VXBaseWin::Refresh(node);
  if (view_) view_->RedrawAll();
}

void VXTreeWin::NodeRemoving(Node* node) {
  if (view_ && node && view_->GetSelection() && node->IsAncestorOf(view_->GetSelection())) {
    view_->SetSelection(nullptr);
  }
}

// The node must still be a live object here, as IsAncestorOf is called on it.
void VXTreeWin::NodeRemoved(Node* node) {
  // The selection may have moved into the subtree since event 140.
  if (view_ && node && view_->GetSelection() && node->IsAncestorOf(view_->GetSelection())) {
    view_->ClearSelection();
  }
  // If the shown root itself went with the subtree, the view is emptied before the base class
  // reacts.
  if (view_ && node && view_->GetRoot() && node->IsAncestorOf(view_->GetRoot())) view_->SetRoot(nullptr);
  VXBaseWin::NodeRemoved(node);
}

Node* VXTreeWin::DropTarget(tk::Point p) const {
  if (!view_) return GetNode();
  // NodeAt expects view coordinates, hence the conversion. The result is still null when the
  // window has no node, so both callers test it.
  Node* hit = view_->NodeAt(view_->FromWindow(p));
  return hit ? hit : GetNode();
}

bool VXTreeWin::DragOver(tk::Point p) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  Node* target = DropTarget(p);
  return doc && target && DragObject && doc->CanDrop(target, DragObject);
}

void VXTreeWin::Drop(tk::Point p) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  Node* target = DropTarget(p);
  // CanDrop is asked again, so a drop does not depend on an earlier DragOver.
  if (doc && target && DragObject && doc->CanDrop(target, DragObject)) doc->DropNode(target, DragObject);
}

bool VXTreeWin::HandleKey(int key, bool shift, bool control) {
  // F4 is kept from the view so that the base class can handle closing the window.
  if (key == tk::key::kF4 || !view_) return VXBaseWin::HandleKey(key, shift, control);
  return view_->HandleKey(key, shift, control);
}

void VXTreeWin::DoMouseDown(tk::Point p, bool shift, bool control) {
  // A press on a row (not on its expander box) arms a drag of that node.
  if (view_ && !DragObject) {
    bool expander = false;
    Node* hit = view_->NodeAt(view_->FromWindow(p), &expander);
    if (hit && !expander) DragObject = hit;
  }
  VXBaseWin::DoMouseDown(p, shift, control);
}

void VXTreeWin::DoCommand(int command, void* data) {
  if (command == kOpenCommand) {
    if (VXHierarchyDoc* doc = GetHierarchyDoc()) doc->OpenNodeEditor(static_cast<Node*>(data));
    return;
  }
  VXBaseWin::DoCommand(command, data);
}

void VXTreeWin::DoMenuCommand(int command) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  if (doc && command == VXHierarchyDoc::kCmdZoom) {
    doc->OpenNodeEditor(GetSelection());
    return;
  }
  if (doc && command == VXHierarchyDoc::kCmdRemove) {
    // On a read-only document the command is still consumed, but nothing is deleted.
    if (doc->IsEditable()) doc->DeleteNode(GetSelection());
    return;
  }
  VXBaseWin::DoMenuCommand(command);
}

void VXTreeWin::UpdateMenus(tk::MenuBar* bar) {
  VXBaseWin::UpdateMenus(bar);
  tk::MenuBar* b = bar ? bar : GetMenuBar();
  VXHierarchyDoc* doc = GetHierarchyDoc();
  if (!b || !doc) return;
  // Remove is greyed for the window's own node, so the menu offers only other nodes for removal.
  b->Enable(VXHierarchyDoc::kCmdRemove, doc->IsEditable() && GetSelection() && GetSelection() != GetNode());
  b->Enable(VXHierarchyDoc::kCmdZoom, GetSelection() != nullptr);
}
