// The M3U reader on any bytes: the first byte picks the layout (flat Joliet
// names or numbered 8.3 names), the rest is the playlist, read in a folder
// that holds a few music files, some with names whose bytes read one way as
// UTF-8 and another as Windows-1252. Any playlist gives a tree and a cleaned
// copy whose lines, read back by the reader's own rule, name one by one the
// entries the read listed, each holding the file a line named (never one
// named by the bytes before a NUL); or a refusal that adds nothing; never a
// crash or a hang.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/project/vx_playlist.h"
#include "fuzz/fuzz_file.h"
#include "lib/kt_global.h"
#include "project/filenode.h"
#include "project/isotrack.h"

namespace {

void Write(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// The folder of the run (removed when it ends): music files, a subfolder,
// the program's folder with its silent file.
const std::string& Folder() {
  static const fuzz_file::TempFolder run("fuzz_playlist_");
  static const std::string folder = [] {
    const std::string d = run.Path();
    ::mkdir((d + "/sub").c_str(), 0700);
    ::mkdir((d + "/program").c_str(), 0700);
    Write(d + "/a.mp3", "aaaa");
    Write(d + "/A.MP3", "bbbbbb");
    Write(d + "/sub/b.mp3", "cc");
    Write(d + "/empty.mp3", "");
    Write(d + "/Caf\xC3\x83\xC2\xA9.mp3", "ee");      // CafÃ©.mp3: its Windows-1252 bytes are UTF-8 for Café
    Write(d + "/Caf\xC3\xA9.mp3", "eee");               // Café.mp3
    Write(d + "/Caf\xE9.mp3", "eeee");                   // Café.mp3 in Latin-1 bytes
    Write(d + "/\xC3\x87\xC2\xB3.mp3", "dz");           // Ç³.mp3, UTF-8 bytes of ǳ in Windows-1252
    Write(d + "/sub/\xC3\xAF\xC2\xBB\xC2\xBFx.mp3", "b");  // ï»¿x.mp3, a byte order mark in Windows-1252
    Write(d + "/sub/\xEF\xBB\xBFy.mp3", "bom");          // U+FEFF y.mp3
    Write(d + "/sub/#c.mp3", "hash");
    Write(d + "/program/ZZZ.MP3", std::string(104, '\0'));
    KT_Global::SetProgramPath(d + "/program/quillory_de");
    return d;
  }();
  return folder;
}

// The entry a copy line names below root, by the names the disc gives:
// "/" or "\\" between the parts, "." for the folder itself.
const FileNode* Find(const FileNode& root, const std::string& line) {
  if (line.empty() || line[0] == '/' || line[0] == '\\') return nullptr;
  const FileNode* at = &root;
  size_t from = 0;
  while (from <= line.size()) {
    size_t to = line.find_first_of("/\\", from);
    if (to == std::string::npos) to = line.size();
    const std::string part = line.substr(from, to - from);
    from = to + 1;
    if (part.empty() || part == ".") continue;
    const FileNode* next = nullptr;
    for (const Node* c : at->GetChildren())
      if (c->GetName() == part) next = static_cast<const FileNode*>(c);
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& d = Folder();
  const bool numbered = data[0] & 1;
  Write(d + "/in.m3u", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  auto track = std::make_unique<ISO_Track>();
  auto* root = new FileNode();
  root->Names().SetName("Root");
  if (!track->AddChild(root)) std::abort();
  track->SetNameMode(numbered ? kNameLevel1 : kNameJoliet);
  const vxplaylist::Result r = vxplaylist::Read(root, d + "/in.m3u", d + "/out.m3u", numbered);
  if (!r.done) {
    if (root->GetChildCount() != 0) __builtin_trap();  // a refusal adds nothing
    return 0;
  }
  std::ifstream in(d + "/out.m3u", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // The copy read back as the reader reads a playlist: every line it takes
  // names the entry the read listed for it, in order.
  size_t at = 0;
  for (const vxplaylist::PlaylistLine& line : vxplaylist::SplitPlaylist(bytes.str()).lines) {
    if (line.kind == vxplaylist::PlaylistLine::kSkipped) continue;
    if (line.kind != vxplaylist::PlaylistLine::kEntry || at >= r.listed.size()) __builtin_trap();
    const FileNode* entry = Find(*root, line.text);
    if (entry != r.listed[at++] || entry->IsDirectory() || entry->GetSize() == 0) __builtin_trap();
  }
  if (at != r.listed.size() || static_cast<int>(at) != r.written) __builtin_trap();
  // Each entry holds the file of its whole line: a path with no NUL byte in
  // it (the system would open the file named by the bytes before it).
  for (const FileNode* entry : r.listed) {
    const std::string& source = entry->Names().GetSourcePath();
    struct stat st {};
    if (source.find('\0') != std::string::npos || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      __builtin_trap();
  }
  return 0;
}
