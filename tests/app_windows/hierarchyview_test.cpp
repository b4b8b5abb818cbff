// The tree view: keyboard navigation, expanding and collapsing with the
// mouse and the keyboard, the open command, the virtual height, and
// screenshots of real project trees for a person to look at.
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <QPainter>

#include "app/project/dlg_project.h"
#include "app/project/dlg_tracks.h"
#include "app/project/vx_prjwin.h"
#include "app/vx_program.h"
#include "platform/tk/tk_qtcanvas.h"

#include "app_windows_fixture.h"

namespace appwin {
namespace {

class TreeViewTest : public AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    project = MakeProject("Navigation");
    doc = OpenDoc(project, tk::Rect{0, 0, 360, 420});
    win = TreeOf(doc);
    view = win->GetView();
    iso = static_cast<ISO_Track*>(project->GetChild(0));
    root = iso->GetRoot();
    bilder = root->GetChild(root->FindChild("BILDER"));
    alt = bilder->GetChild(0);
    musik = root->GetChild(root->FindChild("MUSIK"));
    audio1 = project->GetChild(1);
    audio2 = project->GetChild(2);
  }

  void Key(int key) { tk::testing::SendKey(view->GetContainer(), key); }

  Node_CDProject* project = nullptr;
  TestDoc* doc = nullptr;
  VXTreeWin* win = nullptr;
  CHierarchyView* view = nullptr;
  ISO_Track* iso = nullptr;
  FileNode* root = nullptr;
  Node* bilder = nullptr;
  Node* alt = nullptr;
  Node* musik = nullptr;
  Node* audio1 = nullptr;
  Node* audio2 = nullptr;
};

TEST_F(TreeViewTest, KeyboardWalksTheVisibleRows) {
  using tk::key::kDown;
  using tk::key::kLeft;
  using tk::key::kRight;
  using tk::key::kSpace;
  using tk::key::kUp;
  struct Step {
    int key;
    Node* expected;
    int expanded = -1;  // of the selected row; -1: not looked at
  };
  const Step steps[] = {
      {kDown, project},   // no selection: the root
      {kUp, project},     // up on the root: nothing
      {kDown, project},   // collapsed root: nothing below
      {kSpace, project},  // expand
      {kDown, iso},
      {kRight, iso, 1},   // a closed node: opened
      {kLeft, iso, 0},    // an open one: closed
      {kLeft, project, 1},  // a closed node: up
      {kDown, iso},
      {kDown, audio1},
      {kRight, audio2},   // no rows below it: down
      {kUp, audio1},
      {kDown, audio2},
      {kDown, audio2},    // the last visible row stays
      {kLeft, audio1},
      {kUp, iso},
      {kSpace, iso},
      {kDown, root},
      {kSpace, root},
      {kDown, bilder},
      {kSpace, bilder},
      {kDown, alt},
      {kDown, musik},     // up out of the deepest row
      {kDown, audio1},    // and out of the data track
      {kUp, musik},       // the deepest last row of the expanded sibling
      {kUp, alt},
      {kUp, bilder},
      {kUp, root},
      {kUp, iso},
      {kUp, project},
  };
  // The selection command reaches the window with the new selection.
  int i = 0;
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(view->GetSelection(), s.expected) << "step " << i;
    if (s.expanded >= 0) {
      EXPECT_EQ(view->GetSelection()->IsExpanded(), s.expanded == 1) << "step " << i;
    }
    ++i;
  }
  EXPECT_EQ(win->GetSelection(), project);
}

TEST_F(TreeViewTest, CollapsingCollapsesTheWholeSubtree) {
  view->SetSelection(project);
  Key(tk::key::kSpace);
  view->SetSelection(iso);
  Key(tk::key::kSpace);
  view->SetSelection(root);
  Key(tk::key::kSpace);
  ASSERT_TRUE(root->IsExpanded());
  view->SetSelection(project);
  Key(tk::key::kSpace);  // collapse
  EXPECT_FALSE(project->IsExpanded());
  EXPECT_FALSE(iso->IsExpanded());
  EXPECT_FALSE(root->IsExpanded());
  Key(tk::key::kSpace);  // expanding again shows only the first level
  EXPECT_TRUE(project->IsExpanded());
  EXPECT_FALSE(iso->IsExpanded());
  // Space on a node without tree rows below flips only its flag.
  view->SetSelection(audio1);
  Key(tk::key::kSpace);
  EXPECT_TRUE(audio1->IsExpanded());
  Key(tk::key::kDown);
  EXPECT_EQ(view->GetSelection(), audio2);
}

TEST_F(TreeViewTest, ExpanderBoxClickSelectsAndToggles) {
  Paint(win);
  // Only the root row is drawn; its expander box is at its left edge.
  const tk::Rect r = project->GetRect();
  ASSERT_FALSE(r.IsEmpty());
  const tk::Point box{r.left + 6, r.top + 8};
  tk::testing::SendMouse(*view, QEvent::MouseButtonPress, box);
  tk::testing::SendMouse(*view, QEvent::MouseButtonRelease, box);
  EXPECT_EQ(view->GetSelection(), project);
  EXPECT_TRUE(project->IsExpanded());
  EXPECT_EQ(DragObject, nullptr);  // the box starts no drag

  Paint(win);
  const tk::Rect isoRow = iso->GetRect();
  ASSERT_FALSE(isoRow.IsEmpty());
  const tk::Point isoBox{isoRow.left + 6, isoRow.top + 8};
  tk::testing::SendMouse(*view, QEvent::MouseButtonPress, isoBox);
  tk::testing::SendMouse(*view, QEvent::MouseButtonRelease, isoBox);
  EXPECT_EQ(view->GetSelection(), iso);
  EXPECT_TRUE(iso->IsExpanded());
  root->SetExpanded(true);
  // A second click collapses it with its subtree.
  tk::testing::SendMouse(*view, QEvent::MouseButtonPress, isoBox);
  tk::testing::SendMouse(*view, QEvent::MouseButtonRelease, isoBox);
  EXPECT_FALSE(iso->IsExpanded());
  EXPECT_FALSE(root->IsExpanded());

  // A click beside every row changes nothing.
  tk::testing::SendMouse(*view, QEvent::MouseButtonPress, tk::Point{300, 380});
  tk::testing::SendMouse(*view, QEvent::MouseButtonRelease, tk::Point{300, 380});
  EXPECT_EQ(view->GetSelection(), iso);
}

TEST_F(TreeViewTest, EnterAndDoubleClickOpenTheSelection) {
  Key(tk::key::kEnter);  // nothing selected: nothing to open, nothing shown
  EXPECT_TRUE(services.GetShown().empty());
  project->SetExpanded(true);
  view->RedrawAll();
  Paint(win);
  // The node's own property dialog opens, modally.
  std::vector<std::string> opened;
  auto note = [&](tk::Window& w) {
    if (dynamic_cast<DlgAudio*>(&w)) opened.push_back("audio");
    else if (dynamic_cast<DlgProject*>(&w)) opened.push_back("project");
    else opened.push_back(w.GetTitle());
    w.CloseNow();
  };
  view->SetSelection(audio1);
  services.QueueModal(note);
  Key(tk::key::kEnter);
  services.QueueModal(note);
  tk::testing::SendMouse(*view, QEvent::MouseButtonDblClick, Centre(project));
  EXPECT_EQ(view->GetSelection(), project);
  EXPECT_EQ(opened, (std::vector<std::string>{"audio", "project"}));
  EXPECT_TRUE(services.ShownTexts("info").empty());
}

TEST_F(TreeViewTest, ShortTreeStillScrollsByFiftyPixels) {
  view->RedrawAll();
  EXPECT_EQ(view->GetVirtualWidth(), CHierarchyView::kVirtualWidth);
  EXPECT_EQ(view->GetVirtualHeight(), view->GetFrame().Height() + 50);
  // A long tree: every row counts.
  for (int n = 0; n < 40; ++n) project->AddChild(new AudioTrack(data.MakeFileBytes("t" + std::to_string(n) + ".wav", WaveBytes(1))));
  project->SetExpanded(true);
  // Drawn outside a paint event, every row is drawn and sets the height.
  QImage image(1024, 1400, QImage::Format_RGB32);
  QPainter painter(&image);
  tk::QtCanvas canvas(painter);
  canvas.SetFont(view->GetFont());
  view->Draw(canvas, tk::Rect{0, 0, 1024, 1400});
  // From the first row's top to the last row's top (as drawn), plus 50.
  const Node* last = project->GetChild(project->GetChildCount() - 1);
  EXPECT_EQ(view->GetVirtualHeight(), last->GetRect().top - project->GetRect().top + 50);
  EXPECT_GT(view->GetVirtualHeight(), view->GetFrame().Height() + 50);
}

// A grown window (maximised, say) shows its tree over all of it: the view
// follows the window, and the drawn area covers what the view shows.
TEST_F(TreeViewTest, ViewAndItsTreeFollowTheWindowsSize) {
  for (const tk::Rect outer : {tk::Rect{0, 0, 1300, 1000}, tk::Rect{0, 0, 300, 240}, tk::Rect{10, 10, 900, 700}}) {
    win->SetOuterFrame(outer);
    QCoreApplication::processEvents();
    const tk::Rect client = win->GetClientRect();
    EXPECT_EQ(view->GetFrame(), client) << outer.Width();
    const tk::Rect port = view->GetViewportRect();
    EXPECT_GT(port.Width(), client.Width() - 30) << outer.Width();
    EXPECT_GE(view->GetVirtualWidth(), std::max(port.Width(), CHierarchyView::kVirtualWidth)) << outer.Width();
    EXPECT_EQ(view->GetVirtualHeight(), view->GetFrame().Height() + 50) << outer.Width();
  }
}

TEST_F(TreeViewTest, RemovedSelectionIsForgotten) {
  project->SetExpanded(true);
  iso->SetExpanded(true);
  root->SetExpanded(true);
  view->SetSelection(bilder);
  doc->DeleteNode(root->GetChild(root->FindChild("BILDER")));
  EXPECT_EQ(view->GetSelection(), nullptr);
  Key(tk::key::kDown);
  EXPECT_EQ(view->GetSelection(), project);
}

// Screenshots of a real project and of a folder tree, for a person to look
// at: <build>/screenshots/app_windows_*.png.
TEST_F(TreeViewTest, ScreenshotsOfTrees) {
  project->SetExpanded(true);
  iso->SetExpanded(true);
  root->SetExpanded(true);
  bilder->SetExpanded(true);
  view->RedrawAll();
  view->SetSelection(bilder);
  Paint(win);
  ASSERT_TRUE(tk::testing::SaveScreenshot(win, "app_windows_project_tree"));
  QImage shot(QString::fromStdString(tk::testing::ScreenshotPath("app_windows_project_tree")));
  ASSERT_FALSE(shot.isNull());
  EXPECT_GT(shot.width(), 200);

  const std::string folder = data.MakeDir("Ordner");
  data.MakeDir("Ordner/Dokumente/Briefe");
  data.MakeDir("Ordner/Fotos");
  data.MakeDir("Ordner/Musik");
  auto owned = std::make_unique<VXFileSystemDoc>(app.get(), 2, folder, ProgramNodeEditors());
  VXFileSystemDoc* fs = owned.get();
  app->AddDocument(std::move(owned));
  ASSERT_EQ(fs->GetWindows().size(), 1u);
  auto* fw = dynamic_cast<VXPrjWin*>(fs->GetWindows().front());
  ASSERT_NE(fw, nullptr);
  fw->SetOuterRect(tk::Rect{380, 40, 700, 330});
  fw->GetView()->SetSelection(fs->GetRoot());
  tk::testing::SendKey(fw->GetView()->GetContainer(), tk::key::kSpace);
  Paint(fw);
  ASSERT_TRUE(tk::testing::SaveScreenshot(fw, "app_windows_folder_tree"));
  ASSERT_TRUE(tk::testing::SaveScreenshot(nullptr, "app_windows_desktop"));
}

}  // namespace
}  // namespace appwin
