/*
 * Models a recordable disc and keeps it in a folder: sector and Q sub-code coding, the session and
 * track list with its text form, the block file, and the export to BIN, CUE and ISO. A write
 * queued with QueueSectors is staged on the caller's thread, encoded in place by a second thread
 * and written to the block file by a third. The queue, its failure note and the thread flags share
 * queueMutex_; the read-ahead window has a mutex of its own. Drain waits for the queue to empty,
 * and the methods that read, truncate or save call it first. Load trusts the state text only after
 * checking it against the blocks beside it, and adds blocks the state had not recorded yet.
 */
#include "platform/vrec/vrec_disc.h"

#include "platform/common/regular_file.h"
#include "platform/common/replacing_file.h"
#include "platform/common/system_error.h"
#include "platform/vrec/vrec_sector_fast.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace vrec {

// ---------------------------------------------------------------- time

void LbaToMsf(std::int32_t lba, std::uint8_t& m, std::uint8_t& s, std::uint8_t& f) {
    // Address 0 lies 150 frames into the absolute time, so it gives 00:02:00 and address -150
    // gives 00:00:00. Anything lower wraps into the lead-in: -151 becomes frame 449999, which is
    // 99:59:74.
    std::int64_t frames = static_cast<std::int64_t>(lba) + 150;
    if (frames < 0) frames += 450000;   // lead-in area counts from 90:00:00
    m = static_cast<std::uint8_t>(frames / 4500);
    s = static_cast<std::uint8_t>((frames / 75) % 60);
    f = static_cast<std::uint8_t>(frames % 75);
}

// Inverse of LbaToMsf for addresses from -45150 to 404849; a minute of 90 or more is read as
// lead-in time. The lead-in start of a blank disc shows it: 97:26:66 is frame 438516, less 450000
// and less 150 gives -11634.
std::int32_t MsfToLba(int m, int s, int f) {
    std::int32_t frames = m * 4500 + s * 75 + f;
    if (m >= 90) frames -= 450000;
    return frames - 150;
}

// ---------------------------------------------------------------- sector coding

namespace {

// EDC: CRC-32 with the polynomial (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1),
// LSB first, read eight bytes a step (slicing by 8).
struct EdcTables {
    // t[0][i] is the checksum step for one byte; t[s][i] is the effect of the same byte once s
    // zero bytes have followed it. That lets PortableEdc look up eight bytes independently and XOR
    // the results.
    std::uint32_t t[8][256] = {};
    constexpr EdcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0u);
            t[0][i] = e;
        }
        // Table s is built from table s - 1 by feeding it one more zero byte, so t[0] has to be
        // complete before this loop starts.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
constexpr EdcTables kEdc;

// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1: multiplication by
// alpha, and the table that turns the two running sums into the parity.
constexpr std::uint8_t Times2(std::uint8_t v) {
    // Shifting out the top bit means reducing by the polynomial, whose low eight bits are 0x1D:
    // 0x80 becomes 0x1D, while 0x40 simply becomes 0x80.
    return static_cast<std::uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1D : 0));
}
struct EccTables {
    // Division by alpha + 1: eccB[x ^ Times2(x)] is x, for example eccB[3] = 1. Multiplying by a
    // nonzero field element maps the 256 values one to one, so the constructor's loop fills the
    // whole table.
    std::uint8_t eccB[256] = {};
    // Where (from the header on) Q code words 2k and 2k+1 read their pair of
    // bytes at each step.
    std::uint16_t qPair[43][26] = {};
    constexpr EccTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint8_t j = Times2(static_cast<std::uint8_t>(i));
            eccB[i ^ j] = static_cast<std::uint8_t>(i);
        }
        // The 2236 bytes are the 2064 from the header on plus 172 of P parity, and a diagonal that
        // runs past them wraps to the front: k = 25, minor = 1 gives 2150 + 88 = 2238, hence
        // offset 2. The offsets are all even, so the second byte of a pair is at most byte 2235.
        for (int k = 0; k < 26; ++k)
            for (int minor = 0; minor < 43; ++minor)
                qPair[minor][k] = static_cast<std::uint16_t>((k * 86 + minor * 88) % 2236);
    }
};
constexpr EccTables kEcc;

// Eight field elements at once, one in each byte of a word.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// The top bit of a lane is masked off before the shift so it cannot run into the neighbouring
// lane. The lanes that had it set then get 0x1D through the multiplication, which stays inside a
// lane because the factor there is 0 or 1. Lanes never mix, so the byte order of the machine does
// not matter.
inline std::uint64_t Times2x8(std::uint64_t v) { return ((v & kLow7) << 1) ^ (((v >> 7) & kOnes) * 0x1D); }
inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

// Reed-Solomon product code over the 2064 bytes from the header on (P) and
// over those and the P parity (Q), as ECMA-130 lays them out. Each code word
// keeps two running sums: a (Horner with alpha) and b (plain sum); all code
// words of one kind are summed side by side, eight to a machine word.
void fast::PortableEcc(std::uint8_t* sector, bool zeroHeader) {
    // Mode 2 Form 1 parity is computed as if the four header bytes were zero. They are cleared in
    // the sector itself and put back at the end, so the sector must be writable and must not be
    // read by another thread meanwhile.
    std::uint8_t saved[4] = {};
    if (zeroHeader) {
        std::memcpy(saved, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    const std::uint8_t* src = sector + 12;
    const std::uint8_t* eccB = kEcc.eccB;
    // P: 86 columns of 24 bytes, a column's bytes 86 apart, summed one row
    // after the other. A row is read as 88 bytes; the two extra lanes are
    // never used. The last row comes from a copy, so nothing past the data
    // is read.
    {
        // Eleven words carry 88 lanes for the 86 columns. After the 24 rows, lane c of b holds the
        // XOR of column c, and lane c of a holds the same bytes weighted with falling powers of
        // alpha, the last row with alpha itself.
        std::uint64_t a[11] = {}, b[11] = {};
        std::uint8_t lastRow[88] = {};
        std::memcpy(lastRow, src + 23 * 86, 86);
        for (int row = 0; row < 24; ++row) {
            const std::uint8_t* r = row < 23 ? src + row * 86 : lastRow;
            for (int w = 0; w < 11; ++w) {
                const std::uint64_t v = Load64(r + 8 * w);
                b[w] ^= v;
                a[w] = Times2x8(a[w] ^ v);
            }
        }
        std::uint8_t sa[88], sb[88];
        for (int w = 0; w < 11; ++w) {
            // One more multiplication leaves room for the two parity bytes at the end of the code
            // word, so the last data byte now has the weight alpha squared.
            const std::uint64_t t = Times2x8(a[w]);
            std::memcpy(sa + 8 * w, &t, 8);
            std::memcpy(sb + 8 * w, &b[w], 8);
        }
        std::uint8_t* dest = sector + 2076;
        for (int col = 0; col < 86; ++col) {
            // The two parity bytes p and r must satisfy p ^ r = b and alpha * p ^ r = a. Adding
            // the equations gives (alpha + 1) * p = a ^ b, which eccB solves; r then follows as p
            // ^ b. The Q part below solves the same pair.
            const std::uint8_t p = eccB[sa[col] ^ sb[col]];
            dest[col] = p;
            dest[col + 86] = static_cast<std::uint8_t>(p ^ sb[col]);
        }
    }
    // Q: 52 diagonals of 43 bytes over the data and the P parity. Code words
    // 2k and 2k+1 read neighbouring bytes, so a step gathers 26 byte pairs.
    {
        // Q also covers the P parity just written at 2076, so this block has to run after the P
        // block. Seven words give 56 lanes for 52 code words; the last four bytes of row stay zero
        // and their sums are not used.
        std::uint64_t a[7] = {}, b[7] = {};
        std::uint8_t row[56] = {};
        for (int minor = 0; minor < 43; ++minor) {
            const std::uint16_t* at = kEcc.qPair[minor];
            for (int k = 0; k < 26; ++k) std::memcpy(row + 2 * k, src + at[k], 2);
            for (int w = 0; w < 7; ++w) {
                const std::uint64_t v = Load64(row + 8 * w);
                b[w] ^= v;
                a[w] = Times2x8(a[w] ^ v);
            }
        }
        std::uint8_t sa[56], sb[56];
        for (int w = 0; w < 7; ++w) {
            const std::uint64_t t = Times2x8(a[w]);
            std::memcpy(sa + 8 * w, &t, 8);
            std::memcpy(sb + 8 * w, &b[w], 8);
        }
        // 2248 is 2076 plus the 172 bytes of P parity; the 104 bytes of Q end exactly at 2352, the
        // end of the sector.
        std::uint8_t* dest = sector + 2248;
        for (int m = 0; m < 52; ++m) {
            const std::uint8_t q = eccB[sa[m] ^ sb[m]];
            dest[m] = q;
            dest[m + 52] = static_cast<std::uint8_t>(q ^ sb[m]);
        }
    }
    if (zeroHeader) std::memcpy(sector + 12, saved, 4);
}

namespace {

// Writes the first 16 bytes of a sector: sync, absolute time in BCD and mode. The checksums and
// the parity may cover these bytes, so the encoders call it before computing either.
void Header(std::int32_t lba, std::uint8_t mode, std::uint8_t* out) {
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(out, sync, 12);
    std::uint8_t m, s, f;
    LbaToMsf(lba, m, s, f);
    out[12] = ToBcd(m);
    out[13] = ToBcd(s);
    out[14] = ToBcd(f);
    out[15] = mode;
}

// Copies data into its place in a sector, unless it lies there already.
void Place(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    // With staged writes the user data may already stand at its final offset in the output buffer.
    // Source and target must either be identical or not overlap at all, as memcpy requires.
    if (to != from) std::memcpy(to, from, length);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

std::uint32_t fast::PortableEdc(const std::uint8_t* data, std::size_t length) {
    const auto& t = kEdc.t;
    std::uint32_t e = 0;
    std::size_t i = 0;
    // The running checksum is folded into the first four bytes of a step. The first byte has seven
    // more behind it and so uses t[7], the last uses t[0]. Lengths need not be multiples of eight:
    // the 2332 bytes of a Form 2 sector take 291 steps and leave four bytes to the loop below.
    for (; i + 8 <= length; i += 8) {
        const std::uint32_t lo = e ^ (static_cast<std::uint32_t>(data[i]) | (static_cast<std::uint32_t>(data[i + 1]) << 8) |
                                      (static_cast<std::uint32_t>(data[i + 2]) << 16) |
                                      (static_cast<std::uint32_t>(data[i + 3]) << 24));
        e = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
    }
    for (; i < length; ++i) e = (e >> 8) ^ t[0][(e ^ data[i]) & 0xFF];
    return e;
}

std::uint32_t Edc(const std::uint8_t* data, std::size_t length) { return fast::Edc(data, length); }

void EncodeMode1(std::int32_t lba, const std::uint8_t* user, std::uint8_t* out) {
    Header(lba, 1, out);
    Place(out + 16, user, 2048);
    // The checksum covers sync, header and user data (12 + 4 + 2048 = 2064 bytes). The order
    // matters: the parity spans bytes 12 to 2075, so the checksum and the eight zero bytes must be
    // in place before Ecc runs.
    PutLe32(out + 2064, Edc(out, 2064));
    std::memset(out + 2068, 0, 8);
    fast::Ecc(out, false);
}

void EncodeMode2Form1(std::int32_t lba, const std::uint8_t* sub, const std::uint8_t* user, std::uint8_t* out) {
    Header(lba, 2, out);
    Place(out + 16, sub, 8);
    Place(out + 24, user, 2048);
    // Here the checksum leaves out sync and header and covers the 8 sub-header bytes and the 2048
    // user bytes. Parity is taken with a zero header as well, so neither depends on the address of
    // the sector.
    PutLe32(out + 2072, Edc(out + 16, 2056));
    fast::Ecc(out, true);
}

void EncodeMode2Form2(std::int32_t lba, const std::uint8_t* sub, const std::uint8_t* user, std::uint8_t* out) {
    Header(lba, 2, out);
    Place(out + 16, sub, 8);
    Place(out + 24, user, 2324);
    // 24 + 2324 puts the checksum into the last four bytes of the sector, at 2348. Form 2 has no
    // room for parity, so nothing else follows.
    PutLe32(out + 2348, Edc(out + 16, 2332));
}

void EncodeMode2(std::int32_t lba, const std::uint8_t* data, std::uint8_t* out) {
    Header(lba, 2, out);
    Place(out + 16, data, 2336);
}

void ScrambleSector(std::uint8_t* raw) {
    struct Table {
        std::uint8_t bytes[kRawSector - 12] = {};
        Table() {
            // A 15-bit shift register starting at 1 yields the bytes low bit first; the XOR of its
            // two lowest bits comes in at the top. The first two table bytes are therefore 0x01
            // and 0x80.
            std::uint16_t reg = 1;
            for (std::uint8_t& byte : bytes) {
                for (int bit = 0; bit < 8; ++bit) {
                    byte = static_cast<std::uint8_t>(byte | ((reg & 1) << bit));
                    const std::uint16_t feedback = static_cast<std::uint16_t>((reg ^ (reg >> 1)) & 1);
                    reg = static_cast<std::uint16_t>((reg >> 1) | (feedback << 14));
                }
            }
        }
    };
    // Built on the first call and shared afterwards; C++ makes that initialisation safe between
    // threads. The 12 sync bytes stay unscrambled, and since the step is an XOR, a second call
    // restores the sector.
    static const Table table;
    for (int i = 12; i < kRawSector; ++i) raw[i] = static_cast<std::uint8_t>(raw[i] ^ table.bytes[i - 12]);
}

// The Q CRC over bytes 0-9, inverted, in bytes 10-11.
static void QCrc(std::uint8_t* q) {
    // Works from a zero start value with the high bit first. Bytes 0-9 must be final by now, which
    // is why the Q builders call this as their last step.
    std::uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc ^= static_cast<std::uint16_t>(q[i] << 8);
        for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    crc = static_cast<std::uint16_t>(~crc);
    q[10] = static_cast<std::uint8_t>(crc >> 8);
    q[11] = static_cast<std::uint8_t>(crc);
}

void BuildQ(std::uint8_t ctlAdr, int tno, int index, std::int32_t relative, std::int32_t absoluteLba,
            std::uint8_t* q) {
    q[0] = ctlAdr;
    // 0xAA marks the lead-out and is not a decimal track number, so it goes in unconverted.
    q[1] = tno == 0xAA ? 0xAA : ToBcd(tno);
    q[2] = ToBcd(index);
    // In a pregap the relative time counts down to index 1, so the caller passes a negative
    // distance and its size is encoded: -150 gives 00:02:00.
    std::int32_t rel = relative < 0 ? -relative : relative;
    q[3] = ToBcd(rel / 4500 % 100);
    q[4] = ToBcd((rel / 75) % 60);
    q[5] = ToBcd(rel % 75);
    q[6] = 0;
    std::uint8_t m, s, f;
    LbaToMsf(absoluteLba, m, s, f);
    // Two BCD digits hold no minute above 99. Address 449850 is 100:00:00 and is written with
    // minute 00.
    q[7] = ToBcd(m % 100);
    q[8] = ToBcd(s);
    q[9] = ToBcd(f);
    QCrc(q);
}

static bool Digit(char c) { return c >= '0' && c <= '9'; }
static bool Alnum(char c) { return Digit(c) || (c >= 'A' && c <= 'Z'); }

bool ValidMcn(const std::string& mcn) {
    return mcn.size() == 13 && std::all_of(mcn.begin(), mcn.end(), Digit);
}

bool ValidIsrc(const std::string& isrc) {
    // The length is tested first, because the iterators at begin() + 5 need at least five
    // characters. The layout is five letters or digits and then seven digits; lower-case letters
    // do not pass.
    return isrc.size() == 12 && std::all_of(isrc.begin(), isrc.begin() + 5, Alnum) &&
           std::all_of(isrc.begin() + 5, isrc.end(), Digit);
}

// The frame number of a block's absolute time, in BCD.
static std::uint8_t AFrame(std::int32_t absoluteLba) {
    std::uint8_t m, s, f;
    LbaToMsf(absoluteLba, m, s, f);
    return ToBcd(f);
}

void BuildQMcn(std::uint8_t control, const std::string& mcn, std::int32_t absoluteLba, std::uint8_t* q) {
    std::fill(q, q + 12, 0);
    q[0] = static_cast<std::uint8_t>((control << 4) | 2);
    for (std::size_t i = 0; i < 13 && i < mcn.size(); ++i) {
        const std::uint8_t d = static_cast<std::uint8_t>(mcn[i] - '0');
        // Two digits go into each byte, the first in the upper half. The thirteenth ends up alone
        // in the upper half of byte 7, so its lower half and byte 8 stay zero. The characters are
        // taken to be digits, as ValidMcn demands; a shorter string leaves zeros.
        q[1 + i / 2] |= static_cast<std::uint8_t>(i % 2 ? d : d << 4);
    }
    q[9] = AFrame(absoluteLba);
    QCrc(q);
}

void BuildQIsrc(std::uint8_t control, const std::string& isrc, std::int32_t absoluteLba, std::uint8_t* q) {
    std::fill(q, q + 12, 0);
    q[0] = static_cast<std::uint8_t>((control << 4) | 3);
    // I1-I5 in six bits each ('0'-'9': 0-9, 'A'-'Z': 0x11-0x2A), two bits
    // zero, I6-I12 in four bits each, four bits zero: bytes 1-8.
    std::uint64_t bits = 0;
    // The fields fill the word exactly: 5 * 6 + 2 + 7 * 4 + 4 = 64 bits, so the first character
    // sits in the top six bits of byte 1. A character that is missing counts as '0'; anything else
    // must fit ValidIsrc, since the arithmetic does not check it.
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = i < isrc.size() ? isrc[i] : '0';
        bits = (bits << 6) | static_cast<std::uint64_t>(Digit(c) ? c - '0' : c - 'A' + 0x11);
    }
    bits <<= 2;
    for (std::size_t i = 5; i < 12; ++i) bits = (bits << 4) | static_cast<std::uint64_t>((i < isrc.size() ? isrc[i] : '0') - '0');
    bits <<= 4;
    for (int i = 0; i < 8; ++i) q[1 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    q[9] = AFrame(absoluteLba);
    QCrc(q);
}

bool ParseQMcn(const std::uint8_t* q, std::string& mcn) {
    // The lower half of byte 0 tells what the Q block carries, 2 for a catalogue number. The
    // caller's string is assigned only after all 13 digits proved to be 0-9, so a false return
    // leaves it as it was; ParseQIsrc keeps the same rule.
    if ((q[0] & 0x0F) != 2) return false;
    std::string out;
    for (int i = 0; i < 13; ++i) {
        const int d = i % 2 ? q[1 + i / 2] & 0x0F : q[1 + i / 2] >> 4;
        if (d > 9) return false;
        out += static_cast<char>('0' + d);
    }
    mcn = out;
    return true;
}

bool ParseQIsrc(const std::uint8_t* q, std::string& isrc) {
    if ((q[0] & 0x0F) != 3) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | q[1 + i];
    std::string out;
    for (int i = 0; i < 5; ++i) {
        // The shifts mirror BuildQIsrc: characters at bits 58, 52, 46, 40 and 34, two bits
        // skipped, then digits from bit 28 down to bit 4. Codes 0x0A to 0x10 and above 0x2A stand
        // for no character and fail.
        const int v = static_cast<int>((bits >> (58 - 6 * i)) & 0x3F);
        if (v <= 9) out += static_cast<char>('0' + v);
        else if (v >= 0x11 && v <= 0x2A) out += static_cast<char>('A' + v - 0x11);
        else return false;
    }
    for (int i = 0; i < 7; ++i) {
        const int v = static_cast<int>((bits >> (28 - 4 * i)) & 0x0F);
        if (v > 9) return false;
        out += static_cast<char>('0' + v);
    }
    isrc = out;
    return true;
}

// ---------------------------------------------------------------- disc model

Disc Disc::Blank(const MediumSpec& medium) {
    Disc d;
    d.kind = medium.kind;
    d.minutes = medium.minutes;
    // For 80 minutes this is 360000 - 151 = 359849, whose absolute time is 79:59:74.
    d.capacity = medium.minutes * 4500 - 151;   // last lead-out start: mm-1:59:74
    d.atipLeadIn = MsfToLba(97, 26, 66);
    return d;
}

void Disc::AddSession(std::int32_t start, std::int32_t leadOut, bool closed) {
    Session s;
    s.number = static_cast<int>(sessions.size()) + 1;
    s.start = start;
    s.leadOut = leadOut;
    s.closed = closed;
    sessions.push_back(s);
}

void Disc::AddTrack(TrackMode mode, std::int32_t pregapStart, std::int32_t start, std::int32_t end) {
    Track t;
    // The track joins the session added last, so AddSession has to come first; with no session the
    // number would be 0, which Validate refuses. Data end and track end are the same here because
    // the track has no run-out blocks.
    t.number = LastTrackNumber() + 1;
    t.session = static_cast<int>(sessions.size());
    t.mode = mode;
    t.control = mode == TrackMode::Audio ? 0 : 4;
    t.pregapStart = pregapStart;
    t.start = start;
    t.dataEnd = end;
    t.end = end;
    t.tao = false;
    tracks.push_back(t);
}

DiscStatus Disc::Status() const {
    // Complete is tested first, so a finished disc is never reported as blank or appendable,
    // whatever its track list holds.
    if (complete) return DiscStatus::Complete;
    if (tracks.empty()) return DiscStatus::Blank;
    return DiscStatus::Appendable;
}

int Disc::OpenSessionNumber() const {
    // 0 means that no session can take data. Otherwise the result is the open session, or the
    // number the next one would get although it is not in the list yet: a disc with one closed
    // session gives 2.
    if (complete) return 0;
    if (!sessions.empty() && !sessions.back().closed) return sessions.back().number;
    return static_cast<int>(sessions.size()) + 1;
}

const Session* Disc::LastClosedSession() const {
    // The pointer leads into the sessions vector and is void once a session is added or removed.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        if (it->closed) return &*it;
    return nullptr;
}

std::int32_t Disc::NextSessionStart() const {
    const Session* last = LastClosedSession();
    if (!last) return kFirstPregap;
    // The first lead-out takes 6750 blocks and later ones 2250, and the next lead-in takes 4500.
    // With the lead-out of session 1 at 10000, session 2 starts at 21250, and NextWritable offers
    // 21400 behind its pregap.
    std::int32_t leadOut = last->number == 1 ? 6750 : 2250;
    return last->leadOut + leadOut + 4500;
}

std::int32_t Disc::NextWritable() const {
    if (complete || kind == MediumKind::CdRom) return -1;
    std::int32_t nwa;
    if (!sessions.empty() && !sessions.back().closed) {
        // An open track continues at the end of its data and skips the checks below. Those concern
        // the start of a new track, and track 99 itself must still be able to grow.
        if (!tracks.empty() && tracks.back().open) return tracks.back().dataEnd;
        // A new track in the open session leaves 150 blocks for its pregap behind the end of the
        // last one, which includes any run-out blocks.
        nwa = tracks.empty() ? 0 : tracks.back().end + 150;
    } else {
        nwa = NextSessionStart() + 150;
    }
    if (LastTrackNumber() >= 99 || nwa >= capacity) return -1;
    return nwa;
}

const Track* Disc::TrackAt(std::int32_t lba) const {
    // The range covers the pregap and the run-out as well as the data. A caller that wants
    // recorded data has to compare with start and dataEnd itself, as ExportDisc does.
    for (const Track& t : tracks)
        if (lba >= t.pregapStart && lba < t.end) return &t;
    return nullptr;
}

const Track* Disc::FindTrack(int number) const {
    for (const Track& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

void Disc::SessionTracks(int session, int& first, int& last) const {
    // Track numbers begin at 1, so first == 0 tells the caller that the session holds no track;
    // Validate and TakeStoredBlocks rely on this.
    first = last = 0;
    for (const Track& t : tracks) {
        if (t.session != session) continue;
        if (!first) first = t.number;
        last = t.number;
    }
}

std::int32_t Disc::RecordedEnd() const {
    const Session* s = LastClosedSession();
    return s ? s->leadOut : 0;
}

std::int32_t Disc::ClaimedEnd() const {
    // Unlike RecordedEnd this counts tracks in open sessions too, with their run-out.
    // TakeStoredBlocks compares it with the length of the block file to find blocks the state does
    // not know.
    std::int32_t end = kFirstPregap;
    for (const Track& t : tracks) end = std::max(end, t.end);
    return end;
}

std::int64_t Disc::RecordedBlocks() const {
    std::int64_t n = 0;
    // Only data from index 1 on counts; pregaps and run-out blocks are left out.
    for (const Track& t : tracks) n += t.dataEnd - t.start;
    return n;
}

// The state is signed with a CRC-32 over its text before the checksum line,
// so that a file changed after the recorder wrote it is not taken for the
// disc it described. Version 1 (no checksum) is still read.
static constexpr int kStateVersion = 2;

// Returns the whole line with its newline, so Parse can rebuild it from the text before it and
// compare strings. The polynomial is that of the sector EDC, so common CRC-32 tools give other
// values.
static std::string ChecksumLine(const std::string& text) {
    char line[32];
    std::snprintf(line, sizeof line, "checksum %08x\n",
                  static_cast<unsigned>(Edc(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    return line;
}

std::string Disc::Serialize() const {
    std::ostringstream o;
    o << "quillory-vrec-disc " << kStateVersion << "\n";
    o << "medium " << (kind == MediumKind::CdR ? "cdr" : kind == MediumKind::CdRw ? "cdrw" : "cdrom") << ' '
      << minutes << '\n';
    o << "capacity " << capacity << '\n';
    o << "atip_lead_in " << atipLeadIn << '\n';
    o << "complete " << (complete ? 1 : 0) << '\n';
    if (!mcn.empty()) o << "mcn " << mcn << '\n';
    for (const Session& s : sessions)
        o << "session " << s.number << ' ' << s.start << ' ' << s.leadOut << ' ' << (s.closed ? 1 : 0) << ' '
          << static_cast<int>(s.format) << '\n';
    // Modes are saved as their enum numbers, so renumbering TrackMode would change the meaning of
    // existing files. The ISRC and incomplete lines must follow these, because Parse attaches them
    // to a track it has already read.
    for (const Track& t : tracks)
        o << "track " << t.number << ' ' << t.session << ' ' << static_cast<int>(t.mode) << ' '
          << static_cast<int>(t.control) << ' ' << t.pregapStart << ' ' << t.start << ' ' << t.dataEnd << ' '
          << t.end << ' ' << (t.tao ? 1 : 0) << ' ' << (t.open ? 1 : 0) << '\n';
    for (const Track& t : tracks)
        if (!t.isrc.empty()) o << "isrc " << t.number << ' ' << t.isrc << '\n';
    for (const Track& t : tracks)
        if (t.incomplete) o << "incomplete " << t.number << '\n';
    std::string text = o.str();
    // The checksum covers everything so far, while the end line stays outside it and shows that
    // the file was not cut short.
    text += ChecksumLine(text);
    return text + "end\n";
}

bool Disc::Parse(const std::string& text, Disc& out, std::string& error) {
    // Everything is gathered in d and copied to out only after Validate has agreed, so a failed
    // parse leaves the caller's disc untouched.
    Disc d;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0, version = 0;
    bool header = false, ended = false, signed_ = false;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    // lineStart is the offset of the current line in text. The checksum entry needs it to cut out
    // exactly the bytes that were signed, blank lines included.
    for (std::streamoff lineStart = 0; std::getline(in, line); lineStart = in.tellg()) {
        ++lineNo;
        if (line.empty()) continue;
        if (ended) return fail("text after the end");
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (!header) {
            if (key != "quillory-vrec-disc" || !(ls >> version) || version < 1 || version > kStateVersion)
                return fail("not a virtual disc state (version 1 or " + std::to_string(kStateVersion) + ")");
            header = true;
            continue;
        }
        // Anything behind the checksum would be unsigned, so only the end line may follow it.
        if (signed_ && key != "end") return fail("entry after the checksum");
        if (key == "checksum") {
            const std::string before = text.substr(0, static_cast<std::size_t>(lineStart));
            if (ChecksumLine(before) != line + '\n')
                return fail("checksum does not match: the state was changed after the recorder saved it");
            signed_ = true;
            continue;
        }
        long long v[10] = {};
        // Reads exactly n numbers into v and fails if one is missing, is no number, does not fit a
        // long long, or if further text stands on the line.
        auto numbers = [&](int n) {
            for (int i = 0; i < n; ++i)
                if (!(ls >> v[i])) return false;
            std::string rest;
            return !(ls >> rest);
        };
        if (key == "medium") {
            std::string kind;
            ls >> kind;
            if (!numbers(1)) return fail("bad medium line");
            if (kind == "cdr") d.kind = MediumKind::CdR;
            else if (kind == "cdrw") d.kind = MediumKind::CdRw;
            else if (kind == "cdrom") d.kind = MediumKind::CdRom;
            else return fail("unknown medium " + kind);
            if (v[0] < 8 || v[0] > 99) return fail("minutes out of range");
            d.minutes = static_cast<int>(v[0]);
        } else if (key == "capacity") {
            if (!numbers(1) || v[0] < 1000 || v[0] > 99 * 4500) return fail("bad capacity");
            d.capacity = static_cast<std::int32_t>(v[0]);
        } else if (key == "atip_lead_in") {
            if (!numbers(1) || v[0] < -22500 || v[0] >= -150) return fail("bad lead-in start");
            d.atipLeadIn = static_cast<std::int32_t>(v[0]);
        } else if (key == "complete") {
            if (!numbers(1) || v[0] < 0 || v[0] > 1) return fail("bad complete flag");
            d.complete = v[0] == 1;
        } else if (key == "session") {
            if (!numbers(5) || d.sessions.size() >= 99) return fail("bad session line");
            if (v[0] < 1 || v[0] > 99) return fail("session number out of range");
            Session s;
            s.number = static_cast<int>(v[0]);
            s.start = static_cast<std::int32_t>(v[1]);
            s.leadOut = static_cast<std::int32_t>(v[2]);
            s.closed = v[3] != 0;
            s.format = static_cast<std::uint8_t>(v[4] & 0xFF);
            // The test uses the long long values, so a number that the casts above cut down to 32
            // bits is refused and never reaches the disc.
            if (v[1] < -150 || v[1] > 99 * 4500 || v[2] < 0 || v[2] > 99 * 4500 || v[3] < 0 || v[3] > 1 ||
                v[4] < 0 || v[4] > 255)
                return fail("session value out of range");
            d.sessions.push_back(s);
        } else if (key == "track") {
            if (!numbers(10) || d.tracks.size() >= 99) return fail("bad track line");
            if (v[0] < 1 || v[0] > 99 || v[1] < 1 || v[1] > 99) return fail("track or session number out of range");
            // Entries 4 to 7 are pregap start, start, data end and end. The bounds keep later
            // sums, such as a lead-out and lead-in added to an address, well within 32 bits; the
            // order among the four is left to Validate.
            for (int i = 4; i < 8; ++i)
                if (v[i] < -150 || v[i] > 99 * 4500) return fail("track address out of range");
            if (v[2] < 0 || v[2] > 2 || v[3] < 0 || v[3] > 15 || v[8] < 0 || v[8] > 1 || v[9] < 0 || v[9] > 1)
                return fail("track value out of range");
            Track t;
            t.number = static_cast<int>(v[0]);
            t.session = static_cast<int>(v[1]);
            t.mode = static_cast<TrackMode>(v[2]);
            t.control = static_cast<std::uint8_t>(v[3]);
            t.pregapStart = static_cast<std::int32_t>(v[4]);
            t.start = static_cast<std::int32_t>(v[5]);
            t.dataEnd = static_cast<std::int32_t>(v[6]);
            t.end = static_cast<std::int32_t>(v[7]);
            t.tao = v[8] != 0;
            t.open = v[9] != 0;
            d.tracks.push_back(t);
        } else if (key == "mcn") {
            std::string code, rest;
            if (!(ls >> code) || (ls >> rest) || !ValidMcn(code)) return fail("bad catalogue number");
            d.mcn = code;
        } else if (key == "isrc") {
            long long number = 0;
            std::string code, rest;
            if (!(ls >> number >> code) || (ls >> rest) || !ValidIsrc(code)) return fail("bad ISRC line");
            // The lookup goes through the tracks read so far, so an ISRC line in front of its
            // track line is an error.
            auto t = std::find_if(d.tracks.begin(), d.tracks.end(), [&](const Track& x) { return x.number == number; });
            if (t == d.tracks.end()) return fail("ISRC of a missing track");
            t->isrc = code;
        } else if (key == "incomplete") {
            long long number = 0;
            std::string rest;
            if (!(ls >> number) || (ls >> rest)) return fail("bad incomplete line");
            auto t = std::find_if(d.tracks.begin(), d.tracks.end(), [&](const Track& x) { return x.number == number; });
            if (t == d.tracks.end()) return fail("incomplete entry of a missing track");
            t->incomplete = true;
        } else if (key == "end") {
            ended = true;
        } else {
            return fail("unknown entry " + key);
        }
    }
    if (!header) return fail("empty file");
    if (!ended) return fail("file is cut short (no end line)");
    // Version 1 files have no checksum and pass without one; in version 2 a missing line is
    // refused like a wrong one.
    if (version >= 2 && !signed_) return fail("no checksum");
    // The range checks above accept 0 for neither the capacity nor the lead-in start, so a 0 here
    // can only mean that the line was absent.
    if (d.capacity == 0) return fail("no capacity");
    if (d.atipLeadIn == 0) return fail("no lead-in start");
    if (!d.Validate(error)) return false;
    out = d;
    return true;
}

// The rules that hold for a disc on file. Parse, Save and TakeStoredBlocks all apply them, so a
// rule added here also decides which existing states still load.
bool Disc::Validate(std::string& error) const {
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const Session& s = sessions[i];
        // The comma form sets the message and returns false in one statement. On success error is
        // not touched.
        if (s.number != static_cast<int>(i) + 1) return error = "sessions are not numbered 1, 2, ...", false;
        if (!s.closed && i + 1 != sessions.size()) return error = "only the last session may be open", false;
        // One block of tolerance: with a capacity of 359849 a lead-out at 359850 still passes, one
        // at 359851 does not.
        if (s.closed && s.leadOut > capacity + 1) return error = "lead-out beyond the capacity", false;
    }
    // One below the lowest address Parse lets through, so the first track passes the overlap test
    // whatever its pregap.
    std::int32_t previousEnd = -151;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = tracks[i];
        if (t.number != static_cast<int>(i) + 1) return error = "tracks are not numbered 1, 2, ...", false;
        if (t.session < 1 || t.session > static_cast<int>(sessions.size()))
            return error = "track " + std::to_string(t.number) + " names a missing session", false;
        if (i > 0 && t.session < tracks[i - 1].session) return error = "track sessions out of order", false;
        if (!(t.pregapStart <= t.start && t.start <= t.dataEnd && t.dataEnd <= t.end))
            return error = "track " + std::to_string(t.number) + " has inconsistent addresses", false;
        if (t.pregapStart < previousEnd) return error = "tracks overlap", false;
        // Index 1 lies in the program area, behind the disc's first pregap.
        if (t.start < 0) return error = "track " + std::to_string(t.number) + " begins inside the first pregap", false;
        if (t.end > capacity + 1) return error = "track beyond the capacity", false;
        if (t.open && i + 1 != tracks.size()) return error = "only the last track may be open", false;
        // The number can serve as an index because the first loop proved that sessions are
        // numbered from 1 without gaps, and the test above that this one exists.
        const Session& s = sessions[static_cast<std::size_t>(t.session - 1)];
        if (s.closed && t.end > s.leadOut) return error = "track beyond its session's lead-out", false;
        // Writing goes on only in an open session of a disc that is not complete.
        if (t.open && (s.closed || complete)) return error = "open track in a closed session", false;
        // A session lies behind the lead-out of the one before it.
        if (i > 0 && t.session != tracks[i - 1].session) {
            const Session& before = sessions[static_cast<std::size_t>(tracks[i - 1].session - 1)];
            if (t.pregapStart < before.leadOut) return error = "session " + std::to_string(t.session) +
                                                               " begins inside the one before", false;
        }
        previousEnd = t.end;
    }
    // An empty session cannot be saved or loaded, not even an open one. Code that removes a
    // session's last track must therefore remove the session too, as TakeStoredBlocks does.
    for (const Session& s : sessions) {
        int first, last;
        SessionTracks(s.number, first, last);
        if (!first) return error = "session " + std::to_string(s.number) + " has no track", false;
    }
    if (complete && (sessions.empty() || !sessions.back().closed)) return error = "complete disc with an open session", false;
    return true;
}

// ---------------------------------------------------------------- store

static bool MakeFolders(const std::string& path, std::string& error);

DiscStore::DiscStore(std::string folder) : folder_(std::move(folder)) {}

DiscStore::~DiscStore() { Close(); }

void DiscStore::Close() {
    // The threads go first: they write out what is still queued and use fd_ until they have ended.
    // The lock file is closed last, so another program gets the folder only after the final write.
    StopStoreThread();
    DropReadAhead();
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // A queued write that failed is forgotten here. A caller that needs to know has to call
        // Drain before closing.
        queueFailed_ = false;
    }
    spare_.clear();
    if (fd_ >= 0) ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);
    fd_ = lockFd_ = -1;
}

bool DiscStore::Lock(std::string& error) {
    if (lockFd_ >= 0) return true;
    // (Told to the user as they stand.)
    const std::string folderNamed = "Der Ordner der virtuellen CD '" + folder_ + "' (eingestellt in vrec.ini) ";
    if (!MakeFolders(folder_, error)) {
        const int made = errno;
        NoteWriteError(made);
        error = folderNamed + "kann nicht angelegt werden: " + system_error::GermanText(made) + ".";
        return false;
    }
    const std::string path = folder_ + "/disc.lock";
    // O_CLOEXEC matters for the lock: a child process that inherited the descriptor would keep the
    // folder locked after this one closed it. O_NOFOLLOW refuses a symbolic link in place of the
    // file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        const int opened = errno;
        NoteWriteError(opened);
        error = folderNamed + "kann nicht benutzt werden: " + path + ": " + system_error::GermanText(opened) + ".";
        return false;
    }
    // Does not wait for the other holder. The lock belongs to this opening of the file, so a
    // second DiscStore in the same process is turned away as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        error = "Die virtuelle CD in '" + folder_ + "' wird gerade von einem anderen Programm benutzt.";
        return false;
    }
    lockFd_ = fd;
    // Judged afresh for each lock. A reserve that cannot be made does not fail the lock;
    // MakeReserve notes a full file system in noSpace_ instead.
    noSpace_ = false;
    MakeReserve();
    return true;
}

void DiscStore::NoteWriteError(int error) {
    // Stays set until Lock or CreateBlank looks again; other errors do not count as a full disc.
    // Save releases the reserve only when this is set.
    if (error == ENOSPC || error == EDQUOT) noSpace_ = true;
}

bool DiscStore::MakeReserve() {
    // Beside the reserve there must be room for blocks, else the folder
    // counts as full from the start.
    const auto roomLeft = [&] {
        struct statvfs fs;
        if (::statvfs(folder_.c_str(), &fs) == 0 &&
            static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kReserveBytes)
            noSpace_ = true;
        return !noSpace_;
    };
    struct stat st;
    // A reserve of full size left from an earlier run is kept, and only the room beside it is
    // checked. lstat makes sure that a link to some large file does not pass for it.
    if (::lstat(ReservePath().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::size_t>(st.st_size) >= kReserveBytes)
        return roomLeft();
    const int fd = ::open(ReservePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        NoteWriteError(errno);
        return false;
    }
    // Written out, so the blocks are the file's and not promised.
    static const std::array<char, 4096> zeros{};
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < kReserveBytes) {
        const ssize_t n = ::write(fd, zeros.data(), std::min(zeros.size(), kReserveBytes - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            NoteWriteError(n < 0 ? errno : ENOSPC);
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // Some file systems allocate late and report that they are full only when the data is flushed,
    // so the reserve counts only after this call.
    if (ok && ::fsync(fd) != 0) {
        NoteWriteError(errno);
        ok = false;
    }
    ::close(fd);
    // A partial reserve would only take up the last free blocks, so it is removed.
    if (!ok) ::unlink(ReservePath().c_str());
    return ok && roomLeft();
}

static bool MakeFolders(const std::string& path, std::string& error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting the search at pos + 1 skips a leading slash: for /a/b the loop makes /a and
        // then /a/b. A folder that already exists is no error, and an empty path makes nothing and
        // succeeds.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create folder " + partial + ": " + system_error::GermanText(errno);
            return false;
        }
    }
    return true;
}

// A name in the folder is taken, even by a symbolic link that leads nowhere.
static bool FileExists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool DiscStore::Exists() const { return FileExists(StatePath()); }

bool DiscStore::Load(Disc& disc, std::string& error) {
    // Ample for the largest state Parse accepts: 99 sessions and 99 tracks with their ISRC and
    // incomplete lines stay below 16 KB.
    constexpr std::size_t kLimit = 64 * 1024;
    // Never blocks (a FIFO in place of the file) and never reads more than a
    // state file can hold.
    recovered_.clear();
    // A state belongs to the blocks beside it: one taken over through a link
    // would lay another disc's tracks over these blocks.
    struct stat link;
    if (::lstat(StatePath().c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        struct stat target;
        // Only a link that resolves is refused here. A broken or looping one falls through to the
        // read below, whose error tells the two apart.
        if (::stat(StatePath().c_str(), &target) == 0) {
            error = StatePath() + ": damaged: a symbolic link to another disc's state";
            return false;
        }
    }
    std::string text;
    int err = 0;
    switch (regular_file::ReadAll(StatePath().c_str(), kLimit, text, &err)) {
        case regular_file::Read::kOk:
            break;
        case regular_file::Read::kNotRegular:
            error = StatePath() + ": not a regular file";
            return false;
        case regular_file::Read::kTooLarge:
            error = StatePath() + ": state file too large";
            return false;
        case regular_file::Read::kFailed:
            error = "cannot read " + StatePath() + ": " + system_error::GermanText(err);
            return false;
        case regular_file::Read::kCannotOpen: {
            if (err == ELOOP)
                error = StatePath() + ": damaged: a symbolic link that loops";
            else if (err == ENOENT && ::lstat(StatePath().c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                error = StatePath() + ": damaged: a symbolic link to a missing file";
            else
                error = "cannot open " + StatePath() + ": " + system_error::GermanText(err);
            return false;
        }
    }
    // The order of the three steps matters: the text must be valid, then the blocks must belong to
    // it, and only then may blocks the state does not mention be added to its tracks. All work on
    // a copy, so disc keeps its old value when one fails.
    std::string why;
    Disc loaded;
    if (!Disc::Parse(text, loaded, why) || !BlocksMatch(loaded, why) || !TakeStoredBlocks(loaded, why)) {
        error = StatePath() + ": damaged: " + why;
        return false;
    }
    disc = loaded;
    return true;
}

std::int32_t DiscStore::StoredEnd() {
    // Queued sectors would otherwise be missing from the file length. The result is the first
    // address not wholly in the file; a missing block file gives kFirstPregap, the same as an
    // empty one.
    Drain();
    struct stat st;
    const bool open = fd_ >= 0;
    const int result = open ? ::fstat(fd_, &st) : ::stat(BlockPath().c_str(), &st);
    if (result != 0 || !S_ISREG(st.st_mode)) return kFirstPregap;
    // A block only partly in the file (the file system filled up in the
    // middle of it) never reached the disc.
    return static_cast<std::int32_t>(std::min<off_t>(st.st_size / kRawSector, 100 * 4500 + 151)) + kFirstPregap;
}

static const std::uint8_t kDataSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// The state describes the blocks beside it: every track whose first block
// is in the file begins there as the state says, a data track with a data
// sector of that address, an audio track without one. A block the file does
// not hold (never written, or the file cut short) proves nothing.
bool DiscStore::BlocksMatch(const Disc& disc, std::string& error) {
    const std::int32_t stored = StoredEnd();
    std::vector<std::uint8_t> raw(kRawSector);
    for (const Track& t : disc.tracks) {
        // A track without data, or one that starts behind the end of the file, has no first block
        // to compare.
        if (t.start >= stored || t.dataEnd == t.start) continue;
        std::string unused;
        if (!ReadSector(t.start, raw.data(), unused)) continue;
        // Zeros tell nothing: they may be digital silence, or a gap in the file that was never
        // written.
        if (std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == 0; })) continue;
        std::uint8_t m, sec, f;
        LbaToMsf(t.start, m, sec, f);
        // Sync and time must both fit. For a track at address 0 the header has to read 00 02 00,
        // so a data sector that belongs to another address does not count as this track's.
        const bool dataSector = std::memcmp(raw.data(), kDataSync, 12) == 0 && raw[12] == ToBcd(m) &&
                                raw[13] == ToBcd(sec) && raw[14] == ToBcd(f);
        const bool data = t.mode != TrackMode::Audio;
        if (data != dataSector) {
            error = "disc.blocks: track " + std::to_string(t.number) + " is " + (data ? "a data" : "an audio") +
                    " track at " + std::to_string(t.start) + ", but the blocks there are " +
                    (dataSector ? "data" : "not its data") + ": the state describes another disc";
            return false;
        }
    }
    return true;
}

// What reached the block file is on the disc, whether the state recorded it
// or not (the recorder saves the state when a track or session opens or
// closes, not for every block): blocks behind the state end the open track,
// or make an unfinished track of their own, which nothing writes again.
bool DiscStore::TakeStoredBlocks(Disc& disc, std::string& error) {
    const std::int32_t stored = StoredEnd();
    // A track opened, but killed before its first block reached the disc,
    // holds nothing: it goes, with a session it alone opened, and the next
    // write takes its place (over the pregap the drive wrote for it).
    std::int32_t emptyEnd = kFirstPregap;
    if (!disc.tracks.empty() && disc.tracks.back().open && disc.tracks.back().dataEnd == disc.tracks.back().start &&
        stored <= disc.tracks.back().start) {
        const Track dropped = disc.tracks.back();
        disc.tracks.pop_back();
        int first = 0, last = 0;
        disc.SessionTracks(dropped.session, first, last);
        // A valid disc has a track in each session, so the dropped track's session was the last
        // one and can be taken off the end.
        if (!first) disc.sessions.pop_back();
        // Blocks up to here are the pregap of the dropped track. Counting them as claimed keeps
        // them from being turned into a track of their own below.
        emptyEnd = dropped.start;
        recovered_ = "track " + std::to_string(dropped.number) + " was opened but holds no block; it is dropped";
        if (!disc.Validate(error)) return error = "disc.blocks: " + error, false;
    }
    const std::int32_t claimed = std::max(disc.ClaimedEnd(), emptyEnd);
    if (stored <= claimed) return true;
    Track* last = disc.tracks.empty() ? nullptr : &disc.tracks.back();
    if (last && last->open) {
        // The open track takes all blocks up to the end of the file. A track-at-once track also
        // gets its two run-out blocks: with stored = 1000 the data ends at 1000 and the track at
        // 1002. It is closed and marked, so NextWritable moves on behind it.
        last->dataEnd = stored;
        last->end = stored + (last->tao ? 2 : 0);
        last->open = false;
        last->incomplete = true;
    } else {
        const std::int32_t nwa = disc.NextWritable();
        // A disc that takes nothing more, or blocks that reached no further
        // than a pregap: no track holds them.
        if (nwa < 0 || stored <= nwa) return true;
        // With no open session the blocks belong to one that was never recorded, so it is added
        // first; the track below takes its number from sessions.back().
        if (disc.sessions.empty() || disc.sessions.back().closed) {
            Session s;
            s.number = static_cast<int>(disc.sessions.size()) + 1;
            s.start = nwa - 150;
            disc.sessions.push_back(s);
        }
        Track t;
        t.number = disc.LastTrackNumber() + 1;
        t.session = disc.sessions.back().number;
        t.pregapStart = nwa - 150;
        t.start = nwa;
        t.dataEnd = t.end = stored;
        t.tao = false;
        t.incomplete = true;
        // Audio unless its first block carries a data sector's sync.
        std::vector<std::uint8_t> raw(kRawSector);
        std::string unused;
        t.mode = TrackMode::Audio;
        t.control = 0;
        // A sector that cannot be read or has no sync leaves the track as audio. Byte 15 is the
        // mode byte of the header, and anything but 2 is taken as Mode 1.
        if (ReadSector(nwa, raw.data(), unused) && std::memcmp(raw.data(), kDataSync, 12) == 0) {
            t.mode = raw[15] == 2 ? TrackMode::Mode2 : TrackMode::Mode1;
            t.control = 4;
        }
        disc.tracks.push_back(t);
    }
    if (!recovered_.empty()) recovered_ += "; ";
    recovered_ += std::to_string(stored - claimed) + " blocks behind the recorded state (from " +
                 std::to_string(claimed) + " on) end track " + std::to_string(disc.tracks.back().number) +
                 ", which is not written again";
    // The length of the file decided the new addresses, so they may run past the capacity. Load
    // then reports the disc as damaged.
    if (!disc.Validate(error)) return error = "disc.blocks: " + error, false;
    return true;
}

bool DiscStore::WriteState(const std::string& text, std::string& error) {
    // The text goes to a neighbouring file that replaces the state by rename, so the name leads to
    // either the old state or the new one and never to half of it. Both must lie in the same
    // folder, since rename does not cross file systems.
    const std::string tmp = StatePath() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        NoteWriteError(errno);
        error = "cannot write " + tmp + ": " + system_error::GermanText(errno);
        return false;
    }
    std::size_t done = 0;
    int failure = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // A full file system may show only at close, so its result counts too, unless an earlier error
    // is already noted.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(tmp.c_str(), StatePath().c_str()) != 0) failure = errno;
    if (failure != 0) {
        NoteWriteError(failure);
        error = "cannot save " + StatePath() + ": " + system_error::GermanText(failure);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool DiscStore::Save(const Disc& disc, std::string& error) {
    // A state that would not load again is never saved: the one before stays.
    std::string why;
    if (!disc.Validate(why)) return error = "not saved, the disc would not load again: " + why, false;
    Drain();   // the state never describes blocks that are not in the file yet
    if (!MakeFolders(folder_, error)) return false;
    const std::string text = disc.Serialize();
    if (WriteState(text, error)) return true;
    // The file system is full: the reserve makes room for the state, so it
    // still records what reached the disc.
    if (!noSpace_ || ::unlink(ReservePath().c_str()) != 0) return false;
    // This works once per reserve: the file is gone now and is made again only by Lock or
    // CreateBlank. If the second attempt fails too, the previous state is still in place.
    return WriteState(text, error);
}

bool DiscStore::SetAsideDamaged(std::string& error) {
    // Takes the first free number from 1 to 999, so earlier damaged states are kept. Only the
    // state moves; the block file stays where it is.
    for (int n = 1; n < 1000; ++n) {
        std::string target = StatePath() + ".damaged-" + std::to_string(n);
        if (FileExists(target)) continue;
        if (::rename(StatePath().c_str(), target.c_str()) != 0) {
            error = "cannot move " + StatePath() + " aside: " + system_error::GermanText(errno);
            return false;
        }
        return true;
    }
    error = "too many damaged state files in " + folder_;
    return false;
}

bool DiscStore::CreateBlank(const MediumSpec& medium, Disc& disc, std::string& error) {
    Drain();
    DropReadAhead();
    {
        // The failure belonged to the disc being put away. Left set, it would make QueueSectors
        // refuse the first write to the new one.
        std::lock_guard<std::mutex> lock(queueMutex_);
        queueFailed_ = false;
    }
    if (!MakeFolders(folder_, error)) return false;
    noSpace_ = false;
    MakeReserve();
    // The descriptor follows the file through a rename, so it has to be closed before the move;
    // kept open, writes to the new disc would land in the ejected one.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (FileExists(StatePath()) || FileExists(BlockPath())) {
        std::string aside;
        for (int n = 1; n < 100000; ++n) {
            aside = folder_ + "/ejected/" + std::to_string(n);
            if (!FileExists(aside)) break;
        }
        if (!MakeFolders(aside, error)) return false;
        // A folder may hold only one of the two files, so each is moved if it is there. The rename
        // stays inside the disc folder and needs no room for a copy.
        if (FileExists(StatePath()) && ::rename(StatePath().c_str(), (aside + "/disc.state").c_str()) != 0) {
            error = "cannot move the old disc aside: " + system_error::GermanText(errno);
            return false;
        }
        if (FileExists(BlockPath()) && ::rename(BlockPath().c_str(), (aside + "/disc.blocks").c_str()) != 0) {
            error = "cannot move the old disc aside: " + system_error::GermanText(errno);
            return false;
        }
    }
    disc = Disc::Blank(medium);
    // Only the state is written here. The block file comes into being when OpenBlocks is first
    // called for the new disc.
    return Save(disc, error);
}

bool DiscStore::OpenBlocks(std::string& error) {
    // Opened on first use and kept. O_CREAT without O_TRUNC leaves recorded blocks alone, and
    // after a failure fd_ is negative again, so the next call retries.
    if (fd_ >= 0) return true;
    if (!MakeFolders(folder_, error)) return false;
    fd_ = ::open(BlockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        error = "cannot open " + BlockPath() + ": " + system_error::GermanText(errno);
        return false;
    }
    return true;
}

// The file begins with the first pregap: address -150 is at offset 0 and address 0 at 150 * 2352 =
// 352800.
static off_t BlockOffset(std::int32_t lba) { return static_cast<off_t>(lba + 150) * kRawSector; }

bool DiscStore::WriteSector(std::int32_t lba, const std::uint8_t* raw, std::string& error) {
    std::uint32_t stored = 0;
    return WriteSectors(lba, raw, 1, stored, error);
}

bool DiscStore::WriteSectors(std::int32_t lba, const std::uint8_t* raw, std::uint32_t count, std::uint32_t& stored,
                             std::string& error) {
    // Writes queued earlier must reach the file before this one, or they could overwrite it. The
    // store thread calls PutSectors directly instead: waiting there for the queue to empty would
    // mean waiting for itself.
    Drain();
    return PutSectors(lba, raw, count, stored, error);
}

bool DiscStore::PutSectors(std::int32_t lba, const std::uint8_t* raw, std::uint32_t count, std::uint32_t& stored,
                           std::string& error) {
    stored = 0;
    DropReadAhead();
    // The sum is formed in 64 bits, so a large count cannot wrap around the limit. The last
    // address that can be written is 450000, the same as in ReadSector.
    if (lba < -150 || static_cast<std::int64_t>(lba) + count > 100 * 4500 + 1) return error = "address out of range", false;
    if (!OpenBlocks(error)) return false;
    const std::size_t total = static_cast<std::size_t>(count) * kRawSector;
    std::size_t done = 0;
    while (done < total) {
        // pwrite carries its own position, so writing and reading share no file offset. A short
        // write continues with the rest.
        const ssize_t n = ::pwrite(fd_, raw + done, total - done, BlockOffset(lba) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only whole blocks count: after 5000 bytes two blocks are stored, and the third,
            // written in part, is the one that failed.
            stored = static_cast<std::uint32_t>(done / kRawSector);
            if (n < 0) NoteWriteError(errno);
            error = "cannot write " + BlockPath() + ": " + (n < 0 ? system_error::GermanText(errno) : "nothing written");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    stored = count;
    return true;
}

void DiscStore::DropReadAhead() {
    std::lock_guard<std::mutex> lock(readAheadMutex_);
    // A count of 0 marks the window as empty; the buffer keeps its memory for the next read.
    readAheadCount_ = 0;
}

bool DiscStore::ReadSector(std::int32_t lba, std::uint8_t* raw, std::string& error) {
    // Sectors still queued must be in the file before it is read. A failure of theirs is not
    // reported here; it stays noted for the next Drain or QueueSectors.
    Drain();
    constexpr std::int32_t kLast = 100 * 4500;
    if (lba < -150 || lba > kLast) return error = "address out of range", false;
    if (!OpenBlocks(error)) return false;
    std::lock_guard<std::mutex> lock(readAheadMutex_);
    if (readAheadCount_ == 0 || lba < readAheadFirst_ ||
        lba >= readAheadFirst_ + static_cast<std::int32_t>(readAheadCount_)) {
        // Emptied before the read, so that an error on the way out leaves no window with mixed
        // contents.
        readAheadCount_ = 0;
        // The window stops at the last valid address: a read at 450000 asks for one block only.
        const std::uint32_t count = std::min<std::uint32_t>(kReadAhead, static_cast<std::uint32_t>(kLast - lba + 1));
        const std::size_t bytes = static_cast<std::size_t>(count) * kRawSector;
        readAhead_.resize(bytes);
        std::size_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::pread(fd_, readAhead_.data() + got, bytes - got, BlockOffset(lba) + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "cannot read " + BlockPath() + ": " + system_error::GermanText(errno);
                return false;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        std::memset(readAhead_.data() + got, 0, bytes - got);
        readAheadFirst_ = lba;
        readAheadCount_ = count;
        // The count says how far the window reaches and this how much of it was in the file. Both
        // are needed, so that a block missing at the end gives an error and not the zeros filled
        // in above.
        readAheadStored_ = static_cast<std::uint32_t>(got / kRawSector);   // whole blocks only
    }
    // A block behind the end of the file never reached it (the file was cut
    // short or removed): there is nothing to read.
    if (lba - readAheadFirst_ >= static_cast<std::int32_t>(readAheadStored_))
        return error = "block " + std::to_string(lba) + " is missing from " + BlockPath(), false;
    std::memcpy(raw, readAhead_.data() + static_cast<std::size_t>(lba - readAheadFirst_) * kRawSector, kRawSector);
    return true;
}

bool DiscStore::Truncate(std::int32_t fromLba, std::string& error) {
    Drain();
    DropReadAhead();
    if (!OpenBlocks(error)) return false;
    // Block fromLba and those behind it go. An address beyond the end makes the file longer
    // instead, with zeros, as ftruncate does.
    if (::ftruncate(fd_, BlockOffset(fromLba < -150 ? -150 : fromLba)) != 0) {
        error = "cannot truncate " + BlockPath() + ": " + system_error::GermanText(errno);
        return false;
    }
    return true;
}

bool DiscStore::QueueSectors(std::int32_t lba, std::uint32_t count, const SectorEncoder& stage, SectorEncoder encode,
                             std::int32_t& failedLba, std::string& error) {
    // True means queued, not stored: a failed write is reported by a later call or by Drain, with
    // the address where it failed. stage runs before the return, but encode is kept and runs later
    // on another thread, so whatever it refers to must live until then.
    std::unique_lock<std::mutex> lock(queueMutex_);
    if (!queueFailed_ && queue_.size() >= kQueuedWrites) {
        // Woken when the queue is half empty, so that a full queue costs
        // one wake-up per several writes, not one per write.
        ++waitingForRoom_;
        // A failure also ends the wait, since nothing more will be stored.
        room_.wait(lock, [&] { return queueFailed_ || queue_.size() <= kQueuedWrites / 2; });
        --waitingForRoom_;
    }
    if (queueFailed_) {
        failedLba = queueFailedLba_;
        error = queueError_;
        return false;
    }
    DropReadAhead();   // the queued sectors replace what may have been read
    std::vector<std::uint8_t> raw;
    // Buffers come back from the store thread, which saves an allocation of count sectors for each
    // write.
    if (!spare_.empty()) {
        raw = std::move(spare_.back());
        spare_.pop_back();
    }
    // Staging runs without the lock so that both threads can go on meanwhile. For the same reason
    // calls must come one after another: neither opening fd_ nor the order of two writes is
    // guarded between here and the next lock.
    lock.unlock();
    // The block file is opened here, before the write is queued, so the
    // store thread only ever uses it.
    if (!OpenBlocks(error)) {
        failedLba = lba;
        return false;
    }
    // A reused buffer still holds the sectors of an earlier write, so stage and encode together
    // have to set all bytes of a sector.
    raw.resize(static_cast<std::size_t>(count) * kRawSector);
    for (std::uint32_t i = 0; i < count; ++i)
        stage(lba + static_cast<std::int32_t>(i), raw.data() + static_cast<std::size_t>(i) * kRawSector);
    lock.lock();
    // The threads start with the first write, and again after Close has joined them. The flags
    // from that stop must be cleared before the loops run, or they would end at once.
    if (!storeThread_.joinable()) {
        stopStore_ = encoderDone_ = false;
        encodeThread_ = std::thread([this] { EncodeLoop(); });
        storeThread_ = std::thread([this] { StoreLoop(); });
    }
    queue_.push_back({lba, count, std::move(encode), std::move(raw)});
    // An idle encoding thread is woken when work arrives, then waits up to
    // kStoreDelay for a few writes to take at once (or until someone waits
    // for the queue).
    const std::size_t waiting = queue_.size() - encoded_;
    if (encodeIdle_ && (waiting == 1 || waiting == kWakeBatch)) work_.notify_one();
    return true;
}

bool DiscStore::Drain(std::int32_t* failedLba, std::string* error) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // StoreLoop takes a write off the queue before storing it, so an empty queue alone does not
    // mean that all is in the file; storing_ covers the one in hand.
    if (!queue_.empty() || storing_) {
        // The encoder may be sitting out its collecting delay. The lock is held until the wait
        // below, so when it wakes it finds waitingForRoom_ already raised and carries on.
        if (encodeIdle_) work_.notify_one();
        ++waitingForRoom_;
        room_.wait(lock, [&] { return queue_.empty() && !storing_; });
        --waitingForRoom_;
    }
    // The failure is not cleared by reporting it: further calls return false as well until Close
    // or CreateBlank.
    if (!queueFailed_) return true;
    if (failedLba) *failedLba = queueFailedLba_;
    if (error) *error = queueError_;
    return false;
}

void DiscStore::EncodeLoop() {
    pthread_setname_np(pthread_self(), "vrec-encode");
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        encodeIdle_ = true;
        // The first wait is for work at all, the second lets a few writes gather. A stop ends
        // both, and the loop then still encodes what is queued before it leaves.
        work_.wait(lock, [&] { return stopStore_ || queue_.size() > encoded_; });
        work_.wait_for(lock, kStoreDelay,
                       [&] { return stopStore_ || queue_.size() - encoded_ >= kWakeBatch || waitingForRoom_ > 0; });
        encodeIdle_ = false;
        if (queue_.size() == encoded_) {
            if (!stopStore_) continue;
            encoderDone_ = true;   // stopped, and everything queued is encoded
            encodedCv_.notify_one();
            return;
        }
        // The reference stays good without the lock: the store thread removes only entries counted
        // in encoded_, which this one is not yet, and adding to or removing from the ends of a
        // deque moves no other element.
        QueuedWrite& w = queue_[encoded_];
        const bool skip = queueFailed_;   // nothing is stored after a failure
        lock.unlock();
        if (!skip)
            for (std::uint32_t i = 0; i < w.count; ++i)
                w.encode(w.lba + static_cast<std::int32_t>(i), w.raw.data() + static_cast<std::size_t>(i) * kRawSector);
        // Releases whatever the function holds while the lock is free and the entry still belongs
        // to this thread; after ++encoded_ the store thread may take it.
        w.encode = nullptr;
        lock.lock();
        ++encoded_;
        if (storeIdle_) encodedCv_.notify_one();
    }
}

void DiscStore::StoreLoop() {
    pthread_setname_np(pthread_self(), "vrec-store");
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        storeIdle_ = true;
        encodedCv_.wait(lock, [&] { return encoded_ > 0 || encoderDone_; });
        storeIdle_ = false;
        // encoderDone_ is set only once everything queued is encoded, so leaving with encoded_ at
        // 0 loses no write.
        if (encoded_ == 0) return;   // the encoder has ended, and nothing is left to store
        QueuedWrite w = std::move(queue_.front());
        queue_.pop_front();
        --encoded_;
        // Set under the same lock that removed the entry, so Drain cannot see an empty queue
        // without it.
        storing_ = true;
        const bool skip = queueFailed_;
        lock.unlock();
        std::uint32_t stored = 0;
        std::string error;
        // After a failure the remaining writes are dropped but count as ok, so the first error and
        // its address stay. Storing them would leave a hole that StoredEnd, which goes by the
        // file's length, would count as recorded.
        const bool ok = skip || PutSectors(w.lba, w.raw.data(), w.count, stored, error);
        lock.lock();
        if (spare_.size() < kQueuedWrites) spare_.push_back(std::move(w.raw));
        if (!ok && !queueFailed_) {
            queueFailed_ = true;
            // The first block that did not reach the file: a write at 1000 that stored five blocks
            // failed at 1005.
            queueFailedLba_ = w.lba + static_cast<std::int32_t>(stored);
            queueError_ = error;
        }
        storing_ = false;
        // Serves both kinds of waiter: QueueSectors goes on at half full, while Drain checks its
        // own stricter condition and sleeps again.
        if (waitingForRoom_ > 0 && (queueFailed_ || queue_.size() <= kQueuedWrites / 2)) room_.notify_all();
    }
}

void DiscStore::StopStoreThread() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopStore_ = true;
        work_.notify_all();
    }
    // The encoder is joined first because its last act, setting encoderDone_, is what lets the
    // store thread end. Writes queued before the stop are still stored.
    if (encodeThread_.joinable()) encodeThread_.join();
    if (storeThread_.joinable()) storeThread_.join();
}

// ---------------------------------------------------------------- export and listing

static std::string Msf(std::int32_t frames) {
    // Takes a plain number of frames without the 150 offset, so a caller that wants absolute time
    // adds it, as DescribeDisc does. The cue sheet passes positions in the image.
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", frames / 4500, (frames / 75) % 60, frames % 75);
    return b;
}

std::string DescribeDisc(const Disc& d) {
    std::ostringstream o;
    const char* kind = d.kind == MediumKind::CdR ? "CD-R" : d.kind == MediumKind::CdRw ? "CD-RW" : "CD-ROM";
    const char* status = d.Status() == DiscStatus::Blank ? "blank"
                         : d.Status() == DiscStatus::Complete ? "complete" : "appendable";
    o << kind << ' ' << d.minutes << " min, " << status << ", capacity " << d.capacity << " blocks\n";
    if (!d.mcn.empty()) o << "catalogue number " << d.mcn << '\n';
    for (const Session& s : d.sessions) {
        o << "session " << s.number << (s.closed ? "" : " (open)") << ", lead-out "
          << (s.closed ? std::to_string(s.leadOut) : std::string("-")) << '\n';
        for (const Track& t : d.tracks) {
            if (t.session != s.number) continue;
            const char* mode = t.mode == TrackMode::Audio ? "audio" : t.mode == TrackMode::Mode1 ? "mode1" : "mode2";
            o << "  track " << t.number << ' ' << mode << " start " << t.start << " (" << Msf(t.start + 150)
              << ") pregap " << t.start - t.pregapStart << " blocks " << t.dataEnd - t.start << " length "
              << t.end - t.start << (t.tao ? " tao" : " sao") << (t.open ? " open" : "")
              << (t.isrc.empty() ? "" : " isrc " + t.isrc) << '\n';
        }
    }
    const std::int32_t nwa = d.NextWritable();
    if (nwa >= 0) o << "next writable address " << nwa << '\n';
    return o.str();
}

bool ExportDisc(const std::string& discFolder, const std::string& outFolder, const std::string& baseName,
                ExportResult& result, std::string& error) {
    DiscStore store(discFolder);
    Disc disc;
    // Load may close an open track or add one for unrecorded blocks. The export then shows the
    // disc in that form, but the state file itself is not rewritten.
    if (!store.Load(disc, error)) return false;
    if (disc.tracks.empty()) return error = "the disc is blank; nothing to export", false;
    if (!MakeFolders(outFolder, error)) return false;
    result = ExportResult();
    result.binPath = outFolder + "/" + baseName + ".bin";
    result.cuePath = outFolder + "/" + baseName + ".cue";
    // Each file is written beside its place under a name of its own and takes
    // its name once the whole export has succeeded: a failed export leaves
    // nothing behind, and the files that stood there before stay as they were.
    std::vector<std::unique_ptr<replacing_file::ReplacingFile>> files;
    // Gives the temporary path to write to, or null with error set. The pointer stays valid while
    // files grows, because each ReplacingFile lives on the heap and only its unique_ptr is moved.
    auto create = [&](const std::string& path) -> const std::string* {
        files.push_back(std::make_unique<replacing_file::ReplacingFile>(path));
        if (files.back()->Created()) return &files.back()->TempPath();
        error = "cannot create " + path + ": " + system_error::GermanText(files.back()->Error());
        return nullptr;
    };
    // The image holds the disc from block 0 up to the end of its last track, so
    // that a block's position in the file is its address on the disc.
    const std::int32_t end = disc.tracks.back().end;
    const std::string* binTemp = create(result.binPath);
    if (!binTemp) return false;
    std::ofstream bin(*binTemp, std::ios::binary | std::ios::trunc);
    if (!bin) return error = "cannot create " + result.binPath, false;
    std::vector<std::uint8_t> raw(kRawSector);
    for (std::int32_t lba = 0; lba < end; ++lba) {
        // Run-out, link blocks and the room between sessions hold nothing.
        const Track* owner = disc.TrackAt(lba);
        // A pregap is read from the block file like data; only blocks without a track and those
        // from dataEnd on become zeros. A block the file should hold but does not ends the export
        // with an error.
        if (!owner || lba >= owner->dataEnd) std::fill(raw.begin(), raw.end(), 0);
        else if (!store.ReadSector(lba, raw.data(), error)) return false;
        bin.write(reinterpret_cast<const char*>(raw.data()), kRawSector);
    }
    bin.close();
    // Checked after close, which flushes the last buffered bytes; a write error anywhere in the
    // loop also shows here, since the stream keeps its failed state.
    if (!bin) return error = "cannot write " + result.binPath, false;
    std::ostringstream cue;
    std::string binName = baseName + ".bin";
    if (!disc.mcn.empty()) cue << "CATALOG " << disc.mcn << '\n';
    cue << "FILE \"" << binName << "\" BINARY\n";
    int lastSession = 0;
    for (const Track& t : disc.tracks) {
        if (t.session != lastSession) {
            if (disc.sessions.size() > 1) cue << "REM SESSION " << (t.session < 10 ? "0" : "") << t.session << '\n';
            lastSession = t.session;
        }
        const char* mode = t.mode == TrackMode::Audio ? "AUDIO" : t.mode == TrackMode::Mode1 ? "MODE1/2352" : "MODE2/2352";
        cue << "  TRACK " << (t.number < 10 ? "0" : "") << t.number << ' ' << mode << '\n';
        if (!t.isrc.empty()) cue << "    ISRC " << t.isrc << '\n';
        if (t.pregapStart < 0) {
            // The image begins at block 0: the blocks before it are a pregap
            // outside the file, the rest of a longer pregap is index 0 inside it.
            cue << "    PREGAP " << Msf(-t.pregapStart) << '\n';
            if (t.start > 0) cue << "    INDEX 00 " << Msf(0) << '\n';
        } else if (t.pregapStart < t.start) {
            cue << "    INDEX 00 " << Msf(t.pregapStart) << '\n';
        }
        // Index times are positions in the image, whose first block is address 0, so no 150 frames
        // are added: a start at 1000 is written as 00:13:25.
        cue << "    INDEX 01 " << Msf(t.start) << '\n';
    }
    const std::string* cueTemp = create(result.cuePath);
    if (!cueTemp) return false;
    std::ofstream c(*cueTemp, std::ios::trunc);
    c << cue.str();
    c.close();
    if (!c) return error = "cannot write " + result.cuePath, false;
    // One ISO per data track: the user data of every block from 0 to the
    // end of the track's data, so that a later session's file system (whose
    // directory points back into earlier sessions) reads as on the disc.
    for (const Track& t : disc.tracks) {
        if (t.mode == TrackMode::Audio) continue;
        std::string iso = outFolder + "/" + baseName + "-track" + (t.number < 10 ? "0" : "") +
                          std::to_string(t.number) + ".iso";
        const std::string* isoTemp = create(iso);
        if (!isoTemp) return false;
        std::ofstream out(*isoTemp, std::ios::binary | std::ios::trunc);
        if (!out) return error = "cannot create " + iso, false;
        // A track of the first session starts its ISO at its own first block. From the second
        // session on the image reaches back to block 0, so that block n of the ISO is address n of
        // the disc.
        const std::int32_t from = t.session == 1 ? t.start : 0;
        std::vector<std::uint8_t> zero(2048, 0);
        for (std::int32_t lba = from; lba < t.dataEnd; ++lba) {
            const Track* owner = disc.TrackAt(lba);
            // Audio, pregaps, run-out and the room between sessions are filled with 2048 zeros
            // each and not skipped, since leaving one out would shift all blocks behind it.
            if (!owner || owner->mode == TrackMode::Audio || lba < owner->start || lba >= owner->dataEnd) {
                out.write(reinterpret_cast<const char*>(zero.data()), 2048);
                continue;
            }
            if (!store.ReadSector(lba, raw.data(), error)) return false;
            // The user data follows the 16 bytes of sync and header, and in Mode 2 also the 8
            // sub-header bytes. The mode byte of the sector itself decides, so tracks of both
            // modes can meet in one image.
            const std::uint8_t* user = raw.data() + (raw[15] == 2 ? 24 : 16);
            out.write(reinterpret_cast<const char*>(user), 2048);
        }
        out.close();
        if (!out) return error = "cannot write " + iso, false;
        result.isoPaths.push_back(iso);
    }
    // Reached only when all files are written in full. They take their names in the order they
    // were created: image, cue sheet, then the ISOs.
    for (const auto& file : files)
        if (!file->Commit())
            return error = "cannot write " + file->Path() + ": " + system_error::GermanText(file->Error()), false;
    return true;
}

}  // namespace vrec
