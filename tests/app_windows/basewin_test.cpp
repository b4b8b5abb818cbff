// The window base: placement in the program INI, closing keys and the system
// menu, activation, the user-event dispatch, dragging nodes between windows
// and files dropped from the desktop.
#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QWidget>

#include "app_windows_fixture.h"
#include "lib/kt_profile.h"

namespace appwin {
namespace {

class PlainWin : public VXBaseWin {
 public:
  using VXBaseWin::VXBaseWin;
  std::vector<std::string> log;
  void DoUser(int code, void* data) override {
    log.push_back(std::to_string(code));
    VXBaseWin::DoUser(code, data);
  }
};

using BaseWinTest = AppWindowsTest;

TEST_F(BaseWinTest, PlacementIsKeptPerWindowIdInTheProgramIni) {
  auto* first = new PlainWin(nullptr, tk::Rect{10, 10, 200, 150}, "eins", 100);
  first->SetWindowId(kWinDevice);
  first->IWindow(10105);
  first->SetOuterRect(tk::Rect{40, 50, 340, 290});
  const tk::Rect placed = first->GetOuterRect();
  ASSERT_TRUE(first->Close());

  KT_Profile ini;
  EXPECT_EQ(ini.GetPath().rfind(home.path(), 0), 0u) << ini.GetPath();
  EXPECT_EQ(ini.ReadInt("WIN0000250", "LEFT"), static_cast<int>(placed.left));
  EXPECT_EQ(ini.ReadInt("WIN0000250", "BOTTOM"), static_cast<int>(placed.bottom));

  // A new window of the same id opens where the last one was closed.
  auto* second = new PlainWin(nullptr, tk::Rect{5, 5, 100, 100}, "zwei", 100);
  second->SetWindowId(kWinDevice);
  second->IWindow(10105);
  EXPECT_EQ(second->GetOuterRect(), placed);
  // Another id has a placement of its own.
  auto* other = new PlainWin(nullptr, tk::Rect{5, 5, 100, 100}, "drei", 100);
  other->SetWindowId(kWinDrives);
  const tk::Rect before = other->GetOuterRect();
  other->IWindow(10104);
  EXPECT_EQ(other->GetOuterRect(), before);
}

TEST_F(BaseWinTest, UnusablePlacementsAreIgnored) {
  struct Case {
    const char* left;
    const char* top;
    const char* right;
    const char* bottom;
  };
  const Case cases[] = {
      {"0", "20", "300", "300"},    // LEFT 0: the whole section is ignored
      {"20", "-5", "300", "300"},   // negative
      {"", "20", "300", "300"},     // missing
      {"300", "20", "100", "300"},  // right of left
      {"20", "300", "300", "300"},  // empty height
  };
  KT_Profile ini;
  for (const Case& c : cases) {
    ini.WriteString("WIN0000280", "LEFT", c.left);
    ini.WriteString("WIN0000280", "TOP", c.top);
    ini.WriteString("WIN0000280", "RIGHT", c.right);
    ini.WriteString("WIN0000280", "BOTTOM", c.bottom);
    tk::Rect ignored;
    EXPECT_FALSE(VXBaseWin::ReadPlacement(kWinDrives, ignored)) << c.left << " " << c.top;
    auto* w = new PlainWin(nullptr, tk::Rect{10, 10, 200, 150}, "x", 100);
    w->SetWindowId(kWinDrives);
    const tk::Rect before = w->GetOuterRect();
    w->IWindow(10104);
    EXPECT_EQ(w->GetOuterRect(), before) << c.left << " " << c.top;
    w->CloseNow();
  }
}

TEST_F(BaseWinTest, CtrlF4AndTheSystemMenuClose) {
  auto* w = new PlainWin(nullptr, tk::Rect{10, 10, 200, 150}, "x", 100);
  w->IWindow(0);
  tk::testing::SendKey(*w, tk::key::kF4);
  EXPECT_TRUE(w->IsOpen());
  tk::testing::SendKey(*w, tk::key::kF4, false, true);
  EXPECT_FALSE(w->IsOpen());

  auto* m = new PlainWin(nullptr, tk::Rect{10, 10, 200, 150}, "y", 100);
  QMenu* menu = m->GetSystemMenu();
  ASSERT_NE(menu, nullptr);
  QAction* ours = nullptr;
  int closers = 0;
  for (QAction* a : menu->actions()) {
    if (a->text() == QString::fromUtf8("Schliessen\tCTRL-F4")) ours = a;
    if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F4)) ++closers;
  }
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(menu->actions().back(), ours);
  EXPECT_EQ(closers, 0);
  ours->trigger();
  EXPECT_FALSE(m->IsOpen());
}

TEST_F(BaseWinTest, WindowBuiltFromTheReportLayout) {
  auto* w = new PlainWin(nullptr, 801, 0);
  EXPECT_EQ(ActiveWindow, w);
  EXPECT_EQ(w->GetTitle(), "CD Übersicht");
  EXPECT_NE(w->GetControl(831), nullptr);  // the track list
  ASSERT_NE(w->GetControl(160), nullptr);
  EXPECT_EQ(w->GetClientRect().Width(), 650);
  // Its close button sends command 160, which closes the window.
  w->DoCommand(tk::cmd::kCloseWindow, nullptr);
  EXPECT_FALSE(w->IsOpen());
}

TEST_F(BaseWinTest, ActivationOrdersWindowsAndTracksTheActiveWindow) {
  auto* a = new PlainWin(nullptr, tk::Rect{10, 10, 200, 150}, "a", 100);
  EXPECT_EQ(ActiveWindow, a);
  auto* b = new PlainWin(nullptr, tk::Rect{30, 30, 220, 170}, "b", 100);
  EXPECT_EQ(ActiveWindow, b);
  a->Raise();
  EXPECT_EQ(ActiveWindow, a);
  EXPECT_EQ(a->GetActivationCounter(), 0);
  EXPECT_GT(b->GetActivationCounter(), 0);
  EXPECT_EQ(a->compareTo(*a), 0);
  EXPECT_EQ(a->compareTo(*b), -1);  // b was active longer ago
  EXPECT_EQ(b->compareTo(*a), 1);
  EXPECT_EQ(a->compareTo(*app->GetTaskWindow()), -1);
  a->Close();
  app->FlushClosed();
  EXPECT_NE(ActiveWindow, a);
}

TEST_F(BaseWinTest, UserEventsWithoutPayloadDoNothing) {
  Node_CDProject* project = MakeProject("Leer");
  TestDoc* doc = OpenDoc(project, tk::Rect{0, 0, 300, 300});
  VXTreeWin* w = TreeOf(doc);
  for (int code : {kUserDrop, kUserDragOver, kUserNodeRemoved, kUserNodeRemoving}) w->DoUser(code, nullptr);
  EXPECT_TRUE(w->IsOpen());
  EXPECT_EQ(w->GetNode(), project);
  // 1000 with the window's node sets the title; with another node nothing.
  w->SetTitle("alt");
  w->DoUser(kUserRefresh, project->GetChild(1));
  EXPECT_EQ(w->GetTitle(), "alt");
  w->DoUser(kUserRefresh, project);
  EXPECT_EQ(w->GetTitle(), "Leer");
  // A file node's title is its path on disk.
  auto* iso = static_cast<ISO_Track*>(project->GetChild(0));
  w->SetNode(iso->GetRoot());
  EXPECT_EQ(w->GetTitle(), iso->GetRoot()->Names().GetSourcePath());
}

// Two project windows side by side; a node dragged from the left one is
// copied into the right one's project.
class DragTest : public AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    left = MakeProject("Links");
    right = MakeProject("Rechts");
    Node* extra = right->GetChild(2);
    right->RemoveChild(extra);
    delete extra;
    leftDoc = OpenDoc(left, tk::Rect{0, 0, 300, 360});
    rightDoc = OpenDoc(right, tk::Rect{320, 0, 620, 360});
    lw = TreeOf(leftDoc);
    rw = TreeOf(rightDoc);
    left->SetExpanded(true);
    right->SetExpanded(true);
    lw->GetView()->RedrawAll();
    rw->GetView()->RedrawAll();
    Paint(lw);
    Paint(rw);
  }
  // A point of the task window, as the left window's tree sees it.
  tk::Point TaskToLeft(tk::Point task) const {
    const tk::Rect r = lw->GetOuterRect();
    return lw->GetView()->FromWindow(tk::Point{task.x - r.left, task.y - r.top});
  }
  // A point of the right window's tree, as the left window's tree sees it.
  tk::Point RightToLeft(tk::Point p) const { return TaskToLeft(rw->ClientToTask(rw->GetView()->ToWindow(p))); }
  void Mouse(QEvent::Type type, tk::Point p) { tk::testing::SendMouse(*lw->GetView(), type, p); }

  Node_CDProject* left = nullptr;
  Node_CDProject* right = nullptr;
  TestDoc* leftDoc = nullptr;
  TestDoc* rightDoc = nullptr;
  VXTreeWin* lw = nullptr;
  VXTreeWin* rw = nullptr;
};

TEST_F(DragTest, NodeDraggedToAnotherWindowIsCopiedIntoItsDocument) {
  Node* audio = left->GetChild(2);  // the second audio track
  const std::string name = audio->GetName();
  ASSERT_EQ(right->GetChildCount(), 2);

  Mouse(QEvent::MouseButtonPress, Centre(audio));
  EXPECT_EQ(DragObject, audio);
  EXPECT_EQ(DragTrapCount, 1);
  EXPECT_EQ(statusBar->GetText(), "Kopieren des selektierten Objektes");
  EXPECT_EQ(lw->GetView()->GetSelection(), audio);

  // Over the right window's project row: accepted, the track's drag cursor.
  const tk::Point target = RightToLeft(Centre(right));
  Mouse(QEvent::MouseMove, target);
  EXPECT_EQ(lw->GetCursor(), audio->GetDragCursorId());
  // Over the empty task window: refused.
  Mouse(QEvent::MouseMove, TaskToLeft(tk::Point{700, 480}));
  EXPECT_EQ(lw->GetCursor(), VXBaseWin::kCursorDropDenied);

  Mouse(QEvent::MouseMove, target);
  Mouse(QEvent::MouseButtonRelease, target);
  EXPECT_EQ(DragObject, nullptr);
  EXPECT_EQ(DragTrapCount, 0);
  EXPECT_EQ(statusBar->GetText(), "Bereit");
  EXPECT_EQ(lw->GetCursor(), VXBaseWin::kCursorArrow);

  // The source keeps its node; the target holds a copy of its own.
  ASSERT_EQ(left->GetChildCount(), 3);
  EXPECT_EQ(left->GetChild(2), audio);
  ASSERT_EQ(right->GetChildCount(), 3);
  Node* copy = right->GetChild(2);
  EXPECT_NE(copy, audio);
  EXPECT_EQ(copy->GetName(), name);
  EXPECT_EQ(copy->GetParent(), right);
  EXPECT_TRUE(rightDoc->NeedsSaving());
  EXPECT_FALSE(leftDoc->NeedsSaving());
}

TEST_F(DragTest, ClickWithoutMovingOnlySelects) {
  leftDoc->acceptAll = true;  // the document would take anything anywhere
  Node* iso = left->GetChild(0);
  Mouse(QEvent::MouseButtonPress, Centre(iso));
  Mouse(QEvent::MouseMove, tk::Point{Centre(iso).x + 2, Centre(iso).y + 1});  // a shaky hand
  Mouse(QEvent::MouseButtonRelease, tk::Point{Centre(iso).x + 2, Centre(iso).y + 1});
  EXPECT_EQ(leftDoc->drops, 0);
  EXPECT_EQ(lw->GetView()->GetSelection(), iso);
  EXPECT_EQ(DragObject, nullptr);
  EXPECT_EQ(DragTrapCount, 0);
  EXPECT_EQ(statusBar->GetText(), "Bereit");

  // A real drag that comes back to where it started still drops.
  Mouse(QEvent::MouseButtonPress, Centre(iso));
  Mouse(QEvent::MouseMove, tk::Point{Centre(iso).x + 30, Centre(iso).y + 30});
  Mouse(QEvent::MouseButtonRelease, Centre(iso));
  EXPECT_EQ(leftDoc->drops, 1);
}

TEST_F(DragTest, ReleaseOverTheEmptyTaskWindowDropsNothing) {
  leftDoc->acceptAll = true;
  rightDoc->acceptAll = true;
  Mouse(QEvent::MouseButtonPress, Centre(left->GetChild(1)));
  const tk::Point empty = TaskToLeft(tk::Point{700, 480});
  Mouse(QEvent::MouseMove, empty);
  Mouse(QEvent::MouseButtonRelease, empty);
  EXPECT_EQ(leftDoc->drops, 0);
  EXPECT_EQ(rightDoc->drops, 0);
  EXPECT_EQ(DragObject, nullptr);
  EXPECT_EQ(DragTrapCount, 0);
  EXPECT_EQ(statusBar->GetText(), "Bereit");
  EXPECT_EQ(lw->GetCursor(), VXBaseWin::kCursorArrow);
}

TEST_F(DragTest, SourceClosingDuringItsDragEndsTheDrag) {
  Mouse(QEvent::MouseButtonPress, Centre(left->GetChild(1)));
  ASSERT_EQ(DragTrapCount, 1);
  EXPECT_TRUE(lw->Close());
  EXPECT_EQ(DragTrapCount, 0);
  EXPECT_EQ(DragObject, nullptr);
  EXPECT_NE(ActiveWindow, lw);
  EXPECT_EQ(statusBar->GetText(), "Bereit");
  // The next drag starts as usual.
  tk::testing::SendMouse(*rw->GetView(), QEvent::MouseButtonPress, Centre(right->GetChild(1)));
  EXPECT_EQ(DragTrapCount, 1);
  EXPECT_EQ(DragObject, right->GetChild(1));
  tk::testing::SendMouse(*rw->GetView(), QEvent::MouseButtonRelease, Centre(right->GetChild(1)));
  EXPECT_EQ(DragTrapCount, 0);
}

TEST_F(DragTest, DropGoesOnlyToTheFrontWindowOfOverlappingOnes) {
  // A third window lies over the right one and is in front of it.
  Node_CDProject* middle = MakeProject("Mitte");
  Node* extra = middle->GetChild(2);
  middle->RemoveChild(extra);
  delete extra;
  TestDoc* middleDoc = OpenDoc(middle, tk::Rect{420, 40, 720, 400});
  VXTreeWin* mw = TreeOf(middleDoc);
  middle->SetExpanded(true);
  mw->GetView()->RedrawAll();
  Paint(mw);
  mw->Raise();
  tk::testing::ProcessEvents();
  ASSERT_EQ(app->GetFrontWindow(), mw);
  // The middle window's project row lies inside the right window too.
  const tk::Point task = mw->ClientToTask(mw->GetView()->ToWindow(Centre(middle)));
  ASSERT_TRUE(rw->GetOuterRect().Contains(task));
  const tk::Point target = TaskToLeft(task);

  Node* audio = left->GetChild(1);
  Mouse(QEvent::MouseButtonPress, Centre(audio));
  Mouse(QEvent::MouseMove, target);
  Mouse(QEvent::MouseButtonRelease, target);
  EXPECT_EQ(middleDoc->drops, 1);
  EXPECT_EQ(middle->GetChildCount(), 3);
  EXPECT_EQ(rightDoc->drops, 0);
  EXPECT_EQ(right->GetChildCount(), 2);
  EXPECT_EQ(leftDoc->drops, 0);
}

TEST_F(DragTest, FilesDroppedFromTheDesktopArriveAsCopies) {
  Node* iso = left->GetChild(0);
  iso->SetExpanded(true);
  lw->GetView()->RedrawAll();
  Paint(lw);
  auto* root = static_cast<ISO_Track*>(iso)->GetRoot();
  const int before = root->GetChildCount();
  lw->AcceptShellDrops();
  const std::string file = data.MakeFileBytes("neu.txt", "abc");
  const tk::Point at = lw->GetView()->ToWindow(Centre(root));
  tk::testing::DropFiles(*lw, {file, data / "fehlt.txt"}, at);
  EXPECT_EQ(root->GetChildCount(), before + 1);
  EXPECT_GE(root->FindChild("NEU.TXT"), 0);
  EXPECT_EQ(DragObject, nullptr);
  // The missing file is ignored without a message.
  EXPECT_TRUE(services.ShownTexts("error").empty());
}

}  // namespace
}  // namespace appwin
