// Injectable clock: every wait of the program goes through KT_Clock::Get(),
// so tests install a KT_ManualClock and never sleep for real.
#pragma once

#include <atomic>
#include <cstdint>

// Keeps a user interface alive while its thread waits: a wait of at least
// KT_Clock::kObservedWaitMs on the thread that installed the observer is cut
// into slices of at most KT_Clock::kWaitSliceMs, and the observer runs before
// each slice (it may pump window messages, show the time passing, or end
// the wait early).
class KT_WaitObserver {
public:
    virtual ~KT_WaitObserver() = default;
    // waitedMs of this wait have passed, totalMs is its whole length. True
    // ends the wait at once (only for waits that allow it, see
    // KT_InterruptibleWait).
    virtual bool DuringWait(int64_t waitedMs, int64_t totalMs) = 0;
};

class KT_Clock {
public:
    static constexpr int64_t kObservedWaitMs = 100;
    static constexpr int64_t kWaitSliceMs = 100;

    virtual ~KT_Clock() = default;

    // Monotonic milliseconds (only differences mean anything).
    virtual int64_t NowMs() = 0;
    // Blocks the calling thread for ms milliseconds (nothing for ms <= 0).
    // The program's clocks wait through SleepSliced.
    virtual void SleepMs(int64_t ms) = 0;
    // Calendar time in seconds since 1970 (used for "now" in KT_Time).
    virtual int64_t WallSeconds();
    // True when the clock runs in real time, so that a wait may block on
    // another thread's signal instead of sleeping on the clock.
    virtual bool IsReal() const { return false; }

    // The clock in use: the real one unless a test installed another.
    static KT_Clock& Get();
    // Installs a clock (not owned); null restores the real clock.
    static void Set(KT_Clock* clock);

    // Installs the wait observer (not owned) for the calling thread; null
    // removes it. Waits of other threads are never observed.
    static void SetWaitObserver(KT_WaitObserver* observer);
    static KT_WaitObserver* GetWaitObserver();

protected:
    // A wait of ms through Pause: on the thread of the wait observer a long
    // wait is cut into slices with the observer running before each; the
    // time waited is the same. A wait inside a KT_InterruptibleWait scope
    // ends early when the observer asks for it.
    void SleepSliced(int64_t ms);
    // The clock's own wait of one slice (nothing here).
    virtual void Pause(int64_t ms) { (void)ms; }
};

// While one lives on the observer's thread, a wait there ends early when
// the observer answers true (a job's cancel during a wait that the job can
// give up). Waits of drivers inside a drive operation are never in one.
class KT_InterruptibleWait {
public:
    KT_InterruptibleWait();
    ~KT_InterruptibleWait();
    KT_InterruptibleWait(const KT_InterruptibleWait&) = delete;
    KT_InterruptibleWait& operator=(const KT_InterruptibleWait&) = delete;
    static bool Active();
private:
    bool previous_;
};

// The system clock: steady_clock and a real sleep.
class KT_RealClock : public KT_Clock {
public:
    int64_t NowMs() override;
    void SleepMs(int64_t ms) override { SleepSliced(ms); }
    bool IsReal() const override { return true; }
protected:
    void Pause(int64_t ms) override;
};

// A clock for tests: SleepMs advances its own time at once and returns.
// Thread-safe, so worker threads may sleep on it too.
class KT_ManualClock : public KT_Clock {
public:
    explicit KT_ManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t NowMs() override { return now_.load(); }
    // Advances at once; on the observer's thread slice by slice.
    void SleepMs(int64_t ms) override { SleepSliced(ms); }
    // Calendar time: the real one until SetWallSeconds is called, then that
    // value plus the manual time passed since.
    int64_t WallSeconds() override;

    void Advance(int64_t ms) { if (ms > 0) now_ += ms; }
    void SetWallSeconds(int64_t seconds);
    int64_t TotalSleptMs() const { return slept_.load(); }
    int SleepCalls() const { return calls_.load(); }

protected:
    void Pause(int64_t ms) override;

private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> slept_{0};
    std::atomic<int> calls_{0};
    std::atomic<bool> wallSet_{false};
    std::atomic<int64_t> wallBase_{0};
    std::atomic<int64_t> wallAtMs_{0};
};

// A bounded wait for work that another thread (a drive, a worker) does in
// real time. The bound is measured on the clock in use; a test clock can race
// past it before the other thread had any real time at all, so once the
// bound has passed Expired() also waits out a short real-time grace (at most
// the bound itself) before it gives up. With the real clock the two are one.
class KT_Deadline {
public:
    static constexpr int64_t kRealGraceMs = 2000;
    explicit KT_Deadline(int64_t boundMs);
    // Milliseconds passed on the clock in use.
    int64_t ElapsedMs() const;
    // Clock milliseconds left (0 once the bound has passed).
    int64_t RemainingMs() const;
    // True once the bound and the grace are over; during the grace it
    // sleeps a moment for real and answers false, so the caller looks again.
    bool Expired();
    // The real-time grace in use (kRealGraceMs unless changed). Tests whose
    // other side runs on their own thread, driven by the clock, set 0.
    static int64_t RealGraceMs();
    static void SetRealGraceMs(int64_t ms);
private:
    int64_t bound_;
    int64_t start_;
    int64_t realStart_;
};

// Installs a clock for the life of a scope (tests), restoring the previous.
class KT_ClockScope {
public:
    explicit KT_ClockScope(KT_Clock* clock);
    ~KT_ClockScope();
    KT_ClockScope(const KT_ClockScope&) = delete;
    KT_ClockScope& operator=(const KT_ClockScope&) = delete;

private:
    KT_Clock* previous_;
};
