/*
 * Reads a playlist line by line, hangs the files it names into a project directory and writes a
 * cleaned playlist of bare names that fit their new place there. Read drives everything: the path
 * helpers turn a line into a file path, AddOrDelete hands nodes to the tree, and CleanedCopy
 * collects the output lines. The cleaned file gets its final name only after the last line, and
 * only then is it added to the directory itself. Problems go to the user through the error box
 * hook, and the counts come back in Result.
 */
#include "app/vx_playlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"
#include "platform/tk/tk_format.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/node.h"

namespace vxplaylist {

namespace {

void ErrorText(const std::string& text) { KT_GetUiHooks().ErrorBox(text); }

// The text after the last dot, without the dot. A dot inside a folder name does not count:
// "/a.b/song" gives an empty string.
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

// A drive prefix such as "C:" counts as absolute too, so the playlist's folder is not put before
// it.
bool IsAbsolute(const std::string& line) {
  if (!line.empty() && (line[0] == '/' || line[0] == '\\')) return true;
  return line.size() >= 2 && line[1] == ':';
}

// Compares device and inode, so links and different spellings of one file match. False when either
// file cannot be read by stat, as when the cleaned file does not exist yet.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The cleaned copy: a private temporary file beside its name, renamed to
// it when everything was written.
class CleanedCopy {
 public:
  explicit CleanedCopy(const std::string& path) : path_(path) {
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    // The temporary file lies in the target's own folder, so the later rename stays within one
    // file system. mkstemp creates it for the owner only, hence the wider mode set next.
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
  // Without a successful Commit, temp_ is still set and the unfinished file is removed here.
  ~CleanedCopy() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  bool IsOpen() const { return file_ != nullptr; }
  void WriteLine(const std::string& text) {
    if (!file_) return;
    // A write error is only remembered; Commit then refuses to rename.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fputc('\n', file_) == EOF) failed_ = true;
  }
  // Closes and renames; false when anything failed (the temporary file is
  // gone then and the old file at the path is unchanged).
  bool Commit() {
    if (!file_) return false;
    const bool closed = std::fclose(file_) == 0;
    // Cleared whatever fclose returned, so the destructor does not close the stream again.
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
};

// Null for a null target or one that is not a directory; Read then only writes the cleaned list.
FileNode* TargetDirectory(Node* target) {
  auto* dir = dynamic_cast<FileNode*>(target);
  return dir && dir->IsDirectory() ? dir : nullptr;
}

bool HasJolietChild(const FileNode& dir, const FileNode& entry) {
  return dir.FindJolietChild(entry.Names().GetJolietName(), static_cast<size_t>(entry.Names().GetJolietLength())) >= 0;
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

}  // namespace

bool HasPlaylistExtension(const std::string& path) {
  const std::string ext = Extension(path);
  return ext == "M3U" || ext == "m3u";
}

// Keeps the trailing separator, so a name can be appended directly: "/m/list.m3u" gives "/m/".
std::string FolderOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string BareName(const std::string& line) {
  const size_t sep = line.find_last_of("/\\");
  return sep == std::string::npos ? line : line.substr(sep + 1);
}

// A backslash is a legal character in a POSIX file name, so the line is tried as written first.
// With folder "/m/", "cd\a.mp3" becomes "/m/cd/a.mp3" only if no file "/m/cd\a.mp3" exists. The
// result may still name no file; the caller checks.
std::string ResolveLine(const std::string& playlistFolder, const std::string& line) {
  auto resolve = [&](const std::string& l) { return IsAbsolute(l) ? l : playlistFolder + l; };
  const std::string asWritten = resolve(line);
  if (line.find('\\') == std::string::npos || prjfs::IsRegularFile(asWritten)) return asWritten;
  std::string converted = line;
  for (char& c : converted)
    if (c == '\\') c = '/';
  return resolve(converted);
}

Result Read(Node* target, const std::string& playlist, const std::string& cleaned, bool numbered) {
  Result result;
  // Stops before the playlist would be replaced by its own cleaned copy. The string comparison
  // also covers equal names that stat cannot reach.
  if (SameFile(playlist, cleaned) || playlist == cleaned) {
    std::string text = kSamePlaylistText;
    text.replace(text.find("%s"), 2, playlist);
    ErrorText(text);
    return result;
  }
  std::ifstream in(playlist, std::ios::binary);
  if (!in) {
    ErrorText(KT_FormatMessage(kMsgCannotOpen, playlist));
    return result;
  }
  // Opened before any node is added, so an unwritable place leaves the project untouched.
  CleanedCopy copy(cleaned);
  if (!copy.IsOpen()) {
    ErrorText(KT_FormatMessage(kMsgCannotOpen, cleaned));
    return result;
  }
  FileNode* dir = TargetDirectory(target);
  const std::string folder = FolderOf(playlist);
  int counter = 1;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // UTF-8 byte order mark
    first = false;
    // getline strips only the line feed; this drops the carriage return of a CR LF ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || IsBlank(line) || line[0] == '#') continue;
    const std::string ext = Extension(line);
    if (ext == "CDA" || ext == "cda") {
      ++result.cda;
      ErrorText(KT_Message(kMsgCda));
      continue;
    }
    const std::string path = ResolveLine(folder, line);
    if (!prjfs::IsRegularFile(path)) {
      ++result.missing;
      continue;
    }
    auto* entry = new FileNode(path);
    // Empty files are dropped without being counted or listed.
    if (entry->GetSize() == 0) {
      delete entry;
      continue;
    }
    const std::string bare = BareName(line);
    // A name already in the directory is not added twice, but its line is kept, since the bare
    // name still finds the entry there.
    if (!dir || HasJolietChild(*dir, *entry)) {
      delete entry;
      copy.WriteLine(bare);
    } else if (!numbered) {
      if (AddOrDelete(*dir, entry)) ++result.added;
      copy.WriteLine(bare);
    } else {
      // Each track gets its own folder, such as "0001/a.mp3", so tracks of the same name from
      // different folders do not collide.
      const std::string number = tk::Format("%04d", counter);
      FileNode* folderEntry = NewDirectory(number, false);
      if (!AddOrDelete(*folderEntry, entry)) {
        delete folderEntry;
        copy.WriteLine(bare);
        continue;
      }
      if (AddOrDelete(*dir, folderEntry)) {
        ++result.added;
        copy.WriteLine(number + "/" + bare);
        // Advances only when the folder was accepted, so refused tracks leave no gap in the
        // numbers.
        ++counter;
      } else {
        copy.WriteLine(bare);
      }
    }
    ++result.written;
  }
  in.close();
  // On failure done stays false, while entries added so far remain in the target.
  if (!copy.Commit()) {
    ErrorText(KT_FormatMessage(kMsgCannotOpen, cleaned));
    return result;
  }
  result.done = true;
  if (dir && numbered) {
    FileNode* zzz = NewDirectory("ZZZ", true);
    const std::string zzzFile = KT_Global::FindFile(KT_Global::GetProgramDir() + "ZZZ.MP3");
    if (prjfs::IsRegularFile(zzzFile)) {
      auto* file = new FileNode(zzzFile);
      file->SetHidden(true);
      AddOrDelete(*zzz, file);
    }
    // This folder and the cleaned list count as added but not as written: two accepted numbered
    // tracks can give added 4 and written 2.
    if (AddOrDelete(*dir, zzz)) ++result.added;
  }
  if (dir) {
    // Must follow Commit, because the file exists under this path only after the rename.
    auto* entry = new FileNode(cleaned);
    if (HasJolietChild(*dir, *entry)) {
      delete entry;
    } else if (AddOrDelete(*dir, entry)) {
      ++result.added;
    }
  }
  if (result.missing > 0) ErrorText(tk::FormatNumbered(kMsgMissing, result.missing));
  return result;
}

}  // namespace vxplaylist
