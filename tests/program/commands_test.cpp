// The application's command table: every command it answers, chosen as the
// user chooses it (the menu bar on screen, its enabled state, the front
// window first), with each kind of window in front. Each cell starts from a
// program with only that window open and records what the command did.
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/frame/vx_drivewin.h"
#include "app/frame/vx_help.h"
#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_hierarchyview.h"
#include "app/frame/vx_setup.h"
#include "app/project/vx_prjdoc.h"
#include "app/project/vx_prjwin.h"
#include "lib/ui/kt_desktop.h"
#include "lib/ui/kt_statusbar.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_dialog.h"
#include "platform/tk/tk_keys.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"
#include "project/isotrack.h"
#include "project/node.h"
#include "tests/lib/write_dialog_stand_in.h"

namespace progtest {
namespace {

enum Kind { kNone, kTemplates, kDrives, kDevice, kProject, kFolder, kKinds };
const char* const kKindNames[kKinds] = {"none", "templates", "drives", "device", "project", "folder"};

// No command answers that it is missing from the program.
constexpr const char* kNotThere = "in dieser Version";

class CommandTableTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteAll(dir_ + "/source/readme.txt", "hello\n");
    WriteAll(dir_ + "/source/sub/data.bin", Content(100, 1));
    WriteSettings(false, false);
    Start({});
    services.SetCancelUnscripted(true);
  }

  // Only the task window, then the window of that kind in front.
  static std::string Trimmed(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }

  tk::Window* Only(Kind kind) {
    if (SetupDialog) SetupDialog->CloseNow();
    app->CloseAllDocuments();
    if (VXTempWin* t = GetTemplatesWindow()) t->Close();
    if (VXDriveWin* d = GetDrivesWindow()) d->Close();
    app->FlushClosed();
    EXPECT_EQ(app->GetFrontWindow(), nullptr) << kKindNames[kind];
    tk::Window* w = nullptr;
    switch (kind) {
      case kNone: break;
      case kTemplates: app->ShowTemplatesWindow(), w = GetTemplatesWindow(); break;
      case kDrives: app->ShowDrivesWindow(), w = GetDrivesWindow(); break;
      case kDevice: app->OpenDeviceDocument(), w = DeviceWindow(); break;
      case kProject: {
        app->NewDataProject();
        auto* doc = dynamic_cast<VXPrjDoc*>(Projects().back());
        doc->GetProject()->AddChild(new ISO_Track());
        doc->SetSave(false);
        w = doc->GetWindows().front();
        break;
      }
      case kFolder:
        app->OpenFileSystemDocument(dir_ + "/source");
        w = Projects().back()->GetWindows().front();
        break;
      default: break;
    }
    if (w) {
      static_cast<VXBaseWin*>(w)->DoActivateWindow();
      app->BringToFront(w);
    }
    app->RefreshMenus();
    EXPECT_EQ(app->GetFrontWindow(), w) << kKindNames[kind];
    services.ClearShown();
    writing_.written.clear();
    return w;
  }

  // The menu bar on screen.
  tk::MenuBar* Shown() const {
    tk::Window* front = app->GetFrontWindow();
    return front && front->GetMenuBar() ? front->GetMenuBar() : app->GetTaskWindow()->GetMenuBar();
  }

  std::set<tk::Window*> OpenWindows() const {
    std::set<tk::Window*> out;
    if (GetTemplatesWindow()) out.insert(GetTemplatesWindow());
    if (GetDrivesWindow()) out.insert(GetDrivesWindow());
    for (tk::Document* d : app->GetDocuments())
      for (tk::Window* w : d->GetWindows())
        if (w->IsOpen() && w != app->GetTaskWindow()) out.insert(w);
    return out;
  }

  // What a command did: new windows by title, modal runs, boxes and
  // programs, writes, the bars it switched, documents it closed.
  std::string Run(int command, int how) {
    const std::set<tk::Window*> before = OpenWindows();
    const size_t documents = app->GetDocuments().size();
    const size_t programs = services.GetStartedPrograms().size();
    const bool toolBar = app->IsToolBarVisible(), statusBar = app->IsStatusBarVisible();
    const bool setupBefore = SetupDialog != nullptr;
    switch (how) {
      case 1: app->GetToolBar()->PressButton(command); break;
      case 2: app->DoMenuCommand(command); break;
      case 3: app->DoCommand(command, nullptr); break;
      default: EXPECT_TRUE(app->SendMenuCommand(command)) << command << " refused: disabled"; break;
    }
    app->FlushClosed();
    std::vector<std::string> out;
    for (tk::Window* w : OpenWindows())
      if (!before.count(w)) out.push_back(w == DeviceWindow() ? "window:device" : "window:" + Trimmed(w->GetTitle()));
    if (SetupDialog && !setupBefore) out.push_back("window:" + Trimmed(SetupDialog->GetTitle()));
    for (const auto& s : services.GetShown()) {
      if (s.what == "program") continue;
      const bool withText = s.what == "info" || s.what == "error" || s.what == "modal" || s.what == "help";
      out.push_back(s.what + (withText ? ":" + Trimmed(s.text.substr(0, s.text.find('\n'))) : ""));
    }
    for (size_t i = programs; i < services.GetStartedPrograms().size(); ++i) {
      std::string argv;
      for (const std::string& a : services.GetStartedPrograms()[i]) argv += (argv.empty() ? "" : " ") + a;
      out.push_back("program:" + argv);
    }
    if (!writing_.written.empty()) out.push_back("write");
    if (app->IsToolBarVisible() != toolBar) out.push_back("toolbar");
    if (app->IsStatusBarVisible() != statusBar) out.push_back("statusbar");
    if (app->GetDocuments().size() < documents) out.push_back("closed");
    std::sort(out.begin(), out.end());
    std::string text;
    for (const std::string& s : out) text += (text.empty() ? "" : " ") + s;
    return text;
  }

  kt_test::WriteDialogStandIn writing_;
};

// Where a command is chosen from.
enum How { kMenu, kToolBar, kDirect, kDoCommand };

struct Row {
  Row(int command, How how, std::string does, std::map<int, std::string> doesWith = {}, int enabledWith = -1,
      bool partly = false)
      : command(command), how(how), does(std::move(does)), doesWith(std::move(doesWith)),
        enabledWith(enabledWith), partly(partly) {}
  int command;
  How how;
  // What it does with any window in front, unless a kind says otherwise.
  std::string does;
  std::map<int, std::string> doesWith;
  // The kinds of window in front with which its entry (or button) is
  // enabled; -1 for all.
  int enabledWith = -1;
  // Other work decides the rest of what it does: only the named outcome
  // is required, and it must not be the "not available" box.
  bool partly = false;
};

constexpr int Bit(Kind k) { return 1 << k; }

TEST_F(CommandTableTest, EveryCommandWithEveryKindOfWindowInFront) {
  const std::string device = "window:device";
  const std::string tmp = TheSetup.GetTempPath();
  const std::vector<Row> rows = {
      {tk::cmd::kNew, kMenu, "modal:Neues Projekt erstellen"},
      {tk::cmd::kNew, kDoCommand, "modal:Neues Projekt erstellen"},
      {tk::cmd::kOpen, kMenu, "open"},
      {171, kMenu, "modal:Session zurücklesen " + device, {{kDevice, "modal:Session zurücklesen"}}},
      // A playlist goes into the project in front, else it becomes a new
      // project (also with a folder in front: a folder takes nothing in).
      {178, kMenu, "open"},
      {175, kMenu, "save", {}, Bit(kProject)},
      {tk::cmd::kSave, kDirect, "", {{kProject, "save"}}},
      {tk::cmd::kSaveAs, kMenu, "save", {}, Bit(kProject)},
      {tk::cmd::kPrint, kMenu, "print", {}, Bit(kProject)},
      {152, kMenu, device + " write", {}, Bit(kProject)},
      {153, kMenu, "modal:CD fixieren " + device, {{kDevice, "modal:CD fixieren"}}},
      {161, kMenu, "window:Systemeinstellungen"},
      {165, kToolBar, "program:xdg-open " + tmp},
      {166, kMenu, "", {}, -1, true},
      {145, kMenu, "toolbar"},
      {146, kMenu, "statusbar"},
      {142, kMenu, "window:Vorlagen", {{kTemplates, ""}}},
      {144, kMenu, "window:Laufwerke", {{kDrives, ""}}},
      {143, kMenu, device, {{kDevice, ""}}},
      {tk::cmd::kHelpContents, kMenu, "help:Morvane Quillory - Übersicht"},
      {tk::cmd::kHelpWindow, kMenu, "help:Morvane Quillory - Übersicht",
       {{kTemplates, "help:Vorlagen"}, {kDrives, "help:Laufwerke"}, {kDevice, "help:Gerätefenster"},
        {kProject, "help:Projektfenster"}, {kFolder, "help:Verzeichnisbaum"}}},
      {172, kMenu, "modal:"},
      {tk::cmd::kAbout, kToolBar, "modal:"},
      {174, kDirect, "", {{kProject, "save"}}},
      {173, kDirect, "closed", {{kNone, ""}, {kTemplates, ""}, {kDrives, ""}}},
      {176, kDirect, "modal:CD-ROM Projekt erstellen"},
      {176, kDoCommand, "modal:CD-ROM Projekt erstellen"},
      // The copy job's own checks come first; it starts with the recorder.
      {177, kDirect, device, {{kDevice, ""}}, -1, true},
      {177, kDoCommand, device, {{kDevice, ""}}, -1, true},
  };
  for (int k = 0; k < kKinds; ++k) {
    const Kind kind = static_cast<Kind>(k);
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "command " << row.command << " with " << kKindNames[kind] << " in front");
      Only(kind);
      const bool enabled = row.how == kToolBar ? app->GetToolBar()->IsButtonEnabled(row.command)
                                               : !Shown()->Has(row.command) || Shown()->IsEnabled(row.command);
      EXPECT_EQ(enabled, row.enabledWith == -1 || (row.enabledWith & Bit(kind)) != 0);
      if (!enabled) continue;
      const std::string did = Run(row.command, row.how);
      auto with = row.doesWith.find(kind);
      const std::string expected = with != row.doesWith.end() ? with->second : row.does;
      EXPECT_EQ(did.find(kNotThere), std::string::npos) << did;
      if (row.partly) {
        std::istringstream tokens(expected);
        for (std::string t; tokens >> t;) EXPECT_NE(did.find(t), std::string::npos) << did;
      } else {
        EXPECT_EQ(did, expected);
      }
      if (row.command == 145 || row.command == 146) Run(row.command, row.how);  // back on
    }
  }
  // Ende is there in every case (its questions have their own test).
  for (int k = 0; k < kKinds; ++k) {
    Only(static_cast<Kind>(k));
    EXPECT_TRUE(Shown()->IsEnabled(tk::cmd::kQuit)) << kKindNames[k];
  }
}

TEST_F(CommandTableTest, APlaylistIsNeverInsertedIntoAFolderTree) {
  WriteAll(dir_ + "/music/song.mp3", Content(500, 2));
  WriteAll(dir_ + "/music/list.m3u", "song.mp3\n");
  tk::Window* folder = Only(kFolder);
  auto* doc = dynamic_cast<VXHierarchyDoc*>(folder->GetDocument());
  const size_t before = doc->GetRoot()->GetChildCount();
  // Its root chosen, as a user clicks it.
  auto* window = dynamic_cast<VXPrjWin*>(folder);
  ASSERT_NE(window, nullptr);
  window->GetView()->SetSelection(doc->GetRoot());
  // Whatever asks for a playlist gets this one, and a place for the
  // cleaned copy.
  services.QueueText(dir_ + "/music/list.m3u");
  services.QueueText(dir_ + "/music/clean.m3u");
  app->SendMenuCommand(178);
  EXPECT_FALSE(doc->NeedsSaving()) << "the folder document took the playlist in";
  EXPECT_EQ(doc->GetRoot()->GetChildCount(), before);
}

}  // namespace
}  // namespace progtest

namespace progtest {
namespace {

class DrivesWindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteSettings(false, false);
    Start({});
    for (const char* d : {"media/stick", "mnt/cd", "net/share", "fixed", "proc-like"})
      std::filesystem::create_directories(dir_ + "/" + d);
    WriteAll(dir_ + "/swapfile", "x");
    WriteAll(dir_ + "/fixed/readme.txt", "hello\n");
    std::filesystem::create_directories(dir_ + "/fixed/sub");
  }

  KT_MountEntry Mount(const std::string& rel, int kind) {
    KT_MountEntry e;
    e.mountPath = dir_ + "/" + rel;
    e.kind = kind;
    return e;
  }

  VXDriveWin* Make(const std::vector<KT_MountEntry>& drives) {
    auto* w = new VXDriveWin(app->GetTaskWindow()->GetDocument(), tk::Rect{130, 70, 250, 270}, drives);
    w->SetWindowId(kWinDrives);
    w->IWindow();
    return w;
  }

  std::vector<tk::Document*> Folders() const {
    std::vector<tk::Document*> out;
    for (tk::Document* d : app->GetDocuments())
      if (dynamic_cast<VXFileSystemDoc*>(d) && !d->IsClosed()) out.push_back(d);
    return out;
  }
};

TEST_F(DrivesWindowTest, OneIconPerDriveByKindInOrderWithoutGaps) {
  VXDriveWin* w = Make({Mount("fixed", 2), Mount("proc-like", 0), Mount("media/stick", 1), Mount("swapfile", 2),
                        Mount("mnt/cd", 3), Mount("net/share", 4), Mount("gone", 2)});
  struct Expected {
    const char* rel;
    int icon;
    float top;
  };
  // Kind 0, a mounted file and a mount point that is gone get no icon and
  // no place.
  const Expected expected[] = {{"fixed", 195, 20}, {"media/stick", 196, 80}, {"mnt/cd", 500, 140}, {"net/share", 199, 200}};
  ASSERT_EQ(w->GetIcons().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const VXDriveIcon* icon = w->GetIcons()[i];
    EXPECT_EQ(icon->GetDrive(), dir_ + "/" + expected[i].rel);
    EXPECT_EQ(icon->GetImage(), expected[i].icon);
    EXPECT_EQ(icon->GetFrame().top, expected[i].top);
    EXPECT_EQ(icon->GetCommand(), VXDriveIcon::kCommand);
    // The mount path is the name a screen reader says and the text shown.
    EXPECT_EQ(icon->GetWidget()->accessibleName().toStdString(), icon->GetDrive());
    EXPECT_EQ(icon->GetText(), icon->GetDrive());
  }
  EXPECT_EQ(w->GetScroller()->GetVirtualHeight(), 260);
  EXPECT_EQ(w->GetTitle(), "Laufwerke");
  EXPECT_EQ(GetDrivesWindow(), w);
  EXPECT_TRUE(w->Close());
  EXPECT_EQ(GetDrivesWindow(), nullptr);
}

TEST_F(DrivesWindowTest, DoubleClickOrEnterOpensTheDriveAsAFolder) {
  VXDriveWin* w = Make({Mount("media/stick", 1), Mount("fixed", 2)});
  ASSERT_EQ(w->GetIcons().size(), 2u);
  const tk::Rect scroller = w->GetScroller()->GetFrame();
  // Between the icons: nothing.
  w->DoMouseDouble(tk::Point{scroller.left + 66, scroller.top + 72}, false, false);
  EXPECT_TRUE(Folders().empty());
  // On the second icon's picture.
  w->DoMouseDouble(tk::Point{scroller.left + 66, scroller.top + 90}, false, false);
  ASSERT_EQ(Folders().size(), 1u);
  auto* doc = dynamic_cast<VXHierarchyDoc*>(Folders()[0]);
  ASSERT_NE(doc->GetRoot(), nullptr);
  EXPECT_EQ(doc->GetRoot()->GetRowText(), dir_ + "/fixed");
  ASSERT_EQ(doc->GetRoot()->GetChildCount(), 1u) << "the folder's subfolders";
  EXPECT_EQ(doc->GetRoot()->GetChildren().front()->GetName(), "sub");
  ASSERT_EQ(doc->GetWindows().size(), 1u) << "one tree window";
  EXPECT_EQ(doc->GetWindows().front()->GetTitle(), dir_ + "/fixed");

  // The keyboard: the first drive has the focus, Down moves on, Up and Home
  // go back, Enter opens.
  w->Raise();
  app->BringToFront(w);
  ASSERT_EQ(w->FocusedIcon(), w->GetIcons()[0]) << "the window's keyboard starts at the first drive";
  w->DoKey(tk::key::kDown, false, false);
  EXPECT_EQ(w->FocusedIcon(), w->GetIcons()[1]);
  w->DoKey(tk::key::kDown, false, false);
  EXPECT_EQ(w->FocusedIcon(), w->GetIcons()[1]) << "the last drive stays";
  w->DoKey(tk::key::kHome, false, false);
  EXPECT_EQ(w->FocusedIcon(), w->GetIcons()[0]);
  w->DoKey(tk::key::kEnter, false, false);
  ASSERT_EQ(Folders().size(), 2u);
  EXPECT_EQ(dynamic_cast<VXHierarchyDoc*>(Folders()[1])->GetRoot()->GetRowText(), dir_ + "/media/stick");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(DrivesWindowTest, ADriveThatIsGoneLeavesNoFolderBehind) {
  VXDriveWin* w = Make({Mount("fixed", 2)});
  ASSERT_EQ(w->GetIcons().size(), 1u);
  std::filesystem::remove_all(dir_ + "/fixed");  // unmounted meanwhile
  w->DoKey(tk::key::kEnter, false, false);
  app->FlushClosed();
  EXPECT_TRUE(Folders().empty());
  EXPECT_FALSE(Errors().empty()) << "the reason is said";
}

TEST_F(DrivesWindowTest, ThereIsOneDrivesWindowWithTheMountedFileSystems) {
  app->DoMenuCommand(144);
  VXDriveWin* w = GetDrivesWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetWindowId(), kWinDrives);
  EXPECT_EQ(w->GetMenuBarId(), res::menubar::kDrives);
  EXPECT_EQ(w->GetHelpTopic(), VXDriveWin::kHelpTopic);
  // The root file system is always there.
  std::vector<std::string> paths;
  for (const VXDriveIcon* icon : w->GetIcons()) paths.push_back(icon->GetDrive());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/"), paths.end());
  // Saving and the project's entries are off in it.
  tk::MenuBar* bar = w->GetMenuBar();
  app->RefreshMenus();
  for (int command : {175, int(tk::cmd::kSaveAs), int(tk::cmd::kPrint), 123, 124, 126})
    EXPECT_FALSE(bar->IsEnabled(command)) << command;
  EXPECT_TRUE(bar->IsEnabled(143));

  // Asked again, the one window comes to the front.
  app->ShowTemplatesWindow();
  EXPECT_EQ(app->GetFrontWindow(), GetTemplatesWindow());
  app->DoMenuCommand(144);
  EXPECT_EQ(GetDrivesWindow(), w) << "no second drives window";
  EXPECT_EQ(app->GetFrontWindow(), w);
}

}  // namespace
}  // namespace progtest
