// Mode pages 05 (write parameters) and 2A (capabilities) as our drivers read
// and fill them, and the maps between the speed codes of the write
// configuration and x-factors. Every driver family that writes page 05 or
// reads the speeds of page 2A uses these, so the layouts live in one place.
//
// Offsets are counted from the page code byte; in a MODE SELECT(10)
// parameter list the page follows the 8-byte header, so list offset = page
// offset + 8.
#pragma once

#include <cstdint>

struct WriteConfig;

namespace atapi {

// MODE SENSE(10) / MODE SELECT(10) parameter header.
constexpr int kModeHeader10 = 8;
// Allocation length of our MODE SENSE(10).
constexpr int32_t kModeSenseAlloc = 7168;
// The page walk stops at this offset of the reply.
constexpr int32_t kModeWalkLimit = 500;

// The parameter list sent with MODE SELECT(10): an 8-byte header of zeros
// and the 52 bytes of page 05 (atapi_set_mode). Drivers that copy the
// drive's own page whole send 64 bytes (8 + 56).
constexpr int kSetModeSize = 60;
constexpr int kSetModeCopySize = 64;

namespace page05 {
enum : int {
    kCode = 0,           // 05
    kLength = 1,         // 0x30, 0x32 or the drive's own
    kTestAndType = 2,    // test-write bit 0x10, write type bits 0-3
    kTrackMode = 3,      // multi-session bits 6-7, FP, copy, track mode bits 0-3
    kDataBlockType = 4,
    kLinkSize = 5,
    kHostAppCode = 7,
    kSessionFormat = 8,
    kPacketSize = 10,    // 4 bytes, big-endian
    kAudioPause = 14,    // 2 bytes, big-endian, in blocks
    kCatalog = 16,       // 16 bytes
    kIsrc = 32,          // 16 bytes
    kSubHeader = 48,     // 4 bytes
    kBytes = 52,         // the page as we send it
};
constexpr uint8_t kPageCode = 0x05;
constexpr uint8_t kOwnLength = 0x30;       // Dev_ATAPIRecorder's own configuration
constexpr uint8_t kBuiltLength = 0x32;     // pages built from zero by other families
// Byte 2.
constexpr uint8_t kTestWrite = 0x10;
constexpr uint8_t kTrackAtOnce = 0x01;
constexpr uint8_t kSessionAtOnce = 0x02;
// Byte 3.
constexpr uint8_t kDataNextSession = 0xC4;  // data track, next session allowed
constexpr uint8_t kAudioNextSession = 0xC0; // audio track, next session allowed
constexpr uint8_t kMultiSessionBits = 0xC0;
constexpr uint8_t kTrackModeBits = 0x0F;
// Byte 4.
constexpr uint8_t kBlockRaw = 0;           // 2352 bytes
constexpr uint8_t kBlockMode1 = 8;         // 2048
constexpr uint8_t kBlockMode2Form1 = 10;   // 2048
constexpr uint8_t kBlockMode2Form2 = 12;   // 2324
// Byte 8.
constexpr uint8_t kSessionCdda = 0x00;     // CD-DA or CD-ROM
constexpr uint8_t kSessionCdi = 0x10;
constexpr uint8_t kSessionXa = 0x20;
// Two seconds of pause.
constexpr uint16_t kDefaultPause = 150;

// Byte 2 for a write type, with the test-write bit when testWrite is set.
inline uint8_t TestAndType(bool testWrite, uint8_t writeType)
{
    return testWrite ? uint8_t(kTestWrite | writeType) : writeType;
}
// Sets (next session allowed) or clears the multi-session bits of byte 3 of
// a page; the track mode bits stay.
inline void SetNextSession(uint8_t* page, bool allowed)
{
    if (allowed)
        page[kTrackMode] |= kMultiSessionBits;
    else
        page[kTrackMode] &= kTrackModeBits;
}
} // namespace page05

namespace page2a {
constexpr uint8_t kPageCode = 0x2A;
enum : int {
    kMaxWriteSpeed = 18,  // kB/s, big-endian
    kCurWriteSpeed = 20,  // kB/s, big-endian
};
// Byte 2 of the MODE SENSE(10) header: the medium type.
constexpr int kMediumTypeOffset = 2;
} // namespace page2a

// The page code in a page's first byte (the PS bit and the reserved bit
// masked off).
inline uint8_t PageCodeOf(uint8_t first) { return uint8_t(first & 0x3F); }

// A speed of page 2A in kB/s as an x-factor (integer division by 176).
inline int32_t FactorOfKb(uint32_t kb) { return int32_t(kb / 176); }
// The value SET CD SPEED carries for an x-factor: x * 177 kB/s, at most
// 0xFFFF (the drive's fastest).
uint16_t SetSpeedKb(int32_t factor);

// Speed code of the drive's current write speed (GetConfig): 2 -> 1, 4 -> 2,
// 6 to 16 (even) -> the same, any other factor (1 included) -> 0.
int16_t SpeedCodeOfCurrent(int32_t factor);
// Speed code of the drive's maximum write speed (GetMaxSpeed): 1 -> 0,
// 2 -> 1, 4 -> 2, 6 to 16 (even) -> the same, any other -> 2.
int16_t SpeedCodeOfMaximum(int32_t factor);
// X-factor of a speed code (SetConfig): 0 -> 1, 1 -> 2, 2 -> 4, 6 to 16
// (even) -> the same, any other -> 0.
int32_t FactorOfSpeedCode(int16_t code);

// Fills page 05 (from its page code byte) for a track-at-once track: test
// write and write type, the default pause, packet size 0, and the data block
// type, track mode and session format of the track. A raw (audio) track gets
// rawTrackMode; the session format of a raw or form 2 track is set on track
// 1 only, so later tracks keep what the page has.
void SetTrackPage05(uint8_t* page, bool testWrite, int blockType, int kind, int track, uint8_t rawTrackMode);

// Fills the medium fields of a write configuration from the medium type
// byte of the MODE SENSE(10) header (MMC medium type codes, repeated as
// 0x1m for CD-R and 0x2m for CD-RW).
void SetMediumFields(uint8_t mediumType, WriteConfig& config);

} // namespace atapi
