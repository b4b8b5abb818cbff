#include "app/device/dlg_dao.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app/frame/dlg_base.h"
#include "app/frame/vx_basewin.h"
#include "device/drivers/dao_records.h"
#include "device/drivers/scsi_device.h"
#include "lib/kt_messages.h"
#include "lib/kt_queue.h"
#include "lib/kt_wave.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"

namespace {

enum : int {
  kMsgInternal = 2005,
  kMsgReadFrom = 2007,
  kMsgWriteTrack = 2703,
  kMsgNoRecorder = 2801,
  kMsgNotBlank = 3088,
  kMsgCannotOpen = 3107,
};

constexpr const char* kTooShortText =
    "Der Track '%s' ist kürzer als 4 Sekunden und kann nicht im Disk-at-once-Verfahren geschrieben werden.";
constexpr const char* kLeadInText = "Write <Lead-in Area>";
constexpr const char* kLeadOutText = "Write <Lead-out Area>";

constexpr int32_t kSectorBytes = 2352;
// Recorders that take the end of the disc from the table, never from a
// last-block flag.
constexpr int16_t kNoLastFlagDrivers[] = {11, 12, 17};

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }

bool TakesLastFlag(int16_t driverId) {
  for (int16_t id : kNoLastFlagDrivers)
    if (id == driverId) return false;
  return true;
}

// One pass: the ring, the table and the file being read, released on
// every way out.
class DaoPass {
 public:
  DaoPass(VXWriteDlg& dialog, VXScsiDoc& doc, ScsiDevice& device)
      : dlg_(dialog), doc_(doc), dev_(device), ring_(kDaoRingBlocks, kDaoRingBlockBytes) {}

  bool Run();

 private:
  enum class End { kDone, kFailed, kCancelled };

  bool Prepare();
  End Transfer();
  bool Finish(End how);
  // Fills one block of the ring from the current file; false on a read
  // or open failure (its box shown).
  bool Produce();
  bool OpenTrack(size_t index);
  void ShowTrack(size_t index, bool writing);
  void ShowPercent(bool shown);

  VXWriteDlg& dlg_;
  VXScsiDoc& doc_;
  ScsiDevice& dev_;
  KT_Queue ring_;
  TOC toc_;
  std::vector<AudioTrack*> tracks_;
  std::vector<int64_t> lengths_;
  KT_WaveFile wave_;
  int64_t total_ = 0;
  int64_t filled_ = 0;
  int64_t inFile_ = 0;
  size_t fileTrack_ = 0;
  int64_t sent_ = 0;
  int32_t address_ = 0;
  bool pending_ = false;
};

void DaoPass::ShowPercent(bool shown) {
  if (tk::Control* percent = dlg_.GetControl(VXWriteDlg::kPercent)) {
    if (shown)
      percent->Show();
    else
      percent->Hide();
  }
}

void DaoPass::ShowTrack(size_t index, bool writing) {
  if (index >= tracks_.size()) return;
  const std::string name = tracks_[index]->GetName();
  dlg_.SetStatusText(name.c_str());
  if (!writing) return;
  ShowPercent(true);
  dlg_.SetStatusText(KT_FormatMessage(kMsgWriteTrack, name).c_str());
}

bool DaoPass::OpenTrack(size_t index) {
  wave_.Close();
  const std::string& path = tracks_[index]->GetFileName();
  if (!wave_.Open(path.c_str())) {
    ErrorBox(KT_FormatMessage(kMsgCannotOpen, path));
    return false;
  }
  fileTrack_ = index;
  inFile_ = 0;
  return true;
}

bool DaoPass::Prepare() {
  if (!ring_.IsValid()) {
    ErrorBox(KT_Message(1000));
    return false;
  }
  dev_.ClearError();
  if (!dlg_.ApplyWriteConfig()) {
    ErrorBox(dev_.GetErrorText());
    doc_.NotifyViews(kUserRefresh, nullptr);
    return false;
  }
  doc_.NotifyViews(kUserRefresh, nullptr);

  // The table: every track back to back from block 0, no pauses.
  Node_CDProject* project = dlg_.GetProject();
  const size_t count = project ? project->GetChildren().size() : 0;
  if (count == 0 || count > static_cast<size_t>(TOC::kMaxTracks - 1)) {
    ErrorBox(KT_Message(kMsgInternal));
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    auto* track = dynamic_cast<AudioTrack*>(project->GetChildren()[i]);
    if (!track) {
      ErrorBox(KT_Message(kMsgInternal));
      return false;
    }
    // Only whole WAV files of CD audio: a cut file is refused here, not met
    // in the middle of the disc.
    if (const std::string problem = track->WaveProblem(); !problem.empty()) {
      ErrorBox(problem);
      return false;
    }
    const int64_t sectors = track->GetSectorCount();
    // Red Book's shortest track; it also keeps the ring from waiting on a
    // file that is never read.
    if (sectors < kDaoMinTrackSectors) {
      ErrorBox(KT_FormatText(kTooShortText, track->GetName()));
      return false;
    }
    const MSF start = MsfFromFrames(static_cast<int32_t>(total_));
    const MSF length = MsfFromFrames(static_cast<int32_t>(sectors));
    const MSF zero{};
    toc_.AddTrack(TRACK(static_cast<int16_t>(i + 1), kTrackModeAudio, &start, &length, &zero, &zero));
    tracks_.push_back(track);
    lengths_.push_back(sectors);
    total_ += sectors;
    if (total_ > ScsiDevice::kDiscEndBlocks * 2) {
      ErrorBox(KT_Message(kMsgInternal));
      return false;
    }
  }

  // Nothing is sent to a disc that is not blank.
  if (!doc_.IsDiscBlank()) {
    ErrorBox(KT_Message(kMsgNotBlank));
    return false;
  }

  WriteConfig config;
  if (dev_.GetConfig(0, config) != 0) {
    ErrorBox(dev_.GetErrorText());
    return false;
  }
  config.blockLength = kSectorBytes;
  if (dev_.SetConfig(config, 1) != 0) {
    ErrorBox(dev_.GetErrorText());
    return false;
  }
  if (!OpenTrack(0)) return false;

  dlg_.SetStatusText(tracks_[0]->GetName().c_str());
  ShowPercent(false);
  SetGaugeText("");
  dlg_.SetStatusText(kLeadInText);
  dev_.ClearError();
  if (!dev_.PrepareDAO(toc_, 1)) {
    ErrorBox(dev_.GetErrorText());
    return false;
  }
  return true;
}

bool DaoPass::Produce() {
  if (sent_ == 0 && fileTrack_ == 0 && inFile_ == 0) ShowTrack(0, true);
  // The current file is done: the next track's file.
  if (inFile_ >= lengths_[fileTrack_]) {
    if (fileTrack_ + 1 >= tracks_.size()) return true;
    if (!OpenTrack(fileTrack_ + 1)) return false;
    ShowTrack(fileTrack_, true);
  }
  const int64_t left = lengths_[fileTrack_] - inFile_;
  const int32_t n = static_cast<int32_t>(left < kDaoSectorsPerBlock ? left : kDaoSectorsPerBlock);
  unsigned char* block = ring_.GetWriteBlock();
  if (!block) return true;
  // The file's end is padded with silence up to the track's last sector.
  if (!wave_.Read(block, n * kSectorBytes)) {
    ErrorBox(KT_FormatMessage(kMsgReadFrom, tracks_[fileTrack_]->GetFileName()));
    return false;
  }
  ring_.CommitWrite(n * kSectorBytes);
  filled_ += n;
  inFile_ += n;
  return true;
}

DaoPass::End DaoPass::Transfer() {
  while (sent_ < total_) {
    GaugeProgress(static_cast<int>(sent_ * 100 / total_));
    if (!ring_.IsFull() && filled_ < total_ && !Produce()) return End::kFailed;

    const int16_t poll = dev_.PollCommand();
    // A failed write reported by the poll ends the pass.
    if (poll == -1) {
      if (dev_.GetErrorText()[0] == 0) dev_.SetErrorText(KT_Message(kMsgInternal));
      ErrorBox(dev_.GetErrorText());
      return End::kFailed;
    }
    if (pending_ && poll == 0) {
      ring_.ReleaseRead();
      pending_ = false;
    }
    if (ring_.IsEmpty() || pending_ || poll != 0) {
      // The drive is busy and the ring is full: nothing to do but wait.
      if (poll != 0 && (ring_.IsFull() || filled_ >= total_)) std::this_thread::yield();
      continue;
    }

    int32_t used = 0;
    unsigned char* block = ring_.GetReadBlock(&used);
    if (!block || used <= 0 || used % kSectorBytes != 0) {
      ErrorBox(KT_Message(kMsgInternal));
      return End::kFailed;
    }
    pending_ = true;
    const int32_t count = used / kSectorBytes;
    std::memcpy(dev_.buffer, block, static_cast<size_t>(used));
    sent_ += count;
    const bool last = sent_ >= total_ && TakesLastFlag(dev_.GetDriverId());
    if (dev_.Write_1(address_, count, last, kSectorBytes) != 0) {
      ErrorBox(dev_.GetErrorText());
      return End::kFailed;
    }
    address_ += count;
    if (dlg_.IsCancelled()) return End::kCancelled;
  }
  // The last block must have been taken by the drive.
  for (;;) {
    const int16_t poll = dev_.PollCommand();
    if (poll == 0) break;
    if (poll == -1) {
      if (dev_.GetErrorText()[0] == 0) dev_.SetErrorText(KT_Message(kMsgInternal));
      ErrorBox(dev_.GetErrorText());
      return End::kFailed;
    }
    std::this_thread::yield();
  }
  return End::kDone;
}

bool DaoPass::Finish(End how) {
  ShowTrack(fileTrack_, false);
  ShowPercent(false);
  SetGaugeText("");
  dlg_.SetStatusText(kLeadOutText);
  if (how == End::kDone) {
    dev_.ClearError();
    if (dev_.EndDAO(toc_)) return true;
    ErrorBox(dev_.GetErrorText());
    return false;
  }
  // The failure that ended the pass stays what the device reports.
  uint8_t sense[ScsiBaseDevice::kSenseSize];
  std::memcpy(sense, dev_.GetSense(), sizeof sense);
  const std::string text = dev_.GetErrorText();
  // A write still running on the data buffer ends before the drive is
  // told to finish.
  for (int i = 0; i < 1000000 && dev_.PollCommand() == 1; ++i) std::this_thread::yield();
  dev_.EndDAO(toc_);
  dev_.RestoreSense(sense, sizeof sense);
  dev_.SetErrorText(text.c_str());
  dev_.SetStatus(-1);
  // A cancel is reported by the write dialog, once for the whole job.
  return false;
}

bool DaoPass::Run() {
  if (!Prepare()) return false;
  const End how = Transfer();
  wave_.Close();
  return Finish(how);
}

}  // namespace

bool WriteDiscAtOnce(VXWriteDlg& dialog) {
  VXScsiDoc* doc = dialog.GetDeviceDoc();
  ScsiDevice* device = doc ? doc->GetDevice() : nullptr;
  if (!device) {
    ErrorBox(KT_Message(kMsgNoRecorder));
    return false;
  }
  VXScsiDocJob job(doc);
  DaoPass pass(dialog, *doc, *device);
  return pass.Run();
}
