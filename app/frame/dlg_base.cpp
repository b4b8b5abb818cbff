/*
 * Gives modal dialogs a remembered screen position and lets a gauge dialog run a long job inside
 * its own button handler. The job's progress calls and the clock's wait observer find the dialog
 * through one global pointer, write to its controls and let messages through. A Cancel handled in
 * such a pump re-enters DoButton, which records the request and calls CancelOperation; the job can
 * act on it once control returns. A job therefore has to run between BeginBusy and EndBusy, which
 * set and clear the flags this relies on.
 */
#include "app/frame/dlg_base.h"

#include <string>

#include "app/frame/vx_app.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_profile.h"
#include "lib/kt_uihooks.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_keys.h"
#include "platform/tk/tk_services.h"

namespace {

constexpr int kMsgClose = 2009;  // "Schließen"

// Not owned: a gauge dialog's constructor enters it here and its destructor takes it out. While it
// is null, GaugeProgress and SetGaugeText return at once without pumping messages.
DlgGaugeBase* g_currentGauge = nullptr;

// A control by id; 0 names none (labels carry id 0).
tk::Control* ControlOf(const tk::Dialog& dialog, int id) { return id ? dialog.GetControl(id) : nullptr; }
// The percentage shown last; -1 shows the next value whatever it is.
int32_t g_lastPercent = -1;
// Clock time at which the current run of drive waits began; -1: none yet
// since the last step of the job.
int64_t g_waitSinceMs = -1;

class GaugeWaiting : public KT_WaitObserver {
 public:
  // Returning true asks for the wait to be given up. That takes a running job as well as a Cancel
  // request.
  bool DuringWait(int64_t waitedMs, int64_t) override {
    DlgGaugeBase* gauge = g_currentGauge;
    // Busy may already be cleared by a cancel while the job winds down.
    if (gauge && gauge->IsJobRunning()) {
      const int64_t now = KT_Clock::Get().NowMs();
      // Part of the wait has already passed at the first call, so the start is dated back. With
      // now at 100000 and 5000 waited, the run begins at 95000, and at 170000 the control shows 75
      // seconds as 1:15. Later waits keep this start until a step or new percentage resets it, so
      // many short waits add up to one time.
      if (g_waitSinceMs < 0) g_waitSinceMs = now - waitedMs;
      const long seconds = static_cast<long>((now - g_waitSinceMs) / 1000);
      if (tk::Control* c = ControlOf(*gauge, gauge->GetPercentId())) {
        c->SetText(tk::Format("%ld:%02ld", seconds / 60, seconds % 60));
        c->Show();
        // The next percentage is written whatever it is.
        g_lastPercent = -1;
      }
    }
    KT_GetUiHooks().KeepAlive();
    // Read again because the dialog may have been destroyed during KeepAlive, which would leave
    // the earlier pointer dangling.
    gauge = g_currentGauge;
    return gauge && gauge->IsJobRunning() && gauge->IsCancelRequested();
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Controls by id

std::string TextOf(const tk::Dialog& dlg, int id) {
  const tk::Control* c = dlg.GetControl(id);
  return c ? c->GetText() : std::string();
}

void SetTextOf(const tk::Dialog& dlg, int id, const std::string& text) {
  if (tk::Control* c = dlg.GetControl(id)) c->SetText(text);
}

bool IsCheckedOf(const tk::Dialog& dlg, int id) {
  const tk::Control* c = dlg.GetControl(id);
  return c && c->IsChecked();
}

void SetCheckedOf(const tk::Dialog& dlg, int id, bool on) {
  if (tk::Control* c = dlg.GetControl(id)) c->SetChecked(on);
}

void SetEnabledOf(const tk::Dialog& dlg, int id, bool on) {
  if (tk::Control* c = dlg.GetControl(id)) c->SetEnabled(on);
}

void MarkDocumentModified(tk::Document* doc) {
  if (doc) doc->SetSave(true);
}

// ---------------------------------------------------------------------------
// DlgBase

DlgBase::DlgBase(tk::Document* owner, int resourceId, int32_t helpTopic)
    : tk::Dialog(owner, resourceId), helpTopic_(helpTopic) {
  SetDeleteOnClose(true);
}

DlgBase::~DlgBase() {
  VXApp::DissociateHelpTopic(this);
  ArrowCursor();
  ShowStatusLine("");
}

std::string DlgBase::PositionSection(int32_t helpTopic) {
  return tk::Format("DLG%07li", static_cast<long>(helpTopic));
}

void DlgBase::RestorePosition() {
  KT_Profile ini;
  // Dialogs with the same help topic share one stored position, including those with topic 0.
  const std::string section = PositionSection(helpTopic_);
  const int32_t left = ini.ReadInt(section.c_str(), "LEFT");
  const int32_t top = ini.ReadInt(section.c_str(), "TOP");
  // Both values must be positive: a stored left of -200 with a top of 50 leaves the dialog where
  // creation put it.
  if (left > 0 && top > 0) MoveTo(tk::Point{static_cast<float>(left), static_cast<float>(top)});
}

void DlgBase::StorePosition() {
  if (!GetFrameWidget()) return;
  // The same corner MoveTo places, so the dialog comes back where it was.
  const tk::Rect frame = GetOuterFrame();
  KT_Profile ini;
  const std::string section = PositionSection(helpTopic_);
  ini.WriteInt(section.c_str(), "LEFT", static_cast<long>(frame.left));
  ini.WriteInt(section.c_str(), "TOP", static_cast<long>(frame.top));
}

void DlgBase::DoCreate() {
  tk::Dialog::DoCreate();
  RestorePosition();
  if (helpTopic_ != 0) VXApp::AssociateHelpTopic(this, helpTopic_);
}

void DlgBase::DoButton(int id) {
  switch (id) {
    case kFrameworkOk:
    case kFrameworkCancel:
    case kFrameworkClose:
    case kCancel:
    case kOk:
      // The end button is set before Close, because the dialog deletes itself on closing.
      SetEndButton(id);
      Close();
      break;
    case kHelp:
      ShowHelp();
      break;
    default:
      tk::Dialog::DoButton(id);
      break;
  }
}

void DlgBase::DoCheckBox(int id) {
  if (tk::Control* c = GetControl(id)) c->SetChecked(!c->IsChecked());
}

void DlgBase::DoRadioButton(int id) {
  // Inverts this one control only; the other buttons of a group keep their state unless an
  // override changes them.
  if (tk::Control* c = GetControl(id)) c->SetChecked(!c->IsChecked());
}

void DlgBase::DoKey(int key, bool shift, bool control) {
  if (key == tk::key::kF1) {
    ShowHelp();
    return;
  }
  tk::Dialog::DoKey(key, shift, control);
}

bool DlgBase::Close() {
  // The position is taken while the frame still exists; a dialog that is not open leaves the
  // stored one alone.
  if (IsOpen()) StorePosition();
  return tk::Dialog::Close();
}

void DlgBase::ShowHelp() {
  VXApp* app = VXApp::Get();
  if (app && app->GetHelpHandle()) VXApp::ShowHelpTopic(helpTopic_);
}

int DlgBase::DoModal() { return tk::Dialog::DoModal(); }

void DlgBase::WaitCursor() { KT_Global::SetWaitCursor(); }

void DlgBase::ArrowCursor() { KT_Global::SetArrowCursor(); }

void DlgBase::SwitchToClose() {
  tk::Control* ok = GetControl(kOk);
  tk::Control* cancel = GetControl(kCancel);
  if (!ok || !cancel) return;
  ok->Hide();
  // The finished dialog's next step is closing it: Enter and Alt+S do.
  cancel->SetText(tk::WithAccessKeys({KT_Message(kMsgClose)})[0]);
  cancel->SetDefault();
  cancel->SetFocus();
}

// ---------------------------------------------------------------------------
// DlgGaugeBase

DlgGaugeBase::DlgGaugeBase(tk::Document* owner, int resourceId, int32_t helpTopic)
    : DlgBase(owner, resourceId, helpTopic) {
  g_currentGauge = this;
  // A new dialog shows its first value, whatever the last one showed.
  g_lastPercent = -1;
}

DlgGaugeBase::~DlgGaugeBase() {
  // The check keeps an older dialog's destruction from removing a newer one that has registered
  // since.
  if (g_currentGauge == this) g_currentGauge = nullptr;
}

DlgGaugeBase* DlgGaugeBase::GetCurrent() { return g_currentGauge; }

void DlgGaugeBase::NoteNewStep() { g_waitSinceMs = -1; }

KT_WaitObserver& GaugeWaitObserver() {
  static GaugeWaiting observer;
  return observer;
}

void VXApp::ObserveWaits(bool on) {
  KT_WaitObserver* gauge = &GaugeWaitObserver();
  if (on) {
    KT_Clock::SetWaitObserver(gauge);
  } else if (KT_Clock::GetWaitObserver() == gauge) {
    KT_Clock::SetWaitObserver(nullptr);
  }
}

void DlgGaugeBase::DoCreate() {
  DlgBase::DoCreate();
  KT_Global::PumpMessages();
}

void DlgGaugeBase::DoButton(int id) {
  switch (id) {
    case kFrameworkOk:
    case kOk:
      // A second start from inside the running job's message pump would
      // run the job inside itself, also after a cancel has cleared busy
      // while the job is still winding down.
      if (!busy_ && !IsJobRunning()) StartOperation();
      break;
    case kFrameworkCancel:
    case kFrameworkClose:
    case kCancel:
      if (busy_) {
        // Set before CancelOperation, whose base version clears busy_. The request itself lasts
        // until EndBusy, so a wait during the winding down still sees it.
        cancelRequested_ = true;
        CancelOperation();
      } else {
        SetEndButton(id);
        Close();
      }
      break;
    default:
      DlgBase::DoButton(id);
      break;
  }
}

void DlgGaugeBase::ShowPercent(int percent) {
  DlgGaugeBase* gauge = g_currentGauge;
  if (!gauge) return;
  if (tk::Control* c = ControlOf(*gauge, gauge->GetStatusId())) c->SetText(tk::Format("%i %%", percent));
}

void DlgGaugeBase::StartOperation() {}

void DlgGaugeBase::BeginBusy() {
  if (tk::Control* c = ControlOf(*this, GetStatusId())) c->Show();
  busy_ = true;
  // A request left from an earlier run would otherwise end the new job's first wait.
  cancelRequested_ = false;
  g_waitSinceMs = -1;
  SetJobRunning(true);
  WaitCursor();
}

void DlgGaugeBase::EndBusy() {
  if (tk::Control* c = ControlOf(*this, GetStatusId())) c->Hide();
  busy_ = false;
  cancelRequested_ = false;
  ArrowCursor();
  // A close asked for during the job happens now.
  SetJobRunning(false);
}

int DlgGaugeBase::GetStatusId() { return 0; }

// A dialog that overrides only GetStatusId shows status text, percentage and waiting time in the
// same control.
int DlgGaugeBase::GetPercentId() { return GetStatusId(); }

// The job still counts as running until EndBusy, which keeps DoButton from starting a second one.
void DlgGaugeBase::CancelOperation() { busy_ = false; }

// ---------------------------------------------------------------------------

void GaugeProgress(int percent) {
  DlgGaugeBase* gauge = g_currentGauge;
  if (!gauge) return;
  const int32_t value = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  // Equal values also skip the pump: a job reporting 5000 steadily rising steps pumps at most 101
  // times, once for each value from 0 to 100.
  if (value == g_lastPercent) return;
  g_lastPercent = value;
  g_waitSinceMs = -1;
  if (tk::Control* c = ControlOf(*gauge, gauge->GetPercentId())) {
    c->SetText(tk::Format("%i %%", value));
    c->Show();
  }
  KT_Global::SetWaitCursor();
  // Pumping comes after the last use of gauge, since a handled message may change or close the
  // dialog.
  KT_Global::PumpMessages();
}

void SetGaugeText(const char* text) {
  DlgGaugeBase* gauge = g_currentGauge;
  if (!gauge) return;
  if (tk::Control* c = ControlOf(*gauge, gauge->GetStatusId())) c->SetText(text ? text : "");
  // New text marks a new step, so the next wait counts from its own start.
  g_waitSinceMs = -1;
  KT_Global::PumpMessages();
  KT_Global::SetArrowCursor();
  KT_Global::SetWaitCursor();
}
