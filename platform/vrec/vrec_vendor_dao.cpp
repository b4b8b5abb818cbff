// The vendor disc-at-once engines of the Philips command set.
//
// Layout + track table (IMS/HP line): EE reports how many blocks the host
// writes before the first pregap and how long the lead-out is (vendor_leadin
// and vendor_leadout of the configuration); ED gives the tracks (20-byte
// entries, start and end from address 0 of the program). The host then writes
// every block in order with addresses the drive ignores: the blocks before
// the pregap, the 150 pregap blocks, the program and the lead-out; SYNCHRONIZE
// CACHE ends the disc. Every block of the pass takes the audio path: the
// blocks of a data track come scrambled as they lie on the disc, and a drive
// that takes samples big-endian takes them swapped too.
//
// The old Yamaha's EA cue sheet: 8-byte entries with BCD numbers and times,
// disc times when the first track begins at 00:02:00 or later (the host
// writes everything from the first pregap on); a sheet whose first track
// begins earlier counts from the program's first block (00:00:00 is LBA 0)
// and the drive writes the first two-second pregap itself. The
// session-at-once engine takes the rest.
#include <algorithm>
#include <cstring>

#include "platform/vrec/vrec_command.h"
#include "platform/vrec/vrec_philips.h"
#include "platform/vrec/vrec_recorder.h"

namespace vrec {

const VendorDaoRules kImsDaoRules{true, {0x12, 0x23}, 0x24};

namespace {

constexpr std::uint32_t kEntry = 20;

bool FromBcd(std::uint8_t v, int& out) {
    if ((v >> 4) > 9 || (v & 0x0F) > 9) return false;
    out = (v >> 4) * 10 + (v & 0x0F);
    return true;
}

}  // namespace

void Recorder::Philips::LayoutQuery(Recorder& r, Command& c) {
    c.alloc = c.cdb[8];
    c.reply.assign(4, 0);
    Put16(c.reply.data(), static_cast<std::uint32_t>(r.config_.vendorLeadIn));
    Put16(c.reply.data() + 2, static_cast<std::uint32_t>(r.config_.vendorLeadOut));
}

void Recorder::Philips::TrackTable(Recorder& r, Command& c) {
    Philips& p = *r.philips_;
    const std::uint32_t length = Be16(c.cdb + 7);
    if (length == 0 || length % kEntry != 0 || length > 99 * kEntry) return r.Fail(c, 0x05, 0x24, 0x00);
    if (length > c.OutLength() || !c.Out()) return r.Fail(c, 0x05, 0x1A, 0x00);
    if (r.saoArmed_ || p.dao.armed) return r.Fail(c, 0x05, 0x2C, 0x00);
    const bool test = p.TestWrite();
    if (!test && r.TestMode()) r.scratchActive_ = false;
    r.page05_[2] = static_cast<std::uint8_t>(0x02 | (test ? 0x10 : 0));
    Disc& d = r.WriteDisc();
    if (d.complete || d.kind == MediumKind::CdRom || (!d.sessions.empty() && !d.sessions.back().closed))
        return r.Fail(c, 0x05, 0x2C, 0x00);
    Dao dao;
    const std::uint8_t* t = c.Out();
    // The Philips drives take disc addresses (a later session's tracks lie
    // beyond the earlier ones); the Ricoh counts from its program's start.
    const std::int32_t origin =
        p.daoRules->tableOrigin + (p.set == PhilipsSet::Ricoh ? 0 : d.NextSessionStart() + 150);
    std::int32_t previousEnd = 0;
    for (std::uint32_t off = 0; off < length; off += kEntry) {
        const std::uint8_t* e = t + off;
        DaoTrack track;
        track.start = static_cast<std::int32_t>(Be32(e + 12)) - origin;
        track.end = static_cast<std::int32_t>(Be32(e + 16)) - origin;
        track.audio = (e[2] & 0x04) == 0;
        // An audio track's ISRC (byte 2 bit 7): five characters in the
        // six-bit code of the Q sub-channel, then seven BCD digits.
        if ((e[2] & 0x80) && track.audio) {
            for (int i = 3; i < 8; ++i)
                track.isrc += e[i] <= 9 ? static_cast<char>('0' + e[i])
                              : e[i] >= 0x11 && e[i] <= 0x2A ? static_cast<char>('A' + e[i] - 0x11) : '?';
            for (int i = 0; i < 7; ++i) track.isrc += static_cast<char>('0' + (i % 2 ? e[8 + i / 2] & 0x0F : e[8 + i / 2] >> 4));
            if (!ValidIsrc(track.isrc)) {
                std::lock_guard<std::mutex> lock(r.control_);
                r.Note("track table refused: an ISRC is not valid");
                return r.Fail(c, 0x05, 0x26, 0x00);
            }
        }
        const bool first = off == 0;
        if ((first && track.start != 0) || track.start < previousEnd || track.end <= track.start) {
            std::lock_guard<std::mutex> lock(r.control_);
            r.Note("track table refused: tracks overlap or do not begin at 0");
            return r.Fail(c, 0x05, 0x26, 0x00);
        }
        previousEnd = track.end;
        dao.tracks.push_back(track);
    }
    dao.base = d.NextSessionStart() + 150;
    dao.program = previousEnd;
    dao.leadIn = r.config_.vendorLeadIn;
    dao.leadOut = r.config_.vendorLeadOut;
    if (static_cast<std::int64_t>(dao.base) + dao.program > d.capacity) return r.Fail(c, 0x05, 0x21, 0x00);
    const VendorDaoRules& rules = *p.daoRules;
    const std::uint8_t type = static_cast<std::uint8_t>(c.cdb[6] & ~0x08);
    if (type == rules.xaCodes[0] || type == rules.xaCodes[1]) dao.format = 0x20;
    else if (type == rules.cdiCode) dao.format = 0x10;
    else dao.format = 0x00;
    dao.openNext = (c.cdb[6] & 0x08) != 0;
    dao.armed = true;
    p.dao = dao;
    p.trackArmed = false;
}

void Recorder::Philips::VendorDaoWrite(Recorder& r, Command& c, std::uint32_t count) {
    Philips& p = *r.philips_;
    Dao& dao = p.dao;
    if (count == 0) return;
    if (p.blockLength != kRawSector) return r.Fail(c, 0x05, 0x64, 0x00);
    if (static_cast<std::uint64_t>(count) * kRawSector > c.OutLength() || !c.Out()) return r.Fail(c, 0x05, 0x1A, 0x00);
    const std::int64_t pregapEnd = static_cast<std::int64_t>(dao.leadIn) + 150;
    const std::int64_t programEnd = pregapEnd + dao.program;
    const std::int64_t total = programEnd + dao.leadOut;
    if (dao.received + count > total) return r.Fail(c, 0x05, 0x21, 0x02);   // past the lead-out
    // The blocks of the pregap and the program go to the disc; those before
    // and after are the drive's to place.
    const std::int64_t from = std::max<std::int64_t>(dao.received, dao.leadIn);
    const std::int64_t to = std::min<std::int64_t>(dao.received + count, programEnd);
    if (from < to) {
        const std::int32_t firstLba = dao.base - 150 + static_cast<std::int32_t>(from - dao.leadIn);
        const std::uint32_t n = static_cast<std::uint32_t>(to - from);
        const std::uint8_t* in = c.Out() + static_cast<std::size_t>(from - dao.received) * kRawSector;
        r.batch_.assign(in, in + static_cast<std::size_t>(n) * kRawSector);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t rel = firstLba + static_cast<std::int32_t>(i) - dao.base;
            // A block belongs to the track it lies in; one between two
            // tracks to the pregap of the next one.
            const DaoTrack* owner = &dao.tracks.front();
            for (const DaoTrack& t : dao.tracks) {
                owner = &t;
                if (rel < t.end) break;
            }
            std::uint8_t* s = r.batch_.data() + static_cast<std::size_t>(i) * kRawSector;
            // Every block of this pass takes the audio path: a drive that
            // takes samples big-endian takes the data blocks so too, and a
            // data block comes scrambled as it lies on the disc.
            if (p.daoRules->bigEndian)
                for (int k = 0; k + 1 < kRawSector; k += 2) std::swap(s[k], s[k + 1]);
            if (!owner->audio) ScrambleSector(s);   // the scrambler undoes itself
        }
        const std::int64_t faultAt = r.FirstWriteError(firstLba, n);
        const std::uint32_t good = faultAt < 0 ? n : static_cast<std::uint32_t>(faultAt - firstLba);
        std::uint32_t stored = 0;
        if (good > 0 && !r.StoreSectors(firstLba, r.batch_.data(), good, stored, c)) return;
        if (faultAt >= 0) {
            dao.received += static_cast<std::int64_t>(from - dao.received) + good;
            return r.FailAt(c, 0x03, 0x0C, 0x00, static_cast<std::int32_t>(faultAt));
        }
        if (!r.TestMode()) r.dirty_ = true;
    }
    dao.received += count;
}

void Recorder::Philips::EndVendorDao(Recorder& r, Command& c) {
    Philips& p = *r.philips_;
    Dao dao = p.dao;
    p.dao = Dao();
    const std::int64_t total = static_cast<std::int64_t>(dao.leadIn) + 150 + dao.program + dao.leadOut;
    if (dao.received < total) {
        std::lock_guard<std::mutex> lock(r.control_);
        r.Note("vendor disc-at-once ended before the lead-out was written");
        return r.Fail(c, 0x05, 0x2C, 0x00);
    }
    if (r.TestMode()) {
        r.scratchActive_ = false;
        return;
    }
    Disc& d = r.disc_;
    Session s;
    s.number = static_cast<int>(d.sessions.size()) + 1;
    s.start = dao.base - 150;
    s.leadOut = dao.base + dao.program;
    s.closed = true;
    s.format = dao.format;
    d.sessions.push_back(s);
    std::int32_t pregapStart = s.start;
    for (std::size_t i = 0; i < dao.tracks.size(); ++i) {
        const DaoTrack& dt = dao.tracks[i];
        Track t;
        t.number = d.LastTrackNumber() + 1;
        t.session = s.number;
        t.mode = dt.audio ? TrackMode::Audio : TrackMode::Mode1;
        t.control = dt.audio ? 0 : 4;
        t.pregapStart = pregapStart;
        t.start = dao.base + dt.start;
        t.end = i + 1 < dao.tracks.size() ? dao.base + dao.tracks[i + 1].start : s.leadOut;
        if (i + 1 < dao.tracks.size() && dao.tracks[i + 1].start > dt.end) t.end = dao.base + dt.end;
        t.dataEnd = t.end;
        t.tao = false;
        t.isrc = dt.isrc;
        d.tracks.push_back(t);
        pregapStart = t.end;
    }
    // The catalogue number of page 0x22 (byte 2 bit 0 valid, 13 BCD digits from byte 3).
    if (auto page = p.pages.find(0x22); page != p.pages.end() && page->second.size() >= 10 && (page->second[2] & 0x01)) {
        std::string mcn;
        for (int i = 0; i < 13; ++i) {
            const int digit = i % 2 ? page->second[3 + i / 2] & 0x0F : page->second[3 + i / 2] >> 4;
            mcn += static_cast<char>('0' + std::min(digit, 10));
        }
        if (ValidMcn(mcn)) d.mcn = mcn;
    } else if (r.page05_[16] & 0x80) {   // an MMC drive's page 05
        d.mcn.assign(r.page05_.begin() + 17, r.page05_.begin() + 30);
    }
    d.complete = !dao.openNext || d.NextSessionStart() + 450 >= d.capacity;
    r.dirty_ = true;
    r.SaveState();
}

void Recorder::Philips::CueSheet(Recorder& r, Command& c) {
    Philips& p = *r.philips_;
    const std::uint32_t length = Be16(c.cdb + 7);
    if (length > c.OutLength() || !c.Out()) return r.Fail(c, 0x05, 0x1A, 0x00);
    if (p.pages[0x32][3] != 0x04 || r.saoArmed_) return r.Fail(c, 0x05, 0x2C, 0x00);   // not in disc-at-once mode
    const bool test = p.TestWrite();
    if (!test && r.TestMode()) r.scratchActive_ = false;
    r.page05_[2] = static_cast<std::uint8_t>(0x02 | (test ? 0x10 : 0));
    r.page05_[3] = static_cast<std::uint8_t>(r.page05_[3] & 0x3F);
    Disc& d = r.WriteDisc();
    if (d.complete || d.kind == MediumKind::CdRom || (!d.sessions.empty() && !d.sessions.back().closed))
        return r.Fail(c, 0x05, 0x2C, 0x00);
    if (length % 8 != 0 || length < 24) return r.Fail(c, 0x05, 0x26, 0x00);
    const std::int32_t programStart = d.NextSessionStart();
    // The standard sheet: BCD made binary, times made disc times, the first
    // pregap the drive's own.
    std::vector<std::uint8_t> sheet;
    auto put = [&](std::uint8_t ctl, std::uint8_t tno, std::uint8_t index, std::uint8_t form, std::int32_t lba) {
        std::uint8_t m, s, f;
        LbaToMsf(lba, m, s, f);
        const std::uint8_t e[8] = {ctl, tno, index, form, 0, m, s, f};
        sheet.insert(sheet.end(), e, e + 8);
    };
    // The sheet in binary, and its time base: a first track that begins at
    // 00:02:00 or later gives disc times (the host writes the first pregap);
    // one that begins before counts from the program's first block, and the
    // drive writes the first pregap itself.
    struct Entry {
        std::uint8_t ctl, tno, index, b3;
        std::int32_t frames;
    };
    std::vector<Entry> parsed;
    const std::uint8_t* in = c.Out();
    std::int32_t firstStart = -1;
    std::vector<std::uint8_t> codes;   // catalogue number and ISRC entries, as they came
    for (std::uint32_t off = 0; off < length; off += 8) {
        const std::uint8_t* e = in + off;
        if ((e[0] & 0x0F) == 2 || (e[0] & 0x0F) == 3) {
            codes.insert(codes.end(), e, e + 8);
            continue;
        }
        int tno = 0, index = 0, m = 0, s = 0, f = 0;
        const bool leadOut = e[1] == 0xAA;
        if ((!leadOut && !FromBcd(e[1], tno)) || !FromBcd(e[2], index) || !FromBcd(e[5], m) || !FromBcd(e[6], s) ||
            !FromBcd(e[7], f) || s >= 60 || f >= 75)
            return r.Fail(c, 0x05, 0x26, 0x00);
        const Entry entry{e[0], leadOut ? std::uint8_t(0xAA) : static_cast<std::uint8_t>(tno),
                          static_cast<std::uint8_t>(index), e[3], m * 4500 + s * 75 + f};
        if (firstStart < 0 && !parsed.empty() && !leadOut && index == 1) firstStart = entry.frames;
        parsed.push_back(entry);
    }
    const bool discTime = firstStart >= 150;
    bool firstTrack = true;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const Entry& e = parsed[i];
        const std::int32_t lba = discTime ? programStart + e.frames : programStart + 150 + e.frames;
        const bool audio = (e.ctl & 0x40) == 0;
        if (i == 0) {
            put(e.ctl, 0, 0, 0x01, programStart - 150);
            continue;
        }
        if (e.tno == 0xAA) {
            put(e.ctl, 0xAA, 1, 0x01, lba);
            continue;
        }
        const std::uint8_t form = audio ? 0x00 : e.b3 == 0x02 ? 0x10 : 0x30;
        if (firstTrack && e.index == 0 && !discTime) {
            // The drive writes the first two seconds of the pregap itself.
            if (lba != programStart + 150) return r.Fail(c, 0x05, 0x26, 0x00);
            put(e.ctl, e.tno, 0, audio ? 0x01 : static_cast<std::uint8_t>(form | 0x04), programStart);
            firstTrack = false;
            continue;
        }
        firstTrack = false;
        put(e.ctl, e.tno, e.index, form, lba);
    }
    // Entries that fall together (a track without a pause) keep the later one.
    std::vector<std::uint8_t> merged = codes;
    for (std::size_t i = 0; i < sheet.size(); i += 8) {
        const bool sameAsNext = i + 8 < sheet.size() && sheet[i + 1] == sheet[i + 9] && sheet[i + 1] != 0 &&
                                std::memcmp(&sheet[i + 5], &sheet[i + 13], 3) == 0;
        if (!sameAsNext) merged.insert(merged.end(), sheet.begin() + static_cast<long>(i), sheet.begin() + static_cast<long>(i + 8));
    }
    r.ArmCueSheet(c, merged, d.LastTrackNumber() + 1, programStart);
}

bool Recorder::ArmCueSheet(Command& c, const std::vector<std::uint8_t>& sheet, int firstTrack,
                           std::int32_t programStart) {
    Disc& d = WriteDisc();
    std::vector<CueEntry> entries;
    std::string why;
    if (!ParseCueSheet(sheet.data(), sheet.size(), firstTrack, programStart, d.capacity, entries, why)) {
        std::lock_guard<std::mutex> lock(control_);
        Note("cue sheet refused: " + why);
        Fail(c, 0x05, 0x26, 0x00);
        return false;
    }
    CueCodes codes;
    if (!ParseCueCodes(sheet.data(), sheet.size(), codes, why)) {
        std::lock_guard<std::mutex> lock(control_);
        Note("cue sheet refused: " + why);
        Fail(c, 0x05, 0x26, 0x00);
        return false;
    }
    cue_ = entries;
    cueCodes_ = codes;
    saoArmed_ = true;
    saoNext_ = programStart;
    saoLeadOut_ = entries.back().lba;
    saoSession_ = static_cast<int>(d.sessions.size()) + 1;
    // Generated areas are the drive's own work, written as the session
    // reaches them (GenerateAhead).
    return true;
}

// The Panasonic WRITE DAO (E6): byte 2 the session format, bytes 7-8 the
// length of a cue sheet of 8-byte entries (control/ADR, BCD track and index,
// data form, 0, BCD M S F in disc time); data forms 0x00 audio (2352 bytes
// a block, big-endian like every sample this drive takes), 0x02 Mode 1
// (2048), 0x03 Mode 2 (2336), plus 0x10 for copy management. The host then
// writes every block from the first pregap on where the drive stands and
// ends with SYNCHRONIZE CACHE.
void Recorder::Philips::PanasonicCueSheet(Recorder& r, Command& c) {
    const std::uint32_t length = Be16(c.cdb + 7);
    if (length > c.OutLength() || !c.Out() || length % 8 != 0) return r.Fail(c, 0x05, 0x1A, 0x00);
    if (r.saoArmed_) return r.Fail(c, 0x05, 0x2C, 0x00);
    Disc& d = r.WriteDisc();
    if (d.complete || d.kind == MediumKind::CdRom || (!d.sessions.empty() && !d.sessions.back().closed))
        return r.Fail(c, 0x05, 0x2C, 0x00);
    std::vector<std::uint8_t> sheet(c.Out(), c.Out() + length);
    for (std::size_t off = 0; off < sheet.size(); off += 8) {
        std::uint8_t* e = sheet.data() + off;
        if ((e[0] & 0x0F) == 2 || (e[0] & 0x0F) == 3) continue;   // catalogue number, ISRC: as in MMC
        int tno = 0, index = 0, m = 0, s = 0, f = 0;
        const bool leadOut = e[1] == 0xAA;
        if ((!leadOut && !FromBcd(e[1], tno)) || !FromBcd(e[2], index) || !FromBcd(e[5], m) || !FromBcd(e[6], s) ||
            !FromBcd(e[7], f))
            return r.Fail(c, 0x05, 0x26, 0x00);
        const bool data = (e[0] & 0x40) != 0;
        std::uint8_t form = 0xFF;
        if (tno == 0 || leadOut) form = data ? 0x14 : 0x01;   // the drive's own areas
        else if ((e[3] & 0x0F) == 0x00) form = 0x00;
        else if ((e[3] & 0x0F) == 0x02) form = 0x10;
        else if ((e[3] & 0x0F) == 0x03) form = 0x30;
        if (form == 0xFF) return r.Fail(c, 0x05, 0x26, 0x00);
        const std::uint8_t entry[8] = {e[0],
                                       leadOut ? std::uint8_t(0xAA) : static_cast<std::uint8_t>(tno),
                                       static_cast<std::uint8_t>(index),
                                       form,
                                       static_cast<std::uint8_t>((e[3] & 0x10) ? 0x80 : 0x00),
                                       static_cast<std::uint8_t>(m),
                                       static_cast<std::uint8_t>(s),
                                       static_cast<std::uint8_t>(f)};
        std::memcpy(e, entry, 8);
    }
    const bool test = r.philips_->TestWrite();
    if (!test && r.TestMode()) r.scratchActive_ = false;
    r.page05_[2] = static_cast<std::uint8_t>(0x02 | (test ? 0x10 : 0));
    r.page05_[3] = static_cast<std::uint8_t>(r.page05_[3] & 0x3F);   // the disc is closed after it
    r.page05_[8] = c.cdb[2] == 0x10 || c.cdb[2] == 0x20 ? c.cdb[2] : 0x00;
    r.ArmCueSheet(c, sheet, d.LastTrackNumber() + 1, d.NextSessionStart());
}

}  // namespace vrec
