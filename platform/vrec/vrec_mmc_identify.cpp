// What the recorder is and how it is set, as the MMC set asks it: INQUIRY,
// MODE SENSE and MODE SELECT (pages 01, 05 and 2A, and the vendor page 0x20
// of the models that have it), GET CONFIGURATION and SET CD SPEED.
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_command.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vrec {

namespace {

constexpr int kMaxSpeeds = 14;
const int kSpeeds[kMaxSpeeds] = {1, 2, 4, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 52};
int SpeedKb(int x) { return (x * 1764 + 5) / 10; }

}  // namespace

// ---------------------------------------------------------------- identity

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

// ---------------------------------------------------------------- mode pages

static std::vector<std::uint8_t> Page2A(const TargetConfig& cfg, bool locked, int readX, int writeX) {
    std::vector<std::uint8_t> p(0x14 + 2, 0);
    const std::uint8_t rw = cfg.writesCdRw ? 0x02 : 0x00;
    p[0] = 0x2A;
    p[1] = 0x14;
    p[2] = static_cast<std::uint8_t>(0x01 | rw | 0x04);   // reads CD-R, CD-RW (a drive that writes them), method 2
    p[3] = static_cast<std::uint8_t>(0x01 | rw | 0x04);   // writes CD-R, CD-RW, test write
    p[4] = static_cast<std::uint8_t>(0x01 | 0x10 | 0x20 | 0x40 | (cfg.underrunFree ? 0x80 : 0));   // audio play, mode 2 form 1/2, multi-session, BUF
    p[5] = 0x01 | 0x02 | 0x20 | 0x40;   // CD-DA commands, accurate, ISRC, UPC
    p[6] = static_cast<std::uint8_t>(0x01 | (locked ? 0x02 : 0) | 0x08 | 0x20);   // lock, eject, tray loading
    p[7] = 0x03;
    Put16(p.data() + 8, static_cast<std::uint32_t>(SpeedKb(cfg.readSpeed)));
    Put16(p.data() + 10, 256);
    Put16(p.data() + 12, static_cast<std::uint32_t>(cfg.bufferKb));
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
            // A catalogue number or ISRC marked valid must be one.
            if ((pg[16] & 0x80) && !ValidMcn(std::string(pg.begin() + 17, pg.begin() + 30))) ok = false;
            if ((pg[32] & 0x80) && !ValidIsrc(std::string(pg.begin() + 33, pg.begin() + 45))) ok = false;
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

// ---------------------------------------------------------------- features and speed

void Recorder::GetConfiguration(Command& c) {
    const std::uint8_t* b = c.cdb;
    const int rt = b[1] & 0x03;
    const int startFeature = Be16(b + 2);
    c.alloc = Be16(b + 7);
    if (rt == 3) return Fail(c, 0x05, 0x24, 0x00);
    const bool medium = hasDisc_ && !MediumUnusable();
    const bool writable = medium && disc_.kind != MediumKind::CdRom && !disc_.complete;
    int profile = 0;
    if (medium) profile = disc_.kind == MediumKind::CdR ? 0x09 : disc_.kind == MediumKind::CdRw ? 0x0A : 0x08;
    if (profile == 0x0A && !config_.writesCdRw) profile = 0;   // a medium the drive cannot use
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
        if (p == 0x0A && !config_.writesCdRw) continue;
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
    // BUF and CD-RW as page 2A gives them
    const std::uint8_t buf = config_.underrunFree ? 0x40 : 0x00;
    const std::uint8_t rw = config_.writesCdRw ? 0x02 : 0x00;
    feature(0x002D, 0, writable, {static_cast<std::uint8_t>(buf | 0x04 | rw), 0, 0x37, 0x01});
    const std::uint8_t raw = (config_.quirks & kQuirkRawWrite) ? 0x08 : 0x00;
    if (config_.sao) feature(0x002E, 0, writable, {static_cast<std::uint8_t>(buf | 0x20 | raw | 0x04 | rw), 0x00, 0x0C, 0x80});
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

}  // namespace vrec
