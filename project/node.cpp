/*
 * Keeps the tree of project nodes in order and shows it as rows. Sorted adds go through
 * FindInsertIndex, which relies on children_ being in Compare order, and adding, removing or
 * deleting children is reported through prj::TreeChanged. Draw walks the expanded nodes from the
 * top down and records each row's rectangle in a map guarded by a mutex. HitTest later reads those
 * rectangles back, so it answers for the layout of the last drawing.
 */
#include "project/node.h"

#include <algorithm>
#include <mutex>
#include <ostream>
#include <unordered_map>

#include "project/prj_text.h"
#include "project/tree_generation.h"

namespace {

// The rectangles of the rows drawn, by node. (Left to the end of the
// program: nodes may outlive it.)
std::mutex g_rowsMutex;
std::unordered_map<const Node*, tk::Rect>& Rows() {
  static auto* rows = new std::unordered_map<const Node*, tk::Rect>;
  return *rows;
}

}  // namespace

Node::Node() = default;

Node::~Node() {
  DeleteChildren();
  // The flag spares nodes that were never drawn the lock, and erasing leaves no entry keyed by the
  // address of a deleted node.
  if (hasRect_) {
    std::lock_guard<std::mutex> lock(g_rowsMutex);
    Rows().erase(this);
  }
}

tk::Rect Node::GetRect() const {
  if (!hasRect_) return {};
  std::lock_guard<std::mutex> lock(g_rowsMutex);
  auto it = Rows().find(this);
  return it == Rows().end() ? tk::Rect{} : it->second;
}

void Node::SetRect(const tk::Rect& row) {
  std::lock_guard<std::mutex> lock(g_rowsMutex);
  Rows()[this] = row;
  hasRect_ = true;
}

// Collapsing goes through SetExpanded and so closes the branches below as well; expanding opens
// this level only.
void Node::ToggleExpanded() {
  if (expanded_)
    SetExpanded(false);
  else
    expanded_ = true;
}

// Looks at the first child alone, so it relies on tree nodes being placed ahead of other children.
bool Node::HasTreeChildren() const { return !children_.empty() && children_[0]->IsTreeNode(); }

bool Node::IsTreeNode() const { return true; }

std::string Node::GetName() const { return std::string(); }

void Node::SetName(const std::string&) {}

bool Node::AddChild(Node* node) { return InsertSorted(node); }

bool Node::CanAdd(const Node* node) const { return node != nullptr; }

bool Node::RemoveChild(Node* node) {
  auto it = std::find(children_.begin(), children_.end(), node);
  if (it == children_.end()) return false;
  children_.erase(it);
  prj::TreeChanged();
  return true;
}

// Recurses to the root and joins the names on the way back: C below B below root A gives A\B\C.
std::string Node::GetPath() const {
  if (!parent_) return GetName();
  return parent_->GetPath() + "\\" + GetName();
}

void Node::Print(std::ostream&) const {}

// Two siblings whose names come out equal here cannot both be added through InsertSorted.
int Node::Compare(const Node& other) const {
  return prj::CompareNoCase(prj::Utf8To8Bit(GetName()), prj::Utf8To8Bit(other.GetName()));
}

// The own children are deleted before other's are read, so other must be neither this node nor one
// below it.
void Node::CopyFrom(const Node& other) {
  DeleteChildren();
  prj::TreeChanged();
  expanded_ = other.expanded_;
  children_.reserve(other.children_.size());
  for (Node* child : other.children_) {
    // A child whose Clone returns null is left out of the copy.
    Node* copy = child->Clone();
    if (!copy) continue;
    copy->parent_ = this;
    children_.push_back(copy);
  }
}

void Node::DeleteChildren() {
  // The list is emptied before the first delete, so children_ holds no dangling pointers while the
  // destructors run.
  std::vector<Node*> old;
  children_.swap(old);
  if (!old.empty()) prj::TreeChanged();
  for (Node* child : old) delete child;
}

// The nodes are neither deleted nor given another parent; whoever owns them must still hold them.
void Node::DetachChildren() {
  children_.clear();
  prj::TreeChanged();
}

int Node::FindInsertIndex(const Node* node) const {
  // The children are sorted, so a bisection finds the first child that does
  // not compare below the new node; an equal one refuses the insert.
  // Entries mostly come in order (a folder scan inserts them sorted): a new
  // last child is found with one comparison.
  if (!children_.empty() && children_.back()->Compare(*node) < 0) return static_cast<int>(children_.size());
  // Children b, d, f and new node e: the middle d is below e, so lo becomes 2; f is not, so hi
  // becomes 2 and the result is 2. For a second d the search ends at index 1, where the equal
  // child gives -1.
  size_t lo = 0;
  size_t hi = children_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (children_[mid]->Compare(*node) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < children_.size() && children_[lo]->Compare(*node) == 0) return -1;
  return static_cast<int>(lo);
}

void Node::SortChildren() {
  // Mutable() would make a vector for a node that has none, so childless nodes leave early.
  if (children_.empty()) return;
  std::stable_sort(children_.Mutable().begin(), children_.Mutable().end(),
                   [](const Node* a, const Node* b) { return a->Compare(*b) < 0; });
}

// Nothing is compared, so equal nodes are accepted. After appending out of order, SortChildren
// must run before the next sorted insert.
void Node::AppendChild(Node* node) {
  if (!node) return;
  node->parent_ = this;
  children_.push_back(node);
  prj::TreeChanged();
}

bool Node::InsertSorted(Node* node) {
  if (!node) return false;
  int index = FindInsertIndex(node);
  // A refused node is left untouched, its parent included, and stays with the caller.
  if (index < 0) return false;
  children_.insert(children_.begin() + index, node);
  node->parent_ = this;
  prj::TreeChanged();
  return true;
}

void Node::SetExpanded(bool flag) {
  expanded_ = flag;
  for (Node* child : children_) {
    if (!child->IsTreeNode()) break;
    child->SetExpanded(flag);
  }
}

bool Node::IsAncestorOf(const Node* node) const {
  for (const Node* n = node; n; n = n->parent_)
    if (n == this) return true;
  return false;
}

void Node::Draw(tk::Canvas& canvas, tk::Point& point, const tk::Rect& update, const Node* selected) {
  if (canvas.IsHandlingUpdate() && point.y > update.bottom) return;

  tk::FontMetrics fm = canvas.GetFontMetrics();
  const std::string name = GetRowText();
  // Ascent 11, descent 3 and leading 0 give 18, which is raised to the minimum of 20. A name 100
  // pixels wide gives a row width of 158.
  int h = std::max(fm.ascent + fm.descent + fm.leading + 4, kMinRowHeight);
  int w = canvas.TextWidth(name) + 2 * kImageSize + kIconWidth;
  const tk::Rect row{point.x, point.y, point.x + static_cast<float>(w), point.y + static_cast<float>(h)};
  // Recorded before the visibility test, because rows outside the update area are hit-tested too
  // and children read this rectangle for their connector lines.
  SetRect(row);

  // Overlap test with borders included, like the hit test.
  bool visible = row.left <= update.right && update.left <= row.right && row.top <= update.bottom &&
                 update.top <= row.bottom;
  if (visible) {
    canvas.DrawText(point.x + kIconWidth + 2 * kImageSize, point.y + static_cast<float>(fm.ascent) + 2,
                    name, tk::colours::kBlack);
    if (int icon = GetIconId(); icon != 0)
      canvas.DrawIcon(icon, {0, 0, kIconWidth, kImageSize},
                      {point.x + 24, point.y + 1, point.x + 50, point.y + 16});
    int expander = HasTreeChildren() ? (expanded_ ? kExpanderOpen : kExpanderClosed) : kExpanderNone;
    canvas.DrawIcon(expander, {0, 0, kImageSize, kImageSize},
                    {point.x + 1, point.y + 2, point.x + 18, point.y + 18});
    if (this == selected) {
      // A raised frame from the bottom-left corner: white left and top,
      // black right and bottom.
      tk::Point bl{row.left, row.bottom}, tl{row.left, row.top}, tr{row.right, row.top},
          br{row.right, row.bottom};
      canvas.DrawLine(bl, tl, tk::colours::kWhite, 1);
      canvas.DrawLine(tl, tr, tk::colours::kWhite, 1);
      canvas.DrawLine(tr, br, tk::colours::kBlack, 1);
      canvas.DrawLine(br, bl, tk::colours::kBlack, 1);
    }
    if (parent_)
      canvas.DrawLine({parent_->GetRect().left + 10, point.y + 10}, {point.x + 2, point.y + 10},
                      tk::colours::kGrey, 1);
  }

  if (expanded_ && !children_.empty()) {
    point.x += kIndent;
    const Node* last = nullptr;
    float lastTop = 0;
    for (Node* child : children_) {
      if (!child->IsTreeNode()) continue;
      // point is shared with the whole subtree: each child leaves point.y at its last row, and the
      // next sibling starts one row below. With 20-pixel rows, a child at 20 with two open
      // children at 40 and 60 puts its sibling at 80.
      point.y += static_cast<float>(h);
      lastTop = point.y;
      last = child;
      child->Draw(canvas, point, update, selected);
    }
    // The vertical line ends at the last direct child, whose top was noted before its own subtree
    // moved point.y on.
    if (last && row.top < update.bottom)
      canvas.DrawLine({row.left + 10, row.top + 16}, {row.left + 10, lastTop + 10}, tk::colours::kGrey,
                      1);
    point.x -= kIndent;
  }
}

// expander is written only on a hit. Collapsed rows keep their old rectangles, so searching
// expanded nodes alone keeps hidden rows from being found.
Node* Node::HitTest(tk::Point point, bool& expander) {
  if (hasRect_) {
    if (const tk::Rect row = GetRect(); row.Contains(point)) {
      expander = point.x <= row.left + kImageSize;
      return this;
    }
  }
  if (expanded_) {
    for (Node* child : children_)
      if (Node* hit = child->HitTest(point, expander)) return hit;
  }
  return nullptr;
}

// --- VX_CollectionNode -----------------------------------------------------

VX_CollectionNode::VX_CollectionNode(const VX_CollectionNode& other) : Node() {
  for (Node* member : other.children_) AddChild(member);
}

// Must empty the list here, since ~Node runs next and deletes whatever children are left.
VX_CollectionNode::~VX_CollectionNode() { DetachChildren(); }

Node* VX_CollectionNode::Clone() const { return new VX_CollectionNode(*this); }

bool VX_CollectionNode::AddChild(Node* node) {
  if (!node) return false;
  // InsertSorted makes the collection the parent, so the real one is noted first and put back
  // afterwards.
  Node* ownParent = node->GetParent();
  InsertSorted(node);
  node->SetParent(ownParent);
  return true;
}

bool VX_CollectionNode::RemoveChild(Node* node) {
  // Members keep their parents; taking one out only shortens the list.
  return Node::RemoveChild(node);
}
