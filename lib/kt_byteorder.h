// Fixed-width numeric fields: little-, big- and both-endian integers, the
// ISO 9660 dates and a few byte helpers. Buffers point at the first byte of
// the field; values are 32-bit and the field takes their low bits; getters
// assemble unsigned bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/kt_time.h"

void PutLE16(void* field, uint32_t value);
uint32_t GetLE16(const void* field);
void PutBE16(void* field, uint32_t value);
uint32_t GetBE16(const void* field);
void PutBE24(void* field, uint32_t value);
uint32_t GetBE24(const void* field);
void PutLE32(void* field, uint32_t value);
uint32_t GetLE32(const void* field);
void PutBE32(void* field, uint32_t value);
uint32_t GetBE32(const void* field);
// 4 bytes: the 16-bit value little-endian, then big-endian (ISO 9660 7.2.3).
void PutBoth16(void* field, uint32_t value);
uint32_t GetBoth16(const void* field); // reads the little-endian half
// 8 bytes: the 32-bit value little-endian, then big-endian (ISO 9660 7.3.3).
void PutBoth32(void* field, uint32_t value);
uint32_t GetBoth32(const void* field); // reads the little-endian half

// Directory-record date, 7 bytes (ISO 9660 9.1.5): years since 1900, month,
// day, hour, minute, second of the local time, then the offset from GMT in
// 15-minute units of that date itself.
void PutRecordDate(void* field, const KT_Time& time);
// Reads the six date bytes as local time (the offset byte is not used).
KT_Time GetRecordDate(const void* field);

// Volume-descriptor date, 17 bytes (ISO 9660 8.4.26.1): the 16 digits of
// "%04d%02d%02d%02d%02d%02d00" of the local time, then the offset from GMT
// of that date in 15-minute units. Nothing is written for a null field or
// time, or a value that cannot be converted.
void PutVolumeDate(void* field, const KT_Time* time);
inline void PutVolumeDate(void* field, const KT_Time& time) { PutVolumeDate(field, &time); }
// Reads year, month, day, hour, minute, second from the digit groups (each
// group stops at its first non-digit); hundredths and zone are ignored.
KT_Time ParseVolumeDate(const void* field);

// Offset of local time from GMT now, in 15-minute units, east positive.
int GmtOffset();
// The same for the moment t (seconds since 1970).
int GmtOffsetAt(int64_t t);

// byteCount / 2 big-endian blanks (00 20); an odd last byte stays as it was.
void FillJolietBlanks(void* buffer, size_t byteCount);
// Copies byteCount bytes correctly for overlapping areas.
void MoveBytes(void* destination, const void* source, size_t byteCount);
