/*
 * Holds the track side of a CD project: Node_CDProject keeps its tracks as children, admits and
 * numbers them, and adds up their sectors. The track classes answer from the file on disk each
 * time they are asked, so size, sector count and problem texts follow changes to that file. An
 * external image also carries a block size, which comes from its mode, form and track type or from
 * ImageInfo, a small side file next to the image. That description is used only while the image
 * still bears the recorded time.
 */
#include "project/cdproject.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"
#include "lib/kt_messages.h"
#include "lib/kt_wave.h"
#include "platform/common/regular_file.h"
#include "project/filenode.h"

namespace prjfs {

// True for whatever stat reaches that is not a directory, links followed; devices and pipes pass
// too, and ImageProblem gives those their own text.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

// On failure the result is a default KT_Time, which looks like any other time, so a caller that
// must tell the cases apart passes ok; it may be null.
KT_Time FileTime(const std::string& path, bool* ok) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    if (ok) *ok = false;
    return KT_Time();
  }
  if (ok) *ok = true;
  return KT_Time::FromValue(static_cast<int32_t>(st.st_mtime));
}

}  // namespace prjfs

// --- Node_CDProject ----------------------------------------------------------

static int g_projectCounter = 1;

int Node_CDProject::PeekProjectCounter() { return g_projectCounter; }

Node_CDProject::Node_CDProject(VXPrjDoc* document) : document_(document) {
  name_ = "PROJEKT" + std::to_string(g_projectCounter++);
}

Node_CDProject::~Node_CDProject() = default;

// The constructor takes a number from g_projectCounter even though the name is then overwritten:
// after PROJEKT1 is cloned, the next new project is PROJEKT3.
Node* Node_CDProject::Clone() const {
  auto* copy = new Node_CDProject(document_);
  copy->name_ = name_;
  copy->flag_ = flag_;
  copy->CopyFrom(*this);
  return copy;
}

bool Node_CDProject::Validate() {
  for (Node* child : children_)
    if (!child->Validate()) return false;
  return true;
}

void Node_CDProject::SetName(const std::string& name) { name_ = prj::CutUtf8(name, kMaxName); }

// One above the highest number in use, not the count: tracks 0, 1 and 3 give 4, and an empty
// project gives 0. The result stops at 9998.
static int16_t NextTrackNumber(const std::vector<Node*>& children) {
  int next = 0;
  for (Node* child : children)
    if (auto* t = dynamic_cast<Node_CDTrack*>(child)) next = std::max(next, t->GetTrackNumber() + 1);
  return static_cast<int16_t>(std::min(next, 9998));
}

// Numbers the track before InsertSorted, because Node_CDTrack::Compare orders tracks by that
// number. Null, a second data track and other node types are refused with false.
bool Node_CDProject::AddChild(Node* node) {
  if (!node) return false;
  auto* track = dynamic_cast<Node_CDTrack*>(node);
  switch (node->GetType()) {
    case kNodeAudioTrack: {
      auto* audio = static_cast<AudioTrack*>(node);
      // Only a file that exists and is no valid wave is refused; a track whose file is missing is
      // still taken, and IsReady reports it later.
      if (audio->IsFileValid() && !audio->IsValidWave()) return false;
      track->SetTrackNumber(NextTrackNumber(children_));
      break;
    }
    case kNodeIsoTrack:
      // Looking at the first child is enough as long as the data track sorts to the front, which
      // Compare provides for.
      if (!children_.empty() && children_[0]->GetType() == kNodeIsoTrack) return false;
      track->SetTrackNumber(static_cast<int16_t>(children_.size()));
      break;
    case kNodeImageTrack:
      // One more than the highest number present, so that numbers stay
      // unique after a track was removed.
      track->SetTrackNumber(NextTrackNumber(children_));
      break;
    default:
      return false;
  }
  return InsertSorted(node);
}

// Answers for a drop on the project, so it is wider than AddChild: a plain file gets true here,
// while AddChild refuses a kNodeFile node as such.
bool Node_CDProject::CanAdd(const Node* node) const {
  if (!node) return false;
  switch (node->GetType()) {
    case kNodeAudioTrack:
    case kNodeImageTrack:
      return true;
    case kNodeIsoTrack:
      return children_.empty() || children_[0]->GetType() != kNodeIsoTrack;
    case kNodeFile: {
      // A file (not a directory) may be dropped on the project.
      auto* f = dynamic_cast<const FileNode*>(node);
      return f && !f->IsDirectory();
    }
    default:
      return false;
  }
}

bool Node_CDProject::IsReady() const {
  if (children_.empty()) return false;
  for (Node* child : children_) {
    auto* t = dynamic_cast<Node_CDTrack*>(child);
    if (!t || !t->IsFileValid()) return false;
  }
  return true;
}

int64_t Node_CDProject::GetLength() const {
  int64_t tracks = 0;
  const int64_t sectors = SumSectors(&tracks);
  return LengthOf(sectors, tracks);
}

// Disc-at-once needs just the sectors of the tracks. Otherwise kLinkBlocks is added for each track
// on top of LengthOf, so three tracks cost three times that amount.
int64_t Node_CDProject::GetDiscBlocks(bool discAtOnce) const {
  int64_t tracks = 0;
  const int64_t sectors = SumSectors(&tracks);
  if (discAtOnce) return sectors;
  return LengthOf(sectors, tracks) + tracks * kLinkBlocks;
}

// Adds to *tracks without clearing it, so the caller passes a valid pointer to a counter set to 0.
// Children that are not tracks count in neither sum.
int64_t Node_CDProject::SumSectors(int64_t* tracks) const {
  int64_t sectors = 0;
  for (Node* child : children_) {
    if (auto* t = dynamic_cast<Node_CDTrack*>(child)) {
      sectors += t->GetSectorCount();
      ++*tracks;
    }
  }
  return sectors;
}

bool Node_CDProject::IsAudioOnly() const {
  if (children_.empty()) return false;
  for (Node* child : children_)
    if (child->GetType() != kNodeAudioTrack) return false;
  return true;
}

// Closes gaps in the present child order: 0, 2, 5 become 0, 1, 2. Children that are not tracks use
// up no number.
void Node_CDProject::RenumberTracks() {
  int16_t n = 0;
  for (Node* child : children_)
    if (auto* t = dynamic_cast<Node_CDTrack*>(child)) t->SetTrackNumber(n++);
}

void Node_CDProject::Print(std::ostream& out) const { out << name_ << "\n"; }

// --- Node_CDTrack --------------------------------------------------------------

Node_CDTrack::Node_CDTrack(const std::string& fileName) : fileName_(fileName.substr(0, kMaxFileName)) {}

std::string Node_CDTrack::GetName() const { return fileName_.empty() ? "<Unbenannt>" : fileName_; }

// The type is tested before the number, so a track goes behind the data track whatever their
// numbers are. Among other tracks the lower number comes first, and equal numbers compare as 0.
int Node_CDTrack::Compare(const Node& other) const {
  if (other.GetType() == kNodeIsoTrack) return 1;  // the data track sorts first
  auto* t = dynamic_cast<const Node_CDTrack*>(&other);
  if (!t) return Node::Compare(other);
  if (trackNumber_ == t->trackNumber_) return 0;
  return trackNumber_ < t->trackNumber_ ? -1 : 1;
}

bool Node_CDTrack::IsFileValid() const { return prjfs::IsRegularFile(fileName_); }

int64_t Node_CDTrack::GetFileSize() const { return prjfs::FileSize(fileName_); }

// Copies the part all tracks share; each Clone calls it on a fresh object and then adds the fields
// of its own class.
void Node_CDTrack::CopyTrackFrom(const Node_CDTrack& other) {
  fileName_ = other.fileName_;
  trackNumber_ = other.trackNumber_;
  CopyFrom(other);
}

// --- VX_ExternImageTrack ---------------------------------------------------------

VX_ExternImageTrack::VX_ExternImageTrack() = default;

VX_ExternImageTrack::VX_ExternImageTrack(const std::string& imageFile) : Node_CDTrack(imageFile) {}

Node* VX_ExternImageTrack::Clone() const {
  auto* copy = new VX_ExternImageTrack();
  copy->CopyTrackFrom(*this);
  copy->blockSize_ = blockSize_;
  copy->mode_ = mode_;
  copy->form_ = form_;
  copy->trackType_ = trackType_;
  return copy;
}

// Keeps blockSize_ in step with the mode. Mode 2 also reads form_, so the form has to be set first
// or SetForm called afterwards; a mode other than 1 or 2 leaves the block size alone.
void VX_ExternImageTrack::SetMode(uint8_t mode) {
  mode_ = mode;
  if (mode == 1)
    blockSize_ = kBlockData;
  else if (mode == 2)
    blockSize_ = form_ == 1 ? kBlockData : form_ == 2 ? kBlockMode2Form2 : kBlockMode2;
}

// Outside mode 2 the form is only remembered and takes effect when SetMode(2) runs.
void VX_ExternImageTrack::SetForm(uint8_t form) {
  form_ = form;
  if (mode_ == 2) SetMode(2);
}

// Audio replaces the block size but keeps mode_ and form_, so a change back to data can work the
// size out again from them.
void VX_ExternImageTrack::SetTrackType(uint8_t type) {
  trackType_ = type;
  if (type == kTrackAudio)
    blockSize_ = kBlockAudio;
  else if (type == kTrackData)
    SetMode(mode_);
}

// Takes block size and mode from the image's description. If the image is missing or its time
// differs from the recorded one, only the name changes and the former settings stay.
void VX_ExternImageTrack::SetName(const std::string& path) {
  fileName_ = path.substr(0, kMaxFileName);
  ImageInfo info(path);
  if (!info.IsCurrent()) return;
  switch (info.blockSize) {
    case kBlockAudio:
      SetTrackType(kTrackAudio);
      break;
    case kBlockMode2Form2:
      SetTrackType(kTrackData);
      SetMode(2);
      SetForm(2);
      break;
    case kBlockMode2:
      // Mode 2 with the whole 2336-byte sector: the image holds 2336 bytes
      // a sector, whatever form the track had.
      SetTrackType(kTrackData);
      SetMode(2);
      // Must follow SetMode(2), which picks the size by form_: a form 1 left from an earlier image
      // would give kBlockData here.
      blockSize_ = kBlockMode2;
      break;
    case kBlockData:
      SetTrackType(kTrackData);
      if (info.mode == 2) {
        form_ = 1;  // 2048 bytes of mode 2 are form 1
        SetMode(2);
      } else {
        SetMode(1);
      }
      break;
    default:
      SetTrackType(kTrackData);
      SetMode(info.mode == 2 ? 2 : 1);
      break;
  }
}

int64_t VX_ExternImageTrack::GetSectorCount() const {
  if (blockSize_ <= 0) return 0;
  // An audio image that is a WAV file is its samples, as it is written.
  if (IsWaveAudio()) return AudioTrack(fileName_).GetSectorCount();
  int64_t size = GetFileSize();
  // Rounds up, so a partial last block counts whole: 5000 bytes in blocks of 2048 make 3 sectors.
  // ImageProblem reports such a file, with 904 bytes left over.
  return (size + blockSize_ - 1) / blockSize_;
}

// An empty string means no problem was found. The tests run from opening, through emptiness, to
// whole blocks, and the first that fails gives the text.
std::string VX_ExternImageTrack::ImageProblem() const {
  enum : int { kMsgCannotOpen = 3107 };
  const std::string named = "Die Imagedatei " + fileName_ + " ";
  KT_File file(fileName_, true);
  if (file.GetState() != KT_File::kOpen) {
    if (regular_file::IsSpecial(fileName_.c_str()))
      return named + "ist " + regular_file::NotRegularText(fileName_.c_str()) + ".";
    return KT_FormatMessage(kMsgCannotOpen, fileName_);
  }
  if (IsWaveAudio()) return std::string();  // its samples are checked as audio
  const int64_t size = GetFileSize();
  if (size <= 0) return named + "ist leer.";
  if (blockSize_ > 0 && size % blockSize_ != 0)
    return named + "ist " + std::to_string(size) + " Bytes groß: das sind keine ganzen Blöcke zu " +
           std::to_string(blockSize_) + " Bytes (der letzte hätte nur " + std::to_string(size % blockSize_) +
           " Bytes).";
  return std::string();
}

// Goes by the file's content, not its extension, and only for an audio track; a WAV file set as a
// data track is counted by its raw size.
bool VX_ExternImageTrack::IsWaveAudio() const {
  WaveLayout layout;
  return trackType_ == kTrackAudio && KT_WaveFile::ReadLayout(fileName_.c_str(), &layout);
}

void VX_ExternImageTrack::Print(std::ostream& out) const {
  out << "  " << GetName() << "\t" << GetSectorCount() << "\n";
}

// --- AudioTrack ----------------------------------------------------------------------

AudioTrack::AudioTrack() : title_("<Noname>") {}

// The title starts as the path as given; SetFile later replaces it with the name part.
AudioTrack::AudioTrack(const std::string& waveFile) : Node_CDTrack(waveFile), title_(waveFile) {}

Node* AudioTrack::Clone() const {
  auto* copy = new AudioTrack();
  copy->CopyTrackFrom(*this);
  copy->title_ = title_;
  return copy;
}

// The samples only, whatever chunks the file holds besides them; a last,
// partial sector counts whole, as it is written completed with silence.
int64_t AudioTrack::GetSectorCount() const { return CdAudioSectors(GetDataBytes()); }

int64_t AudioTrack::GetDataBytes() const {
  WaveLayout layout;
  if (!KT_WaveFile::ReadLayout(fileName_.c_str(), &layout)) return 0;
  // Counts the bytes really there, not those the header declares, so a cut file yields only what
  // it holds.
  return layout.dataPresent;
}

namespace {

// "4,01 s" for bytes of CD audio.
std::string Seconds(int64_t bytes) {
  char text[32];
  // CD audio runs at 44100 samples a second, two channels of two bytes, hence 176400 bytes: 707364
  // bytes give "4,01 s". The comma suits the German messages.
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(bytes) / 176400.0);
  std::string out = text;
  for (char& c : out)
    if (c == '.') c = ',';
  return out;
}

}  // namespace

std::string AudioTrack::WaveProblem() const {
  enum : int { kMsgWrongAudio = 1100 };
  if (fileName_.empty()) return KT_FormatMessage(kMsgWrongAudio, fileName_);
  if (KT_File(fileName_, true).GetState() != KT_File::kOpen) return KT_CannotOpenText(fileName_);
  WaveLayout layout;
  const bool found = KT_WaveFile::ReadLayout(fileName_.c_str(), &layout);
  if (!found || !layout.IsCdAudio()) return KT_FormatMessage(kMsgWrongAudio, fileName_);
  // Tested before the empty case, so a file cut short is described with both durations.
  if (layout.IsCut())
    return "Die Datei " + fileName_ + " ist unvollständig: ihr Kopf verspricht " + Seconds(layout.dataDeclared) +
           " Audio, sie enthält aber nur " + Seconds(layout.dataPresent) + ".";
  if (layout.dataPresent == 0) return "Die Datei " + fileName_ + " enthält keine Audiodaten.";
  return std::string();
}

// The new path has to be in fileName_ before IsValidWave can judge it; if it fails, the old path
// returns and the title is untouched. Nothing tells the caller which happened.
void AudioTrack::SetFile(const std::string& path) {
  std::string old = fileName_;
  fileName_ = path.substr(0, kMaxFileName);
  if (IsValidWave()) {
    KT_Filename f(fileName_);
    title_.Set(f.name);
  } else {
    fileName_ = old;
  }
}

void AudioTrack::Print(std::ostream& out) const {
  out << "  " << GetName() << "\t" << GetSectorCount() << "\n";
}

// --- ImageInfo -------------------------------------------------------------------------

std::string ImageInfo::SideFilePath(const std::string& imagePath) {
  // Only a dot behind the last slash starts an extension: "/x/cd.iso" gives "/x/cd.VXI", but
  // "/a.b/cd" gives "/a.b/cd.VXI".
  size_t slash = imagePath.find_last_of('/');
  size_t dot = imagePath.find_last_of('.');
  std::string base =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? imagePath.substr(0, dot)
                                                                                : imagePath;
  return base + ".VXI";
}

static bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  // The casts matter because tolower is undefined for negative char values, which UTF-8 names can
  // contain.
  for (size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

ImageInfo::ImageInfo(const std::string& imagePath) : imagePath_(imagePath) {
  std::string side = SideFilePath(imagePath);
  {
    KT_File f(side, true);
    if (f.IsOpen()) {
      // Read into locals first, so that a read failing halfway leaves no mixture of side file and
      // default values in the members.
      std::string p;
      KT_Time t;
      int32_t s = 0, b = 0;
      unsigned char m = 0;
      f >> p >> t >> s >> b >> m;
      if (!f.Failed()) {
        path = p;
        time = t;
        start = s;
        blockSize = b;
        mode = m;
        fromSideFile = true;
        return;
      }
      // A damaged side file counts as none.
    }
  }
  path = imagePath;
  // Taking the image's own time makes IsCurrent true for an existing image without a side file, so
  // SetName uses these defaults.
  time = prjfs::FileTime(imagePath);  // now when the image is missing
  start = 0;
  blockSize = EndsWithNoCase(imagePath, ".wav") ? kBlockAudio : kBlockData;
  mode = 1;
}

// Build this only once the image is complete: its time is recorded here, and a later write that
// changes it makes IsCurrent false.
ImageInfo::ImageInfo(const std::string& imagePath, int32_t startAddress, int32_t block, uint8_t sectorMode)
    : path(imagePath), start(startAddress), blockSize(block), mode(sectorMode), imagePath_(imagePath) {
  time = prjfs::FileTime(imagePath);
  std::string side = SideFilePath(imagePath);
  KT_File f(side, false);
  if (!f.IsOpen()) return;
  // The order must match the reading constructor: path, time, start, block size, mode.
  f << path << time << start << blockSize << mode;
  written = !f.Failed();
}

// Checks the path given to the constructor, not the one stored in the side file, so an image moved
// together with its side file can still match.
bool ImageInfo::IsCurrent() const {
  bool ok = false;
  KT_Time now = prjfs::FileTime(imagePath_, &ok);
  return ok && now == time;
}
