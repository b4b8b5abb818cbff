#include "app/frame/vx_hierarchyview.h"

#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

#include "platform/tk/tk_qtcanvas.h"
#include "project/node.h"

namespace {

bool IsProper(const tk::Rect& r) {
  const bool point = r.left == r.right && r.top == r.bottom;
  return !point && r.bottom >= r.top && r.right >= r.left;
}

Node* FirstTreeChild(const Node* n) {
  for (Node* c : n->GetChildren())
    if (c->IsTreeNode()) return c;
  return nullptr;
}

Node* LastTreeChild(const Node* n) {
  const auto& kids = n->GetChildren();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if ((*it)->IsTreeNode()) return *it;
  return nullptr;
}

// Rows Node::Draw shows for n and its expanded subtree.
int CountVisibleRows(const Node* n) {
  int rows = 1;
  if (n->IsExpanded())
    for (const Node* c : n->GetChildren())
      if (c->IsTreeNode()) rows += CountVisibleRows(c);
  return rows;
}

}  // namespace

CHierarchyView::CHierarchyView(tk::View* parent, const tk::Rect& rect) : tk::Scroller(parent, rect, true, true) {
  Init();
}

CHierarchyView::CHierarchyView(tk::Window* window, float width, float height)
    : tk::Scroller(window, tk::Rect{0, 0, width, height}, true, true) {
  SetGlue(tk::glue::kAll);
  Init();
}

void CHierarchyView::Init() {
  SetVirtualSize(kVirtualWidth, kInitialHeight);
  SetScrollSteps(kLineStep, kPageStep);
}

void CHierarchyView::SetRoot(Node* node) {
  selection_ = nullptr;
  root_ = node;
}

// ---------------------------------------------------------------------------
// Coordinates. The toolkit hands Draw and the mouse handlers points of the
// scrolled area already, so tree points are those points; points of the
// window are mapped through the widgets.

tk::Point CHierarchyView::FromWindow(tk::Point windowPoint) const {
  tk::Window* w = GetWindow();
  if (!w || !w->GetWidget() || !GetContainer()) return windowPoint;
  const QPointF p = GetContainer()->mapFrom(w->GetWidget(), QPointF(windowPoint.x, windowPoint.y));
  return tk::Point{static_cast<float>(p.x()), static_cast<float>(p.y())};
}

tk::Point CHierarchyView::ToWindow(tk::Point treePoint) const {
  tk::Window* w = GetWindow();
  if (!w || !w->GetWidget() || !GetContainer()) return treePoint;
  const QPointF p = GetContainer()->mapTo(w->GetWidget(), QPointF(treePoint.x, treePoint.y));
  return tk::Point{static_cast<float>(p.x()), static_cast<float>(p.y())};
}

Node* CHierarchyView::NodeAt(tk::Point treePoint, bool* expander) const {
  bool onExpander = false;
  Node* hit = root_ ? root_->HitTest(treePoint, onExpander) : nullptr;
  if (expander) *expander = hit && onExpander;
  return hit;
}

// ---------------------------------------------------------------------------
// Drawing

int CHierarchyView::RowHeight() const {
  const QFontMetrics m(tk::ToQFont(GetFont()), GetContainer());
  const int leading = m.leading() > 0 ? m.leading() : 0;
  return std::max(Node::kMinRowHeight, m.ascent() + m.descent() + leading + 4);
}

void CHierarchyView::UpdateVirtualSize() {
  const tk::Rect frame = GetFrame();
  float height = 50;
  if (root_) height = static_cast<float>((CountVisibleRows(root_) - 1) * RowHeight()) + 50;
  if (height < frame.Height()) height = frame.Height() + 50;
  // The tree's background reaches the right edge of a view wider than the
  // drawing area.
  SetVirtualSize(std::max(kVirtualWidth, GetViewportRect().Width()), height);
}

void CHierarchyView::RedrawAll() {
  UpdateVirtualSize();
  Invalidate();
}

void CHierarchyView::Draw(tk::Canvas& canvas, const tk::Rect& update) {
  if (!IsProper(update) || !GetContainer()) return;
  // Clear the region (one pixel more on every side, where the selection
  // frame of a row may lie). The background is the face colour, on which
  // the raised frame of the selected row shows both its light and its dark
  // edges.
  const tk::Rect grown{update.left - 1, update.top - 1, update.right + 1, update.bottom + 1};
  canvas.SetClip(grown);
  canvas.FillRect(grown, kBackground);
  tk::Point start{kStartX, kStartY};
  const float firstTop = start.y;
  if (root_) root_->Draw(canvas, start, update, selection_);
  if (!canvas.IsHandlingUpdate()) {
    // Drawn outside a paint event: the rows drawn give the virtual height.
    float height = (start.y - firstTop) + 50;
    const float frameHeight = GetFrame().Height();
    if (height < frameHeight) height = frameHeight + 50;
    SetVirtualSize(std::max(kVirtualWidth, GetViewportRect().Width()), height);
  }
  canvas.ClearClip();
}

void CHierarchyView::DoSize(const tk::Rect& newClient) {
  if (!IsProper(newClient)) return;
  tk::Scroller::DoSize(newClient);
  // The virtual area follows the view's size, so the tree's background
  // fills a grown window.
  UpdateVirtualSize();
}

// ---------------------------------------------------------------------------
// Selection and commands

void CHierarchyView::Reveal(const Node* node) {
  if (node && !node->GetRect().IsEmpty()) MakeVisible(node->GetRect());
}

void CHierarchyView::SetSelection(Node* node) {
  if (node == selection_) return;
  if (Node* old = selection_) {
    selection_ = nullptr;
    Invalidate(old->GetRect());
  }
  selection_ = node;
  if (selection_) Invalidate(selection_->GetRect());
  SendCommand(GetCommand());
}

void CHierarchyView::SendCommand(int command) {
  if (command == 0 || command == tk::cmd::kNone) return;
  DoCommand(command, selection_);
}

void CHierarchyView::DoCommand(int command, void* data) {
  if (command != tk::cmd::kNone && (command == GetCommand() || command == openCommand_)) data = selection_;
  tk::Scroller::DoCommand(command, data);
}

// ---------------------------------------------------------------------------
// Mouse

void CHierarchyView::DoMouseDown(tk::Point p, bool shift, bool control) {
  SetFocus();
  if (root_) {
    bool expander = false;
    Node* hit = NodeAt(p, &expander);
    if (hit && hit != selection_) SetSelection(hit);
    if (selection_ && hit && expander) {
      selection_->ToggleExpanded();
      RedrawAll();
    }
  }
  // The window may start dragging the node under the pointer.
  if (tk::View* owner = GetEnclosure()) {
    if (owner == GetWindow()) owner->DoMouseDown(ToWindow(p), shift, control);
  }
}

void CHierarchyView::DoMouseUp(tk::Point p, bool shift, bool control) {
  tk::Scroller::DoMouseUp(p, shift, control);
}

void CHierarchyView::DoMouseDouble(tk::Point p, bool, bool) {
  if (root_) {
    bool expander = false;
    Node* hit = NodeAt(p, &expander);
    if (hit && !expander) selection_ = hit;
  }
  SendCommand(openCommand_);
}

// ---------------------------------------------------------------------------
// Keyboard

void CHierarchyView::DoKey(int key, bool shift, bool control) {
  if (HandleKey(key, shift, control)) return;
  // Ctrl+F4 closes the window also while the tree has the focus.
  if (key == tk::key::kF4 && control) {
    if (tk::Window* w = GetWindow()) w->DoKey(key, shift, control);
  }
}

bool CHierarchyView::HandleKey(int key, bool shift, bool control) {
  const bool used = Navigate(key, shift, control);
  // A row reached by the keyboard is scrolled into sight.
  if (used && key != tk::key::kEnter) Reveal(selection_);
  return used;
}

bool CHierarchyView::Navigate(int key, bool, bool) {
  switch (key) {
    case tk::key::kEnter:
      SendCommand(openCommand_);
      return true;
    case tk::key::kSpace:
      if (selection_) {
        selection_->ToggleExpanded();
        RedrawAll();
      }
      return true;
    case tk::key::kLeft:
    case tk::key::kRight:
      // Right opens a closed node, Left closes an open one; elsewhere they
      // walk the rows as Up and Down do.
      if (selection_ && selection_->HasTreeChildren() && selection_->IsExpanded() == (key == tk::key::kLeft)) {
        selection_->ToggleExpanded();
        RedrawAll();
        return true;
      }
      return Navigate(key == tk::key::kLeft ? tk::key::kUp : tk::key::kDown, false, false);
    case tk::key::kUp: {
      if (!selection_) {
        SetSelection(root_);
        return true;
      }
      // The root of the view has no rows above it, also when it has a
      // parent outside the view.
      Node* parent = selection_ == root_ ? nullptr : selection_->GetParent();
      if (!parent) return true;
      const auto& kids = parent->GetChildren();
      auto at = std::find(kids.begin(), kids.end(), selection_);
      Node* candidate = nullptr;
      while (at != kids.begin()) {
        --at;
        if ((*at)->IsTreeNode()) {
          candidate = *at;
          break;
        }
      }
      if (!candidate) {
        SetSelection(parent);
        return true;
      }
      while (candidate->IsExpanded()) {
        Node* last = LastTreeChild(candidate);
        if (!last) break;
        candidate = last;
      }
      SetSelection(candidate);
      return true;
    }
    case tk::key::kDown: {
      if (!selection_) {
        SetSelection(root_);
        return true;
      }
      if (selection_->IsExpanded() && selection_->HasTreeChildren()) {
        SetSelection(FirstTreeChild(selection_));
        return true;
      }
      for (Node* n = selection_; n != root_ && n->GetParent(); n = n->GetParent()) {
        const auto& kids = n->GetParent()->GetChildren();
        auto at = std::find(kids.begin(), kids.end(), n);
        if (at == kids.end()) break;
        for (++at; at != kids.end(); ++at) {
          if ((*at)->IsTreeNode()) {
            SetSelection(*at);
            return true;
          }
        }
      }
      return true;  // the last visible row stays selected
    }
    default:
      return false;
  }
}
