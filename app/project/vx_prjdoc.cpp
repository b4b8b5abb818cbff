/*
 * Keeps one project tree and the path of its file in step with the windows that show it. Loading
 * builds a complete new tree first and only then closes the old windows, deletes the old tree and
 * opens a new window. Saving passes through a small record of folder and file name, which the open
 * and save-as dialogs fill. Editing commands build a node, hand it to the tree, and then refresh
 * the views and mark the document modified. Work on large trees runs inside a scan window that can
 * cancel it, so many steps have a separate path for a cancel.
 */
#include "app/project/vx_prjdoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <optional>

#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_setup.h"
#include "app/project/dlg_scan.h"
#include "app/project/vx_prjwin.h"
#include "lib/kt_file.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_profile.h"
#include "lib/kt_time.h"
#include "lib/kt_uihooks.h"
#include "lib/ui/kt_print.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/node.h"
#include "project/prj_file.h"
#include "project/prj_text.h"
#include "project/work_tick.h"

namespace {

constexpr int kMenuBarMain = 100;
constexpr int kCmdPrint = tk::cmd::kPrint;        // 32008
constexpr int kCmdSaveAs = tk::cmd::kSaveAs;      // 32005
// DoMenuCommand sends this command and kCmdSave to the same DoSave.
constexpr int kCmdSaveFramework = tk::cmd::kSave;  // 32004
constexpr int kCmdInsertIso = 123;
constexpr int kCmdInsertAudio = 122;
constexpr int kCmdInsertImage = 125;

// These numbers are keys for KT_Message, KT_FormatMessage and the error boxes; the texts
// themselves are kept elsewhere.
constexpr int kMsgNoMemory = 1000;
constexpr int kMsgYes = 2000;
constexpr int kMsgNo = 2001;
constexpr int kMsgNotADirectory = 2067;
constexpr int kMsgAdjusting = 2500;
constexpr int kMsgRootNotDeletable = 3005;
constexpr int kMsgChooseProject = 3106;
constexpr int kMsgSaveAs = 3109;
constexpr int kMsgSave = 3110;
constexpr int kMsgDiscard = 3112;
constexpr int kMsgCancel = 3113;
constexpr int kMsgDirectoryName = 3115;
constexpr int kMsgDirectoryOnlyInDirectory = 3116;
constexpr int kMsgRename = 3127;
constexpr int kMsgOpening = 3135;
constexpr int kMsgSaving = 3136;
constexpr int kMsgInsertFile = 3137;
constexpr int kMsgRescanning = 3138;
constexpr int kMsgAddAudio = 3145;
constexpr int kMsgAddImage = 3146;
constexpr int kMsgNameExists = 3769;

const char* const kVolumeDescriptorTitle = "ISO-9660 Volume Descriptor";

void ErrorText(const std::string& text) { KT_GetUiHooks().ErrorBox(text); }

// Gives false for null and for nodes that are no FileNode, so callers can pass a target without
// checking it first.
bool IsDirectoryEntry(const Node* n) {
  auto* f = dynamic_cast<const FileNode*>(n);
  return f && f->IsDirectory();
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder and a name to one path.
std::string JoinPath(const std::string& dir, const std::string& name) {
  // "/tmp" and "a.VXP" give "/tmp/a.VXP", "/" and "a.VXP" give "/a.VXP", and an empty folder gives
  // the bare name. An empty name leaves "/tmp/", which FolderStart relies on.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The folder of a path without its trailing separator ("/" for the root).
void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  // "/home/a.VXP" gives "/home" and "a.VXP"; "/a.VXP" gives "/" and "a.VXP"; a bare "a.VXP" gets
  // the current folder. A path that ends in a separator gives an empty name, which DoSaveAs checks
  // for.
  const size_t sep = path.rfind('/');
  if (sep == std::string::npos) {
    dir = KT_Global::GetCurrentDir();
    name = path;
    return;
  }
  dir = sep == 0 ? std::string("/") : path.substr(0, sep);
  name = path.substr(sep + 1);
}

// The trailing separator makes a file dialog's start path read as a folder and not as a file name.
// An empty folder stays empty, because JoinPath would otherwise decide the result.
std::string FolderStart(const std::string& dir) { return dir.empty() ? std::string() : JoinPath(dir, ""); }

// The extension is passed with its dot. A dot inside a folder name does not count: in "/a.b/track"
// the last separator stands behind the last dot, so the result is false, while "/a/T.WAV" matches
// ".wav".
bool HasExtensionNoCase(const std::string& path, const char* ext) {
  const size_t dot = path.rfind('.');
  const size_t sep = path.rfind('/');
  if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return false;
  return prj::CompareNoCase(path.substr(dot), ext) == 0;
}

// ToggleExpanded would close a node that is already open, so the state is tested first.
void Expand(Node* n) {
  if (n && !n->IsExpanded()) n->ToggleExpanded();
}

}  // namespace

bool IsCdromAutorunEnabled() {
  KT_Profile profile;
  return profile.ReadInt("SETUP", "AUTOINSERTWARNING") > 0;
}

bool FindAutoInsertNotification(const char*) { return false; }

// ===========================================================================
// Construction

VXPrjDoc::VXPrjDoc(tk::Application* app, int id, const VXNodeEditors& editors, const VXPrjDocDialogs& dialogs)
    : VXHierarchyDoc(app, id, nullptr, editors), dialogs_(dialogs) {
  // The base class is given no tree because the new project needs this document as its argument;
  // the root is set here instead.
  root_ = new Node_CDProject(this);
}

VXPrjDoc::VXPrjDoc(tk::Application* app, int id, Node* node, const VXNodeEditors& editors,
                   const VXPrjDocDialogs& dialogs)
    : VXHierarchyDoc(app, id, node, editors), dialogs_(dialogs) {
  // A node of another type is kept as the tree, but GetProject then gives null and the commands
  // that need a project return early.
  if (auto* project = dynamic_cast<Node_CDProject*>(node)) project->SetDocument(this);
}

VXPrjDoc::~VXPrjDoc() = default;

// The cast is made anew on each call, so the result follows root_ when LoadProject replaces it. A
// pointer obtained before a load must not be used after it.
Node_CDProject* VXPrjDoc::GetProject() const { return dynamic_cast<Node_CDProject*>(root_); }

std::string VXPrjDoc::GetFilePath() const {
  if (!hasRecord_ || fileName_.empty()) return std::string();
  return JoinPath(fileDir_, fileName_);
}

// After this the next DoSave goes to DoSaveAs, which again proposes the temporary folder and the
// project's name.
void VXPrjDoc::ForgetFileRecord() {
  hasRecord_ = false;
  fileDir_.clear();
  fileName_.clear();
}

// ===========================================================================
// Loading and saving

bool VXPrjDoc::LoadProject(const std::string& path) {
  {
    // The probe lives only in this block, so it is gone before the loader opens the same path.
    KT_File probe(path, true);
    if (!probe.IsOpen()) {
      // (A folder, FIFO or device is refused at once, and says so.)
      ErrorText(KT_CannotOpenText(path));
      return false;
    }
  }
  std::string error;
  std::unique_ptr<Node_CDProject> loaded;
  // A project of many entries is read, checked and counted with the scan
  // window open, so that the windows keep answering; a cancel keeps the
  // tree the document had.
  auto load = [&] {
    // The lambda leaves its result in loaded and error, since it may run under the scan window,
    // whose return value only tells whether the work was completed or cancelled.
    loaded = prjfile::LoadProject(path, &error);
    if (!loaded || prj::WorkCancelled()) return;
    loaded->Validate();
    if (prj::WorkCancelled()) return;
    // The sector counts are thrown away here; the calls are made so that the counting takes place
    // while a cancel is still possible.
    for (Node* child : loaded->GetChildren())
      if (auto* track = dynamic_cast<ISO_Track*>(child)) (void)track->GetSectorCount();
  };
  // The number of entries is not known before reading, so the file size stands in for it at 100
  // bytes an entry. With a limit of 1000 entries, for example, files from 100000 bytes on would
  // open the scan window.
  constexpr int64_t kManyEntriesBytes = int64_t{VXScanDlg::kManyEntries} * 100;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size >= kManyEntriesBytes) {
    // On a cancel the partly handled tree is freed with loaded, and root_ has not been touched
    // yet.
    if (!VXScanDlg::Run(this, KT_Message(kMsgOpening), load)) {
      ShowStatusLine(nullptr);
      return false;
    }
  } else {
    load();
  }
  if (!loaded) {
    ErrorText(error.empty() ? KT_FormatMessage(kMsgLoadFailed, path) : error);
    ShowStatusLine(nullptr);
    return false;
  }
  // A document that shows a tree already lets its windows go first (the
  // document itself stays).
  loading_ = true;
  // The loop works on its own list, because closing a window changes the document's list through
  // RemoveWindow.
  const std::vector<tk::Window*> windows = GetWindows();
  for (tk::Window* w : windows) {
    if (auto* vx = dynamic_cast<VXBaseWin*>(w)) {
      vx->CloseFromDocument();
    } else {
      w->CloseNow();
    }
  }
  loading_ = false;
  // DragObject may point into the tree about to be deleted. It has to be cleared first, as the
  // ancestor test needs both nodes alive.
  if (DragObject && root_ && root_->IsAncestorOf(DragObject)) DragObject = nullptr;
  delete root_;
  // From here the document owns the tree and no longer the unique_ptr; the old root was deleted
  // just before, after its windows had gone.
  Node_CDProject* project = loaded.release();
  root_ = project;
  project->SetDocument(this);
  UpdateAllViews(kUserRefresh, project);
  ShowStatusLine(nullptr);
  // The tree now equals the file, so the document starts unmodified whatever the old tree's state
  // was.
  SetSave(false);
  BuildWindow();
  return true;
}

bool VXPrjDoc::DoOpen() {
  // A first open starts in the temporary folder; later ones start in the folder of the last
  // project.
  if (!hasRecord_) {
    hasRecord_ = true;
    fileDir_ = TheSetup.GetTempPath();
    fileName_.clear();
  }
  std::string path = FolderStart(fileDir_);
  if (!KT_Global::OpenFileDialog(KT_Message(kMsgChooseProject), path, "VXP")) return false;
  std::string dir, name;
  SplitPath(path, dir, name);
  if (!IsFolder(dir)) return false;
  fileDir_ = dir;
  fileName_ = name;
  // The folder of the project becomes the current folder, where the other
  // file dialogs start.
  if (::chdir(dir.c_str()) != 0) {
    // Staying in the old folder changes nothing for the project.
  }
  ShowStatusLine(KT_Message(kMsgOpening));
  // Busy state is begun and ended around the load in this method, so LoadProject can return early
  // at several points without having to end it.
  BeginBusy();
  const bool ok = LoadProject(JoinPath(dir, name));
  EndBusy();
  return ok;
}

bool VXPrjDoc::DoSave() {
  Node_CDProject* project = GetProject();
  if (!project) return false;
  // This call and the one at the end of DoSaveAs do not circle: DoSaveAs calls back only after it
  // has stored a name that is not empty.
  if (!hasRecord_ || fileName_.empty()) return DoSaveAs();
  if (!IsFolder(fileDir_)) {
    KT_Global::ErrorBox(kMsgNotADirectory, fileDir_);
    return false;
  }
  const std::string path = JoinPath(fileDir_, fileName_);
  BeginBusy();
  ShowStatusLine(KT_Message(kMsgSaving));
  std::string error;
  bool saved = false;
  // The outcome is taken from saved and error, because Run reports only whether the user
  // cancelled.
  auto save = [&] { saved = prjfile::SaveProject(*project, path, &error); };
  // A project of many entries is written with the scan window open; a
  // cancel leaves the old file as it was and the project unsaved.
  const Node* first = project->GetChildCount() > 0 ? project->GetChild(0) : nullptr;
  bool cancelled = false;
  if (VXScanDlg::HoldsMany(first))
    cancelled = !VXScanDlg::Run(this, KT_Message(kMsgSaving), save);
  else
    save();
  UpdateAllViews(kUserRefresh, project);
  EndBusy();
  ShowStatusLine(nullptr);
  // A cancel without an error is the user's wish and gets no box. If the file was already written
  // when the cancel came, saved is true and the save counts as done.
  if (!saved && cancelled && error.empty()) return false;
  if (!saved) {
    ErrorText(error.empty() ? KT_FormatMessage(kMsgCannotOpen, path) : error);
    return false;
  }
  SetSave(false);
  return true;
}

bool VXPrjDoc::DoSaveAs() {
  Node_CDProject* project = GetProject();
  if (!project) return false;
  if (!hasRecord_) {
    hasRecord_ = true;
    fileDir_ = TheSetup.GetTempPath();
    // The proposal is the project's name with the extension, so a project named "PROJEKT1" is
    // offered as "PROJEKT1.VXP" in the temporary folder.
    fileName_ = project->GetName() + ".VXP";
  }
  std::string path = JoinPath(fileDir_, fileName_);
  if (!KT_Global::SaveFileDialog(KT_Message(kMsgSaveAs), path, "VXP")) {
    ForgetFileRecord();
    return false;
  }
  std::string dir, name;
  SplitPath(path, dir, name);
  if (name.empty()) {
    ForgetFileRecord();
    return false;
  }
  // The dialog's default extension.
  if (name.find('.') == std::string::npos) name += ".VXP";
  fileDir_ = dir;
  fileName_ = name;
  // The project takes the file name with its extension. This comes before DoSave, so the new name
  // is also in the tree that is written.
  project->SetName(name);
  return DoSave();
}

tk::Answer VXPrjDoc::AskSave() {
  const Node_CDProject* project = GetProject();
  const std::string text = KT_FormatMessage(kMsgModified, project ? project->GetName() : std::string());
  return tk::GetServices().Ask(text, KT_Message(kMsgSave), KT_Message(kMsgDiscard), KT_Message(kMsgCancel));
}

bool VXPrjDoc::DoClose() {
  // LoadProject is closing the windows at this moment and still needs the document afterwards.
  if (loading_) return false;
  if (NeedsSaving()) {
    switch (AskSave()) {
      case tk::Answer::Yes:
        // A save that failed or was cancelled keeps the document open; its changes exist nowhere
        // else.
        if (!DoSave()) return false;
        break;
      case tk::Answer::No:
        SetSave(false);
        break;
      case tk::Answer::Cancel:
        return false;
    }
  }
  return VXHierarchyDoc::DoClose();
}

// Closing a folder window asks nothing. For other windows the question returns after a failed
// save, until a save succeeds, the user discards the changes or cancels.
bool VXPrjDoc::QueryCloseWindow(tk::Window* w) {
  if (NeedsSaving() && w && w->GetWindowId() != kWinFolder) {
    for (;;) {
      const tk::Answer a = AskSave();
      if (a == tk::Answer::Cancel) return false;
      if (a == tk::Answer::No || DoSave()) {
        // After a discard this clears the mark, so that DoClose does not put the same question
        // again.
        SetSave(false);
        break;
      }
    }
  }
  return VXHierarchyDoc::QueryCloseWindow(w);
}

void VXPrjDoc::RemoveWindow(tk::Window* w) {
  // The base class must take the window out first, or the test for an empty list below would still
  // find it.
  VXHierarchyDoc::RemoveWindow(w);
  // The last window went but the project stayed (its question was
  // cancelled): it gets its window back, so nothing is lost out of sight.
  if (!loading_ && !IsClosed() && GetWindows().empty() && root_ && !IsShuttingDown()) BuildWindow();
}

// ===========================================================================
// Window and menus

void VXPrjDoc::BuildWindow() {
  auto* w = new (std::nothrow) VXPrjWin(this, tk::Rect{90, 90, 410, 410}, kMenuBarMain);
  if (!w) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  w->SetIcon(kWindowIcon);
  w->SetWindowId(kWinProject);
  w->SetTitle(root_ ? root_->GetName() : std::string());
  w->IWindow();
  w->AcceptShellDrops();
  w->SetNode(root_);
  // The window already shows the node when the root is opened here, so it has to be refreshed for
  // the tracks to appear.
  if (root_ && !root_->IsExpanded()) {
    root_->ToggleExpanded();
    w->Refresh(nullptr);
  }
}

void VXPrjDoc::UpdateMenus(tk::MenuBar* bar) {
  if (bar) {
    for (int c : {kCmdSave, kCmdSaveAs, kCmdPrint, kCmdInsertIso, kCmdInsertAudio, kCmdInsertImage, kCmdWrite})
      bar->Enable(c, true);
    // An image can be made only when the first entry is a data track; an empty project leaves the
    // command disabled.
    const Node* first = root_ ? root_->GetChild(0) : nullptr;
    bar->Enable(kCmdCreateImage, first && first->GetType() == kNodeIsoTrack);
  }
  VXHierarchyDoc::UpdateMenus(bar);
}

void VXPrjDoc::DoMenuCommand(int command) {
  switch (command) {
    case kCmdCreateImage: {
      // The condition of UpdateMenus is tested again, since the static_cast below depends on the
      // node's type and not on the menu state.
      Node* first = root_ ? root_->GetChild(0) : nullptr;
      if (first && first->GetType() == kNodeIsoTrack) CreateImage(static_cast<ISO_Track*>(first));
      return;
    }
    case kCmdWrite: WriteProject(1); return;
    case kCmdSave:
    case kCmdSaveFramework: DoSave(); return;
    case kCmdPrint: PrintProjectInfo(); return;
    default: VXHierarchyDoc::DoMenuCommand(command);
  }
}

// ===========================================================================
// Tree commands

bool VXPrjDoc::AddEntry(Node* target, Node* entry) {
  if (!target || !entry) {
    delete entry;
    return false;
  }
  auto* dir = dynamic_cast<FileNode*>(target);
  auto* file = dynamic_cast<FileNode*>(entry);
  if (dir && file) {
    // A negative index means that the name is already taken in this directory; it is checked first
    // so that the user gets a message naming the entry.
    if (dir->FindInsertIndex(file) < 0) {
      prj::ShowError(kMsgNameExists, file->GetName());
      delete entry;
      return false;
    }
    if (!dir->AddChildChecked(file, true)) {
      delete entry;
      return false;
    }
    return true;
  }
  // Reached when one side is no FileNode, for example when a directory becomes the root of a data
  // track or a track is added to the project.
  if (!target->AddChild(entry)) {
    delete entry;
    return false;
  }
  if (auto* track = dynamic_cast<ISO_Track*>(target)) {
    // A new root: its names follow the track's rule, and an old image is
    // no longer the track's.
    if (file) track->ApplyNames(file);
    track->InvalidateImage();
  }
  return true;
}

bool VXPrjDoc::AddEntryNamed(Node* target, Node* entry) {
  // The track is needed for its naming rule. It is the target itself or the one above a directory;
  // with no track, as for a project target, the entry is added without the scan window.
  ISO_Track* track = nullptr;
  if (target && target->GetType() == kNodeIsoTrack)
    track = static_cast<ISO_Track*>(target);
  else if (auto* dir = dynamic_cast<FileNode*>(target))
    track = dir->GetIsoTrack();
  // (The names of the whole folder that takes the entry are made again.)
  const bool many = target->GetChildren().size() >= VXScanDlg::kManyEntries || VXScanDlg::HoldsMany(entry);
  if (!track || !entry || !many) return AddEntry(target, entry);
  bool added = false;
  // The lambda sets added, so the caller learns whether the tree took the entry and not merely how
  // the scan window ended.
  VXScanDlg::MakeNames(this, *track, [&] { added = AddEntry(target, entry); });
  return added;
}

void VXPrjDoc::OnCommand128(Node*) {}

void VXPrjDoc::InsertFile(Node* target) {
  if (!IsDirectoryEntry(target)) return;
  std::string path;
  if (!KT_Global::OpenFileDialog(KT_Message(kMsgInsertFile), path, nullptr)) return;
  auto* entry = new (std::nothrow) FileNode(path);
  if (!entry) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  if (!AddEntry(target, entry)) return;
  Refresh(target);
  SetSave(true);
}

void VXPrjDoc::NewDirectory(Node* target) {
  if (!target) return;
  // A data track takes a directory only while it has no children; that directory then becomes its
  // root.
  const bool allowed =
      IsDirectoryEntry(target) || (target->GetType() == kNodeIsoTrack && target->GetChildCount() == 0);
  if (!allowed) {
    KT_Global::ErrorBox(kMsgDirectoryOnlyInDirectory);
    return;
  }
  std::optional<std::string> name = tk::GetServices().PromptText(KT_Message(kMsgDirectoryName), std::string(),
                                                                     "Leeres Unterverzeichnis einfügen");
  if (!name || name->empty()) return;
  auto* dir = new (std::nothrow) FileNode();
  if (!dir) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  dir->Names().SetName(*name);
  if (!AddEntry(target, dir)) return;
  // The target is opened so that the new directory is visible after the refresh.
  Expand(target);
  Refresh(target);
  SetSave(true);
}

void VXPrjDoc::InsertAudioTrack() {
  Node_CDProject* project = GetProject();
  if (!project) return;
  std::string path = FolderStart(TheSetup.GetTempPath());
  if (!KT_Global::OpenFileDialog(KT_Message(kMsgAddAudio), path, "WAV")) return;
  auto* track = new (std::nothrow) AudioTrack(path);
  if (!track) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  // The project may refuse the track. It then still belongs to this method, which reads the reason
  // from it before deleting it.
  if (!project->AddChild(track)) {
    // A cut or empty file is named as such, not as a wrong format.
    const std::string problem = track->WaveProblem();
    delete track;
    if (problem.empty())
      KT_Global::ErrorBox(kMsgWrongAudio, path);
    else
      KT_GetUiHooks().ErrorBox(problem);
    return;
  }
  Refresh(project);
  SetSave(true);
}

void VXPrjDoc::InsertExternImage() {
  Node_CDProject* project = GetProject();
  if (!project) return;
  std::string path = FolderStart(TheSetup.GetTempPath());
  if (!KT_Global::OpenFileDialog(KT_Message(kMsgAddImage), path, nullptr)) return;
  auto* track = new (std::nothrow) VX_ExternImageTrack();
  if (!track) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  track->SetName(path);
  // A refused track is deleted without a box from this method, and the document stays unmodified.
  if (!project->AddChild(track)) {
    delete track;
    return;
  }
  Refresh(project);
  SetSave(true);
}

void VXPrjDoc::InsertIsoTrack() {
  Node_CDProject* project = GetProject();
  if (!project) return;
  auto* track = new (std::nothrow) ISO_Track();
  auto* root = new (std::nothrow) FileNode();
  // The two allocations are checked together. Deleting a null pointer does nothing, so both
  // deletes can stand here whichever one failed.
  if (!track || !root) {
    delete track;
    delete root;
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  // The data track gets its root directory at once, so files can be dropped or inserted without a
  // call of NewDirectory first.
  root->Names().SetName("Root");
  track->SetDataPreparer(TheSetup.GetCompany());
  track->SetSystemId(TheSetup.GetSystemName());
  if (!track->AddChild(root)) delete root;
  if (!project->AddChild(track)) {
    delete track;
    return;
  }
  Expand(track);
  Refresh(project);
  SetSave(true);
}

void VXPrjDoc::RenameNode(Node* target) {
  // Data tracks are not renamed here. Files and directories go to the file dialog, and the
  // remaining nodes get a plain text prompt.
  if (!target || target->GetType() == kNodeIsoTrack) return;
  if (auto* file = dynamic_cast<FileNode*>(target)) {
    GetEditors().fileInfo(*this, *file);
  } else {
    const std::string old = target->GetName();
    std::optional<std::string> name = tk::GetServices().PromptText(KT_Message(kMsgRename), old, "Umbenennen");
    // Cancelled, empty and unchanged input leaves before the document is marked modified.
    if (!name || name->empty() || *name == old) return;
    target->SetName(*name);
  }
  UpdateAllViews(kUserRefresh, target);
  SetSave(true);
}

void VXPrjDoc::OpenNodeEditor(Node* node) {
  if (!node) {
    VXHierarchyDoc::OpenNodeEditor(node);
    return;
  }
  if (node->GetType() == kNodeIsoTrack) {
    auto* track = static_cast<ISO_Track*>(node);
    if (dialogs_.isoTrack(*this, *track)) SetSave(true);
    // The views are refreshed even when the dialog reports no change; only the modified mark
    // depends on its result.
    UpdateAllViews(kUserRefresh, track);
    return;
  }
  auto* file = dynamic_cast<FileNode*>(node);
  if (file && !file->IsDirectory()) {
    // The name is copied before the dialog so that the views are updated only when it really
    // differs. Directories are left to the base class below.
    const std::string before = file->GetName();
    GetEditors().fileInfo(*this, *file);
    if (file->GetName() != before) UpdateAllViews(kUserRefresh, file);
    return;
  }
  VXHierarchyDoc::OpenNodeEditor(node);
}

void VXPrjDoc::CutNode(Node* node) {
  // DetachNode gives the former parent, which is needed for the refresh once the node no longer
  // knows it. Null ends the cut with the clipboard unchanged.
  Node* parent = DetachNode(node);
  if (!parent) return;
  // Out of the tree for good: the clipboard node must not lead back into a
  // tree that may go before it does.
  node->SetParent(nullptr);
  SetClipboardNode(node);
  SetSave(true);
  Refresh(parent);
}

bool VXPrjDoc::CanDrop(Node* target, Node* dragged) {
  // A drop on no node means a drop on the root; DropNode applies the same rule, so both judge the
  // same target.
  if (!target) target = root_;
  if (!target || !dragged) return false;
  // A node cannot be dropped on itself, and dropping it on its present parent would only double it
  // there.
  if (target == dragged || target == dragged->GetParent()) return false;
  return target->CanAdd(dragged);
}

void VXPrjDoc::DropNode(Node* target, Node* dragged) {
  if (!target) target = root_;
  if (!target || !dragged || target == dragged || target == dragged->GetParent()) return;

  // A multiple selection: a copy of every member, into a directory only.
  if (dragged->GetType() == kNodeCollection) {
    if (!IsDirectoryEntry(target)) return;
    // Remembers whether at least one member was added, so the refresh and the modified mark come
    // once after the loop and not at all when every copy failed.
    bool added = false;
    for (Node* member : dragged->GetChildren()) {
      ShowStatusLine(kCreatingCopyText);
      BeginBusy();
      bool cancelled = false;
      Node* clone = VXScanDlg::Copy(this, *member, cancelled);
      EndBusy();
      // Cancelling one member skips only that one; the loop goes on with the next.
      if (cancelled) continue;  // not added
      if (!clone) {
        KT_Global::ErrorBox(kMsgNoMemory);
        continue;
      }
      if (auto* dir = dynamic_cast<FileNode*>(clone); dir && dir->IsDirectory()) {
        ShowStatusLine(KT_Message(kMsgRescanning));
        if (!VXScanDlg::ScanTree(this, *dir)) {  // cancelled: not added
          delete clone;
          continue;
        }
      }
      Expand(clone);
      ShowStatusLine(KT_Message(kMsgAdjusting));
      BeginBusy();
      // The call stands left of the || on purpose. With added first, a success would short-circuit
      // the expression, and later clones would be neither added nor deleted.
      added = AddEntryNamed(target, clone) || added;
      EndBusy();
    }
    if (added) {
      SetSave(true);
      Expand(target);
      Refresh(target);
    }
    ShowStatusLine(nullptr);
    return;
  }

  Node* made = nullptr;
  const int targetType = target->GetType();
  const int draggedType = dragged->GetType();
  // A file dropped on the project becomes a track of its own: ".wav" in either case gives an audio
  // track, any other file an image track. A directory leaves made null and is copied further down.
  if (targetType == kNodeProject && draggedType == kNodeFile) {
    auto* file = static_cast<FileNode*>(dragged);
    const std::string path = file->Names().GetSourcePath();
    if (!file->IsDirectory()) {
      if (path.empty()) return;
      if (HasExtensionNoCase(path, ".wav")) {
        auto* track = new (std::nothrow) AudioTrack(path);
        if (!track) {
          KT_Global::ErrorBox(kMsgNoMemory);
          return;
        }
        if (const std::string problem = track->WaveProblem(); !problem.empty()) {
          KT_GetUiHooks().ErrorBox(problem);
          delete track;
          return;
        }
        made = track;
      } else {
        auto* track = new (std::nothrow) VX_ExternImageTrack();
        if (!track) {
          KT_Global::ErrorBox(kMsgNoMemory);
          return;
        }
        // These are the defaults for a plain data image. They must be set before SetName, which
        // may replace them with the values of the side file.
        track->SetTrackType(kTrackData);
        track->SetMode(1);
        track->SetBlockSize(kBlockData);
        // The image's side file, when it has a current one, knows better.
        track->SetName(path);
        made = track;
      }
    }
  } else if (draggedType == kNodeAudioTrack && targetType == kNodeFile) {
    auto* track = static_cast<AudioTrack*>(dragged);
    if (!track->GetFileName().empty()) made = new (std::nothrow) FileNode(track->GetFileName());
  } else if (draggedType == kNodeFile && (targetType == kNodeIsoTrack || targetType == kNodeFile)) {
    BeginBusy();
    bool cancelled = false;
    made = VXScanDlg::Copy(this, *dragged, cancelled);
    EndBusy();
    if (cancelled) {  // not added
      ShowStatusLine(nullptr);
      return;
    }
    if (!made) {
      KT_Global::ErrorBox(kMsgNoMemory);
      return;
    }
    // A copied directory is scanned again before it is added, so the entry is still outside the
    // tree and can simply be deleted on a cancel.
    if (auto* dir = dynamic_cast<FileNode*>(made); dir && dir->IsDirectory()) {
      ShowStatusLine(KT_Message(kMsgRescanning));
      if (!VXScanDlg::ScanTree(this, *dir)) {  // cancelled: not added
        delete made;
        return;
      }
    }
  }
  // The combinations without a conversion of their own end here with a plain copy of the dragged
  // node; whether the target accepts it is settled by AddEntry.
  if (!made) {
    bool cancelled = false;
    made = VXScanDlg::Copy(this, *dragged, cancelled);
    if (cancelled) return;  // not added
  }
  if (!made) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return;
  }
  ShowStatusLine(KT_Message(kMsgAdjusting));
  BeginBusy();
  // made may be used only inside this branch, because a refused entry has already been deleted.
  if (AddEntryNamed(target, made)) {
    Expand(target);
    Expand(made);
    SetSave(true);
    Refresh(target);
  }
  ShowStatusLine(nullptr);
  EndBusy();
}

// ===========================================================================
// Image, volume descriptor, writing

bool VXPrjDoc::CreateImage(ISO_Track* track) {
  if (!track) return false;
  // Without an open device document the image starts at address 0; with one, its answer is passed
  // on unchanged, including -1 for unknown.
  int32_t start = 0;
  tk::Application* app = GetApplication();
  if (app && app->FindDocument(kDeviceDocumentId)) start = dialogs_.deviceStartAddress(*track);
  dialogs_.createImage(*this, *track, start);
  SetSave(true);
  ShowStatusLine(nullptr);
  EndBusy();
  UpdateAllViews(kUserRefresh, track);
  return true;
}

void VXPrjDoc::EditVolumeDescriptor(ISO_Track* track) {
  if (!track) return;
  if (dialogs_.volumeDescriptor(*this, *track, kVolumeDescriptorTitle)) SetSave(true);
}

void VXPrjDoc::WriteProject(int multisession) {
  // The question appears when either check reports automatic mounting, and any answer but Yes
  // stops before a device is opened.
  if (IsCdromAutorunEnabled() || FindAutoInsertNotification("Enum")) {
    if (tk::GetServices().Ask(KT_Message(kMsgAutoInsert), KT_Message(kMsgYes), KT_Message(kMsgNo), std::string()) !=
        tk::Answer::Yes)
      return;
  }
  Node_CDProject* project = GetProject();
  if (!project || project->GetChildCount() == 0) {
    KT_Global::ErrorBox(kMsgNoTracks);
    return;
  }
  tk::Document* device = dialogs_.openDevice(*this);
  if (!device) return;
  if (!project->IsReady()) {
    // The data track passes without an image: the write dialog builds or
    // streams it.
    for (Node* child : project->GetChildren()) {
      // The first track without a valid file is named and ends the attempt. If the loop finds
      // none, for example when only the data track lacks its image, the write dialog opens all the
      // same.
      auto* track = dynamic_cast<Node_CDTrack*>(child);
      if (!track || track->GetType() == kNodeIsoTrack || track->IsFileValid()) continue;
      KT_Global::ErrorBox(kMsgTrackNoImage, track->GetName());
      return;
    }
  }
  dialogs_.writeDialog(*this, device, multisession);
}

// ===========================================================================
// Printing

std::string VXPrjDoc::TrackTypeText(const Node* track) {
  // Null is looked up as type 0 and ends in the default, as in the two methods below, so a row can
  // be printed for it.
  switch (track ? track->GetType() : 0) {
    case kNodeIsoTrack: return "ISO9660";
    case kNodeAudioTrack: return "Digital Audio";
    case kNodeImageTrack: return "Extern";
    default: return "unknown";
  }
}

int VXPrjDoc::TrackBlockLength(const Node* track) {
  switch (track ? track->GetType() : 0) {
    case kNodeIsoTrack: return kBlockData;
    case kNodeAudioTrack: return kBlockAudio;
    // The block size of an image track belongs to the single track and is read from it, while the
    // other two types have fixed lengths.
    case kNodeImageTrack: return static_cast<const VX_ExternImageTrack*>(track)->GetBlockSize();
    default: return 0;
  }
}

std::string VXPrjDoc::TrackFileText(const Node* track) {
  switch (track ? track->GetType() : 0) {
    case kNodeIsoTrack:
    case kNodeAudioTrack:
    case kNodeImageTrack: return static_cast<const Node_CDTrack*>(track)->GetFileName();
    default: return "none";
  }
}

void VXPrjDoc::FillPrintJob(KT_Print& job) {
  const Node_CDProject* project = GetProject();
  const std::string name = project ? project->GetName() : std::string();
  job.AddHeaderLine("Projektinformation");
  job.AddHeaderLine(tk::Format("Projektname:    %s", name));
  job.AddHeaderLine(" ");
  job.AddHeaderLine(tk::Format("Datum:          %s", KT_Time().FormatString()), 1);
  job.AddLine(" ");
  job.AddLine("Tracknr.: Typ:          Größe(Sekt.):   Blockl.: Dateiname:", 1);
  // Without a project the job still has its header and column titles, but no rows.
  if (!project) return;
  int position = 1;
  for (const Node* child : project->GetChildren()) {
    auto* track = dynamic_cast<const Node_CDTrack*>(child);
    const uint64_t sectors = track ? static_cast<uint64_t>(track->GetSectorCount()) : 0;
    // The field widths match the column titles above. The type column, for example, is 13
    // characters wide, which "Digital Audio" fills exactly, while "ISO9660" is padded with 6
    // spaces; a change to either line needs the same change in the other.
    job.AddLine(tk::Format("  %3d     %-13s %6lu          %4d     %-s", position, TrackTypeText(child), sectors,
                           TrackBlockLength(child), TrackFileText(child)));
    // Every child takes a number, also one that is no track and prints as "unknown" with 0
    // sectors.
    ++position;
  }
}

bool VXPrjDoc::PrintProjectInfo() {
  const Node_CDProject* project = GetProject();
  KT_Print job(project ? project->GetName() : std::string());
  FillPrintJob(job);
  return job.Print();
}
