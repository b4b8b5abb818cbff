#include "app/device/vx_writedlg.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/device/vx_scsidoc.h"
#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_screensaver.h"
#include "app/frame/vx_setup.h"
#include "device/drivers/jvc.h"
#include "device/drivers/scsi_device.h"
#include "lib/kt_filename.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"
#include "project/node.h"

namespace {

enum : int {
  kMsgYes = 2000,
  kMsgNo = 2001,
  kMsgOk = 2002,
  kMsgAbort = 2003,
  kMsgInternal = 2005,
  kMsgAccessError = 2107,
  kMsgCancelledByUser = 2008,
  kMsgArchiveBits = 2701,
  kMsgWriting = 2702,
  kMsgWriteTrack = 2703,
  kMsgVerifyTrack = 2704,
  kMsgFixating = 2705,
  kMsgNextDisc = 2706,
  kMsgOtherStart = 2707,
  kMsgWriteError = 2746,
  kMsgFixateError = 2747,
  kMsgDone = 2748,
  kMsgJobCancelled = 2749,
  kMsgBadReferences = 3131,
  kMsgImageError = 3132,
  kMsgValidating = 3140,
  kMsgWritingImage = 3141,
};

// How often, and how many seconds apart, the next disc is looked for.
constexpr int kDiscWaitTries = 10;
constexpr int kDiscWaitSeconds = 5;
// Seconds the drive is given before a written track is read back.
constexpr int kVerifyDelaySeconds = 5;

// Abbrechen while the drive closes the disc, and what the job then says.
constexpr const char* kFixationNotCancellable =
    "Die CD wird fixiert: das Fixieren kann nicht abgebrochen werden, die CD wird vollständig.";
constexpr const char* kFixationCancelNote =
    "Abbrechen kam während des Fixierens; die CD ist vollständig.";
constexpr const char* kCancelledAfterWholeDisc =
    "Der Vorgang wurde durch den Anwender abgebrochen!\nDie zuletzt geschriebene CD ist vollständig, "
    "weitere Kopien wurden nicht geschrieben.";

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }

// The x-factor the speed list shows for a configuration's speed code.
int ShownFactorOfCode(int16_t code) {
  switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 6: case 8: case 10: case 12: case 14: case 16: return code;
    default: return 2;
  }
}

// The configuration's speed code for an x-factor chosen in the list.
int16_t CodeOfChosenFactor(long factor) {
  switch (factor) {
    case 2: return 1;
    case 4: return 2;
    case 6: case 8: case 10: case 12: case 14: case 16: return static_cast<int16_t>(factor);
    default: return 0;
  }
}

// "429102 Blöcke (838 MB, 95:21 min)": blocks as data and as playing time.
std::string BlocksText(int64_t blocks) {
  const PlayingTime t = PlayingTimeOfBlocks(blocks);
  return tk::Format("%li Blöcke (%li MB, %li:%02li min)", static_cast<long>(blocks),
                    static_cast<long>(MegabytesOfBlocks(blocks)), t.minutes, t.seconds);
}

}  // namespace

VXWriteDlg::VXWriteDlg(tk::Document* owner, VXScsiDoc* deviceDoc, Node_CDProject* project,
                       bool multisessionDefault, DiscAtOnceWriter discAtOnce)
    : DlgGaugeBase(owner, kResourceId, kHelpTopic),
      deviceDoc_(deviceDoc),
      project_(project),
      multisessionDefault_(multisessionDefault),
      discAtOnce_(discAtOnce) {
  if (deviceDoc_) deviceDoc_->SuspendDeviceTimer();
  KT_Global::SetScreenSaverAllowed(false);
  screenSaver_ = std::make_unique<VXScreenSaverInhibit>(KT_Message(kMsgWriting));
}

VXWriteDlg::~VXWriteDlg() {
  KT_Global::SetScreenSaverAllowed(true);
  screenSaver_.reset();
  if (deviceDoc_) {
    deviceDoc_->ResumeDeviceTimer();
    if (ScsiDevice* device = deviceDoc_->GetDevice()) device->AllowMediumRemoval(true);
  }
}

bool VXWriteDlg::IsScreenSaverInhibited() const { return screenSaver_ && screenSaver_->IsInhibited(); }

// ---------------------------------------------------------------------------
// Controls

bool VXWriteDlg::IsChecked(int id) const { return IsCheckedOf(*this, id); }

void VXWriteDlg::SetChecked(int id, bool on) { SetCheckedOf(*this, id, on); }

void VXWriteDlg::EnableControl(int id, bool on) { SetEnabledOf(*this, id, on); }

void VXWriteDlg::SetStatusText(const char* text) {
  if (tk::Control* c = GetControl(kStatusText)) c->SetText(text ? text : "");
  NoteNewStep();
}

int VXWriteDlg::CountTracks() const { return project_ ? static_cast<int>(project_->GetChildren().size()) : 0; }

Node_CDTrack* VXWriteDlg::TrackAt(int index) const {
  if (!project_ || index < 0 || index >= CountTracks()) return nullptr;
  return dynamic_cast<Node_CDTrack*>(project_->GetChildren()[static_cast<size_t>(index)]);
}

void VXWriteDlg::ErrorText(const std::string& text) { ErrorBox(text); }

int VXWriteDlg::ReadCopies() const {
  const tk::Control* c = GetControl(kCopies);
  if (!c) return 1;
  const std::string text = c->GetText().substr(0, 20);
  const char* p = text.c_str();
  while (*p == ' ') ++p;
  if (!*p) return 0;
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(p, &end, 10);
  while (end && *end == ' ') ++end;
  if (errno != 0 || end == p || (end && *end) || n < 1 || n > INT_MAX) return 0;
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// Set-up

void VXWriteDlg::DoCreate() {
  DlgGaugeBase::DoCreate();
  for (int i = 0; i < CountTracks(); ++i) {
    const Node_CDTrack* t = TrackAt(i);
    if (!t || t->GetType() != kNodeAudioTrack) allAudio_ = false;
  }
  if (CountTracks() == 0) allAudio_ = false;

  SetChecked(kMultisession, !allAudio_ && multisessionDefault_);
  // An audio disc left open plays in no CD player: track-at-once discs are
  // fixated unless the user says otherwise (disc-at-once closes its own).
  SetChecked(kFixate, true);
  SetChecked(kVerify, false);
  SetChecked(kImage, true);
  SetChecked(kOnTheFly, false);

  if (!deviceDoc_) return;
  if (tk::Control* name = GetControl(kDeviceName)) name->SetText(deviceDoc_->GetDeviceTitle());
  ScsiDevice* device = deviceDoc_->GetDevice();
  if (device) {
    if (device->SupportsDAO() && allAudio_) {
      EnableControl(kDiscAtOnce, true);
      SetChecked(kDiscAtOnce, true);
      SetChecked(kMultisession, false);
      SetChecked(kFixate, false);
    } else {
      SetChecked(kDiscAtOnce, false);
      EnableControl(kDiscAtOnce, false);
    }
    SetChecked(kTestMode, deviceDoc_->IsTestMode());

    if (tk::Control* list = GetControl(kSpeed)) {
      list->ClearItems();
      if (const int32_t* speeds = device->GetSpeedList()) {
        for (int i = 0; i < 32 && speeds[i] != 0; ++i) list->AddItem(tk::Format("%d", static_cast<int>(speeds[i])));
      }
      WriteConfig config;
      device->GetConfig(0, config);
      const std::string current = tk::Format("%d", ShownFactorOfCode(config.speed));
      int chosen = -1;
      for (int i = 0; i < list->CountItems(); ++i) {
        if (list->GetItem(i) == current) chosen = i;
      }
      if (chosen < 0) chosen = list->CountItems() > 1 ? 1 : 0;
      if (list->CountItems() > 0) list->SelectItem(chosen);
    }

    if (!device->CanFixate()) {
      EnableControl(kFixate, false);
      EnableControl(kVerify, false);
    }
  }
  // Verification compares a data track of the project with the disc; a
  // project without one (audio, image tracks, disc-at-once) has nothing
  // it would compare, so the box is not offered.
  bool dataTrack = false;
  for (int i = 0; i < CountTracks(); ++i)
    if (const Node_CDTrack* t = TrackAt(i); t && t->GetType() == kNodeIsoTrack) dataTrack = true;
  if (!dataTrack) EnableControl(kVerify, false);

  Node_CDTrack* first = TrackAt(0);
  if (first && first->GetType() == kNodeIsoTrack) {
    std::string path = first->GetFileName();
    if (path.empty()) {
      KT_Filename name(project_->GetName());
      std::string folder = TheSetup.GetTempPath();
      if (!folder.empty() && folder.back() != '/') folder += '/';
      path = folder + name.name + ".IMG";
    }
    if (tk::Control* edit = GetControl(kImagePath)) edit->SetText(path);
  } else {
    EnableControl(kOnTheFly, false);
    EnableControl(kImage, false);
    EnableControl(kImagePath, false);
    EnableControl(kBrowse, false);
  }
}

void VXWriteDlg::DoButton(int id) {
  if (id == kBrowse) {
    BrowseImage();
    return;
  }
  // 510 and the framework's OK reach StartOperation through the base.
  DlgGaugeBase::DoButton(id);
}

void VXWriteDlg::BrowseImage() {
  tk::FileRequest request;
  request.prompt = "Dateiname...";
  request.initialDir = TheSetup.GetTempPath();
  request.initialName = "*.IMG";
  request.fileType = "IMG";
  if (auto path = tk::GetServices().OpenFile(request)) {
    if (tk::Control* edit = GetControl(kImagePath)) edit->SetText(*path);
  }
}

void VXWriteDlg::DoRadioButton(int id) {
  if (id == kOnTheFly || id == kImage) {
    const bool fly = id == kOnTheFly;
    SetChecked(kOnTheFly, fly);
    SetChecked(kImage, !fly);
    EnableControl(kImagePath, !fly);
    EnableControl(kBrowse, !fly);
    return;
  }
  DlgGaugeBase::DoRadioButton(id);
}

void VXWriteDlg::DoCheckBox(int id) {
  DlgBase::DoCheckBox(id);
  if (!allAudio_) return;
  if ((id == kMultisession || id == kFixate) && IsChecked(id)) SetChecked(kDiscAtOnce, false);
  if (id == kDiscAtOnce && IsChecked(id)) {
    SetChecked(kFixate, false);
    SetChecked(kMultisession, false);
  } else if (id == kDiscAtOnce) {
    SetChecked(kFixate, true);
  }
}

bool VXWriteDlg::Close() { return DlgBase::Close(); }

// ---------------------------------------------------------------------------
// Busy state and cancel

void VXWriteDlg::BeginBusy() {
  DlgGaugeBase::BeginBusy();
  tk::Control* write = GetControl(kWrite);
  tk::Control* status = GetControl(kStatusText);
  tk::Control* percent = GetControl(kPercent);
  if (write && status && percent) {
    percent->Show();
    status->Show();
    write->Disable();
  }
  ShowStatusLine(KT_Message(kMsgWriting));
}

void VXWriteDlg::EndBusy() {
  DlgGaugeBase::EndBusy();
  if (tk::Control* percent = GetControl(kPercent)) percent->Hide();
  if (tk::Control* write = GetControl(kWrite)) write->Enable();
  ShowStatusLine(nullptr);
}

void VXWriteDlg::CancelOperation() {
  cancel_ = true;
  if (fixating_) {
    // The drive finishes the disc whatever is sent to it now.
    cancelWhileFixating_ = true;
    SetStatusText(kFixationNotCancellable);
    ShowStatusLine(kFixationNotCancellable);
    return;
  }
  Node_CDTrack* first = TrackAt(0);
  if (buildingImage_ && first && first->GetType() == kNodeIsoTrack) {
    static_cast<Node_FileSystemTrack*>(first)->Cancel();
  } else if (deviceDoc_) {
    // Reads and test writes stop at once; a real write after its track.
    deviceDoc_->AbortOperation();
  }
}

void VXWriteDlg::StartOperation() {
  if (IsBusy()) return;
  if (ReadCopies() < 1) {
    const tk::Control* c = GetControl(kCopies);
    ErrorBox("Ungültige Anzahl Kopien: '" + (c ? c->GetText() : std::string()) +
             "'\nBitte eine Zahl ab 1 eingeben.");
    return;
  }
  cancel_ = false;
  cancelWhileFixating_ = false;
  completed_ = false;
  verifyNote_.clear();
  BeginBusy();
  // Cancel stays available for the whole job: a write stops at its next
  // block with the track closed, the other steps at their end.
  WriteJob();
  EndBusy();
  if (cancel_ && !completed_) ErrorBox(cancelWhileFixating_ ? kCancelledAfterWholeDisc : KT_Message(kMsgJobCancelled));
  // A finished job stays on view with its outcome and the close button.
  if (!completed_) Close();
}

// ---------------------------------------------------------------------------
// The job

bool VXWriteDlg::ApplyWriteConfig() {
  ScsiDevice* device = deviceDoc_ ? deviceDoc_->GetDevice() : nullptr;
  if (!device) return false;
  long factor = 0;
  if (const tk::Control* list = GetControl(kSpeed)) {
    const int selected = list->GetSelectedItem();
    if (selected >= 0) factor = std::strtol(list->GetItem(selected).c_str(), nullptr, 10);
  }
  WriteConfig config;
  if (device->GetConfig(0, config) != 0) return false;
  config.speed = CodeOfChosenFactor(factor);
  config.testWrite = IsChecked(kTestMode) ? 1 : 0;
  return device->SetConfig(config, 0) == 0;
}

bool VXWriteDlg::PrepareImage() {
  const tk::Control* edit = GetControl(kImagePath);
  std::string path = edit ? edit->GetText() : std::string();
  if (path.size() > 256) path.resize(256);
  Node_CDTrack* first = TrackAt(0);
  if (!first || first->GetType() != kNodeIsoTrack) return true;
  auto* iso = static_cast<ISO_Track*>(first);

  const int32_t start = deviceDoc_->GetStartAddress(iso);
  if (start < 0) {
    ErrorBox("internal error while calculating startadress!");
    return false;
  }
  // The image on disk serves only at the address it was built for.
  if (iso->IsFileValid() && iso->GetImageStartAddress() == start) return true;

  SetStatusText(KT_Message(kMsgValidating));
  if (!iso->Validate()) {
    ErrorBox(KT_Message(kMsgBadReferences));
    return false;
  }
  if (cancel_) {
    ErrorBox(KT_Message(kMsgCancelledByUser));
    return false;
  }
  SetStatusText(KT_Message(kMsgWritingImage));
  if (const char* error = isoimage::CreateImageFile(*iso, path, start, GaugeProgress)) {
    // A cancelled build is reported once, as the job's cancel.
    if (!cancel_) ErrorBox(KT_FormatMessage(kMsgImageError, error));
    return false;
  }
  return true;
}

int64_t VXWriteDlg::NeededBlocks(bool discAtOnce) const {
  return project_ ? project_->GetDiscBlocks(discAtOnce) : 0;
}

bool VXWriteDlg::CheckProject() {
  ScsiDevice* device = deviceDoc_ ? deviceDoc_->GetDevice() : nullptr;
  if (!device) return false;
  for (int i = 0; i < CountTracks(); ++i) {
    Node_CDTrack* track = TrackAt(i);
    if (!track || track->GetType() == kNodeIsoTrack) continue;
    auto* image = dynamic_cast<VX_ExternImageTrack*>(track);
    if (image) {
      if (const std::string problem = image->ImageProblem(); !problem.empty()) {
        ErrorBox(problem + "\nEs wurde nichts geschrieben.");
        return false;
      }
    }
    if (!track->IsFileValid()) {
      ErrorBox(KT_FormatMessage(kMsgAccessError, track->GetFileName()));
      return false;
    }
    if (track->GetType() == kNodeAudioTrack || (image && image->IsWaveAudio())) {
      const std::string problem = AudioTrack(track->GetFileName()).WaveProblem();
      if (!problem.empty()) {
        ErrorBox(problem + "\nEs wurde nichts geschrieben.");
        return false;
      }
    }
  }
  // The room the drive reports on the disc in it, from its next writable
  // address on.
  // (Some families ask a blank disc a question it answers with BLANK
  // CHECK on the way: only a drive that gives no room at all failed.)
  device->ClearError();
  const int64_t free = deviceDoc_->GetFreeBlocks();
  if (free <= 0 && device->GetStatus() != 0) {
    ErrorBox(device->GetErrorText());
    return false;
  }
  device->ClearError();
  // A project that continues a session goes only onto the disc it was read
  // from: its imported entries point at that disc's blocks.
  if (const Node_CDTrack* first = TrackAt(0); first && first->GetType() == kNodeIsoTrack) {
    const std::string refusal = deviceDoc_->CheckDiscOrigin(*static_cast<const ISO_Track*>(first));
    if (!refusal.empty()) {
      ErrorBox(refusal);
      return false;
    }
  }
  // A track that a failed write left short is named before anything goes
  // behind it.
  const VXScsiDoc::FailedTrack failed = deviceDoc_->FindFailedTrack();
  if (failed.number != 0) {
    const std::string text = tk::Format("Die CD enthält einen fehlerhaften Track: Track %i hat nur %li der %li "
                                        "Blöcke seines Dateisystems (ein Schreibvorgang brach ab).\n"
                                        "Trotzdem auf diese CD schreiben?",
                                        failed.number, static_cast<long>(failed.held),
                                        static_cast<long>(failed.counted));
    if (tk::GetServices().Ask(text, KT_Message(kMsgYes), KT_Message(kMsgNo), "") != tk::Answer::Yes) return false;
  }
  const int64_t needed = NeededBlocks(IsChecked(kDiscAtOnce));
  if (needed > free) {
    ErrorBox("Das Projekt passt nicht auf die CD: es braucht " + BlocksText(needed) + ", auf der CD sind nur " +
             BlocksText(free) + " frei.\nEs wurde nichts geschrieben.");
    return false;
  }
  return true;
}

bool VXWriteDlg::WaitForNextDisc(const WriteConfig& config) {
  ScsiDevice* device = deviceDoc_->GetDevice();
  WaitCursor();
  SetStatusText("Waiting for recorder");
  for (int attempt = 0; attempt < kDiscWaitTries; ++attempt) {
    {
      KT_InterruptibleWait cancellable;
      ScsiBaseDevice::WaitSeconds(kDiscWaitSeconds);
    }
    KT_Global::PumpMessages();
    if (cancel_) return false;
    deviceDoc_->NotifyViews(0, nullptr);
    if (deviceDoc_->IsMediumPresent()) {
      device->SetConfig(config, 0);
      return true;
    }
  }
  ErrorBox("Timeout");
  return false;
}

void VXWriteDlg::WriteJob() {
  if (!deviceDoc_ || !project_) return;
  ScsiDevice* device = deviceDoc_->GetDevice();
  if (!device) return;
  VXScsiDocJob job(deviceDoc_);
  BeginBusy();
  WaitCursor();

  // Nothing is built or written for a project the disc cannot take.
  if (!CheckProject()) {
    EndBusy();
    return;
  }
  const bool image = !IsChecked(kOnTheFly);
  if (image) {
    SetStatusText("Generating imagefile");
    buildingImage_ = true;
    const bool ok = PrepareImage();
    buildingImage_ = false;
    if (!ok) {
      EndBusy();
      return;
    }
    SetStatusText("");
  }

  // An image of a data track taken from another disc: its file system
  // points to the addresses of the original.
  Node_CDTrack* first = TrackAt(0);
  if (first && first->GetType() == kNodeImageTrack && first->GetTrackType() == kTrackData &&
      (first->GetMode() == 1 || first->GetForm() == 1)) {
    ImageInfo info(first->GetFileName());
    if (info.fromSideFile && info.IsCurrent() && deviceDoc_->GetStartAddress(first) != info.start) {
      const tk::Answer a =
          tk::GetServices().Ask(KT_Message(kMsgOtherStart), KT_Message(kMsgYes), KT_Message(kMsgNo), "");
      if (a != tk::Answer::Yes) {
        EndBusy();
        return;
      }
    }
  }

  WriteConfig config;
  device->GetConfig(0, config);
  const int copies = ReadCopies() > 0 ? ReadCopies() : 1;

  for (int copy = 0; copy < copies; ++copy) {
    if (tk::Control* c = GetControl(kCopies)) c->SetText(tk::Format("%i", copies - copy));
    WaitCursor();
    // A further disc may start elsewhere: its image is built for it.
    bool ok = copy == 0 || CheckProject();
    if (ok && copy > 0 && image) {
      buildingImage_ = true;
      ok = PrepareImage();
      buildingImage_ = false;
    }
    if (ok) ok = WriteDisc();
    if (!ok) {
      SetStatusText(cancel_ ? KT_Message(kMsgCancelledByUser) : "Error");
      device->RezeroUnit();
      device->AllowMediumRemoval(true);
      deviceDoc_->Eject();
      EndBusy();
      return;
    }
    SetStatusText("Eject CD");
    device->AllowMediumRemoval(true);
    device->RezeroUnit();
    deviceDoc_->Eject();
    if (IsChecked(kTestMode)) {
      EndBusy();
      return;
    }
    if (copy + 1 < copies) {
      if (cancel_) {
        EndBusy();
        return;
      }
      const tk::Answer a =
          tk::GetServices().Ask(KT_Message(kMsgNextDisc), KT_Message(kMsgOk), KT_Message(kMsgAbort), "");
      if (a != tk::Answer::Yes) {
        EndBusy();
        return;
      }
      if (!WaitForNextDisc(config)) {
        EndBusy();
        return;
      }
    }
  }
  EndBusy();
  std::string done = KT_Message(kMsgDone);
  if (cancelWhileFixating_) done += std::string(" – ") + kFixationCancelNote;
  SetStatusText(done.c_str());
  if (!verifyNote_.empty()) done += " – " + verifyNote_;
  ShowStatusLine(done.c_str());
  SwitchToClose();
  completed_ = true;
}

bool VXWriteDlg::WriteDisc() {
  ScsiDevice* device = deviceDoc_ ? deviceDoc_->GetDevice() : nullptr;
  if (!device) return false;
  if (IsChecked(kDiscAtOnce)) return discAtOnce_(*this);
  if (!GetControl(kFixate) || !GetControl(kMultisession) || !GetControl(kVerify)) {
    ErrorBox(KT_Message(kMsgInternal));
    return false;
  }
  device->ClearError();
  if (!ApplyWriteConfig()) {
    ErrorBox(device->GetErrorText());
    deviceDoc_->NotifyViews(kUserRefresh, nullptr);
    return false;
  }
  deviceDoc_->NotifyViews(kUserRefresh, nullptr);
  int last = 0;
  if (!deviceDoc_->ReadDiscToc(&last)) {
    ErrorBox(device->GetErrorText());
    return false;
  }
  // The TEAC CD-R55S is told before the tracks of a track-at-once pass.
  if (auto* teac = dynamic_cast<Dev_TEAC55S*>(device); teac && device->GetDriverId() == kDriverIdTEAC55S)
    teac->PrepareWrite();

  const bool test = IsChecked(kTestMode);
  const bool image = IsChecked(kImage);
  const int count = CountTracks();
  Node_CDTrack* first = TrackAt(0);

  // Streaming reads the sources while the drive writes: every one of them
  // must be there before the first block goes out.
  if (!image && first && first->GetType() == kNodeIsoTrack) {
    SetStatusText(KT_Message(kMsgValidating));
    if (!static_cast<ISO_Track*>(first)->Validate()) {
      ErrorBox(KT_Message(kMsgBadReferences));
      return false;
    }
  }

  int16_t discType = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t flags = 0;
    if (i == 0) flags |= kWriterFirstTrack;
    if (i == count - 1) flags |= kWriterLastTrack;
    Node_CDTrack* track = TrackAt(i);
    if (!track) {
      ErrorBox(KT_Message(kMsgInternal));
      return false;
    }
    if (i == 0) {
      if (track->GetType() == kNodeIsoTrack) {
        discType = 1;
      } else if (track->GetType() == kNodeImageTrack && track->GetTrackType() == kTrackData) {
        if (track->GetMode() == 1)
          discType = track->GetBlockSize() == kBlockData ? 1 : 2;
        else
          discType = 3;
      }
    }
    const std::string name = track->GetName();
    SetStatusText(name.c_str());
    if (tk::Control* percent = GetControl(kPercent)) percent->Show();
    GaugeProgress(0);
    SetStatusText(KT_FormatMessage(kMsgWriteTrack, name).c_str());

    if (image && track->GetType() == kNodeIsoTrack && !track->IsFileValid()) {
      ErrorBox("Error in ISO-Image");
      return false;
    }
    WaitCursor();
    device->ClearError();
    if (!deviceDoc_->WriteTrack(track, static_cast<uint8_t>(last + i + 1), flags)) {
      if (cancel_) return EndCancelledDisc(discType, i + 1);
      if (device->GetErrorText()[0] != 0) ErrorBox(KT_FormatMessage(kMsgWriteError, device->GetErrorText()));
      return false;
    }
    // A track streamed on the fly is compared with its image built again
    // from the sources; one written from its image file with that file.
    if (IsChecked(kVerify) && !test && track->GetType() == kNodeIsoTrack) {
      // The imported entries lie in the disc's earlier sessions; the image
      // holds only what is written now, and that is what is compared.
      const int imported = static_cast<ISO_Track*>(track)->CountImported();
      verifyNote_ = imported > 0 ? tk::Format("Verifiziert wurden nur die neu geschriebenen Dateien; die %i "
                                              "importierten liegen in früheren Sessions der CD.",
                                              imported)
                                 : std::string();
      SetStatusText((KT_FormatMessage(kMsgVerifyTrack, name) + (verifyNote_.empty() ? "" : " " + verifyNote_)).c_str());
      GaugeProgress(0);
      {
        KT_InterruptibleWait cancellable;
        ScsiBaseDevice::WaitSeconds(kVerifyDelaySeconds);
      }
      if (cancel_) return EndCancelledDisc(discType, i + 1);
      if (!deviceDoc_->VerifyTrack(track)) {
        ErrorBox(KT_FormatMessage(kMsgWriteError, device->GetErrorText()));
        return false;
      }
    }
    if (device->GetStatus() != 0) {
      ErrorBox(KT_FormatMessage(kMsgWriteError, device->GetErrorText()));
      return false;
    }
    if (cancel_) return EndCancelledDisc(discType, i + 1);
  }
  GaugeProgress(0);

  if (IsChecked(kFixate) && !test) {
    SetStatusText(KT_Message(kMsgFixating));
    WaitCursor();
    if (tk::Control* percent = GetControl(kPercent)) percent->Hide();
    fixating_ = true;
    const bool fixated = deviceDoc_->FixateDisc(discType, IsChecked(kMultisession), count);
    fixating_ = false;
    if (!fixated) {
      // The failure is the drive's, not the cancel's.
      if (cancelWhileFixating_) cancel_ = cancelWhileFixating_ = false;
      ErrorBox(KT_FormatMessage(kMsgFixateError, device->GetErrorText()));
      return false;
    }
  }
  if (test || device->GetStatus() != 0 || !first || first->GetType() != kNodeIsoTrack) return true;
  // A cancel that came while the drive closed the disc is too late for
  // this disc: it is whole, and the job stops before the next one.
  SetStatusText(KT_Message(kMsgArchiveBits));
  WaitCursor();
  auto* iso = static_cast<ISO_Track*>(first);
  if (iso->GetClearArchiveBits()) iso->SetArchiveBits(false);
  return true;
}

bool VXWriteDlg::EndCancelledDisc(int16_t discType, int tracks) {
  // The tracks on the disc are closed; with fixation chosen the session is
  // closed over them too, so the disc reads in any drive.
  ScsiDevice* device = deviceDoc_ ? deviceDoc_->GetDevice() : nullptr;
  if (!device || !IsChecked(kFixate) || IsChecked(kTestMode)) return false;
  device->ClearAbort();
  device->ClearError();
  SetStatusText(KT_Message(kMsgFixating));
  WaitCursor();
  if (tk::Control* percent = GetControl(kPercent)) percent->Hide();
  if (!deviceDoc_->FixateDisc(discType, IsChecked(kMultisession), tracks))
    ErrorBox(KT_FormatMessage(kMsgFixateError, device->GetErrorText()));
  return false;
}

int RunWriteDialog(tk::Document* owner, VXScsiDoc* deviceDoc, Node_CDProject* project, bool multisessionDefault,
                   VXWriteDlg::DiscAtOnceWriter discAtOnce) {
  auto* dialog = new VXWriteDlg(owner, deviceDoc, project, multisessionDefault, discAtOnce);
  return dialog->DoModal();
}
