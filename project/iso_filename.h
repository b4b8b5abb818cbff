// ISO 9660 and Joliet names of a data-track entry: the character table that
// folds source characters, the five name modes, the 8.3 test, and the pass
// that makes the ISO names of a directory unique.
//
// Names on this system are UTF-8. The ISO name is held as 8-bit characters:
// code points up to 255 are kept (and folded by the table when a name rule
// is applied), all others are dropped. The Joliet name is up to 64 UTF-16
// units of the code points (beyond the basic plane "_", and the characters
// Joliet forbids "_" too: prj::JolietUnit), held in host order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "project/tree_generation.h"

class KT_File;

// Name modes (the data track's NameMode).
enum NameMode : int16_t {
  kNameLevel1 = 1,        // "ISO-LEVEL1": 8.3
  kNameLevel1NoVowels = 2,  // "ISO-LEVEL1 (evtl. Vokale entfernen)"
  kNameLevel3 = 3,        // "ISO-LEVEL3": up to 32 characters
  kNameUnchanged = 4,     // "Keine Anpassung"
  kNameJoliet = 5,        // ISO name rebuilt from the Joliet name, then as mode 1
};

class CharacterConversionTable {
 public:
  CharacterConversionTable();

  // Entry for a character; 0 means no replacement (only entry 0 has it).
  unsigned char Map(unsigned char c) const { return table_[c]; }
  // Folds c: the entry when it is not 0, else c.
  unsigned char Apply(unsigned char c) const { return table_[c] ? table_[c] : c; }
  void Set(unsigned char c, unsigned char value) { table_[c] = value; }
  const std::array<unsigned char, 256>& Raw() const { return table_; }

  // The 256 bytes in code order.
  bool Save(KT_File& file) const;
  bool Load(KT_File& file);

  bool operator==(const CharacterConversionTable& o) const { return table_ == o.table_; }

 private:
  std::array<unsigned char, 256> table_{};
};

// The 64 units of a Joliet name as the project file stores them, held
// compactly: only the units up to the last one that is not 0 (and at least
// as many as the caller says are used) are kept, in the object itself when
// they are few, else in a block of their own. Every unit beyond those kept
// is 0.
class JolietUnits {
 public:
  static constexpr size_t kUnits = 64;

  JolietUnits() = default;
  JolietUnits(const JolietUnits& o) { Assign(o.Data(), o.count_); }
  JolietUnits& operator=(const JolietUnits& o) {
    if (this != &o) Assign(o.Data(), o.count_);
    return *this;
  }
  ~JolietUnits() { Release(); }

  // The units are units[0..count) (count at most 64), all others 0.
  void Assign(const uint16_t* units, size_t count);
  // The 64 units are all64; at least used units are kept.
  void AssignAll(const uint16_t* all64, size_t used);
  // Units 0 to Kept() - 1; the rest are 0.
  const uint16_t* Data() const { return count_ > kInline ? heap_ : inline_; }
  uint16_t* Data() { return count_ > kInline ? heap_ : inline_; }
  size_t Kept() const { return count_; }
  uint16_t operator[](size_t i) const { return i < count_ ? Data()[i] : 0; }
  bool operator==(const JolietUnits& o) const;

 private:
  static constexpr size_t kInline = 20;
  void Release();
  union {
    uint16_t inline_[kInline] = {};
    uint16_t* heap_;
  };
  uint8_t count_ = 0;
};

// Where an entry's data comes from: a path on this computer (UTF-8). The
// path is held as the folder's path, which the entries of one folder share
// (counted), and the entry's own last component in a block of its own: a
// folder of a million files holds its path once. The owner may let its own
// name stand for the last component while the two are equal (ShareLeaf):
// the owner then hands that name to Get, and to UnshareLeaf before its name
// changes.
class SourcePath {
 public:
  SourcePath() = default;
  SourcePath(const SourcePath& o);
  SourcePath& operator=(const SourcePath& o);
  ~SourcePath();

  void Assign(std::string_view path);
  // sharedLeaf: the owner's name, when LeafShared.
  std::string Get(std::string_view sharedLeaf = {}) const;
  bool Empty() const { return !folder_ && !leaf_; }
  // The first byte of the path (0 when empty).
  char Front() const;

  // The last component, when it is name, is no longer held here.
  void ShareLeaf(std::string_view name);
  bool LeafShared() const { return (folder_ & kSharedLeaf) != 0; }
  // The last component held here again.
  void UnshareLeaf(std::string_view name);

 private:
  struct Folder;
  static constexpr uintptr_t kSharedLeaf = 1;  // (in folder_: a Folder's address is even)
  static Folder* SharedFolder(std::string_view dir);
  static void Unref(Folder* folder);
  static char* CopyLeaf(std::string_view leaf);
  Folder* GetFolder() const { return reinterpret_cast<Folder*>(folder_ & ~kSharedLeaf); }
  void Release();
  uintptr_t folder_ = 0;  // 0: the path has no "/"
  char* leaf_ = nullptr;  // after the folder's path and "/", ended by 0; null: empty or shared
};

// A short 8-bit text (an ISO name: at most 63 characters) in a block of its
// own with its length in front; nothing is held for an empty one.
class ShortText {
 public:
  static constexpr size_t kMax = 255;

  ShortText() = default;
  ShortText(const ShortText& o) { Assign(o.View()); }
  ShortText& operator=(const ShortText& o) {
    if (this != &o) Assign(o.View());
    return *this;
  }
  ShortText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  ~ShortText() { delete[] block_; }

  // Keeps the first kMax bytes of text.
  void Assign(std::string_view text);
  std::string_view View() const {
    return block_ ? std::string_view(block_ + 1, static_cast<unsigned char>(block_[0])) : std::string_view();
  }
  operator std::string_view() const { return View(); }
  // Where the text lies (null for an empty one).
  const void* Block() const { return block_; }
  size_t size() const { return block_ ? static_cast<unsigned char>(block_[0]) : 0; }
  bool empty() const { return !block_; }
  char operator[](size_t i) const { return block_[1 + i]; }
  bool operator==(const ShortText& o) const { return View() == o.View(); }

 private:
  char* block_ = nullptr;
};

class ISO_Filename {
 public:
  static constexpr size_t kMaxIsoName = 63;
  static constexpr size_t kMaxJoliet = 64;

  ISO_Filename() = default;
  explicit ISO_Filename(std::string path);
  ISO_Filename(const ISO_Filename&) = default;
  ISO_Filename& operator=(const ISO_Filename&) = default;

  // Source path (UTF-8); the long name := its last component; SetName(long
  // name). Ignored for an empty path.
  void SetFromPath(std::string path);
  // Both names from a UTF-8 text; ignored for an empty text.
  void SetName(const std::string& text);
  // ISO name from a UTF-8 text (and the Joliet name from it when there is
  // none yet).
  void SetIsoName(const std::string& text);
  // ISO name as 8-bit characters, taken as they are (and the Joliet name
  // from it when there is none yet).
  void SetIsoName8(const std::string& text8);
  // Only the ISO name, as 8-bit characters.
  void AssignIsoName8(const std::string& text8) {
    PutIsoName8(text8);
    prj::TreeChanged();
  }
  // The same without counting the change: for a caller that sets the names
  // of many entries at once (on several threads) and counts the change
  // itself, once.
  void PutIsoName8(std::string_view text8) {
    if (text8.size() <= kMaxIsoName)
      isoName_ = text8;
    else
      isoName_ = FitIsoName(std::string(text8));
  }
  // Joliet name from units (cut to 64); the ISO name := the units narrowed.
  void SetJolietName(const uint16_t* units, size_t count);
  void SetJolietName(const std::vector<uint16_t>& units) { SetJolietName(units.data(), units.size()); }
  void SetSourcePath(const std::string& path) {
    sourcePath_.Assign(path);
    prj::TreeChanged();
  }

  // A UTF-8 name as the entry would hold it: at most kMaxIsoName 8-bit
  // characters, at most kMaxJoliet Joliet units; a name cut to fit keeps
  // its extension.
  static std::string IsoNameOf(std::string_view utf8);
  static std::vector<uint16_t> JolietNameOf(std::string_view utf8);
  static std::string FitIsoName(std::string text8);

  // (Made from the parts each time: callers keep the string they need.)
  std::string GetSourcePath() const {
    return sourcePath_.LeafShared() ? sourcePath_.Get(GetJolietUtf8()) : sourcePath_.Get();
  }
  bool HasSourcePath() const { return !sourcePath_.Empty(); }
  char GetSourceFront() const { return sourcePath_.Front(); }
  std::string_view GetIsoName() const { return isoName_.View(); }  // 8-bit
  // Where the ISO name lies, for a walk that asks for it ahead.
  const void* IsoNameBlock() const { return isoName_.Block(); }
  std::string GetIsoNameUtf8() const;
  // The used units (GetJolietLength of them).
  const uint16_t* GetJolietName() const { return joliet_.Data(); }
  int16_t GetJolietLength() const { return jolietLength_; }
  std::string GetJolietUtf8() const;
  // The 64 units as stored: every unit big-endian (128 bytes).
  std::array<unsigned char, 128> GetJolietBytes() const;
  void SetJolietBytes(const unsigned char* bytes128, int16_t length);

  // Converts the ISO name by the rule of mode.
  void ApplyNameRule(int mode, bool isDirectory, const CharacterConversionTable& table);
  // The ISO name the rule of mode gives, the names left as they are.
  std::string RuleName(int mode, bool isDirectory, const CharacterConversionTable& table) const;
  // The same into out (which must not be one of this entry's names).
  void RuleNameInto(int mode, bool isDirectory, const CharacterConversionTable& table, std::string& out) const;
  bool IsValid83() const;

  // Record of the project file: sourcePath, isoName, jolietLength, the 128
  // Joliet bytes.
  bool Save(KT_File& file) const;
  bool Load(KT_File& file);

  bool operator==(const ISO_Filename& o) const {
    return GetSourcePath() == o.GetSourcePath() && isoName_ == o.isoName_ && jolietLength_ == o.jolietLength_ &&
           joliet_ == o.joliet_;
  }

 private:
  SourcePath sourcePath_;
  ShortText isoName_;
  // The source's last component held apart again before the Joliet name
  // that stands for it changes.
  void KeepSourceLeaf() {
    if (sourcePath_.LeafShared()) sourcePath_.UnshareLeaf(GetJolietUtf8());
  }
  // Units 0 to n - 1 of the Joliet name become units; the others stay.
  void SetLeadingUnits(const uint16_t* units, size_t n);

  [[no_unique_address]] JolietUnits joliet_;  // (its tail padding holds the fields after it)
  int16_t jolietLength_ = 0;
  // Every change of the names counts as a change of the tree
  // (prj::TreeChanged); this member makes an assignment of a whole
  // ISO_Filename count too.
  struct ChangeMark {
    ChangeMark() = default;
    ChangeMark(const ChangeMark&) = default;
    ChangeMark& operator=(const ChangeMark&) {
      prj::TreeChanged();
      return *this;
    }
  };
  [[no_unique_address]] ChangeMark changeMark_;
};

namespace isoname {

// A name longer than limit keeps its extension (from its last dot on, when
// that dot is not the first character): the name part before it is cut.
// A name without one, or whose extension leaves no room for a name part,
// is cut at its end.
template <class Name>
void CutKeepingExtension(Name& name, size_t limit) {
  if (name.size() <= limit) return;
  size_t dot = name.size();
  while (dot > 0 && name[dot - 1] != '.') --dot;
  const size_t ext = name.size() - dot + 1;  // with the dot, when dot > 0
  if (dot > 1 && ext < limit) {
    name.erase(name.begin() + static_cast<std::ptrdiff_t>(limit - ext),
               name.begin() + static_cast<std::ptrdiff_t>(dot - 1));
  } else {
    name.resize(limit);
  }
}

// The name with a counter before its extension (from its last dot on), in
// at most limit elements: an extension too long for the counter is cut at
// its end, then the name part makes room.
template <class Name>
Name WithCounter(const Name& name, unsigned long counter, size_t limit) {
  size_t dot = name.size();
  while (dot > 0 && name[dot - 1] != '.') --dot;
  const size_t partEnd = dot > 0 ? dot - 1 : name.size();
  const std::string digits = std::to_string(counter);
  const size_t ext = std::min(name.size() - partEnd, limit - std::min(digits.size(), limit));
  const size_t part = std::min(partEnd, limit - std::min(limit, digits.size() + ext));
  Name out(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(part));
  out.insert(out.end(), digits.begin(), digits.end());
  out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(partEnd),
             name.begin() + static_cast<std::ptrdiff_t>(partEnd + ext));
  return out;
}

// Splits an 8-bit name at its last dot: name part and extension (with dot).
void Split(std::string_view name, std::string& part, std::string& ext);
bool IsIsoChar(unsigned char c);

// One entry of a directory for the unique-name pass.
struct UniqueItem {
  bool isDirectory = false;
  std::string name;  // 8-bit ISO name in, unique name out
};

// Names held one after the other in one block.
class NameList {
 public:
  void Reserve(size_t count, size_t chars) {
    ends_.reserve(count);
    chars_.reserve(chars);
  }
  void Add(std::string_view name) {
    chars_.append(name);
    ends_.push_back(static_cast<uint32_t>(chars_.size()));
  }
  // Where a list's names go when it is put after others (MakeRoomFor).
  struct Place {
    size_t name = 0, chars = 0;
  };
  // Makes room for the names of parts after these (namesOf(part): its
  // names), and returns where each part goes; PlacePart then copies each
  // part to its place (the parts may be copied at once, each on a thread of
  // its own).
  template <class Part, class NamesOf>
  std::vector<Place> MakeRoomFor(const std::vector<Part>& parts, NamesOf namesOf) {
    std::vector<Place> at;
    at.reserve(parts.size());
    Place end{ends_.size(), chars_.size()};
    for (const Part& part : parts) {
      at.push_back(end);
      end.name += namesOf(part).ends_.size();
      end.chars += namesOf(part).chars_.size();
    }
    ends_.resize(end.name);
    chars_.resize(end.chars);
    return at;
  }
  std::vector<Place> MakeRoomFor(const std::vector<NameList>& parts) {
    return MakeRoomFor(parts, [](const NameList& part) -> const NameList& { return part; });
  }
  void PlacePart(const NameList& part, Place at) {
    std::copy(part.chars_.begin(), part.chars_.end(), chars_.begin() + static_cast<std::ptrdiff_t>(at.chars));
    for (size_t k = 0; k < part.ends_.size(); ++k) ends_[at.name + k] = static_cast<uint32_t>(at.chars + part.ends_[k]);
  }
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(chars_).substr(begin, ends_[i] - begin);
  }
  size_t Chars() const { return chars_.size(); }
  void ShrinkToFit() {
    chars_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

 private:
  std::string chars_;
  std::vector<uint32_t> ends_;
};

// A directory's entries for the unique-name pass held compactly (a large
// folder's names in one block): the 8-bit ISO names in, and for the entries
// the pass renamed the counters they were named with.
struct UniqueNames {
  NameList names;
  std::vector<bool> isDirectory;
  // Per entry: the counter the pass called it after (its name part, the
  // counter and its extension, cut for the name mode), or kKept; empty
  // while the pass renamed none.
  std::vector<uint32_t> counterOf;
  static constexpr uint32_t kKept = 0;
  // With keepGroups set before the pass: per entry, which group of entries
  // of one name (without case) it belongs to when that name is held by
  // more than one, else kNoGroup. A group's counters do not depend on the
  // order of its entries: in another order the pass gives them the same
  // counters, in their new order, and the last one visited keeps the name.
  // (The pass is quicker with them: it looks each name up once.)
  bool keepGroups = false;
  std::vector<uint32_t> groupOf;
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  bool anyRenamed = false;
  // False when an entry found no free counter and kept a name another holds.
  bool allNamed = true;
  int mode = 0;
  void Add(std::string_view name8, bool directory) {
    names.Add(name8);
    isDirectory.push_back(directory);
  }
  // Makes room for the names and flags of parts (lists before a pass) after
  // these: the flags are added here, the names get their room
  // (NameList::MakeRoomFor), each part's copied by PlacePart.
  std::vector<NameList::Place> MakeRoomFor(const std::vector<UniqueNames>& parts) {
    for (const UniqueNames& part : parts)
      isDirectory.insert(isDirectory.end(), part.isDirectory.begin(), part.isDirectory.end());
    return names.MakeRoomFor(parts, [](const UniqueNames& part) -> const NameList& { return part.names; });
  }
  void PlacePart(const UniqueNames& part, NameList::Place at) { names.PlacePart(part.names, at); }
  // Entry i's name after the pass.
  void NameOf(size_t i, std::string& out) const;
  // The names after the pass, in entry order.
  NameList Result() &&;
};

// Makes the names of one directory's entries unique without regard to case:
// entries are visited in sort-mode-1 order (directories first, then by name
// without case); an entry whose name another entry still holds gets the
// lowest free counter (name part + counter + extension; in modes 1, 2 and 5
// name part and counter together at most 8 characters, in mode 3 at most 30,
// and never more than 63 characters in all). Near-linear in the number of
// entries.
void MakeUnique(std::vector<UniqueItem>& items, int mode);
void MakeUnique(UniqueNames& entries, int mode);

// The name called after name and counter, as the pass makes it, appended to
// out.
void AppendCounterName(std::string& out, std::string_view name, uint32_t counter, int mode);

// The ISO name the rule of mode makes of the 8-bit name name8.
std::string RuleOf(std::string_view name8, int mode, bool isDirectory, const CharacterConversionTable& table);
// The same into out (which must not hold name8).
void RuleInto(std::string_view name8, int mode, bool isDirectory, const CharacterConversionTable& table,
              std::string& out);

// The name an entry gets when its rule leaves it empty: the first character
// of the source path when that is a valid ISO character, else "_".
std::string EmptyNameFallback(const std::string& sourcePath, const CharacterConversionTable& table);

}  // namespace isoname
