// Raw disc-at-once (write type 3): the host writes every block of a session
// itself, from the first block of the lead-in that the ATIP announces to
// the end of the lead-out, each with its sub-channel: 2368-byte blocks with
// the 16-byte P-Q block (data block type 1), or 2448-byte blocks with the
// 96 bytes of P-W (types 2 and 3; Q is bit 6 of every byte). Blocks of
// data tracks come scrambled, as they stand on the disc.
//
// The drive takes the table of contents from the Q channel of the lead-in
// (mode-1 items: a POINT per track, A0 first track, A1 last track, A2 the
// lead-out), checks every Q block (CRC, the running time of the lead-in,
// track, index, relative and absolute times of the program area and the
// lead-out against that table) and writes what it finds into
// <disc folder>/raw-q.report. The main channel of the program area is
// stored; the session exists once the program area is complete and the
// host flushes the cache.
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <fstream>
#include <sstream>

namespace vrec {

namespace {

constexpr std::int32_t kLeadInEnd = -150;       // the program area begins here
constexpr int kMaxProblems = 20;               // problems listed in the report

// The Q channel's CRC (CRC-16 CCITT, start 0, remainder inverted).
std::uint16_t QCrc(const std::uint8_t* q) {
    std::uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (q[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

bool FromBcd(std::uint8_t v, int& out) {
    if ((v >> 4) > 9 || (v & 0x0F) > 9) return false;
    out = (v >> 4) * 10 + (v & 0x0F);
    return true;
}

// Frames of a BCD time (-1 when a digit is not decimal or a field too large).
std::int32_t BcdFrames(const std::uint8_t* msf) {
    int m, s, f;
    if (!FromBcd(msf[0], m) || !FromBcd(msf[1], s) || !FromBcd(msf[2], f) || s >= 60 || f >= 75) return -1;
    return m * 4500 + s * 75 + f;
}

std::string Hex(const std::uint8_t* p, int n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0x0F];
    }
    return out;
}

}  // namespace

struct Recorder::RawPass {
    struct TocTrack {
        int number = 0;
        std::uint8_t control = 0;
        std::int32_t start = 0;
        std::int32_t pregapStart = 0;   // first block of index 0 seen, else start
        bool seen = false;
    };
    std::int32_t leadInStart = 0;
    std::int32_t next = 0;               // the address the next write must have
    std::int32_t leadInTime = -1;        // running time of the last lead-in block
    int blockType = 1;
    bool test = false;
    // The lead-in's items by POINT (valid CRC only).
    std::map<int, std::array<std::uint8_t, 10>> items;
    bool tocReady = false;
    int firstTrack = 0, lastTrack = 0;
    std::uint8_t discFormat = 0;
    std::int32_t leadOut = 0;
    std::vector<TocTrack> toc;
    // The catalogue number and ISRCs the program area's Q carries (modes 2, 3).
    std::string mcn;
    std::map<int, std::string> isrc;
    // The track of the table a program block lies in (its pause included).
    const TocTrack* TrackAt(std::int32_t lba) const {
        const TocTrack* at = nullptr;
        for (const TocTrack& t : toc)
            if (t.pregapStart <= lba) at = &t;
        return at;
    }
    // Counts for the report.
    std::int64_t blocks = 0, leadInBlocks = 0, programBlocks = 0, leadOutBlocks = 0;
    std::int64_t crcErrors = 0, timeErrors = 0, trackErrors = 0;
    std::vector<std::string> problems;
    std::string tocError;

    void Problem(std::int64_t& counter, std::int32_t lba, const std::string& what, const std::uint8_t* q) {
        ++counter;
        if (static_cast<int>(problems.size()) < kMaxProblems)
            problems.push_back("block " + std::to_string(lba) + ": " + what + " (Q " + Hex(q, 12) + ")");
    }

    const TocTrack* TrackFor(std::int32_t lba) const {
        const TocTrack* found = toc.empty() ? nullptr : &toc.front();
        for (const TocTrack& t : toc)
            if (t.start <= lba) found = &t;
        return found;
    }

    // The table of contents from the lead-in's items; false with tocError.
    bool BuildToc(std::int32_t capacity) {
        auto item = [&](int point) -> const std::array<std::uint8_t, 10>* {
            auto it = items.find(point);
            return it == items.end() ? nullptr : &it->second;
        };
        const auto* a0 = item(0xA0);
        const auto* a1 = item(0xA1);
        const auto* a2 = item(0xA2);
        if (!a0 || !a1 || !a2) return tocError = "the lead-in has no A0, A1 or A2 item", false;
        if (!FromBcd((*a0)[7], firstTrack) || !FromBcd((*a1)[7], lastTrack) || firstTrack != 1 ||
            lastTrack < firstTrack || lastTrack > 99)
            return tocError = "the lead-in's first or last track number is wrong", false;
        discFormat = (*a0)[8];
        const std::int32_t out = BcdFrames(a2->data() + 7);
        if (out < 0) return tocError = "the lead-in's lead-out time is not BCD", false;
        leadOut = out - 150;
        for (int n = firstTrack; n <= lastTrack; ++n) {
            const auto* t = item(((n / 10) << 4) | (n % 10));
            if (!t) return tocError = "the lead-in has no item for track " + std::to_string(n), false;
            const std::int32_t frames = BcdFrames(t->data() + 7);
            if (frames < 0) return tocError = "the start of track " + std::to_string(n) + " is not BCD", false;
            TocTrack tt;
            tt.number = n;
            tt.control = static_cast<std::uint8_t>((*t)[0] >> 4);
            tt.start = tt.pregapStart = frames - 150;
            if (!toc.empty() && tt.start <= toc.back().start)
                return tocError = "track starts do not increase", false;
            toc.push_back(tt);
        }
        if (toc.front().start < 0) return tocError = "track 1 begins before 00:02:00", false;
        toc.front().pregapStart = kLeadInEnd;
        if (leadOut <= toc.back().start || leadOut > capacity)
            return tocError = "the lead-out lies before the last track or beyond the disc", false;
        tocReady = true;
        return true;
    }

    // Checks the Q block of lba; the lead-in's items are collected.
    void CheckQ(std::int32_t lba, const std::uint8_t* q) {
        ++blocks;
        // The CRC as it stands on the disc (inverted) or as some hosts send
        // it (not inverted); the drive writes it out inverted either way.
        const std::uint16_t crc = QCrc(q);
        const std::uint16_t sent = static_cast<std::uint16_t>((q[10] << 8) | q[11]);
        if (sent != crc && sent != static_cast<std::uint16_t>(~crc)) {
            Problem(crcErrors, lba, "CRC", q);
            return;
        }
        if ((q[0] & 0x0F) != 1) {   // catalogue number or ISRC: no times to check, the code is kept
            std::string code;
            if (lba >= kLeadInEnd && lba < leadOut && ParseQMcn(q, code)) mcn = code;
            if (lba >= kLeadInEnd && lba < leadOut && ParseQIsrc(q, code))
                if (const TocTrack* t = TrackAt(lba)) isrc[t->number] = code;
            return;
        }
        const std::int32_t relative = BcdFrames(q + 3);
        const std::int32_t absolute = BcdFrames(q + 7);
        if (lba < kLeadInEnd) {
            ++leadInBlocks;
            if (q[1] != 0) Problem(trackErrors, lba, "lead-in block without TNO 00", q);
            // The lead-in's running time goes on by one frame a block.
            // (A wrong block does not move the count on.)
            if (leadInTime < 0) {
                leadInTime = relative;
            } else {
                ++leadInTime;
                if (relative != leadInTime || q[6] != 0) Problem(timeErrors, lba, "lead-in time", q);
            }
            std::array<std::uint8_t, 10> body{};
            std::copy(q, q + 10, body.begin());
            items[q[2]] = body;
            return;
        }
        if (!tocReady) return;
        if (lba >= leadOut) {
            ++leadOutBlocks;
            if (q[1] != 0xAA || q[2] != 0x01) Problem(trackErrors, lba, "lead-out block without TNO AA, index 1", q);
            if (relative != lba - leadOut) Problem(timeErrors, lba, "lead-out relative time", q);
            if (absolute != lba + 150) Problem(timeErrors, lba, "absolute time", q);
            return;
        }
        ++programBlocks;
        int tno = 0, index = 0;
        if (!FromBcd(q[1], tno) || !FromBcd(q[2], index)) {
            Problem(trackErrors, lba, "track or index not BCD", q);
            return;
        }
        const TocTrack* current = TrackFor(lba);
        const TocTrack* following = nullptr;
        for (const TocTrack& t : toc)
            if (t.start > lba) {
                following = &t;
                break;
            }
        // A pause (index 0) belongs to the track that follows it.
        TocTrack* owner = nullptr;
        for (TocTrack& t : toc)
            if (t.number == tno) owner = &t;
        const bool pause = index == 0;
        const bool placed = owner && (pause ? owner == following : owner == current && lba >= owner->start);
        if (!placed) {
            Problem(trackErrors, lba, "track " + std::to_string(tno) + " index " + std::to_string(index) +
                                          " where the lead-in has track " + std::to_string(current->number),
                    q);
            return;
        }
        if (pause && !owner->seen) owner->pregapStart = std::min(owner->pregapStart, lba);
        if (!pause) owner->seen = true;
        if ((q[0] >> 4 & 0x04) != (owner->control & 0x04))
            Problem(trackErrors, lba, "control differs from the lead-in's", q);
        const std::int32_t expected = pause ? owner->start - lba : lba - owner->start;
        if (relative != expected) Problem(timeErrors, lba, "relative time", q);
        if (absolute != lba + 150) Problem(timeErrors, lba, "absolute time", q);
    }

    std::string Report() const {
        std::ostringstream o;
        o << "raw pass from " << leadInStart << (test ? " (test write)" : "") << "\n";
        o << "blocks " << blocks << "\nlead-in " << leadInBlocks << "\nprogram " << programBlocks << "\nlead-out "
          << leadOutBlocks << "\n";
        o << "crc errors " << crcErrors << "\ntime errors " << timeErrors << "\ntrack errors " << trackErrors << "\n";
        o << "errors " << (crcErrors + timeErrors + trackErrors) << "\n";
        if (tocReady) {
            o << "toc " << firstTrack << " " << lastTrack << " lead-out " << leadOut << "\n";
            for (const TocTrack& t : toc)
                o << "track " << t.number << " control " << int(t.control) << " start " << t.start << "\n";
        } else if (!tocError.empty()) {
            o << "toc refused: " << tocError << "\n";
        }
        for (const std::string& p : problems) o << p << "\n";
        return o.str();
    }
};

bool Recorder::RawBlockTypeOffered(int blockType) const {
    return (config_.quirks & kQuirkRawWrite) != 0 && blockType >= 1 && blockType <= 3;
}

void Recorder::RawWrite(Command& c, std::int64_t lba, std::uint32_t count) {
    Disc& d = WriteDisc();
    const int blockType = page05_[4] & 0x0F;
    const int size = blockType == 1 ? 2368 : 2448;
    if (!RawBlockTypeOffered(blockType)) return FailAt(c, 0x05, 0x64, 0x00, static_cast<std::int32_t>(lba));
    if (static_cast<std::uint64_t>(count) * size > c.OutLength() || !c.Out()) return Fail(c, 0x05, 0x1A, 0x00);
    auto writeReport = [&] {
        if (!raw_) return;
        std::ofstream(config_.folder + "/raw-q.report", std::ios::trunc) << raw_->Report();
    };
    // A pass begins at the lead-in start the ATIP gives; only a blank disc
    // takes one (the session closes the disc).
    if (lba == d.atipLeadIn && d.Status() == DiscStatus::Blank && d.sessions.empty()) {
        raw_ = std::make_shared<RawPass>();
        raw_->leadInStart = raw_->next = d.atipLeadIn;
        raw_->blockType = blockType;
        raw_->test = TestMode();
    }
    if (!raw_ || lba != raw_->next || blockType != raw_->blockType)
        return FailAt(c, 0x05, 0x21, 0x02, static_cast<std::int32_t>(lba));   // invalid address for write
    if (lba + count > static_cast<std::int64_t>(d.capacity) + 6750 + 4500)
        return FailAt(c, 0x05, 0x21, 0x00, static_cast<std::int32_t>(lba));
    if (!BufferHasRoom(c, count)) return;
    playing_ = false;
    RawPass& pass = *raw_;
    // An injected write error (the lead-in lies below -1, so no sentinel).
    std::int64_t faultAt = lba + count;
    {
        std::lock_guard<std::mutex> lock(control_);
        auto it = writeErrors_.lower_bound(static_cast<std::int32_t>(lba));
        if (it != writeErrors_.end() && *it < faultAt) faultAt = *it;
    }
    const std::uint8_t* in = c.Out();
    for (std::uint32_t i = 0; i < count; ++i, in += size) {
        const std::int32_t a = static_cast<std::int32_t>(lba) + static_cast<std::int32_t>(i);
        if (a == faultAt) {
            writeReport();
            return FailAt(c, 0x03, 0x0C, 0x00, a);
        }
        std::uint8_t q[12];
        if (blockType == 1) {
            std::memcpy(q, in + kRawSector, 12);
        } else {
            std::memset(q, 0, sizeof q);
            for (int bit = 0; bit < 96; ++bit)
                if (in[kRawSector + bit] & 0x40) q[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
        // The program area begins: the lead-in has given the table.
        if (a == kLeadInEnd && !pass.tocReady && !pass.BuildToc(d.capacity)) {
            writeReport();
            std::lock_guard<std::mutex> lock(control_);
            Note("raw write refused: " + pass.tocError);
            return FailAt(c, 0x05, 0x26, 0x00, a);
        }
        pass.CheckQ(a, q);
        if (a >= kLeadInEnd && a < pass.leadOut && !TestMode()) {
            std::uint8_t sector[kRawSector];
            // Data or audio as the table gives the track (a block's Q may
            // carry a catalogue number or ISRC in place of its position).
            const RawPass::TocTrack* track = pass.TrackAt(a);
            const bool data = track ? (track->control & 0x04) != 0 : (q[0] & 0x40) != 0;
            if (data) {
                std::memcpy(sector, in, kRawSector);
                ScrambleSector(sector);   // the scrambler undoes itself
            }
            std::uint32_t stored = 0;
            if (!StoreSectors(a, data ? sector : in, 1, stored, c)) {
                writeReport();
                return;
            }
            dirty_ = true;
        }
        pass.next = a + 1;
    }
    ChargeBuffer(count);
}

bool Recorder::RawSynchronize(Command& c) {
    if (!raw_ || WriteType() != 3) return false;
    RawPass& pass = *raw_;
    std::ofstream(config_.folder + "/raw-q.report", std::ios::trunc) << pass.Report();
    if (!pass.tocReady || pass.next < pass.leadOut) {
        Fail(c, 0x05, 0x2C, 0x00);   // command sequence error: the session is not complete
        return true;
    }
    // All of the program area is in: the session exists.
    Disc& d = WriteDisc();
    std::shared_ptr<RawPass> done = raw_;
    raw_.reset();
    if (TestMode()) {
        scratchActive_ = false;   // a simulated session changes nothing
        return true;
    }
    Session s;
    s.number = static_cast<int>(d.sessions.size()) + 1;
    s.start = kLeadInEnd;
    s.leadOut = pass.leadOut;
    s.closed = true;
    s.format = pass.discFormat;
    d.sessions.push_back(s);
    for (std::size_t i = 0; i < pass.toc.size(); ++i) {
        const RawPass::TocTrack& tt = pass.toc[i];
        Track t;
        t.number = tt.number;
        t.session = s.number;
        t.control = tt.control;
        t.mode = TrackMode::Audio;
        if (tt.control & 0x04) {
            std::uint8_t raw[kRawSector];
            std::string error;
            t.mode = store_.ReadSector(tt.start, raw, error) && raw[15] == 2 ? TrackMode::Mode2 : TrackMode::Mode1;
        }
        t.pregapStart = tt.pregapStart;
        t.start = tt.start;
        t.end = t.dataEnd = i + 1 < pass.toc.size() ? pass.toc[i + 1].pregapStart : pass.leadOut;
        t.tao = false;
        t.open = false;
        if (auto code = pass.isrc.find(t.number); code != pass.isrc.end()) t.isrc = code->second;
        d.tracks.push_back(t);
    }
    if (!pass.mcn.empty()) d.mcn = pass.mcn;
    if ((page05_[3] >> 6) != 3) d.complete = true;
    dirty_ = true;
    SaveState();
    return true;
}

}  // namespace vrec
