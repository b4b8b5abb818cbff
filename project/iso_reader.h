// Reading a data track's ISO 9660 / Joliet file system back: the volume
// descriptors into the data track's texts and dates, path-table records and
// directory records into FileNode entries (marked imported, so their data
// stays where it is on the disc), and the import of a whole track into a new
// project. Everything read is outside data: every length, offset, parent
// number and record boundary is checked against the sector and the volume,
// and a malformed file system gives a message, never a crash or a loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileNode;
class ISO_Track;
class KT_File;
class Node_CDProject;

namespace isoread {

inline constexpr int32_t kSector = 2048;
// Limits of what an import takes on.
inline constexpr int64_t kMaxPathTableBytes = 8 * 1024 * 1024;
inline constexpr int64_t kMaxDirectoryBytes = 16 * 1024 * 1024;
inline constexpr int64_t kMaxEntries = 2000000;
inline constexpr int kMaxDirectories = 65535;

// What a volume descriptor says beyond the track's texts and dates.
struct VolumeInfo {
  int type = 0;                   // 1 primary, 2 supplementary, 16 High Sierra
  bool joliet = false;            // a supplementary descriptor with a UCS-2 escape sequence
  int64_t volumeSpaceSectors = 0; // offset 80 (the whole volume from sector 0 of the disc)
  int32_t logicalBlockSize = 0;   // offset 128
  int64_t pathTableBytes = 0;     // offset 132
  int64_t pathTableLocation = 0;  // offset 140, type L
  int64_t rootExtent = 0;         // the root record at 156
  int64_t rootSize = 0;
};

// The descriptor readers fill the track's texts and dates and info. False,
// with the reason in error, when the descriptor cannot be taken: not a
// descriptor of that kind, or a logical block size other than 2048 (the
// program reads and writes 2048-byte blocks only).
bool ReadPrimaryDescriptor(ISO_Track& track, const unsigned char* descriptor, VolumeInfo& info,
                           std::string* error = nullptr);
bool ReadJolietDescriptor(ISO_Track& track, const unsigned char* descriptor, VolumeInfo& info,
                          std::string* error = nullptr);
// A High Sierra volume descriptor ("CDROM" at byte 9, type 1 at byte 8):
// its fields are taken where that layout keeps them; info.type is 16.
bool ReadHighSierraDescriptor(ISO_Track& track, const unsigned char* descriptor, VolumeInfo& info,
                              std::string* error = nullptr);
bool IsHighSierraDescriptor(const unsigned char* descriptor);
// Whether a 2048-byte descriptor is a Joliet supplementary descriptor.
bool IsJolietDescriptor(const unsigned char* descriptor);

// Record readers. available = the bytes from record to the end of what
// holds it; false when the record does not fit (the entry is then
// unchanged). On success *length (when given) is the record's length.
bool FromPathTableRecord(FileNode& entry, const unsigned char* record, size_t available,
                         size_t* length = nullptr);
bool FromJolietPathTableRecord(FileNode& entry, const unsigned char* record, size_t available,
                               size_t* length = nullptr);
bool FromDirectoryRecord(FileNode& entry, const unsigned char* record, size_t available);
bool FromJolietDirectoryRecord(FileNode& entry, const unsigned char* record, size_t available);

// 2048-byte sectors by disc address.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // count sectors from address into out; false when any is missing.
  virtual bool Read(int64_t address, int32_t count, unsigned char* out) = 0;
  // What an import reads next: the path table, then each directory (the
  // entry already in its tree). Nothing here.
  virtual void ReadingPathTable() {}
  virtual void ReadingDirectory(const FileNode& /*directory*/) {}
};

// An image file whose first sector is disc address firstAddress.
class ImageFileSource : public SectorSource {
 public:
  ImageFileSource(const std::string& path, int64_t firstAddress);
  ~ImageFileSource() override;
  bool IsOpen() const;
  int64_t SectorCount() const { return sectors_; }
  bool Read(int64_t address, int32_t count, unsigned char* out) override;

 private:
  std::unique_ptr<KT_File> file_;
  int64_t first_ = 0;
  int64_t sectors_ = 0;
};

// Sectors held in memory (tests, fuzzing), the first at firstAddress.
class MemorySource : public SectorSource {
 public:
  MemorySource(const unsigned char* data, size_t size, int64_t firstAddress = 0)
      : data_(data), size_(size), first_(firstAddress) {}
  bool Read(int64_t address, int32_t count, unsigned char* out) override;

 private:
  const unsigned char* data_;
  size_t size_;
  int64_t first_;
};

struct ImportResult {
  // Where an import stopped.
  enum class Stage { kDone, kSearch, kDescriptor, kPathTable, kDirectories };
  std::unique_ptr<Node_CDProject> project;  // null when the import failed
  std::string error;                        // why it failed
  Stage stage = Stage::kDone;
  std::vector<std::string> dropped;         // entries that could not be added (equal names)
  VolumeInfo volume;
};

// Reads the file system of the data track starting at trackStart into a new
// project with one data track: the last primary or Joliet descriptor among
// the track's first 40 sectors (up to the set terminator), its path table
// and every directory's records. Nothing is shown; the caller shows
// result.error. trackEnd (when above trackStart) is the first address after
// the track: nothing the file system names may lie beyond it.
ImportResult ImportTrack(SectorSource& source, int64_t trackStart, int64_t trackEnd = -1);

}  // namespace isoread
