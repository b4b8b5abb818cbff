/*
 * Keeps a moment as 32-bit seconds and works out the local calendar fields anew at each call. The
 * getters and Format share ToLocal, which refuses -1, so a date that could not be held shows as
 * zeros or question marks. The present comes from KT_Clock through NowValue.
 */
#include "lib/kt_time.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "lib/kt_clock.h"

namespace {

// The lower limit of 1 keeps out 0, which a constructor takes for "now", and -1, the error value.
int32_t NowValue() {
    int64_t now = KT_Clock::Get().WallSeconds();
    if (now > INT32_MAX) return INT32_MAX;
    if (now < 1) return 1;
    return static_cast<int32_t>(now);
}

} // namespace

KT_Time::KT_Time() : value_(NowValue()) {}

KT_Time::KT_Time(int32_t value) : value_(value != 0 ? value : NowValue()) {}

KT_Time::KT_Time(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                 int16_t second) {
    struct tm t = {};
    // 2024 becomes 124 and 99 stays 99; 2039 stays 2039, meaning the year 3939, which no longer
    // fits and ends as -1.
    t.tm_year = (year >= 1970 && year <= 2038) ? year - 1900 : year;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1; // the C library knows whether summer time applies
    // mktime carries fields that are out of range: 31 April becomes 1 May and is no error.
    time_t v = mktime(&t);
    if (v == static_cast<time_t>(-1) || v > INT32_MAX || v < INT32_MIN) {
        value_ = -1;
    } else {
        value_ = static_cast<int32_t>(v);
    }
}

KT_Time KT_Time::FromValue(int32_t value) {
    // Built with 1 because 0 would read the clock; the real value follows.
    KT_Time t(1);
    t.value_ = value;
    return t;
}

int32_t KT_Time::SetNow() {
    value_ = NowValue();
    return value_;
}

int KT_Time::Compare(const KT_Time& other) const {
    // Compared, not subtracted: the difference of two int32_t values can overflow.
    if (value_ < other.value_) return -1;
    return value_ > other.value_ ? 1 : 0;
}

bool KT_Time::ToLocal(struct tm& out) const {
    if (value_ == -1) return false; // the error value of a date that could not be held
    time_t v = value_;
    return localtime_r(&v, &out) != nullptr;
}

int KT_Time::GetYear() const {
    struct tm t;
    return ToLocal(t) ? t.tm_year + 1900 : 0;
}
int KT_Time::GetMonth() const {
    struct tm t;
    return ToLocal(t) ? t.tm_mon + 1 : 0;
}
int KT_Time::GetDay() const {
    struct tm t;
    return ToLocal(t) ? t.tm_mday : 0;
}
int KT_Time::GetHour() const {
    struct tm t;
    return ToLocal(t) ? t.tm_hour : 0;
}
int KT_Time::GetMinute() const {
    struct tm t;
    return ToLocal(t) ? t.tm_min : 0;
}
int KT_Time::GetSecond() const {
    struct tm t;
    return ToLocal(t) ? t.tm_sec : 0;
}

const char* KT_Time::Format() const {
    thread_local char buffer[64];
    struct tm t;
    if (!ToLocal(t)) {
        snprintf(buffer, sizeof buffer, "%s", "??.??.???? ??:??");
    } else {
        snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d", t.tm_mday, t.tm_mon + 1,
                 t.tm_year + 1900, t.tm_hour, t.tm_min);
    }
    return buffer;
}

std::string KT_Time::FormatString() const { return Format(); }
