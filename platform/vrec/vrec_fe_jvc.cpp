// The JVC/TEAC vendor command set: a SCSI-2 drive to which the host
// describes every area of the disc before writing it.
//
//   B3 SET LIMITS        bytes 2-5 first address (signed), 6-9 length
//   C2 SET SUBCODE       4 bytes out (byte 8 = 4): P flag, control/ADR, BCD
//                        track, BCD index of the area just limited; a longer
//                        list (bytes 7-8) is the subcode table: 3 header
//                        bytes, then 5-byte entries (control/ADR, BCD point,
//                        BCD M S F; A0 first track, A1 last track, A2
//                        lead-out)
//   2A WRITE(10)         into the described areas, forward only (byte 9 0x80:
//                        more of the area follows); 2352-byte blocks as they
//                        are, 2048-byte blocks as Mode 1. With a table sent,
//                        the write that ends the last area without 0x80
//                        ends the pass as E1 does
//   E1 CLOSE TRACK       unwritten blocks of the areas become silence; the
//                        areas become tracks of the open session. With a
//                        table already sent (disc-at-once) the session is
//                        closed from it.
//   E3 FIXATION          the TOC is written from the table; byte 5 0x80
//                        closes the disc, 0 leaves room for another session
//   E4, E6, EC           vendor housekeeping (E6 answers 4 bytes)
//   E7                   load the tray
//   25 READ CAPACITY     byte 9 0x80: the last possible lead-out start
//   43 READ TOC          control 0x80: the full TOC with times and points in
//                        BCD; an open session's tracks are listed from the
//                        PMA, its lead-out at their end, its B0 at the next
//                        pregap directly behind them
//   D8 READ CD-DA        bytes 2-5 LBA, 6-9 count
//   35                   ends a disc-at-once pass like E1
// A failed write loses the pass: its areas are gone and the E1 or 35 that
// ends it fails (MEDIUM ERROR).
//
// Mode pages (offsets from the page code): 0x21 byte 2 bits 0-1 test write,
// 0x22 byte 4 = 2 disc-at-once, 0x31 byte 2 write speed. MODE SENSE of all
// pages gives 01, 02, 0D, 0E, a vendor page 0x20 (14 bytes; 25 on the TEACs,
// quirk teac_pages), 21, 22 and 31 behind the block descriptor: 96 or 107
// bytes.
//
// The TEAC MMC drive (quirk teac_on_mmc) is an MMC recorder that takes page
// 0x31 beside page 05 in MODE SELECT(6) with a block descriptor, and keeps
// D8 and the BCD full TOC of the vendor set.
#include <algorithm>

#include "platform/vrec/vrec_command.h"
#include "platform/vrec/vrec_philips.h"
#include "platform/vrec/vrec_recorder.h"

namespace vrec {

namespace {

std::uint8_t Bin(std::uint8_t bcd) { return static_cast<std::uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }
bool IsBcd(std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

std::vector<std::uint8_t> SpeedPage(std::uint8_t speed) { return {0x31, 0x02, speed, 0}; }

// Replaces the times and numbers of a full-TOC reply by their BCD forms.
void FullTocToBcd(std::vector<std::uint8_t>& toc) {
    for (std::size_t at = 4; at + 11 <= toc.size(); at += 11) {
        std::uint8_t* d = toc.data() + at;
        const std::uint8_t point = d[3];
        if (point >= 0xC0) continue;
        if (point < 0xA0) d[3] = ToBcd(point);
        for (int i : {4, 5, 6, 8, 9, 10}) {
            if (point == 0xA0 && i == 9) continue;   // the disc type
            d[i] = ToBcd(d[i]);
        }
    }
}

}  // namespace

const Recorder::JvcArea* Recorder::JvcAreaAt(std::int32_t lba) const {
    for (const JvcArea& a : jvcAreas_)
        if (lba >= a.start && lba < a.start + a.length) return &a;
    return nullptr;
}

bool Recorder::JvcDispatch(Command& c) {
    if (config_.quirks & kQuirkTeacOnMmc) return JvcOnMmc(c);
    const std::uint8_t* b = c.cdb;
    switch (c.op) {
        case 0x15: JvcModeSelect(c); return true;
        case 0x1A: JvcModeSense(c); return true;
        case 0xB3: {
            jvcLimitStart_ = static_cast<std::int32_t>(Be32(b + 2));
            jvcLimitLength_ = static_cast<std::int32_t>(Be32(b + 6));
            // An area lies behind what the disc holds (a new session behind
            // the last lead-out, its lead-in and lead-out included) and ends
            // before the last possible lead-out start: no overburning.
            const Disc& d = WriteDisc();
            const bool open = !d.sessions.empty() && !d.sessions.back().closed;
            const std::int32_t first = d.complete ? d.capacity : open ? d.ClaimedEnd() : d.NextSessionStart();
            if (jvcLimitLength_ <= 0 || jvcLimitStart_ < first ||
                static_cast<std::int64_t>(jvcLimitStart_) + jvcLimitLength_ > d.capacity) {
                jvcLimitLength_ = -1;
                Fail(c, 0x05, 0x21, 0x00);
            }
            return true;
        }
        case 0xC2: {
            const std::uint32_t length = Be16(b + 7);
            if (length > c.OutLength() || !c.Out()) {
                Fail(c, 0x05, 0x1A, 0x00);
                return true;
            }
            const std::uint8_t* d = c.Out();
            if (length == 4) {
                if (jvcLimitLength_ < 0 || !IsBcd(d[2]) || !IsBcd(d[3])) {
                    Fail(c, 0x05, jvcLimitLength_ < 0 ? 0x2C : 0x26, 0x00);
                    return true;
                }
                JvcArea a;
                a.start = jvcLimitStart_;
                a.length = jvcLimitLength_;
                a.p = d[0];
                a.ctlAdr = d[1];
                a.track = Bin(d[2]);
                a.index = Bin(d[3]);
                jvcLimitLength_ = -1;
                // What this pass wrote stays as it is.
                if (!jvcAreas_.empty() && a.start < jvcWritten_) {
                    Fail(c, 0x05, 0x21, 0x00);
                    return true;
                }
                // Areas follow one another; an area described again replaces the later ones.
                std::vector<JvcArea> kept = jvcAreas_;
                while (!kept.empty() && kept.back().start >= a.start) kept.pop_back();
                // Tracks are numbered on from the disc's last one; a track
                // begins with index 0 or 1, its data (index 1) in the program area.
                const int previous = kept.empty() ? WriteDisc().LastTrackNumber() : kept.back().track;
                const bool same = !kept.empty() && a.track == previous;
                if (a.track < 1 || (!same && (a.track != previous + 1 || a.index > 1)) || (a.index >= 1 && a.start < 0)) {
                    Fail(c, 0x05, 0x26, 0x00);
                    return true;
                }
                if (!kept.empty() && kept.back().start + kept.back().length > a.start)
                    kept.back().length = a.start - kept.back().start;
                if (kept.empty()) jvcWritten_ = a.start;
                jvcLost_ = false;
                jvcAreas_ = std::move(kept);
                jvcAreas_.push_back(a);
                return true;
            }
            if (length == 15 && ((d[1] & 0x0F) == 2 || (d[1] & 0x0F) == 3)) {
                if (!JvcTakeCode(b[6], d)) Fail(c, 0x05, 0x26, 0x00);
                return true;
            }
            if (length < 3 + 3 * 5 || (length - 3) % 5 != 0) {
                Fail(c, 0x05, 0x26, 0x00);
                return true;
            }
            jvcTable_.assign(d, d + length);
            return true;
        }
        case 0x2A: JvcWrite(c); return true;
        case 0xE1:
        case 0x35:
            if (jvcLost_) Fail(c, 0x03, 0x0C, 0x00);
            else if (!jvcAreas_.empty()) JvcCloseAreas(c);
            else if (c.op == 0xE1) Fail(c, 0x05, 0x2C, 0x00);
            jvcLost_ = false;
            return true;
        case 0xE3:
            if (!jvcAreas_.empty() && !JvcCloseAreas(c)) return true;
            JvcTocFromTable(c, (b[5] & 0x80) != 0);
            return true;
        case 0xE6:
            c.reply.assign(4, 0);
            return true;
        case 0xE4:
        case 0xE7:
        case 0xEC:
            return true;
        case 0x25:
            if (!(b[9] & 0x80)) return false;
            c.reply.assign(8, 0);
            Put32(c.reply.data(), static_cast<std::uint32_t>(disc_.complete ? 0 : disc_.capacity));
            Put32(c.reply.data() + 4, 2048);
            return true;
        case 0x43: JvcReadToc(c); return true;
        case 0xD8:
            ReadCdDa(c, CdDaQ::Split);
            return true;
        // MMC commands this drive does not have.
        case 0x46: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x5A: case 0x5B: case 0x5C:
        case 0x5D: case 0xAA: case 0xBB: case 0xBE:
            Fail(c, 0x05, 0x20, 0x00);
            return true;
        default:
            return false;
    }
}

// The TEAC MMC drive: page 0x31 is its own, everything else is MMC.
bool Recorder::JvcOnMmc(Command& c) {
    const std::uint8_t* b = c.cdb;
    if (c.op == 0xD8) {
        ReadCdDa(c, CdDaQ::Split);
        return true;
    }
    if (c.op == 0x43) {
        JvcReadToc(c);
        return true;
    }
    if (c.op == 0x1A && (b[2] & 0x3F) == 0x31) {
        c.alloc = b[4];
        c.reply.assign(12, 0);
        c.reply[1] = hasDisc_ ? (disc_.kind == MediumKind::CdRw ? 0x20 : 0x10) : 0x70;
        c.reply[3] = 8;
        c.reply[4] = density_;
        Put24(c.reply.data() + 9, readBlockLength_);
        const std::vector<std::uint8_t> page = SpeedPage(jvcSpeed_);
        c.reply.insert(c.reply.end(), page.begin(), page.end());
        c.reply[0] = static_cast<std::uint8_t>(c.reply.size() - 1);
        return true;
    }
    if (c.op != 0x15 || !(b[1] & 0x10) || !c.Out() || b[4] < 4 || b[4] > c.OutLength()) return false;
    // Take page 0x31 out of the list; the rest goes to the MMC pages.
    const std::uint8_t* p = c.Out();
    const std::uint32_t length = b[4];
    std::uint32_t pos = 4 + p[3];
    std::vector<std::uint8_t> rest(p, p + std::min(pos, length));
    bool found = false;
    while (pos + 2 <= length) {
        const std::uint32_t pageLength = p[pos + 1] + 2u;
        if (pos + pageLength > length) break;
        if ((p[pos] & 0x3F) == 0x31) {
            if (p[pos + 2] > 3 && p[pos + 2] != 0xFF) {
                Fail(c, 0x05, 0x26, 0x00);
                return true;
            }
            jvcSpeed_ = p[pos + 2];
            found = true;
        } else {
            rest.insert(rest.end(), p + pos, p + pos + pageLength);
        }
        pos += pageLength;
    }
    if (!found) return false;
    const std::int32_t speeds[] = {1, 2, 4, 6};
    writeSpeedX_ = jvcSpeed_ <= 3 ? speeds[jvcSpeed_] : 6;
    if (rest.size() <= 4 + static_cast<std::size_t>(p[3])) {
        // Only the header and the block descriptor beside the speed.
        if (p[3] == 8) {
            density_ = p[4];
            readBlockLength_ = Be24(p + 9);
        }
        return true;
    }
    std::uint8_t* data = c.r.data;
    const std::uint32_t dataLength = c.r.dataLength;
    c.r.data = rest.data();
    c.r.dataLength = static_cast<std::uint32_t>(rest.size());
    c.bytes[4] = static_cast<std::uint8_t>(rest.size());
    ModeSelect(c, false);
    c.r.data = data;
    c.r.dataLength = dataLength;
    return true;
}

void Recorder::JvcModeSense(Command& c) {
    const std::uint8_t* b = c.cdb;
    const int page = b[2] & 0x3F;
    c.alloc = b[4];
    const bool teac = (config_.quirks & kQuirkTeacPages) != 0;
    std::vector<std::uint8_t> out(12, 0);
    out[1] = hasDisc_ ? (disc_.kind == MediumKind::CdRw ? 0x20 : 0x10) : 0x70;
    out[3] = 8;
    out[4] = density_;
    Put24(out.data() + 9, readBlockLength_);
    auto add = [&](std::vector<std::uint8_t> p) { out.insert(out.end(), p.begin(), p.end()); };
    const std::vector<std::uint8_t> p21 = {0x21, 0x01, static_cast<std::uint8_t>(TestMode() ? 3 : 0)};
    const std::vector<std::uint8_t> p22 = {0x22, 0x07, 0, 0, jvcDao_, 0, 0, 0, 0};
    if (page == 0x3F) {
        add({0x01, 0x0A, page01_[2], page01_[3], 0, 0, 0, 0, 0, 0, 0, 0});
        add({0x02, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        add({0x0D, 0x06, 0, 0x02, 0, 0x3C, 0, 0x4B});
        add({0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0});
        std::vector<std::uint8_t> vendor(teac ? 27 : 16, 0);
        vendor[0] = 0x20;
        vendor[1] = static_cast<std::uint8_t>(vendor.size() - 2);
        add(vendor);
        add(p21);
        add(p22);
        add(SpeedPage(jvcSpeed_));
    } else if (page == 0x00) {
        // No page: the header and the block descriptor.
    } else if (page == 0x21) {
        add(p21);
    } else if (page == 0x22) {
        add(p22);
    } else if (page == 0x31) {
        add(SpeedPage(jvcSpeed_));
    } else {
        return Fail(c, 0x05, 0x24, 0x00);
    }
    out[0] = static_cast<std::uint8_t>(out.size() - 1);
    c.reply = out;
}

void Recorder::JvcModeSelect(Command& c) {
    const std::uint8_t* b = c.cdb;
    const std::uint32_t length = b[4];
    if (length == 0) return;
    if (length > c.OutLength() || !c.Out() || length < 4) return Fail(c, 0x05, 0x1A, 0x00);
    const std::uint8_t* p = c.Out();
    const std::uint32_t desc = p[3];
    if ((desc != 0 && desc != 8) || 4 + desc > length) return Fail(c, 0x05, 0x26, 0x00);
    if (!(b[1] & 0x10) && 4 + desc < length) return Fail(c, 0x05, 0x24, 0x00);
    std::uint32_t blockLength = readBlockLength_;
    if (desc == 8) {
        blockLength = Be24(p + 9);
        if (!SelectableBlockLength(blockLength)) return Fail(c, 0x05, 0x26, 0x00);
    }
    int test = TestMode() ? 1 : 0;
    std::uint8_t dao = jvcDao_, speed = jvcSpeed_;
    for (std::uint32_t pos = 4 + desc; pos < length;) {
        if (pos + 2 > length || pos + 2 + p[pos + 1] > length) return Fail(c, 0x05, 0x1A, 0x00);
        const std::uint8_t* pg = p + pos;
        switch (pg[0] & 0x3F) {
            case 0x21: test = (pg[2] & 0x03) ? 1 : 0; break;
            case 0x22: dao = pg[4]; break;
            case 0x31:
                if (pg[2] > 2 && pg[2] != 0xFF) return Fail(c, 0x05, 0x26, 0x00);
                speed = pg[2];
                break;
            case 0x01: case 0x02: case 0x0D: case 0x0E: case 0x20: break;
            default: return Fail(c, 0x05, 0x26, 0x00);
        }
        pos += 2u + pg[1];
    }
    if (desc == 8) {
        density_ = p[4];
        readBlockLength_ = blockLength;
    }
    jvcDao_ = dao;
    jvcSpeed_ = speed;
    const bool wasTest = TestMode();
    page05_[2] = static_cast<std::uint8_t>((page05_[2] & ~0x10) | (test ? 0x10 : 0));
    if (wasTest && !test) scratchActive_ = false;
}

// Silence (or empty Mode 1 blocks in data areas) from where the writes stand
// up to until, within the described areas.
bool Recorder::JvcFill(Command& c, std::int32_t until) {
    std::vector<std::uint8_t> raw(kRawSector), zero(2048, 0);
    for (std::int32_t a = jvcWritten_; a < until; ++a) {
        const JvcArea* area = JvcAreaAt(a);
        if (!area) continue;
        if (area->ctlAdr & 0x40) EncodeMode1(a, zero.data(), raw.data());
        else std::fill(raw.begin(), raw.end(), 0);
        if (!StoreSector(a, raw.data(), c)) return false;
    }
    jvcWritten_ = std::max(jvcWritten_, until);
    return true;
}

void Recorder::JvcWrite(Command& c) {
    const std::uint8_t* b = c.cdb;
    const std::int32_t lba = static_cast<std::int32_t>(Be32(b + 2));
    const std::uint32_t count = Be16(b + 7);
    Disc& d = WriteDisc();
    if (d.kind == MediumKind::CdRom) return Fail(c, 0x07, 0x27, 0x00);
    if (d.complete) return FailAt(c, 0x05, 0x21, 0x02, lba);
    if (count == 0) return;
    const std::uint32_t size = c.OutLength() / count;
    if (!c.Out() || size * count != c.OutLength() || (size != 2048 && size != 2336 && size != kRawSector))
        return Fail(c, 0x05, 0x1A, 0x00);
    // Forward only, and every block in a described area.
    if (lba < jvcWritten_) return FailAt(c, 0x05, 0x21, 0x02, lba);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!JvcAreaAt(lba + static_cast<std::int32_t>(i)))
            return FailAt(c, 0x05, 0x21, 0x00, lba + static_cast<std::int32_t>(i));
    if (!BufferHasRoom(c, count)) return;
    if (!JvcFill(c, lba)) return;
    playing_ = false;
    // The blocks before an injected write error are written, then the
    // command fails at it.
    const std::int64_t faultAt = FirstWriteError(lba, count);
    const std::uint32_t good = faultAt < 0 ? count : static_cast<std::uint32_t>(faultAt - lba);
    const std::uint8_t* in = c.Out();
    batch_.resize(static_cast<std::size_t>(good) * kRawSector);
    for (std::uint32_t i = 0; i < good; ++i, in += size) {
        std::uint8_t* raw = batch_.data() + static_cast<std::size_t>(i) * kRawSector;
        const std::int32_t a = lba + static_cast<std::int32_t>(i);
        if (size == 2048) EncodeMode1(a, in, raw);
        else if (size == 2336) EncodeMode2(a, in, raw);
        else std::copy(in, in + kRawSector, raw);
    }
    std::uint32_t stored = 0;
    const bool ok = good == 0 || StoreSectors(lba, batch_.data(), good, stored, c);
    jvcWritten_ = lba + static_cast<std::int32_t>(stored);
    if (stored > 0 && !TestMode()) dirty_ = true;
    if (ok && faultAt >= 0) FailAt(c, 0x03, 0x0C, 0x00, static_cast<std::int32_t>(faultAt));
    if (c.failed) {
        // The areas cannot be completed any more: the pass is lost.
        jvcAreas_.clear();
        jvcTable_.clear();
        jvcLost_ = true;
        return;
    }
    ChargeBuffer(count);
    // Disc-at-once: the last write of the last area (byte 9 without 0x80)
    // ends the pass; the drive writes the TOC from the table it was given.
    const JvcArea& last = jvcAreas_.back();
    if (!(b[9] & 0x80) && !jvcTable_.empty() && jvcWritten_ == last.start + last.length) JvcCloseAreas(c);
}

// E1: the areas are filled up and become the tracks of the open session.
// SET SUBCODE of 15 bytes: the catalogue number (control/ADR 2 in byte 1,
// the 13 digits as numbers from byte 2) or, for the track in CDB byte 6,
// its ISRC (control/ADR 3, the 12 characters from byte 2). Kept for the
// tracks the next areas make.
bool Recorder::JvcTakeCode(std::uint8_t track, const std::uint8_t* d) {
    if ((d[1] & 0x0F) == 2) {
        std::string mcn;
        for (int i = 0; i < 13; ++i) mcn += d[2 + i] <= 9 ? static_cast<char>('0' + d[2 + i]) : '?';
        if (!ValidMcn(mcn)) return false;
        jvcCodes_.mcn = mcn;
        return true;
    }
    const std::string isrc(d + 2, d + 14);
    if (track < 1 || track > 99 || !ValidIsrc(isrc)) return false;
    jvcCodes_.isrc[track] = isrc;
    return true;
}

bool Recorder::JvcCloseAreas(Command& c) {
    const JvcArea& lastArea = jvcAreas_.back();
    if (!JvcFill(c, lastArea.start + lastArea.length)) return false;
    Disc& written = WriteDisc();
    Disc d = written;
    if (d.sessions.empty() || d.sessions.back().closed) {
        Session s;
        s.number = static_cast<int>(d.sessions.size()) + 1;
        s.start = jvcAreas_.front().start;
        d.sessions.push_back(s);
    }
    std::vector<bool> indexOne;   // per new track: its index 1 was seen
    const std::size_t before = d.tracks.size();
    for (const JvcArea& a : jvcAreas_) {
        if (a.track == 0 || a.track > 99) continue;
        const bool same = d.tracks.size() > before && d.tracks.back().number == a.track;
        if (!same) {
            if (d.FindTrack(a.track)) continue;   // written before: the areas do not change it
            Track t;
            t.number = a.track;
            t.session = d.sessions.back().number;
            t.mode = (a.ctlAdr & 0x40) ? TrackMode::Mode1 : TrackMode::Audio;
            t.control = static_cast<std::uint8_t>(a.ctlAdr >> 4);
            t.pregapStart = t.start = a.start;
            t.tao = false;
            if (auto code = jvcCodes_.isrc.find(t.number); code != jvcCodes_.isrc.end()) t.isrc = code->second;
            d.tracks.push_back(t);
            indexOne.push_back(false);
        }
        Track& t = d.tracks.back();
        if (a.index >= 1 && !indexOne.back()) {
            t.start = a.start;
            indexOne.back() = true;
        }
        t.dataEnd = t.end = a.start + a.length;
    }
    jvcAreas_.clear();
    if (!jvcCodes_.mcn.empty()) d.mcn = jvcCodes_.mcn;
    // Areas that make no track a disc can hold (a track without its data in
    // the program area) are refused, and the pass with them.
    std::string why;
    if (!d.Validate(why)) {
        jvcTable_.clear();
        Fail(c, 0x05, 0x26, 0x00);
        return false;
    }
    written = d;
    if (!TestMode()) {
        dirty_ = true;
        SaveState();
    }
    // Disc-at-once: the table came first, so the drive writes the TOC now;
    // page 0x22 byte 4 = 4 (session at once) keeps the disc open.
    if (!jvcTable_.empty()) return JvcTocFromTable(c, (jvcDao_ & 0x0F) != 4);
    return true;
}

// The TOC from the host's table: the open session is closed with its tracks
// where the table puts them and its lead-out at A2.
bool Recorder::JvcTocFromTable(Command& c, bool closeDisc) {
    Disc& d = WriteDisc();
    if (jvcTable_.empty() || d.sessions.empty() || d.sessions.back().closed) {
        jvcTable_.clear();
        if (TestMode()) {
            scratchActive_ = false;
            return true;
        }
        Fail(c, 0x05, 0x2C, 0x00);
        return false;
    }
    Session& s = d.sessions.back();
    int first = 0, last = 0;
    d.SessionTracks(s.number, first, last);
    int tableFirst = -1, tableLast = -1, lastEntry = 0;
    std::int32_t leadOut = -1;
    std::vector<std::pair<int, std::int32_t>> starts;
    for (std::size_t at = 3; at + 5 <= jvcTable_.size(); at += 5) {
        const std::uint8_t* e = jvcTable_.data() + at;
        if (!IsBcd(e[2]) || !IsBcd(e[3]) || !IsBcd(e[4])) break;
        const std::int32_t time = MsfToLba(Bin(e[2]), Bin(e[3]), Bin(e[4]));
        if (e[1] == 0xA0) tableFirst = Bin(e[2]);
        else if (e[1] == 0xA1) tableLast = Bin(e[2]);
        else if (e[1] == 0xA2) leadOut = time;
        else if (IsBcd(e[1]) && e[1] != 0) {
            lastEntry = Bin(e[1]);
            starts.emplace_back(lastEntry, time);
        }
    }
    jvcTable_.clear();
    // The table must describe the session as written: its first and last
    // track, every track's start, and a lead-out behind the last track's data.
    // A table may begin behind tracks the session held before this writer
    // came (an interrupted write's, or those of an earlier pass left open):
    // the drive keeps them in the TOC before the table's.
    bool ok = first != 0 && tableFirst >= first && tableFirst <= last && tableLast == last && lastEntry == last &&
              leadOut > 0;
    for (const auto& [number, start] : starts) {
        const Track* t = d.FindTrack(number);
        ok = ok && t && t->session == s.number && t->start == start;
    }
    const Track* lastTrack = d.FindTrack(last);
    ok = ok && lastTrack && leadOut > lastTrack->start && leadOut <= lastTrack->end;
    if (!ok) {
        Fail(c, 0x05, 0x26, 0x00);
        return false;
    }
    for (Track& t : d.tracks)
        if (t.number == last) t.end = t.dataEnd = leadOut;
    s.closed = true;
    s.leadOut = leadOut;
    if (closeDisc || d.NextSessionStart() + 450 >= d.capacity) d.complete = true;
    jvcCodes_ = CueCodes();   // the session's codes are on the disc
    if (TestMode()) {
        scratchActive_ = false;
        return true;
    }
    dirty_ = true;
    SaveState();
    if (config_.closeMs > 0) {
        busyStarted_ = CurrentClock().NowMs();
        busyUntil_ = busyStarted_ + config_.closeMs;
        busyAscq_ = 0x07;   // operation in progress
    }
    return true;
}

void Recorder::JvcReadToc(Command& c) {
    // A session not yet fixated has no lead-in: the drive lists its tracks
    // from the PMA (those closed with E1, and an incomplete track, the
    // blocks an interrupted write left) as though the session ended behind
    // its last track, the end standing as the session's lead-out, and the
    // session's B0 names where the next track's pregap goes, directly
    // behind it (a closed session's B0 lies a lead-out and a lead-in
    // further), so that a writer numbers its tracks after them and
    // continues there. A session without a track is not listed.
    const bool open = !(config_.quirks & kQuirkTeacOnMmc) && !disc_.sessions.empty() && !disc_.sessions.back().closed;
    Disc kept;
    std::int32_t nextPregap = -1;
    int shown = 0;   // the open session, when it holds a track
    if (open) {
        kept = disc_;
        Session& s = disc_.sessions.back();
        if (disc_.tracks.empty() || disc_.tracks.back().session != s.number) {
            disc_.sessions.pop_back();
        } else {
            const std::int32_t nwa = kept.NextWritable();
            nextPregap = nwa < 0 ? -1 : nwa - 150;
            shown = s.number;
            s.closed = true;
            s.leadOut = disc_.tracks.back().end;
        }
    }
    ReadToc(c);
    if (open) disc_ = kept;
    const bool full = (c.cdb[2] & 0x0F) == 2 || ((c.cdb[2] & 0x0F) == 0 && (c.cdb[9] & 0xC0) == 0x80);
    if (c.failed || !full) return;
    if (shown) {
        // The open session's B0: the next pregap in it, or none when the
        // disc takes no more.
        for (std::size_t at = 4; at + 11 <= c.reply.size(); at += 11) {
            std::uint8_t* d = c.reply.data() + at;
            if (d[0] != shown || d[3] != 0xB0) continue;
            if (nextPregap < 0) {
                c.reply.erase(c.reply.begin() + static_cast<std::ptrdiff_t>(at),
                              c.reply.begin() + static_cast<std::ptrdiff_t>(at + 11));
                Put16(c.reply.data(), static_cast<std::uint32_t>(c.reply.size() - 2));
            } else {
                LbaToMsf(nextPregap, d[4], d[5], d[6]);
            }
            break;
        }
    }
    if (c.cdb[9] & 0x80) FullTocToBcd(c.reply);
}

}  // namespace vrec
