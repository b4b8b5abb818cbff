#include "app/project/vx_playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/kt_file.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"
#include "platform/common/regular_file.h"
#include "platform/common/replacing_file.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/node.h"
#include "project/prj_text.h"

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
  // (A symbolic link at path stays one: its target gets the copy.)
  explicit CleanedCopy(const std::string& path) : path_(replacing_file::FileBehind(path)) {
    std::vector<char> name(path_.begin(), path_.end());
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
  // Writes raw bytes.
  void Write(const std::string& bytes) {
    if (!file_) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    bytes_ += bytes.size();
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

// Windows-1252 bytes that may begin a multi-byte UTF-8 sequence, and those
// that may continue one.
bool IsUtf8Lead(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }
bool IsUtf8Continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// How the playlist was written: its lines are written back the same way.
struct TextForm {
  bool cp1252 = false;  // a line was not UTF-8, or was found by its Windows-1252 reading
  bool crlf = false;    // its first line ended in CR LF
  bool bom = false;     // it began with the UTF-8 byte order mark

  // The bytes of a text in the copy. A name Windows-1252 cannot hold stays
  // UTF-8, as the reader takes it.
  std::string Encode(const std::string& utf8) const {
    std::string out;
    if (!cp1252 || !prj::Utf8ToCp1252(utf8, out)) out = utf8;
    return out;
  }
  // The text reads back as itself from the copy.
  bool ReadsBack(const std::string& utf8) const { return LineText(Encode(utf8)) == utf8; }
  // The copy's line for a path on the disc. A line the reader would skip
  // (a comment, a blank or a drive letter) or whose first bytes it would
  // take for a byte order mark gets "./" in front.
  std::string Line(const std::string& path, bool first) const {
    std::string bytes = Encode(path);
    const bool dotted = path.empty() || path[0] == '#' || IsBlank(path) || HasDriveLetter(path) ||
                        (first && !bom && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0);
    if (dotted) bytes = "./" + bytes;
    return bytes + (crlf ? "\r\n" : "\n");
  }
  // A name whose copy line reads back as itself and stays so when a counter
  // goes into it or it is cut: in a Windows-1252 copy, every character that
  // could begin a UTF-8 sequence with the one after it becomes "_".
  std::string Readable(const std::string& utf8) const {
    std::string bytes;
    if (!prj::Utf8ToCp1252(utf8, bytes)) return utf8;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (IsUtf8Lead(c) && IsUtf8Continuation(static_cast<unsigned char>(bytes[i + 1]))) bytes[i] = '_';
    }
    return prj::Cp1252ToUtf8(bytes);
  }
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

// Gives entry names dir does not hold yet: a Joliet name held already gets
// the first free counter before its extension (Lied1.mp3, Lied2.mp3, ...),
// and so does an ISO name held already (names that differ only in
// characters beyond Latin-1 lose them there); the track's name rules make
// the ISO name final once the entry is in.
void GiveFreeNames(const FileNode& dir, FileNode& entry) {
  ISO_Filename& n = entry.Names();
  const std::vector<uint16_t> joliet(n.GetJolietName(), n.GetJolietName() + n.GetJolietLength());
  for (unsigned long counter = 1; dir.FindJolietChild(n.GetJolietName(), n.GetJolietLength()) >= 0; ++counter)
    n.SetJolietName(isoname::WithCounter(joliet, counter, ISO_Filename::kMaxJoliet));
  const std::string iso(n.GetIsoName());
  for (unsigned long counter = 1; dir.FindChild(std::string(n.GetIsoName())) >= 0; ++counter)
    n.AssignIsoName8(isoname::WithCounter(iso, counter, ISO_Filename::kMaxIsoName));
}

// The names entries of dir have on the disc: their ISO names in a track that
// leaves them as they are, else their Joliet names.
bool KeepsIsoNames(const FileNode& dir) {
  const ISO_Track* track = dir.GetIsoTrack();
  return track && track->GetNameMode() == kNameUnchanged;
}
std::string HeldName(const FileNode& dir, const FileNode& entry) {
  return KeepsIsoNames(dir) ? entry.Names().GetIsoNameUtf8() : entry.Names().GetJolietUtf8();
}

// Gives entry, about to go below dir, a name the copy reads back as itself
// (names by the other ISO rules are ASCII). True when it renamed it.
bool MakeReadable(const TextForm& form, const FileNode& dir, FileNode& entry) {
  const ISO_Track* track = dir.GetIsoTrack();
  if (!form.cp1252 || (track && track->GetNameMode() != kNameJoliet && track->GetNameMode() != kNameUnchanged))
    return false;
  const std::string name = HeldName(dir, entry);
  if (form.ReadsBack(name)) return false;
  if (KeepsIsoNames(dir))
    entry.Names().SetIsoName(form.Readable(name));
  else
    entry.Names().SetName(form.Readable(name));
  return true;
}

// GiveFreeNames, readable in the copy: a counter or a cut may join
// characters into a UTF-8 sequence, so the name is made readable once more
// then (its readable form keeps so).
void GiveFreeReadableNames(const TextForm& form, const FileNode& dir, FileNode& entry) {
  GiveFreeNames(dir, entry);
  if (MakeReadable(form, dir, entry)) GiveFreeNames(dir, entry);
}

// The file a playlist line names, or empty (see the header); cp1252 is set
// when it was found by the Windows-1252 reading of a UTF-8 line.
std::string FindFile(const std::string& folder, const PlaylistLine& line, bool& cp1252) {
  const std::string path = ResolveLine(folder, line.text);
  if (IsRegular(path)) return path;
  const std::string other = ResolveLine(folder, line.text != line.raw ? line.raw : prj::Cp1252ToUtf8(line.raw));
  if (other == path || !IsRegular(other)) return std::string();
  if (line.text == line.raw) cp1252 = true;
  return other;
}

// The message for files left out at the folder limit.
std::string FolderLimitText(int left) {
  return WithNumber(WithNumber(kFolderLimitText, ISO_Track::kMaxDirectories).c_str(), left);
}

// Directories of the tree dir belongs to (from its topmost directory on).
int DirectoriesOfTree(const FileNode& dir) {
  const FileNode* top = &dir;
  while (const FileNode* up = top->GetParent() ? top->GetParent()->AsFileNode() : nullptr) top = up;
  int count = 0;
  std::vector<const FileNode*> open{top};
  while (!open.empty()) {
    const FileNode* d = open.back();
    open.pop_back();
    ++count;
    for (const Node* c : d->GetChildren())
      if (const FileNode* f = c->AsFileNode(); f && f->IsDirectory()) open.push_back(f);
  }
  return count;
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

std::string LineText(const std::string& line) {
  return prj::IsValidUtf8(line) ? line : prj::Cp1252ToUtf8(line);
}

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

PlaylistLines SplitPlaylist(const std::string& bytes) {
  PlaylistLines out;
  size_t at = 0;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {  // UTF-8 byte order mark
    at = 3;
    out.bom = true;
  }
  while (at < bytes.size()) {
    const size_t nl = bytes.find('\n', at);
    const size_t stop = nl == std::string::npos ? bytes.size() : nl;
    PlaylistLine line;
    line.raw = bytes.substr(at, stop - at);
    if (out.lines.empty()) out.crlf = nl != std::string::npos && !line.raw.empty() && line.raw.back() == '\r';
    if (!line.raw.empty() && line.raw.back() == '\r') line.raw.pop_back();
    line.text = LineText(line.raw);
    const std::string ext = Extension(line.text);
    if (line.text.empty() || IsBlank(line.text) || line.text[0] == '#')
      line.kind = PlaylistLine::kSkipped;
    else if (ext == "CDA" || ext == "cda")
      line.kind = PlaylistLine::kCda;
    else if (line.raw.find('\0') != std::string::npos)
      line.kind = PlaylistLine::kNul;
    else
      line.kind = PlaylistLine::kEntry;
    out.lines.push_back(std::move(line));
    at = nl == std::string::npos ? bytes.size() : nl + 1;
  }
  return out;
}

Result Read(Node* target, const std::string& playlist, const std::string& cleaned, bool numbered) {
  Result result;
  FileNode* dir = AsDirectory(target);
  if (!dir) return result;
  if (SameFile(playlist, cleaned)) {
    ErrorText(WithText(kSamePlaylistText, playlist));
    return result;
  }
  // Opened without waiting: a FIFO, socket, device or folder is refused.
  std::string bytes;
  switch (regular_file::ReadAll(playlist.c_str(), kMaxPlaylistBytes, bytes)) {
    case regular_file::Read::kOk: break;
    case regular_file::Read::kTooLarge: ErrorText(WithText(kTooLargeText, playlist)); return result;
    case regular_file::Read::kNotRegular:
    case regular_file::Read::kCannotOpen:
    case regular_file::Read::kFailed: ErrorText(KT_CannotOpenText(playlist)); return result;
  }
  // The numbered layout needs its silent file; without it nothing starts.
  const std::string silent = numbered ? SilentFile() : std::string();
  if (numbered && silent.empty()) {
    ErrorText(WithText(kSilentFileMissingText, KT_Global::GetProgramDir() + kSilentFileName));
    return result;
  }
  // The copy replaces a file, never a folder, FIFO or device.
  if (regular_file::IsSpecial(cleaned.c_str())) {
    ErrorText(KT_CannotOpenText(cleaned));
    return result;
  }
  CleanedCopy copy(cleaned);
  if (!copy.IsOpen()) {
    ErrorText(KT_FormatMessage(kMsgCannotOpen, cleaned));
    return result;
  }
  const std::string folder = FolderOf(playlist);
  const PlaylistLines lines = SplitPlaylist(bytes);
  TextForm form;
  form.bom = lines.bom;
  form.crlf = lines.crlf;
  // First the file each line names, and so the playlist's encoding: the
  // names on the disc depend on it.
  std::vector<std::string> found;
  for (const PlaylistLine& line : lines.lines) {
    if (line.text != line.raw) form.cp1252 = true;
    switch (line.kind) {
      case PlaylistLine::kSkipped: continue;
      case PlaylistLine::kCda:
        ++result.cda;
        ErrorText(KT_Message(kMsgCda));
        continue;
      case PlaylistLine::kNul: ++result.nul; continue;
      case PlaylistLine::kEntry: break;
    }
    std::string path = FindFile(folder, line, form.cp1252);
    if (path.empty())
      ++result.missing;
    else
      found.push_back(std::move(path));
  }

  std::vector<FileNode*> added;   // what this read put into dir
  std::vector<FileNode*> listed;  // the entry each line of the copy names
  std::vector<std::string> refused;
  // Folders the numbered layout may still make: a data track holds at most
  // kMaxDirectories, the hidden folder among them.
  int folders = 0;
  if (numbered) {
    FileNode probe;
    probe.Names().SetName("ZZZ");
    folders = ISO_Track::kMaxDirectories - DirectoriesOfTree(*dir) - (JolietChild(*dir, probe) < 0 ? 1 : 0);
  }
  int counter = 1;
  for (const std::string& path : found) {
    auto* entry = new FileNode(path);
    if (entry->GetSize() == 0) {
      delete entry;
      continue;
    }
    MakeReadable(form, *dir, *entry);
    if (!numbered) {
      // The same file named again is listed again; another file of a name
      // the folder holds gets a name of its own.
      const int same = JolietChild(*dir, *entry);
      if (same >= 0) {
        auto* held = AsFile(dir->GetChild(same));
        if (held && !held->IsDirectory() && !held->IsImported() && SameFile(held->Names().GetSourcePath(), path)) {
          delete entry;
          listed.push_back(held);
          continue;
        }
      }
      GiveFreeReadableNames(form, *dir, *entry);
      if (!AddOrDelete(*dir, entry)) {
        refused.push_back(path);
        continue;
      }
      added.push_back(entry);
      listed.push_back(entry);
      continue;
    }
    if (folders <= 0) {
      delete entry;
      ++result.overLimit;
      continue;
    }
    FileNode* own = NewDirectory(NextFolderName(*dir, counter), false);
    if (!AddOrDelete(*own, entry)) {
      delete own;
      refused.push_back(path);
      continue;
    }
    if (!AddOrDelete(*dir, own)) {  // (deletes the folder with the file)
      refused.push_back(path);
      continue;
    }
    ++counter;
    --folders;
    added.push_back(own);
    listed.push_back(entry);
  }

  // A playlist that names no file for the disc gives nothing to take.
  if (listed.empty()) {
    for (FileNode* entry : added)
      if (dir->RemoveChild(entry)) delete entry;
    if (result.overLimit > 0) {
      ErrorText(FolderLimitText(result.overLimit));
    } else {
      std::string text = WithText(kNothingFoundText, playlist);
      if (result.missing > 0) text += "\n" + WithNumber(kMissingCountText, result.missing);
      if (result.nul > 0) text += "\n" + WithNumber(kNulLinesText, result.nul);
      ErrorText(text);
    }
    return result;
  }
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
  // the ISO names): the copy lists them, written as the playlist was.
  if (form.bom) copy.Write("\xEF\xBB\xBF");
  for (size_t i = 0; i < listed.size(); ++i) copy.Write(form.Line(DiscPath(*dir, *listed[i]), i == 0));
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
  result.refused = static_cast<int>(refused.size());
  result.listed.assign(listed.begin(), listed.end());
  if (result.missing > 0) ErrorText(WithNumber(KT_Message(kMsgMissing), result.missing));
  if (result.nul > 0) ErrorText(WithNumber(kNulLinesText, result.nul));
  if (result.overLimit > 0) ErrorText(FolderLimitText(result.overLimit));
  if (!refused.empty()) {
    std::string text = kRefusedText;
    for (const std::string& path : refused) text += "\n" + path;
    ErrorText(text);
  }
  return result;
}

}  // namespace vxplaylist
