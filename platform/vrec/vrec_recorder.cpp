// One recorder's frame: construction, the state file, the test hooks, the
// execution of a request (hold, busy, unit attention, sense), the command
// dispatch, the tray and REQUEST SENSE. The MMC command set lives in
// vrec_mmc_identify.cpp, vrec_mmc_toc.cpp, vrec_mmc_read.cpp and
// vrec_mmc_write.cpp; the vendor command sets in their front ends.
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vrec {

namespace {

// The clock used while no test clock is set. It really sleeps in WaitUntil, where the base class
// spins on yield.
class SteadyClock : public Clock {
public:
    std::int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void WaitUntil(std::int64_t ms) override {
        // A time already reached leaves nothing to sleep, so the call returns at once.
        const std::int64_t left = ms - NowMs();
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
};

// Null selects the steady clock. The pointer is not owned here, so a clock that is set must
// outlive its use or be replaced first.
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

// Waits for a clock that may be moved from outside. The limit in real time keeps a clock that
// stands still from blocking the caller for good: with NowMs() at 1000 and ms at 1250, the loop
// ends when the clock shows 1250 or after 250 real milliseconds, whichever comes first.
void Clock::WaitUntil(std::int64_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, ms - NowMs()));
    while (NowMs() < ms && std::chrono::steady_clock::now() < end) std::this_thread::yield();
}

Clock& CurrentClock() {
    static SteadyClock steady;
    Clock* c = g_clock.load();
    return c ? *c : steady;
}

namespace test {
void SetClockInternal(Clock* clock) { g_clock.store(clock); }
}  // namespace test

// ---------------------------------------------------------------- one command


void Recorder::Fail(Command& c, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    // Starts from an empty Sense so that no information field or progress of an earlier failure
    // stays behind. Nothing reaches the host here; Execute turns the mark into status 0x02 and
    // sense bytes.
    c.failed = true;
    c.sense = Sense();
    c.sense.key = key;
    c.sense.asc = asc;
    c.sense.ascq = ascq;
}

void Recorder::FailAt(Command& c, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::int32_t lba) {
    // Fail has to come first, since it clears the whole sense. A negative address goes out in
    // two's complement: -150 becomes 0xFFFFFF6A.
    Fail(c, key, asc, ascq);
    c.sense.infoValid = true;
    c.sense.info = static_cast<std::uint32_t>(lba);
}

// Builds fixed-format sense data and copies at most 18 bytes of it. Bit 7 of byte 0 says that the
// information field counts, so the first byte is 0x70 or 0xF0.
static void FillSense(const Recorder::Sense& s, std::uint8_t* out, int length) {
    std::uint8_t b[18] = {};
    b[0] = static_cast<std::uint8_t>(0x70 | (s.infoValid ? 0x80 : 0));
    b[2] = s.key;
    Put32(b + 3, s.info);
    // The additional length counts the bytes after this one, 8 to 17.
    b[7] = 10;
    b[12] = s.asc;
    b[13] = s.ascq;
    if (s.progressValid) {
        // This bit declares bytes 16 and 17 valid; without it a host ignores the progress.
        b[15] = 0x80;
        Put16(b + 16, s.progress);
    }
    std::memcpy(out, b, static_cast<std::size_t>(std::min(length, 18)));
}

// ---------------------------------------------------------------- construction

Recorder::Recorder(const TargetConfig& config) : config_(config), store_(config.folder) {
    page01_ = {0x01, 0x0A, 0x00, 0x05, 0, 0, 0, 0, 0x05, 0, 0, 0};
    // Two header bytes and the 0x32 bytes that the length in byte 1 announces.
    page05_.assign(0x32 + 2, 0);
    page05_[0] = 0x05;
    page05_[1] = 0x32;
    page05_[2] = 0x01;   // track-at-once
    page05_[3] = 0x04;   // data track
    page05_[4] = 0x08;   // mode 1, 2048 bytes
    page05_[14] = 0;
    // Bytes 14 and 15 are one big-endian number: an audio pause of 150 blocks, two seconds.
    page05_[15] = 150;
    readSpeedX_ = config_.readSpeed;
    writeSpeedX_ = config_.writeSpeed;
    // The power-on attention waits here until Dispatch hands it to the first command other than
    // INQUIRY and REQUEST SENSE.
    if (!(config_.quirks & kQuirkNoPowerOnAttention)) {
        attention_ = true;
        pendingAttention_.key = 0x06;
        pendingAttention_.asc = 0x29;
        pendingAttention_.ascq = 0x00;
    }
    std::string error;
    // The lock is taken before the folder's disc is looked at, so two processes never work on the
    // same state. A blank is made only where no disc exists yet; a disc that fails to load is not
    // replaced.
    if (!store_.Lock(error)) {
        // Another process owns the disc, or its folder cannot be made: this
        // recorder stays without one, and says why.
        usable_ = false;
        problem_ = error;
        Note(error);
    } else if (store_.Exists()) {
        if (store_.Load(disc_, error)) {
            hasDisc_ = true;
        } else {
            // The damaged file stays untouched; the tray reports no disc.
            Note(error);
        }
    } else if (store_.CreateBlank(config_.medium, disc_, error)) {
        hasDisc_ = true;
    } else {
        Note(error);
    }
    // Until this time MediumGate answers commands that need the disc with 02/04/01, becoming
    // ready.
    readyAt_ = CurrentClock().NowMs() + config_.readyDelayMs;
}

// Taking exec_ lets a running command finish before the state is saved. After Shutdown usable_ is
// false and nothing is written again.
Recorder::~Recorder() {
    std::lock_guard<std::mutex> lock(exec_);
    if (dirty_ && usable_) SaveState();
}

// Lets held requests go, waits for the running command, saves and gives up the disc. The two locks
// are taken one after the other: a released request needs control_ to wake and exec_ to run, so
// holding either throughout would block it.
void Recorder::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(control_);
        hold_ = false;
        // Raising the count to the last ticket lets every waiting request through; max keeps
        // releases already granted.
        releases_ = std::max(releases_, heldWaiting_);
        heldCv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(exec_);
    if (dirty_ && usable_) SaveState();
    usable_ = false;
    hasDisc_ = false;
    store_.Close();
}

std::string Recorder::Problem() { return problem_; }

std::vector<std::string> Recorder::Messages() {
    std::lock_guard<std::mutex> lock(control_);
    return std::vector<std::string>(messages_.begin(), messages_.end());
}

// The caller holds control_, except in the constructor, where no other thread knows the object
// yet. Locking here would deadlock those callers. The oldest message drops out once kMessageTail
// is exceeded.
void Recorder::Note(std::string message) {
    messages_.push_back(std::move(message));
    if (messages_.size() > kMessageTail) messages_.pop_front();
}

// Like Note, this expects the caller to hold control_.
void Recorder::LogCommand(LoggedCommand entry) {
    log_.push_back(std::move(entry));
    if (log_.size() > kLogTail) log_.pop_front();
}

// Takes control_ itself on failure, so it must not be called with that lock held. A failed save
// leaves dirty_ set, and a later eject, shutdown or destruction tries again.
bool Recorder::SaveState() {
    std::string error;
    if (!store_.Save(disc_, error)) {
        std::lock_guard<std::mutex> lock(control_);
        Note(error);
        return false;
    }
    dirty_ = false;
    return true;
}

// ---------------------------------------------------------------- control API

std::vector<LoggedCommand> Recorder::CommandLog() {
    std::lock_guard<std::mutex> lock(control_);
    return std::vector<LoggedCommand>(log_.begin(), log_.end());
}
void Recorder::ClearLog() {
    std::lock_guard<std::mutex> lock(control_);
    log_.clear();
}
// The hooks that set faults take control_ alone, so a test can call them while a command is
// running under exec_.
void Recorder::InjectMediumError(std::int32_t lba) {
    std::lock_guard<std::mutex> lock(control_);
    mediumErrors_.insert(lba);
}
void Recorder::InjectTransientMediumError(std::int32_t lba, int reads) {
    std::lock_guard<std::mutex> lock(control_);
    // A new count replaces the old one for this block; zero or less removes the fault.
    if (reads > 0) transientErrors_[lba] = reads;
    else transientErrors_.erase(lba);
}
void Recorder::JamTray(bool jammed) {
    std::lock_guard<std::mutex> lock(control_);
    trayJammed_ = jammed;
}
void Recorder::InjectWriteError(std::int32_t lba) {
    std::lock_guard<std::mutex> lock(control_);
    writeErrors_.insert(lba);
}
// Counts down in MediumGate, and only for commands that need a disc and find one there.
void Recorder::NotReadyFor(int n) {
    std::lock_guard<std::mutex> lock(control_);
    notReady_ = n;
}
// The next n requests get status 0x08 in Execute, before dispatch, so they neither carry sense nor
// use up a pending unit attention.
void Recorder::BusyFor(int n) {
    std::lock_guard<std::mutex> lock(control_);
    busy_ = n;
}
void Recorder::ClearFaults() {
    std::lock_guard<std::mutex> lock(control_);
    mediumErrors_.clear();
    transientErrors_.clear();
    writeErrors_.clear();
    notReady_ = busy_ = 0;
    trayJammed_ = false;
}
void Recorder::HoldRequests(bool hold) {
    std::lock_guard<std::mutex> lock(control_);
    hold_ = hold;
    // Ending the hold must also free the requests already waiting, since they look at their
    // tickets and not at hold_.
    if (!hold) releases_ = std::max(releases_, heldWaiting_);
    heldCv_.notify_all();
}
bool Recorder::WaitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(control_);
    // heldWaiting_ counts all requests ever held and releases_ the highest ticket let through, so
    // the difference is what still waits: with 3 held and 2 released, one is left.
    return heldCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return heldWaiting_ > releases_; });
}
// False while requests are held, or when the last command left blocks in a simulated buffer whose
// policy is to hold the host when full.
bool Recorder::AnswersAtOnce() {
    std::lock_guard<std::mutex> lock(control_);
    return !hold_ && !writesMayWait_;
}
void Recorder::ReleaseOne() {
    std::lock_guard<std::mutex> lock(control_);
    // A release granted before any request waits is kept, and the request that draws that ticket
    // passes without stopping.
    ++releases_;
    heldCv_.notify_all();
}
// Returns a copy taken between commands; the call blocks while a command runs.
Disc Recorder::DiscState() {
    std::lock_guard<std::mutex> lock(exec_);
    return disc_;
}
bool Recorder::HasDisc() {
    std::lock_guard<std::mutex> lock(exec_);
    return hasDisc_;
}
bool Recorder::ReadRaw(std::int32_t lba, std::vector<std::uint8_t>& out) {
    std::lock_guard<std::mutex> lock(exec_);
    // The buffer gets its full size even without a disc, so a caller that gets false still has a
    // whole sector's length.
    out.assign(kRawSector, 0);
    std::string error;
    return hasDisc_ && store_.ReadSector(lba, out.data(), error);
}
// Puts a new blank in at once, whatever the tray is doing. When creation fails, the flags below
// stay as they were.
bool Recorder::InsertBlank(const MediumSpec& medium) {
    std::lock_guard<std::mutex> lock(exec_);
    if (!usable_) return false;
    std::string error;
    if (!store_.CreateBlank(medium, disc_, error)) {
        std::lock_guard<std::mutex> l2(control_);
        Note(error);
        return false;
    }
    // Remembered so that a later eject with EjectAction::Blank makes the same kind of disc.
    config_.medium = medium;
    hasDisc_ = true;
    trayOpen_ = false;
    scratchActive_ = saoArmed_ = playing_ = false;
    attention_ = true;
    // A fresh Sense, because a pending power-on or reset attention may still be stored; 28/00
    // reports the changed medium.
    pendingAttention_ = Sense();
    pendingAttention_.key = 0x06;
    pendingAttention_.asc = 0x28;
    readyAt_ = CurrentClock().NowMs() + config_.readyDelayMs;
    return true;
}

// Aborts the held requests first, then waits for the running command and raises the reset
// attention. Held requests do not own exec_, so they can finish while this call waits for it.
void Recorder::Reset() {
    {
        std::lock_guard<std::mutex> lock(control_);
        // A waiting request compares this number with the one it saw on arrival and ends as
        // aborted instead of running. Setting releases_ to the tickets drawn also drops releases
        // granted in advance.
        ++resetGeneration_;
        releases_ = heldWaiting_;
        heldCv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(exec_);
    attention_ = true;
    pendingAttention_ = Sense();
    pendingAttention_.key = 0x06;
    pendingAttention_.asc = 0x29;
    pendingAttention_.ascq = 0x03;   // bus device reset function occurred
    playing_ = false;
    lastSenseValid_ = false;
}

// ---------------------------------------------------------------- execution

static void TraceCommand(const LoggedCommand& e);

// Takes a request through hold, injected busy, dispatch, sense and data transfer, then logs it.
// control_ is let go before exec_ is taken; where both are held, exec_ comes first, and new code
// must keep that order to avoid a deadlock.
void Recorder::Execute(ScsiRequest& r) {
    r.status = 0;
    r.senseLength = 0;
    // Nothing counts as transferred until the end, so every early return reports the full length
    // as residual.
    r.residual = r.dataLength;
    // A request without a usable command block is refused before the hold and is not logged, as
    // there may be no bytes to copy.
    if (!r.cdb || r.cdbLength < 6 || r.cdbLength > 16) {
        r.status = 0x02;
        Sense s;
        s.key = 0x05;
        s.asc = 0x20;
        FillSense(s, r.sense, 18);
        r.senseLength = 18;
        return;
    }
    LoggedCommand entry;
    entry.cdb.assign(r.cdb, r.cdb + r.cdbLength);
    entry.dataLength = r.dataLength;
    entry.direction = r.direction;
    bool busy = false;
    {
        std::unique_lock<std::mutex> lock(control_);
        if (hold_) {
            ++heldWaiting_;
            // The ticket is the request's place in arrival order, so releases let requests through
            // first come, first served.
            const int ticket = heldWaiting_;
            const std::uint64_t generation = resetGeneration_;
            heldCv_.notify_all();
            heldCv_.wait(lock, [&] { return releases_ >= ticket || generation != resetGeneration_; });
            // The lock is given up here because it is taken again for the log below, and locking
            // the same mutex twice in one thread would hang.
            if (generation != resetGeneration_) {
                // A reset aborted the request before it ran.
                lock.unlock();
                Sense s;
                s.key = 0x0B;
                s.ascq = 0x06;   // I/O process terminated
                r.status = 0x02;
                FillSense(s, r.sense, 18);
                r.senseLength = 18;
                entry.status = 0x02;
                entry.senseKey = 0x0B;
                entry.ascq = 0x06;
                std::lock_guard<std::mutex> relock(control_);
                LogCommand(entry);
                return;
            }
        }
        if (busy_ > 0) {
            --busy_;
            busy = true;
        }
    }
    if (busy) {
        r.status = 0x08;
        entry.status = 0x08;
        std::lock_guard<std::mutex> lock(control_);
        LogCommand(entry);
        return;
    }
    Command c(r);
    {
        std::lock_guard<std::mutex> lock(exec_);
        Dispatch(c);
        // Worked out under exec_ right after the command, while the buffer's fill level cannot
        // change through another command.
        writesMayWait_ = config_.simulateSpeed && config_.fullBuffer == FullBuffer::Hold && BufferedBlocks() > 0;
        // A failure stays stored for the next REQUEST SENSE, and any other successful command
        // clears it. REQUEST SENSE is left out because it clears the sense itself when it delivers
        // it; answering with the busy state, it must keep it.
        if (c.failed) {
            lastSense_ = c.sense;
            lastSenseValid_ = true;
        } else if (c.op != 0x03) {
            lastSenseValid_ = false;
        }
    }
    if (c.failed) {
        r.status = 0x02;
        FillSense(c.sense, r.sense, 18);
        r.senseLength = 18;
    }
    if (r.direction == Direction::In && !c.reply.empty() && r.data) {
        // The smallest of reply, host buffer and allocation length decides. An 18-byte reply with
        // an allocation length of 8 and a buffer of 252 copies 8 bytes and leaves a residual of
        // 244.
        std::uint32_t n = static_cast<std::uint32_t>(c.reply.size());
        n = std::min(n, r.dataLength);
        n = std::min(n, c.alloc);
        std::memcpy(r.data, c.reply.data(), n);
        r.residual = r.dataLength - n;
    } else if (r.direction == Direction::Out && !c.failed) {
        // A successful write counts as taken whole; a failed one keeps the full residual.
        r.residual = 0;
    }
    entry.status = r.status;
    entry.senseKey = c.failed ? c.sense.key : 0;
    entry.asc = c.failed ? c.sense.asc : 0;
    entry.ascq = c.failed ? c.sense.ascq : 0;
    // Has to precede the log call, which moves the entry away. It also keeps the file access
    // outside control_.
    TraceCommand(entry);
    std::lock_guard<std::mutex> lock(control_);
    LogCommand(std::move(entry));
}

// QUILLORY_VREC_TRACE names a file that gets one line per command (for
// looking into what an outside program sends).
static void TraceCommand(const LoggedCommand& e) {
    // Read once per process, so changing the variable after the first traced command has no
    // effect.
    static const char* path = std::getenv("QUILLORY_VREC_TRACE");
    if (!path || !*path) return;
    // Shared by all recorders of the process, so that their lines do not mix. Closing the file
    // after each line leaves the trace complete even if the program dies later.
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    for (std::uint8_t b : e.cdb) std::fprintf(f, "%02X ", b);
    std::fprintf(f, "len=%u status=%02X sense=%X/%02X/%02X\n", e.dataLength, e.status, e.senseKey, e.asc, e.ascq);
    std::fclose(f);
}

// Commands that neither need a disc nor are stopped by a unit attention.
static bool IsAlwaysAllowed(std::uint8_t op) { return op == 0x12 || op == 0x03; }

// The commands for which MediumGate checks tray, disc and readiness. A command not listed passes
// those checks and reaches its handler even without a disc.
static bool NeedsMedium(std::uint8_t op) {
    switch (op) {
        case 0x00: case 0x08: case 0x25: case 0x28: case 0xA8: case 0x2A: case 0xAA: case 0x35:
        case 0x42: case 0x43: case 0x45: case 0x47: case 0xA5: case 0x4B: case 0x51: case 0x52:
        case 0x5B: case 0x5D: case 0xA1: case 0xBE: case 0xB9: case 0x54: case 0xD8:
            return true;
        default:
            return false;
    }
}

// Commands about the drive alone, answered whatever disc is in it (the
// vendor sets' own commands all concern the disc).
static bool AnswersWithoutMedium(std::uint8_t op) {
    switch (op) {
        case 0x03: case 0x12: case 0x15: case 0x55: case 0x1A: case 0x5A: case 0x1B: case 0x1E:
        case 0x46: case 0x4A: case 0xBB: case 0x5C: case 0x01:
            return true;
        default:
            return false;
    }
}

// Decides whether the drive's state lets a command run; on false the caller must stop. The order
// matters: a running operation comes first, then the rest of a session, then an unsuitable disc,
// and last the tray and disc, which concern only commands that need them.
bool Recorder::MediumGate(Command& c) {
    const std::int64_t now = CurrentClock().NowMs();
    if (busyUntil_ > now && c.op != 0x12 && c.op != 0x03 && c.op != 0x46 && c.op != 0x5C) {
        Fail(c, 0x02, 0x04, busyAscq_);
        // Progress is a fraction of 65536. Started at 1000 and due at 5000, an operation gives
        // 1000 * 65536 / 4000 = 16384 at 2000, one quarter. As now lies before the end, the value
        // stays below 65536 and fits 16 bits.
        if (busyUntil_ > busyStarted_) {
            c.sense.progressValid = true;
            c.sense.progress =
                static_cast<std::uint16_t>((now - busyStarted_) * 65536 / (busyUntil_ - busyStarted_));
        }
        return false;
    }
    // Ejecting or inserting a disc disarms the session; a flush still marked from then must not go
    // on with the new disc.
    if (!saoArmed_) saoFlushing_ = false;
    if (saoFlushing_ && c.op != 0x12 && c.op != 0x03 && c.op != 0x46 && c.op != 0x5C) {
        // Writing the session's last generated blocks; done, the session is closed.
        if (!GenerateAhead(c, saoLeadOut_)) return false;
        // Still armed means that blocks remain to be written, so the host is told to come back:
        // 02/04/08, long write in progress.
        if (saoArmed_) {
            Fail(c, 0x02, 0x04, 0x08);
            return false;
        }
        saoFlushing_ = false;
    }
    if (MediumUnusable() && !AnswersWithoutMedium(c.op)) {
        Fail(c, 0x02, 0x30, 0x00);   // incompatible medium installed
        return false;
    }
    if (!NeedsMedium(c.op)) return true;
    // A tray left open closes by itself on the first command that needs a disc once the swap time
    // is over. LoadMedium raises its attention after Dispatch has made its own check, so it has to
    // be reported here or this command would run on the new disc unannounced.
    if (trayOpen_ && config_.autoload && now - ejectedAt_ >= config_.swapMs) {
        LoadMedium(true);
        if (attention_ && !IsAlwaysAllowed(c.op)) {   // the tray closed: report the change first
            attention_ = false;
            c.failed = true;
            c.sense = pendingAttention_;
            return false;
        }
    }
    if (!hasDisc_) {
        NoDisc(c);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(control_);
        // Checked after the disc test, so a command that finds no disc does not use up the count.
        if (notReady_ > 0) {
            --notReady_;
            Fail(c, 0x02, 0x04, 0x01);
            return false;
        }
    }
    if (readyAt_ > now) {
        Fail(c, 0x02, 0x04, 0x01);
        return false;
    }
    return true;
}

// Runs one command under exec_. A pending attention comes first, then the drive's state, then the
// vendor front end, which can therefore take over a standard operation code before the table below
// sees it.
void Recorder::Dispatch(Command& c) {
    const std::uint8_t* b = c.cdb;
    const bool atapi = config_.personality == Personality::Atapi;
    if (!IsAlwaysAllowed(c.op) && attention_) {
        // The attention is reported once and the command is not carried out; the host has to send
        // it again.
        attention_ = false;
        c.failed = true;
        c.sense = pendingAttention_;
        return;
    }
    // A drive that writes CD-R only has no BLANK.
    if (c.op == 0xA1 && !config_.writesCdRw) return Fail(c, 0x05, 0x20, 0x00);
    if (!MediumGate(c)) return;
    if (FrontEndDispatch(c)) return;
    if (c.op == 0xD8 && (config_.quirks & kQuirkCdDaRead)) return ReadCdDa(c, CdDaQ::Standard);
    switch (c.op) {
        case 0x00:   // TEST UNIT READY
            // Some drives report a blank disc as BLANK CHECK rather than ready.
            if ((config_.quirks & kQuirkTurBlankCheck) && disc_.Status() == DiscStatus::Blank && !saoArmed_)
                return Fail(c, 0x08, 0x00, 0x00);
            return;
        case 0x03: return RequestSense(c);
        case 0x12: return Inquiry(c);
        case 0x15:
        case 0x1A:
            if (config_.quirks & kQuirkNoMode6) return Fail(c, 0x05, 0x20, 0x00);
            return c.op == 0x15 ? ModeSelect(c, false) : ModeSense(c, false);
        case 0x55: return ModeSelect(c, true);
        case 0x5A: return ModeSense(c, true);
        case 0x1B: return StartStop(c);
        case 0x1E: return PreventAllow(c);
        case 0x25: return ReadCapacity(c);
        case 0x08:
            if (atapi) return Fail(c, 0x05, 0x20, 0x00);
            // The 6-byte form holds a 21-bit address, and a length byte of 0 means 256 blocks. In
            // the longer forms below a zero is passed on as it is.
            return ReadBlocks(c, ((b[1] & 0x1F) << 16) | (b[2] << 8) | b[3], b[4] ? b[4] : 256);
        // The cast makes addresses before block 0 negative: 0xFFFFFF6A is -150.
        case 0x28: return ReadBlocks(c, static_cast<std::int32_t>(Be32(b + 2)), Be16(b + 7));
        case 0xA8: return ReadBlocks(c, static_cast<std::int32_t>(Be32(b + 2)), Be32(b + 6));
        case 0xBE: return ReadCd(c, static_cast<std::int32_t>(Be32(b + 2)), Be24(b + 6));
        case 0xB9: {
            std::int32_t from = MsfToLba(b[3], b[4], b[5]);
            std::int32_t to = MsfToLba(b[6], b[7], b[8]);
            // The end time is exclusive: 00:02:00 to 00:02:10 gives 10 blocks, and equal times
            // give a count of 0.
            if (to < from) return Fail(c, 0x05, 0x24, 0x00);
            return ReadCd(c, from, static_cast<std::uint32_t>(to - from));
        }
        case 0x2A: return Write(c, static_cast<std::int32_t>(Be32(b + 2)), Be16(b + 7));
        case 0xAA: return Write(c, static_cast<std::int32_t>(Be32(b + 2)), Be32(b + 6));
        case 0x35: return SynchronizeCache(c);
        case 0x42: return ReadSubChannel(c);
        case 0x43: return ReadToc(c);
        case 0x45: return PlayAudio(c, static_cast<std::int32_t>(Be32(b + 2)), Be16(b + 7));
        case 0xA5: return PlayAudio(c, static_cast<std::int32_t>(Be32(b + 2)), Be32(b + 6));
        case 0x47: {
            std::int32_t from = MsfToLba(b[3], b[4], b[5]);
            std::int32_t to = MsfToLba(b[6], b[7], b[8]);
            if (to < from) return Fail(c, 0x05, 0x24, 0x00);
            return PlayAudio(c, from, to - from);
        }
        case 0x4B: return PauseResume(c);
        case 0x46: return GetConfiguration(c);
        case 0x51: return ReadDiscInfo(c);
        case 0x52: return ReadTrackInfo(c);
        case 0x5B: return CloseTrackSession(c);
        case 0x5C: return ReadBufferCapacity(c);
        case 0x5D: return SendCueSheet(c);
        case 0xA1: return Blank(c);
        case 0xBB: return SetCdSpeed(c);
        case 0x54: return;   // SEND OPC INFORMATION: the calibration always succeeds
        case 0x01: return;   // REZERO UNIT: the pickup has nothing to seek home
        default: return Fail(c, 0x05, 0x20, 0x00);   // invalid command operation code
    }
}

// ---------------------------------------------------------------- sense

void Recorder::RequestSense(Command& c) {
    // The 18 bytes are always built; Execute cuts them to this length.
    c.alloc = c.cdb[4];
    c.reply.assign(18, 0);
    Sense s;
    const std::int64_t now = CurrentClock().NowMs();
    // The first state that applies wins: a running operation, the stored failure, a full folder,
    // no disc, not yet ready. If none does, the empty Sense goes out, which means no sense.
    if (busyUntil_ > now) {
        s.key = 0x02;
        s.asc = 0x04;
        s.ascq = busyAscq_;
        s.progressValid = busyUntil_ > busyStarted_;
        if (s.progressValid)
            s.progress = static_cast<std::uint16_t>((now - busyStarted_) * 65536 / (busyUntil_ - busyStarted_));
    } else if (lastSenseValid_) {
        s = lastSense_;
        lastSenseValid_ = false;
    } else if (!hasDisc_ && store_.NoSpace()) {
        s.key = kSenseFolderFull.key;
        s.asc = kSenseFolderFull.asc;
        s.ascq = kSenseFolderFull.ascq;
    } else if (!hasDisc_) {
        s.key = 0x02;
        s.asc = 0x3A;
    } else if (readyAt_ > now) {
        s.key = 0x02;
        s.asc = 0x04;
        s.ascq = 0x01;
    }
    FillSense(s, c.reply.data(), 18);
}

// ---------------------------------------------------------------- tray

void Recorder::LoadMedium(bool swapped) {
    trayOpen_ = false;
    if (!usable_) return;
    std::string error;
    if (!swapped) {
        // The tray closes again before anyone could take the disc out.
        hasDisc_ = discInTray_;
    } else switch (config_.eject) {
        case EjectAction::Blank:
            // On failure hasDisc_ stays false, as EjectMedium left it, and the error is noted
            // below.
            if (store_.CreateBlank(config_.medium, disc_, error)) hasDisc_ = true;
            break;
        case EjectAction::Same:
            // Reads the disc back from the state file, which is why EjectMedium saves unsaved
            // changes first.
            if (store_.Load(disc_, error)) hasDisc_ = true;
            break;
        case EjectAction::Empty:
            break;
    }
    if (!error.empty()) {
        std::lock_guard<std::mutex> lock(control_);
        Note(error);
    }
    // An empty tray raises no attention; later commands that need a disc get the no-disc answer.
    if (hasDisc_) {
        attention_ = true;
        pendingAttention_ = Sense();
        pendingAttention_.key = 0x06;
        pendingAttention_.asc = 0x28;
        readyAt_ = CurrentClock().NowMs() + config_.readyDelayMs;
    }
}

void Recorder::EjectMedium() {
    if (dirty_) SaveState();
    // Must be read before hasDisc_ is cleared, as a quick close restores the disc from it.
    discInTray_ = hasDisc_;
    hasDisc_ = false;
    trayOpen_ = true;
    scratchActive_ = saoArmed_ = playing_ = false;
    ejectedAt_ = CurrentClock().NowMs();
}

void Recorder::StartStop(Command& c) {
    const std::uint8_t* b = c.cdb;
    const bool loej = (b[4] & 0x02) != 0;
    const bool start = (b[4] & 0x01) != 0;
    // Without the load/eject bit the command only starts or stops the motor, which has no effect
    // here.
    if (!loej) return;
    {
        std::lock_guard<std::mutex> lock(control_);
        if (trayJammed_) return;   // the motor runs, the tray does not move
    }
    if (!start) {
        if (prevented_) return Fail(c, 0x05, 0x53, 0x02);   // medium removal prevented
        // A closed empty tray opens too. One that is already open is left alone, so that
        // ejectedAt_ is not set anew and the swap time keeps running.
        if (hasDisc_ || !trayOpen_) EjectMedium();
        return;
    }
    // With swapMs at 3000, closing after 2000 ms brings the same disc back, while closing after
    // 3000 ms counts as a swap.
    if (trayOpen_) LoadMedium(CurrentClock().NowMs() - ejectedAt_ >= config_.swapMs);
}

void Recorder::PreventAllow(Command& c) { prevented_ = (c.cdb[4] & 0x01) != 0; }

void Recorder::NoDisc(Command& c) {
    // No disc could be made: the folder's file system is full.
    if (store_.NoSpace()) return Fail(c, kSenseFolderFull.key, kSenseFolderFull.asc, kSenseFolderFull.ascq);
    Fail(c, 0x02, 0x3A, 0x00);
}

}  // namespace vrec
