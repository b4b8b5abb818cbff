// VXHierarchyDoc: the document of everything that shows a tree of project
// nodes. It owns one root node, opens the editor that fits a node, removes
// nodes with the events its windows rely on (140 before, 130 after taking
// the node out, then 1000), keeps the copy-and-paste entry points and tells
// all of its windows about changes through user events.
//
// VXFileSystemDoc shows a folder of the disk as a read-only tree that serves
// as a drag source.
#pragma once

#include <string>

#include "platform/tk/tk_core.h"

class Node;
class FileNode;
class VXBaseWin;
class VXHierarchyDoc;

// The editors of nodes, made by the windows and dialogs that edit them. A
// document is given its editors when it is made. Every member is a function
// (a reference, never null), so a set of editors cannot be written down
// without all of them.
struct VXNodeEditors {
  // A directory window for dir (not set up yet: the document gives it its
  // id, placement, node and shell drops); null when it could not be made.
  VXBaseWin* (&directoryWindow)(VXHierarchyDoc& doc, FileNode& dir, const tk::Rect& rect);
  // Property dialogs, run modally.
  void (&fileInfo)(VXHierarchyDoc& doc, FileNode& file);
  void (&project)(VXHierarchyDoc& doc, Node& project);
  void (&audioTrack)(VXHierarchyDoc& doc, Node& track);
  void (&imageTrack)(VXHierarchyDoc& doc, Node& track);
  // The tree window of a folder document; null when it could not be made.
  VXBaseWin* (&folderTreeWindow)(VXHierarchyDoc& doc, const tk::Rect& rect, int menuBarId);
};

class VXHierarchyDoc : public tk::Document {
 public:
  // Commands the document knows.
  static constexpr int kCmdInsertAudioTrack = 122;
  static constexpr int kCmdInsertIsoTrack = 123;
  static constexpr int kCmdInsertExternImage = 125;
  static constexpr int kCmdSave = 175;
  static constexpr int kCmdRemove = 124;
  static constexpr int kCmdZoom = 186;
  static constexpr int kMsgNoMemory = 1000;
  static constexpr int kMsgRootNotDeletable = 3005;

  // The document owns root from here on (null: no tree yet) and opens
  // nodes with editors.
  VXHierarchyDoc(tk::Application* app, int id, Node* root, const VXNodeEditors& editors);
  ~VXHierarchyDoc() override;

  Node* GetRoot() const { return root_; }
  const VXNodeEditors& GetEditors() const { return editors_; }

  // Operations the documents of the program refine.
  virtual void RenameNode(Node* node);
  virtual void NewDirectory(Node* node);
  virtual void OnCommand128(Node* node);
  virtual void InsertFile(Node* node);
  virtual void InsertExternImage();
  virtual void InsertAudioTrack();
  virtual void InsertIsoTrack();
  virtual void CutNode(Node* node);
  // The clipboard gets a copy of the node.
  virtual void CopyNode(Node* node);
  // Drops the clipboard node on target (null: the root) when allowed.
  virtual void PasteNode(Node* target);
  // May dragged go into target? (Never here.)
  virtual bool CanDrop(Node* target, Node* dragged);
  // Inserts a copy of dragged into target (nothing here). dragged stays its
  // source's: a document takes in only a Clone.
  virtual void DropNode(Node* target, Node* dragged);
  // The directory window or the property dialog of a node.
  virtual void OpenNodeEditor(Node* node);
  // Every window of the document gets DoUser(code, payload). Windows may
  // close themselves or others meanwhile.
  virtual void UpdateAllViews(int code, void* payload);
  // May the user change the tree? (No.)
  virtual bool IsEditable();

  // Takes the node out of the tree and deletes it (events 140, 130, 1000).
  void DeleteNode(Node* node);
  void BeginBusy();
  void EndBusy();

  // Framework handlers.
  void DoUser(int code, void* data) override;
  void DoMenuCommand(int command) override;
  void UpdateMenus(tk::MenuBar* bar) override;
  // The document closes when its last window goes.
  void RemoveWindow(tk::Window* w) override;
  // Closing a project tree closes the document's other windows first.
  bool QueryCloseWindow(tk::Window* w) override;
  bool DoOpen() override { return true; }
  bool DoSave() override { return true; }
  // Closes every window (each one's end of life runs while the tree is
  // still there), then deletes the tree.
  bool DoClose() override;
  void BuildWindow() override = 0;

 protected:
  // Takes node out of the tree (events 140, then 130) and disarms a drag
  // on it or inside it; node itself stays as it is. Its former parent, or
  // null for no node, the root (with the message) or a node its parent
  // kept.
  Node* DetachNode(Node* node);
  // Windows show node anew, then the whole tree.
  void Refresh(Node* node);

  Node* root_ = nullptr;

 private:
  const VXNodeEditors editors_;
  bool IsOwnWindow(const tk::Window* w) const;
  bool closing_ = false;
};

class VXFileSystemDoc : public VXHierarchyDoc {
 public:
  static constexpr int kWindowIcon = 195;
  static constexpr int kHelpTopic = 10102;

  // Reads the folder's subfolders and, when the folder is readable, makes
  // the tree window.
  VXFileSystemDoc(tk::Application* app, int id, const std::string& path, const VXNodeEditors& editors);

  void BuildWindow() override;
};
