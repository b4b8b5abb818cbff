// The settings record: section SETUP of the program INI, read back by an
// outside reader (python's configparser), missing and damaged keys, the
// template nodes; and the settings dialog with the recorders of the real
// ASPI library and the virtual recorder.
#include "tests/lib/cannot_run.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "app/frame/vx_help.h"
#include "app/frame/vx_setup.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_manager.h"
#include "frame_fixture.h"
#include "lib/kt_global.h"
#include "project/autorun.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"

using namespace frametest;

namespace {

// SETUP as python's configparser reads the file: key -> value.
std::map<std::string, std::string> ReadWithConfigParser(const std::string& home, const std::string& ini) {
  const std::string script = home + "/read_ini.py";
  // By default configparser turns keys into lower case and treats percent signs as references.
  // Both are switched off so that the values arrive as they stand in the file.
  kt_test::WriteFileBytes(script,
            "import configparser, sys\n"
            "c = configparser.ConfigParser(interpolation=None)\n"
            "c.optionxform = str\n"
            "c.read(sys.argv[1], encoding='utf-8')\n"
            "for k, v in c.items('SETUP'):\n"
            "    sys.stdout.write(k + '=' + v + '\\n')\n");
  std::map<std::string, std::string> values;
  const kt_test::ToolResult run = kt_test::RunTool({"python3", script, ini});
  // EXPECT and not ASSERT, since ASSERT can only be used in functions that return nothing. After a
  // failure the map is simply empty or incomplete.
  EXPECT_EQ(run.exitCode, 0) << "python3 could not read " << ini;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Split at the first equals sign, so that a value may contain further ones.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

class SetupTest : public ::testing::Test {
 protected:
  // A new folder for each test, so no INI exists until the test writes one. No application object
  // is needed for the record itself.
  PrivateHome home;
};

TEST_F(SetupTest, FreshStartWithoutIniTurnsEverythingOnAndWritesMinusOneBack) {
  // TheSetup outlives the single test, so values from an earlier one may still be in it. Loading
  // without an INI sets each field back to its default: switches on, numbers -1, texts empty.
  TheSetup.Load();
  EXPECT_TRUE(TheSetup.GetProjectOnStartup());
  EXPECT_TRUE(TheSetup.GetDeviceOnStartup());
  EXPECT_TRUE(TheSetup.GetTipsOnStartup());
  EXPECT_TRUE(TheSetup.GetPlaylistNumbering());
  EXPECT_EQ(TheSetup.GetHostAdapter(), -1);
  EXPECT_EQ(TheSetup.GetTarget(), -1);
  EXPECT_EQ(TheSetup.GetDiskSize(), -1);
  EXPECT_EQ(TheSetup.GetLastTip(), -1);
  EXPECT_EQ(TheSetup.GetCompany(), "");
  EXPECT_EQ(TheSetup.GetSystemName(), "");
  EXPECT_EQ(TheSetup.GetTempPath(), VXSetup::SystemTempFolder());
  // Loading also passes the temp folder on to the autorun node, which keeps its own copy of the
  // setting or reads it from here.
  EXPECT_EQ(Node_Autorun::GetTempFolder(), TheSetup.GetTempPath());

  ASSERT_TRUE(TheSetup.Save());
  // The program INI lives in the settings folder ($QUILLORY_HOME here).
  EXPECT_EQ(IniPath().rfind(home.Path() + "/", 0), 0u) << IniPath();
  EXPECT_TRUE(std::filesystem::exists(IniPath()));
  auto v = ReadWithConfigParser(home.Path(), IniPath());
  const std::map<std::string, std::string> expected = {
      {"TEMPPATH", VXSetup::SystemTempFolder()}, {"COMPANY", ""}, {"SYSTEMNAME", ""},
      {"PROJECTONSTARTUP", "1"}, {"DEVICEONSTARTUP", "1"}, {"HOST", "-1"}, {"TID", "-1"},
      {"DISKSIZE", "-1"}, {"TIPSONSTARTUP", "1"}, {"LASTTIP", "-1"}, {"RA3REDERUDURIDEVU", "1"}};
  // Comparing whole maps also catches keys that are missing or that should not be there. The
  // unknown numbers are written out as -1 and not left away.
  EXPECT_EQ(v, expected);
  // Written in the record's order.
  const std::string text = kt_test::ReadFileBytes(IniPath());
  // The map sorts its keys, so the order can only be checked in the raw text.
  EXPECT_LT(text.find("TEMPPATH="), text.find("COMPANY="));
  EXPECT_LT(text.find("DISKSIZE="), text.find("TIPSONSTARTUP="));
  EXPECT_LT(text.find("LASTTIP="), text.find("RA3REDERUDURIDEVU="));
}

TEST_F(SetupTest, SavedSettingsComeBackThroughConfigParserAndLoad) {
  TheSetup.Load();
  const std::string temp = home.Path() + "/Bilder und Images";
  mkdir(temp.c_str(), 0700);
  TheSetup.SetTempPath(temp);
  // A line break inside the value would start a new line in the INI and damage the record, which
  // is why this name contains one.
  TheSetup.SetCompany("Müller & Söhne\nGmbH");
  TheSetup.SetSystemName("Brennplatz 2");
  TheSetup.SetProjectOnStartup(false);
  TheSetup.SetDeviceOnStartup(true);
  TheSetup.SetPlaylistNumbering(false);
  TheSetup.SetHostAdapter(2);
  TheSetup.SetTarget(5);
  // More than 16 bits can hold, so the disk size needs a wider field than the host adapter.
  TheSetup.SetDiskSize(333000);
  TheSetup.SetTipsOnStartup(false);
  TheSetup.SetLastTip(12);
  ASSERT_TRUE(TheSetup.Save());

  auto v = ReadWithConfigParser(home.Path(), IniPath());
  EXPECT_EQ(v["TEMPPATH"], temp);
  EXPECT_EQ(v["COMPANY"], "Müller & Söhne#GmbH");  // line breaks are stored as "#"
  EXPECT_EQ(v["SYSTEMNAME"], "Brennplatz 2");
  EXPECT_EQ(v["PROJECTONSTARTUP"], "0");
  EXPECT_EQ(v["DEVICEONSTARTUP"], "1");
  EXPECT_EQ(v["RA3REDERUDURIDEVU"], "0");
  EXPECT_EQ(v["HOST"], "2");
  EXPECT_EQ(v["TID"], "5");
  EXPECT_EQ(v["DISKSIZE"], "333000");
  EXPECT_EQ(v["TIPSONSTARTUP"], "0");
  EXPECT_EQ(v["LASTTIP"], "12");

  // Everything changed in memory comes back from the file.
  TheSetup.SetProjectOnStartup(true);
  TheSetup.SetHostAdapter(-1);
  TheSetup.SetTempPath("/");
  // The three values set just before differ from the file, so they can only be right again if Load
  // really replaces them.
  TheSetup.Load();
  EXPECT_EQ(TheSetup.GetTempPath(), temp);
  // The replacement is one-way: the "#" is not turned back into a line break when the file is
  // read.
  EXPECT_EQ(TheSetup.GetCompany(), "Müller & Söhne#GmbH");
  EXPECT_FALSE(TheSetup.GetProjectOnStartup());
  EXPECT_TRUE(TheSetup.GetDeviceOnStartup());
  EXPECT_FALSE(TheSetup.GetPlaylistNumbering());
  EXPECT_FALSE(TheSetup.GetTipsOnStartup());
  EXPECT_EQ(TheSetup.GetHostAdapter(), 2);
  EXPECT_EQ(TheSetup.GetTarget(), 5);
  EXPECT_EQ(TheSetup.GetDiskSize(), 333000);
  EXPECT_EQ(TheSetup.GetLastTip(), 12);
}

TEST_F(SetupTest, KeysAsStoredByHandOrByOtherVersions) {
  struct Case {
    const char* line;
    bool device;
    int16_t host;
    int32_t diskSize;
  };
  // Each line stands alone in the INI, so the other fields show their defaults. Any number but 0
  // switches on, -7 included. HOST is held in 16 bits: 70000 cut down would become 4464, a
  // believable but wrong adapter, so it loads as -1. DISKSIZE is limited to the largest 32-bit
  // value instead.
  const Case cases[] = {
      {"DEVICEONSTARTUP=0", false, -1, -1},
      {"DEVICEONSTARTUP=2", true, -1, -1},
      {"DEVICEONSTARTUP=-7", true, -1, -1},
      {"DEVICEONSTARTUP=", true, -1, -1},          // empty reads as missing: on
      {"DEVICEONSTARTUP=abc", false, -1, -1},      // no digits read as 0
      {"HOST=3", true, 3, -1},
      {"HOST=70000", true, -1, -1},                // does not fit the field: unknown
      {"HOST=-40000", true, -1, -1},
      {"DISKSIZE=360000", true, -1, 360000},
      {"DISKSIZE=99999999999999", true, -1, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    kt_test::WriteFileBytes(IniPath(), std::string("[SETUP]\n") + c.line + "\n");
    TheSetup.Load();
    EXPECT_EQ(TheSetup.GetDeviceOnStartup(), c.device);
    EXPECT_EQ(TheSetup.GetHostAdapter(), c.host);
    EXPECT_EQ(TheSetup.GetDiskSize(), c.diskSize);
    // A key that is absent loads as on, whatever the case before has left in the record.
    EXPECT_TRUE(TheSetup.GetProjectOnStartup());
  }
}

TEST_F(SetupTest, DamagedIniLoadsWhatItCanAndSavingKeepsTheRest) {
  // The COMPANY line stands before [SETUP] and under a header without its closing bracket, so it
  // does not belong to the section.
  std::string junk = "\x01\x02\xff\xfe garbage without section\n[kaputt\nCOMPANY=Halbe Zeile\n";
  // A single line of 200000 characters would be cut or split by a reader with a fixed line buffer.
  junk += std::string(200000, 'x') + "\n";
  // The name ends in bytes that are not valid UTF-8 and must come back unchanged. "=nur Wert" has
  // no key and "HOST 4" no equals sign, so the host adapter stays unknown.
  junk += "[SETUP]\nTEMPPATH=/tmp\nSYSTEMNAME=Platz\x80\x81\n=nur Wert\nHOST 4\n";
  junk += "[DLG0010206]\nLEFT=120\nTOP=80\n";
  kt_test::WriteFileBytes(IniPath(), junk);
  TheSetup.Load();
  EXPECT_EQ(TheSetup.GetTempPath(), "/tmp");
  EXPECT_EQ(TheSetup.GetSystemName(), "Platz\x80\x81");
  EXPECT_EQ(TheSetup.GetHostAdapter(), -1);
  ASSERT_TRUE(TheSetup.Save());
  const std::string text = kt_test::ReadFileBytes(IniPath());
  // Saving changes the SETUP keys only. The unreadable lines, the long line and another dialog's
  // place must survive in the file.
  EXPECT_NE(text.find("garbage without section"), std::string::npos);
  EXPECT_NE(text.find(std::string(200000, 'x')), std::string::npos);
  EXPECT_NE(text.find("[DLG0010206]\nLEFT=120\nTOP=80"), std::string::npos);
  KT_Profile ini;
  EXPECT_EQ(ini.ReadInt("DLG0010206", "LEFT"), 120);
  EXPECT_EQ(ini.ReadInt("SETUP", "HOST"), -1);
}

TEST_F(SetupTest, TemplatesCarryTheirNamesAndTheSettingsTexts) {
  FileNode* dir = TheSetup.GetDirectoryTemplate();
  ASSERT_NE(dir, nullptr);
  EXPECT_TRUE(dir->IsDirectory());
  EXPECT_EQ(dir->GetName(), "Verzeichnis");
  EXPECT_EQ(dir->GetChildCount(), 0);

  ISO_Track* iso = TheSetup.GetIsoTrackTemplate();
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(iso->GetName(), "ISO-Track");
  ASSERT_NE(iso->GetRoot(), nullptr);
  EXPECT_EQ(iso->GetRoot()->GetName(), "Root");
  EXPECT_TRUE(iso->GetRoot()->IsDirectory());
  EXPECT_EQ(iso->GetText(ISO_Track::kDataPreparer), "Quillmark");

  EXPECT_EQ(TheSetup.GetAudioTrackTemplate()->GetName(), "Audio-Track");
  EXPECT_EQ(TheSetup.GetImageTrackTemplate()->GetFileName(), "Image");

  kt_test::WriteFileBytes(IniPath(), "[SETUP]\nCOMPANY=Quill GmbH\nSYSTEMNAME=Platz 7\n");
  TheSetup.Load();
  // The pointer was fetched before Load. Seeing the new texts through it shows that the template
  // is updated in place, so callers may hold on to it.
  EXPECT_EQ(iso->GetText(ISO_Track::kPublisher), "Quill GmbH");
  EXPECT_EQ(iso->GetText(ISO_Track::kCopyrightFile), "Platz 7");
  TheSetup.SetCompany("Neu");
  TheSetup.Save();
  // After Save the template carries the changed company, with no further Load in between.
  EXPECT_EQ(iso->GetText(ISO_Track::kPublisher), "Neu");

  // A copy of the template is a new ISO track with the same texts.
  std::unique_ptr<Node> copy(iso->Clone());
  // Clone returns a plain Node, so the cast checks that the copy is still a whole ISO track.
  auto* isoCopy = dynamic_cast<ISO_Track*>(copy.get());
  ASSERT_NE(isoCopy, nullptr);
  EXPECT_EQ(isoCopy->GetText(ISO_Track::kPublisher), "Neu");
  ASSERT_NE(isoCopy->GetRoot(), nullptr);
  // The copy needs a root of its own: with a shared one, files added to the copied track would
  // turn up in the template as well.
  EXPECT_NE(isoCopy->GetRoot(), iso->GetRoot());
}

// ---------------------------------------------------------------------------
// The settings dialog.

class SetupDialogTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Comes after the base class, when the application exists. The private home is still empty
    // then, so the dialog tests start from the defaults.
    TheSetup.Load();
  }
  void TearDown() override {
    // SetupDialog points to the open settings dialog or is null. A dialog left open by the test is
    // closed here while the application still lives; the pointer is cleared by the time events
    // have been processed.
    if (SetupDialog) SetupDialog->CloseNow();
    tk::testing::ProcessEvents();
    EXPECT_EQ(SetupDialog, nullptr);
    FrameTest::TearDown();
    // Undoes UseEntryPoints(nullptr, nullptr) of tests that ran without ASPI, because that choice
    // outlives the fixture.
    AspiCmd::UseLibrary();
  }
  static bool LibraryBuilt() {
    // Tells only whether the file can be read. Whether it also loads is found out when the manager
    // is requested.
    return access((KT_Global::GetProgramDir() + QUILLORY_ASPI_LIBRARY).c_str(), R_OK) == 0;
  }
};

TEST_F(SetupDialogTest, ListsTheVirtualRecorderAndPreselectsTheStoredOne) {
  if (!LibraryBuilt()) QUILLORY_CANNOT_RUN() << QUILLORY_ASPI_LIBRARY << " is not built";
  AspiCmd::UseLibrary();
  ScsiManager* manager = app->GetScsiManager();
  ASSERT_NE(manager, nullptr) << AspiCmd::GetErrorText();
  // The virtual adapter comes last; its first target holds the default
  // recorder.
  const int16_t virtualAdapter = static_cast<int16_t>(manager->GetHostAdapterCount() - 1);
  TheSetup.SetHostAdapter(virtualAdapter);
  TheSetup.SetTarget(0);
  TheSetup.SetTempPath(home.Path());
  TheSetup.SetCompany("Quill GmbH");

  // The constructor opens the dialog and enters it in SetupDialog. The tests never delete it
  // themselves.
  auto* dlg = new VXSetupDlg();
  EXPECT_EQ(SetupDialog, dlg);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  tk::Control* list = dlg->GetControl(VXSetupDlg::kRecorderList);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(dlg->GetRecorderCount(), 1);
  // List rows and the dialog's own recorder table run in parallel: row i belongs to
  // GetListedHostAdapter(i) and GetListedTarget(i).
  ASSERT_EQ(list->CountItems(), dlg->GetRecorderCount());
  const std::string expected = "HOST" + std::to_string(virtualAdapter) + " ID0 MITSUMI CR-2801TE";
  const int selected = list->GetSelectedItem();
  ASSERT_GE(selected, 0);
  EXPECT_EQ(list->GetItem(selected).substr(0, expected.size()), expected);
  // The 17 characters of the visible name are taken off and the full 24 put back, since the name
  // is padded with blanks. With a one-digit adapter that is 27 - 17 + 24 = 34.
  EXPECT_EQ(list->GetItem(selected).size(), expected.size() - 17 + 24);  // "HOSTn ID0 " + 24 characters
  EXPECT_EQ(dlg->GetListedHostAdapter(selected), virtualAdapter);
  EXPECT_EQ(dlg->GetListedTarget(selected), 0);
  // Adapter order: entries never go back to an earlier adapter.
  for (int i = 1; i < dlg->GetRecorderCount(); ++i)
    EXPECT_LE(dlg->GetListedHostAdapter(i - 1), dlg->GetListedHostAdapter(i));

  EXPECT_EQ(dlg->GetControl(VXSetupDlg::kTempPath)->GetText(), home.Path());
  EXPECT_EQ(dlg->GetControl(VXSetupDlg::kCompany)->GetText(), "Quill GmbH");
  EXPECT_TRUE(dlg->GetControl(VXSetupDlg::kProjectOnStartup)->IsChecked());
  ASSERT_TRUE(tk::testing::SaveScreenshot(dlg, "settings_dialog"));

  // Without a match the first entry is chosen.
  TheSetup.SetTarget(99);
  // Filling again must empty the list first, otherwise the count below would have doubled.
  dlg->FillRecorderList();
  EXPECT_EQ(list->GetSelectedItem(), 0);
  EXPECT_EQ(list->CountItems(), dlg->GetRecorderCount());

  dlg->GetControl(VXSetupDlg::kClose)->Click();
  tk::testing::ProcessEvents();
  EXPECT_EQ(SetupDialog, nullptr);
}

TEST_F(SetupDialogTest, OkStoresTheSelectedRecorder) {
  if (!LibraryBuilt()) QUILLORY_CANNOT_RUN() << QUILLORY_ASPI_LIBRARY << " is not built";
  AspiCmd::UseLibrary();
  // OK checks this path before storing anything, so it has to be an existing folder for the test
  // to get as far as the recorder.
  TheSetup.SetTempPath(home.Path());
  auto* dlg = new VXSetupDlg();
  ASSERT_GE(dlg->GetRecorderCount(), 1);
  // Where several recorders are listed, the last differs from the first, which is preselected when
  // nothing matches. So the stored values must come from the selection.
  const int last = dlg->GetRecorderCount() - 1;
  dlg->GetControl(VXSetupDlg::kRecorderList)->SelectItem(last);
  dlg->GetControl(VXSetupDlg::kOk)->Click();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  // The dialog is closed by now but may still be asked, because its events are processed further
  // down.
  EXPECT_EQ(TheSetup.GetHostAdapter(), dlg->GetListedHostAdapter(last));
  EXPECT_EQ(TheSetup.GetTarget(), dlg->GetListedTarget(last));
  KT_Profile ini;
  EXPECT_EQ(ini.ReadInt("SETUP", "HOST"), dlg->GetListedHostAdapter(last));
  EXPECT_EQ(ini.ReadInt("SETUP", "TID"), dlg->GetListedTarget(last));
  tk::testing::ProcessEvents();
  EXPECT_EQ(SetupDialog, nullptr);
}

TEST_F(SetupDialogTest, OkChecksTheTempPathBeforeStoringAnything) {
  AspiCmd::UseEntryPoints(nullptr, nullptr);  // no ASPI: no recorders
  TheSetup.SetTempPath(home.Path());
  TheSetup.SetHostAdapter(1);
  TheSetup.SetTarget(2);
  auto* dlg = new VXSetupDlg();
  EXPECT_EQ(dlg->GetRecorderCount(), 0);
  EXPECT_EQ(dlg->GetControl(VXSetupDlg::kRecorderList)->CountItems(), 0);
  // Only the library's own message that it is missing.
  EXPECT_EQ(Errors().size(), 1u);
  // Cleared before each click, so that Errors() holds the messages of that click and no earlier
  // ones.
  services.ClearShown();
  tk::Control* path = dlg->GetControl(VXSetupDlg::kTempPath);

  path->SetText("");
  dlg->GetControl(VXSetupDlg::kOk)->Click();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Es wurde kein Pfad für die ISO-Daten eingegeben!"});
  EXPECT_EQ(SetupDialog, dlg);

  const std::string file = home.Path() + "/eine Datei.txt";
  kt_test::WriteFileBytes(file, "x");
  // The path exists but is a file, which must be refused like a missing folder.
  path->SetText(file);
  services.ClearShown();
  dlg->GetControl(VXSetupDlg::kOk)->Click();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Der Pfad '" + file + "' für die ISO-Daten ist ungültig!"});
  // The trailing slash is taken off before the check, so the message names the path without it.
  path->SetText(home.Path() + "/fehlt/");
  services.ClearShown();
  dlg->GetControl(VXSetupDlg::kOk)->Click();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Der Pfad '" + home.Path() + "/fehlt' für die ISO-Daten ist ungültig!"});
  EXPECT_EQ(SetupDialog, dlg);
  // A refused OK leaves the record in memory as it was, just like the file.
  EXPECT_EQ(TheSetup.GetTempPath(), home.Path());
  EXPECT_FALSE(std::filesystem::exists(IniPath())) << "nothing saved yet";

  const std::string folder = home.Path() + "/images";
  mkdir(folder.c_str(), 0700);
  // Again with a slash at the end: both the record and the INI must receive the path without it.
  path->SetText(folder + "/");
  dlg->GetControl(VXSetupDlg::kCompany)->SetText("Quill GmbH");
  dlg->GetControl(VXSetupDlg::kSystemName)->SetText("Platz 7");
  dlg->GetControl(VXSetupDlg::kDeviceOnStartup)->Click();     // on -> off
  dlg->GetControl(VXSetupDlg::kPlaylistNumbering)->Click();   // on -> off
  EXPECT_FALSE(dlg->GetControl(VXSetupDlg::kDeviceOnStartup)->IsChecked());
  services.ClearShown();
  dlg->GetControl(VXSetupDlg::kOk)->Click();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(TheSetup.GetTempPath(), folder);
  EXPECT_EQ(TheSetup.GetCompany(), "Quill GmbH");
  EXPECT_EQ(TheSetup.GetSystemName(), "Platz 7");
  EXPECT_TRUE(TheSetup.GetProjectOnStartup());
  EXPECT_FALSE(TheSetup.GetDeviceOnStartup());
  EXPECT_FALSE(TheSetup.GetPlaylistNumbering());
  // With an empty list there is no selection to store. Writing -1 here would lose the user's
  // recorder each time the settings are saved without ASPI.
  EXPECT_EQ(TheSetup.GetHostAdapter(), 1) << "no recorder listed: the stored one stays";
  EXPECT_EQ(TheSetup.GetTarget(), 2);
  EXPECT_EQ(TheSetup.GetIsoTrackTemplate()->GetText(ISO_Track::kPublisher), "Quill GmbH");
  KT_Profile ini;
  EXPECT_EQ(std::string(ini.ReadString("SETUP", "TEMPPATH")), folder);
  EXPECT_EQ(ini.ReadInt("SETUP", "DEVICEONSTARTUP"), 0);
  tk::testing::ProcessEvents();
  EXPECT_EQ(SetupDialog, nullptr);
}

TEST_F(SetupDialogTest, BrowseStartsInTheStoredPathAndTakesTheChosenFolder) {
  AspiCmd::UseEntryPoints(nullptr, nullptr);
  TheSetup.SetTempPath(home.Path());
  auto* dlg = new VXSetupDlg();
  services.ClearShown();
  dlg->GetControl(VXSetupDlg::kTempPath)->SetText("/anderswo");
  // The folder is picked through a save box, and the queued text is the file name it returns. Only
  // the folder part reaches the field: /var/lib.
  services.QueueText("/var/lib/Projekt Verzeichnis wählen.VXP");
  dlg->GetControl(VXSetupDlg::kBrowse)->Click();
  EXPECT_EQ(dlg->GetControl(VXSetupDlg::kTempPath)->GetText(), "/var/lib");
  // A cancelled box leaves the field as it was.
  services.QueueCancel();
  dlg->GetControl(VXSetupDlg::kBrowse)->Click();
  EXPECT_EQ(dlg->GetControl(VXSetupDlg::kTempPath)->GetText(), "/var/lib");
  // A file directly in the root folder: cutting the name off at the last slash would leave
  // nothing, but the field must show "/".
  services.QueueText("/x.VXP");
  dlg->GetControl(VXSetupDlg::kBrowse)->Click();
  EXPECT_EQ(dlg->GetControl(VXSetupDlg::kTempPath)->GetText(), "/");
  const auto saves = services.ShownTexts("save");
  ASSERT_FALSE(saves.empty());
  EXPECT_NE(saves[0].find("Projekt Verzeichnis wählen"), std::string::npos);
  EXPECT_TRUE(Errors().empty()) << Errors().front();

  // The dialog starts in the stored path, not in what the field shows.
  TheSetup.SetTempPath(home.Path() + "/weg");
  dlg->GetControl(VXSetupDlg::kTempPath)->SetText(home.Path());
  // No answer is queued for this click. The stored folder does not exist, so it ends in an error
  // and the field keeps its text.
  dlg->GetControl(VXSetupDlg::kBrowse)->Click();
  EXPECT_EQ(Errors(), std::vector<std::string>{"'" + home.Path() + "/weg' ist kein Verzeichnis"});
  EXPECT_EQ(dlg->GetControl(VXSetupDlg::kTempPath)->GetText(), home.Path());
}

TEST_F(SetupDialogTest, EscapeClosesAndASecondDialogCanFollow) {
  AspiCmd::UseEntryPoints(nullptr, nullptr);
  auto* dlg = new VXSetupDlg();
  tk::testing::SendKey(*dlg, tk::key::kEscape);
  // The pointer is checked after the events have run, and only then is the next dialog opened.
  // That one is left for TearDown to close.
  tk::testing::ProcessEvents();
  EXPECT_EQ(SetupDialog, nullptr);
  auto* again = new VXSetupDlg();
  EXPECT_EQ(SetupDialog, again);
}

}  // namespace

namespace {

TEST_F(SetupDialogTest, AnIncompleteLayoutIsReportedAndOkJustCloses) {
  AspiCmd::UseEntryPoints(nullptr, nullptr);
  // This layout has only the closing button and takes the place of the real one by using the same
  // resource id. The dialog therefore misses its list, its fields and its OK button.
  tk::DialogDef bare;
  bare.id = VXSetupDlg::kResourceId;
  bare.rect = tk::Rect{0, 0, 200, 80};
  bare.title = "Systemeinstellungen";
  bare.controls = {{tk::ControlKind::PushButton, VXSetupDlg::kClose, tk::Rect{10, 40, 110, 68}, "Schließen", 0, 0}};
  tk::RegisterDialogResource(bare);
  const std::string ini = IniPath();
  auto* dlg = new VXSetupDlg();
  res::RegisterDialogs();  // the real layout again for the other tests
  EXPECT_NE(std::find(Errors().begin(), Errors().end(), "Fehler beim Erzeugen des Dialoges"), Errors().end());
  EXPECT_EQ(SetupDialog, dlg);
  // Called directly, since the bare layout has no OK button to click. Without its fields the
  // dialog must not store empty values over the settings, so OK does no more than close.
  dlg->DoButton(VXSetupDlg::kOk);
  EXPECT_FALSE(dlg->IsOpen());
  EXPECT_FALSE(std::filesystem::exists(ini)) << "nothing stored";
  tk::testing::ProcessEvents();
  EXPECT_EQ(SetupDialog, nullptr);
}

TEST_F(SetupDialogTest, HelpShowsTheSettingsTopic) {
  AspiCmd::UseEntryPoints(nullptr, nullptr);
  // Set before the dialog is created, because its topic is associated with the window only when
  // there is a help file.
  app->SetHelpHandle(VXHelpFile::FromText("@topic 10208 text Systemeinstellungen\nHier stellen Sie ein.\n"));
  auto* dlg = new VXSetupDlg();
  EXPECT_EQ(VXApp::GetHelpTopic(dlg), VXSetupDlg::kHelpTopic);
  dlg->GetControl(VXSetupDlg::kHelp)->Click();
  tk::testing::SendKey(*dlg, tk::key::kF1);
  // One text from the help button and one from F1.
  EXPECT_EQ(services.ShownTexts("help").size(), 2u);
  EXPECT_EQ(services.ShownTexts("help").front(), "Systemeinstellungen\nHier stellen Sie ein.");
  EXPECT_TRUE(dlg->IsOpen());
}

}  // namespace

namespace {

TEST_F(SetupDialogTest, TheRootFolderIsAcceptedAsTempPath) {
  AspiCmd::UseEntryPoints(nullptr, nullptr);
  auto* dlg = new VXSetupDlg();
  services.ClearShown();
  // The root is nothing but a trailing slash. If it were taken off here too, the path would be
  // empty and be refused as not entered.
  dlg->GetControl(VXSetupDlg::kTempPath)->SetText("/");
  dlg->GetControl(VXSetupDlg::kOk)->Click();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(TheSetup.GetTempPath(), "/");
}

}  // namespace
