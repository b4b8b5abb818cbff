// The Ricoh drivers on their emulated drives: the driver x job table
// (track-at-once data and audio read back, test write, open and closed
// fixation, free space, vendor disc-at-once with track positions and
// samples), the byte forms of their own commands and the drive table.
#include <gtest/gtest.h>

#include <cstring>

#include "device/drivers/drivers.h"
#include "device/drivers/philips.h"
#include "device/drivers/ricoh.h"
#include "device/drivers/vendor_dao.h"
#include "device/drivers/yamaha.h"
#include "device/transport/drive_table.h"
#include "lib/kt_byteorder.h"
#include "tests/philips/jobs_fixture.h"
#include "tests/philips/philips_fixture.h"
#include "tests/ricoh/ricoh_rows.h"

using namespace philips_test;
using dao_test::AudioToc;
using drivers_test::Cdb;

namespace {

using RicohJobs = DriverJobs;

TEST_P(RicohJobs, DataAndAudioTracksThenClosedDisc)
{
    DataAndAudioTracksThenClosedDisc();
}

TEST_P(RicohJobs, TestWriteLeavesTheDiscBlank)
{
    TestWriteLeavesTheDiscBlank();
}

TEST_P(RicohJobs, OpenFixationLeavesRoomForASecondSession)
{
    OpenFixationLeavesRoomForASecondSession();
}

TEST_P(RicohJobs, FixationThatTheDriveRefusesIsAFailure)
{
    FixationThatTheDriveRefusesIsAFailure();
}

TEST_P(RicohJobs, DiscAtOnceAudioInTheLayoutTheDriveAsksFor)
{
    // 45 blocks before the pregap and a lead-out of 25.
    DiscAtOnceAudio("vendor_leadin=45\nvendor_leadout=25\n");
}

TEST_P(RicohJobs, DiscAtOnceTestWriteRecordsNothing)
{
    DiscAtOnceTestWriteRecordsNothing();
}

TEST_P(RicohJobs, DiscAtOnceWriteErrorIsAFailure)
{
    DiscAtOnceWriteErrorIsAFailure();
}

TEST_P(RicohJobs, FreeBlocksFollowTheDisc)
{
    FreeBlocksFollowTheDisc();
}

TEST_P(RicohJobs, DiscTypeReachesTheSession)
{
    // Each drive's own track-table type code of a CD-ROM XA disc.
    TOC toc = AudioToc({100});
    toc.discType = kTocTypeXaMode1;
    const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
    ASSERT_TRUE(run.ended) << run.error;
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.sessions.size(), 1u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.sessions[0].format, 0x20);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RicohJobs, ::testing::ValuesIn(ricoh_test::RicohRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(RicohTable, EachModelLeadsToItsClass)
{
    struct Case {
        const char* vendorProduct;   // INQUIRY bytes 8-31
        int16_t id;
    };
    const Case cases[] = {
        {"RICOH   RO-1420C        ", kDriverIdRO1420},
        {"RICOH   MP6200S         ", kDriverIdMP6200S},
        {"RICOH   MP6200A         ", kDriverIdMP6200A},
    };
    for (const Case& c : cases) {
        uint8_t inquiry[44] = {};
        std::memcpy(inquiry + 8, c.vendorProduct, 24);
        EXPECT_EQ(DriveTable::Identify(inquiry), c.id) << c.vendorProduct;
    }
}

// ---------------------------------------------------------------------------
// Byte forms

using RicohBytes = PhilipsDrive;

TEST_F(RicohBytes, RO1420PagesOfTheConfiguration)
{
    Start(&Make<Dev_RO1420>, "ro-1420c");
    WriteConfig config;
    ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
    EXPECT_EQ(Commands(0x1A).at(0).cdb, Cdb({0x1A, 0, 0x31, 0, 0x10, 0}));
    config.speed = kSpeedCode2x;
    config.testWrite = 1;
    config.blockLength = 2352;
    recorder->ClearLog();
    ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    EXPECT_EQ(Commands(0x15).at(0).cdb, Cdb({0x15, 0, 0, 0, 0x10, 0}));
    EXPECT_EQ(Bytes(dev->buffer + 12, dev->buffer + 16), Cdb({0x31, 0x02, 0x00, 0x21}));
    WriteConfig back;
    ASSERT_EQ(dev->GetConfig(0, back), 0);
    EXPECT_EQ(int(back.speed), kSpeedCode2x);
    EXPECT_EQ(back.testWrite, 1);
    EXPECT_EQ(int(back.blockLength), 2352);

    recorder->ClearLog();
    ASSERT_EQ(dev->SetConfig(config, 1), 0) << dev->GetErrorText();
    const auto selects = Commands(0x15);
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].cdb, Cdb({0x15, 0, 0, 0, 0x10, 0}));
    EXPECT_EQ(selects[1].cdb, Cdb({0x15, 0, 0, 0, 0x1C, 0}));
    EXPECT_EQ(Bytes(dev->buffer + 12, dev->buffer + 16), Cdb({0x21, 0x0E, 0x00, 0x04}));
}

TEST_F(RicohBytes, RO1420WritesWithoutAddressAndSwapsRawBlocks)
{
    Start(&Make<Dev_RO1420>, "ro-1420c");
    for (int32_t length : {2352, 2048}) {
        recorder->ClearLog();
        const Bytes pattern = Content(size_t(10) * length, 9);
        std::memcpy(dev->buffer, pattern.data(), pattern.size());
        dev->Write_1(1234, 10, false, length);   // refused: no track set up
        EXPECT_EQ(Commands(0x0A).at(0).cdb, Cdb({0x0A, 0, 0, 0, 0x0A, 0}));
        const bool swapped = dev->buffer[0] == pattern[1] && dev->buffer[1] == pattern[0];
        EXPECT_EQ(swapped, length == 2352) << length;
    }
    // A test write is not fixated.
    WriteConfig config;
    ASSERT_EQ(dev->GetConfig(0, config), 0);
    config.testWrite = 1;
    ASSERT_EQ(dev->SetConfig(config, 0), 0);
    recorder->ClearLog();
    EXPECT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0);
    EXPECT_TRUE(Commands(0xE9).empty());
}

TEST_F(RicohBytes, TrackTablesAndTypeCodes)
{
    // One audio track at 00:00:00 of 1000 blocks, disc type XA.
    struct Case {
        Creator make;
        const char* model;
        uint8_t typeCode;
        uint8_t audioForm;
        int cdbLength;
        size_t blockLengthSelects;   // MODE SELECT(6) while preparing
        size_t pregapWrites;
        const VendorDaoForm* form;
        Bytes startAndEnd;           // track table bytes 12-19
    };
    const Bytes frames = Cdb({0, 0, 0, 0, 0, 0, 0x03, 0xE8});
    const Case cases[] = {
        // The RO-1420 gives the block addresses of the times: -150 and 850.
        {&Make<Dev_RO1420>, "ro-1420c", 0x02, 0x00, 10, 1, 10, &kVendorDaoRO1420, Cdb({0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 0x03, 0x52})},
        {&Make<Dev_MP6200S>, "mp6200s", 0x12, 0x02, 10, 1, 150, &kVendorDaoMP6200S, frames},
        {&Make<Dev_MP6200A>, "mp6200a", 0x12, 0x00, 12, 0, 150, &kVendorDaoMP6200A, frames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Start(c.make, c.model);
        TOC toc = AudioToc({1000});
        toc.discType = kTocTypeXaMode1;
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        const auto ee = Commands(0xEE);
        ASSERT_EQ(ee.size(), 1u);
        EXPECT_EQ(ee[0].cdb.size(), size_t(c.cdbLength));
        const auto ed = Commands(0xED);
        ASSERT_EQ(ed.size(), 1u);
        Bytes cdb = Cdb({0xED, 0, 0, 0, 0, 0, c.typeCode, 0x00, 0x14, 0});
        cdb.resize(size_t(c.cdbLength), 0);
        EXPECT_EQ(ed[0].cdb, cdb);
        EXPECT_EQ(Commands(0x15).size(), c.blockLengthSelects);
        // Every write before the program: the pregap's share of them.
        const size_t writes = Commands(0x0A).size() + Commands(0x2A).size() + Commands(0xAA).size();
        EXPECT_EQ(writes, c.pregapWrites);

        EXPECT_EQ(ed[0].status, 0) << "the drive takes the table";

        ASSERT_TRUE(vendor_dao::BuildTrackTable(*dev, toc, *c.form, nullptr));
        Bytes entry = Cdb({0, 0x14, c.audioForm, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        entry.insert(entry.end(), c.startAndEnd.begin(), c.startAndEnd.end());
        EXPECT_EQ(Bytes(dev->buffer, dev->buffer + 20), entry);
    }
}

TEST_F(RicohBytes, RO1420TableOfFrameCountsIsRefused)
{
    // Frame counts read as block addresses put the first track two
    // seconds behind the program's start: the drive takes no such table.
    Start(&Make<Dev_RO1420>, "ro-1420c");
    VendorDaoForm frames = kVendorDaoRO1420;
    frames.tableAsLba = false;
    TOC toc = AudioToc({1000});
    EXPECT_FALSE(vendor_dao::Prepare(*dev, toc, frames, 0, nullptr));
    const auto ed = Commands(0xED);
    ASSERT_EQ(ed.size(), 1u);
    EXPECT_EQ(ed[0].asc, 0x26);
}

TEST_F(RicohBytes, MP6200AErasesDiscAndSession)
{
    drivers_test::DiscImage image;
    image.disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdRw, 80});
    Start(&Make<Dev_MP6200A>, "mp6200a", "", image);
    EXPECT_TRUE(dev->CanBlank());
    EXPECT_FALSE(dev->CanBlankSession());
    WriteTrack(kTrackKindMode1, 30, 11, 1);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0) << dev->GetErrorText();
    WriteTrack(kTrackKindMode1, 30, 12, 2);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0) << dev->GetErrorText();
    ASSERT_EQ(dev->BlankSession(), 0) << dev->GetErrorText();
    EXPECT_EQ(recorder->DiscState().sessions.size(), 1u);
    ASSERT_EQ(dev->BlankDisc(), 0) << dev->GetErrorText();
    EXPECT_EQ(recorder->DiscState().Status(), vrec::DiscStatus::Blank);
    EXPECT_EQ(Commands(0xA1).at(0).cdb, Cdb({0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RicohBytes, DataTrackDiscAtOnceReachesTheDiscAsSent)
{
    // The layout + track table drivers send a data track's blocks as they
    // lie on the disc (scrambled), swapped like audio where the drive takes
    // samples big-endian; the drive keeps the blocks they stand for. The
    // pregap the driver makes itself arrives as Mode 1 blocks with their
    // header times.
    struct Case {
        MakeDevice make;
        const char* model;
    };
    for (const Case& c : {Case{&Make<Dev_RO1420>, "ro-1420c"}, Case{&Make<Dev_IMS522>, "cdd522"},
                          Case{&Make<Dev_MP6200A>, "mp6200a"}}) {
        SCOPED_TRACE(c.model);
        Start(c.make, c.model);
        TOC toc;
        const MSF zero{}, start{}, length = MsfFromFrames(100);
        toc.AddTrack(TRACK(1, kTrackModeMode1, &start, &length, &zero, &zero));
        toc.discType = kTocTypeCdRom;
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0);
        config.blockLength = 2352;
        ASSERT_EQ(dev->SetConfig(config, 1), 0) << dev->GetErrorText();
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        const Bytes sent = Content(size_t(100) * 2352, 31);
        Bytes onDisc = sent;
        for (size_t at = 0; at < onDisc.size(); at += 2352)
            vrec::ScrambleSector(onDisc.data() + at);
        for (int32_t lba = 0; lba < 100; lba += 10) {
            std::memcpy(dev->buffer, onDisc.data() + size_t(lba) * 2352, size_t(10) * 2352);
            ASSERT_EQ(dev->Write_1(lba, 10, lba + 10 >= 100, 2352), 0) << dev->GetErrorText();
        }
        ASSERT_TRUE(dev->EndDAO(toc)) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
        EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Mode1);
        Bytes raw;
        ASSERT_TRUE(recorder->ReadRaw(42, raw));
        EXPECT_TRUE(raw == Bytes(sent.begin() + 42 * 2352, sent.begin() + 43 * 2352));
        for (int32_t lba : {-150, -76, -1}) {
            ASSERT_TRUE(recorder->ReadRaw(lba, raw));
            uint8_t header[3];
            vendor_dao::HeaderTime(lba, header);
            EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 16),
                      Cdb({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, header[0],
                           header[1], header[2], 0x01}))
                << "pregap block " << lba;
        }
        Stop();
    }
}

TEST_F(RicohBytes, MP6200AResendsABusyWriteButNotForever)
{
    // The drive's 2-MB buffer drains at the write speed on the recorder's
    // clock, which stands still here: the drive answers "long write in
    // progress" until that clock moves. The program's clock moves a second
    // at every look.
    driveClock = &recorderClock;
    Start(&Make<Dev_MP6200A>, "mp6200a", "simulate_speed=1\n");
    ASSERT_EQ(dev->WriteTrack(0, kTrackKindMode1, 1, 0, 0, 3000, 0, false), 0) << dev->GetErrorText();
    recorder->ClearLog();
    struct FastClock : KT_ManualClock {
        int64_t NowMs() override
        {
            Advance(1000);
            return KT_ManualClock::NowMs();
        }
    } fast;
    KT_ClockScope scope(&fast);
    int16_t result = 0;
    for (int k = 0; k < 10 && result == 0; ++k)
        result = dev->Write_1(0, 150, false, 2048);
    EXPECT_NE(result, 0) << "a drive that stays busy ends the write";
    EXPECT_NE(std::string(dev->GetErrorText()).find("long write in progress"), std::string::npos)
        << dev->GetErrorText();
    int busy = 0;
    for (const auto& w : Commands(0x2A)) {
        EXPECT_EQ(w.cdb, Cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 150, 0})) << "no address, the count in byte 8";
        busy += w.asc == 0x04 && w.ascq == 0x08 ? 1 : 0;
    }
    EXPECT_GT(busy, 100);
    EXPECT_LT(busy, 2000);
    recorderClock.Advance(60000);
    EXPECT_EQ(dev->Write_1(0, 150, false, 2048), 0) << dev->GetErrorText();
}

} // namespace
