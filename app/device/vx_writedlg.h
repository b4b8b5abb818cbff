// VXWriteDlg: the modal dialog that writes a project to disc. It shows the
// recorder with its speeds and test mode, takes the number of copies,
// fixation, multisession, verification, disc-at-once (all-audio projects)
// and, for a data project, whether the ISO track is streamed on the fly or
// written from an image file; then it runs the recording job: builds the
// image when needed, writes each copy track-at-once through the device
// document, verifies, fixates, clears archive bits, ejects each disc and
// waits for the next blank one.
//
// Every way of starting the job (the Schreiben button, the framework's OK,
// Enter) goes through StartOperation, so the job always runs between the
// same BeginBusy and EndBusy and Cancel behaves the same whatever started
// it. While the dialog is open the device window's refresh is suspended
// and the screen saver is held off; when it closes the tray is unlocked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/frame/dlg_base.h"

class Node_CDProject;
class Node_CDTrack;
class VXScsiDoc;
class VXScreenSaverInhibit;
struct WriteConfig;

class VXWriteDlg : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 1102;
  static constexpr int kHelpTopic = 10206;
  // Controls.
  enum : int {
    kDeviceName = 730,
    kTestMode = 480,
    kSpeed = 410,
    kCopies = 1130,
    kFixate = 1115,
    kMultisession = 210,
    kVerify = 1125,
    kDiscAtOnce = 1147,
    kOnTheFly = 1135,
    kImage = 1140,
    kImagePath = 340,
    kBrowse = 360,
    kStatusText = 220,
    kPercent = 375,
    kWrite = 510,
    kCancelButton = 310,
  };

  // Writes an all-audio project disc-at-once (the disc-at-once writer).
  using DiscAtOnceWriter = bool (&)(VXWriteDlg& dialog);

  // owner: the project document; project: its tracks in disc order.
  VXWriteDlg(tk::Document* owner, VXScsiDoc* deviceDoc, Node_CDProject* project, bool multisessionDefault,
             DiscAtOnceWriter discAtOnce);
  ~VXWriteDlg() override;

  void DoCreate() override;
  void DoButton(int id) override;
  void DoRadioButton(int id) override;
  void DoCheckBox(int id) override;
  bool Close() override;
  void StartOperation() override;
  void BeginBusy() override;
  void EndBusy() override;
  int GetStatusId() override { return kPercent; }
  void CancelOperation() override;

  void BrowseImage();
  void SetStatusText(const char* text);
  bool ApplyWriteConfig();
  void WriteJob();
  bool PrepareImage();
  bool WriteDisc();

  // The number of copies in the edit (1 without it); 0 when the text is
  // not a number of at least 1.
  int ReadCopies() const;

  // Before anything goes to a disc (every copy): every track's file is
  // there, every audio file is a whole WAV file of CD audio, and the disc
  // has room for the project. False after a message.
  bool CheckProject();
  // The blocks the project takes on the disc from its first writable
  // address: the tracks, and when written track-at-once the pause before
  // each further track and the run-out and link blocks after each track.
  int64_t NeededBlocks(bool discAtOnce) const;
  // Blocks between tracks written track-at-once.

  bool IsCancelled() const { return cancel_; }
  bool IsCompleted() const { return completed_; }
  bool IsBuildingImage() const { return buildingImage_; }
  // The note of the last verification of a session that continues a disc:
  // it compared only the files written now (empty: no such verification).
  const std::string& GetVerifyNote() const { return verifyNote_; }
  bool IsAllAudio() const { return allAudio_; }
  VXScsiDoc* GetDeviceDoc() const { return deviceDoc_; }
  Node_CDProject* GetProject() const { return project_; }
  // The screen saver was held off while the dialog is open.
  bool IsScreenSaverInhibited() const;

 private:
  bool IsChecked(int id) const;
  void SetChecked(int id, bool on);
  void EnableControl(int id, bool on);
  Node_CDTrack* TrackAt(int index) const;
  int CountTracks() const;
  void ErrorText(const std::string& text);
  bool WaitForNextDisc(const WriteConfig& config);
  // After a cancel inside the tracks of a disc: fixates what was written
  // when fixation was chosen (not in test mode). Always false.
  bool EndCancelledDisc(int16_t discType, int tracks);

  VXScsiDoc* deviceDoc_;
  Node_CDProject* project_;
  bool cancel_ = false;
  // The job ran to its end: the dialog shows the outcome and stays open.
  bool completed_ = false;
  bool buildingImage_ = false;
  // The drive is closing the disc: that cannot be stopped, and Abbrechen
  // then only keeps the job from going on to a next disc.
  bool fixating_ = false;
  // Abbrechen came while the disc was being closed: that disc is whole.
  bool cancelWhileFixating_ = false;
  std::string verifyNote_;
  bool multisessionDefault_;
  DiscAtOnceWriter discAtOnce_;
  bool allAudio_ = true;
  // Holds the desktop's screen saver off while the dialog is open.
  std::unique_ptr<VXScreenSaverInhibit> screenSaver_;
};

// Opens the write dialog for a project's tracks and runs it modally:
// owner is the project document, deviceDoc the open device document (see
// VXScsiDoc::FindOrOpen). Returns the button that closed the dialog.
int RunWriteDialog(tk::Document* owner, VXScsiDoc* deviceDoc, Node_CDProject* project, bool multisessionDefault,
                   VXWriteDlg::DiscAtOnceWriter discAtOnce);
