#include "project/iso_filename.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <unordered_map>

#include "lib/kt_file.h"
#include "project/prj_text.h"
#include "project/work_tick.h"

// --- CharacterConversionTable -----------------------------------------------

CharacterConversionTable::CharacterConversionTable() {
  struct Rule {
    std::initializer_list<int> codes;
    unsigned char to;
  };
  // Applied one after the other, each to the result of the previous one,
  // so that the code page 850 reading wins where the code pages overlap.
  static const Rule rules[] = {
      {{148, 153}, 'O'}, {{129, 154}, 'U'}, {{132, 142}, 'A'},
      {{130, 138, 136, 144, 212, 210}, 'E'}, {{160, 133, 131, 181, 183, 182}, 'A'},
      {{162, 149, 147, 224, 227, 226}, 'O'}, {{161, 141, 140, 214, 222, 215}, 'I'},
      {{163, 151, 150, 233, 235, 234}, 'U'},
      {{246, 214}, 'O'}, {{252, 220}, 'U'}, {{228, 196}, 'A'},
      {{233, 232, 234, 201, 200, 202}, 'E'}, {{225, 224, 226, 193, 192, 194}, 'A'},
      {{243, 242, 244, 211, 210, 212}, 'O'}, {{237, 236, 238, 205, 204, 206}, 'I'},
      {{250, 249, 251, 218, 217, 219}, 'U'},
      {{45}, '_'},
  };
  for (int c = 0; c < 256; ++c) {
    int v = (c >= 'a' && c <= 'z') ? c - 32 : c;
    for (const Rule& r : rules)
      for (int code : r.codes)
        if (v == code) {
          v = r.to;
          break;
        }
    table_[static_cast<size_t>(c)] = static_cast<unsigned char>(v);
  }
}

bool CharacterConversionTable::Save(KT_File& file) const {
  return file.Write(table_.data(), static_cast<int32_t>(table_.size()));
}

bool CharacterConversionTable::Load(KT_File& file) {
  std::array<unsigned char, 256> in{};
  if (!file.Read(in.data(), 256) || (file.LastReadCount() >= 0 && file.LastReadCount() != 256)) {
    file.SetFailed();
    return false;
  }
  table_ = in;
  return true;
}

// --- JolietUnits ------------------------------------------------------------------

void JolietUnits::Release() {
  if (count_ > kInline) delete[] heap_;
  count_ = 0;
  std::fill(std::begin(inline_), std::end(inline_), uint16_t{0});
}

void JolietUnits::Assign(const uint16_t* units, size_t count) {
  count = std::min(count, kUnits);
  if (count > kInline) {
    // (A block of the same size is reused; units may lie in it.)
    if (count_ != count) {
      auto* block = new uint16_t[count];
      std::copy(units, units + count, block);
      Release();
      heap_ = block;
    } else if (units != heap_) {
      std::copy(units, units + count, heap_);
    }
  } else {
    uint16_t copy[kInline] = {};
    std::copy(units, units + count, copy);
    Release();
    std::copy(copy, copy + count, inline_);
  }
  count_ = static_cast<uint8_t>(count);
}

void JolietUnits::AssignAll(const uint16_t* all64, size_t used) {
  size_t keep = kUnits;
  while (keep > used && all64[keep - 1] == 0) --keep;
  Assign(all64, keep);
}

bool JolietUnits::operator==(const JolietUnits& o) const {
  const size_t n = std::max(count_, o.count_);
  for (size_t i = 0; i < n; ++i)
    if ((*this)[i] != o[i]) return false;
  return true;
}

// --- SourcePath ------------------------------------------------------------------

struct SourcePath::Folder {
  std::atomic<uint32_t> refs{1};
  std::string path;
};

char* SourcePath::CopyLeaf(std::string_view leaf) {
  if (leaf.empty()) return nullptr;
  char* copy = new char[leaf.size() + 1];
  std::memcpy(copy, leaf.data(), leaf.size());
  copy[leaf.size()] = 0;
  return copy;
}

SourcePath::SourcePath(const SourcePath& o) : folder_(o.folder_), leaf_(CopyLeaf(o.leaf_ ? o.leaf_ : "")) {
  if (Folder* f = GetFolder()) f->refs.fetch_add(1, std::memory_order_relaxed);
}

SourcePath& SourcePath::operator=(const SourcePath& o) {
  if (this != &o) {
    SourcePath copy(o);
    std::swap(folder_, copy.folder_);
    std::swap(leaf_, copy.leaf_);
  }
  return *this;
}

SourcePath::~SourcePath() { Release(); }

void SourcePath::Unref(Folder* folder) {
  if (folder && folder->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete folder;
}

SourcePath::Folder* SourcePath::SharedFolder(std::string_view dir) {
  // The folder the last path on this thread was in is shared with the next
  // path in the same folder (a scan makes a folder's entries one after the
  // other); the cache holds a reference of its own.
  struct Last {
    Folder* folder = nullptr;
    ~Last() { Unref(folder); }
  };
  thread_local Last last;
  if (!last.folder || last.folder->path != dir) {
    auto* made = new Folder;
    made->path.assign(dir);
    Unref(last.folder);
    last.folder = made;
  }
  last.folder->refs.fetch_add(1, std::memory_order_relaxed);
  return last.folder;
}

void SourcePath::Release() {
  Unref(GetFolder());
  folder_ = 0;
  delete[] leaf_;
  leaf_ = nullptr;
}

void SourcePath::Assign(std::string_view path) {
  Folder* folder = nullptr;
  std::string_view leaf = path;
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    leaf = path.substr(slash + 1);
    folder = SharedFolder(path.substr(0, slash));
  }
  char* copy = CopyLeaf(leaf);
  Release();
  folder_ = reinterpret_cast<uintptr_t>(folder);
  leaf_ = copy;
}

std::string SourcePath::Get(std::string_view sharedLeaf) const {
  const std::string_view leaf = LeafShared() ? sharedLeaf : leaf_ ? std::string_view(leaf_) : std::string_view();
  std::string path;
  if (const Folder* f = GetFolder()) {
    path.reserve(f->path.size() + 1 + leaf.size());
    path.append(f->path);
    path.push_back('/');
  }
  path.append(leaf);
  return path;
}

char SourcePath::Front() const {
  if (const Folder* f = GetFolder()) return f->path.empty() ? '/' : f->path.front();
  return leaf_ ? leaf_[0] : 0;
}

void SourcePath::ShareLeaf(std::string_view name) {
  // (Only beside a folder: Front never needs the owner's name.)
  if (LeafShared() || !GetFolder() || !leaf_ || name != leaf_) return;
  delete[] leaf_;
  leaf_ = nullptr;
  folder_ |= kSharedLeaf;
}

void SourcePath::UnshareLeaf(std::string_view name) {
  if (!LeafShared()) return;
  leaf_ = CopyLeaf(name);
  folder_ &= ~kSharedLeaf;
}

// --- ShortText -------------------------------------------------------------------

void ShortText::Assign(std::string_view text) {
  text = text.substr(0, kMax);
  // (A text of the same length takes the block it has.)
  if (block_ && !text.empty() && size() == text.size()) {
    std::memmove(block_ + 1, text.data(), text.size());
    return;
  }
  char* block = nullptr;
  if (!text.empty()) {
    block = new char[text.size() + 1];
    block[0] = static_cast<char>(text.size());
    std::memcpy(block + 1, text.data(), text.size());
  }
  delete[] block_;
  block_ = block;
}

// --- ISO_Filename ---------------------------------------------------------------

ISO_Filename::ISO_Filename(std::string path) { SetFromPath(std::move(path)); }

void ISO_Filename::SetFromPath(std::string path) {
  if (path.empty()) return;
  prj::TreeChanged();
  sourcePath_.Assign(path);
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  size_t slash = trimmed.find_last_of('/');
  const std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
  SetName(name);
  // (A scanned entry's Joliet name is mostly its source's own name: the
  // source then holds no copy of it.)
  if (jolietLength_ > 0 && static_cast<size_t>(jolietLength_) <= name.size() && GetJolietUtf8() == name)
    sourcePath_.ShareLeaf(name);
}

void ISO_Filename::SetName(const std::string& text) {
  if (text.empty()) return;
  prj::TreeChanged();
  KeepSourceLeaf();
  std::vector<uint16_t> units = JolietNameOf(text);
  joliet_.Assign(units.data(), units.size());
  jolietLength_ = static_cast<int16_t>(units.size());
  isoName_ = IsoNameOf(text);
}

void ISO_Filename::SetIsoName(const std::string& text) {
  prj::TreeChanged();
  KeepSourceLeaf();
  isoName_ = IsoNameOf(text);
  if (jolietLength_ == 0) {
    std::vector<uint16_t> units = JolietNameOf(text);
    SetLeadingUnits(units.data(), units.size());
    jolietLength_ = static_cast<int16_t>(units.size());
  }
}

void ISO_Filename::SetIsoName8(const std::string& text8) {
  prj::TreeChanged();
  KeepSourceLeaf();
  isoName_ = FitIsoName(text8);
  if (jolietLength_ == 0) {
    size_t n = std::min(isoName_.size(), kMaxJoliet);
    uint16_t units[kMaxJoliet];
    for (size_t i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(isoName_[i]);
    prj::MapJolietUnits(units, n);
    SetLeadingUnits(units, n);
    jolietLength_ = static_cast<int16_t>(n);
  }
}

void ISO_Filename::SetJolietName(const uint16_t* units, size_t count) {
  prj::TreeChanged();
  KeepSourceLeaf();
  std::vector<uint16_t> name(units, units ? units + count : units);
  isoname::CutKeepingExtension(name, kMaxJoliet);
  joliet_.Assign(name.data(), name.size());
  jolietLength_ = static_cast<int16_t>(name.size());
  prj::MapJolietUnits(joliet_.Data(), static_cast<size_t>(jolietLength_));
  isoName_ = FitIsoName(prj::UnitsTo8Bit(joliet_.Data(), static_cast<size_t>(jolietLength_)));
}

std::string ISO_Filename::IsoNameOf(std::string_view utf8) { return FitIsoName(prj::Utf8To8Bit(utf8)); }

std::vector<uint16_t> ISO_Filename::JolietNameOf(std::string_view utf8) {
  std::vector<uint16_t> units = prj::Utf8ToJolietUnits(utf8, SIZE_MAX);
  isoname::CutKeepingExtension(units, kMaxJoliet);
  return units;
}

std::string ISO_Filename::FitIsoName(std::string text8) {
  isoname::CutKeepingExtension(text8, kMaxIsoName);
  return text8;
}

void ISO_Filename::SetLeadingUnits(const uint16_t* units, size_t n) {
  uint16_t all[JolietUnits::kUnits];
  for (size_t i = 0; i < JolietUnits::kUnits; ++i) all[i] = i < n ? units[i] : joliet_[i];
  joliet_.AssignAll(all, n);
}

std::string ISO_Filename::GetIsoNameUtf8() const { return prj::Latin1ToUtf8(std::string(isoName_.View())); }

std::string ISO_Filename::GetJolietUtf8() const {
  return prj::UnitsToUtf8(joliet_.Data(), static_cast<size_t>(jolietLength_));
}

std::array<unsigned char, 128> ISO_Filename::GetJolietBytes() const {
  std::array<unsigned char, 128> out{};
  for (size_t i = 0; i < 64; ++i) {
    out[2 * i] = static_cast<unsigned char>(joliet_[i] >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(joliet_[i] & 0xFF);
  }
  return out;
}

void ISO_Filename::SetJolietBytes(const unsigned char* bytes128, int16_t length) {
  prj::TreeChanged();
  KeepSourceLeaf();
  uint16_t units[JolietUnits::kUnits];
  for (size_t i = 0; i < 64; ++i) units[i] = static_cast<uint16_t>((bytes128[2 * i] << 8) | bytes128[2 * i + 1]);
  jolietLength_ = std::clamp<int16_t>(length, 0, 64);
  // A name stored before forbidden characters were mapped is mapped now.
  prj::MapJolietUnits(units, static_cast<size_t>(jolietLength_));
  joliet_.AssignAll(units, static_cast<size_t>(jolietLength_));
}

namespace isoname {

bool IsIsoChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void Split(std::string_view name, std::string& part, std::string& ext) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) {
    part.assign(name);
    ext.clear();
  } else {
    part.assign(name.substr(0, dot));
    ext.assign(name.substr(dot));
  }
}

static void RemoveVowels(std::string& s, size_t from) {
  std::string out = s.substr(0, from);
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    if (c != 'A' && c != 'E' && c != 'I' && c != 'O' && c != 'U') out.push_back(c);
  }
  s = out;
}

}  // namespace isoname

void ISO_Filename::ApplyNameRule(int mode, bool isDirectory, const CharacterConversionTable& table) {
  prj::TreeChanged();
  if (mode == kNameUnchanged) return;
  isoName_ = RuleName(mode, isDirectory, table);
}

std::string ISO_Filename::RuleName(int mode, bool isDirectory, const CharacterConversionTable& table) const {
  std::string out;
  RuleNameInto(mode, isDirectory, table, out);
  return out;
}

void ISO_Filename::RuleNameInto(int mode, bool isDirectory, const CharacterConversionTable& table,
                                std::string& out) const {
  if (mode == kNameJoliet) {
    // (Made in a buffer of the thread's own: a folder's names are made one
    // after the other without a block for each.)
    thread_local std::string narrowed;
    narrowed.clear();
    const uint16_t* units = joliet_.Data();
    for (size_t i = 0; i < static_cast<size_t>(jolietLength_); ++i)
      if (units[i] <= 0xFF) narrowed.push_back(static_cast<char>(units[i]));
    isoname::CutKeepingExtension(narrowed, kMaxIsoName);
    isoname::RuleInto(narrowed, mode, isDirectory, table, out);
    return;
  }
  isoname::RuleInto(isoName_, mode, isDirectory, table, out);
}

std::string isoname::RuleOf(std::string_view name8, int mode, bool isDirectory, const CharacterConversionTable& table) {
  std::string out;
  RuleInto(name8, mode, isDirectory, table, out);
  return out;
}

void isoname::RuleInto(std::string_view name8, int mode, bool isDirectory, const CharacterConversionTable& table,
                       std::string& out) {
  using namespace isoname;
  if (mode == kNameUnchanged) {
    out.assign(name8);
    return;
  }
  // The name part is made in out, the extension apart.
  thread_local std::string ext;
  std::string& part = out;
  if (const size_t dot = name8.find_last_of('.'); dot == std::string_view::npos) {
    part.assign(name8);
    ext.clear();
  } else {
    part.assign(name8.substr(0, dot));
    ext.assign(name8.substr(dot));
  }
  // The dot that begins a hidden folder's name (".config") starts no
  // extension: the folder keeps the rest as its name.
  if (isDirectory && part.empty() && !ext.empty()) {
    part.assign(ext, 1);
    ext.clear();
  }
  // Folds s from position from on and drops what is no ISO character.
  auto fold = [&](std::string& s, size_t from) {
    size_t kept = from;
    for (size_t i = from; i < s.size(); ++i) {
      unsigned char c = table.Apply(static_cast<unsigned char>(s[i]));
      if (IsIsoChar(c)) s[kept++] = static_cast<char>(c);
    }
    s.resize(kept);
  };
  fold(part, 0);
  if (!ext.empty()) fold(ext, 1);

  switch (mode) {
    case kNameLevel1NoVowels:
      if (part.size() > 8) RemoveVowels(part, 0);
      if (ext.size() > 4) RemoveVowels(ext, 1);
      [[fallthrough]];
    case kNameLevel1:
    case kNameJoliet:
    default:
      if (part.size() > 8) part.resize(8);
      if (ext.size() > 4) ext.resize(4);
      if (isDirectory) ext.clear();
      break;
    case kNameLevel3:
      if (part.size() > 32) part.resize(32);
      if (ext.size() > 31) ext.resize(31);
      if (isDirectory) ext.clear();
      if (part.size() + ext.size() > 32) part.resize(32 - ext.size());
      break;
  }
  part += ext;
  if (part.size() > ISO_Filename::kMaxIsoName) part.resize(ISO_Filename::kMaxIsoName);
}

bool ISO_Filename::IsValid83() const {
  std::string part, ext;
  isoname::Split(isoName_, part, ext);
  if (part.size() > 8 || ext.size() > 4) return false;
  for (unsigned char c : part)
    if (!isoname::IsIsoChar(c)) return false;
  for (size_t i = 1; i < ext.size(); ++i)
    if (!isoname::IsIsoChar(static_cast<unsigned char>(ext[i]))) return false;
  return true;
}

bool ISO_Filename::Save(KT_File& file) const {
  file << GetSourcePath() << std::string(isoName_.View()) << jolietLength_;
  auto bytes = GetJolietBytes();
  file.Write(bytes.data(), 128);
  return !file.Failed();
}

bool ISO_Filename::Load(KT_File& file) {
  prj::TreeChanged();
  std::string source, iso;
  int16_t length = 0;
  file >> source >> iso >> length;
  unsigned char bytes[128] = {};
  if (file.Failed() || !file.Read(bytes, 128) ||
      (file.LastReadCount() >= 0 && file.LastReadCount() != 128)) {
    file.SetFailed();
    return false;
  }
  sourcePath_.Assign(source);
  isoName_ = FitIsoName(iso);
  SetJolietBytes(bytes, length);
  return true;
}

// --- unique names ----------------------------------------------------------------

namespace isoname {

std::string EmptyNameFallback(const std::string& sourcePath, const CharacterConversionTable&) {
  // The first character of the source path when it is a valid ISO character
  // (a drive letter), else "_" (a path beginning with "/").
  if (!sourcePath.empty() && IsIsoChar(static_cast<unsigned char>(sourcePath[0])))
    return std::string(1, sourcePath[0]);
  return "_";
}

// A renamed entry is called name part + counter + extension, cut so that
// name part and counter keep to the mode's limit and the whole to 63
// characters. How much of the name part and of the extension stays depends
// only on the number of digits of the counter.
struct CandidateCut {
  size_t part;  // characters of the name part kept
  size_t ext;   // characters of the extension kept
};

static CandidateCut CutFor(size_t partSize, size_t extSize, size_t digits, int mode) {
  size_t partLimit = partSize;
  if (mode == kNameLevel1 || mode == kNameLevel1NoVowels || mode == kNameJoliet)
    partLimit = digits >= 8 ? 0 : 8 - digits;
  else if (mode == kNameLevel3)
    partLimit = digits >= 30 ? 0 : 30 - digits;
  // Never more than the 63 characters an ISO name can hold, so that a
  // counter always makes a difference.
  size_t ext = extSize;
  if (digits + ext > ISO_Filename::kMaxIsoName)
    ext = ISO_Filename::kMaxIsoName - std::min(digits, ISO_Filename::kMaxIsoName);
  const size_t room = ISO_Filename::kMaxIsoName - digits - ext;
  return {std::min({partLimit, room, partSize}), ext};
}

// Appends the name an entry called name gets with counter: its name part
// and extension cut for the counter's digits, the counter between them.
void AppendCounterName(std::string& out, std::string_view name, uint32_t counter, int mode) {
  const size_t dot = name.find_last_of('.');
  const std::string_view part = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  char digits[16];
  const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, counter).ptr - digits);
  const CandidateCut cut = CutFor(part.size(), ext.size(), n, mode);
  out.append(part.substr(0, cut.part));
  out.append(digits, n);
  out.append(ext.substr(0, cut.ext));
}

namespace {

// The names of a folder's entries, folded, and the names handed out, looked
// up by their bytes. A name is kept as little as it can be: an entry's own
// name (when folding leaves it as it is) as that entry's number, a name
// handed out as the entry and the counter it was made of; only other names
// are copied into the table.
template <class Entries>
class NameTable {
 public:
  NameTable(const Entries& items, int mode, size_t expected) : items_(items), mode_(mode) {
    // (Filled to three quarters at most.)
    size_t n = 16;
    while (n * 3 < expected * 4) n *= 2;
    slots_.assign(n, 0);
    entries_.reserve(expected);
    // (Every entry's name and at most one name handed out to each.)
    idMask_ = 1;
    while (idMask_ < 2 * expected + 2 && idMask_ < (1u << 31)) idMask_ = idMask_ << 1 | 1;
  }
  // The entry of entry index's name, folded, made (with count 0) when there
  // is none; inserted tells which.
  uint32_t FindName(size_t index, std::string_view folded, bool* inserted) {
    const size_t slot = Probe(folded, Hash(folded));
    if (slots_[slot] != 0) {
      *inserted = false;
      return IdOf(slots_[slot]);
    }
    uint32_t ref = static_cast<uint32_t>(index) | kItem;
    if (folded != items_.Name(index)) {
      ref = static_cast<uint32_t>(pool_.size());
      const auto size = static_cast<uint32_t>(folded.size());
      pool_.append(reinterpret_cast<const char*>(&size), sizeof size);
      pool_.append(folded);
    }
    *inserted = true;
    return Insert(slot, {ref, 0});
  }
  // Takes candidate, what entry index's name and counter make, folded,
  // unless it is taken already.
  // (hash: Hash(candidate), made ahead.)
  bool Take(std::string_view candidate, uint64_t hash, size_t index, uint32_t counter) {
    const size_t slot = Probe(candidate, hash);
    if (slots_[slot] != 0) return false;
    Insert(slot, {static_cast<uint32_t>(index) | kCandidate, static_cast<int32_t>(counter)});
    return true;
  }
  // Asks the memory for the place where a name of that hash is looked up.
  void PrefetchPlace(uint64_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  static uint64_t HashOf(std::string_view name) { return Hash(name); }
  // How many entries hold an entry's own name.
  int32_t& Count(uint32_t id) { return entries_[id].count; }
  // How many entries hold a name another entry holds too.
  size_t HeldMoreThanOnce() const {
    size_t n = 0;
    for (const Entry& e : entries_)
      if (!(e.ref & kCandidate) && e.count > 1) n += static_cast<size_t>(e.count);
    return n;
  }
  // Calls f(index, counter) for each name handed out, in the order Take
  // took them.
  template <class F>
  void ForEachTaken(F f) const {
    for (const Entry& e : entries_)
      if (e.ref & kCandidate) f(e.ref & kIndex, static_cast<uint32_t>(e.count));
  }
  // (A name handed out is made again, in a buffer that the next call uses.)
  std::string_view Name(uint32_t id) {
    const Entry& e = entries_[id];
    if (e.ref & kItem) return items_.Name(e.ref & kIndex);
    if (e.ref & kCandidate) {
      made_.clear();
      AppendCounterName(made_, items_.Name(e.ref & kIndex), static_cast<uint32_t>(e.count), mode_);
      made_ = prj::Fold(made_);
      return made_;
    }
    uint32_t size;
    std::memcpy(&size, pool_.data() + e.ref, sizeof size);
    return std::string_view(pool_).substr(e.ref + sizeof size, size);
  }

 private:
  static constexpr uint32_t kItem = 1u << 31;
  static constexpr uint32_t kCandidate = 1u << 30;
  static constexpr uint32_t kIndex = kCandidate - 1;
  struct Entry {
    uint32_t ref;   // kItem or kCandidate and an entry's index, else the name's place in pool_
    int32_t count;  // (of a name handed out: its counter)
  };
  static uint64_t Hash(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    h = (h ^ tail) * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
  }
  // A slot holds an entry's id + 1 (0: empty) in its low idBits_ bits and,
  // above them, as many bits of its name's hash as are left: most names
  // that are not the one looked for are passed over without making them
  // again.
  uint32_t IdOf(uint32_t slot) const { return (slot & idMask_) - 1; }
  uint32_t TagOf(uint64_t hash) const { return static_cast<uint32_t>(hash >> 32) & ~idMask_; }
  // The slot that holds name (of hash h), or the empty one where it would
  // go (its tag in lastTag_).
  size_t Probe(std::string_view name, uint64_t h) {
    const uint32_t tag = TagOf(h);
    lastTag_ = tag;
    size_t i = h & (slots_.size() - 1);
    for (; slots_[i] != 0 && ((slots_[i] & ~idMask_) != tag || Name(IdOf(slots_[i])) != name);
         i = (i + 1) & (slots_.size() - 1)) {
    }
    return i;
  }
  uint32_t Insert(size_t slot, Entry e) {
    const auto id = static_cast<uint32_t>(entries_.size());
    entries_.push_back(e);
    slots_[slot] = lastTag_ | (id + 1);
    if (entries_.size() * 4 > slots_.size() * 3) Grow();
    return id;
  }
  void Grow() {
    std::vector<uint32_t> bigger(slots_.size() * 2, 0);
    for (const uint32_t slot : slots_) {
      if (slot == 0) continue;
      size_t i = Hash(Name(IdOf(slot))) & (bigger.size() - 1);
      while (bigger[i] != 0) i = (i + 1) & (bigger.size() - 1);
      bigger[i] = slot;
    }
    slots_.swap(bigger);
  }

  const Entries& items_;
  const int mode_;
  std::string pool_;
  std::string made_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;
  uint32_t idMask_ = 0;
  uint32_t lastTag_ = 0;
};

}  // namespace

namespace {
struct FreeBlock {
  void operator()(void* p) const { std::free(p); }
};
}  // namespace

// The pass over entries seen through an accessor: size(), Name(i) (the
// name it came in with), IsDirectory(i) and Rename(i, counter) (the entry
// is called after its name and that counter).
template <class Entries>
void MakeUniqueOf(Entries& items, int mode) {
  const size_t count = items.size();
  // Every entry's name, folded, in the table; each held by as many entries
  // as carry it. Every name handed out is added, none is ever given back.
  NameTable<Entries> taken(items, mode, count);
  // The entries in sort-mode-1 order: directories first, then by folded
  // name; entries of one name in their own order. Each entry is sorted as a
  // record of its own: directory flag and first bytes, its name in the table
  // and its position.
  struct Keyed {
    uint64_t key;
    uint32_t hold;
    uint32_t index;
  };
  std::string folded;
  auto holdOf = [&](size_t i) {
    prj::WorkTick();
    folded = prj::Fold(items.Name(i));
    bool inserted = false;
    return taken.FindName(i, folded, &inserted);
  };
  // (Where the entries keep groups, each entry's name in the table is kept
  // there until its group is known, and not looked up twice. Entries of one
  // name often come one after the other: such an entry's name is not looked
  // up again.)
  uint32_t* const holds = items.Holds();
  std::string_view previousName;
  uint32_t lastHold = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = items.Name(i);
    const bool same = i > 0 && name == previousName;
    if (same) prj::WorkTick();  // (holdOf ticks for the others)
    const uint32_t hold = same ? lastHold : holdOf(i);
    previousName = name;
    lastHold = hold;
    ++taken.Count(hold);
    if (holds) holds[i] = hold;
  }
  // Only entries whose name another entry holds as well can be renamed;
  // the others keep theirs whatever the order, and are left out of it.
  // (Without groups kept, each entry's name is looked up again below rather
  // than kept beside the records: the pass's peak is the records' block.)
  const size_t sharing = taken.HeldMoreThanOnce();
  if (sharing == 0) {
    if (holds) std::fill(holds, holds + count, UniqueNames::kNoGroup);
    return;
  }
  // The order is that of the names (directories first), and entries of one
  // name in their own order: the distinct names of the sharing entries are
  // put in order, each as a record of its own (directory flag and first
  // bytes, its name in the table), and the entries are then placed name by
  // name, in the order they come.
  struct Visit {
    uint32_t hold;
    uint32_t index;
  };
  // (A group is found by its name and directory flag; entries of one group
  // mostly come one after the other.)
  std::unordered_map<uint64_t, uint32_t> groupIndex;
  uint64_t lastGroupKey = UINT64_MAX;
  uint32_t lastGroup = 0;
  std::vector<Keyed> groups;
  // The sharing entries in their own order, each with its group (as a
  // visit whose hold is the group until they are placed).
  std::unique_ptr<void, FreeBlock> found(std::malloc(sharing * sizeof(Visit)));
  if (!found) throw std::bad_alloc();
  auto* const inOrder = static_cast<Visit*>(found.get());
  size_t filled = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t hold = holds ? holds[i] : holdOf(i);
    if (taken.Count(hold) < 2) {
      if (holds) holds[i] = UniqueNames::kNoGroup;
      continue;
    }
    items.Group(i, hold);
    const uint64_t groupKey = uint64_t{hold} << 1 | (items.IsDirectory(i) ? 0u : 1u);
    if (groupKey != lastGroupKey) {
      lastGroupKey = groupKey;
      const auto [it, made] = groupIndex.try_emplace(groupKey, static_cast<uint32_t>(groups.size()));
      lastGroup = it->second;
      if (made) {
        const std::string_view name = taken.Name(hold);
        uint64_t key = items.IsDirectory(i) ? 0u : 1u;
        for (size_t k = 0; k < 7; ++k)
          key = key << 8 | (k < name.size() ? static_cast<unsigned char>(name[k]) : 0u);
        groups.push_back({key, hold, 0});
      }
    }
    ++groups[lastGroup].index;  // (counts the group's entries until the order is made)
    inOrder[filled++] = {lastGroup, static_cast<uint32_t>(i)};
  }
  groupIndex = {};
  std::vector<uint32_t> byOrder(groups.size());
  std::iota(byOrder.begin(), byOrder.end(), 0u);
  std::sort(byOrder.begin(), byOrder.end(), [&](uint32_t x, uint32_t y) {
    prj::WorkTick();
    const Keyed& a = groups[x];
    const Keyed& b = groups[y];
    if (a.key != b.key) return a.key < b.key;
    // (Both names are entries' own: their views stay. Two groups of one
    // name differ in their keys.)
    return prj::CompareBytes(taken.Name(a.hold), taken.Name(b.hold)) < 0;
  });
  // Where each group's entries begin.
  std::vector<uint32_t> next(groups.size());
  uint32_t at = 0;
  for (const uint32_t g : byOrder) {
    next[g] = at;
    at += groups[g].index;
  }
  std::unique_ptr<void, FreeBlock> block(std::malloc(sharing * sizeof(Visit)));
  if (!block) throw std::bad_alloc();
  auto* const placed = static_cast<Visit*>(block.get());
  for (size_t k = 0; k < filled; ++k) {
    const Visit v = inOrder[k];
    placed[next[v.hold]++] = {groups[v.hold].hold, v.index};
  }
  found.reset();
  const auto* const visits = static_cast<const Visit*>(block.get());
  // The names with a counter of d digits for one kept name part and kept
  // extension form a series (kept part + counter + kept extension); all
  // entries whose names cut to the same part and extension share it. Each
  // series remembers the lowest counter not yet found taken: since names
  // are only added, every counter below it stays taken, and the lowest free
  // counter of an entry is the first series, by digits, that has one left.
  std::unordered_map<std::string, uint64_t> series;
  std::string part, ext, foldedPart, foldedExt, key;
  // (Entries of one name follow one another: what is made of the name is
  // made once for all of them.)
  std::string lastName;
  bool haveLast = false;
  uint64_t* seriesOf[11] = {};
  CandidateCut cutOf[11] = {};
  // The names of the next counters of the series in use, each with its
  // hash, made a few ahead: the table's place for each is asked for then,
  // and mostly the counters are taken one after the other.
  struct Ahead {
    uint64_t hash;
    uint8_t size;
    char text[ISO_Filename::kMaxIsoName + 1];
    std::string_view View() const { return std::string_view(text, size); }
  };
  constexpr uint64_t kAhead = 8;
  Ahead ahead[kAhead];
  const uint64_t* aheadSeries = nullptr;
  uint64_t aheadTo = 0;  // the counters up to here are made
  auto makeAhead = [&](uint64_t counter, const CandidateCut& cut, Ahead& a) {
    char* out = a.text;
    std::memcpy(out, foldedPart.data(), cut.part);
    out += cut.part;
    out = std::to_chars(out, a.text + sizeof a.text, counter).ptr;
    std::memcpy(out, foldedExt.data(), cut.ext);
    out += cut.ext;
    a.size = static_cast<uint8_t>(out - a.text);
    a.hash = NameTable<Entries>::HashOf(a.View());
    taken.PrefetchPlace(a.hash);
  };
  for (const Visit& entry : std::span(visits, sharing)) {
    prj::WorkTick();
    const uint32_t idx = entry.index;
    int32_t& holders = taken.Count(entry.hold);
    if (--holders == 0) {
      holders = 1;  // nobody else holds it: the entry keeps it
      continue;
    }
    const std::string_view name = items.Name(idx);
    if (!haveLast || name != lastName) {
      lastName = name;
      haveLast = true;
      Split(name, part, ext);
      foldedPart = prj::Fold(part);
      foldedExt = prj::Fold(ext);
      std::fill(std::begin(seriesOf), std::end(seriesOf), nullptr);
      aheadSeries = nullptr;
    }
    bool named = false;
    uint64_t first = 1;
    for (size_t digits = 1; digits <= 10 && !named; ++digits, first *= 10) {
      const uint64_t last = std::min<uint64_t>(first * 10 - 1, UINT32_MAX);
      if (!seriesOf[digits]) {
        cutOf[digits] = CutFor(part.size(), ext.size(), digits, mode);
        const CandidateCut cut = cutOf[digits];
        key.assign(1, static_cast<char>(digits));
        key.push_back(static_cast<char>(cut.part));
        key.append(foldedPart, 0, cut.part);
        key.append(foldedExt, 0, cut.ext);
        seriesOf[digits] = &series.try_emplace(key, first).first->second;
      }
      const CandidateCut cut = cutOf[digits];
      uint64_t& next = *seriesOf[digits];
      if (next > last) continue;  // (this series is used up)
      if (aheadSeries != &next || aheadTo < next || aheadTo > next + kAhead) {
        aheadSeries = &next;
        aheadTo = next;
      }
      for (; next <= last && !named; ++next) {
        for (; aheadTo <= last && aheadTo < next + kAhead; ++aheadTo) makeAhead(aheadTo, cut, ahead[aheadTo % kAhead]);
        const Ahead& candidate = ahead[next % kAhead];
        named = taken.Take(candidate.View(), candidate.hash, idx, static_cast<uint32_t>(next));
      }
    }
    if (!named) items.Unnamed(idx);
  }
  // (The table holds every name handed out with its entry and counter: the
  // entries are renamed from it once the walk's block is given back.)
  block.reset();
  taken.ForEachTaken([&](size_t idx, uint32_t counter) { items.Rename(idx, counter); });
}

namespace {

struct ItemEntries {
  std::vector<UniqueItem>& items;
  int mode;
  size_t size() const { return items.size(); }
  std::string_view Name(size_t i) const { return items[i].name; }
  bool IsDirectory(size_t i) const { return items[i].isDirectory; }
  // (The names stay as they came in until the pass is done: the table
  // looks at them.)
  std::vector<std::pair<uint32_t, uint32_t>> renamed;
  void Rename(size_t i, uint32_t counter) { renamed.emplace_back(static_cast<uint32_t>(i), counter); }
  void Group(size_t, uint32_t) {}
  uint32_t* Holds() { return nullptr; }
  void Unnamed(size_t) {}
};

struct PackedEntries {
  UniqueNames& entries;
  size_t size() const { return entries.names.size(); }
  std::string_view Name(size_t i) const { return entries.names[i]; }
  bool IsDirectory(size_t i) const { return entries.isDirectory[i]; }
  void Rename(size_t i, uint32_t counter) {
    if (!entries.anyRenamed) entries.counterOf.assign(entries.names.size(), UniqueNames::kKept);
    entries.counterOf[i] = counter;
    entries.anyRenamed = true;
  }
  void Group(size_t i, uint32_t group) {
    if (!entries.groupOf.empty()) entries.groupOf[i] = group;
  }
  uint32_t* Holds() { return entries.groupOf.empty() ? nullptr : entries.groupOf.data(); }
  void Unnamed(size_t) { entries.allNamed = false; }
};

}  // namespace

void MakeUnique(std::vector<UniqueItem>& items, int mode) {
  ItemEntries entries{items, mode, {}};
  MakeUniqueOf(entries, mode);
  std::string name;
  for (const auto& [i, counter] : entries.renamed) {
    name.clear();
    AppendCounterName(name, items[i].name, counter, mode);
    items[i].name = name;
  }
}

void MakeUnique(UniqueNames& entries, int mode) {
  entries.mode = mode;
  entries.anyRenamed = false;
  entries.allNamed = true;
  entries.counterOf = {};  // (made with the first name handed out)
  if (entries.keepGroups) entries.groupOf.assign(entries.names.size(), UniqueNames::kNoGroup);
  PackedEntries packed{entries};
  MakeUniqueOf(packed, mode);
}

void UniqueNames::NameOf(size_t i, std::string& out) const {
  out.clear();
  if (counterOf.empty() || counterOf[i] == kKept)
    out.append(names[i]);
  else
    isoname::AppendCounterName(out, names[i], counterOf[i], mode);
}

NameList UniqueNames::Result() && {
  isDirectory = std::vector<bool>();
  if (!anyRenamed) {
    names.ShrinkToFit();
    counterOf = {};
    return std::move(names);
  }
  // (A renamed entry's name is made again from its name and its counter:
  // the pass keeps no second list of names.)
  std::string name;
  auto nameOf = [&](size_t i) -> std::string_view {
    if (counterOf[i] == kKept) return names[i];
    name.clear();
    isoname::AppendCounterName(name, names[i], counterOf[i], mode);
    return name;
  };
  size_t chars = 0;
  for (size_t i = 0; i < names.size(); ++i) chars += nameOf(i).size();
  NameList out;
  out.Reserve(names.size(), chars);
  for (size_t i = 0; i < names.size(); ++i) out.Add(nameOf(i));
  names = NameList();
  counterOf = {};
  return out;
}

}  // namespace isoname
