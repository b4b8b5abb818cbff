// What the recorder's command sets share: the request being answered and the
// big-endian field helpers of SCSI command blocks. Private to platform/vrec.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vrec/vrec_recorder.h"

namespace vrec {

inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t Be24(const std::uint8_t* p) { return (static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]; }
inline std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) | (p[2] << 8) | p[3];
}
inline void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void Put24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
// An address as READ TOC and friends give it: LBA, or 00 M S F.
inline void PutAddress(std::uint8_t* p, std::int32_t lba, bool msf) {
    if (!msf) {
        Put32(p, static_cast<std::uint32_t>(lba));
        return;
    }
    std::uint8_t m, s, f;
    LbaToMsf(lba, m, s, f);
    p[0] = 0;
    p[1] = m;
    p[2] = s;
    p[3] = f;
}

// A block length the SCSI-2 vendor sets take in a MODE SELECT block
// descriptor: the forms they write, and 2340 (a data block from its header
// on: header, user data, EDC and ECC) for reading.
inline bool SelectableBlockLength(std::uint32_t length) {
    return length == 2048 || length == 2324 || length == 2336 || length == 2340 || length == 2352;
}

// Bytes per block of a data block type of mode page 05 (0: not supported).
inline int BlockTypeSize(int type) {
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

struct Recorder::Command {
    ScsiRequest& r;
    std::uint8_t bytes[16] = {};       // the CDB, zero-padded: short blocks never read past their end
    const std::uint8_t* cdb;
    std::uint8_t op;
    std::vector<std::uint8_t> reply;   // data-in, cut to the allocation length
    std::uint32_t alloc = 0xFFFFFFFFu; // allocation length of the CDB (data-in)
    bool failed = false;
    Sense sense;
    explicit Command(ScsiRequest& req) : r(req), cdb(bytes), op(req.cdb[0]) {
        std::memcpy(bytes, req.cdb, static_cast<std::size_t>(req.cdbLength));
    }
    const std::uint8_t* Out() const { return r.data; }
    std::uint32_t OutLength() const { return r.direction == Direction::Out ? r.dataLength : 0; }
};

}  // namespace vrec
