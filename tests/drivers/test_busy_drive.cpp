// A drive whose buffer is full answers "long write in progress" (02/04/08)
// until it has written some of it out (every model here set to answer so;
// the models of drivers that make one attempt hold the write by themselves).
// The families that send such a write again wait for the drive on the track
// writer's asynchronous road as on the synchronous one; their members that
// make one attempt give up.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device/drivers/atapi_dao.h"
#include "device/drivers/ricoh.h"
#include "device/drivers/scsi_mmc.h"
#include "lib/kt_global.h"
#include "tests/philips/philips_fixture.h"

using namespace philips_test;

namespace {

// A program clock that moves a second every time it is read.
class FastClock : public KT_ManualClock {
public:
    int64_t NowMs() override
    {
        Advance(1000);
        return KT_ManualClock::NowMs();
    }
};

// A program clock that moves a millisecond every time it is read, so that
// time passes however the program waits.
class TickingClock : public KT_ManualClock {
public:
    int64_t NowMs() override
    {
        Advance(1);
        return KT_ManualClock::NowMs();
    }
};

// Simulated single speed; a write the full buffer cannot take is answered
// "long write in progress".
const char* const kAnswersLongWrite = "simulate_speed=1\nwrite_speed=1\nfull_buffer=long_write\n";

struct BusyRow {
    const char* name;
    Creator make;
    const char* model;
    bool waits;   // sends the write again while the drive is busy
    uint8_t write; // its write command
};

const BusyRow kBusyRows[] = {
    {"WT3284", &Make<Dev_Waitec_WT3284>, "wt3284", true, 0xAA},
    {"Teac_CD_512EB", &Make<Dev_Teac_CD_512EB>, "cd-w512sb", false, 0xAA},
    {"Toshiba_SDR1002", &Make<Dev_Toshiba_SDR1002>, "sd-r1002", true, 0x2A},
    {"HP9200", &Make<Dev_HP9200>, "cd-writer+9200", true, 0x2A},
    {"Panasonic7582", &Make<Dev_Panasonic7582>, "cw-7582", false, 0x2A},
    {"MP6200A", &Make<Dev_MP6200A>, "mp6200a", true, 0x2A},
};

void PrintTo(const BusyRow& row, std::ostream* os) { *os << row.name; }

class BusyDrive : public PhilipsDrive, public ::testing::WithParamInterface<BusyRow> {
protected:
    // Single speed, as the write dialog sets it.
    void SingleSpeed()
    {
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.speed = kSpeedCode1x;
        config.testWrite = 0;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    }
    // Writes the drive refused as busy.
    size_t BusyAnswers(uint8_t op)
    {
        size_t n = 0;
        for (const auto& w : Commands(op))
            n += w.asc == 0x04 && w.ascq == 0x08 ? 1 : 0;
        return n;
    }
};

TEST_P(BusyDrive, TrackAtOnceDataWriteWaitsForTheDriveOrGivesUp)
{
    // 2000 blocks at single speed do not fit the drive's buffer (4 MB at
    // most among these models): the drive has to write some out before it
    // takes the rest.
    const BusyRow& row = GetParam();
    Start(row.make, row.model, kAnswersLongWrite);
    SingleSpeed();
    constexpr int32_t kBlocks = 2000;
    int16_t result = 0;
    const Bytes data = WriteTrack(kTrackKindMode1, kBlocks, 3, 1, &result);
    const uint8_t write = row.write;
    EXPECT_GT(BusyAnswers(write), 0u) << "the drive was never busy";
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    const vrec::Track& track = disc.tracks[0];
    if (row.waits) {
        EXPECT_EQ(result, 0) << dev->GetErrorText();
        EXPECT_EQ(track.dataEnd - track.start, kBlocks);
        EXPECT_EQ(Stored(track, kBlocks), data);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(BusyAnswers(write), 1u) << "one attempt";
        EXPECT_NE(std::string(dev->GetErrorText()).find("Not Ready"), std::string::npos) << dev->GetErrorText();
        EXPECT_LT(track.dataEnd - track.start, kBlocks);
    }
}

using WaitingDrive = BusyDrive;

TEST_P(WaitingDrive, AsynchronousWriteToADriveThatStaysBusyEndsInTime)
{
    // The recorder's clock stands still while the program's runs: the
    // buffer never drains.
    const BusyRow& row = GetParam();
    driveClock = &recorderClock;
    Start(row.make, row.model, kAnswersLongWrite);
    SingleSpeed();
    FastClock fast;
    KT_ClockScope scope(&fast);
    int16_t result = 0;
    WriteTrack(kTrackKindMode1, 2000, 4, 1, &result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(std::string(dev->GetErrorText()).find("long write in progress"), std::string::npos)
        << dev->GetErrorText();
    EXPECT_GE(fast.NowMs(), ScsiDevice::kWriteWaitMs);
    EXPECT_LT(BusyAnswers(row.write), 2000u) << "each busy answer costs time";
}

// Written synchronously (a parallel-port adapter's road), a write that finds
// the drive busy is sent again only after a pause of the program's clock,
// in which the window is served, never at once over and over.
TEST_P(WaitingDrive, SynchronousWriteWaitsBetweenBusyAnswers)
{
    const BusyRow& row = GetParam();
    Start(row.make, row.model, kAnswersLongWrite);
    SingleSpeed();
    TickingClock ticking;
    KT_ClockScope scope(&ticking);
    KT_Global::SetParallelPortAdapter(true);
    const int64_t start = KT_Clock::Get().NowMs();
    int16_t result = 0;
    const Bytes data = WriteTrack(kTrackKindMode1, 2000, 5, 1, &result);
    KT_Global::SetParallelPortAdapter(false);
    EXPECT_EQ(result, 0) << dev->GetErrorText();
    const size_t busy = BusyAnswers(row.write);
    EXPECT_GT(busy, 0u) << "the drive was never busy";
    const int64_t waited = KT_Clock::Get().NowMs() - start;
    EXPECT_LE(int64_t(busy) * ScsiDevice::kLongWriteResendMs, waited) << busy << " busy answers in " << waited << " ms";
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(Stored(disc.tracks[0], 2000), data);
}

std::string RowName(const ::testing::TestParamInfo<BusyRow>& info) { return info.param.name; }

std::vector<BusyRow> WaitingRows()
{
    std::vector<BusyRow> rows;
    for (const BusyRow& row : kBusyRows)
        if (row.waits)
            rows.push_back(row);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Families, BusyDrive, ::testing::ValuesIn(kBusyRows), RowName);
INSTANTIATE_TEST_SUITE_P(Families, WaitingDrive, ::testing::ValuesIn(WaitingRows()), RowName);

} // namespace
