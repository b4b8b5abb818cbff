/*
 * Implements two windows on the node tree of a hierarchy document: a tree view with an optional
 * status bar, and a table of one directory's entries. Menu commands, double clicks and drops are
 * mostly turned into calls on the VXHierarchyDoc, and the windows follow changes through Refresh,
 * NodeRemoving and NodeRemoved. Drags pass through the shared DragObject: a mouse press sets it,
 * and DragOver and Drop read it, so a drag can begin in one window and end in another. Rows and
 * selections point at live nodes, so they must be dropped before those nodes are deleted.
 */
#include "app/project/vx_prjwin.h"

#include <new>
#include <vector>

#include "app/frame/vx_app.h"
#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_hierarchyview.h"
#include "app/frame/vx_setup.h"
#include "app/project/dlg_scan.h"
#include "app/project/vx_playlist.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_format.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/node.h"

namespace {

// Menu commands of the two windows.
constexpr int kCmdNewDirectory = 121;
constexpr int kCmdRemove = 124;
constexpr int kCmdInsertFile = 126;
constexpr int kCmdRename = 127;
constexpr int kCmd128 = 128;
constexpr int kCmdSelectAll = 129;
constexpr int kCmdImportPlaylist = 130;
constexpr int kCmdSortName = 181;
constexpr int kCmdSortSize = 182;
constexpr int kCmdSortDate = 183;
constexpr int kCmdSort184 = 184;
constexpr int kCmdSortExtension = 185;
constexpr int kCmdZoom = 186;
// Menu bar of the directory window, and of a tree window whose caller passes 0 as menuBarId.
constexpr int kMenuBarMain = 100;


}  // namespace

// ===========================================================================
// VXPrjWin

VXPrjWin::VXPrjWin(VXHierarchyDoc* document, const tk::Rect& rect, int menuBarId)
    : VXBaseWin(document, rect, std::string(), menuBarId ? menuBarId : kMenuBarMain) {
  const tk::Rect client = GetClientRect();
  if (document && document->IsEditable()) {
    // When this allocation fails, statusBar_ stays null and the view made further down takes the
    // whole client area. Everything that writes the fields tests the pointer for that reason.
    statusBar_ = new (std::nothrow) tk::StatusBar(this);
    if (statusBar_) {
      statusBar_->AddField(kFieldSize, "Wg", 0);
      statusBar_->AddField(kFieldTime, "Wg", 0);
      const float barHeight = statusBar_->GetFrame().Height();
      // The view gets what the bar leaves, less a gap of 2: a client height of 300 with a bar of
      // 20 gives a view of 278.
      view_ = new CHierarchyView(this, tk::Rect{0, 0, client.Width(), client.Height() - barHeight - 2});
      view_->SetGlue(tk::glue::kAll);
    }
  }
  // Reached for read-only documents and for an editable one without a status bar.
  if (!view_) view_ = new CHierarchyView(this, client.Width(), client.Height());
  if (document && document->IsEditable()) view_->SetOpenCommand(kOpenCommand);
  SetKeyboardView(view_);
  // Must come after view_ and statusBar_ are set, since Refresh reads both. During construction
  // the call runs VXPrjWin's own Refresh, even if a derived class overrides it.
  Refresh(nullptr);
}

VXPrjWin::~VXPrjWin() = default;

bool VXPrjWin::IWindow() { return VXBaseWin::IWindow(IsEditableDoc() ? kHelpEditable : kHelpReadOnly); }

// Null when the window's document is of another kind, so callers test the result before using it.
VXHierarchyDoc* VXPrjWin::GetHierarchyDoc() const { return dynamic_cast<VXHierarchyDoc*>(GetDocument()); }

bool VXPrjWin::IsEditableDoc() const {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  return doc && doc->IsEditable();
}

Node* VXPrjWin::GetSelection() const { return view_ ? view_->GetSelection() : nullptr; }

// Converts the point to the view's coordinates before the hit test. Without a view it returns
// before expander is written, so callers set their flag to false first.
Node* VXPrjWin::NodeAtWindowPoint(tk::Point p, bool* expander) const {
  if (!view_) return nullptr;
  return view_->NodeAt(view_->FromWindow(p), expander);
}

void VXPrjWin::SetNode(Node* node) {
  if (view_) view_->SetRoot(node);
  // The base class stores the node before Refresh runs, because Refresh takes the project from
  // GetNode().
  VXBaseWin::SetNode(node);
  Refresh(nullptr);
}

std::string VXPrjWin::SizeText(int64_t sectors) { return tk::Format("%li MByte", MegabytesOfBlocks(sectors)); }

std::string VXPrjWin::TimeText(int64_t sectors) {
  const PlayingTime t = PlayingTimeOfBlocks(sectors);
  return tk::Format("%i min %i sec", static_cast<int>(t.minutes), static_cast<int>(t.seconds));
}

void VXPrjWin::Refresh(Node* node) {
  Node* own = GetNode();
  if (own && view_ && node) {
    // A file changes no row of the tree.
    auto* file = dynamic_cast<FileNode*>(node);
    // This return also skips the status fields and the base class's Refresh. Callers that changed
    // sizes therefore send a refresh with null as well, as AfterPlaylist does.
    if (file && !file->IsDirectory()) return;
    view_->RedrawAll();
  } else if (own && view_) {
    view_->RedrawAll();
  }
  // The size and playing time follow every change of the project.
  if (statusBar_) {
    // Null when the window has no node or its node is no project; the fields are then blanked
    // below.
    auto* project = dynamic_cast<Node_CDProject*>(own);
    // A large data track changed: its names and size are made with the
    // scan window open, so that the windows keep answering meanwhile. A
    // refresh meanwhile leaves the fields to the count's own.
    static bool counting = false;
    // Just the project's first child is looked at as a possible data track.
    auto* track = project && project->GetChildCount() > 0 ? dynamic_cast<ISO_Track*>(project->GetChild(0)) : nullptr;
    // A track with 19999 entries goes straight to GetDiscBlocks; one with 20000 opens the scan
    // window first, unless its count is still kept.
    if (project && !counting && track && !track->IsCountKept() && track->CountedEntries() >= kManyEntries) {
      counting = true;
      VXScanDlg::MakeNames(GetDocument(), *track, nullptr);
      counting = false;
    }
    if (project && !counting) {
      // The blocks the write takes, counted as the write dialog counts them.
      VXApp* app = VXApp::Get();
      // Without a VXApp the argument is false, so the length is then counted for a write that is
      // not disc-at-once.
      const int64_t length = project->GetDiscBlocks(app && app->WritesDiscAtOnce(*project));
      statusBar_->SetFieldText(kFieldSize, SizeText(length));
      statusBar_->SetFieldText(kFieldTime, TimeText(length));
    } else if (!project) {
      statusBar_->SetFieldText(kFieldSize, " ");
      statusBar_->SetFieldText(kFieldTime, " ");
    }
  }
  VXBaseWin::Refresh(node);
}

void VXPrjWin::NodeRemoving(Node* node) {
  // The selection is a bare pointer that UpdateMenus dereferences for its type, so it has to go
  // while the node still exists.
  if (view_ && node && view_->GetSelection() && node->IsAncestorOf(view_->GetSelection())) {
    view_->ClearSelection();
    UpdateMenus(nullptr);
  }
}

void VXPrjWin::NodeRemoved(Node* node) {
  // Repeats the test of NodeRemoving for removals that are reported only afterwards; it does
  // nothing if the selection is already cleared.
  if (view_ && node && view_->GetSelection() && node->IsAncestorOf(view_->GetSelection())) {
    view_->ClearSelection();
    UpdateMenus(nullptr);
  }
  // When the removed branch holds the tree's own root, the view is emptied so that it keeps no
  // pointer into that branch.
  if (view_ && node && view_->GetRoot() && node->IsAncestorOf(view_->GetRoot())) view_->SetRoot(nullptr);
  VXBaseWin::NodeRemoved(node);
}

bool VXPrjWin::DragOver(tk::Point p) {
  if (!GetNode() || !DragObject) return false;
  VXHierarchyDoc* doc = GetHierarchyDoc();
  if (!doc) return false;
  Node* hit = NodeAtWindowPoint(p);
  // The row under the pointer shows where the drop would go.
  if (hit && view_) view_->SetSelection(hit);
  // A point outside the rows gives a null hit; the document decides whether that is a valid
  // target.
  return doc->CanDrop(hit, DragObject);
}

void VXPrjWin::Drop(tk::Point p) {
  if (!GetNode() || !DragObject) return;
  VXHierarchyDoc* doc = GetHierarchyDoc();
  if (!doc) return;
  Node* hit = NodeAtWindowPoint(p);
  // The target is found and checked anew here, so a drop does not depend on an earlier DragOver or
  // on the selection it made.
  if (doc->CanDrop(hit, DragObject)) doc->DropNode(hit, DragObject);
  UpdateMenus(nullptr);
}

void VXPrjWin::DeleteSelection() {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  Node* selection = GetSelection();
  if (doc && selection) doc->DeleteNode(selection);
}

bool VXPrjWin::HandleKey(int key, bool shift, bool control) {
  if (key == tk::key::kF4 || !view_) return VXBaseWin::HandleKey(key, shift, control);
  return view_->HandleKey(key, shift, control);
}

void VXPrjWin::DoMouseDown(tk::Point p, bool shift, bool control) {
  // The tree view has selected (and expanded) already.
  UpdateMenus(nullptr);
  // A press begins a drag only if none is under way and the row itself was hit; a click on the
  // expander box just opens or closes the branch.
  if (GetNode() && !DragObject) {
    bool expander = false;
    Node* hit = NodeAtWindowPoint(p, &expander);
    if (hit && !expander) DragObject = hit;
  }
  VXBaseWin::DoMouseDown(p, shift, control);
}

void VXPrjWin::DoMouseUp(tk::Point p, bool shift, bool control) {
  VXBaseWin::DoMouseUp(p, shift, control);
  // The base class may finish a drag here and the window may close with it, so the menus are
  // touched only while it is open.
  if (IsOpen()) UpdateMenus(nullptr);
}

void VXPrjWin::DoMouseDouble(tk::Point p, bool, bool) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  bool expander = false;
  Node* hit = NodeAtWindowPoint(p, &expander);
  if (doc && hit && !expander) doc->OpenNodeEditor(hit);
}

void VXPrjWin::DoCommand(int command, void* data) {
  if (command == kOpenCommand) {
    // For the open command, data must be the Node to open; the cast does not check it.
    if (VXHierarchyDoc* doc = GetHierarchyDoc()) doc->OpenNodeEditor(static_cast<Node*>(data));
    return;
  }
  VXBaseWin::DoCommand(command, data);
}

void VXPrjWin::DoMenuCommand(int command) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  if (!doc) {
    VXBaseWin::DoMenuCommand(command);
    return;
  }
  Node* selection = GetSelection();
  switch (command) {
    case kCmdNewDirectory: doc->NewDirectory(selection); break;
    case kCmdRemove: DeleteSelection(); break;
    case kCmdInsertFile: doc->InsertFile(selection); break;
    case kCmdRename: doc->RenameNode(selection); break;
    case kCmd128: doc->OnCommand128(selection); break;
    case kCmdImportPlaylist: ImportPlaylist(); break;
    case kCmdZoom: doc->OpenNodeEditor(selection); break;
    case kOpenCommand: doc->OpenNodeEditor(selection); break;
    // Commands not handled here leave at once, without the menu update below.
    default: VXBaseWin::DoMenuCommand(command); return;
  }
  if (IsOpen()) UpdateMenus(nullptr);
}

void VXPrjWin::UpdateMenus(tk::MenuBar* bar) {
  tk::MenuBar* b = bar ? bar : GetMenuBar();
  if (!b) return;
  const Node* selection = GetSelection();
  // Type 0 stands for no selection.
  const int t = selection ? selection->GetType() : 0;
  const bool e = IsEditableDoc();
  // With a file selected in a project, all commands below are enabled. With the project node
  // selected only remove and zoom are, and in a read-only folder tree only zoom.
  const bool inTrack = e && (t == kNodeIsoTrack || t == kNodeFile);
  b->Enable(kCmdNewDirectory, inTrack);
  b->Enable(kCmdInsertFile, inTrack);
  b->Enable(kCmd128, inTrack);
  b->Enable(kCmdImportPlaylist, inTrack);
  b->Enable(kCmdRename, e && selection && t != kNodeProject && t != kNodeIsoTrack);
  b->Enable(kCmdRemove, e && selection);
  b->Enable(kCmdZoom, selection != nullptr);
  VXBaseWin::UpdateMenus(b);
}

bool VXPrjWin::TakesPlaylist() const { return IsEditableDoc() && vxplaylist::TargetFor(GetSelection()); }

void VXPrjWin::ImportPlaylist() {
  if (!TakesPlaylist()) return;
  // The target is fixed before the file dialogs run, so a selection changed meanwhile does not
  // redirect the import.
  Node* target = vxplaylist::TargetFor(GetSelection());
  VXSetup& setup = TheSetup;
  std::string playlist, cleaned;
  if (!vxplaylist::AskPaths(vxplaylist::kMsgWrongExtension, setup.lastPlaylist, setup.lastPlaylistSaveFolder,
                            playlist, cleaned))
    return;
  if (setup.GetPlaylistNumbering()) {
    ReadPlaylistNumbered(target, playlist, cleaned);
  } else {
    ReadPlaylist(target, playlist, cleaned);
  }
  // AfterPlaylist has already updated the windows if entries were added; this refresh also covers
  // a reading that added none.
  if (IsOpen()) Refresh(target);
}

namespace {
void AfterPlaylist(VXPrjWin& win, Node* target, const vxplaylist::Result& r) {
  // Nothing was added, so the document is not marked as changed.
  if (r.added == 0) return;
  // The project changed: every window of the document shows it.
  if (VXHierarchyDoc* doc = win.GetHierarchyDoc()) {
    doc->SetSave(true);
    // ToggleExpanded flips the state, so without the test an open directory would be closed.
    if (target && !target->IsExpanded()) target->ToggleExpanded();
    // Two notices are sent because VXDirWin::Refresh ignores a null node: the tables need the
    // target, while null stands for a change not tied to one node.
    doc->UpdateAllViews(kUserRefresh, target);
    doc->UpdateAllViews(kUserRefresh, nullptr);
  }
}
}  // namespace

void VXPrjWin::ReadPlaylist(Node* target, const std::string& playlist, const std::string& cleaned) {
  AfterPlaylist(*this, target, vxplaylist::Read(target, playlist, cleaned, false));
}

void VXPrjWin::ReadPlaylistNumbered(Node* target, const std::string& playlist, const std::string& cleaned) {
  AfterPlaylist(*this, target, vxplaylist::Read(target, playlist, cleaned, true));
}

// ===========================================================================
// VXTable

VXTable::VXTable(VXDirWin* window, const tk::Rect& rect, const std::string& title)
    : KT_Table(window, rect, title, true, true), window_(window) {}

FileNode* VXTable::Entry(int row) const { return window_ ? window_->EntryAt(row) : nullptr; }

// Both branches give four fields separated by tabs, in the order of the headings set in VXDirWin's
// constructor; change them together. A row without an entry gives an empty text.
void VXTable::GetCellText(int row, std::string& text) {
  text.clear();
  FileNode* entry = Entry(row);
  if (!entry) return;
  const KT_Time& d = entry->GetDate();
  const std::string mark = entry->IsImported() ? KT_Message(VXDirWin::kMsgLastSession) : "";
  if (entry->IsDirectory()) {
    text = tk::Format("%s\t<DIR>\t%02u.%02u.%04u %02u:%02u:%02u\t%s", entry->GetName(), d.GetDay(), d.GetMonth(),
                      d.GetYear(), d.GetHour(), d.GetMinute(), d.GetSecond(), mark);
  } else {
    // The size is right-aligned in nine places, so 1234 gets five spaces in front. Dates are
    // padded with zeros: 5 March 2004 reads 05.03.2004.
    text = tk::Format("%s\t% 9li\t%02u.%02u.%04u %02u:%02u:%02u\t%s", entry->GetName(), entry->GetSize(), d.GetDay(),
                      d.GetMonth(), d.GetYear(), d.GetHour(), d.GetMinute(), d.GetSecond(), mark);
  }
}

tk::Rgb VXTable::RowColour(int row) {
  FileNode* entry = Entry(row);
  return entry && entry->IsImported() ? kImportedColour : tk::colours::kBlack;
}

// ===========================================================================
// VXDirWin

VXDirWin::VXDirWin(VXHierarchyDoc* document, const tk::Rect& rect)
    : VXBaseWin(document, rect, "Verzeichnis", kMenuBarMain) {
  tk::Font font = GetFont();
  // A fixed-width face keeps the padded sizes and dates aligned.
  font.family = "courier";
  SetFont(font);
  dirTable_ = new VXTable(this, GetClientRect(), KT_Message(kMsgTableTitle));
  dirTable_->SetGlue(tk::glue::kAll);
  dirTable_->SetOpenCommand(kOpenCommand);
  dirTable_->SetGridColour(tk::colours::kGrey);
  dirTable_->SetHeadingColour(tk::colours::kLightGrey);
  tk::Font bold = font;
  bold.bold = true;
  dirTable_->SetHeadingFont(bold);
  dirTable_->SetColumns("Name\tGröße\tDatum\tLetzte Session", {32, 10, 20, 17});
  dirTable_->SetRowCount(0);
}

VXDirWin::~VXDirWin() { delete collection_; }

bool VXDirWin::IWindow() { return VXBaseWin::IWindow(kHelpTopic); }

VXHierarchyDoc* VXDirWin::GetHierarchyDoc() const { return dynamic_cast<VXHierarchyDoc*>(GetDocument()); }

FileNode* VXDirWin::GetDirectory() const { return dynamic_cast<FileNode*>(GetNode()); }

// The row number is used directly as the child index, so a row number is valid only until the
// directory is sorted or loses an entry.
FileNode* VXDirWin::EntryAt(int row) const {
  FileNode* dir = GetDirectory();
  return dir ? dynamic_cast<FileNode*>(dir->GetChild(row)) : nullptr;
}

FileNode* VXDirWin::FirstSelectedEntry() const {
  if (!dirTable_) return nullptr;
  const std::vector<int> rows = dirTable_->GetSelectedRows();
  return rows.empty() ? nullptr : EntryAt(rows.front());
}

void VXDirWin::Refresh(Node* node) {
  FileNode* dir = GetDirectory();
  // A null node is ignored, but any other node rebuilds the title and all rows, whether or not it
  // is this directory.
  if (!node || !dir) return;
  std::string path = dir->GetPath();
  for (char& c : path)
    if (c == '\\') c = '/';
  VXHierarchyDoc* doc = GetHierarchyDoc();
  const std::string rootName = doc && doc->GetRoot() ? doc->GetRoot()->GetName() : std::string();
  // With root name "Disc" and path "music\rock" the title becomes "Disc/music/rock".
  SetTitle(rootName + "/" + path);
  if (dirTable_) {
    // The row count is set before the rows are redrawn, so that none refers to a child that is
    // gone.
    dirTable_->SetRowCount(dir->GetChildCount());
    dirTable_->RefreshRows();
  }
  UpdateMenus(nullptr);
}

void VXDirWin::NodeRemoved(Node* node) {
  // The group of the last drag may hold the removed entry.
  if (collection_ && node && DragObject != collection_) {
    delete collection_;
    collection_ = nullptr;
  }
  VXBaseWin::NodeRemoved(node);
}

bool VXDirWin::DragOver(tk::Point) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  // The point is not used: the whole window is one target, the directory it shows.
  return doc && GetDirectory() && DragObject && doc->CanDrop(GetDirectory(), DragObject);
}

void VXDirWin::Drop(tk::Point p) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  // A true DragOver also proves that doc and the directory are not null.
  if (DragOver(p)) doc->DropNode(GetDirectory(), DragObject);
}

bool VXDirWin::HandleKey(int key, bool shift, bool control) {
  if (key == tk::key::kF4) return VXBaseWin::HandleKey(key, shift, control);
  if (dirTable_) dirTable_->DoKey(key, shift, control);
  return true;
}

void VXDirWin::DoCommand(int command, void* data) {
  if (command == kOpenCommand) {
    VXHierarchyDoc* doc = GetHierarchyDoc();
    // Unlike the tree window, this one ignores data and opens the first selected row.
    if (FileNode* entry = FirstSelectedEntry(); doc && entry) doc->OpenNodeEditor(entry);
    return;
  }
  VXBaseWin::DoCommand(command, data);
}

void VXDirWin::SortBy(int16_t mode) {
  FileNode* dir = GetDirectory();
  if (!dir) return;
  // Compared before sorting, because afterwards the directory already has the new mode. Sorting
  // again by the same mode runs but does not mark the project as changed.
  const bool changed = dir->GetSortMode() != mode;
  dir->SortBy(mode);
  if (VXHierarchyDoc* doc = GetHierarchyDoc()) {
    // The sort mode is part of the project file.
    if (changed && doc->IsEditable()) doc->SetSave(true);
    doc->DoUser(kUserRefresh, dir);
  }
  if (IsOpen()) UpdateMenus(nullptr);
}

void VXDirWin::DoMenuCommand(int command) {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  FileNode* dir = GetDirectory();
  if (!doc || !dir) {
    VXBaseWin::DoMenuCommand(command);
    return;
  }
  switch (command) {
    case kCmdNewDirectory: doc->NewDirectory(dir); break;
    case kCmdRemove: DeleteSelection(); break;
    case kCmdInsertFile: doc->InsertFile(dir); break;
    case kCmdRename: {
      // Rename works on the current row, not on the selection.
      const int row = dirTable_ ? dirTable_->GetCurrentRow() : -1;
      if (FileNode* entry = EntryAt(row)) doc->RenameNode(entry);
      break;
    }
    case kCmd128: doc->OnCommand128(dir); break;
    case kCmdSelectAll:
      if (dirTable_) dirTable_->SelectAll();
      Invalidate();
      break;
    // The sort cases return because SortBy refreshes the windows and updates the menus itself.
    case kCmdSortName: SortBy(kSortName); return;
    case kCmdSortSize: SortBy(kSortSize); return;
    case kCmdSortDate: SortBy(kSortDate); return;
    case kCmdSortExtension: SortBy(kSortExtension); return;
    case kCmdZoom:
      if (FileNode* entry = FirstSelectedEntry()) doc->OpenNodeEditor(entry);
      break;
    default: VXBaseWin::DoMenuCommand(command); return;
  }
  if (IsOpen()) UpdateMenus(nullptr);
}

void VXDirWin::UpdateMenus(tk::MenuBar* bar) {
  tk::MenuBar* b = bar ? bar : GetMenuBar();
  if (!b || !IsOpen()) return;
  VXHierarchyDoc* doc = GetHierarchyDoc();
  const bool e = doc && doc->IsEditable();
  for (int c : {kCmdNewDirectory, kCmdInsertFile, kCmdRename, kCmdRemove, kCmd128}) b->Enable(c, e);
  for (int c : {kCmdSelectAll, kCmdSortName, kCmdSortSize, kCmdSortDate, kCmdSort184, kCmdSortExtension})
    b->Enable(c, true);
  b->Enable(kCmdZoom, dirTable_ && !dirTable_->GetSelectedRows().empty());
  // Without a directory the mode is 0, which is none of the sort modes, so no item is ticked.
  const int16_t mode = GetDirectory() ? GetDirectory()->GetSortMode() : 0;
  b->Check(kCmdSortName, mode == kSortName);
  b->Check(kCmdSortSize, mode == kSortSize);
  b->Check(kCmdSortDate, mode == kSortDate);
  b->Check(kCmdSortExtension, mode == kSortExtension);
  VXBaseWin::UpdateMenus(b);
}

void VXDirWin::DoMouseDown(tk::Point p, bool shift, bool control) {
  // The previous drag ends first, so that DragObject below comes from the present selection alone.
  EndDrag();
  if (dirTable_ && GetDirectory()) {
    const std::vector<int> rows = dirTable_->GetSelectedRows();
    if (rows.size() == 1) {
      DragObject = EntryAt(rows.front());
    } else if (rows.size() > 1) {
      // The window keeps one group at a time, and the one from an earlier drag is freed here.
      delete collection_;
      collection_ = new VX_CollectionNode();
      // The group knows the directory as its parent, but it is not added to the directory's
      // children and so never appears as a row.
      collection_->SetParent(GetDirectory());
      for (int row : rows)
        if (FileNode* entry = EntryAt(row)) collection_->AddChild(entry);
      DragObject = collection_;
    }
  }
  VXBaseWin::DoMouseDown(p, shift, control);
  if (DragObject) ShowStatusLine(KT_Message(kMsgDragging));
}

void VXDirWin::DeleteSelection() {
  VXHierarchyDoc* doc = GetHierarchyDoc();
  FileNode* dir = GetDirectory();
  if (!doc || !dir || !dirTable_) return;
  const std::vector<int> rows = dirTable_->GetSelectedRows();
  if (rows.empty()) return;
  if (rows.size() == 1) {
    // A single entry is left to the document's DeleteNode; only several at once are removed by the
    // loop below.
    if (FileNode* entry = EntryAt(rows.front())) doc->DeleteNode(entry);
    return;
  }
  // The entries first: rows move while entries go.
  std::vector<FileNode*> entries;
  // With rows 2 and 3 selected, removing child 2 would turn the old child 3 into child 2, and
  // EntryAt(3) would then find the wrong entry.
  for (int row : rows)
    if (FileNode* entry = EntryAt(row)) entries.push_back(entry);
  // The group refers to entries that are about to be deleted, so it goes before them.
  delete collection_;
  collection_ = nullptr;
  for (FileNode* entry : entries) {
    // An entry the directory does not give up is neither reported nor deleted.
    if (!dir->RemoveChild(entry)) continue;
    // The order matters: the entry is detached, the windows drop their pointers while it still
    // exists, DragObject is cleared if it lies in that branch, and only then is the entry deleted.
    doc->UpdateAllViews(kUserNodeRemoved, entry);
    if (DragObject && entry->IsAncestorOf(DragObject)) DragObject = nullptr;
    delete entry;
    doc->SetSave(true);
  }
  // This window may have closed (its directory was among them).
  doc->UpdateAllViews(kUserRefresh, dir);
  doc->UpdateAllViews(kUserRefresh, nullptr);
}

// The directory argument is not used: the caller has to give the window its node, and until then
// the table has no rows.
VXBaseWin* MakeDirectoryWindow(VXHierarchyDoc& doc, FileNode&, const tk::Rect& rect) {
  return new (std::nothrow) VXDirWin(&doc, rect);
}

VXBaseWin* MakeFolderTreeWindow(VXHierarchyDoc& doc, const tk::Rect& rect, int menuBarId) {
  return new (std::nothrow) VXPrjWin(&doc, rect, menuBarId);
}
