#include "project/prj_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
// private temporary file), so no name is opened twice.
class DescriptorStream : public KT_File {
 public:
  explicit DescriptorStream(int fd) : fd_(fd) {}
  bool Write(const void* source, int32_t count) override {
    if (count < 0 || (count > 0 && !source)) return false;
    const char* p = static_cast<const char*>(source);
    size_t left = static_cast<size_t>(count);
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
    return true;
  }
  bool Read(void*, int32_t) override { return false; }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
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
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(SaveFailed(path, errno));
  const std::string temp = name.data();

  const mode_t mode = isoimage::ReplacementMode(path);

  DescriptorStream stream(fd);
  bool ok = project.Save(stream) && !stream.Failed();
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
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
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
  return LoadProjectFrom(file, path, error);
}

}  // namespace prjfile
