// What the disc holds, as the MMC set reports it: READ CAPACITY, READ TOC
// (formats 0, 1 and 2, and the ATIP), READ DISC INFORMATION and READ TRACK
// INFORMATION (with the next writable address of the invisible track).
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vrec {

// ---------------------------------------------------------------- capacity

void Recorder::ReadCapacity(Command& c) {
    c.reply.assign(8, 0);
    std::int32_t last = 0;
    // A track's end is one past its last block, so 1 is taken off. Closing a track-at-once track
    // adds a run-out of 2: data ending at 1000 gives end 1002, reported as 1001. An empty disc
    // reports 0.
    if (!disc_.tracks.empty()) last = disc_.tracks.back().end - 1;
    Put32(c.reply.data(), static_cast<std::uint32_t>(last));
    Put32(c.reply.data() + 4, 2048);
}

// ---------------------------------------------------------------- TOC and disc information

void Recorder::ReadToc(Command& c) {
    const std::uint8_t* b = c.cdb;
    const bool msf = (b[1] & 0x02) != 0;
    // With b[2] zero, a control byte of 0x80 selects format 2. A format given in b[2] wins over
    // the control byte.
    int format = b[2] & 0x0F;
    // The older forms carry the format in the top bits of the control byte.
    if (format == 0 && (b[9] & 0xC0) == 0x40) format = 1;
    else if (format == 0 && (b[9] & 0xC0) == 0x80) format = 2;
    const int startTrack = b[6];
    c.alloc = Be16(b + 7);
    // This reads disc_ and not WriteDisc(), so tracks of a test write don't show in the TOC,
    // though ReadTrackInfo does see them.
    const Disc& d = disc_;
    // The first four bytes are the header. Its length field is filled in last, once the entries
    // are known, and doesn't count its own two bytes.
    std::vector<std::uint8_t> out(4, 0);
    auto blankRefusal = [&] {
        if (config_.quirks & kQuirkTocBlankCheck) Fail(c, 0x08, 0x00, 0x00);
        else Fail(c, 0x05, 0x24, 0x00);
    };
    // Tracks a TOC shows: all finished ones (those of an open session from the PMA).
    std::vector<const Track*> tracks;
    // The list holds pointers into d.tracks, so the disc must not change before the reply is
    // built.
    for (const Track& t : d.tracks)
        if (!t.open) tracks.push_back(&t);
    // The ATIP is answered before the check for finished tracks, because a blank disc has one too.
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
    // This comes before the format is looked at, so a disc without finished tracks refuses an
    // unsupported format in the same way. The calls to front() and back() below rely on it.
    if (tracks.empty()) return blankRefusal();
    const Track* last = tracks.back();
    // Session n is expected at index n - 1.
    const Session& lastSession = d.sessions[static_cast<std::size_t>(last->session - 1)];
    // A session still open has no lead-out yet, so the end of its last finished track stands in
    // for it.
    const std::int32_t leadOut = lastSession.closed ? lastSession.leadOut : last->end;
    auto ctlAdr = [](const Track* t) { return static_cast<std::uint8_t>(0x10 | (t->control & 0x0F)); };
    if (format == 0) {
        out[2] = static_cast<std::uint8_t>(tracks.front()->number);
        out[3] = static_cast<std::uint8_t>(last->number);
        // 0xAA asks for the lead-out alone, and 0 lists from the first track. With tracks 1 to 3
        // and a start of 2, the entries are 2, 3 and the lead-out: 4 + 3 * 8 = 28 bytes, length
        // field 26.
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
        // Format 1 is one entry, the first track of the last closed session. While no session is
        // closed, session 1 is taken.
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
        // Finished tracks of an open session appear in format 0, but this format lists closed
        // sessions, so without one the disc is refused like a blank one.
        if (!closed) return blankRefusal();
        out[2] = 1;
        out[3] = static_cast<std::uint8_t>(closed->number);
        // Appends one 11-byte descriptor. The high half of adrCtl is the ADR: 1 for the track and
        // A0 to A2 points, 5 for B0 and C0. Times go out as minute, second and frame whatever the
        // MSF bit says.
        auto entry = [&](int session, std::uint8_t adrCtl, std::uint8_t point, std::uint8_t m, std::uint8_t s,
                         std::uint8_t f, std::uint8_t zero, std::uint8_t pm, std::uint8_t ps, std::uint8_t pf) {
            std::uint8_t e[11] = {static_cast<std::uint8_t>(session), adrCtl, 0, point, m, s, f, zero, pm, ps, pf};
            out.insert(out.end(), e, e + 11);
        };
        // For a CD-R with one closed session of one track and not finalized, the points are A0,
        // A1, A2, track 1, B0 and C0: 4 + 6 * 11 = 70 bytes, length field 68.
        for (const Session& s : d.sessions) {
            if (!s.closed) continue;
            int first = 0, lastNo = 0;
            d.SessionTracks(s.number, first, lastNo);
            const Track* ft = d.FindTrack(first);
            const Track* lt = d.FindTrack(lastNo);
            std::uint8_t m, sec, f;
            // A0 and A1 carry a track number where the other points carry a minute. A0 also holds
            // the session's format in the second's place.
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
            // B0: start of the next possible program area, the outermost
            // lead-out; in every session a further one followed or may
            // follow (a finalized disc's last session has none).
            const bool last = s.number == closed->number;
            std::uint8_t pm, ps, pf;
            if (!last || !d.complete) {
                // Indexes count from 0, so sessions[s.number] is the session after s: for session
                // 1 it is index 1, session 2. The 150 added here comes off again below, so the
                // time sent is that session's stored start, its pregap included.
                std::int32_t next = last ? d.NextSessionStart() + 150
                                         : d.sessions[static_cast<std::size_t>(s.number)].start + 150;
                LbaToMsf(next - 150, m, sec, f);
                LbaToMsf(d.capacity, pm, ps, pf);
                entry(s.number, 0x50, 0xB0, m, sec, f, static_cast<std::uint8_t>(d.sessions.size()), pm, ps, pf);
            }
            // C0 in the first session of a recordable disc: the ATIP's
            // lead-in start and recording power, finalized or not.
            if (s.number == 1 && d.kind != MediumKind::CdRom) {
                LbaToMsf(d.atipLeadIn, pm, ps, pf);
                entry(1, 0x50, 0xC0, 0x50 | 0x04, 0x40, 0x80, 0, pm, ps, pf);
            }
        }
    } else {
        return Fail(c, 0x05, 0x24, 0x00);   // PMA and CD-TEXT are not kept
    }
    Put16(out.data(), static_cast<std::uint32_t>(out.size() - 2));
    c.reply = out;
}

// Works out the state of the last session first, then fills a fixed 34-byte reply from it. Like
// ReadToc it reads disc_, so a test write in progress doesn't show.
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
    // Complete is tested before this flag. What remains is either an open session to continue or
    // an empty one still to be started.
    const bool openSession = !d.sessions.empty() && !d.sessions.back().closed;
    if (status == DiscStatus::Complete) {
        lastState = 3;
        sessions = static_cast<int>(d.sessions.size());
        d.SessionTracks(sessions, firstInLast, lastInLast);
    } else if (openSession) {
        lastState = 1;
        sessions = static_cast<int>(d.sessions.size());
        d.SessionTracks(sessions, firstInLast, lastInLast);
        // When the last track is finished, the invisible track after it counts as the session's
        // last. With tracks 1 and 2 finished this is 3; with track 2 still open it stays 2.
        if (!d.tracks.empty() && !d.tracks.back().open) lastInLast = d.LastTrackNumber() + 1;
    } else {
        lastState = 0;
        // The session that could be started next is counted as well. After one closed session of 3
        // tracks the reply says 2 sessions, first and last track 4; a blank disc gives 1 for all
        // three.
        sessions = static_cast<int>(d.sessions.size()) + 1;
        firstInLast = lastInLast = d.LastTrackNumber() + 1;
    }
    // Bit 4 is erasable, bits 2 and 3 the session state, bits 0 and 1 the disc status. The numeric
    // values of DiscStatus go out as they are, so its enumerators can't be renumbered freely.
    out[2] = static_cast<std::uint8_t>((d.Erasable() ? 0x10 : 0) | (lastState << 2) | static_cast<int>(status));
    out[3] = 1;
    out[4] = static_cast<std::uint8_t>(sessions);
    out[5] = static_cast<std::uint8_t>(firstInLast);
    out[6] = static_cast<std::uint8_t>(lastInLast);
    out[7] = 0x20;   // unrestricted use
    out[8] = d.sessions.empty() ? 0 : d.sessions.front().format;
    // Overrides bytes set above, so it has to stay after them: a CD-ROM reports complete whatever
    // Status() returned.
    if (d.kind == MediumKind::CdRom) out[2] = static_cast<std::uint8_t>(0x0C | 2), out[7] = 0;
    if (status == DiscStatus::Complete || d.kind == MediumKind::CdRom) {
        // Fills both address fields, the lead-in start at 16 and the last possible lead-out at 20,
        // since no further session can be added.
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
    // In test mode this is the scratch disc, so the host sees its simulated tracks. The call
    // itself makes the copy if none is active.
    Disc& d = WriteDisc();
    const Track* track = nullptr;
    bool invisible = false;
    // By track number. With 3 tracks, 1 to 3 name them, 4 and 0xFF mean the invisible track, and 0
    // or 5 is refused.
    if (type == 1) {
        if (value == 0xFF) invisible = true;
        else if (value >= 1 && value <= static_cast<std::uint32_t>(d.LastTrackNumber())) track = d.FindTrack(static_cast<int>(value));
        else if (value == static_cast<std::uint32_t>(d.LastTrackNumber()) + 1) invisible = true;
        else return Fail(c, 0x05, 0x24, 0x00);
    } else if (type == 0) {
        // By block address, taken as signed so that pregap addresses work: 0xFFFFFF6A is -150. An
        // address in no track means the invisible one, provided the disc can still be written and
        // the address lies below its capacity.
        track = d.TrackAt(static_cast<std::int32_t>(value));
        if (!track) {
            if (static_cast<std::int32_t>(value) >= d.capacity || d.NextWritable() < 0) return Fail(c, 0x05, 0x21, 0x00);
            invisible = true;
        }
    } else if (type == 2) {
        int first = 0, last = 0;
        d.SessionTracks(static_cast<int>(value), first, last);
        // A first track of 0 means the session has none. That is accepted for the session to be
        // written next, and refused for others.
        if (first) track = d.FindTrack(first);
        else if (value == static_cast<std::uint32_t>(d.OpenSessionNumber())) invisible = true;
        else return Fail(c, 0x05, 0x24, 0x00);
    } else {
        return Fail(c, 0x05, 0x24, 0x00);
    }
    // While a track is open, writing continues in it, so it answers for the invisible track. With
    // track 3 open, a request for 4 or 0xFF describes track 3.
    if (invisible && !d.tracks.empty() && d.tracks.back().open) {
        track = &d.tracks.back();
        invisible = false;
    }
    std::vector<std::uint8_t> out(36, 0);
    Put16(out.data(), 34);
    if (invisible) {
        std::int32_t nwa = d.NextWritable();
        // Session-at-once after a closed session: the new session's cue
        // sheet begins with the first pregap, where the drive writes next.
        if (nwa >= 0 && WriteType() == 2 && !d.sessions.empty() && d.sessions.back().closed) nwa = d.NextSessionStart();
        if (nwa < 0) {
            // A closed disc: the invisible track is the last one.
            if (d.tracks.empty()) return Fail(c, 0x05, 0x24, 0x00);
            track = &d.tracks.back();
        } else {
            out[2] = static_cast<std::uint8_t>(d.LastTrackNumber() + 1);
            out[3] = static_cast<std::uint8_t>(d.OpenSessionNumber());
            // No track exists yet, so the control bits come from the write parameters page, as
            // they do when TaoWrite opens a track.
            out[5] = page05_[3] & 0x0F;
            out[6] = 0x40 | 0x0F;   // blank, data mode unknown
            out[7] = 0x01;          // NWA valid
            Put32(out.data() + 8, static_cast<std::uint32_t>(nwa));
            // The quirk moves the next writable address alone. With nwa 10000 the track start
            // stays 10000, the field says 10075, and the free blocks are still counted from 10000.
            std::int32_t reported = nwa;
            if ((config_.quirks & kQuirkAddressAhead) && nwa != 0) reported += 75;
            Put32(out.data() + 12, static_cast<std::uint32_t>(reported));
            // Nothing is written in this track, so free blocks and track size are equal. The floor
            // of 0 keeps a negative difference from going out as a huge unsigned number.
            Put32(out.data() + 16, static_cast<std::uint32_t>(std::max(0, d.capacity - nwa)));
            Put32(out.data() + 24, static_cast<std::uint32_t>(std::max(0, d.capacity - nwa)));
            c.reply = out;
            return;
        }
    }
    // By now either a lookup has found the track or the invisible case has settled on the last
    // one.
    const Track& t = *track;
    out[2] = static_cast<std::uint8_t>(t.number);
    out[3] = static_cast<std::uint8_t>(t.session);
    out[5] = t.control & 0x0F;
    out[6] = static_cast<std::uint8_t>(t.mode == TrackMode::Audio ? 0x0F : t.mode == TrackMode::Mode1 ? 0x01 : 0x02);
    Put32(out.data() + 8, static_cast<std::uint32_t>(t.start));
    if (t.open) {
        out[6] |= 0x00;
        out[7] = 0x03;   // NWA and LRA valid
        // Free space counts from the end of the data, the size from the track's start. With
        // capacity 330000, start 0 and dataEnd 1000, that is 329000 free and a size of 330000.
        Put32(out.data() + 12, static_cast<std::uint32_t>(t.dataEnd));
        Put32(out.data() + 16, static_cast<std::uint32_t>(std::max(0, d.capacity - t.dataEnd)));
        Put32(out.data() + 24, static_cast<std::uint32_t>(std::max(0, d.capacity - t.start)));
    } else {
        // The next writable address isn't valid for a finished track, so that field and the free
        // blocks stay 0. The size includes any run-out.
        out[7] = 0x02;
        Put32(out.data() + 24, static_cast<std::uint32_t>(t.end - t.start));
    }
    // dataEnd is one past the last data block, so 1000 gives 999. A track without data reports its
    // start, not the block before it.
    Put32(out.data() + 28, static_cast<std::uint32_t>(t.dataEnd > t.start ? t.dataEnd - 1 : t.start));
    c.reply = out;
}

}  // namespace vrec
