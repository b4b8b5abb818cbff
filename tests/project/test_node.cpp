// Node tree: sorted insert, removal, expanding, row drawing and hit tests.
#include <gtest/gtest.h>

#include <memory>

#include "platform/tk/canvas/tk_recording_canvas.h"
#include "project/node.h"

namespace {

// A concrete Node with just enough behaviour for the tree tests: the name given here decides where
// siblings are placed, and the tree flag lets a test add a child that cannot be expanded.
class NamedNode : public Node {
 public:
  explicit NamedNode(std::string name, bool tree = true) : name_(std::move(name)), tree_(tree) {}
  // The constructor takes the name and the flag, and CopyFrom brings over the rest, including the
  // children, as the copy test below relies on. The caller owns the result.
  Node* Clone() const override {
    auto* n = new NamedNode(name_, tree_);
    n->CopyFrom(*this);
    return n;
  }
  int32_t GetType() const override { return kNodeFile; }
  bool Validate() override { return true; }
  int GetIconId() const override { return 540; }
  int GetDragCursorId() const override { return 250; }
  std::string GetName() const override { return name_; }
  bool IsTreeNode() const override { return tree_; }

 private:
  std::string name_;
  bool tree_;
};

// Lists direct children only, in the order the node stores them, so a test can check sorting with
// one comparison.
std::vector<std::string> Names(const Node& n) {
  std::vector<std::string> out;
  for (Node* c : n.GetChildren()) out.push_back(c->GetName());
  return out;
}

TEST(NodeTree, SortedInsertKeepsOrderAndRefusesEqualNames) {
  NamedNode root("root");
  for (const char* n : {"m", "b", "x", "a", "z"}) ASSERT_TRUE(root.AddChild(new NamedNode(n)));
  EXPECT_EQ(Names(root), (std::vector<std::string>{"a", "b", "m", "x", "z"}));

  // Held by a unique_ptr because a refused node stays with the caller. Had root accepted it, both
  // would delete it.
  auto dup = std::make_unique<NamedNode>("M");  // equal without case
  EXPECT_FALSE(root.AddChild(dup.get()));
  EXPECT_EQ(root.GetChildCount(), 5);
  EXPECT_EQ(dup->GetParent(), nullptr);
  EXPECT_FALSE(root.AddChild(nullptr));
  for (Node* c : root.GetChildren()) EXPECT_EQ(c->GetParent(), &root);
}

TEST(NodeTree, RemoveChildOnlyTakesOutOwnChildren) {
  NamedNode root("root");
  auto* a = new NamedNode("a");
  root.AddChild(a);
  NamedNode stranger("s");
  EXPECT_FALSE(root.RemoveChild(&stranger));
  EXPECT_EQ(root.GetChildCount(), 1);
  EXPECT_TRUE(root.RemoveChild(a));
  EXPECT_EQ(root.GetChildCount(), 0);
  EXPECT_EQ(a->GetParent(), &root);  // the caller deletes it
  delete a;
}

// Expanding is not symmetric: SetExpanded(true) opens every level here, a collapsing toggle closes
// every level, but an expanding toggle opens root alone.
TEST(NodeTree, CollapsingCollapsesTheSubtree) {
  NamedNode root("root");
  auto* a = new NamedNode("a");
  auto* b = new NamedNode("b");
  root.AddChild(a);
  a->AddChild(b);
  b->AddChild(new NamedNode("c"));
  root.SetExpanded(true);
  EXPECT_TRUE(a->IsExpanded() && b->IsExpanded());
  root.ToggleExpanded();
  EXPECT_FALSE(root.IsExpanded() || a->IsExpanded() || b->IsExpanded());
  root.ToggleExpanded();
  EXPECT_TRUE(root.IsExpanded());
  EXPECT_FALSE(a->IsExpanded());  // only the first level shows again
}

// Children are visited in name order, not in the order of adding, so the leaf "a" is met before
// "b" and ends the walk. With the names swapped, the directory would be reached first.
TEST(NodeTree, SetExpandedStopsAtFirstNonTreeChild) {
  NamedNode root("root");
  auto* file = new NamedNode("a", false);
  auto* dir = new NamedNode("b", true);
  root.AddChild(file);
  root.AddChild(dir);
  root.SetExpanded(true);
  EXPECT_FALSE(dir->IsExpanded());
}

TEST(NodeTree, AncestryAndCopies) {
  NamedNode root("root");
  auto* a = new NamedNode("a");
  root.AddChild(a);
  a->AddChild(new NamedNode("b"));
  EXPECT_TRUE(root.IsAncestorOf(a->GetChild(0)));
  // A node counts as its own ancestor.
  EXPECT_TRUE(a->IsAncestorOf(a));
  EXPECT_FALSE(a->IsAncestorOf(&root));

  std::unique_ptr<Node> copy(root.Clone());
  ASSERT_EQ(copy->GetChildCount(), 1);
  // The copy is deep, and its children must point to the new parent. A pointer left on the old
  // root would dangle once that tree is gone.
  EXPECT_EQ(copy->GetChild(0)->GetParent(), copy.get());
  EXPECT_EQ(copy->GetChild(0)->GetChild(0)->GetName(), "b");
  EXPECT_NE(copy->GetChild(0), a);
  EXPECT_EQ(root.GetPath(), "root");
  EXPECT_EQ(a->GetChild(0)->GetPath(), "root\\a\\b");
}

TEST(NodeTree, CollectionHoldsMembersWithoutOwningThem) {
  NamedNode root("root");
  auto* a = new NamedNode("a");
  auto* b = new NamedNode("b");
  root.AddChild(a);
  root.AddChild(b);
  {
    auto* group = new VX_CollectionNode();
    // Unlike a normal parent, a collection leaves the member's parent pointer alone, and adding a
    // member twice returns true without raising the count.
    EXPECT_TRUE(group->AddChild(b));
    EXPECT_TRUE(group->AddChild(a));
    EXPECT_TRUE(group->AddChild(a));  // an equal member: still true
    EXPECT_EQ(group->GetChildCount(), 2);
    EXPECT_EQ(a->GetParent(), &root);
    // This copy outlives the group: it is destroyed at the closing brace, after the delete.
    // Neither may delete a or b, which are read again below and still belong to root.
    std::unique_ptr<Node> copy(group->Clone());
    EXPECT_EQ(copy->GetChildCount(), 2);
    delete group;
  }
  EXPECT_EQ(root.GetChildCount(), 2);
  EXPECT_EQ(a->GetName(), "a");
}

// Row geometry with the recording canvas: every character 7 pixels, ascent
// 11, descent 3, leading 1 -> row height max(19, 20) = 20.
TEST(NodeDrawing, RowsIconsExpanderAndSelection) {
  NamedNode root("root");
  auto* a = new NamedNode("ab");
  root.AddChild(a);
  a->AddChild(new NamedNode("x"));
  root.SetExpanded(true);  // expands the whole subtree
  a->ToggleExpanded();     // collapse a again

  tk::RecordingCanvas canvas;
  tk::Point p{0, 0};
  root.Draw(canvas, p, {0, 0, 1000, 1000}, a);
  // The width is text plus 58: "root" takes 4 * 7 = 28, so the right edge is 86. The child row is
  // indented by 20 and ends at 20 + 14 + 58 = 92.
  EXPECT_EQ(root.GetRect(), (tk::Rect{0, 0, 4 * 7 + 58, 20}));
  EXPECT_EQ(a->GetRect(), (tk::Rect{20, 20, 20 + 14 + 58, 40}));
  EXPECT_EQ(p.y, 20);  // top of the last row drawn (a; its child is collapsed)

  auto texts = canvas.OpsOf(tk::RecordingCanvas::OpKind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].from, (tk::Point{58, 13}));
  EXPECT_EQ(texts[1].text, "ab");

  auto icons = canvas.OpsOf(tk::RecordingCanvas::OpKind::Icon);
  // Two icons for each of the two visible rows, the node's own first and then its expander, so
  // indexes 1 and 3 are the expanders.
  ASSERT_EQ(icons.size(), 4u);
  EXPECT_EQ(icons[0].iconId, 540);
  EXPECT_EQ(icons[0].rect, (tk::Rect{24, 1, 50, 16}));
  EXPECT_EQ(icons[1].iconId, Node::kExpanderOpen);
  EXPECT_EQ(icons[3].iconId, Node::kExpanderClosed);  // a has children, collapsed

  // Selection frame of a: white left/top, black right/bottom, from bottom-left.
  auto lines = canvas.OpsOf(tk::RecordingCanvas::OpKind::Line);
  std::vector<tk::RecordingCanvas::Op> frame;
  // Tree lines are grey, so dropping that colour leaves just the frame.
  for (auto& l : lines)
    if (l.colour != tk::colours::kGrey) frame.push_back(l);
  ASSERT_EQ(frame.size(), 4u);
  EXPECT_EQ(frame[0].from, (tk::Point{20, 40}));
  EXPECT_EQ(frame[0].colour, tk::colours::kWhite);
  EXPECT_EQ(frame[2].colour, tk::colours::kBlack);
  // Tree lines: a's horizontal line from the parent's left + 10, and the
  // root's vertical line down to its last child.
  bool horizontal = false, vertical = false;
  for (auto& l : lines) {
    // y 30 is the middle of a's row (20 to 40). The vertical line ends at the same point where
    // this one starts, which joins the two.
    if (l.from == tk::Point{10, 30} && l.to == tk::Point{22, 30}) horizontal = true;
    if (l.from == tk::Point{10, 16} && l.to == tk::Point{10, 30}) vertical = true;
  }
  EXPECT_TRUE(horizontal);
  EXPECT_TRUE(vertical);
}

TEST(NodeDrawing, UpdateStopsBelowTheRegion) {
  NamedNode root("root");
  root.AddChild(new NamedNode("a"));
  root.AddChild(new NamedNode("b"));
  root.SetExpanded(true);
  tk::RecordingCanvas canvas;
  canvas.handlingUpdate = true;
  tk::Point p{0, 0};
  // The region ends at y 25, five pixels into a's row, so a row that is only partly covered must
  // still be drawn.
  root.Draw(canvas, p, {0, 0, 500, 25}, nullptr);
  // a's row (20..40) overlaps; b's row starts at 40, below the region.
  EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"root", "a"}));
}

TEST(NodeHitTest, BordersExpanderAndCollapsedChildren) {
  NamedNode root("root");
  auto* a = new NamedNode("a");
  root.AddChild(a);
  root.SetExpanded(true);
  tk::RecordingCanvas canvas;
  tk::Point p{0, 0};
  // Drawing comes first because it sets the row rectangles. For "a" that gives 20, 20, 85, 40,
  // from 20 + 7 + 58 on the right.
  root.Draw(canvas, p, {0, 0, 1000, 1000}, nullptr);
  const tk::Rect r = a->GetRect();

  // Points are relative to the drawn row: with left at 20, x 36 still hits the expander, x 37 hits
  // only the row, and x 86 is past the right border.
  struct Case {
    tk::Point at;
    Node* expect;
    bool expander;
  } cases[] = {
      {{r.left, r.bottom}, a, true},         // corner: border counts
      {{r.right, r.bottom}, a, false},       // far corner
      {{r.left + 16, r.top + 5}, a, true},   // within 16 pixels: expander
      {{r.left + 17, r.top + 5}, a, false},
      {{r.right + 1, r.top + 5}, nullptr, false},
      {{5, 5}, &root, true},
  };
  for (const Case& c : cases) {
    bool expander = false;
    EXPECT_EQ(root.HitTest(c.at, expander), c.expect) << c.at.x << "," << c.at.y;
    // The expander flag has a meaning only when a node was hit, so it is not compared after a
    // miss.
    if (c.expect) {
      EXPECT_EQ(expander, c.expander) << c.at.x << "," << c.at.y;
    }
  }
  // Nothing is redrawn after this toggle. The point (50, 25) lies inside the row as last drawn, so
  // the miss shows that the search skips the children of a collapsed node.
  root.ToggleExpanded();  // collapsed: a's old row is not searched
  bool expander = false;
  EXPECT_EQ(root.HitTest({r.left + 30, r.top + 5}, expander), nullptr);
}

}  // namespace
