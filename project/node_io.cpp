// Project-file records of the nodes: each node writes its own fields after
// those of its base classes; the children's records nest inside the Node
// part. Little-endian through the KT_File stream operators.
#include <memory>

#include "lib/kt_file.h"
#include "project/autorun.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/prj_text.h"

namespace {

// Nesting of records while loading; a deeper file is refused rather than
// recursing without end.
constexpr int kMaxLoadDepth = 512;
// Counted per thread, so loads running on different threads do not use up each other's depth.
thread_local int g_loadDepth = 0;

// Lowers the count on each way out of Node::Load, the early returns for damaged children included.
struct DepthGuard {
  DepthGuard() { ++g_loadDepth; }
  ~DepthGuard() { --g_loadDepth; }
};

void ShowUnknownReference(int32_t type) {
  std::string text = prj::MessageText(prj::kMsgUnknownReference);
  // Only the first placeholder is replaced; a text without one is shown as it is.
  size_t at = text.find("%li");
  if (at != std::string::npos) text.replace(at, 3, std::to_string(type));
  prj::ShowErrorText(text);
}

// Bytes left in the file from the current position (-1 when unknown).
int64_t Remaining(KT_File& f) {
  int64_t pos = f.Tell();
  int64_t size = f.GetSize();
  // A size of zero or less counts as unknown, and Node::Load then skips its check of the child
  // count.
  if (pos < 0 || size <= 0) return -1;
  return size - pos;
}

}  // namespace

// By default no known record type may nest; classes that hold children override this.
bool Node::AcceptsLoadedChild(int32_t) const { return false; }

// Writes type, expanded flag and child count, then the children's whole records. Derived classes
// call this first, so their own fields follow the entire subtree in the file.
bool Node::Save(KT_File& f) {
  f << GetType() << static_cast<unsigned char>(expanded_ ? 1 : 0) << static_cast<int32_t>(children_.size());
  for (Node* child : children_)
    if (!child->Save(f)) return false;
  return !f.Failed();
}

bool Node::Load(KT_File& f) {
  int32_t type = 0, count = 0;
  unsigned char expanded = 0;
  f >> type >> expanded >> count;
  if (f.Failed()) return false;
  expanded_ = expanded != 0;
  // Each child record takes at least 9 bytes: a count beyond what the file
  // holds is damage, not a reason to allocate.
  int64_t left = Remaining(f);
  // With 500 bytes left, a count of 100 is refused because it needs at least 900. The product is
  // taken in 64 bits so that a huge count cannot overflow it.
  if (count < 0 || (left >= 0 && int64_t{count} * 9 > left)) {
    f.SetFailed();
    return false;
  }
  // The outermost record sees depth 0, so 512 nested records load and the 513th is refused, even
  // if it has no children.
  if (g_loadDepth >= kMaxLoadDepth) {
    f.SetFailed();
    return false;
  }
  DepthGuard guard;
  for (int32_t i = 0; i < count; ++i) {
    int32_t childType = 0;
    // The type is only peeked at: the position is restored because CreateFromFile and then
    // Node::Load read the same field again.
    int64_t pos = f.Tell();
    f >> childType;
    if (f.Failed() || !f.Seek(pos, 0)) return false;
    // A known type in the wrong place fails without a message. An unknown number passes this test
    // and goes on to CreateFromFile, which shows it to the user before failing.
    if (!AcceptsLoadedChild(childType) && (childType == kNodeIsoTrack || childType == kNodeFile ||
                                           childType == kNodeProject || childType == kNodeAudioTrack ||
                                           childType == kNodeImageTrack)) {
      f.SetFailed();
      return false;
    }
    Node* child = CreateFromFile(f);
    if (!child) return false;
    // Appending keeps the stored order. It must happen before the next record is checked, since
    // AcceptsLoadedChild may depend on the children already present. If a later child fails, the
    // earlier ones stay attached and are deleted with this node.
    AppendChild(child);
  }
  return true;
}

// Leaves the file at the start of the record, because the new node's Load reads the type itself.
Node* Node::CreateFromFile(KT_File& f) {
  int32_t type = 0;
  int64_t pos = f.Tell();
  f >> type;
  if (f.Failed() || !f.Seek(pos, 0)) return nullptr;
  std::unique_ptr<Node> node;
  switch (type) {
    case kNodeIsoTrack: node = std::make_unique<ISO_Track>(); break;
    case kNodeFile: node = std::make_unique<FileNode>(); break;
    case kNodeProject: node = std::make_unique<Node_CDProject>(); break;
    case kNodeAudioTrack: node = std::make_unique<AudioTrack>(); break;
    case kNodeImageTrack: node = std::make_unique<VX_ExternImageTrack>(); break;
    default:
      ShowUnknownReference(type);
      return nullptr;
  }
  // A node that fails partway is deleted here along with the children it had already loaded; the
  // caller gets either a complete node or null.
  if (!node->Load(f) || f.Failed()) return nullptr;
  return node.release();
}

// --- project and tracks --------------------------------------------------------------

bool Node_CDProject::AcceptsLoadedChild(int32_t type) const {
  return type == kNodeIsoTrack || type == kNodeAudioTrack || type == kNodeImageTrack;
}

bool Node_CDProject::Save(KT_File& f) {
  if (!Node::Save(f)) return false;
  f << name_ << flag_;
  return !f.Failed();
}

bool Node_CDProject::Load(KT_File& f) {
  bool ok = Node::Load(f);
  if (ok) {
    std::string name;
    unsigned char flag = 0;
    f >> name >> flag;
    ok = !f.Failed();
    if (ok) {
      name_ = prj::CutUtf8(name, kMaxName);
      flag_ = flag;
    }
  }
  // Runs after a failed load as well, since tracks read before the failure are already attached.
  RenumberTracks();
  return ok;
}

bool Node_CDTrack::Save(KT_File& f) {
  if (!Node::Save(f)) return false;
  f << fileName_;
  return !f.Failed();
}

// The field is read into a local and stored only once the read has succeeded, a pattern the track
// loaders below follow for their plain fields.
bool Node_CDTrack::Load(KT_File& f) {
  if (!Node::Load(f)) return false;
  std::string name;
  f >> name;
  if (f.Failed()) return false;
  fileName_ = name.substr(0, kMaxFileName);
  return true;
}

bool AudioTrack::Save(KT_File& f) {
  if (!Node_CDTrack::Save(f)) return false;
  f << title_.path;
  return !f.Failed();
}

bool AudioTrack::Load(KT_File& f) {
  if (!Node_CDTrack::Load(f)) return false;
  std::string title;
  f >> title;
  if (f.Failed()) return false;
  title_.Set(prj::CutUtf8(title, 255));
  return true;
}

bool VX_ExternImageTrack::Save(KT_File& f) {
  if (!Node_CDTrack::Save(f)) return false;
  f << blockSize_ << mode_ << form_ << trackType_;
  return !f.Failed();
}

bool VX_ExternImageTrack::Load(KT_File& f) {
  if (!Node_CDTrack::Load(f)) return false;
  int16_t block = 0;
  unsigned char mode = 0, form = 0, type = 0;
  // The fields carry no tags, so this order must match the one in Save.
  f >> block >> mode >> form >> type;
  if (f.Failed()) return false;
  blockSize_ = block;
  mode_ = mode;
  form_ = form;
  trackType_ = type;
  return true;
}

// --- data track -----------------------------------------------------------------------

bool Node_FileSystemTrack::AcceptsLoadedChild(int32_t type) const {
  // Accepts one entry only: once the first is appended, children_ is no longer empty and a second
  // file record makes the load fail.
  return type == kNodeFile && children_.empty();
}

bool Node_FileSystemTrack::Save(KT_File& f) {
  if (!Node_CDTrack::Save(f)) return false;
  if (!table_.Save(f)) return false;
  f << nameMode_ << changeTime_;
  return !f.Failed();
}

bool Node_FileSystemTrack::Load(KT_File& f) {
  if (!Node_CDTrack::Load(f)) return false;
  // Loaded straight into the member, so a failure further on leaves the table already replaced.
  if (!table_.Load(f)) return false;
  int16_t mode = 0;
  KT_Time change;
  f >> mode >> change;
  if (f.Failed()) return false;
  nameMode_ = mode;
  changeTime_ = change;
  return true;
}

// Shared by Save and Load, and the texts are stored without their ids. Reordering this list would
// put the texts of existing project files into the wrong fields.
static const ISO_Track::TextId kStoredTextOrder[] = {
    ISO_Track::kPublisher, ISO_Track::kDataPreparer, ISO_Track::kApplication, ISO_Track::kApplicationUse,
    ISO_Track::kVolume, ISO_Track::kSystem, ISO_Track::kSpare, ISO_Track::kVolumeSet,
    ISO_Track::kCopyrightFile, ISO_Track::kBibliographicFile, ISO_Track::kAbstractFile,
};

bool ISO_Track::Save(KT_File& f) {
  if (!Node_FileSystemTrack::Save(f)) return false;
  for (TextId id : kStoredTextOrder) f << texts_[id];
  f << nestingDepth_ << static_cast<unsigned char>(clearArchiveBits_) << static_cast<unsigned char>(archiveOnly_)
    << creationDate << modificationDate << expirationDate << effectiveDate << autorunProgram_ << autorunIcon_
    << sectorMode_ << imageStart_;
  if (f.Failed()) return false;
  // Cleared only after the whole record was written, so a failed save leaves the track marked as
  // modified.
  modified_ = false;
  return true;
}

bool ISO_Track::Load(KT_File& f) {
  if (!Node_FileSystemTrack::Load(f)) return false;
  // Collected by id first, so a read error further on leaves texts_ as it was; the length limit is
  // applied when they are copied over.
  std::string texts[kTextCount];
  for (TextId id : kStoredTextOrder) f >> texts[id];
  int16_t nesting = 0;
  unsigned char clear = 0, archiveOnly = 0, sector = 0;
  KT_Time c, m, x, e;
  std::string program, icon;
  int32_t start = -1;
  f >> nesting >> clear >> archiveOnly >> c >> m >> x >> e >> program >> icon >> sector >> start;
  if (f.Failed()) return false;
  for (int i = 0; i < kTextCount; ++i) texts_[i] = prj::CutUtf8(texts[i], kMaxText);
  nestingDepth_ = nesting;
  clearArchiveBits_ = clear != 0;
  archiveOnly_ = archiveOnly != 0;
  creationDate = c;
  modificationDate = m;
  expirationDate = x;
  effectiveDate = e;
  LoadAutorun(program, icon);
  // Values other than 2 become 1, so a stored 0 or 7 is read as 1.
  sectorMode_ = sector == 2 ? 2 : 1;
  imageStart_ = start;
  // Comes after all the assignments, so a track just loaded counts as unmodified.
  modified_ = false;
  return true;
}

// --- entries ----------------------------------------------------------------------------

bool FileNode::Save(KT_File& f) {
  // For a directory this writes all entries below it before its own sort mode and names.
  if (!Node::Save(f)) return false;
  f << sortMode_;
  if (!names_.Save(f)) return false;
  f << size_ << date_ << static_cast<unsigned char>(isDirectory_) << static_cast<unsigned char>(hidden_)
    << static_cast<unsigned char>(imported_) << static_cast<unsigned char>(subdirsScanned_)
    << static_cast<unsigned char>(filesScanned_) << extent_;
  return !f.Failed();
}

bool FileNode::Load(KT_File& f) {
  if (!Node::Load(f)) return false;
  int16_t sort = kSortName;
  f >> sort;
  if (f.Failed() || !names_.Load(f)) return false;
  uint32_t size = 0;
  KT_Time date;
  unsigned char dir = 0, hidden = 0, imported = 0, subdirs = 0, files = 0;
  int32_t extent = 0;
  f >> size >> date >> dir >> hidden >> imported >> subdirs >> files >> extent;
  if (f.Failed()) return false;
  sortMode_ = sort;
  size_ = size;
  date_ = date;
  isDirectory_ = dir != 0;
  // The children were appended before the directory flag was known, so the tree is reported as
  // changed again now that the flag is set.
  prj::TreeChanged();
  hidden_ = hidden != 0;
  imported_ = imported != 0;
  subdirsScanned_ = subdirs != 0;
  filesScanned_ = files != 0;
  extent_ = extent;
  // Can be checked only here, because the directory flag is stored after the child records. The
  // caller then discards this node together with those children.
  if (!isDirectory_ && !children_.empty()) return false;  // a file holds no entries
  return true;
}
