// Every class of the raw disc-at-once family writes its discs on a recorder
// that takes raw blocks: an audio disc, a data and audio disc, and a pass
// cancelled half-way. Each finished disc is exported and read by cd-info,
// whose track list must be the table's layout, and every block of the image
// must hold what was sent; the drive's check of the Q channel finds nothing.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <cstdio>
#include <string>

#include "rawdao_fixture.h"
#include "tests/lib/lib_test_util.h"

using namespace rawdao_test;

namespace {

class RawDaoTools : public DaoDrive {
protected:
    // cd-info's row of a track: number, disc time, address, kind.
    static std::string TrackRow(int number, int32_t lba, bool data)
    {
        const MSF t = MsfFromLba(lba);
        char row[64];
        std::snprintf(row, sizeof row, "%3d: %02d:%02d:%02d  %06d %s", number, t.minute, t.second, t.frame, int(lba),
                      data ? "data" : "audio");
        return row;
    }

    // Exports the disc and checks it against the table and the blocks sent.
    void ReadBack(TOC& toc)
    {
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(int(disc.tracks.size()), toc.TrackCount()) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        const std::string folder = recorder->DiscFolder();
        Stop();
        vrec::ExportResult exported;
        std::string error;
        const std::string out = dir.Path() + "/export" + std::to_string(++exports_);
        ASSERT_TRUE(vrec::ExportDisc(folder, out, "raw", exported, error)) << error;
        const kt_test::ToolResult info =
            kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
        ASSERT_EQ(info.exitCode, 0) << info.out;
        EXPECT_NE(info.out.find("Track List (1 - " + std::to_string(toc.TrackCount()) + ")"), std::string::npos)
            << info.out;
        for (int i = 0; i < toc.TrackCount(); ++i) {
            const TRACK& t = toc.GetTrack(i);
            EXPECT_NE(info.out.find(TrackRow(i + 1, MsfToFrames(&t.start), t.mode != kTrackModeAudio)),
                      std::string::npos)
                << TrackRow(i + 1, MsfToFrames(&t.start), t.mode != kTrackModeAudio) << "\n" << info.out;
        }
        const TRACK& last = toc.GetTrack(toc.TrackCount() - 1);
        const int32_t end = MsfToFrames(&last.start) + MsfToFrames(&last.len1);
        EXPECT_NE(info.out.find(std::to_string(end) + " leadout"), std::string::npos) << info.out;

        // The image from block 0: the audio sent, and the user data of the
        // data blocks.
        const std::string bin = kt_test::ReadFileBytes(exported.binPath);
        ASSERT_EQ(bin.size(), size_t(end) * 2352);
        int32_t differing = 0;
        for (int32_t lba = 0; lba < end; ++lba) {
            const uint8_t* block = reinterpret_cast<const uint8_t*>(bin.data()) + size_t(lba) * 2352;
            const bool same = IsDataBlock(toc, lba) ? IsDataOf(block + 16, lba)
                                   : IsAudioOf(Bytes(block, block + 2352), lba);
            differing += same ? 0 : 1;
        }
        EXPECT_EQ(differing, 0) << "blocks that differ from those sent";
    }

private:
    int exports_ = 0;
};

} // namespace

TEST_F(RawDaoTools, EveryClassWritesDiscsThatReadBack)
{
    if (!kt_test::HaveTool("cd-info"))
        QUILLORY_CANNOT_RUN() << "cd-info missing";
    struct Job {
        const char* name;
        std::vector<Layout> layout;
        int32_t cancelAt;   // -1: the whole disc
    };
    const Job jobs[] = {
        // Lengths that do not end on a write of ten blocks; a pause before track 3.
        {"audio", {{kTrackModeAudio, 0, 1003, 0}, {kTrackModeAudio, 1003, 457, 0}, {kTrackModeAudio, 1610, 1240, 150}}, -1},
        {"data and audio", {{kTrackModeMode1, 0, 300, 0}, {kTrackModeAudio, 450, 450, 150}}, -1},
        {"cancelled", {{kTrackModeAudio, 0, 1000, 0}}, 500},
    };
    for (const RawClass& c : kRawClasses) {
        for (const Job& job : jobs) {
            SCOPED_TRACE(std::string(c.name) + ", " + job.name);
            Start(c.make, DiscImage{}, ModelIni(c));
            TOC toc = MakeToc(job.layout);
            const DaoRun run = RunRawPass(*dev, toc, job.cancelAt);
            ASSERT_TRUE(run.prepared) << run.error;
            EXPECT_FALSE(run.writeFailed) << run.error;
            auto* raw = dynamic_cast<AtapiRawDao<Dev_ATAPIRecorder>*>(dev.get());
            auto* hp = dynamic_cast<AtapiRawDao<Dev_Delta>*>(dev.get());
            ASSERT_TRUE(raw || hp);
            EXPECT_FALSE(raw ? raw->InDiscAtOnce() : hp->InDiscAtOnce());
            if (job.cancelAt >= 0) {
                // The lead-out cannot follow a disc whose blocks are missing:
                // the pass ends unfinished and the driver writes plain
                // blocks again, so a track-at-once track follows.
                EXPECT_FALSE(run.ended);
                EXPECT_TRUE(recorder->DiscState().sessions.empty());
                WriteConfig config;
                ASSERT_EQ(dev->GetConfig(0, config), 0);
                ASSERT_EQ(dev->SetConfig(config, 1), 0) << dev->GetErrorText();
                recorder->ClearLog();
                ASSERT_NO_FATAL_FAILURE(WriteTaoAudioTrack(*dev, 30));
                EXPECT_EQ(Commands(kOpWrite10).at(0).dataLength, 20u * 2352);
                const vrec::Disc disc = recorder->DiscState();
                ASSERT_EQ(disc.tracks.size(), 1u);
                EXPECT_TRUE(disc.tracks[0].tao);
                Bytes block;
                ASSERT_TRUE(recorder->ReadRaw(29, block));
                EXPECT_TRUE(IsAudioOf(block, 29));
                continue;
            }
            EXPECT_TRUE(run.ended) << dev->GetErrorText();
            const std::string report = QReport(*recorder);
            EXPECT_EQ(ReportValue(report, "errors"), 0) << report;
            EXPECT_EQ(ReportValue(report, "lead-out"), 6900) << report;
            ASSERT_NO_FATAL_FAILURE(ReadBack(toc));
        }
    }
}
