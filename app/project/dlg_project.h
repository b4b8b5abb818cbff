// The dialogs of the project node and its data track: the project
// information (name, track order, sizes), the data-track options (name rule,
// sector mode, archive flags, AUTORUN.INF entries), and the dialog that
// builds the data track's image file with progress. The volume-descriptor
// dialog the data-track dialog opens is the frame's (dlg_volume.h).
//
// Every dialog is made with new by the command that opens it, runs modally
// and deletes itself when it closes; it borrows its document and node.
// Every change a dialog makes marks its document modified.
#pragma once

#include <cstdint>
#include <string>

#include "app/frame/dlg_base.h"
#include "app/frame/dlg_volume.h"

class ISO_Track;
class Node;
class Node_CDProject;
class Node_CDTrack;

// ---------------------------------------------------------------------------
class DlgProject : public DlgBase {
 public:
  static constexpr int kResourceId = 201;
  static constexpr int kHelpTopic = 10205;
  static constexpr int kName = 220;
  static constexpr int kTrackList = 230;
  static constexpr int kUp = 405;
  static constexpr int kDown = 415;
  static constexpr int kSum = 240;
  static constexpr int kPregap = 250;
  static constexpr int kTotal = 260;
  static constexpr int32_t kPregapSectors = 150;

  DlgProject(tk::Document* owner, Node_CDProject* project);

  void DoCreate() override;
  void DoButton(int id) override;
  // A double click opens the property dialog of the track.
  void DoListDouble(int id) override;

  void MoveTrackUp();
  void MoveTrackDown();
  // The list and the three totals from the project.
  void FillList();

  // The list line of a track ("%-23s %6lu": name, sectors).
  static std::string TrackLine(const Node_CDTrack& track);
  // Sum of the sectors, the pregaps between the tracks and both added.
  struct Totals {
    int64_t sum = 0;
    int64_t pregap = 0;
    int64_t total = 0;
  };
  static Totals ComputeTotals(const Node_CDProject& project);

 private:
  // Exchanges the numbers of the tracks at a and b, sorts, refills and
  // selects select.
  void ExchangeTracks(int a, int b, int select);
  void MarkModified();

  Node_CDProject* project_;
};

// ---------------------------------------------------------------------------
class DlgIso : public DlgBase {
 public:
  static constexpr int kResourceId = 102;
  static constexpr int kHelpTopic = 10202;
  static constexpr int kLevel1 = 175;
  static constexpr int kNoVowels = 180;  // not in the layout: never checked
  static constexpr int kLevel3 = 185;
  static constexpr int kUnchanged = 190;
  static constexpr int kJoliet = 195;
  static constexpr int kClearArchive = 125;
  static constexpr int kArchiveOnly = 135;
  static constexpr int kNestingDepth = 115;
  static constexpr int kMode1 = 1003;
  static constexpr int kMode2 = 1004;
  static constexpr int kAutorunProgram = 160;
  static constexpr int kAutorunIcon = 165;
  static constexpr int kCreateImage = 155;
  static constexpr int kVolumeDescriptor = 170;

  DlgIso(tk::Document* owner, ISO_Track* track);

  void DoCreate() override;
  void DoButton(int id) override;
  void DoRadioButton(int id) override;

  // Takes the controls into the track and marks the document modified.
  void Apply();
  // The name mode the controls stand for (mode 2, which has no radio,
  // while the user has not chosen another).
  int16_t ChosenNameMode() const;

 private:
  bool IsChecked(int id) const;
  void CheckOnly(int id, const int* group, int count);

  ISO_Track* track_;
  // The user clicked one of the name radios.
  bool nameChosen_ = false;
};

// ---------------------------------------------------------------------------
class VXCreateImageDlg : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 950;
  static constexpr int kHelpTopic = 10209;
  static constexpr int kPath = 340;
  static constexpr int kBrowse = 360;
  static constexpr int kStatus = 220;
  static constexpr int kPercent = 375;
  static constexpr int kExtendDisc = 210;  // not used
  static constexpr int kMsgValidating = 3140;
  static constexpr int kMsgWriting = 3141;
  static constexpr int kMsgBadReferences = 3131;
  static constexpr int kMsgBuildFailed = 3132;

  // startAddress: the disc address the image is built for; -1 (unknown)
  // builds it for address 0.
  VXCreateImageDlg(tk::Document* owner, ISO_Track* track, int32_t startAddress);

  void DoCreate() override;
  void DoButton(int id) override;
  // "Schreiben": validates the track and builds the image file; closes on
  // success, stays open with a message on failure.
  void StartOperation() override;
  void CreateImage();
  // Asks the running build to stop.
  void CancelOperation() override;
  void BeginBusy() override;
  void EndBusy() override;
  int GetStatusId() override;
  void BrowseImage();

  // The path offered for a track: its image file, else "<temp>/<project
  // name>.IMG" when the track lies in a project.
  static std::string ProposedPath(const ISO_Track& track, const std::string& tempPath);

  // True after an image was built.
  bool Succeeded() const { return succeeded_; }

 private:
  void SetStatus(const std::string& text);

  ISO_Track* track_;
  int32_t start_;
  bool succeeded_ = false;
};

// Openers used by the documents: each makes the dialog and runs it modally.
// The data-track dialog's image and volume-descriptor buttons go through the
// project document (VXPrjDoc::CreateImage, EditVolumeDescriptor) when it
// owns the dialog, else straight to these openers (image at address 0) and
// to RunVolumeDescriptorDialog.
void RunProjectDialog(tk::Document* doc, Node_CDProject* project);
void RunIsoTrackDialog(tk::Document* doc, ISO_Track* track);
// True when the image was built.
bool RunCreateImageDialog(tk::Document* doc, ISO_Track* track, int32_t startAddress);

// Event 1000 for node to every window of the document.
void RefreshDocumentViews(tk::Document* doc, Node* node);
