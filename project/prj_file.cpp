#include "project/prj_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"
#include "lib/kt_messages.h"
#include "project/autorun.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/image_target.h"
#include "project/isotrack.h"
#include "project/prj_text.h"
#include "project/work_tick.h"
#include "platform/common/replacing_file.h"
#include "platform/common/system_error.h"

namespace prjfile {

namespace {

std::string LoadFailed(const std::string& name, const std::string& detail) {
  std::string text = KT_Message(kMsgLoadFailed);
  if (text == "Meldung " + std::to_string(kMsgLoadFailed)) text = "Fehler beim Laden der Datei '%s'";
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  if (!detail.empty()) text += "\n" + detail;
  return text;
}

std::string SaveFailed(const std::string& path, int err) {
  return "Die Datei '" + path + "' kann nicht gespeichert werden: " + system_error::GermanText(err);
}

// The stream the records are written into: a descriptor of our own (the
// private temporary file), so no name is opened twice. The records go out
// in large pieces (a project of many entries holds millions of fields), and
// between pieces the windows may answer and the user may give the save up
// (ECANCELED): nothing is renamed into place then.
class DescriptorStream : public KT_File {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) { buffer_.reserve(kPiece); }
  bool Write(const void* source, int32_t count) override {
    if (count < 0 || (count > 0 && !source) || error_) return false;
    const char* p = static_cast<const char*>(source);
    buffer_.insert(buffer_.end(), p, p + count);
    prj::WorkTick();
    return buffer_.size() < kPiece || Flush();
  }
  // Writes what is kept; false after a failure (error says which).
  bool Flush() {
    if (error_) return false;
    if (prj::WorkCancelled()) {
      error_ = ECANCELED;
      return false;
    }
    const char* p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
  }
  bool Read(void*, int32_t) override { return false; }
  int error() const { return error_; }

 private:
  static constexpr size_t kPiece = 1 << 18;
  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

// A project file read whole into memory, read back as a stream: the loader
// asks for every field on its own and for the position and size before each
// record. Between fields the windows may answer and the user may give the
// load up (the read then fails).
class MemoryStream : public KT_File {
 public:
  explicit MemoryStream(std::vector<unsigned char> data) : data_(std::move(data)) {}
  bool Read(void* destination, int32_t count) override {
    prj::WorkTick();
    if (count < 0 || (count > 0 && !destination) || prj::WorkCancelled()) {
      SetLastReadCount(-1);
      return false;
    }
    const size_t n = std::min(static_cast<size_t>(count), data_.size() - pos_);
    if (n) std::memcpy(destination, data_.data() + pos_, n);
    pos_ += n;
    SetLastReadCount(static_cast<int32_t>(n));
    return true;
  }
  bool Write(const void*, int32_t) override { return false; }
  bool Seek(int64_t offset, int origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(pos_) : static_cast<int64_t>(data_.size());
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(data_.size())) return false;
    pos_ = static_cast<size_t>(to);
    return true;
  }
  int64_t Tell() override { return static_cast<int64_t>(pos_); }
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }

 private:
  std::vector<unsigned char> data_;
  size_t pos_ = 0;
};

bool ValidSortMode(int16_t m) { return m == 1 || m == 2 || m == 4 || m == 8 || m == 16; }

// Checks a loaded entry tree: values the format allows and sibling order.
// Children stored out of order are put in order; two that compare equal
// (which the tree never holds) make the file damaged.
bool CheckEntries(FileNode& dir, std::string& why) {
  if (!ValidSortMode(dir.GetSortMode())) {
    why = "ungültige Sortierung " + std::to_string(dir.GetSortMode());
    return false;
  }
  int16_t joliet = dir.Names().GetJolietLength();
  if (joliet < 0 || joliet > static_cast<int16_t>(ISO_Filename::kMaxJoliet)) {
    why = "ungültige Länge eines Joliet-Namens";
    return false;
  }
  if (dir.GetExtent() < 0) {
    why = "ungültige Sektoradresse";
    return false;
  }
  if (!dir.IsDirectory()) {
    if (dir.GetChildCount() != 0) {
      why = "Datei mit Einträgen";
      return false;
    }
    return true;
  }
  for (Node* child : dir.GetChildren()) {
    auto* f = dynamic_cast<FileNode*>(child);
    if (!f || dynamic_cast<Node_Autorun*>(child)) {
      why = "unerwarteter Eintrag in einem Verzeichnis";
      return false;
    }
    if (!CheckEntries(*f, why)) return false;
  }
  const auto& kids = dir.GetChildren();
  const int16_t mode = dir.GetSortMode();
  bool ordered = true;
  for (size_t i = 1; i < kids.size() && ordered; ++i)
    ordered = FileNode::CompareEntries(*static_cast<FileNode*>(kids[i - 1]), *static_cast<FileNode*>(kids[i]),
                                       mode) < 0;
  if (!ordered) {
    dir.SortBy(mode);
    for (size_t i = 1; i < kids.size(); ++i)
      if (FileNode::CompareEntries(*static_cast<FileNode*>(kids[i - 1]), *static_cast<FileNode*>(kids[i]),
                                   mode) == 0) {
        why = "doppelter Name '" + static_cast<FileNode*>(kids[i])->Names().GetIsoNameUtf8() + "'";
        return false;
      }
  }
  return true;
}

bool CheckTree(Node_CDProject& project, std::string& why) {
  int index = 0;
  for (Node* child : project.GetChildren()) {
    switch (child->GetType()) {
      case kNodeIsoTrack: {
        auto* t = dynamic_cast<ISO_Track*>(child);
        if (!t || index != 0) {
          why = "Datentrack nicht an erster Stelle";
          return false;
        }
        if (t->GetNameMode() < kNameLevel1 || t->GetNameMode() > kNameJoliet) {
          why = "ungültiger Namensmodus " + std::to_string(t->GetNameMode());
          return false;
        }
        if (t->GetChildCount() > 1) {
          why = "Datentrack mit mehr als einem Wurzelverzeichnis";
          return false;
        }
        if (FileNode* root = t->GetRoot()) {
          if (!root->IsDirectory()) {
            why = "Wurzel des Datentracks ist kein Verzeichnis";
            return false;
          }
          if (!CheckEntries(*root, why)) return false;
        } else if (t->GetChildCount() != 0) {
          why = "unerwarteter Eintrag im Datentrack";
          return false;
        }
        break;
      }
      case kNodeImageTrack: {
        auto* t = dynamic_cast<VX_ExternImageTrack*>(child);
        int b = t ? t->GetBlockSize() : 0;
        if (!t || (b != kBlockData && b != kBlockMode2 && b != kBlockMode2Form2 && b != kBlockAudio) ||
            (t->GetMode() != 1 && t->GetMode() != 2) || (t->GetForm() != 1 && t->GetForm() != 2) ||
            (t->GetTrackType() != kTrackAudio && t->GetTrackType() != kTrackData) || t->GetChildCount() != 0) {
          why = "ungültige Angaben eines Image-Tracks";
          return false;
        }
        break;
      }
      case kNodeAudioTrack:
        if (!dynamic_cast<AudioTrack*>(child) || child->GetChildCount() != 0) {
          why = "ungültiger Audio-Track";
          return false;
        }
        break;
      default:
        why = "unerwarteter Eintrag im Projekt";
        return false;
    }
    ++index;
  }
  return true;
}

}  // namespace

bool SaveProject(Node_CDProject& project, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (path.empty()) return fail(SaveFailed(path, ENOENT));
  // (A symbolic link stays one: its target gets the project.)
  const std::string behind = replacing_file::FileBehind(path);
  std::string pattern = behind + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(SaveFailed(path, errno));
  const std::string temp = name.data();

  const mode_t mode = isoimage::ReplacementMode(behind);

  DescriptorStream stream(fd);
  bool ok = project.Save(stream) && !stream.Failed() && stream.Flush();
  int err = stream.error() ? stream.error() : EIO;
  if (ok && ::fchmod(fd, mode) != 0) {
    // Permissions are not essential; keep the private ones.
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), behind.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    if (err == ECANCELED) return fail(std::string());
    return fail(SaveFailed(path, err));
  }
  // A successful save clears the data track's modified flag.
  for (Node* child : project.GetChildren())
    if (auto* t = dynamic_cast<ISO_Track*>(child)) t->SetModified(false);
  return true;
}

std::unique_ptr<Node_CDProject> LoadProjectFrom(KT_File& file, const std::string& name, std::string* error) {
  auto fail = [&](const std::string& detail) -> std::unique_ptr<Node_CDProject> {
    if (error) *error = LoadFailed(name, detail);
    return nullptr;
  };
  file.ClearFailed();
  int64_t begin = file.Tell();
  unsigned char head[4] = {};
  if (begin < 0 || !file.Read(head, 4) || file.LastReadCount() != 4)
    return fail("Die Datei ist leer oder zu kurz.");
  if (static_cast<int32_t>(GetLE32(head)) != kNodeProject || !file.Seek(begin, 0))
    return fail("Die Datei ist keine Projektdatei.");

  auto project = std::make_unique<Node_CDProject>();
  bool ok = project->Load(file) && !file.Failed();
  if (!ok) return fail("Die Datei ist beschädigt oder unvollständig.");
  int64_t end = file.Tell();
  int64_t size = file.GetSize();
  if (end >= 0 && size > 0 && end != size) return fail("Nach dem Projekt folgen unerwartete Daten.");
  std::string why;
  if (!CheckTree(*project, why)) return fail("Die Datei ist beschädigt: " + why + ".");
  return project;
}

std::unique_ptr<Node_CDProject> LoadProject(const std::string& path, std::string* error) {
  KT_File file(path, true);
  if (file.GetState() != KT_File::kOpen) {
    if (error) *error = LoadFailed(path, file.GetErrorText());
    return nullptr;
  }
  // A file that is no project (a disc image opened by mistake) is refused
  // before anything else of it is read.
  unsigned char head[4] = {};
  if (!file.Read(head, 4) || file.LastReadCount() != 4 || !file.Seek(0, 0)) {
    if (error) *error = LoadFailed(path, "Die Datei ist leer oder zu kurz.");
    return nullptr;
  }
  if (static_cast<int32_t>(GetLE32(head)) != kNodeProject) {
    if (error) *error = LoadFailed(path, "Die Datei ist keine Projektdatei.");
    return nullptr;
  }
  // The whole file first, in large pieces; the records are then read from
  // memory.
  std::vector<unsigned char> data;
  const int64_t size = file.GetSize();
  if (size > 0) data.reserve(static_cast<size_t>(size));
  unsigned char piece[1 << 16];
  for (;;) {
    prj::WorkTick();
    if (prj::WorkCancelled()) {
      if (error) error->clear();
      return nullptr;
    }
    if (!file.Read(piece, sizeof piece)) {
      if (error) *error = LoadFailed(path, file.GetErrorText());
      return nullptr;
    }
    const int32_t n = file.LastReadCount();
    if (n <= 0) break;
    data.insert(data.end(), piece, piece + n);
  }
  MemoryStream stream(std::move(data));
  std::unique_ptr<Node_CDProject> project = LoadProjectFrom(stream, path, error);
  if (!project && prj::WorkCancelled() && error) error->clear();
  return project;
}

}  // namespace prjfile
