// Common CD operations against a virtual recorder behind the real ASPI-style
// library: the command blocks the drive receives, and what comes back from
// the disc laid out in its folder.
#include "device/drivers/scsi_cd_device.h"

#include "device/drivers/dao_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/drivers/virtual_drive.h"

using namespace drivers_test;
using vrec::TrackMode;

namespace {

// Two sessions: audio track 1 (0..999), data track 2 (index 1 at 1150, with
// a volume descriptor at 1166), then after the first lead-out data track 3
// (12850..12949) whose CD-i bridge descriptor lies at 12869.
DiscImage TwoSessionDisc()
{
    DiscImage d;
    // The second number is where the session's lead-out starts. 1450 is also the end of track 2,
    // which makes that track 1450 - 1150 = 300 blocks long when sessions are taken into account.
    d.AddSession(-150, 1450);
    d.AddTrack(TrackMode::Audio, -150, 0, 1000);
    // The pause from 1000 to 1149 belongs to track 2, but a table of contents gives only index 1.
    // That is why track 1 shows up as 1150 blocks long although its own data ends at 1000.
    d.AddTrack(TrackMode::Mode1, 1000, 1150, 1450);
    d.AddSession(12700, 12950);
    d.AddTrack(TrackMode::Mode1, 12700, 12850, 12950);
    // Blocks 1150 to 1152 are filled with 0x40, 0x41 and 0x42, so a read that returns the wrong
    // block or the wrong order shows.
    for (int i = 0; i < 3; ++i)
        d.Mode1(1150 + i, std::vector<uint8_t>(2048, uint8_t(0x40 + i)));
    // A volume descriptor belongs 16 blocks after the start of its track: 1150 + 16 = 1166.
    d.Mode1(1166, VolumeDescriptor(1, "QUILLORY TEST VOLUME"));
    // This one lies 19 blocks into track 3, three past the usual place at 12866, so it is found
    // only by searching onwards.
    d.Mode1(12869, VolumeDescriptor(1, "BRIDGE", "CD-RTOS CD-BRIDGE"));
    return d;
}

class CdDevice : public VirtualDriveTest<ScsiCdDevice> {};

// A device whose vendor text a test can change between commands.
class VendorDevice : public ScsiCdDevice {
public:
    using ScsiCdDevice::ScsiCdDevice;
    // Exactly eight bytes are copied, over the vendor field at offset 8 of the INQUIRY data. The
    // text must therefore be padded to eight characters, as in "TOSHIBA "; a shorter literal would
    // be read past its end.
    void SetVendor(const char* vendor8) { std::memcpy(inquiry_ + 8, vendor8, 8); }
};
class CdDeviceVendor : public VirtualDriveTest<VendorDevice> {};

// READ TOC with an allocation length of 0x0324 = 804 bytes: a 4-byte header and 100 descriptors of
// 8 bytes, enough for 99 tracks and the lead-out.
const std::vector<uint8_t> kReadToc804 = Cdb({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0});
// The older way to ask for session data: the format sits in the top two bits of the last byte
// (0x40), while byte 2 stays 0. Up to 0xFF = 255 bytes are allowed for the reply.
const std::vector<uint8_t> kSessionForm = Cdb({0x43, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x40});

} // namespace

// ---------------------------------------------------------------------------
// Table of contents

TEST_F(CdDevice, TrackInfoFromTheTableOfContents)
{
    Start(TwoSessionDisc());
    struct Case {
        int track;
        bool found;
        int32_t start, length;
        bool audio;
    };
    // Lengths are differences between neighbouring starts. For track 2 that is 12850 - 1150 =
    // 11700, which counts the first lead-out and the gap between the sessions as well; GetToc,
    // tested further down, gives 300 for the same track.
    const Case cases[] = {
        {1, true, 0, 1150, true},         // up to track 2's index 1
        {2, true, 1150, 11700, false},    // up to track 3
        {3, true, 12850, 100, false},     // the last track: up to the lead-out
        {4, false, 0, 0, false},
        {0, false, 0, 0, false},
        {0xAA, false, 0, 0, false},       // the lead-out has nothing behind it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        // The log is emptied for each case because every lookup is expected to read the table from
        // the drive again, with exactly one command, even when the track does not exist.
        recorder->ClearLog();
        int32_t start = -7, length = -7;
        bool audio = false, data = false;
        EXPECT_EQ(device.GetTrackInfo(c.track, &start, &length, &audio, &data), c.found);
        const auto log = Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].cdb, kReadToc804);
        EXPECT_EQ(log[0].dataLength, 804u);
        EXPECT_EQ(log[0].direction, vrec::Direction::In);
        if (!c.found)
            continue;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(data, !c.audio); // an audio track leaves the flag alone
    }
    // The flag starts as true and must still be true after asking for an audio track. A caller
    // that wants a meaningful answer has to clear it beforehand.
    bool data = true;
    int32_t start = 0, length = 0;
    bool audio = false;
    ASSERT_TRUE(device.GetTrackInfo(1, &start, &length, &audio, &data));
    EXPECT_TRUE(data);
    EXPECT_EQ(device.GetTrackCount(), 3);
}

TEST_F(CdDevice, NinetyNineTracksKeepTheLeadOut)
{
    // The largest table there is: 99 tracks and the lead-out take 4 + 100 * 8 = 804 bytes. With
    // one descriptor less the lead-out would be lost, and with it the length of track 99, 990 -
    // 980 = 10.
    DiscImage d;
    d.AddSession(-150, 990);
    d.AddTrack(TrackMode::Audio, -150, 0, 10);
    for (int t = 2; t <= 99; ++t)
        d.AddTrack(TrackMode::Audio, (t - 1) * 10, (t - 1) * 10, t * 10);
    Start(d);
    int32_t start = 0, length = 0;
    bool audio = false, data = false;
    ASSERT_TRUE(device.GetTrackInfo(99, &start, &length, &audio, &data)) << device.GetErrorText();
    EXPECT_EQ(start, 980);
    EXPECT_EQ(length, 10);
    EXPECT_TRUE(audio);
    EXPECT_EQ(device.GetTrackCount(), 99);
}

TEST_F(CdDevice, SessionCountAndLastSessionStart)
{
    Start(TwoSessionDisc());
    EXPECT_EQ(device.GetSessionCount(), 2);
    EXPECT_EQ(Cdbs(), (std::vector<std::vector<uint8_t>>{kSessionForm}));
    EXPECT_EQ(Log()[0].dataLength, 255u);

    recorder->ClearLog();
    int32_t start = -1;
    // The return value is the number of the first track in the last session, here 3; the block
    // address comes back through the pointer.
    EXPECT_EQ(device.GetLastSessionStart(&start), 3);
    EXPECT_EQ(start, 12850);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].cdb, Cdb({0x43, 0, 0x01, 0, 0, 0, 0, 0x00, 0xFF, 0}));
    // The command block allows 255 bytes, but the transfer asked for is only 12: the 4-byte header
    // and a single 8-byte descriptor.
    EXPECT_EQ(Log()[0].dataLength, 12u);

    // A drive that refuses format 1 is asked in the older form, first for the
    // first session number, then for the session itself.
    recorder->ClearLog();
    // One refusal uses up the format 1 request, so both requests in the older form get through.
    recorder->NotReadyFor(1);
    start = -1;
    EXPECT_EQ(device.GetLastSessionStart(&start), 3);
    EXPECT_EQ(start, 12850);
    EXPECT_EQ(Cdbs(), (std::vector<std::vector<uint8_t>>{
                          Cdb({0x43, 0, 0x01, 0, 0, 0, 0, 0x00, 0xFF, 0}),
                          Cdb({0x43, 0, 0x00, 0, 0, 0, 0, 0x00, 0xFF, 0x40}),
                          Cdb({0x43, 0, 0x00, 0, 0, 0, 0x01, 0x00, 0xFF, 0x40})}));

    // With two refusals the first request in the older form fails too. The method then returns 0
    // and sets the start to 0, so the -1 put there before the call does not survive.
    for (int failures : {2, 3}) {
        recorder->NotReadyFor(failures);
        start = -1;
        EXPECT_EQ(device.GetLastSessionStart(&start), 0) << failures;
        EXPECT_EQ(start, 0);
        // Drops any refusals the call did not use up, so that they cannot spill into the next
        // round.
        recorder->ClearFaults();
    }
}

TEST_F(CdDevice, SessionCountWithoutTheSessionForm)
{
    // The drive refuses the session form once: the track count decides.
    Start(TwoSessionDisc());
    recorder->NotReadyFor(1);
    // The answer is 1 although the disc holds two sessions: from a track count the method can tell
    // only that something is recorded.
    EXPECT_EQ(device.GetSessionCount(), 1);
    EXPECT_EQ(Cdbs(), (std::vector<std::vector<uint8_t>>{kSessionForm, kReadToc804}));
}

TEST_F(CdDevice, BlankDiscHasNoSessionsOrTracks)
{
    Start(DiscImage{});
    EXPECT_EQ(device.GetSessionCount(), 0);
    EXPECT_EQ(device.GetTrackCount(), 0);
    int32_t start = 5, length = 5;
    bool audio = false, data = false;
    EXPECT_FALSE(device.GetTrackInfo(1, &start, &length, &audio, &data));
    // The failed lookup has to leave both a status of -1 and a text to show, since false alone
    // does not tell the caller why.
    EXPECT_EQ(device.GetStatus(), -1);
    EXPECT_STRNE(device.GetErrorText(), "");
}

// ---------------------------------------------------------------------------
// The disc as a disc-at-once table

namespace {

// READ TOC format 2, with addresses as minutes, seconds and frames (0x02 in byte 1), starting from
// session 1. The allocation length 0x2000 is 8192 bytes.
const std::vector<uint8_t> kFullToc = Cdb({0x43, 0x02, 0x02, 0, 0, 0, 0x01, 0x20, 0x00, 0});

struct TocTrack {
    int number, session, mode;
    int32_t start, length;
};

// A wrong track count ends this helper at once, before the loop could index past either list. It
// does not end the calling test, which goes on with its own checks.
void ExpectTracks(const TOC& toc, const std::vector<TocTrack>& expected)
{
    ASSERT_EQ(toc.count, int16_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const TRACK& t = toc.GetTrack(int(i));
        EXPECT_EQ(t.track, expected[i].number);
        EXPECT_EQ(t.session, expected[i].session);
        EXPECT_EQ(t.mode, expected[i].mode);
        EXPECT_EQ(MsfToFrames(&t.start), expected[i].start);
        EXPECT_EQ(MsfToFrames(&t.len1), expected[i].length);
        // The pregap is expected to be zero for each track, even for one recorded with a pause,
        // such as track 2 of TwoSessionDisc.
        EXPECT_EQ(MsfToFrames(&t.pregap), 0);
    }
}

// The progress callback receives nothing but the percentage, so its results are kept in globals. A
// test must reset them before each GetToc call, or it sees the counts of the previous one.
int g_lastPercent = -1;
int g_progressCalls = 0;
void RecordProgress(int percent)
{
    g_lastPercent = percent;
    ++g_progressCalls;
}

} // namespace

TEST_F(CdDevice, TableOfTheDiscWithItsSessions)
{
    DiscImage audioOnly;
    audioOnly.AddSession(-150, 3000);
    audioOnly.AddTrack(TrackMode::Audio, -150, 0, 1000);
    audioOnly.AddTrack(TrackMode::Audio, 1000, 1150, 3000);

    DiscImage xa;
    xa.AddSession(-150, 500);
    // 0x20 is the disc type that marks a CD-ROM XA session; the expected kTocTypeXaMode2 goes with
    // it.
    xa.disc.sessions.back().format = 0x20;
    xa.AddTrack(TrackMode::Mode2, -150, 0, 500);

    // Session 1 closed, session 2 open with one finished track.
    DiscImage open = TwoSessionDisc();
    open.disc.sessions.back().closed = false;

    struct Case {
        const char* what;
        DiscImage image;
        std::vector<TocTrack> tracks;
        int sessions;
        bool lastOpen;
        int16_t discType;
    };
    const Case cases[] = {
        {"audio, one session", audioOnly, {{1, 1, 15, 0, 1150}, {2, 1, 15, 1150, 1850}}, 1, false,
         kTocTypeAudio},
        // Track 2 ends at the first lead-out, not at track 3.
        {"two sessions",
         TwoSessionDisc(),
         {{1, 1, 15, 0, 1150}, {2, 1, 1, 1150, 300}, {3, 2, 1, 12850, 100}},
         2,
         false,
         kTocTypeCdRom},
        {"open last session",
         open,
         {{1, 1, 15, 0, 1150}, {2, 1, 1, 1150, 300}, {3, 2, 1, 12850, 100}},
         2,
         true,
         kTocTypeCdRom},
        {"XA session", xa, {{1, 1, 2, 0, 500}}, 1, false, kTocTypeXaMode2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each image needs a recorder of its own, so the fixture is taken down by hand before the
        // next Start. The first round does this before the test has started anything, and the
        // framework calls TearDown once more at the end.
        TearDown();
        Start(c.image);
        TOC toc;
        g_lastPercent = -1;
        g_progressCalls = 0;
        ASSERT_TRUE(device.GetToc(toc, &RecordProgress)) << device.GetErrorText();
        ExpectTracks(toc, c.tracks);
        EXPECT_EQ(toc.sessions, c.sessions);
        EXPECT_EQ(toc.lastSessionOpen, c.lastOpen ? 1 : 0);
        EXPECT_EQ(toc.discType, c.discType);
        EXPECT_EQ(g_lastPercent, 100);
        // Progress is reported once per track and has to finish at 100, however few tracks there
        // are.
        EXPECT_EQ(g_progressCalls, int(c.tracks.size()));
        // Two commands make up the table: the short form for the tracks, then the full form, which
        // tells the sessions apart and lets track 2 end at its own lead-out, 1450 - 1150 = 300.
        EXPECT_EQ(Cdbs(), (std::vector<std::vector<uint8_t>>{kReadToc804, kFullToc}));
        EXPECT_EQ(Log()[1].dataLength, 8192u);
        EXPECT_EQ(device.GetStatus(), 0);
    }

    // A blank disc has no table: the caller's stays as it was.
    TearDown();
    Start(DiscImage{});
    TOC toc;
    toc.SetName("kept");
    EXPECT_FALSE(device.GetToc(toc, nullptr));
    EXPECT_STREQ(toc.name, "kept");
    EXPECT_EQ(toc.count, 0);
    EXPECT_EQ(device.GetStatus(), -1);

    // Nothing in the common layer reads audio or session contents itself.
    EXPECT_FALSE(device.CanReadCDDA());
    EXPECT_TRUE(device.ReadSessions(toc));
}

// ---------------------------------------------------------------------------
// Volume name

TEST_F(CdDevice, VolumeNameOfADataTrack)
{
    Start(TwoSessionDisc());
    char name[64];
    // Filling the array with x first makes a missing terminator visible in the comparison below.
    std::memset(name, 'x', sizeof name);
    bool cdi = false;
    ASSERT_TRUE(device.GetVolumeName(1150, &cdi, name, sizeof name)) << device.GetErrorText();
    // At most 31 characters of the 32-character field.
    EXPECT_EQ(std::string(name), "QUILLORY TEST VOLUME           ");
    EXPECT_FALSE(cdi);
    const auto log = Cdbs();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], Cdb({0x15, 0x10, 0, 0, 0x0C, 0}));
    // 0x048E is 1166, the track start plus 16. The block is read twice: once to see whether it can
    // be read at this length, then as the first step of the search.
    EXPECT_EQ(log[1], Cdb({0x28, 0, 0, 0, 0x04, 0x8E, 0, 0, 1, 0}));
    EXPECT_EQ(log[2], log[1]);

    // Ten bytes take nine characters and the terminator, so the name is cut after the space that
    // follows its first word.
    char shortName[10];
    std::memset(shortName, 'x', sizeof shortName);
    ASSERT_TRUE(device.GetVolumeName(1150, &cdi, shortName, sizeof shortName));
    EXPECT_EQ(std::string(shortName), "QUILLORY ");

    // Nothing is written for an empty destination.
    char untouched = 'x';
    EXPECT_TRUE(device.GetVolumeName(1150, &cdi, &untouched, 0));
    EXPECT_EQ(untouched, 'x');
}

TEST_F(CdDevice, VolumeNameSearchAndCdiBridge)
{
    Start(TwoSessionDisc());
    char name[33];
    bool cdi = false;
    ASSERT_TRUE(device.GetVolumeName(12850, &cdi, name, sizeof name));
    EXPECT_EQ(std::string(name).substr(0, 6), "BRIDGE");
    EXPECT_TRUE(cdi);
    // The first read, then the search from 12866 until 12869.
    const auto log = Cdbs();
    // Six commands: the MODE SELECT, the first read of 12866, then the search through 12866,
    // 12867, 12868 and 12869. The address in the last one, 0x3245, is 12869.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.back(), Cdb({0x28, 0, 0, 0, 0x32, 0x45, 0, 0, 1, 0}));

    // No descriptor within 40 blocks (track 1 holds silence): the first read
    // and 40 more, then false.
    recorder->ClearLog();
    cdi = false;
    EXPECT_FALSE(device.GetVolumeName(0, &cdi, name, sizeof name));
    EXPECT_FALSE(cdi);
}

TEST_F(CdDevice, VolumeNameGivesUpOnUnreadableBlocks)
{
    DiscImage d = TwoSessionDisc();
    Start(d);
    // The bad block is the one read first, so the attempt fails at 2048 bytes and again at 2336,
    // and the search never starts.
    recorder->InjectMediumError(1166);
    char name[33] = "unchanged";
    bool cdi = false;
    EXPECT_FALSE(device.GetVolumeName(1150, &cdi, name, sizeof name));
    EXPECT_STREQ(name, "unchanged");
    // 2048 first, then 2336.
    const auto log = Cdbs();
    // Two pairs of MODE SELECT and read: the block length has to be set again before the second
    // try, because the read command itself carries none.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], Cdb({0x15, 0x10, 0, 0, 0x0C, 0}));
    EXPECT_EQ(log[2], Cdb({0x15, 0x10, 0, 0, 0x0C, 0}));
    EXPECT_EQ(Log()[3].dataLength, 2336u);
}

TEST_F(CdDevice, VolumeNameOfAMode2TrackSkipsTheSubheader)
{
    // A Mode 2 form 2 block cannot be read at 2048: the 2336-byte read
    // brings the subheader first, then the descriptor.
    DiscImage d;
    d.AddSession(-150, 300);
    d.AddTrack(TrackMode::Mode2, -150, 0, 300);
    d.Mode2Form2(16, VolumeDescriptor(1, "XA VOLUME", "CD-RTOS CD-BRIDGE"));
    Start(d);
    char name[33];
    bool cdi = false;
    ASSERT_TRUE(device.GetVolumeName(0, &cdi, name, sizeof name)) << device.GetErrorText();
    EXPECT_EQ(std::string(name).substr(0, 9), "XA VOLUME");
    EXPECT_TRUE(cdi);
    // A primary volume descriptor begins with its type, 1. The 0 here shows that the name was
    // taken from behind the 8-byte subheader without moving the data down.
    EXPECT_EQ(device.buffer[0], 0); // the subheader stays in the buffer
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(CdDevice, ReadSectorsAtTheDrivesBlockLength)
{
    Start(TwoSessionDisc());
    // READ(10) counts in blocks and does not say how long they are, so the drive's block length
    // must match the length given to ReadSectors.
    ASSERT_TRUE(device.SetBlockLength(2048));
    recorder->ClearLog();
    ASSERT_EQ(device.ReadSectors(1150, 3, 2048), 0) << device.GetErrorText();
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].cdb, Cdb({0x28, 0, 0, 0, 0x04, 0x7E, 0, 0, 3, 0}));
    EXPECT_EQ(Log()[0].dataLength, 6144u);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(device.buffer[b * 2048 + 2047], 0x40 + b);

    // After a change to 2352 the same block comes raw, sync pattern first.
    ASSERT_TRUE(device.SetBlockLength(2352));
    ASSERT_EQ(device.ReadSectors(1150, 1, 2352), 0);
    EXPECT_EQ(device.buffer[0], 0x00);
    EXPECT_EQ(device.buffer[1], 0xFF);
    // In a raw Mode 1 block the user data starts after 12 sync bytes and 4 header bytes, at offset
    // 16.
    EXPECT_EQ(device.buffer[16], 0x40);
}

TEST_F(CdDevice, ReadSectorsPacksMode2Form2Blocks)
{
    DiscImage d;
    d.AddSession(-150, 300);
    d.AddTrack(TrackMode::Mode2, -150, 0, 300);
    for (int b = 0; b < 3; ++b) {
        std::vector<uint8_t> user(2324);
        // Each block's pattern is shifted by 7 from the one before, so data left at the wrong
        // offset does not pass for the right one.
        for (size_t i = 0; i < user.size(); ++i)
            user[i] = uint8_t(b * 7 + i);
        d.Mode2Form2(40 + b, user);
    }
    Start(d);
    ASSERT_TRUE(device.SetBlockLength(2336));
    recorder->ClearLog();
    // The drive sends 2336 bytes a block, 8 of subheader, 2324 of data and 4 at the end, while the
    // caller asks for 2324. ReadSectors has to close the gaps, so block 1 begins at offset 2324
    // and not at 2336.
    ASSERT_EQ(device.ReadSectors(40, 3, 2324), 0) << device.GetErrorText();
    EXPECT_EQ(Log()[0].dataLength, 3u * 2336);
    for (int b = 0; b < 3; ++b)
        for (int i : {0, 1, 1000, 2323})
            EXPECT_EQ(device.buffer[b * 2324 + i], uint8_t(b * 7 + i)) << b << "/" << i;
}

TEST_F(CdDevice, ReadFailuresKeepTheSense)
{
    Start(TwoSessionDisc());
    // The bad block is the second of the three asked for; one unreadable block fails the whole
    // read.
    recorder->InjectMediumError(1151);
    EXPECT_EQ(device.ReadSectors(1150, 3, 2048), -1);
    EXPECT_EQ(device.GetStatus(), -1);
    EXPECT_EQ(device.GetSense()[2] & 0x0F, 0x03);
    // The three numbers are the command code 28 of READ(10), then the additional sense code and
    // its qualifier, 11 and 00.
    EXPECT_STREQ(device.GetErrorText(), "Medium Error! (support info: 28, 11, 00 )");

    // A transfer beyond the data buffer never reaches the drive.
    recorder->ClearLog();
    EXPECT_EQ(device.ReadSectors(0, 200, 2048), -1);
    EXPECT_EQ(device.ReadSectors(0, -1, 2048), -1);
    // A count of 0x10000 does not fit the 16-bit field of READ(10), where it would be cut to 0.
    // Two bytes a block keep the total down to 131072, so the count is what this case is about.
    EXPECT_EQ(device.ReadSectors(0, 0x10000, 2), -1);
    EXPECT_TRUE(Log().empty());
}

// ---------------------------------------------------------------------------
// Block length

TEST_F(CdDevice, BlockLengthIsOneModeSelect)
{
    Start(TwoSessionDisc());
    ASSERT_TRUE(device.SetBlockLength(2336));
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].cdb, Cdb({0x15, 0x10, 0, 0, 0x0C, 0}));
    EXPECT_EQ(Log()[0].dataLength, 12u);
    EXPECT_EQ(Log()[0].direction, vrec::Direction::Out);
    // The parameter list went out from the device's buffer and is still there: a 4-byte header
    // whose last byte announces an 8-byte block descriptor, then that descriptor, ending in the
    // length 0x000920 = 2336.
    const std::vector<uint8_t> list(device.buffer, device.buffer + 12);
    EXPECT_EQ(list, Cdb({0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x20}));
}

TEST_F(CdDeviceVendor, BlockLengthRetriesWithADensityCode)
{
    struct Case { const char* vendor; int32_t length; uint8_t density; };
    // The density sent on the retry depends on vendor and length. The vendor is compared with
    // case, so "toshiba " gets the general 0x01 for 2048 and not 0x83; a length without a code of
    // its own, such as 2340, gets 0.
    const Case cases[] = {
        {"QUILLORY", 2048, 0x01}, {"QUILLORY", 2324, 0x82}, {"QUILLORY", 2336, 0xC1},
        {"QUILLORY", 2352, 0x04}, {"QUILLORY", 2340, 0x00},
        {"TOSHIBA ", 2048, 0x83}, {"TOSHIBA ", 2324, 0x82}, {"TOSHIBA ", 2336, 0x83},
        {"TOSHIBA ", 2352, 0x82}, {"toshiba ", 2048, 0x01},
    };
    Start(TwoSessionDisc(), "vendor=TOSHIBA\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.length));
        device.SetVendor(c.vendor);
        recorder->ClearLog();
        recorder->BusyFor(1); // the first MODE SELECT is turned away
        EXPECT_TRUE(device.SetBlockLength(c.length));
        ASSERT_EQ(Log().size(), 2u);
        EXPECT_EQ(Log()[1].cdb, Cdb({0x15, 0x10, 0, 0, 0x0C, 0}));
        // Offsets into the list: 3 is the descriptor's size, 4 the density code, and 9 to 11 the
        // block length with the high byte first.
        EXPECT_EQ(device.buffer[3], 8);
        EXPECT_EQ(device.buffer[4], c.density);
        EXPECT_EQ((device.buffer[9] << 16) | (device.buffer[10] << 8) | device.buffer[11], c.length);
    }
    // With the plain attempt and the one with a density code both turned away, the method gives
    // up.
    recorder->BusyFor(2);
    EXPECT_FALSE(device.SetBlockLength(2048));
}

// ---------------------------------------------------------------------------
// Tray, lock and audio

TEST_F(CdDevice, TrayAndLockCommands)
{
    Start(TwoSessionDisc());
    EXPECT_TRUE(device.IsReady());
    EXPECT_TRUE(device.CanLoadTray());
    // Neither this call nor CanLoadTray sends a command here: the list below goes straight from
    // the first TEST UNIT READY to the lock.
    device.ProbeTrayLoad();

    EXPECT_TRUE(device.AllowMediumRemoval(false));
    EXPECT_EQ(device.Eject(), -1); // the drive keeps a locked tray shut
    // Additional sense code 0x53 reports that removing the medium is prevented. The refused eject
    // does no harm to the disc, which is ready again right after.
    EXPECT_EQ(device.GetSense()[12], 0x53);
    EXPECT_TRUE(device.IsReady());
    EXPECT_TRUE(device.AllowMediumRemoval(true));
    EXPECT_EQ(device.Eject(), 0);
    // Not ready because the tray is out is accepted after a single TEST UNIT READY; only the unit
    // attention after loading makes IsReady ask again.
    EXPECT_FALSE(device.IsReady());
    EXPECT_EQ(device.LoadTray(), 0);
    EXPECT_TRUE(device.IsReady());

    EXPECT_EQ(Cdbs(), (std::vector<std::vector<uint8_t>>{
                          Cdb({0, 0, 0, 0, 0, 0}),
                          Cdb({0x1E, 0, 0, 0, 1, 0}),
                          Cdb({0x1B, 0, 0, 0, 2, 0}),
                          Cdb({0, 0, 0, 0, 0, 0}),
                          Cdb({0x1E, 0, 0, 0, 0, 0}),
                          Cdb({0x1B, 0, 0, 0, 2, 0}),
                          Cdb({0, 0, 0, 0, 0, 0}),
                          Cdb({0x1B, 0, 0, 0, 3, 0}),
                          Cdb({0, 0, 0, 0, 0, 0}),   // unit attention of the new disc
                          Cdb({0, 0, 0, 0, 0, 0})})); // sent once more
}

TEST_F(CdDevice, PlayAndPauseAudio)
{
    Start(TwoSessionDisc());
    EXPECT_TRUE(device.PlayAudio(100, 300));
    EXPECT_TRUE(device.PauseAudio());
    EXPECT_FALSE(device.PlayAudio(1200, 10)); // a data track does not play
    // A count beyond the 16-bit field never reaches the drive cut short.
    EXPECT_FALSE(device.PlayAudio(0, 0x10000));
    // The refusal comes from the program and not the drive, yet the status must read as a failure.
    // The list below holds three commands for the four calls.
    EXPECT_EQ(device.GetStatus(), -1);
    EXPECT_EQ(Cdbs(), (std::vector<std::vector<uint8_t>>{
                          Cdb({0x45, 0, 0, 0, 0, 100, 0, 0x01, 0x2C, 0}),
                          Cdb({0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                          Cdb({0x45, 0, 0, 0, 0x04, 0xB0, 0, 0, 10, 0})}));
    EXPECT_TRUE(device.PlayAudio(0, 0xFFFF)); // the longest play runs to the lead-out
}

// ---------------------------------------------------------------------------
// Cue sheets as a drive takes them

namespace {

// Lays tracks end to end from block 0, numbered from 1 and without pregaps: lengths 1000 and 2000
// give starts 0 and 1000.
TOC BackToBack(std::initializer_list<int32_t> lengths, int16_t mode = kTrackModeAudio)
{
    TOC toc;
    int32_t at = 0;
    const MSF zero{};
    for (int32_t len : lengths) {
        const MSF start = MsfFromFrames(at);
        const MSF length = MsfFromFrames(len);
        toc.AddTrack(TRACK(int16_t(toc.count + 1), mode, &start, &length, &zero, &zero));
        at += len;
    }
    return toc;
}

} // namespace

TEST_F(CdDevice, CueSheetsTheRecorderAccepts)
{
    Start(DiscImage{});
    // Session-at-once write parameters, test write (nothing reaches the disc).
    std::vector<uint8_t> page(60, 0);
    // The mode page follows an 8-byte header. Page 0x05 with its length of 0x32 = 50 makes 52
    // bytes, 60 in all, as the command's 0x3C says. 0x12 joins the test write bit 0x10 with write
    // type 2, session at once.
    page[8] = 0x05;
    page[9] = 0x32;
    page[10] = 0x12;
    std::memcpy(device.buffer, page.data(), page.size());
    const uint8_t modeSelect[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0};
    ASSERT_EQ(device.ExecCommand(10, modeSelect, 60, ScsiBaseDevice::kDataOut), 0)
        << device.GetErrorText();

    CueSheetForm pause0;
    pause0.firstPauseForm = 0x00;
    CueSheetForm byMode;
    byMode.firstPauseByMode = true;
    TOC gapped = BackToBack({1000, 2000});
    // Moving track 2 from 1000 to 1150 leaves 150 blocks for its pregap, which adds an index 0
    // entry to the sheet: 6 entries where the plain pair has 5.
    gapped.GetTrack(1).start = MsfFromFrames(1150);
    gapped.GetTrack(1).pregap = MsfFromFrames(150);
    TOC overlapping = BackToBack({1000, 2000});
    // Both tracks now start at block 0. BuildCueSheet does not object and still returns 5 entries;
    // it is the recorder that refuses the sheet.
    overlapping.GetTrack(1).start = MsfFromFrames(0);
    struct Case { const char* what; TOC toc; CueSheetForm form; int entries; bool accepted; };
    // The entries are the lead-in, the first track's pause, one for each track's start and the
    // lead-out: 4 for one track, 5 for two.
    const Case cases[] = {
        {"two audio tracks", BackToBack({1000, 2000}), CueSheetForm{}, 5, true},
        {"pause form 0", BackToBack({13500}), pause0, 4, true},
        {"index 0 of track 2", gapped, CueSheetForm{}, 6, true},
        {"Mode 1 worded by mode", BackToBack({300}, kTrackModeMode1), byMode, 4, true},
        {"track 2 at the start of track 1", overlapping, CueSheetForm{}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CueSheetEntry entries[kCueSheetMaxEntries];
        const int n = BuildCueSheet(c.toc, c.form, entries, kCueSheetMaxEntries);
        // This has to stop the test before n is used as a size, since a negative result would turn
        // into a huge one in the copy below.
        ASSERT_EQ(n, c.entries);
        std::memcpy(device.buffer, entries, size_t(n) * 8);
        uint8_t cdb[10];
        BuildSendCueSheetCdb(cdb, uint32_t(n) * 8);
        recorder->ClearLog();
        EXPECT_EQ(device.ExecCommand(10, cdb, n * 8, ScsiBaseDevice::kDataOut) == 0, c.accepted)
            << device.GetErrorText();
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].cdb, Cdb({0x5D, 0, 0, 0, 0, 0, 0, 0, n * 8, 0}));
        EXPECT_EQ(Log()[0].dataLength, uint32_t(n) * 8);
    }
}
