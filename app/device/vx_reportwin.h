// VXReportWin: what is on the disc in the recorder (sessions, tracks with
// mode, length, size, emphasis and channels, used and free space), built
// from window layout 801. From it the user reads the selected tracks into
// files, looks at a data track's volume descriptor and prints the report.
// While it is open the device window's refresh rests and the tray is
// locked; both are given back when it closes. The report is read once: a
// new disc needs a new report.
#pragma once

#include <string>
#include <vector>

#include "app/frame/vx_basewin.h"

class KT_Print;
class KT_StringTable;
class ScsiDevice;
class VXScsiDoc;

class VXReportWin : public VXBaseWin {
 public:
  static constexpr int kResourceId = 801;
  static constexpr int kHelpTopic = 10107;
  enum : int {
    kClose = 160,
    kTrackList = 831,
    kTrackCount = 832,
    kUnfinished = 833,
    kSessionCount = 834,
    kPrint = 840,
    kInfo = 841,
    kRead = 425,
    kUsed = 842,
    kFree = 843,
    kFreeMB = 844,
  };

  VXReportWin(VXScsiDoc* doc, ScsiDevice* device);
  ~VXReportWin() override;

  void DoCommand(int command, void* data) override;
  void DoMenuCommand(int command) override;
  void UpdateMenus(tk::MenuBar* bar) override;
  void EndOfLife() override;

  // The printed report.
  bool Print();
  void FillPrintJob(KT_Print& job) const;

  // The row and the print line of a track (mode by the low four bits).
  static std::string RowText(int track, int mode, int control, int32_t blocks);
  static std::string PrintLine(int track, int mode, int control, int32_t blocks);
  // The number of sessions from the session image: open is set when the
  // last session is left open.
  static int SessionCount(const unsigned char* sessionImage, bool* open);
  // The sessions the tracks of a disc lie in, as the drive lists them
  // (start and first block after each, in order): a session ends in a
  // lead-out and the next begins after its lead-in, so a gap of at least
  // their shortest length between two tracks is a session boundary.
  // Tracks of a session left open show there even where the drive's
  // session list counts only finished sessions.
  static int SessionsOfTracks(const std::vector<std::pair<int32_t, int32_t>>& tracks);

  KT_StringTable* GetTrackList() const { return list_; }
  bool IsLastSessionOpen() const { return unfinished_; }
  const std::vector<std::string>& GetPrintLines() const { return printLines_; }

 private:
  void Fill();
  // The track list grows with the window; the buttons at its right and
  // the lines below it keep their distance to those edges.
  void FollowWindowSize();
  void SelectionChanged();
  void ReadSelected();
  void ShowDescriptor();
  std::vector<int> SelectedRows() const;
  std::string TextOf(int id) const;
  void SetTextOf(int id, const std::string& text);
  void SetEnabledOf(int id, bool on);

  VXScsiDoc* doc_;
  ScsiDevice* device_;
  KT_StringTable* list_ = nullptr;
  std::vector<std::string> printLines_;
  bool suspended_ = false;
  bool locked_ = false;
  bool unfinished_ = false;
};

// Makes the disc report window of the medium in device (the device
// document's hook).
tk::Window* MakeReportWindow(VXScsiDoc& doc, ScsiDevice& device);
