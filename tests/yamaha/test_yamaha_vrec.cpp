// The Yamaha-pattern drivers on their emulated models: which class the
// device manager picks, the command blocks that the drive sees where the
// family fixes them, and every job of the program with the disc read back
// through the driver.
#include <gtest/gtest.h>

#include "tests/yamaha/yamaha_fixture.h"

using namespace yamaha_test;
using drivers_test::Cdb;

namespace {

constexpr uint8_t kOpWrite10 = 0x2A;
constexpr uint8_t kOpWrite12 = 0xAA;
constexpr uint8_t kOpCueSheet = 0x5D;
constexpr uint8_t kOpSpeed = 0xBB;
constexpr uint8_t kOpClose = 0x5B;
constexpr uint8_t kOpBlank = 0xA1;

} // namespace

TEST_F(YamahaDrive, DeviceManagerPicksTheClassOfEachModel)
{
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        EXPECT_EQ(dev->GetDriverId(), m.driverId);
        EXPECT_TRUE(m.isClass(dev.get())) << typeid(*dev).name();
        EXPECT_TRUE(dev->SupportsDAO());
        EXPECT_EQ(dev->CanBlank(), m.erases);
        EXPECT_FALSE(dev->CanBlankSession());
        EXPECT_TRUE(dev->CanLoadTray());
    }
    // The older Yamaha drives close their tray only in the "t" model.
    Start(ModelNamed("cdr400t"), vrec::MediumKind::CdR, "product=CDR400c\n");
    EXPECT_EQ(dev->GetDriverId(), kDriverIdYamaha400);
    EXPECT_FALSE(dev->CanLoadTray());
}

TEST_F(YamahaDrive, SetConfigChoosesTheSpeedAndGetConfigReportsIt)
{
    struct Case {
        const char* model;
        int16_t code;
        Bytes speedCdb;
        std::vector<uint8_t> ops;   // the operation codes before SET CD SPEED
        int16_t codeAfter;
    };
    const Case cases[] = {
        // Speed code 8 is more than the Yamaha form knows: 6x (1062 kB/s).
        {"cdr400t", 8, Cdb({0xBB, 0, 0x04, 0x26, 0x04, 0x26, 0, 0, 0, 0, 0, 0}), {0x1A, 0x15}, 6},
        {"crw4416s", 2, Cdb({0xBB, 0, 0x02, 0xC4, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}), {0x1A, 0x15}, 2},
        // An unknown code: the fastest the drive can (255 x 177), 8x here.
        {"px-w8220t", 3, Cdb({0xBB, 0, 0xB0, 0x4F, 0xB0, 0x4F, 0, 0, 0, 0, 0, 0}), {0x5A, 0x5A, 0x5A, 0x55}, 8},
        {"px-r412c", 1, Cdb({0xBB, 0, 0x01, 0x62, 0x01, 0x62, 0, 0, 0, 0, 0, 0}), {0x5A, 0x5A, 0x5A, 0x55}, 1},
        {"cw-7502", 0, Cdb({0xBB, 0, 0x00, 0xB1, 0x00, 0xB1, 0, 0, 0, 0, 0, 0}), {0x5A, 0x5A, 0x55}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Start(ModelNamed(c.model));
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        recorder->ClearLog();
        config.speed = c.code;
        config.blockLength = 2352;
        config.testWrite = 1;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
        const auto cdbs = Cdbs();
        ASSERT_EQ(cdbs.size(), c.ops.size() + 1);
        for (size_t i = 0; i < c.ops.size(); ++i)
            EXPECT_EQ(cdbs[i][0], c.ops[i]) << i;
        EXPECT_EQ(cdbs.back(), c.speedCdb);
        WriteConfig back;
        ASSERT_EQ(dev->GetConfig(0, back), 0);
        EXPECT_EQ(int(back.speed), c.codeAfter);
        EXPECT_EQ(back.testWrite, 1);
    }
    recorder->ClearLog();
    EXPECT_TRUE(dev->SetSpeed(99));
    EXPECT_EQ(Cdbs(kOpSpeed).at(0), Cdb({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}));
}

TEST_F(YamahaDrive, YamahaFormSelectsItsSixBytePageWithTheBlockLength)
{
    Start(ModelNamed("cdr400t"));
    WriteConfig config;
    ASSERT_EQ(dev->GetConfig(0, config), 0);
    config.blockLength = 2048;
    config.pause = 3;
    recorder->ClearLog();
    ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    const auto log = recorder->CommandLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].cdb, Cdb({0x1A, 0, 0x05, 0, 0xFF, 0}));
    EXPECT_EQ(log[1].cdb, Cdb({0x15, 0x10, 0, 0, 0x44, 0}));
    EXPECT_EQ(log[1].dataLength, 68u);
    WriteConfig back;
    ASSERT_EQ(dev->GetConfig(0, back), 0);
    EXPECT_EQ(int(back.blockLength), 2048);
    EXPECT_EQ(int(back.pause), 3);
    EXPECT_EQ(back.disc12cm, 1);
}

TEST_F(YamahaDrive, NextWritableAddressAndFreeSpace)
{
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        EXPECT_EQ(dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0), 0);
        const int32_t capacity = recorder->DiscState().capacity;
        EXPECT_EQ(dev->GetFreeBlocks(), capacity);
        const Bytes image = WriteDataTrack(1, 30, 7);
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
        const int32_t next = disc.tracks[0].end + 150;
        EXPECT_EQ(dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0), next);
        EXPECT_EQ(dev->GetFreeBlocks(), capacity - next);
        ASSERT_EQ(dev->ReadTrackInfo(1), 0);
        EXPECT_EQ(dev->GetInfoTrackNumber(), 1);
        EXPECT_EQ(dev->GetInfoStart(), 0);
        EXPECT_EQ(dev->GetInfoLength(), disc.tracks[0].end);
        EXPECT_FALSE(dev->IsInfoAudio());
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
        EXPECT_EQ(dev->GetFreeBlocks(), 0);
        EXPECT_EQ(ReadData(0, 30), image);
    }
}

// Every job of the program on every model, each disc read back.
TEST_F(YamahaDrive, TrackAtOnceAudioKeepsEveryTrackToItsLastSample)
{
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        const Bytes one = WriteAudioTrack(1, 320, 1);
        const Bytes two = WriteAudioTrack(2, 400, 2);
        ASSERT_EQ(dev->Fixation(1, kTocTypeAudio, 0, 2), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        ExpectSameAudio(ReadAudio(disc.tracks[0].start, 320), one);
        ExpectSameAudio(ReadAudio(disc.tracks[1].start, 400), two);
        EXPECT_EQ(dev->GetTrackCount(), 2);
    }
}

TEST_F(YamahaDrive, FixationLeavesTheDiscOpenOnlyWhenAsked)
{
    for (const Model& m : Models()) {
        for (int multisession : {8, 0}) {
            SCOPED_TRACE(std::string(m.name) + (multisession ? " open" : " closed"));
            Start(m);
            WriteDataTrack(1, 40, 3);
            recorder->ClearLog();
            const int64_t before = clock.NowMs();
            ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, multisession, 1), 0) << dev->GetErrorText();
            const bool plextorForm = m.driverId == kDriverIdPlextor8220 || m.driverId == kDriverIdPlextor412 ||
                                     m.driverId == kDriverIdPanasonic7502;
            // The drive is "not ready" for 30 s after the immediate close.
            EXPECT_EQ(clock.NowMs() - before, plextorForm ? 40000 : 0);
            const vrec::Disc disc = recorder->DiscState();
            ASSERT_EQ(disc.sessions.size(), 1u);
            EXPECT_TRUE(disc.sessions[0].closed);
            EXPECT_EQ(disc.complete, multisession == 0);
            const auto closes = Cdbs(kOpClose);
            ASSERT_EQ(closes.size(), 1u);
            // The Plextor form closes with the immediate bit and waits for
            // the drive to become ready again.
            EXPECT_EQ(closes[0][1], plextorForm ? 0x01 : 0x00);
            EXPECT_EQ(closes[0][2], 0x02);
        }
    }
}

TEST_F(YamahaDrive, TestWriteLeavesTheDiscBlank)
{
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        SetTestWrite(true);
        WriteDataTrack(1, 20, 4);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        EXPECT_EQ(disc.Status(), vrec::DiscStatus::Blank) << vrec::DescribeDisc(disc);
        // The Dev_Yamaha400 pattern closes nothing after a test write.
        if (m.driverId == kDriverIdYamaha400 || m.driverId == kDriverIdYamaha4260) {
            EXPECT_TRUE(Cdbs(kOpClose).empty());
        }
        if (m.driverId == kDriverIdYamaha200) {
            EXPECT_EQ(Cdbs(kOpClose).size(), 1u);
        }
    }
}

TEST_F(YamahaDrive, DiscAtOnceAudioReadsBackSampleForSample)
{
    const std::vector<int32_t> lengths = {600, 450};
    const int32_t total = 1050;
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        TOC toc = dao_test::AudioToc(lengths);
        const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
        ASSERT_TRUE(run.prepared) << run.error;
        ASSERT_FALSE(run.writeFailed) << run.error;
        EXPECT_TRUE(run.ended) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        EXPECT_EQ(disc.tracks[0].pregapStart, -150);
        EXPECT_EQ(disc.tracks[0].start, 0);
        EXPECT_EQ(disc.tracks[1].start, 600);
        ExpectSameAudio(ReadAudio(0, 600), SentAudio(0, 600));
        ExpectSameAudio(ReadAudio(600, 450), SentAudio(600, 450));
        // Each track is as long as its audio, on every member.
        EXPECT_EQ(disc.sessions.at(0).leadOut, total);
        EXPECT_EQ(disc.tracks[1].end, total);
        // The disc is done: the drive takes no more blocks.
        dao_test::FillAudio(dev->buffer, total + 200, 1);
        EXPECT_NE(dev->Write_1(total + 200, 1, true, 2352), 0);
    }
}

TEST_F(YamahaDrive, DiscAtOnceSendsItsOwnPageCueSheetAndFirstPregap)
{
    struct Case {
        const char* model;
        uint8_t pageLengthByte;    // MODE SELECT(10) allocation
        bool hostPregap;           // 15 writes of 10 blocks from -150
    };
    const Case cases[] = {
        {"cdr400t", 0x40, false},
        {"px-w8220t", 0x3C, true},
        {"cw-7502", 0x40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Start(ModelNamed(c.model));
        TOC toc = dao_test::AudioToc({1000});
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0);
        config.blockLength = 2352;
        ASSERT_EQ(dev->SetConfig(config, 0), 0);
        recorder->ClearLog();
        int64_t before = clock.NowMs();
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        const auto selects = Cdbs(0x55);
        ASSERT_EQ(selects.size(), 1u);
        EXPECT_EQ(selects[0], Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, c.pageLengthByte, 0}));
        ASSERT_EQ(Cdbs(kOpCueSheet).size(), 1u);
        EXPECT_EQ(Cdbs(kOpCueSheet)[0], Cdb({0x5D, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}));
        if (c.hostPregap) {
            const auto writes = Cdbs(kOpWrite10);
            ASSERT_EQ(writes.size(), 15u);
            for (int k = 0; k < 15; ++k) {
                const int32_t lba = -150 + 10 * k;
                EXPECT_EQ(writes[size_t(k)], Cdb({0x2A, 0, (lba >> 24) & 0xFF, (lba >> 16) & 0xFF, (lba >> 8) & 0xFF,
                                                  lba & 0xFF, 0, 0, 10, 0}));
            }
        } else {
            // The drive writes the first pregap itself: a write of no data.
            const auto log = recorder->CommandLog();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back().cdb, Cdb({0xAA, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 0, 0x96, 0, 0}));
            EXPECT_EQ(log.back().dataLength, 0u);
            EXPECT_EQ(log.back().status, 0);
        }
        // The Plextors let the drive settle for ten seconds.
        EXPECT_EQ(clock.NowMs() - before, std::string(c.model) == "px-w8220t" ? 10000 : 0);
    }
    // No tracks, no command.
    recorder->ClearLog();
    TOC empty;
    EXPECT_FALSE(dev->PrepareDAO(empty, 1));
    EXPECT_TRUE(Cdbs().empty());
}

TEST_F(YamahaDrive, ErasingTakesTheLastTrackTheLastSessionOrTheDisc)
{
    for (const Model& m : Models()) {
        if (!m.erases)
            continue;
        SCOPED_TRACE(m.name);
        Start(m, vrec::MediumKind::CdRw);
        WriteDataTrack(1, 20, 5);
        WriteDataTrack(2, 20, 6);
        if (m.erasesTrack) {
            recorder->ClearLog();
            ASSERT_EQ(dev->BlankTrack(), 0) << dev->GetErrorText();
            EXPECT_EQ(Cdbs(kOpBlank).back(), Cdb({0xA1, 0x02, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}));
            const vrec::Disc disc = recorder->DiscState();
            ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
            EXPECT_EQ(disc.tracks[0].number, 1);
        } else {
            EXPECT_EQ(dev->BlankTrack(), -1);
            EXPECT_STRNE(dev->GetErrorText(), "");
        }
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0) << dev->GetErrorText();
        WriteDataTrack(int(recorder->DiscState().tracks.size()) + 1, 20, 7);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0) << dev->GetErrorText();
        ASSERT_EQ(recorder->DiscState().sessions.size(), 2u);
        ASSERT_EQ(dev->BlankSession(), 0) << dev->GetErrorText();
        EXPECT_EQ(recorder->DiscState().sessions.size(), 1u);
        ASSERT_EQ(dev->BlankDisc(), 0) << dev->GetErrorText();
        EXPECT_EQ(recorder->DiscState().Status(), vrec::DiscStatus::Blank);
        const auto blanks = Cdbs(kOpBlank);
        ASSERT_GE(blanks.size(), 2u);
        EXPECT_EQ(blanks[blanks.size() - 2][1], 0x06);
        EXPECT_EQ(blanks.back()[1], 0x00);
    }
    // A drive without erasing says so.
    Start(ModelNamed("cdr400t"), vrec::MediumKind::CdRw);
    EXPECT_EQ(dev->BlankDisc(), -1);
    EXPECT_STRNE(dev->GetErrorText(), "");
}

TEST_F(YamahaDrive, FailuresOfFlushesModeSelectsAndTheFixationAreReported)
{
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        // A fixation with nothing to close: the drive refuses the close.
        EXPECT_NE(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0);
        EXPECT_STRNE(dev->GetErrorText(), "");
        // A flush the drive cannot do.
        recorder->NotReadyFor(10);
        EXPECT_NE(dev->CloseTrack(1, 1, 1, 0, 0, true), 0);
        recorder->ClearFaults();
        // Write parameters the drive refuses: a test write on a pressed disc.
        Start(m, vrec::MediumKind::CdRom);
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.testWrite = 1;
        EXPECT_NE(dev->SetConfig(config, 0), 0);
    }
}
