// Erasing a rewritable disc (DlgBlank), fixating a disc as a step of its
// own (VXFixDlg) and the start page of the guided jobs (DlgNew).
//
// DlgBlank and VXFixDlg hold the device window's refresh off for their
// lifetime and block the user interface while the drive works. An erase
// the driver does not offer is reported as a failure and leaves the tray
// alone; after an erase the drive carried out, successful or not, the
// disc is ejected.
#pragma once

#include <cstdint>

#include "app/frame/dlg_base.h"

class VXApp;
class VXScsiDoc;

class DlgBlank : public DlgBase {
 public:
  static constexpr int kResourceId = 2000;
  static constexpr int kHelpTopic = 10217;
  enum : int {
    kWholeDisc = 2001,
    kLastSession = 2002,
    kLastTrack = 2003,
    kAction = 2004,
  };

  explicit DlgBlank(VXScsiDoc* doc);
  ~DlgBlank() override;

  void DoCreate() override;
  void DoRadioButton(int id) override;
  void DoButton(int id) override;
  // Erases as the checked radio says, then closes. False when the erase
  // failed or the drive does not offer it.
  bool EraseDisc();

 private:
  VXScsiDoc* doc_;
};

class VXFixDlg : public DlgBase {
 public:
  static constexpr int kResourceId = 1601;
  static constexpr int kHelpTopic = 10211;
  enum : int {
    kTocType = 1610,
    kMultisession = 210,
    kAction = 1620,
    kFixate = 510,
    kCancelButton = 310,
  };

  explicit VXFixDlg(VXScsiDoc* doc);
  ~VXFixDlg() override;

  void DoCreate() override;
  void DoButton(int id) override;
  // The dialog does not close while the fixation runs.
  bool Close() override;
  bool RunFixation();
  bool IsRunning() const { return running_; }

 private:
  VXScsiDoc* doc_;
  bool running_ = false;
};

class DlgNew : public DlgBase {
 public:
  static constexpr int kResourceId = 2300;
  static constexpr int kHelpTopic = 10212;

  DlgNew();
  // Forgets the previous dialog's choice: a dialog closed by its frame
  // leaves none.
  void DoCreate() override;
  // Help shows the help; every other button is the choice and closes.
  void DoButton(int id) override;
  // The id of the button last pressed (0: none).
  static int16_t GetChoice();
};

// Runs DlgNew modally and gives the choice.
int RunNewJobDialog(VXApp& app);
// The erase and fixate dialogs of the device document, run modally (the
// device document's hooks).
void RunBlankDialog(VXScsiDoc& doc);
void RunFixateDialog(VXScsiDoc& doc);
