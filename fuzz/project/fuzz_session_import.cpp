// The import of a session's file system as the device document reads it
// from a disc: the input is a disc image from address 0, the data track at
// an address and with a length taken from the first bytes, and no request
// larger than the drive's data buffer is answered. Any bytes give a project
// or a message, never a crash, a hang or a read outside the track.
#include <cstdint>
#include <cstring>

#include "lib/kt_byteorder.h"
#include "project/cdproject.h"
#include "project/iso_reader.h"

namespace {

// The drive's data buffer holds this many 2048-byte sectors.
constexpr int32_t kBufferSectors = 310000 / 2048;

class DriveLike : public isoread::SectorSource {
 public:
  DriveLike(const unsigned char* data, size_t size) : memory_(data, size, 0) {}
  bool Read(int64_t address, int32_t count, unsigned char* out) override {
    if (count > kBufferSectors) return false;
    return memory_.Read(address, count, out);
  }

 private:
  isoread::MemorySource memory_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int64_t start = GetLE16(data) % 64;
  const int64_t length = GetLE16(data + 2);
  data += 4;
  size -= 4;
  DriveLike disc(data, size - size % 2048);
  isoread::ImportResult r = isoread::ImportTrack(disc, start, length ? start + length : -1);
  if (!r.project && r.error.empty()) __builtin_trap();  // a refusal always says why
  if (r.project && r.project->GetChildCount() != 1) __builtin_trap();
  return 0;
}
