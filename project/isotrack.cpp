#include "project/isotrack.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <ostream>

#include "project/autorun.h"
#include "project/parallel_chunks.h"
#include "project/prefetch.h"
#include "project/prj_text.h"
#include "project/work_tick.h"

// --- Node_FileSystemTrack ---------------------------------------------------------

Node_FileSystemTrack::Node_FileSystemTrack() = default;

Node_FileSystemTrack::Node_FileSystemTrack(const std::string& fileName) : Node_CDTrack(fileName) {}

FileNode* Node_FileSystemTrack::GetRoot() const {
  return children_.empty() ? nullptr : AsFile(children_[0]);
}

bool Node_FileSystemTrack::Validate() {
  cancel_ = false;
  FileNode* root = GetRoot();
  return root && root->Validate();
}

bool Node_FileSystemTrack::IsFileValid() const {
  if (!Node_CDTrack::IsFileValid()) return false;
  bool ok = false;
  KT_Time t = prjfs::FileTime(fileName_, &ok);
  return ok && t == changeTime_;
}

bool Node_FileSystemTrack::AddChild(Node* node) {
  if (!CanAdd(node)) return false;
  return InsertSorted(node);
}

bool Node_FileSystemTrack::CanAdd(const Node* node) const {
  return node && children_.empty() && AsFile(node) != nullptr;
}

bool Node_FileSystemTrack::CheckSources() {
  cancel_ = false;
  FileNode* root = GetRoot();
  return root && root->CheckSources(&cancel_);
}

bool Node_FileSystemTrack::IsImageCurrent() const { return IsFileValid(); }

void Node_FileSystemTrack::MarkChanged() {
  // At least one second later than before, so that an image made within the
  // same second as the change no longer matches.
  KT_Time now;
  if (now.GetValue() <= changeTime_.GetValue() && changeTime_.GetValue() < INT32_MAX)
    now = KT_Time::FromValue(changeTime_.GetValue() + 1);
  changeTime_ = now;
}

void Node_FileSystemTrack::SetArchiveBits(bool flag) {
  if (FileNode* root = GetRoot()) root->SetArchiveBits(flag);
}

int Node_FileSystemTrack::FindComponent(const FileNode* parent, const std::string& name) const {
  return parent->FindChild(ISO_Filename::IsoNameOf(name));
}

FileNode* Node_FileSystemTrack::FindOrCreateDirectory(const std::string& pathIn) {
  if (pathIn.empty()) return nullptr;
  FileNode* root = GetRoot();
  if (!root) return nullptr;
  std::string path = pathIn;
  if (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.erase(0, 1);
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.empty()) return root;

  size_t sep = path.find_last_of("\\/");
  std::string dirPart = sep == std::string::npos ? std::string() : path.substr(0, sep);
  std::string component = sep == std::string::npos ? path : path.substr(sep + 1);
  if (size_t dot = component.find_last_of('.'); dot != std::string::npos) component.resize(dot);

  FileNode* parent = dirPart.empty() ? root : FindOrCreateDirectory(dirPart);
  if (!parent) return nullptr;
  int found = FindComponent(parent, component);
  if (found >= 0) return AsFile(parent->GetChild(found));

  auto* entry = new FileNode();
  entry->SetName(component);
  if (!parent->AddChildChecked(entry, true)) {
    // Refused (an entry of that name exists): nothing dangling is handed out.
    delete entry;
    return nullptr;
  }
  return entry;
}

void Node_FileSystemTrack::CopyFileSystemFrom(const Node_FileSystemTrack& other) {
  fileName_ = other.fileName_;
  trackNumber_ = other.trackNumber_;
  table_ = other.table_;
  nameMode_ = other.nameMode_;
  CopyFrom(other);
}

// --- ISO_Track -------------------------------------------------------------------------

ISO_Track::ISO_Track() { InitDefaults(); }

ISO_Track::ISO_Track(const std::string& fileName) : Node_FileSystemTrack(fileName) { InitDefaults(); }

ISO_Track::~ISO_Track() {
  // The temporary entry lives in the root, which the base destructor deletes.
  tempAutorun_ = nullptr;
}

void ISO_Track::InitDefaults() {
  nameMode_ = kNameJoliet;
  sectorMode_ = 1;
  nestingDepth_ = 8;
  imageStart_ = -1;
  creationDate = KT_Time();
  modificationDate = creationDate;
  effectiveDate = creationDate;
  expirationDate = KT_Time(2030, 12, 31, 23, 59, 59);
}

Node* ISO_Track::Clone() const {
  auto* copy = new ISO_Track();
  copy->CopyFileSystemFrom(*this);
  for (int i = 0; i < kTextCount; ++i) copy->texts_[i] = texts_[i];
  copy->autorunProgram_ = autorunProgram_;
  copy->autorunIcon_ = autorunIcon_;
  copy->sectorMode_ = sectorMode_;
  copy->nestingDepth_ = nestingDepth_;
  copy->clearArchiveBits_ = clearArchiveBits_;
  copy->archiveOnly_ = archiveOnly_;
  copy->creationDate = creationDate;
  copy->modificationDate = modificationDate;
  copy->expirationDate = expirationDate;
  copy->effectiveDate = effectiveDate;
  copy->origin_ = origin_;
  return copy;
}

namespace {
void ImportedIn(const FileNode& directory, std::vector<std::pair<int32_t, int64_t>>& out) {
  for (const Node* child : directory.GetChildren()) {
    const auto* f = dynamic_cast<const FileNode*>(child);
    if (!f) continue;
    if (f->IsDirectory())
      ImportedIn(*f, out);
    else if (f->IsImported())
      out.emplace_back(f->GetExtent(), isosize::Sectors(f->GetSize()));
  }
}
}  // namespace

std::vector<std::pair<int32_t, int64_t>> ISO_Track::ImportedExtents() const {
  std::vector<std::pair<int32_t, int64_t>> out;
  if (const FileNode* root = GetRoot()) ImportedIn(*root, out);
  return out;
}

void ISO_Track::Print(std::ostream& out) const {
  out << GetName() << "\t" << GetText(kVolume) << "\n";
  if (FileNode* root = GetRoot()) root->Print(out);
}

void ISO_Track::MarkChanged() { Node_FileSystemTrack::MarkChanged(); }

void ISO_Track::SetNameMode(int16_t mode) {
  if (mode == nameMode_) return;
  nameMode_ = mode;
  if (FileNode* root = GetRoot()) ApplyNames(root);
}

void ISO_Track::ConvertName(ISO_Filename& names, bool isDirectory) {
  std::string old(names.GetIsoName());
  names.ApplyNameRule(nameMode_, isDirectory, table_);
  if (names.GetIsoName() != old) MarkChanged();
}

void ISO_Track::SortBySize() {
  if (FileNode* root = GetRoot()) root->SortTree(kSortSize);
}

void ISO_Track::SetSectorMode(uint8_t mode) {
  if (mode != 1 && mode != 2) return;
  if (mode == sectorMode_) return;
  sectorMode_ = mode;
  InvalidateImage();
}

void ISO_Track::InvalidateImage() {
  fileName_.clear();
  imageStart_ = -1;
  modified_ = true;
}

void ISO_Track::SetText(TextId id, const std::string& text) {
  texts_[id] = prj::CutUtf8(text, kMaxText);
  MarkChanged();
}

void ISO_Track::SetNestingDepth(int16_t depth) {
  if (depth == nestingDepth_) return;
  nestingDepth_ = depth;
  MarkChanged();
}

void ISO_Track::SetClearArchiveBits(bool flag) {
  if (flag == clearArchiveBits_) return;
  clearArchiveBits_ = flag;
  MarkChanged();
}

void ISO_Track::SetArchiveOnly(bool flag) {
  if (flag == archiveOnly_) return;
  archiveOnly_ = flag;
  MarkChanged();
}

bool ISO_Track::ConfirmReplaceUserAutorun() {
  FileNode* root = GetRoot();
  if (!root) return true;
  int found = root->FindChild("AUTORUN.INF");
  if (found < 0) return true;
  if (!prj::AskYesNo(prj::kMsgAutorunExists)) return false;
  Node* user = root->GetChild(found);
  root->RemoveChild(user);
  delete user;
  return true;
}

void ISO_Track::SetAutorunProgram(const std::string& path) {
  MarkChanged();
  // Clearing the entry never offers to delete the user's own file.
  if (!path.empty() && !ConfirmReplaceUserAutorun()) return;
  autorunProgram_ = prj::CutUtf8(path, kMaxAutorun);
  texts_[kApplication] = prj::CutUtf8(path, kMaxText);
}

void ISO_Track::SetAutorunIcon(const std::string& path) {
  InvalidateImage();
  if (!path.empty() && !ConfirmReplaceUserAutorun()) return;
  autorunIcon_ = prj::CutUtf8(path, kMaxAutorun);
}

int ISO_Track::FindComponent(const FileNode* parent, const std::string& name) const {
  std::vector<uint16_t> units = ISO_Filename::JolietNameOf(name);
  return parent->FindJolietChild(units.data(), units.size());
}

// --- image layout -------------------------------------------------------------------------
//
// The layout is computed over a light description of the tree: every
// directory in preorder with its entries in the order of the directory
// records (sort mode 16). LayoutImage builds it from the real tree after
// applying the names; GetSectorCount builds it from the names the entries
// would get, without touching the tree. Both then run the same arithmetic,
// so the count always equals the laid-out image.

namespace {

// One directory of the plan. Its entries are not kept: only what the
// layout needs of them (the sizes of its records, its own directories in
// record order, and the sectors of the files' data, summed in the plan).
struct LDir {
  FileNode* node = nullptr;
  std::vector<int> subdirs;  // indices of its directories, in record order
  int parentIndex = -1;
  int64_t dirSize = 0;
  int64_t jolietDirSize = 0;
  size_t isoLength = 0;
  size_t jolietLength = 0;
  int32_t extent = 0;
  int32_t jolietExtent = 0;
};

struct LPlan {
  std::vector<LDir> dirs;   // preorder; dirs[0] is the root
  int64_t fileSectors = 0;  // the data of every file that is not on the disc already
  int64_t entries = 0;      // the entries of its directories
  bool tooMany = false;
};

// The records of one directory's extents, added in record order.
struct RecordSizes {
  int64_t used = 68;
  int64_t jolietUsed = 68;
  void Add(size_t isoLength, size_t jolietLength) {
    used = isosize::AddRecord(used, isosize::DirRecord(isoLength));
    jolietUsed = isosize::AddRecord(jolietUsed, isosize::JolietDirRecord(jolietLength));
  }
  void Finish(LDir& d) const {
    d.dirSize = isosize::RoundSector(used);
    d.jolietDirSize = isosize::RoundSector(jolietUsed);
  }
};

// An entry without a Joliet name gets its ISO name there when the names
// are applied.
size_t JolietLengthOf(const FileNode* f, size_t isoLength) {
  size_t jl = static_cast<size_t>(f->Names().GetJolietLength());
  return jl == 0 ? std::min(isoLength, ISO_Filename::kMaxJoliet) : jl;
}

// Appends a directory to the plan: its index, or -1 (and tooMany) when the
// plan already holds the most directories an image may have.
int AddPlanDir(LPlan& plan, FileNode* dir, int parentIndex) {
  if (static_cast<int>(plan.dirs.size()) >= ISO_Track::kMaxDirectories) {
    plan.tooMany = true;
    return -1;
  }
  int index = static_cast<int>(plan.dirs.size());
  plan.dirs.emplace_back();
  plan.dirs[index].node = dir;
  plan.dirs[index].parentIndex = parentIndex;
  return index;
}

// A file's data in the plan: none when it is on the disc already.
void AddFileData(LPlan& plan, const FileNode* f) {
  if (!f->IsImported()) plan.fileSectors += isosize::Sectors(f->GetSize());
}

// From the real tree, names and order as they are.
int BuildReal(LPlan& plan, FileNode* dir, int parentIndex) {
  int index = AddPlanDir(plan, dir, parentIndex);
  if (index < 0) return -1;
  plan.dirs[index].isoLength = dir->Names().GetIsoName().size();
  plan.dirs[index].jolietLength = static_cast<size_t>(dir->Names().GetJolietLength());
  RecordSizes records;
  for (Node* child : dir->GetChildren()) {
    auto* f = AsFile(child);
    if (!f) continue;
    const size_t isoLength = f->Names().GetIsoName().size();
    records.Add(isoLength, JolietLengthOf(f, isoLength));
    if (f->IsDirectory()) {
      const int sub = BuildReal(plan, f, index);
      if (plan.tooMany) return -1;
      plan.dirs[index].subdirs.push_back(sub);
    } else {
      AddFileData(plan, f);
    }
  }
  records.Finish(plan.dirs[index]);
  return index;
}

bool IsAutorunName(std::string_view iso8) { return prj::CompareNoCase(iso8, "AUTORUN.INF") == 0; }

bool IsAutorunJoliet(const ISO_Filename& n) {
  static const uint16_t kUnits[] = {'A', 'U', 'T', 'O', 'R', 'U', 'N', '.', 'I', 'N', 'F'};
  if (n.GetJolietLength() != 11) return false;
  for (int i = 0; i < 11; ++i)
    if (prj::FoldUnit(n.GetJolietName()[i]) != kUnits[i]) return false;
  return true;
}

// A fingerprint of everything a directory's names and layout are made from:
// its entries in their order, and of each what its name rule reads (the
// Joliet units in name mode 5, else the ISO name), its Joliet length, the
// first character of its source (the name of last resort), whether it is a
// directory, its size and whether its data is on a disc already; and, for
// the root, whether an AUTORUN.INF entry is planned.
class Fingerprint {
 public:
  Fingerprint() = default;
  explicit Fingerprint(uint64_t state) : h_(state) {}
  void Add(uint64_t v) {
    h_ = (h_ ^ v) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 31;
  }
  void AddBytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    Add(n);
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      Add(w);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    if (n) Add(tail);
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = 0x84222325CBF29CE4ull;
};

// An entry's part of its directory's fingerprint: what it is (its place
// in the tree, its kind, size and lengths), then the name its rule reads.
uint64_t EntryPrintHead(const FileNode* f) {
  const ISO_Filename& n = f->Names();
  Fingerprint fp;
  fp.Add(reinterpret_cast<uintptr_t>(f));
  fp.Add(uint64_t{f->IsDirectory()} | uint64_t{f->IsImported()} << 1 |
         static_cast<uint64_t>(static_cast<uint16_t>(n.GetJolietLength())) << 2 |
         uint64_t{static_cast<unsigned char>(n.GetSourceFront())} << 20 | uint64_t{f->GetSize()} << 28);
  return fp.Value();
}

uint64_t EntryPrint(uint64_t head, const void* name, size_t bytes) {
  Fingerprint fp(head);
  fp.AddBytes(name, bytes);
  return fp.Value();
}

uint64_t EntryPrintOf(const FileNode* f, int mode) {
  const ISO_Filename& n = f->Names();
  if (mode == kNameJoliet)
    return EntryPrint(EntryPrintHead(f), n.GetJolietName(), sizeof(uint16_t) * static_cast<size_t>(n.GetJolietLength()));
  return EntryPrint(EntryPrintHead(f), n.GetIsoName().data(), n.GetIsoName().size());
}

uint64_t DirectoryFingerprint(const FileNode* dir, int mode, int64_t autorunSize) {
  Fingerprint fp;
  fp.Add(static_cast<uint64_t>(autorunSize + 2));
  const std::vector<Node*>& children = dir->GetChildren();
  auto printAt = [&children, mode](size_t i, uint64_t* print) {
    prj::FetchAhead(children, i);
    if (mode != kNameJoliet && i + prj::kFetchAhead / 2 < children.size())
      if (const FileNode* ahead = children[i + prj::kFetchAhead / 2]->AsFileNode())
        prj::Prefetch(ahead->Names().IsoNameBlock());
    const FileNode* f = children[i]->AsFileNode();
    if (f) *print = EntryPrintOf(f, mode);
    return f != nullptr;
  };
  const size_t chunks = prj::ChunksFor(children.size());
  if (chunks == 1) {
    for (size_t i = 0; i < children.size(); ++i) {
      prj::WorkTick();
      if (uint64_t print; printAt(i, &print)) fp.Add(print);
    }
    return fp.Value();
  }
  // (Shared among threads: each entry's part made apart, then taken in order.)
  std::vector<uint64_t> prints(children.size());
  std::vector<char> isFile(children.size());
  prj::ForChunks(children.size(), chunks, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) isFile[i] = printAt(i, &prints[i]);
  });
  for (size_t i = 0; i < children.size(); ++i)
    if (isFile[i]) fp.Add(prints[i]);
  return fp.Value();
}

}  // namespace

// What the layout needs of a directory's entry besides its name.
// (A folder of a million files holds four bytes of it for each while its
// names are made; the sectors of the files' data are summed apart.)
struct IsoEntryFacts {
  uint16_t jolietLength = 0;  // 0: its ISO name goes there
  bool isDirectory = false;
  bool autorunJoliet = false;  // its Joliet name is AUTORUN.INF
};

namespace {

// The sectors of an entry's data: a file's that is not on a disc already.
int64_t DataSectorsOf(const FileNode* f) {
  return f->IsDirectory() || f->IsImported() ? 0 : isosize::Sectors(f->GetSize());
}

IsoEntryFacts FactsOf(const FileNode* f) {
  IsoEntryFacts e;
  e.isDirectory = f->IsDirectory();
  e.jolietLength = static_cast<uint16_t>(f->Names().GetJolietLength());
  e.autorunJoliet = IsAutorunJoliet(f->Names());
  return e;
}

// Lays out what the count keeps of one directory from the unique names of
// its entries (out.names) and their facts, both in the order of the
// entries: in the order of the directory records (the names bytewise, a
// planned AUTORUN.INF after the entries it equals), the sizes of its
// extents, its subdirectories and its files' data. autorunSize >= 0 plans
// the AUTORUN.INF entry (root only).
// nodeAt(i): the entry itself, asked for its directories.
template <class NodeAt>
void LayDirectory(const std::vector<IsoEntryFacts>& facts, NodeAt nodeAt, int64_t fileSectors, int mode,
                  int64_t autorunSize, IsoNameCache::Directory& out) {
  const IsoNameCache::NameList& names = out.names;
  bool autorunCollides = false;
  if (autorunSize >= 0)
    for (size_t i = 0; i < facts.size() && !autorunCollides; ++i)
      autorunCollides = IsAutorunName(names[i]) || (mode == kNameJoliet && facts[i].autorunJoliet);
  const bool planAutorun = autorunSize >= 0 && !autorunCollides;
  static constexpr std::string_view kAutorun = "AUTORUN.INF";
  const size_t autorunIndex = facts.size();
  auto nameOf = [&](size_t i) { return i == autorunIndex ? kAutorun : names[i]; };
  // (The first eight bytes as one number decide most comparisons.)
  struct Keyed {
    uint64_t key;
    uint32_t index;
  };
  std::vector<Keyed> order(facts.size() + (planAutorun ? 1 : 0));
  const size_t chunks = prj::ChunksFor(order.size());
  prj::ForChunks(order.size(), chunks, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const std::string_view name = nameOf(i);
      uint64_t key = 0;
      for (size_t k = 0; k < 8; ++k) key = key << 8 | (k < name.size() ? static_cast<unsigned char>(name[k]) : 0u);
      order[i] = {key, static_cast<uint32_t>(i)};
    }
  });
  auto before = [&](const Keyed& x, const Keyed& y) {
    if (x.key != y.key) return x.key < y.key;
    if (const int c = prj::CompareBytes(nameOf(x.index), nameOf(y.index)); c != 0) return c < 0;
    return x.index < y.index;
  };
  RecordSizes records;
  out.subdirs.clear();
  out.fileSectors = fileSectors;
  auto record = [&](uint32_t i) {
    if (i == autorunIndex) {
      records.Add(11, 11);
      out.fileSectors += isosize::Sectors(autorunSize);
      return;
    }
    const IsoEntryFacts& f = facts[i];
    const size_t isoLength = names[i].size();
    const size_t jolietLength = f.jolietLength == 0 ? std::min(isoLength, ISO_Filename::kMaxJoliet) : f.jolietLength;
    records.Add(isoLength, jolietLength);
    if (f.isDirectory)
      out.subdirs.push_back({nodeAt(i), static_cast<uint32_t>(isoLength), static_cast<uint32_t>(jolietLength)});
  };
  // (After an edit the records are mostly a few runs in order: they are
  // taken merged.)
  std::vector<uint32_t> merged(chunks > 1 ? order.size() : 0);
  if (chunks > 1 && prj::MergeFewRuns(
                        order, before, [&merged](size_t place, const Keyed& k) { merged[place] = k.index; }, chunks)) {
    prj::WorkTickNow();
    for (const uint32_t i : merged) record(i);
  } else {
    if (!std::is_sorted(order.begin(), order.end(), before)) prj::SortTicking(order, before, chunks);
    for (const Keyed& k : order) record(k.index);
  }
  out.subdirs.shrink_to_fit();
  LDir sizes;
  records.Finish(sizes);
  out.dirSize = sizes.dirSize;
  out.jolietDirSize = sizes.jolietDirSize;
}

// Makes what the count keeps of one directory: the unique names its
// entries get when the names are applied, and what the layout needs of it
// (LayDirectory). namesApplied: the entries carry their unique names
// already (the last layout put them there and nothing changed since): they
// are taken as they are.
void MakeDirectory(const FileNode* dir, int mode, const CharacterConversionTable& table, int64_t autorunSize,
                   bool namesApplied, IsoNameCache::Directory& out) {
  const size_t count = dir->GetChildren().size();
  out.names = IsoNameCache::NameList();
  if (namesApplied) {
    out.names.Reserve(count, count * 12);
    for (const Node* child : dir->GetChildren())
      if (const FileNode* f = child->AsFileNode()) out.names.Add(f->Names().GetIsoName());
  } else {
    // (One block for all names: a folder of a million files holds no string
    // of its own for each.)
    isoname::UniqueNames items;
    items.names.Reserve(count, count * 12);
    items.isDirectory.reserve(count);
    const std::vector<Node*>& children = dir->GetChildren();
    const size_t chunks = prj::ChunksFor(count);
    prj::FillInChunks(items, count, chunks, [&](size_t, size_t begin, size_t end, isoname::UniqueNames& out) {
      if (chunks > 1) {
        out.names.Reserve(end - begin, (end - begin) * 12);
        out.isDirectory.reserve(end - begin);
      }
      std::string name;
      for (size_t c = begin; c < end; ++c) {
        prj::FetchAhead(children, c);
        if (mode != kNameJoliet && c + prj::kFetchAhead / 2 < end)
          if (const FileNode* ahead = children[c + prj::kFetchAhead / 2]->AsFileNode())
            prj::Prefetch(ahead->Names().IsoNameBlock());
        const FileNode* f = children[c]->AsFileNode();
        if (!f) continue;
        if (chunks == 1) prj::WorkTick();
        f->Names().RuleNameInto(mode, f->IsDirectory(), table, name);
        if (name.empty()) name = isoname::EmptyNameFallback(f->Names().GetSourcePath(), table);
        out.Add(name, f->IsDirectory());
      }
    });
    prj::WorkTickNow();
    isoname::MakeUnique(items, mode);
    prj::WorkTickNow();
    out.names = std::move(items).Result();
  }
  // (Read once the names are made: a folder of a million entries holds its
  // facts only beside the names, not beside the pass's tables too.)
  struct Facts {
    std::vector<IsoEntryFacts> facts;
    int64_t fileSectors = 0;
    void Append(const Facts& o) {
      facts.insert(facts.end(), o.facts.begin(), o.facts.end());
      fileSectors += o.fileSectors;
    }
  } read;
  read.facts.reserve(out.names.size());
  {
    const std::vector<Node*>& children = dir->GetChildren();
    const size_t chunks = prj::ChunksFor(children.size());
    prj::FillInChunks(read, children.size(), chunks, [&children](size_t, size_t begin, size_t end, Facts& part) {
      for (size_t c = begin; c < end; ++c) {
        prj::FetchAhead(children, c);
        const FileNode* f = children[c]->AsFileNode();
        if (!f) continue;
        part.facts.push_back(FactsOf(f));
        part.fileSectors += DataSectorsOf(f);
      }
    });
  }
  const std::vector<IsoEntryFacts>& facts = read.facts;
  const int64_t fileSectors = read.fileSectors;
  // (The entries that are not file entries hold no facts.)
  const std::vector<Node*>& children = dir->GetChildren();
  if (facts.size() == children.size()) {
    LayDirectory(facts, [&children](size_t i) { return children[i]->AsFileNode(); }, fileSectors, mode, autorunSize,
                 out);
    return;
  }
  std::vector<FileNode*> files;
  for (Node* child : children)
    if (FileNode* f = child->AsFileNode()) files.push_back(f);
  LayDirectory(facts, [&files](size_t i) { return files[i]; }, fileSectors, mode, autorunSize, out);
}

// The plan from the names the entries would get, in the order of the
// records: each directory from what the cache keeps of it while its
// fingerprint holds, else made anew and kept.
// With the names applied on the entries, the plan is made from those, and
// nothing is kept (what is kept was made from the entries before).
int BuildPlanned(LPlan& plan, FileNode* dir, int parentIndex, int mode, const CharacterConversionTable& table,
                 int64_t autorunSize, IsoNameCache& cache) {
  int index = AddPlanDir(plan, dir, parentIndex);
  if (index < 0) return -1;
  IsoNameCache::Directory fromEntries;
  IsoNameCache::Directory* use = &fromEntries;
  if (cache.applied) {
    MakeDirectory(dir, mode, table, autorunSize, true, fromEntries);
  } else {
    // (A reference into the cache stays valid while other directories are added.)
    IsoNameCache::Directory& kept = cache.directories[dir];
    // What the names were just applied from needs no fingerprint while no
    // tree changed since.
    const bool asMade = kept.seen != 0 && kept.madeAt != 0 && kept.madeAt == prj::TreeGeneration() &&
                        kept.autorunSize == autorunSize;
    if (!asMade) {
      // (A directory counted before is counted again after an edit: its work
      // is shared among threads. One counted for the first time, as a folder
      // just read in, keeps to one thread and its lists.)
      std::optional<prj::ShareWork> share;
      if (kept.seen != 0) share.emplace();
      const uint64_t fingerprint = DirectoryFingerprint(dir, mode, autorunSize);
      if (kept.seen == 0 || kept.fingerprint != fingerprint) {
        MakeDirectory(dir, mode, table, autorunSize, false, kept);
        kept.fingerprint = fingerprint;
      }
      kept.madeAt = 0;
    }
    kept.seen = cache.counts;
    use = &kept;
  }
  const IsoNameCache::Directory& kept = *use;
  plan.entries += static_cast<int64_t>(kept.names.size());
  plan.dirs[static_cast<size_t>(index)].dirSize = kept.dirSize;
  plan.dirs[static_cast<size_t>(index)].jolietDirSize = kept.jolietDirSize;
  plan.fileSectors += kept.fileSectors;
  for (const IsoNameCache::Subdirectory& s : kept.subdirs) {
    const int sub = BuildPlanned(plan, s.node, index, mode, table, -1, cache);
    if (plan.tooMany) return -1;
    plan.dirs[static_cast<size_t>(sub)].isoLength = s.isoLength;
    plan.dirs[static_cast<size_t>(sub)].jolietLength = s.jolietLength;
    plan.dirs[static_cast<size_t>(index)].subdirs.push_back(sub);
  }
  return index;
}

// Gives every file entry below dir the sector its data starts at, in
// preorder (an entry, then each of its children in order), from next on.
void AssignFileExtents(FileNode* dir, int64_t& next) {
  for (Node* child : dir->GetChildren()) {
    auto* f = AsFile(child);
    if (!f) continue;
    if (f->IsDirectory()) {
      AssignFileExtents(f, next);
    } else if (!f->IsImported()) {  // (else its data stays where it is on the disc)
      f->SetExtent(static_cast<int32_t>(next));
      next += isosize::Sectors(f->GetSize());
    }
  }
}

// The arithmetic of the layout. Assigns addresses in the plan and, when
// assign is set, in the entries of the tree the plan was built from. False
// when the image would not fit 32-bit sector addresses.
bool RunLayout(LPlan& plan, bool joliet, int32_t start, IsoLayoutInfo& info, bool assign,
               std::vector<FileNode*>* bfsOut) {
  info = IsoLayoutInfo();
  info.start = start;
  info.joliet = joliet;

  // Breadth-first directory list: path-table sizes and numbers.
  std::vector<int> bfs;
  bfs.reserve(plan.dirs.size());
  if (!plan.dirs.empty()) bfs.push_back(0);
  for (size_t i = 0; i < bfs.size(); ++i)
    for (int sub : plan.dirs[static_cast<size_t>(bfs[i])].subdirs) bfs.push_back(sub);
  int64_t pt = 0, jpt = 0;
  for (int d : bfs) {
    const LDir& dir = plan.dirs[static_cast<size_t>(d)];
    pt += d == 0 ? 10 : isosize::PathRecord(dir.isoLength);
    jpt += d == 0 ? 10 : isosize::JolietPathRecord(dir.jolietLength);
  }
  info.pathTableBytes = pt;
  info.jolietPathTableBytes = joliet ? jpt : 0;

  int64_t next = int64_t{start} + 16 + 3 + (joliet ? 1 : 0) + 1;
  const int64_t p = isosize::Sectors(pt);
  const int64_t j = joliet ? isosize::Sectors(jpt) : 0;
  info.pathTableLocation = static_cast<int32_t>(next);
  info.pathTableMLocation = static_cast<int32_t>(next + p);
  next += 2 * p;
  info.jolietPathTableLocation = static_cast<int32_t>(next);
  info.jolietPathTableMLocation = static_cast<int32_t>(next + j);
  next += 2 * j;

  info.firstDirectorySector = static_cast<int32_t>(next);
  for (LDir& d : plan.dirs) {
    d.extent = static_cast<int32_t>(next);
    next += isosize::Sectors(d.dirSize);
    if (next > INT32_MAX) return false;
  }
  info.firstJolietDirectorySector = static_cast<int32_t>(next);
  if (joliet)
    for (LDir& d : plan.dirs) {
      d.jolietExtent = static_cast<int32_t>(next);
      next += isosize::Sectors(d.jolietDirSize);
      if (next > INT32_MAX) return false;
    }
  info.firstFileSector = static_cast<int32_t>(next);

  next += plan.fileSectors;
  if (next > INT32_MAX) return false;
  info.end = static_cast<int32_t>(next);
  info.volumeSpaceSectors = static_cast<int32_t>(next - start);

  if (assign) {
    if (!plan.dirs.empty()) {
      int64_t file = info.firstFileSector;
      AssignFileExtents(plan.dirs[0].node, file);
    }
    for (LDir& d : plan.dirs) {
      d.node->SetExtent(d.extent);
      d.node->SetJolietExtent(joliet ? d.jolietExtent : 0);
    }
    if (bfsOut) {
      bfsOut->clear();
      bfsOut->reserve(bfs.size());
      for (size_t i = 0; i < bfs.size(); ++i) {
        FileNode* n = plan.dirs[static_cast<size_t>(bfs[i])].node;
        n->SetDirectoryNumber(static_cast<int16_t>(i + 1));
        bfsOut->push_back(n);
      }
    }
  }
  return true;
}

}  // namespace

bool ISO_Track::IsCountKept() const {
  const int64_t autorunSize = HasAutorun() ? static_cast<int64_t>(Node_Autorun::ComposeText(this).size()) : -1;
  return GetRoot() && NamesCurrent() && nameCache_.autorunSize == autorunSize;
}

int64_t ISO_Track::GetSectorCount() const {
  FileNode* root = GetRoot();
  if (!root) return 0;
  const int64_t autorunSize = HasAutorun() ? static_cast<int64_t>(Node_Autorun::ComposeText(this).size()) : -1;
  if (NamesCurrent() && nameCache_.autorunSize == autorunSize) return nameCache_.sectors;
  // A change since the names were put on the entries: they are made again.
  if (!NamesCurrent()) nameCache_.applied = false;
  if (nameCache_.mode != nameMode_ || !(nameCache_.table == table_) || nameCache_.root != root) {
    nameCache_ = IsoNameCache();
    nameCache_.mode = nameMode_;
    nameCache_.table = table_;
    nameCache_.root = root;
  }
  ++nameCache_.counts;
  LPlan plan;
  plan.dirs.reserve(64);
  BuildPlanned(plan, root, -1, nameMode_, table_, autorunSize, nameCache_);
  // What no longer belongs to the tree goes.
  if (!plan.tooMany && !nameCache_.applied)
    for (auto it = nameCache_.directories.begin(); it != nameCache_.directories.end();)
      it = it->second.seen == nameCache_.counts ? std::next(it) : nameCache_.directories.erase(it);
  // Counting changes no tree: what it made or found is current now.
  nameCache_.generation = prj::TreeGeneration();
  nameCache_.autorunSize = autorunSize;
  nameCache_.complete = !plan.tooMany;
  nameCache_.entries = plan.entries;
  nameCache_.sectors = 0;
  IsoLayoutInfo info;
  if (!plan.tooMany && RunLayout(plan, nameMode_ == kNameJoliet, 0, info, false, nullptr))
    nameCache_.sectors = std::max<int64_t>(info.end, kMinImageSectors);
  return nameCache_.sectors;
}

bool ISO_Track::LayoutImage(int32_t start) {
  RemoveTemporaryAutorun();
  directoryList_.clear();
  layout_ = IsoLayoutInfo();
  FileNode* root = GetRoot();
  if (!root || start < 0) return false;

  // Names made once: those the count keeps (made for what changed since) are
  // put on the entries.
  (void)GetSectorCount();
  if (!nameCache_.applied) {
    if (nameCache_.complete)
      ApplyCachedNames(root);
    else
      FileNode::MakeNamesUnique(root, nameMode_, table_);
  }
  root->SortTree(kSortIso);
  // The entries carry the names the count was made with: it still holds.
  nameCache_.applied = true;
  nameCache_.generation = prj::TreeGeneration();

  if (HasAutorun()) {
    bool collides = false;
    for (Node* child : root->GetChildren()) {
      auto* f = AsFile(child);
      if (!f) continue;
      if (nameMode_ == kNameJoliet && IsAutorunJoliet(f->Names())) {
        prj::ShowError(prj::kMsgNameExists, "AUTORUN.INF");
        collides = true;
        break;
      }
      if (IsAutorunName(f->Names().GetIsoName())) {
        collides = true;  // the user's own file is written instead
        break;
      }
    }
    if (!collides) {
      auto* entry = new Node_Autorun();
      entry->SetSortMode(kSortIso);
      if (root->AddChild(entry)) {
        tempAutorun_ = entry;
        entry->GetFileSize();  // writes the file with the track's entries
        generationWithAutorun_ = prj::TreeGeneration();
      } else {
        delete entry;
      }
    }
  }

  LPlan plan;
  BuildReal(plan, root, -1);
  IsoLayoutInfo info;
  if (plan.tooMany || !RunLayout(plan, nameMode_ == kNameJoliet, start, info, true, &directoryList_)) {
    RemoveTemporaryAutorun();
    directoryList_.clear();
    return false;
  }
  layout_ = info;
  return true;
}

void ISO_Track::RemoveTemporaryAutorun() {
  if (!tempAutorun_) return;
  // Nothing changed since the entry went in: without it the tree is again
  // the one the names were made for.
  const bool unchanged = nameCache_.generation != 0 && prj::TreeGeneration() == generationWithAutorun_;
  if (FileNode* root = GetRoot()) root->Node::RemoveChild(tempAutorun_);
  delete tempAutorun_;
  tempAutorun_ = nullptr;
  if (unchanged) nameCache_.generation = prj::TreeGeneration();
}

void ISO_Track::SortByNameAfterImage() {
  FileNode* root = GetRoot();
  if (!root) return;
  const bool current = NamesCurrent();
  root->SortTree(kSortName);
  if (current) nameCache_.generation = prj::TreeGeneration();
}

bool ISO_Track::NamesCurrent() const {
  return nameCache_.generation != 0 && nameCache_.generation == prj::TreeGeneration() &&
         nameCache_.mode == nameMode_ && nameCache_.table == table_ && nameCache_.root == GetRoot();
}

// Puts the names the last count made on the entries, as
// FileNode::MakeNamesUnique would have made them (the order of the entries
// is left to the caller).
void ISO_Track::ApplyCachedNames(FileNode* root) {
  ISO_Filename& own = root->Names();
  own.ApplyNameRule(nameMode_, root->IsDirectory(), table_);
  if (own.GetIsoName().empty()) own.AssignIsoName8(isoname::EmptyNameFallback(own.GetSourcePath(), table_));
  for (auto& [dir, kept] : nameCache_.directories) {
    size_t i = 0;
    // The cache holds the entries of this track's tree, which it may change;
    // the directory has the children the names were made for.
    for (Node* child : const_cast<FileNode*>(dir)->GetChildren()) {
      FileNode* f = child->AsFileNode();
      if (!f || i >= kept.names.size()) continue;
      prj::WorkTick();
      ISO_Filename& names = f->Names();
      const std::string name(kept.names[i++]);
      names.AssignIsoName8(name);
      if (names.GetJolietLength() == 0) names.SetIsoName8(name);
    }
  }
}

void ISO_Track::ApplyNames(FileNode* directory) {
  InvalidateImage();
  // What the count keeps of the directory is made from the same pass, while
  // the count keeps names for this tree.
  const bool keep = directory && directory->IsDirectory() && nameCache_.counts > 0 && nameCache_.mode == nameMode_ &&
                    nameCache_.table == table_ && nameCache_.root == GetRoot();
  if (!keep) {
    // (A tree counted before, as after a change of the name mode, is an
    // edit too; a tree just put on the track, as a folder read in, keeps
    // to one thread and its lists.)
    std::optional<prj::ShareWork> share;
    if (nameCache_.counts > 0 && nameCache_.root == GetRoot()) share.emplace();
    FileNode::MakeNamesUnique(directory, nameMode_, table_);
    return;
  }
  // (Answering an edit, the work on a large folder is shared among threads.)
  prj::ShareWork share;
  FileNode::NamesMade made;
  std::vector<IsoEntryFacts> facts;
  std::vector<uint64_t> prints;
  // (Each chunk's sum on a cache line of its own.)
  struct alignas(64) Sectors {
    int64_t sum = 0;
  };
  Sectors chunkSectors[prj::kMaxChunks];
  // (Name mode 5 derives the next count's names from the groups; the pass
  // of every mode is quicker with them kept.)
  made.unique.keepGroups = true;
  const int mode = nameMode_;
  made.onCount = [&facts, &prints](size_t count, size_t) {
    facts.resize(count);
    prints.resize(count);
  };
  made.onEntry = [&facts, &prints, &chunkSectors, mode](size_t chunk, size_t i, const FileNode& f) {
    facts[i] = FactsOf(&f);
    chunkSectors[chunk].sum += DataSectorsOf(&f);
    // (The Joliet name stays as it is; another mode's ISO name is the one
    // about to be made.)
    prints[i] = mode == kNameJoliet ? EntryPrintOf(&f, mode) : EntryPrintHead(&f);
  };
  FileNode::MakeNamesUnique(directory, nameMode_, table_, &made);
  int64_t fileSectors = 0;
  for (const Sectors& sectors : chunkSectors) fileSectors += sectors.sum;
  prj::WorkTickNow();
  KeepNamesMade(directory, made, facts, prints, fileSectors);
}

// After the names of a directory were applied and its entries sorted by
// them: what the next count makes of the directory, kept for it. The
// count takes the entries in their new order. In name mode 5 it makes the
// names from the Joliet names again, and the groups of entries of one name
// get the counters the pass gave them, in their new order; in the other
// modes it takes the names just made, which stay as they are when the rule
// leaves each one as it is and no two are equal.
void ISO_Track::KeepNamesMade(FileNode* directory, const FileNode::NamesMade& made,
                              const std::vector<IsoEntryFacts>& facts, const std::vector<uint64_t>& prints,
                              int64_t fileSectors) {
  const isoname::UniqueNames& unique = made.unique;
  const size_t count = facts.size();
  if (made.order.size() != count || unique.names.size() != count || prints.size() != count) return;
  for (const IsoEntryFacts& f : facts)
    if (f.jolietLength == 0) return;  // (it took its ISO name as its Joliet name)
  std::string name;
  std::vector<IsoEntryFacts> sortedFacts(count);
  IsoNameCache::Directory next;
  next.names.Reserve(count, unique.names.Chars() + count);
  const int64_t autorunSize = directory == GetRoot() && HasAutorun()
                                  ? static_cast<int64_t>(Node_Autorun::ComposeText(this).size())
                                  : -1;
  Fingerprint fp;
  fp.Add(static_cast<uint64_t>(autorunSize + 2));
  // (The pass keeps no counters while it renamed none.)
  auto counterOf = [&unique](size_t i) {
    return unique.counterOf.empty() ? isoname::UniqueNames::kKept : unique.counterOf[i];
  };
  if (nameMode_ == kNameJoliet) {
    if (unique.groupOf.size() != count) return;
    // Each group's counters, lowest first: the pass handed them out in the
    // order it visited the group (its directories, then its files).
    std::vector<uint32_t> first(count + 1, 0), taken(count, 0);
    for (size_t i = 0; i < count; ++i)
      if (unique.groupOf[i] != isoname::UniqueNames::kNoGroup && counterOf(i) != isoname::UniqueNames::kKept)
        ++first[unique.groupOf[i] + 1];
    for (size_t g = 0; g < count; ++g) first[g + 1] += first[g];
    std::vector<uint32_t> counters(first[count]);
    for (const bool directories : {true, false})
      for (size_t i = 0; i < count; ++i) {
        const uint32_t g = unique.groupOf[i];
        if (static_cast<bool>(unique.isDirectory[i]) != directories || g == isoname::UniqueNames::kNoGroup ||
            counterOf(i) == isoname::UniqueNames::kKept)
          continue;
        counters[first[g] + taken[g]++] = counterOf(i);
      }
    // The new order hands them out again.
    std::fill(taken.begin(), taken.end(), 0);
    std::vector<uint32_t> counterAt(count, isoname::UniqueNames::kKept);
    for (const bool directories : {true, false})
      for (size_t k = 0; k < count; ++k) {
        const uint32_t i = made.order[k];
        const uint32_t g = unique.groupOf[i];
        if (static_cast<bool>(unique.isDirectory[i]) != directories || g == isoname::UniqueNames::kNoGroup) continue;
        const uint32_t nth = taken[g]++;
        if (nth < first[g + 1] - first[g]) counterAt[k] = counters[first[g] + nth];
      }
    // (A large folder's names are made in chunks, each on a thread of its
    // own, and put together after.)
    const size_t chunks = prj::ChunksFor(count);
    prj::FillInChunks(next.names, count, chunks, [&](size_t, size_t begin, size_t end, IsoNameCache::NameList& out) {
      if (chunks > 1) out.Reserve(end - begin, (end - begin) * 13);
      std::string made8;
      for (size_t k = begin; k < end; ++k) {
        const uint32_t i = made.order[k];
        made8.clear();
        if (counterAt[k] == isoname::UniqueNames::kKept)
          made8.append(unique.names[i]);
        else
          isoname::AppendCounterName(made8, unique.names[i], counterAt[k], nameMode_);
        out.Add(made8);
        sortedFacts[k] = facts[i];
      }
    });
    for (size_t k = 0; k < count; ++k) fp.Add(prints[made.order[k]]);
    prj::WorkTickNow();
  } else {
    if (!unique.allNamed) return;
    std::string again;
    for (size_t k = 0; k < count; ++k) {
      const uint32_t i = made.order[k];
      unique.NameOf(i, name);
      isoname::RuleInto(name, nameMode_, facts[i].isDirectory, table_, again);
      if (again != name) return;
      next.names.Add(name);
      sortedFacts[k] = facts[i];
      fp.Add(EntryPrint(prints[i], name.data(), name.size()));
    }
  }
  // (The directory holds file entries only, in the new order.)
  const std::vector<Node*>& children = directory->GetChildren();
  if (children.size() != count) return;
  LayDirectory(sortedFacts, [&children](size_t k) { return children[k]->AsFileNode(); }, fileSectors, nameMode_,
               autorunSize, next);
  next.fingerprint = fp.Value();
  next.seen = nameCache_.counts;
  next.madeAt = prj::TreeGeneration();
  next.autorunSize = autorunSize;
  nameCache_.directories[directory] = std::move(next);
}
