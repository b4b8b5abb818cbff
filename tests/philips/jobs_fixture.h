// The driver x job table of the vendor recorder families on their emulated
// drives: track-at-once data and audio with the byte order checked, test
// write, fixation open and closed, vendor disc-at-once with the track
// positions and samples read back, and the failures a driver must not report
// as success. A family's test names its rows and runs each job as a case.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "tests/philips/philips_fixture.h"

namespace philips_test {

class DriverJobs : public PhilipsDrive, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(GetParam().make, GetParam().model)); }

    void DataAndAudioTracksThenClosedDisc()
    {
        const Bytes data = WriteTrack(kTrackKindMode1, 120, 1, 1);
        const Bytes audio = WriteTrack(kTrackKindAudio, 90, 2, 2);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();

        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Mode1);
        EXPECT_EQ(disc.tracks[1].mode, vrec::TrackMode::Audio);
        EXPECT_TRUE(Stored(disc.tracks[0], 120) == data);
        // The samples on the disc are those of the file, in the file's byte order.
        EXPECT_TRUE(Stored(disc.tracks[1], 90) == audio);

        if (GetParam().readsAudio) {
            ASSERT_EQ(dev->ReadCDDA(disc.tracks[1].start, 10), 0) << dev->GetErrorText();
            EXPECT_EQ(std::memcmp(dev->buffer, audio.data(), 10 * 2352), 0) << "audio read back in another byte order";
        }
    }
    void TestWriteLeavesTheDiscBlank()
    {
        ASSERT_NO_FATAL_FAILURE(SetTestWrite(true));
        WriteTrack(kTrackKindMode1, 60, 3, 1);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        EXPECT_TRUE(disc.tracks.empty()) << vrec::DescribeDisc(disc);
        EXPECT_EQ(disc.Status(), vrec::DiscStatus::Blank);
    }
    void OpenFixationLeavesRoomForASecondSession()
    {
        WriteTrack(kTrackKindMode1, 60, 4, 1);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0) << dev->GetErrorText();
        vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.sessions.size(), 1u);
        EXPECT_TRUE(disc.sessions[0].closed);
        EXPECT_FALSE(disc.complete);

        const Bytes second = WriteTrack(kTrackKindMode1, 60, 5, 2);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
        disc = recorder->DiscState();
        ASSERT_EQ(disc.sessions.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        EXPECT_TRUE(Stored(disc.tracks[1], 60) == second);
    }
    void FreeBlocksFollowTheDisc()
    {
        const int32_t blank = dev->GetFreeBlocks();
        EXPECT_GT(blank, 300000);
        WriteTrack(kTrackKindMode1, 120, 1, 1);
        EXPECT_LE(dev->GetFreeBlocks(), blank - 120);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
        EXPECT_EQ(dev->GetFreeBlocks(), 0) << "a closed disc takes nothing more";
    }
    void FixationThatTheDriveRefusesIsAFailure()
    {
        // Nothing was written: the drive has no session to close. The readiness
        // wait after it must not turn the refusal into success.
        EXPECT_NE(dev->Fixation(1, kTocTypeCdRom, 0, 0), 0);
        EXPECT_EQ(dev->GetStatus(), -1);
    }
    // extraIni: lines for the drive's section (its layout), restarting it.
    void DiscAtOnceAudio(const std::string& extraIni = "")
    {
        if (!extraIni.empty()) {
            ASSERT_NO_FATAL_FAILURE(Start(GetParam().make, GetParam().model, extraIni));
        }
        if (!GetParam().dao) {
            EXPECT_FALSE(dev->SupportsDAO());
            return;
        }
        ASSERT_TRUE(dev->SupportsDAO());
        TOC toc = dao_test::AudioToc({300, 450});
        const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
        ASSERT_TRUE(run.prepared) << run.error;
        ASSERT_FALSE(run.writeFailed) << run.error;
        EXPECT_TRUE(run.ended) << dev->GetErrorText();

        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        EXPECT_FALSE(disc.tracks[0].tao);
        EXPECT_EQ(disc.tracks[0].start, 0);
        EXPECT_EQ(disc.tracks[1].start, 300);
        EXPECT_EQ(disc.sessions.at(0).leadOut, 750);
        int differing = 0;
        for (int32_t lba = 0; lba < 750; ++lba) {
            Bytes raw;
            ASSERT_TRUE(recorder->ReadRaw(lba, raw));
            differing += dao_test::IsAudioOf(raw, lba) ? 0 : 1;
        }
        EXPECT_EQ(differing, 0) << "blocks whose samples differ from those sent";
        if (GetParam().readsAudio) {
            ASSERT_EQ(dev->ReadCDDA(300, 2), 0) << dev->GetErrorText();
            EXPECT_TRUE(dao_test::IsAudioOf(Bytes(dev->buffer, dev->buffer + 2352), 300)) << "audio read back";
        }
    }
    void DiscAtOnceTestWriteRecordsNothing()
    {
        if (!GetParam().dao)
            return;
        TOC toc = dao_test::AudioToc({200});
        const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc, true);
        ASSERT_TRUE(run.prepared) << run.error;
        EXPECT_TRUE(run.ended) << dev->GetErrorText();
        EXPECT_EQ(recorder->DiscState().Status(), vrec::DiscStatus::Blank);
    }
    void DiscAtOnceWriteErrorIsAFailure()
    {
        if (!GetParam().dao)
            return;
        recorder->InjectWriteError(100);
        TOC toc = dao_test::AudioToc({300});
        const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
        ASSERT_TRUE(run.prepared) << run.error;
        EXPECT_TRUE(run.writeFailed);
        EXPECT_TRUE(run.endCalled);
        EXPECT_FALSE(run.ended) << "the end's flush of an unfinished disc must fail";
        EXPECT_TRUE(recorder->DiscState().tracks.empty());
    }
};

} // namespace philips_test
