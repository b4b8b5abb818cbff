// The dialogs that read the disc in the recorder back: one track into a
// file of a chosen block size (VXReadTrackDlg), several tracks into
// numbered files in one folder (DlgReadTracklist), and the file system of a
// data track into a new project (VXReadSessionDlg).
//
// Each runs its job inside the dialog between BeginBusy and EndBusy, with
// progress in the dialog and Cancel reaching the device document's abort.
// While one is open the screen saver is held off and the device window's
// refresh rests (the track reader suspends it itself; the track list runs
// from the disc report, which holds it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/dlg_base.h"

class VXScsiDoc;

// The name of a track mode (the low four bits of the mode byte).
const char* TrackModeName(int mode);

class VXReadTrackDlg : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 301;
  static constexpr int kHelpTopic = 10207;
  enum : int {
    kTrack = 370,
    kPath = 340,
    kBrowse = 360,
    kBlockSize = 350,
    kType = 330,
    kPlay = 305,
    kDoneLabel = 380,
    kPercent = 375,
    kRead = 510,
  };

  VXReadTrackDlg(VXScsiDoc* doc, int track, int mode);
  ~VXReadTrackDlg() override;

  void DoCreate() override;
  void DoButton(int id) override;
  void StartOperation() override;
  void BeginBusy() override;
  void EndBusy() override;
  void CancelOperation() override;
  int GetStatusId() override { return kPercent; }

  // The file the last read wrote (empty before one succeeded).
  const std::string& GetWrittenFile() const { return written_; }

 private:
  void BrowseFile();
  void ReadOneTrack();

  VXScsiDoc* doc_;
  int track_;
  int mode_;
  std::string folder_;
  std::string written_;
};

class DlgReadTracklist : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 1800;
  static constexpr int kHelpTopic = 10207;
  enum : int {
    kTracks = 1805,
    kFolder = 520,
    kCurrentTrack = 370,
    kCurrentFile = 340,
    kPercent = 375,
    kRead = 510,
  };

  DlgReadTracklist(VXScsiDoc* doc, std::vector<int> tracks, std::vector<int> modes);
  ~DlgReadTracklist() override;

  void DoCreate() override;
  void StartOperation() override;
  void BeginBusy() override;
  void EndBusy() override;
  void CancelOperation() override;
  int GetStatusId() override;

 private:
  void ReadTracks();

  VXScsiDoc* doc_;
  std::vector<int> tracks_;
  std::vector<int> modes_;
};

class VXReadSessionDlg : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 1750;
  static constexpr int kHelpTopic = 10210;
  static constexpr int kMaxTracks = 99;
  enum : int {
    kRead = 1,
    kStatus = 1751,
    kList = 1752,
  };

  explicit VXReadSessionDlg(VXScsiDoc* doc);
  ~VXReadSessionDlg() override;

  void DoCreate() override;
  void DoButton(int id) override;
  void StartOperation() override { ImportSession(); }
  void CancelOperation() override;
  int GetStatusId() override;
  void ImportSession();

 private:
  struct Entry {
    int track;
    int32_t start;
  };
  VXScsiDoc* doc_;
  std::vector<Entry> entries_;
};

// Modal runs; each returns when the dialog has closed.
void RunReadTrackDialog(VXScsiDoc* doc, int track, int mode);
void RunReadTracklistDialog(VXScsiDoc* doc, const std::vector<int>& tracks, const std::vector<int>& modes);
void RunReadSessionDialog(VXScsiDoc& doc);
