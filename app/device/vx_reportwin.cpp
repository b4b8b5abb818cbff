/*
 * Reads the disc once into a report window and lets the user act on what it shows. The constructor
 * rests the document's refresh, puts a text table in place of the layout's list, locks the tray
 * and calls Fill, which takes the table of contents, the session image and each track's info into
 * the table and printLines_ in step. The commands turn a selected row into a track number by
 * adding one, so the rows must stay in track order without gaps. Printing uses the stored lines
 * and the texts of the controls and does not ask the drive again. EndOfLife gives the tray lock
 * and the refresh back.
 */
#include "app/device/vx_reportwin.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/device/dlg_read.h"
#include "app/device/vx_scsidoc.h"
#include "app/frame/vx_app.h"
#include "device/drivers/scsi_device.h"
#include "lib/kt_messages.h"
#include "lib/kt_time.h"
#include "lib/ui/kt_print.h"
#include "lib/ui/kt_table.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"

namespace {

enum : int {
  kMsgInternal = 2005,
  kMsgDate = 2304,
  kMsgSessions = 2305,
  kMsgTrackHeading = 2308,
  kMsgTitle = 2309,
};

// Compared with the low four bits of the track info's mode byte, so a mode has to be masked with
// 0x0F first.
constexpr int kModeAudio = 15;
// The highest track number a CD can have; Fill cuts a larger count from the table of contents down
// to it.
constexpr int kMaxTracks = 99;
// The session image: a 4-byte header, then 8-byte entries.
constexpr int kSessionHeader = 4;
constexpr int kSessionEntry = 8;
// Whole entries that fit behind the header. SessionCount tests the drive's session number against
// it before using that number as an index.
constexpr int kMaxSessions = (ScsiDevice::kImageSize - kSessionHeader) / kSessionEntry;

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }

std::string MinSec(int32_t blocks) {
  const PlayingTime t = PlayingTimeOfBlocks(blocks);
  return tk::Format("%02li:%02li", t.minutes, t.seconds);
}

}  // namespace

VXReportWin::VXReportWin(VXScsiDoc* doc, ScsiDevice* device)
    : VXBaseWin(doc, kResourceId, 100), doc_(doc), device_(device) {
  SetWindowId(kWinReport);
  // Suspended before the drive is first used, so that no refresh comes between the commands of
  // Fill. The document counts suspends, and the flag pairs this one with one resume in EndOfLife.
  if (doc_) {
    doc_->SuspendDeviceTimer();
    suspended_ = true;
  }
  ShowWaitCursor();

  // The layout's table becomes a table of texts in the same place.
  if (tk::View* built = FindSubview(kTrackList)) {
    // The frame is copied before the built view is deleted, as the new table takes over its place
    // and its id.
    const tk::Rect frame = built->GetFrame();
    delete built;
    list_ = new KT_StringTable(this, frame, std::string(), true, true, kTrackList);
    FollowWindowSize();
  }
  if (!device_ || !doc_ || !list_ || !GetControl(kRead) || !GetControl(kInfo) || !GetControl(kSessionCount) ||
      !GetControl(kUnfinished) || !GetControl(kTrackCount)) {
    ErrorBox(KT_Message(kMsgInternal));
    // With no device, ReadSelected returns at once and EndOfLife leaves the tray alone.
    device_ = nullptr;
  } else {
    list_->SetFont(tk::Font{"courier", 8, false, false});
    // Columns in the proportions 4:10:10:8:10 of the list's width in
    // characters of its font (the width of "n"), each at least as wide as
    // the longest text it shows ("Track", "Digital Audio", "05:00 - 703MB",
    // "without emp", "---------------"), so no row is cut.
    const int chars = static_cast<int>(list_->GetFrame().Width()) / std::max(1, list_->TextWidth("n"));
    // At 96 characters the first column gets max(96 * 4 / 48, 5) = 8; at 48 its share is 4 and is
    // raised to 5. The shares add up to 42 of 48, so an eighth of the width stays free where no
    // minimum applies.
    const auto column = [chars](int share, int least) { return std::max(chars * share / 48, least); };
    list_->SetColumns("Track\tModus\tLänge\tEmphasis\tChannel",
                      {column(4, 5), column(10, 13), column(10, 13), column(8, 11), column(10, 15)});
    list_->SetSelectCommand(kTrackList);
    list_->SetOpenCommand(kInfo);
    device_->AllowMediumRemoval(false);
    // Set before Fill, so that the tray is unlocked at the end even when Fill returns early.
    locked_ = true;
    Fill();
  }
  ShowArrowCursor();
  IWindow(kHelpTopic);
}

VXReportWin::~VXReportWin() = default;

// Sorts the views by where they lie against the list, whose frame must therefore be final. A view
// that is both right of the list and below it counts as right; one above or to the left keeps the
// glue it has.
void VXReportWin::FollowWindowSize() {
  const tk::Rect list = list_->GetFrame();
  for (tk::View* v : GetSubviews()) {
    const tk::Rect f = v->GetFrame();
    if (v == list_) {
      v->SetGlue(tk::glue::kAll);
    } else if (f.left >= list.right) {
      v->SetGlue(tk::glue::kRight | tk::glue::kTop);
    } else if (f.top >= list.bottom) {
      v->SetGlue(tk::glue::kLeft | tk::glue::kBottom);
    }
  }
}

// Each flag is cleared after its release, so a second call gives nothing back twice. At program
// shutdown neither the device nor the document is touched.
void VXReportWin::EndOfLife() {
  if (IsShuttingDown()) return;
  // CloseDevice clears the document's pointer before it deletes the device. The comparison
  // therefore tells whether the device behind device_ still exists.
  if (locked_ && device_ && doc_ && doc_->GetDevice() == device_) device_->AllowMediumRemoval(true);
  locked_ = false;
  if (suspended_ && doc_) doc_->ResumeDeviceTimer();
  suspended_ = false;
}

std::string VXReportWin::TextOf(int id) const {
  const tk::Control* c = GetControl(id);
  return c ? c->GetText() : std::string();
}

void VXReportWin::SetTextOf(int id, const std::string& text) {
  if (tk::Control* c = GetControl(id)) c->SetText(text);
}

void VXReportWin::SetEnabledOf(int id, bool on) {
  if (tk::Control* c = GetControl(id)) c->SetEnabled(on);
}

// ---------------------------------------------------------------------------
// What the disc holds

int VXReportWin::SessionCount(const unsigned char* image, bool* open) {
  if (open) *open = false;
  // With first 1 and last 2, the entry of session 2 starts at byte 4 + 8 * (2 - 1) = 12. If byte 4
  // is not zero, a non-zero byte 14 gives 1 + 1 = 2 sessions with the last one open, and a zero
  // there gives 1.
  const int first = image[2];
  const int last = image[3];
  if (last == 0) return 1;
  // A drive's own reply (MMC READ TOC, session form) has a reserved byte
  // where the session list numbers its first entry: its last session
  // number counts the finished sessions, and an open one is not in it.
  if (image[kSessionHeader] == 0) return last;
  // The drive's number is used only where the image has an entry for it.
  if (last <= kMaxSessions && image[kSessionHeader + kSessionEntry * (last - 1) + 2] != 0) {
    if (open) *open = true;
    return first + 1;
  }
  return first;
}

// Starts with one session for the first track and adds one for each gap of at least 6750 blocks.
// Tracks {0, 10000} and {21400, 30000} leave a gap of 11400 and give 2; a gap of 152 would leave
// it at 1. The list must be sorted by start, and an empty one gives 0.
int VXReportWin::SessionsOfTracks(const std::vector<std::pair<int32_t, int32_t>>& tracks) {
  // The shortest lead-out (of a later session, 30 seconds) and a lead-in
  // (60 seconds); tracks of one session lie at most a pause and a few link
  // blocks apart.
  constexpr int32_t kSessionGap = 2250 + 4500;
  int sessions = tracks.empty() ? 0 : 1;
  for (size_t i = 1; i < tracks.size(); ++i)
    if (tracks[i].first - tracks[i - 1].second >= kSessionGap) ++sessions;
  return sessions;
}

// The tabs match the five columns set in the constructor. The control bits are read for audio
// only: bit 0 is emphasis and bit 3 four channels, so 9 gives "with emp" and "4 Channels".
std::string VXReportWin::RowText(int track, int mode, int control, int32_t blocks) {
  const auto [minutes, seconds] = PlayingTimeOfBlocks(blocks);
  if (mode == kModeAudio)
    return tk::Format("%2u\t%s\t%02li:%02li - %3liMB\t%s\t%s", static_cast<unsigned>(track), TrackModeName(mode),
                      minutes, seconds, static_cast<long>(MegabytesOfBlocks(blocks)),
                      control & 1 ? "with emp" : "without emp", control & 8 ? "4 Channels" : "2 Channels");
  return tk::Format("%2u\t%s\t%02li:%02li - %3liMB\t%s\t%s", static_cast<unsigned>(track), TrackModeName(mode),
                    minutes, seconds, static_cast<long>(MegabytesOfBlocks(blocks)), "--------", "---------------");
}

// Gives the values of RowText without the megabytes, set apart by blanks instead of tabs.
std::string VXReportWin::PrintLine(int track, int mode, int control, int32_t blocks) {
  const auto [minutes, seconds] = PlayingTimeOfBlocks(blocks);
  const bool audio = mode == kModeAudio;
  return tk::Format("%2u     %s    %02li:%02li    %s   %s", static_cast<unsigned>(track), TrackModeName(mode), minutes,
                    seconds, audio ? (control & 1 ? "with emp" : "without emp") : "--------",
                    audio ? (control & 8 ? "4 Channels" : "2 Channels") : "---------------");
}

// Each track adds one row and one print line, even when its info cannot be read, which keeps row +
// 1 equal to the track number. doc_, device_ and list_ must be set, as the constructor has
// checked.
void VXReportWin::Fill() {
  VXScsiDocJob job(doc_);
  int tracks = 0;
  if (!doc_->ReadDiscToc(&tracks)) {
    ErrorBox(tk::Format("TRACKINFO %s", doc_->GetErrorText()));
    return;
  }
  if (tracks > kMaxTracks) tracks = kMaxTracks;
  SetTextOf(kTrackCount, tk::Format("%u", static_cast<unsigned>(tracks)));

  // A failed session read is recognised by its error text, so an older text has to go first. A
  // refusal that only means a blank disc is let through.
  device_->ClearError();
  device_->ReadTocRaw(0x40, 0);
  if (device_->GetErrorText()[0] != 0 && !VXScsiDoc::IsBlankAnswer(device_->GetSense())) {
    ErrorBox(tk::Format("SESSIONINFO %s", doc_->GetErrorText()));
    return;
  }
  bool open = false;
  int sessions = SessionCount(device_->sessionImage, &open);
  // Captures sessions and open by reference, so the second call below shows the corrected values.
  const auto showSessions = [&] {
    unfinished_ = open;
    if (tk::Control* note = GetControl(kUnfinished)) {
      if (open) note->Show();
      else note->Hide();
    }
    SetTextOf(kSessionCount, tk::Format("%u", static_cast<unsigned>(sessions)));
  };
  showSessions();
  std::vector<std::pair<int32_t, int32_t>> places;

  // The first block after the last readable track, used when the drive names no write address.
  int32_t end = 0;
  for (int i = 1; i <= tracks; ++i) {
    if (device_->ReadReadableTrackInfo(i) != 0) {
      // The row says what is missing; the other tracks are still shown.
      const std::string why = doc_->GetErrorText();
      list_->AddRow(tk::Format("%2u\tTrackinfo nicht lesbar: %s", static_cast<unsigned>(i), why));
      printLines_.push_back(tk::Format("%2u     Trackinfo nicht lesbar: %s", static_cast<unsigned>(i), why));
      continue;
    }
    const int mode = device_->trackInfo[ScsiDevice::kInfoMode] & 0x0F;
    const int control = device_->trackInfo[ScsiDevice::kInfoControl];
    const int32_t blocks = device_->GetInfoLength();
    list_->AddRow(RowText(i, mode, control, blocks));
    printLines_.push_back(PrintLine(i, mode, control, blocks));
    end = device_->GetInfoStart() + blocks;
    places.emplace_back(device_->GetInfoStart(), end);
  }
  list_->SetRowCount(static_cast<int>(printLines_.size()));
  // Tracks beyond the finished sessions lie in a session left open.
  // (Only when every track's place is known.)
  if (const int laid = SessionsOfTracks(places); static_cast<int>(places.size()) == tracks && laid > sessions) {
    // If the session image counts 1 finished session but the tracks lie in 2, the count becomes 2
    // and the unfinished note appears.
    sessions = laid;
    open = true;
    showSessions();
  }

  // The address is -1 without a medium and 0 for an empty disc. Neither can be the used space of a
  // disc with tracks, so the end of the last track is taken then.
  int32_t used = doc_->GetStartAddress(nullptr);
  if (used < 1 && tracks > 0) used = end;
  SetTextOf(kUsed, MinSec(used));
  const int32_t free = doc_->GetFreeBlocks();
  SetTextOf(kFree, MinSec(free));
  SetTextOf(kFreeMB, tk::Format("%li", static_cast<long>(MegabytesOfBlocks(free > 0 ? free : 0))));
}

// ---------------------------------------------------------------------------
// Commands

std::vector<int> VXReportWin::SelectedRows() const {
  return list_ ? list_->GetSelectedRows() : std::vector<int>();
}

// A descriptor is shown for one track at a time, while reading takes one or more.
void VXReportWin::SelectionChanged() {
  const size_t n = SelectedRows().size();
  SetEnabledOf(kInfo, n == 1);
  SetEnabledOf(kRead, n >= 1);
}

// The info of each selected track is read before a dialog opens. The first failure ends the
// command, so the dialog gets numbers and modes that match in length and order.
void VXReportWin::ReadSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty() || !device_ || !doc_) return;
  std::vector<int> numbers;
  std::vector<int> modes;
  for (int row : rows) {
    const int n = row + 1;
    if (device_->ReadTrackInfo(n) != 0) {
      ErrorBox(tk::Format("%s", doc_->GetErrorText()));
      return;
    }
    numbers.push_back(n);
    modes.push_back(device_->trackInfo[ScsiDevice::kInfoMode] & 0x0F);
  }
  if (numbers.size() == 1)
    RunReadTrackDialog(doc_, numbers[0], modes[0]);
  else
    RunReadTracklistDialog(doc_, numbers, modes);
}

void VXReportWin::ShowDescriptor() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty() || !doc_) return;
  ShowWaitCursor();
  doc_->ShowVolumeDescriptor(rows.front() + 1);
  ShowArrowCursor();
}

void VXReportWin::DoCommand(int command, void* data) {
  switch (command) {
    case kClose: Close(); return;
    case kTrackList: SelectionChanged(); return;
    case kRead: ReadSelected(); return;
    case kPrint: Print(); return;
    case kInfo: ShowDescriptor(); return;
    default: VXBaseWin::DoCommand(command, data); return;
  }
}

void VXReportWin::DoMenuCommand(int command) {
  if (command == tk::cmd::kPrint) {
    Print();
    return;
  }
  VXBaseWin::DoMenuCommand(command);
}

// The base class runs first, so that the print item stays enabled whatever it did to the menu.
void VXReportWin::UpdateMenus(tk::MenuBar* bar) {
  VXBaseWin::UpdateMenus(bar);
  if (bar) bar->Enable(tk::cmd::kPrint);
}

// ---------------------------------------------------------------------------
// Printing

void VXReportWin::FillPrintJob(KT_Print& job) const {
  job.AddHeaderLine(KT_Message(kMsgTitle));
  job.AddHeaderLine(" ");
  job.AddHeaderLine(tk::FormatNumbered(kMsgDate, KT_Time().FormatString()), 1);
  // The count and the unfinished note are taken back from the controls, so the print agrees with
  // the window.
  job.AddLine(tk::FormatNumbered(kMsgSessions, TextOf(kSessionCount)));
  if (unfinished_) job.AddLine(TextOf(kUnfinished));
  job.AddLine(" ");
  job.AddLine(" ");
  job.AddLine(KT_Message(kMsgTrackHeading), 1);
  for (const std::string& line : printLines_) job.AddLine(line);
}

bool VXReportWin::Print() {
  KT_Print job("CD-Report");
  FillPrintJob(job);
  return job.Print();
}

tk::Window* MakeReportWindow(VXScsiDoc& doc, ScsiDevice& device) { return new VXReportWin(&doc, &device); }
