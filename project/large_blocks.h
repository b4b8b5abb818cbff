// How the allocator treats large blocks (a large folder's listing, the
// lists its names and count are made in).
//
// While a large project is built, each large block gets a mapping of its
// own and goes back to the system when freed. By default the allocator
// raises that threshold as such blocks are freed, and the next ones then
// stay in the heap after they are freed, beside the project being built: a
// folder of a million files needed about a tenth more at its peak.
//
// An edit of a large folder makes and frees about a hundred megabytes of
// lists for 350,000 entries, each time. Fresh mappings cost a page fault
// for every 4 KiB they are first written, which took longer than the work
// itself. So once an edit shares its work among threads, large blocks come
// from the heap, and up to kKeptForEdits of what is freed at its top stays
// there for the next edit.
#pragma once

#include <cstddef>

namespace prj {

inline constexpr size_t kKeptForEdits = 256u << 20;

// Large blocks get mappings of their own and go back when freed (the
// program sets this at its start).
void ReturnLargeBlocks();
// Large blocks come from the heap and freed ones are kept, from the first
// call on (once per process).
void KeepLargeBlocksForEdits();

}  // namespace prj
