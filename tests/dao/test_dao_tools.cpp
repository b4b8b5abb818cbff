// A two-track audio disc written disc-at-once by the cue-sheet family's
// pattern driver, read back by outside tools: the exported BIN/CUE as cd-info
// lists it, and every sample of the image against what was sent.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <cstdio>
#include <string>

#include "dao_fixture.h"
#include "lib/kt_file.h"
#include "platform/vrec/vrec_disc.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"

using namespace dao_test;

namespace {

using DaoTools = DaoDrive;

} // namespace

TEST_F(DaoTools, TwoTrackAudioDiscHoldsExactlyTheAudio)
{
    if (!kt_test::HaveTool("cd-info"))
        QUILLORY_CANNOT_RUN() << "cd-info missing";
    const std::vector<int32_t> lengths = {1200, 1875};   // 16 s and 25 s
    const int32_t total = 1200 + 1875;

    Start(&Make<Dev_Waitec_WT3284>);
    TOC toc = AudioToc(lengths);
    const DaoRun run = RunDiscAtOnce(*dev, toc);
    ASSERT_TRUE(run.prepared) << run.error;
    ASSERT_FALSE(run.writeFailed) << run.error;
    EXPECT_EQ(run.written, total);
    EXPECT_TRUE(run.ended);

    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_TRUE(disc.complete);

    // Export the disc and let cd-info read it.
    const std::string folder = recorder->DiscFolder();
    Stop();
    vrec::ExportResult exported;
    std::string error;
    ASSERT_TRUE(vrec::ExportDisc(folder, dir.Path() + "/export", "dao", exported, error)) << error;

    const kt_test::ToolResult info =
        kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("Track List (1 - 2)"), std::string::npos) << info.out;
    // Track rows: number, start as MSF and LBA, format.
    EXPECT_NE(info.out.find("  1: 00:02:00  000000 audio"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  2: 00:18:00  001200 audio"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("leadout"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("001200"), std::string::npos);

    // The image from block 0: exactly the audio, block for block.
    const std::string bin = kt_test::ReadFileBytes(exported.binPath);
    ASSERT_EQ(bin.size(), size_t(total) * 2352);
    int32_t differing = 0;
    for (int32_t lba = 0; lba < total; ++lba) {
        for (int i = 0; i < 2352; ++i) {
            if (uint8_t(bin[size_t(lba) * 2352 + i]) != AudioByte(lba, i)) {
                ++differing;
                break;
            }
        }
    }
    EXPECT_EQ(differing, 0) << "blocks whose samples differ from those sent";
}

// wodim's MMC driver killed after its data began on the default recorder:
// the program writes an audio track behind what it left (track-at-once, as
// the write dialog does) and fixates; readom reads the killed track back as
// wodim sent it.
TEST_F(DaoTools, ProgramWritesBehindAKilledPeer)
{
    QUILLORY_NEEDS_PEERS("wodim", "readom");
    Start(&Make<Dev_Waitec_WT3284>, DiscImage{}, "model=cr-2801te\n");
    const std::string folder = recorder->DiscFolder();
    Stop();
    kt_test::KilledPeer peer = kt_test::KillPeerAfterItsData(dir.Path(), folder, "cr-2801te", "mmc_cdr");
    ASSERT_TRUE(peer.killed) << peer.log;

    Start(&Make<Dev_Waitec_WT3284>, DiscImage{}, "model=cr-2801te\n", true);
    const vrec::Disc killed = recorder->DiscState();
    ASSERT_EQ(killed.tracks.size(), 1u) << vrec::DescribeDisc(killed);
    Bytes audio(300 * 2352);
    FillAudio(audio.data(), 0, 300);
    const std::string wav = dir.Path() + "/behind.raw";
    kt_test::WriteFileBytes(wav, std::string(audio.begin(), audio.end()));
    KT_File source(wav, true);
    ASSERT_EQ(dev->WriteTrackFromFile(&source, 2, 2352, kTrackKindAudio, 0, 0, kWriterFirstTrack | kWriterLastTrack,
                                      nullptr),
              0)
        << dev->GetErrorText();
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
    const vrec::Disc disc = recorder->DiscState();
    Stop();
    ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks[0].dataEnd, killed.tracks[0].dataEnd);
    EXPECT_TRUE(disc.sessions.back().closed) << vrec::DescribeDisc(disc);
    EXPECT_TRUE(peer.ReadBack(dir.Path() + "/killed.bin") == peer.head) << "readom's blocks differ\n" << peer.log;
    vrec::ExportResult exported;
    std::string error;
    ASSERT_TRUE(vrec::ExportDisc(folder, dir.Path() + "/export", "behind", exported, error)) << error;
    const std::string bin = kt_test::ReadFileBytes(exported.binPath);
    ASSERT_GE(bin.size(), size_t(disc.tracks[1].start + 300) * 2352);
    EXPECT_TRUE(Bytes(bin.begin() + std::ptrdiff_t(disc.tracks[1].start) * 2352,
                      bin.begin() + std::ptrdiff_t(disc.tracks[1].start + 300) * 2352) == audio)
        << "the program's track differs";
}
