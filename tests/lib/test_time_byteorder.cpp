// KT_Time, the byte-order and ISO 9660 field encoders, Joliet conversion.
// Outside oracles: `date` for local-time conversion and formatting, python3
// struct for the integer layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/kt_time.h"
#include "lib_test_util.h"

using kt_test::RunTool;
using kt_test::TzScope;

namespace {

// POSIX zone rules count the offset westward, so "CET-1" lies one hour east of UTC. The M fields
// spell out the daylight-saving changes (last Sunday in March, last Sunday in October at 3:00), so
// no zone database is needed.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUsEast = "EST5EDT,M3.2.0,M11.1.0";

// Two lowercase digits per byte in memory order, which is also what python's bytes.hex() prints,
// so the two can be compared as text. buf needs two digits plus the terminator.
std::string Hex(const void* data, size_t n) {
    std::string out;
    const unsigned char* b = static_cast<const unsigned char*>(data);
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof buf, "%02x", b[i]);
        out += buf;
    }
    return out;
}

// The tools end their output with a newline, which would make a comparison with a bare number or
// date fail.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

} // namespace

// ---------------------------------------------------------------- KT_Time

TEST(KtTime, ZeroAndDefaultMeanNowFromTheClock) {
    KT_ManualClock clock;
    clock.SetWallSeconds(1000000000);
    // The manual clock has to be in place before the first KT_Time is built, because a zero
    // argument is resolved in the constructor.
    KT_ClockScope scope(&clock);
    EXPECT_EQ(KT_Time(0).GetValue(), 1000000000);
    EXPECT_EQ(KT_Time().GetValue(), 1000000000);
    EXPECT_EQ(KT_Time(12345).GetValue(), 12345);
    // FromValue keeps a literal 0, so it is the way to hold the epoch itself. The constructor
    // turns the same 0 into the current time.
    EXPECT_EQ(KT_Time::FromValue(0).GetValue(), 0);
    KT_Time t(5);
    // The clock advances in milliseconds while KT_Time counts whole seconds: 3000 moves 1000000000
    // to 1000000003. The earlier value 5 plays no part in SetNow.
    clock.Advance(3000);
    EXPECT_EQ(t.SetNow(), 1000000003);
}

TEST(KtTime, CompareAndEquality) {
    KT_Time a(100), b(200), c(100);
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    EXPECT_EQ(a.Compare(c), 0);
    EXPECT_TRUE(a == c);
    EXPECT_FALSE(a == b);
}

struct YearCase {
    // Small values count from 1900, so 99 gives 1999 and 130 gives 2030, while 1970 or 2000 is
    // taken as a full year.
    int16_t given;
    int expected; // 0: the date cannot be held (value -1)
};

class KtTimeYear : public ::testing::TestWithParam<YearCase> {};

TEST_P(KtTimeYear, FullYearOrYearsSince1900) {
    TzScope tz(kCentralEurope);
    KT_Time t(GetParam().given, 6, 1, 12, 0, 0);
    if (GetParam().expected == 0) {
        // A date that cannot be held becomes -1. The getters and Format must recognise that value
        // instead of converting it, or it would show up as the last second of 1969 UTC.
        EXPECT_EQ(t.GetValue(), -1);
        EXPECT_EQ(t.GetYear(), 0);
        EXPECT_STREQ(t.Format(), "??.??.???? ??:??");
    } else {
        EXPECT_EQ(t.GetYear(), GetParam().expected);
    }
}

// The largest signed 32-bit second count falls in January 2038, so 2037 is the last year that fits
// completely and 2039 is refused. -5000 covers a negative year that neither reading can turn into
// a valid date.
INSTANTIATE_TEST_SUITE_P(Years, KtTimeYear,
                         ::testing::Values(YearCase{99, 1999}, YearCase{2000, 2000}, YearCase{1970, 1970},
                                           YearCase{2037, 2037}, YearCase{130, 2030}, YearCase{70, 1970},
                                           YearCase{2039, 0}, YearCase{3000, 0}, YearCase{-5000, 0}));

// The value built from local fields equals what `date` computes for the same
// wall-clock text, in winter and in summer (no hour lost to daylight saving).
TEST(KtTime, FieldsMatchDateInWinterAndSummer) {
    // The 2020 case is the last second before the Sunday on which summer time ends, so it still
    // has the summer offset. The UTC case yields 1, right beside the 0 that the one-argument
    // constructor treats as "now".
    struct Case {
        const char* zone;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {kCentralEurope, 1999, 3, 5, 14, 7, 9},  {kCentralEurope, 2003, 7, 15, 12, 0, 0},
        {kCentralEurope, 2020, 10, 24, 23, 59, 59}, {kUsEast, 2010, 8, 1, 0, 30, 0},
        {kUsEast, 2010, 12, 31, 23, 0, 0},        {"UTC0", 1970, 1, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        TzScope tz(c.zone);
        char text[64];
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
        // date gets the same zone string through its environment that TzScope sets for this
        // process, so both sides resolve the wall-clock text under identical rules.
        auto r = RunTool({"date", "-d", text, "+%s"}, {std::string("TZ=") + c.zone});
        ASSERT_EQ(r.exitCode, 0) << text;
        KT_Time t(static_cast<int16_t>(c.y), static_cast<int16_t>(c.mo), static_cast<int16_t>(c.d),
                  static_cast<int16_t>(c.h), static_cast<int16_t>(c.mi), static_cast<int16_t>(c.s));
        EXPECT_EQ(std::to_string(t.GetValue()), Trimmed(r.out)) << c.zone << " " << text;
        // Reading the fields back checks the opposite conversion. An hour shifted by daylight
        // saving would appear here even if it cancelled out elsewhere.
        EXPECT_EQ(t.GetYear(), c.y);
        EXPECT_EQ(t.GetMonth(), c.mo);
        EXPECT_EQ(t.GetDay(), c.d);
        EXPECT_EQ(t.GetHour(), c.h);
        EXPECT_EQ(t.GetMinute(), c.mi);
        EXPECT_EQ(t.GetSecond(), c.s);
    }
}

TEST(KtTime, FormatMatchesDate) {
    // 0 is left out because KT_Time(0) would give the current time. 86399 is the last second of
    // the first UTC day, 951782400 is midnight on 29 February 2000, and 2147483647 is the 32-bit
    // limit. In the US zone the value 1 falls on 31.12.1969 at 19:00.
    const int32_t values[] = {920639229, 1058270400, 1, 86399, 2147483647, 1700000000, 951782400};
    for (const char* zone : {kCentralEurope, kUsEast, "UTC0"}) {
        TzScope tz(zone);
        for (int32_t v : values) {
            auto r = RunTool({"date", "-d", "@" + std::to_string(v), "+%d.%m.%Y %H:%M"},
                             {std::string("TZ=") + zone});
            ASSERT_EQ(r.exitCode, 0);
            EXPECT_EQ(KT_Time(v).FormatString(), Trimmed(r.out)) << zone << " " << v;
        }
    }
}

TEST(KtTime, FormatOfKnownDate) {
    TzScope tz(kCentralEurope);
    EXPECT_STREQ(KT_Time(1999, 3, 5, 14, 7, 0).Format(), "05.03.1999 14:07");
}

// ---------------------------------------------------------------- encoders

TEST(ByteOrder, FixedExamples) {
    unsigned char b[8];
    // A both-endian field stores the number twice, little-endian first: 258 is 0x0102, so the
    // bytes are 02 01 and then 01 02.
    PutBoth16(b, 258);
    EXPECT_EQ(Hex(b, 4), "02010102");
    PutBoth32(b, 0x01020304);
    EXPECT_EQ(Hex(b, 8), "0403020101020304");
    EXPECT_EQ(GetBoth32(b), 0x01020304u);
    // The filler makes a write past the three-byte field visible, since the fourth byte must still
    // read ee.
    memset(b, 0xEE, sizeof b);
    PutBE24(b, 0x09010203);
    EXPECT_EQ(Hex(b, 4), "010203ee"); // the top byte is dropped, nothing beyond the field
    EXPECT_EQ(GetBE24(b), 0x010203u);
    PutLE16(b, 0x12345678);
    EXPECT_EQ(Hex(b, 2), "7856");
}

// Every layout against python's struct module over a set of values.
TEST(ByteOrder, MatchesPythonStruct) {
    // The values sit on both sides of the 8, 16 and 31 bit limits, where a lost carry, a wrong
    // mask or a sign extension would show.
    const uint32_t values[] = {0, 1, 255, 256, 258, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x123456, 0x01020304,
                               0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu};
    std::string list;
    for (uint32_t v : values) list += std::to_string(v) + " ";
    // The order of the columns must stay the same as in the string built below. struct refuses
    // numbers too large for a format, hence the masks. It has no 24-bit format either, so four
    // big-endian bytes are packed and the first is cut off.
    const char* script =
        "import struct,sys\n"
        "for a in sys.argv[1].split():\n"
        "  v=int(a); w=v&0xFFFF\n"
        "  print(' '.join(x.hex() for x in [struct.pack('<H',w),struct.pack('>H',w),struct.pack('>I',v&0xFFFFFF)[1:],"
        "struct.pack('<I',v),struct.pack('>I',v),struct.pack('<H',w)+struct.pack('>H',w),"
        "struct.pack('<I',v)+struct.pack('>I',v)]))\n";
    auto r = RunTool({"python3", "-c", script, list});
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream lines(r.out);
    for (uint32_t v : values) {
        std::string line;
        // The script prints one line per value in argument order, so the two loops run in step. A
        // missing line stops the test instead of comparing against stale text.
        ASSERT_TRUE(std::getline(lines, line));
        unsigned char le16[2], be16[2], be24[3], le32[4], be32[4], both16[4], both32[8];
        PutLE16(le16, v);
        PutBE16(be16, v);
        PutBE24(be24, v);
        PutLE32(le32, v);
        PutBE32(be32, v);
        PutBoth16(both16, v);
        PutBoth32(both32, v);
        std::string ours = Hex(le16, 2) + " " + Hex(be16, 2) + " " + Hex(be24, 3) + " " + Hex(le32, 4) + " " +
                           Hex(be32, 4) + " " + Hex(both16, 4) + " " + Hex(both32, 8);
        EXPECT_EQ(ours, line) << v;
        // The narrow readers return only the bits that were stored. For 0x10000 the 16-bit forms
        // give 0 and the 24-bit form gives the full number.
        EXPECT_EQ(GetLE16(le16), v & 0xFFFF);
        EXPECT_EQ(GetBE16(be16), v & 0xFFFF);
        EXPECT_EQ(GetBE24(be24), v & 0xFFFFFF);
        EXPECT_EQ(GetLE32(le32), v);
        EXPECT_EQ(GetBE32(be32), v);
        EXPECT_EQ(GetBoth16(both16), v & 0xFFFF);
        EXPECT_EQ(GetBoth32(both32), v);
    }
}

// ---------------------------------------------------------------- ISO dates

struct OffsetCase {
    const char* zone;
    int64_t utc;
    // Quarter hours, positive to the east: 5:30 ahead is 22 and five hours behind is -20.
    int expected;
};

class GmtOffsetTable : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(GmtOffsetTable, QuarterHoursEastPositive) {
    TzScope tz(GetParam().zone);
    EXPECT_EQ(GmtOffsetAt(GetParam().utc), GetParam().expected);
}

// The last two rows cross a year boundary, where the hours alone mislead. 12:00 UTC is 02:00 on
// the next local day, so 2 - 12 needs 24 added to give 14 hours, or 56 quarters. 06:00 UTC is
// 18:00 on the previous day, so 18 - 6 needs 24 taken off to give -12 hours, or -48.
INSTANTIATE_TEST_SUITE_P(
    Zones, GmtOffsetTable,
    ::testing::Values(OffsetCase{kCentralEurope, 920639229, 4},   // March 1999, winter
                      OffsetCase{kCentralEurope, 1058270400, 8},  // July 2003, summer
                      OffsetCase{kUsEast, 920639229, -20},        // five hours west
                      OffsetCase{"UTC0", 1058270400, 0},
                      OffsetCase{"<+0530>-5:30", 1058270400, 22},
                      OffsetCase{"<+14>-14", 978264000, 56},      // 2000-12-31 12:00 UTC is 2001 locally
                      OffsetCase{"<-12>12", 978328800, -48}));    // 2001-01-01 06:00 UTC is 2000 locally

TEST(IsoDates, RecordDateCarriesTheOffsetOfTheDateItself) {
    TzScope tz(kCentralEurope);
    unsigned char f[7];
    KT_Time winter(2003, 1, 10, 8, 30, 15);
    PutRecordDate(f, winter);
    // The year is one byte counted from 1900, so 2003 is stored as 103 and 2030 as 130.
    EXPECT_EQ(f[0], 103);
    EXPECT_EQ(f[1], 1);
    EXPECT_EQ(f[2], 10);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[4], 30);
    EXPECT_EQ(f[5], 15);
    // The offset byte is signed. Without the cast, a western offset such as -20 would be read as
    // 236 from the unsigned array.
    EXPECT_EQ(static_cast<signed char>(f[6]), 4);
    KT_Time summer(2030, 7, 1, 12, 0, 0);
    PutRecordDate(f, summer);
    EXPECT_EQ(f[0], 130);
    EXPECT_EQ(static_cast<signed char>(f[6]), 8);
    // f still holds the summer record, so the reader gets back the exact second and not just the
    // same fields.
    KT_Time back = GetRecordDate(f);
    EXPECT_EQ(back.GetYear(), 2030);
    EXPECT_EQ(back.GetValue(), summer.GetValue());

    TzScope west(kUsEast);
    PutRecordDate(f, KT_Time(2003, 1, 10, 8, 30, 15));
    EXPECT_EQ(static_cast<signed char>(f[6]), -20);
}

TEST(IsoDates, VolumeDateDigitsAndOffset) {
    TzScope tz(kCentralEurope);
    // Sixteen digits, the last two being hundredths of a second, plus one binary offset byte. No
    // terminator is written, so the digits are compared with an explicit length.
    unsigned char f[17];
    memset(f, 'x', sizeof f);
    KT_Time t(1999, 3, 5, 14, 7, 9);
    PutVolumeDate(f, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 16), "1999030514070900");
    EXPECT_EQ(f[16], 4);
    KT_Time back = ParseVolumeDate(f);
    EXPECT_EQ(back.GetValue(), t.GetValue());

    PutVolumeDate(f, KT_Time(2004, 8, 1, 0, 0, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 16), "2004080100000000");
    EXPECT_EQ(f[16], 8);

    // The field is refilled so that a single written byte would show. A null source, a null
    // destination and a time of -1 must each leave it as it was.
    memset(f, 'x', sizeof f);
    PutVolumeDate(f, nullptr);
    PutVolumeDate(nullptr, &t);
    PutVolumeDate(f, KT_Time::FromValue(-1));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f), 17), std::string(17, 'x'));
}

TEST(IsoDates, ParseVolumeDateStopsAtNonDigits) {
    TzScope tz(kCentralEurope);
    // The sixteen characters and the literal's own terminator make up the 17 bytes of a field.
    // Each number stops at its first non-digit and does not skip blanks, which is why " 4" gives 0
    // but "5 " gives 5.
    const char field[] = "20012x03 45 6x00";
    // year 2001, month "2x" -> 2, day 03, hour " 4" -> 0, minute "5 " -> 5, second "6x" -> 6
    KT_Time t = ParseVolumeDate(field);
    EXPECT_EQ(t.GetYear(), 2001);
    EXPECT_EQ(t.GetMonth(), 2);
    EXPECT_EQ(t.GetDay(), 3);
    EXPECT_EQ(t.GetHour(), 0);
    EXPECT_EQ(t.GetMinute(), 5);
    EXPECT_EQ(t.GetSecond(), 6);
    // an unset date (all zeros) cannot be held
    EXPECT_EQ(ParseVolumeDate("0000000000000000\0").GetValue(), -1);
}

// ---------------------------------------------------------------- Joliet, bytes

TEST(Joliet, AnsiToJolietUnits) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"CD", "00430044"},
        {"\xE4", "00e4"},            // a byte that is no UTF-8 reads as Latin-1
        {"\xC3\xA4", "00e4"},        // UTF-8 a-umlaut
        {"\xE2\x82\xAC", "20ac"},    // euro sign
        {"\xF0\x9F\x98\x80", "005f"}, // beyond the BMP
        {"a\xC3", "006100c3"},       // cut sequence at the end
        {"", ""},
    };
    for (const Case& c : cases) {
        unsigned char out[16];
        memset(out, 0xEE, sizeof out);
        // The result counts two-byte big-endian units, not bytes. No input byte yields more than
        // one unit, so a buffer of twice the text length is enough.
        int n = KT_Global::AnsiToJoliet(out, c.text);
        EXPECT_EQ(Hex(out, static_cast<size_t>(n) * 2), c.hex) << c.text;
        EXPECT_LE(n, static_cast<int>(strlen(c.text)));
        EXPECT_EQ(out[n * 2], 0xEE); // no terminator
    }
    // With a limit given, the count is the room in units: two units fill the four bytes, and the
    // other letters are dropped.
    unsigned char small[4];
    EXPECT_EQ(KT_Global::AnsiToJoliet(small, 2, "ABCDEF"), 2);
}

TEST(Joliet, JolietToAnsiRoundTrip) {
    const char* texts[] = {"Hello", "M\xC3\xBCller", "\xE2\x82\xAC 5", ""};
    for (const char* t : texts) {
        unsigned char units[64];
        int n = KT_Global::AnsiToJoliet(units, t);
        EXPECT_EQ(KT_Global::JolietToAnsi(units, n), t);
    }
    // The first two units are a surrogate pair and decode to one four-byte UTF-8 character. The
    // third is a low surrogate on its own and becomes an underscore. The 3 passed below counts
    // units, not bytes.
    const unsigned char pair[] = {0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00};
    EXPECT_EQ(KT_Global::JolietToAnsi(pair, 3), "\xF0\x9F\x98\x80_");
    // One byte for "A", two for the umlaut and one for the terminator fill this buffer exactly.
    char out[4];
    const unsigned char ae[] = {0x00, 0x41, 0x00, 0xE4, 0x00, 0x42};
    KT_Global::JolietToAnsi(out, sizeof out, ae, 3); // "A" "ä" fit, "B" does not
    EXPECT_STREQ(out, "A\xC3\xA4");
    KT_Global::JolietToAnsi(out, 2, ae + 2, 2); // "ä" does not fit in one byte: cut before it
    EXPECT_STREQ(out, "");
}

TEST(Bytes, FillJolietBlanksLeavesOddByte) {
    unsigned char b[5] = {1, 2, 3, 4, 5};
    // Blanks are written as whole big-endian units of 00 20. Five bytes hold two units, so the
    // last byte keeps its 05.
    FillJolietBlanks(b, 5);
    EXPECT_EQ(Hex(b, 5), "0020002005");
}

TEST(Bytes, MoveBytesOverlapsBothWays) {
    unsigned char a[] = {1, 2, 3, 4, 5, 6};
    // The target starts inside the source and above it. A plain forward copy would overwrite bytes
    // before reading them and spread the first 1 over the whole array.
    MoveBytes(a + 1, a, 5);
    EXPECT_EQ(Hex(a, 6), "010102030405");
    unsigned char b[] = {1, 2, 3, 4, 5, 6};
    // Here the target lies below the source, so the safe copying direction is the opposite one.
    // The last byte is outside the target and stays 6.
    MoveBytes(b, b + 1, 5);
    EXPECT_EQ(Hex(b, 6), "020304050606");
    MoveBytes(b, b, 6);
    EXPECT_EQ(Hex(b, 6), "020304050606");
}
