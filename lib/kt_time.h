// KT_Time: seconds since 1 January 1970 UTC in 32 bits; the broken-down
// fields are those of local time.
#pragma once

#include <cstdint>
#include <string>

class KT_Time {
public:
    // The current time.
    KT_Time();
    // A non-zero value becomes the value; 0 means the current time.
    KT_Time(int32_t value);
    // Local time with month 1-12. A year from 1970 to 2038 is a full year,
    // any other number counts years since 1900 (99 -> 1999). The daylight
    // saving flag is left to the C library. A date that cannot be held
    // gives the value -1.
    KT_Time(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
            int16_t second);
    KT_Time(const KT_Time&) = default;
    KT_Time& operator=(const KT_Time&) = default;

    // A time with exactly this value (0 stays 0, not "now").
    static KT_Time FromValue(int32_t value);

    bool operator==(const KT_Time& other) const { return value_ == other.value_; }
    bool operator!=(const KT_Time& other) const { return value_ != other.value_; }

    int32_t GetValue() const { return value_; }
    // value = now; returns it.
    int32_t SetNow();
    // -1, 0 or 1 as this time is earlier than, equal to or later than other.
    int Compare(const KT_Time& other) const;

    // Local-time fields; 0 when the value cannot be converted.
    int GetYear() const;   // four digits
    int GetMonth() const;  // 1-12
    int GetDay() const;    // 1-31
    int GetHour() const;   // 0-23
    int GetMinute() const; // 0-59
    int GetSecond() const; // 0-59

    // "%02d.%02d.%04d %02d:%02d" (day, month, year, hour, minute) of the
    // local time, or "??.??.???? ??:??". The text lives in a buffer (one per
    // thread) that the next call overwrites.
    const char* Format() const;
    std::string FormatString() const;

    // Local broken-down time of the value; false when it cannot be converted.
    bool ToLocal(struct tm& out) const;

private:
    int32_t value_;
};
