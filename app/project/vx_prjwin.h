// The project and directory windows.
//
// VXPrjWin: the tree window. One tree view over the document's root and, for
// an editable document (a project), a status bar with the project's size in
// megabytes and its playing time. It is the project tree of a project
// document (window id 210) and the folder tree of a folder document (220),
// and imports an M3U playlist into the selected directory of a project.
//
// VXDirWin: the directory window. A table listing the entries of one
// directory node (name, size, date, a mark for entries of the last session),
// sortable by name, size, date or extension, with multiple selection that
// can be dragged or removed at once.
#pragma once

#include <string>

#include "app/frame/vx_basewin.h"
#include "lib/ui/kt_table.h"

class CHierarchyView;
class FileNode;
class VXHierarchyDoc;
class VX_CollectionNode;

namespace tk {
class StatusBar;
}

class VXPrjWin : public VXBaseWin {
 public:
  // The open command of an editable tree (Enter, double click).
  static constexpr int kOpenCommand = 9999;
  static constexpr int kHelpEditable = 10106;
  static constexpr int kHelpReadOnly = 10102;
  static constexpr int kFieldSize = 1;
  static constexpr int kFieldTime = 2;
  // A data track of at least this many entries is counted with the scan
  // window open.
  static constexpr int64_t kManyEntries = 20000;

  VXPrjWin(VXHierarchyDoc* document, const tk::Rect& rect, int menuBarId);
  ~VXPrjWin() override;

  // Set-up with the help topic of the document's kind.
  bool IWindow();
  using VXBaseWin::IWindow;

  CHierarchyView* GetView() const { return view_; }
  tk::StatusBar* GetStatusBar() const { return statusBar_; }
  Node* GetSelection() const;
  VXHierarchyDoc* GetHierarchyDoc() const;

  virtual void DeleteSelection();
  // Command 130: asks for a playlist and its cleaned copy and reads the
  // playlist into the selected directory (the root of a selected data
  // track, the folder of a selected file).
  void ImportPlaylist();
  // The window is a project's and its selection can take a playlist.
  bool TakesPlaylist() const;
  // The two readings (target: the directory that receives the entries).
  void ReadPlaylist(Node* target, const std::string& playlist, const std::string& cleaned);
  void ReadPlaylistNumbered(Node* target, const std::string& playlist, const std::string& cleaned);

  void SetNode(Node* node) override;
  void Refresh(Node* node) override;
  void NodeRemoving(Node* node) override;
  void NodeRemoved(Node* node) override;
  bool DragOver(tk::Point p) override;
  void Drop(tk::Point p) override;

  void DoCommand(int command, void* data) override;
  void DoMenuCommand(int command) override;
  void DoMouseDown(tk::Point p, bool shift, bool control) override;
  // Keys that reach the window go to the tree view, so the arrows move the
  // selection also after a click on a row has given the window the
  // keyboard focus (as a drag may start). Ctrl+F4 closes the window.
  bool HandleKey(int key, bool shift, bool control) override;
  void DoMouseUp(tk::Point p, bool shift, bool control) override;
  void DoMouseDouble(tk::Point p, bool shift, bool control) override;
  void UpdateMenus(tk::MenuBar* bar) override;

  // The texts of the two status fields for a project of length sectors.
  static std::string SizeText(int64_t sectors);
  static std::string TimeText(int64_t sectors);

 private:
  // The node under a window point (its expander box or not); null when none.
  Node* NodeAtWindowPoint(tk::Point p, bool* expander = nullptr) const;
  bool IsEditableDoc() const;

  CHierarchyView* view_ = nullptr;
  tk::StatusBar* statusBar_ = nullptr;
};

class VXDirWin;

// The table of a directory window: row i shows child i of the directory.
class VXTable : public KT_Table {
 public:
  VXTable(VXDirWin* window, const tk::Rect& rect, const std::string& title);
  void GetCellText(int row, std::string& text) override;
  tk::Rgb RowColour(int row) override;

  static constexpr tk::Rgb kImportedColour{0, 0, 255};

 private:
  FileNode* Entry(int row) const;
  VXDirWin* window_;
};

class VXDirWin : public VXBaseWin {
 public:
  static constexpr int kOpenCommand = 2;
  static constexpr int kHelpTopic = 10103;
  static constexpr int kMsgTableTitle = 2907;
  static constexpr int kMsgDragging = 2905;
  static constexpr int kMsgLastSession = 2906;

  VXDirWin(VXHierarchyDoc* document, const tk::Rect& rect);
  ~VXDirWin() override;

  bool IWindow();
  using VXBaseWin::IWindow;

  VXTable* GetTable() const { return dirTable_; }
  FileNode* GetDirectory() const;
  VXHierarchyDoc* GetHierarchyDoc() const;
  // The entry of a row; null out of range.
  FileNode* EntryAt(int row) const;
  // The entry of the first selected row; null without one.
  FileNode* FirstSelectedEntry() const;

  virtual void DeleteSelection();
  // Sorts the directory (1 name, 2 date, 4 size, 8 extension) and refreshes
  // every window of the document.
  void SortBy(int16_t mode);

  void Refresh(Node* node) override;
  void NodeRemoved(Node* node) override;
  bool DragOver(tk::Point p) override;
  void Drop(tk::Point p) override;
  bool HandleKey(int key, bool shift, bool control) override;

  void DoCommand(int command, void* data) override;
  void DoMenuCommand(int command) override;
  void DoMouseDown(tk::Point p, bool shift, bool control) override;
  void UpdateMenus(tk::MenuBar* bar) override;

 private:
  void DropCollection();

  VXTable* dirTable_ = nullptr;
  VX_CollectionNode* collection_ = nullptr;
};

// The windows the hierarchy documents open: a directory window for dir, and
// the tree window of a folder document. Null when it could not be made.
VXBaseWin* MakeDirectoryWindow(VXHierarchyDoc& doc, FileNode& dir, const tk::Rect& rect);
VXBaseWin* MakeFolderTreeWindow(VXHierarchyDoc& doc, const tk::Rect& rect, int menuBarId);
