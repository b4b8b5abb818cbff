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

class SteadyClock : public Clock {
public:
    std::int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void WaitUntil(std::int64_t ms) override {
        const std::int64_t left = ms - NowMs();
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
};

std::atomic<Clock*> g_clock{nullptr};

// Bytes per block of a data block type of mode page 05 (0: not supported).
int BlockTypeSize(int type) {
    switch (type) {
        case 0: return 2352;
        case 8: return 2048;
        case 9: return 2336;
        case 10: return 2048;
        case 11: return 2056;
        case 12: return 2324;
        case 13: return 2332;
        default: return 0;
    }
}

const std::int32_t kRunOut = 2;
constexpr int kMaxSpeeds = 14;
const int kSpeeds[kMaxSpeeds] = {1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 52};
int SpeedKb(int x) { return (x * 1764 + 5) / 10; }

}  // namespace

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
    c.failed = true;
    c.sense = Sense();
    c.sense.key = key;
    c.sense.asc = asc;
    c.sense.ascq = ascq;
}

void Recorder::FailAt(Command& c, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::int32_t lba) {
    Fail(c, key, asc, ascq);
    c.sense.infoValid = true;
    c.sense.info = static_cast<std::uint32_t>(lba);
}

static void FillSense(const Recorder::Sense& s, std::uint8_t* out, int length) {
    std::uint8_t b[18] = {};
    b[0] = static_cast<std::uint8_t>(0x70 | (s.infoValid ? 0x80 : 0));
    b[2] = s.key;
    Put32(b + 3, s.info);
    b[7] = 10;
    b[12] = s.asc;
    b[13] = s.ascq;
    if (s.progressValid) {
        b[15] = 0x80;
        Put16(b + 16, s.progress);
    }
    std::memcpy(out, b, static_cast<std::size_t>(std::min(length, 18)));
}

// ---------------------------------------------------------------- construction

Recorder::Recorder(const TargetConfig& config) : config_(config), store_(config.folder) {
    page01_ = {0x01, 0x0A, 0x00, 0x05, 0, 0, 0, 0, 0x05, 0, 0, 0};
    page05_.assign(0x32 + 2, 0);
    page05_[0] = 0x05;
    page05_[1] = 0x32;
    page05_[2] = 0x01;   // track-at-once
    page05_[3] = 0x04;   // data track
    page05_[4] = 0x08;   // mode 1, 2048 bytes
    page05_[14] = 0;
    page05_[15] = 150;
    readSpeedX_ = config_.readSpeed;
    writeSpeedX_ = config_.writeSpeed;
    if (!(config_.quirks & kQuirkNoPowerOnAttention)) {
        attention_ = true;
        pendingAttention_.key = 0x06;
        pendingAttention_.asc = 0x29;
        pendingAttention_.ascq = 0x00;
    }
    std::string error;
    if (!store_.Lock(error)) {
        // Another process owns the disc: this recorder stays without one.
        usable_ = false;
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
    readyAt_ = CurrentClock().NowMs() + config_.readyDelayMs;
}

Recorder::~Recorder() {
    std::lock_guard<std::mutex> lock(exec_);
    if (dirty_ && usable_) SaveState();
}

void Recorder::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(control_);
        hold_ = false;
        releases_ = std::max(releases_, heldWaiting_);
        heldCv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(exec_);
    if (dirty_ && usable_) SaveState();
    usable_ = false;
    hasDisc_ = false;
    store_.Close();
}

std::vector<std::string> Recorder::Messages() {
    std::lock_guard<std::mutex> lock(control_);
    return std::vector<std::string>(messages_.begin(), messages_.end());
}

void Recorder::Note(std::string message) {
    messages_.push_back(std::move(message));
    if (messages_.size() > kMessageTail) messages_.pop_front();
}

void Recorder::LogCommand(LoggedCommand entry) {
    log_.push_back(std::move(entry));
    if (log_.size() > kLogTail) log_.pop_front();
}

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
void Recorder::InjectMediumError(std::int32_t lba) {
    std::lock_guard<std::mutex> lock(control_);
    mediumErrors_.insert(lba);
}
void Recorder::InjectTransientMediumError(std::int32_t lba, int reads) {
    std::lock_guard<std::mutex> lock(control_);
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
void Recorder::NotReadyFor(int n) {
    std::lock_guard<std::mutex> lock(control_);
    notReady_ = n;
}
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
    if (!hold) releases_ = std::max(releases_, heldWaiting_);
    heldCv_.notify_all();
}
bool Recorder::WaitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(control_);
    return heldCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return heldWaiting_ > releases_; });
}
bool Recorder::AnswersAtOnce() {
    std::lock_guard<std::mutex> lock(control_);
    return !hold_;
}
void Recorder::ReleaseOne() {
    std::lock_guard<std::mutex> lock(control_);
    ++releases_;
    heldCv_.notify_all();
}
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
    out.assign(kRawSector, 0);
    std::string error;
    return hasDisc_ && store_.ReadSector(lba, out.data(), error);
}
bool Recorder::InsertBlank(const MediumSpec& medium) {
    std::lock_guard<std::mutex> lock(exec_);
    if (!usable_) return false;
    std::string error;
    if (!store_.CreateBlank(medium, disc_, error)) {
        std::lock_guard<std::mutex> l2(control_);
        Note(error);
        return false;
    }
    config_.medium = medium;
    hasDisc_ = true;
    trayOpen_ = false;
    scratchActive_ = saoArmed_ = playing_ = false;
    attention_ = true;
    pendingAttention_ = Sense();
    pendingAttention_.key = 0x06;
    pendingAttention_.asc = 0x28;
    readyAt_ = CurrentClock().NowMs() + config_.readyDelayMs;
    return true;
}

void Recorder::Reset() {
    {
        std::lock_guard<std::mutex> lock(control_);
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

void Recorder::Execute(ScsiRequest& r) {
    r.status = 0;
    r.senseLength = 0;
    r.residual = r.dataLength;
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
            const int ticket = heldWaiting_;
            const std::uint64_t generation = resetGeneration_;
            heldCv_.notify_all();
            heldCv_.wait(lock, [&] { return releases_ >= ticket || generation != resetGeneration_; });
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
        std::uint32_t n = static_cast<std::uint32_t>(c.reply.size());
        n = std::min(n, r.dataLength);
        n = std::min(n, c.alloc);
        std::memcpy(r.data, c.reply.data(), n);
        r.residual = r.dataLength - n;
    } else if (r.direction == Direction::Out && !c.failed) {
        r.residual = 0;
    }
    entry.status = r.status;
    entry.senseKey = c.failed ? c.sense.key : 0;
    entry.asc = c.failed ? c.sense.asc : 0;
    entry.ascq = c.failed ? c.sense.ascq : 0;
    TraceCommand(entry);
    std::lock_guard<std::mutex> lock(control_);
    LogCommand(std::move(entry));
}

// QUILLORY_VREC_TRACE names a file that gets one line per command (for
// looking into what an outside program sends).
static void TraceCommand(const LoggedCommand& e) {
    static const char* path = std::getenv("QUILLORY_VREC_TRACE");
    if (!path || !*path) return;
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

bool Recorder::MediumGate(Command& c) {
    const std::int64_t now = CurrentClock().NowMs();
    if (busyUntil_ > now && c.op != 0x12 && c.op != 0x03 && c.op != 0x46 && c.op != 0x5C) {
        Fail(c, 0x02, 0x04, busyAscq_);
        if (busyUntil_ > busyStarted_) {
            c.sense.progressValid = true;
            c.sense.progress =
                static_cast<std::uint16_t>((now - busyStarted_) * 65536 / (busyUntil_ - busyStarted_));
        }
        return false;
    }
    if (!saoArmed_) saoFlushing_ = false;
    if (saoFlushing_ && c.op != 0x12 && c.op != 0x03 && c.op != 0x46 && c.op != 0x5C) {
        // Writing the session's last generated blocks; done, the session is closed.
        if (!GenerateAhead(c, saoLeadOut_)) return false;
        if (saoArmed_) {
            Fail(c, 0x02, 0x04, 0x08);
            return false;
        }
        saoFlushing_ = false;
    }
    if (!NeedsMedium(c.op)) return true;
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

void Recorder::Dispatch(Command& c) {
    const std::uint8_t* b = c.cdb;
    const bool atapi = config_.personality == Personality::Atapi;
    if (!IsAlwaysAllowed(c.op) && attention_) {
        attention_ = false;
        c.failed = true;
        c.sense = pendingAttention_;
        return;
    }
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
            return ReadBlocks(c, ((b[1] & 0x1F) << 16) | (b[2] << 8) | b[3], b[4] ? b[4] : 256);
        case 0x28: return ReadBlocks(c, static_cast<std::int32_t>(Be32(b + 2)), Be16(b + 7));
        case 0xA8: return ReadBlocks(c, static_cast<std::int32_t>(Be32(b + 2)), Be32(b + 6));
        case 0xBE: return ReadCd(c, static_cast<std::int32_t>(Be32(b + 2)), Be24(b + 6));
        case 0xB9: {
            std::int32_t from = MsfToLba(b[3], b[4], b[5]);
            std::int32_t to = MsfToLba(b[6], b[7], b[8]);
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

// ---------------------------------------------------------------- identity and sense

void Recorder::Inquiry(Command& c) {
    const std::uint8_t* b = c.cdb;
    if ((b[1] & 0x01) || b[2] != 0) return Fail(c, 0x05, 0x24, 0x00);
    c.alloc = b[4];
    c.reply.assign(36, 0);
    std::uint8_t* p = c.reply.data();
    p[0] = static_cast<std::uint8_t>(config_.deviceType & 0x1F);
    p[1] = 0x80;   // removable
    if (config_.personality == Personality::Atapi) {
        p[2] = 0x00;
        p[3] = 0x21;   // ATAPI version 2, response data format 1
    } else {
        p[2] = 0x02;
        p[3] = 0x02;
    }
    p[4] = 31;
    auto field = [&](int offset, int width, const std::string& text) {
        for (int i = 0; i < width; ++i)
            p[offset + i] = static_cast<std::uint8_t>(i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ');
    };
    field(8, 8, config_.vendor);
    field(16, 16, config_.product);
    field(32, 4, config_.revision);
}

void Recorder::RequestSense(Command& c) {
    c.alloc = c.cdb[4];
    c.reply.assign(18, 0);
    Sense s;
    const std::int64_t now = CurrentClock().NowMs();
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

// ---------------------------------------------------------------- mode pages

static std::vector<std::uint8_t> Page2A(const TargetConfig& cfg, bool locked, int readX, int writeX) {
    std::vector<std::uint8_t> p(0x14 + 2, 0);
    p[0] = 0x2A;
    p[1] = 0x14;
    p[2] = 0x03 | 0x04;   // reads CD-R, CD-RW, method 2
    p[3] = 0x01 | 0x02 | 0x04;   // writes CD-R, CD-RW, test write
    p[4] = 0x01 | 0x10 | 0x20 | 0x40;   // audio play, mode 2 form 1/2, multi-session
    p[5] = 0x01 | 0x02 | 0x20 | 0x40;   // CD-DA commands, accurate, ISRC, UPC
    p[6] = static_cast<std::uint8_t>(0x01 | (locked ? 0x02 : 0) | 0x08 | 0x20);   // lock, eject, tray loading
    p[7] = 0x03;
    Put16(p.data() + 8, static_cast<std::uint32_t>(SpeedKb(cfg.readSpeed)));
    Put16(p.data() + 10, 256);
    Put16(p.data() + 12, 2048);   // buffer kB
    Put16(p.data() + 14, static_cast<std::uint32_t>(SpeedKb(readX)));
    Put16(p.data() + 18, static_cast<std::uint32_t>(SpeedKb(cfg.writeSpeed)));
    Put16(p.data() + 20, static_cast<std::uint32_t>(SpeedKb(writeX)));
    return p;
}


void Recorder::ModeSense(Command& c, bool ten) {
    const std::uint8_t* b = c.cdb;
    const bool dbd = (b[1] & 0x08) != 0;
    const int pc = b[2] >> 6;
    const int page = b[2] & 0x3F;
    c.alloc = ten ? Be16(b + 7) : b[4];
    if (pc == 3) return Fail(c, 0x05, 0x39, 0x00);   // saving parameters not supported
    std::vector<std::vector<std::uint8_t>> pages;
    auto add = [&](int code) {
        std::vector<std::uint8_t> p;
        if (code == 0x01) p = page01_;
        else if (code == 0x05) p = page05_;
        else p = Page2A(config_, prevented_, readSpeedX_, writeSpeedX_);
        if (pc == 1) {   // changeable: a mask
            std::vector<std::uint8_t> mask(p.size(), 0);
            mask[0] = p[0];
            mask[1] = p[1];
            if (code == 0x01) mask[2] = mask[3] = 0xFF;
            if (code == 0x05)
                for (std::size_t i = 2; i < mask.size(); ++i) mask[i] = 0xFF;
            p = mask;
        } else if (pc == 2 && code == 0x05) {
            p.assign(page05_.size(), 0);
            p[0] = 0x05;
            p[1] = 0x32;
            p[2] = 0x01;
            p[3] = 0x04;
            p[4] = 0x08;
            p[15] = 150;
        }
        if (code == 0x05 && (config_.quirks & kQuirkLongPage05)) {
            // The longer page 05 of older SCSI recorders: vendor bytes at its end.
            p.resize(0x36 + 2, pc == 1 ? 0xFF : 0);
            p[1] = 0x36;
        }
        pages.push_back(p);
    };
    if (page == 0x20 && (config_.quirks & kQuirkVendorPage20)) {
        // The vendor page of the write speed: the current one in byte 2.
        std::vector<std::uint8_t> p = {0x20, 0x06, static_cast<std::uint8_t>(pc == 1 ? 0 : writeSpeedX_), 0, 0, 0, 0, 0};
        pages.push_back(p);
    } else if (page == 0x3F) {
        add(0x01);
        add(0x05);
        add(0x2A);
    } else if (page == 0x01 || page == 0x05 || page == 0x2A) {
        add(page);
    } else {
        return Fail(c, 0x05, 0x24, 0x00);
    }
    // Medium type: CD-R 0x1x, CD-RW 0x2x, pressed 0x0x; low nibble by content.
    std::uint8_t medium = 0x70;   // door closed, no disc
    if (trayOpen_) medium = 0x71;
    else if (hasDisc_) {
        bool audio = false, data = false;
        for (const Track& t : disc_.tracks) (t.mode == TrackMode::Audio ? audio : data) = true;
        std::uint8_t low = (audio && data) ? 3 : audio ? 2 : data ? 1 : 0;
        std::uint8_t high = disc_.kind == MediumKind::CdR ? 0x10 : disc_.kind == MediumKind::CdRw ? 0x20 : 0x00;
        medium = static_cast<std::uint8_t>(high | low);
    }
    const bool descriptor =
        !dbd && config_.personality == Personality::Scsi && !(config_.quirks & kQuirkNoBlockDescriptor);
    std::vector<std::uint8_t> out(ten ? 8 : 4, 0);
    if (ten) {
        out[2] = medium;
        out[7] = descriptor ? 8 : 0;
    } else {
        out[1] = medium;
        out[3] = descriptor ? 8 : 0;
    }
    if (descriptor) {
        std::uint8_t d[8] = {};
        d[0] = density_;
        Put24(d + 5, readBlockLength_);
        out.insert(out.end(), d, d + 8);
    }
    for (auto& p : pages) out.insert(out.end(), p.begin(), p.end());
    if (ten) Put16(out.data(), static_cast<std::uint32_t>(out.size() - 2));
    else out[0] = static_cast<std::uint8_t>(std::min<std::size_t>(out.size() - 1, 255));
    c.reply = out;
}

void Recorder::ModeSelect(Command& c, bool ten) {
    const std::uint8_t* b = c.cdb;
    const std::uint32_t listLength = ten ? Be16(b + 7) : b[4];
    if (listLength == 0) return;
    if (listLength > c.OutLength() || !c.Out()) return Fail(c, 0x05, 0x1A, 0x00);
    const bool pageFormat = (b[1] & 0x10) != 0;
    if (b[1] & 0x01) return Fail(c, 0x05, 0x39, 0x00);      // saving not supported
    const std::uint8_t* p = c.Out();
    const std::uint32_t headerLength = ten ? 8 : 4;
    if (listLength < headerLength) return Fail(c, 0x05, 0x1A, 0x00);
    const std::uint32_t descLength = ten ? Be16(p + 6) : p[3];
    if (descLength != 0 && descLength != 8) return Fail(c, 0x05, 0x26, 0x00);
    if (headerLength + descLength > listLength) return Fail(c, 0x05, 0x1A, 0x00);
    // Without the page format bit (the SCSI-1 form) only a header and a block
    // descriptor are taken, no pages, unless the drive reads its pages alike.
    if (!pageFormat && headerLength + descLength < listLength && !(config_.quirks & kQuirkSelectWithoutPf))
        return Fail(c, 0x05, 0x24, 0x00);
    std::uint32_t newBlockLength = readBlockLength_;
    std::uint8_t newDensity = density_;
    if (descLength == 8) {
        const std::uint8_t* d = p + headerLength;
        newDensity = d[0];
        std::uint32_t bl = Be24(d + 5);
        static const std::uint32_t valid[] = {2048, 2056, 2324, 2328, 2332, 2336, 2340, 2352};
        if (std::find(std::begin(valid), std::end(valid), bl) == std::end(valid)) return Fail(c, 0x05, 0x26, 0x00);
        newBlockLength = bl;
    }
    std::vector<std::uint8_t> new01 = page01_, new05 = page05_;
    std::uint32_t pos = headerLength + descLength;
    const bool strict = (config_.quirks & kQuirkStrictModePage) != 0;
    while (pos < listLength) {
        const std::uint8_t code = p[pos] & 0x3F;
        if (pos + 2 > listLength) {
            if (!strict && p[pos] == 0) break;
            return Fail(c, 0x05, 0x1A, 0x00);
        }
        const std::uint32_t length = p[pos + 1];
        if (code == 0 && length == 0 && !strict) {   // zero padding after the last page
            bool zeros = true;
            for (std::uint32_t i = pos; i < listLength; ++i) zeros &= p[i] == 0;
            if (zeros) break;
        }
        if (pos + 2 + length > listLength) return Fail(c, 0x05, 0x1A, 0x00);
        const std::uint8_t* page = p + pos;
        if (code == 0x05) {
            if (length < 0x0E || length > 0x36 || (strict && length != 0x32)) return Fail(c, 0x05, 0x26, 0x00);
            std::vector<std::uint8_t> pg(page05_.size(), 0);
            std::memcpy(pg.data(), page, std::min<std::size_t>(length + 2, pg.size()));
            pg[0] = 0x05;
            pg[1] = 0x32;
            const int writeType = pg[2] & 0x0F;
            const int multi = pg[3] >> 6;
            const int blockType = pg[4] & 0x0F;
            const bool dataTrack = (pg[3] & 0x04) != 0;
            bool ok = writeType == 1 || (writeType == 2 && config_.sao);
            ok = ok || (writeType == 3 && RawBlockTypeOffered(blockType));
            ok = ok && multi != 2;
            ok = ok && (pg[8] == 0x00 || pg[8] == 0x10 || pg[8] == 0x20);
            if (writeType == 1 || writeType == 2) {
                ok = ok && BlockTypeSize(blockType) != 0;
                ok = ok && (dataTrack || blockType == 0);
            }
            if ((pg[2] & 0x10) && hasDisc_ && disc_.kind == MediumKind::CdRom) ok = false;
            if (!ok) return Fail(c, 0x05, 0x26, 0x00);
            new05 = pg;
        } else if (code == 0x01) {
            if (length != 0x0A && length != 0x06) return Fail(c, 0x05, 0x26, 0x00);
            std::memcpy(new01.data() + 2, page + 2, 2);
        } else {
            return Fail(c, 0x05, 0x26, 0x00);
        }
        pos += 2 + length;
    }
    readBlockLength_ = newBlockLength;
    density_ = newDensity;
    page01_ = new01;
    const bool leavesTest = (page05_[2] & 0x10) && !(new05[2] & 0x10);
    page05_ = new05;
    if (leavesTest) scratchActive_ = false;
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
            if (store_.CreateBlank(config_.medium, disc_, error)) hasDisc_ = true;
            break;
        case EjectAction::Same:
            if (store_.Load(disc_, error)) hasDisc_ = true;
            break;
        case EjectAction::Empty:
            break;
    }
    if (!error.empty()) {
        std::lock_guard<std::mutex> lock(control_);
        Note(error);
    }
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
    if (!loej) return;
    {
        std::lock_guard<std::mutex> lock(control_);
        if (trayJammed_) return;   // the motor runs, the tray does not move
    }
    if (!start) {
        if (prevented_) return Fail(c, 0x05, 0x53, 0x02);   // medium removal prevented
        if (hasDisc_ || !trayOpen_) EjectMedium();
        return;
    }
    if (trayOpen_) LoadMedium(CurrentClock().NowMs() - ejectedAt_ >= config_.swapMs);
}

void Recorder::PreventAllow(Command& c) { prevented_ = (c.cdb[4] & 0x01) != 0; }

// ---------------------------------------------------------------- reading

void Recorder::ReadCapacity(Command& c) {
    c.reply.assign(8, 0);
    std::int32_t last = 0;
    if (!disc_.tracks.empty()) last = disc_.tracks.back().end - 1;
    Put32(c.reply.data(), static_cast<std::uint32_t>(last));
    Put32(c.reply.data() + 4, 2048);
}

// Fetches one stored sector for a read, with the drive's refusals.
bool Recorder::ReadSectorFor(Command& c, std::int32_t lba, std::uint8_t* raw, const Track*& track) {
    track = disc_.TrackAt(lba);
    if (!track || track->open) {
        FailAt(c, 0x05, 0x21, 0x00, lba);   // logical block address out of range
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(control_);
        if (mediumErrors_.count(lba)) {
            FailAt(c, 0x03, 0x11, 0x00, lba);
            return false;
        }
        const auto transient = transientErrors_.find(lba);
        if (transient != transientErrors_.end()) {
            if (--transient->second <= 0) transientErrors_.erase(transient);
            FailAt(c, 0x03, 0x11, 0x00, lba);
            return false;
        }
    }
    if (lba >= track->dataEnd) {   // run-out and link blocks of a TAO track
        if (config_.quirks & kQuirkReadRunOut) {
            std::memset(raw, 0, kRawSector);
            return true;
        }
        FailAt(c, 0x03, 0x11, 0x00, lba);
        return false;
    }
    std::string error;
    if (!store_.ReadSector(lba, raw, error)) {
        std::lock_guard<std::mutex> lock(control_);
        Note(error);
        FailAt(c, 0x03, 0x11, 0x00, lba);
        return false;
    }
    lastReadLba_ = lba;
    return true;
}

// Mode 2 sectors carry the CD-ROM XA sub-header (form 1 or 2) in sessions of
// the XA and CD-I formats; elsewhere they are formless.
bool Recorder::IsXaTrack(const Track& t) const {
    if (t.session < 1 || t.session > static_cast<int>(disc_.sessions.size())) return false;
    const std::uint8_t format = disc_.sessions[static_cast<std::size_t>(t.session - 1)].format;
    return format == 0x20 || format == 0x10;
}

// Where the block's user data lies for a READ of the given block length.
static bool SliceForLength(const std::uint8_t* raw, TrackMode mode, bool xa, std::uint32_t blockLength, int& offset) {
    if (blockLength == 2352) {
        offset = 0;
        return true;
    }
    if (mode == TrackMode::Audio) return false;
    const bool mode2 = raw[15] == 2;
    if (mode2 && !xa) {   // formless: only the whole 2336 bytes after the header
        offset = blockLength == 2340 ? 12 : 16;
        return blockLength == 2336 || blockLength == 2340;
    }
    const bool form2 = mode2 && (raw[18] & 0x20);
    switch (blockLength) {
        case 2048:
            if (form2) return false;
            offset = mode2 ? 24 : 16;
            return true;
        case 2336: offset = 16; return mode2;
        case 2340: offset = 12; return true;
        case 2056: offset = 16; return mode2 && !form2;
        case 2332: offset = 16; return mode2;
        case 2324: offset = 24; return form2;
        case 2328: offset = 24; return form2;
        default: return false;
    }
}

void Recorder::ReadBlocks(Command& c, std::int64_t lba, std::uint32_t count) {
    if (count == 0) return;
    const std::uint32_t bl = readBlockLength_;
    if (static_cast<std::uint64_t>(count) * bl > 64u * 1024 * 1024) return Fail(c, 0x05, 0x24, 0x00);
    if (lba < -150 || lba + count > static_cast<std::int64_t>(disc_.capacity) + 1)
        return FailAt(c, 0x05, 0x21, 0x00, static_cast<std::int32_t>(lba));
    playing_ = false;
    c.reply.reserve(std::min<std::size_t>(static_cast<std::size_t>(count) * bl, c.r.dataLength));
    std::vector<std::uint8_t> raw(kRawSector);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (c.reply.size() >= c.r.dataLength) break;   // the host takes no more
        const std::int32_t a = static_cast<std::int32_t>(lba + i);
        const Track* t = nullptr;
        if (!ReadSectorFor(c, a, raw.data(), t)) return;
        int offset = 0;
        if (!SliceForLength(raw.data(), t->mode, IsXaTrack(*t), bl, offset)) return FailAt(c, 0x05, 0x64, 0x00, a);
        if (t->mode == TrackMode::Audio && !(config_.quirks & kQuirkAudioLittleEndian))
            for (int k = 0; k + 1 < kRawSector; k += 2) std::swap(raw[static_cast<std::size_t>(k)], raw[static_cast<std::size_t>(k + 1)]);
        c.reply.insert(c.reply.end(), raw.begin() + offset, raw.begin() + offset + bl);
    }
}

// The Q sub-channel of block a of track t as a reader finds it (12 bytes,
// CRC included); true when the block lies in the track's pause.
static bool BlockQ(const Track& t, std::int32_t a, std::uint8_t* q) {
    const bool pause = a < t.start;
    const std::uint8_t ctlAdr = static_cast<std::uint8_t>((t.control << 4) | 1);
    BuildQ(ctlAdr, t.number, pause ? 0 : 1, pause ? t.start - a : a - t.start, a, q);
    return pause;
}

// The 96 raw P-W bytes of a block: P (set in a pause) in bit 7, Q in bit 6.
static void PackPw(const std::uint8_t* q, bool pause, std::uint8_t* pw) {
    for (int bit = 0; bit < 96; ++bit) {
        std::uint8_t v = pause ? 0x80 : 0;
        if (q[bit / 8] & (0x80 >> (bit % 8))) v |= 0x40;
        pw[bit] = v;
    }
}

void Recorder::ReadCdDa(Command& c, CdDaQ layout) {
    const std::int32_t lba = static_cast<std::int32_t>(Be32(c.cdb + 2));
    const std::uint32_t count = Be32(c.cdb + 6);
    // Byte 10 chooses what follows the 2352 bytes of each block: nothing,
    // 16 bytes of Q, the 96 P-W bytes, or the P-W bytes alone.
    const int sub = c.cdb[10];
    if (sub > 3) return Fail(c, 0x05, 0x24, 0x00);
    if (count == 0) return;
    if (count > 10000 || lba < -150 || lba + static_cast<std::int64_t>(count) > disc_.capacity + 1)
        return FailAt(c, 0x05, 0x21, 0x00, lba);
    playing_ = false;
    std::vector<std::uint8_t> raw(kRawSector);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (c.reply.size() >= c.r.dataLength) break;
        const std::int32_t a = lba + static_cast<std::int32_t>(i);
        const Track* t = nullptr;
        if (!ReadSectorFor(c, a, raw.data(), t)) return;
        if (t->mode != TrackMode::Audio) return FailAt(c, 0x05, 0x64, 0x00, a);
        if (sub != 3) c.reply.insert(c.reply.end(), raw.begin(), raw.end());   // samples as on the disc
        if (sub == 0) continue;
        std::uint8_t q[12];
        const bool pause = BlockQ(*t, a, q);
        if (sub == 1 && layout == CdDaQ::Split) {
            // Control and ADR apart, then track, index, relative and
            // absolute time; no CRC.
            const std::uint8_t e[16] = {static_cast<std::uint8_t>(q[0] >> 4), static_cast<std::uint8_t>(q[0] & 0x0F),
                                        q[1], q[2], q[3], q[4], q[5], q[7], q[8], q[9]};
            c.reply.insert(c.reply.end(), e, e + 16);
        } else if (sub == 1) {
            c.reply.insert(c.reply.end(), q, q + 12);
            c.reply.insert(c.reply.end(), 4, 0);
        } else {
            std::uint8_t pw[96];
            PackPw(q, pause, pw);
            c.reply.insert(c.reply.end(), pw, pw + 96);
        }
    }
}

void Recorder::ReadCd(Command& c, std::int64_t lba, std::uint32_t count) {
    const std::uint8_t* b = c.cdb;
    const int expected = (b[1] >> 2) & 0x07;
    const std::uint8_t flags = b[9];
    const int sub = b[10] & 0x07;
    if (count == 0) return;
    if (count > 10000) return Fail(c, 0x05, 0x24, 0x00);
    if (expected > 5 || (sub != 0 && sub != 1 && sub != 2 && sub != 4)) return Fail(c, 0x05, 0x24, 0x00);
    const int headers = (flags >> 5) & 0x03;
    if ((flags & 0x80) && headers == 0 && !(flags & 0x10)) return Fail(c, 0x05, 0x24, 0x00);
    if (lba < -150 || lba + count > static_cast<std::int64_t>(disc_.capacity) + 1)
        return FailAt(c, 0x05, 0x21, 0x00, static_cast<std::int32_t>(lba));
    playing_ = false;
    std::vector<std::uint8_t> raw(kRawSector);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (c.reply.size() >= c.r.dataLength) break;   // the host takes no more
        const std::int32_t a = static_cast<std::int32_t>(lba + i);
        const Track* t = nullptr;
        if (!ReadSectorFor(c, a, raw.data(), t)) return;
        const bool audio = t->mode == TrackMode::Audio;
        const bool mode2 = !audio && raw[15] == 2;
        const bool xa = mode2 && IsXaTrack(*t);
        const bool form1 = xa && !(raw[18] & 0x20);
        const int type = audio ? 1 : !mode2 ? 2 : !xa ? 3 : form1 ? 4 : 5;
        if (expected != 0 && expected != type) return FailAt(c, 0x05, 0x64, 0x00, a);
        if (audio) {
            if (flags & 0xF8) c.reply.insert(c.reply.end(), raw.begin(), raw.end());
        } else {
            if (flags & 0x80) c.reply.insert(c.reply.end(), raw.begin(), raw.begin() + 12);
            if (headers & 1) c.reply.insert(c.reply.end(), raw.begin() + 12, raw.begin() + 16);
            const bool hasSub = type >= 4;
            if ((headers & 2) && hasSub) c.reply.insert(c.reply.end(), raw.begin() + 16, raw.begin() + 24);
            int userFrom = 16, userTo = 2064, edcTo = 2352;
            if (type == 3) userTo = 2352, edcTo = 2352;
            else if (type == 4) userFrom = 24, userTo = 2072;
            else if (type == 5) userFrom = 24, userTo = 2348;
            if (type == 3 && (headers & 2)) userFrom = 16;
            if (flags & 0x10) c.reply.insert(c.reply.end(), raw.begin() + userFrom, raw.begin() + userTo);
            if (flags & 0x08) c.reply.insert(c.reply.end(), raw.begin() + userTo, raw.begin() + edcTo);
        }
        const int c2 = (flags >> 1) & 0x03;
        if (c2 == 1) c.reply.insert(c.reply.end(), 294, 0);
        else if (c2 == 2) c.reply.insert(c.reply.end(), 296, 0);
        if (sub) {
            std::uint8_t q[12];
            const bool pause = BlockQ(*t, a, q);
            if (sub == 2) {
                c.reply.insert(c.reply.end(), q, q + 12);
                c.reply.insert(c.reply.end(), 4, 0);
            } else if (sub == 1) {
                std::uint8_t pw[96];
                PackPw(q, pause, pw);
                c.reply.insert(c.reply.end(), pw, pw + 96);
            } else {
                c.reply.insert(c.reply.end(), 96, 0);
            }
        }
    }
}

// ---------------------------------------------------------------- TOC and disc information

void Recorder::ReadToc(Command& c) {
    const std::uint8_t* b = c.cdb;
    const bool msf = (b[1] & 0x02) != 0;
    int format = b[2] & 0x0F;
    // The older forms carry the format in the top bits of the control byte.
    if (format == 0 && (b[9] & 0xC0) == 0x40) format = 1;
    else if (format == 0 && (b[9] & 0xC0) == 0x80) format = 2;
    const int startTrack = b[6];
    c.alloc = Be16(b + 7);
    const Disc& d = disc_;
    std::vector<std::uint8_t> out(4, 0);
    auto blankRefusal = [&] {
        if (config_.quirks & kQuirkTocBlankCheck) Fail(c, 0x08, 0x00, 0x00);
        else Fail(c, 0x05, 0x24, 0x00);
    };
    // Tracks a TOC shows: all finished ones (those of an open session from the PMA).
    std::vector<const Track*> tracks;
    for (const Track& t : d.tracks)
        if (!t.open) tracks.push_back(&t);
    if (format == 4) {   // ATIP
        if (d.kind == MediumKind::CdRom) return Fail(c, 0x05, 0x24, 0x00);
        out.resize(28, 0);
        out[4] = 0x50 | 0x04;
        out[5] = 0x40;   // unrestricted use
        out[6] = d.kind == MediumKind::CdRw ? 0xC0 : 0x80;
        std::uint8_t m, s, f;
        LbaToMsf(d.atipLeadIn, m, s, f);
        out[8] = m, out[9] = s, out[10] = f;
        LbaToMsf(d.capacity, m, s, f);
        out[12] = m, out[13] = s, out[14] = f;
        Put16(out.data(), static_cast<std::uint32_t>(out.size() - 2));
        c.reply = out;
        return;
    }
    if (tracks.empty()) return blankRefusal();
    const Track* last = tracks.back();
    const Session& lastSession = d.sessions[static_cast<std::size_t>(last->session - 1)];
    const std::int32_t leadOut = lastSession.closed ? lastSession.leadOut : last->end;
    auto ctlAdr = [](const Track* t) { return static_cast<std::uint8_t>(0x10 | (t->control & 0x0F)); };
    if (format == 0) {
        out[2] = static_cast<std::uint8_t>(tracks.front()->number);
        out[3] = static_cast<std::uint8_t>(last->number);
        if (startTrack > last->number && startTrack != 0xAA) return Fail(c, 0x05, 0x24, 0x00);
        for (const Track* t : tracks) {
            if (startTrack == 0xAA || t->number < startTrack) continue;
            std::uint8_t e[8] = {};
            e[1] = ctlAdr(t);
            e[2] = static_cast<std::uint8_t>(t->number);
            PutAddress(e + 4, t->start, msf);
            out.insert(out.end(), e, e + 8);
        }
        std::uint8_t e[8] = {};
        e[1] = static_cast<std::uint8_t>(0x10 | (last->control & 0x0F));
        e[2] = 0xAA;
        PutAddress(e + 4, leadOut, msf);
        out.insert(out.end(), e, e + 8);
    } else if (format == 1) {
        const Session* closed = d.LastClosedSession();
        int sessionNo = closed ? closed->number : 1;
        int first = 0, lastNo = 0;
        d.SessionTracks(sessionNo, first, lastNo);
        const Track* t = d.FindTrack(first);
        out[2] = 1;
        out[3] = static_cast<std::uint8_t>(sessionNo);
        std::uint8_t e[8] = {};
        e[1] = ctlAdr(t);
        e[2] = static_cast<std::uint8_t>(first);
        PutAddress(e + 4, t->start, msf);
        out.insert(out.end(), e, e + 8);
    } else if (format == 2) {
        const Session* closed = d.LastClosedSession();
        if (!closed) return blankRefusal();
        out[2] = 1;
        out[3] = static_cast<std::uint8_t>(closed->number);
        auto entry = [&](int session, std::uint8_t adrCtl, std::uint8_t point, std::uint8_t m, std::uint8_t s,
                         std::uint8_t f, std::uint8_t zero, std::uint8_t pm, std::uint8_t ps, std::uint8_t pf) {
            std::uint8_t e[11] = {static_cast<std::uint8_t>(session), adrCtl, 0, point, m, s, f, zero, pm, ps, pf};
            out.insert(out.end(), e, e + 11);
        };
        for (const Session& s : d.sessions) {
            if (!s.closed) continue;
            int first = 0, lastNo = 0;
            d.SessionTracks(s.number, first, lastNo);
            const Track* ft = d.FindTrack(first);
            const Track* lt = d.FindTrack(lastNo);
            std::uint8_t m, sec, f;
            entry(s.number, static_cast<std::uint8_t>(0x10 | ft->control), 0xA0, 0, 0, 0, 0,
                  static_cast<std::uint8_t>(first), s.format, 0);
            entry(s.number, static_cast<std::uint8_t>(0x10 | lt->control), 0xA1, 0, 0, 0, 0,
                  static_cast<std::uint8_t>(lastNo), 0, 0);
            LbaToMsf(s.leadOut, m, sec, f);
            entry(s.number, static_cast<std::uint8_t>(0x10 | lt->control), 0xA2, 0, 0, 0, 0, m, sec, f);
            for (const Track& t : d.tracks) {
                if (t.session != s.number) continue;
                LbaToMsf(t.start, m, sec, f);
                entry(s.number, static_cast<std::uint8_t>(0x10 | t.control), static_cast<std::uint8_t>(t.number), 0,
                      0, 0, 0, m, sec, f);
            }
            if (!d.complete) {
                // B0: start of the next possible program area, the outermost lead-out.
                std::int32_t next = (s.number == closed->number)
                                        ? d.NextSessionStart() + 150
                                        : d.sessions[static_cast<std::size_t>(s.number)].start + 150;
                std::uint8_t pm, ps, pf;
                LbaToMsf(next - 150, m, sec, f);
                LbaToMsf(d.capacity, pm, ps, pf);
                entry(s.number, 0x50, 0xB0, m, sec, f, static_cast<std::uint8_t>(d.sessions.size()), pm, ps, pf);
                if (s.number == 1) {
                    LbaToMsf(d.atipLeadIn, pm, ps, pf);
                    entry(1, 0x50, 0xC0, 0x50 | 0x04, 0x40, 0x80, 0, pm, ps, pf);
                }
            }
        }
    } else {
        return Fail(c, 0x05, 0x24, 0x00);   // PMA and CD-TEXT are not kept
    }
    Put16(out.data(), static_cast<std::uint32_t>(out.size() - 2));
    c.reply = out;
}

void Recorder::ReadDiscInfo(Command& c) {
    c.alloc = Be16(c.cdb + 7);
    if (c.cdb[1] & 0x07) return Fail(c, 0x05, 0x24, 0x00);
    const Disc& d = disc_;
    std::vector<std::uint8_t> out(34, 0);
    Put16(out.data(), 32);
    const DiscStatus status = d.Status();
    int lastState;   // 0 empty, 1 incomplete, 3 complete
    int sessions;
    int firstInLast, lastInLast;
    const bool openSession = !d.sessions.empty() && !d.sessions.back().closed;
    if (status == DiscStatus::Complete) {
        lastState = 3;
        sessions = static_cast<int>(d.sessions.size());
        d.SessionTracks(sessions, firstInLast, lastInLast);
    } else if (openSession) {
        lastState = 1;
        sessions = static_cast<int>(d.sessions.size());
        d.SessionTracks(sessions, firstInLast, lastInLast);
        if (!d.tracks.empty() && !d.tracks.back().open) lastInLast = d.LastTrackNumber() + 1;
    } else {
        lastState = 0;
        sessions = static_cast<int>(d.sessions.size()) + 1;
        firstInLast = lastInLast = d.LastTrackNumber() + 1;
    }
    out[2] = static_cast<std::uint8_t>((d.Erasable() ? 0x10 : 0) | (lastState << 2) | static_cast<int>(status));
    out[3] = 1;
    out[4] = static_cast<std::uint8_t>(sessions);
    out[5] = static_cast<std::uint8_t>(firstInLast);
    out[6] = static_cast<std::uint8_t>(lastInLast);
    out[7] = 0x20;   // unrestricted use
    out[8] = d.sessions.empty() ? 0 : d.sessions.front().format;
    if (d.kind == MediumKind::CdRom) out[2] = static_cast<std::uint8_t>(0x0C | 2), out[7] = 0;
    if (status == DiscStatus::Complete || d.kind == MediumKind::CdRom) {
        std::memset(out.data() + 16, 0xFF, 8);
    } else {
        // Lead-in of the last (open or empty) session: the ATIP start on a
        // first session, else 4500 blocks before its program area.
        std::int32_t leadIn;
        if (openSession) leadIn = d.sessions.size() == 1 ? d.atipLeadIn : d.sessions.back().start - 4500;
        else leadIn = d.sessions.empty() ? d.atipLeadIn : d.NextSessionStart() - 4500;
        PutAddress(out.data() + 16, leadIn, true);
        PutAddress(out.data() + 20, d.capacity, true);
    }
    c.reply = out;
}

void Recorder::ReadTrackInfo(Command& c) {
    const std::uint8_t* b = c.cdb;
    c.alloc = Be16(b + 7);
    const int type = b[1] & 0x03;
    const std::uint32_t value = Be32(b + 2);
    Disc& d = WriteDisc();
    const Track* track = nullptr;
    bool invisible = false;
    if (type == 1) {
        if (value == 0xFF) invisible = true;
        else if (value >= 1 && value <= static_cast<std::uint32_t>(d.LastTrackNumber())) track = d.FindTrack(static_cast<int>(value));
        else if (value == static_cast<std::uint32_t>(d.LastTrackNumber()) + 1) invisible = true;
        else return Fail(c, 0x05, 0x24, 0x00);
    } else if (type == 0) {
        track = d.TrackAt(static_cast<std::int32_t>(value));
        if (!track) {
            if (static_cast<std::int32_t>(value) >= d.capacity || d.NextWritable() < 0) return Fail(c, 0x05, 0x21, 0x00);
            invisible = true;
        }
    } else if (type == 2) {
        int first = 0, last = 0;
        d.SessionTracks(static_cast<int>(value), first, last);
        if (first) track = d.FindTrack(first);
        else if (value == static_cast<std::uint32_t>(d.OpenSessionNumber())) invisible = true;
        else return Fail(c, 0x05, 0x24, 0x00);
    } else {
        return Fail(c, 0x05, 0x24, 0x00);
    }
    if (invisible && !d.tracks.empty() && d.tracks.back().open) {
        track = &d.tracks.back();
        invisible = false;
    }
    std::vector<std::uint8_t> out(36, 0);
    Put16(out.data(), 34);
    if (invisible) {
        const std::int32_t nwa = d.NextWritable();
        if (nwa < 0) {
            // A closed disc: the invisible track is the last one.
            if (d.tracks.empty()) return Fail(c, 0x05, 0x24, 0x00);
            track = &d.tracks.back();
        } else {
            out[2] = static_cast<std::uint8_t>(d.LastTrackNumber() + 1);
            out[3] = static_cast<std::uint8_t>(d.OpenSessionNumber());
            out[5] = page05_[3] & 0x0F;
            out[6] = 0x40 | 0x0F;   // blank, data mode unknown
            out[7] = 0x01;          // NWA valid
            Put32(out.data() + 8, static_cast<std::uint32_t>(nwa));
            std::int32_t reported = nwa;
            if ((config_.quirks & kQuirkAddressAhead) && nwa != 0) reported += 75;
            Put32(out.data() + 12, static_cast<std::uint32_t>(reported));
            Put32(out.data() + 16, static_cast<std::uint32_t>(std::max(0, d.capacity - nwa)));
            Put32(out.data() + 24, static_cast<std::uint32_t>(std::max(0, d.capacity - nwa)));
            c.reply = out;
            return;
        }
    }
    const Track& t = *track;
    out[2] = static_cast<std::uint8_t>(t.number);
    out[3] = static_cast<std::uint8_t>(t.session);
    out[5] = t.control & 0x0F;
    out[6] = static_cast<std::uint8_t>(t.mode == TrackMode::Audio ? 0x0F : t.mode == TrackMode::Mode1 ? 0x01 : 0x02);
    Put32(out.data() + 8, static_cast<std::uint32_t>(t.start));
    if (t.open) {
        out[6] |= 0x00;
        out[7] = 0x03;   // NWA and LRA valid
        Put32(out.data() + 12, static_cast<std::uint32_t>(t.dataEnd));
        Put32(out.data() + 16, static_cast<std::uint32_t>(std::max(0, d.capacity - t.dataEnd)));
        Put32(out.data() + 24, static_cast<std::uint32_t>(std::max(0, d.capacity - t.start)));
    } else {
        out[7] = 0x02;
        Put32(out.data() + 24, static_cast<std::uint32_t>(t.end - t.start));
    }
    Put32(out.data() + 28, static_cast<std::uint32_t>(t.dataEnd > t.start ? t.dataEnd - 1 : t.start));
    c.reply = out;
}

// ---------------------------------------------------------------- audio play and sub-channel

std::int32_t Recorder::PlayPosition() {
    if (!playing_) return playPos_;
    if (paused_) return playPos_;
    const std::int64_t elapsed = CurrentClock().NowMs() - playClock_;
    std::int64_t pos = playStart_ + elapsed * 75 / 1000;
    if (pos >= playEnd_) {
        playing_ = false;
        playPos_ = playEnd_;
        lastReadLba_ = playEnd_;   // the head stays where playing ended
        return playEnd_;
    }
    return static_cast<std::int32_t>(pos);
}

// The lead-out a play from track t runs into: that of its session, or for a
// session still open the end of its last track.
std::int32_t Recorder::LeadOutAfter(const Track& t) const {
    if (t.session >= 1 && t.session <= static_cast<int>(disc_.sessions.size())) {
        const Session& s = disc_.sessions[static_cast<std::size_t>(t.session - 1)];
        if (s.closed) return s.leadOut;
    }
    std::int32_t end = t.end;
    for (const Track& other : disc_.tracks)
        if (other.session == t.session) end = std::max(end, other.end);
    return end;
}

void Recorder::PlayAudio(Command& c, std::int64_t lba, std::int64_t count) {
    if (count == 0) return;
    // A start beyond the lead-out (or between sessions) is out of range.
    if (lba < 0 || lba > disc_.capacity) return Fail(c, 0x05, 0x21, 0x00);
    const Track* t = disc_.TrackAt(static_cast<std::int32_t>(lba));
    if (!t) return Fail(c, 0x05, 0x21, 0x00);
    if (t->mode != TrackMode::Audio) return Fail(c, 0x05, 0x64, 0x00);
    // A play that runs into the lead-out ends there.
    const std::int64_t end = std::min<std::int64_t>(lba + count, LeadOutAfter(*t));
    playing_ = true;
    paused_ = false;
    playStart_ = static_cast<std::int32_t>(lba);
    playEnd_ = static_cast<std::int32_t>(end);
    playPos_ = playStart_;
    playClock_ = CurrentClock().NowMs();
}

void Recorder::PauseResume(Command& c) {
    const bool resume = (c.cdb[8] & 0x01) != 0;
    PlayPosition();
    if (!playing_) return Fail(c, 0x05, 0x2C, 0x00);   // command sequence error
    if (!resume && !paused_) {
        playPos_ = PlayPosition();
        paused_ = true;
    } else if (resume && paused_) {
        paused_ = false;
        playStart_ = playPos_;
        playClock_ = CurrentClock().NowMs();
    }
}

void Recorder::ReadSubChannel(Command& c) {
    const std::uint8_t* b = c.cdb;
    const bool msf = (b[1] & 0x02) != 0;
    const bool subq = (b[2] & 0x40) != 0;
    const int format = b[3];
    c.alloc = Be16(b + 7);
    const bool wasPlaying = playing_;
    const std::int32_t pos = wasPlaying ? PlayPosition() : lastReadLba_;
    std::uint8_t audioStatus = 0x15;
    if (playing_) audioStatus = paused_ ? 0x12 : 0x11;
    else if (wasPlaying) audioStatus = 0x13;
    std::vector<std::uint8_t> out(4, 0);
    out[1] = audioStatus;
    if (subq) {
        if (format == 1) {
            std::uint8_t e[12] = {0x01};
            const Track* t = disc_.TrackAt(pos);
            const Track* before = pos > 0 ? disc_.TrackAt(pos - 1) : nullptr;
            if (!t && before && pos == LeadOutAfter(*before)) {
                // At the lead-out the Q channel names track AA, index 1.
                e[1] = static_cast<std::uint8_t>((1 << 4) | before->control);
                e[2] = 0xAA;
                e[3] = 1;
                PutAddress(e + 4, pos, msf);
                PutAddress(e + 8, msf ? -150 : 0, msf);
            } else if (t) {
                e[1] = static_cast<std::uint8_t>((1 << 4) | t->control);
                e[2] = static_cast<std::uint8_t>(t->number);
                e[3] = pos < t->start ? 0 : 1;
                PutAddress(e + 4, pos, msf);
                if (msf) {
                    std::int32_t rel = pos - t->start;
                    if (rel < 0) rel = -rel;
                    e[8] = 0, e[9] = static_cast<std::uint8_t>(rel / 4500), e[10] = static_cast<std::uint8_t>((rel / 75) % 60),
                    e[11] = static_cast<std::uint8_t>(rel % 75);
                } else {
                    Put32(e + 8, static_cast<std::uint32_t>(pos - t->start));
                }
            }
            out.insert(out.end(), e, e + 12);
        } else if (format == 2 || format == 3) {
            if (format == 3 && !disc_.FindTrack(b[6])) return Fail(c, 0x05, 0x24, 0x00);
            std::uint8_t e[20] = {static_cast<std::uint8_t>(format)};
            if (format == 3) e[2] = b[6];
            out.insert(out.end(), e, e + 20);   // no catalogue number, no ISRC (valid bit clear)
        } else {
            return Fail(c, 0x05, 0x24, 0x00);
        }
    }
    Put16(out.data() + 2, static_cast<std::uint32_t>(out.size() - 4));
    c.reply = out;
}

// ---------------------------------------------------------------- features, speed, buffer

void Recorder::GetConfiguration(Command& c) {
    const std::uint8_t* b = c.cdb;
    const int rt = b[1] & 0x03;
    const int startFeature = Be16(b + 2);
    c.alloc = Be16(b + 7);
    if (rt == 3) return Fail(c, 0x05, 0x24, 0x00);
    const bool medium = hasDisc_;
    const bool writable = medium && disc_.kind != MediumKind::CdRom && !disc_.complete;
    int profile = 0;
    if (medium) profile = disc_.kind == MediumKind::CdR ? 0x09 : disc_.kind == MediumKind::CdRw ? 0x0A : 0x08;
    std::vector<std::uint8_t> out(8, 0);
    Put16(out.data() + 6, static_cast<std::uint32_t>(profile));
    auto feature = [&](int code, int version, bool current, std::vector<std::uint8_t> extra) {
        if (code < startFeature) return;
        if (rt == 2 && code != startFeature) return;
        if (rt == 1 && !current) return;
        std::uint8_t h[4];
        Put16(h, static_cast<std::uint32_t>(code));
        h[2] = static_cast<std::uint8_t>((version << 2) | (code <= 3 ? 0x02 : 0) | (current ? 1 : 0));
        h[3] = static_cast<std::uint8_t>(extra.size());
        out.insert(out.end(), h, h + 4);
        out.insert(out.end(), extra.begin(), extra.end());
    };
    std::vector<std::uint8_t> profiles;
    for (int p : {0x0A, 0x09, 0x08}) {
        std::uint8_t d[4] = {0, static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p == profile ? 1 : 0), 0};
        profiles.insert(profiles.end(), d, d + 4);
    }
    feature(0x0000, 0, true, profiles);
    feature(0x0001, 0, true, {0, 0, 0, static_cast<std::uint8_t>(config_.personality == Personality::Atapi ? 2 : 1)});
    feature(0x0002, 0, true, {0, 0, 0, 0});
    feature(0x0003, 0, true, {static_cast<std::uint8_t>(0x20 | 0x08 | 0x01 | (prevented_ ? 0x04 : 0)), 0, 0, 0});
    feature(0x0010, 0, medium, {0, 0, 0x08, 0x00, 0, 1, 0, 0});
    feature(0x001D, 0, medium, {});
    feature(0x001E, 0, medium, {0, 0, 0, 0});
    feature(0x002D, 0, writable, {0x40 | 0x04 | 0x02, 0, 0x37, 0x01});
    const std::uint8_t raw = (config_.quirks & kQuirkRawWrite) ? 0x08 : 0x00;
    if (config_.sao) feature(0x002E, 0, writable, {static_cast<std::uint8_t>(0x40 | 0x20 | raw | 0x04 | 0x02), 0x00, 0x0C, 0x80});
    feature(0x0100, 0, true, {});
    Put32(out.data(), static_cast<std::uint32_t>(out.size() - 4));
    c.reply = out;
}

void Recorder::SetCdSpeed(Command& c) {
    const std::uint8_t* b = c.cdb;
    auto pick = [](std::uint32_t kb, int max) {
        if (kb == 0xFFFF) return max;
        int best = 1;
        for (int x : kSpeeds)
            if (x <= max && SpeedKb(x) <= static_cast<int>(kb) + 1) best = x;
        return best;
    };
    readSpeedX_ = pick(Be16(b + 2), config_.readSpeed);
    writeSpeedX_ = pick(Be16(b + 4), config_.writeSpeed);
}

constexpr std::int64_t kBufferBytes = 2048 * 1024;
constexpr std::int64_t kBufferBlocks = kBufferBytes / 2352;

// Blocks still waiting in the drive's buffer (simulated write speed only).
std::int64_t Recorder::BufferedBlocks() {
    if (!config_.simulateSpeed) return 0;
    const std::int64_t left = drainUntil_ - CurrentClock().NowMs();
    if (left <= 0) return 0;
    return (left * 75 * writeSpeedX_ + 999) / 1000;
}

// Refuses a write while the buffer has no room for it.
bool Recorder::BufferHasRoom(Command& c, std::uint32_t blocks) {
    if (!config_.simulateSpeed) return true;
    const std::int64_t buffered = BufferedBlocks();
    if (buffered > 0 && buffered + blocks > kBufferBlocks) {
        Fail(c, 0x02, 0x04, 0x08);   // long write in progress
        return false;
    }
    return true;
}

// The blocks just taken are written out at the current write speed.
void Recorder::ChargeBuffer(std::uint32_t blocks) {
    if (!config_.simulateSpeed) return;
    const std::int64_t now = CurrentClock().NowMs();
    drainUntil_ = std::max(drainUntil_, now) + static_cast<std::int64_t>(blocks) * 1000 / (75 * writeSpeedX_);
}

void Recorder::ReadBufferCapacity(Command& c) {
    c.alloc = Be16(c.cdb + 7);
    c.reply.assign(12, 0);
    Put16(c.reply.data(), 10);
    Put32(c.reply.data() + 4, static_cast<std::uint32_t>(kBufferBytes));
    const std::int64_t used = std::min(kBufferBytes, BufferedBlocks() * 2352);
    Put32(c.reply.data() + 8, static_cast<std::uint32_t>(kBufferBytes - used));
}

// ---------------------------------------------------------------- writing

Disc& Recorder::WriteDisc() {
    if (TestMode()) {
        if (!scratchActive_) {
            scratch_ = disc_;
            scratchActive_ = true;
        }
        return scratch_;
    }
    return disc_;
}

bool Recorder::StoreSector(std::int32_t lba, const std::uint8_t* raw, Command& c) {
    std::uint32_t stored = 0;
    return StoreSectors(lba, raw, 1, stored, c);
}

bool Recorder::StoreSectors(std::int32_t lba, const std::uint8_t* raw, std::uint32_t count, std::uint32_t& stored,
                            Command& c) {
    stored = count;
    if (TestMode()) return true;   // a test write records nothing
    std::string error;
    if (!store_.WriteSectors(lba, raw, count, stored, error)) {
        StoreFailed(c, error, lba + static_cast<std::int32_t>(stored));
        return false;
    }
    return true;
}

void Recorder::NoDisc(Command& c) {
    // No disc could be made: the folder's file system is full.
    if (store_.NoSpace()) return Fail(c, kSenseFolderFull.key, kSenseFolderFull.asc, kSenseFolderFull.ascq);
    Fail(c, 0x02, 0x3A, 0x00);
}

void Recorder::StoreFailed(Command& c, const std::string& error, std::int32_t lba) {
    {
        std::lock_guard<std::mutex> lock(control_);
        Note(error);
    }
    // Blocks from lba on did not reach the block file: the open track ends
    // there, and the state says so.
    Disc& d = WriteDisc();
    if (!TestMode() && !d.tracks.empty() && d.tracks.back().open) {
        Track& t = d.tracks.back();
        if (lba >= t.start && lba < t.dataEnd) {
            t.dataEnd = t.end = lba;
            dirty_ = true;
            SaveState();
        }
    }
    if (store_.NoSpace()) return FailAt(c, kSenseFolderFull.key, kSenseFolderFull.asc, kSenseFolderFull.ascq, lba);
    FailAt(c, 0x03, 0x0C, 0x00, lba);
}

std::int64_t Recorder::FirstWriteError(std::int32_t lba, std::uint32_t count) {
    std::lock_guard<std::mutex> lock(control_);
    auto it = writeErrors_.lower_bound(lba);
    if (it == writeErrors_.end() || *it >= static_cast<std::int64_t>(lba) + count) return -1;
    return *it;
}

template <typename WriteBatch>
bool Recorder::WriteInBatches(Command& c, std::int32_t lba, std::uint32_t count, WriteBatch&& writeBatch) {
    const std::int64_t faultAt = FirstWriteError(lba, count);
    const std::uint32_t good = faultAt < 0 ? count : static_cast<std::uint32_t>(faultAt - lba);
    constexpr std::uint32_t kBatch = 64;
    for (std::uint32_t done = 0; done < good;) {
        const std::uint32_t n = std::min(kBatch, good - done);
        std::uint32_t stored = 0;
        const bool ok = writeBatch(lba + static_cast<std::int32_t>(done), n, stored);
        done += stored;
        if (!ok) return false;
    }
    if (faultAt >= 0) {
        FailAt(c, 0x03, 0x0C, 0x00, static_cast<std::int32_t>(faultAt));
        return false;
    }
    return true;
}

void Recorder::Write(Command& c, std::int64_t lba, std::uint32_t count) {
    Disc& d = WriteDisc();
    if (d.kind == MediumKind::CdRom) return Fail(c, 0x07, 0x27, 0x00);   // write protected
    // Once the folder's file system has filled, nothing more is written to
    // the disc: its state stays what reached it.
    if (store_.NoSpace() && !TestMode()) {
        std::string error;
        std::int32_t failedLba = 0;
        if (!store_.Drain(&failedLba, &error)) return StoreFailed(c, error, failedLba);   // ends the track there
        return Fail(c, kSenseFolderFull.key, kSenseFolderFull.asc, kSenseFolderFull.ascq);
    }
    if (count == 0) return;
    if ((config_.quirks & kQuirkEmptyGapWrite) && saoArmed_ && c.OutLength() == 0 && lba >= -150 &&
        lba < saoLeadOut_ && count <= static_cast<std::uint32_t>(saoLeadOut_ - lba)) {
        // A write of no data over the pregap the drive writes itself.
        bool generated = true;
        for (std::int64_t a = lba; a < lba + count && generated; ++a) generated = SaoGenerated(static_cast<std::int32_t>(a));
        if (generated) {
            GenerateAhead(c, static_cast<std::int32_t>(lba + count));
            return;
        }
    }
    if (WriteType() == 3) return RawWrite(c, lba, count);   // raw disc-at-once (vrec_raw.cpp)
    if (lba < -150 || lba + count > static_cast<std::int64_t>(d.capacity))
        return FailAt(c, 0x05, 0x21, 0x00, static_cast<std::int32_t>(lba));
    if (d.complete) return FailAt(c, 0x05, 0x21, 0x02, static_cast<std::int32_t>(lba));
    playing_ = false;
    if (!BufferHasRoom(c, count)) return;
    // The engines: track-at-once and session-at-once; raw and vendor engines
    // join here with their own write types.
    if (saoArmed_) {
        if (SaoWrite(c, static_cast<std::int32_t>(lba), count)) ChargeBuffer(count);
        return;
    }
    switch (WriteType()) {
        case 1:
            if (TaoWrite(c, static_cast<std::int32_t>(lba), count)) ChargeBuffer(count);
            return;
        case 2: return Fail(c, 0x05, 0x2C, 0x00);   // session-at-once without a cue sheet
        default: return Fail(c, 0x05, 0x64, 0x00);
    }
}

static TrackMode ModeOfBlockType(int type, bool data, const std::uint8_t* firstRaw) {
    if (!data) return TrackMode::Audio;
    switch (type) {
        case 8: return TrackMode::Mode1;
        case 0: return firstRaw && firstRaw[15] == 2 ? TrackMode::Mode2 : TrackMode::Mode1;
        default: return TrackMode::Mode2;
    }
}

// Turns one block as the host sent it into a raw sector.
static void EncodeTao(int blockType, bool data, std::int32_t lba, const std::uint8_t* in, std::uint8_t* raw) {
    static const std::uint8_t form1Sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    static const std::uint8_t form2Sub[8] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};
    switch (blockType) {
        case 0:
            if (in != raw) std::memcpy(raw, in, kRawSector);
            (void)data;
            break;
        case 8: EncodeMode1(lba, in, raw); break;
        case 9: EncodeMode2(lba, in, raw); break;
        case 10: EncodeMode2Form1(lba, form1Sub, in, raw); break;
        case 11: EncodeMode2Form1(lba, in, in + 8, raw); break;
        case 12: EncodeMode2Form2(lba, form2Sub, in, raw); break;
        case 13:
            if (in[2] & 0x20) EncodeMode2Form2(lba, in, in + 8, raw);
            else EncodeMode2Form1(lba, in, in + 8, raw);
            break;
        default: std::memset(raw, 0, kRawSector);
    }
}

// Where a block of the host lies in the 2352-byte sector it becomes, so
// that it can be put there once and encoded in place.
static std::size_t HostBlockOffset(int blockType) {
    switch (blockType) {
        case 0: return 0;
        case 10:
        case 12: return 24;   // user data behind the sub-header
        default: return 16;   // behind the header (mode 1, mode 2, sub-header and user data)
    }
}

bool Recorder::TaoWrite(Command& c, std::int32_t lba, std::uint32_t count) {
    Disc& d = WriteDisc();
    const int blockType = page05_[4] & 0x0F;
    const bool data = (page05_[3] & 0x04) != 0;
    const int size = BlockTypeSize(blockType);
    if (size == 0 || (!data && blockType != 0)) {
        FailAt(c, 0x05, 0x64, 0x00, lba);
        return false;
    }
    if (static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(size) > c.OutLength() || !c.Out()) {
        Fail(c, 0x05, 0x1A, 0x00);   // less data than the command announces
        return false;
    }
    Track* open = (!d.tracks.empty() && d.tracks.back().open) ? &d.tracks.back() : nullptr;
    if (open) {
        if (lba != open->dataEnd) {
            FailAt(c, 0x05, 0x21, 0x02, lba);   // invalid address for write
            return false;
        }
        const bool openData = open->mode != TrackMode::Audio;
        if (openData != data) {
            FailAt(c, 0x05, 0x64, 0x00, lba);
            return false;
        }
        // The track and its run-out must still end within the disc.
        if (lba + static_cast<std::int64_t>(count) + kRunOut > d.capacity) {
            FailAt(c, 0x05, 0x21, 0x00, lba);
            return false;
        }
    } else {
        const std::int32_t nwa = d.NextWritable();
        if (nwa < 0 || lba != nwa) {
            FailAt(c, 0x05, 0x21, 0x02, lba);
            return false;
        }
        if (lba + static_cast<std::int64_t>(count) + kRunOut > d.capacity) {
            FailAt(c, 0x05, 0x21, 0x00, lba);
            return false;
        }
        if (d.sessions.empty() || d.sessions.back().closed) {
            Session s;
            s.number = static_cast<int>(d.sessions.size()) + 1;
            s.start = nwa - 150;
            s.format = page05_[8];
            d.sessions.push_back(s);
        }
        Track t;
        t.number = d.LastTrackNumber() + 1;
        t.session = d.sessions.back().number;
        t.mode = ModeOfBlockType(blockType, data, c.Out());
        t.control = page05_[3] & 0x0F;
        t.pregapStart = nwa - 150;
        t.start = t.dataEnd = t.end = nwa;
        t.tao = true;
        t.open = true;
        // The drive writes the two-second pregap itself.
        std::vector<std::uint8_t> raw(kRawSector, 0), zero(2336, 0);
        for (std::int32_t a = t.pregapStart; a < t.start; ++a) {
            if (t.mode == TrackMode::Mode1) EncodeMode1(a, zero.data(), raw.data());
            else if (t.mode == TrackMode::Mode2) EncodeMode2(a, zero.data(), raw.data());
            if (!StoreSector(a, raw.data(), c)) return false;
        }
        d.tracks.push_back(t);
        open = &d.tracks.back();
        if (!TestMode()) {
            dirty_ = true;
            SaveState();
        }
    }
    const std::uint8_t* in = c.Out();
    return WriteInBatches(c, lba, count, [&](std::int32_t first, std::uint32_t n, std::uint32_t& stored) {
        stored = n;
        bool ok = true;
        if (!TestMode()) {
            // Encoded and stored behind the host's back, like a drive's
            // write cache; a store that failed before fails this write.
            // The host's blocks are put into their sectors here, and
            // encoded in place on the store's thread.
            const std::size_t offset = HostBlockOffset(blockType);
            const std::uint8_t* from = in;
            in += static_cast<std::size_t>(n) * size;
            std::int32_t failedLba = first;
            std::string error;
            ok = store_.QueueSectors(
                first, n,
                [&](std::int32_t lba, std::uint8_t* raw) {
                    std::memcpy(raw + offset, from + static_cast<std::size_t>(lba - first) * size, size);
                },
                [blockType, data, offset](std::int32_t lba, std::uint8_t* raw) {
                    EncodeTao(blockType, data, lba, raw + offset, raw);
                },
                failedLba, error);
            if (!ok) {
                // The track ends where the store failed.
                StoreFailed(c, error, failedLba);
                stored = 0;
                return false;
            }
            dirty_ = true;
        }
        open->dataEnd = open->end = first + static_cast<std::int32_t>(stored);
        return ok;
    });
}

bool Recorder::CloseOpenTrack(std::string&) {
    Disc& d = WriteDisc();
    if (d.tracks.empty() || !d.tracks.back().open) return false;
    Track& t = d.tracks.back();
    t.open = false;
    t.end = t.dataEnd + (t.tao ? kRunOut : 0);
    if (!TestMode()) {
        dirty_ = true;
        SaveState();
    }
    return true;
}

void Recorder::SynchronizeCache(Command& c) {
    if (RawSynchronize(c)) return;
    if (saoArmed_) {
        // Blocks the drive makes itself up to the lead-out: it writes them,
        // the session ends, and meanwhile it is busy with a long write.
        if (!GenerateAhead(c, saoLeadOut_)) return;
        if (saoArmed_ && SaoGenerated(saoNext_) && SaoHostPosition() >= saoLeadOut_) {
            saoFlushing_ = true;
            return Fail(c, 0x02, 0x04, 0x08);
        }
        if (saoArmed_) return Fail(c, 0x05, 0x2C, 0x00);   // the host's blocks are missing
    }
    std::string error;
    std::int32_t failedLba = 0;
    if (!store_.Drain(&failedLba, &error)) return StoreFailed(c, error, failedLba);   // a cached write failed
    CloseOpenTrack(error);   // in track-at-once the drive ends the track
    const std::int64_t now = CurrentClock().NowMs();
    const bool immediate = (c.cdb[1] & 0x02) != 0;
    if (config_.simulateSpeed && drainUntil_ > now && !immediate) {
        // The command ends once the buffer is written out.
        CurrentClock().WaitUntil(drainUntil_);
    } else if (config_.simulateSpeed && drainUntil_ > now) {
        // The buffer is written out on the recorder's clock; meanwhile the
        // drive answers "long write in progress".
        busyStarted_ = now;
        busyUntil_ = drainUntil_;
        busyAscq_ = 0x08;
    } else if (immediate && config_.closeMs > 0) {
        busyStarted_ = CurrentClock().NowMs();
        busyUntil_ = busyStarted_ + config_.closeMs;
        busyAscq_ = 0x08;   // long write in progress
    }
    if (dirty_) SaveState();
}

bool Recorder::CloseSession(Command& c) {
    Disc& d = WriteDisc();
    std::string error;
    CloseOpenTrack(error);
    if (d.sessions.empty() || d.sessions.back().closed) {
        if (TestMode()) return true;
        Fail(c, 0x05, 0x2C, 0x00);   // nothing to close
        return false;
    }
    Session& s = d.sessions.back();
    s.closed = true;
    s.leadOut = d.tracks.back().end;
    s.format = page05_[8];
    const int multi = page05_[3] >> 6;
    if (multi != 3) d.complete = true;
    else {
        // Room for another session: its lead-in, pregap and a minimal track.
        const std::int32_t next = d.NextSessionStart() + 150;
        if (next + 300 >= d.capacity) d.complete = true;
    }
    if (TestMode()) {
        scratchActive_ = false;   // a simulated session changes nothing
        return true;
    }
    dirty_ = true;
    SaveState();
    return true;
}

void Recorder::CloseTrackSession(Command& c) {
    const std::uint8_t* b = c.cdb;
    const int function = b[2] & 0x07;
    const bool immed = (b[1] & 0x01) != 0;
    if (saoArmed_) return Fail(c, 0x05, 0x2C, 0x00);
    std::string error;
    if (function == 1) {
        CloseOpenTrack(error);
    } else if (function == 2) {
        if (!CloseSession(c)) return;
    } else {
        return Fail(c, 0x05, 0x24, 0x00);
    }
    if (immed && config_.closeMs > 0) {
        busyStarted_ = CurrentClock().NowMs();
        busyUntil_ = busyStarted_ + config_.closeMs;
        busyAscq_ = 0x07;   // operation in progress
    }
}

void Recorder::Blank(Command& c) {
    const std::uint8_t* b = c.cdb;
    const int type = b[1] & 0x07;
    const bool immed = (b[1] & 0x10) != 0;
    if (!disc_.Erasable()) return Fail(c, 0x05, 0x30, 0x05);   // cannot write medium, incompatible format
    if (TestMode()) return Fail(c, 0x05, 0x24, 0x00);
    std::string error;
    Disc& d = disc_;
    switch (type) {
        case 0:   // whole disc
        case 1: { // minimal: PMA, TOC and the first pregap; the disc reads as blank
            Disc fresh = Disc::Blank(MediumSpec{d.kind, d.minutes});
            fresh.atipLeadIn = d.atipLeadIn;
            fresh.capacity = d.capacity;
            d = fresh;
            store_.Truncate(-150, error);
            break;
        }
        case 2: {   // the last track, when its session is still open
            const std::uint32_t number = Be32(b + 2);
            if (d.tracks.empty() || number != static_cast<std::uint32_t>(d.LastTrackNumber()) ||
                d.sessions.back().closed)
                return Fail(c, 0x05, 0x24, 0x00);
            d.tracks.pop_back();
            int first, last;
            d.SessionTracks(d.sessions.back().number, first, last);
            if (!first) d.sessions.pop_back();
            break;
        }
        case 5:   // unclose the last session
            if (d.sessions.empty() || !d.sessions.back().closed) return Fail(c, 0x05, 0x2C, 0x00);
            d.sessions.back().closed = false;
            d.complete = false;
            break;
        case 6: {   // erase the last session
            if (d.sessions.empty()) return Fail(c, 0x05, 0x2C, 0x00);
            const int n = d.sessions.back().number;
            while (!d.tracks.empty() && d.tracks.back().session == n) d.tracks.pop_back();
            d.sessions.pop_back();
            d.complete = false;
            break;
        }
        default:
            return Fail(c, 0x05, 0x24, 0x00);
    }
    scratchActive_ = saoArmed_ = false;
    dirty_ = true;
    SaveState();
    if (immed && config_.blankMs > 0) {
        busyStarted_ = CurrentClock().NowMs();
        busyUntil_ = busyStarted_ + config_.blankMs;
        busyAscq_ = 0x07;
    }
}

// ---------------------------------------------------------------- session-at-once

int CueFormSize(std::uint8_t form) {
    switch (form) {
        case 0x00: return 2352;   // CD-DA from the host
        case 0x01: return 0;      // CD-DA generated (silence)
        case 0x10: return 2048;   // mode 1 user data
        case 0x11: return 2352;   // mode 1 raw
        case 0x14: return 0;      // mode 1 generated
        case 0x20: return 2048;   // XA form 1 user data (sub-header generated)
        case 0x21: return 2352;   // XA raw
        case 0x24: return 0;      // XA generated
        case 0x30: return 2336;   // mode 2 formless
        case 0x31: return 2352;   // mode 2 raw
        case 0x34: return 0;      // mode 2 generated
        default: return -1;
    }
}

bool ParseCueSheet(const std::uint8_t* p, std::size_t length, int firstTrack, std::int32_t programStart,
                   std::int32_t capacity, std::vector<Recorder::CueEntry>& entries, std::string& why) {
    entries.clear();
    if (length % 8 != 0 || length < 24) return why = "length is not a multiple of 8 or too short", false;
    int lastTno = -1, lastIndex = -1;
    std::int32_t lastLba = -1000000;
    int expectedTrack = firstTrack;
    std::uint8_t trackCtl = 0;
    bool sawIndex1 = false;
    for (std::size_t off = 0; off < length; off += 8) {
        const std::uint8_t* e = p + off;
        const int adr = e[0] & 0x0F;
        const std::uint8_t ctl = e[0] >> 4;
        if (adr == 2 || adr == 3) continue;   // catalogue number and ISRC entries
        if (adr != 1) return why = "ADR must be 1", false;
        if (e[4] != 0x00 && e[4] != 0x80) return why = "bad SCMS byte", false;
        if (e[6] >= 60 || e[7] >= 75 || e[5] > 99) return why = "bad time", false;
        const std::int32_t lba = e[5] * 4500 + e[6] * 75 + e[7] - 150;
        const int size = CueFormSize(e[3]);
        if (size < 0) return why = "unknown data form", false;
        Recorder::CueEntry ce{e[0], e[1], e[2], e[3], lba};
        const bool first = entries.empty();
        const bool last = off + 8 == length;
        if (first) {
            if (e[1] != 0 || e[2] != 0) return why = "the sheet must begin with the lead-in", false;
        } else if (last) {
            if (e[1] != 0xAA || e[2] != 1) return why = "the sheet must end with the lead-out", false;
            if (!sawIndex1) return why = "a track has no index 1", false;
            if (lba <= lastLba) return why = "lead-out before the last track's data", false;
            if (lba > capacity) return why = "lead-out beyond the disc's capacity", false;
        } else {
            const int tno = e[1];
            if (tno < 1 || tno > 99) return why = "bad track number", false;
            if (tno != lastTno) {
                if (tno != expectedTrack) return why = "tracks out of order", false;
                if (lastTno > 0 && !sawIndex1) return why = "a track has no index 1", false;
                ++expectedTrack;
                trackCtl = ctl;
                sawIndex1 = false;
                if (e[2] > 1) return why = "a track must begin with index 0 or 1", false;
                if (lastTno < 1 && lba != programStart) return why = "the first track does not begin the program area", false;
                if (lastTno < 1 && e[2] != 0) return why = "the first track has no pregap", false;
            } else {
                if (ctl != trackCtl) return why = "control changes inside a track", false;
                if (e[2] != lastIndex + 1) return why = "indexes out of order", false;
            }
            // The first track of a session has a pregap of at least two seconds.
            if (e[2] == 1 && tno == firstTrack && lba < programStart + 150)
                return why = "the first track's pregap is shorter than two seconds", false;
            if (e[2] == 1) sawIndex1 = true;
            const bool audio = (ctl & 0x04) == 0;
            if (audio != ((e[3] & 0xF0) == 0)) return why = "data form does not match the control field", false;
            if (lastTno >= 1 && lba <= lastLba) return why = "times do not increase", false;
            lastTno = tno;
            lastIndex = e[2];
            lastLba = lba;
        }
        entries.push_back(ce);
    }
    if (entries.size() < 3) return why = "no track", false;
    return true;
}

void Recorder::SendCueSheet(Command& c) {
    const std::uint32_t length = Be24(c.cdb + 6);
    if (WriteType() != 2) return Fail(c, 0x05, 0x2C, 0x00);
    if (length > c.OutLength() || !c.Out()) return Fail(c, 0x05, 0x1A, 0x00);
    Disc& d = WriteDisc();
    if (d.complete || d.kind == MediumKind::CdRom || (!d.sessions.empty() && !d.sessions.back().closed))
        return Fail(c, 0x05, 0x2C, 0x00);
    ArmCueSheet(c, std::vector<std::uint8_t>(c.Out(), c.Out() + length), d.LastTrackNumber() + 1, d.NextSessionStart());
}

const Recorder::CueEntry* Recorder::SaoSegmentAt(std::int32_t lba) const {
    const CueEntry* seg = nullptr;
    for (const CueEntry& e : cue_)
        if (e.tno != 0 && e.tno != 0xAA && e.lba <= lba) seg = &e;
    return seg;
}

bool Recorder::SaoGenerated(std::int32_t lba) const {
    const CueEntry* seg = SaoSegmentAt(lba);
    return seg && CueFormSize(seg->form) == 0;
}

std::int32_t Recorder::SaoHostPosition() const {
    std::int32_t at = saoNext_;
    while (at < saoLeadOut_ && SaoGenerated(at)) {
        std::int32_t next = saoLeadOut_;   // the next area begins at the next entry
        for (const CueEntry& e : cue_)
            if (e.lba > at && e.lba < next) next = e.lba;
        at = next;
    }
    return at;
}

bool Recorder::GenerateAhead(Command& c, std::int32_t limit) {
    limit = std::min(limit, saoLeadOut_);
    std::vector<std::uint8_t> raw(kRawSector), blank(2336, 0);
    for (std::int32_t n = 0; saoArmed_ && saoNext_ < limit && n < kGeneratedPerCommand; ++n) {
        const CueEntry* seg = SaoSegmentAt(saoNext_);
        if (!seg || CueFormSize(seg->form) != 0) break;
        std::fill(raw.begin(), raw.end(), 0);   // silence
        if ((seg->form & 0xF0) == 0x10) EncodeMode1(saoNext_, blank.data(), raw.data());
        else if ((seg->form & 0xF0) >= 0x20) EncodeMode2(saoNext_, blank.data(), raw.data());
        if (!StoreSector(saoNext_, raw.data(), c)) return false;
        ++saoNext_;
    }
    if (saoArmed_ && saoNext_ >= saoLeadOut_) FinishSao();
    return true;
}

bool Recorder::SaoWrite(Command& c, std::int32_t lba, std::uint32_t count) {
    // The drive's own blocks before the host's come first; a long run of
    // them is still being written when the host's blocks arrive.
    if (lba > saoNext_ && SaoGenerated(saoNext_)) {
        if (!GenerateAhead(c, lba)) return false;
        if (saoArmed_ && saoNext_ < lba && SaoGenerated(saoNext_)) {
            Fail(c, 0x02, 0x04, 0x08);   // long write in progress
            return false;
        }
    }
    if (!saoArmed_ || lba != saoNext_) {
        FailAt(c, 0x05, 0x21, 0x02, lba);
        return false;
    }
    auto segmentAt = [&](std::int32_t a) { return SaoSegmentAt(a); };
    // The host's blocks of one command lie in areas it feeds; the form of
    // each is taken once.
    std::uint64_t need = 0;
    std::vector<std::uint8_t> forms(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const CueEntry* seg = segmentAt(lba + static_cast<std::int32_t>(i));
        if (!seg || lba + static_cast<std::int64_t>(i) >= saoLeadOut_) {
            FailAt(c, 0x05, 0x21, 0x02, lba + static_cast<std::int32_t>(i));
            return false;
        }
        const int size = CueFormSize(seg->form);
        need += static_cast<std::uint64_t>(size ? size : 0);
        if (size == 0) {
            FailAt(c, 0x05, 0x21, 0x02, lba + static_cast<std::int32_t>(i));   // the drive fills this area itself
            return false;
        }
        forms[i] = seg->form;
    }
    if (need > c.OutLength() || !c.Out()) {
        Fail(c, 0x05, 0x1A, 0x00);
        return false;
    }
    static const std::uint8_t form1Sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    const std::uint8_t* in = c.Out();
    auto writeBatch = [&](std::int32_t first, std::uint32_t n, std::uint32_t& stored) {
        const std::size_t done = static_cast<std::size_t>(first - lba);
        batch_.resize(static_cast<std::size_t>(n) * kRawSector);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t a = first + static_cast<std::int32_t>(i);
            const std::uint8_t form = forms[done + i];
            std::uint8_t* raw = batch_.data() + static_cast<std::size_t>(i) * kRawSector;
            switch (form) {
                case 0x10: EncodeMode1(a, in, raw); break;
                case 0x20: EncodeMode2Form1(a, form1Sub, in, raw); break;
                case 0x30: EncodeMode2(a, in, raw); break;
                default: std::memcpy(raw, in, kRawSector); break;
            }
            in += CueFormSize(form);
        }
        const bool ok = StoreSectors(first, batch_.data(), n, stored, c);
        saoNext_ = first + static_cast<std::int32_t>(stored);
        return ok;
    };
    if (!WriteInBatches(c, lba, count, writeBatch)) return false;
    // Generated areas that follow are filled by the drive (what does not
    // fit this command is written on the next ones); the session ends at
    // the lead-out.
    return GenerateAhead(c, saoLeadOut_);
}

// All blocks are in: the drive writes lead-in and lead-out and the session exists.
void Recorder::FinishSao() {
    Disc& d = WriteDisc();
    Session s;
    s.number = saoSession_;
    s.start = cue_[1].lba;
    s.leadOut = saoLeadOut_;
    s.closed = true;
    s.format = page05_[8];
    d.sessions.push_back(s);
    for (std::size_t i = 1; i + 1 < cue_.size(); ++i) {
        const CueEntry& e = cue_[i];
        if ((e.ctlAdr & 0x0F) != 1) continue;
        if (d.tracks.empty() || d.tracks.back().number != e.tno || d.tracks.back().session != s.number) {
            Track t;
            t.number = e.tno;
            t.session = s.number;
            t.control = e.ctlAdr >> 4;
            const int kind = e.form >> 4;
            t.mode = kind == 0 ? TrackMode::Audio : kind == 1 ? TrackMode::Mode1 : TrackMode::Mode2;
            t.pregapStart = e.lba;
            t.start = e.lba;
            t.tao = false;
            d.tracks.push_back(t);
        }
        Track& t = d.tracks.back();
        if (e.index == 1) t.start = e.lba;
    }
    // Each track reaches to the next one's first index; the last to the lead-out.
    for (std::size_t i = 0; i < d.tracks.size(); ++i) {
        Track& t = d.tracks[i];
        if (t.session != s.number) continue;
        const bool lastOfSession = i + 1 == d.tracks.size();
        t.end = lastOfSession ? saoLeadOut_ : d.tracks[i + 1].pregapStart;
        t.dataEnd = t.end;
        t.open = false;
    }
    if ((page05_[3] >> 6) != 3) d.complete = true;
    saoArmed_ = false;
    cue_.clear();
    if (TestMode()) {
        scratchActive_ = false;
        return;
    }
    dirty_ = true;
    SaveState();
}

}  // namespace vrec
