// The application: start-up order, the command-line jobs, help, the message
// hook, menu commands and shut-down.
#include <QApplication>
#include <QFontMetrics>
#include <QMdiArea>

#include <sys/stat.h>
#include <unistd.h>

#include "app/frame/dlg_base.h"
#include "app/frame/vx_drivewin.h"
#include "app/frame/vx_help.h"
#include "app/project/vx_prjdoc.h"
#include "lib/ui/kt_desktop.h"
#include "lib/ui/kt_statusbar.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "tests/lib/write_dialog_stand_in.h"

namespace progtest {
namespace {

// Runs the whole application against prepared settings, recorder files and a small source folder,
// then checks what the user would see. A test usually writes its settings first, starts the
// program with job arguments, and reads the boxes from services, the open documents from
// Projects() and the splash count from splashShown_. Writes land in writing_ instead of reaching a
// recorder. Questions and modal dialogs are answered from queues, so an answer has to be queued
// before the command that asks. Several settings are process-wide and outlive app, which is why
// tests put them back and loops clear their counters between starts.
class AppTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The folder has two entries at its top level, readme.txt and sub. The folder jobs below count
    // on exactly these when they expect two children under the track's root.
    folder_ = dir_ + "/source";
    WriteAll(folder_ + "/readme.txt", "hello\n");
    WriteAll(folder_ + "/sub/data.bin", Content(3000, 1));
  }

  // Gives nullptr for a document of another type, a project without children, or a first child
  // that is not an ISO track. Only the first child is looked at.
  static ISO_Track* DataTrack(tk::Document* d) {
    auto* doc = dynamic_cast<VXPrjDoc*>(d);
    if (!doc || !doc->GetProject() || doc->GetProject()->GetChildCount() == 0) return nullptr;
    return dynamic_cast<ISO_Track*>(doc->GetProject()->GetChildren().front());
  }

  std::string folder_;
  kt_test::WriteDialogStandIn writing_;
  // Both references bind into writing_ and so have to be declared after it, because members are
  // initialised in declaration order. Being references, they show each new write without being
  // refreshed.
  const std::vector<VXPrjDoc*>& writes_ = writing_.written;
  const int& writeMultisession_ = writing_.multisession;
};

TEST_F(AppTest, StartUpBuildsBarsHelpAndTemplatesThenShowsSplashProjectAndDevice) {
  // The first flag asks for a new project at the start, the second for the recorder's device
  // document. With both set, one project and a device window are expected below.
  WriteSettings(true, true);
  Start({});
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(splashShown_, 1);

  tk::ToolBar* bar = app->GetToolBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(app->IsToolBarVisible());
  for (int command : {32001, 32002, 171, 178, 175, 32008, 144, 143, 152, 153, 165, 166, 32010})
    EXPECT_TRUE(bar->HasButton(command)) << command;
  ASSERT_NE(KT_StatusBar::GetStatusBar(), nullptr);
  EXPECT_TRUE(app->IsStatusBarVisible());
  EXPECT_NE(KT_Desktop::Get(), nullptr);

  // The help file beside the program, with the task window's topic.
  ASSERT_NE(app->GetHelpHandle(), nullptr);
  EXPECT_EQ(VXApp::GetHelpTopic(app->GetTaskWindow()), 32006);
  EXPECT_EQ(VXMainApp::GetMenuHelpTopic(VXMainApp::kHelpMenuTag), 10056) << "the last of the seven menu topics";

  ASSERT_NE(GetTemplatesWindow(), nullptr);
  // Its first size shows the whole title, not "Vor…".
  const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
  EXPECT_GE(GetTemplatesWindow()->GetOuterFrame().Width(), titleFont.horizontalAdvance("Vorlagen") + 90);
  ASSERT_EQ(Projects().size(), 1u);
  EXPECT_NE(DeviceWindow(), nullptr);

  // The menus: save, write and print follow the active project window.
  tk::MenuBar* menus = app->GetTaskWindow()->GetMenuBar();
  // Enabled and checked states are worked out here, so this has to run before they are read, and
  // again after anything that changes them.
  app->UpdateMenus(menus);
  EXPECT_TRUE(menus->IsEnabled(161));
  // 145 and 146 switch the tool bar and the status bar; both bars are visible after the start, so
  // both entries carry a tick.
  EXPECT_TRUE(menus->IsChecked(145));
  EXPECT_TRUE(menus->IsChecked(146));
}

TEST_F(AppTest, WithoutStartupSettingsOnlyTheSplashFollowsTheTemplates) {
  WriteSettings(false, false);
  Start({});
  EXPECT_EQ(splashShown_, 1);
  EXPECT_TRUE(Projects().empty());
  EXPECT_EQ(VXScsiDoc::Find(), nullptr);
}

// Arguments are worked through from left to right, and a name mode holds only for the folder jobs
// after it. An earlier job keeps the mode it was started with.
TEST_F(AppTest, NameModeAppliesToTheFolderJobsThatFollowIt) {
  WriteSettings(false, false);
  struct Case {
    std::vector<std::string> args;
    std::vector<int> modes;  // per project, in id order
  };
  // In the third case the first -D runs before any -N and gets mode 1, the default; -N5, with its
  // value attached, then gives the second -D mode 5, hence {1, 5}. In the second case -N comes too
  // late to matter.
  const std::vector<Case> cases = {
      {{"-N", "3", "-D", "@"}, {3}},
      {{"-D", "@", "-N", "3"}, {1}},
      {{"-D", "@", "-N5", "-D", "@"}, {1, 5}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // "@" in the table is replaced by the folder's path, which differs with the fixture's
    // directory.
    for (std::string& a : args)
      if (a == "@") a = folder_;
    SCOPED_TRACE(testing::PrintToString(args));
    // The counter belongs to the fixture and would otherwise add up over the cases, so the check
    // for exactly one splash needs it at zero.
    splashShown_ = 0;
    Start(args);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(splashShown_, 1);
    const std::vector<tk::Document*> projects = Projects();
    ASSERT_EQ(projects.size(), c.modes.size());
    for (size_t i = 0; i < projects.size(); ++i) {
      ISO_Track* track = DataTrack(projects[i]);
      ASSERT_NE(track, nullptr);
      EXPECT_EQ(track->GetNameMode(), c.modes[i]);
      // The folder was scanned into the track.
      ASSERT_NE(track->GetRoot(), nullptr);
      EXPECT_EQ(track->GetRoot()->GetChildCount(), 2u);
      EXPECT_FALSE(projects[i]->GetWindows().empty());
    }
    // Consecutive ids.
    for (size_t i = 1; i < projects.size(); ++i) EXPECT_EQ(projects[i]->GetId(), projects[i - 1]->GetId() + 1);
    // Each case needs an application of its own. The documents are closed and flushed while app
    // still exists, and the pointers in projects must not be used after this point.
    app->ShutDown();
    for (tk::Document* d : app->GetDocuments()) d->DoClose();
    app->FlushClosed();
    app.reset();
  }
}

// -D on a folder with a FIFO, a link to /proc and two links to one folder:
// the project holds the folder once, and one box names what was left out.
TEST_F(AppTest, FolderJobNamesWhatItLeavesOutInOneBox) {
  WriteSettings(false, false);
  ASSERT_EQ(::mkfifo((folder_ + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/proc", (folder_ + "/kernel").c_str()), 0);
  ASSERT_EQ(::symlink((folder_ + "/sub").c_str(), (folder_ + "/again").c_str()), 0);
  Start({"-D", folder_});
  ASSERT_EQ(Errors().size(), 1u);
  // The quote after each name ties the match to the end of a quoted path, so a longer name that
  // merely begins the same way does not count. The last two texts are the reasons given for the
  // link to /proc and for the FIFO.
  for (const char* named : {"/pipe'", "/kernel'", "/again'", "Systemordner", "keine gewöhnliche Datei"})
    EXPECT_NE(Errors()[0].find(named), std::string::npos) << named << " in " << Errors()[0];
  ASSERT_EQ(Projects().size(), 1u);
  // Of the five entries now in the folder, pipe, kernel and again are left out; readme.txt and sub
  // remain.
  EXPECT_EQ(DataTrack(Projects()[0])->GetRoot()->GetChildCount(), 2u);
}

// The scan of a large folder shows its window, answers and stops on Cancel:
// no project, no message.
TEST_F(AppTest, FolderJobCanBeCancelledWhileItReads) {
  WriteSettings(false, false);
  // The scan has to last long enough for the hook to run while the gauge is busy; the small folder
  // from SetUp gives no such assurance.
  for (int i = 0; i < 2000; ++i) WriteAll(folder_ + "/many/f" + std::to_string(i), "");
  int pumps = 0;
  std::string shown;
  services.SetPumpHook([&] {
    auto* gauge = DlgGaugeBase::GetCurrent();
    // The hook may run before the gauge is up or busy. Cancel is pressed only once reading is
    // under way, and only those calls are counted.
    if (!gauge || !gauge->IsBusy()) return;
    ++pumps;
    shown = TextOf(*gauge, 375);
    gauge->DoButton(DlgBase::kCancel);
  });
  Start({"-D", folder_});
  // The hook holds references to pumps and shown, so it must be removed before these locals go out
  // of scope.
  services.SetPumpHook(nullptr);
  // Fails if the scan never let events through while its window was busy, in which case a user
  // could not have pressed Cancel.
  EXPECT_GE(pumps, 1);
  EXPECT_NE(shown.find("Einträge"), std::string::npos) << shown;
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_TRUE(Projects().empty());
}

// A damaged vrec.ini is told once at the start, with the file, the line
// and what is used instead; the start goes on.
TEST_F(AppTest, RecorderSettingsProblemsAreToldOnceAtTheStart) {
  WriteSettings(false, true);
  Recorders(OneRecorder("write_speed=schnell\nmedium=cdr99\n"));
  recordersSet_ = true;
  Start({});
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Virtueller Recorder:\n" + dir_ + "/vrec.ini, Zeile 6: medium=cdr99: cdr74, cdr80, cdrw74, "
                         "cdrw80 oder cdrom; verwendet wird cdr80\n" + dir_ +
                         "/vrec.ini, Zeile 5: write_speed=schnell: keine Zahl von 1 bis 52; verwendet wird 8");
  EXPECT_NE(VXScsiDoc::Find(), nullptr);
}

TEST_F(AppTest, UnknownJobLetterStopsTheStartUpWithAMessage) {
  WriteSettings(true, true);
  Start({"-X", "1"}, false);
  ASSERT_EQ(Errors().size(), 1u);
  // The box quotes the value after the letter, '1', and not the letter itself.
  EXPECT_EQ(Errors()[0], "Fehler in Parameterliste: '1'");
  // Splash, new project and device all come after the jobs, so a failed job list keeps them away
  // even though the settings ask for both windows.
  EXPECT_EQ(splashShown_, 0);
  EXPECT_TRUE(Projects().empty());
  EXPECT_EQ(VXScsiDoc::Find(), nullptr);
  EXPECT_NE(GetTemplatesWindow(), nullptr) << "what came before the jobs stays";
}

TEST_F(AppTest, BadNameModeIsAParameterError) {
  WriteSettings(false, false);
  // One text that is no number and three numbers that are refused; 1, 3 and 5 are accepted in the
  // name mode cases above.
  for (const char* bad : {"x", "0", "9", "77"}) {
    SCOPED_TRACE(bad);
    // The recorded boxes outlive app, so without this the second round would count two errors.
    services.ClearShown();
    Start({"-N", bad, "-D", folder_}, false);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], std::string("Fehler in Parameterliste: '") + bad + "'");
    // The folder job stands after the bad value and is never reached.
    EXPECT_TRUE(Projects().empty());
    app.reset();
  }
}

TEST_F(AppTest, WriteJobOpensTheWriteDialogInsteadOfTheSplash) {
  WriteSettings(true, false);
  Start({"-W", folder_}, false);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(splashShown_, 0);
  ASSERT_EQ(writes_.size(), 1u);
  // The -W job hands the write dialog a multisession value of 1.
  EXPECT_EQ(writeMultisession_, 1);
  ASSERT_NE(DataTrack(writes_[0]), nullptr);
  // The settings' new project still follows the write dialog.
  EXPECT_EQ(Projects().size(), 2u);
}

TEST_F(AppTest, OpenJobReportsAProjectFileThatCannotBeReadAndGoesOn) {
  WriteSettings(false, false);
  WriteAll(dir_ + "/broken.vxp", "not a project");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.vxp").c_str(), 0600), 0);
  // A FIFO is refused at once (an open that waited would never return).
  for (const char* name : {"/broken.vxp", "/fifo.vxp"}) {
    SCOPED_TRACE(name);
    services.ClearShown();
    Start({"-O", dir_ + name, "-D", folder_});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find(dir_ + name), std::string::npos) << Errors()[0];
    // Only the FIFO has a fixed reason to look for; for the damaged file it is enough that the box
    // names its path.
    if (std::string(name) == "/fifo.vxp") {
      EXPECT_NE(Errors()[0].find("keine gewöhnliche Datei"), std::string::npos) << Errors()[0];
    }
    EXPECT_EQ(splashShown_, 1);
    // The folder job after it ran; the failed document is gone.
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_NE(DataTrack(Projects()[0]), nullptr);
    // The folder job left a project open, so it is closed and flushed before app goes and the next
    // name gets a fresh program.
    app->ShutDown();
    for (tk::Document* d : app->GetDocuments()) d->DoClose();
    app->FlushClosed();
    app.reset();
    splashShown_ = 0;
  }
}

TEST_F(AppTest, DashFDeletesTheErrorLogInEitherCase) {
  for (const char* flag : {"-f", "-F"}) {
    SCOPED_TRACE(flag);
    const std::string log = KT_Global::GetErrorLogPath();
    WriteAll(log, "old errors\n");
    Args keep({"-D", folder_});
    // Without the flag the answer is false and the log stays, although other arguments are
    // present.
    EXPECT_FALSE(DeleteErrorLogIfAsked(keep.argc(), keep.data()));
    EXPECT_TRUE(std::filesystem::exists(log));
    // The flag stands last, behind a job and its folder, so the whole argument list has to be
    // searched and not just its beginning.
    Args with({"-D", folder_, flag});
    EXPECT_TRUE(DeleteErrorLogIfAsked(with.argc(), with.data()));
    EXPECT_FALSE(std::filesystem::exists(log));
  }
}

TEST_F(AppTest, HelpFileHasAPageForEveryWindowAndDialogThatNamesATopic) {
  auto help = VXHelpFile::OpenBesideProgram();
  ASSERT_NE(help, nullptr) << "quillhelp.hlp beside the program";
  EXPECT_TRUE(help->GetProblems().empty()) << help->GetProblems().front();
  // A fixed list: a window or dialog given a new topic is covered only once its number is added
  // here.
  for (int topic : {32006, 10051, 10052, 10053, 10054, 10055, 10056, 10057, 10101, 10102, 10103, 10104, 10105, 10106,
                    10107, 10201, 10202, 10203, 10204, 10205, 10206, 10207, 10208, 10209, 10210, 10211, 10212, 10213,
                    10214, 10215, 10216, 10217})
    EXPECT_NE(help->FindTopic(topic), nullptr) << topic;

  WriteSettings(false, false);
  Start({});
  services.ClearShown();
  // Help for the active window: the templates window's page.
  ASSERT_NE(GetTemplatesWindow(), nullptr);
  // The window help command picks its page by the active window, so the templates window is
  // activated first.
  GetTemplatesWindow()->DoActivateWindow();
  app->DoMenuCommand(tk::cmd::kHelpWindow);
  ASSERT_EQ(services.ShownTexts("help").size(), 1u);
  EXPECT_NE(services.ShownTexts("help")[0].find("Vorlagen"), std::string::npos);
  app->DoMenuCommand(tk::cmd::kHelpContents);
  // The list still holds the window's page from before; the contents page makes it two.
  ASSERT_EQ(services.ShownTexts("help").size(), 2u);
}

// Without a help file the help commands say which file is missing and where
// the program looked for it.
TEST_F(AppTest, MissingHelpFileLeavesNoHandleAndNoTopics) {
  Open();
  // Only the directory of the program path counts: for dir_/nowhere/quillory_de the help file is
  // looked for as dir_/nowhere/quillhelp.hlp. That directory does not exist.
  KT_Global::SetProgramPath(dir_ + "/nowhere/quillory_de");
  // The file is opened before the topics are assigned. With no handle to draw on, the task window
  // and the menus end up with topic 0.
  app->OpenHelpFile();
  app->AssociateHelpTopics();
  EXPECT_EQ(app->GetHelpHandle(), nullptr);
  EXPECT_EQ(VXApp::GetHelpTopic(app->GetTaskWindow()), 0);
  EXPECT_EQ(VXMainApp::GetMenuHelpTopic(VXMainApp::kHelpMenuTag), 0);
  EXPECT_FALSE(VXApp::ShowHelpTopic(32006));
  services.ClearShown();
  app->DoMenuCommand(tk::cmd::kHelpContents);
  app->DoMenuCommand(tk::cmd::kHelpWindow);
  // The path is process-wide. It is reset only after both commands have run, because their message
  // names the place searched, and before the checks.
  KT_Global::SetProgramPath("");
  const std::string missing = "Die Hilfedatei quillhelp.hlp wurde nicht gefunden: " + dir_ + "/nowhere/quillhelp.hlp";
  EXPECT_EQ(services.ShownTexts("info"), (std::vector<std::string>{missing, missing}));
  EXPECT_TRUE(services.ShownTexts("help").empty());
}

TEST_F(AppTest, ScreenSaverRequestIsRefusedWhileAJobHoldsItOff) {
  Open();
  struct Case {
    bool allowed;
    long result;
  };
  // A refused request sets the result to 1, an allowed one to 0. The allowed case comes last and
  // so leaves the process-wide flag at true for later tests.
  for (const Case c : {Case{false, 1}, Case{true, 0}}) {
    KT_Global::SetScreenSaverAllowed(c.allowed);
    long result = -1;
    // A return of 0 means the hook dealt with the message itself; the 4711 below gets 1 and is
    // passed on.
    EXPECT_EQ(NativeMessageHook(0, kNativeScreenSave, nullptr, 0, &result), 0);
    EXPECT_EQ(result, c.result);
  }
  // Starting from -1 shows that an unknown message leaves the result untouched.
  long result = -1;
  EXPECT_EQ(NativeMessageHook(0, 4711, nullptr, 0, &result), 1) << "other messages go to the toolkit";
  EXPECT_EQ(result, -1);
}

TEST_F(AppTest, ScreenSaverIsHeldOffWhileTheFlagIsCleared) {
  WriteSettings(false, false);
  Start({});
  const long timer = app->GetScreenSaverTimer();
  // -1 stands for no timer; firing it below would prove nothing.
  ASSERT_NE(timer, -1);
  EXPECT_FALSE(app->IsScreenSaverHeldOff());
  KT_Global::SetScreenSaverAllowed(false);
  // The application reads the flag when its timer fires, so the test fires it by hand after each
  // change instead of waiting.
  services.FireTimer(timer);
  EXPECT_TRUE(app->IsScreenSaverHeldOff());
  KT_Global::SetScreenSaverAllowed(true);
  services.FireTimer(timer);
  EXPECT_FALSE(app->IsScreenSaverHeldOff());
}

// A window that records the files dropped on it.
class DropWindow : public tk::Window {
 public:
  explicit DropWindow(tk::Document* d) : tk::Window(d, tk::Rect{10, 10, 200, 150}, "drop", 0) {}
  // Called once for each file. paths keeps the order of the calls, while point is overwritten and
  // holds the position of the last one.
  void DropFile(const std::string& path, tk::Point p) override {
    paths.push_back(path);
    point = p;
  }
  std::vector<std::string> paths;
  tk::Point point;
};

TEST_F(AppTest, FilesDroppedFromTheDesktopReachTheirWindowInOrder) {
  WriteSettings(false, false);
  Start({});
  auto* known = new DropWindow(nullptr);
  auto* unknown = new DropWindow(nullptr);
  // Only this window is made known to the desktop. The other has a native handle too, but its drop
  // must be released without reaching it.
  KT_Desktop::Get()->AddWindow(known);

  VXDroppedFiles drop;
  drop.paths = {folder_ + "/readme.txt", folder_ + "/sub"};
  drop.point = tk::Point{12, 34};
  // No result pointer is passed; the hook must manage without one for drops.
  EXPECT_EQ(NativeMessageHook(known->GetNativeHandle(), kNativeDropFiles, &drop, 0, nullptr), 0);
  EXPECT_TRUE(drop.released);
  EXPECT_EQ(known->paths, drop.paths);
  EXPECT_EQ(known->point.x, 12);
  EXPECT_EQ(known->point.y, 34);

  VXDroppedFiles other = drop;
  // The copy was taken after the first drop had been released, so the mark is cleared to show that
  // the hook sets it again.
  other.released = false;
  EXPECT_EQ(NativeMessageHook(unknown->GetNativeHandle(), kNativeDropFiles, &other, 0, nullptr), 0);
  EXPECT_TRUE(other.released);
  EXPECT_TRUE(unknown->paths.empty());

  // A drop whose point cannot be read is released without effect.
  VXDroppedFiles noPoint = drop;
  noPoint.pointValid = false;
  // Forgets the paths of the first drop, so that an empty list speaks for this one.
  known->paths.clear();
  NativeMessageHook(known->GetNativeHandle(), kNativeDropFiles, &noPoint, 0, nullptr);
  EXPECT_TRUE(noPoint.released);
  EXPECT_TRUE(known->paths.empty());
  known->CloseNow();
  unknown->CloseNow();
}

TEST_F(AppTest, MenuCommandsOfTheApplication) {
  WriteSettings(false, false);
  Start({});
  services.ClearShown();
  tk::MenuBar* menus = app->GetTaskWindow()->GetMenuBar();

  // Tool bar and status bar switch on and off.
  app->DoMenuCommand(145);
  EXPECT_FALSE(app->IsToolBarVisible());
  app->UpdateMenus(menus);
  EXPECT_FALSE(menus->IsChecked(145));
  app->DoMenuCommand(145);
  EXPECT_TRUE(app->IsToolBarVisible());
  app->DoMenuCommand(146);
  EXPECT_FALSE(app->IsStatusBarVisible());
  app->DoMenuCommand(146);
  EXPECT_TRUE(app->IsStatusBarVisible());

  // With only the templates window active, save, write and print do
  // nothing and are disabled.
  GetTemplatesWindow()->DoActivateWindow();
  app->UpdateMenus(menus);
  EXPECT_FALSE(menus->IsEnabled(152));
  EXPECT_FALSE(menus->IsEnabled(175));
  // DoMenuCommand is called although entries are disabled, so the commands themselves have to do
  // nothing when no project window is active.
  for (int command : {152, 175, 32004, 32008}) app->DoMenuCommand(command);
  EXPECT_TRUE(services.GetShown().empty());
  EXPECT_TRUE(writes_.empty());

  // Write is forwarded to the active project window.
  services.QueueModal([](tk::Window& w) { dynamic_cast<tk::Dialog&>(w).GetControl(2301)->Click(); });
  // The step queued above clicks control 2301 in the dialog this command opens; it has to be
  // queued first because the call runs the dialog modally.
  app->DoMenuCommand(tk::cmd::kNew);
  ASSERT_EQ(Projects().size(), 1u) << "Neu with an empty project makes a data project";
  EXPECT_TRUE(services.GetShown().empty());
  auto* prj = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  prj->GetProject()->AddChild(new ISO_Track());
  ASSERT_FALSE(prj->GetWindows().empty());
  // Write goes to the active window, and until now that could still be another one.
  static_cast<VXBaseWin*>(prj->GetWindows().front())->DoActivateWindow();
  app->UpdateMenus(menus);
  EXPECT_TRUE(menus->IsEnabled(152));
  app->DoMenuCommand(152);
  EXPECT_EQ(writes_.size(), 1u);

  // The settings dialog, once at a time.
  app->DoMenuCommand(161);
  ASSERT_NE(SetupDialog, nullptr);
  app->UpdateMenus(menus);
  EXPECT_FALSE(menus->IsEnabled(161));
  // The dialog is closed and flushed before the test goes on, since its entry stays disabled while
  // SetupDialog is set.
  SetupDialog->CloseNow();
  app->FlushClosed();

  // The file manager and the CD player start through the desktop.
  app->DoMenuCommand(165);
  app->DoMenuCommand(166);
  ASSERT_EQ(services.GetStartedPrograms().size(), 2u);
  EXPECT_EQ(services.GetStartedPrograms()[0][0], "xdg-open");
  // A desktop without a CD player: the opener cannot start, or it ends
  // without finding one; either way the user is told.
  const std::string noPlayer = "Auf diesem System ist kein CD-Spieler eingerichtet.";
  // Ends the two programs started above and drops anything shown so far, so that the loop counts
  // only its own boxes.
  services.EndStartedPrograms();
  services.ClearShown();
  // With true the launch itself is refused. With false it succeeds, and the failure arrives only
  // when EndStartedPrograms ends the program. Each way must give exactly one box.
  for (bool startFails : {true, false}) {
    services.SetStartProgramResult(!startFails);
    services.SetStartedProgramsFail(true);
    app->DoMenuCommand(166);
    services.EndStartedPrograms();
    EXPECT_EQ(services.ShownTexts("info"), std::vector<std::string>{noPlayer}) << startFails;
    services.ClearShown();
  }
  // Lets programs start and end normally again for the remaining steps.
  services.SetStartProgramResult(true);
  services.SetStartedProgramsFail(false);

  // Druckereinrichtung: the page setup of the printer.
  app->UpdateMenus(menus);
  EXPECT_TRUE(menus->IsEnabled(tk::cmd::kPageSetup));
  app->DoMenuCommand(tk::cmd::kPageSetup);
  EXPECT_EQ(services.ShownTexts("printsetup").size(), 1u);

  // The drives window.
  services.ClearShown();
  app->DoMenuCommand(144);
  EXPECT_NE(GetDrivesWindow(), nullptr);
  EXPECT_TRUE(services.ShownTexts("info").empty());

  // The about box runs modally and closes by itself.
  services.QueueModal([this](tk::Window& w) {
    auto* about = dynamic_cast<VXStartupWindow*>(&w);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->IsAbout());
    // The window closes on its own timer; firing it here ends the modal run without waiting.
    services.FireTimer(about->GetTimerId());
  });
  app->DoMenuCommand(32010);
}

TEST_F(AppTest, ShutDownSavesTheSettingsAndLetsTheRecorderGo) {
  WriteSettings(false, true);
  Start({});
  ASSERT_NE(VXScsiDoc::Find(), nullptr);
  ASSERT_NE(app->PeekScsiManager(), nullptr);
  // Changes the settings in memory only; that the value can be read back from the profile below
  // shows that ShutDown wrote it.
  TheSetup.SetCompany("Quillwerk");
  SetClipboardNode(new FileNode());
  app->ShutDown();
  EXPECT_TRUE(IsShuttingDown());
  EXPECT_EQ(GetClipboardNode(), nullptr);
  EXPECT_EQ(VXScsiDoc::Find(), nullptr);
  EXPECT_EQ(app->PeekScsiManager(), nullptr);
  KT_Profile ini;
  EXPECT_EQ(std::string(ini.ReadString(VXSetup::kSection, "COMPANY")), "Quillwerk");
  app.reset();
  // The shutting-down mark is process-wide and remains after app is gone, so it is taken back for
  // the tests that follow.
  SetShuttingDown(false);
}

TEST_F(AppTest, OpenDeviceDocumentWithoutRecorderSaysSo) {
  // The file has one target, a disk of type 0, so the search finds a device but no recorder.
  Recorders("; no recorders\n[target 0]\ntype=0\nvendor=QUANTUM\nproduct=DISK\n");
  recordersSet_ = true;
  Open();
  app->OpenDeviceDocument();
  ASSERT_EQ(Errors().size(), 1u);
  // rfind with position 0 can match only at the very start, so this checks the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(Errors()[0].rfind("Kein CD-Schreiber gefunden", 0), 0u);
  EXPECT_EQ(VXScsiDoc::Find(), nullptr);
}

}  // namespace
}  // namespace progtest

namespace progtest {
namespace {

TEST_F(AppTest, EndeAsksForProjectsWithChangesAndStaysOnCancel) {
  WriteSettings(false, false);
  Start({});
  app->NewDataProject();
  ASSERT_EQ(Projects().size(), 1u);
  // Marks the project as changed, which is what makes Ende ask.
  Projects()[0]->SetSave(true);
  services.QueueAnswer(tk::Answer::Cancel);
  app->DoMenuCommand(tk::cmd::kQuit);
  EXPECT_EQ(services.ShownTexts("ask").size(), 1u);
  ASSERT_EQ(Projects().size(), 1u) << "the project stays open";
  // No gives up the changes: the project closes unsaved, where Cancel above stopped the whole
  // command.
  services.QueueAnswer(tk::Answer::No);
  app->DoMenuCommand(tk::cmd::kQuit);
  EXPECT_TRUE(Projects().empty());
}

}  // namespace
}  // namespace progtest

namespace progtest {
namespace {

TEST_F(AppTest, NewJobChoicesStartTheirJobs) {
  Open();
  EXPECT_FALSE(app->NewJob(0)) << "a cancelled dialog starts nothing";
  EXPECT_TRUE(Projects().empty());

  EXPECT_TRUE(app->NewJob(VXMainApp::kJobAudioProject));
  ASSERT_EQ(Projects().size(), 1u);
  auto* audio = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  ASSERT_NE(audio, nullptr);
  // A new audio project counts as changed from the start, already holding one audio track.
  EXPECT_TRUE(audio->NeedsSaving());
  ASSERT_EQ(audio->GetProject()->GetChildCount(), 1u);
  EXPECT_EQ(audio->GetProject()->GetChildren().front()->GetType(), kNodeAudioTrack);
  EXPECT_FALSE(audio->GetWindows().empty());
  // Takes the changed mark away again, since a project that carries it brings up the question
  // about saving when the program is quit.
  audio->SetSave(false);

  EXPECT_TRUE(app->NewJob(VXMainApp::kJobDataProject));
  EXPECT_EQ(Projects().size(), 2u);
  EXPECT_EQ(Projects()[1]->GetId(), Projects()[0]->GetId() + 1);

  // The playlist job with its open dialog cancelled: nothing started,
  // nothing said.
  services.QueueCancel();
  EXPECT_FALSE(app->NewJob(VXMainApp::kJobPlaylist));
  EXPECT_TRUE(services.ShownTexts("info").empty());
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Projects().size(), 2u);
}

}  // namespace
}  // namespace progtest

namespace progtest {
namespace {

TEST_F(AppTest, OpenDeviceDocumentWithoutTheAspiLibrarySaysSoAndOpensNothing) {
  Open();
  // The library choice is process-wide. It is set back right after the one request that needs it,
  // before any assertion can leave the test early.
  AspiCmd::UseLibrary("libquillory_aspi_missing.so");
  app->OpenDeviceDocument();
  AspiCmd::UseLibrary();
  // The library's own box names the file; the application's closes.
  ASSERT_FALSE(Errors().empty());
  EXPECT_NE(Errors()[0].find("libquillory_aspi_missing.so"), std::string::npos) << Errors()[0];
  EXPECT_EQ(Errors().back(), "ASPI-Treiber ist nicht installiert!");
  EXPECT_EQ(VXScsiDoc::Find(), nullptr);
  // The failed attempt must leave no manager behind, so that the request below can begin afresh.
  EXPECT_EQ(app->PeekScsiManager(), nullptr);
  // With the library back, the next request opens the recorder.
  app->OpenDeviceDocument();
  EXPECT_NE(DeviceWindow(), nullptr);
}

}  // namespace
}  // namespace progtest
