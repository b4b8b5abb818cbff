#include "lib/kt_byteorder.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
inline unsigned char* B(void* p) { return static_cast<unsigned char*>(p); }
inline const unsigned char* B(const void* p) { return static_cast<const unsigned char*>(p); }
} // namespace

void PutLE16(void* field, uint32_t v) {
    B(field)[0] = v & 0xFF;
    B(field)[1] = (v >> 8) & 0xFF;
}
uint32_t GetLE16(const void* field) { return B(field)[0] | (B(field)[1] << 8); }

void PutBE16(void* field, uint32_t v) {
    B(field)[0] = (v >> 8) & 0xFF;
    B(field)[1] = v & 0xFF;
}
uint32_t GetBE16(const void* field) { return (B(field)[0] << 8) | B(field)[1]; }

void PutBE24(void* field, uint32_t v) {
    B(field)[0] = (v >> 16) & 0xFF;
    B(field)[1] = (v >> 8) & 0xFF;
    B(field)[2] = v & 0xFF;
}
uint32_t GetBE24(const void* field) {
    return (uint32_t(B(field)[0]) << 16) | (uint32_t(B(field)[1]) << 8) | B(field)[2];
}

void PutLE32(void* field, uint32_t v) {
    for (int i = 0; i < 4; ++i) B(field)[i] = (v >> (8 * i)) & 0xFF;
}
uint32_t GetLE32(const void* field) {
    const unsigned char* b = B(field);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void PutBE32(void* field, uint32_t v) {
    for (int i = 0; i < 4; ++i) B(field)[i] = (v >> (24 - 8 * i)) & 0xFF;
}
uint32_t GetBE32(const void* field) {
    const unsigned char* b = B(field);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void PutBoth16(void* field, uint32_t v) {
    PutLE16(field, v);
    PutBE16(B(field) + 2, v);
}
uint32_t GetBoth16(const void* field) { return GetLE16(field); }

void PutBoth32(void* field, uint32_t v) {
    PutLE32(field, v);
    PutBE32(B(field) + 4, v);
}
uint32_t GetBoth32(const void* field) { return GetLE32(field); }

int GmtOffsetAt(int64_t when) {
    time_t t = static_cast<time_t>(when);
    struct tm g, l;
    if (!gmtime_r(&t, &g) || !localtime_r(&t, &l)) return 0;
    if (g.tm_year < l.tm_year) g.tm_yday = -1;
    else if (l.tm_year < g.tm_year) l.tm_yday = -1;
    long gm = (long(g.tm_yday) * 24 + g.tm_hour) * 60 + g.tm_min;
    long lm = (long(l.tm_yday) * 24 + l.tm_hour) * 60 + l.tm_min;
    return static_cast<int>((lm - gm) / 15);
}

int GmtOffset() { return GmtOffsetAt(static_cast<int64_t>(time(nullptr))); }

void PutRecordDate(void* field, const KT_Time& time) {
    unsigned char* b = B(field);
    struct tm t;
    if (!time.ToLocal(t)) {
        memset(b, 0, 7); // "not specified"
        return;
    }
    b[0] = static_cast<unsigned char>(t.tm_year & 0xFF);
    b[1] = static_cast<unsigned char>(t.tm_mon + 1);
    b[2] = static_cast<unsigned char>(t.tm_mday);
    b[3] = static_cast<unsigned char>(t.tm_hour);
    b[4] = static_cast<unsigned char>(t.tm_min);
    b[5] = static_cast<unsigned char>(t.tm_sec);
    b[6] = static_cast<unsigned char>(static_cast<signed char>(GmtOffsetAt(time.GetValue())));
}

KT_Time GetRecordDate(const void* field) {
    const unsigned char* b = B(field);
    return KT_Time(static_cast<int16_t>(1900 + b[0]), b[1], b[2], b[3], b[4], b[5]);
}

void PutVolumeDate(void* field, const KT_Time* time) {
    if (!field || !time) return;
    struct tm t;
    if (!time->ToLocal(t)) return;
    char digits[40];
    int n = snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (n != 16) return; // a year beyond four digits cannot be stored
    memcpy(field, digits, 16);
    B(field)[16] = static_cast<unsigned char>(static_cast<signed char>(GmtOffsetAt(time->GetValue())));
}

namespace {
int Digits(const unsigned char* p, int count) {
    int v = 0;
    for (int i = 0; i < count && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
    return v;
}
} // namespace

KT_Time ParseVolumeDate(const void* field) {
    const unsigned char* b = B(field);
    return KT_Time(static_cast<int16_t>(Digits(b, 4)), static_cast<int16_t>(Digits(b + 4, 2)),
                   static_cast<int16_t>(Digits(b + 6, 2)), static_cast<int16_t>(Digits(b + 8, 2)),
                   static_cast<int16_t>(Digits(b + 10, 2)), static_cast<int16_t>(Digits(b + 12, 2)));
}

void FillJolietBlanks(void* buffer, size_t byteCount) {
    unsigned char* b = B(buffer);
    for (size_t i = 0; i + 1 < byteCount; i += 2) {
        b[i] = 0x00;
        b[i + 1] = 0x20;
    }
}

void MoveBytes(void* destination, const void* source, size_t byteCount) {
    if (destination == source || byteCount == 0) return;
    memmove(destination, source, byteCount);
}
