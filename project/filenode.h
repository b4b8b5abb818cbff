// FileNode: a file or directory entry of a data track (or of a folder
// document's tree), referring to a file or folder on this computer (read
// lazily, level by level) or to an entry imported from a disc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/kt_time.h"
#include "project/iso_filename.h"
#include "project/node.h"

class ISO_Track;
class Node_FileSystemTrack;

// Sort modes of a directory's children.
enum SortMode : int16_t {
  kSortName = 1,       // directories first, then ISO name without case
  kSortDate = 2,       // directories first, then date, older first
  kSortSize = 4,       // directories first, then size, smaller first
  kSortExtension = 8,  // directories first, then extension, then name
  kSortIso = 16,       // ISO name with case, directories and files mixed
};

// What a folder scan could not take over. The scan reports it (one error
// box per scanned folder) and keeps it here for the caller.
struct ScanReport {
  std::vector<std::string> tooLarge;    // files of 4 GiB or more
  std::vector<std::string> unreadable;  // entries that could not be examined
  std::vector<std::string> refused;     // entries that could not be added
  std::vector<std::string> loops;       // links back into their own ancestors
  std::vector<std::string> renamed;     // entries that got a provisional name
  std::vector<std::string> repeated;    // folders a tree scan had read already by another road
  std::vector<std::string> special;     // FIFOs, sockets and device nodes: no data to take over
  // Folders of the kernel left out of a tree scan: the /proc, /sys and /dev
  // trees, and its own file systems wherever they are mounted; what is
  // there ("/proc", "Dateisystem devpts").
  struct SystemTree {
    std::string path;
    std::string what;
  };
  std::vector<SystemTree> system;
  bool cancelled = false;               // the tree scan was stopped by its watcher
  bool Empty() const {
    return tooLarge.empty() && unreadable.empty() && refused.empty() && loops.empty() && repeated.empty() &&
           special.empty() && system.empty();
  }
};

// Who watches a long tree scan: tick is called on the scanning thread about
// every 50 ms with the number of entries read so far and the folder being
// read (it may pump the window messages); the scan stops soon after *cancel
// turns true.
struct ScanWatch {
  const volatile bool* cancel = nullptr;
  void (*tick)(void* context, uint64_t entries, const std::string& folder) = nullptr;
  void* context = nullptr;
};

class FileNode : public Node {
 public:
  // Largest file a data track holds: sizes are 32-bit.
  static constexpr int64_t kMaxFileSize = 0xFFFFFFFFLL;

  // An empty directory with nothing to scan.
  FileNode();
  // An entry for a source on this computer, examined at once. When the
  // source is missing message 3768 is shown and the entry stays an empty
  // directory; a file of 4 GiB or more is refused with a message
  // (IsRefused, size 0).
  explicit FileNode(const std::string& sourcePath);
  // Used by the folder scan: a file counts as scanned, a directory not.
  FileNode(std::string sourcePath, bool isDirectory, uint32_t size);
  FileNode(const FileNode& other);  // all but jolietExtent and directoryNumber, children cloned
  ~FileNode() override;

  Node* Clone() const override;
  bool Save(KT_File& file) override;
  bool Load(KT_File& file) override;
  int32_t GetType() const override { return kNodeFile; }
  bool Validate() override;
  int GetIconId() const override { return imported_ ? 545 : 540; }
  int GetDragCursorId() const override { return isDirectory_ ? 250 : 280; }
  void ToggleExpanded() override;
  bool HasTreeChildren() const override;
  bool IsTreeNode() const override;
  std::string GetName() const override;
  // A folder's own window shows its root by the folder's path (its names
  // are those a disc entry would get).
  std::string GetRowText() const override {
    return !parent_ && names_.HasSourcePath() ? names_.GetSourcePath() : GetName();
  }
  void SetName(const std::string& isoName) override;  // rename by ISO name
  bool CanAdd(const Node* node) const override;
  bool RemoveChild(Node* node) override;
  std::string GetPath() const override;
  void Print(std::ostream& out) const override;
  int Compare(const Node& other) const override;
  FileNode* AsFileNode() override { return this; }
  const FileNode* AsFileNode() const override { return this; }

  bool AcceptsLoadedChild(int32_t type) const override { return type == kNodeFile; }

  virtual bool SourceExists() const;
  // Insert with name checks; apply names: let the data track apply the
  // names to this directory afterwards.
  virtual bool AddChildChecked(FileNode* entry, bool applyNames);
  virtual int64_t GetFileSize();  // the size (Node_Autorun rewrites its file first)

  // Rename in name mode 5.
  void SetJolietName(const std::string& text);
  // Child index by ISO name without case (any sort mode); -1 when none.
  int FindChild(const std::string& isoName8) const;
  int FindJolietChild(const uint16_t* units, size_t count) const;

  void SortBy(int16_t mode);
  void SortTree(int16_t mode);
  // SortBy for sort modes 1 and 16, by numbers made of the names' first bytes.
  void SortByNames(int16_t mode);

  // Folder scanning. status gets the folder being read; progress the
  // counter. A report collects what could not be taken over; when report is
  // null the problems are shown in an error box.
  bool ScanSubdirectories(int* counter = nullptr, StatusTextCallback status = nullptr,
                          ProgressCallback progress = nullptr, ScanReport* report = nullptr);
  bool ScanFiles(ScanReport* report = nullptr);
  bool ScanTree(int* counter = nullptr, StatusTextCallback status = nullptr,
                ProgressCallback progress = nullptr, ScanReport* report = nullptr);
  // A tree scan under a watcher. A tree scan reads each folder once however
  // many links lead to it, and leaves out the /proc, /sys and /dev trees.
  // False when it was cancelled (report->cancelled); the tree is then
  // partly read.
  bool ScanTree(const ScanWatch& watch, ScanReport* report);

  // The sizes a folder scan works in: a folder's listing is held in pieces
  // of this many entries, each given back once its files are made; a folder
  // of together entries or more has their status taken by a few threads.
  // (Tests make them small to reach their edges with a few entries.)
  struct ScanSizes {
    size_t piece = 16384;
    size_t together = 20000;
  };
  static void SetScanSizes(const ScanSizes& sizes);
  static ScanSizes GetScanSizes();

  bool CheckSources(const volatile bool* cancel);
  void SetArchiveBits(bool flag);

  void UseAsAutorunProgram(bool flag);
  void UseAsAutorunIcon(bool flag);
  bool IsAutorunProgram() const;
  bool IsAutorunIcon() const;

  ISO_Track* GetIsoTrack() const;
  Node_FileSystemTrack* GetFileSystemTrack() const;

  // Fields.
  bool IsDirectory() const { return isDirectory_; }
  void SetDirectory(bool flag) {
    isDirectory_ = flag;
    prj::TreeChanged();
  }
  int16_t GetSortMode() const { return sortMode_; }
  void SetSortMode(int16_t mode) { sortMode_ = mode; }
  ISO_Filename& Names() { return names_; }
  const ISO_Filename& Names() const { return names_; }
  uint32_t GetSize() const { return size_; }
  // A size or an imported flag that changes moves the tree's change count
  // on, as names do: the image's length depends on them.
  void SetSize(uint32_t size) {
    if (size == size_) return;
    size_ = size;
    prj::TreeChanged();
  }
  const KT_Time& GetDate() const { return date_; }
  void SetDate(const KT_Time& date) { date_ = date; }
  int32_t GetExtent() const { return extent_; }
  void SetExtent(int32_t extent) { extent_ = extent; }
  int32_t GetJolietExtent() const { return jolietExtent_; }
  void SetJolietExtent(int32_t extent) { jolietExtent_ = extent; }
  int16_t GetDirectoryNumber() const { return directoryNumber_; }
  void SetDirectoryNumber(int16_t n) { directoryNumber_ = n; }
  bool IsImported() const { return imported_; }
  void SetImported(bool flag) {
    if (flag == imported_) return;
    imported_ = flag;
    prj::TreeChanged();
  }
  bool IsHidden() const { return hidden_; }
  void SetHidden(bool flag) { hidden_ = flag; }
  bool FilesScanned() const { return filesScanned_; }
  bool SubdirsScanned() const { return subdirsScanned_; }
  void SetScanned(bool files, bool subdirs) {
    filesScanned_ = files;
    subdirsScanned_ = subdirs;
  }
  // The source was refused when the entry was made (4 GiB or more).
  bool IsRefused() const { return refused_; }

  // Order of two entries under a sort mode (what Compare uses with the
  // parent's mode).
  static int CompareEntries(const FileNode& a, const FileNode& b, int16_t mode);

  // Directory extent sizes in the current child order.
  int64_t GetDirectorySize() const;
  int64_t GetJolietDirectorySize() const;

  // What the unique-name pass over one directory's entries made, for a data
  // track that keeps it.
  struct NamesMade {
    // Called first with the number of file entries and of the chunks the
    // work on them is cut into.
    std::function<void(size_t count, size_t chunks)> onCount;
    // Called for each file entry of the directory (index: its place among
    // the file entries) before its name changes; the entries of different
    // chunks are passed on threads of their own at the same time.
    std::function<void(size_t chunk, size_t index, const FileNode&)> onEntry;
    // The entries' rule names, with their counters and groups when
    // unique.keepGroups was set.
    isoname::UniqueNames unique;
    // The entries' order by the names made: order[k] is the index of the
    // entry at place k; empty when the directory is ordered otherwise.
    std::vector<uint32_t> order;
  };
  // Unique ISO names for a directory subtree.
  static void MakeNamesUnique(FileNode* entry, int mode, const CharacterConversionTable& table,
                              NamesMade* made = nullptr);

 protected:
  void ReadSourceInfo(bool showMissing);

  // (An entry is small: a folder of a million files holds a million of
  // them. The flags share a byte, and the fields after the names fill the
  // room the names leave at their end.)
  int16_t sortMode_ = kSortName;
  bool isDirectory_ : 1 = true;
  bool imported_ : 1 = false;
  bool filesScanned_ : 1 = true;
  bool subdirsScanned_ : 1 = true;
  bool hidden_ : 1 = false;
  bool refused_ : 1 = false;
  [[no_unique_address]] ISO_Filename names_;
  int16_t directoryNumber_ = 0;
  uint32_t size_ = 0;
  KT_Time date_;
  int32_t extent_ = 0;
  int32_t jolietExtent_ = 0;
};

// Record sizes of the image layout.
namespace isosize {
inline int64_t PathRecord(size_t nameBytes) {
  return nameBytes == 0 ? 8 : 8 + static_cast<int64_t>(nameBytes) + (nameBytes & 1);
}
inline int64_t JolietPathRecord(size_t units) { return 8 + 2 * static_cast<int64_t>(units); }
inline int64_t DirRecord(size_t nameBytes) {
  return 33 + static_cast<int64_t>(nameBytes) + ((nameBytes & 1) ? 0 : 1);
}
inline int64_t JolietDirRecord(size_t units) { return 34 + 2 * static_cast<int64_t>(units); }
// Adds a record to a directory extent: a record never crosses a 2048-byte
// sector; returns the new used size.
inline int64_t AddRecord(int64_t used, int64_t record) {
  int64_t rounded = (used + 2047) / 2048 * 2048;
  if (rounded < used + record) used = rounded;
  return used + record;
}
inline int64_t RoundSector(int64_t bytes) { return (bytes + 2047) / 2048 * 2048; }
inline int64_t Sectors(int64_t bytes) { return (bytes + 2047) / 2048; }
}  // namespace isosize
