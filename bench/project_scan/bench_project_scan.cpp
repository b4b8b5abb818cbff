// Scans a folder tree into a data track and lays out its image, timing the
// phases; then times the unique-name pass on a directory of 5,000 colliding
// names.
//
//   bench_project_scan                 generate 100,000 files in 200 folders
//                                      in a temporary folder, scan, remove it
//   bench_project_scan --generate DIR  only generate the tree into DIR
//   bench_project_scan DIR [MODE]      scan and lay out DIR (name mode 1-5, default 5)
//
// Exit status 1 when the unique-name pass of 5,000 names takes a second or
// more, or the announced sector count differs from the layout.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/filenode.h"
#include "project/iso_filename.h"
#include "project/isotrack.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Stops at the first file that cannot be written. Errors in creating a folder are not looked at
// here; they show when the first file in that folder fails to open.
bool Generate(const std::string& top, int folders, int filesPerFolder) {
  std::error_code ec;
  std::filesystem::create_directories(top, ec);
  std::string data(700, 'd');
  for (int d = 0; d < folders; ++d) {
    char folder[64];
    std::snprintf(folder, sizeof folder, "/folder_%03d", d);
    std::string dir = top + folder;
    std::filesystem::create_directories(dir, ec);
    for (int f = 0; f < filesPerFolder; ++f) {
      char name[96];
      std::snprintf(name, sizeof name, "/Datei Nummer %05d von Ordner %03d.txt", f, d);
      std::ofstream out(dir + name, std::ios::binary);
      // The size cycles below the 700 bytes held in data: file 0 is empty, file 1 has 37 bytes,
      // file 19 has 703 % 700 = 3.
      out.write(data.data(), static_cast<std::streamsize>((f * 37) % data.size()));
      if (!out) return false;
    }
  }
  return true;
}

bool ScanAndLayout(const std::string& top, int16_t mode) {
  ISO_Track track;
  auto start = Clock::now();
  auto* root = new FileNode(top);
  track.AddChild(root);
  ScanReport report;
  int counter = 0;
  root->ScanTree(&counter, nullptr, nullptr, &report);
  double scan = Seconds(start);

  auto t1 = Clock::now();
  // Set only after the scan, so that this time covers a filled tree and stays apart from the
  // scan's.
  track.SetNameMode(mode);
  double names = Seconds(t1);

  auto t2 = Clock::now();
  // Asked for before the layout exists, which makes it the announced figure that the check below
  // holds against the layout's real end.
  int64_t count = track.GetSectorCount();
  double counting = Seconds(t2);

  auto t3 = Clock::now();
  bool ok = track.LayoutImage(0);
  double layout = Seconds(t3);

  size_t files = 0, dirs = 0;
  // A lambda cannot name itself, so it gets itself as self to recurse. The walk starts at root,
  // which is counted too, and the cast relies on every node below being a FileNode.
  auto walk = [&](auto&& self, const FileNode* n) -> void {
    (n->IsDirectory() ? dirs : files)++;
    for (Node* c : n->GetChildren()) self(self, static_cast<const FileNode*>(c));
  };
  walk(walk, root);
  // Runs from before the scan to after the walk, so it is a little more than the four phases
  // together.
  double total = Seconds(start);
  std::printf("tree            %zu files, %zu folders (name mode %d)\n", files, dirs, mode);
  std::printf("scan            %8.3f s\n", scan);
  std::printf("apply names     %8.3f s\n", names);
  std::printf("sector count    %8.3f s  (%lld sectors)\n", counting, static_cast<long long>(count));
  std::printf("layout          %8.3f s\n", layout);
  std::printf("total           %8.3f s\n", total);
  // The count has a floor of 1024 sectors: a layout ending at 300 must be announced as 1024, one
  // ending at 5000 as 5000.
  if (!ok || count != std::max<int64_t>(track.GetLayout().end, 1024)) {
    std::printf("FAILED: layout %d, count %lld, end %d\n", ok, static_cast<long long>(count), track.GetLayout().end);
    return false;
  }
  return true;
}

// Times the pass twice, on a bare list and on nodes in a track; each must stay below one second by
// itself, so 0.4 and 1.2 fail.
bool UniquePass() {
  // 5,000 entries whose names all become LONGNAME.DAT.
  std::vector<isoname::UniqueItem> items(5000, {false, "LONGNAME.DAT"});
  auto t0 = Clock::now();
  isoname::MakeUnique(items, kNameLevel1);
  double plain = Seconds(t0);

  ISO_Track track;
  auto* root = new FileNode();
  track.AddChild(root);
  for (int i = 0; i < 5000; ++i) {
    // The numbers differ only past the eighth character, where a level 1 name is already cut, so
    // the names collide.
    auto* f = new FileNode("/src/long name number " + std::to_string(i) + ".data", false, 1);
    root->AddChild(f);
  }
  // Started after the loop, so building the tree is not timed.
  auto t1 = Clock::now();
  FileNode::MakeNamesUnique(root, kNameLevel1, track.GetTable());
  double tree = Seconds(t1);
  std::printf("unique names    %8.3f s  (5,000 equal names)\n", plain);
  std::printf("unique in tree  %8.3f s  (5,000 names, equal after the rule)\n", tree);
  bool fast = plain < 1.0 && tree < 1.0;
  if (!fast) std::printf("FAILED: the unique-name pass of 5,000 names took a second or more\n");
  return fast;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--generate") {
    auto t0 = Clock::now();
    bool ok = Generate(argv[2], 200, 500);
    std::printf("generated 100,000 files in 200 folders in %.1f s\n", Seconds(t0));
    return ok ? 0 : 1;
  }
  bool ok = true;
  if (argc >= 2) {
    int16_t mode = argc >= 3 ? static_cast<int16_t>(std::atoi(argv[2])) : int16_t{kNameJoliet};
    ok = ScanAndLayout(argv[1], mode);
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-scan-XXXXXX").string();
    // mkdtemp overwrites the X's in place and needs a writable, null-terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return 1;
    std::string top = buf.data();
    // A failed generation skips the scan, but the folder is removed below either way.
    ok = Generate(top, 200, 500) && ScanAndLayout(top, kNameJoliet);
    std::error_code ec;
    std::filesystem::remove_all(top, ec);
  }
  // UniquePass stands on the left so that it runs even when ok is already false.
  ok = UniquePass() && ok;
  return ok ? 0 : 1;
}
