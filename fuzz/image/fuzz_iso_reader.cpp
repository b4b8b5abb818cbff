// The read-back of a disc's file system: the input is the track from its
// sector 16 on (the volume descriptors first). Any bytes give a project or
// a message, never a crash, a hang or a read outside the sectors.
#include <cstdint>
#include <cstring>
#include <vector>

#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_reader.h"
#include "project/isotrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Whole sectors only, from address 16.
  isoread::MemorySource source(data, size - size % 2048, 16);
  isoread::ImportResult r = isoread::ImportTrack(source, 0);
  if (!r.project && r.error.empty()) __builtin_trap();  // a refusal always says why

  // The record readers on their own, with the input's first bytes.
  FileNode entry;
  size_t length = 0;
  isoread::FromPathTableRecord(entry, data, size, &length);
  isoread::FromJolietPathTableRecord(entry, data, size, &length);
  isoread::FromDirectoryRecord(entry, data, size);
  isoread::FromJolietDirectoryRecord(entry, data, size);
  if (size >= 2048) {
    ISO_Track track;
    isoread::VolumeInfo info;
    isoread::ReadPrimaryDescriptor(track, data, info);
    isoread::ReadJolietDescriptor(track, data, info);
  }
  return 0;
}
