/*
 * Keeps a node tree and the windows showing it in step: the document owns the tree, while windows
 * and the drag pointer merely refer to its nodes. Changes therefore follow a fixed order, in which
 * windows are told or closed first and nodes are deleted last. Removing a node, closing the
 * document and losing the last window all keep to it. The base class refuses drops and leaves most
 * editing operations empty for derived documents to fill. The folder document scans its directory
 * while being constructed and builds its window if that directory can be read.
 */
#include "app/frame/vx_hierarchydoc.h"

#include <dirent.h>

#include <algorithm>
#include <vector>

#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "lib/kt_global.h"
#include "project/filenode.h"
#include "project/node.h"

namespace {

constexpr int kDirectoryWindowIcon = 177;
constexpr int kDirectoryHelpTopic = 10103;
constexpr int kMenuBarMain = 100;

bool FolderReadable(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  ::closedir(d);
  return true;
}

}  // namespace

// ===========================================================================
// VXHierarchyDoc

VXHierarchyDoc::VXHierarchyDoc(tk::Application* app, int id, Node* root, const VXNodeEditors& editors)
    : tk::Document(app, id), root_(root), editors_(editors) {}

// DoClose leaves root_ null, so this delete has work to do just when the document goes without
// having been closed that way.
VXHierarchyDoc::~VXHierarchyDoc() {
  delete root_;
  root_ = nullptr;
}

void VXHierarchyDoc::RenameNode(Node*) {}
void VXHierarchyDoc::NewDirectory(Node*) {}
void VXHierarchyDoc::OnCommand128(Node*) {}
void VXHierarchyDoc::InsertFile(Node*) {}
void VXHierarchyDoc::InsertExternImage() {}
void VXHierarchyDoc::InsertAudioTrack() {}
void VXHierarchyDoc::InsertIsoTrack() {}
void VXHierarchyDoc::CutNode(Node*) {}

// The clipboard receives a clone, so later changes to the node, or its deletion, don't reach what
// was copied.
void VXHierarchyDoc::CopyNode(Node* node) {
  if (!node) return;
  BeginBusy();
  SetClipboardNode(node->Clone());
  EndBusy();
}

// CanDrop decides, so with this class's own version a paste changes nothing. A derived document
// has to override both CanDrop and DropNode for pasting to work.
void VXHierarchyDoc::PasteNode(Node* target) {
  if (!target) target = root_;
  if (!target) return;
  Node* clip = GetClipboardNode();
  if (clip && CanDrop(target, clip)) DropNode(target, clip);
}

bool VXHierarchyDoc::CanDrop(Node*, Node*) { return false; }
void VXHierarchyDoc::DropNode(Node*, Node*) {}
bool VXHierarchyDoc::IsEditable() { return false; }

// Compares pointers without touching *w, so it can be asked about a window from an older copy of
// the list. Callers test this before they call anything on the window.
bool VXHierarchyDoc::IsOwnWindow(const tk::Window* w) const {
  const auto& ws = GetWindows();
  return std::find(ws.begin(), ws.end(), w) != ws.end();
}

void VXHierarchyDoc::UpdateAllViews(int code, void* payload) {
  // A copy: windows may close themselves or others during the walk. A window
  // that has left the document meanwhile gets nothing more (closed windows
  // are deleted only when the event loop is back, so the pointer is safe).
  const std::vector<tk::Window*> copy = GetWindows();
  for (tk::Window* w : copy) {
    if (!IsOwnWindow(w) || !w->IsOpen()) continue;
    w->DoUser(code, payload);
  }
}

// Windows hear of the removal twice: first while the node still has its parent and place, then
// once it is out of the tree. The node remains allocated for both events, and a null result tells
// the caller that it must not delete it.
Node* VXHierarchyDoc::DetachNode(Node* node) {
  if (!node) return nullptr;
  node->SetExpanded(false);
  UpdateAllViews(kUserNodeRemoving, node);
  Node* parent = node->GetParent();
  if (!parent) {
    KT_Global::ErrorBox(kMsgRootNotDeletable);
    return nullptr;
  }
  if (!parent->RemoveChild(node)) return nullptr;
  UpdateAllViews(kUserNodeRemoved, node);
  // A drag armed on the node (or inside it) must not outlive it.
  if (DragObject && node->IsAncestorOf(DragObject)) DragObject = nullptr;
  return parent;
}

void VXHierarchyDoc::Refresh(Node* node) {
  UpdateAllViews(kUserRefresh, node);
  UpdateAllViews(kUserRefresh, nullptr);
}

// The parent returned by DetachNode doubles as the sign of success: for a root or a node its
// parent kept, nothing is deleted. The refresh names the parent because the node no longer exists
// by then.
void VXHierarchyDoc::DeleteNode(Node* node) {
  Node* parent = DetachNode(node);
  if (!parent) return;
  delete node;
  SetSave(true);
  Refresh(parent);
}

void VXHierarchyDoc::BeginBusy() {
  if (tk::Application* app = GetApplication(); app && app->GetTaskWindow())
    app->GetTaskWindow()->SetCursor(VXBaseWin::kCursorWait);
}

void VXHierarchyDoc::EndBusy() {
  if (tk::Application* app = GetApplication(); app && app->GetTaskWindow())
    app->GetTaskWindow()->SetCursor(VXBaseWin::kCursorArrow);
}

void VXHierarchyDoc::OpenNodeEditor(Node* node) {
  tk::Rect remembered;
  tk::Application* app = GetApplication();
  if (app) {
    // Taken before any editor is made, since a new window could itself become the front one.
    if (tk::Window* front = app->GetFrontWindow()) remembered = front->GetOuterRect();
  }
  VXBaseWin* made = nullptr;
  if (node) {
    BeginBusy();
    switch (node->GetType()) {
      case kNodeFile: {
        auto* file = dynamic_cast<FileNode*>(node);
        // Leaves the switch, not the function, so the busy cursor is still reset below.
        if (!file) break;
        if (file->IsDirectory()) {
          file->ScanSubdirectories(nullptr, ShowStatusLine);
          file->ScanFiles();
          ShowStatusLine(nullptr);
          made = editors_.directoryWindow(*this, *file, tk::Rect{30, 30, 360, 360});
          if (made) {
            made->SetIcon(kDirectoryWindowIcon);
            made->SetWindowId(kWinFolder);
            made->IWindow(kDirectoryHelpTopic);
            made->Show();
            made->SetNode(node);
            if (IsEditable()) made->AcceptShellDrops();
          }
        } else {
          // The dialog is modal, so the refresh after it shows the node as the user left it.
          editors_.fileInfo(*this, *file);
          UpdateAllViews(kUserRefresh, node);
        }
        break;
      }
      case kNodeProject:
        editors_.project(*this, *node);
        UpdateAllViews(kUserRefresh, node);
        break;
      case kNodeAudioTrack:
        editors_.audioTrack(*this, *node);
        UpdateAllViews(kUserRefresh, node);
        break;
      case kNodeImageTrack:
        editors_.imageTrack(*this, *node);
        UpdateAllViews(kUserRefresh, node);
        break;
      default:
        break;
    }
    EndBusy();
  }
  // An all-equal rectangle means there was no front window, and the new one keeps its initial
  // placement. Otherwise a front window at 80, 80, 400, 400 puts this one at 100, 100, 420, 420.
  if (made && made->IsOpen() && (remembered.left != remembered.right || remembered.top != remembered.bottom)) {
    // Each new directory window opens 20 pixels right of and below the
    // window that was in front.
    made->SetOuterRect(tk::Rect{remembered.left + 20, remembered.top + 20, remembered.right + 20,
                                remembered.bottom + 20});
  }
}

void VXHierarchyDoc::DoUser(int code, void* data) {
  if (code == kUserRefresh) {
    UpdateAllViews(kUserRefresh, data);
    return;
  }
  tk::Document::DoUser(code, data);
}

void VXHierarchyDoc::DoMenuCommand(int command) {
  switch (command) {
    case kCmdInsertAudioTrack: InsertAudioTrack(); return;
    case kCmdInsertIsoTrack: InsertIsoTrack(); return;
    case kCmdInsertExternImage: InsertExternImage(); return;
    // Both save commands end here, so neither reaches the base class.
    case kCmdSave:
    case tk::cmd::kSave: return;  // nothing to save here
    default: tk::Document::DoMenuCommand(command);
  }
}

void VXHierarchyDoc::UpdateMenus(tk::MenuBar* bar) {
  if (bar) bar->Enable(tk::cmd::kClose);
  if (tk::Application* app = GetApplication()) app->UpdateMenus(bar);
}

// The order matters: end of life needs the tree, and the close at the bottom deletes it. The
// closing_ test keeps the last window from starting a second close while DoClose is already
// working through the list.
void VXHierarchyDoc::RemoveWindow(tk::Window* w) {
  // Whatever way the window went, its end of life has run before the tree
  // can go with the document.
  auto* vx = dynamic_cast<VXBaseWin*>(w);
  if (vx) vx->RunEndOfLife();
  tk::Document::RemoveWindow(w);
  if (vx) vx->ForgetIfActive();
  if (GetWindows().empty() && !closing_) DoClose();
}

// Closing the project window takes the others along; closing any other window affects just that
// one. The answer is true in either case, so the document never vetoes a close.
bool VXHierarchyDoc::QueryCloseWindow(tk::Window* w) {
  if (w && w->GetWindowId() == kWinProject) {
    const std::vector<tk::Window*> copy = GetWindows();
    for (tk::Window* other : copy) {
      // Closing one window may have taken others with it, so each pointer in the copy is checked
      // against the current list before use.
      if (other == w || !IsOwnWindow(other)) continue;
      other->Close();
      // A window that refuses to close still goes: the tree it shows is
      // about to close.
      if (IsOwnWindow(other)) {
        if (auto* vx = dynamic_cast<VXBaseWin*>(other)) {
          vx->CloseFromDocument();
        } else {
          other->CloseNow();
        }
      }
    }
  }
  return true;
}

// Set once and never cleared, closing_ makes a repeated call return at once. Windows go first,
// then the drag pointer is cleared if it points into the tree, which needs the nodes alive, and
// finally the tree is deleted.
bool VXHierarchyDoc::DoClose() {
  if (closing_) return true;
  closing_ = true;
  const std::vector<tk::Window*> copy = GetWindows();
  for (tk::Window* w : copy) {
    if (!IsOwnWindow(w)) continue;
    if (auto* vx = dynamic_cast<VXBaseWin*>(w)) {
      vx->CloseFromDocument();
    } else {
      w->CloseNow();
    }
  }
  if (DragObject && root_ && root_->IsAncestorOf(DragObject)) DragObject = nullptr;
  delete root_;
  root_ = nullptr;
  return tk::Document::DoClose();
}

// ===========================================================================
// VXFileSystemDoc

VXFileSystemDoc::VXFileSystemDoc(tk::Application* app, int id, const std::string& path,
                                 const VXNodeEditors& editors)
    : VXHierarchyDoc(app, id, new FileNode(path), editors) {
  auto* root = static_cast<FileNode*>(root_);
  BeginBusy();
  root->ScanSubdirectories(nullptr, ShowStatusLine);
  // The scan reports an unreadable folder itself; without one there is no
  // tree to show.
  if (root->IsDirectory() && FolderReadable(path)) {
    // The root carries the full path as its name, which BuildWindow then uses as the window title.
    root->SetName(path);
    root->SetJolietName(path);
    // Called from the constructor, this runs the class's own version even if a further derived
    // class overrides it.
    BuildWindow();
  }
  ShowStatusLine(nullptr);
  EndBusy();
}

void VXFileSystemDoc::BuildWindow() {
  const tk::Rect rect{80, 80, 400, 400};
  VXBaseWin* w = GetEditors().folderTreeWindow(*this, rect, kMenuBarMain);
  if (w) {
    w->SetIcon(kWindowIcon);
    w->SetWindowId(kWinFolder);
    w->SetTitle(root_ ? root_->GetName() : std::string());
    w->IWindow(kHelpTopic);
    w->SetNode(root_);
  } else {
    KT_Global::ErrorBox(kMsgNoMemory);
  }
  // Sent after the window has its node; when no window could be made, the document has none to
  // tell.
  UpdateAllViews(kUserRefresh, root_);
}
