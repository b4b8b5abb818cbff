// One edit in a large data project, answered as the project window answers
// it: the edit itself (the names of the folder applied, as a drop or a
// rename does), then the disc blocks the status bar shows.
//
//   bench_project_edit --generate DIR COUNT FOLDERS   COUNT empty files in FOLDERS folders
//   bench_project_edit DIR [NAME_MODE]                 the project of DIR, then the edits
//
// Prints the time of the first count (after the scan), of a refresh
// without a change, of a file added to one folder, of a file renamed in
// it, and the peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/empty_file.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int Generate(const std::string& dir, long count, long folders) {
  if (::mkdir(dir.c_str(), 0755) != 0) {
    std::perror(dir.c_str());
    return 1;
  }
  for (long k = 0; k < folders; ++k) ::mkdir((dir + "/ordner_" + std::to_string(k)).c_str(), 0755);
  for (long i = 0; i < count; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "/ordner_%ld/datei_%07ld.txt", i % folders, i);
    if (!bench::MakeEmptyFile(dir + name)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--generate")
    return Generate(argv[2], std::atol(argv[3]), std::max(1L, std::atol(argv[4])));
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIR [NAME_MODE] | --generate DIR COUNT FOLDERS\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int mode = argc == 3 ? std::atoi(argv[2]) : kNameJoliet;

  auto project = std::make_unique<Node_CDProject>();
  auto* track = new ISO_Track();
  project->AddChild(track);
  track->SetNameMode(static_cast<int16_t>(mode));
  auto* root = new FileNode(folder);
  track->AddChild(root);
  ScanReport report;
  auto t = Clock::now();
  root->ScanTree(nullptr, nullptr, nullptr, &report);
  std::printf("scan                 %9.1f ms\n", MsSince(t));
  t = Clock::now();
  const int64_t blocks = project->GetDiscBlocks(false);
  std::printf("first count          %9.1f ms  (%lld blocks)\n", MsSince(t), static_cast<long long>(blocks));
  t = Clock::now();
  (void)project->GetDiscBlocks(false);
  std::printf("refresh, no change   %9.1f ms\n", MsSince(t));

  // The folder with the most entries takes the edits.
  FileNode* dir = root;
  for (Node* n : root->GetChildren())
    if (FileNode* f = AsFile(n); f && f->IsDirectory() && f->GetChildCount() > dir->GetChildCount()) dir = f;
  const std::string source = AsFile(dir->GetChild(0))->Names().GetSourcePath();

  t = Clock::now();
  auto* added = new FileNode(source + ".kopie", false, 4096);
  added->Names().SetName("Neue Datei.txt");
  if (!dir->AddChildChecked(added, true)) delete added;
  const double addMs = MsSince(t);
  const int64_t afterAdd = project->GetDiscBlocks(false);
  std::printf("one file added       %9.1f ms  (the names of its folder %.1f ms; %lld blocks, %d entries in the folder)\n",
              MsSince(t), addMs, static_cast<long long>(afterAdd), dir->GetChildCount());

  t = Clock::now();
  FileNode* renamed = AsFile(dir->GetChild(dir->GetChildCount() / 2));
  if (mode == kNameJoliet)
    renamed->SetJolietName("Umbenannt.txt");
  else
    renamed->SetName("UMBENANN.TXT");
  const double renameMs = MsSince(t);
  const int64_t afterRename = project->GetDiscBlocks(false);
  std::printf("one file renamed     %9.1f ms  (the names of its folder %.1f ms; %lld blocks)\n", MsSince(t), renameMs,
              static_cast<long long>(afterRename));

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory          %9.1f MB\n", usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
  _exit(0);
}
