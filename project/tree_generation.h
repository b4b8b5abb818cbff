// A program-wide count of changes to project trees: every change that can
// alter the names an image gives its entries (a child added or taken out,
// a name or source path set, an entry becoming a file or a directory)
// moves it on. A result computed from a tree stays valid while the count
// is where it was when the result was made. Changes anywhere count, so a
// change to one tree also retires what was kept for another: never too
// much is kept, at worst too little.
#pragma once

#include <atomic>
#include <cstdint>

namespace prj {

inline std::atomic<std::uint64_t> treeGeneration{1};

inline std::uint64_t TreeGeneration() { return treeGeneration.load(std::memory_order_relaxed); }
// Cheap enough for every name a scan sets: no locked instruction. Two
// threads changing trees at once may lose a step, but never leave the count
// where it was before both.
inline void TreeChanged() {
  treeGeneration.store(treeGeneration.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

}  // namespace prj
