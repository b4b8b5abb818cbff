#include "project/filenode.h"
#include "project/work_tick.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "lib/kt_global.h"
#include "platform/common/regular_file.h"
#include "project/isotrack.h"
#include "project/parallel_chunks.h"
#include "project/prefetch.h"
#include "project/prj_text.h"

namespace {

KT_Time TimeOf(const struct stat& st) {
  int64_t t = st.st_mtim.tv_sec;
  return KT_Time::FromValue(t > INT32_MAX ? INT32_MAX : (t < INT32_MIN ? INT32_MIN : static_cast<int32_t>(t)));
}

// (Made to its size: the entry keeps this very string as its source path.)
std::string JoinPath(const std::string& folder, std::string_view name) {
  const bool slash = !folder.empty() && folder.back() != '/';
  std::string path;
  path.reserve(folder.size() + (slash ? 1 : 0) + name.size());
  path.append(folder);
  if (slash) path.push_back('/');
  path.append(name);
  return path;
}

std::u16string FoldUnits(const uint16_t* units, size_t count) {
  std::u16string out(count, u'\0');
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(prj::FoldUnit(units[i]));
  return out;
}

std::string Describe(const ScanReport& r, const std::string& folder) {
  std::vector<std::string> lines;
  for (const auto& p : r.tooLarge) lines.push_back("'" + p + "': die Datei ist 4 GByte oder größer");
  for (const auto& p : r.unreadable) lines.push_back("'" + p + "': kann nicht gelesen werden");
  for (const auto& p : r.loops) lines.push_back("'" + p + "': Verweis auf ein übergeordnetes Verzeichnis");
  for (const auto& p : r.refused) lines.push_back("'" + p + "': kann nicht aufgenommen werden");
  for (const auto& p : r.repeated)
    lines.push_back("'" + p + "': Verweis auf einen Ordner, der schon auf anderem Weg aufgenommen wurde");
  for (const auto& p : r.special)
    lines.push_back("'" + p + "': keine gewöhnliche Datei (FIFO, Socket oder Gerät)");
  for (const auto& t : r.system) lines.push_back("'" + t.path + "': Systemordner (" + t.what + ")");
  std::string text = "Folgende Einträge aus '" + folder + "' wurden nicht übernommen:";
  size_t shown = std::min<size_t>(lines.size(), 20);
  for (size_t i = 0; i < shown; ++i) text += "\n" + lines[i];
  if (lines.size() > shown) text += "\n... und " + std::to_string(lines.size() - shown) + " weitere";
  return text;
}

// Which names the entries of one directory already hold, for giving a
// scanned entry that collides a provisional unique name.
struct ScanNames {
  std::unordered_set<std::string> iso;      // folded ISO names
  std::unordered_set<std::u16string> joliet;  // folded Joliet names
  std::unordered_map<std::string, unsigned> nextIso;
  std::unordered_map<std::u16string, unsigned> nextJoliet;

  explicit ScanNames(const FileNode& dir) {
    iso.reserve(dir.GetChildren().size() * 2 + 16);
    joliet.reserve(dir.GetChildren().size() * 2 + 16);
    for (Node* n : dir.GetChildren()) {
      auto* f = AsFile(n);
      if (!f) continue;
      iso.insert(prj::Fold(f->Names().GetIsoName()));
      joliet.insert(FoldUnits(f->Names().GetJolietName(), static_cast<size_t>(f->Names().GetJolietLength())));
    }
  }
};

}  // namespace

// --- construction --------------------------------------------------------------------

FileNode::FileNode() = default;

FileNode::FileNode(const std::string& sourcePath) : names_(sourcePath) {
  filesScanned_ = false;
  subdirsScanned_ = false;
  ReadSourceInfo(true);
}

FileNode::FileNode(std::string sourcePath, bool isDirectory, uint32_t size)
    : isDirectory_(isDirectory), names_(std::move(sourcePath)), size_(size) {
  filesScanned_ = !isDirectory;
  subdirsScanned_ = !isDirectory;
}

FileNode::FileNode(const FileNode& other)
    : Node(),
      sortMode_(other.sortMode_),
      isDirectory_(other.isDirectory_),
      imported_(other.imported_),
      filesScanned_(other.filesScanned_),
      subdirsScanned_(other.subdirsScanned_),
      hidden_(other.hidden_),
      refused_(other.refused_),
      names_(other.names_),
      size_(other.size_),
      date_(other.date_),
      extent_(other.extent_) {
  expanded_ = other.expanded_;
  for (Node* child : other.children_) {
    // (A copy the user gave up stays unfinished; its maker deletes it.)
    prj::WorkTick();
    if (prj::WorkCancelled()) break;
    Node* copy = child->Clone();
    if (copy && !InsertSorted(copy)) delete copy;
  }
}

FileNode::~FileNode() = default;

Node* FileNode::Clone() const { return new FileNode(*this); }

void FileNode::ReadSourceInfo(bool showMissing) {
  const std::string& path = names_.GetSourcePath();
  bool dir = true, hidden = false;
  int64_t size = 0;
  KT_Time time;
  if (!KT_Global::GetFileInfo(path.c_str(), &dir, &size, &time, &hidden, nullptr)) {
    if (showMissing) prj::ShowError(prj::kMsgSourceGone, path);
    size_ = 0;
    return;
  }
  if (isDirectory_ != dir) prj::TreeChanged();
  isDirectory_ = dir;
  date_ = time;
  hidden_ = hidden;
  if (size > kMaxFileSize) {
    refused_ = true;
    size_ = 0;
    prj::ShowErrorText("Die Datei '" + path + "' ist 4 GByte oder größer und kann nicht aufgenommen werden.");
  } else {
    size_ = static_cast<uint32_t>(size);
  }
  if (!isDirectory_) filesScanned_ = subdirsScanned_ = true;
}

// --- tree behaviour ----------------------------------------------------------------

ISO_Track* FileNode::GetIsoTrack() const {
  for (Node* n = parent_; n; n = n->GetParent())
    if (n->GetType() == kNodeIsoTrack) return static_cast<ISO_Track*>(n);
  return nullptr;
}

Node_FileSystemTrack* FileNode::GetFileSystemTrack() const {
  for (Node* n = parent_; n; n = n->GetParent())
    if (auto* t = dynamic_cast<Node_FileSystemTrack*>(n)) return t;
  return nullptr;
}

std::string FileNode::GetName() const {
  ISO_Track* track = GetIsoTrack();
  if (track && track->GetNameMode() != kNameJoliet) return names_.GetIsoNameUtf8();
  return names_.GetJolietUtf8();
}

void FileNode::SetName(const std::string& text) {
  if (text.empty()) return;
  std::string name8 = ISO_Filename::IsoNameOf(text);
  if (name8 == names_.GetIsoName()) return;
  // (An edit: the work on a large folder is shared among threads.)
  prj::ShareWork share;
  auto* parentDir = AsFile(parent_);
  if (parentDir) {
    int found = parentDir->FindChild(name8);
    if (found >= 0 && parentDir->GetChild(found) != this) {
      prj::ShowError(prj::kMsgNameExists, text);
      return;
    }
    if (Node_FileSystemTrack* t = GetFileSystemTrack()) t->MarkChanged();
  }
  names_.SetIsoName(text);
  // The new name may belong elsewhere in the order.
  if (parentDir) parentDir->SortBy(parentDir->sortMode_);
}

void FileNode::SetJolietName(const std::string& text) {
  if (text.empty()) return;
  std::vector<uint16_t> units = ISO_Filename::JolietNameOf(text);
  if (units.size() == static_cast<size_t>(names_.GetJolietLength()) &&
      std::equal(units.begin(), units.end(), names_.GetJolietName()))
    return;
  auto* parentDir = AsFile(parent_);
  if (parentDir) {
    int found = parentDir->FindJolietChild(units.data(), units.size());
    if (found >= 0 && parentDir->GetChild(found) != this) {
      prj::ShowError(prj::kMsgNameExists, text);
      return;
    }
    if (parentDir->imported_) {
      // Those directories must be written anew.
      for (Node* n = parentDir; n; n = n->GetParent()) {
        auto* f = AsFile(n);
        if (!f) break;
        f->SetImported(false);
      }
    }
    if (Node_FileSystemTrack* t = GetFileSystemTrack()) t->MarkChanged();
  }
  names_.SetName(text);
  if (parentDir) {
    Node_FileSystemTrack* t = GetFileSystemTrack();
    if (t) t->ApplyNames(parentDir);
    // (A data track sorts the directory by the names it applied.)
    if (!t || t->GetType() != kNodeIsoTrack) parentDir->SortBy(parentDir->sortMode_);
  }
}

namespace {

// The index of the first child that match takes, or -1. (A large folder is
// searched in chunks at once; the first chunk with a match has the first
// one.)
template <class Match>
int FindFirstChild(const std::vector<Node*>& children, Match match) {
  prj::ShareWork share;
  const size_t chunks = prj::ChunksFor(children.size());
  int found[prj::kMaxChunks];
  prj::ForChunks(children.size(), chunks, [&](size_t c, size_t begin, size_t end) {
    found[c] = -1;
    for (size_t i = begin; i < end; ++i) {
      prj::FetchAhead(children, i);
      if (i + prj::kFetchAhead / 2 < end)
        if (const FileNode* ahead = AsFile(children[i + prj::kFetchAhead / 2]))
          prj::Prefetch(ahead->Names().IsoNameBlock());
      const FileNode* f = AsFile(children[i]);
      if (f && match(*f)) {
        found[c] = static_cast<int>(i);
        return;
      }
    }
  });
  for (size_t c = 0; c < chunks; ++c)
    if (found[c] >= 0) return found[c];
  return -1;
}

}  // namespace

int FileNode::FindChild(const std::string& isoName8) const {
  return FindFirstChild(children_, [&isoName8](const FileNode& f) {
    return prj::CompareNoCase(f.names_.GetIsoName(), isoName8) == 0;
  });
}

int FileNode::FindJolietChild(const uint16_t* units, size_t count) const {
  const std::u16string key = FoldUnits(units, count);
  return FindFirstChild(children_, [&key, count](const FileNode& f) {
    if (static_cast<size_t>(f.names_.GetJolietLength()) != count) return false;
    const uint16_t* other = f.names_.GetJolietName();
    size_t k = 0;
    while (k < count && prj::FoldUnit(other[k]) == key[k]) ++k;
    return k == count;
  });
}

bool FileNode::AddChildChecked(FileNode* entry, bool applyNames) {
  if (!isDirectory_ || !entry) return false;
  Node_FileSystemTrack* track = GetFileSystemTrack();
  if (track && track->GetNameMode() == kNameJoliet &&
      FindJolietChild(entry->names_.GetJolietName(), static_cast<size_t>(entry->names_.GetJolietLength())) >= 0) {
    prj::ShowError(prj::kMsgNameExists, entry->GetName());
    return false;
  }
  entry->sortMode_ = sortMode_;
  if (!InsertSorted(entry)) return false;
  if (applyNames && track) track->ApplyNames(this);
  return true;
}

bool FileNode::RemoveChild(Node* node) {
  if (!Node::RemoveChild(node)) return false;
  if (ISO_Track* t = GetIsoTrack()) t->InvalidateImage();
  return true;
}

bool FileNode::CanAdd(const Node* node) const {
  if (!isDirectory_ || !node) return false;
  switch (node->GetType()) {
    case kNodeFile:
    case kNodeCollection:
      return true;
    case kNodeAudioTrack:
      return !static_cast<const Node_CDTrack*>(node)->GetFileName().empty();
    default:
      return false;
  }
}

bool FileNode::IsTreeNode() const {
  if (isDirectory_ || !parent_) return true;
  return parent_->GetType() == kNodeIsoTrack;
}

bool FileNode::HasTreeChildren() const {
  if (!isDirectory_) return false;
  if (!subdirsScanned_) return true;
  if (children_.empty()) return false;
  auto* first = AsFile(children_[0]);
  return first && first->isDirectory_;
}

void FileNode::ToggleExpanded() {
  if (!isDirectory_) return;
  if (!subdirsScanned_) ScanSubdirectories();
  Node::ToggleExpanded();
}

std::string FileNode::GetPath() const {
  auto* parentDir = AsFile(parent_);
  if (!parentDir) return std::string();
  std::string name = GetName();
  if (!AsFile(parentDir->parent_)) return name.empty() ? "\\" : name;
  return parentDir->GetPath() + "\\" + name;
}

void FileNode::Print(std::ostream& out) const {
  out << GetName() << "\t" << (isDirectory_ ? std::string("<DIR>") : std::to_string(size_)) << "\t"
      << date_.FormatString() << "\n";
}

int FileNode::CompareEntries(const FileNode& a, const FileNode& b, int16_t mode) {
  const std::string_view an = a.names_.GetIsoName();
  const std::string_view bn = b.names_.GetIsoName();
  if (mode == kSortIso) return prj::CompareBytes(an, bn);
  if (a.isDirectory_ != b.isDirectory_) return a.isDirectory_ ? -1 : 1;
  switch (mode) {
    case kSortDate:
      // Equal dates fall back to the name order, so that no entry is refused
      // only because of its date.
      if (int c = a.date_.Compare(b.date_); c != 0) return c;
      break;
    case kSortSize:
      if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
      break;
    case kSortExtension: {
      std::string ap, ae, bp, be;
      isoname::Split(an, ap, ae);
      isoname::Split(bn, bp, be);
      if (int c = prj::CompareBytes(ae, be); c != 0) return c;
      break;
    }
    default:
      break;
  }
  return prj::CompareNoCase(an, bn);
}

int FileNode::Compare(const Node& other) const {
  auto* o = AsFile(&other);
  if (!o) return Node::Compare(other);
  auto* parentDir = AsFile(parent_);
  return CompareEntries(*this, *o, parentDir ? parentDir->sortMode_ : int16_t{kSortName});
}

// An entry's record for ordering by names in sort mode 1 (without case,
// directories first) or else bytewise: the first bytes of its name as two
// numbers, and its place.
struct NameKeyed {
  uint64_t key;   // directories first in mode 1, then the first bytes of the name
  uint64_t key2;  // the bytes after those
  uint32_t index;
};

NameKeyed KeyOfName(std::string_view name, bool directory, int16_t mode, size_t index) {
  auto byte = [&](size_t k) -> uint64_t {
    unsigned char c = k < name.size() ? static_cast<unsigned char>(name[k]) : 0u;
    return mode == kSortName ? prj::FoldChar(c) : c;
  };
  uint64_t key = mode == kSortName ? (directory ? 0u : 1u) : 0u;
  const size_t first = mode == kSortName ? 7 : 8;
  for (size_t k = 0; k < first; ++k) key = key << 8 | byte(k);
  uint64_t key2 = 0;
  for (size_t k = first; k < first + 8; ++k) key2 = key2 << 8 | byte(k);
  return {key, key2, static_cast<uint32_t>(index)};
}

// The order by names of the entries whose records keyed holds (entry i's
// at place i, its name nameAt(i)), as OrderByNames gives it.
template <class NameAt>
std::vector<uint32_t> OrderOfKeyed(std::vector<NameKeyed> keyed, NameAt nameAt, int16_t mode, size_t chunks) {
  const size_t count = keyed.size();
  auto before = [&](const NameKeyed& a, const NameKeyed& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.key2 != b.key2) return a.key2 < b.key2;
    // (Equal keys in mode 1: both directories or both files.)
    const int c = mode == kSortIso ? prj::CompareBytes(nameAt(a.index), nameAt(b.index))
                                   : prj::CompareNoCase(nameAt(a.index), nameAt(b.index));
    if (c != 0) return c < 0;
    return a.index < b.index;
  };
  size_t descent = 0;
  while (descent + 1 < keyed.size() && !before(keyed[descent + 1], keyed[descent])) ++descent;
  if (descent + 1 >= keyed.size()) return {};
  // One entry out of place (as after one was added or renamed): when the
  // others are in order, it moves to its place among them.
  for (const size_t skip : {descent, descent + 1}) {
    bool rest = true;
    const NameKeyed* last = nullptr;
    for (size_t k = 0; k < keyed.size() && rest; ++k) {
      if (k == skip) continue;
      rest = !last || before(*last, keyed[k]);
      last = &keyed[k];
    }
    if (!rest) continue;
    const NameKeyed moving = keyed[skip];
    keyed.erase(keyed.begin() + static_cast<std::ptrdiff_t>(skip));
    keyed.insert(std::lower_bound(keyed.begin(), keyed.end(), moving, before), moving);
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = keyed[i].index;
    return order;
  }
  if (chunks > 1) {
    // (After an edit the entries in their new order are mostly a few runs
    // in order: merged straight into the order.)
    std::vector<uint32_t> order(count);
    if (prj::MergeFewRuns(
            keyed, before, [&order](size_t place, const NameKeyed& k) { order[place] = k.index; }, chunks))
      return order;
  }
  prj::SortTicking(keyed, before, chunks);
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = keyed[i].index;
  return order;
}

// The order of count entries by name (sort modes 1 and 16), entry i called
// nameAt(i), a directory when dirAt(i): order[k] is the entry at place k.
// The first bytes of the names (folded in mode 1) decide most comparisons
// with two numbers. The same order as a stable sort by
// FileNode::CompareEntries. Empty when the entries are in order already.
// (ahead(i) may ask for what nameAt and dirAt read of the entries after i.)
template <class NameAt, class DirAt, class Ahead>
std::vector<uint32_t> OrderByNames(size_t count, NameAt nameAt, DirAt dirAt, int16_t mode, Ahead ahead) {
  std::vector<NameKeyed> keyed(count);
  const size_t chunks = prj::ChunksFor(count);
  prj::ForChunks(count, chunks, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (chunks == 1 && (i & 1023) == 0) prj::WorkTick();
      ahead(i);
      keyed[i] = KeyOfName(nameAt(i), dirAt(i), mode, i);
    }
  });
  return OrderOfKeyed(std::move(keyed), nameAt, mode, chunks);
}

// Entries sorted by name (sort modes 1 and 16); true when their order
// changed.
template <class P>
bool SortEntriesByName(std::vector<P>& v, int16_t mode) {
  const std::vector<uint32_t> order = OrderByNames(
      v.size(), [&v](size_t i) { return static_cast<const FileNode*>(v[i])->Names().GetIsoName(); },
      [&v](size_t i) { return static_cast<const FileNode*>(v[i])->IsDirectory(); }, mode,
      [&v](size_t i) {
        prj::FetchAhead(v, i);
        if (i + prj::kFetchAhead / 2 < v.size())
          prj::Prefetch(static_cast<const FileNode*>(v[i + prj::kFetchAhead / 2])->Names().IsoNameBlock());
      });
  if (order.empty()) return false;
  std::vector<P> sortedEntries(v.size());
  for (size_t i = 0; i < order.size(); ++i) sortedEntries[i] = v[order[i]];
  v.swap(sortedEntries);
  return true;
}

namespace {

// Sorts v stably by before. A list in order already is left as it is, and
// one in order but for a single entry (as a folder is after one entry was
// added or renamed) gets that entry moved to its place, without sorting
// the rest again. True when the order changed.
template <class Before>
bool SortKeepingOrder(std::vector<Node*>& v, Before before) {
  auto firstDescent = [&](size_t from) {
    for (size_t i = from; i + 1 < v.size(); ++i) {
      if ((i & 1023) == 0) prj::WorkTick();
      if (before(v[i + 1], v[i])) return i;
    }
    return v.size();
  };
  const size_t i = firstDescent(0);
  if (i == v.size()) return false;
  // Either v[i] is too far left or v[i + 1] too far right: the rest must be
  // in order, with no two entries equal (so that the place is the one a
  // stable sort gives).
  auto inOrderWithout = [&](size_t skip) {
    const Node* last = nullptr;
    for (size_t k = 0; k < v.size(); ++k) {
      if (k == skip) continue;
      if ((k & 1023) == 0) prj::WorkTick();
      if (last && !before(last, v[k])) return false;
      last = v[k];
    }
    return true;
  };
  for (size_t skip : {i, i + 1}) {
    if (!inOrderWithout(skip)) continue;
    Node* moving = v[skip];
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(skip));
    auto at = std::lower_bound(v.begin(), v.end(), moving, before);
    if (at != v.end() && !before(moving, *at)) {  // an equal entry: the full sort decides
      v.insert(v.begin() + static_cast<std::ptrdiff_t>(skip), moving);
      break;
    }
    v.insert(at, moving);
    return true;
  }
  std::stable_sort(v.begin(), v.end(), before);
  return true;
}

}  // namespace

void FileNode::SortBy(int16_t mode) {
  sortMode_ = mode;
  if (children_.empty()) return;
  // A folder of file entries only (the usual case) is sorted without asking
  // every comparison for the entries' types.
  auto isFile = [](const Node* n) { return AsFile(n) != nullptr; };
  if (std::all_of(children_.begin(), children_.end(), isFile)) {
    if ((mode == kSortName || mode == kSortIso) && children_.size() > 64) {
      SortByNames(mode);
      return;
    }
    // The names are made in the order of the entries: another order counts
    // as a change of the tree.
    if (SortKeepingOrder(children_.Mutable(), [mode](const Node* a, const Node* b) {
          return CompareEntries(*static_cast<const FileNode*>(a), *static_cast<const FileNode*>(b), mode) < 0;
        }))
      prj::TreeChanged();
    return;
  }
  if (SortKeepingOrder(children_.Mutable(), [mode](const Node* a, const Node* b) {
        auto* fa = AsFile(a);
        auto* fb = AsFile(b);
        if (!fa || !fb) return a->Compare(*b) < 0;
        return CompareEntries(*fa, *fb, mode) < 0;
      }))
    prj::TreeChanged();
}

void FileNode::SortByNames(int16_t mode) {
  if (!children_.empty() && SortEntriesByName(children_.Mutable(), mode)) prj::TreeChanged();
}

void FileNode::SortTree(int16_t mode) {
  for (Node* child : children_)
    if (auto* f = AsFile(child)) f->SortTree(mode);
  SortBy(mode);
}

int64_t FileNode::GetFileSize() { return size_; }

int64_t FileNode::GetDirectorySize() const {
  int64_t used = 68;
  for (Node* child : children_)
    if (auto* f = AsFile(child))
      used = isosize::AddRecord(used, isosize::DirRecord(f->names_.GetIsoName().size()));
  return isosize::RoundSector(used);
}

int64_t FileNode::GetJolietDirectorySize() const {
  int64_t used = 68;
  for (Node* child : children_)
    if (auto* f = AsFile(child))
      used = isosize::AddRecord(used, isosize::JolietDirRecord(static_cast<size_t>(f->names_.GetJolietLength())));
  return isosize::RoundSector(used);
}

// --- names --------------------------------------------------------------------------------

void FileNode::MakeNamesUnique(FileNode* entry, int mode, const CharacterConversionTable& table, NamesMade* made) {
  if (!entry) return;
  entry->names_.ApplyNameRule(mode, entry->isDirectory_, table);
  if (entry->names_.GetIsoName().empty())
    entry->names_.AssignIsoName8(isoname::EmptyNameFallback(entry->names_.GetSourcePath(), table));
  if (entry->children_.empty()) return;

  // The file entries; a directory with entries of its own has their names
  // made first.
  const std::vector<Node*>& children = entry->children_;
  // (Each chunk puts its file entries at its own place in kids; the places
  // left by other nodes are closed after.)
  std::vector<FileNode*> kids(children.size());
  std::vector<FileNode*> withEntries;
  const size_t childChunks = prj::ChunksFor(children.size());
  struct Found {
    size_t begin = 0, end = 0, files = 0;
    std::vector<FileNode*> withEntries;
  };
  std::vector<Found> found(childChunks);
  prj::ForChunks(children.size(), childChunks, [&](size_t c, size_t begin, size_t end) {
    Found& out = found[c];
    out.begin = begin;
    out.end = end;
    for (size_t i = begin; i < end; ++i) {
      if (childChunks == 1) prj::WorkTick();
      prj::FetchAhead(children, i);
      auto* f = AsFile(children[i]);
      if (!f) continue;
      kids[begin + out.files++] = f;
      if (!f->children_.empty()) out.withEntries.push_back(f);
    }
  });
  bool allFiles = true;
  size_t files = 0;
  for (const Found& part : found) {
    if (files != part.begin)
      std::copy_n(kids.begin() + static_cast<std::ptrdiff_t>(part.begin), part.files,
                  kids.begin() + static_cast<std::ptrdiff_t>(files));
    files += part.files;
    allFiles = allFiles && part.files == part.end - part.begin;
    withEntries.insert(withEntries.end(), part.withEntries.begin(), part.withEntries.end());
  }
  kids.resize(files);
  prj::WorkTickNow();
  for (FileNode* f : withEntries) MakeNamesUnique(f, mode, table);
  const size_t count = kids.size();
  const size_t chunks = prj::ChunksFor(count);
  if (made && made->onCount) made->onCount(count, chunks);

  // The rule names of the entries, in one block (a large folder's in a
  // block for each chunk first).
  isoname::UniqueNames local;
  isoname::UniqueNames& items = made ? made->unique : local;
  items.names.Reserve(count, count * 12);
  items.isDirectory.reserve(count);
  prj::FillInChunks(items, count, chunks, [&](size_t chunk, size_t begin, size_t end, isoname::UniqueNames& out) {
    if (chunks > 1) {
      out.names.Reserve(end - begin, (end - begin) * 12);
      out.isDirectory.reserve(end - begin);
    }
    std::string name;
    for (size_t i = begin; i < end; ++i) {
      if (chunks == 1) prj::WorkTick();
      prj::FetchAhead(kids, i);
      // (In name mode 5 the rule reads the Joliet name.)
      if (i + prj::kFetchAhead / 2 < end) {
        const ISO_Filename& ahead = kids[i + prj::kFetchAhead / 2]->names_;
        prj::Prefetch(mode == kNameJoliet ? static_cast<const void*>(ahead.GetJolietName()) : ahead.IsoNameBlock());
      }
      FileNode* f = kids[i];
      if (!f->children_.empty()) {
        name.assign(f->names_.GetIsoName());
      } else {
        f->names_.RuleNameInto(mode, f->isDirectory_, table, name);
        if (name.empty()) name = isoname::EmptyNameFallback(f->names_.GetSourcePath(), table);
      }
      out.Add(name, f->isDirectory_);
      if (made && made->onEntry) made->onEntry(chunk, i, *f);
    }
  });
  prj::WorkTickNow();
  isoname::MakeUnique(items, mode);
  prj::WorkTickNow();

  // Every entry gets its unique name, where it has another one; where the
  // order is by name, its record for sorting again is made from it.
  const int16_t sortMode = entry->sortMode_;
  const bool byName = allFiles && (sortMode == kSortName || sortMode == kSortIso);
  std::vector<NameKeyed> keyed(byName ? count : 0);
  prj::ForChunks(count, chunks, [&](size_t, size_t begin, size_t end) {
    std::string name;
    for (size_t i = begin; i < end; ++i) {
      if (chunks == 1) prj::WorkTick();
      prj::FetchAhead(kids, i);
      if (i + prj::kFetchAhead / 2 < end) prj::Prefetch(kids[i + prj::kFetchAhead / 2]->names_.IsoNameBlock());
      items.NameOf(i, name);
      if (byName) keyed[i] = KeyOfName(name, items.isDirectory[i], sortMode, i);
      ISO_Filename& names = kids[i]->names_;
      if (names.GetIsoName() != name) names.PutIsoName8(name);  // (counted below)
      // An entry without a Joliet name takes its ISO name there too, so that
      // no Joliet record goes without a name.
      if (names.GetJolietLength() == 0) names.SetIsoName8(name);
    }
  });
  prj::TreeChanged();
  prj::WorkTickNow();

  // Sorted again, by the names just made where the order is by name.
  if (made) made->order.clear();
  if (byName) {
    std::vector<uint32_t> order = OrderOfKeyed(
        std::move(keyed), [&kids](size_t i) { return kids[i]->names_.GetIsoName(); }, sortMode, chunks);
    if (!order.empty()) {
      std::vector<Node*> sortedKids(kids.size());
      for (size_t k = 0; k < order.size(); ++k) sortedKids[k] = kids[order[k]];
      entry->children_.swap(sortedKids);
    }
    if (made) {
      made->order = std::move(order);
      if (made->order.empty()) {
        made->order.resize(kids.size());
        for (size_t k = 0; k < kids.size(); ++k) made->order[k] = static_cast<uint32_t>(k);
      }
    }
  } else {
    entry->SortBy(entry->sortMode_);
  }
}

// --- checks -----------------------------------------------------------------------------

bool FileNode::SourceExists() const {
  if (imported_) return true;
  // (A FIFO or device that took the file's place is refused without waiting.)
  const regular_file::Opened o = regular_file::Open(names_.GetSourcePath().c_str());
  if (o.fd < 0) {
    std::string text = prj::MessageText(prj::kMsgCannotOpen, names_.GetSourcePath());
    if (o.notRegular) text += std::string("\n") + regular_file::NotRegularText(names_.GetSourcePath().c_str());
    prj::ShowErrorText(text);
    return false;
  }
  ::close(o.fd);
  return true;
}

bool FileNode::Validate() {
  if (imported_) return true;
  if (isDirectory_) {
    for (Node* child : children_) {
      prj::WorkTick();
      if (!child->Validate()) return false;
    }
    return true;
  }
  const std::string& path = names_.GetSourcePath();
  bool dir = false;
  int64_t size = 0;
  KT_Time time;
  if (!KT_Global::GetFileInfo(path.c_str(), &dir, &size, &time, nullptr, nullptr)) {
    prj::ShowError(prj::kMsgSourceGone, path);
    SetSize(0);
    return false;
  }
  date_ = time;
  if (size > kMaxFileSize) {
    prj::ShowErrorText("Die Datei '" + path + "' ist 4 GByte oder größer und kann nicht aufgenommen werden.");
    SetSize(0);
    return false;
  }
  SetSize(static_cast<uint32_t>(size));
  return true;
}

bool FileNode::CheckSources(const volatile bool* cancel) {
  if (cancel && *cancel) return false;
  if (imported_) return true;
  if (!isDirectory_) return SourceExists();
  // Every entry is checked, not only the first of each directory.
  for (Node* child : children_) {
    auto* f = AsFile(child);
    if (f && !f->CheckSources(cancel)) return false;
  }
  return true;
}

void FileNode::SetArchiveBits(bool flag) {
  if (isDirectory_) {
    for (Node* child : children_)
      if (auto* f = AsFile(child)) f->SetArchiveBits(flag);
    return;
  }
  if (imported_) return;
  const std::string& path = names_.GetSourcePath();
  if (flag) {
    // The archive bit counts as set while the backup record is missing.
    ::removexattr(path.c_str(), "user.quillory.archived");
  } else {
    KT_Global::ClearArchiveBit(path.c_str());
  }
}

// --- autorun entries ------------------------------------------------------------------

void FileNode::UseAsAutorunProgram(bool flag) {
  if (ISO_Track* t = GetIsoTrack()) t->SetAutorunProgram(flag ? GetPath() : std::string());
}

void FileNode::UseAsAutorunIcon(bool flag) {
  if (ISO_Track* t = GetIsoTrack()) t->SetAutorunIcon(flag ? GetPath() : std::string());
}

bool FileNode::IsAutorunProgram() const {
  ISO_Track* t = GetIsoTrack();
  return t && prj::CompareNoCase(prj::Utf8To8Bit(GetPath()), prj::Utf8To8Bit(t->GetAutorunProgram())) == 0;
}

bool FileNode::IsAutorunIcon() const {
  ISO_Track* t = GetIsoTrack();
  return t && prj::CompareNoCase(prj::Utf8To8Bit(GetPath()), prj::Utf8To8Bit(t->GetAutorunIcon())) == 0;
}

// --- folder scanning ------------------------------------------------------------------

namespace {

// Inserts a scanned entry into dir; on a name collision gives it a
// provisional unique Joliet and/or ISO name first.
bool InsertWithNames(FileNode& dir, FileNode* e, ScanNames& names, ScanReport& report,
                     bool (*insert)(FileNode&, FileNode*)) {
  ISO_Filename& n = e->Names();
  bool renamed = false;

  // Joliet: names equal without case, or equal in their first 64 units.
  std::u16string jkey = FoldUnits(n.GetJolietName(), static_cast<size_t>(n.GetJolietLength()));
  if (names.joliet.count(jkey)) {
    std::vector<uint16_t> units(n.GetJolietName(), n.GetJolietName() + n.GetJolietLength());
    size_t dot = units.size();
    for (size_t i = units.size(); i > 0; --i)
      if (units[i - 1] == '.') {
        dot = i - 1;
        break;
      }
    std::vector<uint16_t> part(units.begin(), units.begin() + static_cast<long>(dot));
    std::vector<uint16_t> ext(units.begin() + static_cast<long>(dot), units.end());
    std::u16string hintKey = FoldUnits(part.data(), part.size()) + u'\0' + FoldUnits(ext.data(), ext.size());
    unsigned& counter = names.nextJoliet[hintKey];
    if (counter == 0) counter = 1;
    for (;; ++counter) {
      std::vector<uint16_t> cand = isoname::WithCounter(units, counter, ISO_Filename::kMaxJoliet);
      std::u16string key = FoldUnits(cand.data(), cand.size());
      if (!names.joliet.count(key)) {
        n.SetJolietName(cand);  // the ISO name follows the Joliet name
        jkey = key;
        ++counter;
        renamed = true;
        break;
      }
    }
  }

  // ISO: names equal without case (what the sorted insert refuses).
  std::string ikey = prj::Fold(n.GetIsoName());
  if (names.iso.count(ikey)) {
    std::string part, ext;
    isoname::Split(n.GetIsoName(), part, ext);
    unsigned& counter = names.nextIso[prj::Fold(part) + '\0' + prj::Fold(ext)];
    if (counter == 0) counter = 1;
    for (;; ++counter) {
      std::string cand = isoname::WithCounter(std::string(n.GetIsoName()), counter, ISO_Filename::kMaxIsoName);
      std::string key = prj::Fold(cand);
      if (!names.iso.count(key)) {
        n.SetIsoName8(cand);
        ikey = key;
        ++counter;
        break;
      }
    }
  }

  if (!insert(dir, e)) {
    report.refused.push_back(n.GetSourcePath());
    delete e;
    return false;
  }
  if (renamed) report.renamed.push_back(n.GetSourcePath());
  names.joliet.insert(std::move(jkey));
  names.iso.insert(std::move(ikey));
  return true;
}

struct DevIno {
  dev_t dev;
  ino_t ino;
  bool operator==(const DevIno& o) const { return dev == o.dev && ino == o.ino; }
};

struct DevInoHash {
  size_t operator()(const DevIno& d) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(d.dev) * 1099511628211ull ^ static_cast<uint64_t>(d.ino));
  }
};

// The state of one tree scan (the outermost ScanTree on a thread): the
// folders it has read, how far it got, and whether it is to stop.
struct TreeScan {
  static constexpr auto kTickEvery = std::chrono::milliseconds(50);
  static constexpr unsigned kEntriesPerClock = 64;  // entries between two looks at the clock

  const ScanWatch* watch = nullptr;
  std::unordered_set<DevIno, DevInoHash> folders;
  struct SystemRoot {
    DevIno id;
    const char* path;
  };
  std::vector<SystemRoot> systemRoots;  // /proc, /sys, /dev
  uint64_t entries = 0;
  unsigned untilClock = 0;
  std::chrono::steady_clock::time_point nextTick{};
  bool stopped = false;

  explicit TreeScan(const ScanWatch* w) : watch(w) {
    for (const char* root : {"/proc", "/sys", "/dev"}) {
      struct stat st {};
      if (::stat(root, &st) == 0) systemRoots.push_back({{st.st_dev, st.st_ino}, root});
    }
  }

  // Counts n entries read in folder and lets the watcher look now and
  // then. True when the scan is to stop.
  bool Tick(const std::string& folder, uint64_t n = 1) {
    entries += n;
    if (stopped || !watch) return stopped;
    if (n != 0 && untilClock > n) {
      untilClock -= static_cast<unsigned>(n);
      return false;
    }
    untilClock = kEntriesPerClock;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTick) return false;
    nextTick = now + kTickEvery;
    if (watch->tick) watch->tick(watch->context, entries, folder);
    if (watch->cancel && *watch->cancel) stopped = true;
    return stopped;
  }

  // A folder of the kernel's own file systems, or the /proc, /sys or /dev
  // tree: nothing in it belongs on a disc, and reading it may not end.
  // What it is ("/proc", "Dateisystem devpts"), empty for any other folder.
  // parentDev: the device of the folder that holds it (file systems are
  // asked only where the device changes).
  std::string SystemTree(const std::string& path, const struct stat& st, dev_t parentDev) const {
    const DevIno id{st.st_dev, st.st_ino};
    for (const SystemRoot& root : systemRoots)
      if (root.id == id) return root.path;
    if (st.st_dev == parentDev) return {};
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return {};
    switch (static_cast<unsigned long>(fs.f_type)) {
      case PROC_SUPER_MAGIC: return "Dateisystem proc";
      case SYSFS_MAGIC: return "Dateisystem sysfs";
      case DEVPTS_SUPER_MAGIC: return "Dateisystem devpts";
      case DEBUGFS_MAGIC: return "Dateisystem debugfs";
      case TRACEFS_MAGIC: return "Dateisystem tracefs";
      case SECURITYFS_MAGIC: return "Dateisystem securityfs";
      case CGROUP_SUPER_MAGIC: return "Dateisystem cgroup";
      case CGROUP2_SUPER_MAGIC: return "Dateisystem cgroup2";
      default: return {};
    }
  }
};

// The tree scan running on this thread, if any; and the watcher the next
// outermost tree scan takes.
thread_local TreeScan* g_treeScan = nullptr;
thread_local const ScanWatch* g_nextWatch = nullptr;

bool TreeScanStopped() { return g_treeScan && g_treeScan->stopped; }
bool TreeTick(const std::string& folder, uint64_t n = 1) { return g_treeScan && g_treeScan->Tick(folder, n); }

}  // namespace

// The folder opened for a scan; null when it cannot be read, the folder
// noted in rep and, when the scan shows its own report, shown at once.
static DIR* OpenScanFolder(const std::string& folder, ScanReport& rep, bool showNow) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) {
    rep.unreadable.push_back(folder);
    if (showNow) prj::ShowErrorText(Describe(rep, folder));
  }
  return d;
}

// How the scan holds a folder's listing (see FolderListing).
static FileNode::ScanSizes g_scanSizes;

void FileNode::SetScanSizes(const ScanSizes& sizes) {
  g_scanSizes = sizes;
  if (g_scanSizes.piece == 0) g_scanSizes.piece = 1;
}

FileNode::ScanSizes FileNode::GetScanSizes() { return g_scanSizes; }

// The entries of a folder, read once: the scan of a tree takes its
// subfolders and, after them, its files from the same reading. The folder
// is closed once read, so a deep tree holds no descriptors while its
// subfolders are scanned; the file-status calls open it again, unread. A
// folder read ahead of the scan (ScanAhead) also carries the status of its
// entries, taken then, so that the scans need not ask for it.
// The entries are held in pieces of a few thousand, each with its names in
// one block: the scan of the files, the listing's last reader, gives each
// piece back once it has made its entries, so that a large folder's
// listing is not held beside all the entries made from it.
class FolderListing {
 public:
  // Reads the folder; an unreadable folder is noted in rep (see OpenScanFolder).
  // stop: a reader ahead gives up when it turns true.
  FolderListing(const std::string& folder, ScanReport& rep, bool showNow, const std::atomic<bool>* stop = nullptr)
      : folder_(folder), stop_(stop), pieceSize_(g_scanSizes.piece) {
    DIR* d = OpenScanFolder(folder, rep, showNow);
    if (!d) return;
    open_ = true;
    while (struct dirent* de = ::readdir(d)) {
      if (count_ % pieceSize_ == 0) {
        if (!pieces_.empty()) pieces_.back().names.shrink_to_fit();
        pieces_.emplace_back();
      }
      Piece& piece = pieces_.back();
      piece.starts.push_back(static_cast<uint32_t>(piece.names.size()));
      piece.names.append(de->d_name);
      piece.names.push_back('\0');
      piece.types.push_back(de->d_type);
      ++count_;
      if (TreeTick(folder_) || (stop && stop->load(std::memory_order_relaxed))) break;
    }
    if (!pieces_.empty()) pieces_.back().names.shrink_to_fit();
    fd_ = ::dup(::dirfd(d));
    ::closedir(d);
  }
  ~FolderListing() { Release(); }
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  bool IsOpen() const { return open_; }
  // The folder for calls relative to it (AT_FDCWD with full paths when it
  // cannot be opened again).
  int Descriptor() {
    if (fd_ < 0) fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_;
  }
  // Gives up the entries and their status (the listing's last reader has
  // made what it needs of them).
  void Clear() {
    std::vector<Piece>().swap(pieces_);
    std::unordered_map<size_t, std::pair<dev_t, ino_t>>().swap(folderIds_);
  }
  // Gives up the entries before entry i and their status: the reader has
  // made what it needs of them and asks for none of them again. (A piece
  // goes once it is read whole.)
  void ClearBefore(size_t i) {
    for (; cleared_ < pieces_.size() && (cleared_ + 1) * pieceSize_ <= i; ++cleared_) pieces_[cleared_] = Piece();
  }
  // Gives the descriptor up until it is asked for again.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The entries, each piece's names held one after the other in one block.
  size_t Count() const { return count_; }
  const char* Name(size_t i) const {
    const Piece& piece = pieces_[i / pieceSize_];
    return piece.names.data() + piece.starts[i % pieceSize_];
  }
  unsigned char Type(size_t i) const { return pieces_[i / pieceSize_].types[i % pieceSize_]; }

  // Takes the status of every entry a scan asks about: what fstatat gives
  // following links, and for an entry of unknown type that leads to a
  // folder whether it is a link itself.
  void TakeStatus() {
    const int dfd = Descriptor();
    MakeStatus();
    TakeStatusOf(dfd, 0, Count(), nullptr);
  }
  // The same for a large folder the scan reads itself: its entries are
  // examined by a few threads at once, and the scan's watcher keeps looking.
  void TakeStatusTogether() {
    constexpr size_t kParts = 4;
    const int dfd = Descriptor();
    MakeStatus();
    const size_t n = Count();
    std::atomic<bool> stop{false};
    std::atomic<size_t> done{0};
    std::vector<std::thread> helpers;
    size_t helped = 1;  // parts 1 to helped - 1 go to helpers
    for (; helped < kParts; ++helped) {
      const size_t p = helped;
      try {
        helpers.emplace_back([&, p] {
          TakeStatusOf(dfd, n * p / kParts, n * (p + 1) / kParts, &stop);
          ++done;
        });
      } catch (const std::system_error&) {
        break;  // (this thread takes the parts left)
      }
    }
    auto own = [&](size_t from, size_t to) {
      for (; from < to && !stop; from += 256) {
        if (TreeTick(folder_, 0)) stop = true;
        if (!stop) TakeStatusOf(dfd, from, std::min(to, from + 256), &stop);
      }
    };
    own(0, n / kParts);
    own(n * helped / kParts, n);
    while (done.load() < helpers.size()) {
      if (TreeTick(folder_, 0)) stop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (std::thread& t : helpers) t.join();
  }
  void TakeStatusOf(int dfd, size_t from, size_t to, const std::atomic<bool>* halt) {
    for (size_t i = from; i < to; ++i) {
      if (stop_ && stop_->load(std::memory_order_relaxed)) break;
      if (halt && halt->load(std::memory_order_relaxed)) break;
      const char* name = Name(i);
      const unsigned char type = Type(i);
      if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) continue;
      Status& s = StatusOf(i);
      struct stat st {};
      s.flags = Status::kTaken;
      if (::fstatat(dfd, name, &st, 0) != 0) continue;
      s.flags |= Status::kOk;
      s.mode = static_cast<uint16_t>(st.st_mode);
      if (static_cast<int64_t>(st.st_size) > FileNode::kMaxFileSize) {
        s.flags |= Status::kTooLarge;
      } else {
        s.size = static_cast<uint32_t>(st.st_size);
      }
      // (The scan keeps a date as 32 bits: see TimeOf.)
      const int64_t t = st.st_mtim.tv_sec;
      s.mtime = t > INT32_MAX ? INT32_MAX : (t < INT32_MIN ? INT32_MIN : static_cast<int32_t>(t));
      if (S_ISDIR(st.st_mode)) {
        const std::lock_guard<std::mutex> hold(folderIdsLock_);
        folderIds_[i] = {st.st_dev, st.st_ino};
      }
      if (type == DT_UNKNOWN && S_ISDIR(st.st_mode)) {
        struct stat lst {};
        s.flags |= Status::kLinkTaken;
        if (::fstatat(dfd, name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)) s.flags |= Status::kIsLink;
      }
    }
  }
  // Entry i's status following links (the fields the scans use): the one
  // taken ahead, else asked for now. False when there is none.
  bool Stat(size_t i, int dfd, struct stat& st) const {
    const Status* s = TakenStatus(i);
    if (!s) return ::fstatat(dfd, Name(i), &st, 0) == 0;
    if (!(s->flags & Status::kOk)) return false;
    st = {};
    st.st_mode = s->mode;
    st.st_size = (s->flags & Status::kTooLarge) ? FileNode::kMaxFileSize + 1 : s->size;
    st.st_mtim.tv_sec = s->mtime;
    if (S_ISDIR(s->mode)) {
      const std::lock_guard<std::mutex> hold(folderIdsLock_);
      if (auto id = folderIds_.find(i); id != folderIds_.end()) {
        st.st_dev = id->second.first;
        st.st_ino = id->second.second;
      }
    }
    return true;
  }
  // Whether entry i is a link itself.
  bool IsLink(size_t i, int dfd) const {
    if (const Status* s = TakenStatus(i); s && (s->flags & Status::kLinkTaken)) return s->flags & Status::kIsLink;
    struct stat lst {};
    return ::fstatat(dfd, Name(i), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
  }

 private:
  // (Twelve bytes: a size beyond what an entry can hold is only marked, and
  // the date is kept as the entry keeps it.)
  struct Status {
    enum : uint16_t { kTaken = 1, kOk = 2, kLinkTaken = 4, kIsLink = 8, kTooLarge = 16 };
    uint32_t size = 0;
    int32_t mtime = 0;
    uint16_t mode = 0;
    uint16_t flags = 0;
  };
  struct Piece {
    std::string names;            // every name followed by a 0 byte
    std::vector<uint32_t> starts;  // where each name begins
    std::vector<unsigned char> types;
    std::vector<Status> status;  // empty unless read ahead
  };
  void MakeStatus() {
    for (size_t p = 0; p < pieces_.size(); ++p)
      pieces_[p].status.resize(std::min(pieceSize_, count_ - p * pieceSize_));
  }
  Status& StatusOf(size_t i) { return pieces_[i / pieceSize_].status[i % pieceSize_]; }
  const Status* TakenStatus(size_t i) const {
    const std::vector<Status>& status = pieces_[i / pieceSize_].status;
    if (status.empty() || !(status[i % pieceSize_].flags & Status::kTaken)) return nullptr;
    return &status[i % pieceSize_];
  }
  // Device and inode of the entries that are folders, which the scan needs
  // to read a folder once (kept apart: a large folder is mostly files).
  mutable std::mutex folderIdsLock_;
  std::unordered_map<size_t, std::pair<dev_t, ino_t>> folderIds_;
  std::string folder_;
  const std::atomic<bool>* stop_ = nullptr;
  bool open_ = false;
  int fd_ = -1;
  size_t pieceSize_;
  size_t count_ = 0;
  std::vector<Piece> pieces_;
  size_t cleared_ = 0;  // pieces given back
};

// Folders of a tree scan read ahead on a few threads: the scan names the
// subfolders it will enter next, readers list them and take their entries'
// status, and the scan takes each listing when it enters the folder. The
// readers never touch the tree: they work on copies of the paths, and every
// entry is still made and inserted by the scan itself. At most kAhead
// listings are read before the scan takes them.
class ScanAhead {
 public:
  static constexpr int kThreads = 3;
  static constexpr size_t kAhead = 8;

  ScanAhead() {
    for (int i = 0; i < kThreads; ++i) {
      try {
        threads_.emplace_back([this] { Reader(); });
      } catch (const std::system_error&) {
        break;  // fewer readers; with none the scan reads every folder itself
      }
    }
  }
  ~ScanAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    readersWait_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;

  // The folders the scan enters next, the first one first.
  void Want(const std::vector<const FileNode*>& dirs) {
    if (threads_.empty() || dirs.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
        if (jobs_.count(*it)) continue;  // (wanted already)
        auto job = std::make_unique<Job>();
        job->path = (*it)->Names().GetSourcePath();
        queue_.push_back(job.get());
        jobs_[*it] = std::move(job);
      }
    }
    readersWait_.notify_all();
  }
  // The listing of dir read ahead (waiting while a reader is at it); null
  // when no reader has started on it: the scan then reads it itself.
  std::unique_ptr<FolderListing> Take(const FileNode* dir) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = jobs_.find(dir);
    if (it == jobs_.end()) return nullptr;
    Job* job = it->second.get();
    std::unique_ptr<FolderListing> listing;
    if (job->state == Job::kQueued) {
      queue_.erase(std::find(queue_.begin(), queue_.end(), job));
    } else {
      // (The watcher of a tree scan keeps looking while a large folder is read.)
      while (!takerWait_.wait_for(lock, TreeScan::kTickEvery, [job] { return job->state == Job::kDone; })) {
        lock.unlock();
        if (TreeTick(job->path, 0)) stop_ = true;  // the reader gives the folder up
        lock.lock();
      }
      listing = std::move(job->listing);
      --held_;
    }
    // (An entry made where a wanted one was deleted is not that folder.)
    if (job->path != dir->Names().GetSourcePath()) listing.reset();
    jobs_.erase(it);
    lock.unlock();
    readersWait_.notify_one();
    return listing;
  }

 private:
  struct Job {
    enum State { kQueued, kReading, kDone } state = kQueued;
    std::string path;
    std::unique_ptr<FolderListing> listing;
  };
  void Reader() {
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        readersWait_.wait(lock, [this] { return stop_ || (!queue_.empty() && held_ < kAhead); });
        if (stop_) return;
        job = queue_.back();
        queue_.pop_back();
        job->state = Job::kReading;
        ++held_;
      }
      ScanReport unread;  // the scan notes an unreadable folder itself when it reads it
      auto listing = std::make_unique<FolderListing>(job->path, unread, false, &stop_);
      if (listing->IsOpen()) {
        listing->TakeStatus();
      } else {
        listing.reset();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->listing = std::move(listing);
        job->state = Job::kDone;
      }
      takerWait_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable readersWait_;
  std::condition_variable takerWait_;
  std::unordered_map<const FileNode*, std::unique_ptr<Job>> jobs_;
  std::vector<Job*> queue_;  // the next one at the back
  size_t held_ = 0;          // listings being read or read, not taken yet
  std::atomic<bool> stop_{false};  // (also read by the listings being read)
  std::vector<std::thread> threads_;
};

// The reader ahead of the tree scan running on this thread, if any.
static thread_local ScanAhead* g_scanAhead = nullptr;

// The listing ScanTree read for the folder it scans, handed to its two scans.
struct SharedListing {
  const FileNode* owner = nullptr;
  FolderListing* listing = nullptr;
};
static thread_local SharedListing g_sharedListing;

// The listing of node's folder: the one ScanTree shares, else one read now
// and kept in own.
static FolderListing* ListingFor(const FileNode* node, const std::string& folder, ScanReport& rep, bool showNow,
                                 std::unique_ptr<FolderListing>& own) {
  if (g_sharedListing.owner == node && g_sharedListing.listing) return g_sharedListing.listing;
  own = std::make_unique<FolderListing>(folder, rep, showNow);
  return own.get();
}

// Entry point of the scan's insert (AddChild is the plain sorted insert).
static bool PlainInsert(FileNode& dir, FileNode* e) { return dir.AddChild(e); }

// Hashes of names folded as the collision checks fold them.
static uint64_t FoldedHash(const uint16_t* units, size_t count) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i) h = (h ^ prj::FoldUnit(units[i])) * 1099511628211ull;
  return h;
}
static uint64_t FoldedHash(std::string_view text8) {
  uint64_t h = 1469598103934665603ull;
  for (char c : text8) h = (h ^ prj::FoldChar(static_cast<unsigned char>(c))) * 1099511628211ull;
  return h;
}

// True when no two of the entries dir holds and the entries found share a
// Joliet or an ISO name without case (nor a hash of one): then none of them
// needs a provisional name, and the found ones go in as they are.
static bool NamesAllDistinct(const FileNode& dir, const std::vector<FileNode*>& found) {
  std::vector<uint64_t> iso, joliet;
  iso.reserve(dir.GetChildren().size() + found.size());
  joliet.reserve(iso.capacity());
  auto add = [&](const FileNode& f) {
    if ((iso.size() & 1023) == 0) prj::WorkTick();
    iso.push_back(FoldedHash(f.Names().GetIsoName()));
    joliet.push_back(FoldedHash(f.Names().GetJolietName(), static_cast<size_t>(f.Names().GetJolietLength())));
  };
  for (Node* n : dir.GetChildren())
    if (const FileNode* f = AsFile(n)) add(*f);
  for (const FileNode* f : found) add(*f);
  for (auto* v : {&iso, &joliet}) {
    // (In pieces, so that a scan's watcher keeps looking.)
    constexpr size_t kPiece = 1 << 16;
    for (size_t from = 0; from < v->size(); from += kPiece) {
      prj::WorkTick();
      std::sort(v->begin() + static_cast<std::ptrdiff_t>(from),
                v->begin() + static_cast<std::ptrdiff_t>(std::min(v->size(), from + kPiece)));
    }
    for (size_t width = kPiece; width < v->size(); width *= 2)
      for (size_t from = 0; from + width < v->size(); from += 2 * width) {
        prj::WorkTick();
        std::inplace_merge(v->begin() + static_cast<std::ptrdiff_t>(from),
                           v->begin() + static_cast<std::ptrdiff_t>(from + width),
                           v->begin() + static_cast<std::ptrdiff_t>(std::min(v->size(), from + 2 * width)));
      }
    if (std::adjacent_find(v->begin(), v->end()) != v->end()) return false;
  }
  return true;
}

// Inserts what a scan of dir found, in the order of its sort mode, each
// entry under a name no entry before it has.
static void InsertScanned(FileNode& dir, std::vector<FileNode*>& found, int16_t sortMode, ScanReport& rep) {
  // (A tree scan's watcher keeps looking while a large folder is sorted.)
  const std::string& folder = dir.Names().GetSourcePath();
  unsigned compared = 0;
  // (The ticks of the sorts and checks below reach the scan's watcher.)
  prj::WorkWatchScope ticks([](void* f) { TreeTick(*static_cast<const std::string*>(f), 0); },
                            const_cast<std::string*>(&folder));
  if (sortMode == kSortName || sortMode == kSortIso) {
    SortEntriesByName(found, sortMode);
  } else {
    std::stable_sort(found.begin(), found.end(), [&](const FileNode* a, const FileNode* b) {
      if ((++compared & 1023) == 0) TreeTick(folder, 0);
      return FileNode::CompareEntries(*a, *b, sortMode) < 0;
    });
  }
  TreeTick(folder, 0);
  if (NamesAllDistinct(dir, found)) {
    TreeTick(folder, 0);
    for (FileNode* e : found) {
      if ((++compared & 1023) == 0) TreeTick(folder, 0);
      if (PlainInsert(dir, e)) continue;
      rep.refused.push_back(e->Names().GetSourcePath());
      delete e;
    }
    return;
  }
  ScanNames names(dir);
  for (FileNode* e : found) InsertWithNames(dir, e, names, rep, PlainInsert);
}

// Keeps of the folders found those the tree scan has not read yet, each of
// them once: the folders themselves before links to them; the others are
// noted in rep.
static void TakeUnreadFolders(std::vector<FileNode*>& found, const std::vector<std::pair<DevIno, bool>>& ids,
                              ScanReport& rep) {
  std::vector<bool> keep(found.size(), false);
  for (const bool links : {false, true})
    for (size_t i = 0; i < found.size(); ++i)
      if (ids[i].second == links) keep[i] = g_treeScan->folders.insert(ids[i].first).second;
  size_t kept = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    if (keep[i]) {
      found[kept++] = found[i];
    } else {
      rep.repeated.push_back(found[i]->Names().GetSourcePath());
      delete found[i];
    }
  }
  found.resize(kept);
}

bool FileNode::ScanSubdirectories(int* counter, StatusTextCallback status, ProgressCallback progress,
                                  ScanReport* report) {
  if (!isDirectory_ || subdirsScanned_) return true;
  subdirsScanned_ = true;  // read at most once, also when it fails
  if (imported_) return true;
  ScanReport local;
  ScanReport& rep = report ? *report : local;
  const std::string& folder = names_.GetSourcePath();
  if (status) status(folder.c_str());

  std::unique_ptr<FolderListing> own;
  FolderListing* list = ListingFor(this, folder, rep, report == nullptr, own);
  if (!list->IsOpen()) return true;
  int dfd = list->Descriptor();
  std::vector<FileNode*> found;
  std::vector<std::pair<DevIno, bool>> foundIds;  // each found folder's id, and whether a link led to it
  struct stat here {};
  const dev_t hereDev = ::fstat(dfd, &here) == 0 ? here.st_dev : 0;
  std::vector<DevIno> ancestors;
  bool ancestorsKnown = false;

  for (size_t i = 0; i < list->Count(); ++i) {
    const char* name = list->Name(i);
    const unsigned char type = list->Type(i);
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) continue;
    if (TreeTick(folder)) break;
    struct stat st {};
    if (!list->Stat(i, dfd, st) || !S_ISDIR(st.st_mode)) continue;
    std::string path = JoinPath(folder, name);
    if (g_treeScan) {
      if (std::string what = g_treeScan->SystemTree(path, st, hereDev); !what.empty()) {
        rep.system.push_back({std::move(path), std::move(what)});
        continue;
      }
    }
    const bool isLink = type == DT_LNK || (type == DT_UNKNOWN && list->IsLink(i, dfd));
    if (isLink) {
      // A link to a folder is followed unless it leads back into the folder
      // being read or one of its ancestors.
      if (!ancestorsKnown) {
        ancestorsKnown = true;
        for (Node* n = this; n; n = n->GetParent()) {
          auto* f = AsFile(n);
          if (!f) break;
          struct stat ast {};
          if (!f->imported_ && ::stat(f->names_.GetSourcePath().c_str(), &ast) == 0)
            ancestors.push_back({ast.st_dev, ast.st_ino});
        }
      }
      bool loop = std::any_of(ancestors.begin(), ancestors.end(),
                              [&](const DevIno& a) { return a.dev == st.st_dev && a.ino == st.st_ino; });
      if (loop) {
        rep.loops.push_back(path);
        continue;
      }
    }
    auto* e = new FileNode(std::move(path), true, 0);
    e->date_ = TimeOf(st);
    e->hidden_ = name[0] == '.';  // a dot-folder is a hidden folder
    e->sortMode_ = sortMode_;
    found.push_back(e);
    foundIds.push_back({{st.st_dev, st.st_ino}, isLink});
    if (counter && (status || progress)) {
      ++*counter;
      if (progress) progress(*counter);
    }
  }
  own.reset();
  if (g_treeScan) TakeUnreadFolders(found, foundIds, rep);

  InsertScanned(*this, found, sortMode_, rep);
  if (!report && !rep.Empty()) prj::ShowErrorText(Describe(rep, folder));
  return true;
}

bool FileNode::ScanFiles(ScanReport* report) {
  if (!isDirectory_ || filesScanned_) return true;
  filesScanned_ = true;
  if (imported_) return true;
  ScanReport local;
  ScanReport& rep = report ? *report : local;
  const std::string& folder = names_.GetSourcePath();

  std::unique_ptr<FolderListing> own;
  FolderListing* list = ListingFor(this, folder, rep, report == nullptr, own);
  if (!list->IsOpen()) return true;
  int dfd = list->Descriptor();
  std::vector<FileNode*> found;

  for (size_t i = 0; i < list->Count(); ++i) {
    // (The files are read last: nothing else needs the entries before this one.)
    list->ClearBefore(i);
    const char* name = list->Name(i);
    const unsigned char type = list->Type(i);
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (type == DT_DIR) continue;
    if (TreeTick(folder)) break;
    std::string path = JoinPath(folder, name);
    if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) {
      rep.special.push_back(std::move(path));  // no data to take over
      continue;
    }
    struct stat st {};
    if (!list->Stat(i, dfd, st)) {
      rep.unreadable.push_back(path);  // a dangling link, or no right to look
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    if (!S_ISREG(st.st_mode)) {  // FIFOs, sockets and devices behind links
      rep.special.push_back(std::move(path));
      continue;
    }
    if (static_cast<int64_t>(st.st_size) > kMaxFileSize) {
      rep.tooLarge.push_back(path);
      continue;
    }
    auto* e = new FileNode(std::move(path), false, static_cast<uint32_t>(st.st_size));
    e->date_ = TimeOf(st);
    e->hidden_ = name[0] == '.';
    e->sortMode_ = sortMode_;
    found.push_back(e);
  }
  list->Clear();  // (the files are read last: nothing else needs the listing)
  own.reset();

  InsertScanned(*this, found, sortMode_, rep);
  if (!report && !rep.Empty()) prj::ShowErrorText(Describe(rep, folder));
  return true;
}

static int g_scanTreeCounter = 0;

// Whether ScanTree reads dir's folder (once, for both of its scans).
static bool ReadsOwnListing(const FileNode& dir) {
  return dir.IsDirectory() && !dir.SubdirsScanned() && !dir.FilesScanned() && !dir.IsImported();
}

bool FileNode::ScanTree(int* counter, StatusTextCallback status, ProgressCallback progress, ScanReport* report) {
  if (!isDirectory_) return true;
  ScanReport local;
  ScanReport& rep = report ? *report : local;
  // The outermost scan of a tree reads the folders below ahead of itself,
  // and keeps which folders it has read.
  std::unique_ptr<ScanAhead> ahead;
  std::unique_ptr<TreeScan> tree;
  if (!g_scanAhead) {
    tree = std::make_unique<TreeScan>(g_nextWatch);
    struct stat st {};
    if (!imported_ && ::stat(names_.GetSourcePath().c_str(), &st) == 0) {
      // (The file system is asked too.)
      if (std::string what = tree->SystemTree(names_.GetSourcePath(), st, st.st_dev + 1); !what.empty()) {
        rep.system.push_back({names_.GetSourcePath(), std::move(what)});
        subdirsScanned_ = filesScanned_ = true;
        if (!report) prj::ShowErrorText(Describe(rep, names_.GetSourcePath()));
        return true;
      }
      tree->folders.insert({st.st_dev, st.st_ino});
    }
    ahead = std::make_unique<ScanAhead>();
    g_scanAhead = ahead.get();
    g_treeScan = tree.get();
  }
  struct AheadScope {
    std::unique_ptr<ScanAhead>& own;
    ~AheadScope() {
      if (own) g_scanAhead = nullptr, g_treeScan = nullptr;
    }
  } aheadScope{ahead};
  // A folder read for neither scan yet is read once for both.
  std::unique_ptr<FolderListing> listing;
  if (ReadsOwnListing(*this)) {
    listing = g_scanAhead->Take(this);
    if (!listing) {
      ScanReport unread;  // each scan notes an unreadable folder itself
      listing = std::make_unique<FolderListing>(names_.GetSourcePath(), unread, false);
      if (!listing->IsOpen())
        listing.reset();
      else if (listing->Count() >= g_scanSizes.together)
        listing->TakeStatusTogether();
    }
  }
  auto share = [&] { g_sharedListing = {listing ? this : nullptr, listing.get()}; };
  share();
  const bool subdirsOk = subdirsScanned_ || ScanSubdirectories(counter, status, progress, &rep);
  g_sharedListing = {};
  if (listing) listing->Release();
  if (!subdirsOk) return false;
  std::vector<const FileNode*> next;
  for (Node* child : children_)
    if (auto* f = AsFile(child); f && ReadsOwnListing(*f)) next.push_back(f);
  g_scanAhead->Want(next);
  for (Node* child : children_) {
    if (TreeScanStopped()) break;
    if (auto* f = AsFile(child)) f->ScanTree(counter, status, progress, &rep);
    if (progress) {
      ++g_scanTreeCounter;
      progress(g_scanTreeCounter % 100);
    }
  }
  share();
  if (!filesScanned_ && !TreeScanStopped()) ScanFiles(&rep);
  g_sharedListing = {};
  if (TreeScanStopped()) {
    rep.cancelled = true;
    return false;
  }
  if (!report && !rep.Empty()) prj::ShowErrorText(Describe(rep, names_.GetSourcePath()));
  return true;
}

bool FileNode::ScanTree(const ScanWatch& watch, ScanReport* report) {
  const ScanWatch* before = g_nextWatch;
  g_nextWatch = &watch;
  const bool done = ScanTree(nullptr, nullptr, nullptr, report);
  g_nextWatch = before;
  return done;
}
