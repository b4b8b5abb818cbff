// Shared fixture of the property-dialog tests: a private settings folder and
// temporary folder, scripted services, the program's resources, an
// application with its task window and a hierarchy document that owns a
// project.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame/dlg_base.h"
#include "app/vx_app_main.h"
#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_setup.h"
#include "app/project/dlg_project.h"
#include "app/project/dlg_tracks.h"
#include "app/vx_program.h"
#include "platform/tk/tk_dialog.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "resources/res.h"
#include "tests/lib/app_test_support.h"
#include "tests/lib/lib_test_util.h"

namespace dlgtest {

// A fresh private folder, removed at the end.
class TempFolder {
 public:
  explicit TempFolder(const char* tag) {
    std::string pattern = std::string("/tmp/quillory_") + tag + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The application without its start-up and shut-down.
using DialogApp = kt_test::BareApp;

// A tree document: editable like a project document, or read-only like a
// folder document.
class TestDoc : public VXHierarchyDoc {
 public:
  TestDoc(tk::Application* app, int id, Node* root, bool editable)
      : VXHierarchyDoc(app, id, root, ProgramNodeEditors()), editable_(editable) {}
  void BuildWindow() override {}
  bool IsEditable() override { return editable_; }
  int refreshes = 0;
  void UpdateAllViews(int code, void* payload) override {
    if (code == 1000) ++refreshes;
    VXHierarchyDoc::UpdateAllViews(code, payload);
  }

 private:
  bool editable_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file of n bytes (sparse).
inline void MakeSizedFile(const std::string& path, int64_t bytes) {
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), bytes), 0) << path;
}

// A canonical WAV file: 44-byte header, then audioBytes of silence.
inline void MakeWave(const std::string& path, int64_t audioBytes, int channels = 2, int rate = 44100,
                     int bits = 16) {
  WriteFile(path, kt_test::WaveHeader(static_cast<uint32_t>(audioBytes), static_cast<uint16_t>(channels),
                                      static_cast<uint32_t>(rate), static_cast<uint16_t>(bits)));
  ASSERT_EQ(truncate(path.c_str(), 44 + audioBytes), 0);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VXAssembleProgram();
    setenv("QUILLORY_HOME", home.Path().c_str(), 1);
    TheSetup.SetTempPath(temp.Path());
    app = std::make_unique<DialogApp>();
    app->Open(res::menubar::kMain, "Test");
  }
  void TearDown() override {
    tk::testing::ProcessEvents();
    app.reset();
    EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
  }

  // A document owning root (a project when null).
  TestDoc& MakeDoc(Node* root = nullptr, bool editable = true) {
    if (!root) root = new Node_CDProject();
    auto doc = std::make_unique<TestDoc>(app.get(), ++docIds_, root, editable);
    return static_cast<TestDoc&>(*app->AddDocument(std::move(doc)));
  }

  // A data track added to project, with an empty root folder "Root"
  // (returned in root).
  static ISO_Track* AddDataTrack(Node_CDProject* project, int16_t nameMode, FileNode*& root) {
    auto* track = new ISO_Track();
    root = new FileNode();
    root->SetName("Root");
    EXPECT_TRUE(track->AddChild(root));
    EXPECT_TRUE(project->AddChild(track));
    track->SetNameMode(nameMode);
    return track;
  }

  // Runs the dialog with a script that works on it while it is open.
  template <typename D>
  void RunWith(D* dlg, std::function<void(D&)> script) {
    services.QueueModal([script](tk::Window& w) { script(dynamic_cast<D&>(w)); });
    dlg->DoModal();
    tk::testing::ProcessEvents();
  }

  static tk::Control& Ctl(tk::Dialog& d, int id) {
    tk::Control* c = d.GetControl(id);
    EXPECT_NE(c, nullptr) << "control " << id;
    if (!c) throw std::runtime_error("missing control");
    return *c;
  }
  static void Press(tk::Dialog& d, int id) { Ctl(d, id).Click(); }
  static void Type(tk::Dialog& d, int id, const std::string& text) { Ctl(d, id).SetText(text); }
  static std::string Text(tk::Dialog& d, int id) { return Ctl(d, id).GetText(); }
  static bool Checked(tk::Dialog& d, int id) { return Ctl(d, id).IsChecked(); }

  std::vector<std::string> Errors() const { return services.ShownTexts("error"); }

  TempFolder home{"dlg_home"};
  TempFolder temp{"dlg_temp"};
  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard{services};
  std::unique_ptr<DialogApp> app;

 private:
  int docIds_ = 0;
};

}  // namespace dlgtest
