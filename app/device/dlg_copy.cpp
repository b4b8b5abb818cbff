/*
 * Reads discs into files or builds a data project from a folder, then leads on to writing the
 * result. Each dialog reports through pointers given by its caller, which stay empty, zero or null
 * unless the operation completes. The job functions at the end run a dialog modally, test those
 * results, open the project in a new document, wait for a disc and start the write. Long
 * operations notice a cancel by polling between steps, so the busy state has to be set before they
 * begin.
 */
#include "app/device/dlg_copy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "app/device/vx_scsidoc.h"
#include "app/frame/vx_app.h"
#include "app/frame/vx_setup.h"
#include "device/drivers/scsi_device.h"
#include "lib/kt_file.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"

namespace {

enum : int {
  kMsgNoMemory = 1000,
  kMsgOk = 2002,
  kMsgAbort = 2003,
  kMsgCancelledByUser = 2008,
  kMsgNoMedium = 2152,
  kMsgTrackUnreadable = 2155,
  kMsgNoVolume = 2157,
  kMsgSearchVolume = 2175,
  kMsgSearchTracks = 2177,
  kMsgWriteError = 2746,
  kMsgAudioOnly = 3082,
  kMsgDataOnly = 3083,
  kMsgSessionInfo = 3084,
  kMsgUnreadable = 3085,
  kMsgInsertBlank = 3087,
  kMsgNotBlank = 3088,
  kMsgPickSource = 3089,
  kMsgNeedName = 3090,
  kMsgFolderTooLarge = 3092,
  kMsgSeveralTracks = 3093,
  kMsgCannotOpen = 3107,
  kMsgPickFolder = 4099,
  kMsgExactCopy = 4100,
  kMsgOverwrite = 4101,
};

constexpr const char* kZeroFilledText =
    "%d Blöcke am Ende des Tracks konnten nicht gelesen werden und wurden in der Kopie mit Nullen gefüllt.";

constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseHardwareError = 0x04;
constexpr uint8_t kSenseBlankCheck = 0x08;
// Bytes per block: 2048 of user data on a data track, 2352 for CD audio. File sizes and the
// free-space check multiply by these.
constexpr int32_t kDataBlock = 2048;
constexpr int32_t kAudioBlock = 2352;
// Near the end of a track the run-out blocks may not read: within this many
// blocks any failure, within the longer span a medium or hardware error is
// retried block by block.
constexpr int32_t kRunOutAny = 7;
// At 75 blocks per second this is the last two seconds of the track.
constexpr int32_t kRunOutMedium = 150;

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }

// Replaces the first occurrence of a conversion ("%d", "%lu") by value.
std::string Substitute(std::string text, const std::string& conversion, const std::string& value) {
  // Plain text replacement, not printf: a '%' inside an inserted path is not read as a format.
  // Without a match the text comes back unchanged.
  const size_t at = text.find(conversion);
  if (at != std::string::npos) text.replace(at, conversion.size(), value);
  return text;
}

// The image-file chooser of the copy dialogs: a confirmed, non-empty path
// goes into the edit control.
void BrowseImageInto(const tk::Dialog& dialog, int control) {
  tk::FileRequest request;
  request.prompt = "Image file...";
  request.initialDir = TheSetup.GetTempPath();
  request.initialName = "*.IMG";
  request.fileType = "IMG";
  // A cancelled chooser gives no path and leaves the field as it was.
  if (auto path = tk::GetServices().OpenFile(request)) {
    if (!path->empty()) SetTextOf(dialog, control, *path);
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // "/tmp" and "/tmp/" both give "/tmp/TEMP.IMG"; an empty folder gives the bare name.
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string DefaultCopyImagePath() { return JoinPath(TheSetup.GetTempPath(), "TEMP.IMG"); }

// ===========================================================================
// DlgCopy

DlgCopy::DlgCopy(tk::Document* owner, std::string* imagePath, ScsiDevice* device, bool* cdi)
    : DlgGaugeBase(owner, kResourceId, kHelpTopic), imagePath_(imagePath), device_(device), cdi_(cdi) {
  if (cdi_) *cdi_ = false;
}

// Ends the dialog after a failed disc check. The zero length bars StartOperation from copying, and
// the emptied path is what tells RunCopyDiscJob to give up.
void DlgCopy::FailAndClose(int message) {
  ErrorBox(KT_Message(message));
  ArrowCursor();
  SetGaugeText("");
  length_ = 0;
  if (imagePath_) imagePath_->clear();
  ShowStatusLine(nullptr);
  SetEndButton(kCancel);
  Close();
}

// Examines the disc before a copy can be started: drive ready, track 1 readable, a data track of
// positive length, a volume found. The first check that fails closes the dialog.
void DlgCopy::DoCreate() {
  DlgGaugeBase::DoCreate();
  KT_Global::PumpMessages();
  WaitCursor();
  // What the caller gets is decided by the copy; the field starts from the
  // caller's suggestion or the default image.
  std::string path = imagePath_ && !imagePath_->empty() ? *imagePath_ : DefaultCopyImagePath();
  // Cleared only after the suggestion has been taken from it; from here an empty path means that
  // no copy was made.
  if (imagePath_) imagePath_->clear();
  SetTextOf(*this, kImagePath, path);
  ShowStatusLine(KT_Message(kMsgSearchTracks));
  KT_Global::PumpMessages();
  if (!device_ || device_->TestUnitReady() != 0) return FailAndClose(kMsgNoMedium);
  // The getters below take no track number and report on the info read here, so this call has to
  // come before them.
  if (device_->ReadReadableTrackInfo(1) != 0) return FailAndClose(kMsgSessionInfo);
  const int32_t length = device_->GetInfoLength();
  if (device_->IsInfoAudio()) return FailAndClose(kMsgDataOnly);
  if (length <= 0) return FailAndClose(kMsgSessionInfo);
  length_ = length;
  // 75 blocks are a second and 4500 a minute: 10000 blocks give 2 minutes and 1000 / 75 = 13.33
  // seconds, shown as "02 : 13.33".
  SetTextOf(*this, kLength,
            tk::Format("%02li : %05.2f", static_cast<long>(length_ / 4500), (length_ % 4500) / 75.0));
  // Only a notice: the dialog goes on, and the copy covers the length of track 1.
  if (device_->GetTrackCount() != 1) ErrorBox(KT_Message(kMsgSeveralTracks));
  ShowStatusLine(KT_Message(kMsgSearchVolume));
  KT_Global::PumpMessages();
  char name[100] = {};
  bool cdi = false;
  // The search also tells whether the disc is a CD-i; the job uses that to set the mode of the
  // image track.
  if (!device_->GetVolumeName(0, &cdi, name, sizeof name)) return FailAndClose(kMsgNoVolume);
  if (cdi_) *cdi_ = cdi;
  std::string label = name;
  KT_Global::TrimRight(label);
  SetTextOf(*this, kLabel, label);
  SetGaugeText("");
  ShowStatusLine(nullptr);
  ArrowCursor();
}

void DlgCopy::DoButton(int id) {
  if (id == kBrowse) {
    if (!IsBusy()) BrowseImage();
    return;
  }
  DlgGaugeBase::DoButton(id);
}

void DlgCopy::BrowseImage() { BrowseImageInto(*this, kImagePath); }

// Copies the track and hands the path to the caller only once the image is complete. After a
// failure the path is emptied and the dialog stays open.
void DlgCopy::StartOperation() {
  if (IsBusy()) return;
  if (length_ <= 0) {
    ErrorBox(KT_Message(kMsgUnreadable));
    return;
  }
  const std::string path = TextOf(*this, kImagePath);
  if (path.empty()) {
    ErrorBox(KT_FormatMessage(kMsgCannotOpen, path));
    return;
  }
  // Has to precede the copy, whose loop takes a busy state that has ended as a cancel.
  BeginBusy();
  const bool ok = CopyTrackToImage(path);
  if (ok) {
    if (imagePath_) *imagePath_ = path;
    EndBusy();
    SetEndButton(kOk);
    Close();
    return;
  }
  // The file object of the copy is already destroyed here. The error_code form keeps remove from
  // throwing when there is nothing to delete.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (imagePath_) imagePath_->clear();
  EndBusy();
}

// Copies length_ blocks from address 0 in batches. A failed read is either replaced by zeros,
// tried again or ends the copy; done and address advance only after the block has been written.
bool DlgCopy::CopyTrackToImage(const std::string& path) {
  zeroFilled_ = 0;
  // The cast comes before the product: 1048576 blocks of 2048 bytes are 2^31, one more than a
  // 32-bit int holds.
  KT_MessageFile file(path.c_str(), static_cast<int64_t>(length_) * kDataBlock, GaugeProgress);
  if (!file.IsOpen()) {
    ErrorBox(KT_FormatMessage(kMsgCannotOpen, path));
    return false;
  }
  // The volume search may have left the drive at another block length.
  device_->ClearError();
  if (!device_->SetBlockLength(kDataBlock)) {
    ErrorBox(device_->GetErrorText());
    return false;
  }
  int32_t address = 0;
  int32_t done = 0;
  int32_t n = kBlocksPerRead;
  int failures = 0;
  bool startZeroed = false;
  GaugeProgress(0);
  while (done < length_) {
    if (!IsBusy()) {
      ErrorBox(KT_Message(kMsgCancelledByUser));
      return false;
    }
    // Trims the last batch to what is left. Once the run-out handling has set n to 1, it stays 1
    // to the end of the track.
    if (n > length_ - done) n = length_ - done;
    bool read = device_->ReadSectors(address, n, kDataBlock) == 0;
    // A disc whose first blocks do not read (a copy protection, a damaged
    // system area) is copied with zeros there, once.
    if (!read && address == 0 && !startZeroed) {
      // These blocks are not added to zeroFilled_, whose message speaks of the end of the track.
      // Writing them moves address past 0, so this branch cannot be taken again.
      startZeroed = true;
      n = std::min<int32_t>(kBlocksPerRead, length_);
      std::memset(device_->buffer, 0, static_cast<size_t>(n) * kDataBlock);
      read = true;
    }
    if (!read) {
      const int32_t left = length_ - done;
      // The low four bits of byte 2 hold the sense key in SCSI fixed-format sense data.
      const uint8_t key = device_->GetSense()[2] & 0x0F;
      // With 100 blocks left a medium error counts as run-out, while a not-ready error is an
      // ordinary failure. With 5 left any error counts.
      const bool runOut = left <= kRunOutAny ||
                          (left <= kRunOutMedium && (key == kSenseMediumError || key == kSenseHardwareError));
      if (runOut && n > 1) {
        // Reads the same place again one block at a time, so that only the blocks that really fail
        // are replaced by zeros and not the whole batch.
        n = 1;
        continue;
      }
      if (runOut) {
        // n is 1 here, so one cleared block is exactly what the write below takes.
        std::memset(device_->buffer, 0, kDataBlock);
        ++zeroFilled_;
        read = true;
      } else if (key == kSenseBlankCheck || ++failures >= kReadAttempts) {
        // A blank check ends the copy at once, since there is nothing recorded to read. Other
        // errors end it after kReadAttempts failures in a row at one place; each successful write
        // resets that count.
        ErrorBox(KT_Message(kMsgTrackUnreadable));
        return false;
      } else {
        continue;
      }
    }
    if (!file.Write(device_->buffer, n * kDataBlock)) {
      ErrorBox(KT_FormatMessage(kMsgWriteError, file.GetErrorText()));
      return false;
    }
    failures = 0;
    done += n;
    address += n;
  }
  if (zeroFilled_ > 0)
    tk::GetServices().MessageBox(tk::BoxKind::Warning,
                                 Substitute(kZeroFilledText, "%d", std::to_string(zeroFilled_)));
  return true;
}

// ===========================================================================
// DlgCopyAudio

DlgCopyAudio::DlgCopyAudio(VXScsiDoc* doc, std::string* folder, int* trackCount)
    : DlgGaugeBase(doc, kResourceId, kHelpTopic),
      doc_(doc),
      device_(doc ? doc->GetDevice() : nullptr),
      folder_(folder),
      trackCount_(trackCount) {
  if (folder_) folder_->clear();
  if (trackCount_) *trackCount_ = 0;
}

// Track numbers start at 1, as in "TRACK1.WAV". ReadTracks and RunCopyAudioJob both build their
// names here, so the job finds the files without the dialog telling it each one.
std::string DlgCopyAudio::TrackPath(const std::string& folder, int number) {
  return JoinPath(folder, "TRACK" + std::to_string(number) + ".WAV");
}

void DlgCopyAudio::FailAndClose(int message) {
  ErrorBox(KT_Message(message));
  ArrowCursor();
  SetGaugeText("");
  if (folder_) folder_->clear();
  ShowStatusLine(nullptr);
  SetEndButton(kCancel);
  Close();
}

// Adds up the track lengths and accepts the disc only if all tracks are audio. count_ and total_
// are set in that case alone.
void DlgCopyAudio::DoCreate() {
  DlgGaugeBase::DoCreate();
  SetTextOf(*this, kFolder, TheSetup.GetTempPath());
  ShowStatusLine(KT_Message(kMsgSearchTracks));
  bool allAudio = false;
  if (device_ && device_->TestUnitReady() == 0 && device_->ReadTrackInfo(1) == 0) {
    const int count = device_->GetTrackCount();
    std::string list;
    int64_t total = 0;
    // A disc without tracks must not pass as all audio just because the loop finds nothing to
    // object to.
    allAudio = count > 0;
    for (int i = 1; i <= count; ++i) {
      if (device_->ReadReadableTrackInfo(i) != 0) {
        ErrorBox(tk::Format("TrackInfo(%li): %s", static_cast<long>(i), device_->GetErrorText()));
        ShowStatusLine(nullptr);
        // An unreadable track info leaves the dialog open after its message; it does not go
        // through FailAndClose.
        return;
      }
      // Every track must be audio: a data track read as audio is no copy.
      allAudio = allAudio && device_->IsInfoAudio();
      if (device_->GetInfoLength() > 0) total += device_->GetInfoLength();
      list += (i == 1 ? "" : ",") + std::to_string(i);
    }
    if (allAudio) {
      count_ = count;
      total_ = total;
      SetTextOf(*this, kTrackList, list);
      // 20000 blocks are 4 minutes and 2000 / 75 = 26.67 seconds, shown as "4:26.67 min:sec".
      SetTextOf(*this, kLength,
                tk::Format("%d:%05.2f min:sec", static_cast<int>(total / 4500), (total % 4500) / 75.0));
      SetGaugeText("");
      ShowStatusLine(nullptr);
      return;
    }
  }
  FailAndClose(kMsgAudioOnly);
}

void DlgCopyAudio::DoButton(int id) {
  if (id == kBrowse) {
    if (!IsBusy()) PickFolder();
    return;
  }
  if (id == kCancel && folder_) folder_->clear();
  DlgGaugeBase::DoButton(id);
}

void DlgCopyAudio::PickFolder() {
  // Uses a save chooser and keeps only the folder part of the answer: "/data/rip/a.WAV" gives
  // "/data/rip". The file name is dropped, because the tracks get names of their own.
  tk::FileRequest request;
  request.prompt = KT_Message(kMsgPickFolder);
  request.initialDir = TheSetup.GetTempPath();
  request.initialName = KT_Message(kMsgPickFolder);
  request.fileType = "WAV";
  if (auto path = tk::GetServices().SaveFile(request)) {
    const size_t slash = path->find_last_of('/');
    if (!path->empty() && slash != std::string::npos) SetTextOf(*this, kFolder, path->substr(0, slash));
  }
}

void DlgCopyAudio::CancelOperation() {
  // Aborts the document's operation as well as the dialog's; ReadTracks later asks IsAborted to
  // tell a cancel from a read error.
  if (doc_) doc_->AbortOperation();
  if (folder_) folder_->clear();
  DlgGaugeBase::CancelOperation();
}

void DlgCopyAudio::StartOperation() {
  if (IsBusy()) return;
  if (total_ <= 0) {
    ErrorBox(KT_Message(kMsgUnreadable));
    return;
  }
  const std::string folder = TextOf(*this, kFolder);
  BeginBusy();
  const bool ok = ReadTracks(folder);
  EndBusy();
  if (!ok) {
    // The dialog stays with its message; Abbrechen closes it.
    if (folder_) folder_->clear();
    return;
  }
  // RunCopyAudioJob needs both results, a folder and a positive count, and they are set together
  // only after all tracks have been dealt with.
  if (folder_) *folder_ = folder;
  if (trackCount_) *trackCount_ = count_;
  SetEndButton(kOk);
  Close();
}

// Checks space and folder, asks about existing files, and only then reads. All questions come
// before the first track, so answering Abbruch leaves the existing track files untouched.
bool DlgCopyAudio::ReadTracks(const std::string& folder) {
  if (!device_ || !doc_) return false;
  // A full 74 minutes are 333000 blocks, or 783216000 bytes.
  const int64_t needed = total_ * kAudioBlock;
  const int64_t free = KT_Global::GetFreeDiskSpace(folder);
  if (free < needed) {
    ErrorBox(isoimage::NoSpaceText(folder, needed, free));
    return false;
  }
  // The folder takes files: a private probe of our own, never a user's file.
  {
    std::string probe = JoinPath(folder, ".quillory-probe-XXXXXX");
    // mkstemp writes the name it chose over the X characters, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
      ErrorBox(KT_FormatMessage(kMsgCannotOpen, TrackPath(folder, 1)));
      return false;
    }
    close(fd);
    unlink(name.data());
  }
  // One slot more than there are tracks: the index is the track number, and slot 0 stays unused.
  std::vector<bool> overwrite(static_cast<size_t>(count_) + 1, false);
  for (int i = 1; i <= count_; ++i) {
    std::error_code ec;
    const std::string path = TrackPath(folder, i);
    const auto size = std::filesystem::file_size(path, ec);
    // A missing or empty file has nothing to lose and needs no question.
    if (ec || size == 0) continue;
    const tk::Answer a = tk::GetServices().Ask(KT_FormatMessage(kMsgOverwrite, path), "Ja", "Alle",
                                               KT_Message(kMsgAbort));
    if (a == tk::Answer::Cancel) return false;
    // Answer::No is just the second button, labelled "Alle" here. It marks all tracks for
    // overwriting and ends the questions.
    if (a == tk::Answer::No) {
      std::fill(overwrite.begin(), overwrite.end(), true);
      break;
    }
    overwrite[static_cast<size_t>(i)] = true;
  }
  for (int i = 1; i <= count_; ++i) {
    const std::string path = TrackPath(folder, i);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Looked at again right before the read: a non-empty file that has appeared since the
    // questions has no consent and is not overwritten.
    if (!ec && size > 0 && !overwrite[static_cast<size_t>(i)]) continue;
    if (!IsBusy()) {
      ErrorBox(KT_Message(kMsgCancelledByUser));
      return false;
    }
    SetTextOf(*this, kCurrentTrack, path);
    WaitCursor();
    device_->SetSpeed(99);
    const bool ok = doc_->ReadTrackToFile(path, i, kAudioBlock);
    ArrowCursor();
    if (!ok) {
      // The track's file is gone: the dialog names it no longer.
      SetTextOf(*this, kCurrentTrack, "");
      if (doc_->IsAborted()) {
        ErrorBox(KT_Message(kMsgCancelledByUser));
      }
      return false;
    }
  }
  return true;
}

// ===========================================================================
// DlgCdrom

namespace {

// The name rules of the radios and the name modes they choose.
struct NameRule {
  int radio;
  int16_t mode;
};
// Searched by radio and by mode, so both must be unique; a mode listed twice would check two
// radios at once.
constexpr NameRule kNameRules[] = {
    {DlgCdrom::kJoliet, 5}, {DlgCdrom::kLevel1, 1}, {DlgCdrom::kLevel3, 3}, {DlgCdrom::kUnchanged, 4}};

std::string LastComponent(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // "/home/music/" gives "music". The root folder "/" gives an empty name, and the build then asks
  // for one.
  const size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

}  // namespace

DlgCdrom::DlgCdrom(tk::Document* owner, Node_CDProject** project, const std::string& folder)
    : DlgGaugeBase(owner, kResourceId, kHelpTopic), project_(project), folder_(folder) {
  if (project_) *project_ = nullptr;
}

DlgCdrom::~DlgCdrom() = default;

void DlgCdrom::DoCreate() {
  DlgGaugeBase::DoCreate();
  SetTextOf(*this, kImagePath, DefaultCopyImagePath());
  SetTextOf(*this, kName, LastComponent(folder_));
  SetTextOf(*this, kFolder, folder_);
  // The checked radio follows from nameMode_, which is the value the build uses.
  for (const NameRule& r : kNameRules) SetCheckedOf(*this, r.radio, r.mode == nameMode_);
}

void DlgCdrom::DoButton(int id) {
  switch (id) {
    case kBrowseFolder:
      if (!IsBusy()) BrowseDirectory();
      break;
    case kBrowseImage:
      if (!IsBusy()) BrowseImage();
      break;
    default: DlgGaugeBase::DoButton(id); break;
  }
}

void DlgCdrom::BrowseDirectory() {
  auto folder = tk::GetServices().BrowseFolder(KT_Message(kMsgPickSource), TextOf(*this, kFolder));
  if (!folder) return;
  SetTextOf(*this, kFolder, *folder);
  // Fills in a name only where there is none, so one typed by the user survives a change of
  // folder.
  if (TextOf(*this, kName).empty()) SetTextOf(*this, kName, LastComponent(*folder));
  SetEnabledOf(*this, kOk, true);
}

void DlgCdrom::BrowseImage() { BrowseImageInto(*this, kImagePath); }

void DlgCdrom::DoEditChanged(int id) {
  if (id == kFolder && !IsBusy()) SetEnabledOf(*this, kOk, !TextOf(*this, kFolder).empty());
}

void DlgCdrom::DoRadioButton(int id) {
  // An id not in the table falls back to mode 5, the Joliet rule.
  nameMode_ = 5;
  for (const NameRule& r : kNameRules)
    if (r.radio == id) nameMode_ = r.mode;
  for (const NameRule& r : kNameRules) SetCheckedOf(*this, r.radio, r.mode == nameMode_);
}

void DlgCdrom::CancelOperation() {
  DlgGaugeBase::CancelOperation();
  // cancel_ holds the request for the dialog; the track has a flag of its own, which CheckSources
  // is given to watch. building_ is null when no build is under way.
  cancel_ = true;
  if (building_) building_->Cancel();
}

void DlgCdrom::StartOperation() {
  if (IsBusy()) return;
  BeginBusy();
  const bool ok = BuildProjectFromDirectory();
  EndBusy();
  if (ok) {
    SetEndButton(kOk);
    Close();
    return;
  }
  SetGaugeText("");
  GaugeProgress(0);
}

// Scans the folder into a file tree, hangs it into an ISO track and the track into a new project.
// Each piece belongs to a unique_ptr until its parent has accepted it, so an early return frees
// whatever has been built so far.
bool DlgCdrom::BuildProjectFromDirectory() {
  cancel_ = false;
  std::string name = TextOf(*this, kName);
  if (name.size() > 100) name.resize(100);
  const std::string folder = TextOf(*this, kFolder);
  const std::string image = TextOf(*this, kImagePath);
  if (name.empty()) {
    ErrorBox(KT_Message(kMsgNeedName));
    return false;
  }
  if (folder.empty()) {
    ErrorBox(KT_Message(kMsgPickSource));
    return false;
  }
  if (image.empty()) {
    ErrorBox(KT_FormatMessage(kMsgCannotOpen, image));
    return false;
  }
  std::unique_ptr<FileNode> root(new (std::nothrow) FileNode(folder));
  std::unique_ptr<ISO_Track> track(new (std::nothrow) ISO_Track());
  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  if (!root || !track || !project) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return false;
  }
  // The track being built takes a Cancel from here on; every step of the
  // build asks it.
  building_ = track.get();
  // Resets building_ on every way out. Declared after the unique_ptrs, it is destroyed before
  // them, so CancelOperation is never left with a pointer to a freed track.
  struct Forget {
    ISO_Track*& building;
    ~Forget() { building = nullptr; }
  } forget{building_};
  auto cancelled = [&] { return cancel_ || building_->IsCancelled(); };
  root->ScanTree(nullptr, SetGaugeText);
  SetGaugeText("");
  // Asked before and after the source check, because a cancel can arrive during the scan as well
  // as during the check.
  if (cancelled() || !root->CheckSources(building_->CancelFlag()) || cancelled()) return false;
  track->SetVolumeId(name);
  if (ISO_Track* templ = TheSetup.GetIsoTrackTemplate())
    track->SetDataPreparer(templ->GetText(ISO_Track::kDataPreparer));
  track->SetNameMode(nameMode_);
  if (!track->AddChild(root.get())) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return false;
  }
  // Released only now that the track has taken the tree; r is kept just to expand the node later.
  FileNode* r = root.release();
  const int64_t sectors = track->GetSectorCount();
  if (cancelled()) return false;
  // Tested before the track joins the project, so a folder that is too large goes away with its
  // unique_ptr.
  if (sectors > kMaxSectors) {
    ErrorBox(KT_Message(kMsgFolderTooLarge));
    return false;
  }
  ISO_Track* t = track.get();
  if (!project->AddChild(t)) return false;
  track.release();
  project->SetExpanded(true);
  t->SetExpanded(true);
  r->SetExpanded(true);
  // Ownership passes to the caller. Without a place to put it, the project is freed on return.
  if (project_) *project_ = project.release();
  return true;
}

// ===========================================================================
// The guided copy jobs

namespace {

// How long the jobs wait for the drive: passes of a few seconds each, so
// that a tray that never opens or a disc that never becomes ready ends the
// wait instead of holding the job.
constexpr int kEjectPasses = 10;
// Ten passes of two seconds: about 20 seconds for the old disc to go.
constexpr int kEjectPollSeconds = 2;
// Five passes of ten seconds: up to 50 seconds after each OK.
constexpr int kLoadPasses = 5;
constexpr int kLoadWaitSeconds = 10;
constexpr int kFolderLoadWaitSeconds = 5;

constexpr const char* kTrayStuckText =
    "Die CD wurde nicht aus dem Rekorder ausgeworfen.\nDas Projekt bleibt geöffnet und kann später geschrieben "
    "werden.";
constexpr const char* kTrackRefusedText = "Der Track '%s' kann nicht in das Projekt aufgenommen werden.";

// A disc is in as the device window counts it: the drive is ready, or it
// answers with BLANK CHECK for a blank disc.
bool DiscIn(VXScsiDoc& doc) { return doc.QueryMedium() != VXScsiDoc::Medium::kNone; }

// "Legen Sie nun eine leere CDR ein" with OK and Abbruch; true for OK.
bool AskForBlankDisc() {
  // Yes is the first button, OK; any other answer counts as Abbruch.
  return tk::GetServices().Ask(KT_Message(kMsgInsertBlank), KT_Message(kMsgOk), KT_Message(kMsgAbort),
                               std::string()) == tk::Answer::Yes;
}

// The source disc out, a blank one in (the wait of the copy jobs). False
// after a message when the old disc did not go.
bool SwapForBlankDisc(VXScsiDoc& doc) {
  ScsiDevice* device = doc.GetDevice();
  device->ClearError();
  const bool ejected = device->Eject() == 0;
  // Saved now, because the polling below queries the drive again and the text is needed only when
  // the wait has failed.
  const std::string ejectError = ejected ? std::string() : device->GetErrorText();
  for (int pass = 0; DiscIn(doc); ++pass) {
    // Passes 0 to 9 each sleep once; the eleventh look at the drive gives up if the disc is still
    // in.
    if (pass >= kEjectPasses) {
      DlgBase::ArrowCursor();
      ErrorBox(ejectError.empty() ? std::string(kTrayStuckText) : std::string(kTrayStuckText) + "\n" + ejectError);
      return false;
    }
    KT_Global::SleepSeconds(kEjectPollSeconds);
    DlgBase::WaitCursor();
  }
  while (!DiscIn(doc)) {
    DlgBase::ArrowCursor();
    // Abbruch ends the wait but not with false: the blank check in WriteCopy decides how the job
    // goes on.
    if (!AskForBlankDisc()) break;
    KT_Global::PumpMessages();
    DlgBase::WaitCursor();
    device->LoadTray();
    device->LoadTray();
    // Stops as soon as a disc is seen. If none shows up in time, the outer loop asks again.
    for (int pass = 0; pass < kLoadPasses && !DiscIn(doc); ++pass) ScsiBaseDevice::WaitSeconds(kLoadWaitSeconds);
  }
  doc.NotifyViews(0, nullptr);
  DlgBase::WaitCursor();
  return true;
}

// Adds a track made from a file the copy read; false after a message when
// the file is gone or unusable, or the project refuses the track. A copy
// with a track missing is no copy, so the job stops there.
bool AddCopiedTrack(Node_CDProject& project, std::unique_ptr<Node_CDTrack> track, const std::string& path) {
  // Callers allocate with nothrow new and pass the result on unchecked, so running out of memory
  // is reported here.
  if (!track) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return false;
  }
  if (!track->IsFileValid()) {
    ErrorBox(KT_FormatMessage(kMsgCannotOpen, path));
    return false;
  }
  // A WAV file is judged as everywhere else: a cut or empty file is named
  // as such, not as a wrong format.
  if (auto* audio = dynamic_cast<AudioTrack*>(track.get())) {
    if (const std::string problem = audio->WaveProblem(); !problem.empty()) {
      ErrorBox(problem);
      return false;
    }
  }
  if (!project.AddChild(track.get())) {
    ErrorBox(Substitute(kTrackRefusedText, "%s", path));
    return false;
  }
  // The project owns the track once AddChild has accepted it; until then each early return frees
  // it.
  track.release();
  return true;
}

// A new project document on project (owned by it from here), opened and
// marked modified; the project, null when no document could be made.
Node_CDProject* NewProjectDocument(VXApp& app, std::unique_ptr<Node_CDProject> project) {
  // Taken before the move, which leaves the unique_ptr empty. It is only borrowed, since the
  // document owns the project afterwards.
  Node_CDProject* opened = project.get();
  if (!app.OpenProjectDocument(std::move(project), true)) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return nullptr;
  }
  return opened;
}

VXScsiDoc* DeviceDocument(VXApp& app) {
  app.OpenDeviceDocument();
  VXScsiDoc* doc = VXScsiDoc::Find();
  // A document without a drive counts as none, so callers may use GetDevice without a test of
  // their own.
  return doc && doc->GetDevice() ? doc : nullptr;
}

// The second half of a copy job: the project in a new document, the
// source disc out, a blank one in, the write dialog. notBlank: the message
// for a disc that is not blank.
bool WriteCopy(VXApp& app, VXScsiDoc& device, std::unique_ptr<Node_CDProject> project, int notBlank) {
  // The document is made before the discs are swapped, so a stuck tray or a disc that is not blank
  // still leaves the project open for a later write.
  Node_CDProject* opened = NewProjectDocument(app, std::move(project));
  if (!opened) return false;
  if (!SwapForBlankDisc(device)) return false;
  if (!device.IsDiscBlank()) {
    ErrorBox(KT_Message(notBlank));
    DlgBase::ArrowCursor();
    return false;
  }
  app.WriteProject(*opened, 0);
  DlgBase::ArrowCursor();
  return true;
}

}  // namespace

bool RunCopyDiscJob(VXApp& app) {
  VXScsiDoc* device = DeviceDocument(app);
  if (!device) return false;
  std::string image;
  bool cdi = false;
  {
    VXScsiDocJob job(device);
    // DlgCopy gets no device document and does not suspend the timer itself, so the job does it
    // around the modal run.
    device->SuspendDeviceTimer();
    auto* dialog = new DlgCopy(nullptr, &image, device->GetDevice(), &cdi);
    dialog->DoModal();
    device->ResumeDeviceTimer();
  }
  DlgBase::WaitCursor();
  // Empty after a cancel or a failure; the dialog has shown its own messages by then.
  if (image.empty()) {
    DlgBase::ArrowCursor();
    return false;
  }
  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  std::unique_ptr<VX_ExternImageTrack> track(new (std::nothrow) VX_ExternImageTrack(image));
  if (!project || !track) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return false;
  }
  if (cdi) track->SetMode(2);
  if (!AddCopiedTrack(*project, std::move(track), image)) {
    DlgBase::ArrowCursor();
    return false;
  }
  project->ToggleExpanded();
  return WriteCopy(app, *device, std::move(project), kMsgNotBlank);
}

bool RunCopyAudioJob(VXApp& app) {
  VXScsiDoc* device = DeviceDocument(app);
  if (!device) return false;
  std::string folder;
  int count = 0;
  {
    device->SuspendDeviceTimer();
    auto* dialog = new DlgCopyAudio(device, &folder, &count);
    dialog->DoModal();
    device->ResumeDeviceTimer();
  }
  DlgBase::WaitCursor();
  if (folder.empty() || count <= 0) {
    DlgBase::ArrowCursor();
    return false;
  }
  std::unique_ptr<Node_CDProject> project(new (std::nothrow) Node_CDProject());
  if (!project) {
    KT_Global::ErrorBox(kMsgNoMemory);
    return false;
  }
  // Rebuilds the path of each track that was read and adds them in disc order. The first file that
  // cannot be used ends the job, and the unfinished project is freed.
  for (int i = 1; i <= count; ++i) {
    const std::string path = DlgCopyAudio::TrackPath(folder, i);
    if (!AddCopiedTrack(*project, std::unique_ptr<Node_CDTrack>(new (std::nothrow) AudioTrack(path)), path)) {
      DlgBase::ArrowCursor();
      return false;
    }
  }
  project->SetExpanded(true);
  return WriteCopy(app, *device, std::move(project), kMsgExactCopy);
}

bool RunDataDiscFromFolderJob(VXApp& app) {
  Node_CDProject* made = nullptr;
  auto* dialog = new DlgCdrom(nullptr, &made, std::string());
  dialog->DoModal();
  // Takes over the raw pointer the dialog handed out; it is null when the dialog was cancelled.
  std::unique_ptr<Node_CDProject> project(made);
  if (!project) return false;
  // Opened before the drive is looked for, so the project remains available even when no device is
  // found.
  Node_CDProject* opened = NewProjectDocument(app, std::move(project));
  if (!opened) return false;
  VXScsiDoc* deviceDoc = DeviceDocument(app);
  if (!deviceDoc) return false;
  ScsiDevice* device = deviceDoc->GetDevice();
  KT_Global::PumpMessages();
  // There is no source disc to eject, so a disc already in the drive is accepted at once.
  // Otherwise each OK loads the tray and waits five seconds before the next look.
  while (!DiscIn(*deviceDoc)) {
    if (!AskForBlankDisc()) break;
    DlgBase::WaitCursor();
    device->LoadTray();
    device->LoadTray();
    ScsiBaseDevice::WaitSeconds(kFolderLoadWaitSeconds);
  }
  deviceDoc->NotifyViews(0, nullptr);
  DlgBase::ArrowCursor();
  // Abbruch with no disc in: the project stays for a later write.
  if (!DiscIn(*deviceDoc)) return false;
  // Unlike WriteCopy this asks for a start address instead of a blank disc; a negative one ends
  // the job with the project still open.
  if (deviceDoc->GetStartAddress(nullptr) < 0) {
    ErrorBox(KT_Message(kMsgNotBlank));
    return false;
  }
  app.WriteProject(*opened, 1);
  return true;
}
