// The ATAPI cue-sheet disc-at-once family and the ATAPI drivers without
// disc-at-once against the virtual recorder: the command blocks and cue
// sheets they send, the discs they leave, and what they do when the drive
// refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "dao_fixture.h"
#include "device/transport/scsi_manager.h"

using namespace dao_test;

namespace {

// A recorder clock that moves on by itself: the drive's buffer drains while
// the driver keeps asking.
class RunningClock : public vrec::Clock {
public:
    std::int64_t NowMs() override { return now_ += 2; }

private:
    std::atomic<std::int64_t> now_{0};
};

// A program clock that moves a second every time it is read.
class FastClock : public KT_ManualClock {
public:
    int64_t NowMs() override
    {
        Advance(1000);
        return KT_ManualClock::NowMs();
    }
};

Bytes CueSheetInBuffer(const Dev_ATAPIRecorder& dev, int entries)
{
    return Bytes(dev.buffer, dev.buffer + entries * 8);
}

using DaoFamily = DaoDrive;

} // namespace

// ---------------------------------------------------------------------------
// Disc-at-once

TEST_F(DaoFamily, PatternPreparesTheDiscWithItsCueSheet)
{
    // One audio track of three minutes.
    Start(&Make<Dev_Waitec_WT3284>);
    Configure(*dev, kSpeedCode4x);
    recorder->ClearLog();
    const int64_t before = clock.TotalSleptMs();
    TOC toc = AudioToc({13500});
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();

    const auto cdbs = Cdbs();
    ASSERT_EQ(cdbs.size(), 5u);
    EXPECT_EQ(cdbs[0], Cdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x1C, 0, 0}));   // the configuration
    EXPECT_EQ(cdbs[1], Cdb({0x5A, 0, 0x05, 0, 0, 0, 0, 0x1C, 0, 0}));
    EXPECT_EQ(cdbs[2], Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0, 0, 0}));
    EXPECT_EQ(Log()[2].dataLength, 60u);
    EXPECT_EQ(cdbs[3], Cdb({0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 0x1C, 0}));
    EXPECT_EQ(cdbs[4], Cdb({0x5D, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}));
    EXPECT_EQ(Log()[4].dataLength, 32u);
    for (const auto& c : Log())
        EXPECT_EQ(c.status, 0) << int(c.cdb[0]);
    // The drive takes its cue sheet in: five seconds.
    EXPECT_EQ(clock.TotalSleptMs() - before, 5000);

    const Bytes expected = Cdb({0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,      // lead-in
                                0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0,      // pause of track 1
                                0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0,      // track 1
                                0x01, 0xAA, 0x01, 0x01, 0, 3, 2, 0});    // lead-out
    EXPECT_EQ(CueSheetInBuffer(*dev, 4), expected);

    // Session-at-once, raw blocks, no pause, the session format of audio.
    const Bytes page = DrivePage05();
    ASSERT_GE(page.size(), 16u);
    EXPECT_EQ(page[2], 0x02);
    EXPECT_EQ(page[3], 0x00);
    EXPECT_EQ(page[4], 0x00);
    EXPECT_EQ(page[8], 0x00);
    EXPECT_EQ(page[14] * 256 + page[15], 0);
}

namespace {

// What each member does around the blocks of a two-track disc.
struct MemberCase {
    const char* name;
    Creator make;
    uint8_t pauseForm;        // DATA FORM of the pause of track 1
    int pregapWrites;         // WRITE(12) before the first block of the disc
    int64_t settleMs;         // waited inside PrepareDAO
    bool drivePage;           // 64-byte parameter list (the drive's page)
    uint8_t selectByte1;
    bool readsTrackInfo;
    int speedsInPrepare;      // SET CD SPEED inside PrepareDAO
    int syncsAtEnd;
    int unitReadyAtEnd;       // TEST UNIT READY in EndDAO
};

const MemberCase kMembers[] = {
    {"Waitec_WT3284", &Make<Dev_Waitec_WT3284>, 0x01, 0, 5000, false, 0x10, true, 0, 2, 0},
    {"YAMAHA_CRW2100E", &Make<Dev_YAMAHA_CRW2100E>, 0x00, 15, 5000, false, 0x10, true, 0, 1, 0},
    {"Teac_CD_512EB", &Make<Dev_Teac_CD_512EB>, 0x00, 15, 5000, false, 0x10, true, 0, 1, 0},
    {"LG8042B", &Make<Dev_LG8042B>, 0x01, 0, 5000, false, 0x10, true, 0, 0, 41},
    {"SonyCRX140E", &Make<Dev_SonyCRX140E>, 0x01, 0, 5000, false, 0x10, true, 0, 1, 0},
    {"Phi_Pca460", &Make<Dev_Phi_Pca460>, 0x01, 0, 5000, false, 0x12, true, 1, 1, 0},
    {"MP7040A", &Make<Dev_MP7040A>, 0x00, 15, 5000, false, 0x10, true, 0, 1, 0},
    {"SonyCRX100", &Make<Dev_SonyCRX100>, 0x01, 0, 5000, false, 0x10, true, 0, 1, 0},
    {"HP8100", &Make<Dev_HP8100>, 0x01, 0, 5000, false, 0x10, true, 0, 1, 0},
    {"Yamaha401", &Make<Dev_Yamaha401>, 0x01, 0, 0, true, 0x10, false, 0, 1, 0},
    {"Yamaha4001", &Make<Dev_Yamaha4001>, 0x01, 0, 0, true, 0x10, false, 0, 1, 0},
};

} // namespace

TEST_F(DaoFamily, EveryMemberWritesATwoTrackAudioDisc)
{
    for (const MemberCase& m : kMembers) {
        SCOPED_TRACE(m.name);
        Start(m.make);
        Configure(*dev, kSpeedCode4x);
        recorder->ClearLog();
        const int64_t before = clock.TotalSleptMs();
        TOC toc = AudioToc({300, 450});
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        EXPECT_EQ(clock.TotalSleptMs() - before, m.settleMs);

        const auto prepare = Log();
        int selects = 0, speeds = 0, infos = 0, writes = 0, sheets = 0;
        for (const auto& c : prepare) {
            EXPECT_EQ(c.status, 0) << "refused: " << int(c.cdb[0]) << " " << int(c.asc);
            switch (c.cdb[0]) {
            case kOpModeSelect:
                ++selects;
                EXPECT_EQ(c.cdb.size(), 12u);
                EXPECT_EQ(c.cdb[1], m.selectByte1);
                EXPECT_EQ(c.dataLength, m.drivePage ? 64u : 60u);
                EXPECT_EQ(c.cdb[8], m.drivePage ? 0x40 : 0x3C);
                break;
            case kOpSetSpeed: ++speeds; break;
            case kOpTrackInfo: ++infos; break;
            case kOpCueSheet:
                ++sheets;
                EXPECT_EQ(c.dataLength, 40u);   // lead-in, pause, two tracks, lead-out
                break;
            case kOpWrite12:
                // The pause of track 1, ten blocks at a time from -150.
                EXPECT_EQ(c.cdb, Cdb({0xAA, 0, 0xFF, 0xFF, 0xFF, uint8_t(0x6A + 10 * writes), 0, 0, 0, 10, 0, 0}));
                ++writes;
                break;
            default: break;
            }
        }
        EXPECT_EQ(selects, 1);
        EXPECT_EQ(sheets, 1);
        EXPECT_EQ(speeds, m.speedsInPrepare);
        EXPECT_EQ(infos, m.readsTrackInfo ? 1 : 0);
        EXPECT_EQ(writes, m.pregapWrites);
        if (m.pregapWrites == 0) {
            // The cue sheet is what the drive was last sent.
            EXPECT_EQ(CueSheetInBuffer(*dev, 5),
                      Cdb({0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,  0x01, 0x01, 0x00, m.pauseForm, 0, 0, 0, 0,
                           0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0,  0x01, 0x02, 0x01, 0x00, 0, 0, 6, 0,
                           0x01, 0xAA, 0x01, 0x01, 0, 0, 12, 0}));
        }

        // The disc's blocks from LBA 0, then the end.
        recorder->ClearLog();
        const int64_t beforeEnd = clock.TotalSleptMs();
        ASSERT_EQ(dev->PollCommand(), 0);
        for (int32_t lba = 0; lba < 750; lba += 10) {
            FillAudio(dev->buffer, lba, 10);
            ASSERT_EQ(dev->Write_1(lba, 10, lba + 10 >= 750, 2352), 0) << lba << ": " << dev->GetErrorText();
        }
        const size_t blockCommands = Log().size();
        EXPECT_TRUE(dev->EndDAO(toc)) << dev->GetErrorText();
        const auto end = Log();
        int syncs = 0, readies = 0;
        for (size_t i = blockCommands; i < end.size(); ++i) {
            syncs += end[i].cdb[0] == kOpSync;
            readies += end[i].cdb[0] == kOpTur && end[i].cdb.size() == 6;
        }
        EXPECT_EQ(syncs, m.syncsAtEnd);
        EXPECT_EQ(readies, m.unitReadyAtEnd);
        EXPECT_EQ(clock.TotalSleptMs() - beforeEnd, m.unitReadyAtEnd * 1000);

        // One closed session of two audio tracks holding the audio.
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.sessions.size(), 1u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.sessions[0].closed);
        EXPECT_EQ(disc.sessions[0].leadOut, 750);
        EXPECT_TRUE(disc.complete);
        ASSERT_EQ(disc.tracks.size(), 2u);
        EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Audio);
        EXPECT_EQ(disc.tracks[0].start, 0);
        EXPECT_EQ(disc.tracks[0].pregapStart, -150);
        EXPECT_EQ(disc.tracks[1].start, 300);
        EXPECT_EQ(disc.tracks[1].end, 750);
        for (int32_t lba : {0, 1, 299, 300, 749}) {
            Bytes raw;
            ASSERT_TRUE(recorder->ReadRaw(lba, raw));
            EXPECT_TRUE(IsAudioOf(raw, lba)) << lba;
        }
        Bytes pause;
        ASSERT_TRUE(recorder->ReadRaw(-150, pause));
        EXPECT_EQ(pause, Bytes(2352, 0));
    }
}

TEST_F(DaoFamily, EndRunsAfterAFailedWrite)
{
    struct Case {
        const char* name;
        Creator make;
        bool ended;   // what EndDAO answers with the disc unfinished
        int syncs;
    };
    const Case cases[] = {
        {"pattern", &Make<Dev_Waitec_WT3284>, true, 2},
        {"one attempt", &Make<Dev_Teac_CD_512EB>, true, 1},
        {"end checked", &Make<Dev_Yamaha401>, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.make);
        recorder->InjectWriteError(205);
        TOC toc = AudioToc({300, 450});
        const DaoRun run = RunDiscAtOnce(*dev, toc);
        ASSERT_TRUE(run.prepared) << run.error;
        EXPECT_TRUE(run.writeFailed);
        EXPECT_EQ(run.written, 200);
        EXPECT_FALSE(run.error.empty());
        EXPECT_TRUE(run.endCalled);
        EXPECT_EQ(run.ended, c.ended) << dev->GetErrorText();

        // The failed write, then the end's cache flushes; no more writes.
        const auto log = Log();
        size_t failed = log.size();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].cdb[0] == kOpWrite12 && log[i].status != 0) {
                failed = i;
                break;
            }
        ASSERT_LT(failed, log.size());
        EXPECT_EQ(log[failed].asc, 0x0C);
        int syncs = 0;
        for (size_t i = failed + 1; i < log.size(); ++i) {
            EXPECT_NE(log[i].cdb[0], kOpWrite12);
            syncs += log[i].cdb[0] == kOpSync;
        }
        EXPECT_EQ(syncs, c.syncs);
        EXPECT_TRUE(recorder->DiscState().sessions.empty());
    }
}

TEST_F(DaoFamily, EmptyOrOversizedTableIsRefusedBeforeAnyCommand)
{
    for (Creator make : {&Make<Dev_Waitec_WT3284>, &Make<Dev_Yamaha401>}) {
        Start(make);
        TOC empty;
        EXPECT_FALSE(dev->PrepareDAO(empty, 1));
        EXPECT_STRNE(dev->GetErrorText(), "");
        EXPECT_TRUE(Log().empty());

        // A hundred tracks with pauses need more entries than a cue sheet holds.
        TOC full;
        for (int i = 0; i < 100; ++i) {
            const MSF s = MsfFromFrames(400 * i + 100), len = MsfFromFrames(300), gap = MsfFromFrames(100), zero{};
            full.AddTrack(TRACK(int16_t(i + 1), kTrackModeAudio, &s, &len, &gap, &zero));
        }
        dev->ClearError();
        EXPECT_FALSE(dev->PrepareDAO(full, 1));
        EXPECT_STRNE(dev->GetErrorText(), "");
        EXPECT_TRUE(Log().empty());
    }
}

TEST_F(DaoFamily, CueSheetOfPausesTypesAndTestWrites)
{
    Start(&Make<Dev_Waitec_WT3284>);
    Configure(*dev, kSpeedCode4x);

    // Track 2 with a pause of 150 blocks before its start at block 18000; the
    // pause of track 1 is the fixed entry whatever the table says.
    {
        TOC toc;
        const MSF s1 = MsfFromFrames(0), l1 = MsfFromFrames(17850), g = MsfFromFrames(150), zero{};
        const MSF s2 = MsfFromFrames(18000), l2 = MsfFromFrames(300);
        toc.AddTrack(TRACK(1, kTrackModeAudio, &s1, &l1, &g, &zero));
        toc.AddTrack(TRACK(2, kTrackModeAudio, &s2, &l2, &g, &zero));
        recorder->ClearLog();
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        EXPECT_EQ(CueSheetInBuffer(*dev, 6),
                  Cdb({0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,   0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0,
                       0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0,   0x01, 0x02, 0x00, 0x00, 0, 4, 0, 0,
                       0x01, 0x02, 0x01, 0x00, 0, 4, 2, 0,   0x01, 0xAA, 0x01, 0x01, 0, 4, 6, 0}));
        EXPECT_EQ(Commands(kOpCueSheet).at(0).status, 0);
    }

    // 99 tracks, each with a pause: 200 entries, the whole cue-sheet area.
    {
        TOC toc;
        for (int i = 0; i < 99; ++i) {
            const MSF s = MsfFromFrames(400 * i + 100), len = MsfFromFrames(300), gap = MsfFromFrames(100), zero{};
            toc.AddTrack(TRACK(int16_t(i + 1), kTrackModeAudio, &s, &len, &gap, &zero));
        }
        Configure(*dev, kSpeedCode4x);
        recorder->ClearLog();
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        const auto sheet = Commands(kOpCueSheet).at(0);
        EXPECT_EQ(sheet.cdb, Cdb({0x5D, 0, 0, 0, 0, 0, 0, 0x06, 0x40, 0}));
        EXPECT_EQ(sheet.dataLength, 1600u);
        EXPECT_EQ(sheet.status, 0);
        const Bytes leadOut(dev->buffer + 199 * 8, dev->buffer + 200 * 8);
        EXPECT_EQ(leadOut, Cdb({0x01, 0xAA, 0x01, 0x01, 0, 8, 50, 0}));   // 39600 + 150 frames
    }

    // The session format follows the disc type; a test write sets 0x12.
    struct TypeCase {
        int16_t type;
        bool test;
        uint8_t byte2, sessionFormat;
    };
    for (const TypeCase c : {TypeCase{kTocTypeCdi, false, 0x02, 0x10}, TypeCase{kTocTypeXaMode1, false, 0x02, 0x20},
                             TypeCase{kTocTypeXaMode2, true, 0x12, 0x20}, TypeCase{kTocTypeCdRom, true, 0x12, 0x00}}) {
        SCOPED_TRACE(c.type);
        Configure(*dev, kSpeedCode4x, c.test);
        TOC toc = AudioToc({300});
        toc.discType = c.type;
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        const Bytes page = DrivePage05();
        ASSERT_GE(page.size(), 16u);
        EXPECT_EQ(page[2], c.byte2);
        EXPECT_EQ(page[8], c.sessionFormat);
    }
}

TEST_F(DaoFamily, DataFirstTrackIsWordedAsData)
{
    // Lead-in and pause take CTL/ADR 41 from a Mode 1 first track; the pause's
    // DATA FORM stays 01 (00 in form B). The writer never builds such a table.
    struct Case {
        Creator make;
        uint8_t pauseForm;
    };
    for (const Case c : {Case{&Make<Dev_Waitec_WT3284>, 0x01}, Case{&Make<Dev_YAMAHA_CRW2100E>, 0x00}}) {
        Start(c.make);
        Configure(*dev, kSpeedCode4x);
        TOC toc = AudioToc({300});
        toc.GetTrack(0).mode = kTrackModeMode1;
        dev->PrepareDAO(toc, 1);
        ASSERT_EQ(Commands(kOpCueSheet).size(), 1u);
        EXPECT_EQ(CueSheetInBuffer(*dev, 3), Cdb({0x41, 0x00, 0x00, 0x01, 0, 0, 0, 0,
                                                  0x41, 0x01, 0x00, c.pauseForm, 0, 0, 0, 0,
                                                  0x41, 0x01, 0x01, 0x11, 0, 0, 2, 0}));
    }
}

TEST_F(DaoFamily, PhilipsSetsItsKeptSpeedAgainForDiscAtOnce)
{
    Start(&Make<Dev_Phi_Pca460>);
    auto* phi = static_cast<Dev_Phi_Pca460*>(dev.get());
    EXPECT_EQ(phi->GetWriteSpeed(), 4);
    Configure(*dev, kSpeedCode2x);
    EXPECT_EQ(phi->GetWriteSpeed(), 2);
    recorder->ClearLog();
    TOC toc = AudioToc({300});
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    const auto cdbs = Cdbs();
    ASSERT_GE(cdbs.size(), 4u);
    EXPECT_EQ(cdbs[2][0], kOpModeSelect);
    EXPECT_EQ(cdbs[3], Cdb({0xBB, 0, 0x01, 0x62, 0x01, 0x62, 0, 0, 0, 0, 0, 0}));   // 2 x 177
}

TEST_F(DaoFamily, LgWaitsByItsSpeedInsteadOfFlushing)
{
    struct Case {
        int16_t code;
        int readies;
    };
    Start(&Make<Dev_LG8042B>);
    for (const Case c : {Case{kSpeedCode4x, 41}, Case{kSpeedCode1x, 131}, Case{kSpeedCode2x, 71}, Case{8, 71}}) {
        SCOPED_TRACE(c.code);
        Configure(*dev, c.code);
        recorder->ClearLog();
        const int64_t before = clock.TotalSleptMs();
        TOC toc = AudioToc({300});
        EXPECT_TRUE(dev->EndDAO(toc));
        EXPECT_EQ(Commands(kOpTur).size(), size_t(c.readies));
        EXPECT_TRUE(Commands(kOpSync).empty());
        EXPECT_EQ(clock.TotalSleptMs() - before, c.readies * 1000);
    }
}

// ---------------------------------------------------------------------------
// Block writes

TEST_F(DaoFamily, WriteIsSentAgainWhileTheDriveWritesOut)
{
    // The drive's buffer fills at 1x; a write that does not fit is answered
    // "long write in progress" until the buffer has drained (the drive set
    // to answer so).
    struct Case {
        const char* name;
        Creator make;
        bool retries;
    };
    RunningClock running;
    for (const Case& c : {Case{"pattern", &Make<Dev_Waitec_WT3284>, true},
                          Case{"one attempt", &Make<Dev_Teac_CD_512EB>, false}}) {
        SCOPED_TRACE(c.name);
        Start(c.make, DiscImage{}, "simulate_speed=1\nwrite_speed=1\nfull_buffer=long_write\n");
        vrec::test::SetClock(&running);
        TOC toc = AudioToc({1500});
        Configure(*dev, kSpeedCode1x);
        const DaoRun run = RunDiscAtOnce(*dev, toc);
        ASSERT_TRUE(run.prepared) << run.error;
        const auto writes = Commands(kOpWrite12);
        size_t refused = 0;
        for (size_t i = 0; i < writes.size(); ++i) {
            if (writes[i].status == 0)
                continue;
            ++refused;
            EXPECT_EQ(writes[i].asc, 0x04);
            EXPECT_EQ(writes[i].ascq, 0x08);
            if (c.retries) {
                // The same write at once.
                ASSERT_LT(i + 1, writes.size());
                EXPECT_EQ(writes[i + 1].cdb, writes[i].cdb);
            }
        }
        EXPECT_GT(refused, 0u);
        if (c.retries) {
            EXPECT_FALSE(run.writeFailed) << run.error;
            EXPECT_EQ(run.written, 1500);
            EXPECT_EQ(recorder->DiscState().tracks.size(), 1u);
        } else {
            EXPECT_TRUE(run.writeFailed);
            EXPECT_EQ(refused, 1u);
            EXPECT_EQ(writes.back().status, 2);   // the refused one was the last
            EXPECT_NE(run.error.find("Not Ready"), std::string::npos) << run.error;
        }
        EXPECT_TRUE(run.endCalled);
        vrec::test::SetClock(&recorderClock);
    }
}

TEST_F(DaoFamily, WriteGivesUpOnADriveThatNeverTakesData)
{
    // The recorder's clock stands still: its buffer never drains.
    Start(&Make<Dev_Waitec_WT3284>, DiscImage{}, "simulate_speed=1\nwrite_speed=1\nfull_buffer=long_write\n");
    TOC toc = AudioToc({1500});
    Configure(*dev, kSpeedCode1x);
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    int32_t lba = 0;
    FastClock fast;
    KT_ClockScope scope(&fast);
    int16_t result = 0;
    for (; lba < 1500 && result == 0; lba += 10) {
        FillAudio(dev->buffer, lba, 10);
        result = dev->Write_1(lba, 10, false, 2352);
    }
    EXPECT_EQ(result, -1);
    EXPECT_LT(lba, 1500);
    EXPECT_NE(std::string(dev->GetErrorText()).find("long write in progress"), std::string::npos)
        << dev->GetErrorText();
    const auto writes = Commands(kOpWrite12);
    EXPECT_GT(writes.size(), 100u);
    EXPECT_LT(writes.size(), 2000u);
}

// ---------------------------------------------------------------------------
// Configuration, tracks, tray

TEST_F(DaoFamily, SetConfigMapsSpeedCodesByMember)
{
    const SpeedCase cases[] = {
        {"Waitec 1x", &Make<Dev_Waitec_WT3284>, 0, 1},
        {"Waitec 6x", &Make<Dev_Waitec_WT3284>, 6, 6},
        {"Waitec 10 -> 4x", &Make<Dev_Waitec_WT3284>, 10, 4},
        {"CRW2100E 1x -> 2x", &Make<Dev_YAMAHA_CRW2100E>, 0, 2},
        {"CRW2100E 6 -> other", &Make<Dev_YAMAHA_CRW2100E>, 6, 6},
        {"CRW2100E 16x", &Make<Dev_YAMAHA_CRW2100E>, 16, 16},
        {"Teac 14 -> other", &Make<Dev_Teac_CD_512EB>, 14, 6},
        {"Teac 12x", &Make<Dev_Teac_CD_512EB>, 12, 12},
        {"CRX140E 8x", &Make<Dev_SonyCRX140E>, 8, 8},
        {"CRX140E 3 -> other", &Make<Dev_SonyCRX140E>, 3, 6},
        {"LG 8 -> other", &Make<Dev_LG8042B>, 8, 6},
        {"HP8100 4x", &Make<Dev_HP8100>, 2, 4},
        {"Yamaha401 6 -> other", &Make<Dev_Yamaha401>, 6, 6},
    };
    Creator started = nullptr;
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make != started) {
            Start(c.make);
            started = c.make;
        }
        recorder->ClearLog();
        WriteConfig config;
        config.speed = c.code;
        config.blockLength = 2352;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
        const auto cdbs = Cdbs();
        ASSERT_FALSE(cdbs.empty());
        EXPECT_EQ(cdbs[0], SetSpeedCdb(c.factor));
        EXPECT_EQ(dev->GetBlockLength(), 2352);
    }
}

TEST_F(DaoFamily, WriteParametersBuiltFromZeroOrOnTheDrivesPage)
{
    // A page of the pattern's own for every configuration and track: page
    // length 0x32, pause 150, audio without the multi-session bits. The
    // Yamaha members change only what they set on the drive's page.
    struct Case {
        const char* what;
        int blockType, kind, track;
        bool test;
        uint8_t byte2, byte3, blockTypeByte, sessionFormat, ownSessionFormat;
    };
    const Case cases[] = {
        {"mode 2 form 1", 0, kTrackKindMode2, 1, false, 0x01, 0xC4, 10, 0x20, 0x20},
        {"audio, not first", 4, kTrackKindAudio, 2, false, 0x01, 0x00, 0, 0x20, 0x00},
        {"form 2, not first", 0, kTrackKindMode2Form2, 3, true, 0x11, 0xC4, 12, 0x20, 0x00},
        {"mode 1", 0, kTrackKindMode1, 4, false, 0x01, 0xC4, 8, 0x00, 0x00},
        {"audio, first", 4, kTrackKindAudio, 1, true, 0x11, 0x00, 0, 0x00, 0x00},
    };
    for (Creator make : {&Make<Dev_Waitec_WT3284>, &Make<Dev_Yamaha401>}) {
        const bool own = make == &Make<Dev_Waitec_WT3284>;
        SCOPED_TRACE(own ? "own page" : "drive's page");
        Start(make);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Configure(*dev, kSpeedCode4x, c.test);
            recorder->ClearLog();
            ASSERT_EQ(dev->WriteTrack(c.blockType, c.kind, c.track, 0, 0, 100, 0, false), 0) << dev->GetErrorText();
            const auto select = Commands(kOpModeSelect);
            ASSERT_EQ(select.size(), 1u);
            EXPECT_EQ(select[0].dataLength, own ? 60u : 64u);
            const Bytes page = DrivePage05();
            ASSERT_GE(page.size(), 16u);
            EXPECT_EQ(page[2], c.byte2);
            EXPECT_EQ(page[3], c.byte3);
            EXPECT_EQ(page[4], c.blockTypeByte);
            EXPECT_EQ(page[8], own ? c.ownSessionFormat : c.sessionFormat);
            EXPECT_EQ(page[14] * 256 + page[15], 150);
        }
    }
}

TEST_F(DaoFamily, YamahaConfigurationKeepsTheDrivesPage)
{
    Start(&Make<Dev_Yamaha401>);
    // The drive's page after a Mode 2 track: block type 10, XA.
    Configure(*dev, kSpeedCode4x);
    ASSERT_EQ(dev->WriteTrack(0, kTrackKindMode2, 1, 0, 0, 100, 0, false), 0) << dev->GetErrorText();
    Configure(*dev, kSpeedCode4x, true);
    const Bytes page = DrivePage05();
    ASSERT_GE(page.size(), 16u);
    EXPECT_EQ(page[2], 0x11);
    EXPECT_EQ(page[3], 0xC4);
    EXPECT_EQ(page[4], 10);
    EXPECT_EQ(page[8], 0x20);

}

TEST_F(DaoFamily, TrayAnswersNeedNoCommand)
{
    struct Case {
        const char* name;
        Creator make;
        const char* product;
        bool loads;
    };
    const Case cases[] = {
        {"HP8100 CD-Writer+", &Make<Dev_HP8100>, "CD-Writer+ 8100", true},
        {"HP8100 other product", &Make<Dev_HP8100>, "CD-RW  CRX100E", false},
        {"Yamaha401", &Make<Dev_Yamaha401>, "CDR401", false},
        {"Phi_Pca460", &Make<Dev_Phi_Pca460>, "PCA460RW", false},
        {"Yamaha4001", &Make<Dev_Yamaha4001>, "CRW4001", true},
        {"Waitec", &Make<Dev_Waitec_WT3284>, "CD-R   WT3284", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.make, DiscImage{}, std::string("vendor=ANY\nproduct=") + c.product + "\n");
        EXPECT_EQ(dev->CanLoadTray(), c.loads);
        EXPECT_TRUE(Log().empty());
    }
}

// ---------------------------------------------------------------------------
// Fixation

TEST_F(DaoFamily, FixationFormsCloseAsTheirDrivesWant)
{
    struct Case {
        const char* name;
        Creator make;
        bool test;
        int multisession;
        Bytes close;         // empty: nothing closed
        int64_t waitedMs;
        bool complete;
    };
    const Bytes close12 = Cdb({0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes close10 = Cdb({0x5B, 0, 0x02, 0, 0, 0x01, 0, 0, 0, 0});
    const Case cases[] = {
        {"P closed", &Make<Dev_Waitec_WT3284>, false, 0, close12, 20000, true},
        {"P open", &Make<Dev_Waitec_WT3284>, false, 8, close12, 20000, false},
        {"P test", &Make<Dev_Waitec_WT3284>, true, 0, {}, 0, false},
        {"Q closed", &Make<Dev_YAMAHA_CRW2100E>, false, 0, close10, 25000, true},
        {"Q test", &Make<Dev_Teac_CD_512EB>, true, 0, close10, 25000, false},
        {"R closed", &Make<Dev_SonyCRX140E>, false, 0, close12, 0, true},
        {"R test", &Make<Dev_SonyCRX100>, true, 8, {}, 0, false},
        {"Y open", &Make<Dev_Yamaha401>, false, 8, close12, 20000, false},
        {"Y closed", &Make<Dev_Yamaha4001>, false, 0, close12, 20000, true},
        {"Y test", &Make<Dev_Yamaha401>, true, 0, {}, 0, false},
        // 5 s before the close, 5 s until the drive says it is ready.
        {"recorder's", &Make<Dev_MP7040A>, false, 0, close10, 10000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.make);
        // One audio track, track-at-once.
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0);
        config.testWrite = c.test ? 1 : 0;
        config.blockLength = 2352;
        ASSERT_EQ(dev->SetConfig(config, 1), 0) << dev->GetErrorText();
        ASSERT_NO_FATAL_FAILURE(WriteTaoAudioTrack(*dev, 300));

        recorder->ClearLog();
        const int64_t before = clock.TotalSleptMs();
        EXPECT_EQ(dev->Fixation(1, 0, c.multisession, 1), 0) << dev->GetErrorText();
        EXPECT_EQ(clock.TotalSleptMs() - before, c.waitedMs);
        const auto closes = Commands(kOpClose);
        if (c.close.empty()) {
            EXPECT_TRUE(closes.empty());
        } else {
            ASSERT_EQ(closes.size(), 1u);
            EXPECT_EQ(closes[0].cdb, c.close);
        }
        const vrec::Disc disc = recorder->DiscState();
        if (c.test) {
            EXPECT_TRUE(disc.tracks.empty());
        } else {
            ASSERT_EQ(disc.sessions.size(), 1u);
            EXPECT_TRUE(disc.sessions[0].closed);
            EXPECT_EQ(disc.complete, c.complete);
        }
    }
}

// ---------------------------------------------------------------------------
// Erasing

TEST_F(DaoFamily, ErasingByMember)
{
    struct Case {
        const char* name;
        Creator make;
        bool canBlank;
        bool wholeDisc;      // BlankDisc sends BLANK and erases
        bool lastSession;    // BlankSession sends BLANK type 6
    };
    const Case cases[] = {
        {"pattern", &Make<Dev_Waitec_WT3284>, true, true, true},
        {"Yamaha401", &Make<Dev_Yamaha401>, false, false, false},
        {"Yamaha4001", &Make<Dev_Yamaha4001>, true, true, false},
        {"HP3100", &Make<Dev_HP3100>, true, true, true},
        {"Delta", &Make<Dev_Delta>, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rewritable disc with one closed session.
        DiscImage image = Rewritable();
        image.AddSession(-150, 300);
        image.AddTrack(vrec::TrackMode::Audio, -150, 0, 300);
        Start(c.make, image);
        EXPECT_EQ(dev->CanBlank(), c.canBlank);
        EXPECT_FALSE(dev->CanBlankSession());

        dev->ClearError();
        const int64_t before = clock.TotalSleptMs();
        EXPECT_EQ(dev->BlankSession(), c.lastSession ? 0 : -1) << dev->GetErrorText();
        if (c.lastSession) {
            EXPECT_EQ(Cdbs(), std::vector<Bytes>{Cdb({0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
            EXPECT_TRUE(recorder->DiscState().sessions.empty());
            EXPECT_GE(clock.TotalSleptMs() - before, 10000);
            EXPECT_EQ((clock.TotalSleptMs() - before) % 10000, 0);
        } else {
            EXPECT_TRUE(Log().empty());
            EXPECT_STREQ(dev->GetErrorText(), "Funktion wird nicht unterstützt");
            EXPECT_EQ(recorder->DiscState().sessions.size(), 1u);
        }

        recorder->ClearLog();
        dev->ClearError();
        EXPECT_EQ(dev->BlankDisc(), c.wholeDisc ? 0 : -1) << dev->GetErrorText();
        if (c.wholeDisc) {
            EXPECT_EQ(Cdbs(), std::vector<Bytes>{Cdb({0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
            EXPECT_EQ(dev->GetStatus(), 0);
            EXPECT_TRUE(recorder->DiscState().tracks.empty());
        } else {
            EXPECT_TRUE(Log().empty());
            EXPECT_STREQ(dev->GetErrorText(), "Funktion wird nicht unterstützt");
        }
    }
}

TEST_F(DaoFamily, EraseRefusedByTheDriveIsAFailure)
{
    // A CD-R cannot be erased: the drive's refusal comes back with its text.
    for (Creator make : {&Make<Dev_Waitec_WT3284>, &Make<Dev_HP3100>}) {
        Start(make);
        EXPECT_EQ(dev->BlankDisc(), -1);
        EXPECT_EQ(dev->GetStatus(), -1);
        EXPECT_NE(std::string(dev->GetErrorText()).find("Illegal Request"), std::string::npos)
            << dev->GetErrorText();
        EXPECT_EQ(dev->BlankSession(), -1);
    }
}

// ---------------------------------------------------------------------------
// The drivers without disc-at-once

TEST_F(DaoFamily, DeltaAndHp3100WriteWithWrite10)
{
    struct Case {
        const char* name;
        Creator make;
        size_t cdbLength;
    };
    for (const Case& c : {Case{"Delta", &Make<Dev_Delta>, 12}, Case{"HP3100", &Make<Dev_HP3100>, 10}}) {
        SCOPED_TRACE(c.name);
        Start(c.make);
        EXPECT_FALSE(dev->SupportsDAO());
        EXPECT_EQ(dev->GetDAODataBlockLength(), 2352);
        TOC toc = AudioToc({300});
        EXPECT_FALSE(dev->PrepareDAO(toc, 1));
        EXPECT_TRUE(Log().empty());

        // The command block of 27 blocks of 2048 bytes at 1000.
        dev->Write_1(1000, 27, false, 2048);
        auto log = Log();
        ASSERT_EQ(log.size(), 1u);
        Bytes expected = Cdb({0x2A, 0, 0, 0, 0x03, 0xE8, 0, 0, 0x1B, 0, 0, 0});
        expected.resize(c.cdbLength);
        EXPECT_EQ(log[0].cdb, expected);
        EXPECT_EQ(log[0].dataLength, 55296u);

        // A Mode 1 track written and read back.
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0);
        ASSERT_EQ(dev->SetConfig(config, 1), 0) << dev->GetErrorText();
        ASSERT_EQ(dev->WriteTrack(0, kTrackKindMode1, 1, 0, 0, 40, 0, true), 0) << dev->GetErrorText();
        const int32_t start = dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0);
        ASSERT_EQ(start, 0);
        for (int i = 0; i < 40; ++i)
            std::memset(dev->buffer + i * 2048, 0x40 + i, 2048);
        ASSERT_EQ(dev->Write_1(0, 40, true, 2048), 0) << dev->GetErrorText();
        ASSERT_EQ(dev->CloseTrack(1, 1, 1, 40, 0, true), 0) << dev->GetErrorText();
        ASSERT_EQ(dev->ReadSectors(0, 40, 2048), 0) << dev->GetErrorText();
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(dev->buffer[i * 2048 + 7], uint8_t(0x40 + i)) << i;

        // A request larger than the data buffer never reaches the drive.
        recorder->ClearLog();
        EXPECT_EQ(dev->Write_1(0, 200, false, 2352), -1);
        EXPECT_EQ(dev->Write_1(0, 70000, false, 1), -1);
        EXPECT_TRUE(Log().empty());
    }
}

// ---------------------------------------------------------------------------
// Registration

TEST_F(DaoFamily, DeviceManagerCreatesTheFamilyByIdentity)
{
    ScsiManager::ClearDrivers();
    RegisterAtapiDrivers();
    RegisterAtapiDaoDrivers();
    for (int16_t id : {61, 58, 56, 52, 49, 47, 46, 42, 36, 26, 27, 23, 25})
        EXPECT_TRUE(ScsiManager::HasDriver(id)) << id;

    struct Case {
        const char* vendor;
        const char* product;
        bool (*is)(ScsiDevice*);
    };
    const Case cases[] = {
        {"WAITEC", "CD-R   WT3284", [](ScsiDevice* d) { return dynamic_cast<Dev_Waitec_WT3284*>(d) != nullptr; }},
        {"YAMAHA", "CRW4416E", [](ScsiDevice* d) { return dynamic_cast<Dev_Yamaha4001*>(d) != nullptr; }},
        {"PHILIPS", "PCA460RW", [](ScsiDevice* d) { return dynamic_cast<Dev_Phi_Pca460*>(d) != nullptr; }},
        {"HP", "CD-Writer+ 7100", [](ScsiDevice* d) { return dynamic_cast<Dev_HP3100*>(d) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        Start(&Make<Dev_Delta>, DiscImage{},
              std::string("vendor=") + c.vendor + "\nproduct=" + c.product + "\n");
        const int16_t adapter = dev->GetHostAdapter();
        Stop();
        vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
        ScsiManager manager;
        ASSERT_TRUE(manager.InitAspi()) << manager.GetErrorText();
        std::unique_ptr<ScsiDevice> made(manager.CreateDevice(4, adapter, 0));
        ASSERT_NE(made, nullptr) << manager.GetErrorText();
        EXPECT_TRUE(c.is(made.get()));
        made.reset();
        vrec::test::ClearHost();
    }
    ScsiManager::ClearDrivers();
}
