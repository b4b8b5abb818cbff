// The top of the program: start-up, the command-line jobs, the menu
// commands the application answers, the help file, the screen-saver watch,
// the message hook and shut-down.

#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <system_error>

#include "app/device/dlg_blank.h"
#include "app/device/dlg_copy.h"
#include "app/device/dlg_dao.h"
#include "app/device/dlg_read.h"
#include "app/device/vx_reportwin.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_scsiwin.h"
#include "app/device/vx_writedlg.h"
#include "app/frame/dlg_base.h"
#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_drivewin.h"
#include "app/frame/vx_help.h"
#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_screensaver.h"
#include "app/frame/vx_setup.h"
#include "app/frame/vx_startwin.h"
#include "app/project/dlg_scan.h"
#include "app/project/dlg_tracks.h"
#include "app/project/vx_prjdoc.h"
#include "app/project/vx_playlist.h"
#include "app/project/vx_playlist_job.h"
#include "app/project/vx_prjwin.h"
#include "app/vx_app_main.h"
#include "app/vx_program.h"
#include "device/drivers/atapi_recorder.h"
#include "device/drivers/drivers.h"
#include "device/drivers/scsi_device.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_callparam.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/ui/kt_desktop.h"
#include "lib/ui/kt_statusbar.h"
#include "platform/common/regular_file.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/large_blocks.h"
#include "resources/res.h"

namespace {

constexpr int kMsgNoMemory = 1000;
constexpr int kMsgNoRecorder = 2801;
constexpr int kMsgNoAspi = 2802;
constexpr int kMsgParameter = 2804;

// How often the application looks whether a job switched the screen saver
// off.
constexpr int kScreenSaverWatchMs = 1000;

// Help topics of the task window's menus and of the task window itself.
constexpr int kMenuTopics[] = {10052, 10051, 10053, 10055, 10057, 10054, 10056};
constexpr int kTaskWindowTopic = 32006;

// The windows and dialogs of the device document.
const VXScsiDoc::Hooks kDeviceDocumentHooks{MakeDeviceWindow, MakeReportWindow, RunBlankDialog, RunFixateDialog,
                                            RunReadSessionDialog};

// The hooks the device document is made with: those set (a test may set its
// own), else the program's.
const VXScsiDoc::Hooks& DeviceDocumentHooks() {
  const VXScsiDoc::Hooks* set = VXScsiDoc::GetHooks();
  return set ? *set : kDeviceDocumentHooks;
}

// Writing from a project: the device document opens (or is found) with its
// recorder; null without a recorder.
tk::Document* OpenDeviceForWriting(VXPrjDoc&) {
  if (VXApp* app = VXApp::Get()) app->OpenDeviceDocument();
  VXScsiDoc* doc = VXScsiDoc::Find();
  return doc && doc->IsDeviceOpen() ? doc : nullptr;
}

void RunProjectWriteDialog(VXPrjDoc& doc, tk::Document* device, int multisession) {
  auto* deviceDoc = dynamic_cast<VXScsiDoc*>(device);
  if (!deviceDoc || !doc.GetProject()) return;
  RunWriteDialog(&doc, deviceDoc, doc.GetProject(), multisession != 0, WriteDiscAtOnce);
}

int32_t DeviceStartAddress(ISO_Track& track) {
  VXScsiDoc* doc = VXScsiDoc::Find();
  return doc ? doc->GetStartAddress(&track) : -1;
}

// The windows and dialogs of the project and folder documents.
const VXNodeEditors kNodeEditors{MakeDirectoryWindow, EditFileInfo,   EditProject,
                                 EditAudioTrack,      EditImageTrack, MakeFolderTreeWindow};
const VXPrjDocDialogs kProjectDialogs{EditIsoTrack,       EditImageOfTrack,     EditVolumeDescriptor,
                                      DeviceStartAddress, OpenDeviceForWriting, RunProjectWriteDialog};
const VXPrjDocDialogs* g_projectDialogs = nullptr;

inline constexpr const char* kNoFileManagerText = "Auf diesem System ist kein Dateimanager eingerichtet.";

// Menu tags and their help topics.
std::map<int, int>& MenuHelpTopics() {
  static std::map<int, int> topics;
  return topics;
}

// The help commands without a help file: where the program looked for it,
// and what it found there when that was no file.
void ShowHelpFileMissing() {
  const std::string path = KT_Global::FindFile(VXHelpFile::PathBesideProgram());
  std::string text = std::string("Die Hilfedatei ") + VXHelpFile::kFileName;
  if (regular_file::IsSpecial(path.c_str()))
    text += " kann nicht gelesen werden: '" + path + "' ist " + regular_file::NotRegularText(path.c_str()) + ".";
  else
    text += " wurde nicht gefunden: " + VXHelpFile::PathBesideProgram();
  tk::GetServices().MessageBox(tk::BoxKind::Info, text);
}

// A folder handed to another program never reads as one of its options.
std::string AsFolderOperand(const std::string& folder) {
  if (folder.empty()) return "/";
  return folder[0] == '-' ? "./" + folder : folder;
}

void SetCursorOfTask(int cursor) {
  if (tk::Application* app = tk::Application::Get()) {
    if (tk::TaskWindow* task = app->GetTaskWindow()) task->SetCursor(cursor);
  }
}

}  // namespace

void VXAssembleProgram() {
  // Every step may run again: a test that took a part away gets it back.
  res::RegisterAll();
  tk::InstallQtTranslations("de");
  if (!ScsiManager::HasDriver(kDriverIdUnknown)) RegisterAllDrivers();
  // The device document's windows and dialogs (a test may have set its own).
  if (!VXScsiDoc::GetHooks()) VXScsiDoc::SetHooks(kDeviceDocumentHooks);
}

const VXNodeEditors& ProgramNodeEditors() { return kNodeEditors; }

const VXPrjDocDialogs& ProgramProjectDialogs() { return g_projectDialogs ? *g_projectDialogs : kProjectDialogs; }

void SetProjectDialogs(const VXPrjDocDialogs* dialogs) { g_projectDialogs = dialogs; }

VXPrjDoc* NewProgramProjectDocument(tk::Application* app, Node* node) {
  return new (std::nothrow) VXPrjDoc(app, NewDocumentId(), node, kNodeEditors, ProgramProjectDialogs());
}

namespace {

// The window a forwarded command goes to: the active window unless it
// belongs to the task window (templates, drives) or to skip.
VXBaseWin* ForwardTarget(int skipDocumentId) {
  if (!ActiveWindow || !ActiveWindow->IsOpen()) return nullptr;
  tk::Document* doc = ActiveWindow->GetDocument();
  tk::Application* app = tk::Application::Get();
  tk::Document* taskDoc = app && app->GetTaskWindow() ? app->GetTaskWindow()->GetDocument() : nullptr;
  if (!doc || doc == taskDoc) return nullptr;
  if (skipDocumentId && doc->GetId() == skipDocumentId) return nullptr;
  return ActiveWindow;
}

}  // namespace

// ===========================================================================
// Start-up

VXMainApp::VXMainApp(int argc, char** argv) : VXApp(argc, argv) {
  // Large blocks each get their own mapping and go back to the system when
  // freed, until an edit of a large folder keeps them (large_blocks.h).
  prj::ReturnLargeBlocks();
}

// The application's services go before the desktop and the screen-saver
// inhibition.
VXMainApp::~VXMainApp() { ReleaseServices(); }

void VXMainApp::Assemble() { VXAssembleProgram(); }

void VXMainApp::StartUp() {
  TheSetup.lastPlaylist.clear();
  TheSetup.lastPlaylistSaveFolder.clear();
  TheSetup.Load();

  desktop_ = std::make_unique<KT_Desktop>(this);
  desktop_->TakeOverWindows();
  KT_Desktop::Install(desktop_.get());

  tk::TaskWindow* task = GetTaskWindow();
  if (task) {
    tk::Font font;
    font.family = "helvetica";
    font.pointSize = 10;
    task->SetFont(font);
  }

  // The tool bar, filled while hidden.
  if (task) {
    toolBar_ = new tk::ToolBar(task);
    toolBar_->Hide();
    struct Button {
      int command;
      int image;
      const char* tip;
    };
    static const Button kButtons[] = {
        {tk::cmd::kNew, 1410, "Neu"},
        {tk::cmd::kOpen, 1415, "Öffnen"},
        {171, 1430, "Anhängen"},
        {178, 1441, "MP3-Playliste importieren"},
        {0, 0, nullptr},
        {175, 1420, "Speichern"},
        {0, 0, nullptr},
        {tk::cmd::kPrint, 207, "Drucken"},
        {0, 0, nullptr},
        {144, 1425, "Laufwerke"},
        {143, 1231, "Gerätestatus"},
        {0, 0, nullptr},
        {152, 1232, "CD schreiben"},
        {153, 1233, "CD fixieren"},
        {0, 0, nullptr},
        {165, 204, "Explorer"},
        {166, 206, "CD-Spieler"},
        {0, 0, nullptr},
        {tk::cmd::kAbout, 1426, "Über dieses Programm"},
    };
    for (const Button& b : kButtons) {
      if (b.command == 0) toolBar_->AddGap();
      else toolBar_->AddButton(b.command, b.image, b.tip);
    }
    new KT_StatusBar(task);
    task->Invalidate();
    ShowStatusLine(nullptr);
    toolBar_->Show();
    toolBar_->Invalidate();
  }

  OpenHelpFile();
  AssociateHelpTopics();

  if (task) task->Invalidate();
  ShowTemplatesWindow();
  desktop_->RedrawTaskWindow();

  // The screen saver stays off while a job says so.
  screenSaverTimer_ = StartTimer(kScreenSaverWatchMs);

  // What the virtual recorders have to say (their settings file, disc
  // folders that cannot be used), once, before the jobs.
  if (const std::string notices = AspiCmd::GetLibraryNotices(); !notices.empty())
    KT_GetUiHooks().ErrorBox("Virtueller Recorder:\n" + notices.substr(0, notices.size() - 1));

  bool writeStarted = false;
  if (!RunCommandLine(&writeStarted)) return;

  if (!writeStarted) {
    VXStartupWindow splash(false);
    splash.DoModal();
  }
  if (TheSetup.GetProjectOnStartup()) NewDataProject();
  if (TheSetup.GetDeviceOnStartup()) OpenDeviceDocument();
  RefreshMenus();
}

tk::Document* VXMainApp::NewProjectFromFolder(const std::string& folder, int16_t nameMode) {
  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  std::unique_ptr<ISO_Track> track(new (std::nothrow) ISO_Track());
  std::unique_ptr<FileNode> root(new (std::nothrow) FileNode(folder));
  std::unique_ptr<VXPrjDoc> doc;
  if (project && track && root) doc.reset(NewProgramProjectDocument(this, project.get()));
  if (!doc) {
    // The document did not take the project: it goes with the rest.
    KT_Global::ErrorBox(kMsgNoMemory);
    return nullptr;
  }
  Node_CDProject* p = project.release();  // the document's tree now
  track->SetNameMode(nameMode);
  ISO_Track* t = track.get();
  if (p->AddChild(t)) track.release();
  p->SetDocument(doc.get());
  // The root is in the track while it is read, so that the scan makes the
  // track's names too. A cancelled scan makes no project.
  FileNode* r = root.get();
  if (t->AddChild(r)) root.release();
  if (!VXScanDlg::ScanTree(nullptr, *r)) return nullptr;
  VXPrjDoc* d = static_cast<VXPrjDoc*>(AddDocument(std::move(doc)));
  d->DoNew();
  d->UpdateAllViews(kUserRefresh, p);
  return d;
}

bool VXMainApp::RunCommandLine(bool* writeStarted) {
  if (writeStarted) *writeStarted = false;
  nameMode_ = 1;
  if (GetArgCount() <= 1 || !GetArgs()) return true;
  CallParameter params(GetArgCount(), GetArgs());
  for (int i = 0; i < params.GetCount(); ++i) {
    std::string value;
    const char letter = params.GetParameter(i, value);
    switch (letter) {
      case 'D':
      case 'd':
        NewProjectFromFolder(value, nameMode_);
        break;
      case 'N':
      case 'n': {
        // The decimal number at the start of the value; anything else is
        // no name mode.
        int mode = 0;
        size_t k = 0;
        while (k < value.size() && value[k] >= '0' && value[k] <= '9' && mode < 100) mode = mode * 10 + (value[k++] - '0');
        if (k == 0 || mode < kNameLevel1 || mode > kNameJoliet) {
          KT_Global::ErrorBox(kMsgParameter, value);
          return false;
        }
        nameMode_ = static_cast<int16_t>(mode);
        break;
      }
      case 'O':
      case 'o': {
        std::unique_ptr<VXPrjDoc> doc(
            new (std::nothrow) VXPrjDoc(this, NewDocumentId(), kNodeEditors, ProgramProjectDialogs()));
        if (!doc) {
          KT_Global::ErrorBox(kMsgNoMemory);
          break;
        }
        VXPrjDoc* d = static_cast<VXPrjDoc*>(AddDocument(std::move(doc)));
        if (!d->LoadProject(value)) d->DoClose();
        break;
      }
      case 'W':
      case 'w':
        if (auto* d = dynamic_cast<VXPrjDoc*>(NewProjectFromFolder(value, nameMode_))) {
          if (writeStarted) *writeStarted = true;
          d->WriteProject(1);
        }
        break;
      case 'F':
      case 'f':
        // "-f" was handled before the application started.
        if (value.empty()) break;
        [[fallthrough]];
      default:
        KT_Global::ErrorBox(kMsgParameter, value);
        return false;
    }
  }
  return true;
}

// ===========================================================================
// Shut-down

void VXMainApp::ShutDown() {
  SetShuttingDown(true);
  SetClipboardNode(nullptr);
  TheSetup.Save();
  // Projects with changes ask before they go. Ende and the task window's
  // close box have asked already (a refusal there keeps the program
  // running); this catches an event loop ended any other way.
  QueryCloseDocuments();
  if (screenSaverTimer_ != -1) StopTimer(screenSaverTimer_);
  screenSaverTimer_ = -1;
  screenSaver_.reset();
  // The recorder is closed before its library goes.
  if (VXScsiDoc* doc = VXScsiDoc::Find()) doc->DoClose();
  FlushClosed();
  AspiCmd::UnloadAspi();
  DeleteScsiManager();
}

// ===========================================================================
// Documents and windows

void VXMainApp::OpenDeviceDocument() {
  SetCursorOfTask(tk::cursor::kWait);
  if (!GetScsiManager()) {
    if (ScsiManager* manager = GetScsiManager()) {
      KT_GetUiHooks().ErrorBox(manager->GetErrorText());
    } else {
      KT_Global::ErrorBox(kMsgNoAspi);
    }
  } else if (!VXScsiDoc::Find()) {
    // (A device document whose window just closed is on its way out and
    // counts as none.)
    std::unique_ptr<VXScsiDoc> doc(new (std::nothrow) VXScsiDoc(this, kDeviceDocumentId, DeviceDocumentHooks()));
    if (!doc) {
      KT_Global::ErrorBox(kMsgNoMemory);
    } else if (doc->IsDeviceOpen()) {
      tk::Document* d = AddDocument(std::move(doc));
      d->DoNew();
      // The project windows count their projects' blocks the way this
      // recorder writes them.
      for (tk::Document* other : GetDocuments())
        if (auto* projects = dynamic_cast<VXPrjDoc*>(other)) projects->UpdateAllViews(kUserRefresh, nullptr);
    } else {
      SetCursorOfTask(tk::cursor::kArrow);
      KT_Global::ErrorBox(kMsgNoRecorder);
    }
  }
  RefreshMenus();
  SetCursorOfTask(tk::cursor::kArrow);
}

void VXMainApp::NewDataProject() {
  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  if (!project) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  if (!OpenProjectDocument(std::move(project), false)) KT_Global::ErrorBox(kMsgNoMemory);
}

VXPrjDoc* VXMainApp::OpenProjectDocument(std::unique_ptr<Node_CDProject> project, bool modified) {
  std::unique_ptr<VXPrjDoc> doc(NewProgramProjectDocument(this, project.get()));
  if (!doc) return nullptr;
  project.release();
  auto* d = static_cast<VXPrjDoc*>(AddDocument(std::move(doc)));
  d->DoNew();
  if (modified) d->SetSave(true);
  return d;
}

bool VXMainApp::WritesDiscAtOnce(const Node_CDProject& project) { return VXScsiDoc::WritesDiscAtOnce(project); }

vxplaylist::Result VXMainApp::ReadPlaylist(Node* target, const std::string& playlist, const std::string& cleaned) {
  return vxplaylist::Read(target, playlist, cleaned, false);
}

vxplaylist::Result VXMainApp::ReadPlaylistNumbered(Node* target, const std::string& playlist,
                                                   const std::string& cleaned) {
  return vxplaylist::Read(target, playlist, cleaned, true);
}

bool VXMainApp::WriteProject(Node_CDProject& project, int multisession) {
  VXPrjDoc* doc = project.GetDocument();
  if (!doc) return false;
  doc->WriteProject(multisession);
  return true;
}

void VXMainApp::OpenFileSystemDocument(const std::string& path) {
  std::unique_ptr<VXFileSystemDoc> doc(new (std::nothrow) VXFileSystemDoc(this, NewDocumentId(), path, kNodeEditors));
  if (!doc) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  // The document made its window itself when the folder could be read; a
  // folder that could not (its scan said why) leaves no document behind.
  tk::Document* d = AddDocument(std::move(doc));
  if (d->GetWindows().empty()) d->DoClose();
}

namespace {

// The one window of its kind raised to the front, or made on the task
// window's document when there is none; then the menus follow.
void RaiseOrMake(VXMainApp& app, VXBaseWin* existing, const std::function<VXBaseWin*(tk::Document*)>& make, int icon,
                 int windowId, int helpTopic) {
  if (existing) {
    existing->Raise();
    app.BringToFront(existing);
    if (KT_Desktop* desktop = KT_Desktop::Get()) desktop->BringToFront(existing);
  } else if (tk::TaskWindow* task = app.GetTaskWindow()) {
    VXBaseWin* window = make(task->GetDocument());
    window->SetIcon(icon);
    window->SetWindowId(windowId);
    window->IWindow(helpTopic);
    window->Invalidate();
  }
  app.RefreshMenus();
}

}  // namespace

void VXMainApp::ShowTemplatesWindow() {
  RaiseOrMake(
      *this, GetTemplatesWindow(),
      [](tk::Document* doc) { return new VXTempWin(doc, tk::Rect{0, 70, 130, 270}); }, 176, kWinTemplates,
      VXTempWin::kHelpTopic);
}

void VXMainApp::ShowDrivesWindow() {
  RaiseOrMake(
      *this, GetDrivesWindow(),
      [](tk::Document* doc) { return new VXDriveWin(doc, tk::Rect{130, 70, 250, 270}); }, VXDriveWin::kWindowIcon,
      kWinDrives, VXDriveWin::kHelpTopic);
}

void VXMainApp::ShowAboutBox() {
  VXStartupWindow about(true);
  about.DoModal();
}

void VXMainApp::OpenProject() {
  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  if (!project) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  std::unique_ptr<VXPrjDoc> doc(NewProgramProjectDocument(this, project.get()));
  if (!doc) return;
  project.release();
  tk::Document* d = AddDocument(std::move(doc));
  if (!d->DoOpen()) d->DoClose();
}

bool VXMainApp::NewJob(int choice) {
  switch (choice) {
    case kJobDataProject: NewDataProject(); return true;
    case kJobAudioProject: NewAudioProject(); return true;
    case kJobCopyDisc: return RunCopyDiscJob(*this);
    case kJobCopyAudio: return RunCopyAudioJob(*this);
    case kJobDiscFromFolder: return RunDataDiscFromFolderJob(*this);
    case kJobPlaylist: return ImportPlaylistProject(*this);
    default: return false;  // cancelled
  }
}

void VXMainApp::NewJob() { NewJob(RunNewJobDialog(*this)); }

void VXMainApp::NewAudioProject() {
  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  if (!project) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  std::unique_ptr<AudioTrack> track(new (std::nothrow) AudioTrack("Audio Track"));
  if (track && project->AddChild(track.get())) track.release();
  project->SetExpanded(true);
  if (!OpenProjectDocument(std::move(project), true)) KT_Global::ErrorBox(kMsgNoMemory);
}

// ===========================================================================
// Help

void VXMainApp::OpenHelpFile() {
  SetHelpHandle(nullptr);
  MenuHelpTopics().clear();
  SetHelpHandle(VXHelpFile::OpenBesideProgram());
}

void VXMainApp::AssociateHelpTopics() {
  if (!GetHelpHandle()) return;
  // The menu topics all go to the one menu tag, in this order; the task
  // window gets its own topic.
  for (int topic : kMenuTopics) MenuHelpTopics()[kHelpMenuTag] = topic;
  AssociateHelpTopic(GetTaskWindow(), kTaskWindowTopic);
}

int VXMainApp::GetMenuHelpTopic(int menuTag) {
  auto it = MenuHelpTopics().find(menuTag);
  return it == MenuHelpTopics().end() ? 0 : it->second;
}

// ===========================================================================
// Bars

void VXMainApp::ShowToolBar(bool show) {
  if (toolBar_) {
    if (show) {
      toolBar_->Show();
      toolBar_->Invalidate();
    } else {
      toolBar_->Hide();
      if (GetTaskWindow()) GetTaskWindow()->Invalidate();
    }
  }
  RefreshMenus();
}

void VXMainApp::ShowStatusBar(bool show) {
  KT_StatusBar* bar = KT_StatusBar::GetStatusBar();
  if (!bar) return;
  if (show) {
    bar->Show();
    bar->Invalidate();
  } else {
    bar->Hide();
    if (GetTaskWindow()) GetTaskWindow()->Invalidate();
  }
  RefreshMenus();
}

bool VXMainApp::IsToolBarVisible() const { return toolBar_ && toolBar_->IsVisible(); }

bool VXMainApp::IsStatusBarVisible() const {
  KT_StatusBar* bar = KT_StatusBar::GetStatusBar();
  return bar && bar->IsVisible();
}

void VXMainApp::SaveAllDocuments() {
  tk::Document* taskDoc = GetTaskWindow() ? GetTaskWindow()->GetDocument() : nullptr;
  for (tk::Document* d : GetDocuments()) {
    if (d != taskDoc && !d->IsClosed()) d->DoSave();
  }
}

bool VXMainApp::QueryCloseDocuments() {
  tk::Document* taskDoc = GetTaskWindow() ? GetTaskWindow()->GetDocument() : nullptr;
  for (tk::Document* d : GetDocuments()) {
    if (d == taskDoc || d->IsClosed() || !d->NeedsSaving()) continue;
    if (!d->DoClose()) return false;
  }
  return true;
}

void VXMainApp::CloseAllDocuments() {
  tk::Document* taskDoc = GetTaskWindow() ? GetTaskWindow()->GetDocument() : nullptr;
  for (tk::Document* d : GetDocuments()) {
    if (d != taskDoc && !d->IsClosed()) d->DoClose();
  }
}

// ===========================================================================
// Commands

void VXMainApp::DoCommand(int command, void* data) {
  switch (command) {
    case 176: RunDataDiscFromFolderJob(*this); break;
    case 177: RunCopyDiscJob(*this); break;
    case tk::cmd::kNew: NewJob(); break;
    default: tk::Application::DoCommand(command, data); break;
  }
}

namespace {
// Starts the desktop's opener; when it cannot start, or ends without having
// found a handler, the user is told so.
void OpenWithDesktop(std::vector<std::string> argv, std::string none) {
  const auto say = [none] { tk::GetServices().MessageBox(tk::BoxKind::Info, none); };
  if (!tk::GetServices().StartProgram(argv, [say](bool ok) { if (!ok) say(); })) say();
}
}  // namespace

void VXMainApp::DoMenuCommand(int command) {
  switch (command) {
    case 142: ShowTemplatesWindow(); break;
    case 143: {
      // "Gerätestatus" shows the device window, also one that another
      // window hides, so the keyboard reaches its tool bar.
      VXScsiDoc* existing = VXScsiDoc::Find();
      OpenDeviceDocument();
      if (existing && existing == VXScsiDoc::Find()) {
        for (tk::Window* w : existing->GetWindows())
          if (auto* device = dynamic_cast<VXBaseWin*>(w); device && device->GetWindowId() == kWinDevice)
            RaiseOrMake(*this, device, nullptr, 0, 0, 0);
      }
      break;
    }
    case 144: ShowDrivesWindow(); break;
    case 145: ShowToolBar(!IsToolBarVisible()); break;
    case 146: ShowStatusBar(!IsStatusBarVisible()); break;
    case 152:
    case 175:
    case tk::cmd::kSave:
    case tk::cmd::kPrint:
      if (VXBaseWin* w = ForwardTarget(0)) w->DoMenuCommand(command);
      break;
    case 153:
      OpenDeviceDocument();
      if (VXScsiDoc* d = VXScsiDoc::Find()) d->DoMenuCommand(153);
      break;
    case 161:
      if (!SetupDialog) new VXSetupDlg();
      break;
    case 165:
      // The desktop's file manager on the temporary folder.
      OpenWithDesktop({"xdg-open", AsFolderOperand(TheSetup.GetTempPath())}, kNoFileManagerText);
      break;
    case 166:
      // The desktop's handler for audio CDs.
      OpenWithDesktop({"xdg-open", "cdda://"}, "Auf diesem System ist kein CD-Spieler eingerichtet.");
      break;
    case 171:
      OpenDeviceDocument();
      if (VXScsiDoc* d = VXScsiDoc::Find()) d->ShowReadSessionDialog();
      break;
    case 172:
    case tk::cmd::kAbout: ShowAboutBox(); break;
    case 173: CloseAllDocuments(); break;
    case tk::cmd::kQuit:
      // Ende: every project with changes is asked first; a refusal keeps
      // the program running.
      if (QueryCloseDocuments()) Quit();
      break;
    case 174: SaveAllDocuments(); break;
    case 176: RunDataDiscFromFolderJob(*this); break;
    case 177: RunCopyDiscJob(*this); break;
    case 178:
      // Into the project in front when its selection can take the playlist,
      // else a new project.
      if (auto* w = dynamic_cast<VXPrjWin*>(ForwardTarget(kDeviceDocumentId)); w && w->TakesPlaylist())
        w->DoMenuCommand(130);
      else
        ImportPlaylistProject(*this);
      break;
    case tk::cmd::kHelpContents:
      if (!ShowHelpTopic(kTaskWindowTopic)) ShowHelpFileMissing();
      break;
    case tk::cmd::kHelpWindow: {
      int topic = kTaskWindowTopic;
      if (ActiveWindow && ActiveWindow->IsOpen() && ActiveWindow->GetHelpTopic()) topic = ActiveWindow->GetHelpTopic();
      if (!ShowHelpTopic(topic)) ShowHelpFileMissing();
      break;
    }
    default: tk::Application::DoMenuCommand(command); break;
  }
}

void VXMainApp::UpdateMenus(tk::MenuBar* bar) {
  if (!bar) return;
  tk::Application::UpdateMenus(bar);
  for (int command : {tk::cmd::kNew, 171, tk::cmd::kOpen, 178, tk::cmd::kPageSetup, tk::cmd::kQuit, 172, 153, 142,
                      144, 143, 165, 166, tk::cmd::kHelpContents, tk::cmd::kHelpWindow})
    bar->Enable(command);
  bar->Enable(161, SetupDialog == nullptr);
  bar->Check(145, IsToolBarVisible());
  bar->Check(146, IsStatusBarVisible());
  if (GetTaskWindow() && bar == GetTaskWindow()->GetMenuBar()) {
    const bool project = ForwardTarget(kDeviceDocumentId) != nullptr;
    bar->Enable(175, project);
    bar->Enable(152, project);
    bar->Enable(tk::cmd::kPrint, project);
  }
  if (toolBar_) {
    for (int command : {tk::cmd::kNew, tk::cmd::kOpen, 171, 178, 175, tk::cmd::kPrint, 144, 143, 152, 153, 165, 166,
                        tk::cmd::kAbout}) {
      if (bar->Has(command)) toolBar_->EnableButton(command, bar->IsEnabled(command));
    }
  }
}

// ===========================================================================
// Screen saver

void VXMainApp::UpdateScreenSaver() {
  if (!KT_Global::IsScreenSaverAllowed()) {
    if (!screenSaver_) screenSaver_ = std::make_unique<VXScreenSaverInhibit>("CD wird geschrieben oder gelesen");
  } else {
    screenSaver_.reset();
  }
}

void VXMainApp::DoTimer(long timerId) {
  if (timerId == screenSaverTimer_) {
    UpdateScreenSaver();
    return;
  }
  tk::Application::DoTimer(timerId);
}

// ===========================================================================
// The message hook and the program's entry

int16_t NativeMessageHook(std::uintptr_t nativeWindow, int message, void* first, long, long* result) {
  switch (message) {
    case kNativeScreenSave:
      if (result) *result = KT_Global::IsScreenSaverAllowed() ? 0 : 1;
      return 0;
    case kNativeDropFiles: {
      auto* drop = static_cast<VXDroppedFiles*>(first);
      if (!drop) return 0;
      KT_Desktop* desktop = KT_Desktop::Get();
      tk::Window* window = desktop ? desktop->FindByNativeWindow(nativeWindow) : nullptr;
      if (window && drop->pointValid) {
        for (const std::string& path : drop->paths) {
          if (!window->IsOpen()) break;  // the window closed itself
          window->DropFile(path, drop->point);
        }
      }
      drop->released = true;
      return 0;
    }
    default: return 1;
  }
}

bool DeleteErrorLogIfAsked(int argc, char** argv) {
  for (int i = 0; i < argc && argv; ++i) {
    if (argv[i] && (std::string(argv[i]) == "-f" || std::string(argv[i]) == "-F")) {
      std::error_code ec;
      std::filesystem::remove(KT_Global::GetErrorLogPath(), ec);
      return true;
    }
  }
  return false;
}

int QuilloryMain(int argc, char** argv) {
  DeleteErrorLogIfAsked(argc, argv);
  VXMainApp app(argc, argv);
  app.Go(argc, argv, 100, VXMainApp::kTitle);
  return 0;
}
