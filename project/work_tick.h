// Long work on a project tree (the names of a large folder, a sector count
// over a large tree) calls prj::WorkTick now and then. A progress window
// that runs such work installs a watcher for its thread; the watcher is
// called about every 50 ms and may let the windows answer. Without a
// watcher a tick costs one look at a thread-local pointer.
#pragma once

#include <chrono>
#include <cstdint>

namespace prj {

struct WorkWatch {
  void (*tick)(void* context) = nullptr;
  void* context = nullptr;
  const volatile bool* cancel = nullptr;
  unsigned untilClock = 0;
  std::chrono::steady_clock::time_point next{};
};

inline thread_local WorkWatch* workWatch = nullptr;

inline void WorkTick() {
  WorkWatch* w = workWatch;
  if (!w) return;
  if (w->untilClock > 0) {
    --w->untilClock;
    return;
  }
  w->untilClock = 256;
  const auto now = std::chrono::steady_clock::now();
  if (now < w->next) return;
  w->next = now + std::chrono::milliseconds(50);
  if (w->tick) w->tick(w->context);
}

// A tick between two long steps (such as the parts of a large folder's
// work shared among threads): the clock is read at once.
inline void WorkTickNow() {
  if (WorkWatch* w = workWatch) {
    w->untilClock = 0;
    WorkTick();
  }
}

// Whether the watcher of the calling thread was asked to stop the work.
inline bool WorkCancelled() {
  const WorkWatch* w = workWatch;
  return w && w->cancel && *w->cancel;
}

// Installs a watcher for the calling thread while it lives; cancel (may be
// null) is the flag WorkCancelled reads.
class WorkWatchScope {
 public:
  WorkWatchScope(void (*tick)(void*), void* context, const volatile bool* cancel = nullptr) : before_(workWatch) {
    watch_.tick = tick;
    watch_.context = context;
    watch_.cancel = cancel;
    workWatch = &watch_;
  }
  ~WorkWatchScope() { workWatch = before_; }
  WorkWatchScope(const WorkWatchScope&) = delete;
  WorkWatchScope& operator=(const WorkWatchScope&) = delete;

 private:
  WorkWatch watch_;
  WorkWatch* before_;
};

}  // namespace prj
