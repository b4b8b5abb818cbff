// Sector coding with vector instructions: the Reed-Solomon parity of a data
// sector with SSE2 or AVX2, the EDC folded with carry-less multiplication of
// 128 or 256 bits. The portable coder in vrec_disc.cpp stays the reference
// and is used where these are not available.
#include "platform/vrec/vrec_sector_fast.h"

#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>

namespace vrec::fast {

namespace {

constexpr std::uint8_t Times2(std::uint8_t v) { return static_cast<std::uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1D : 0)); }

constexpr std::uint64_t FoldConstant(int n) {
    std::uint64_t r = 1;   // x^0
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (1ull << 32)) r ^= (1ull << 32) | 0x8001801Bull;
    }
    std::uint64_t out = 0;
    for (int d = 0; d < 32; ++d)
        if (r & (1ull << d)) out |= 1ull << (63 - d);
    return out;
}

__attribute__((target("pclmul"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}
inline __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__attribute__((target("pclmul"))) void FoldClmul(const std::uint8_t* data, std::size_t length, std::uint8_t* out16) {
    // Each 16-byte block X stands for the message up to its end modulo P;
    // folding moves it past the next 128 (or 512) bits.
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(FoldConstant(127)), static_cast<long long>(FoldConstant(191)));
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(FoldConstant(511)), static_cast<long long>(FoldConstant(575)));
    // Leading zero bytes leave a CRC without initial value unchanged: the
    // head that is not a whole block is padded in front.
    const std::size_t head = length % 16;
    alignas(16) std::uint8_t first[16] = {};
    std::memcpy(first + 16 - head, data, head);
    std::size_t pos = head;
    __m128i x = head ? _mm_load_si128(reinterpret_cast<const __m128i*>(first)) : Load16(data);
    if (!head) pos = 16;
    std::size_t blocks = (length - pos) / 16;
    if (blocks >= 7) {
        __m128i x1 = Load16(data + pos), x2 = Load16(data + pos + 16), x3 = Load16(data + pos + 32);
        pos += 48;
        blocks -= 3;
        for (; blocks >= 4; blocks -= 4, pos += 64) {
            x = _mm_xor_si128(Fold(x, k512), Load16(data + pos));
            x1 = _mm_xor_si128(Fold(x1, k512), Load16(data + pos + 16));
            x2 = _mm_xor_si128(Fold(x2, k512), Load16(data + pos + 32));
            x3 = _mm_xor_si128(Fold(x3, k512), Load16(data + pos + 48));
        }
        x = _mm_xor_si128(Fold(x, k128), x1);
        x = _mm_xor_si128(Fold(x, k128), x2);
        x = _mm_xor_si128(Fold(x, k128), x3);
    }
    for (; blocks > 0; --blocks, pos += 16) x = _mm_xor_si128(Fold(x, k128), Load16(data + pos));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out16), x);
}

// Multiplication by alpha, one field element per byte.
inline __m128i T2x(__m128i v) {
    const __m128i top = _mm_cmplt_epi8(v, _mm_setzero_si128());
    return _mm_xor_si128(_mm_add_epi8(v, v), _mm_and_si128(top, _mm_set1_epi8(0x1D)));
}

// Multiplication by a constant, one field element per byte.
constexpr std::uint8_t GfMul(std::uint8_t x, std::uint8_t c) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i, x = Times2(x))
        if (c & (1 << i)) r = static_cast<std::uint8_t>(r ^ x);
    return r;
}
constexpr std::uint8_t GfInverseOf3() {
    for (int c = 1; c < 256; ++c)
        if (GfMul(3, static_cast<std::uint8_t>(c)) == 1) return static_cast<std::uint8_t>(c);
    return 0;
}
template <std::uint8_t C> inline __m128i MulConst(__m128i x) {
    __m128i r = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i, x = T2x(x))
        if (C & (1 << i)) r = _mm_xor_si128(r, x);
    return r;
}

// The two parity bytes of each code word from its sums: a (Horner with
// alpha, one multiplication short) and b (plain sum).
inline void ParityPair(__m128i a, __m128i b, std::uint8_t* first, std::uint8_t* second) {
    const __m128i p = MulConst<GfInverseOf3()>(_mm_xor_si128(T2x(a), b));
    _mm_store_si128(reinterpret_cast<__m128i*>(first), p);
    _mm_store_si128(reinterpret_cast<__m128i*>(second), _mm_xor_si128(p, b));
}

// Twenty-six 16-bit words in four vectors (the last holds words 24 and 25,
// its other lanes stay zero).
struct Rows26 {
    __m128i r0 = _mm_setzero_si128(), r1 = _mm_setzero_si128(), r2 = _mm_setzero_si128(), r3 = _mm_setzero_si128();
    // Every word moves one place up, the last becoming the first.
    void RotateDown() {
        const __m128i last = _mm_srli_si128(r3, 2);
        r3 = _mm_or_si128(_mm_and_si128(_mm_slli_si128(r3, 2), _mm_set_epi32(0, 0, 0, -1)), _mm_srli_si128(r2, 14));
        r2 = _mm_or_si128(_mm_slli_si128(r2, 2), _mm_srli_si128(r1, 14));
        r1 = _mm_or_si128(_mm_slli_si128(r1, 2), _mm_srli_si128(r0, 14));
        r0 = _mm_or_si128(_mm_slli_si128(r0, 2), last);
    }
    void Store(std::uint8_t* out) const {
        _mm_store_si128(reinterpret_cast<__m128i*>(out), r0);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 16), r1);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 32), r2);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 48), r3);
    }
};

// 8 x 8 words: row i of r becomes column i of col[*][block].
inline void Transpose8(const __m128i* r, __m128i (*col)[4], int block) {
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    col[0][block] = _mm_unpacklo_epi64(u0, u4);
    col[1][block] = _mm_unpackhi_epi64(u0, u4);
    col[2][block] = _mm_unpacklo_epi64(u1, u5);
    col[3][block] = _mm_unpackhi_epi64(u1, u5);
    col[4][block] = _mm_unpacklo_epi64(u2, u6);
    col[5][block] = _mm_unpackhi_epi64(u2, u6);
    col[6][block] = _mm_unpacklo_epi64(u3, u7);
    col[7][block] = _mm_unpackhi_epi64(u3, u7);
}

void EccSse2(std::uint8_t* sector, bool zeroHeader) {
    std::uint8_t saved[4] = {};
    if (zeroHeader) {
        std::memcpy(saved, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    const std::uint8_t* src = sector + 12;
    {
        // P: 86 columns (6 vectors, the last 10 lanes unused), rows 86
        // apart; the last row's unused lanes read the old parity.
        __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0;
        __m128i b0 = a0, b1 = a0, b2 = a0, b3 = a0, b4 = a0, b5 = a0;
        for (int row = 0; row < 24; ++row) {
            const std::uint8_t* r = src + row * 86;
            const __m128i v0 = Load16(r), v1 = Load16(r + 16), v2 = Load16(r + 32);
            const __m128i v3 = Load16(r + 48), v4 = Load16(r + 64), v5 = Load16(r + 80);
            b0 = _mm_xor_si128(b0, v0); a0 = T2x(_mm_xor_si128(a0, v0));
            b1 = _mm_xor_si128(b1, v1); a1 = T2x(_mm_xor_si128(a1, v1));
            b2 = _mm_xor_si128(b2, v2); a2 = T2x(_mm_xor_si128(a2, v2));
            b3 = _mm_xor_si128(b3, v3); a3 = T2x(_mm_xor_si128(a3, v3));
            b4 = _mm_xor_si128(b4, v4); a4 = T2x(_mm_xor_si128(a4, v4));
            b5 = _mm_xor_si128(b5, v5); a5 = T2x(_mm_xor_si128(a5, v5));
        }
        alignas(16) std::uint8_t parity[2][96];
        ParityPair(a0, b0, parity[0], parity[1]);
        ParityPair(a1, b1, parity[0] + 16, parity[1] + 16);
        ParityPair(a2, b2, parity[0] + 32, parity[1] + 32);
        ParityPair(a3, b3, parity[0] + 48, parity[1] + 48);
        ParityPair(a4, b4, parity[0] + 64, parity[1] + 64);
        ParityPair(a5, b5, parity[0] + 80, parity[1] + 80);
        std::memcpy(sector + 2076, parity[0], 86);
        std::memcpy(sector + 2076 + 86, parity[1], 86);
    }
    {
        // Q: 52 diagonals. Read as 26 rows of 43 two-byte words (the
        // rows 86 bytes apart), word diagonal k takes row (k + m) mod 26 at
        // step m from column m. Columns come from 8 x 8 transposes; the
        // running sums are kept per row, so both turn one word down after
        // each step, and after the last step diagonal k lies in row
        // (k + 43) mod 26.
        Rows26 ra, rb;
        for (int cb = 0; cb < 6; ++cb) {
            alignas(16) __m128i col[8][4];
            // Rows 0-23 in three blocks of eight, then rows 24 and 25; the
            // loads are spelt out so that they stay in registers.
#pragma GCC unroll 3
            for (int rbk = 0; rbk < 3; ++rbk) {
                const std::uint8_t* base = src + 86 * 8 * rbk + 16 * cb;
                const __m128i r[8] = {Load16(base), Load16(base + 86), Load16(base + 172), Load16(base + 258),
                                      Load16(base + 344), Load16(base + 430), Load16(base + 516), Load16(base + 602)};
                Transpose8(r, col, rbk);
            }
            {
                const std::uint8_t* base = src + 86 * 24 + 16 * cb;
                const __m128i z = _mm_setzero_si128();
                const __m128i r[8] = {Load16(base), Load16(base + 86), z, z, z, z, z, z};
                Transpose8(r, col, 3);
            }
            const int columns = cb < 5 ? 8 : 3;
            for (int i = 0; i < columns; ++i) {
                const __m128i c0 = col[i][0], c1 = col[i][1], c2 = col[i][2], c3 = col[i][3];
                rb.r0 = _mm_xor_si128(rb.r0, c0);
                rb.r1 = _mm_xor_si128(rb.r1, c1);
                rb.r2 = _mm_xor_si128(rb.r2, c2);
                rb.r3 = _mm_xor_si128(rb.r3, c3);
                ra.r0 = T2x(_mm_xor_si128(ra.r0, c0));
                ra.r1 = T2x(_mm_xor_si128(ra.r1, c1));
                ra.r2 = T2x(_mm_xor_si128(ra.r2, c2));
                ra.r3 = T2x(_mm_xor_si128(ra.r3, c3));
                ra.RotateDown();
                rb.RotateDown();
            }
        }
        alignas(16) std::uint8_t wa[64], wb[64], sa[64] = {}, sb[64] = {};
        ra.Store(wa);
        rb.Store(wb);
        for (int k = 0; k < 26; ++k) {
            const int j = (k + 43) % 26;
            std::memcpy(sa + 2 * k, wa + 2 * j, 2);
            std::memcpy(sb + 2 * k, wb + 2 * j, 2);
        }
        alignas(16) std::uint8_t parity[2][64];
        for (int w = 0; w < 4; ++w)
            ParityPair(Load16(sa + 16 * w), Load16(sb + 16 * w), parity[0] + 16 * w, parity[1] + 16 * w);
        std::memcpy(sector + 2248, parity[0], 52);
        std::memcpy(sector + 2248 + 52, parity[1], 52);
    }
    if (zeroHeader) std::memcpy(sector + 12, saved, 4);
}

// ---------------------------------------------------------------- AVX2

#define VREC_AVX2 __attribute__((target("avx2")))

VREC_AVX2 inline __m256i Load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
VREC_AVX2 inline void Store32(std::uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Multiplication by alpha, one field element per byte.
VREC_AVX2 inline __m256i T2x(__m256i v) {
    const __m256i doubled = _mm256_add_epi8(v, v);
    return _mm256_blendv_epi8(doubled, _mm256_xor_si256(doubled, _mm256_set1_epi8(0x1D)), v);
}

// Multiplication by 1/3 as two table look-ups, one per half byte.
struct InverseOf3Tables {
    alignas(32) std::uint8_t low[32] = {};
    alignas(32) std::uint8_t high[32] = {};
    constexpr InverseOf3Tables() {
        for (int i = 0; i < 32; ++i) {
            low[i] = GfMul(static_cast<std::uint8_t>(i & 15), GfInverseOf3());
            high[i] = GfMul(static_cast<std::uint8_t>((i & 15) << 4), GfInverseOf3());
        }
    }
};
constexpr InverseOf3Tables kInverseOf3;

// The two parity bytes of each code word from its sums, as ParityPair.
VREC_AVX2 inline __m256i FirstParity(__m256i a, __m256i b) {
    const __m256i x = _mm256_xor_si256(T2x(a), b);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_shuffle_epi8(Load32(kInverseOf3.low), _mm256_and_si256(x, nibble));
    const __m256i hi = _mm256_shuffle_epi8(Load32(kInverseOf3.high), _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_xor_si256(lo, hi);
}

// 8 x 8 words in each lane: word i of row r becomes word r of col[i].
VREC_AVX2 inline void Transpose8x2(const __m256i* r, __m256i* col) {
    const __m256i t0 = _mm256_unpacklo_epi16(r[0], r[1]), t1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi16(r[2], r[3]), t3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi16(r[4], r[5]), t5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi16(r[6], r[7]), t7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
    col[0] = _mm256_unpacklo_epi64(u0, u4);
    col[1] = _mm256_unpackhi_epi64(u0, u4);
    col[2] = _mm256_unpacklo_epi64(u1, u5);
    col[3] = _mm256_unpackhi_epi64(u1, u5);
    col[4] = _mm256_unpacklo_epi64(u2, u6);
    col[5] = _mm256_unpackhi_epi64(u2, u6);
    col[6] = _mm256_unpacklo_epi64(u3, u7);
    col[7] = _mm256_unpackhi_epi64(u3, u7);
}

// The coded area as rows of 86 bytes: rows 0-23 from the sector, the header
// masked (zeroHeader), rows 24 and 25 (the P parity) from a copy kept apart,
// so that the loads need not wait for the parity to reach the sector.
struct QRows {
    const std::uint8_t* src;
    const std::uint8_t* parity;   // two rows of 96 bytes
    __m128i headerMask;
    // Sixteen bytes of a row from word m0 on.
    template <int M0> VREC_AVX2 __m128i Load(int row) const {
        if (row >= 24) return _mm_load_si128(reinterpret_cast<const __m128i*>(parity + 96 * (row - 24) + 2 * M0));
        const __m128i v = Load16(src + 86 * row + 2 * M0);
        return M0 == 0 && row == 0 ? _mm_and_si128(v, headerMask) : v;
    }
    // Two rows in the two lanes, as two broadcast loads and a blend, which
    // leave the shuffle units to the transposes.
    template <int M0> VREC_AVX2 __m256i LoadPair(int low, int high) const {
        return _mm256_blend_epi32(_mm256_broadcastsi128_si256(Load<M0>(low)), _mm256_broadcastsi128_si256(Load<M0>(high)), 0xF0);
    }
};

// Column m of the Q rows as 48 words, word p from row (m0 + p) mod 26 for
// p = 0-31 (m0 = m rounded down to a multiple of 8). Its words from m - m0
// on are then rows m, m + 1, ... (mod 26): word k is the word of diagonal k.
// That reaches word 32 in the last column of a block, which is set; in the
// others, words from 32 on are zero and reach only spare lanes.
using QColumn = __m256i[3];

// Columns m0 .. m0 + 7 (the last block only m0 .. 42), from two 8 x 8
// transposes in each lane.
template <int M0, int Columns> VREC_AVX2 inline void QBlock(const QRows& rows, QColumn* column) {
    constexpr int kFirst = M0 % 26;
    __m256i r[8], lo[8], hi[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = rows.LoadPair<M0>((kFirst + i) % 26, (kFirst + i + 8) % 26);
    Transpose8x2(r, lo);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) r[i] = rows.LoadPair<M0>((kFirst + i + 16) % 26, (kFirst + i + 24) % 26);
    Transpose8x2(r, hi);
#pragma GCC unroll 8
    for (int j = 0; j < Columns; ++j) {
        column[M0 + j][0] = lo[j];
        column[M0 + j][1] = hi[j];
        column[M0 + j][2] = _mm256_setzero_si256();
    }
    if constexpr (Columns == 8)
        column[M0 + 7][2] = _mm256_castsi128_si256(_mm_srli_si128(rows.Load<M0>((kFirst + 32) % 26), 14));
}

VREC_AVX2 void EccAvx2(std::uint8_t* sector, bool zeroHeader) {
    const std::uint8_t* src = sector + 12;
    const __m128i headerMask = zeroHeader ? _mm_setr_epi32(0, -1, -1, -1) : _mm_set1_epi32(-1);
    // P: 86 columns in three vectors, rows 86 apart; the last ten lanes
    // read the next row (the old parity after the last) and are not used.
    alignas(32) std::uint8_t parity[2][96];
    {
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, b0 = a0, b1 = a0, b2 = a0;
        for (int row = 0; row < 24; ++row) {
            const std::uint8_t* r = src + row * 86;
            __m256i v0 = Load32(r);
            if (row == 0) v0 = _mm256_and_si256(v0, _mm256_inserti128_si256(_mm256_set1_epi32(-1), headerMask, 0));
            const __m256i v1 = Load32(r + 32), v2 = Load32(r + 64);
            b0 = _mm256_xor_si256(b0, v0);
            b1 = _mm256_xor_si256(b1, v1);
            b2 = _mm256_xor_si256(b2, v2);
            a0 = T2x(_mm256_xor_si256(a0, v0));
            a1 = T2x(_mm256_xor_si256(a1, v1));
            a2 = T2x(_mm256_xor_si256(a2, v2));
        }
        const __m256i p0 = FirstParity(a0, b0), p1 = FirstParity(a1, b1), p2 = FirstParity(a2, b2);
        Store32(parity[0], p0);
        Store32(parity[0] + 32, p1);
        Store32(parity[0] + 64, p2);
        Store32(parity[1], _mm256_xor_si256(p0, b0));
        Store32(parity[1] + 32, _mm256_xor_si256(p1, b1));
        Store32(parity[1] + 64, _mm256_xor_si256(p2, b2));
    }
    {
        // Q: 26 rows of 43 two-byte words; word diagonal k takes row
        // (k + m) mod 26 at step m from column m. The columns are stored
        // first, then each is read from its own word on.
        const QRows rows{src, parity[0], headerMask};
        alignas(64) QColumn column[43];
        QBlock<0, 8>(rows, column);
        QBlock<8, 8>(rows, column);
        QBlock<16, 8>(rows, column);
        QBlock<24, 8>(rows, column);
        QBlock<32, 8>(rows, column);
        QBlock<40, 3>(rows, column);
        // Sums of diagonals 0-15 (lo) and 16-25 (hi, six spare lanes).
        __m256i aLo = _mm256_setzero_si256(), aHi = aLo, bLo = aLo, bHi = aLo;
#pragma GCC unroll 43
        for (int m = 0; m < 43; ++m) {
            const std::uint8_t* c = reinterpret_cast<const std::uint8_t*>(column[m]) + 2 * (m % 8);
            const __m256i dLo = Load32(c), dHi = Load32(c + 32);
            bLo = _mm256_xor_si256(bLo, dLo);
            bHi = _mm256_xor_si256(bHi, dHi);
            aLo = T2x(_mm256_xor_si256(aLo, dLo));
            aHi = T2x(_mm256_xor_si256(aHi, dHi));
        }
        const __m256i qLo = FirstParity(aLo, bLo), qHi = FirstParity(aHi, bHi);
        const __m256i rLo = _mm256_xor_si256(qLo, bLo), rHi = _mm256_xor_si256(qHi, bHi);
        std::memcpy(sector + 2076, parity[0], 86);
        std::memcpy(sector + 2162, parity[1], 86);
        // 52 bytes each; the spare words of the first are overwritten by
        // the second, those of the second are not stored.
        Store32(sector + 2248, qLo);
        Store32(sector + 2280, qHi);
        Store32(sector + 2300, rLo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sector + 2332), _mm256_castsi256_si128(rHi));
        const std::uint32_t tail = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(rHi, 1)));
        std::memcpy(sector + 2348, &tail, 4);
    }
}

#undef VREC_AVX2

// ---------------------------------------------------------------- EDC with 256-bit folds

#define VREC_VCLMUL __attribute__((target("vpclmulqdq,avx2,pclmul")))

// The fold constants that move a 128-bit block past the next Bits bits, in
// both lanes.
template <int Bits> VREC_VCLMUL inline __m256i FoldBy() {
    constexpr long long kHigh = static_cast<long long>(FoldConstant(Bits - 1));
    constexpr long long kLow = static_cast<long long>(FoldConstant(Bits + 63));
    return _mm256_set_epi64x(kHigh, kLow, kHigh, kLow);
}
VREC_VCLMUL inline __m256i Fold2(__m256i x, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11));
}

// As FoldClmul, eight blocks in flight in four registers. (Two to eight
// registers run alike here: the multiplier is the limit.)
VREC_VCLMUL void FoldVclmul(const std::uint8_t* data, std::size_t length, std::uint8_t* out16) {
    constexpr int N = 4;
    if (length < 64 * N) {
        FoldClmul(data, length, out16);
        return;
    }
    const __m256i kFar = FoldBy<256 * N>(), k256 = FoldBy<256>();
    const __m128i k128 = _mm256_castsi256_si128(FoldBy<128>());
    const std::size_t head = length % 16;
    alignas(16) std::uint8_t first[16] = {};
    std::memcpy(first + 16 - head, data, head);
    std::size_t pos = head ? head : 16;
    const __m128i x = head ? _mm_load_si128(reinterpret_cast<const __m128i*>(first)) : Load16(data);
    __m256i y[N];
    y[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(x), Load16(data + pos), 1);
#pragma GCC unroll 8
    for (int i = 1; i < N; ++i) y[i] = Load32(data + pos + 16 + 32 * (i - 1));
    pos += 32 * N - 16;
    std::size_t blocks = (length - pos) / 16;
    for (; blocks >= 2 * N; blocks -= 2 * N, pos += 32 * N)
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) y[i] = _mm256_xor_si256(Fold2(y[i], kFar), Load32(data + pos + 32 * i));
#pragma GCC unroll 8
    for (int i = 1; i < N; ++i) y[0] = _mm256_xor_si256(Fold2(y[0], k256), y[i]);
    __m128i r = _mm_xor_si128(Fold(_mm256_castsi256_si128(y[0]), k128), _mm256_extracti128_si256(y[0], 1));
    for (; blocks > 0; --blocks, pos += 16) r = _mm_xor_si128(Fold(r, k128), Load16(data + pos));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out16), r);
}

#undef VREC_VCLMUL

// The EDC from a fold of the message; short messages go to the table.
template <void (*FoldTo16)(const std::uint8_t*, std::size_t, std::uint8_t*)>
std::uint32_t FoldedEdc(const std::uint8_t* data, std::size_t length) {
    if (length < 64) return PortableEdc(data, length);
    std::uint8_t folded[16];
    FoldTo16(data, length, folded);
    return PortableEdc(folded, sizeof folded);
}

std::vector<EccForm> AvailableEccForms() {
    std::vector<EccForm> forms;
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", EccAvx2});
    forms.push_back({"sse2", EccSse2});
    forms.push_back({"portable", PortableEcc});
    return forms;
}

std::vector<EdcForm> AvailableEdcForms() {
    std::vector<EdcForm> forms;
    if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul"))
        forms.push_back({"vpclmulqdq", FoldedEdc<FoldVclmul>});
    if (__builtin_cpu_supports("pclmul")) forms.push_back({"pclmul", FoldedEdc<FoldClmul>});
    forms.push_back({"portable", PortableEdc});
    return forms;
}

}  // namespace
}  // namespace vrec::fast

#else

namespace vrec::fast {
namespace {
std::vector<EccForm> AvailableEccForms() { return {{"portable", PortableEcc}}; }
std::vector<EdcForm> AvailableEdcForms() { return {{"portable", PortableEdc}}; }
}  // namespace
}  // namespace vrec::fast

#endif

namespace vrec::fast {

std::span<const EccForm> EccForms() {
    static const std::vector<EccForm> forms = AvailableEccForms();
    return forms;
}

std::span<const EdcForm> EdcForms() {
    static const std::vector<EdcForm> forms = AvailableEdcForms();
    return forms;
}

void Ecc(std::uint8_t* sector, bool zeroHeader) {
    static const EccFunction fastest = EccForms().front().run;
    fastest(sector, zeroHeader);
}

std::uint32_t Edc(const std::uint8_t* data, std::size_t length) {
    static const EdcFunction fastest = EdcForms().front().run;
    return fastest(data, length);
}

}  // namespace vrec::fast
