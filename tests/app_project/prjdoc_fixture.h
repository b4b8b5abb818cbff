// Fixture for the project document and its windows: scripted services that
// also keep the last file request, an application with its task window and
// the program's resources, a private settings folder, and a folder of real
// files (a small tree, WAV files, images) to build projects from.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/vx_app_main.h"
#include "app/frame/vx_hierarchyview.h"
#include "app/frame/vx_setup.h"
#include "app/project/vx_prjdoc.h"
#include "app/project/vx_prjwin.h"
#include "app/vx_program.h"
#include "lib/kt_global.h"
#include "lib/kt_uihooks.h"
#include "lib/ui/kt_statusbar.h"
#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/node.h"
#include "resources/res.h"
#include "tests/lib/lib_test_util.h"

namespace prjtest {

namespace fs = std::filesystem;

class Services : public tk::ScriptedServices {
 public:
  tk::FileRequest lastOpen;
  tk::FileRequest lastSave;
  std::optional<std::string> OpenFile(const tk::FileRequest& r) override {
    lastOpen = r;
    return tk::ScriptedServices::OpenFile(r);
  }
  std::optional<std::string> SaveFile(const tk::FileRequest& r) override {
    lastSave = r;
    return tk::ScriptedServices::SaveFile(r);
  }
};

inline void WriteFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

inline std::string ReadFile(const fs::path& p) {
  std::stringstream ss;
  ss << std::ifstream(p, std::ios::binary).rdbuf();
  return ss.str();
}

// A PCM WAV file: 44-byte header, then dataBytes of silence.
inline void WriteWave(const fs::path& p, uint32_t dataBytes, uint16_t channels = 2, uint32_t rate = 44100) {
  WriteFile(p, kt_test::WaveHeader(dataBytes, channels, rate, 16) + std::string(dataBytes, '\0'));
}

// One line per node: type, name, and what a project file must keep.
inline void Dump(const Node* n, std::string& out, int depth = 0) {
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + std::to_string(n->GetType()) + " " + n->GetName();
  if (auto* f = dynamic_cast<const FileNode*>(n)) {
    out += " src=" + f->Names().GetSourcePath() + " size=" + std::to_string(f->GetSize()) +
           (f->IsDirectory() ? " dir" : "") + (f->IsHidden() ? " hidden" : "");
  }
  if (auto* t = dynamic_cast<const Node_CDTrack*>(n)) out += " file=" + t->GetFileName();
  out += "\n";
  for (const Node* c : n->GetChildren()) Dump(c, out, depth + 1);
}

inline std::string Dump(const Node* n) {
  std::string out;
  if (n) Dump(n, out);
  return out;
}

class PrjDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd = fs::current_path();
    char tmpl[] = "/tmp/quillory_prjdoc_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "settings");
    ::setenv("QUILLORY_HOME", (dir / "settings").c_str(), 1);
    VXAssembleProgram();
    app = std::make_unique<tk::Application>();
    app->Open(100, "Test");
    KT_SetUiHooks(&hooks);
    statusBar = new KT_StatusBar(nullptr);
    TheSetup.SetTempPath(dir.string());
    TheSetup.lastPlaylist.clear();
    TheSetup.lastPlaylistSaveFolder.clear();
    MakeFiles();
  }

  void TearDown() override {
    for (tk::Document* d : app->GetDocuments()) d->SetSave(false);
    KT_SetUiHooks(nullptr);
    app.reset();
    std::error_code ec;
    // Opening a project makes its folder the current one.
    fs::current_path(oldCwd, ec);
    fs::remove_all(dir, ec);
    if (expectNoProblems) {
      EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
    }
  }

  // music/ with two files and a subfolder, a valid and a wrong WAV, an image.
  void MakeFiles() {
    WriteFile(dir / "music" / "a.mp3", std::string(3000, 'a'));
    WriteFile(dir / "music" / "bb.mp3", std::string(100, 'b'));
    WriteFile(dir / "music" / "sub" / "c.txt", std::string(5000, 'c'));
    WriteWave(dir / "song.wav", 2352 * 75);  // one second
    WriteWave(dir / "mono.WAV", 2352, 1);
    WriteFile(dir / "disc.img", std::string(2048 * 10, 'i'));
  }

  VXPrjDoc* NewProject() {
    auto* doc = static_cast<VXPrjDoc*>(app->AddDocument(std::make_unique<VXPrjDoc>(
        app.get(), app->CountDocuments() + 1, ProgramNodeEditors(), ProgramProjectDialogs())));
    doc->DoNew();
    return doc;
  }

  static VXPrjWin* ProjectWindow(VXPrjDoc* doc) {
    for (tk::Window* w : doc->GetWindows())
      if (w->GetWindowId() == kWinProject) return dynamic_cast<VXPrjWin*>(w);
    return nullptr;
  }

  static VXDirWin* DirectoryWindow(VXHierarchyDoc* doc) {
    for (tk::Window* w : doc->GetWindows())
      if (auto* d = dynamic_cast<VXDirWin*>(w)) return d;
    return nullptr;
  }

  // The window point at the middle of a node's row (drawn first).
  static tk::Point RowPoint(VXPrjWin* win, Node* node) {
    CHierarchyView* view = win->GetView();
    view->RedrawAll();
    view->Update();
    tk::testing::ProcessEvents();
    const tk::Rect r = node->GetRect();
    return view->ToWindow(tk::Point{r.left + 30, (r.top + r.bottom) / 2});
  }

  // A point below every row.
  static tk::Point EmptyPoint(VXPrjWin* win) {
    const tk::Rect c = win->GetView()->GetFrame();
    return tk::Point{c.left + 150, c.bottom - 20};
  }

  ISO_Track* AddIsoTrack(VXPrjDoc* doc) {
    doc->DoMenuCommand(VXHierarchyDoc::kCmdInsertIsoTrack);
    return dynamic_cast<ISO_Track*>(doc->GetProject()->GetChild(0));
  }

  std::vector<std::string> Errors() const { return services.ShownTexts("error"); }

  fs::path dir;
  fs::path oldCwd;
  Services services;
  tk::testing::ServicesGuard guard{services};
  KT_ToolkitHooks hooks;
  std::unique_ptr<tk::Application> app;
  KT_StatusBar* statusBar = nullptr;
  bool expectNoProblems = true;
};

}  // namespace prjtest
