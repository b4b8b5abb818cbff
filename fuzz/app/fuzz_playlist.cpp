// The M3U reader on any bytes: the first byte picks the layout (flat Joliet
// names or numbered 8.3 names), the rest is the playlist, read in a folder
// that holds a few music files. Any playlist gives a tree and a cleaned copy
// whose every line names a file of that tree, or a refusal that adds
// nothing; never a crash or a hang.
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
    Write(d + "/program/ZZZ.MP3", std::string(104, '\0'));
    KT_Global::SetProgramPath(d + "/program/quillory_de");
    return d;
  }();
  return folder;
}

// The entry a copy line names below root, by the names the disc gives.
const FileNode* Find(const FileNode& root, const std::string& line) {
  const FileNode* at = &root;
  std::string part;
  std::istringstream parts(line);
  while (std::getline(parts, part, '/')) {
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
  std::ifstream copy(d + "/out.m3u", std::ios::binary);
  int lines = 0;
  // The copy is written as the playlist was: byte order mark, line ends
  // and encoding.
  for (std::string line; std::getline(copy, line); ++lines) {
    if (lines == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const FileNode* entry = Find(*root, vxplaylist::LineText(line));
    if (!entry || entry->IsDirectory() || entry->GetSize() == 0) __builtin_trap();
  }
  if (lines != r.written) __builtin_trap();
  return 0;
}
