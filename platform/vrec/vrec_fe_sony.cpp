// The Sony recorder command set (CDU-92x/94x SCSI recorders). A SCSI-2
// drive: MODE SENSE/SELECT(6) only, no MMC write or disc commands. Settings
// live in vendor mode pages, writes carry a byte count and no address, and
// tracks are opened, closed and the disc fixated with vendor commands:
//
//   E1 WRITE              bytes 1-3: byte count (whole blocks of the block
//                         descriptor's length) behind the last block written
//   F5 OPEN TRACK         byte 5: the track's number (the next one on the disc)
//   F0 CLOSE TRACK        byte 5: the open track's number
//   F1 FIXATE             byte 8 bit 0: the disc stays open for another session
//   D8 READ AUDIO         bytes 2-5 LBA, 6-9 block count; 2352-byte blocks
//   01 REZERO UNIT        the head goes to the start; in test-write mode the
//                         simulation ends (nothing of it is kept)
//
// Mode pages beyond the SCSI-2 ones (offsets from the page code byte):
//   0x20 write mode       3 bit 1: test write; the other bytes are kept
//   0x21                  kept as the host sets it
//   0x22 disc (read only) 2 style, 3 type, 4 first track, 5 last track,
//                         6 sessions, 12-15 last lead-out start 00 M S F,
//                         16 bits 7-6 disc status (0 blank, 1 appendable,
//                         2 complete), 24-27 ATIP lead-in start 00 M S F
//   0x23 track            2 track to open, 3 next track number (read only),
//                         4 data type (0x00 audio,
//                         0x10 Mode 1, 0x11 Mode 2 form 1, 0x12 Mode 2
//                         form 2), 5 data form, 12-15 next writable address
//                         (FFFFFFFF on a closed disc)
//   0x31 speed            2: 0 single, 1 double, 3 quad, 0xFF fastest
// MODE SENSE of all pages returns, behind the header and the block
// descriptor, the pages 0x01, 0x02, 0x0D, 0x0E, 0x21, 0x20, 0x22, 0x23 and
// 0x31: 152 bytes.
//
// OPEN TRACK with track number 0 opens the track page 0x23 names; CLOSE
// TRACK with 0 closes the open track. Drives with the quirk
// session_track_numbers count the tracks of the session being written
// (its first track is 1) in OPEN and CLOSE TRACK.
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

#include <algorithm>

namespace vrec {

namespace {

struct SonyPageDef {
    std::uint8_t code;
    std::uint8_t length;   // bytes after the length byte
};
const SonyPageDef kSonyPages[] = {
    {0x01, 0x0A}, {0x02, 0x0E}, {0x0D, 0x06}, {0x0E, 0x0E}, {0x21, 0x06},
    {0x20, 0x06}, {0x22, 0x1E}, {0x23, 0x22}, {0x31, 0x02},
};
const SonyPageDef* FindSonyPage(int code) {
    for (const SonyPageDef& d : kSonyPages)
        if (d.code == code) return &d;
    return nullptr;
}

constexpr std::uint8_t kTestWriteBit = 0x02;

// The MMC cue-sheet data form of a Sony one (0xFF: none).
std::uint8_t SonyCueForm(std::uint8_t form) {
    switch (form & 0x3F) {
        case 0x00: return 0x01;   // audio lead-in or lead-out: the drive's
        case 0x10: return 0x14;   // data lead-in or lead-out: the drive's
        case 0x01: return 0x00;   // audio from the host
        case 0x11: return 0x10;   // Mode 1 user data
        case 0x19:                // Mode 2
        case 0x23: return 0x30;   // CD-ROM XA: 2336 bytes, sub-headers included
        default: return 0xFF;
    }
}
// Page 0x31: speed byte -> x-factor.
int SonySpeedFactor(std::uint8_t b, int max) {
    switch (b) {
        case 0: return 1;
        case 1: return 2;
        case 3: return 4;
        case 0xFF: return max;
        default: return 0;
    }
}

// Data type of page 0x23 -> block type of the write engine and its block length.
bool SonyBlockType(std::uint8_t type, int& blockType, std::uint32_t& length) {
    switch (type) {
        case 0x00: blockType = 0; length = 2352; return true;
        case 0x10: blockType = 8; length = 2048; return true;
        case 0x11: blockType = 10; length = 2048; return true;
        case 0x12: blockType = 12; length = 2324; return true;
        default: return false;
    }
}

}  // namespace

// The vendor commands need a disc that is ready, as READ and WRITE do.
bool Recorder::SonyMediumReady(Command& c) {
    if (!hasDisc_) {
        Fail(c, 0x02, 0x3A, 0x00);
        return false;
    }
    if (readyAt_ > CurrentClock().NowMs()) {
        Fail(c, 0x02, 0x04, 0x01);   // becoming ready
        return false;
    }
    return true;
}

bool Recorder::SonyDispatch(Command& c) {
    switch (c.op) {
        case 0x01:   // REZERO UNIT: a simulated write ends with it
            if (SonyTestWrite()) scratchActive_ = sonyTrackOpen_ = false;
            return true;
        case 0x1A: SonyModeSense(c); return true;
        case 0x15: SonyModeSelect(c); return true;
        case 0xE1: SonyWrite(c); return true;
        case 0xF5: SonyOpenTrack(c); return true;
        case 0xF0: SonyCloseTrack(c); return true;
        case 0xF1: SonyFixate(c); return true;
        case 0xD8: SonyReadAudio(c); return true;
        case 0xE0: SonyWriteStart(c); return true;
        case 0xF8: SonyWriteParameters(c); return true;
        // MMC commands this drive does not have.
        case 0x2A: case 0xAA: case 0x35: case 0x46: case 0x51: case 0x52: case 0x54: case 0x55:
        case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0xA1: case 0xB9: case 0xBB: case 0xBE:
            Fail(c, 0x05, 0x20, 0x00);
            return true;
        default:
            return false;
    }
}

// The current bytes of a vendor or SCSI-2 page, live fields filled in.
std::vector<std::uint8_t> Recorder::SonyPage(int code) {
    const SonyPageDef* def = FindSonyPage(code);
    std::vector<std::uint8_t> p(static_cast<std::size_t>(def->length) + 2, 0);
    p[0] = def->code;
    p[1] = def->length;
    auto kept = sonyPages_.find(code);
    if (kept != sonyPages_.end()) std::copy(kept->second.begin(), kept->second.end(), p.begin());
    const Disc& d = scratchActive_ ? scratch_ : disc_;
    std::uint8_t m, s, f;
    switch (code) {
        case 0x01: p[2] = page01_[2]; p[3] = page01_[3]; break;
        case 0x0D: p[3] = 0x02; p[5] = 0x3C; p[7] = 0x4B; break;   // 2 s inactivity, 60 s/min, 75 frames/s
        case 0x0E: p[2] = 0x04; p[8] = 0x01; p[9] = 0xFF; p[10] = 0x02; p[11] = 0xFF; break;
        case 0x22: {
            const bool blank = d.tracks.empty();
            p[2] = d.complete ? 2 : blank ? 0 : 1;   // style: blank, appendable, complete
            p[3] = d.sessions.empty() ? 0 : d.sessions.front().format;
            p[4] = static_cast<std::uint8_t>(blank ? 0 : d.tracks.front().number);
            p[5] = static_cast<std::uint8_t>(d.LastTrackNumber());
            p[6] = static_cast<std::uint8_t>(d.sessions.size());
            if (!d.complete) {   // a closed disc has no room left
                LbaToMsf(d.capacity, m, s, f);
                p[12] = 0, p[13] = m, p[14] = s, p[15] = f;
            }
            // Disc status in bits 7-6: blank, appendable, complete.
            p[16] = static_cast<std::uint8_t>(static_cast<int>(d.Status()) << 6);
            LbaToMsf(d.atipLeadIn, m, s, f);   // the ATIP's lead-in start
            p[24] = 0, p[25] = m, p[26] = s, p[27] = f;
            break;
        }
        case 0x23: {
            if (p[2] == 0) p[2] = static_cast<std::uint8_t>(d.LastTrackNumber() + 1);
            p[3] = static_cast<std::uint8_t>(d.LastTrackNumber() + 1);
            const std::int32_t nwa = SonyNextAddress();
            Put32(p.data() + 12, static_cast<std::uint32_t>(nwa));   // -1: none
            break;
        }
        case 0x31: p[2] = sonySpeed_; break;
        default: break;
    }
    return p;
}

// Where the next write goes: behind the open track's data, else the disc's
// next writable address; -1 on a closed disc.
std::int32_t Recorder::SonyNextAddress() {
    const Disc& d = scratchActive_ ? scratch_ : disc_;
    if (!d.tracks.empty() && d.tracks.back().open) return d.tracks.back().dataEnd;
    return d.NextWritable();
}

// What the track numbers of OPEN and CLOSE TRACK count from: 0, or with
// session_track_numbers the tracks before the session being written.
int Recorder::SonyTrackBase(const Disc& d) const {
    if (!(config_.quirks & kQuirkSessionTrackNumbers)) return 0;
    const int sessions = static_cast<int>(d.sessions.size());
    const int writing = sessions == 0 || d.sessions.back().closed ? sessions + 1 : sessions;
    int before = 0;
    for (const Track& t : d.tracks)
        if (t.session < writing) before = t.number;
    return before;
}

void Recorder::SonyModeSense(Command& c) {
    const std::uint8_t* b = c.cdb;
    const bool dbd = (b[1] & 0x08) != 0;
    const int pc = b[2] >> 6;
    const int page = b[2] & 0x3F;
    c.alloc = b[4];
    if (pc == 3) return Fail(c, 0x05, 0x39, 0x00);
    std::vector<int> codes;
    if (page == 0x3F) {
        for (const SonyPageDef& d : kSonyPages) codes.push_back(d.code);
    } else if (FindSonyPage(page)) {
        codes.push_back(page);
    } else {
        return Fail(c, 0x05, 0x24, 0x00);
    }
    std::vector<std::uint8_t> out(4, 0);
    out[1] = hasDisc_ ? (disc_.kind == MediumKind::CdRw ? 0x20 : 0x10) : 0x70;
    if (!dbd) {
        out[3] = 8;
        std::uint8_t desc[8] = {};
        desc[0] = density_;
        Put24(desc + 5, readBlockLength_);
        out.insert(out.end(), desc, desc + 8);
    }
    for (int code : codes) {
        std::vector<std::uint8_t> p = SonyPage(code);
        if (pc == 1) {   // changeable: the fields MODE SELECT takes
            std::vector<std::uint8_t> mask(p.size(), 0);
            mask[0] = p[0];
            mask[1] = p[1];
                        if (code == 0x23) mask[2] = mask[4] = mask[5] = 0xFF;
            if (code == 0x20 || code == 0x21) std::fill(mask.begin() + 2, mask.end(), 0xFF);
            if (code == 0x31) mask[2] = 0xFF;
            if (code == 0x01) mask[2] = mask[3] = 0xFF;
            p = mask;
        }
        out.insert(out.end(), p.begin(), p.end());
    }
    out[0] = static_cast<std::uint8_t>(std::min<std::size_t>(out.size() - 1, 255));
    c.reply = out;
}

void Recorder::SonyModeSelect(Command& c) {
    const std::uint8_t* b = c.cdb;
    const std::uint32_t listLength = b[4];
    if (listLength == 0) return;
    if (listLength > c.OutLength() || !c.Out()) return Fail(c, 0x05, 0x1A, 0x00);
    if (b[1] & 0x01) return Fail(c, 0x05, 0x24, 0x00);
    const std::uint8_t* p = c.Out();
    if (listLength < 4) return Fail(c, 0x05, 0x1A, 0x00);
    const std::uint32_t descLength = p[3];
    if ((descLength != 0 && descLength != 8) || 4 + descLength > listLength) return Fail(c, 0x05, 0x26, 0x00);
    // Pages need the page format bit; a header and a block descriptor alone
    // (the SCSI-1 form) do not.
    if (!(b[1] & 0x10) && 4 + descLength < listLength) return Fail(c, 0x05, 0x24, 0x00);
    std::uint32_t blockLength = readBlockLength_;
    std::uint8_t density = density_;
    if (descLength == 8) {
        density = p[4];
        blockLength = Be24(p + 9);
        if (!SelectableBlockLength(blockLength)) return Fail(c, 0x05, 0x26, 0x00);
    }
    // Every page is checked before any takes effect.
    std::map<int, std::vector<std::uint8_t>> pages = sonyPages_;
    std::uint8_t speed = sonySpeed_;
    std::vector<std::uint8_t> new01 = page01_;
    for (std::uint32_t pos = 4 + descLength; pos < listLength;) {
        if (pos + 2 > listLength) return Fail(c, 0x05, 0x1A, 0x00);
        const int code = p[pos] & 0x3F;
        const std::uint32_t length = p[pos + 1];
        const SonyPageDef* def = FindSonyPage(code);
        if (!def || length != def->length || pos + 2 + length > listLength) return Fail(c, 0x05, 0x26, 0x00);
        const std::uint8_t* pg = p + pos;
        switch (code) {
            case 0x01: new01[2] = pg[2]; new01[3] = pg[3]; break;
            case 0x20:
            case 0x21:
                pages[code].assign(pg, pg + 2 + length);
                pages[code][0] = static_cast<std::uint8_t>(code);
                break;
            case 0x23: {
                int blockType = 0;
                std::uint32_t expected = 0;
                if (!SonyBlockType(pg[4], blockType, expected)) return Fail(c, 0x05, 0x26, 0x00);
                std::vector<std::uint8_t> v(2 + length, 0);
                v[0] = 0x23;
                v[1] = static_cast<std::uint8_t>(length);
                v[2] = pg[2];
                v[4] = pg[4];
                v[5] = pg[5];
                pages[0x23] = v;
                break;
            }
            case 0x31:
                if (SonySpeedFactor(pg[2], config_.writeSpeed) == 0) return Fail(c, 0x05, 0x26, 0x00);
                speed = pg[2];
                break;
            default:
                break;   // the rest of the pages keep their values
        }
        pos += 2 + length;
    }
    const bool wasTest = SonyTestWrite();
    sonyPages_ = pages;
    sonySpeed_ = speed;
    page01_ = new01;
    readBlockLength_ = blockLength;
    density_ = density;
    writeSpeedX_ = std::min(SonySpeedFactor(speed, config_.writeSpeed), config_.writeSpeed);
    if (wasTest && !SonyTestWrite()) scratchActive_ = false;
}

bool Recorder::SonyTestWrite() const {
    auto p = sonyPages_.find(0x20);
    return p != sonyPages_.end() && (p->second[3] & kTestWriteBit) != 0;
}

// The write engine's parameters from the Sony pages: the test-write flag,
// the track's data form, the next-session flag and the session format.
std::uint8_t Recorder::SonyDataType() const {
    auto t = sonyPages_.find(0x23);
    return t != sonyPages_.end() ? t->second[4] : 0x10;
}

// The write engine's parameters from the Sony pages: the test-write flag,
// the track's data form, the next-session flag and the session format.
bool Recorder::SonyEngineSetup(Command& c, bool nextSession) {
    const std::uint8_t type = SonyDataType();
    int blockType = 0;
    std::uint32_t length = 0;
    if (!SonyBlockType(type, blockType, length)) {
        Fail(c, 0x05, 0x64, 0x00);
        return false;
    }
    page05_[2] = static_cast<std::uint8_t>(0x01 | (SonyTestWrite() ? 0x10 : 0));
    page05_[3] = static_cast<std::uint8_t>((nextSession ? 0xC0 : 0x00) | (type == 0x00 ? 0x00 : 0x04));
    page05_[4] = static_cast<std::uint8_t>(blockType);
    page05_[8] = type >= 0x11 ? 0x20 : 0x00;
    return true;
}

void Recorder::SonyWrite(Command& c) {
    if (!SonyMediumReady(c)) return;
    const std::uint32_t bytes = Be24(c.cdb + 1);
    if (saoArmed_) {
        // One pass from the cue sheet: the bytes cover whole blocks of the
        // forms the sheet gives from where the pass stands.
        const std::int32_t at = SaoHostPosition();
        std::uint32_t blocks = 0, covered = 0;
        for (std::int32_t a = at; covered < bytes && a < saoLeadOut_; ++a, ++blocks) {
            const CueEntry* seg = SaoSegmentAt(a);
            const int size = seg ? CueFormSize(seg->form) : 0;
            if (size <= 0) break;
            covered += static_cast<std::uint32_t>(size);
        }
        if (covered != bytes) return Fail(c, 0x05, 0x64, 0x00);
        return Write(c, at, blocks);
    }
    if (!sonyTrackOpen_) return Fail(c, 0x05, 0x2C, 0x00);   // no track opened
    if (!SonyEngineSetup(c, true)) return;
    int blockType = 0;
    std::uint32_t length = 0;
    SonyBlockType(SonyDataType(), blockType, length);
    // The block descriptor must give the length of the track's blocks.
    if (readBlockLength_ != length || bytes % length != 0) return Fail(c, 0x05, 0x64, 0x00);
    if (bytes == 0) return;
    const std::int32_t at = SonyNextAddress();
    if (at < 0) return Fail(c, 0x05, 0x21, 0x02);
    Write(c, at, bytes / length);
}

void Recorder::SonyOpenTrack(Command& c) {
    if (!SonyMediumReady(c)) return;
    if (!SonyEngineSetup(c, true)) return;
    Disc& d = WriteDisc();
    int number = c.cdb[5];
    if (number == 0) {
        auto t = sonyPages_.find(0x23);
        number = t != sonyPages_.end() && t->second[2] ? t->second[2] : d.LastTrackNumber() + 1;
    } else {
        number += SonyTrackBase(d);
    }
    if (SonyTestWrite() && (number != d.LastTrackNumber() + 1 || (!d.tracks.empty() && d.tracks.back().open)))
        scratch_ = disc_;   // a new simulation: earlier simulated tracks are gone
    if (d.complete) return Fail(c, 0x05, 0x21, 0x02);
    if (!d.tracks.empty() && d.tracks.back().open) return Fail(c, 0x05, 0x2C, 0x00);
    if (number != d.LastTrackNumber() + 1) return Fail(c, 0x05, 0x24, 0x00);
    sonyTrackOpen_ = true;
}

void Recorder::SonyCloseTrack(Command& c) {
    if (!SonyMediumReady(c)) return;
    Disc& d = WriteDisc();
    const bool open = !d.tracks.empty() && d.tracks.back().open;
    if (!sonyTrackOpen_ && !open) return Fail(c, 0x05, 0x2C, 0x00);
    if (open && c.cdb[5] != 0 && c.cdb[5] + SonyTrackBase(d) != d.tracks.back().number)
        return Fail(c, 0x05, 0x24, 0x00);
    std::string error;
    CloseOpenTrack(error);
    sonyTrackOpen_ = false;
    auto t = sonyPages_.find(0x23);
    if (t != sonyPages_.end()) t->second[2] = 0;   // the next track is named afresh
}

void Recorder::SonyFixate(Command& c) {
    if (!SonyMediumReady(c)) return;
    const bool nextSession = (c.cdb[8] & 0x01) != 0;
    if (!SonyEngineSetup(c, nextSession)) return;
    const Disc& d = WriteDisc();
    if (!d.sessions.empty()) page05_[8] = d.sessions.back().format;
    sonyTrackOpen_ = false;
    if (!CloseSession(c)) return;
    if (config_.closeMs > 0) {
        busyStarted_ = CurrentClock().NowMs();
        busyUntil_ = busyStarted_ + config_.closeMs;
        busyAscq_ = 0x07;   // operation in progress
    }
}

// Sony cue sheet: 8-byte entries as those of MMC (control/ADR, track, index,
// data form, SCMS, absolute M S F), numbers and times in BCD; the lead-in
// entry gives the disc type (0x00, 0x10 CD-I, 0x20 CD-ROM XA) in its
// seconds byte. Data forms (low six bits the main channel, see SonyCueForm):
// 0x01 audio the host sends, 0x11 Mode 1 (2048 bytes a block), 0x19 Mode 2
// and 0x23 CD-ROM XA (2336 bytes a block); 0x00 and 0x10 mark the lead-in and
// lead-out entries of audio and data. The sheet is checked as the MMC one;
// then the drive takes the blocks from the first pregap on and closes the
// disc after the last one.
void Recorder::SonyWriteStart(Command& c) {
    if (!SonyMediumReady(c)) return;
    const std::uint32_t length = Be24(c.cdb + 1);
    if (length > c.OutLength() || !c.Out() || length % 8 != 0) return Fail(c, 0x05, 0x1A, 0x00);
    auto bin = [](std::uint8_t b) { return static_cast<std::uint8_t>((b >> 4) * 10 + (b & 0x0F)); };
    auto bcd = [](std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; };
    std::vector<std::uint8_t> sheet(c.Out(), c.Out() + length);
    std::uint8_t format = 0x00;
    for (std::size_t off = 0; off < sheet.size(); off += 8) {
        std::uint8_t* e = sheet.data() + off;
        if (!bcd(e[2]) || !bcd(e[5]) || !bcd(e[6]) || !bcd(e[7]) || (e[1] != 0xAA && !bcd(e[1])))
            return Fail(c, 0x05, 0x26, 0x00);
        if (e[1] != 0xAA) e[1] = bin(e[1]);
        e[2] = bin(e[2]);
        e[5] = bin(e[5]), e[6] = bin(e[6]), e[7] = bin(e[7]);
        const std::uint8_t form = SonyCueForm(e[3]);
        if (form == 0xFF) return Fail(c, 0x05, 0x26, 0x00);
        e[3] = form;
        if (off == 0) {
            // The lead-in entry carries the disc type where its time would be.
            const std::uint8_t type = c.Out()[6];
            format = type == 0x10 || type == 0x20 ? type : 0x00;
            e[5] = e[6] = e[7] = 0;
        }
    }
    page05_[2] = static_cast<std::uint8_t>(0x02 | (SonyTestWrite() ? 0x10 : 0));
    page05_[3] = 0x00;   // the disc is closed after it
    page05_[8] = format;
    Disc& d = WriteDisc();
    if (d.complete || d.kind == MediumKind::CdRom || !d.tracks.empty()) return Fail(c, 0x05, 0x2C, 0x00);
    ArmCueSheet(c, sheet, 1, d.NextSessionStart());
}

// Parameters of a disc written in one pass (catalogue number and the like):
// a 2-byte length of what follows, which the drive checks and keeps nothing of.
void Recorder::SonyWriteParameters(Command& c) {
    const std::uint32_t length = Be16(c.cdb + 7);
    if (length > c.OutLength() || !c.Out() || length < 2 || Be16(c.Out()) + 2u != length)
        return Fail(c, 0x05, 0x1A, 0x00);
}

void Recorder::SonyReadAudio(Command& c) {
    if (SonyMediumReady(c)) ReadCdDa(c, CdDaQ::Standard);
}

}  // namespace vrec
