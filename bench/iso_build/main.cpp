// Builds a data track from a folder with the project's own classes and
// writes its image: bench_iso_build FOLDER OUTPUT [NAME_MODE]. Scanning,
// layout and writing are timed separately and printed on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s FOLDER OUTPUT [NAME_MODE 1-5]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string output = argv[2];
  const int mode = argc == 4 ? std::atoi(argv[3]) : kNameJoliet;
  if (mode < kNameLevel1 || mode > kNameJoliet) {
    std::fprintf(stderr, "name mode must be 1 to 5\n");
    return 2;
  }

  auto project = std::make_unique<Node_CDProject>();
  project->SetName("BENCH");
  auto* track = new ISO_Track();
  project->AddChild(track);
  track->SetNameMode(static_cast<int16_t>(mode));

  auto t0 = std::chrono::steady_clock::now();
  auto* root = new FileNode();
  root->Names().SetSourcePath(folder);
  root->SetScanned(false, false);
  track->AddChild(root);
  ScanReport report;
  root->ScanTree(nullptr, nullptr, nullptr, &report);
  const double scan = Seconds(t0);

  auto t1 = std::chrono::steady_clock::now();
  const int64_t sectors = track->GetSectorCount();
  const double layout = Seconds(t1);
  if (sectors <= 0) {
    std::fprintf(stderr, "the tree cannot be laid out\n");
    return 1;
  }

  auto t2 = std::chrono::steady_clock::now();
  const char* error = isoimage::CreateImageFile(*track, output, 0, nullptr);
  const double write = Seconds(t2);
  if (error) {
    std::fprintf(stderr, "image failed: %s\n", error);
    return 1;
  }
  std::fprintf(stderr, "scan %.3f s  layout %.3f s  write %.3f s  (%lld sectors, %zu not taken)\n", scan, layout,
               write, static_cast<long long>(sectors),
               report.tooLarge.size() + report.unreadable.size() + report.refused.size() + report.loops.size());
  // The job ends with the image: the program keeps its project open after
  // a build, so the tree is not taken down entry by entry here either.
  (void)project.release();
  return 0;
}
