#include "project/iso_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_file.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/common/system_error.h"
#include "lib/kt_uihooks.h"
#include "project/autorun.h"
#include "project/filenode.h"
#include "project/image_target.h"
#include "project/isotrack.h"
#include "project/prj_text.h"
#include "project/read_ahead.h"

namespace isoimage {

namespace {

const char* DefaultText(int id) {
  switch (id) {
    case kMsgCancelled: return "Abbruch durch den Benutzer";
    case kMsgNoSpace:
      return "Im Ordner %s ist nicht genügend Speicherplatz vorhanden.\nBenötigt werden %lu KByte, "
             "vorhanden sind %lu KByte";
    case kMsgCannotOpen: return "Die Datei '%s' kann nicht geöffnet werden!";
    case kMsgCreateFailed: return "Fehler beim Erzeugen des Images";
    case kMsgNoSize: return "Die Imagegröße kann nicht berechnet werden!";
    default: return nullptr;
  }
}

// Replaces the first occurrence of a printf-style field by a value.
void ReplaceField(std::string& text, const std::string& field, const std::string& value) {
  size_t at = text.find(field);
  if (at != std::string::npos) text.replace(at, field.size(), value);
}

}  // namespace

std::string NoSpaceText(const std::string& folder, int64_t need, int64_t have) {
  std::string shown = folder;
  while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\')) shown.pop_back();
  // The numbers first, so that a folder name holding "%lu" stays as it is.
  std::string text = MessageText(kMsgNoSpace, "%s");
  ReplaceField(text, "%lu", std::to_string(need / 1000));
  ReplaceField(text, "%lu", std::to_string((have > 0 ? have : 0) / 1000));
  ReplaceField(text, "%s", shown);
  return text;
}

namespace {

std::string ShortReadText(const std::string& path) {
  return "Die Datei '" + path + "' kann nicht vollständig gelesen werden (sie ist kürzer als beim Einlesen)!";
}

// Why an image could not be made.
enum class Failure { kNone, kCancelled, kWrite, kSource, kLayout, kInternal };

// Waits until the stream can take the next piece: 0 ready, -1 failed; any
// other answer means busy. A recorder that can block on the completion of
// its command is waited for that way, so a long write costs no processor
// time. Other streams' busy answers are polled at once for a short spell
// (kBusySpinMs on the clock, or kBusyPollsBeforeYield answers, whichever
// ends first); after that each further busy answer gives the processor up
// for kBusyYieldMs instead of spinning on it.
bool WaitReady(KT_File& s) {
  KT_Clock& clock = KT_Clock::Get();
  const int64_t since = clock.NowMs();
  int busy = 0;
  bool yielding = false;
  for (;;) {
    int16_t r = s.PollCommand();
    if (r == 0) return true;
    if (r == -1) return false;
    if (s.AwaitCommand(kBusyBlockMs)) continue;
    if (!yielding) yielding = ++busy > kBusyPollsBeforeYield || clock.NowMs() - since >= kBusySpinMs;
    if (yielding) clock.SleepMs(kBusyYieldMs);
  }
}

// Text fields of the descriptors.
void PutText8(unsigned char* field, size_t size, const std::string& utf8) {
  std::string text = prj::Utf8To8Bit(utf8);
  memset(field, ' ', size);
  memcpy(field, text.data(), std::min(size, text.size()));
}

// Big-endian units, cut to the field's units, blank units after them; an
// odd last byte (the 37-byte fields) is 0.
void PutTextJoliet(unsigned char* field, size_t size, const std::string& utf8) {
  size_t maxUnits = size / 2;
  std::vector<uint16_t> units = prj::Utf8ToUnits(utf8, maxUnits);
  FillJolietBlanks(field, size - (size & 1));
  for (size_t i = 0; i < units.size() && i < maxUnits; ++i) PutBE16(field + 2 * i, units[i]);
  if (size & 1) field[size - 1] = 0;
}

// Volume dates: "not specified" (16 zeros and a 0 zone) unless the time can
// be written.
void PutDate17(unsigned char* field, const KT_Time& time) {
  memset(field, '0', 16);
  field[16] = 0;
  PutVolumeDate(field, time);
}

// The 7 bytes of the last record date written, kept for the next record
// of the same time (the entries of a folder mostly share a few times).
struct RecordDateCache {
  bool valid = false;
  int32_t value = 0;
  unsigned char bytes[7] = {};
  void Put(unsigned char* field, const KT_Time& date) {
    if (!valid || value != date.GetValue()) {
      PutRecordDate(bytes, date);
      value = date.GetValue();
      valid = true;
    }
    memcpy(field, bytes, 7);
  }
};

// One directory record at p; returns its length.
int PutRecord(unsigned char* p, int32_t extent, uint32_t length, const KT_Time& date, unsigned char flags,
              const unsigned char* name, int nameBytes, RecordDateCache* dates = nullptr) {
  int len = 33 + nameBytes + ((nameBytes & 1) ? 0 : 1);
  memset(p, 0, static_cast<size_t>(len));
  p[0] = static_cast<unsigned char>(len);
  PutBoth32(p + 2, static_cast<uint32_t>(extent));
  PutBoth32(p + 10, length);
  if (dates) dates->Put(p + 18, date);
  else PutRecordDate(p + 18, date);
  p[25] = flags;
  PutBoth16(p + 28, 1);
  p[32] = static_cast<unsigned char>(nameBytes);
  if (nameBytes > 0) memcpy(p + 33, name, static_cast<size_t>(nameBytes));
  return len;
}

// The name of an entry in a record or path-table entry: the ISO name, or
// the Joliet units big-endian.
int EntryName(const FileNode& f, bool joliet, unsigned char* out) {
  if (!joliet) {
    const std::string_view iso = f.Names().GetIsoName();
    size_t n = std::min<size_t>(iso.size(), ISO_Filename::kMaxIsoName);
    memcpy(out, iso.data(), n);
    return static_cast<int>(n);
  }
  int j = std::min<int>(f.Names().GetJolietLength(), static_cast<int>(ISO_Filename::kMaxJoliet));
  for (int i = 0; i < j; ++i) PutBE16(out + 2 * i, f.Names().GetJolietName()[i]);
  return 2 * j;
}

FileNode* ParentDir(const FileNode* f) { return AsFile(f->GetParent()); }

// The data of one file entry in pieces of one chunk; the last piece is the
// rest rounded up to whole sectors, its tail zero.
Failure CopyFile(FileNode& entry, KT_File& stream, const volatile bool* cancel, int64_t* counter,
                 unsigned char* buffer, bool stopEarly, int64_t byteLimit) {
  const std::string& path = entry.Names().GetSourcePath();
  KT_File source(path, true);
  if (!source.IsOpen()) {
    prj::ShowErrorText(MessageText(kMsgCannotOpen, path));
    return Failure::kSource;
  }
  const int64_t chunk = KT_Global::IsParallelPortAdapter() ? kChunkBytesParallel : kChunkBytes;
  const int64_t size = entry.GetSize();
  if (size > chunk && source.GetDescriptor() >= 0)
    ::posix_fadvise(source.GetDescriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  int64_t written = 0;
  bool direct = true;  // whole sectors go from file to file inside the system
  while (written < size) {
    if (!WaitReady(stream)) return Failure::kWrite;
    const int64_t want = std::min(chunk, size - written);
    const int64_t piece = std::min(chunk, isosize::RoundSector(size - written));
    int copy = 0;
    if (direct && piece == want) {
      int32_t copied = 0;
      copy = stream.WriteFrom(source.GetDescriptor(), static_cast<int32_t>(want), copied);
      if (copy < 0) return Failure::kWrite;
      if (copy > 0 && copied != want) {
        prj::ShowErrorText(ShortReadText(path));
        return Failure::kSource;
      }
      direct = copy > 0;
    }
    if (copy == 0) {
      if (!source.Read(buffer, static_cast<int32_t>(want)) || source.LastReadCount() != want) {
        prj::ShowErrorText(ShortReadText(path));
        return Failure::kSource;
      }
      if (piece > want) memset(buffer + want, 0, static_cast<size_t>(piece - want));
      if (written + chunk < size) stream.SetAsync();
      if (!stream.Write(buffer, static_cast<int32_t>(piece))) return Failure::kWrite;
    }
    written += piece;
    if (cancel && *cancel) return Failure::kCancelled;
    if (stopEarly && counter) {
      *counter += piece;
      if (*counter > byteLimit) return Failure::kNone;
    }
  }
  return Failure::kNone;
}

// Shows why a file could not be read.
Failure ShowReadStatus(ReadStatus status, const std::string& path) {
  switch (status) {
    case ReadStatus::kOk: return Failure::kNone;
    case ReadStatus::kCannotOpen: prj::ShowErrorText(MessageText(kMsgCannotOpen, path)); break;
    case ReadStatus::kShort: prj::ShowErrorText(ShortReadText(path)); break;
  }
  return Failure::kSource;
}

// The files FileData gathers into pieces, in its order: every file with
// data of its own that fits a piece.
class GatheredFiles {
 public:
  GatheredFiles(FileNode* root, int64_t piece) : piece_(piece) {
    if (root) stack_.push_back({root, 0});
  }
  bool Next(ReadAhead::File& out) {
    while (!stack_.empty()) {
      Level& level = stack_.back();
      const auto& kids = level.dir->GetChildren();
      if (level.next >= kids.size()) {
        stack_.pop_back();
        continue;
      }
      FileNode* c = AsFile(kids[level.next++]);
      if (!c) continue;
      if (c->IsDirectory()) {
        stack_.push_back({c, 0});
        continue;
      }
      if (c->IsImported() || c->GetSize() == 0 || isosize::RoundSector(c->GetSize()) > piece_) continue;
      out = {c, c->Names().GetSourcePath(), c->GetSize()};
      return true;
    }
    return false;
  }

 private:
  struct Level {
    FileNode* dir;
    size_t next;
  };
  int64_t piece_;
  std::vector<Level> stack_;
};

// Reader threads of the small files and the runs they read ahead.
inline constexpr int kReadAheadThreads = 4;
inline constexpr int kReadAheadSlots = 16;

class ImageWriter {
 public:
  ImageWriter(ISO_Track& track, KT_File& stream, unsigned char* buffer, int32_t start)
      : t_(track), s_(stream), b_(buffer), start_(start), L_(track.GetLayout()) {
    joliet_ = L_.joliet;
    total_ = std::max<int64_t>(L_.volumeSpaceSectors, ISO_Track::kMinImageSectors);
  }

  Failure Run(bool stopEarly, int64_t byteLimit, bool& stoppedEarly);

 private:
  // Writes bytes (whole sectors) from the buffer. The caller has waited
  // for the stream before filling the buffer. Every write but the one that
  // ends the image may complete in the background.
  bool Put(int32_t bytes) {
    int64_t sectors = bytes / 2048;
    if (written_ + sectors < total_) s_.SetAsync();
    if (!s_.Write(b_, bytes)) return false;
    written_ += sectors;
    return true;
  }
  bool Ready() { return WaitReady(s_); }
  bool Cancelled() const { return t_.IsCancelled(); }
  // The stream stands at the sector the layout expects.
  bool At(int64_t sector) const { return written_ == sector - start_; }

  Failure SystemAreaAndDescriptors();
  void PrimaryDescriptor(unsigned char* d);
  void JolietDescriptor(unsigned char* d);
  Failure PathTable(bool jolietNames, bool bigEndian, int64_t expectBytes);
  Failure DirectoryExtents(bool jolietNames);
  Failure DirectoryExtent(FileNode& dir, bool jolietNames);
  Failure FileData(FileNode& dir, bool stopEarly, int64_t byteLimit, int64_t& counter, bool& stoppedEarly);
  // Gathers a small file's sectors into the piece being filled.
  Failure GatherFile(FileNode& file);
  Failure FlushGathered();
  Failure Padding();

  ISO_Track& t_;
  KT_File& s_;
  unsigned char* b_;
  int32_t start_;
  const IsoLayoutInfo& L_;
  bool joliet_ = false;
  int64_t total_ = 0;
  int64_t written_ = 0;  // sectors
  int32_t gathered_ = 0;  // bytes of small files in the buffer, not yet written
  FolderHandle folders_;
  RecordDateCache dates_;
  std::unique_ptr<ReadAhead> ahead_;  // small files read on other threads
};

Failure ImageWriter::Run(bool stopEarly, int64_t byteLimit, bool& stoppedEarly) {
  FileNode* root = t_.GetRoot();
  if (!root) return Failure::kInternal;
  Failure f = SystemAreaAndDescriptors();
  if (f != Failure::kNone) return f;
  if (Cancelled()) return Failure::kCancelled;
  if (!At(L_.pathTableLocation)) return Failure::kInternal;
  if ((f = PathTable(false, false, L_.pathTableBytes)) != Failure::kNone) return f;
  if ((f = PathTable(false, true, L_.pathTableBytes)) != Failure::kNone) return f;
  if (Cancelled()) return Failure::kCancelled;
  if (joliet_) {
    if (!At(L_.jolietPathTableLocation)) return Failure::kInternal;
    if ((f = PathTable(true, false, L_.jolietPathTableBytes)) != Failure::kNone) return f;
    if ((f = PathTable(true, true, L_.jolietPathTableBytes)) != Failure::kNone) return f;
    if (Cancelled()) return Failure::kCancelled;
  }
  if (!At(L_.firstDirectorySector)) return Failure::kInternal;
  if ((f = DirectoryExtents(false)) != Failure::kNone) return f;
  if (Cancelled()) return Failure::kCancelled;
  if (!At(L_.firstJolietDirectorySector)) return Failure::kInternal;
  if (joliet_) {
    if ((f = DirectoryExtents(true)) != Failure::kNone) return f;
    if (Cancelled()) return Failure::kCancelled;
  }
  if (!At(L_.firstFileSector)) return Failure::kInternal;
  if (!stopEarly) {
    const int64_t piece = KT_Global::IsParallelPortAdapter() ? kChunkBytesParallel : kChunkBytes;
    auto files = std::make_shared<GatheredFiles>(root, piece);
    ahead_ = std::make_unique<ReadAhead>([files](ReadAhead::File& f) { return files->Next(f); }, piece,
                                         kReadAheadThreads, kReadAheadSlots);
  }
  int64_t counter = 0;
  f = FileData(*root, stopEarly, byteLimit, counter, stoppedEarly);
  ahead_.reset();  // the readers are done with the tree
  if (f != Failure::kNone) return f;
  if (stoppedEarly) return Failure::kNone;
  if (!At(L_.end)) return Failure::kInternal;
  // The temporary AUTORUN.INF entry has served its purpose.
  t_.RemoveTemporaryAutorun();
  if (Cancelled()) return Failure::kCancelled;
  return Padding();
}

Failure ImageWriter::SystemAreaAndDescriptors() {
  // System area: 16 zero sectors in two writes.
  for (int i = 0; i < 2; ++i) {
    if (!Ready()) return Failure::kWrite;
    memset(b_, 0, 16384);
    if (!Put(16384)) return Failure::kWrite;
  }
  if (Cancelled()) return Failure::kCancelled;

  t_.modificationDate = KT_Time();
  t_.effectiveDate = t_.modificationDate;
  if (t_.creationDate.GetYear() <= 1980) t_.creationDate = t_.modificationDate;

  for (int copy = 0; copy < 3; ++copy) {
    if (!Ready()) return Failure::kWrite;
    PrimaryDescriptor(b_);
    if (!Put(2048)) return Failure::kWrite;
  }
  if (joliet_) {
    if (!Ready()) return Failure::kWrite;
    JolietDescriptor(b_);
    if (!Put(2048)) return Failure::kWrite;
  }
  if (!Ready()) return Failure::kWrite;
  memset(b_, 0, 2048);
  b_[0] = 255;
  memcpy(b_ + 1, "CD001", 5);
  b_[6] = 1;
  if (!Put(2048)) return Failure::kWrite;
  return Failure::kNone;
}

void ImageWriter::PrimaryDescriptor(unsigned char* d) {
  FileNode* root = t_.GetRoot();
  memset(d, 0, 2048);
  d[0] = 1;
  memcpy(d + 1, "CD001", 5);
  d[6] = 1;
  const std::string& set = t_.GetText(ISO_Track::kVolumeSet);
  for (const DescriptorTextField& f : kDescriptorTextFields) {
    // An empty volume set is written as the volume's name.
    bool volumeForSet = f.id == ISO_Track::kVolumeSet && set.empty();
    PutText8(d + f.offset, f.size, t_.GetText(volumeForSet ? ISO_Track::kVolume : f.id));
  }
  PutBoth32(d + 80, static_cast<uint32_t>(int64_t{start_} + L_.volumeSpaceSectors));
  PutBoth16(d + 120, 1);
  PutBoth16(d + 124, 1);
  PutBoth16(d + 128, 2048);  // always: the program writes 2048-byte logical blocks
  PutBoth32(d + 132, static_cast<uint32_t>(L_.pathTableBytes));
  PutLE32(d + 140, static_cast<uint32_t>(L_.pathTableLocation));
  PutBE32(d + 148, static_cast<uint32_t>(L_.pathTableMLocation));
  static const unsigned char kZero = 0;
  PutRecord(d + 156, root->GetExtent(), static_cast<uint32_t>(root->GetDirectorySize()), root->GetDate(), 2, &kZero,
            1);
  PutDate17(d + 813, t_.creationDate);
  PutDate17(d + 830, t_.modificationDate);
  PutDate17(d + 847, t_.expirationDate);
  PutDate17(d + 864, t_.effectiveDate);
  d[881] = 1;
}

void ImageWriter::JolietDescriptor(unsigned char* d) {
  PrimaryDescriptor(d);
  FileNode* root = t_.GetRoot();
  d[0] = 2;
  for (const DescriptorTextField& f : kDescriptorTextFields) PutTextJoliet(d + f.offset, f.size, t_.GetText(f.id));
  d[88] = 0x25;
  d[89] = 0x2F;
  d[90] = 0x40;
  PutBoth32(d + 132, static_cast<uint32_t>(L_.jolietPathTableBytes));
  PutLE32(d + 140, static_cast<uint32_t>(L_.jolietPathTableLocation));
  PutBE32(d + 148, static_cast<uint32_t>(L_.jolietPathTableMLocation));
  static const unsigned char kZero = 0;
  PutRecord(d + 156, root->GetJolietExtent(), static_cast<uint32_t>(root->GetJolietDirectorySize()),
            root->GetDate(), 2, &kZero, 1);
}

// One path table, built record by record in the buffer and written in
// pieces of whole sectors, however large it is.
Failure ImageWriter::PathTable(bool jolietNames, bool bigEndian, int64_t expectBytes) {
  const std::vector<FileNode*>& dirs = t_.GetDirectoryList();
  if (!Ready()) return Failure::kWrite;
  int32_t fill = 0;
  int64_t total = 0;
  unsigned char name[2 * ISO_Filename::kMaxJoliet + 2];
  for (size_t i = 0; i < dirs.size(); ++i) {
    const FileNode& dir = *dirs[i];
    int n;
    int32_t parentNumber = 1;
    if (i == 0) {
      name[0] = 0;
      n = 1;
    } else {
      n = EntryName(dir, jolietNames, name);
      if (FileNode* p = ParentDir(&dir)) parentNumber = p->GetDirectoryNumber();
      if (parentNumber < 1 || parentNumber > static_cast<int32_t>(i)) return Failure::kInternal;
    }
    int32_t rec = 8 + n + (n & 1);
    if (fill + rec > kMinBuffer) {
      int32_t whole = fill / 2048 * 2048;
      if (!Put(whole)) return Failure::kWrite;
      if (!Ready()) return Failure::kWrite;
      memmove(b_, b_ + whole, static_cast<size_t>(fill - whole));
      fill -= whole;
    }
    unsigned char* p = b_ + fill;
    p[0] = static_cast<unsigned char>(n);
    p[1] = 0;
    if (bigEndian) {
      PutBE32(p + 2, static_cast<uint32_t>(jolietNames ? dir.GetJolietExtent() : dir.GetExtent()));
      PutBE16(p + 6, static_cast<uint32_t>(parentNumber));
    } else {
      PutLE32(p + 2, static_cast<uint32_t>(jolietNames ? dir.GetJolietExtent() : dir.GetExtent()));
      PutLE16(p + 6, static_cast<uint32_t>(parentNumber));
    }
    memcpy(p + 8, name, static_cast<size_t>(n));
    if (n & 1) p[8 + n] = 0;
    fill += rec;
    total += rec;
  }
  if (total != expectBytes) return Failure::kInternal;
  int32_t rounded = (fill + 2047) / 2048 * 2048;
  memset(b_ + fill, 0, static_cast<size_t>(rounded - fill));
  if (rounded > 0 && !Put(rounded)) return Failure::kWrite;
  return Failure::kNone;
}

Failure ImageWriter::DirectoryExtents(bool jolietNames) {
  // Preorder: a directory, then each of its children in order.
  std::vector<FileNode*> stack{t_.GetRoot()};
  while (!stack.empty()) {
    FileNode* dir = stack.back();
    stack.pop_back();
    Failure f = DirectoryExtent(*dir, jolietNames);
    if (f != Failure::kNone) return f;
    const auto& kids = dir->GetChildren();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      auto* c = AsFile(*it);
      if (c && c->IsDirectory()) stack.push_back(c);
    }
  }
  return Failure::kNone;
}

Failure ImageWriter::DirectoryExtent(FileNode& dir, bool jolietNames) {
  const int32_t own = jolietNames ? dir.GetJolietExtent() : dir.GetExtent();
  if (!At(own)) return Failure::kInternal;
  const int64_t ownSize = jolietNames ? dir.GetJolietDirectorySize() : dir.GetDirectorySize();
  FileNode* parent = ParentDir(&dir);
  if (!parent) parent = &dir;
  const int32_t parentExtent = jolietNames ? parent->GetJolietExtent() : parent->GetExtent();
  const int64_t parentSize = jolietNames ? parent->GetJolietDirectorySize() : parent->GetDirectorySize();

  if (!Ready()) return Failure::kWrite;
  memset(b_, 0, 2048);
  const unsigned char dot = 0, dotdot = 1;
  PutRecord(b_, own, static_cast<uint32_t>(ownSize), dir.GetDate(), 2, &dot, 1);
  PutRecord(b_ + 34, parentExtent, static_cast<uint32_t>(parentSize), parent->GetDate(), 2, &dotdot, 1);
  int pos = 68;
  unsigned char name[2 * ISO_Filename::kMaxJoliet + 2];
  for (Node* child : dir.GetChildren()) {
    auto* c = AsFile(child);
    if (!c) continue;
    int n = EntryName(*c, jolietNames, name);
    int rec = 33 + n + ((n & 1) ? 0 : 1);
    if (pos + rec > 2048) {
      if (!Put(2048)) return Failure::kWrite;
      if (!Ready()) return Failure::kWrite;
      memset(b_, 0, 2048);
      pos = 0;
    }
    int32_t extent;
    uint32_t length;
    unsigned char flags = c->IsHidden() ? 1 : 0;
    if (c->IsDirectory()) {
      extent = jolietNames ? c->GetJolietExtent() : c->GetExtent();
      length = static_cast<uint32_t>(jolietNames ? c->GetJolietDirectorySize() : c->GetDirectorySize());
      flags |= 2;
    } else {
      extent = c->GetExtent();
      length = static_cast<uint32_t>(c->GetFileSize());
    }
    pos += PutRecord(b_ + pos, extent, length, c->GetDate(), flags, name, n, &dates_);
  }
  if (!Put(2048)) return Failure::kWrite;
  if (!At(int64_t{own} + isosize::Sectors(ownSize))) return Failure::kInternal;
  return Failure::kNone;
}

Failure ImageWriter::FileData(FileNode& dir, bool stopEarly, int64_t byteLimit, int64_t& counter,
                              bool& stoppedEarly) {
  const bool top = &dir == t_.GetRoot();
  // Files that fit a piece are gathered into whole pieces; the others, and
  // every file when the data may end early, go piece by piece.
  const int64_t piece = KT_Global::IsParallelPortAdapter() ? kChunkBytesParallel : kChunkBytes;
  for (Node* child : dir.GetChildren()) {
    auto* c = AsFile(child);
    if (!c) continue;
    if (c->IsDirectory()) {
      Failure f = FileData(*c, stopEarly, byteLimit, counter, stoppedEarly);
      if (f != Failure::kNone || stoppedEarly) return f;
      continue;
    }
    if (c->IsImported()) continue;  // its data is on the disc already
    if (c->GetSize() == 0) continue;
    if (!At(int64_t{c->GetExtent()} - gathered_ / 2048)) return Failure::kInternal;
    if (!stopEarly && isosize::RoundSector(c->GetSize()) <= piece) {
      if (gathered_ + isosize::RoundSector(c->GetSize()) > piece) {
        Failure f = FlushGathered();
        if (f != Failure::kNone) return f;
      }
      Failure f = GatherFile(*c);
      if (f != Failure::kNone) return f;
      if (Cancelled()) return Failure::kCancelled;
      continue;
    }
    Failure f = FlushGathered();
    if (f != Failure::kNone) return f;
    const int64_t before = counter;
    f = CopyFile(*c, s_, t_.CancelFlag(), &counter, b_, stopEarly, byteLimit);
    if (f != Failure::kNone) return f;
    written_ += stopEarly ? (counter - before) / 2048 : isosize::Sectors(c->GetSize());
    if (stopEarly && counter > byteLimit) {
      stoppedEarly = true;
      return Failure::kNone;
    }
    if (Cancelled()) return Failure::kCancelled;
  }
  return top ? FlushGathered() : Failure::kNone;
}

Failure ImageWriter::GatherFile(FileNode& file) {
  // The stream must have taken the last piece before the buffer is filled.
  if (gathered_ == 0 && !Ready()) return Failure::kWrite;
  const int64_t size = file.GetSize();
  const int64_t rounded = isosize::RoundSector(size);
  unsigned char* at = b_ + gathered_;
  const std::string& path = file.Names().GetSourcePath();
  const unsigned char* data = nullptr;
  ReadStatus status;
  if (ahead_ && ahead_->Take(file, data, status)) {
    if (status == ReadStatus::kOk) memcpy(at, data, static_cast<size_t>(size));
  } else {
    status = ReadWholeFile(folders_, path, size, at);
  }
  if (Failure f = ShowReadStatus(status, path); f != Failure::kNone) return f;
  if (rounded > size) memset(at + size, 0, static_cast<size_t>(rounded - size));
  gathered_ += static_cast<int32_t>(rounded);
  return Failure::kNone;
}

Failure ImageWriter::FlushGathered() {
  if (gathered_ == 0) return Failure::kNone;
  const int32_t bytes = gathered_;
  gathered_ = 0;
  return Put(bytes) ? Failure::kNone : Failure::kWrite;
}

Failure ImageWriter::Padding() {
  if (L_.volumeSpaceSectors >= ISO_Track::kMinImageSectors) return Failure::kNone;
  int64_t left = ISO_Track::kMinImageSectors - L_.volumeSpaceSectors;
  const bool parallel = KT_Global::IsParallelPortAdapter();
  const int32_t piece = parallel ? kPadSectorsParallel : kPadSectors;
  bool filled = false;
  while (left > 0) {
    if (!Ready()) return Failure::kWrite;
    if (!filled) {
      memset(b_, kPadByte, static_cast<size_t>(piece) * 2048);
      filled = true;
    }
    int32_t n = static_cast<int32_t>(std::min<int64_t>(left, piece));
    if (!Put(n * 2048)) return Failure::kWrite;
    left -= n;
    if (Cancelled()) return Failure::kCancelled;
  }
  return Failure::kNone;
}

}  // namespace

namespace {

// Names the volume when it has no name, and lays the track out at start.
Failure LayOut(ISO_Track& track, int32_t start) {
  if (track.GetText(ISO_Track::kVolume).empty()) {
    std::string name = "NONAME";
    if (Node* parent = track.GetParent()) name = KT_Filename(parent->GetName()).name;
    track.LoadText(ISO_Track::kVolume, name);
  }
  track.ClearCancel();
  if (!track.GetRoot()) return Failure::kInternal;
  bool laidOut = track.LayoutImage(start);
  if (track.IsCancelled()) return Failure::kCancelled;
  if (!laidOut || track.GetLayout().volumeSpaceSectors <= 0) {
    prj::ShowErrorText(MessageText(kMsgNoSize));
    return Failure::kLayout;
  }
  return Failure::kNone;
}

// Streams the image of the track as LayOut left it.
Failure WriteLaidOut(ISO_Track& track, KT_File& stream, int32_t start, unsigned char* buffer, bool stopEarly,
                     int64_t byteLimit) {
  ImageWriter writer(track, stream, buffer, start);
  bool stoppedEarly = false;
  Failure f = writer.Run(stopEarly, byteLimit, stoppedEarly);
  if (f == Failure::kInternal) prj::ShowError(prj::kMsgInternalError);
  return f;
}

// The temporary AUTORUN.INF entry of a layout never outlives the writer's run.
struct AutorunCleanup {
  ISO_Track& t;
  ~AutorunCleanup() { t.RemoveTemporaryAutorun(); }
};

// The writer's run.
Failure BuildImage(ISO_Track& track, KT_File& stream, int32_t start, unsigned char* buffer, bool stopEarly,
                   int64_t byteLimit) {
  if (!track.GetRoot() || !buffer) {
    track.ClearCancel();
    return Failure::kInternal;
  }
  AutorunCleanup cleanup{track};
  Failure f = LayOut(track, start);
  if (f != Failure::kNone) return f;
  return WriteLaidOut(track, stream, start, buffer, stopEarly, byteLimit);
}

}  // namespace

std::string MessageText(int id, const std::string& arg) {
  const char* table = KT_Message(id);
  std::string fallback = "Meldung " + std::to_string(id);
  std::string text = (table && fallback != table) ? std::string(table) : std::string();
  if (text.empty()) {
    const char* own = DefaultText(id);
    text = own ? own : fallback;
  }
  ReplaceField(text, "%s", arg);
  ReplaceField(text, "%%", "%");
  return text;
}

bool CreateImage(ISO_Track& track, KT_File& stream, int32_t start, unsigned char* buffer, bool stopEarly,
                 int64_t byteLimit) {
  return BuildImage(track, stream, start, buffer, stopEarly, byteLimit) == Failure::kNone;
}

bool WriteData(FileNode& entry, KT_File& stream, const volatile bool* cancel, int64_t* counter,
               unsigned char* buffer, bool stopEarly, int64_t byteLimit) {
  return CopyFile(entry, stream, cancel, counter, buffer, stopEarly, byteLimit) == Failure::kNone;
}

const char* CreateImageFile(ISO_Track& track, const std::string& path, int32_t start,
                            ProgressCallback progress) {
  static thread_local std::string result;
  auto answer = [&](const std::string& text) {
    result = text;
    return result.c_str();
  };
  FileNode* root = track.GetRoot();
  if (path.empty() || track.IsBuilding() || !root) return answer("internal Error");

  // A failed build leaves the file at path as it was, so the track keeps
  // the image it had.
  const std::string oldFile = track.GetFileName();
  const int32_t oldStart = track.GetImageStartAddress();
  track.SetFileName(path);
  track.SetImageStartAddress(start);
  track.ClearCancel();
  auto forget = [&] {
    track.SetFileName(oldFile);
    track.SetImageStartAddress(oldStart);
  };

  // The layout is made once: it gives the size for the free-space check
  // and is then written.
  track.SetBuilding(true);
  AutorunCleanup cleanup{track};
  auto done = [&] {
    track.RemoveTemporaryAutorun();
    track.SetBuilding(false);
    track.SortByNameAfterImage();
  };
  Failure f = LayOut(track, start);
  if (f != Failure::kNone) {
    done();
    forget();
    if (f == Failure::kCancelled || track.IsCancelled()) return answer(MessageText(kMsgCancelled));
    return answer(MessageText(kMsgCreateFailed));
  }

  // Free space: the old file of that name stays until the new image is
  // complete, so the whole image must fit beside it.
  const int64_t need =
      int64_t{std::max<int32_t>(track.GetLayout().volumeSpaceSectors, ISO_Track::kMinImageSectors)} * 2048;
  const int64_t have = KT_Global::GetFreeDiskSpace(path);
  if (have < need) {
    done();
    KT_Filename name(path);
    std::string folder = name.drive + name.dir;
    if (folder.empty()) folder.push_back('.');  // (not = "."; g++ 12 -O2 warns wrongly on it)
    const std::string text = NoSpaceText(folder, need, have);
    forget();
    return answer(text);
  }

  // The image is built into a private file beside path and renamed over
  // it once complete.
  ImageTarget target(path);
  if (!target.Created()) {
    done();
    forget();
    return answer(SystemFailureText(path, target.Error()));
  }
  KT_MessageFile file(target.TempPath().c_str(), need, progress);
  if (file.GetState() != KT_File::kOpen || !target.IsSameFile(file.GetDescriptor())) {
    // (Not the file just created: someone put another in its place.)
    const std::string reason =
        file.GetState() == KT_File::kOpen ? system_error::GermanText(EEXIST) : std::string(file.GetErrorText());
    file.Close();
    done();
    forget();
    return answer(SystemFailureText(path, reason));
  }
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kFileBuffer]);
  if (!buffer) {
    done();
    file.Close();
    forget();
    return answer("Not enough memory");
  }

  f = WriteLaidOut(track, file, start, buffer.get(), false, kDefaultByteLimit);
  done();
  buffer.reset();

  int commitError = 0;
  if (f == Failure::kNone) {
    file.Close();
    if (!target.Commit()) {
      commitError = target.Error();
      f = Failure::kWrite;
    }
  }
  if (f == Failure::kNone) {
    track.SetFileName(path);
    track.SetChangeTime(prjfs::FileTime(path));
    track.SetModified(true);
    if (progress) progress(100);
    ImageInfo side(path, start, 2048, track.GetSectorMode());
    return nullptr;
  }

  std::string systemText;
  if (commitError) systemText = SystemFailureText(path, commitError);
  else if (f == Failure::kWrite) systemText = SystemFailureText(path, std::string(file.GetErrorText()));
  file.Close();
  forget();
  if (f == Failure::kCancelled || track.IsCancelled()) return answer(MessageText(kMsgCancelled));
  if (!systemText.empty()) return answer(systemText);
  return answer(MessageText(kMsgCreateFailed));
}

}  // namespace isoimage
