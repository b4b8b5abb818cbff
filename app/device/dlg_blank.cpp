/*
 * Erases a disc, fixates one, and records which button of a start page was pressed, each from a
 * modal dialog. The erase and fixate dialogs borrow the drive from the device document and run its
 * command synchronously inside the button handler, with their buttons disabled meanwhile. The
 * start page leaves its result in a file-level variable, so it can be read after DoModal without
 * touching the dialog object again.
 */
#include "app/device/dlg_blank.h"

#include <string>

#include "app/device/vx_scsidoc.h"
#include "app/frame/vx_app.h"
#include "device/drivers/scsi_device.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_services.h"

namespace {

enum : int {
  // The texts are the consecutive messages 100 to 104. The chosen row index goes to FixateDisc as
  // the type, so their order matters.
  kMsgTocTypeFirst = 100,
  kMsgTocTypeCount = 5,
  kMsgErasingDisc = 1402,
  kMsgErasingSession = 1403,
  kMsgErasingTrack = 1404,
  kMsgFixatingDisc = 1410,
  kMsgFixatingSession = 1412,
  kMsgFixated = 2038,
  kMsgFixateError = 2115,
};

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }

// Id of the button pressed in the start page; 0 stands for none.
int16_t g_newJobChoice = 0;

}  // namespace

// ===========================================================================
// DlgBlank

DlgBlank::DlgBlank(VXScsiDoc* doc) : DlgBase(doc, kResourceId, kHelpTopic), doc_(doc) {
  // Paired with the resume in the destructor: the timer stays off until the object is destroyed,
  // not just until the dialog closes.
  if (doc_) doc_->SuspendDeviceTimer();
}

DlgBlank::~DlgBlank() {
  if (doc_) doc_->ResumeDeviceTimer();
}

void DlgBlank::DoCreate() {
  DlgBase::DoCreate();
  ScsiDevice* device = doc_ ? doc_->GetDevice() : nullptr;
  // Preselects the session erase when the driver has it, otherwise the whole disc. Without a
  // device the whole disc is checked and both other radios are disabled.
  const bool session = device && device->CanBlankSession();
  SetCheckedOf(*this, kWholeDisc, !session);
  SetCheckedOf(*this, kLastSession, session);
  SetCheckedOf(*this, kLastTrack, false);
  SetEnabledOf(*this, kLastSession, session);
  // Only what the recorder's driver can erase is offered.
  SetEnabledOf(*this, kLastTrack, device && device->CanBlankTrack());
}

void DlgBlank::DoRadioButton(int id) {
  // Needs the radio ids to stay consecutive, 2001 to 2003. Id 2002 checks the session and clears
  // the other two; an id outside the range changes nothing.
  if (id < kWholeDisc || id > kLastTrack) return;
  for (int r = kWholeDisc; r <= kLastTrack; ++r) SetCheckedOf(*this, r, r == id);
}

void DlgBlank::DoButton(int id) {
  switch (id) {
    case kFrameworkOk: EraseDisc(); break;
    case kFrameworkCancel:
      SetEndButton(id);
      Close();
      break;
    default: DlgBase::DoButton(id); break;
  }
}

bool DlgBlank::EraseDisc() {
  SetEnabledOf(*this, kFrameworkCancel, false);
  SetEnabledOf(*this, kFrameworkOk, false);
  bool ok = false;
  ScsiDevice* device = doc_ ? doc_->GetDevice() : nullptr;
  if (device) {
    // Lives to the end of this block, so it covers the eject too and is gone before the dialog
    // closes.
    VXScsiDocJob job(doc_);
    // The windows stay alive while the drive erases: Esc or the close box
    // must not take the dialog away under its job (an erase the drive has
    // begun cannot be stopped, so there is nothing to cancel).
    SetJobRunning(true);
    WaitCursor();
    // An older error text must go first, because the failure branch tests the text for emptiness.
    device->ClearError();
    int16_t result = -1;
    if (IsCheckedOf(*this, kLastTrack)) {
      SetTextOf(*this, kAction, KT_Message(kMsgErasingTrack));
      result = device->BlankTrack();
    } else if (IsCheckedOf(*this, kLastSession)) {
      SetTextOf(*this, kAction, KT_Message(kMsgErasingSession));
      result = device->BlankSession();
    } else {
      SetTextOf(*this, kAction, KT_Message(kMsgErasingDisc));
      result = device->CanBlank() ? device->BlankDisc() : -1;
      if (!device->CanBlank()) device->SetError(KT_MSG_NOT_SUPPORTED);
    }
    // A zero result is not enough; a device status other than 0 also counts as failure.
    ok = result == 0 && device->GetStatus() == 0;
    if (!ok) {
      if (device->GetErrorText()[0] == 0) device->SetError(KT_MSG_NOT_SUPPORTED);
      ErrorBox(device->GetErrorText());
    }
    // The disc comes out after every erase, a refused one too.
    doc_->Eject();
    ArrowCursor();
    SetJobRunning(false);
  }
  SetEndButton(kFrameworkOk);
  Close();
  return ok;
}

// ===========================================================================
// VXFixDlg

VXFixDlg::VXFixDlg(VXScsiDoc* doc) : DlgBase(doc, kResourceId, kHelpTopic), doc_(doc) {
  if (doc_) doc_->SuspendDeviceTimer();
}

VXFixDlg::~VXFixDlg() {
  if (doc_) doc_->ResumeDeviceTimer();
}

void VXFixDlg::DoCreate() {
  DlgBase::DoCreate();
  if (tk::Control* list = GetControl(kTocType)) {
    list->ClearItems();
    for (int i = 0; i < kMsgTocTypeCount; ++i) list->AddItem(KT_Message(kMsgTocTypeFirst + i));
    list->SelectItem(0);
  }
}

void VXFixDlg::DoButton(int id) {
  switch (id) {
    case kFixate: RunFixation(); break;
    case kCancelButton:
      // Ignored while the fixation runs, in addition to the disabled button.
      if (!running_) DlgBase::DoButton(id);
      break;
    default: DlgBase::DoButton(id); break;
  }
}

bool VXFixDlg::Close() {
  if (running_) return false;
  return DlgBase::Close();
}

bool VXFixDlg::RunFixation() {
  if (!doc_ || running_) return false;
  SetEnabledOf(*this, kFixate, false);
  SetEnabledOf(*this, kCancelButton, false);
  running_ = true;
  const bool multisession = IsCheckedOf(*this, kMultisession);
  const tk::Control* list = GetControl(kTocType);
  int type = list ? list->GetSelectedItem() : 0;
  // No selection (-1) or an index of 5 and above falls back to type 0.
  if (type < 0 || type >= kMsgTocTypeCount) type = 0;
  SetTextOf(*this, kAction, KT_Message(multisession ? kMsgFixatingSession : kMsgFixatingDisc));
  WaitCursor();
  ScsiDevice* device = doc_->GetDevice();
  if (device) device->ClearError();
  const bool ok = device && doc_->FixateDisc(static_cast<int16_t>(type), multisession, -1);
  ArrowCursor();
  ShowStatusLine(nullptr);
  // Must be cleared before the Close below, which refuses while it is set and would leave the
  // dialog open after a success.
  running_ = false;
  if (ok) {
    tk::GetServices().MessageBox(tk::BoxKind::Info, KT_Message(kMsgFixated));
    SetEndButton(kFixate);
    Close();
    return true;
  }
  // After a failure the dialog stays open with both buttons enabled again, so another attempt is
  // possible.
  ErrorBox(KT_FormatMessage(kMsgFixateError, device ? device->GetErrorText() : ""));
  SetEnabledOf(*this, kFixate, true);
  SetEnabledOf(*this, kCancelButton, true);
  SetTextOf(*this, kAction, "");
  return false;
}

// ===========================================================================
// DlgNew

DlgNew::DlgNew() : DlgBase(nullptr, kResourceId, kHelpTopic) {}

void DlgNew::DoCreate() {
  g_newJobChoice = 0;
  DlgBase::DoCreate();
}

void DlgNew::DoButton(int id) {
  if (id == kHelp) {
    ShowHelp();
    return;
  }
  g_newJobChoice = static_cast<int16_t>(id);
  SetEndButton(id);
  Close();
}

int16_t DlgNew::GetChoice() { return g_newJobChoice; }

int RunNewJobDialog(VXApp&) {
  g_newJobChoice = 0;
  auto* dialog = new DlgNew();
  dialog->DoModal();
  return DlgNew::GetChoice();
}

// ===========================================================================

void RunBlankDialog(VXScsiDoc& doc) { (new DlgBlank(&doc))->DoModal(); }

void RunFixateDialog(VXScsiDoc& doc) { (new VXFixDlg(&doc))->DoModal(); }
