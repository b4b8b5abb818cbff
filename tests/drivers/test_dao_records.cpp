// Disc-at-once records: MSF/BCD conversions, TOC and TRACK tables, cue-sheet
// entries and P-Q sub-channel blocks, down to the bytes a drive receives.
#include "device/drivers/dao_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Parts are narrowed to bytes without a range check, so callers pass minutes 0 to 99, seconds 0 to
// 59 and frames 0 to 74.
MSF Msf(int m, int s, int f)
{
    MSF t;
    SetMsf(&t, uint8_t(m), uint8_t(s), uint8_t(f));
    return t;
}

// The fields are bytes, so a part that went below zero would print as a large number, such as 255
// for -1. Three three-digit parts still fit the 16 characters.
std::string Str(const MSF& t)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.minute, t.second, t.frame);
    return buf;
}

// A smaller n compares only the front of an array. The Q tests pass 10 to leave the CRC and the P
// byte to their own checks. Nothing holds n to N.
template <size_t N>
std::vector<uint8_t> Bytes(const uint8_t (&b)[N], size_t n = N)
{
    return std::vector<uint8_t>(b, b + n);
}

// Copies the record's raw memory, so a changed field order, field width or padding shows up as a
// wrong byte. It relies on the entry being 8 bytes.
std::vector<uint8_t> Bytes(const CueSheetEntry& e)
{
    std::vector<uint8_t> v(8);
    std::memcpy(v.data(), &e, 8);
    return v;
}

// The writer's table: audio tracks back to back from 00:00:00, no gaps.
TOC WriterToc(std::initializer_list<int32_t> lengths)
{
    TOC toc;
    // Start of the next track in plain frames, without the 150-frame LBA offset. For {1000, 2000}
    // the starts are 0 and 1000, that is 00:00:00 and 00:13:25.
    int32_t at = 0;
    int16_t number = 1;
    const MSF zero = Msf(0, 0, 0);
    for (int32_t len : lengths) {
        const MSF start = MsfFromFrames(at);
        const MSF length = MsfFromFrames(len);
        // The last two arguments are pregap and postgap. A refused track is only recorded as a
        // failure and the loop goes on, so callers that depend on the count assert it themselves.
        EXPECT_TRUE(toc.AddTrack(TRACK(number++, kTrackModeAudio, &start, &length, &zero, &zero)));
        at += len;
    }
    return toc;
}

// ECMA-130 Q-channel CRC done the textbook way: the 80 message bits times x^16
// divided by x^16 + x^12 + x^5 + 1, bit by bit; the remainder inverted.
uint16_t ReferenceQCrc(const uint8_t* q10)
{
    // One element per bit, most significant bit of each byte first, which is the order in which
    // the polynomial division has to meet them.
    std::vector<int> bits;
    for (int i = 0; i < 10; ++i)
        for (int b = 7; b >= 0; --b)
            bits.push_back((q10[i] >> b) & 1);
    // Sixteen zero bits behind the 80 message bits are the multiplication by x^16; they make the
    // room in which the remainder ends up.
    bits.resize(bits.size() + 16, 0);
    // Coefficients from the highest power down: index 0 is x^16, index 4 is x^12, index 11 is x^5
    // and index 16 is 1.
    const int gen[17] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Subtraction modulo 2 is XOR, and each step clears bits[i] because the divisor begins with 1.
    // The bound stops i at 79, where the divisor's last coefficient falls on bit 95, the end of
    // the vector.
    for (size_t i = 0; i + 16 < bits.size(); ++i)
        if (bits[i])
            for (int k = 0; k < 17; ++k)
                bits[i + size_t(k)] ^= gen[k];
    // After the division the message bits are all zero and the last 16 bits hold the remainder,
    // gathered here with the highest bit first.
    uint16_t rem = 0;
    for (size_t i = bits.size() - 16; i < bits.size(); ++i)
        rem = uint16_t((rem << 1) | uint16_t(bits[i]));
    // The operand is promoted to int before the inversion, so the cast cuts the result back to 16
    // bits. A remainder of 0 gives 0xFFFF.
    return uint16_t(~rem);
}

// Checks the stored CRC against the bitwise reference, high byte first, and also asks the block's
// own check. Byte 15 is left out because it carries the P flag, which differs between blocks;
// callers compare it themselves.
void ExpectCrc(const PqSubchannel& q)
{
    const uint16_t crc = ReferenceQCrc(q.bytes);
    EXPECT_EQ(q.bytes[10], uint8_t(crc >> 8));
    EXPECT_EQ(q.bytes[11], uint8_t(crc));
    EXPECT_TRUE(q.CrcOk());
    EXPECT_EQ(q.bytes[12], 0);
    EXPECT_EQ(q.bytes[13], 0);
    EXPECT_EQ(q.bytes[14], 0);
}

} // namespace

// ---------------------------------------------------------------------------
// MSF and BCD

TEST(DaoMsfTest, ConversionsAroundTheLbaOffset)
{
    struct Case { int32_t lba; const char* msf; };
    // Disc time is LBA plus 150 frames, at 75 frames a second and 4500 a minute. So -1 becomes
    // frame 149, which is 00:01:74, and 4350 becomes frame 4500, exactly 01:00:00.
    const Case cases[] = {
        {-150, "00:00:00"}, {-1, "00:01:74"},  {0, "00:02:00"},      {1, "00:02:01"},
        {74, "00:02:74"},   {75, "00:03:00"},  {4350, "01:00:00"},   {4349, "00:59:74"},
        {1150 - 150, "00:15:25"}, {359849, "79:59:74"}, {449849, "99:59:74"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        MSF t;
        const uint8_t minute = LbaToMsf(&t, c.lba);
        EXPECT_EQ(Str(t), c.msf);
        EXPECT_EQ(minute, t.minute);
        EXPECT_EQ(MsfToLba(&t), c.lba);
        // Both reverse conversions read the same MSF; they differ only by the offset, which
        // MsfToFrames leaves in.
        EXPECT_EQ(MsfToFrames(&t), c.lba + 150);
    }
    MSF t = Msf(0, 2, 0);
    EXPECT_EQ(MsfToFrames(&t), 150);
    EXPECT_EQ(MsfToLba(&t), 0);
    // FramesToMsf takes a count from 00:00:00 and adds no offset. Like LbaToMsf it returns the
    // minute, here 4500 / 4500 = 1.
    EXPECT_EQ(FramesToMsf(&t, 4500), 1);
    EXPECT_EQ(Str(t), "01:00:00");
    FramesToMsf(&t, 4499);
    EXPECT_EQ(Str(t), "00:59:74");
}

TEST(DaoMsfTest, AddressesBelowTheDiscStartTruncateTowardZero)
{
    // -151 is one frame before 00:00:00: the parts of a truncated division.
    MSF t;
    // -151 + 150 leaves -1 frame. Division toward zero gives minute 0, second 0 and a remainder of
    // -1, which the byte field stores as 255.
    LbaToMsf(&t, -151);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.frame, uint8_t(-1));
    // 4576 is 4500 + 75 + 1, so each of the three parts comes out as -1.
    FramesToMsf(&t, -4576); // -1:-1:-1
    EXPECT_EQ(t.minute, uint8_t(-1));
    EXPECT_EQ(t.second, uint8_t(-1));
    EXPECT_EQ(t.frame, uint8_t(-1));
    // Extreme addresses stay defined.
    LbaToMsf(&t, INT32_MAX);
    // Neither extreme has its result compared; the calls only have to return. INT32_MAX plus the
    // 150-frame offset would not fit a signed 32-bit integer.
    LbaToMsf(&t, INT32_MIN);
}

TEST(DaoMsfTest, CopyEqualsAndAdd)
{
    MSF a = Msf(0, 13, 25);
    MSF b;
    EXPECT_EQ(CopyMsf(&b, &a), &b);
    EXPECT_TRUE(MsfEquals(&a, &b));
    b.frame++;
    EXPECT_FALSE(MsfEquals(&a, &b));
    MSF c = Msf(0, 26, 50);
    // The sum is written into the first argument. Frames 25 + 50 make 75, which carries one
    // second: 13 + 26 + 1 = 40.
    AddMsf(&a, &c);
    EXPECT_EQ(Str(a), "00:40:00");
    MSF d = Msf(0, 59, 74);
    MSF one = Msf(0, 0, 1);
    // One frame more than 00:59:74 carries twice, through the seconds into the minute.
    AddMsf(&d, &one);
    EXPECT_EQ(Str(d), "01:00:00");
}

TEST(DaoBcdTest, DecimalDigitsInNibbles)
{
    EXPECT_EQ(BinToBcd(45), 0x45);
    EXPECT_EQ(BinToBcd(0), 0x00);
    EXPECT_EQ(BinToBcd(9), 0x09);
    EXPECT_EQ(BinToBcd(10), 0x10);
    EXPECT_EQ(BinToBcd(99), 0x99);
    EXPECT_EQ(BcdToBin(0x99), 99);
    EXPECT_EQ(BcdToBin(0x10), 10);
    // Runs through the whole range that two decimal digits can hold, so a digit slipping between
    // the nibbles at any multiple of ten would show.
    for (int v = 0; v <= 99; ++v)
        EXPECT_EQ(BcdToBin(BinToBcd(uint8_t(v))), v);
    const MSF t = Msf(79, 59, 74);
    uint8_t out[3];
    MsfToBcd(&t, out);
    EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x79, 0x59, 0x74}));
}

// ---------------------------------------------------------------------------
// TRACK and TOC

TEST(DaoTocTest, DefaultRecords)
{
    const TRACK t;
    EXPECT_EQ(t.track, 0);
    EXPECT_EQ(t.mode, 0);
    // An unset start is 00:02:00, which is LBA 0, and not zero frames. Later tests use this to
    // recognise a slot that was never filled.
    EXPECT_EQ(Str(t.start), "00:02:00");
    EXPECT_EQ(Str(t.len1), "00:00:00");
    EXPECT_EQ(t.session, 1);
    EXPECT_STREQ(t.name, "Track00");
    EXPECT_STREQ(t.text, "");

    const TOC toc;
    EXPECT_EQ(toc.count, 0);
    EXPECT_EQ(toc.sessions, 1);
    EXPECT_EQ(toc.discType, 0);
    EXPECT_EQ(toc.lastSessionOpen, 0);
    EXPECT_EQ(toc.value1, 0);
    EXPECT_EQ(toc.value2, 0);
    // The code is a field of 12 characters with no terminator of its own, so it is compared by
    // length and not as a C string.
    EXPECT_EQ(std::string(toc.code, 12), std::string(12, '\0'));
    // A slot from the middle of the table shows that unused slots are constructed as default
    // tracks too.
    EXPECT_EQ(Str(toc.tracks[57].start), "00:02:00");
}

TEST(DaoTocTest, WriterTableLengthAndConsistency)
{
    TOC toc = WriterToc({1000, 2000});
    ASSERT_EQ(toc.count, 2);
    EXPECT_EQ(Str(toc.GetTrack(0).start), "00:00:00");
    // 1000 frames are 13 * 75 + 25. The one length passed to the constructor fills both len1 and
    // len.
    EXPECT_EQ(Str(toc.GetTrack(0).len1), "00:13:25");
    EXPECT_EQ(Str(toc.GetTrack(0).len), "00:13:25");
    EXPECT_EQ(Str(toc.GetTrack(1).start), "00:13:25");
    EXPECT_EQ(Str(toc.GetTrack(1).len1), "00:26:50");
    EXPECT_STREQ(toc.GetTrack(1).name, "Track02");
    MSF length;
    EXPECT_EQ(toc.GetCDLength(&length), &length);
    EXPECT_EQ(Str(length), "00:40:00");
    EXPECT_EQ(MsfToFrames(&length), 3000);
    EXPECT_TRUE(toc.TestKonsistenz());

    // A pause before track 2 that does not move its start breaks the chain
    // and counts into the length.
    toc.GetTrack(1).pregap = MsfFromFrames(150);
    // Track 2 would have to start at 1000 + 150 = 1150 but still starts at 1000.
    EXPECT_FALSE(toc.TestKonsistenz());
    toc.GetCDLength(&length);
    // 1000 + 2000 frames of tracks plus the 150-frame pause of track 2.
    EXPECT_EQ(MsfToFrames(&length), 3150);
    // Moving the start behind the pause mends it; track 1's pregap never counts.
    toc.GetTrack(1).start = MsfFromFrames(1150);
    toc.GetTrack(0).pregap = MsfFromFrames(75);
    EXPECT_TRUE(toc.TestKonsistenz());
    toc.GetCDLength(&length);
    EXPECT_EQ(MsfToFrames(&length), 3150);

    // With no track or a single one there is no following start to compare, so the chain holds.
    EXPECT_TRUE(TOC().TestKonsistenz());
    EXPECT_TRUE(WriterToc({500}).TestKonsistenz());
}

TEST(DaoTocTest, IndexOutsideTheTableGivesTheLastSlot)
{
    TOC toc = WriterToc({1000, 2000, 300});
    // With three tracks, 3 is the first index past the table. Index 99 names a real slot but is
    // still beyond the count, so it takes the same fallback as -1 and 1000.
    for (int index : {-1, 3, 99, 1000}) {
        SCOPED_TRACE(index);
        const TRACK& t = toc.GetTrack(index);
        // GetTrack hands out a reference to the slot itself, so a write through an invalid index
        // would land in slot 99. Here that slot still holds its default values.
        EXPECT_EQ(&t, &toc.tracks[99]);
        EXPECT_EQ(t.track, 0);
        EXPECT_EQ(Str(t.start), "00:02:00");
    }
    EXPECT_EQ(&toc.GetTrack(2), &toc.tracks[2]);

    // A damaged count never reaches past the 100 slots.
    for (int16_t bad : {int16_t(150), int16_t(-5), int16_t(32767)}) {
        SCOPED_TRACE(bad);
        // A fresh copy for each count, because the calls below change the table.
        TOC damaged = toc;
        damaged.count = bad;
        EXPECT_GE(damaged.TrackCount(), 0);
        EXPECT_LE(damaged.TrackCount(), 100);
        EXPECT_EQ(&damaged.GetTrack(120), &damaged.tracks[99]);
        // These calls each walk the table or shift it by its count. Most of their results are not
        // compared; what matters is that they finish within the slots.
        damaged.Renumber();
        damaged.DeleteTrack(99);
        damaged.SetTocType(kTocTypeCdi);
        MSF length;
        damaged.GetCDLength(&length);
        damaged.TestKonsistenz();
        EXPECT_GE(damaged.CountTracksInSession(1), 0);
        EXPECT_TRUE(damaged.IsEqual(damaged));
    }
}

TEST(DaoTocTest, AddDeleteAndRenumber)
{
    TOC toc = WriterToc({100, 200, 300});
    const TOC before = toc;
    toc.DeleteTrack(-1);
    toc.DeleteTrack(3);
    // Indexes just outside the table, -1 and 3 for three tracks, are ignored without touching the
    // count or a track.
    EXPECT_TRUE(toc.IsEqual(before));

    // Deleting moves the later tracks down one slot but leaves their numbers alone, so slots 0 and
    // 1 now say 2 and 3 until Renumber is called.
    toc.DeleteTrack(0);
    ASSERT_EQ(toc.count, 2);
    EXPECT_EQ(toc.GetTrack(0).track, 2);
    EXPECT_EQ(toc.GetTrack(1).track, 3);
    EXPECT_EQ(MsfToFrames(&toc.GetTrack(1).len1), 300);
    // The slot the deletion left behind keeps its old content.
    EXPECT_EQ(toc.tracks[2].track, 3);
    // Renumber counts up from 1 by position and returns the number of tracks.
    EXPECT_EQ(toc.Renumber(), 2);
    EXPECT_EQ(toc.GetTrack(0).track, 1);
    EXPECT_EQ(toc.GetTrack(1).track, 2);

    TOC full;
    const MSF z = Msf(0, 0, 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(full.AddTrack(TRACK(int16_t(i + 1), kTrackModeAudio, &z, &z, &z, &z)));
    // All 100 slots are taken, so the next track is refused and the count stays at 100.
    EXPECT_FALSE(full.AddTrack(TRACK()));
    EXPECT_EQ(full.count, 100);
    EXPECT_EQ(full.GetTrack(100).track, 100); // slot 99 is a real track now
}

TEST(DaoTocTest, TypeChangesAndSessions)
{
    TOC toc;
    const MSF z = Msf(0, 0, 0);
    toc.AddTrack(TRACK(1, kTrackModeMode1, &z, &z, &z, &z));
    toc.AddTrack(TRACK(2, kTrackModeAudio, &z, &z, &z, &z));
    toc.AddTrack(TRACK(3, kTrackModeMode2, &z, &z, &z, &z));
    toc.tracks[3].mode = kTrackModeMode1; // beyond count: left alone
    // Only the third track moves to session 2; the others keep the default session 1.
    toc.GetTrack(2).session = 2;

    TOC xa1 = toc;
    // This type leaves a Mode 1 track as it is, unlike the two types in the loop below.
    xa1.SetTocType(kTocTypeXaMode1);
    EXPECT_EQ(xa1.discType, 2);
    EXPECT_EQ(xa1.GetTrack(0).mode, kTrackModeMode1);

    // Both types turn Mode 1 tracks into Mode 2 and leave audio alone. Slot 3 lies past the count
    // and keeps its mode.
    for (int16_t type : {kTocTypeXaMode2, kTocTypeCdi}) {
        TOC t = toc;
        t.SetTocType(type);
        EXPECT_EQ(t.discType, type);
        EXPECT_EQ(t.GetTrack(0).mode, kTrackModeMode2);
        EXPECT_EQ(t.GetTrack(1).mode, kTrackModeAudio);
        EXPECT_EQ(t.GetTrack(2).mode, kTrackModeMode2);
        EXPECT_EQ(t.tracks[3].mode, kTrackModeMode1);
    }
    // Slot 3 also says session 1 by default but is past the count, so the answer is 2 and not 3.
    EXPECT_EQ(toc.CountTracksInSession(1), 2);
    EXPECT_EQ(toc.CountTracksInSession(2), 1);
    EXPECT_EQ(toc.CountTracksInSession(3), 0);

    EXPECT_STREQ(TocTypeLabel(0), "AUDIO");
    EXPECT_STREQ(TocTypeLabel(3), "XA Mode2");
    EXPECT_STREQ(TocTypeLabel(5), "UNKNOWN");
    // Indexed by disc type: types 2 and 3 share 0x20, type 4 gives 0x10, and the rest, like
    // numbers outside the known types, give 0x00.
    const uint8_t formats[] = {0x00, 0x00, 0x20, 0x20, 0x10, 0x00};
    for (int type = 0; type < 6; ++type)
        EXPECT_EQ(SessionFormatForTocType(type), formats[type]) << type;
    EXPECT_EQ(SessionFormatForTocType(-1), 0x00);
}

TEST(DaoTocTest, ComparisonIgnoresNamesTextsAndCode)
{
    TOC a = WriterToc({1000, 2000});
    TOC b = a;
    b.GetTrack(0).SetName("Other");
    b.GetTrack(1).SetText("Text");
    EXPECT_EQ(TRACK::Compare(a.GetTrack(0), b.GetTrack(0)), 0);
    b.SetCode("ABCDEFGHIJKL");
    b.SetName("Disc");
    b.SetText("Text");
    EXPECT_TRUE(a.IsEqual(b));
    // Slot 5 is past the count of 2, so a difference there does not make the tables unequal.
    b.tracks[5].track = 42; // outside the table
    EXPECT_TRUE(a.IsEqual(b));

    // A plain function pointer is enough because none of the lambdas captures anything; each gets
    // the table it changes as its argument.
    struct Change { const char* what; void (*apply)(TOC&); };
    const Change changes[] = {
        {"count", [](TOC& t) { t.count = 1; }},
        {"sessions", [](TOC& t) { t.sessions = 2; }},
        {"type", [](TOC& t) { t.discType = 1; }},
        {"value1", [](TOC& t) { t.value1 = 7; }},
        {"value2", [](TOC& t) { t.value2 = 7; }},
        {"open", [](TOC& t) { t.lastSessionOpen = 1; }},
        {"session", [](TOC& t) { t.GetTrack(1).session = 2; }},
        {"number", [](TOC& t) { t.GetTrack(1).track = 9; }},
        {"mode", [](TOC& t) { t.GetTrack(1).mode = 1; }},
        {"start", [](TOC& t) { t.GetTrack(1).start.frame++; }},
        {"len1", [](TOC& t) { t.GetTrack(1).len1.frame++; }},
        {"len", [](TOC& t) { t.GetTrack(1).len.frame++; }},
        {"pregap", [](TOC& t) { t.GetTrack(1).pregap.frame++; }},
        {"postgap", [](TOC& t) { t.GetTrack(1).postgap.frame++; }},
    };
    for (const Change& c : changes) {
        // Starting from an equal copy each time leaves exactly one difference, so a field dropped
        // from the comparison fails under its own name.
        TOC changed = a;
        c.apply(changed);
        EXPECT_FALSE(a.IsEqual(changed)) << c.what;
    }
}

TEST(DaoTocTest, CopiesAreIndependentAndComplete)
{
    TOC a = WriterToc({1000, 2000});
    a.SetName("Disc");
    a.SetText("Some text");
    a.SetCode("1234");
    a.value1 = 5;
    a.tracks[50].track = 77; // unused slots travel too
    TOC b(a);
    EXPECT_STREQ(b.name, "Disc");
    EXPECT_STREQ(b.text, "Some text");
    // IsEqual looks neither at slots past the count nor at names and texts, so these have to be
    // checked directly before it is asked.
    EXPECT_EQ(b.tracks[50].track, 77);
    EXPECT_TRUE(b.IsEqual(a));
    TOC c;
    c = a;
    EXPECT_EQ(std::memcmp(c.code, a.code, 12), 0);
    // The tracks live inside the object, so changing the assigned copy must leave the source's
    // track number at 1.
    c.GetTrack(0).track = 9;
    EXPECT_EQ(a.GetTrack(0).track, 1);
}

TEST(DaoTocTest, TextFieldsAreBounded)
{
    const std::string longText(300, 'x');
    TRACK t;
    t.SetName(longText.c_str());
    EXPECT_EQ(std::strlen(t.name), 79u);
    // A null name keeps the track's old one, here the 79 characters left after the cut.
    // TOC::SetName further down does the opposite and clears the name.
    t.SetName(nullptr);
    EXPECT_EQ(std::strlen(t.name), 79u);
    t.SetText("abc");
    EXPECT_STREQ(t.text, "abc");

    TOC toc;
    toc.SetName(longText.c_str());
    EXPECT_EQ(std::strlen(toc.name), 99u);
    toc.SetName(nullptr);
    EXPECT_STREQ(toc.name, "");
    toc.SetText(longText.c_str());
    EXPECT_EQ(std::strlen(toc.text), 100u);

    toc.SetCode("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(std::string(toc.code, 12), "ABCDEFGHIJKL");
    // A shorter code fills the rest with zero bytes, so nothing of the earlier ABCDEFGHIJKL
    // remains behind AB.
    toc.SetCode("AB");
    EXPECT_EQ(std::string(toc.code, 12), std::string("AB") + std::string(10, '\0'));
    // Null leaves the code unchanged, as with a track's name and unlike the disc's name.
    toc.SetCode(nullptr);
    EXPECT_EQ(toc.code[0], 'A');
}

TEST(DaoTocTest, Listing)
{
    TOC toc = WriterToc({1000, 2000});
    toc.SetName("Demo");
    toc.GetTrack(1).mode = 1;
    // A type without a label, so the listing has to end in UNKNOWN.
    toc.discType = 7;
    char* text = nullptr;
    size_t size = 0;
    // The stream grows a heap buffer that belongs to the caller and is released with free below.
    FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    toc.PrintToc(out);
    // Closing the stream flushes it and sets text and size; before that the two need not match
    // what was printed.
    std::fclose(out);
    const std::string got(text, size);
    std::free(text);
    // The startblock column is the start as an LBA: 0 - 150 = -150 for track 1 and 1000 - 150 =
    // 850 for track 2. The last line has no newline.
    const std::string want =
        "\n            Name:      Demo\n"
        "            #Sessions: 1\n"
        "            #Tracks:   2\n"
        "            LastSession is closed\n"
        "            CD length: 00:40:00 "
        "\n\nS# T# Mode   start    len     len1       pregap   postgap  startblock\n" +
        std::string(71, '-') + "\n" +
        "01 01 Audio  00:00:00 00:13:25 00:13:25 00:00:00 00:00:00       -150\n"
        "01 02 Mode 1 00:13:25 00:26:50 00:26:50 00:00:00 00:00:00        850\n"
        "CD-Laenge:            00:40:00\n"
        "TOCTYPE:              UNKNOWN";
    EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------------------
// Cue sheets

TEST(DaoCueSheetTest, EntryBytes)
{
    // Lead-out of the two-track table: 3000 + 150 frames.
    EXPECT_EQ(Bytes(CueSheetEntry::Make(0x01, 0xAA, 1, 0x01, 3150)),
              (std::vector<uint8_t>{0x01, 0xAA, 0x01, 0x01, 0x00, 0x00, 0x2A, 0x00}));
    // The time is stored as binary minute, second and frame, not BCD: 18000 frames are 4 minutes,
    // and the 42 seconds of the entry above are 0x2A. DiscFrames turns the stored time back into
    // frames.
    const CueSheetEntry e = CueSheetEntry::Make(0x41, 7, 0, 0x21, 18000);
    EXPECT_EQ(Bytes(e), (std::vector<uint8_t>{0x41, 0x07, 0x00, 0x21, 0x00, 0x04, 0x00, 0x00}));
    EXPECT_EQ(e.DiscFrames(), 18000);
}

TEST(DaoCueSheetTest, WriterTables)
{
    struct Case {
        const char* what;
        TOC toc;
        CueSheetForm form;
        std::vector<std::vector<uint8_t>> entries;
    };
    CueSheetForm pauseForm0;
    pauseForm0.firstPauseForm = 0x00;
    // Track 1 gets an index 0 entry even without a pregap, while track 2 has only index 1, so two
    // tracks make five entries with lead-in and lead-out. Times are the table's plus 150 frames:
    // track 2 at 1000 + 150 = 1150 is 00:15:25, or 0x0F and 0x19.
    const Case cases[] = {
        {"two tracks", WriterToc({1000, 2000}), CueSheetForm{},
         {{0x01, 0x00, 0x00, 0x01, 0, 0x00, 0x00, 0x00},
          {0x01, 0x01, 0x00, 0x01, 0, 0x00, 0x00, 0x00},
          {0x01, 0x01, 0x01, 0x00, 0, 0x00, 0x02, 0x00},
          {0x01, 0x02, 0x01, 0x00, 0, 0x00, 0x0F, 0x19},
          {0x01, 0xAA, 0x01, 0x01, 0, 0x00, 0x2A, 0x00}}},
        {"1000 blocks, pause form 0", WriterToc({1000}), pauseForm0,
         {{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
          {0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0},
          {0x01, 0x01, 0x01, 0x00, 0, 0x00, 0x02, 0x00},
          {0x01, 0xAA, 0x01, 0x01, 0, 0x00, 0x0F, 0x19}}},
        {"three minutes", WriterToc({13500}), CueSheetForm{},
         {{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
          {0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0},
          {0x01, 0x01, 0x01, 0x00, 0, 0x00, 0x02, 0x00},
          {0x01, 0xAA, 0x01, 0x01, 0, 0x03, 0x02, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CueSheetEntry out[kCueSheetMaxEntries];
        const int n = BuildCueSheet(c.toc, c.form, out, kCueSheetMaxEntries);
        // This has to stop the test on a mismatch, since the loop below indexes the expected
        // entries by n.
        ASSERT_EQ(n, int(c.entries.size()));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(Bytes(out[i]), c.entries[size_t(i)]) << "entry " << i;
    }
}

TEST(DaoCueSheetTest, DataTracksPausesAndNumbering)
{
    TOC toc;
    const MSF z = Msf(0, 0, 0);
    const MSF len1 = MsfFromFrames(18000);
    const MSF len2 = MsfFromFrames(1000);
    const MSF start2 = MsfFromFrames(18000);
    const MSF gap = MsfFromFrames(150);
    toc.AddTrack(TRACK(5, kTrackModeMode1, &z, &len1, &gap, &z)); // track 1's pregap is never an entry
    toc.AddTrack(TRACK(9, 3, &start2, &len2, &gap, &z));
    // 18000 frames of track 1 plus the 150 of the pause. BuildCueSheet adds another 150 for the
    // disc time, so index 1 lies at 18300, or 04:04:00, and index 0 one pause earlier at 04:02:00.
    toc.GetTrack(1).start = MsfFromFrames(18150); // behind track 1 and its pause

    CueSheetEntry out[kCueSheetMaxEntries];
    int n = BuildCueSheet(toc, CueSheetForm{}, out, kCueSheetMaxEntries);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(Bytes(out[0]), (std::vector<uint8_t>{0x41, 0x00, 0x00, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(out[1]), (std::vector<uint8_t>{0x41, 0x01, 0x00, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(out[2]), (std::vector<uint8_t>{0x41, 0x01, 0x01, 0x11, 0, 0x00, 0x02, 0x00}));
    // Mode 3 without the Mode 2 mapping: control and form 0; index 0 at 04:02:00.
    EXPECT_EQ(Bytes(out[3]), (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x00, 0, 0x04, 0x02, 0x00}));
    EXPECT_EQ(Bytes(out[4]), (std::vector<uint8_t>{0x00, 0x02, 0x01, 0x00, 0, 0x04, 0x04, 0x00}));
    // Lead-out at 18150 + 1000 + 150 = 19300 frames, or 04:17:25. Its control byte is that of the
    // lead-in, 0x41, although the last track has 0x00.
    EXPECT_EQ(Bytes(out[5]), (std::vector<uint8_t>{0x41, 0xAA, 0x01, 0x01, 0, 4, 17, 25}));

    CueSheetForm form;
    // With numbering by position off, the entries carry the tracks' own numbers, 5 and 9, in place
    // of 1 and 2.
    form.numberByPosition = false;
    form.mode3AsMode2 = true;
    n = BuildCueSheet(toc, form, out, kCueSheetMaxEntries);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(out[2].tno, 5);
    EXPECT_EQ(Bytes(out[3]), (std::vector<uint8_t>{0x41, 0x09, 0x00, 0x21, 0, 0x04, 0x02, 0x00}));

    // The pause of track 1 worded by its mode.
    CueSheetForm byMode;
    byMode.firstPauseByMode = true;
    byMode.mode3AsMode2 = true;
    struct PauseCase { int16_t mode; std::vector<uint8_t> lead, pause; };
    // Mode 3 is worded like Mode 2 because the mapping is on. The unknown mode 7 still gets the
    // data control 0x41 in the lead-in, but control and form 0 in its pause.
    const PauseCase pauses[] = {
        {kTrackModeMode1, {0x41, 0x00, 0x00, 0x01, 0, 0, 0, 0}, {0x41, 0x01, 0x00, 0x14, 0, 0, 0, 0}},
        {kTrackModeMode2, {0x41, 0x00, 0x00, 0x01, 0, 0, 0, 0}, {0x41, 0x01, 0x00, 0x24, 0, 0, 0, 0}},
        {3, {0x41, 0x00, 0x00, 0x01, 0, 0, 0, 0}, {0x41, 0x01, 0x00, 0x24, 0, 0, 0, 0}},
        {kTrackModeAudio, {0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0}, {0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0}},
        {7, {0x41, 0x00, 0x00, 0x01, 0, 0, 0, 0}, {0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0}},
    };
    for (const PauseCase& p : pauses) {
        TOC one = WriterToc({300});
        one.GetTrack(0).mode = p.mode;
        ASSERT_EQ(BuildCueSheet(one, byMode, out, kCueSheetMaxEntries), 4) << p.mode;
        EXPECT_EQ(Bytes(out[0]), p.lead) << p.mode;
        EXPECT_EQ(Bytes(out[1]), p.pause) << p.mode;
        EXPECT_EQ(out[3].ctlAdr, p.lead[0]) << p.mode; // the lead-out follows the lead-in
    }

    // The index-0 entry of a later track lies pregap frames before its index 1.
    TOC audio = WriterToc({18000, 500});
    // The start stays at 18000, and the cue sheet goes by it: index 1 at 18150 frames, or
    // 04:02:00, and index 0 150 frames earlier at 04:00:00.
    audio.GetTrack(1).pregap = MsfFromFrames(150);
    n = BuildCueSheet(audio, CueSheetForm{}, out, kCueSheetMaxEntries);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(Bytes(out[3]), (std::vector<uint8_t>{0x01, 0x02, 0x00, 0x00, 0, 0x04, 0x00, 0x00}));
    EXPECT_EQ(Bytes(out[4]), (std::vector<uint8_t>{0x01, 0x02, 0x01, 0x00, 0, 0x04, 0x02, 0x00}));
}

TEST(DaoCueSheetTest, CapacityIsNeverExceeded)
{
    const MSF one = MsfFromFrames(1);
    auto tableWithPauses = [&](int tracks) {
        TOC toc;
        for (int i = 0; i < tracks; ++i) {
            // Every track takes two frames, one of pause and one of sound, so start 2 * i + 1
            // leaves the pause just before it: tracks 1 and 2 start at frames 1 and 3.
            const MSF start = MsfFromFrames(2 * i + 1);
            toc.AddTrack(TRACK(int16_t(i + 1), kTrackModeAudio, &start, &one, &one, &one));
        }
        return toc;
    };
    // Four extra entries behind the allowed capacity hold the guard pattern, so a write past the
    // limit can be seen without leaving the vector.
    std::vector<CueSheetEntry> out(kCueSheetMaxEntries + 4);
    const CueSheetEntry guard = CueSheetEntry::Make(0xEE, 0xEE, 0xEE, 0xEE, 0);
    std::fill(out.begin(), out.end(), guard);

    // 99 tracks with two entries each plus lead-in and lead-out make 200, which fills the sheet
    // exactly. One more track would need 202.
    EXPECT_EQ(BuildCueSheet(tableWithPauses(99), CueSheetForm{}, out.data(), kCueSheetMaxEntries),
              kCueSheetMaxEntries);
    EXPECT_EQ(out[kCueSheetMaxEntries].ctlAdr, 0xEE);
    EXPECT_EQ(out[kCueSheetMaxEntries - 1].tno, 0xAA);

    std::fill(out.begin(), out.end(), guard);
    EXPECT_EQ(BuildCueSheet(tableWithPauses(100), CueSheetForm{}, out.data(), kCueSheetMaxEntries), -1);
    EXPECT_EQ(out[kCueSheetMaxEntries].ctlAdr, 0xEE);

    // An empty table is refused as well, with the same -1 as a lack of room.
    EXPECT_EQ(BuildCueSheet(TOC(), CueSheetForm{}, out.data(), kCueSheetMaxEntries), -1);
    // Even one track needs four entries: lead-in, index 0, index 1 and lead-out.
    EXPECT_EQ(BuildCueSheet(WriterToc({10}), CueSheetForm{}, out.data(), 3), -1);
}

TEST(DaoCueSheetTest, SendCueSheetCommand)
{
    uint8_t cdb[10];
    BuildSendCueSheetCdb(cdb, 32);
    EXPECT_EQ(Bytes(cdb), (std::vector<uint8_t>{0x5D, 0, 0, 0, 0, 0, 0x00, 0x00, 0x20, 0}));
    // The size is in bytes, not entries, and goes into CDB bytes 6 to 8 with the high byte first.
    // A full sheet of 200 entries is 1600 bytes, or 0x000640.
    BuildSendCueSheetCdb(cdb, 1600);
    EXPECT_EQ(Bytes(cdb), (std::vector<uint8_t>{0x5D, 0, 0, 0, 0, 0, 0x00, 0x06, 0x40, 0}));
}

// ---------------------------------------------------------------------------
// P-Q sub-channel

TEST(DaoSubchannelTest, CrcMatchesTheStandardCheckValue)
{
    // CRC-16, polynomial 0x1021, start 0, inverted: check value of "123456789".
    const char* check = "123456789";
    EXPECT_EQ(SubchannelCrc(reinterpret_cast<const uint8_t*>(check), 9), 0xCE3C);
    // Ten zero bytes leave remainder 0, so only the final inversion makes the CRC 0xFFFF.
    uint8_t zeros[10] = {};
    EXPECT_EQ(SubchannelCrc(zeros, 10), ReferenceQCrc(zeros));
}

TEST(DaoSubchannelTest, LeadInTableOfOneTrack)
{
    // One audio track of 1000 blocks.
    struct Case { PqSubchannel q; std::vector<uint8_t> q10; };
    // Track numbers and times are BCD here, unlike in the cue sheet: track 12 is 0x12. The times
    // passed in leave out the 150-frame offset, so A2 for 1000 blocks points to frame 1150,
    // 00:15:25.
    const Case cases[] = {
        {PqSubchannel::LeadInTrack(0x01, 1, 0), {0x01, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x02, 0x00}},
        {PqSubchannel::LeadInA0(0x01, 1), {0x01, 0x00, 0xA0, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
        {PqSubchannel::LeadInA1(0x01, 1), {0x01, 0x00, 0xA1, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
        {PqSubchannel::LeadInA2(0x01, 1000), {0x01, 0x00, 0xA2, 0, 0, 0, 0, 0x00, 0x15, 0x25}},
        {PqSubchannel::LeadInTrack(0x41, 12, 18000), {0x41, 0x00, 0x12, 0, 0, 0, 0, 0x04, 0x02, 0x00}},
        {PqSubchannel::LeadInA1(0x01, 42), {0x01, 0x00, 0xA1, 0, 0, 0, 0, 0x42, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(c.q.bytes, 10), c.q10);
        EXPECT_EQ(c.q.bytes[15], 0);
        ExpectCrc(c.q);
    }
    // The running lead-in time goes into Q bytes 3-5 (lead-in start 97:27:00)
    // and the CRC follows it.
    PqSubchannel q = PqSubchannel::LeadInA0(0x01, 1);
    // 436500 + 2025 = 438525 frames, written without an offset. ExpectCrc below holds only if
    // SetTime recalculates the CRC after changing bytes 3 to 5.
    q.SetTime(97 * 4500 + 27 * 75);
    EXPECT_EQ(Bytes(q.bytes, 10),
              (std::vector<uint8_t>{0x01, 0x00, 0xA0, 0x97, 0x27, 0x00, 0, 0x01, 0x00, 0x00}));
    ExpectCrc(q);
    // 449999 frames are 99:59:74, the highest time that two BCD digits per part can hold.
    q.SetTime(449999);
    EXPECT_EQ(q.bytes[3], 0x99);
    EXPECT_EQ(q.bytes[4], 0x59);
    EXPECT_EQ(q.bytes[5], 0x74);
    ExpectCrc(q);
}

TEST(DaoSubchannelTest, ProgramAreaPausesAndLeadOut)
{
    struct Case { const char* what; PqSubchannel q; std::vector<uint8_t> q10; uint8_t p; };
    // Arguments are track, index, relative frames, LBA and the P flag. Relative time is stored as
    // given and disc time gets 150 added: for the lead-out at LBA 1150 that is frame 1300, or
    // 00:17:25.
    const Case cases[] = {
        // First block of track 1 at LBA 0.
        {"track 1 block 0", PqSubchannel::ProgramArea(1, 1, 0, 0, false),
         {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x02, 0x00}, 0x00},
        // The pause before track 1: relative time counts down from 00:02:00,
        // disc time from 00:00:00.
        {"first pause block", PqSubchannel::ProgramArea(1, 0, 150, -150, true),
         {0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0, 0x00, 0x00, 0x00}, 0x80},
        {"last pause block", PqSubchannel::ProgramArea(1, 0, 1, -1, true),
         {0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0, 0x00, 0x01, 0x74}, 0x80},
        // Closing pause after a 1000-block track: index 1, P bit, relative
        // time going on from 00:13:25.
        {"closing pause", PqSubchannel::ProgramArea(1, 1, 1000, 1000, true),
         {0x01, 0x01, 0x01, 0x00, 0x13, 0x25, 0, 0x00, 0x15, 0x25}, 0x80},
        {"track 10", PqSubchannel::ProgramArea(10, 1, 75, 4350, false),
         {0x01, 0x10, 0x01, 0x00, 0x01, 0x00, 0, 0x01, 0x00, 0x00}, 0x00},
        {"lead-out start", PqSubchannel::LeadOut(0, 1150),
         {0x01, 0xAA, 0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x17, 0x25}, 0x00},
        {"lead-out later", PqSubchannel::LeadOut(6749, 7899),
         {0x01, 0xAA, 0x01, 0x01, 0x29, 0x74, 0, 0x01, 0x47, 0x24}, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Bytes(c.q.bytes, 10), c.q10);
        // P is set in the pauses only, and it lies outside the bytes the CRC covers.
        EXPECT_EQ(c.q.bytes[15], c.p);
        ExpectCrc(c.q);
    }
}

TEST(DaoSubchannelTest, DamagedBlocksFailTheCheck)
{
    PqSubchannel q = PqSubchannel::ProgramArea(3, 1, 1234, 56789, false);
    ASSERT_TRUE(q.CrcOk());
    // Covers the ten message bytes and the two CRC bytes, 96 single-bit errors in all. This CRC
    // detects every one of them, wherever the bit lies.
    for (int byte = 0; byte < 12; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            // Each flip starts from the intact block, so errors do not add up or cancel out.
            PqSubchannel damaged = q;
            damaged.bytes[byte] ^= uint8_t(1 << bit);
            EXPECT_FALSE(damaged.CrcOk()) << byte << "/" << bit;
        }
    }
    // Takes frames from 00:00:00 and adds no offset, unlike the LBA given to ProgramArea: 150 is
    // stored as 00:02:00. The CRC is renewed with it.
    q.SetAbsoluteTime(150);
    EXPECT_EQ(q.bytes[7], 0x00);
    EXPECT_EQ(q.bytes[8], 0x02);
    ExpectCrc(q);
}
