// The playlist job as a user starts it: "Neu", the playlist choice, the two
// file dialogs, then Schreiben to the virtual recorder. The disc read back
// with isoinfo holds the numbered folders, the hidden folder with the
// silent file the program ships, and a cleaned copy whose every line names
// a file on the disc.
#include "tests/lib/cannot_run.h"
#include <filesystem>
#include <set>

#include "app/device/dlg_blank.h"
#include "app/device/vx_writedlg.h"
#include "app/frame/vx_hierarchyview.h"
#include "app/project/vx_prjdoc.h"
#include "app/project/vx_prjwin.h"
#include "app_device/write_finish.h"
#include "program/program_fixture.h"
#include "project/isotrack.h"

namespace progtest {
namespace {

using PlaylistJob = ProgramTest;

TEST_F(PlaylistJob, NumberedPlaylistWrittenAndReadBackWithIsoinfo) {
  if (!kt_test::HaveTool("isoinfo")) QUILLORY_CANNOT_RUN() << "isoinfo is not installed";
  WriteAll(dir_ + "/music/Erstes Lied.mp3", Content(5000, 1));
  WriteAll(dir_ + "/music/alben/zweites.mp3", Content(7000, 2));
  WriteAll(dir_ + "/music/Liste.m3u", "#EXTM3U\r\nErstes Lied.mp3\r\nalben\\zweites.mp3\r\nfehlt.mp3\r\n");
  Recorders(OneRecorder("eject=same\n"));
  recordersSet_ = true;
  WriteSettings(false, false);
  Start({});
  TheSetup.SetPlaylistNumbering(true);

  services.QueueModal([](tk::Window& w) { dynamic_cast<DlgNew&>(w).GetControl(VXMainApp::kJobPlaylist)->Click(); });
  services.QueueText(dir_ + "/music/Liste.m3u");
  services.QueueText(dir_ + "/Kopie");  // the dialog's default extension follows
  app->DoMenuCommand(tk::cmd::kNew);
  ASSERT_EQ(Projects().size(), 1u);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Warning: 1 Dateien"), std::string::npos) << Errors()[0];
  const std::string copy = kt_test::ReadFileBytes(dir_ + "/Kopie.M3U");
  EXPECT_EQ(copy, "0001/ERSTESLI.MP3\r\n0002/ZWEITES.MP3\r\n");  // the playlist's line ends

  auto* prj = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  ASSERT_NE(prj, nullptr);
  EXPECT_TRUE(prj->NeedsSaving());
  static_cast<VXBaseWin*>(prj->GetWindows().front())->DoActivateWindow();
  services.QueueModal([](tk::Window& w) {
    auto& d = dynamic_cast<VXWriteDlg&>(w);
    if (d.GetControl(VXWriteDlg::kTestMode)->IsChecked()) d.DoCheckBox(VXWriteDlg::kTestMode);
    devtest::WriteAndClose(d);
  });
  app->DoMenuCommand(152);
  ASSERT_EQ(Errors().size(), 1u) << Errors().back();
  prj->SetSave(false);

  vrec::ExportResult exported;
  std::string error;
  ASSERT_TRUE(vrec::ExportDisc(dir_ + "/disc", dir_ + "/export", "disc", exported, error)) << error;
  ASSERT_EQ(exported.isoPaths.size(), 1u);
  const kt_test::ToolResult listing = kt_test::RunTool({"isoinfo", "-i", exported.isoPaths[0], "-f"});
  ASSERT_EQ(listing.exitCode, 0) << listing.out;
  std::set<std::string> onDisc;
  std::istringstream lines(listing.out);
  for (std::string l; std::getline(lines, l);) onDisc.insert(l);
  for (const char* path : {"/0001/ERSTESLI.MP3", "/0002/ZWEITES.MP3", "/ZZZ/ZZZ.MP3", "/KOPIE.M3U"})
    EXPECT_EQ(onDisc.count(path), 1u) << path << "\n" << listing.out;
  // The copy on the disc is the copy written, and names files on the disc.
  const kt_test::ToolResult back = kt_test::RunTool({"isoinfo", "-i", exported.isoPaths[0], "-x", "/KOPIE.M3U"});
  EXPECT_EQ(back.out, copy);
  std::istringstream entries(back.out);
  for (std::string l; std::getline(entries, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    EXPECT_EQ(onDisc.count("/" + l), 1u) << l;
  }
  // The silent file went on the disc as it ships.
  const kt_test::ToolResult silent = kt_test::RunTool({"isoinfo", "-i", exported.isoPaths[0], "-x", "/ZZZ/ZZZ.MP3"});
  EXPECT_TRUE(silent.out == kt_test::ReadFileBytes(std::string(QUILLORY_SOURCE_DIR) + "/resources/sounds/ZZZ.MP3"))
      << silent.out.size() << " bytes";
}

// Menu command 178 with the device window in front: a new project in the
// flat layout (Joliet names), its track carrying the settings' texts; a
// playlist without the extension M3U is refused first.
TEST_F(PlaylistJob, FlatPlaylistFromTheMenuWithTheDeviceWindowInFront) {
  WriteAll(dir_ + "/music/Erstes Lied.mp3", Content(5000, 1));
  WriteAll(dir_ + "/music/Liste.m3u", "Erstes Lied.mp3\n");
  WriteAll(dir_ + "/music/Liste.txt", "Erstes Lied.mp3\n");
  WriteSettings(false, false);
  Start({});
  TheSetup.SetPlaylistNumbering(false);
  TheSetup.SetCompany("Quillwerk");
  TheSetup.SetSystemName("LINUX");
  app->DoMenuCommand(143);
  ASSERT_NE(DeviceWindow(), nullptr);
  DeviceWindow()->DoActivateWindow();

  services.QueueText(dir_ + "/music/Liste.txt");
  app->DoMenuCommand(178);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Unkompatibles oder defektes Playlistformat.");
  EXPECT_TRUE(Projects().empty());

  // A playlist that names no file for the disc makes no project and no copy.
  WriteAll(dir_ + "/music/Leer.m3u", "#EXTM3U\nfehlt.mp3\n");
  services.QueueText(dir_ + "/music/Leer.m3u");
  services.QueueText(dir_ + "/Leer-Kopie.m3u");
  app->DoMenuCommand(178);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_NE(Errors()[1].find("nennt keine Datei, die auf die CD kommen kann"), std::string::npos) << Errors()[1];
  EXPECT_TRUE(Projects().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/Leer-Kopie.m3u"));

  services.QueueText(dir_ + "/music/Liste.m3u");
  services.QueueText(dir_ + "/Kopie.m3u");
  app->DoMenuCommand(178);
  EXPECT_EQ(Errors().size(), 2u) << Errors().back();
  ASSERT_EQ(Projects().size(), 1u);
  EXPECT_EQ(kt_test::ReadFileBytes(dir_ + "/Kopie.m3u"), "Erstes Lied.mp3\n");
  auto* prj = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  ASSERT_NE(prj, nullptr);
  auto* track = dynamic_cast<ISO_Track*>(prj->GetProject()->GetChild(0));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetNameMode(), kNameJoliet);
  EXPECT_EQ(track->GetText(ISO_Track::kDataPreparer), "Quillwerk");
  EXPECT_EQ(track->GetText(ISO_Track::kSystem), "LINUX");
  EXPECT_EQ(track->GetRoot()->GetChildCount(), 2);
  EXPECT_TRUE(prj->GetProject()->IsExpanded());
  prj->SetSave(false);
}

// Menu command 178 with a project in front: into its selected folder when
// there is one; without a selection that could take it, a new project.
TEST_F(PlaylistJob, MenuCommandGoesIntoTheProjectInFrontWhenItsSelectionTakesIt) {
  WriteAll(dir_ + "/music/a.mp3", Content(5000, 1));
  WriteAll(dir_ + "/music/Liste.m3u", "a.mp3\n");
  WriteSettings(false, false);
  Start({});
  TheSetup.SetPlaylistNumbering(false);
  ASSERT_TRUE(app->NewJob(VXMainApp::kJobDataProject));
  auto* prj = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  ASSERT_NE(prj, nullptr);
  prj->DoMenuCommand(VXHierarchyDoc::kCmdInsertIsoTrack);
  auto* track = dynamic_cast<ISO_Track*>(prj->GetProject()->GetChild(0));
  ASSERT_NE(track, nullptr);
  auto* window = dynamic_cast<VXPrjWin*>(prj->GetWindows().front());
  ASSERT_NE(window, nullptr);
  window->DoActivateWindow();

  window->GetView()->SetSelection(nullptr);
  services.QueueText(dir_ + "/music/Liste.m3u");
  services.QueueText(dir_ + "/neu.m3u");
  app->DoMenuCommand(178);
  EXPECT_EQ(Projects().size(), 2u) << "a new project";
  EXPECT_EQ(track->GetRoot()->GetChildCount(), 0);

  window->DoActivateWindow();
  window->GetView()->SetSelection(track->GetRoot());
  services.QueueText(dir_ + "/music/Liste.m3u");
  services.QueueText(dir_ + "/hinein.m3u");
  app->DoMenuCommand(178);
  EXPECT_EQ(Projects().size(), 2u);
  EXPECT_EQ(track->GetRoot()->GetChildCount(), 2) << "a.mp3 and the copy";
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  for (tk::Document* d : Projects()) d->SetSave(false);
}

}  // namespace
}  // namespace progtest
