// The program's jobs for every SCSI MMC driver class on its emulated drive:
// track-at-once data (a session left open, then a second one closed),
// track-at-once audio, disc-at-once audio, a test write and erasing. Each
// disc is read back by outside tools: cd-info lists it, xorriso and isoinfo
// extract the files, the audio equals the samples sent.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include "scsimmc_fixture.h"

using namespace scsimmc_test;

namespace {

using ScsiMmcJobs = ScsiMmcDrive;

// Fixture for the tests that hand a finished disc to outside programs. SetUp stops at the first
// tool it cannot find, so such a test ends before it writes a disc it could not read back. The
// jobs that look only at the drive's own state use the plain fixture.
class ToolsPresent : public ScsiMmcDrive {
protected:
    void SetUp() override
    {
        for (const char* tool : {"cd-info", "genisoimage", "xorriso", "isoinfo"})
            if (!kt_test::HaveTool(tool))
                QUILLORY_CANNOT_RUN() << tool << " missing";
    }
};
using ScsiMmcReadBack = ToolsPresent;

} // namespace

TEST_F(ScsiMmcReadBack, DataTrackInAnOpenSessionThenASecondClosedSession)
{
    for (const ClassRow& row : Classes()) {
        SCOPED_TRACE(row.name);
        Start(row);
        // False asks for a real write; the test-write job further down passes true.
        Configure(false);
        // 300000 bytes take 147 blocks of 2048, the last one partly filled, so the comparison
        // covers many blocks and an uneven end.
        const std::string first(300000, 'q');
        ASSERT_EQ(WriteImage(MakeIso(std::string(row.name) + "-1", "first.txt", first), 1), 0) << dev->GetErrorText();
        // True leaves the session open for more, hence Appendable; the closing call with false
        // makes the disc Complete.
        ASSERT_EQ(Fixate(true, 1), 0) << dev->GetErrorText();
        vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.Status(), vrec::DiscStatus::Appendable) << vrec::DescribeDisc(disc);

        // The second session starts where the drive says.
        const int32_t next = dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0);
        // The gap between two sessions is 6750 blocks of lead-out, 4500 of lead-in and 150 of
        // pregap, 11400 in all. A first lead-out at 400 puts the next session at 11800.
        EXPECT_EQ(next, disc.sessions.at(0).leadOut + 11400);
        // This image can be built only now: the addresses inside it count from the start of the
        // disc, so it has to know the block it will be written at.
        ASSERT_EQ(WriteImage(MakeIso(std::string(row.name) + "-2", "second.txt", "second\n", next), 2), 0)
            << dev->GetErrorText();
        ASSERT_EQ(Fixate(false, 2), 0) << dev->GetErrorText();
        disc = recorder->DiscState();
        EXPECT_EQ(disc.Status(), vrec::DiscStatus::Complete);
        ASSERT_EQ(disc.sessions.size(), 2u);

        const vrec::ExportResult exported = Export();
        const std::string info = CdInfo(exported);
        EXPECT_TRUE(Contains(info, "CD-ROM Track List (1 - 2)")) << info;
        EXPECT_TRUE(Contains(info, "session #2 starts at track  2, LSN: " + std::to_string(next))) << info;
        // Fatal, because both entries are indexed below.
        ASSERT_EQ(exported.isoPaths.size(), 2u);
        EXPECT_TRUE(Extract(exported.isoPaths[0], "/first.txt") == first);
        // The exported file begins at its own block 0 while its directory holds disc addresses; -T
        // tells isoinfo the difference. The name is the plain ISO 9660 form, upper case with a
        // version number.
        const kt_test::ToolResult second = kt_test::RunTool(
            {"isoinfo", "-i", exported.isoPaths[1], "-T", std::to_string(next), "-x", "/SECOND.TXT;1"});
        EXPECT_EQ(second.out, "second\n");
    }
}

TEST_F(ScsiMmcReadBack, AudioTracksTrackAtOnceKeepTheirSamples)
{
    for (const ClassRow& row : Classes()) {
        SCOPED_TRACE(row.name);
        Start(row);
        Configure(false, 2352);
        // At 75 blocks a second the tracks last 4 and 5 seconds. Different seeds give different
        // samples, so swapped tracks would show.
        const Bytes one = MakeWav("one.wav", 300, 1);
        const Bytes two = MakeWav("two.wav", 375, 2);
        ASSERT_EQ(WriteWav("one.wav", 1), 0) << dev->GetErrorText();
        ASSERT_EQ(WriteWav("two.wav", 2), 0) << dev->GetErrorText();
        ASSERT_EQ(Fixate(false, 2), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u);
        EXPECT_EQ(disc.Status(), vrec::DiscStatus::Complete);
        // Taken from the disc and not computed as 300, since track-at-once writing leaves a gap
        // between the tracks.
        const int32_t second = disc.tracks[1].start;
        // The driver reads the audio back as it went out.
        ASSERT_EQ(dev->ReadCDDA(second, 10), 0) << dev->GetErrorText();
        EXPECT_TRUE(Bytes(dev->buffer, dev->buffer + 10 * 2352) == Bytes(two.begin(), two.begin() + 10 * 2352));

        const vrec::ExportResult exported = Export();
        const std::string info = CdInfo(exported);
        EXPECT_TRUE(Contains(info, "CD-ROM Track List (1 - 2)")) << info;
        // Minute addresses run 150 blocks ahead of block numbers, so block 0 is listed as
        // 00:02:00.
        EXPECT_TRUE(Contains(info, "  1: 00:02:00  000000 audio")) << info;
        EXPECT_TRUE(TrackAudio(exported, 0, one.size()) == one);
        EXPECT_TRUE(TrackAudio(exported, second, two.size()) == two);
    }
}

TEST_F(ScsiMmcReadBack, AudioDiscAtOnceHoldsExactlyTheAudio)
{
    for (const ClassRow& row : Classes()) {
        SCOPED_TRACE(row.name);
        Start(row);
        Configure(false, 2352);
        // Track lengths in blocks; the second track therefore starts at block 1200.
        TOC toc = dao_test::AudioToc({1200, 1875});
        const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
        ASSERT_TRUE(run.prepared) << run.error;
        ASSERT_FALSE(run.writeFailed) << run.error;
        EXPECT_TRUE(run.ended);
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_EQ(disc.Status(), vrec::DiscStatus::Complete);

        const vrec::ExportResult exported = Export();
        const std::string info = CdInfo(exported);
        EXPECT_TRUE(Contains(info, "  1: 00:02:00  000000 audio")) << info;
        // Block 1200 plus 150 is 1350, and 1350 / 75 gives 18 seconds.
        EXPECT_TRUE(Contains(info, "  2: 00:18:00  001200 audio")) << info;
        std::ifstream in(exported.binPath, std::ios::binary);
        Bytes bin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 1200 + 1875 = 3075 blocks: nothing is added between the tracks. The check is fatal
        // because the loop below cuts blocks out of bin by this size.
        ASSERT_EQ(bin.size(), size_t(3075) * 2352);
        int32_t differing = 0;
        // Each block is checked against the audio expected at its own address, so a shifted block
        // counts as wrong too. Counting gives one failure with a number instead of up to 3075
        // messages.
        for (int32_t lba = 0; lba < 3075; ++lba)
            if (!dao_test::IsAudioOf(Bytes(bin.begin() + lba * 2352, bin.begin() + (lba + 1) * 2352), lba))
                ++differing;
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(ScsiMmcJobs, TestWriteLeavesTheDiscBlank)
{
    for (const ClassRow& row : Classes()) {
        SCOPED_TRACE(row.name);
        Start(row);
        Configure(true);
        const std::string image = dir.Path() + "/test.img";
        WriteBytes(image, Bytes(200 * 2048, 0x5A));
        ASSERT_EQ(WriteImage(image, 1), 0) << dev->GetErrorText();
        ASSERT_EQ(Fixate(false, 1), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        EXPECT_EQ(disc.Status(), vrec::DiscStatus::Blank) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.tracks.empty());
        // Every write went to the drive as a simulation.
        EXPECT_FALSE(Commands(0x2A).empty());
    }
}

TEST_F(ScsiMmcJobs, ErasingWhereTheClassCan)
{
    for (const ClassRow& row : Classes()) {
        SCOPED_TRACE(row.name);
        // A CD-RW where the drive writes them; a drive for CD-R only is
        // asked to erase its CD-R.
        Start(row, vrec::FindProfile(row.model)->caps.writesCdRw ? "cdrw80" : "cdr80");
        Configure(false);
        const std::string image = dir.Path() + "/erase.img";
        WriteBytes(image, Bytes(100 * 2048, 0x33));
        ASSERT_EQ(WriteImage(image, 1), 0) << dev->GetErrorText();
        ASSERT_EQ(Fixate(false, 1), 0) << dev->GetErrorText();
        // Proves there is something to erase, so the Blank status after it means something.
        ASSERT_EQ(recorder->DiscState().tracks.size(), 1u);
        EXPECT_EQ(dev->CanBlank(), row.erases);
        EXPECT_FALSE(dev->CanBlankSession());
        // The clock's total runs on from the earlier writing; only the difference belongs to the
        // erase.
        const int64_t before = clock.TotalSleptMs();
        const int16_t result = dev->BlankDisc();
        // A class that cannot erase has to refuse by itself: -1, no BLANK command (0xA1) sent, and
        // the track still on the disc.
        if (!row.erases) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(Commands(0xA1).empty());
            EXPECT_EQ(recorder->DiscState().tracks.size(), 1u);
            continue;
        }
        EXPECT_EQ(result, 0) << dev->GetErrorText();
        EXPECT_EQ(recorder->DiscState().Status(), vrec::DiscStatus::Blank);
        const int64_t waited = clock.TotalSleptMs() - before;
        // 30000 ms passes; 0 (no wait at all) and 25000 (another interval) do not.
        EXPECT_TRUE(waited > 0 && waited % 10000 == 0) << waited << " ms: polls every ten seconds";
        ASSERT_EQ(Commands(0xA1).size(), 1u);
        // The zero in byte 1 selects blanking of the whole disc, not the quick form that clears
        // only the start.
        EXPECT_EQ(Commands(0xA1)[0].cdb, dao_test::Cdb({0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
}
