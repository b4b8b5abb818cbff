#include "project/parallel_chunks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace prj {

namespace {

// Threads kept for the chunks of one caller at a time: an edit runs a
// dozen steps in chunks, and starting threads for each took longer than
// some of the steps.
class ChunkThreads {
 public:
  explicit ChunkThreads(size_t threads) {
    for (size_t t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;  // (fewer threads: the caller takes more chunks)
      }
    }
  }
  // Runs run(c) for each chunk c of chunks, the caller taking chunks too;
  // false (and nothing run) when another caller has the threads.
  bool Run(size_t chunks, const std::function<void(size_t)>& run) {
    std::unique_lock caller(callerLock_, std::try_to_lock);
    if (!caller.owns_lock() || threads_.empty()) return false;
    {
      std::lock_guard lock(lock_);
      job_ = &run;
      chunks_ = chunks;
      next_.store(0, std::memory_order_relaxed);
      finished_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    size_t mine = 0;
    for (size_t c; (c = next_.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
      run(c);
      ++mine;
    }
    std::unique_lock lock(lock_);
    finished_ += mine;
    done_.wait(lock, [&] { return finished_ == chunks_ && working_ == 0; });
    job_ = nullptr;
    return true;
  }

 private:
  void Serve() {
    uint64_t seen = 0;
    for (;;) {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      // (A thread that wakes after the job was done leaves it.)
      if (!job_) continue;
      const std::function<void(size_t)>* job = job_;
      const size_t chunks = chunks_;
      ++working_;
      lock.unlock();
      size_t mine = 0;
      for (size_t c; (c = next_.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
        (*job)(c);
        ++mine;
      }
      lock.lock();
      finished_ += mine;
      --working_;
      if (finished_ == chunks_ && working_ == 0) done_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex callerLock_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t chunks_ = 0;
  std::atomic<size_t> next_{0};
  size_t finished_ = 0;
  size_t working_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace

bool RunChunksOnKeptThreads(size_t chunks, const std::function<void(size_t)>& run) {
  static ChunkThreads* const threads = [] {
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    return new ChunkThreads(std::min(cores, kMaxChunks) - 1);
  }();
  return threads->Run(chunks, run);
}

}  // namespace prj
