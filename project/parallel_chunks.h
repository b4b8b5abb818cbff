// Work on each entry of a large folder that depends on no other entry (a
// rule name, a name written, a sort key) can be shared among a few threads
// while an edit is answered: the entries are cut into consecutive chunks,
// which a few threads the process keeps for this and the calling thread
// take one by one. Elsewhere
// (a folder read in and counted for the first time) the work stays on the
// calling thread and needs no second block for its lists: that holds a
// large folder's peak.
//
// The other threads have no work watcher: prj::WorkTick does nothing there,
// and the calling thread does not tick while the chunks run either, so no
// window reads the tree while they write it. The chunks of a folder of a
// million entries take a few tens of milliseconds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "project/large_blocks.h"
#include "project/work_tick.h"

namespace prj {

// Below this many entries the work stays on the calling thread. (Tests set
// it low to run the shared path on small trees.)
inline size_t parallelEntriesFrom = 32768;

inline constexpr size_t kMaxChunks = 8;

// Set on a thread while it answers an edit (ShareWork).
inline thread_local bool shareWork = false;

// Lets the calling thread share its work while it lives.
class ShareWork {
 public:
  ShareWork() : before_(shareWork) { shareWork = true; }
  ~ShareWork() { shareWork = before_; }
  ShareWork(const ShareWork&) = delete;
  ShareWork& operator=(const ShareWork&) = delete;

 private:
  bool before_;
};

// How many chunks count entries are cut into.
inline size_t ChunksFor(size_t count) {
  if (!shareWork || count < parallelEntriesFrom || count < 2) return 1;
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::min({kMaxChunks, cores, count});
}

// Runs run(c) for each chunk c of chunks on threads the process keeps for
// this, the calling thread taking chunks too; returns when all are done.
// False, with nothing run, while another thread uses them (or none could
// be started). run must not throw.
bool RunChunksOnKeptThreads(size_t chunks, const std::function<void(size_t)>& run);

// Calls work(chunk, begin, end) for each of chunks consecutive parts of
// [0, count), at once on threads of their own and the calling thread;
// returns when all are done. An exception of any chunk is thrown again
// here once all are done.
template <class Work>
void ForChunks(size_t count, size_t chunks, Work work) {
  if (chunks <= 1) {
    work(size_t{0}, size_t{0}, count);
    return;
  }
  KeepLargeBlocksForEdits();
  auto beginOf = [count, chunks](size_t c) { return count * c / chunks; };
  std::vector<std::exception_ptr> failed(chunks);
  auto run = [&](size_t c) {
    try {
      work(c, beginOf(c), beginOf(c + 1));
    } catch (...) {
      failed[c] = std::current_exception();
    }
  };
  if (!RunChunksOnKeptThreads(chunks, run)) {
    // (The kept threads are busy, as for a chunk's own chunks: threads of
    // their own.)
    std::vector<std::thread> threads;
    threads.reserve(chunks - 1);
    for (size_t c = 1; c < chunks; ++c) {
      try {
        threads.emplace_back(run, c);
      } catch (const std::system_error &) {
        run(c);  // (no thread to be had: the chunk runs here)
      }
    }
    run(0);
    for (std::thread &t : threads) t.join();
  }
  for (const std::exception_ptr &e : failed)
    if (e) std::rethrow_exception(e);
}

// Fills out with what fill(chunk, begin, end, list) adds for the entries of
// each chunk: on a thread of each chunk into a list of its own, put together
// in order after. A list that makes room for the parts (MakeRoomFor, as
// the name lists do) has them copied to their places at once; any other
// list takes them one after the other (Append).
// (Lists side by side would share cache lines while they grow.)
template <class List, class Fill>
void FillInChunks(List& out, size_t count, size_t chunks, Fill fill) {
  if (chunks <= 1) {
    fill(size_t{0}, size_t{0}, count, out);
    return;
  }
  std::vector<List> parts(chunks);
  ForChunks(count, chunks, [&](size_t c, size_t begin, size_t end) {
    List part;
    fill(c, begin, end, part);
    parts[c] = std::move(part);
  });
  if constexpr (requires(List& list) { list.PlacePart(parts[0], list.MakeRoomFor(parts)[0]); }) {
    const auto at = out.MakeRoomFor(parts);
    ForChunks(chunks, chunks, [&](size_t c, size_t, size_t) {
      out.PlacePart(parts[c], at[c]);
      parts[c] = List();
    });
  } else {
    for (List& part : parts) {
      out.Append(part);
      part = List();
    }
  }
}

// Merges the sorted runs of v that begin at bounds (the last bound is
// v.size()) pairwise, the pairs of a round each on a thread of its own.
template <class T, class Less>
void MergeRuns(std::vector<T>& v, std::vector<size_t> bounds, Less less) {
  if (bounds.size() <= 2) return;
  std::vector<T> merged(v.size());
  while (bounds.size() > 2) {
    const size_t runs = bounds.size() - 1;
    const size_t pairs = (runs + 1) / 2;
    ForChunks(pairs, shareWork ? std::min(pairs, kMaxChunks) : 1, [&](size_t, size_t first, size_t last) {
      for (size_t p = first; p < last; ++p) {
        const size_t from = bounds[2 * p], middle = bounds[std::min(2 * p + 1, runs)],
                     to = bounds[std::min(2 * p + 2, runs)];
        std::merge(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(middle),
                   v.begin() + static_cast<std::ptrdiff_t>(middle), v.begin() + static_cast<std::ptrdiff_t>(to),
                   merged.begin() + static_cast<std::ptrdiff_t>(from), less);
      }
    });
    v.swap(merged);
    std::vector<size_t> joined;
    for (size_t r = 0; r < runs; r += 2) joined.push_back(bounds[r]);
    joined.push_back(bounds[runs]);
    bounds.swap(joined);
  }
}

inline constexpr size_t kFewRuns = 32;

// When v is made of at most maxRuns runs in order by less (a strict order
// with no two elements equal): passes each element to put(place, element)
// with its place in that order, and returns true. The runs are merged with
// no second block: the order is cut into up to chunks parts at values taken
// from all runs, each part merged on a thread of its own. Else returns
// false and passes none.
template <class T, class Less, class Put>
bool MergeFewRuns(const std::vector<T>& v, Less less, Put put, size_t chunks, size_t maxRuns = kFewRuns) {
  if (v.empty()) return true;
  chunks = std::max<size_t>(1, chunks);
  // Where the runs begin (each chunk of v looked at on a thread of its
  // own).
  std::vector<std::vector<size_t>> begins(chunks);
  ForChunks(v.size(), chunks, [&](size_t c, size_t begin, size_t end) {
    for (size_t i = std::max<size_t>(begin, 1); i < end && begins[c].size() < maxRuns; ++i)
      if (less(v[i], v[i - 1])) begins[c].push_back(i);
  });
  std::vector<size_t> at{0};
  for (const std::vector<size_t>& b : begins) {
    at.insert(at.end(), b.begin(), b.end());
    if (at.size() > maxRuns) return false;
  }
  const size_t runs = at.size();
  std::vector<size_t> end(at.begin() + 1, at.end());
  end.push_back(v.size());
  // The parts are cut at values taken evenly from all runs, in order: the
  // parts are about equal.
  std::vector<const T*> samples;
  const size_t stride = std::max<size_t>(1, v.size() / (chunks * 64));
  for (size_t r = 0; r < runs; ++r)
    for (size_t i = at[r]; i < end[r]; i += stride) samples.push_back(&v[i]);
  std::sort(samples.begin(), samples.end(), [&less](const T* a, const T* b) { return less(*a, *b); });
  chunks = std::max<size_t>(1, std::min(chunks, samples.size()));
  // Part p takes from each run the elements from from[p * runs + r] on, up
  // to where part p + 1 takes them: those not before the part's first
  // value.
  std::vector<size_t> from(chunks * runs), placeOf(chunks + 1, 0);
  for (size_t p = 0; p < chunks; ++p)
    for (size_t r = 0; r < runs; ++r) {
      size_t& f = from[p * runs + r];
      if (p == 0) {
        f = at[r];
      } else {
        const T& first = *samples[samples.size() * p / chunks];
        f = static_cast<size_t>(std::lower_bound(v.begin() + static_cast<std::ptrdiff_t>(at[r]),
                                                 v.begin() + static_cast<std::ptrdiff_t>(end[r]), first, less) -
                                v.begin());
        placeOf[p] += f - at[r];
      }
    }
  ForChunks(chunks, chunks, [&](size_t p, size_t, size_t) {
    // (A heap of the runs by their first element not yet passed.)
    std::vector<size_t> next(runs), stop(runs);
    for (size_t r = 0; r < runs; ++r) {
      next[r] = from[p * runs + r];
      stop[r] = p + 1 < chunks ? from[(p + 1) * runs + r] : end[r];
    }
    auto later = [&](size_t a, size_t b) { return less(v[next[b]], v[next[a]]); };
    std::vector<size_t> heap;
    for (size_t r = 0; r < runs; ++r)
      if (next[r] < stop[r]) heap.push_back(r);
    std::make_heap(heap.begin(), heap.end(), later);
    size_t place = placeOf[p];
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const size_t r = heap.back();
      put(place++, v[next[r]]);
      if (++next[r] < stop[r])
        std::push_heap(heap.begin(), heap.end(), later);
      else
        heap.pop_back();
    }
  });
  return true;
}

// Sorts v by less, a strict order with no two elements equal (so that the
// result is the one std::sort gives): each of chunks parts on a thread of its
// own, then the sorted parts merged pairwise.
template <class T, class Less>
void SortInChunks(std::vector<T>& v, Less less, size_t chunks) {
  if (chunks <= 1 || v.size() < 2) {
    std::sort(v.begin(), v.end(), less);
    return;
  }
  std::vector<size_t> bounds(chunks + 1);
  for (size_t c = 0; c <= chunks; ++c) bounds[c] = v.size() * c / chunks;
  ForChunks(chunks, chunks, [&](size_t c, size_t, size_t) {
    std::sort(v.begin() + static_cast<std::ptrdiff_t>(bounds[c]), v.begin() + static_cast<std::ptrdiff_t>(bounds[c + 1]),
              less);
  });
  MergeRuns(v, std::move(bounds), less);
}

// Sorts v by less (a strict order with no two elements equal): shared
// among chunks with the window's watcher asked between the steps, or on the
// calling thread, asked now and then while it sorts.
template <class T, class Less>
void SortTicking(std::vector<T>& v, Less less, size_t chunks) {
  if (chunks > 1) {
    WorkTickNow();
    SortInChunks(v, less, chunks);
    WorkTickNow();
    return;
  }
  std::sort(v.begin(), v.end(), [&less](const T& a, const T& b) {
    WorkTick();
    return less(a, b);
  });
}

}  // namespace prj
