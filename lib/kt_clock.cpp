/*
 * Supplies the clock in use and cuts long waits into slices for an observer. SleepMs of both
 * clocks runs into SleepSliced, which hands each slice to the clock's own Pause: a real sleep, or
 * a mere step of the manual time. The installed clock and the observer are process-wide atomics,
 * while the flags for interruptible and nested waits belong to each thread. Deadlines read the
 * clock in use and steady real time side by side.
 */
#include "lib/kt_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {
KT_RealClock g_realClock;
std::atomic<KT_Clock*> g_clock{nullptr};
std::atomic<KT_WaitObserver*> g_observer{nullptr};
std::atomic<std::thread::id> g_observerThread{};
thread_local bool t_interruptible = false;
thread_local bool t_inObserver = false;
} // namespace

int64_t KT_Clock::WallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

KT_Clock& KT_Clock::Get() {
    KT_Clock* c = g_clock.load();
    return c ? *c : g_realClock;
}

void KT_Clock::Set(KT_Clock* clock) { g_clock.store(clock); }

void KT_Clock::SetWaitObserver(KT_WaitObserver* observer) {
    // The id goes in before the pointer, so a thread that sees the new observer does not compare
    // itself with the old id.
    g_observerThread.store(std::this_thread::get_id());
    g_observer.store(observer);
}

KT_WaitObserver* KT_Clock::GetWaitObserver() { return g_observer.load(); }

void KT_Clock::SleepSliced(int64_t ms) {
    KT_WaitObserver* observer = g_observer.load();
    // Short waits, other threads' waits and waits made from inside the
    // observer itself go straight to the clock.
    if (!observer || ms < kObservedWaitMs || t_inObserver ||
        g_observerThread.load() != std::this_thread::get_id()) {
        Pause(ms);
        return;
    }
    int64_t waited = 0;
    // For 250 ms the observer is asked at 0, 100 and 200, with pauses of 100, 100 and 50. A true
    // answer outside an interruptible scope is ignored and the wait runs its full length.
    while (waited < ms) {
        t_inObserver = true;
        const bool stop = observer->DuringWait(waited, ms);
        t_inObserver = false;
        if (stop && t_interruptible) return;
        const int64_t slice = ms - waited < kWaitSliceMs ? ms - waited : kWaitSliceMs;
        Pause(slice);
        waited += slice;
    }
}

KT_InterruptibleWait::KT_InterruptibleWait() : previous_(t_interruptible) { t_interruptible = true; }

KT_InterruptibleWait::~KT_InterruptibleWait() { t_interruptible = previous_; }

bool KT_InterruptibleWait::Active() { return t_interruptible; }

int64_t KT_RealClock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void KT_RealClock::Pause(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void KT_ManualClock::Pause(int64_t ms) {
    ++calls_;
    if (ms <= 0) return;
    now_ += ms;
    slept_ += ms;
}

void KT_ManualClock::SetWallSeconds(int64_t seconds) {
    wallBase_ = seconds;
    wallAtMs_ = now_.load();
    // Set last, so a reader that finds the flag set also finds a base and a start time.
    wallSet_ = true;
}

int64_t KT_ManualClock::WallSeconds() {
    if (!wallSet_) return KT_Clock::WallSeconds();
    return wallBase_.load() + (now_.load() - wallAtMs_.load()) / 1000;
}

KT_ClockScope::KT_ClockScope(KT_Clock* clock) : previous_(&KT_Clock::Get()) { KT_Clock::Set(clock); }

KT_ClockScope::~KT_ClockScope() { KT_Clock::Set(previous_); }

// ---------------------------------------------------------------------------
// KT_Deadline

namespace {
int64_t RealNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

KT_Deadline::KT_Deadline(int64_t boundMs)
    : bound_(boundMs), start_(KT_Clock::Get().NowMs()), realStart_(RealNowMs()) {}

int64_t KT_Deadline::ElapsedMs() const { return KT_Clock::Get().NowMs() - start_; }

int64_t KT_Deadline::RemainingMs() const {
    const int64_t left = bound_ - ElapsedMs();
    return left > 0 ? left : 0;
}

namespace {
std::atomic<int64_t> g_realGraceMs{KT_Deadline::kRealGraceMs};
}  // namespace

int64_t KT_Deadline::RealGraceMs() { return g_realGraceMs.load(); }

void KT_Deadline::SetRealGraceMs(int64_t ms) { g_realGraceMs.store(ms > 0 ? ms : 0); }

bool KT_Deadline::Expired() {
    if (ElapsedMs() < bound_) return false;
    const int64_t realGrace = RealGraceMs();
    // The grace counts from construction, not from the moment the bound passed: by default a bound
    // of 500 asks for 500 ms of real time, one of 30000 for 2000.
    const int64_t grace = bound_ < realGrace ? bound_ : realGrace;
    if (RealNowMs() - realStart_ >= grace) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
}
