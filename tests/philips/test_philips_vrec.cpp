// The Philips-style drivers on their emulated drives: the driver x job table
// (track-at-once data and audio with the byte order checked, test write,
// fixation open and closed, vendor disc-at-once), the byte forms the vendor
// protocols fix (track table, the old Yamaha cue sheet), and the failures the
// drivers must not report as success.
#include <gtest/gtest.h>

#include <cstring>

#include "device/drivers/drivers.h"
#include "device/transport/drive_table.h"
#include "lib/kt_byteorder.h"
#include "tests/philips/jobs_fixture.h"
#include "tests/philips/philips_fixture.h"

using namespace philips_test;
using dao_test::AudioToc;
using dao_test::IsAudioOf;
using dao_test::RunDiscAtOnce;

namespace {

using PhilipsJobs = DriverJobs;

TEST_P(PhilipsJobs, DataAndAudioTracksThenClosedDisc)
{
    DataAndAudioTracksThenClosedDisc();
}

TEST_P(PhilipsJobs, TestWriteLeavesTheDiscBlank)
{
    TestWriteLeavesTheDiscBlank();
}

TEST_P(PhilipsJobs, OpenFixationLeavesRoomForASecondSession)
{
    OpenFixationLeavesRoomForASecondSession();
}

TEST_P(PhilipsJobs, FixationThatTheDriveRefusesIsAFailure)
{
    FixationThatTheDriveRefusesIsAFailure();
}

TEST_P(PhilipsJobs, DiscAtOnceAudio)
{
    DiscAtOnceAudio();
}

TEST_P(PhilipsJobs, DiscAtOnceTestWriteRecordsNothing)
{
    DiscAtOnceTestWriteRecordsNothing();
}

TEST_P(PhilipsJobs, DiscAtOnceWriteErrorIsAFailure)
{
    DiscAtOnceWriteErrorIsAFailure();
}

INSTANTIATE_TEST_SUITE_P(Drivers, PhilipsJobs, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The drive table picks each class.

TEST(PhilipsTable, EachModelLeadsToItsClass)
{
    struct Case {
        const char* vendorProduct;   // INQUIRY bytes 8-31
        int16_t id;
    };
    const Case cases[] = {
        {"IMS     CDD521/10       ", kDriverIdIMS521}, {"PHILIPS CDD522          ", kDriverIdIMS522},
        {"HP      CD-Writer 4020  ", kDriverIdHP4020}, {"HP      CD-Writer 6020  ", kDriverIdHP6020},
        {"MATSHITACD-R   CW-7501  ", kDriverIdPanasonic}, {"PLASMON CDR480          ", kDriverIdPlasmon},
        {"YAMAHA  CDR100          ", kDriverIdYamaha100}, {"KODAK   PCD-225         ", kDriverIdKodak},
    };
    for (const Case& c : cases) {
        uint8_t inquiry[44] = {};
        std::memcpy(inquiry + 8, c.vendorProduct, 24);
        EXPECT_EQ(DriveTable::Identify(inquiry), c.id) << c.vendorProduct;
    }
}

// ---------------------------------------------------------------------------
// Byte forms the protocols fix

using PhilipsBytes = PhilipsDrive;

TEST_F(PhilipsBytes, TrackTableOfThirteenTracks)
{
    Start(&Make<Dev_IMS522>, "cdd522");
    std::vector<int32_t> lengths(13, 100);
    lengths[0] = 1000;
    TOC toc = AudioToc(lengths);
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    EXPECT_EQ(Commands(0xEE).size(), 1u);
    const auto ed = Commands(0xED);
    ASSERT_EQ(ed.size(), 1u);
    EXPECT_EQ(ed[0].cdb, drivers_test::Cdb({0xED, 0, 0, 0, 0, 0, 0x00, 0x01, 0x04, 0}));
    EXPECT_EQ(ed[0].dataLength, 260u);

    ASSERT_TRUE(vendor_dao::BuildTrackTable(*dev, toc, kVendorDaoPhilips, nullptr));
    const Bytes first(dev->buffer, dev->buffer + 20);
    const Bytes last(dev->buffer + 240, dev->buffer + 260);
    EXPECT_EQ(first, drivers_test::Cdb({0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE8}));
    // Track 13 runs from frame 2100 to 2200.
    EXPECT_EQ(last, drivers_test::Cdb({0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x34, 0, 0, 0x08, 0x98}));
    EXPECT_EQ(Commands(0x15).at(0).cdb, drivers_test::Cdb({0x15, 0x10, 0, 0, 0x0C, 0}));
}

TEST_F(PhilipsBytes, TrackTableFormsOfTheFamilies)
{
    // One audio track at 00:00:00 of 1000 blocks, as each form words it.
    VendorDaoForm lba;        // addresses instead of frame counts
    lba.tableAsLba = true;
    VendorDaoForm form2;      // byte 2 of an audio track 0x02
    form2.audioEntryForm = 0x02;
    struct Case {
        const VendorDaoForm* form;
        Bytes entry;
    };
    const Case cases[] = {
        {&kVendorDaoPhilips, drivers_test::Cdb({0, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE8})},
        {&lba, drivers_test::Cdb({0, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 0x03, 0x52})},
        {&form2, drivers_test::Cdb({0, 0x14, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE8})},
    };
    Start(&Make<Dev_IMS522>, "cdd522");
    TOC toc = AudioToc({1000});
    for (const Case& c : cases) {
        int32_t firstAudio = 0;
        ASSERT_TRUE(vendor_dao::BuildTrackTable(*dev, toc, *c.form, &firstAudio));
        EXPECT_EQ(Bytes(dev->buffer, dev->buffer + 20), c.entry);
        EXPECT_EQ(firstAudio, -150);
    }
}

TEST_F(PhilipsBytes, BlocksBeforeThePregapAndThePregap)
{
    struct Case {
        int leadIn;
        std::vector<uint16_t> counts;   // blocks of each WRITE(10) before the program
    };
    const Case cases[] = {
        {0, {15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
        {45, {20, 20, 5, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
    };
    for (const Case& c : cases) {
        Start(&Make<Dev_IMS522>, "cdd522", "vendor_leadin=" + std::to_string(c.leadIn) + "\n");
        TOC toc = AudioToc({100});
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        std::vector<uint16_t> counts;
        for (const auto& w : Commands(0x2A)) {
            EXPECT_EQ(GetBE32(w.cdb.data() + 2), 0u) << "the drive keeps its own position";
            counts.push_back(uint16_t(GetBE16(w.cdb.data() + 7)));
        }
        EXPECT_EQ(counts, c.counts) << "lead-in " << c.leadIn;
    }
}

TEST_F(PhilipsBytes, LeadInBlocksCarryLeadInTimes)
{
    uint8_t t[3];
    vendor_dao::HeaderTime(-151, t);
    EXPECT_EQ(Bytes(t, t + 3), drivers_test::Cdb({0x99, 0x59, 0x74}));
    vendor_dao::HeaderTime(-150, t);
    EXPECT_EQ(Bytes(t, t + 3), drivers_test::Cdb({0x00, 0x00, 0x00}));
    vendor_dao::HeaderTime(0, t);
    EXPECT_EQ(Bytes(t, t + 3), drivers_test::Cdb({0x00, 0x02, 0x00}));
}

TEST_F(PhilipsBytes, OldYamahaCueSheet)
{
    Start(&Make<Dev_Yamaha100>, "cdr100");
    EXPECT_FALSE(dev->CanLoadTray());
    TOC toc = AudioToc({1000});
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    const auto ea = Commands(0xEA);
    ASSERT_EQ(ea.size(), 1u);
    EXPECT_EQ(ea[0].cdb, drivers_test::Cdb({0xEA, 0, 0, 0, 0, 0, 0, 0, 32, 0}));
    EXPECT_TRUE(Commands(0x2A).empty()) << "a first track at 00:00:00 leaves nothing for the host";

    uint8_t sheet[8 * 10] = {};
    ASSERT_EQ(Dev_Yamaha100::BuildCueSheet(toc, sheet, 10), 4);
    EXPECT_EQ(Bytes(sheet, sheet + 32),
              drivers_test::Cdb({0x01, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0, 0, 0x00, 0x00, 0x00,
                                 0x01, 0x01, 0x01, 0, 0, 0x00, 0x00, 0x00, 0x01, 0xAA, 0x01, 0, 0, 0x00, 0x13, 0x25}));
}

TEST_F(PhilipsBytes, NegativeCueSheetTimeIsRefused)
{
    Start(&Make<Dev_Yamaha100>, "cdr100");
    TOC toc = AudioToc({1000});
    toc.GetTrack(0).pregap = MsfFromFrames(150);   // a pause before 00:00:00
    EXPECT_FALSE(dev->PrepareDAO(toc, 1));
    EXPECT_TRUE(Commands(0xEA).empty());
    EXPECT_NE(std::string(dev->GetErrorText()).find("out of range"), std::string::npos) << dev->GetErrorText();
}

TEST_F(PhilipsBytes, AudioIsSwappedOnTheBusOnlyForRawBlocks)
{
    Start(&Make<Dev_IMS521>, "cdd521");
    for (int32_t length : {2352, 2048}) {
        recorder->ClearLog();
        const Bytes pattern = Content(size_t(10) * length, 9);
        std::memcpy(dev->buffer, pattern.data(), pattern.size());
        dev->Write_1(0, 10, false, length);   // refused: no track set up
        EXPECT_EQ(Commands(0x2A).at(0).cdb, drivers_test::Cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0}));
        const bool swapped = dev->buffer[0] == pattern[1] && dev->buffer[1] == pattern[0] &&
                             dev->buffer[23518] == pattern[23519];
        EXPECT_EQ(swapped, length == 2352) << length;
        if (length == 2048) {
            EXPECT_EQ(std::memcmp(dev->buffer, pattern.data(), pattern.size()), 0);
        }
    }
}

TEST_F(PhilipsBytes, NextWritableAddressForms)
{
    Start(&Make<Dev_IMS521>, "cdd521");
    EXPECT_EQ(dev->FirstWriteAdress(kBlockTypeRaw, kTrackKindMode1, 0, 0), 0);
    EXPECT_EQ(dev->FirstWriteAdress(0, kTrackKindMode2, 0, 0), 0);
    const auto e2 = Commands(0xE2);
    ASSERT_EQ(e2.size(), 2u);
    EXPECT_EQ(e2[0].cdb[3], 0x04);
    EXPECT_EQ(e2[1].cdb[3], 0x02);

    Start(&Make<Dev_Panasonic>, "cw-7501");
    EXPECT_EQ(dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0), 0) << "the reply counts from the pregap";
    WriteTrack(kTrackKindMode1, 60, 6, 1);
    recorder->ClearLog();
    WriteTrack(kTrackKindMode1, 60, 7, 2);
    for (const auto& s : Commands(0x15))
        EXPECT_NE(s.cdb[4], 0x1C) << "a later track sends no session page";
    const auto e2p = Commands(0xE2);
    ASSERT_EQ(e2p.size(), 1u);
    EXPECT_EQ(e2p[0].cdb, drivers_test::Cdb({0xE2, 0, 0x02, 0x40, 2, 0x01, 0, 0, 0, 0x40}));
}

TEST_F(PhilipsBytes, SpeedAndPages)
{
    Start(&Make<Dev_HP6020>, "hp6020");
    WriteConfig config;
    ASSERT_EQ(dev->GetConfig(0, config), 0);
    config.speed = 6;
    ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    EXPECT_EQ(dev->buffer[16], 0x23);
    EXPECT_EQ(dev->buffer[18], 0x02);
    EXPECT_EQ(dev->buffer[20], 0x06);
    ASSERT_EQ(dev->GetConfig(0, config), 0);
    EXPECT_EQ(int(config.speed), 6);

    drivers_test::DiscImage image;
    image.AddSession(-150, 1002, true);
    image.AddTrack(vrec::TrackMode::Mode1, -150, 0, 1000);
    Start(&Make<Dev_Plasmon>, "cdr480", "", image);
    ASSERT_EQ(dev->ReadTrackInfo(1), 0) << dev->GetErrorText();
    EXPECT_EQ(dev->GetInfoLength(), 1002);
}

// ---------------------------------------------------------------------------
// Waits

TEST_F(PhilipsBytes, OldYamahaSendsAWriteAgainWhileTheDriveIsBusy)
{
    // A drive whose buffer drains at 1x on the recorder's clock, which
    // follows the program's: the driver's pauses let it drain.
    Start(&Make<Dev_Yamaha100>, "cdr100", "simulate_speed=1\nwrite_speed=1\n");
    const Bytes audio = WriteTrack(kTrackKindAudio, 3000, 8, 1);
    int busy = 0;
    for (const auto& w : Commands(0x2A))
        busy += w.senseKey == 0x09 ? 1 : 0;
    EXPECT_GT(busy, 0) << "the drive never said it was busy";
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_TRUE(Stored(disc.tracks[0], 3000) == audio);
}

TEST_F(PhilipsBytes, FixationWaitsForTheDriveBoundedly)
{
    struct Case {
        int notReady;      // TEST UNIT READY answers "not ready" this often
        int16_t result;
        int64_t waitedMs;  // on the program's clock
    };
    const Case cases[] = {
        {3, 0, 60000},
        {1000000, -1, 1800000},
    };
    for (const Case& c : cases) {
        Start(&Make<Dev_IMS521>, "cdd521");
        WriteTrack(kTrackKindMode1, 30, 10, 1);
        recorder->NotReadyFor(c.notReady);
        const int64_t before = clock.NowMs();
        EXPECT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), c.result) << dev->GetErrorText();
        EXPECT_EQ(clock.NowMs() - before, c.waitedMs);
        recorder->ClearFaults();
    }
}

TEST_F(PhilipsBytes, OldYamahaGivesUpOnADriveThatStaysBusy)
{
    // The recorder's clock stands still: its buffer never drains.
    driveClock = &recorderClock;
    Start(&Make<Dev_Yamaha100>, "cdr100", "simulate_speed=1\nwrite_speed=1\n");
    int16_t result = 0;
    WriteTrack(kTrackKindAudio, 3000, 8, 1, &result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(std::string(dev->GetErrorText()).find("in time"), std::string::npos) << dev->GetErrorText();
}

} // namespace
