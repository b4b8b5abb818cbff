#include "app/project/vx_playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/node.h"

namespace vxplaylist {

namespace {

void ErrorText(const std::string& text) { KT_GetUiHooks().ErrorBox(text); }

std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return std::string();
  const size_t sep = path.find_last_of("/\\");
  if (sep != std::string::npos && sep > dot) return std::string();
  return path.substr(dot + 1);
}

bool IsBlank(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return false;
  return true;
}

bool HasDriveLetter(const std::string& line) {
  if (line.size() < 2 || line[1] != ':') return false;
  const char c = line[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Only a regular file is a playlist entry: a device, a pipe or a folder
// named in a playlist is not music for the disc.
bool IsRegular(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Two paths name one file (followed through links).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "%d" of a numbered text replaced by a number.
std::string WithNumber(const char* text, int number) {
  std::string out = text;
  const size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(number));
  return out;
}

std::string WithText(const char* text, const std::string& arg) { return KT_FormatText(text, arg); }

// The cleaned copy: a private temporary file beside its name, renamed to
// it when everything was written.
class CleanedCopy {
 public:
  explicit CleanedCopy(const std::string& path) : path_(path) {
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    temp_ = name.data();
    ::fchmod(fd, 0644);
    file_ = ::fdopen(fd, "w");
    if (!file_) {
      ::close(fd);
      ::unlink(temp_.c_str());
      temp_.clear();
    }
  }
  ~CleanedCopy() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  bool IsOpen() const { return file_ != nullptr; }
  void WriteLine(const std::string& text) {
    if (!file_) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fputc('\n', file_) == EOF) failed_ = true;
    bytes_ += text.size() + 1;
  }
  size_t Bytes() const { return bytes_; }
  // Closes and renames; false when anything failed (the temporary file is
  // gone then and the old file at the path is unchanged).
  bool Commit() {
    if (!file_) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !closed || ::rename(temp_.c_str(), path_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  size_t bytes_ = 0;
};

FileNode* AsDirectory(Node* node) {
  auto* dir = dynamic_cast<FileNode*>(node);
  return dir && dir->IsDirectory() ? dir : nullptr;
}

int JolietChild(const FileNode& dir, const FileNode& entry) {
  return dir.FindJolietChild(entry.Names().GetJolietName(), static_cast<size_t>(entry.Names().GetJolietLength()));
}

// Adds entry to dir with the name rules of its track; deletes it when it
// is refused. True when it was added.
bool AddOrDelete(FileNode& dir, FileNode* entry) {
  if (dir.FindInsertIndex(entry) >= 0 && dir.AddChildChecked(entry, true)) return true;
  delete entry;
  return false;
}

FileNode* NewDirectory(const std::string& name, bool hidden) {
  auto* dir = new FileNode();
  dir->Names().SetName(name);
  dir->SetHidden(hidden);
  return dir;
}

// The path of entry below dir as the disc names it (each part by its
// track's names: Joliet or ISO), "/" between the parts.
std::string DiscPath(const FileNode& dir, const FileNode& entry) {
  std::string path = entry.GetName();
  for (const Node* p = entry.GetParent(); p && p != &dir; p = p->GetParent()) path = p->GetName() + "/" + path;
  return path;
}

// The next folder number whose name the directory does not hold yet.
std::string NextFolderName(const FileNode& dir, int& counter) {
  for (;; ++counter) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d", counter);
    FileNode probe;
    probe.Names().SetName(name);
    if (JolietChild(dir, probe) < 0) return name;
  }
}

}  // namespace

bool HasPlaylistExtension(const std::string& path) {
  const std::string ext = Extension(path);
  return ext == "M3U" || ext == "m3u";
}

std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string BareName(const std::string& line) {
  const size_t sep = line.find_last_of("/\\");
  return sep == std::string::npos ? line : line.substr(sep + 1);
}

std::string ResolveLine(const std::string& playlistFolder, const std::string& line) {
  if (line.empty() || HasDriveLetter(line)) return std::string();
  std::string path = line;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path[0] == '/' ? path : playlistFolder + path;
}

std::string SilentFile() {
  const std::string path = KT_Global::FindFile(KT_Global::GetProgramDir() + kSilentFileName);
  return IsRegular(path) ? path : std::string();
}

bool AskPaths(int wrongPlaylistMessage, std::string& lastPlaylist, std::string& lastSaveFolder,
              std::string& playlist, std::string& cleaned) {
  playlist = lastPlaylist;
  if (!KT_Global::OpenFileDialog(KT_Message(kMsgPromptOpen), playlist, "M3U")) return false;
  if (!HasPlaylistExtension(playlist)) {
    KT_Global::ErrorBox(wrongPlaylistMessage);
    return false;
  }
  lastPlaylist = playlist;
  cleaned = lastSaveFolder + BareName(playlist);
  if (!KT_Global::SaveFileDialog(KT_Message(kMsgPromptSave), cleaned, "M3U")) return false;
  // A save dialog offers its default extension: a name without one gets it.
  const std::string bare = BareName(cleaned);
  if (!bare.empty() && bare.find('.') == std::string::npos) cleaned += ".M3U";
  if (!HasPlaylistExtension(cleaned)) {
    KT_Global::ErrorBox(kMsgWrongExtension);
    return false;
  }
  lastSaveFolder = FolderOf(cleaned);
  return true;
}

FileNode* TargetFor(Node* selection) {
  if (!selection) return nullptr;
  if (auto* track = dynamic_cast<Node_FileSystemTrack*>(selection)) return track->GetRoot();
  auto* entry = dynamic_cast<FileNode*>(selection);
  if (!entry) return nullptr;
  return entry->IsDirectory() ? entry : AsDirectory(entry->GetParent());
}

Result Read(Node* target, const std::string& playlist, const std::string& cleaned, bool numbered) {
  Result result;
  FileNode* dir = AsDirectory(target);
  if (!dir) return result;
  if (SameFile(playlist, cleaned)) {
    ErrorText(WithText(kSamePlaylistText, playlist));
    return result;
  }
  std::ifstream in(playlist, std::ios::binary);
  if (!in) {
    ErrorText(KT_FormatMessage(kMsgCannotOpen, playlist));
    return result;
  }
  // The numbered layout needs its silent file; without it nothing starts.
  const std::string silent = numbered ? SilentFile() : std::string();
  if (numbered && silent.empty()) {
    ErrorText(WithText(kSilentFileMissingText, KT_Global::GetProgramDir() + kSilentFileName));
    return result;
  }
  CleanedCopy copy(cleaned);
  if (!copy.IsOpen()) {
    ErrorText(KT_FormatMessage(kMsgCannotOpen, cleaned));
    return result;
  }
  std::vector<FileNode*> added;   // what this read put into dir
  std::vector<FileNode*> listed;  // the entry each line of the copy names
  const std::string folder = FolderOf(playlist);
  int counter = 1;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // UTF-8 byte order mark
    first = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || IsBlank(line) || line[0] == '#') continue;
    const std::string ext = Extension(line);
    if (ext == "CDA" || ext == "cda") {
      ++result.cda;
      ErrorText(KT_Message(kMsgCda));
      continue;
    }
    const std::string path = ResolveLine(folder, line);
    if (!IsRegular(path)) {
      ++result.missing;
      continue;
    }
    auto* entry = new FileNode(path);
    if (entry->GetSize() == 0) {
      delete entry;
      continue;
    }
    // A file whose name the directory already holds is not added again;
    // the line names the entry that holds it.
    const int same = JolietChild(*dir, *entry);
    if (same >= 0) {
      delete entry;
      auto* held = dynamic_cast<FileNode*>(dir->GetChild(same));
      if (held && !held->IsDirectory()) listed.push_back(held);
      continue;
    }
    if (!numbered) {
      if (!AddOrDelete(*dir, entry)) continue;
      added.push_back(entry);
      listed.push_back(entry);
      continue;
    }
    FileNode* own = NewDirectory(NextFolderName(*dir, counter), false);
    if (!AddOrDelete(*own, entry)) {
      delete own;
      continue;
    }
    if (!AddOrDelete(*dir, own)) continue;
    ++counter;
    added.push_back(own);
    listed.push_back(entry);
  }
  in.close();

  if (numbered) {
    FileNode* zzz = NewDirectory("ZZZ", true);
    auto* file = new FileNode(silent);
    file->SetHidden(true);
    AddOrDelete(*zzz, file);
    if (AddOrDelete(*dir, zzz)) added.push_back(zzz);
  }
  // The copy's own entry; its size is known once it is written. An entry
  // of the same file from an earlier read is kept and brought up to date.
  FileNode* copyEntry = nullptr;
  auto* own = new FileNode(cleaned, false, 0);
  const int held = JolietChild(*dir, *own);
  if (held < 0) {
    if (AddOrDelete(*dir, own)) added.push_back(copyEntry = own);
  } else {
    delete own;
    auto* old = dynamic_cast<FileNode*>(dir->GetChild(held));
    if (old && !old->IsDirectory() && old->Names().GetSourcePath() == cleaned) copyEntry = old;
  }

  // Every name is final now (adding an entry may rename its neighbours in
  // the ISO names): the copy lists them.
  for (const FileNode* entry : listed) copy.WriteLine(DiscPath(*dir, *entry));
  if (!copy.Commit()) {
    ErrorText(KT_FormatMessage(kMsgCannotOpen, cleaned));
    for (FileNode* entry : added)
      if (dir->RemoveChild(entry)) delete entry;
    return result;
  }
  if (copyEntry) {
    copyEntry->SetSize(static_cast<uint32_t>(copy.Bytes()));
    bool ok = false;
    const KT_Time when = prjfs::FileTime(cleaned, &ok);
    if (ok) copyEntry->SetDate(when);
  }
  result.done = true;
  result.added = static_cast<int>(added.size());
  result.written = static_cast<int>(listed.size());
  if (result.missing > 0) ErrorText(WithNumber(KT_Message(kMsgMissing), result.missing));
  return result;
}

}  // namespace vxplaylist
