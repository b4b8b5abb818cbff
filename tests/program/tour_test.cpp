// The screenshot tour: the program starts with a project made from a
// folder, the templates and device windows, and every window and dialog
// that exists is opened with real data and saved as a PNG under
// <build>/screenshots/ (program_<platform>_<name>.png). The same test runs
// offscreen and, under Xvfb, on the xcb platform.
#include <QGuiApplication>

#include "app/device/vx_writedlg.h"
#include "app/project/dlg_project.h"
#include "app/project/dlg_tracks.h"
#include "app/project/vx_prjdoc.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"

namespace progtest {
namespace {

void WriteWave(const std::string& path, size_t payloadBytes) {
  WriteAll(path, kt_test::CdWaveHeader(static_cast<uint32_t>(payloadBytes)) + Content(payloadBytes, 9));
}

class Tour : public ProgramTest {
 protected:
  std::string Name(const std::string& what) const {
    return "program_" + QGuiApplication::platformName().toStdString() + "_" + what;
  }
  // Lets the window paint, then saves it.
  void Shot(const tk::Window* window, const std::string& what) {
    tk::testing::ProcessEvents();
    const std::string path = tk::testing::ScreenshotPath(Name(what));
    EXPECT_TRUE(tk::testing::SaveScreenshot(window, Name(what))) << what;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_GT(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0, 1000u) << path;
    shots_.push_back(what);
  }
  // The next modal run is photographed, then cancelled.
  void ShootModal(const std::string& what) {
    services.QueueModal([this, what](tk::Window& w) {
      Shot(&w, what);
      if (auto* dialog = dynamic_cast<tk::Dialog*>(&w)) dialog->RequestCancel();
      if (w.IsOpen()) w.CloseNow();
    });
  }
  std::vector<std::string> shots_;
};

TEST_F(Tour, EveryWindowAndDialogWithRealData) {
  const std::string folder = dir_ + "/Projekt Sommer";
  WriteAll(folder + "/liesmich.txt", "Sommerfotos\n");
  WriteAll(folder + "/bilder/strand.jpg", Content(150000, 2));
  WriteAll(folder + "/bilder/berge/gipfel.raw", Content(70001, 3));
  WriteAll(folder + "/musik/titel.txt", "1. Sommer\n");
  WriteWave(dir_ + "/lied.wav", 44100 * 4 * 3);
  WriteAll(dir_ + "/daten.iso", Content(2048 * 300, 4));
  WriteSettings(false, true);

  // The start-up window, photographed before its timer closes it.
  services.QueueModal([this](tk::Window& w) {
    Shot(&w, "splash");
    services.FireTimer(static_cast<VXStartupWindow&>(w).GetTimerId());
  });
  Start({"-N", "5", "-D", folder}, false);
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  ASSERT_EQ(Projects().size(), 1u);
  auto* doc = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  ASSERT_NE(doc, nullptr);
  Node_CDProject* project = doc->GetProject();
  auto* iso = dynamic_cast<ISO_Track*>(project->GetChildren().front());
  ASSERT_NE(iso, nullptr);
  auto* audio = new AudioTrack(dir_ + "/lied.wav");
  ASSERT_TRUE(project->AddChild(audio));
  auto* image = new VX_ExternImageTrack(dir_ + "/daten.iso");
  ASSERT_TRUE(project->AddChild(image));
  project->SetExpanded(true);
  iso->SetExpanded(true);
  if (FileNode* root = iso->GetRoot()) root->SetExpanded(true);
  doc->UpdateAllViews(kUserRefresh, nullptr);

  // The device window with a few lines in its log.
  VXScsiWin* device = DeviceWindow();
  ASSERT_NE(device, nullptr);
  device->DoUser(kUserActionText, const_cast<char*>("Medium eingelegt"));
  device->DoUser(kUserActionText, const_cast<char*>("Track 1 geschrieben"));
  device->DoUser(kUserWarningText, const_cast<char*>("Testmodus: es wird nichts gespeichert"));
  Shot(device, "device_window");
  ASSERT_NE(GetTemplatesWindow(), nullptr);
  Shot(GetTemplatesWindow(), "templates_window");
  ASSERT_FALSE(doc->GetWindows().empty());
  Shot(doc->GetWindows().front(), "project_window");

  // The directory window of the track's root and the folder tree.
  if (FileNode* root = iso->GetRoot()) {
    doc->OpenNodeEditor(root);
    tk::testing::ProcessEvents();
    if (doc->GetWindows().size() > 1) Shot(doc->GetWindows().back(), "directory_window");
  }
  app->OpenFileSystemDocument(folder);
  for (tk::Document* d : app->GetDocuments()) {
    if (dynamic_cast<VXFileSystemDoc*>(d) && !d->GetWindows().empty()) Shot(d->GetWindows().front(), "folder_tree");
  }

  // The dialogs of the project, each with its real node.
  ShootModal("project_dialog");
  doc->OpenNodeEditor(project);
  ShootModal("iso_track_dialog");
  doc->OpenNodeEditor(iso);
  ShootModal("audio_track_dialog");
  doc->OpenNodeEditor(audio);
  ShootModal("image_track_dialog");
  doc->OpenNodeEditor(image);
  ShootModal("volume_descriptor_dialog");
  doc->EditVolumeDescriptor(iso);
  if (FileNode* root = iso->GetRoot(); root && root->GetChildCount() > 0) {
    for (Node* child : root->GetChildren()) {
      auto* file = dynamic_cast<FileNode*>(child);
      if (file && !file->IsDirectory()) {
        ShootModal("file_info_dialog");
        doc->OpenNodeEditor(file);
        break;
      }
    }
  }
  ShootModal("write_dialog");
  doc->WriteProject(1);
  app->FlushClosed();

  // The settings dialog (modeless) and the about box.
  app->DoMenuCommand(161);
  ASSERT_NE(SetupDialog, nullptr);
  Shot(SetupDialog, "settings_dialog");
  SetupDialog->CloseNow();
  app->FlushClosed();
  services.QueueModal([this](tk::Window& w) {
    Shot(&w, "about_box");
    services.FireTimer(static_cast<VXStartupWindow&>(w).GetTimerId());
  });
  app->ShowAboutBox();

  // Everything together in the task window: the templates at the left,
  // the project and the device window beside them, the project in front.
  for (tk::Document* d : app->GetDocuments())
    if (dynamic_cast<VXFileSystemDoc*>(d)) d->DoClose();
  while (doc->GetWindows().size() > 1) doc->GetWindows().back()->CloseNow();
  app->FlushClosed();
  device->SetOuterFrame(tk::Rect{380, 250, 780, 500});
  doc->GetWindows().front()->SetOuterFrame(tk::Rect{140, 10, 520, 330});
  device->Raise();
  static_cast<VXBaseWin*>(doc->GetWindows().front())->DoActivateWindow();
  doc->GetWindows().front()->Raise();
  Shot(nullptr, "task_window");

  EXPECT_TRUE(Errors().empty()) << Errors().front();
  for (const char* needed : {"splash", "device_window", "templates_window", "project_window", "write_dialog",
                             "settings_dialog", "about_box", "task_window"})
    EXPECT_NE(std::find(shots_.begin(), shots_.end(), needed), shots_.end()) << needed;
}

}  // namespace
}  // namespace progtest
