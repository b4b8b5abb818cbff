// Reading and playing: READ(6), READ(10) and READ(12) in the block length
// MODE SELECT set, READ CD and READ CD MSF (sync, headers, user data, EDC and
// ECC, C2 and sub-channel as the command asks), D8 READ CD-DA of the vendor
// sets, PLAY AUDIO, PAUSE/RESUME and READ SUB-CHANNEL.
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace vrec {

// ---------------------------------------------------------------- reading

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
        // After an audio track they read as audio (silence), as on a real
        // disc; after a data track they hold no readable sector.
        if ((config_.quirks & kQuirkReadRunOut) || track->mode == TrackMode::Audio) {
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
// CRC included); true when the block lies in the track's pause. In an
// audio track's program one block in a hundred carries the disc's
// catalogue number (mode 2), another the track's ISRC (mode 3), as the
// Red Book places them.
static bool BlockQ(const Disc& d, const Track& t, std::int32_t a, std::uint8_t* q) {
    const bool pause = a < t.start;
    if (!pause && t.mode == TrackMode::Audio) {
        const std::int32_t slot = (a - t.start) % 100;
        if (slot == 50 && !d.mcn.empty()) return BuildQMcn(t.control, d.mcn, a, q), false;
        if (slot == 25 && !t.isrc.empty()) return BuildQIsrc(t.control, t.isrc, a, q), false;
    }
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
        const bool pause = BlockQ(disc_, *t, a, q);
        if (sub == 1 && layout == CdDaQ::Split) {
            // Control and ADR apart, then track, index, relative and
            // absolute time; no CRC.
            std::uint8_t e[16] = {static_cast<std::uint8_t>(q[0] >> 4), static_cast<std::uint8_t>(q[0] & 0x0F),
                                  q[1], q[2], q[3], q[4], q[5], q[7], q[8], q[9]};
            if ((q[0] & 0x0F) != 1) std::copy(q + 1, q + 10, e + 2);   // a code: its bytes as they stand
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
            const bool pause = BlockQ(disc_, *t, a, q);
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
            const Track* t = format == 3 ? disc_.FindTrack(b[6]) : nullptr;
            const std::string& code = format == 2 ? disc_.mcn : t->isrc;
            std::uint8_t e[20] = {static_cast<std::uint8_t>(format)};
            if (t) {
                e[1] = static_cast<std::uint8_t>((3 << 4) | t->control);
                e[2] = b[6];
            }
            if (!code.empty()) {   // the valid bit, the characters and the frame they were found in
                e[4] = 0x80;
                std::copy(code.begin(), code.end(), e + 5);
            }
            out.insert(out.end(), e, e + 20);
        } else {
            return Fail(c, 0x05, 0x24, 0x00);
        }
    }
    Put16(out.data() + 2, static_cast<std::uint32_t>(out.size() - 4));
    c.reply = out;
}

}  // namespace vrec
