// A walk over a large folder's entries touches one entry after another,
// each somewhere else in memory. Asking for the entries a little ahead lets
// the memory bring them while the walk works on those before.
#pragma once

#include <cstddef>
#include <vector>

namespace prj {

inline constexpr size_t kFetchAhead = 16;

inline void Prefetch(const void* p) {
  if (p) __builtin_prefetch(p);
}

// Asks for list[i + ahead].
template <class P>
inline void FetchAhead(const std::vector<P>& list, size_t i, size_t ahead = kFetchAhead) {
  if (i + ahead < list.size()) __builtin_prefetch(list[i + ahead]);
}

}  // namespace prj
