// The MMC write paths: WRITE(10) and WRITE(12) with the engines behind them
// (track-at-once and session-at-once here; raw disc-at-once in vrec_raw.cpp,
// the vendor engines in their front ends), the drive's buffer at simulated
// speed and READ BUFFER CAPACITY, SYNCHRONIZE CACHE, CLOSE TRACK/SESSION,
// BLANK, and SEND CUE SHEET with the cue sheet's checks.
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vrec {

namespace {

const std::int32_t kRunOut = 2;

}  // namespace

// ---------------------------------------------------------------- buffer

// The drive's buffer is the size its model claims (page 2A).
static std::int64_t BufferBytes(const TargetConfig& config) { return std::int64_t(config.bufferKb) * 1024; }

// Blocks still waiting in the drive's buffer (simulated write speed only).
std::int64_t Recorder::BufferedBlocks() {
    if (!config_.simulateSpeed) return 0;
    const std::int64_t left = drainUntil_ - CurrentClock().NowMs();
    if (left <= 0) return 0;
    return (left * 75 * writeSpeedX_ + 999) / 1000;
}

// A write the buffer has no room for waits until the drive has written
// enough of it out, or is refused as the model refuses it.
bool Recorder::BufferHasRoom(Command& c, std::uint32_t blocks) {
    if (!config_.simulateSpeed) return true;
    const std::int64_t capacity = BufferBytes(config_) / 2352;
    const std::int64_t buffered = BufferedBlocks();
    if (buffered == 0 || buffered + blocks <= capacity) return true;
    switch (config_.fullBuffer) {
        case FullBuffer::Hold: {
            // Until no more than capacity - blocks are left (a write larger
            // than the whole buffer: until it is empty).
            const std::int64_t room = std::max<std::int64_t>(0, capacity - blocks);
            CurrentClock().WaitUntil(drainUntil_ - room * 1000 / (75 * writeSpeedX_));
            return true;
        }
        case FullBuffer::LongWrite: Fail(c, 0x02, 0x04, 0x08); return false;
        case FullBuffer::VendorBusy: Fail(c, 0x09, 0x00, 0x00); return false;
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
    const std::int64_t size = BufferBytes(config_);
    Put32(c.reply.data() + 4, static_cast<std::uint32_t>(size));
    const std::int64_t used = std::min(size, BufferedBlocks() * 2352);
    Put32(c.reply.data() + 8, static_cast<std::uint32_t>(size - used));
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
    // A session-at-once write ends at the lead-out its cue sheet declared:
    // a block past it is out of range, and the command is refused whole.
    if (saoArmed_ && lba + count > saoLeadOut_)
        return FailAt(c, 0x05, 0x21, 0x00, std::max(static_cast<std::int32_t>(lba), saoLeadOut_));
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

// Track-at-once: the catalogue number (MCVAL, bytes 17-29) and the track's
// ISRC (TCVAL, bytes 33-44) of page 05 go with the track being opened.
void Recorder::TakePageCodes(Disc& d, Track& t) const {
    if (page05_.size() < 48) return;
    if (page05_[16] & 0x80) d.mcn.assign(page05_.begin() + 17, page05_.begin() + 30);
    if (page05_[32] & 0x80) t.isrc.assign(page05_.begin() + 33, page05_.begin() + 45);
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
        TakePageCodes(d, t);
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
    // The erased blocks leave the block file too: behind the state they
    // would be taken for blocks written after it.
    if (type == 2 || type == 6) store_.Truncate(d.ClaimedEnd(), error);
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

bool ParseCueCodes(const std::uint8_t* p, std::size_t length, CueCodes& codes, std::string& why) {
    codes = CueCodes();
    length -= length % 8;
    for (std::size_t off = 0; off < length; off += 8) {
        const std::uint8_t* e = p + off;
        const int adr = e[0] & 0x0F;
        if (adr != 2 && adr != 3) continue;
        const std::uint8_t* second = off + 8 < length ? e + 8 : nullptr;
        if (!second || (second[0] & 0x0F) != adr) return why = "a catalogue number or ISRC needs two entries", false;
        if (adr == 2) {
            if (second[7] != 0) return why = "the catalogue number has more than 13 digits", false;
            const std::string mcn = std::string(e + 1, e + 8) + std::string(second + 1, second + 7);
            if (!ValidMcn(mcn)) return why = "the catalogue number is not 13 digits", false;
            codes.mcn = mcn;
        } else {
            if (e[1] != second[1] || e[1] < 1 || e[1] > 99) return why = "an ISRC names no track", false;
            const std::string isrc = std::string(e + 2, e + 8) + std::string(second + 2, second + 8);
            if (!ValidIsrc(isrc)) return why = "the ISRC of track " + std::to_string(e[1]) + " is not valid", false;
            codes.isrc[e[1]] = isrc;
        }
        off += 8;
    }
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
        if (auto code = cueCodes_.isrc.find(t.number); code != cueCodes_.isrc.end()) t.isrc = code->second;
    }
    if (!cueCodes_.mcn.empty()) d.mcn = cueCodes_.mcn;
    else if (page05_[16] & 0x80) d.mcn.assign(page05_.begin() + 17, page05_.begin() + 30);   // page 05's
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
    cueCodes_ = CueCodes();
    if (TestMode()) {
        scratchActive_ = false;
        return;
    }
    dirty_ = true;
    SaveState();
}

}  // namespace vrec
