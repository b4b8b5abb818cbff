// The data track: Node_FileSystemTrack (root entry, character table, name
// mode, change time) and ISO_Track (volume texts and dates, AUTORUN.INF
// choices, sector mode, image state, and the image layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/kt_time.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_filename.h"
#include "project/prj_text.h"

class Node_Autorun;
struct IsoEntryFacts;

class Node_FileSystemTrack : public Node_CDTrack {
 public:
  Node_FileSystemTrack();
  explicit Node_FileSystemTrack(const std::string& fileName);

  bool Validate() override;
  bool IsFileValid() const override;
  // Only a FileNode, and only while the track has none.
  bool AddChild(Node* node) override;
  bool CanAdd(const Node* node) const override;

  bool Save(KT_File& file) override;
  bool Load(KT_File& file) override;
  bool AcceptsLoadedChild(int32_t type) const override;

  virtual int Unused1() const { return 0; }
  virtual bool CheckSources();
  virtual bool IsImageCurrent() const;
  // The tree changed: an existing image no longer counts as current.
  virtual void MarkChanged();
  virtual FileNode* FindOrCreateDirectory(const std::string& path);
  virtual void SetNameMode(int16_t) {}
  virtual void ApplyNames(FileNode*) {}
  virtual void ConvertName(ISO_Filename&, bool) {}
  virtual void SetArchiveBits(bool flag);

  FileNode* GetRoot() const;
  int16_t GetNameMode() const { return nameMode_; }
  const CharacterConversionTable& GetTable() const { return table_; }
  CharacterConversionTable& GetTable() { return table_; }
  const KT_Time& GetChangeTime() const { return changeTime_; }
  void SetChangeTime(const KT_Time& t) { changeTime_ = t; }
  void Cancel() { cancel_ = true; }
  bool IsCancelled() const { return cancel_; }
  void ClearCancel() { cancel_ = false; }
  const volatile bool* CancelFlag() const { return &cancel_; }

 protected:
  // Looks a component up in parent (by ISO name here, by Joliet name in the
  // ISO track).
  virtual int FindComponent(const FileNode* parent, const std::string& name) const;
  void CopyFileSystemFrom(const Node_FileSystemTrack& other);

  CharacterConversionTable table_;
  int16_t nameMode_ = 0;
  volatile bool cancel_ = false;
  KT_Time changeTime_;
};

// Where the areas of a laid-out image lie (sector addresses).
struct IsoLayoutInfo {
  int32_t start = 0;
  bool joliet = false;
  int64_t pathTableBytes = 0;          // one primary table (L and M are equal)
  int64_t jolietPathTableBytes = 0;    // one Joliet table (L and M are equal)
  int32_t pathTableLocation = 0;       // type L
  int32_t pathTableMLocation = 0;      // type M
  int32_t jolietPathTableLocation = 0; // Joliet type L
  int32_t jolietPathTableMLocation = 0;// Joliet type M
  int32_t firstDirectorySector = 0;
  int32_t firstJolietDirectorySector = 0;
  int32_t firstFileSector = 0;
  int32_t end = 0;                     // first free sector after the file data
  int32_t volumeSpaceSectors = 0;      // end - start
};

// What the sector count of a data track keeps so that it is made once per
// change: the count itself while no tree changes (prj::TreeGeneration), and
// for every directory the unique ISO names of its entries and what the
// layout needs of it, kept while the entries the names are made from stay
// as they were (a fingerprint of them). A change in one folder makes only
// that folder's names again.
struct IsoNameCache {
  using NameList = isoname::NameList;
  // One of a directory's subdirectories, in the order of the records.
  struct Subdirectory {
    FileNode* node;
    uint32_t isoLength;
    uint32_t jolietLength;
  };
  struct Directory {
    uint64_t fingerprint = 0;
    uint64_t seen = 0;     // the count that last walked it
    NameList names;        // the children's unique ISO names, in child order
    std::vector<Subdirectory> subdirs;
    int64_t dirSize = 0;
    int64_t jolietDirSize = 0;
    int64_t fileSectors = 0;  // its files' data (and a planned AUTORUN.INF's)
    // Made as the names were applied: the tree was as it is while
    // prj::TreeGeneration stays at madeAt (0: its fingerprint tells), for
    // an AUTORUN.INF entry of that size (-1: none).
    uint64_t madeAt = 0;
    int64_t autorunSize = -1;
  };
  uint64_t generation = 0;  // 0: nothing kept
  uint64_t counts = 0;      // counts made
  int16_t mode = 0;
  CharacterConversionTable table;
  const FileNode* root = nullptr;
  int64_t autorunSize = -1;
  int64_t sectors = 0;      // the count, while generation is current
  int64_t entries = 0;      // the entries the count went over
  bool complete = false;    // every directory of the tree is kept
  bool applied = false;     // the entries carry the names (the last layout put them there)
  std::unordered_map<const FileNode*, Directory> directories;
};

class ISO_Track : public Node_FileSystemTrack {
 public:
  static constexpr size_t kMaxText = 99;
  static constexpr size_t kMaxAutorun = 511;
  static constexpr int kMaxDirectories = 2000;
  static constexpr int32_t kMinImageSectors = 1024;

  ISO_Track();
  explicit ISO_Track(const std::string& fileName);
  ~ISO_Track() override;

  Node* Clone() const override;
  bool Save(KT_File& file) override;
  bool Load(KT_File& file) override;
  int32_t GetType() const override { return kNodeIsoTrack; }
  int GetIconId() const override { return 520; }
  int GetDragCursorId() const override { return 240; }
  // The track's name stays the same whatever its image's state (the track
  // list, paths and progress texts show it); only the tree row marks a
  // current image, with a dot after the name.
  std::string GetName() const override { return "ISO-Track"; }
  std::string GetRowText() const override { return IsFileValid() ? "ISO-Track." : "ISO-Track"; }
  std::string GetPath() const override { return parent_ ? parent_->GetPath() : std::string(); }
  void Print(std::ostream& out) const override;
  int Compare(const Node&) const override { return -1; }

  // Sectors the image occupies: exactly what the image writer writes, in
  // any child order; no side effects.
  int64_t GetSectorCount() const override;
  // Whether GetSectorCount answers from what it keeps (nothing changed
  // since the last count), and how many entries the last count went over.
  bool IsCountKept() const;
  int64_t CountedEntries() const { return nameCache_.entries; }
  int GetBlockSize() const override { return kBlockData; }
  int GetTrackType() const override { return kTrackData; }
  int GetForm() const override { return 1; }
  int GetMode() const override { return sectorMode_; }

  void MarkChanged() override;
  void SetNameMode(int16_t mode) override;
  void ApplyNames(FileNode* directory) override;
  void ConvertName(ISO_Filename& names, bool isDirectory) override;

  void SortBySize();
  void SetSectorMode(uint8_t mode);
  // Forget the image: no file name, no start address, modified.
  void InvalidateImage();

  // Volume texts (UTF-8; cut to 99 characters, never inside one).
  enum TextId {
    kSpare, kPublisher, kDataPreparer, kApplication, kApplicationUse, kVolume, kSystem,
    kVolumeSet, kCopyrightFile, kBibliographicFile, kAbstractFile, kTextCount
  };
  const std::string& GetText(TextId id) const { return texts_[id]; }
  // Setters of the dialogs: cut to 99 characters, then MarkChanged.
  void SetText(TextId id, const std::string& text);
  // Readers (project file, imported descriptors): cut to 99, nothing else.
  void LoadText(TextId id, const std::string& text) { texts_[id] = prj::CutUtf8(text, kMaxText); }
  void SetPublisher(const std::string& t) { SetText(kPublisher, t); }
  void SetDataPreparer(const std::string& t) { SetText(kDataPreparer, t); }
  void SetVolumeId(const std::string& t) { SetText(kVolume, t); }
  void SetSystemId(const std::string& t) { SetText(kSystem, t); }
  void SetApplicationId(const std::string& t) { SetText(kApplication, t); }
  void SetCopyrightFile(const std::string& t) { SetText(kCopyrightFile, t); }
  void SetBibliographicFile(const std::string& t) { SetText(kBibliographicFile, t); }
  void SetAbstractFile(const std::string& t) { SetText(kAbstractFile, t); }

  KT_Time creationDate, modificationDate, expirationDate, effectiveDate;

  int16_t GetNestingDepth() const { return nestingDepth_; }
  void SetNestingDepth(int16_t depth);
  bool GetClearArchiveBits() const { return clearArchiveBits_; }
  void SetClearArchiveBits(bool flag);
  bool GetArchiveOnly() const { return archiveOnly_; }
  void SetArchiveOnly(bool flag);
  uint8_t GetSectorMode() const { return sectorMode_; }
  int32_t GetImageStartAddress() const { return imageStart_; }
  void SetImageStartAddress(int32_t start) { imageStart_ = start; }
  bool IsModified() const { return modified_; }
  void SetModified(bool flag) { modified_ = flag; }

  // The disc a session import read this track from, as it was then: the
  // data track's start and length, the number of tracks on the disc, the
  // disc's next writable address and a checksum of the track's primary
  // volume descriptor (block 16 of the track). The imported entries point
  // at that disc's blocks, so the track may only be written onto it.
  struct DiscOrigin {
    int32_t trackStart = -1;  // -1: the track continues no disc
    int32_t trackLength = 0;
    int trackCount = 0;
    int32_t nextWritable = -1;
    uint32_t descriptorSum = 0;
    bool IsSet() const { return trackStart >= 0; }
    bool operator==(const DiscOrigin&) const = default;
  };
  const DiscOrigin& GetDiscOrigin() const { return origin_; }
  void SetDiscOrigin(const DiscOrigin& origin) { origin_ = origin; }
  // The number of files taken from the disc (their data stays there).
  int CountImported() const { return static_cast<int>(ImportedExtents().size()); }
  // Where the imported files' data lies on their disc: first block and
  // blocks, one pair per file.
  std::vector<std::pair<int32_t, int64_t>> ImportedExtents() const;
  bool IsBuilding() const { return building_; }
  void SetBuilding(bool flag) { building_ = flag; }

  // AUTORUN.INF entries (paths relative to the root). The setters offer to
  // remove a user's AUTORUN.INF from the root (message 3972).
  const std::string& GetAutorunProgram() const { return autorunProgram_; }
  const std::string& GetAutorunIcon() const { return autorunIcon_; }
  void SetAutorunProgram(const std::string& path);
  void SetAutorunIcon(const std::string& path);
  // Readers: store without questions.
  void LoadAutorun(const std::string& program, const std::string& icon) {
    autorunProgram_ = prj::CutUtf8(program, kMaxAutorun);
    autorunIcon_ = prj::CutUtf8(icon, kMaxAutorun);
  }
  bool HasAutorun() const { return !autorunProgram_.empty() || !autorunIcon_.empty(); }

  // --- image layout -----------------------------------------------------
  // Prepares the tree for an image at start: applies the names, sorts the
  // tree by mode 16, adds the temporary AUTORUN.INF entry when one is set,
  // builds the directory list and assigns every address. False (nothing
  // assigned) with more than 2000 directories or an image beyond 32-bit
  // sector addresses. The image is forgotten neither by this nor by
  // RemoveTemporaryAutorun: the tree is the same afterwards.
  bool LayoutImage(int32_t start);
  // Takes the temporary AUTORUN.INF entry out of the root and deletes it.
  void RemoveTemporaryAutorun();
  // After an image: the tree sorted by name again. The entries keep the
  // names the image gave them, and what the count keeps stays current when
  // it was.
  void SortByNameAfterImage();
  Node_Autorun* GetTemporaryAutorun() const { return tempAutorun_; }
  const IsoLayoutInfo& GetLayout() const { return layout_; }
  // Breadth-first list of all directories of the last layout, root first.
  const std::vector<FileNode*>& GetDirectoryList() const { return directoryList_; }
  int32_t GetVolumeSpaceSectors() const { return layout_.volumeSpaceSectors; }

 protected:
  int FindComponent(const FileNode* parent, const std::string& name) const override;

 private:
  void InitDefaults();
  bool ConfirmReplaceUserAutorun();
  // True when the names kept in nameCache_ are still those the tree gets.
  bool NamesCurrent() const;
  void ApplyCachedNames(FileNode* directory);
  void KeepNamesMade(FileNode* directory, const FileNode::NamesMade& made, const std::vector<struct IsoEntryFacts>& facts,
                     const std::vector<uint64_t>& prints, int64_t fileSectors);

  std::string texts_[kTextCount];
  int16_t nestingDepth_ = 8;
  bool clearArchiveBits_ = false;
  bool archiveOnly_ = false;
  bool building_ = false;
  std::string autorunProgram_;
  std::string autorunIcon_;
  uint8_t sectorMode_ = 1;
  int32_t imageStart_ = -1;
  bool modified_ = false;
  DiscOrigin origin_;

  IsoLayoutInfo layout_;
  std::vector<FileNode*> directoryList_;
  Node_Autorun* tempAutorun_ = nullptr;
  // Tree generation right after the temporary AUTORUN.INF entry went in:
  // when it is still that at the entry's removal, the names are current again.
  uint64_t generationWithAutorun_ = 0;
  mutable IsoNameCache nameCache_;
};

// Where the volume texts stand in the primary and in the Joliet volume
// descriptor: byte offset and field size (a Joliet field holds size / 2
// units, the odd byte of a 37-byte field unused).
struct DescriptorTextField {
  size_t offset;
  size_t size;
  ISO_Track::TextId id;
};
inline constexpr DescriptorTextField kDescriptorTextFields[] = {
    {8, 32, ISO_Track::kSystem},          {40, 32, ISO_Track::kVolume},
    {190, 128, ISO_Track::kVolumeSet},    {318, 128, ISO_Track::kPublisher},
    {446, 128, ISO_Track::kDataPreparer}, {574, 128, ISO_Track::kApplication},
    {702, 37, ISO_Track::kCopyrightFile}, {739, 37, ISO_Track::kAbstractFile},
    {776, 37, ISO_Track::kBibliographicFile}, {883, 512, ISO_Track::kApplicationUse},
};
