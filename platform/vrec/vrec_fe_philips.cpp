// The Philips vendor command set and its relatives, in front of the MMC set:
//
//   philips            IMS/HP line: E2 next writable address, E5 track
//                      information, E6 write track, E7 load/unload, E9
//                      fixation, vendor page 0x23 (speed, test write), an
//                      all-pages image, WRITE(10) at address 0 (the drive keeps
//                      its own position), and the vendor disc-at-once (EE
//                      layout, ED track table).
//   philips-panasonic  E9 information, E2 write track, E3 fixation, WRITE(6),
//                      pages 0x20/0x23/0x24, D4 audio reads, E6 write
//                      disc-at-once (a cue sheet in BCD).
//   philips-plasmon    its own all-pages image; WRITE(10) with its address; a
//                      track begins with its parameters page (0x21).
//   philips-yamaha     page 0x31 (speed and test write), page 0x32, the EA
//                      cue sheet in BCD, D8 audio reads; with a simulated
//                      write speed a full buffer answers sense key 9.
//
// All but the old Yamaha take audio with big-endian samples on the bus.
// Track-at-once writes go through the recorder's engine: write track sets
// the engine's write parameters for the track.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/vrec/vrec_command.h"
#include "platform/vrec/vrec_philips.h"
#include "platform/vrec/vrec_recorder.h"

namespace vrec {

namespace {

// A page of the all-pages image: code and length byte.
struct PageSlot {
    std::uint8_t code;
    std::uint8_t length;
};

// The all-pages images, in the order each drive reports them (after the
// header and the block descriptor).
const std::vector<PageSlot>& ImageOf(PhilipsSet set) {
    static const std::vector<PageSlot> ims = {{0x21, 0x0E}, {0x20, 0x0E}, {0x22, 0x08}, {0x24, 0x0A}, {0x25, 0x20}, {0x23, 0x06}};
    static const std::vector<PageSlot> panasonic = {{0x21, 0x0E}, {0x22, 0x1E}, {0x20, 0x02},
                                                    {0x24, 0x0A}, {0x25, 0x1A}, {0x23, 0x02}};
    static const std::vector<PageSlot> plasmon = {{0x20, 0x0E}, {0x22, 0x0E}, {0x21, 0x0E}, {0x24, 0x08}, {0x23, 0x06}};
    static const std::vector<PageSlot> yamaha = {{0x20, 0x0E}, {0x21, 0x0E}, {0x22, 0x16}, {0x31, 0x02}, {0x32, 0x06}};
    static const std::vector<PageSlot> ricoh = {{0x21, 0x0E}, {0x31, 0x02}};
    switch (set) {
        case PhilipsSet::Ricoh: return ricoh;
        case PhilipsSet::Panasonic: return panasonic;
        case PhilipsSet::Plasmon: return plasmon;
        case PhilipsSet::Yamaha: return yamaha;
        default: return ims;
    }
}

// Where the next block goes: on in the open track, else the next track's
// first block (-1 when the disc takes nothing more).
std::int32_t NextBlock(const Disc& d) {
    const bool open = !d.tracks.empty() && d.tracks.back().open;
    return open ? d.tracks.back().dataEnd : d.NextWritable();
}

PhilipsSet SetOf(const std::string& frontEnd) {
    if (frontEnd == "philips-panasonic") return PhilipsSet::Panasonic;
    if (frontEnd == "philips-plasmon") return PhilipsSet::Plasmon;
    if (frontEnd == "philips-yamaha") return PhilipsSet::Yamaha;
    return PhilipsSet::Ims;
}

}  // namespace

// ---------------------------------------------------------------- state

Recorder::Philips::Philips(PhilipsSet s) : set(s) {
    for (const PageSlot& slot : ImageOf(set)) {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(slot.length) + 2, 0);
        p[0] = slot.code;
        p[1] = slot.length;
        pages[slot.code] = p;
    }
    // speed 1x, no test write
    if (set == PhilipsSet::Yamaha || set == PhilipsSet::Ricoh) pages[0x31][3] = 0x10;
    else if (set == PhilipsSet::Panasonic) pages[0x20][2] = 1;
    else pages[0x23][2] = 1;
}

bool Recorder::Philips::TestWrite() const {
    switch (set) {
        case PhilipsSet::Panasonic: return (pages.at(0x23)[3] & 0x02) != 0;
        case PhilipsSet::Yamaha:
        case PhilipsSet::Ricoh: return (pages.at(0x31)[3] & 0x0F) != 0;
        default: return pages.at(0x23)[3] != 0;
    }
}

bool Recorder::PhilipsDispatch(Command& c) {
    if (!philips_) philips_ = std::make_shared<Philips>(SetOf(config_.frontEnd));
    return Philips::Dispatch(*this, c);
}

bool Recorder::Philips::Dispatch(Recorder& r, Command& c) {
    Philips& p = *r.philips_;
    const std::uint8_t* b = c.cdb;
    const PhilipsSet set = p.set;
    const bool panasonic = set == PhilipsSet::Panasonic;
    switch (c.op) {
        case 0x46:   // these drives predate GET CONFIGURATION
            r.Fail(c, 0x05, 0x20, 0x00);
            return true;
        case 0x25:
            // A disc that takes more data reports the capacity of its blank;
            // the old Yamaha says so with a block length of 0.
            if (r.disc_.complete) return false;
            c.reply.assign(8, 0);
            Put32(c.reply.data(), static_cast<std::uint32_t>(r.disc_.capacity - 1));
            Put32(c.reply.data() + 4, set == PhilipsSet::Yamaha ? 0 : 2048);
            return true;
        case 0x42:
            // SCSI-2 sub-channel format 00h: the current position (as
            // format 01h gives it), then catalogue number and ISRC (none).
            if (b[3] != 0x00 || !(b[2] & 0x40)) return false;
            c.bytes[3] = 0x01;
            r.ReadSubChannel(c);
            c.bytes[3] = 0x00;
            if (c.failed) return true;
            c.reply.resize(48, 0);
            c.reply[4] = 0x00;
            Put16(c.reply.data() + 2, 44);
            return true;
        case 0x1A: ModeSense(r, c, false); return true;
        case 0x5A: ModeSense(r, c, true); return true;
        case 0x15: ModeSelect(r, c, false); return true;
        case 0x55: ModeSelect(r, c, true); return true;
        case 0x2A:
            // The IMS line writes where the drive stands; the others at the address.
            Write(r, c, set == PhilipsSet::Ims ? kOwnPosition : static_cast<std::int32_t>(Be32(b + 2)), Be16(b + 7));
            return true;
        case 0x0A:   // WRITE(6): where the drive stands
            Write(r, c, kOwnPosition, b[4] ? b[4] : 256);
            return true;
        case 0x35:
            if (p.dao.armed) {
                EndVendorDao(r, c);
                return true;
            }
            p.trackArmed = p.trackPending = false;
            return false;   // the MMC flush ends the track
        case 0xE2:
            if (panasonic) WriteTrack(r, c, TrackModeOfPanasonic(b[2]), b[4]);
            else NextAddress(r, c);
            return true;
        case 0xE3:
            if (!panasonic) return false;
            Fixate(r, c, b[8] & 0x01 ? 0x08 : 0x00);
            return true;
        case 0xE5:
            if (panasonic) return false;
            TrackInformation(r, c);
            return true;
        case 0xE6:
            if (panasonic) PanasonicCueSheet(r, c);
            else WriteTrack(r, c, b[6] & 0x03, 0);
            return true;
        case 0xE7:
            if (panasonic) return false;
            if (b[8] & 0x01) {
                if (r.prevented_) {
                    r.Fail(c, 0x05, 0x53, 0x02);
                    return true;
                }
                if (r.hasDisc_ || !r.trayOpen_) r.EjectMedium();
                p.dao = Dao();   // whatever was being written is gone with the disc
                p.trackArmed = p.trackPending = false;
            } else if (r.trayOpen_) {
                r.LoadMedium(CurrentClock().NowMs() - r.ejectedAt_ >= r.config_.swapMs);
            }
            return true;
        case 0xE9:
            if (panasonic) Information(r, c);
            else Fixate(r, c, b[8]);
            return true;
        case 0xEE:
        case 0xED:
            if (set != PhilipsSet::Ims) return false;
            if (c.op == 0xEE) LayoutQuery(r, c);
            else TrackTable(r, c);
            return true;
        case 0xEA:
            if (set != PhilipsSet::Yamaha) return false;
            CueSheet(r, c);
            return true;
        case 0xD4:
        case 0xD8:
            if ((c.op == 0xD4) != panasonic || (c.op == 0xD8 && set != PhilipsSet::Yamaha)) return false;
            // The old Yamaha gives control and ADR apart in its Q.
            r.ReadCdDa(c, set == PhilipsSet::Yamaha ? CdDaQ::Split : CdDaQ::Standard);
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- mode pages

void Recorder::Philips::ModeSense(Recorder& r, Command& c, bool ten) {
    Philips& p = *r.philips_;
    const std::uint8_t* b = c.cdb;
    const int page = b[2] & 0x3F;
    const int pc = b[2] >> 6;
    c.alloc = ten ? Be16(b + 7) : b[4];
    if (pc == 3) return r.Fail(c, 0x05, 0x39, 0x00);
    std::vector<std::uint8_t> body;
    if (page == 0x3F) {
        for (const PageSlot& slot : ImageOf(p.set)) {
            const auto& pg = p.pages[slot.code];
            body.insert(body.end(), pg.begin(), pg.end());
        }
    } else if (p.pages.count(static_cast<std::uint8_t>(page))) {
        const auto& pg = p.pages[static_cast<std::uint8_t>(page)];
        body.insert(body.end(), pg.begin(), pg.end());
    } else if (page == 0x01) {
        return r.ModeSense(c, ten);   // the error recovery page is standard
    } else {
        return r.Fail(c, 0x05, 0x24, 0x00);
    }
    if (pc == 1)   // changeable: every byte after the page headers
        for (std::size_t i = 0; i < body.size();) {
            const std::size_t len = body[i + 1];
            std::fill(body.begin() + static_cast<long>(i) + 2, body.begin() + static_cast<long>(i + 2 + len), 0xFF);
            i += 2 + len;
        }
    std::uint8_t medium = 0x70;
    if (r.hasDisc_) medium = r.disc_.kind == MediumKind::CdRw ? 0x20 : r.disc_.kind == MediumKind::CdR ? 0x10 : 0x00;
    std::vector<std::uint8_t> out(ten ? 8 : 4, 0);
    const bool dbd = (b[1] & 0x08) != 0;
    if (ten) {
        out[2] = medium;
        out[7] = dbd ? 0 : 8;
    } else {
        out[1] = medium;
        out[3] = dbd ? 0 : 8;
    }
    if (!dbd) {
        std::uint8_t d[8] = {};
        d[0] = r.density_;
        Put24(d + 5, p.blockLength);
        out.insert(out.end(), d, d + 8);
    }
    out.insert(out.end(), body.begin(), body.end());
    if (ten) Put16(out.data(), static_cast<std::uint32_t>(out.size() - 2));
    else out[0] = static_cast<std::uint8_t>(std::min<std::size_t>(out.size() - 1, 255));
    c.reply = out;
}

void Recorder::Philips::ModeSelect(Recorder& r, Command& c, bool ten) {
    Philips& p = *r.philips_;
    const std::uint8_t* b = c.cdb;
    const std::uint32_t listLength = ten ? Be16(b + 7) : b[4];
    if (listLength == 0) return;
    if (listLength > c.OutLength() || !c.Out()) return r.Fail(c, 0x05, 0x1A, 0x00);
    if (b[1] & 0x01) return r.Fail(c, 0x05, 0x39, 0x00);
    const std::uint8_t* list = c.Out();
    const std::uint32_t header = ten ? 8 : 4;
    if (listLength < header) return r.Fail(c, 0x05, 0x1A, 0x00);
    const std::uint32_t descLength = ten ? Be16(list + 6) : list[3];
    if ((descLength != 0 && descLength != 8) || header + descLength > listLength) return r.Fail(c, 0x05, 0x26, 0x00);
    std::uint32_t blockLength = p.blockLength;
    if (descLength == 8) {
        blockLength = Be24(list + header + 5);
        if (!SelectableBlockLength(blockLength)) return r.Fail(c, 0x05, 0x26, 0x00);
    }
    std::map<std::uint8_t, std::vector<std::uint8_t>> pages = p.pages;
    for (std::uint32_t pos = header + descLength; pos < listLength;) {
        if (pos + 2 > listLength) return r.Fail(c, 0x05, 0x1A, 0x00);
        const std::uint8_t code = list[pos] & 0x3F;
        const std::uint32_t length = list[pos + 1];
        if (code == 0 && length == 0) break;   // zero padding after the last page
        if (pos + 2 + length > listLength) return r.Fail(c, 0x05, 0x1A, 0x00);
        auto known = pages.find(code);
        if (known != pages.end()) {
            if (length != known->second.size() - 2) return r.Fail(c, 0x05, 0x26, 0x00);
            std::memcpy(known->second.data() + 2, list + pos + 2, length);
        } else {
            return r.Fail(c, 0x05, 0x26, 0x00);
        }
        // Track parameters: the next write begins a track when no write
        // track command set one up.
        if (code == 0x21) p.trackPending = true;
        pos += 2 + length;
    }
    p.pages = pages;
    p.blockLength = blockLength;
    r.readBlockLength_ = blockLength;
}

// ---------------------------------------------------------------- tracks

int Recorder::Philips::TrackModeOfPanasonic(std::uint8_t kindBits) {
    if (kindBits & 0x02) return 1;
    if (kindBits & 0x0C) return 2;
    return 0;
}

void Recorder::Philips::WriteTrack(Recorder& r, Command& c, int mode, int trackNumber) {
    Philips& p = *r.philips_;
    Disc& d = r.WriteDisc();
    if (r.saoArmed_ && p.set == PhilipsSet::Yamaha) return;   // starts the cue sheet's session
    if (r.saoArmed_ || p.dao.armed) return r.Fail(c, 0x05, 0x2C, 0x00);
    if (d.NextWritable() < 0) return r.Fail(c, 0x05, 0x21, 0x02);
    if (trackNumber && trackNumber != d.LastTrackNumber() + 1) return r.Fail(c, 0x05, 0x24, 0x00);
    // The track's block form from the selected block length.
    int blockType = -1;
    if (mode == 0) {
        if (p.blockLength == 2352) blockType = 0;
    } else if (mode == 1) {
        if (p.blockLength == 2048) blockType = 8;
        else if (p.blockLength == 2352) blockType = 0;
    } else if (mode == 2) {
        switch (p.blockLength) {
            case 2336: blockType = 9; break;
            case 2048: blockType = 10; break;
            case 2324: blockType = 12; break;
            case 2352: blockType = 0; break;
            default: break;
        }
    }
    if (blockType < 0) return r.Fail(c, 0x05, 0x64, 0x00);   // illegal mode for this track
    const bool test = p.TestWrite();
    if (!test && r.TestMode()) r.scratchActive_ = false;
    r.page05_[2] = static_cast<std::uint8_t>(0x01 | (test ? 0x10 : 0));
    r.page05_[3] = static_cast<std::uint8_t>((r.page05_[3] & 0xC0) | (mode == 0 ? 0x00 : 0x04));
    r.page05_[4] = static_cast<std::uint8_t>(blockType);
    if (mode == 2) r.page05_[8] = 0x20;
    else if (d.OpenSessionNumber() > static_cast<int>(d.sessions.size())) r.page05_[8] = 0x00;
    p.trackArmed = true;
    p.trackPending = false;
    p.trackAudio = mode == 0;
}

void Recorder::Philips::Write(Recorder& r, Command& c, std::int32_t lba, std::uint32_t count) {
    Philips& p = *r.philips_;
    if (p.dao.armed) return VendorDaoWrite(r, c, count);
    Disc& d = r.WriteDisc();
    if (d.kind == MediumKind::CdRom) return r.Fail(c, 0x07, 0x27, 0x00);
    if (count == 0) return;
    if (d.complete) return r.Fail(c, 0x05, 0x21, 0x02);
    if (r.saoArmed_) {
        if (!r.BufferHasRoom(c, count)) return;
        const std::int32_t first = lba == kOwnPosition ? r.SaoHostPosition() : lba;
        std::vector<std::uint8_t> swapped;
        std::uint8_t* const sent = c.r.data;
        if (p.set != PhilipsSet::Yamaha && c.Out()) {
            // Big-endian samples on the bus: the audio blocks of the pass
            // are turned to disc order, block by block as the sheet lays
            // them out.
            swapped.assign(c.Out(), c.Out() + c.OutLength());
            std::size_t at = 0;
            for (std::int32_t a = first; a < first + static_cast<std::int32_t>(count); ++a) {
                const CueEntry* seg = r.SaoSegmentAt(a);
                const int size = seg ? CueFormSize(seg->form) : 0;
                if (size <= 0 || at + static_cast<std::size_t>(size) > swapped.size()) break;
                if (seg->form == 0x00)
                    for (std::size_t k = at; k + 1 < at + static_cast<std::size_t>(size); k += 2)
                        std::swap(swapped[k], swapped[k + 1]);
                at += static_cast<std::size_t>(size);
            }
            c.r.data = swapped.data();
        }
        const bool ok = r.SaoWrite(c, first, count);
        c.r.data = sent;
        if (ok) r.ChargeBuffer(count);
        return;
    }
    if (!p.trackArmed && p.trackPending && p.set != PhilipsSet::Panasonic) {
        // The track from its parameters page and the block length.
        const int form = p.pages[0x21][3] & 0x03;
        const int mode = p.blockLength == 2048 ? 1 : p.blockLength == 2352 ? (form ? form : 0) : 2;
        WriteTrack(r, c, mode, 0);
        if (c.failed) return;
    }
    if (!p.trackArmed) return r.Fail(c, 0x05, 0x2C, 0x00);   // no track set up
    if (lba == kOwnPosition) lba = NextBlock(d);
    if (lba < -150 || lba + static_cast<std::int64_t>(count) > d.capacity) return r.FailAt(c, 0x05, 0x21, 0x00, lba);
    if (!r.BufferHasRoom(c, count)) return;
    std::vector<std::uint8_t> swapped;
    std::uint8_t* const sent = c.r.data;
    if (p.trackAudio && p.set != PhilipsSet::Yamaha && c.Out()) {
        // Big-endian samples on the bus; the disc holds them little-endian.
        const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(count) * kRawSector, c.OutLength());
        swapped.assign(c.Out(), c.Out() + bytes);
        for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(swapped[i], swapped[i + 1]);
        c.r.data = swapped.data();
    }
    const bool ok = r.TaoWrite(c, lba, count);
    c.r.data = sent;
    if (ok) r.ChargeBuffer(count);
}

void Recorder::Philips::NextAddress(Recorder& r, Command& c) {
    const std::int32_t nwa = NextBlock(r.WriteDisc());
    if (nwa < 0) return r.Fail(c, 0x05, 0x21, 0x02);
    c.alloc = c.cdb[8];
    c.reply.assign(6, 0);
    Put32(c.reply.data() + 1, static_cast<std::uint32_t>(nwa));
}

void Recorder::Philips::Information(Recorder& r, Command& c) {
    const Disc& d = r.WriteDisc();
    const bool open = !d.tracks.empty() && d.tracks.back().open;
    const std::int32_t nwa = NextBlock(d);
    if (nwa < 0) return r.Fail(c, 0x05, 0x21, 0x02);
    c.alloc = c.cdb[8];
    c.reply.assign(12, 0);
    c.reply[3] = static_cast<std::uint8_t>(open ? d.tracks.back().number : d.LastTrackNumber() + 1);
    // counted from the start of the next track's pregap
    Put32(c.reply.data() + 4, static_cast<std::uint32_t>(nwa - 150));
}

void Recorder::Philips::TrackInformation(Recorder& r, Command& c) {
    const int number = c.cdb[5];
    const Track* t = r.disc_.FindTrack(number);
    if (!t || t->open) return r.Fail(c, 0x05, 0x24, 0x00);
    c.alloc = c.cdb[8];
    c.reply.assign(19, 0);
    std::uint8_t* e = c.reply.data();
    e[1] = static_cast<std::uint8_t>(t->number);
    Put32(e + 2, static_cast<std::uint32_t>(t->start));
    Put32(e + 6, static_cast<std::uint32_t>(t->dataEnd - t->start));
    e[10] = t->control;
    e[11] = t->mode == TrackMode::Audio ? 0x0F : t->mode == TrackMode::Mode1 ? 0x01 : 0x02;
}

void Recorder::Philips::Fixate(Recorder& r, Command& c, std::uint8_t typeAndMulti) {
    Philips& p = *r.philips_;
    if (r.saoArmed_ || p.dao.armed) return r.Fail(c, 0x05, 0x2C, 0x00);
    const int type = typeAndMulti & 0x07;
    r.page05_[3] = static_cast<std::uint8_t>((r.page05_[3] & 0x3F) | ((typeAndMulti & 0x08) ? 0xC0 : 0x00));
    r.page05_[8] = type == 2 || type == 3 ? 0x20 : type == 4 ? 0x10 : 0x00;
    p.trackArmed = false;
    r.CloseSession(c);
}

}  // namespace vrec
