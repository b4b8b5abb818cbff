/*
 * Owns the recorder's device and runs the jobs on it: finding the recorder, watching the medium,
 * setting speed and test mode, writing, verifying, fixating and reading tracks. Commands and
 * dialogs call the document, which drives device_ and passes actions and errors to its windows
 * through DoUser. Jobs mark themselves through VXScsiDocJob, writing_ and reading_, and dialogs
 * raise a suspend count; DoTimer leaves the drive alone meanwhile. An ISO track written on the fly
 * is remembered with the second its build was held at, so that VerifyTrack can build the same
 * image again and compare it with the disc. When the device window goes, the device is released
 * and the document closes.
 */
#include "app/device/vx_scsidoc.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/dlg_base.h"
#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_setup.h"
#include "device/drivers/atapi_recorder.h"
#include "device/drivers/drivers.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_base_device.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_clock.h"
#include "lib/kt_file.h"
#include "lib/kt_messages.h"
#include "lib/kt_wave.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"
#include "project/node.h"

namespace {

// Numbered texts of the device document.
enum : int {
  kMsgEject = 2101,
  kMsgLoad = 2102,
  kMsgSpeedUp = 2103,
  kMsgSpeedDown = 2104,
  kMsgTestModeOn = 2105,
  kMsgTestModeOff = 2106,
  kMsgAccessError = 2107,
  kMsgReadTrack = 2109,
  kMsgBusReset = 2114,
  kMsgNoMedium = 2152,
  kMsgAskBusReset = 2174,
  kMsgCannotFixate = 2178,
  kMsgOk = 2002,
  kMsgCancel = 2003,
};

// The sense key is the low four bits of sense byte 2 and the additional sense code is byte 12, as
// in fixed-format SCSI sense data.
constexpr int kSenseKeyBlankCheck = 8;
constexpr int kSenseKeyVolumeOverflow = 13;
constexpr int kSenseKeyIllegalRequest = 5;
constexpr int kAscInvalidField = 0x24;
// Peripheral device types a recorder reports.
constexpr int kTypeWriteOnce = 4;
constexpr int kTypeCdRom = 5;
constexpr int kCursorWait = 4;
constexpr int kCursorArrow = 0;

// The hooks of the documents FindOrOpen and the application make.
std::optional<VXScsiDoc::Hooks> g_hooks;

// The program's clock with "now" held at one second, so that an image built
// under it twice comes out byte for byte the same (its volume dates). It
// outlives every use: a worker thread that took it keeps a valid clock.
class HeldWallClock : public KT_Clock {
 public:
  // Must run before the clock is installed: NowMs, SleepMs and IsReal go through inner_, which
  // starts out null.
  void Hold(KT_Clock* inner, int64_t wall) {
    inner_.store(inner);
    wall_.store(wall);
  }
  int64_t NowMs() override { return inner_.load()->NowMs(); }
  void SleepMs(int64_t ms) override { inner_.load()->SleepMs(ms); }
  int64_t WallSeconds() override { return wall_.load(); }
  bool IsReal() const override { return inner_.load()->IsReal(); }

 private:
  // Atomic, because a worker thread may still read the clock while the next build sets it.
  std::atomic<KT_Clock*> inner_{nullptr};
  std::atomic<int64_t> wall_{0};
};

HeldWallClock g_heldClock;

// Streams an image once more from the sources: a held "now" for the whole
// build.
bool StreamImageAt(ISO_Track& iso, KT_File& stream, int32_t start, unsigned char* buffer, int64_t wall) {
  // Fetched before the scope below installs the held clock. Taken afterwards, g_heldClock would
  // become its own inner clock and NowMs would call itself without end.
  KT_Clock& inner = KT_Clock::Get();
  g_heldClock.Hold(&inner, wall);
  KT_ClockScope held(&g_heldClock);
  return isoimage::CreateImage(iso, stream, start, buffer, false, isoimage::kDefaultByteLimit);
}

// The receiving end of a data track's image built again: every piece is
// compared with the blocks the disc holds at the same place. The last
// blocks of the track are left out, as in the verification of an image
// file (a drive may not read a track-at-once track's last blocks).
class DiscCompareStream : public KT_File {
 public:
  // blocks is the image's full length and scales the gauge; compared is how many blocks from the
  // start are checked. abort is kept as a reference, so a cancel during the build is seen at the
  // next Fill.
  DiscCompareStream(ScsiDevice& device, int32_t start, int64_t blocks, int64_t compared, const bool& abort)
      : device_(device), start_(start), blocks_(blocks), compared_(compared), abort_(abort) {
    cache_.resize(static_cast<size_t>(ScsiDevice::kBlocksPerRead) * kBlock);
  }

  // The pieces need not match block boundaries. pos_ counts the bytes received, and each turn
  // compares up to the end of the cache, of the piece or of the compared range, whichever comes
  // first. With pos_ at 3000 and the cache starting at block 1, the comparison begins at 3000 -
  // 2048 = 952 in the cache.
  bool Write(const void* source, int32_t count) override {
    if (failed_ || count < 0) return false;
    const auto* p = static_cast<const unsigned char*>(source);
    int64_t left = count;
    while (left > 0) {
      const int64_t block = pos_ / kBlock;
      // Bytes past the compared blocks are only counted, so that BlocksReceived still gives the
      // image's whole length to VerifyStreamedIso.
      if (block >= compared_) {
        pos_ += left;
        break;
      }
      // An empty cache has cacheBlocks_ 0, so block 0 meets the second condition and is read.
      if (block < cacheFirst_ || block >= cacheFirst_ + cacheBlocks_) {
        if (!Fill(block)) return false;
      }
      const int64_t at = pos_ - cacheFirst_ * kBlock;
      int64_t n = std::min<int64_t>(cacheBlocks_ * kBlock - at, left);
      n = std::min<int64_t>(n, compared_ * kBlock - pos_);
      if (std::memcmp(cache_.data() + at, p, static_cast<size_t>(n)) != 0) return Fail(kMsgVerifyFailed);
      p += n;
      left -= n;
      pos_ += n;
    }
    // The position is capped at blocks_, so the gauge stops at 100 even when the sources now give
    // a longer image.
    if (blocks_ > 0) GaugeProgress(static_cast<int>(std::min<int64_t>(pos_ / kBlock, blocks_) * 100 / blocks_));
    return true;
  }
  int16_t PollCommand() override { return failed_ ? -1 : 0; }
  const char* GetErrorText() override { return device_.GetErrorText(); }

  int64_t BlocksReceived() const { return pos_ / kBlock; }
  bool Refused() const { return failed_; }

 private:
  static constexpr int32_t kBlock = 2048;

  // Reads a run of blocks that ends at compared_ at the latest, so the track's last blocks are not
  // requested. A failing run is tried kVerifyRetries + 1 times in all, with the abort flag checked
  // before each try.
  bool Fill(int64_t block) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(ScsiDevice::kBlocksPerRead, compared_ - block));
    for (int attempt = 0;; ++attempt) {
      if (abort_) return Fail(kMsgCancelled);
      if (device_.ReadSectors(static_cast<int32_t>(start_ + block), n, kBlock) == 0) break;
      if (attempt >= ScsiDevice::kVerifyRetries) return Fail(kMsgTooManyErrors);
    }
    std::memcpy(cache_.data(), device_.buffer, static_cast<size_t>(n) * kBlock);
    cacheFirst_ = block;
    cacheBlocks_ = n;
    return true;
  }

  // Makes the failure stick: later writes are refused at once. The text goes into the device,
  // where the SendError of VerifyStreamedIso finds it.
  bool Fail(int messageId) {
    failed_ = true;
    device_.SetErrorText(RecorderMessage(messageId));
    device_.SetStatus(-1);
    return false;
  }

  ScsiDevice& device_;
  const int32_t start_;
  const int64_t blocks_;
  const int64_t compared_;
  const bool& abort_;
  std::vector<unsigned char> cache_;
  // Counted from the start of the track, not of the disc; Fill adds start_ for the drive.
  int64_t cacheFirst_ = 0;
  int64_t cacheBlocks_ = 0;
  // Bytes of the image received so far, compared or only counted.
  int64_t pos_ = 0;
  bool failed_ = false;
};

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }

}  // namespace

// Has to run before FindOrOpen can make a document; until then GetHooks gives null.
void VXScsiDoc::SetHooks(const Hooks& hooks) { g_hooks.emplace(hooks); }
const VXScsiDoc::Hooks* VXScsiDoc::GetHooks() { return g_hooks ? &*g_hooks : nullptr; }

// ---------------------------------------------------------------------------
// Opening

VXScsiDoc::VXScsiDoc(tk::Application* app, int id, const Hooks& hooks)
    : tk::Document(app ? app : tk::Application::Get(), id), hooks_(hooks) {
  SetSave(false);
  VXSetupDlg::SetRecorderFollower(&VXScsiDoc::FollowSettings);
  // Without a usable recorder device_ stays null and the document exists all the same, so whoever
  // makes one has to ask GetDevice, as FindOrOpen does.
  OpenRecorder();
}

VXScsiDoc::~VXScsiDoc() { CloseDevice(); }

// device_ is cleared before the device is closed and deleted, so code that runs meanwhile finds no
// device and a second call returns at once. The destructor, DoClose and RemoveWindow can all come
// here for the same device.
void VXScsiDoc::CloseDevice() {
  if (!device_) return;
  ScsiDevice* device = device_;
  device_ = nullptr;
  device->CloseDevice();
  delete device;
}

// Leaves device_ null when neither the settings nor the search give a recorder. A recorder found
// by the search is saved in the settings, so the next document tries it first.
void VXScsiDoc::OpenRecorder() {
  VXApp* vx = VXApp::Get();
  ScsiManager* manager = vx ? vx->GetScsiManager() : nullptr;
  if (!manager) return;
  // The application registers the drivers at start-up; a document made
  // without it still finds the generic ones.
  if (!ScsiManager::HasDriver(kDriverIdUnknown)) RegisterAllDrivers();

  // The recorder of the settings first.
  const int16_t host = TheSetup.GetHostAdapter();
  const int16_t target = TheSetup.GetTarget();
  // A negative adapter or target skips this attempt and leads straight to the search.
  if (host >= 0 && target >= 0) {
    device_ = manager->CreateDevice(4, host, target);
    if (device_) {
      // The low five bits of INQUIRY byte 0 are the peripheral device type. A hard disk at the
      // stored address, type 0, is closed again and the search begins.
      const int type = device_->GetInquiry()[0] & 0x1F;
      if (type != kTypeCdRom && type != kTypeWriteOnce) CloseDevice();
    }
  }

  // Else the first identified recorder on any adapter.
  if (!device_) {
    auto probe = std::make_unique<ScsiBaseDevice>(manager);
    if (manager->InitAspi()) {
      const int16_t adapters = manager->GetHostAdapterCount();
      bool found = false;
      for (int16_t ha = 0; ha < adapters && !found; ++ha) {
        int16_t targets = 0;
        {
          AspiCmd inquiry(ha, 0, 0);
          if (!inquiry.HostAdapterInquiry(targets)) continue;
        }
        for (int16_t t = 0; t < targets && !found; ++t) {
          // The probe only identifies the target. It lets go of it before CreateDevice opens the
          // same one, and is then free for the next.
          const bool opened = probe->OpenDevice(4, ha, t);
          const bool identified = opened && probe->GetDriverId() != kDriverIdUnknown;
          if (opened) probe->CloseDevice();
          if (!identified) continue;
          // Ends the search at the first identified recorder, even if CreateDevice then fails to
          // open it.
          found = true;
          TheSetup.SetHostAdapter(ha);
          TheSetup.SetTarget(t);
          TheSetup.Save();
          device_ = manager->CreateDevice(4, ha, t);
        }
      }
    }
  }

  if (!device_) return;
  config_.mediumBit7 = 0;
  if (device_->TestUnitReady() == 0) {
    // Read into a copy, so that a failed GetConfig leaves config_ as it was apart from mediumBit7.
    // The other methods that read the configuration do the same.
    WriteConfig read = config_;
    if (device_->GetConfig(0, read) == 0)
      config_ = read;
    else
      config_.mediumBit7 = 0;
  }
}

// Asks the recorder that is open now and does not open one: with no device document the answer is
// false even for an audio project.
bool VXScsiDoc::WritesDiscAtOnce(const Node_CDProject& project) {
  VXScsiDoc* doc = VXScsiDoc::Find();
  ScsiDevice* device = doc ? doc->GetDevice() : nullptr;
  return project.IsAudioOnly() && device && device->SupportsDAO();
}

// A match needs the id, an open document and a device, so the device of a found document is not
// null.
VXScsiDoc* VXScsiDoc::Find() {
  tk::Application* app = tk::Application::Get();
  if (!app) return nullptr;
  for (tk::Document* d : app->GetDocuments()) {
    auto* doc = dynamic_cast<VXScsiDoc*>(d);
    if (doc && d->GetId() == kDeviceDocumentId && !d->IsClosed() && doc->device_) return doc;
  }
  return nullptr;
}

VXScsiDoc* VXScsiDoc::FindOrOpen() {
  if (VXScsiDoc* doc = Find()) return doc;
  tk::Application* app = tk::Application::Get();
  if (!app || !g_hooks) return nullptr;
  // A document that lost its recorder (its window closed) makes way.
  for (tk::Document* d : app->GetDocuments()) {
    if (dynamic_cast<VXScsiDoc*>(d) && !d->IsClosed()) d->DoClose();
  }
  // Held here until its recorder is known to be open. Without one the document is destroyed on
  // return and is not added to the application.
  auto doc = std::make_unique<VXScsiDoc>(app, kDeviceDocumentId, *g_hooks);
  if (!doc->GetDevice()) return nullptr;
  return static_cast<VXScsiDoc*>(app->AddDocument(std::move(doc)));
}

// Does nothing while the settings still name the open recorder. Otherwise the document closes, and
// a new one is opened only if the device window was showing.
void VXScsiDoc::FollowSettings() {
  VXScsiDoc* doc = Find();
  if (!doc) return;
  const ScsiDevice* device = doc->device_;
  if (device && device->GetHostAdapter() == TheSetup.GetHostAdapter() && device->GetTarget() == TheSetup.GetTarget())
    return;
  // Asked before DoClose, which closes that window.
  const bool shown = doc->FindWindowById(kWinDevice) != nullptr;
  doc->DoClose();
  if (VXApp* app = VXApp::Get(); app && shown) app->OpenDeviceDocument();
}

// ---------------------------------------------------------------------------
// Framework

tk::Window* VXScsiDoc::FindWindowById(int id) const {
  for (tk::Window* w : GetWindows()) {
    if (w && w->GetWindowId() == id && w->IsOpen()) return w;
  }
  return nullptr;
}

VXDeviceTimerWindow* VXScsiDoc::DeviceTimerWindow() const {
  return dynamic_cast<VXDeviceTimerWindow*>(FindWindowById(kWinDevice));
}

// closing_ breaks a circle: removing the device window leads to RemoveWindow, which would call
// DoClose again. The report window goes first, while the device still exists, because its
// EndOfLife unlocks the tray through it.
bool VXScsiDoc::DoClose() {
  if (IsClosed() || closing_) return true;
  closing_ = true;
  if (tk::Window* report = FindWindowById(kWinReport)) report->CloseNow();
  if (tk::Window* window = FindWindowById(kWinDevice)) window->CloseNow();
  CloseDevice();
  return tk::Document::DoClose();
}

// The window's end-of-life work runs before anything is removed, as it may still need the document
// and the device.
void VXScsiDoc::RemoveWindow(tk::Window* w) {
  if (auto* vx = dynamic_cast<VXBaseWin*>(w)) vx->RunEndOfLife();
  tk::Document::RemoveWindow(w);
  // The device window goes: the recorder is released and the document
  // leaves the application, so that the next command that needs the
  // recorder opens a new document (a search for id 9999 finds none).
  if (w && w->GetWindowId() == kWinDevice) {
    CloseDevice();
    if (!closing_) DoClose();
  }
}

void VXScsiDoc::DoCommand(int command, void* data) {
  switch (command) {
    case kCmdSpeedUp: SpeedUp(); break;
    case kCmdSpeedDown: SpeedDown(); break;
    case kCmdLoadTray: LoadTray(); break;
    case kCmdDiscReport: ShowDiscReport(); break;
    case kCmdEject: Eject(); break;
    case kCmdResetBus: ResetBus(); break;
    case kCmdBlank:
      if (device_) {
        // The refresh rests while the dialog runs, so that its commands do not mix with those of
        // the blanking.
        SuspendDeviceTimer();
        hooks_.runBlankDialog(*this);
        ResumeDeviceTimer();
      }
      break;
    case kCmdTestMode: SetTestMode(!IsTestMode()); break;
    case kCmdRefresh: NotifyViews(kUserRefresh, nullptr); break;
    default: tk::Document::DoCommand(command, data); break;
  }
}

void VXScsiDoc::DoMenuCommand(int command) {
  switch (command) {
    case kMenuFixate: ShowFixateDialog(); break;
    case kMenuDiscReport: ShowDiscReport(); break;
    // Both end here without effect, so that the base class does not act on them.
    case kMenuIgnored:
    case tk::cmd::kSave: break;
    default: tk::Document::DoMenuCommand(command); break;
  }
}

// Makes the device window once; a later call brings the existing one to the front. Either way a
// refresh follows.
void VXScsiDoc::BuildWindow() {
  if (!device_) return;
  if (tk::Window* window = FindWindowById(kWinDevice)) {
    if (tk::Application* app = GetApplication()) app->BringToFront(window);
  } else {
    hooks_.makeDeviceWindow(*this);
    // Jobs that suspended the refresh before the window existed keep it
    // suspended.
    if (VXDeviceTimerWindow* timer = DeviceTimerWindow()) {
      // Brings the new window in step with the document: with suspends_ at 2 it gets two suspends,
      // which two later calls of ResumeDeviceTimer take back.
      for (int i = 0; i < suspends_; ++i) timer->SuspendTimer();
    }
  }
  NotifyViews(kUserRefresh, nullptr);
}

void VXScsiDoc::UpdateMenus(tk::MenuBar* bar) {
  if (bar) {
    // medium_ is what the last notification or eject left; the drive is not asked when the menus
    // are updated.
    bar->Enable(kMenuMediumItem, medium_);
    bar->Enable(kMenuDiscReport, medium_);
    bar->Disable(kMenuIgnored);
    bar->Disable(tk::cmd::kSaveAs);
  }
  tk::Document::UpdateMenus(bar);
}

// The report window works on the device that closing the device window would delete, so the device
// window has to stay while a report is open.
bool VXScsiDoc::QueryCloseWindow(tk::Window* w) {
  if (w && w->GetWindowId() == kWinDevice && FindWindowById(kWinReport)) return false;
  return true;
}

void VXScsiDoc::DoTimer(long) {
  // A job owns the drive: the refresh keeps its hands off.
  if (suspends_ > 0 || jobDepth_ > 0 || writing_ || reading_) return;
  NotifyViews(kUserRefresh, nullptr);
}

// ---------------------------------------------------------------------------
// The medium

bool VXScsiDoc::IsBlankAnswer(const uint8_t* sense) {
  if (!sense) return false;
  // Only the low four bits hold the key, so 0x08 and 0x28 both mean a blank disc.
  const int key = sense[2] & 0x0F;
  if (key == kSenseKeyBlankCheck) return true;
  // READ TOC of an empty disc: MMC drives refuse the request itself.
  return key == kSenseKeyIllegalRequest && sense[12] == kAscInvalidField;
}

// The sense data belongs to the test just made and has to be read before another command replaces
// it. A blank answer gives kBlank, a volume overflow counts as a present medium, and another
// failure counts as no medium.
VXScsiDoc::Medium VXScsiDoc::QueryMedium() {
  if (!device_) return Medium::kNone;
  if (device_->TestUnitReady() == 0) return Medium::kPresent;
  const uint8_t* sense = device_->GetSense();
  if (IsBlankAnswer(sense)) return Medium::kBlank;
  if ((sense[2] & 0x0F) == kSenseKeyVolumeOverflow) return Medium::kPresent;
  return Medium::kNone;
}

// True with a last track of 0 means a blank disc; false means that the table of contents could not
// be read, which also leaves 0. A caller has to test the result before it trusts the number.
bool VXScsiDoc::ReadDiscToc(int* lastTrack) {
  if (lastTrack) *lastTrack = 0;
  if (!device_) return false;
  device_->ClearError();
  device_->ReadTocRaw(0, 0);
  // The driver keeps an empty image when READ TOC fails and answers 0; the
  // failure leaves its text in the device (also one without sense data, a
  // timeout say), while a command that succeeded on its second try after a
  // UNIT ATTENTION leaves none. The sense data of a refusal says whether
  // the disc is blank or could not be read.
  if (device_->GetErrorText()[0] != 0) {
    if (IsBlankAnswer(device_->GetSense())) {
      // A blank disc is an answer and no failure, so the text and status of the refusal are wiped
      // before a later SendError could show them.
      device_->ClearError();
      device_->SetStatus(0);
      return true;
    }
    device_->SetStatus(-1);
    return false;
  }
  if (lastTrack) *lastTrack = device_->tocImage[3];
  return true;
}

// The result of ReadDiscToc counts as much as the number: an unreadable disc also leaves last at 0
// and must not pass for blank.
bool VXScsiDoc::IsDiscBlank() {
  if (!device_ || QueryMedium() == Medium::kNone) return false;
  int last = 0;
  return ReadDiscToc(&last) && last == 0;
}

// A call that arrives while the windows handle an event is dropped, so a window that asks for a
// refresh from DoUser starts no recursion. The medium is checked for each code. For kUserRefresh,
// data is the text of the status line or null.
void VXScsiDoc::NotifyViews(int code, void* data) {
  if (notifying_) return;
  notifying_ = true;
  medium_ = QueryMedium() != Medium::kNone;
  if (code == kUserRefresh && device_) {
    ShowStatusLine(static_cast<const char*>(data));
    WriteConfig read = config_;
    if (device_->GetConfig(0, read) == 0)
      config_ = read;
    else
      config_.mediumBit7 = 0;
  }
  // A copy is walked, so that a handler that opens or closes a window does not upset the loop.
  const std::vector<tk::Window*> windows = GetWindows();
  for (tk::Window* w : windows) {
    // A window may close while an earlier one handles the event.
    const std::vector<tk::Window*>& now = GetWindows();
    bool still = false;
    for (tk::Window* x : now) still = still || x == w;
    if (still) w->DoUser(code, data);
  }
  notifying_ = false;
}

// The text travels as an untyped pointer and is only sure to last until this call returns, so a
// window that keeps it has to copy it. The cast merely fits the signature of DoUser; the receiver
// must not write to it.
void VXScsiDoc::SendText(int code, const std::string& text) {
  const std::vector<tk::Window*> windows = GetWindows();
  for (tk::Window* w : windows) w->DoUser(code, const_cast<char*>(text.c_str()));
}

// Sends the text the device holds at this moment, so it has to come before a command or ClearError
// that changes it.
void VXScsiDoc::SendError() { SendText(kUserErrorText, device_ ? device_->GetErrorText() : ""); }

// ---------------------------------------------------------------------------
// Device commands

void VXScsiDoc::BeginBusy() {
  if (tk::Window* window = FindWindowById(kWinDevice)) window->SetCursor(kCursorWait);
  if (tk::Application* app = GetApplication()) {
    if (tk::Window* task = app->GetTaskWindow()) task->SetCursor(kCursorWait);
  }
  DlgBase::WaitCursor();
}

// Also empties the status line. The cursors set here are not counted: the first EndBusy brings the
// arrow back even inside a longer job.
void VXScsiDoc::EndBusy() {
  if (tk::Window* window = FindWindowById(kWinDevice)) window->SetCursor(kCursorArrow);
  if (tk::Application* app = GetApplication()) {
    if (tk::Window* task = app->GetTaskWindow()) task->SetCursor(kCursorArrow);
  }
  DlgBase::ArrowCursor();
  ShowStatusLine(nullptr);
}

// The tray is unlocked before the eject, as a drive refuses to open while removal is prevented.
// medium_ is cleared without asking the drive, so after a failed eject it stays false until the
// next notification.
void VXScsiDoc::Eject() {
  if (!device_) return;
  BeginBusy();
  SendText(kUserActionText, KT_Message(kMsgEject));
  device_->RezeroUnit();
  device_->AllowMediumRemoval(true);
  const int16_t status = device_->Eject();
  medium_ = false;
  if (status != 0) {
    SendError();
  } else {
    // Gives the tray time to move before the refresh asks the drive for its medium.
    ScsiBaseDevice::WaitSeconds(4);
    NotifyViews(kUserRefresh, nullptr);
  }
  EndBusy();
}

// medium_ is not updated here; the next refresh finds the disc.
void VXScsiDoc::LoadTray() {
  if (!device_) return;
  BeginBusy();
  SendText(kUserActionText, KT_Message(kMsgLoad));
  if (device_->LoadTray() != 0) SendError();
  EndBusy();
}

// Expects the wanted values in config_ and the old ones in before. When the drive accepts them,
// the refresh reads its configuration back, so config_ ends up with what the drive reports and not
// merely with what was asked.
void VXScsiDoc::ApplyConfig(const WriteConfig& before) {
  BeginBusy();
  if (device_->SetConfig(config_, 0) != 0) {
    // The drive did not take it: the stored configuration stays as it was.
    config_ = before;
    SendError();
  } else {
    NotifyViews(kUserRefresh, nullptr);
  }
  EndBusy();
}

// Steps from the configuration as last read, while SpeedDown asks the drive first.
void VXScsiDoc::SpeedUp() {
  if (!device_) return;
  const WriteConfig before = config_;
  config_.speed = NextSpeedCode(config_.speed);
  SendText(kUserActionText, KT_Message(kMsgSpeedUp));
  ApplyConfig(before);
}

void VXScsiDoc::SpeedDown() {
  if (!device_) return;
  WriteConfig read = config_;
  if (device_->GetConfig(0, read) == 0)
    config_ = read;
  else
    config_.mediumBit7 = 0;
  // Taken after the read, so that a refusal goes back to what the drive reported.
  const WriteConfig before = config_;
  config_.speed = PreviousSpeedCode(config_.speed);
  SendText(kUserActionText, KT_Message(kMsgSpeedDown));
  ApplyConfig(before);
}

void VXScsiDoc::SetTestMode(bool on) {
  if (!device_) return;
  BeginBusy();
  WriteConfig read = config_;
  if (device_->GetConfig(0, read) == 0)
    config_ = read;
  else
    config_.mediumBit7 = 0;
  // The drive is written to only for a real change: with on true and testWrite 1 the test is true
  // != true and nothing is sent. The views are refreshed in both cases.
  if (on != (config_.testWrite != 0)) {
    const WriteConfig before = config_;
    config_.testWrite = on ? 1 : 0;
    SendText(kUserActionText, KT_Message(on ? kMsgTestModeOn : kMsgTestModeOff));
    if (device_->SetConfig(config_, 0) != 0) {
      config_ = before;
      SendError();
    }
  }
  NotifyViews(kUserRefresh, nullptr);
  EndBusy();
}

void VXScsiDoc::ResetBus() {
  if (!device_) return;
  const tk::Answer a =
      tk::GetServices().Ask(KT_Message(kMsgAskBusReset), KT_Message(kMsgOk), KT_Message(kMsgCancel), "");
  if (a != tk::Answer::Yes) return;
  BeginBusy();
  SendText(kUserActionText, KT_Message(kMsgBusReset));
  if (device_->ResetDevice() != 0) SendError();
  EndBusy();
}

void VXScsiDoc::ShowFixateDialog() {
  if (device_ && device_->CanFixate()) {
    if (!medium_) {
      ErrorBox(KT_Message(kMsgNoMedium));
      return;
    }
    SuspendDeviceTimer();
    hooks_.runFixateDialog(*this);
    ResumeDeviceTimer();
    return;
  }
  ErrorBox(KT_Message(kMsgCannotFixate));
}

// The timer needs no suspend here, because the report window raises the count itself and holds it
// until it closes.
void VXScsiDoc::ShowDiscReport() {
  if (!device_ || FindWindowById(kWinReport) || !medium_) return;
  BeginBusy();
  hooks_.makeReportWindow(*this, *device_);
  EndBusy();
}

// True means that the dialog was run, not that a session was read.
bool VXScsiDoc::ShowReadSessionDialog() {
  if (!device_) return false;
  // ReadSession tests this flag without clearing it, so a cancel left from an earlier job would
  // end the new one at once.
  abort_ = false;
  SuspendDeviceTimer();
  hooks_.runReadSessionDialog(*this);
  ResumeDeviceTimer();
  ShowStatusLine(nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Queries

int16_t VXScsiDoc::NextSpeedCode(int16_t code) {
  // Codes 0, 1 and 2 are followed by 6, as no code lies between 4x and 6x. The top code 16 stays,
  // and a code outside the table comes back unchanged.
  switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 6;
    case 6: return 8;
    case 8: return 10;
    case 10: return 12;
    case 12: return 14;
    case 14: return 16;
    case 16: return 16;
    default: return code;
  }
}

// The mirror of NextSpeedCode: 6 goes down to 2, that is from 6x to 4x, and 0 stays at the bottom.
int16_t VXScsiDoc::PreviousSpeedCode(int16_t code) {
  switch (code) {
    case 0: return 0;
    case 1: return 0;
    case 2: return 1;
    case 6: return 2;
    case 8: return 6;
    case 10: return 8;
    case 12: return 10;
    case 14: return 12;
    case 16: return 14;
    default: return code;
  }
}

// Codes 0 to 2 count in powers of two, so 2 gives 4; above that the code is the factor itself, so
// 6 gives 6.
int VXScsiDoc::FactorOfCode(int16_t code) {
  switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return code;
  }
}

int VXScsiDoc::GetSpeedFactor() const { return device_ ? FactorOfCode(config_.speed) : 0; }

std::string VXScsiDoc::GetDeviceName() {
  if (!device_) return std::string();
  // The name starts at byte 8 of the INQUIRY data, where the vendor field begins. The field has a
  // fixed width and no end mark, hence the explicit length.
  const uint8_t* inquiry = device_->GetInquiry();
  std::string name(reinterpret_cast<const char*>(inquiry + 8), ScsiBaseDevice::kNameLength);
  // Printable characters only, as a drive may send anything.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = ' ';
  }
  return name;
}

std::string VXScsiDoc::GetDeviceTitle() {
  if (!device_) return std::string();
  return tk::Format("HOST%d ID%d %s", device_->GetHostAdapter(), device_->GetTarget(), GetDeviceName());
}

std::string VXScsiDoc::GetErrorText() { return device_ ? std::string(device_->GetErrorText()) : std::string(); }

int32_t VXScsiDoc::GetFreeBlocks() { return device_ ? device_->GetFreeBlocks() : 0; }

// Gives -1 without a device or medium, and the writers take a negative result as no address. The
// answer depends on the kind of track; without one the drive is asked for a mode 1 data track.
int32_t VXScsiDoc::GetStartAddress(const Node_CDTrack* track) {
  if (!device_ || QueryMedium() == Medium::kNone) return -1;
  int32_t start;
  if (track)
    start = device_->FirstWriteAdress(track->GetTrackType() == kTrackAudio ? kBlockTypeRaw : 0, track->GetMode(),
                                      0, 0);
  else
    start = device_->FirstWriteAdress(0, 1, 0, 0);
  // "Empty disc": the first track starts at address 0.
  if (start == -150) start = 0;
  return start;
}

// ---------------------------------------------------------------------------
// Track operations

bool VXScsiDoc::WriteTrack(Node_CDTrack* track, uint8_t number, uint8_t flags) {
  // An ISO track without a valid file, or with an image built for another address, is streamed
  // from its sources; other tracks need their file. An image built for block 0 is thus built anew
  // when the disc goes on at block 12000.
  if (!device_ || !track) return false;
  VXScsiDocJob job(this);
  writing_ = true;
  abort_ = false;
  // Both are reset before the write, so that a verification after a failed write does not rest on
  // the result of an earlier track.
  fromImage_ = false;
  streamed_ = nullptr;
  writtenNumber_ = number;
  bool ok = false;
  if (!track->IsFileValid()) {
    if (track->GetType() == kNodeIsoTrack) {
      ok = WriteIsoOnTheFly(track, number, flags);
    } else {
      // Nothing is sent to the drive for a track without its file.
      device_->SetErrorText(KT_FormatMessage(kMsgAccessError, track->GetFileName()).c_str());
      device_->SetStatus(-1);
      SendError();
    }
  } else if (auto* iso = dynamic_cast<ISO_Track*>(track)) {
    // An image is written only at the address it was built for; anywhere
    // else its addresses would point beside its data, so it is built anew
    // straight into the recorder.
    const int32_t start = GetStartAddress(track);
    if (start >= 0 && iso->GetImageStartAddress() == start)
      ok = WriteTrackFromImage(track, number, flags);
    else
      ok = WriteIsoOnTheFly(track, number, flags);
  } else {
    ok = WriteTrackFromImage(track, number, flags);
  }
  writing_ = false;
  if (ok) GaugeProgress(100);
  return ok;
}

bool VXScsiDoc::WriteIsoOnTheFly(Node_CDTrack* track, uint8_t number, uint8_t flags) {
  auto* iso = dynamic_cast<ISO_Track*>(track);
  if (!iso || !device_) return false;
  SendText(kUserActionText, "Write <ISO Track> on the fly.");
  BeginBusy();
  const int32_t start = GetStartAddress(track);
  if (start < 0) {
    SendError();
    EndBusy();
    return false;
  }
  GaugeProgress(0);
  // BeginTrack is given the length before the first block goes out, so the count must be known
  // now. Zero and counts beyond 32 bits are refused before the cast could cut them.
  const int64_t sectors = iso->GetSectorCount();
  if (sectors <= 0 || sectors > std::numeric_limits<int32_t>::max() ||
      !device_->BeginTrack(static_cast<int32_t>(sectors), number, iso->GetMode(), 0, 0, flags, GaugeProgress)) {
    SendError();
    EndBusy();
    return false;
  }
  // A cancel left on the track from an earlier build must not count for this one.
  iso->ClearCancel();
  // The failure path below shows whatever text the device holds, so an older one has to be gone.
  device_->ClearError();
  // "Now" is held for the build, so that a verification can build the same
  // image again.
  streamed_ = nullptr;
  const int64_t wall = KT_Clock::Get().WallSeconds();
  const bool written = StreamImageAt(*iso, *device_, start, device_->buffer, wall);
  if (written) {
    // Remembered only after a complete build; without it VerifyTrack looks for the track's file
    // instead.
    streamed_ = iso;
    streamedWall_ = wall;
  }
  bool ok;
  if (written) {
    ok = device_->EndTrack(number, flags, 0);
    if (!ok) SendError();
  } else {
    std::string text = device_->GetErrorText();
    const bool cancelled = iso->IsCancelled() || abort_;
    if (text.empty()) text = isoimage::MessageText(isoimage::kMsgCreateFailed);
    // A cancel is the job's to report.
    if (!cancelled) ErrorBox(text);
    // The track that was begun is closed after a failed build too. The cause was copied and shown
    // above, so the text this may leave is cleared.
    device_->EndTrack(number, flags, 0);
    device_->ClearError();
    ok = false;
  }
  if (ok) SendText(kUserActionText, device_->GetErrorText());
  EndBusy();
  return ok;
}

bool VXScsiDoc::WriteTrackFromImage(Node_CDTrack* track, uint8_t number, uint8_t flags) {
  if (!device_) return false;
  const std::string path = track->GetFileName();
  // An audio track gives the samples of its WAV file's data chunk, its last
  // sector completed with silence; an image is written as it is.
  std::unique_ptr<KT_File> source;
  // Null for other kinds of track, so the test for wave audio applies only to imported images.
  auto* image = dynamic_cast<VX_ExternImageTrack*>(track);
  if (track->GetType() == kNodeAudioTrack || (image && image->IsWaveAudio()))
    source = std::make_unique<KT_WaveTrackFile>(path.c_str(), GaugeProgress);
  else
    source = std::make_unique<KT_MessageFile>(path.c_str(), GaugeProgress);
  KT_File& file = *source;
  if (!file.IsOpen()) {
    device_->SetErrorText(KT_FormatMessage(kMsgAccessError, path).c_str());
    device_->SetStatus(-1);
    SendError();
    writing_ = false;
    return false;
  }
  int kind = track->GetMode();
  // Mode 2 alone does not tell the two forms apart, so form 2 is passed to the drive as a kind of
  // its own.
  if (kind == 2 && track->GetForm() == 2) kind = kTrackKindMode2Form2;

  SendText(kUserActionText, tk::Format("Write %s", path));
  BeginBusy();
  GetStartAddress(track);
  device_->ClearError();
  const int16_t status =
      device_->WriteTrackFromFile(&file, number, track->GetBlockSize(), kind, 0, 0, flags, nullptr);
  bool ok = status == 0;
  // Makes VerifyTrack compare the disc with the file instead of building the image again.
  fromImage_ = ok;
  if (!ok) {
    SendError();
    writing_ = false;
  } else {
    SendText(kUserActionText, device_->GetErrorText());
  }
  EndBusy();
  return ok;
}

// A result below 1 means failure, with the reason left in the device for the caller's SendError.
// The table of contents is asked only when the track was written under number 0.
int VXScsiDoc::WrittenTrackNumber() {
  // The number the track was written under; a drive's answer for "track 1"
  // names track 1 on some families, not the disc's last track.
  if (writtenNumber_ > 0) return writtenNumber_;
  int last = 0;
  if (!ReadDiscToc(&last)) return 0;
  if (last < 1) {
    device_->SetErrorText("Der geschriebene Track ist nicht im Inhaltsverzeichnis der CD.");
    device_->SetStatus(-1);
  }
  return last;
}

// An audio track counts as verified without being read. Other tracks are compared with their file,
// unless the last write streamed them.
bool VXScsiDoc::VerifyTrack(Node_CDTrack* track) {
  if (!device_ || !track) return false;
  if (track->GetType() == kNodeAudioTrack) return true;
  // streamed_ is only set from an ISO_Track, so equal pointers also make the cast valid.
  if (track == streamed_ && !fromImage_) return VerifyStreamedIso(*static_cast<ISO_Track*>(track));
  VXScsiDocJob job(this);
  reading_ = true;
  const std::string path = track->GetFileName();
  KT_MessageFile file(path.c_str(), GaugeProgress);
  if (!file.IsOpen()) {
    ErrorBox(KT_FormatMessage(kMsgAccessError, path));
    reading_ = false;
    return false;
  }
  device_->ClearError();
  const int last = WrittenTrackNumber();
  if (last < 1) {
    SendError();
    reading_ = false;
    return false;
  }
  SendText(kUserActionText, tk::Format("Verify %s, %li, %li", path, static_cast<long>(last),
                                       static_cast<long>(track->GetBlockSize())));
  BeginBusy();
  const bool ok = device_->VerifyTrack(&file, last, track->GetBlockSize());
  EndBusy();
  if (!ok) SendError();
  reading_ = false;
  return ok;
}

bool VXScsiDoc::VerifyStreamedIso(ISO_Track& iso) {
  VXScsiDocJob job(this);
  reading_ = true;
  abort_ = false;
  device_->ClearError();
  const int last = WrittenTrackNumber();
  if (last < 1 || device_->ReadTrackInfo(last) != 0) {
    SendError();
    reading_ = false;
    return false;
  }
  // The start comes from the drive's track info, because the image has to be built for the address
  // where the track really lies.
  const int32_t start = device_->GetInfoStart();
  const int64_t blocks = iso.GetSectorCount();
  SendText(kUserActionText, tk::Format("Verify <ISO Track> on the fly, %li, %li", static_cast<long>(last),
                                       static_cast<long>(blocks)));
  BeginBusy();
  bool ok = false;
  WriteConfig config;
  // The comparison needs blocks of kBlockData bytes. If the configuration cannot be read or set,
  // nothing is compared and the track counts as not verified.
  if (device_->GetConfig(0, config) == 0) {
    config.blockLength = kBlockData;
    if (device_->SetConfig(config, 0) == 0) {
      // Of 1000 blocks, 996 are compared and the last four only counted. With fewer than four the
      // difference is raised to 0 and just the length is checked.
      DiscCompareStream disc(*device_, start, blocks, std::max<int64_t>(blocks - 4, 0), abort_);
      std::vector<unsigned char> buffer(isoimage::kFileBuffer);
      iso.ClearCancel();
      const bool built = StreamImageAt(iso, disc, start, buffer.data(), streamedWall_);
      // The length must match too, as a shorter image could agree in each compared block. When the
      // stream itself refused, it has already set its own text, so only other failures set one
      // below.
      if (built && disc.BlocksReceived() == blocks) {
        ok = true;
      } else if (!disc.Refused()) {
        // The sources give another image than the one written (or cannot
        // be read any more): the disc does not hold them.
        device_->SetErrorText(RecorderMessage(kMsgVerifyFailed));
        device_->SetStatus(-1);
      }
    }
  }
  EndBusy();
  if (!ok) SendError();
  reading_ = false;
  return ok;
}

// Sends no error to the windows: the caller has to show the device's text when this is false.
bool VXScsiDoc::FixateDisc(int16_t discType, bool multisession, int trackCount) {
  if (!device_) return false;
  VXScsiDocJob job(this);
  BeginBusy();
  const int16_t result = device_->Fixation(1, discType, multisession ? 8 : 0, trackCount);
  EndBusy();
  return result == 0;
}

// Failing to get the track's info returns false without a message, its text still in the device;
// later failures are shown here.
bool VXScsiDoc::ReadTrackToFile(const std::string& path, int number, int32_t blockSize) {
  if (!device_ || blockSize <= 0) return false;
  VXScsiDocJob job(this);
  if (device_->ReadReadableTrackInfo(number) != 0) return false;
  const int mode = static_cast<int8_t>(device_->trackInfo[ScsiDevice::kInfoMode] & 0x0F);
  const int32_t start = device_->GetInfoStart();
  const int32_t length = device_->GetInfoLength();
  // Multiplied in 64 bits, and a negative length from the drive counts as 0.
  const int64_t total = static_cast<int64_t>(blockSize) * (length > 0 ? length : 0);

  bool ok = true;
  {
    // The file object ends with the inner block, so it is gone before the file may be removed
    // below.
    KT_MessageFile file(path.c_str(), total, GaugeProgress);
    if (!file.IsOpen()) {
      ErrorBox(KT_FormatMessage(kMsgAccessError, path));
      return false;
    }
    abort_ = false;
    reading_ = true;
    SendText(kUserActionText, tk::FormatNumbered(kMsgReadTrack, number, static_cast<int>(blockSize), path));
    BeginBusy();
    if (device_->ReadTrack(&file, number, blockSize) != 0) {
      SendError();
      ok = false;
    }
    EndBusy();
    file.Close();
  }
  reading_ = false;
  if (!ok) {
    // A broken read leaves no file that looks like a finished image.
    std::remove(path.c_str());
    std::remove(ImageInfo::SideFilePath(path).c_str());
    return false;
  }
  // Reached only after a complete read; the object is made for its effect and not used again.
  ImageInfo side(path, start, blockSize, static_cast<uint8_t>(mode));
  return true;
}

void VXScsiDoc::AbortOperation() {
  // Set even without a device, because ReadSession and the on-the-fly verification poll this flag.
  // The device itself is told only while a track is being read or written.
  abort_ = true;
  if (!device_) return;
  // A read or a write stops at its next block; the track writer then
  // closes the track, so the drive is left ready for the next step.
  if (reading_ || writing_) device_->Abort();
}

// ---------------------------------------------------------------------------
// Refresh suspend count

void VXScsiDoc::SuspendDeviceTimer() {
  // The document keeps its own count, so a suspend also holds when no device window exists yet.
  // Each call needs one resume.
  ++suspends_;
  if (VXDeviceTimerWindow* timer = DeviceTimerWindow()) timer->SuspendTimer();
}

void VXScsiDoc::ResumeDeviceTimer() {
  // A surplus resume leaves the count at 0; a negative one would swallow a later suspend.
  if (suspends_ > 0) --suspends_;
  if (VXDeviceTimerWindow* timer = DeviceTimerWindow()) timer->ResumeTimer();
}
