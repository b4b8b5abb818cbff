// Shared fixture of the window tests: scripted services, the program's
// resources, the library's hooks over the toolkit, a settings folder of the
// test's own, an application with a task window and a status bar, and a
// small real project (a data track scanned from a temporary folder and two
// audio tracks).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/vx_app_main.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_hierarchyview.h"
#include "app/frame/vx_treewin.h"
#include "app/vx_program.h"
#include "lib/ui/kt_statusbar.h"
#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "resources/res.h"
#include "tests/lib/lib_test_util.h"

namespace appwin {

using TempFolder = kt_test::TempDir;

// A 16-bit stereo 44100 Hz PCM file with frames sectors of silence.
inline std::string WaveBytes(int sectors) {
  const unsigned data = static_cast<unsigned>(sectors) * 2352u;
  return kt_test::CdWaveHeader(data) + std::string(data, '\0');
}

// Node editors that write down what they were asked to open; the windows
// are plain tree windows.
inline std::vector<std::string>& EditorLog() {
  static std::vector<std::string> log;
  return log;
}
inline VXBaseWin* LogDirectoryWindow(VXHierarchyDoc& doc, FileNode& dir, const tk::Rect& rect) {
  EditorLog().push_back("directory " + dir.GetName());
  return new VXTreeWin(&doc, rect, std::string(), 100);
}
inline void LogFileInfo(VXHierarchyDoc&, FileNode& file) { EditorLog().push_back("file " + file.GetName()); }
inline void LogProject(VXHierarchyDoc&, Node& node) { EditorLog().push_back("project " + node.GetName()); }
inline void LogAudioTrack(VXHierarchyDoc&, Node& node) { EditorLog().push_back("audio " + node.GetName()); }
inline void LogImageTrack(VXHierarchyDoc&, Node& node) { EditorLog().push_back("image " + node.GetName()); }
inline VXBaseWin* LogFolderTreeWindow(VXHierarchyDoc& doc, const tk::Rect& rect, int menuBarId) {
  EditorLog().push_back("folder tree");
  return new VXTreeWin(&doc, rect, std::string(), menuBarId);
}
inline const VXNodeEditors kLoggingEditors{LogDirectoryWindow, LogFileInfo,   LogProject,
                                           LogAudioTrack,      LogImageTrack, LogFolderTreeWindow};

// A project document as the tests need it: editable, taking in copies of
// what is dropped where the target node admits it.
class TestDoc : public VXHierarchyDoc {
 public:
  TestDoc(tk::Application* app, int id, Node* root, tk::Rect frame,
          const VXNodeEditors& editors = ProgramNodeEditors())
      : VXHierarchyDoc(app, id, root, editors), frame_(frame) {}
  bool editable = true;
  bool acceptAll = false;  // CanDrop says yes to everything; DropNode only counts
  int drops = 0;

  bool IsEditable() override { return editable; }
  bool CanDrop(Node* target, Node* dragged) override {
    if (acceptAll) return true;
    return target && dragged && target != dragged && !dragged->IsAncestorOf(target) && target->CanAdd(dragged);
  }
  void DropNode(Node* target, Node* dragged) override {
    ++drops;
    if (acceptAll) return;
    Node* copy = dragged->Clone();
    bool added = false;
    auto* dir = dynamic_cast<FileNode*>(target);
    auto* file = dynamic_cast<FileNode*>(copy);
    if (dir && file) {
      added = dir->AddChildChecked(file, true);
    } else {
      added = target->AddChild(copy);
    }
    if (!added) {
      delete copy;
      return;
    }
    SetSave(true);
    UpdateAllViews(kUserRefresh, nullptr);
  }
  void BuildWindow() override {
    auto* w = new VXTreeWin(this, frame_, std::string(), 100);
    w->SetWindowId(kWinProject);
    w->IWindow(10106);
    w->SetNode(root_);
  }

 private:
  tk::Rect frame_;
};

class AppWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUILLORY_HOME", home.path().c_str(), 1);
    VXAssembleProgram();
    KT_SetUiHooks(&hooks);
    app = std::make_unique<tk::Application>();
    app->Open(100, "Quillory");
    statusBar = new KT_StatusBar(nullptr);
    statusBar->SetDefaultText("Bereit");
    DragObject = nullptr;
    DragTrapCount = 0;
  }

  void TearDown() override {
    for (tk::Document* d : app->GetDocuments()) d->DoClose();
    app->FlushClosed();
    app.reset();
    KT_SetUiHooks(nullptr);
    SetClipboardNode(nullptr);
    DragObject = nullptr;
    DragTrapCount = 0;
    ::unsetenv("QUILLORY_HOME");
    EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
  }

  // A project: a data track scanned from a small folder, two audio tracks.
  Node_CDProject* MakeProject(const std::string& name) {
    const std::string top = data.MakeDir(name + "_disc");
    data.MakeFileBytes(name + "_disc/Liesmich.txt", "Hallo");
    data.MakeFileBytes(name + "_disc/Bilder/Urlaub.jpg", std::string(3000, 'j'));
    data.MakeFileBytes(name + "_disc/Bilder/Alt/Scan.png", std::string(100, 'p'));
    data.MakeFileBytes(name + "_disc/Musik/Notizen.txt", "n");
    auto* project = new Node_CDProject();
    project->SetName(name);
    auto* iso = new ISO_Track();
    auto* root = new FileNode(top);
    iso->AddChild(root);
    root->ScanTree();
    project->AddChild(iso);
    project->AddChild(new AudioTrack(data.MakeFileBytes(name + "_Ouvertuere.wav", WaveBytes(75))));
    project->AddChild(new AudioTrack(data.MakeFileBytes(name + "_Finale.wav", WaveBytes(150))));
    return project;
  }

  TestDoc* OpenDoc(Node* root, tk::Rect frame) {
    auto doc = std::make_unique<TestDoc>(app.get(), app->CountDocuments() + 1, root, frame);
    TestDoc* d = doc.get();
    app->AddDocument(std::move(doc));
    d->BuildWindow();
    return d;
  }

  static VXTreeWin* TreeOf(tk::Document* doc) { return dynamic_cast<VXTreeWin*>(doc->GetWindows().front()); }

  // Paints the window's tree now, so that every row knows its rectangle.
  template <typename TreeWindow>
  static void Paint(TreeWindow* w) {
    tk::testing::ProcessEvents();
    w->GetView()->Update();
  }

  static tk::Point Centre(const Node* n) {
    const tk::Rect r = n->GetRect();
    return tk::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  TempFolder home;
  TempFolder data;
  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard{services};
  KT_ToolkitHooks hooks;
  std::unique_ptr<tk::Application> app;
  KT_StatusBar* statusBar = nullptr;
};

}  // namespace appwin
