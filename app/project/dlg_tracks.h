// Property dialogs of single project nodes: an audio track (title and WAV
// file, with playback), a file or directory entry of the data track (name,
// hidden flag, AUTORUN.INF choices; read-only in folder documents), and an
// image track (image file and data format, edited on a working copy).
//
// Each is made with new by the command that opens it, runs modally and
// deletes itself when it closes. Every change a dialog makes marks its
// document modified and refreshes the document's views.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/frame/dlg_base.h"

class AudioTrack;
class FileNode;
class ISO_Track;
class Node;
class VXHierarchyDoc;
class VXPrjDoc;
class VX_ExternImageTrack;

// ---------------------------------------------------------------------------
class DlgAudio : public DlgBase {
 public:
  static constexpr int kResourceId = 602;
  static constexpr int kHelpTopic = 10203;
  static constexpr int kTitle = 220;
  static constexpr int kPath = 520;
  static constexpr int kBrowse = 360;
  static constexpr int kPlay = 305;
  static constexpr int kSize = 610;
  static constexpr int kMsgDialogFailed = 2037;
  static constexpr int kMsgBadWave = 1100;
  static constexpr int kMsgSizeLine = 3400;
  // Bytes of a WAV header as the size line counts it, and audio bytes per
  // minute (2352 bytes a sector, 75 sectors a second).
  static constexpr int64_t kHeaderBytes = 56;
  static constexpr int64_t kBytesPerMinute = 2352LL * 4500;

  DlgAudio(tk::Document* owner, AudioTrack* track);

  void DoCreate() override;
  void DoButton(int id) override;

  // The size line for the file in the path field.
  void ShowSize();
  // "Größe: ... KBytes = .. min : .. sec" of a file size; empty for a
  // negative size (no file).
  static std::string SizeLine(int64_t fileSize);
  void Play();
  void BrowseWave();
  // OK: takes the file and title; false (the dialog stays open) when the
  // typed file is not a usable WAV file.
  bool Apply();

 private:
  AudioTrack* track_;
};

// ---------------------------------------------------------------------------
class VXFileInfoDlg : public DlgBase {
 public:
  static constexpr int kResourceId = 501;
  static constexpr int kHelpTopic = 10201;
  static constexpr int kName = 220;
  static constexpr int kSource = 520;
  static constexpr int kSize = 530;
  static constexpr int kDate = 540;
  static constexpr int kHidden = 560;
  static constexpr int kAutorunProgram = 160;
  static constexpr int kAutorunIcon = 165;
  static constexpr int kMsgClose = 2009;

  VXFileInfoDlg(tk::Document* owner, FileNode* file);

  void DoCreate() override;
  void DoButton(int id) override;

  // Takes name, hidden flag and autorun choices into the entry; true when
  // something changed.
  bool Apply();

  // May the file serve as the AUTORUN.INF program / icon (by extension)?
  static bool CanBeAutorunProgram(const std::string& sourcePath);
  static bool CanBeAutorunIcon(const std::string& sourcePath);

 private:
  bool IsEditable() const;

  FileNode* file_;
};

// ---------------------------------------------------------------------------
class DlgExternImage : public DlgBase {
 public:
  static constexpr int kResourceId = 1001;
  static constexpr int kHelpTopic = 10204;
  static constexpr int kPath = 520;
  static constexpr int kBrowse = 360;
  static constexpr int kData = 1005;
  static constexpr int kAudio = 1006;
  static constexpr int kMode1 = 1003;
  static constexpr int kMode2 = 1004;
  static constexpr int kForm1 = 1007;
  static constexpr int kForm2 = 1008;
  static constexpr int kBlockSize = 350;
  // Strings of the block sizes.
  static constexpr int kFirstBlockSizeString = 80;
  static constexpr int kBlockSizeStrings = 3;

  // Makes the working copy of track.
  DlgExternImage(tk::Document* owner, VX_ExternImageTrack* track);
  ~DlgExternImage() override;

  void DoCreate() override;
  void DoButton(int id) override;
  void DoRadioButton(int id) override;
  void DoListChanged(int id) override;

  // The controls show t.
  void ShowTrack(const VX_ExternImageTrack& t);
  void BrowseImage();
  // Copies the working copy into the track; true when something changed.
  bool Apply();

  VX_ExternImageTrack* GetWorkingCopy() const { return copy_.get(); }

 private:
  VX_ExternImageTrack* track_;
  std::unique_ptr<VX_ExternImageTrack> copy_;
  // ShowTrack fills the combo: its changes are not the user's.
  bool showing_ = false;
};

// Openers used by the documents.
void RunAudioDialog(tk::Document* doc, AudioTrack* track);
void RunFileInfoDialog(tk::Document* doc, FileNode* file);
void RunExternImageDialog(tk::Document* doc, VX_ExternImageTrack* track);

// The editors the hierarchy documents open for files, projects, audio and
// image tracks (VXNodeEditors), and the data-track, image and
// volume-descriptor dialogs the project document opens (VXPrjDocDialogs).
void EditFileInfo(VXHierarchyDoc& doc, FileNode& file);
void EditProject(VXHierarchyDoc& doc, Node& node);
void EditAudioTrack(VXHierarchyDoc& doc, Node& node);
void EditImageTrack(VXHierarchyDoc& doc, Node& node);
bool EditIsoTrack(VXPrjDoc& doc, ISO_Track& track);
bool EditImageOfTrack(VXPrjDoc& doc, ISO_Track& track, int32_t start);
bool EditVolumeDescriptor(VXPrjDoc& doc, ISO_Track& track, const std::string& title);
