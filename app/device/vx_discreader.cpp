// The device document's read-back of a data track's ISO 9660 / Joliet file
// system: the volume descriptor shown read-only, and the import of the
// track's whole tree into a new project. The sectors come from the drive,
// one request at a time through the device's data buffer; the decoding and
// every check of what the disc says is the project model's importer.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/device/vx_scsidoc.h"
#include "app/frame/dlg_base.h"
#include "app/frame/dlg_volume.h"
#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "device/drivers/scsi_device.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_reader.h"
#include "project/isotrack.h"

namespace {

enum : int {
  kMsgReadSession = 2110,
  kMsgPathTableTitle = 2112,
  kMsgPathTable = 2113,
  kMsgNoDescriptor = 2157,
  kMsgSearchDescriptor = 2175,
  kMsgDescriptorFound = 2176,
  kMsgSearchTrackInfo = 2177,
  kMsgUnknownMode = 2310,
  kMsgAudioTrack = 2350,
  kMsgNoValidDescriptor = 2351,
};

constexpr int kSector = 2048;
// Sectors looked at for the descriptor shown, from the track's sector 16.
constexpr int kDescriptorSearch = 70;
// Descriptor types: primary, supplementary, High Sierra, set terminator.
constexpr int kTypePrimary = 1;
constexpr int kTypeSupplementary = 2;
constexpr int kTypeHighSierra = 16;
constexpr int kTypeTerminator = 255;
constexpr int kModeAudio = 15;

void ErrorBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Error, text); }
void NoteBox(const std::string& text) { tk::GetServices().MessageBox(tk::BoxKind::Info, text); }

// Sectors from the drive. A request larger than the device's data buffer
// is refused (the path table is read in one request); messages are pumped
// after each read so that Cancel reaches the document's abort flag.
class DriveSectors : public isoread::SectorSource {
 public:
  enum class Failure { kNone, kAborted, kTooLarge, kDevice };

  DriveSectors(VXScsiDoc& doc, ScsiDevice& device) : doc_(doc), device_(device) {}

  bool Read(int64_t address, int32_t count, unsigned char* out) override {
    if (doc_.IsAborted()) return Fail(Failure::kAborted);
    if (count < 0 || address < 0 || address > INT32_MAX - count) return Fail(Failure::kTooLarge);
    if (count == 0) return true;
    if (count > ScsiBaseDevice::kDataBufferSize / kSector) return Fail(Failure::kTooLarge);
    if (device_.ReadSectors(static_cast<int32_t>(address), count, kSector) != 0) return Fail(Failure::kDevice);
    memcpy(out, device_.buffer, static_cast<size_t>(count) * kSector);
    KT_Global::PumpMessages();
    if (doc_.IsAborted()) return Fail(Failure::kAborted);
    failure_ = Failure::kNone;
    return true;
  }

  void ReadingPathTable() override {
    SetGaugeText(KT_Message(kMsgDescriptorFound));
    SetGaugeText(KT_Message(kMsgPathTableTitle));
  }
  void ReadingDirectory(const FileNode& directory) override {
    SetGaugeText(("/" + directory.GetPath()).c_str());
  }

  // What ended the last read (kNone: it succeeded).
  Failure GetFailure() const { return failure_; }

 private:
  bool Fail(Failure f) {
    failure_ = f;
    return false;
  }
  VXScsiDoc& doc_;
  ScsiDevice& device_;
  Failure failure_ = Failure::kNone;
};

// Ends the document's busy state on every exit.
class BusyScope {
 public:
  explicit BusyScope(VXScsiDoc& doc) : doc_(doc) { doc_.BeginBusy(); }
  ~BusyScope() { doc_.EndBusy(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  VXScsiDoc& doc_;
};

// The drive reads 2048-byte blocks; false when it does not take that.
bool SelectDataBlocks(ScsiDevice& device) {
  WriteConfig config;
  device.GetConfig(0, config);
  config.blockLength = kSector;
  return device.SetConfig(config, 0) == 0;
}

// FNV-1a over a block: tells one volume descriptor from another.
uint32_t BlockSum(const unsigned char* data, size_t size) {
  uint32_t sum = 2166136261u;
  for (size_t i = 0; i < size; ++i) sum = (sum ^ data[i]) * 16777619u;
  return sum;
}

}  // namespace

bool VXScsiDoc::ReadDiscOrigin(int32_t trackStart, ISO_Track::DiscOrigin& origin) {
  origin = ISO_Track::DiscOrigin();
  int last = 0;
  if (!device_ || !ReadDiscToc(&last)) return false;
  origin.trackCount = last;
  origin.nextWritable = GetStartAddress(nullptr);
  for (int track = 1; track <= last; ++track) {
    if (device_->ReadTrackInfo(track) != 0 || device_->GetInfoStart() != trackStart) continue;
    origin.trackStart = trackStart;
    origin.trackLength = device_->GetInfoLength();
    break;
  }
  if (!origin.IsSet()) return true;
  if (SelectDataBlocks(*device_) && device_->ReadSectors(trackStart + 16, 1, kSector) == 0)
    origin.descriptorSum = BlockSum(device_->buffer, kSector);
  device_->ClearError();
  return true;
}

std::string VXScsiDoc::CheckDiscOrigin(const ISO_Track& track) {
  const ISO_Track::DiscOrigin& was = track.GetDiscOrigin();
  if (!device_) return {};
  VXScsiDocJob job(this);
  if (!was.IsSet()) return CheckImportedExtents(track);
  ISO_Track::DiscOrigin now;
  std::string why;
  if (!ReadDiscOrigin(was.trackStart, now))
    why = tk::Format("ihr Inhaltsverzeichnis ist nicht lesbar (%s)", device_->GetErrorText());
  else if (now.trackCount == 0)
    why = "sie ist leer";
  else if (!now.IsSet())
    why = tk::Format("sie hat keinen Track, der bei Block %li beginnt", static_cast<long>(was.trackStart));
  else if (now.trackCount != was.trackCount || now.nextWritable != was.nextWritable)
    why = tk::Format("sie hat jetzt %i statt %i Tracks, ihre nächste Session beginnt bei Block %li statt %li "
                     "(eine Session wurde angehängt oder gelöscht)",
                     now.trackCount, was.trackCount, static_cast<long>(now.nextWritable),
                     static_cast<long>(was.nextWritable));
  else if (now.trackLength != was.trackLength)
    why = tk::Format("ihr Track bei Block %li ist %li statt %li Blöcke lang", static_cast<long>(was.trackStart),
                     static_cast<long>(now.trackLength), static_cast<long>(was.trackLength));
  else if (now.descriptorSum != was.descriptorSum)
    why = "ihr Dateisystem ist ein anderes";
  if (why.empty()) return {};
  return tk::Format("Dieses Projekt setzt die Session der CD fort, aus der es gelesen wurde (Track ab Block %li). "
                    "Die CD im Recorder ist nicht diese CD oder wurde seitdem verändert: %s.\n"
                    "Die importierten Dateien liegen auf jener CD; auf diese CD wird nichts geschrieben.",
                    static_cast<long>(was.trackStart), why);
}

std::string VXScsiDoc::CheckImportedExtents(const ISO_Track& track) {
  // A project saved after its import and opened again knows only where its
  // imported files lie: every one of them must lie inside a data track of
  // the disc in the recorder.
  const std::vector<std::pair<int32_t, int64_t>> extents = track.ImportedExtents();
  if (extents.empty()) return {};
  int last = 0;
  std::vector<std::pair<int64_t, int64_t>> tracks;
  if (ReadDiscToc(&last)) {
    for (int n = 1; n <= last; ++n)
      if (device_->ReadTrackInfo(n) == 0 && (device_->trackInfo[ScsiDevice::kInfoMode] & 0x0F) != kModeAudio)
        tracks.emplace_back(device_->GetInfoStart(), int64_t{device_->GetInfoStart()} + device_->GetInfoLength());
  }
  device_->ClearError();
  for (const auto& [start, blocks] : extents) {
    const bool inside = std::any_of(tracks.begin(), tracks.end(), [&](const auto& t) {
      return start >= t.first && start + blocks <= t.second;
    });
    if (!inside)
      return tk::Format("Dieses Projekt setzt eine Session einer CD fort: seine importierten Dateien liegen auf jener "
                        "CD. Die CD im Recorder hat keine Daten, wo sie liegen (Block %li).\n"
                        "Auf diese CD wird nichts geschrieben.",
                        static_cast<long>(start));
  }
  return {};
}

VXScsiDoc::FailedTrack VXScsiDoc::FindFailedTrack() {
  FailedTrack failed;
  int last = 0;
  if (!device_ || !ReadDiscToc(&last) || last <= 0) return failed;
  const int first = std::max(1, static_cast<int>(device_->tocImage[2]));
  bool selected = false;
  for (int track = first; track <= last && failed.number == 0; ++track) {
    if (device_->ReadTrackInfo(track) != 0) continue;
    const int mode = device_->trackInfo[ScsiDevice::kInfoMode] & 0x0F;
    if (mode == kModeAudio || mode < 1 || mode > 3) continue;
    const int64_t start = device_->GetInfoStart();
    const int64_t length = device_->GetInfoLength();
    if (start < 0 || length <= 16) continue;
    if (!selected) {
      SelectDataBlocks(*device_);
      selected = true;
    }
    if (device_->ReadSectors(static_cast<int32_t>(start + 16), 1, kSector) != 0) continue;
    const unsigned char* d = device_->buffer;
    if (d[0] != kTypePrimary || memcmp(d + 1, "CD001", 5) != 0) continue;
    // The volume's size counts from the disc's first block (an image built
    // for its start address) or from the track's.
    const int64_t volumeEnd = GetLE32(d + 80);
    if (volumeEnd <= start + length) continue;
    failed.number = track;
    // Named as the blocks the track holds, whatever gaps the drive counts
    // with it.
    failed.held = static_cast<int32_t>(length);
    if (device_->ReadReadableTrackInfo(track) == 0 && device_->GetStatus() == 0 && device_->GetInfoStart() == start)
      failed.held = device_->GetInfoLength();
    failed.counted = static_cast<int32_t>(volumeEnd - start);
  }
  // What the look left in the device is no failure of the job.
  device_->ClearError();
  device_->SetStatus(0);
  return failed;
}

void VXScsiDoc::ShowVolumeDescriptor(int track) {
  if (!device_ || track < 0) return;
  VXScsiDocJob job(this);
  BusyScope busy(*this);
  ShowStatusLine(KT_Message(kMsgSearchTrackInfo));
  if (device_->ReadTrackInfo(track) != 0) {
    ErrorBox(device_->GetErrorText());
    return;
  }
  const int mode = device_->trackInfo[ScsiDevice::kInfoMode] & 0x0F;
  if (mode == kModeAudio || mode < 1 || mode > 3) {
    ErrorBox(KT_Message(mode == kModeAudio ? kMsgAudioTrack : kMsgUnknownMode));
    return;
  }
  const int32_t start = device_->GetInfoStart();
  const int32_t length = device_->GetInfoLength();
  ShowStatusLine(KT_Message(kMsgSearchDescriptor));
  SelectDataBlocks(*device_);

  // The last primary, supplementary or High Sierra descriptor before the
  // set terminator; only sectors that carry a descriptor's identifier.
  unsigned char chosen[kSector];
  int chosenType = 0;
  unsigned char sector[kSector];
  for (int i = 16; i < 16 + kDescriptorSearch; ++i) {
    if (length > 0 && i >= length) break;
    if (device_->ReadSectors(start + i, 1, kSector) != 0) {
      ShowStatusLine(nullptr);
      ErrorBox(device_->GetErrorText());
      return;
    }
    memcpy(sector, device_->buffer, kSector);
    const bool iso = memcmp(sector + 1, "CD001", 5) == 0;
    const bool highSierra = memcmp(sector + 9, "CDROM", 5) == 0;
    if (!iso && !highSierra) break;
    // A High Sierra descriptor has its type after an 8-byte block number.
    const int type = highSierra ? sector[8] : sector[0];
    if (type == kTypeTerminator) break;
    if ((iso && type == kTypePrimary) || (iso && type == kTypeSupplementary && isoread::IsJolietDescriptor(sector)) ||
        (highSierra && type == kTypePrimary)) {
      memcpy(chosen, sector, kSector);
      chosenType = highSierra ? kTypeHighSierra : type;
    }
  }
  ShowStatusLine(nullptr);

  ISO_Track temporary;
  isoread::VolumeInfo info;
  std::string error;
  switch (chosenType) {
    case kTypePrimary:
      if (isoread::ReadPrimaryDescriptor(temporary, chosen, info, &error))
        RunVolumeDescriptorDialog(this, &temporary, "ISO-9660 Volume Descriptor", false);
      else
        ErrorBox(error);
      return;
    case kTypeSupplementary:
      if (isoread::ReadJolietDescriptor(temporary, chosen, info, &error))
        RunVolumeDescriptorDialog(this, &temporary, "Joliet Volume Descriptor", false);
      else
        ErrorBox(error);
      return;
    case kTypeHighSierra:
      if (isoread::ReadHighSierraDescriptor(temporary, chosen, info, &error))
        RunVolumeDescriptorDialog(this, &temporary, "HIGH-SIERRA Volume Descriptor", false);
      else
        ErrorBox(error);
      return;
    default:
      NoteBox(KT_Message(kMsgNoValidDescriptor));
      return;
  }
}

Node_CDProject* VXScsiDoc::ReadSession(int track, int32_t start) {
  if (!device_ || track < 1 || track > 99 || start < 0) return nullptr;
  VXScsiDocJob job(this);
  SendText(kUserActionText, KT_Message(kMsgReadSession));
  BusyScope busy(*this);
  if (!SelectDataBlocks(*device_)) {
    NoteBox("Failed to initialize");
    return nullptr;
  }
  SetGaugeText(KT_Message(kMsgSearchDescriptor));
  if (abort_) return nullptr;

  // The track's end bounds everything its file system names.
  int64_t end = -1;
  if (device_->ReadTrackInfo(track) == 0 && device_->GetInfoStart() == start && device_->GetInfoLength() > 0)
    end = int64_t{start} + device_->GetInfoLength();

  DriveSectors sectors(*this, *device_);
  isoread::ImportResult result = isoread::ImportTrack(sectors, start, end);
  if (result.project) {
    // The imported entries point at this disc's blocks: the project is
    // bound to this disc as it is now.
    ISO_Track::DiscOrigin origin;
    if (ReadDiscOrigin(start, origin) && origin.IsSet())
      for (Node* child : result.project->GetChildren())
        if (auto* iso = dynamic_cast<ISO_Track*>(child)) iso->SetDiscOrigin(origin);
    return result.project.release();
  }

  using Stage = isoread::ImportResult::Stage;
  switch (sectors.GetFailure()) {
    case DriveSectors::Failure::kAborted: return nullptr;
    case DriveSectors::Failure::kDevice:
      if (result.stage == Stage::kPathTable) {
        SendText(kUserErrorText, KT_Message(kMsgPathTable));
        SendError();
      } else {
        ErrorBox(device_->GetErrorText());
      }
      return nullptr;
    case DriveSectors::Failure::kTooLarge:
      if (result.stage == Stage::kPathTable) {
        SendText(kUserErrorText, KT_Message(kMsgPathTable));
        SendText(kUserErrorText, "Die Pfadtabelle ist größer als der Datenpuffer des Laufwerks.");
        return nullptr;
      }
      break;
    case DriveSectors::Failure::kNone: break;
  }
  if (result.stage == Stage::kSearch) {
    SendText(kUserErrorText, KT_Message(kMsgNoDescriptor));
    return nullptr;
  }
  if (result.stage == Stage::kPathTable) SendText(kUserErrorText, KT_Message(kMsgPathTable));
  SendText(kUserErrorText, result.error);
  return nullptr;
}
