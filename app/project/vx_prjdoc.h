// VXPrjDoc: the document of one disc project. It owns the project tree (a
// Node_CDProject and everything under it), opens and saves it as a project
// file (".VXP"), asks before changes are lost, builds the project window,
// carries out the editing commands of the tree (new directory, insert file,
// insert audio, image and ISO tracks, rename, edit, cut, drop), prints the
// project information, starts the building of the ISO image, and runs the
// checks that come before writing.
//
// Every change of the tree marks the document modified; a project with
// changes always asks before it closes. Saving writes a private temporary
// file beside the project file and renames it over the old one.
#pragma once

#include <memory>
#include <string>

#include "app/frame/vx_hierarchydoc.h"
#include "platform/tk/tk_services.h"

class ISO_Track;
class KT_Print;
class Node_CDProject;
class Node_CDTrack;
class VXPrjDoc;

// The dialogs the project document opens beyond the node editors of the
// hierarchy documents, given to the document when it is made. Every member
// is a function (a reference, never null), so a set cannot be written down
// without all of them. Each dialog returns true when the user changed
// something (the document is then marked modified; a dialog may mark it
// itself too).
struct VXPrjDocDialogs {
  // The data-track dialog (DlgIso), modal.
  bool (&isoTrack)(VXPrjDoc& doc, ISO_Track& track);
  // The image dialog (VXCreateImageDlg) for a start address (-1: unknown).
  bool (&createImage)(VXPrjDoc& doc, ISO_Track& track, int32_t start);
  // The volume-descriptor dialog (VXIsoInfoDlg), editable, with a title.
  bool (&volumeDescriptor)(VXPrjDoc& doc, ISO_Track& track, const std::string& title);
  // The start address the device document gives an image of the track
  // (-1: unknown); asked only while a device document is open.
  int32_t (&deviceStartAddress)(ISO_Track& track);
  // Writing: the device document's checks (recorder open, medium present;
  // null: the write does not go on) and the write dialog.
  tk::Document* (&openDevice)(VXPrjDoc& doc);
  void (&writeDialog)(VXPrjDoc& doc, tk::Document* device, int multisession);
};

class VXPrjDoc : public VXHierarchyDoc {
 public:
  // Commands.
  static constexpr int kCmdCreateImage = 151;
  static constexpr int kCmdWrite = 152;
  static constexpr int kCmdSave = 175;
  static constexpr int kWindowIcon = 171;
  static constexpr int kHelpTopic = 10106;
  // Messages.
  static constexpr int kMsgWrongAudio = 1100;
  static constexpr int kMsgTrackNoImage = 1301;
  static constexpr int kMsgAutoInsert = 2708;
  static constexpr int kMsgCannotOpen = 3107;
  static constexpr int kMsgLoadFailed = 3108;
  static constexpr int kMsgModified = 3114;
  static constexpr int kMsgNoTracks = 3119;

  // A new empty project ("PROJEKT<n>"), not modified. The document opens
  // nodes with editors and its own dialogs with dialogs.
  VXPrjDoc(tk::Application* app, int id, const VXNodeEditors& editors, const VXPrjDocDialogs& dialogs);
  // Takes node as its tree; a project is told its document. Not modified.
  VXPrjDoc(tk::Application* app, int id, Node* node, const VXNodeEditors& editors, const VXPrjDocDialogs& dialogs);
  ~VXPrjDoc() override;

  // The tree as a project; null when the root is no project or gone.
  Node_CDProject* GetProject() const;

  // Replaces the tree by the project file at path; builds the window. False
  // after an error box; the tree is then unchanged.
  bool LoadProject(const std::string& path);

  // Where the project is saved; empty while it has no file.
  bool HasFileRecord() const { return hasRecord_; }
  const std::string& GetFileDirectory() const { return fileDir_; }
  const std::string& GetFileName() const { return fileName_; }
  // The full path of the project file (empty without one).
  std::string GetFilePath() const;

  // Tree commands.
  void RenameNode(Node* node) override;
  void NewDirectory(Node* node) override;
  void OnCommand128(Node* node) override;
  void InsertFile(Node* node) override;
  void InsertExternImage() override;
  void InsertAudioTrack() override;
  void InsertIsoTrack() override;
  void CutNode(Node* node) override;
  bool CanDrop(Node* target, Node* dragged) override;
  void DropNode(Node* target, Node* dragged) override;
  void OpenNodeEditor(Node* node) override;
  bool IsEditable() override { return true; }

  // The image dialog for the data track; true.
  bool CreateImage(ISO_Track* track);
  // The volume-descriptor dialog; modified when it changed something.
  void EditVolumeDescriptor(ISO_Track* track);
  // The checks before writing, then the write dialog.
  void WriteProject(int multisession);
  // The project information as a list print job (header and body lines).
  void FillPrintJob(KT_Print& job);
  // Prints the project information (menu 32008).
  bool PrintProjectInfo();

  // Framework.
  void BuildWindow() override;
  void DoMenuCommand(int command) override;
  void UpdateMenus(tk::MenuBar* bar) override;
  bool DoOpen() override;
  bool DoSave() override;
  bool DoSaveAs() override;
  bool DoClose() override;
  bool QueryCloseWindow(tk::Window* w) override;
  void RemoveWindow(tk::Window* w) override;

  // The type text, block length and file name of a track in the printed
  // project list.
  static std::string TrackTypeText(const Node* track);
  static int TrackBlockLength(const Node* track);
  static std::string TrackFileText(const Node* track);

 private:
  const VXPrjDocDialogs dialogs_;
  // Adds entry to a directory (or a data track without root); refused
  // entries are deleted. True when it was added.
  bool AddEntry(Node* target, Node* entry);
  // AddEntry; for an entry of many entries with the scan window open while
  // the names and the size are made, so that the windows keep answering.
  bool AddEntryNamed(Node* target, Node* entry);
  // The question before losing changes: Yes save, No discard, Cancel
  // keep.
  tk::Answer AskSave();
  void ForgetFileRecord();

  bool hasRecord_ = false;
  bool loading_ = false;
  std::string fileDir_;
  std::string fileName_;
};

// Whether the user asked to be warned before writing while the desktop
// mounts inserted discs by itself (setting AUTOINSERTWARNING, off when
// missing).
bool IsCdromAutorunEnabled();
// There is no device tree of auto-insert values on this system: false.
bool FindAutoInsertNotification(const char* key);
