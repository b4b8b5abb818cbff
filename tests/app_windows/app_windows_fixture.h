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

#include "app/vx_app.h"
#include "app/vx_basewin.h"
#include "app/vx_hierarchydoc.h"
#include "app/vx_hierarchyview.h"
#include "app/vx_treewin.h"
#include "lib/ui/kt_statusbar.h"
#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "resources/res.h"

namespace appwin {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-win-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  std::string MakeDir(const std::string& rel) const {
    std::filesystem::create_directories(*this / rel);
    return *this / rel;
  }
  std::string MakeFile(const std::string& rel, const std::string& bytes) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::string path_;
};

// A 16-bit stereo 44100 Hz PCM file with frames sectors of silence.
inline std::string WaveBytes(int sectors) {
  unsigned char h[44] = {};
  auto le16 = [&](int at, unsigned v) {
    h[at] = static_cast<unsigned char>(v);
    h[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  auto le32 = [&](int at, unsigned v) {
    le16(at, v & 0xFFFF);
    le16(at + 2, v >> 16);
  };
  const unsigned data = static_cast<unsigned>(sectors) * 2352u;
  std::memcpy(h, "RIFF", 4);
  le32(4, data + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  le32(16, 16);
  le16(20, 1);
  le16(22, 2);
  le32(24, 44100);
  le32(28, 44100 * 4);
  le16(32, 4);
  le16(34, 16);
  std::memcpy(h + 36, "data", 4);
  le32(40, data);
  return std::string(reinterpret_cast<char*>(h), 44) + std::string(data, '\0');
}

// A project document as the tests need it: editable, taking in copies of
// what is dropped where the target node admits it.
class TestDoc : public VXHierarchyDoc {
 public:
  TestDoc(tk::Application* app, int id, Node* root, tk::Rect frame)
      : VXHierarchyDoc(app, id, root), frame_(frame) {}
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
    ::setenv("QUILLORY_HOME", home.Path().c_str(), 1);
    res::RegisterAll();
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
    data.MakeFile(name + "_disc/Liesmich.txt", "Hallo");
    data.MakeFile(name + "_disc/Bilder/Urlaub.jpg", std::string(3000, 'j'));
    data.MakeFile(name + "_disc/Bilder/Alt/Scan.png", std::string(100, 'p'));
    data.MakeFile(name + "_disc/Musik/Notizen.txt", "n");
    auto* project = new Node_CDProject();
    project->SetName(name);
    auto* iso = new ISO_Track();
    auto* root = new FileNode(top);
    iso->AddChild(root);
    root->ScanTree();
    project->AddChild(iso);
    project->AddChild(new AudioTrack(data.MakeFile(name + "_Ouvertuere.wav", WaveBytes(75))));
    project->AddChild(new AudioTrack(data.MakeFile(name + "_Finale.wav", WaveBytes(150))));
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
  static void Paint(VXTreeWin* w) {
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
