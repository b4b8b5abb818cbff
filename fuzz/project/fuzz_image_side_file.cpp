// The image side file reader: any bytes give either the stored record or
// the defaults, never a crash or a read past the data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "project/cdproject.h"

namespace {

// One private folder for the whole run (removed when it ends): an image and
// its side file.
struct ImageFolder {
  fuzz_file::TempFolder folder{"fuzz_vxi."};
  std::string dir = folder.Path();
  ImageFolder() {
    if (FILE* f = std::fopen((dir + "/image.img").c_str(), "wb")) {
      std::fputs("image", f);
      std::fclose(f);
    }
  }
};

ImageFolder& Folder() {
  static ImageFolder folder;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = Folder().dir;
  if (dir.empty()) return 0;
  FILE* f = std::fopen((dir + "/image.VXI").c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  ImageInfo info(dir + "/image.img");
  if (info.fromSideFile) {
    // A record read back: its path came from the data.
    if (info.path.size() + 15 > size) std::abort();
  } else if (info.blockSize != 2048 || info.start != 0 || info.mode != 1) {
    std::abort();
  }
  VX_ExternImageTrack track;
  track.SetName(dir + "/image.img");
  (void)track.GetSectorCount();
  return 0;
}
