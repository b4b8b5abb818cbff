/*
 * Turns the ISO 9660 or Joliet file system of a data track into a project tree of FileNode
 * entries. ImportTrack runs an Importer once: a scan picks the volume descriptor, the path table
 * then supplies the directories with their parents, and at last each directory's own sectors
 * supply its files. These stages hand their findings on through shared members, so their order is
 * fixed. The record and descriptor functions decode one structure at a time and need no importer.
 * Sectors come through a SectorSource, from an image file or from memory. A stage that fails ends
 * the run with a German message and no project.
 */
#include "project/iso_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <iterator>
#include <map>
#include <set>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"
#include "lib/kt_global.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/prj_text.h"

namespace isoread {

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string Damaged(const std::string& detail) {
  return "Das Dateisystem des Datentracks ist beschädigt (" + detail + ").";
}

// A text field: trailing blanks, CR and LF removed, cut to the track's 99
// characters; 8-bit characters become UTF-8.
std::string Text8(const unsigned char* field, size_t size) {
  std::string raw(reinterpret_cast<const char*>(field), size);
  size_t nul = raw.find('\0');
  if (nul != std::string::npos) raw.resize(nul);
  KT_Global::TrimRight(raw);
  // The cut comes before the conversion, so the limit counts characters and cannot split a UTF-8
  // sequence.
  if (raw.size() > ISO_Track::kMaxText) raw.resize(ISO_Track::kMaxText);
  return prj::Latin1ToUtf8(raw);
}

// A Joliet text field: units narrowed to their low byte.
std::string TextJoliet(const unsigned char* field, size_t units) {
  std::string raw;
  raw.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    unsigned char c = field[2 * i + 1];
    // Units are big-endian, so the text ends only where both bytes are 0. The high byte is
    // otherwise ignored: 0x00E4 gives E4, 0x0141 gives 41.
    if (field[2 * i] == 0 && c == 0) break;
    raw.push_back(static_cast<char>(c));
  }
  KT_Global::TrimRight(raw);
  if (raw.size() > ISO_Track::kMaxText) raw.resize(ISO_Track::kMaxText);
  return prj::Latin1ToUtf8(raw);
}

bool IsDescriptor(const unsigned char* d) { return memcmp(d + 1, "CD001", 5) == 0; }

// Numbers, dates and the root record, common to both kinds.
bool ReadCommon(ISO_Track& track, const unsigned char* d, VolumeInfo& info, std::string* error) {
  VolumeInfo v;
  v.type = d[0];
  // Sizes and the block size are recorded in both byte orders with the little-endian copy first;
  // that copy is the one read.
  v.volumeSpaceSectors = GetLE32(d + 80);
  v.logicalBlockSize = static_cast<int32_t>(GetLE16(d + 128));
  v.pathTableBytes = GetLE32(d + 132);
  v.pathTableLocation = GetLE32(d + 140);
  const unsigned char* root = d + 156;
  v.rootExtent = GetLE32(root + 2);
  v.rootSize = GetLE32(root + 10);
  // Extents are used directly as sector numbers, which holds only while a block is as large as a
  // sector.
  if (v.logicalBlockSize != kSector) {
    SetError(error, "Die logische Blockgröße " + std::to_string(v.logicalBlockSize) +
                        " des Datentracks wird nicht unterstützt; lesbar sind nur Blöcke von 2048 Byte.");
    return false;
  }
  // Assigned as a whole and only now, so a refused descriptor leaves the caller's info as it was.
  info = v;
  track.creationDate = ParseVolumeDate(d + 813);
  track.modificationDate = ParseVolumeDate(d + 830);
  track.expirationDate = ParseVolumeDate(d + 847);
  track.effectiveDate = ParseVolumeDate(d + 864);
  return true;
}

// The name bytes of a record as text; "." and ".." (bytes 0 and 1) and the
// root's name read as empty.
std::string RecordedName(const unsigned char* name, size_t n) {
  // Any single byte below 10 counts as no name, not just 0 and 1.
  if (n == 1 && name[0] < 10) return std::string();
  return std::string(reinterpret_cast<const char*>(name), n);
}

void SetNamesFromRecorded(FileNode& entry, const std::string& raw8) {
  ISO_Filename names;
  if (!raw8.empty()) {
    std::string utf8 = prj::Latin1ToUtf8(raw8);
    names.SetSourcePath(utf8);
    names.SetName(utf8);
    // Comes after SetName, which sets the ISO name too: the recorded bytes, at most 63, then
    // replace the one derived from the text.
    names.SetIsoName8(raw8.substr(0, ISO_Filename::kMaxIsoName));
  }
  // Assigned even when raw8 is empty, which clears the names the entry had.
  entry.Names() = names;
}

// be must hold 2 * count bytes, big-endian. A count of 0 leaves the entry without names; the
// callers use that for the root.
void SetNamesFromUnits(FileNode& entry, const unsigned char* be, size_t count) {
  std::vector<uint16_t> units(count);
  for (size_t i = 0; i < count; ++i) units[i] = static_cast<uint16_t>(GetBE16(be + 2 * i));
  ISO_Filename names;
  if (count == 1 && units[0] < 10) units.clear();  // the root's name
  if (!units.empty()) {
    names.SetJolietName(units.data(), units.size());
    // The source path is cut to the same 64 units as the Joliet name, so both stand for the same
    // text.
    names.SetSourcePath(prj::UnitsToUtf8(units.data(), std::min(units.size(), ISO_Filename::kMaxJoliet)));
  }
  entry.Names() = names;
}

void MarkImported(FileNode& entry) {
  entry.SetSortMode(kSortName);
  entry.SetImported(true);
  entry.SetScanned(true, true);
}

// Checks one directory record at p within a sector of `room` bytes; its
// length (0 = the rest of the sector is empty) or -1 when it is malformed.
int CheckRecord(const unsigned char* p, size_t room) {
  if (room == 0) return 0;
  int len = p[0];
  if (len == 0) return 0;
  // 34 is the 33 fixed bytes and a name of one byte. With that length known to fit in the room,
  // p[32] may be read.
  if (len < 34 || static_cast<size_t>(len) > room) return -1;
  int n = p[32];
  // The name must end within the record: a name of 12 bytes needs a length of at least 45, so 44
  // is malformed.
  if (n == 0 || 33 + n > len) return -1;
  return len;
}

}  // namespace

bool IsJolietDescriptor(const unsigned char* d) {
  if (d[0] != 2 || !IsDescriptor(d)) return false;
  // Escape sequences of UCS-2 levels 1 to 3.
  return d[88] == 0x25 && d[89] == 0x2F && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
}

bool ReadPrimaryDescriptor(ISO_Track& track, const unsigned char* d, VolumeInfo& info, std::string* error) {
  if (d[0] != 1 || !IsDescriptor(d)) {
    SetError(error, Damaged("kein primärer Volume-Deskriptor"));
    return false;
  }
  // The common part goes first: a block size it refuses returns before any text of the track is
  // changed.
  if (!ReadCommon(track, d, info, error)) return false;
  for (const DescriptorTextField& f : kDescriptorTextFields) track.LoadText(f.id, Text8(d + f.offset, f.size));
  return true;
}

namespace {

// Where a High Sierra volume descriptor keeps what a primary descriptor
// keeps elsewhere: its own block number comes first (8 bytes), it names
// eight path tables, its file identifiers are 32 bytes long and its dates
// carry no time zone.
struct FieldMove {
  int from;
  int to;
  int size;
};
// The moves read one buffer and write another, so their order is free. The targets 120 to 135 and
// 132 to 139 meet, but both rows shift by 8 and write the same bytes there.
constexpr FieldMove kHighSierraFields[] = {
    {16, 8, 32},     // system identifier
    {48, 40, 32},    // volume identifier
    {88, 80, 8},     // volume space size
    {128, 120, 16},  // set size, sequence number, block size
    {140, 132, 8},   // path table size
    {148, 140, 4},   // type-L path table
    {164, 148, 4},   // type-M path table
    {180, 156, 34},  // root directory record
    {214, 190, 128}, // volume set
    {342, 318, 128}, // publisher
    {470, 446, 128}, // data preparer
    {598, 574, 128}, // application
    {726, 702, 32},  // copyright file
    {758, 739, 32},  // abstract file
    {790, 813, 16},  // creation date
    {806, 830, 16},  // modification date
    {822, 847, 16},  // expiration date
    {838, 864, 16},  // effective date
    {854, 881, 1},   // file structure version
};
// Where the dates start in the primary layout. The moves fill 16 bytes of each, for example 813 to
// 828, and leave the 17th, the time zone.
constexpr int kHighSierraDateOffsets[] = {813, 830, 847, 864};

}  // namespace

// The block number takes bytes 0 to 7 and the type byte 8, so the identifier starts at 9, not at
// 1.
bool IsHighSierraDescriptor(const unsigned char* d) { return memcmp(d + 9, "CDROM", 5) == 0; }

bool ReadHighSierraDescriptor(ISO_Track& track, const unsigned char* d, VolumeInfo& info, std::string* error) {
  if (!IsHighSierraDescriptor(d) || d[8] != 1) {
    SetError(error, Damaged("kein High-Sierra-Volume-Deskriptor"));
    return false;
  }
  // The fields laid out as a primary descriptor holds them, blanks between.
  unsigned char primary[kSector];
  // Text fields longer than their High Sierra source keep these blanks at the end, where Text8
  // trims them.
  memset(primary, ' ', sizeof primary);
  primary[0] = 1;
  memcpy(primary + 1, "CD001", 5);
  primary[6] = 1;
  for (const FieldMove& m : kHighSierraFields) memcpy(primary + m.to, d + m.from, static_cast<size_t>(m.size));
  // The blank left there has the value 32, which as a count of quarter hours would shift the date
  // by eight hours.
  for (int at : kHighSierraDateOffsets) primary[at + 16] = 0;  // no offset from UTC
  if (!ReadPrimaryDescriptor(track, primary, info, error)) return false;
  // Replaces the 1 taken from the rebuilt sector, so the caller can tell this kind of volume from
  // a plain primary one.
  info.type = 16;
  return true;
}

bool ReadJolietDescriptor(ISO_Track& track, const unsigned char* d, VolumeInfo& info, std::string* error) {
  if (!IsJolietDescriptor(d)) {
    SetError(error, Damaged("kein Joliet-Deskriptor"));
    return false;
  }
  if (!ReadCommon(track, d, info, error)) return false;
  // Set after ReadCommon, which overwrites the whole of info.
  info.joliet = true;
  // Field sizes are in bytes, and an odd last byte is left out: 37 bytes give 18 units.
  for (const DescriptorTextField& f : kDescriptorTextFields)
    track.LoadText(f.id, TextJoliet(d + f.offset, f.size / 2));
  return true;
}

// Decodes one path table record and reports its length, the step to the next one. The parent
// number in bytes 6 and 7 is left to the caller. On false neither the entry nor *length has been
// changed.
bool FromPathTableRecord(FileNode& entry, const unsigned char* rec, size_t available, size_t* length) {
  if (available < 8) return false;
  size_t n = rec[0];
  // Eight fixed bytes, the name, and a pad byte after an odd name: 5 name bytes give 14, 8 give
  // 16. The pad byte must lie within available too.
  size_t len = 8 + n + (n & 1);
  if (n == 0 || len > available) return false;
  SetNamesFromRecorded(entry, RecordedName(rec + 8, n));
  entry.SetExtent(static_cast<int32_t>(GetLE32(rec + 2)));
  entry.SetDirectory(true);
  MarkImported(entry);
  if (length) *length = len;
  return true;
}

bool FromJolietPathTableRecord(FileNode& entry, const unsigned char* rec, size_t available, size_t* length) {
  if (available < 8) return false;
  // The length counts bytes, so 10 stand for 5 units. A length of 1 occurs for the root, whose
  // name is a single byte.
  size_t n = rec[0];
  size_t len = 8 + n + (n & 1);
  if (n == 0 || len > available) return false;
  if (n == 1)
    SetNamesFromUnits(entry, rec + 8, 0);  // the root
  else
    SetNamesFromUnits(entry, rec + 8, n / 2);
  int32_t extent = static_cast<int32_t>(GetLE32(rec + 2));
  entry.SetExtent(extent);
  entry.SetJolietExtent(extent);
  entry.SetDirectory(true);
  MarkImported(entry);
  if (length) *length = len;
  return true;
}

bool FromDirectoryRecord(FileNode& entry, const unsigned char* rec, size_t available) {
  // Here a length of 0, which ends a sector's records, is refused as well. A record's length is
  // one byte, so more room than 255 makes no difference.
  if (available < 34 || CheckRecord(rec, std::min<size_t>(available, 255)) <= 0) return false;
  size_t n = rec[32];
  SetNamesFromRecorded(entry, RecordedName(rec + 33, n));
  entry.SetExtent(static_cast<int32_t>(GetLE32(rec + 2)));
  entry.SetSize(GetLE32(rec + 10));
  entry.SetDate(GetRecordDate(rec + 18));
  // Bit 1 of the flags byte marks a directory.
  entry.SetDirectory((rec[25] & 2) != 0);
  MarkImported(entry);
  return true;
}

bool FromJolietDirectoryRecord(FileNode& entry, const unsigned char* rec, size_t available) {
  if (available < 34 || CheckRecord(rec, std::min<size_t>(available, 255)) <= 0) return false;
  size_t n = rec[32];
  if (n == 1)
    SetNamesFromUnits(entry, rec + 33, 0);
  else
    SetNamesFromUnits(entry, rec + 33, n / 2);
  int32_t extent = static_cast<int32_t>(GetLE32(rec + 2));
  entry.SetExtent(extent);
  // The same extent is set as both the ISO and the Joliet one, since a Joliet record knows only
  // its own tree.
  entry.SetJolietExtent(extent);
  entry.SetSize(GetLE32(rec + 10));
  entry.SetDate(GetRecordDate(rec + 18));
  entry.SetDirectory((rec[25] & 2) != 0);
  MarkImported(entry);
  return true;
}

// --- sector sources ---------------------------------------------------------------

ImageFileSource::ImageFileSource(const std::string& path, int64_t firstAddress)
    : file_(std::make_unique<KT_File>(path, true)), first_(firstAddress) {
  if (IsOpen()) {
    int64_t size = file_->GetSize();
    // Whole sectors only: a file of 5000 bytes has 2, and Read refuses the remainder.
    sectors_ = size / kSector;
  }
}

// The unique_ptr needs the complete KT_File to delete it, and the type is complete here.
ImageFileSource::~ImageFileSource() = default;

bool ImageFileSource::IsOpen() const { return file_ && file_->GetState() == KT_File::kOpen; }

bool ImageFileSource::Read(int64_t address, int32_t count, unsigned char* out) {
  if (!IsOpen() || count < 0 || address < first_) return false;
  int64_t index = address - first_;
  // Index is tested first, so the difference is not negative, and subtracting avoids an
  // overflowing sum. With 100 sectors, index 98 and count 3 are refused because 3 > 2.
  if (index > sectors_ || count > sectors_ - index) return false;
  if (count == 0) return true;
  // The byte count must fit in 32 bits signed, which allows at most 1048575 sectors in one call.
  if (int64_t{count} * kSector > INT32_MAX) return false;
  if (!file_->Seek(index * kSector, 0)) return false;
  int32_t bytes = count * kSector;
  // A short read counts as a failure, so out is complete whenever the result is true.
  return file_->Read(out, bytes) && file_->LastReadCount() == bytes;
}

bool MemorySource::Read(int64_t address, int32_t count, unsigned char* out) {
  if (count < 0 || address < first_) return false;
  // The cast is sound because address is at least first_ by now.
  uint64_t index = static_cast<uint64_t>(address - first_);
  uint64_t sectors = size_ / kSector;
  if (index > sectors || static_cast<uint64_t>(count) > sectors - index) return false;
  memcpy(out, data_ + index * kSector, static_cast<size_t>(count) * kSector);
  return true;
}

// --- import -----------------------------------------------------------------------

namespace {

// Good for one Run: the result is moved out at the end, and the lists of directories and extents
// are not reset.
class Importer {
 public:
  Importer(SectorSource& source, int64_t trackStart, int64_t trackEnd)
      : src_(source), start_(trackStart), end_(trackEnd) {}
  ImportResult Run();

 private:
  // Returns false so that a step can record its message and give up in one statement.
  bool Fail(const std::string& text) {
    result_.error = text;
    return false;
  }
  bool FindDescriptor(std::vector<unsigned char>& chosen);
  bool ReadPathTable(std::vector<unsigned char>& table);
  bool BuildDirectories(const std::vector<unsigned char>& table);
  bool ReadDirectory(size_t index);
  // The area [extent, extent + sectors) lies inside the volume.
  bool InVolume(int64_t extent, int64_t sectors) const {
    // Compares against the space left instead of adding, so a huge extent cannot overflow.
    return extent >= 0 && sectors >= 0 && extent <= volumeEnd_ && sectors <= volumeEnd_ - extent;
  }

  SectorSource& src_;
  // Only the descriptor scan adds this to an address. Extents recorded on the disc go to the
  // source as they stand, so they must be in the source's own numbering.
  int64_t start_;
  int64_t end_;
  // First sector past the usable area. Run sets it before the first call of InVolume.
  int64_t volumeEnd_ = 0;
  // First sectors of the directories the path table names.
  std::set<int64_t> tableExtents_;
  bool joliet_ = false;
  ImportResult result_;
  ISO_Track* track_ = nullptr;
  // Pointers only; the entries belong to the project tree.
  std::vector<FileNode*> dirs_;  // table position - 1 -> entry (null when refused)
  // Files met in all directories together, those the tree refuses included, held against
  // kMaxEntries.
  int64_t entries_ = 0;
  // Directory extents read so far (first sector -> end): no two may
  // overlap, so no sector is read as a directory twice.
  std::map<int64_t, int64_t> extents_;
};

bool Importer::FindDescriptor(std::vector<unsigned char>& chosen) {
  unsigned char d[kSector];
  bool found = false;
  for (int64_t s = 16; s < 40; ++s) {
    // An unreadable sector or one without the identifier ends the scan, but a descriptor already
    // found is still used.
    if (!src_.Read(start_ + s, 1, d)) break;
    if (!IsDescriptor(d)) break;
    if (d[0] == 255) break;  // set terminator
    if (d[0] == 1 || IsJolietDescriptor(d)) {
      // A later match replaces an earlier one, so a Joliet descriptor that follows the primary one
      // wins. Other types, such as boot records, are passed over.
      chosen.assign(d, d + kSector);
      found = true;
    }
  }
  if (!found) return Fail("Auf dem Datentrack wurde kein ISO-9660-Dateisystem gefunden.");
  return true;
}

bool Importer::ReadPathTable(std::vector<unsigned char>& table) {
  const VolumeInfo& v = result_.volume;
  // Ten bytes is the smallest table: the root's record with 8 fixed bytes, a one-byte name and its
  // pad.
  if (v.pathTableBytes < 10 || v.pathTableBytes > kMaxPathTableBytes)
    return Fail(Damaged("Größe der Pfadtabelle " + std::to_string(v.pathTableBytes)));
  int64_t sectors = (v.pathTableBytes + kSector - 1) / kSector;
  if (!InVolume(v.pathTableLocation, sectors)) return Fail(Damaged("Pfadtabelle außerhalb des Volumes"));
  // Read delivers whole sectors, so the buffer is rounded up first (2049 bytes need 2 sectors) and
  // cut back to the recorded size afterwards, or BuildDirectories would take the padding for
  // records.
  table.resize(static_cast<size_t>(sectors * kSector));
  src_.ReadingPathTable();
  if (!src_.Read(v.pathTableLocation, static_cast<int32_t>(sectors), table.data()))
    return Fail("Die Pfadtabelle des Datentracks kann nicht gelesen werden.");
  table.resize(static_cast<size_t>(v.pathTableBytes));
  return true;
}

bool Importer::BuildDirectories(const std::vector<unsigned char>& table) {
  size_t pos = 0;
  while (pos < table.size()) {
    if (dirs_.size() >= static_cast<size_t>(kMaxDirectories))
      return Fail(Damaged("mehr als " + std::to_string(kMaxDirectories) + " Verzeichnisse"));
    auto entry = std::make_unique<FileNode>();
    size_t len = 0;
    bool ok = joliet_ ? FromJolietPathTableRecord(*entry, table.data() + pos, table.size() - pos, &len)
                      : FromPathTableRecord(*entry, table.data() + pos, table.size() - pos, &len);
    if (!ok) return Fail(Damaged("Eintrag der Pfadtabelle bei Byte " + std::to_string(pos)));
    uint32_t parent = GetLE16(table.data() + pos + 6);
    size_t number = dirs_.size() + 1;  // this record's position
    // The root names itself as parent; any other record must name an earlier one, so its parent is
    // already in dirs_. The third record may name 1 or 2. This also rules out cycles.
    if (number == 1 ? parent != 1 : (parent < 1 || parent >= number))
      return Fail(Damaged("Elternverzeichnis " + std::to_string(parent) + " des Verzeichnisses " +
                          std::to_string(number)));
    // Only one sector can be checked here, as the table holds no size; ReadDirectory checks the
    // rest.
    if (!InVolume(entry->GetExtent(), 1))
      return Fail(Damaged("Verzeichnis " + std::to_string(number) + " außerhalb des Volumes"));
    // Recorded before the tree can refuse the entry, so that ReadDirectory does not report a
    // refused directory as missing from the table.
    tableExtents_.insert(entry->GetExtent());
    if (number == 1) {
      entry->Names().SetName("Root");
      FileNode* root = entry.get();
      if (!track_->AddChild(entry.get())) return Fail(Damaged("Wurzelverzeichnis"));
      // Ownership passes only when AddChild succeeds; until then the unique_ptr frees the entry on
      // a return.
      entry.release();
      dirs_.push_back(root);
    } else {
      FileNode* into = dirs_[parent - 1];
      FileNode* e = entry.get();
      if (into && into->AddChild(e)) {
        entry.release();
        dirs_.push_back(e);
      } else {
        // Only the topmost refused directory is listed. Those below it find a null parent and are
        // skipped without a message.
        if (into) result_.dropped.push_back(e->Names().GetSourcePath());
        // The null keeps the numbering intact, since later records refer to parents by position.
        dirs_.push_back(nullptr);  // its subtree goes with it
      }
    }
    pos += len;
  }
  if (dirs_.empty()) return Fail(Damaged("leere Pfadtabelle"));
  return true;
}

bool Importer::ReadDirectory(size_t index) {
  FileNode* dir = dirs_[index];
  if (!dir) return true;
  src_.ReadingDirectory(*dir);
  const int64_t extent = dir->GetExtent();
  unsigned char sector[kSector];
  // The first sector is read before the size is known, because the size comes from the "." record
  // in it.
  if (!src_.Read(extent, 1, sector)) return Fail("Ein Verzeichnis des Datentracks kann nicht gelesen werden.");
  int first = CheckRecord(sector, kSector);
  if (first <= 0 || sector[32] != 1 || sector[33] != 0 || !(sector[25] & 2))
    return Fail(Damaged("Verzeichnis ohne Eintrag \".\" in Sektor " + std::to_string(extent)));
  const int64_t size = GetLE32(sector + 10);
  // 68 bytes are the two 34-byte records "." and ".." that even an empty directory has.
  if (size < 68) return Fail(Damaged("Verzeichnisgröße " + std::to_string(size)));
  if (size > kMaxDirectoryBytes) return Fail(Damaged("Verzeichnisgröße " + std::to_string(size)));
  const int64_t sectors = (size + kSector - 1) / kSector;
  if (!InVolume(extent, sectors)) return Fail(Damaged("Verzeichnis außerhalb des Volumes"));
  // The stored ranges do not overlap one another, so checking the two neighbours is enough. With
  // 20 to 23 (end not included) stored, a directory at 22 is caught by its predecessor, whose end
  // 23 lies above 22.
  auto next = extents_.lower_bound(extent);
  bool overlaps = next != extents_.end() && next->first < extent + sectors;
  if (next != extents_.begin()) overlaps = overlaps || std::prev(next)->second > extent;
  if (overlaps) return Fail(Damaged("mehrfach verwendetes Verzeichnis in Sektor " + std::to_string(extent)));
  extents_.emplace(extent, extent + sectors);

  for (int64_t s = 0; s < sectors; ++s) {
    // Sector 0 of the directory is still in the buffer from the check above.
    if (s > 0 && !src_.Read(extent + s, 1, sector))
      return Fail("Ein Verzeichnis des Datentracks kann nicht gelesen werden.");
    size_t pos = 0;
    while (pos < kSector) {
      // The room shrinks with pos, so a record that would run over the end of its sector is
      // malformed.
      int len = CheckRecord(sector + pos, kSector - pos);
      if (len < 0)
        return Fail(Damaged("Verzeichniseintrag in Sektor " + std::to_string(extent + s) + " bei Byte " +
                            std::to_string(pos)));
      if (len == 0) break;  // the rest of the sector is empty
      const unsigned char* rec = sector + pos;
      pos += static_cast<size_t>(len);
      if (rec[32] == 1 && rec[33] < 2) continue;     // "." and ".."
      if (rec[25] & 2) {
        // Directories come from the path table; one it does not name would
        // be lost with everything below it.
        if (tableExtents_.count(GetLE32(rec + 2)) == 0) {
          // Decoded only to put its name into the message.
          FileNode missing;
          if (joliet_) FromJolietDirectoryRecord(missing, rec, static_cast<size_t>(len));
          else FromDirectoryRecord(missing, rec, static_cast<size_t>(len));
          return Fail(Damaged("Verzeichnis '" + missing.Names().GetSourcePath() + "' fehlt in der Pfadtabelle"));
        }
        continue;
      }
      if (++entries_ > kMaxEntries) return Fail(Damaged("zu viele Einträge"));
      auto entry = std::make_unique<FileNode>();
      bool ok = joliet_ ? FromJolietDirectoryRecord(*entry, rec, static_cast<size_t>(len))
                        : FromDirectoryRecord(*entry, rec, static_cast<size_t>(len));
      if (!ok) return Fail(Damaged("Verzeichniseintrag in Sektor " + std::to_string(extent + s)));
      // Widened before rounding up, so a size close to 4 GiB does not wrap.
      int64_t fileSectors = (int64_t{entry->GetSize()} + kSector - 1) / kSector;
      // An empty file has no data, so its extent is not checked.
      if (entry->GetSize() > 0 && !InVolume(entry->GetExtent(), fileSectors))
        return Fail(Damaged("Datei '" + entry->Names().GetSourcePath() + "' außerhalb des Volumes"));
      entry->SetDirectory(false);
      FileNode* e = entry.get();
      // A file the tree refuses does not stop the import: its name goes to the dropped list and
      // the unique_ptr frees it.
      if (dir->AddChild(e))
        entry.release();
      else
        result_.dropped.push_back(e->Names().GetSourcePath());
    }
  }
  return true;
}

ImportResult Importer::Run() {
  std::vector<unsigned char> descriptor;
  // The stage is set before each step, so after a failure it names the step that failed.
  result_.stage = ImportResult::Stage::kSearch;
  if (!FindDescriptor(descriptor)) return std::move(result_);
  result_.stage = ImportResult::Stage::kDescriptor;

  auto project = std::make_unique<Node_CDProject>();
  auto* track = new ISO_Track();
  // The track belongs to the project once this succeeds; before that it must be deleted by hand.
  if (!project->AddChild(track)) {
    delete track;
    result_.error = Damaged("Datentrack");
    return std::move(result_);
  }
  track_ = track;
  joliet_ = IsJolietDescriptor(descriptor.data());
  std::string error;
  bool ok = joliet_ ? ReadJolietDescriptor(*track, descriptor.data(), result_.volume, &error)
                    : ReadPrimaryDescriptor(*track, descriptor.data(), result_.volume, &error);
  if (!ok) {
    result_.error = error;
    return std::move(result_);
  }
  // Name mode before the entries exist, so nothing is renamed.
  track->SetNameMode(joliet_ ? kNameJoliet : kNameLevel1);
  volumeEnd_ = result_.volume.volumeSpaceSectors;
  // The smaller limit counts: a volume of 300000 sectors in a track ending at 250000 is read up to
  // 250000.
  if (end_ > start_) volumeEnd_ = std::min(volumeEnd_, end_);
  // The volume must reach beyond the sector where its descriptors start.
  if (volumeEnd_ <= start_ + 16) {
    result_.error = Damaged("Volumegröße " + std::to_string(volumeEnd_));
    return std::move(result_);
  }

  std::vector<unsigned char> table;
  result_.stage = ImportResult::Stage::kPathTable;
  if (!ReadPathTable(table) || !BuildDirectories(table)) return std::move(result_);
  result_.stage = ImportResult::Stage::kDirectories;
  for (size_t i = 0; i < dirs_.size(); ++i)
    if (!ReadDirectory(i)) return std::move(result_);
  // Mode 1 stays only if every directory kept in the tree, apart from the root, has a valid 8.3
  // name. File names have no say in it.
  if (!joliet_) {
    for (FileNode* d : dirs_)
      if (d && d != dirs_[0] && !d->Names().IsValid83()) {
        track->SetNameMode(kNameUnchanged);
        break;
      }
  }
  // The project is handed over only here. On any earlier return the local unique_ptr destroys it
  // with all its entries, and the result carries none.
  result_.project = std::move(project);
  result_.stage = ImportResult::Stage::kDone;
  return std::move(result_);
}

}  // namespace

// Both bounds are sector addresses in the source's numbering, trackEnd not included. A trackEnd
// that is not above trackStart sets no limit, and the recorded volume size alone applies.
ImportResult ImportTrack(SectorSource& source, int64_t trackStart, int64_t trackEnd) {
  Importer importer(source, trackStart, trackEnd);
  return importer.Run();
}

}  // namespace isoread
