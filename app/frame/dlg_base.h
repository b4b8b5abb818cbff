// The bases of the program's modal dialogs and the progress callbacks.
//
// DlgBase: a dialog from its layout with a remembered screen position
// (section "DLG%07li" of the program INI, by help topic), a help topic, the
// common close (1, 2, 160, 310, 510) and help (561) buttons, and the busy
// and arrow cursors.
//
// DlgGaugeBase: a dialog that runs a long job in StartOperation (OK, 510 or
// 1) between BeginBusy and EndBusy. While it is busy, Cancel (2, 160, 310),
// Esc and the close box call CancelOperation and the dialog cannot be
// closed; when it is idle they close it. The job reports through
// GaugeProgress and SetGaugeText, which pump the window messages so that
// Cancel reaches the dialog inside the job's loop.
#pragma once

#include <cstdint>
#include <string>

#include "lib/kt_clock.h"
#include "platform/tk/tk_dialog.h"

class DlgBase : public tk::Dialog {
 public:
  // Shared control ids.
  static constexpr int kOk = 510;
  static constexpr int kCancel = 310;
  static constexpr int kHelp = 561;
  // The framework's OK, Cancel and close.
  static constexpr int kFrameworkOk = 1;
  static constexpr int kFrameworkCancel = 2;
  static constexpr int kFrameworkClose = 160;

  // owner: the document the dialog works for (may be null).
  DlgBase(tk::Document* owner, int resourceId, int32_t helpTopic);
  // Arrow cursor; an empty temporary status-line text.
  ~DlgBase() override;

  int32_t GetHelpTopic() const { return helpTopic_; }

  // Restores the stored position, then associates the help topic.
  void DoCreate() override;
  void DoButton(int id) override;
  // Both invert the control's checked state.
  void DoCheckBox(int id) override;
  void DoRadioButton(int id) override;
  // F1 shows the help topic; everything else as the framework dialog.
  void DoKey(int key, bool shift, bool control) override;
  // Stores the position, then closes.
  bool Close() override;
  virtual void ShowHelp();
  int DoModal() override;

  static void WaitCursor();
  static void ArrowCursor();
  // After a job: hides OK (510) and relabels 310 "&Schließen", the default
  // button with the focus; nothing when either is missing.
  void SwitchToClose();

  // The stored position's section ("DLG0010206" for topic 10206).
  static std::string PositionSection(int32_t helpTopic);
  void RestorePosition();
  void StorePosition();

 private:
  int32_t helpTopic_;
};

class DlgGaugeBase : public DlgBase {
 public:
  DlgGaugeBase(tk::Document* owner, int resourceId, int32_t helpTopic);
  ~DlgGaugeBase() override;

  // DlgBase::DoCreate, then one message pump.
  void DoCreate() override;
  // 1 and 510: StartOperation (ignored while busy); 2, 160 and 310:
  // CancelOperation while busy, else close; others as DlgBase.
  void DoButton(int id) override;

  // Writes "%i %%" into the status control of the current gauge dialog.
  virtual void ShowPercent(int percent);
  // The job (nothing here).
  virtual void StartOperation();
  // Shows the status control, busy, hourglass; the dialog cannot close
  // until EndBusy.
  virtual void BeginBusy();
  // Hides the status control, idle, arrow.
  virtual void EndBusy();
  // Status-text and percentage controls (0: none).
  virtual int GetStatusId();
  virtual int GetPercentId();
  // Here only ends busy; dialogs request the abort of their job.
  virtual void CancelOperation();

  bool IsBusy() const { return busy_; }
  // Cancel was pressed during the running job (BeginBusy and EndBusy
  // clear it).
  bool IsCancelRequested() const { return cancelRequested_; }

  // The gauge dialog open now, null when none.
  static DlgGaugeBase* GetCurrent();
  // The job went on to a new step: the next drive wait counts its time
  // from its own start.
  static void NoteNewStep();

 private:
  bool busy_ = false;
  bool cancelRequested_ = false;
};

// The wait observer of the user-interface thread (see KT_WaitObserver):
// while a drive or a job waits, the windows keep painting (and the open
// modal dialog answering), the busy gauge dialog shows in its percentage
// control how long the current wait has lasted ("m:ss"), and a Cancel
// pressed meanwhile ends a wait that the job may give up.
KT_WaitObserver& GaugeWaitObserver();

// A dialog's controls by id. A missing control reads as empty text or
// unchecked; what is set on it goes nowhere.
std::string TextOf(const tk::Dialog& dlg, int id);
void SetTextOf(const tk::Dialog& dlg, int id, const std::string& text);
bool IsCheckedOf(const tk::Dialog& dlg, int id);
void SetCheckedOf(const tk::Dialog& dlg, int id, bool on);
void SetEnabledOf(const tk::Dialog& dlg, int id, bool on);

// Marks the document a dialog works for modified (when there is one).
void MarkDocumentModified(tk::Document* doc);

// The progress callback of every long operation: shows the percentage
// (clamped to 0..100) in the current gauge dialog and pumps messages; a
// value equal to the one shown last costs only a comparison.
void GaugeProgress(int percent);
// The status-text callback: the text (null: empty) in the current gauge
// dialog's status control, then a message pump.
void SetGaugeText(const char* text);
