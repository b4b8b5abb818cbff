// Hierarchy documents: removing nodes with their events, windows closing on
// event 130, the end of life of windows inside their close, closing the
// project tree and the document, copy and paste, node editors, folder
// documents.
#include <type_traits>

#include "app/project/vx_prjwin.h"
#include "app/vx_program.h"
#include "app_windows_fixture.h"

namespace appwin {
namespace {

// A tree window that logs the events it gets and touches the node it was
// given when its life ends (a node already deleted shows up under ASan).
class WatchWin : public VXTreeWin {
 public:
  WatchWin(VXHierarchyDoc* doc, tk::Rect frame, std::vector<std::string>* log, std::string name)
      : VXTreeWin(doc, frame, name, 100), log_(log), name_(std::move(name)) {}
  Node* watched = nullptr;
  tk::Window* closeOnRemoval = nullptr;  // closes this other window on event 130
  void SetNode(Node* node) override {
    watched = node;
    VXTreeWin::SetNode(node);
  }
  void DoUser(int code, void* data) override {
    if (code == kUserNodeRemoved || code == kUserNodeRemoving || code == kUserRefresh) {
      std::string what = data ? static_cast<Node*>(data)->GetName() : std::string("-");
      log_->push_back(name_ + " " + std::to_string(code) + " " + what);
    }
    if (code == kUserNodeRemoved && closeOnRemoval) closeOnRemoval->Close();
    VXTreeWin::DoUser(code, data);
  }
  void EndOfLife() override { log_->push_back(name_ + " end " + (watched ? watched->GetName() : "-")); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class HierarchyDocTest : public AppWindowsTest {
 protected:
  void SetUp() override {
    AppWindowsTest::SetUp();
    project = MakeProject("Projekt");
    doc = new TestDoc(app.get(), 1, project, tk::Rect{0, 0, 300, 300}, kLoggingEditors);
    EditorLog().clear();
    app->AddDocument(std::unique_ptr<tk::Document>(doc));
    tree = Watch(project, "baum", kWinProject);
    iso = static_cast<ISO_Track*>(project->GetChild(0));
    bilder = static_cast<FileNode*>(iso->GetRoot()->GetChild(iso->GetRoot()->FindChild("BILDER")));
  }
  WatchWin* Watch(Node* node, const std::string& name, int id) {
    auto* w = new WatchWin(doc, tk::Rect{20, 20, 300, 300}, &log, name);
    w->SetWindowId(id);
    w->IWindow(10103);
    w->SetNode(node);
    return w;
  }

  std::vector<std::string> log;
  Node_CDProject* project = nullptr;
  TestDoc* doc = nullptr;
  WatchWin* tree = nullptr;
  ISO_Track* iso = nullptr;
  FileNode* bilder = nullptr;
};

TEST_F(HierarchyDocTest, DeletingANodeClosesItsWindowsThenRefreshesTheOthers) {
  WatchWin* dir = Watch(bilder, "bilder", kWinFolder);
  WatchWin* below = Watch(bilder->GetChild(0), "alt", kWinFolder);  // a window on a node inside it
  WatchWin* sibling = Watch(iso->GetRoot()->GetChild(iso->GetRoot()->FindChild("MUSIK")), "musik", kWinFolder);
  bilder->SetExpanded(true);
  log.clear();

  doc->DeleteNode(bilder);

  EXPECT_FALSE(dir->IsOpen());
  EXPECT_FALSE(below->IsOpen());
  EXPECT_TRUE(sibling->IsOpen());
  EXPECT_TRUE(tree->IsOpen());
  EXPECT_EQ(iso->GetRoot()->FindChild("BILDER"), -1);
  EXPECT_TRUE(doc->NeedsSaving());
  const std::string root = iso->GetRoot()->GetName();
  const std::vector<std::string> expected = {
      "baum 140 Bilder", "bilder 140 Bilder", "alt 140 Bilder", "musik 140 Bilder",
      "baum 130 Bilder", "bilder 130 Bilder", "bilder end Bilder", "alt 130 Bilder", "alt end Alt",
      "musik 130 Bilder", "baum 1000 " + root, "musik 1000 " + root, "baum 1000 -", "musik 1000 -",
  };
  EXPECT_EQ(log, expected);
}

TEST_F(HierarchyDocTest, WalkSurvivesAWindowClosingAnotherOne) {
  WatchWin* a = Watch(iso->GetRoot(), "a", kWinFolder);
  WatchWin* b = Watch(iso->GetRoot(), "b", kWinFolder);
  tree->closeOnRemoval = b;  // the first window closes a later one during the walk
  log.clear();
  Node* musik = iso->GetRoot()->GetChild(iso->GetRoot()->FindChild("MUSIK"));
  doc->DeleteNode(musik);
  EXPECT_TRUE(a->IsOpen());
  EXPECT_FALSE(b->IsOpen());
  for (const std::string& line : log) EXPECT_NE(line.rfind("b 130", 0), 0u) << line;
  EXPECT_NE(std::find(log.begin(), log.end(), "a 1000 -"), log.end());
}

TEST_F(HierarchyDocTest, TheRootCannotBeDeleted) {
  project->SetExpanded(true);
  iso->SetExpanded(true);
  doc->DeleteNode(project);
  EXPECT_EQ(services.ShownTexts("error"), std::vector<std::string>{"Der Wurzelknoten kann nicht gelöscht werden."});
  EXPECT_EQ(doc->GetRoot(), project);
  EXPECT_FALSE(project->IsExpanded());
  EXPECT_FALSE(iso->IsExpanded());
  EXPECT_TRUE(tree->IsOpen());
  EXPECT_FALSE(doc->NeedsSaving());
  doc->DeleteNode(nullptr);
  // A node its parent does not hold: only the warning event.
  Node_CDProject stray;
  auto* lonely = new AudioTrack(data.MakeFileBytes("x.wav", WaveBytes(1)));
  stray.AddChild(lonely);
  stray.RemoveChild(lonely);
  lonely->SetParent(project);
  log.clear();
  doc->DeleteNode(lonely);
  EXPECT_EQ(log.size(), 1u);
  delete lonely;
}

TEST_F(HierarchyDocTest, ClosingTheProjectTreeClosesTheDocumentWithEveryWindowsEndOfLifeFirst) {
  WatchWin* dir = Watch(bilder, "bilder", kWinFolder);
  log.clear();
  ASSERT_TRUE(tree->Close());
  EXPECT_FALSE(dir->IsOpen());
  EXPECT_TRUE(doc->IsClosed());
  EXPECT_EQ(doc->GetRoot(), nullptr);
  // Both ends of life saw their nodes alive.
  EXPECT_EQ(log, (std::vector<std::string>{"bilder end Bilder", "baum end Projekt"}));
}

TEST_F(HierarchyDocTest, DocumentCloseRunsEndOfLifeBeforeTheTreeGoes) {
  Watch(bilder, "bilder", kWinFolder);
  log.clear();
  ASSERT_TRUE(doc->DoClose());
  EXPECT_EQ(log, (std::vector<std::string>{"baum end Projekt", "bilder end Bilder"}));
  EXPECT_TRUE(doc->GetWindows().empty());
}

TEST_F(HierarchyDocTest, CopyAndPasteGoThroughTheClipboardNode) {
  Node* audio = project->GetChild(1);
  doc->CopyNode(audio);
  Node* clip = GetClipboardNode();
  ASSERT_NE(clip, nullptr);
  EXPECT_NE(clip, audio);
  EXPECT_EQ(clip->GetName(), audio->GetName());
  // Pasting on nothing means the root; an audio track can join the project.
  doc->PasteNode(nullptr);
  EXPECT_EQ(project->GetChildCount(), 4);
  EXPECT_NE(project->GetChild(3), clip);
  EXPECT_EQ(GetClipboardNode(), clip);  // the clipboard keeps its own node
  // A refused paste changes nothing.
  doc->PasteNode(project->GetChild(2));
  EXPECT_EQ(project->GetChildCount(), 4);
  EXPECT_EQ(project->GetChild(2)->GetChildCount(), 0);
  doc->CopyNode(nullptr);
  EXPECT_EQ(GetClipboardNode(), clip);
}

// A tree document cannot be made without an editor for every kind of node:
// a set of editors cannot be written down with one left out, and the
// document takes its set when it is made.
static_assert(!std::is_default_constructible_v<VXNodeEditors>);
static_assert(!std::is_constructible_v<VXFileSystemDoc, tk::Application*, int, const std::string&>);

TEST_F(HierarchyDocTest, EachNodeOpensItsOwnEditorAndIsRefreshedAfterIt) {
  FileNode* urlaub = static_cast<FileNode*>(bilder->GetChild(bilder->FindChild("URLAUB.JPG")));
  const struct {
    Node* node;
    std::string editor;
  } cases[] = {
      {project, "project " + project->GetName()},
      {project->GetChild(1), "audio " + project->GetChild(1)->GetName()},
      {urlaub, "file " + urlaub->GetName()},
  };
  for (const auto& c : cases) {
    EditorLog().clear();
    log.clear();
    doc->OpenNodeEditor(c.node);
    EXPECT_EQ(EditorLog(), std::vector<std::string>{c.editor});
    // A property dialog is followed by a refresh of the node.
    EXPECT_NE(std::find(log.begin(), log.end(), "baum 1000 " + c.node->GetName()), log.end()) << c.editor;
  }
  EditorLog().clear();
  doc->OpenNodeEditor(iso);  // no editor of its own here
  doc->OpenNodeEditor(nullptr);
  EXPECT_TRUE(EditorLog().empty());
  EXPECT_TRUE(services.GetShown().empty());
  EXPECT_EQ(doc->GetWindows().size(), 1u);
}

TEST_F(HierarchyDocTest, DirectoryWindowsOpenTwentyPixelsBelowTheFrontWindow) {
  log.clear();
  doc->OpenNodeEditor(bilder);
  EXPECT_EQ(EditorLog(), std::vector<std::string>{"directory " + bilder->GetName()});
  ASSERT_EQ(doc->GetWindows().size(), 2u);
  auto* first = dynamic_cast<VXBaseWin*>(doc->GetWindows()[1]);
  EXPECT_EQ(first->GetWindowId(), kWinFolder);
  EXPECT_EQ(first->GetNode(), bilder);
  EXPECT_EQ(first->GetTitle(), bilder->Names().GetSourcePath());
  const tk::Rect r1 = first->GetOuterRect();
  doc->OpenNodeEditor(bilder);
  ASSERT_EQ(doc->GetWindows().size(), 3u);
  const tk::Rect r2 = doc->GetWindows()[2]->GetOuterRect();
  EXPECT_EQ(r2.left, r1.left + 20);
  EXPECT_EQ(r2.top, r1.top + 20);
  EXPECT_EQ(r2.Width(), r1.Width());
}

TEST_F(HierarchyDocTest, SaveCommandsDoNothingAndCloseIsEnabled) {
  doc->SetSave(true);
  doc->DoMenuCommand(175);
  doc->DoMenuCommand(tk::cmd::kSave);
  EXPECT_FALSE(doc->IsClosed());
  tk::MenuBar bar(100);
  bar.Disable(tk::cmd::kClose);
  doc->UpdateMenus(&bar);
  EXPECT_TRUE(bar.IsEnabled(tk::cmd::kClose));
  doc->DoMenuCommand(tk::cmd::kClose);
  EXPECT_TRUE(doc->IsClosed());
}

TEST_F(AppWindowsTest, FolderDocumentShowsAReadableFolderAndNothingElse) {
  const std::string folder = data.MakeDir("Ordner");
  data.MakeFileBytes("Ordner/Unter/a.txt", "a");
  data.MakeFileBytes("Ordner/Zweiter/b.txt", "b");
  auto owned = std::make_unique<VXFileSystemDoc>(app.get(), 1, folder, ProgramNodeEditors());
  VXFileSystemDoc* fs = owned.get();
  app->AddDocument(std::move(owned));
  ASSERT_EQ(fs->GetWindows().size(), 1u);
  // The program shows a folder in its folder-tree window.
  auto* w = dynamic_cast<VXPrjWin*>(fs->GetWindows().front());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetWindowId(), kWinFolder);
  EXPECT_EQ(w->GetTitle(), folder);
  EXPECT_EQ(fs->GetRoot()->GetChildCount(), 2);
  EXPECT_FALSE(fs->IsEditable());
  EXPECT_EQ(statusBar->GetText(), "Bereit");
  // Nothing can be dropped into it.
  EXPECT_FALSE(fs->CanDrop(fs->GetRoot(), fs->GetRoot()->GetChild(0)));
  fs->DoMenuCommand(175);
  EXPECT_FALSE(fs->IsClosed());

  services.ClearShown();
  auto missing = std::make_unique<VXFileSystemDoc>(app.get(), 2, data / "gibt_es_nicht", ProgramNodeEditors());
  EXPECT_TRUE(missing->GetWindows().empty());
  EXPECT_FALSE(services.ShownTexts("error").empty());
}

}  // namespace
}  // namespace appwin
