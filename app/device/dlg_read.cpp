/*
 * Implements three modal dialogs that sit between the controls and the device document, which does
 * the actual disc reading. In each one DoCreate fills the controls from the disc or the caller's
 * arguments, and the operation later reads its choices back from those controls. An operation
 * refuses to start while busy, clears the document's abort state, reads, and then asks the
 * document why a read failed. Cancel only raises the abort on the document; the running read has
 * to return before the dialog leaves its busy state. The two file readers share the helpers for
 * paths and overwrite questions, while the session reader hands a finished project to the
 * application.
 */
#include "app/device/dlg_read.h"

#include <strings.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>

#include "app/device/vx_scsidoc.h"
#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_setup.h"
#include "device/drivers/scsi_device.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"

namespace {

enum : int {
  kMsgYes = 2000,
  kMsgNo = 2001,
  kMsgDialogFailed = 2037,
  kMsgSessionFailed = 2039,
  kMsgFileName = 2600,
  kMsgSaved = 2641,
  kMsgNoFolder = 2643,
};

constexpr int kModeAudio = 15;

struct BlockChoice {
  const char* text;
  int32_t size;
};
// The position in this table is also the row in the block size list: DoCreate selects rows 1 and 3
// by number and ReadOneTrack turns the selected row back into a size. Reordering or inserting
// entries means changing both.
constexpr BlockChoice kBlockChoices[] = {
    {"2048(Mode 1)", 2048},
    {"2048(Mode 2 Form 1)", 2048},
    {"2324(Mode 2 Form 2)", 2324},
    {"2352(Audio)", 2352},
};

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }
void NoteBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Info, text); }

// lstat looks at the link itself, so a symbolic link whose target is missing still counts as
// existing and leads to the overwrite question.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// An existing file at path is replaced only when the user says so.
bool MayWrite(const std::string& path) {
  if (!Exists(path)) return true;
  return tk::GetServices().Ask(tk::Format("Die Datei '%s' existiert bereits. Überschreiben?", path),
                               KT_Message(kMsgYes), KT_Message(kMsgNo), "") == tk::Answer::Yes;
}

std::string JoinNumbers(const std::vector<int>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(numbers[i]);
  }
  return out;
}

// Adds a slash only where one is missing: "/tmp" and "/tmp/" both give "/tmp/a.img" for the name
// "a.img". An empty folder leaves the name relative.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A dot inside a folder name is no extension: for "/a.b/track" the last dot is followed by a
// slash, so the result is false. The comparison ignores case, so "x.wav" matches "WAV".
bool HasExtension(const std::string& path, const char* ext) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  return strcasecmp(path.c_str() + dot + 1, ext) == 0;
}

}  // namespace

// Expects the mode already masked to its low four bits. A raw byte 0x4F masked gives 15 and
// "Digital Audio"; unmasked it would fall through to "Reserviert".
const char* TrackModeName(int mode) {
  switch (mode) {
    case 1: return "Mode 1 CD-ROM";
    case 2: return "Mode 2 CD-ROM";
    case 3: return "CD-ROM";
    case kModeAudio: return "Digital Audio";
    default: return "Reserviert";
  }
}

// ===========================================================================
// VXReadTrackDlg

VXReadTrackDlg::VXReadTrackDlg(VXScsiDoc* doc, int track, int mode)
    : DlgGaugeBase(doc, kResourceId, kHelpTopic), doc_(doc), track_(track), mode_(mode) {
  // Suspended for the whole life of the dialog, not just during a read; the destructor holds the
  // matching resume and must keep the same null check.
  if (doc_) doc_->SuspendDeviceTimer();
  KT_Global::SetScreenSaverAllowed(false);
}

VXReadTrackDlg::~VXReadTrackDlg() {
  KT_Global::SetScreenSaverAllowed(true);
  if (doc_) doc_->ResumeDeviceTimer();
}

void VXReadTrackDlg::DoCreate() {
  DlgGaugeBase::DoCreate();
  tk::Control* sizes = GetControl(kBlockSize);
  tk::Control* path = GetControl(kPath);
  if (!doc_ || !sizes || !path || !GetControl(kTrack) || !GetControl(kType)) {
    ErrorBox(KT_Message(kMsgDialogFailed));
    return;
  }
  sizes->ClearItems();
  for (const BlockChoice& c : kBlockChoices) sizes->AddItem(c.text);
  SetTextOf(*this, kTrack, std::to_string(track_));
  folder_ = TheSetup.GetTempPath();
  // The defaults serve mode 1 and any mode not listed below: row 0 with 2048 bytes and an IMG
  // file. An audio track 3 instead gets row 3 with 2352 bytes and "track3.WAV".
  int choice = 0;
  const char* ext = "IMG";
  switch (mode_) {
    case 2: choice = 1; break;
    case kModeAudio: choice = 3; ext = "WAV"; break;
    default: break;
  }
  sizes->SelectItem(choice);
  SetTextOf(*this, kType, TrackModeName(mode_));
  path->SetText(InFolder(folder_, tk::Format("track%d.%s", track_, ext)));
}

void VXReadTrackDlg::DoButton(int id) {
  switch (id) {
    case kPlay:
      // Only the file this dialog has just written, through the desktop;
      // a message when the desktop has no program for it.
      if (!written_.empty()) KT_Global::OpenDocument(written_.c_str());
      break;
    case kBrowse: BrowseFile(); break;
    default: DlgGaugeBase::DoButton(id); break;
  }
}

void VXReadTrackDlg::BrowseFile() {
  tk::FileRequest request;
  request.prompt = KT_Message(kMsgFileName);
  request.initialDir = folder_;
  request.initialName = "*.*";
  if (auto chosen = tk::GetServices().SaveFile(request)) SetTextOf(*this, kPath, *chosen);
}

void VXReadTrackDlg::StartOperation() {
  if (IsBusy() || !doc_) return;
  BeginBusy();
  GaugeProgress(0);
  ReadOneTrack();
  GaugeProgress(-1);
  EndBusy();
}

void VXReadTrackDlg::ReadOneTrack() {
  const tk::Control* sizes = GetControl(kBlockSize);
  const int choice = sizes ? sizes->GetSelectedItem() : -1;
  // Without a valid selection the size falls back to 2048. The bound 4 is the number of entries in
  // kBlockChoices and must grow with it.
  const int32_t blockSize = choice >= 0 && choice < 4 ? kBlockChoices[choice].size : 2048;
  const std::string path = TextOf(*this, kPath);
  if (path.empty() || !MayWrite(path)) return;
  // Must precede the read, because IsAborted is consulted afterwards to tell a cancel from a
  // device error.
  doc_->ClearAbort();
  if (doc_->ReadTrackToFile(path, track_, blockSize)) {
    // Set only after a successful read, since the play button opens this path and not whatever the
    // path field holds by then.
    written_ = path;
    SetEnabledOf(*this, kPlay, HasExtension(path, "WAV") || HasExtension(path, "MPG"));
    ShowStatusLine(tk::FormatNumbered(kMsgSaved, path).c_str());
    SwitchToClose();
  } else if (doc_->IsAborted()) {
    NoteBox(KT_Message(2008));
  } else {
    NoteBox(doc_->GetErrorText());
  }
}

void VXReadTrackDlg::CancelOperation() {
  if (doc_) doc_->AbortOperation();
}

void VXReadTrackDlg::BeginBusy() {
  SetEnabledOf(*this, kRead, false);
  if (tk::Control* c = GetControl(kDoneLabel)) c->Show();
  if (tk::Control* c = GetControl(kPercent)) c->Show();
  DlgGaugeBase::BeginBusy();
}

void VXReadTrackDlg::EndBusy() {
  SetEnabledOf(*this, kRead, true);
  if (tk::Control* c = GetControl(kDoneLabel)) c->Hide();
  if (tk::Control* c = GetControl(kPercent)) c->Hide();
  DlgGaugeBase::EndBusy();
}

// ===========================================================================
// DlgReadTracklist

DlgReadTracklist::DlgReadTracklist(VXScsiDoc* doc, std::vector<int> tracks, std::vector<int> modes)
    : DlgGaugeBase(doc, kResourceId, kHelpTopic), doc_(doc), tracks_(std::move(tracks)), modes_(std::move(modes)) {
  // The refresh stays as the disc report that opens this dialog set it.
  KT_Global::SetScreenSaverAllowed(false);
}

DlgReadTracklist::~DlgReadTracklist() { KT_Global::SetScreenSaverAllowed(true); }

void DlgReadTracklist::DoCreate() {
  DlgGaugeBase::DoCreate();
  if (!doc_ || !GetControl(kTracks) || !GetControl(kFolder)) {
    ErrorBox(KT_Message(kMsgDialogFailed));
    return;
  }
  SetTextOf(*this, kTracks, JoinNumbers(tracks_));
  SetTextOf(*this, kFolder, TheSetup.GetTempPath());
}

void DlgReadTracklist::StartOperation() {
  if (IsBusy() || !doc_) return;
  BeginBusy();
  ReadTracks();
  EndBusy();
}

void DlgReadTracklist::ReadTracks() {
  // One trailing separator is dropped and the field updated to match, so "/tmp/" becomes "/tmp".
  // The length check keeps the root folder "/" from turning into an empty path.
  std::string folder = TextOf(*this, kFolder);
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
    folder.pop_back();
    SetTextOf(*this, kFolder, folder);
  }
  if (folder.empty() || !KT_Global::MakeDirectory(folder.c_str())) {
    ErrorBox(tk::FormatNumbered(kMsgNoFolder, folder));
    return;
  }
  doc_->ClearAbort();
  for (size_t i = 0; i < tracks_.size(); ++i) {
    const int track = tracks_[i];
    // A track without an entry in modes_ is read as data. Track 2 with mode 15 goes to TRACK2.WAV
    // in 2352-byte blocks, with any other mode to TRACK2.IMG in 2048-byte blocks.
    const bool audio = i < modes_.size() && modes_[i] == kModeAudio;
    const std::string path = InFolder(folder, tk::Format("TRACK%d.%s", track, audio ? "WAV" : "IMG"));
    SetTextOf(*this, kCurrentTrack, std::to_string(track));
    SetTextOf(*this, kCurrentFile, path);
    GaugeProgress(0);
    // Declining to overwrite one file ends the whole list, not just this track; files of earlier
    // tracks stay in the folder.
    if (!MayWrite(path)) return;
    if (!doc_->ReadTrackToFile(path, track, audio ? 2352 : 2048)) {
      // The list stops at the first track that could not be read.
      if (!doc_->IsAborted()) {
        const std::string why = doc_->GetErrorText();
        ErrorBox(tk::Format("Track %d: %s", track, why.empty() ? std::string("?") : why));
      }
      return;
    }
  }
  SwitchToClose();
}

void DlgReadTracklist::CancelOperation() {
  if (doc_) doc_->AbortOperation();
}

// Asking for the id has a side effect: pending messages are pumped, so a handler such as
// CancelOperation can run inside this call. Code calling it must cope with that re-entry.
int DlgReadTracklist::GetStatusId() {
  KT_Global::PumpMessages();
  return kPercent;
}

void DlgReadTracklist::BeginBusy() {
  SetEnabledOf(*this, kRead, false);
  if (tk::Control* c = GetControl(kPercent)) c->Show();
  DlgGaugeBase::BeginBusy();
}

void DlgReadTracklist::EndBusy() {
  SetEnabledOf(*this, kRead, true);
  if (tk::Control* c = GetControl(kPercent)) c->Hide();
  SetTextOf(*this, kCurrentFile, "...");
  SetTextOf(*this, kCurrentTrack, "...");
  DlgGaugeBase::EndBusy();
}

// ===========================================================================
// VXReadSessionDlg

VXReadSessionDlg::VXReadSessionDlg(VXScsiDoc* doc) : DlgGaugeBase(doc, kResourceId, kHelpTopic), doc_(doc) {
  KT_Global::SetScreenSaverAllowed(false);
}

VXReadSessionDlg::~VXReadSessionDlg() { KT_Global::SetScreenSaverAllowed(true); }

void VXReadSessionDlg::DoCreate() {
  DlgGaugeBase::DoCreate();
  ScsiDevice* device = doc_ ? doc_->GetDevice() : nullptr;
  tk::Control* list = GetControl(kList);
  if (!device || !list) return;
  WaitCursor();
  // Lives until the function returns, so the job spans the table read and every track query in the
  // loop.
  VXScsiDocJob job(doc_);
  int last = 0;
  if (!doc_->ReadDiscToc(&last)) {
    ErrorBox(tk::Format("TRACKINFO %s", doc_->GetErrorText()));
    ArrowCursor();
    return;
  }
  if (last > kMaxTracks) last = kMaxTracks;
  list->ClearItems();
  entries_.clear();
  for (int t = 1; t <= last; ++t) {
    // Unreadable and audio tracks are skipped, so rows and track numbers drift apart: with audio
    // on track 1 and data on 2 and 3, rows 0 and 1 stand for tracks 2 and 3. entries_ and the list
    // must therefore be filled in step, as ImportSession uses the row as an index.
    if (device->ReadTrackInfo(t) != 0) continue;
    if ((device->trackInfo[ScsiDevice::kInfoMode] & 0x0F) == kModeAudio) continue;
    entries_.push_back({t, device->GetInfoStart()});
    list->AddItem(tk::Format("Track %i", t));
  }
  // Preselects the last data track found; with none found nothing is selected and ImportSession
  // returns without doing anything.
  if (list->CountItems() > 0) list->SelectItem(list->CountItems() - 1);
  ArrowCursor();
}

void VXReadSessionDlg::DoButton(int id) {
  if (id == kRead) {
    ImportSession();
    return;
  }
  DlgGaugeBase::DoButton(id);
}

void VXReadSessionDlg::ImportSession() {
  if (IsBusy() || !doc_) return;
  const tk::Control* list = GetControl(kList);
  const int chosen = list ? list->GetSelectedItem() : -1;
  if (chosen < 0 || chosen >= static_cast<int>(entries_.size())) return;
  BeginBusy();
  doc_->ClearAbort();
  // The pointer owns the project until it is moved into OpenProjectDocument, so a project read
  // while no application object exists is freed here.
  std::unique_ptr<Node_CDProject> project(doc_->ReadSession(entries_[static_cast<size_t>(chosen)].track,
                                                             entries_[static_cast<size_t>(chosen)].start));
  // The session as a new project document with its window, unmodified.
  VXApp* app = VXApp::Get();
  if (!project || !app || !app->OpenProjectDocument(std::move(project), false)) {
    ErrorBox(KT_Message(kMsgSessionFailed));
  }
  ArrowCursor();
  EndBusy();
  // Reached after success and failure alike, so a failed import cannot be retried in the same
  // dialog. Only a busy dialog or an invalid selection returns earlier and leaves it open.
  Close();
}

void VXReadSessionDlg::CancelOperation() {
  if (doc_) doc_->AbortOperation();
}

int VXReadSessionDlg::GetStatusId() {
  KT_Global::PumpMessages();
  return kStatus;
}

// ===========================================================================

void RunReadTrackDialog(VXScsiDoc* doc, int track, int mode) { (new VXReadTrackDlg(doc, track, mode))->DoModal(); }

void RunReadTracklistDialog(VXScsiDoc* doc, const std::vector<int>& tracks, const std::vector<int>& modes) {
  (new DlgReadTracklist(doc, tracks, modes))->DoModal();
}

void RunReadSessionDialog(VXScsiDoc& doc) { (new VXReadSessionDlg(&doc))->DoModal(); }
