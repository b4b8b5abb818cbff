/*
 * Builds the device window and keeps it in step with the drive through two paths. A timer tick
 * goes to the document's DoTimer, and events come back through DoUser, which either renews the
 * status bar, buttons and title or appends a log line. The timer runs only while the window is
 * open, visible and not suspended, so opening, showing and resuming all go through the same start
 * check. IWindow must follow construction, since it lifts the initial suspension.
 */
#include "app/device/vx_scsiwin.h"

#include <algorithm>

#include "app/frame/vx_app.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_format.h"
#include "project/cdproject.h"
#include "project/node.h"

namespace {

// Tool-bar buttons: image, command; 0 is a gap.
struct ToolButton {
  int image;
  int command;
};

constexpr const char* kNoText = " ";

}  // namespace

VXScsiWin::VXScsiWin(tk::Document* document)
    : VXBaseWin(document, tk::Rect{100, 100, 300, 300}, "device window", 100) {
  SetWindowId(kWinDevice);
  SetIcon(kWindowIcon);
  ScsiDevice* device = ScsiDoc() ? ScsiDoc()->GetDevice() : nullptr;

  toolBar_ = new tk::ToolBar(this);
  toolBar_->AddButton(VXScsiDoc::kCmdTestMode, 180, "Testmodus ein/aus");
  toolBar_->AddGap();
  toolBar_->AddButton(VXScsiDoc::kCmdDiscReport, 1230, "Disk-Info");
  toolBar_->AddGap();
  toolBar_->AddButton(VXScsiDoc::kCmdEject, 182, "Auswerfen");
  // Without a device the button is left out. The choice is made once here and kept in the flag, as
  // it is for the erase button.
  loadButton_ = device && device->CanLoadTray();
  if (loadButton_) toolBar_->AddButton(VXScsiDoc::kCmdLoadTray, 183, "Einziehen");
  toolBar_->AddGap();
  toolBar_->AddButton(VXScsiDoc::kCmdSpeedDown, 140, "Langsamer");
  toolBar_->AddButton(VXScsiDoc::kCmdSpeedUp, 120, "Schneller");
  eraseButton_ = device && device->CanBlank();
  if (eraseButton_) {
    toolBar_->AddGap();
    toolBar_->AddButton(VXScsiDoc::kCmdBlank, 205, "CD-RW löschen");
  }

  // Activated, the window gives the keyboard to its tool bar, where Tab
  // walks the buttons.
  SetKeyboardView(toolBar_);

  statusBar_ = new tk::StatusBar(this);
  // Relies on the field ids being consecutive, 1 to 4.
  for (int field = kFieldSpeed; field <= kFieldMode; ++field) statusBar_->AddField(field, "Wg", 0);

  const tk::Rect client = GetClientRect();
  const float top = std::max(toolBar_->GetHeight() + 1, 1.0f);
  // The lower limits keep the log's frame at least 10 high and 19 wide when the client area is too
  // small for the bars.
  const float bottom = std::max(top + 10, client.bottom - statusBar_->GetHeight() - 2);
  logView_ = new tk::Scroller(this, tk::Rect{1, top, std::max(client.right - 2, 20.0f), bottom}, true, true);
  logView_->SetGlue(tk::glue::kAll);
  logView_->SetScrollSteps(10, 50);
  auto* first = new tk::Control(logView_, tk::ControlKind::Text, 0, tk::Rect{2, 2, 996, 18}, kNoText);
  logLines_[0] = first;
  // The spacing comes from the first line's actual frame. At a height of 16 it is 18, so the
  // second line spans 20 to 36 and the virtual height is 4 + 18 * 30 = 544.
  const float lineHeight = first->GetFrame().Height() + 2;
  for (int i = 1; i < kLogLines; ++i) {
    const float y = 2 + lineHeight * static_cast<float>(i);
    logLines_[static_cast<size_t>(i)] =
        new tk::Control(logView_, tk::ControlKind::Text, 0, tk::Rect{2, y, 996, y + lineHeight - 2}, kNoText);
  }
  logView_->SetVirtualSize(1000, 4 + lineHeight * kLogLines);
  // New text enters at the bottom line, so the view starts scrolled there.
  logView_->MakeVisible(logLines_[kLogLines - 1]->GetFrame());
}

VXScsiWin::~VXScsiWin() { StopRefreshTimer(); }

VXScsiDoc* VXScsiWin::ScsiDoc() const { return dynamic_cast<VXScsiDoc*>(GetDocument()); }

// ---------------------------------------------------------------------------
// Set-up and closing

bool VXScsiWin::IWindow(int helpTopic) {
  const bool ok = VXBaseWin::IWindow(helpTopic);
  // The base call comes first because the timer starts only in an open, visible window. This
  // resume takes the count from -1 to 0.
  if (!ResumeTimer()) KT_Global::ErrorBox(kMsgNoTimer);
  // No stored placement moved it: the first size that shows the tool bar,
  // the four status fields and a few log lines.
  const tk::Rect frame = GetOuterFrame();
  // These are the constructor's values, 100 to 300 on both axes. The replacement frame is 100,
  // 101, 450, 351.
  if (frame.left == 100 && frame.top == 100 && frame.Width() == 200 && frame.Height() == 200)
    SetOuterFrame(tk::Rect{100, 101, 100 + kFirstWidth, 101 + kFirstHeight});
  return ok;
}

bool VXScsiWin::Close() {
  StopRefreshTimer();
  return VXBaseWin::Close();
}

void VXScsiWin::EndOfLife() { StopRefreshTimer(); }

// ---------------------------------------------------------------------------
// The refresh timer

void VXScsiWin::StartRefreshTimer() {
  if (timerId_ != -1 || suspendCount_ < 0 || !IsOpen() || !IsVisible()) return;
  timerId_ = StartTimer(kRefreshMs);
}

// Can be called repeatedly: resetting the id to -1 makes a second stop, as from Close and then the
// destructor, do nothing.
void VXScsiWin::StopRefreshTimer() {
  if (timerId_ != -1) StopTimer(timerId_);
  timerId_ = -1;
}

bool VXScsiWin::ResumeTimer() {
  // The count follows every resume, shown or not: a resume that came while
  // the window was hidden must not leave the refresh stopped for good.
  ++suspendCount_;
  StartRefreshTimer();
  return timerId_ != -1;
}

// Suspends nest: two of them take the count from 0 to -2, and the timer starts again only after
// two resumes.
void VXScsiWin::SuspendTimer() {
  --suspendCount_;
  StopRefreshTimer();
}

void VXScsiWin::Show() {
  // Must precede the start, which checks IsVisible.
  VXBaseWin::Show();
  StartRefreshTimer();
}

void VXScsiWin::Hide() {
  // The suspend count stays untouched, so the next Show can restart the timer.
  StopRefreshTimer();
  VXBaseWin::Hide();
}

void VXScsiWin::DoTimer(long timerId) {
  // Also drops a late tick of a stopped timer, whose id no longer matches.
  if (timerId != timerId_) return;
  if (tk::Document* doc = GetDocument()) doc->DoTimer(timerId);
}

// ---------------------------------------------------------------------------
// Events

void VXScsiWin::DoUser(int code, void* data) {
  switch (code) {
    case kUserErrorText:
    case kUserActionText:
    case kUserWarningText:
      ShowMessage(code, static_cast<const char*>(data));
      return;
    case kUserRefresh:
      // A refresh that arrives while UpdateDisplay is still running is dropped, not nested.
      if (updating_) return;
      updating_ = true;
      UpdateDisplay();
      updating_ = false;
      return;
    default:
      VXBaseWin::DoUser(code, data);
  }
}

std::string VXScsiWin::FormatLogLine(int code, const char* text) {
  // Codes other than error and warning get the action format.
  const int format = code == kUserErrorText ? kMsgError : code == kUserWarningText ? kMsgWarning : kMsgAction;
  std::string line = tk::FormatNumbered(format, text ? text : "");
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (line.size() > kMaxLineLength) {
    // line[cut] is the first byte dropped. If it continues a UTF-8 character, the cut moves back
    // to that character's start: a two-byte character at 286 and 287 gives a cut of 286 and goes
    // entirely.
    size_t cut = kMaxLineLength;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  return line;
}

void VXScsiWin::ShowMessage(int code, const char* text) {
  if (!text || !logView_) return;
  const std::string line = FormatLogLine(code, text);
  // Runs upward so that each text is copied before it is overwritten; the oldest line falls out.
  for (int i = 0; i + 1 < kLogLines; ++i)
    logLines_[static_cast<size_t>(i)]->SetText(logLines_[static_cast<size_t>(i) + 1]->GetText());
  logLines_[kLogLines - 1]->SetText(line);
  logView_->Invalidate();
}

std::string VXScsiWin::GetLogLine(int line) const {
  if (line < 1 || line > kLogLines) return std::string();
  return logLines_[static_cast<size_t>(line) - 1]->GetText();
}

void VXScsiWin::UpdateDisplay() {
  VXScsiDoc* doc = ScsiDoc();
  if (!doc || !statusBar_) return;
  // Asked once, so that fields and buttons agree within one refresh.
  const bool medium = doc->IsMediumPresent();
  statusBar_->SetFieldText(kFieldSpeed, medium ? tk::FormatNumbered(kMsgSpeed, doc->GetSpeedFactor()) : kNoText);
  statusBar_->SetFieldText(kFieldSize, medium ? tk::FormatNumbered(kMsgSize, doc->GetDiscSizeCm()) : kNoText);
  bool redraw = false;
  // Buttons are switched, and the window redrawn, only when the medium's presence has changed
  // since the last refresh.
  if (buttonsEnabled_ != medium) {
    toolBar_->EnableButton(VXScsiDoc::kCmdDiscReport, medium);
    if (eraseButton_) toolBar_->EnableButton(VXScsiDoc::kCmdBlank, medium);
    buttonsEnabled_ = medium;
    redraw = true;
  }
  statusBar_->SetFieldText(kFieldMedium, KT_Message(medium ? kMsgMedium : kMsgNoMedium));
  statusBar_->SetFieldText(kFieldMode,
                           medium ? std::string(KT_Message(doc->IsTestMode() ? kMsgTestMode : kMsgWriteMode))
                                  : std::string());
  SetTitle(doc->GetDeviceTitle());
  if (redraw) Invalidate();
}

void VXScsiWin::Refresh(Node*) {}

// ---------------------------------------------------------------------------
// Dragging: the device window takes projects and is never a drag source.

bool VXScsiWin::DragOver(tk::Point) { return DragObject && DragObject->GetType() == kNodeProject; }

void VXScsiWin::Drop(tk::Point) {
  if (!DragObject || DragObject->GetType() != kNodeProject) return;
  // The cast rests on the node type checked above.
  auto* project = static_cast<Node_CDProject*>(DragObject);
  if (project->GetDocument()) {
    // Cleared before the write starts, so the finished drag is not still pending while it runs.
    DragObject = nullptr;
    if (VXApp* app = VXApp::Get()) app->WriteProject(*project, 1);
  }
}

void VXScsiWin::DoMouseDown(tk::Point p, bool shift, bool control) {
  // Drops any drag left over, so a press in this window cannot carry one on.
  DragObject = nullptr;
  tk::Window::DoMouseDown(p, shift, control);
}

void VXScsiWin::DoMouseUp(tk::Point p, bool shift, bool control) {
  DragObject = nullptr;
  tk::Window::DoMouseUp(p, shift, control);
}

void VXScsiWin::DoMouseMove(tk::Point, bool, bool) {}

// ---------------------------------------------------------------------------

tk::Window* MakeDeviceWindow(VXScsiDoc& doc) {
  auto* window = new VXScsiWin(&doc);
  window->IWindow();
  return window;
}
