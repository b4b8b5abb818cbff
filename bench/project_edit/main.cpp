// One edit in a large data project, answered as the project window answers
// it: the edit itself (the names of the folder applied, as a drop or a
// rename does), then the disc blocks the status bar shows.
//
//   bench_project_edit --generate DIR COUNT FOLDERS   COUNT empty files in FOLDERS folders
//   bench_project_edit DIR [NAME_MODE]                 the project of DIR, then the edits
//
// Prints the time of the first count (after the scan), of a refresh
// without a change, of a file added to one folder, of a file renamed in
// it (each made ROUNDS times, default 5: the first, the median and the
// longest), and the peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/empty_file.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/large_blocks.h"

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
  // (Large blocks as the program treats them.)
  prj::ReturnLargeBlocks();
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

  // Each edit is made ROUNDS times (default 5), with another file and
  // another entry: the first of each is printed, then the median and the
  // longest of all.
  const char* roundsText = std::getenv("ROUNDS");
  const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 5);
  std::vector<double> adds, renames;
  for (int round = 0; round < rounds; ++round) {
    t = Clock::now();
    auto* added = new FileNode(source + ".kopie" + std::to_string(round), false, 4096);
    added->Names().SetName("Neue Datei " + std::to_string(round) + ".txt");
    if (!dir->AddChildChecked(added, true)) delete added;
    const double addMs = MsSince(t);
    const int64_t afterAdd = project->GetDiscBlocks(false);
    adds.push_back(MsSince(t));
    if (round == 0)
      std::printf("one file added       %9.1f ms  (the names of its folder %.1f ms; %lld blocks, %d entries in the folder)\n",
                  adds.back(), addMs, static_cast<long long>(afterAdd), dir->GetChildCount());

    t = Clock::now();
    FileNode* renamed = AsFile(dir->GetChild(dir->GetChildCount() / (2 + round)));
    if (mode == kNameJoliet)
      renamed->SetJolietName("Umbenannt " + std::to_string(round) + ".txt");
    else
      renamed->SetName("UMBENAN" + std::to_string(round) + ".TXT");
    const double renameMs = MsSince(t);
    const int64_t afterRename = project->GetDiscBlocks(false);
    renames.push_back(MsSince(t));
    if (round == 0)
      std::printf("one file renamed     %9.1f ms  (the names of its folder %.1f ms; %lld blocks)\n", renames.back(),
                  renameMs, static_cast<long long>(afterRename));
  }
  if (rounds > 1) {
    auto report = [](const char* what, std::vector<double> ms) {
      std::sort(ms.begin(), ms.end());
      std::printf("%-20s %9.1f ms median, %.1f ms longest (%zu edits)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
    };
    report("files added", adds);
    report("files renamed", renames);
  }

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory          %9.1f MB\n", usage.ru_maxrss / 1024.0);
  std::fflush(stdout);
  _exit(0);
}
