#include "project/large_blocks.h"

#include <malloc.h>

#include <mutex>

namespace prj {

namespace {
std::once_flag keptForEdits;
}  // namespace

void ReturnLargeBlocks() { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

void KeepLargeBlocksForEdits() {
  std::call_once(keptForEdits, [] {
    // (32 MiB is the most the allocator takes as its threshold.)
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptForEdits));
  });
}

}  // namespace prj
