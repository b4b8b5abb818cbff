// The track writer against the virtual recorder: a whole track from an image
// or a WAV file through the ring, the parallel-port road, failures that
// still close the track, the order of the drive steps, and streamed tracks.
#include <gtest/gtest.h>

#include "lib/kt_global.h"
#include "recorder_fixture.h"

namespace {

using rectest::Content;
using rectest::TaoDriver;

// Runs the device against the virtual recorder and checks three traces: the command log read
// through Cdbs(), the step names and per-write flags the device collects, and the disc contents
// read back block by block. Start() comes first in each test. Tests that loop over cases pair
// their own Start() with a TearDown() per pass, so each pass has a fresh disc.
class TrackWriter : public rectest::RecorderFixture<TaoDriver> {
protected:
    // (address, block count) of every WRITE(10) sent.
    std::vector<std::pair<int32_t, int32_t>> Writes()
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        // In a WRITE(10) command the block address is the big-endian 32-bit value at byte 2 and
        // the block count the 16-bit value at byte 7.
        for (const auto& cdb : Cdbs(0x2A))
            out.emplace_back(int32_t(GetBE32(cdb.data() + 2)), int32_t(GetBE16(cdb.data() + 7)));
        return out;
    }

    void ExpectOnDisc(const std::vector<uint8_t>& data, int32_t start, int32_t blockLength, bool audio)
    {
        // The division drops a trailing partial block, so only whole blocks are compared. The size
        // check in the loop comes before memcmp, which would otherwise read past a short or
        // missing sector. A failed ASSERT leaves only this helper; the calling test goes on.
        const int32_t blocks = int32_t(data.size() / size_t(blockLength));
        for (int32_t i = 0; i < blocks; ++i) {
            const std::vector<uint8_t> stored = Stored(start + i, audio);
            ASSERT_EQ(stored.size(), size_t(blockLength)) << "block " << i;
            ASSERT_EQ(0, std::memcmp(stored.data(), data.data() + size_t(i) * blockLength, size_t(blockLength)))
                << "block " << i;
        }
    }
};

TEST_F(TrackWriter, ImageFileGoesOnDiscIn27BlockWritesAndLosesItsPartialBlock)
{
    Start();
    const std::vector<uint8_t> image = WriteImageTrack(1000, 1, 1, 1000);
    EXPECT_STREQ(device.GetErrorText(), "1000 Blocks geschrieben");

    const auto writes = Writes();
    // 1000 blocks make 37 writes of 27, which is 999 blocks, and a 38th write of the single block
    // 999.
    ASSERT_EQ(writes.size(), 38u);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].first, int32_t(i * 27)) << i;
        EXPECT_EQ(writes[i].second, i < 37 ? 27 : 1) << i;
    }
    // One flag is recorded per write, and only the final write, index 37, may carry it.
    ASSERT_EQ(device.lastFlags.size(), 38u);
    for (size_t i = 0; i < 38; ++i)
        EXPECT_EQ(device.lastFlags[i], i == 37) << i;
    EXPECT_EQ(device.steps, (std::vector<std::string>{"track", "address", "close"}));
    // 0x35 is SYNCHRONIZE CACHE(10), so nothing may be sent after the flush that closes the track.
    EXPECT_EQ(Cdbs().back()[0], 0x35) << "the track is closed last";

    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Mode1);
    EXPECT_EQ(disc.tracks[0].dataEnd, 1000);
    EXPECT_FALSE(disc.tracks[0].open);
    ExpectOnDisc(std::vector<uint8_t>(image.begin(), image.begin() + 1000 * 2048), 0, 2048, false);
}

TEST_F(TrackWriter, WavFileIsWritten23BlocksAtATimeFromItsFirstSample)
{
    Start();
    const std::vector<uint8_t> audio = WriteWavTrack(100, 2);
    const auto writes = Writes();
    // 100 blocks are four writes of 23, reaching block 92, and a fifth of the remaining 8. At 2352
    // bytes a block, 23 blocks are 54096 bytes, just under the 55296 of a 27-block image write.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], std::make_pair(0, 23));
    EXPECT_EQ(writes[4], std::make_pair(92, 8));
    // The drive was set to 2352-byte blocks before the track.
    const auto selects = Cdbs(0x15);
    ASSERT_FALSE(selects.empty());
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Audio);
    EXPECT_EQ(disc.tracks[0].dataEnd, 100);
    // Not rewound: the header is not on the disc.
    ExpectOnDisc(audio, 0, 2352, true);
}

// On a parallel-port adapter every write is synchronous, and the address
// moves on once per write: a second advance would write past the track's
// end, which the drive refuses.
TEST_F(TrackWriter, ParallelPortWritesSynchronouslyAtConsecutiveAddresses)
{
    Start();
    KT_Global::SetParallelPortAdapter(true);
    const std::vector<uint8_t> image = WriteImageTrack(100, 3);
    const auto writes = Writes();
    // 100 blocks are three writes of 27 and one of 19, at 0, 27, 54 and 81. Advancing twice per
    // write would put the second one at 54.
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(writes[i].first, int32_t(i * 27));
    // The address moves by the blocks really sent: the short last write takes it from 81 to 100,
    // not to 108.
    EXPECT_EQ(device.GetNextAddress(), 100);
    EXPECT_EQ(device.GetBlocksWritten(), 100);
    ExpectOnDisc(image, 0, 2048, false);
}

// A write that fails, in the middle or with the very last write, ends the
// track all the same, and the write's failure is what is reported.
TEST_F(TrackWriter, FailedWriteStillClosesTheTrack)
{
    // Block 500 lies inside the write that covers 486 to 512; block 999 is the only block of the
    // last write, after which no further write could bring the error to light.
    for (int32_t bad : {500, 999}) {
        SCOPED_TRACE(bad);
        Start();
        recorder->InjectWriteError(bad);
        int16_t result = 0;
        WriteImageTrack(1000, 4, 1, 0, &result);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(device.GetStatus(), -1);
        // The close is sent after the failed write, so its own outcome must not replace the
        // write's status and error text.
        EXPECT_NE(std::string(device.GetErrorText()).find("Medium Error"), std::string::npos)
            << device.GetErrorText();
        ASSERT_FALSE(device.steps.empty());
        EXPECT_EQ(device.steps.back(), "close");
        EXPECT_EQ(Cdbs().back()[0], 0x35);
        EXPECT_FALSE(recorder->DiscState().tracks.at(0).open);
        // The next pass needs a new recorder without the injected error. The framework calls
        // TearDown() again after the test body, so it has to bear a second call with no Start()
        // between.
        TearDown();
    }
}

TEST_F(TrackWriter, AbortWhileWritingStillClosesTheTrack)
{
    Start();
    device.afterWrite = [&](int32_t lba, int32_t) {
        // 270 is the address of the eleventh write, so the abort arrives with ten writes done and
        // most of the image still to come.
        if (lba >= 270)
            device.Abort();
    };
    int16_t result = 0;
    WriteImageTrack(1000, 5, 1, 0, &result);
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(device.GetErrorText(), "Abbruch durch den Benutzer");
    EXPECT_EQ(device.steps.back(), "close");
    // Only an upper bound is checked: the abort must cut the 38 writes short, but the exact number
    // sent is left open.
    EXPECT_LT(Writes().size(), 38u);
    EXPECT_FALSE(recorder->DiscState().tracks.at(0).open);
}

TEST_F(TrackWriter, EmptySourceIsRefusedBeforeAnyCommand)
{
    Start();
    rectest::WriteFile(dir / "empty.img", {});
    KT_File source(dir / "empty.img", true);
    EXPECT_EQ(device.WriteTrackFromFile(&source, 1, 2048, kTrackKindMode1, 0, 0, 0, nullptr), -1);
    EXPECT_STREQ(device.GetErrorText(), "Datei Positionierungsfehler");
    // This also relies on Start() leaving the command log empty.
    EXPECT_TRUE(Cdbs().empty());
}

// The ring's fill level goes to the callback, and 0 at the end.
TEST_F(TrackWriter, CallbackSeesTheRingFillLevel)
{
    Start();
    // Static storage lets the callback use the vector without a capture, so the lambda can still
    // convert to a plain function pointer. It outlives the test, hence the clear() before use.
    static std::vector<int> levels;
    levels.clear();
    rectest::WriteFile(dir / "fill.img", Content(300 * 2048, 6));
    KT_File source(dir / "fill.img", true);
    ASSERT_EQ(device.WriteTrackFromFile(&source, 1, 2048, kTrackKindMode1, 0, 0, 0,
                                        [](int level) { levels.push_back(level); }),
              0);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), 0);
    for (int level : levels) {
        EXPECT_GE(level, 0);
        EXPECT_LE(level, 29);
    }
}

// ---------------------------------------------------------------------------
// Order of the drive steps by family

class StartAddressOrder : public rectest::RecorderFixture<TaoDriver>,
                          public ::testing::WithParamInterface<int> {};

TEST_P(StartAddressOrder, AskedBeforeOrAfterTheTrackIsPrepared)
{
    const int id = GetParam();
    const bool first = id == 11 || id == 12 || id == 17 || id == 30 || id == 34;
    device.idToUse = int16_t(id);
    Start();
    rectest::WriteFile(dir / "o.img", Content(10 * 2048, 7));
    {
        KT_File source(dir / "o.img", true);
        // The result is not looked at here; only the order of the first two steps matters.
        device.WriteTrackFromFile(&source, 1, 2048, kTrackKindMode1, 0, 0, 0, nullptr);
        ASSERT_GE(device.steps.size(), 2u);
        EXPECT_EQ(device.steps[0], first ? "address" : "track");
        EXPECT_EQ(device.steps[1], first ? "track" : "address");
    }
    // The same for a streamed track.
    device.steps.clear();
    device.BeginTrack(10, 1, kTrackKindMode1, 0, 0, 0, nullptr);
    ASSERT_EQ(device.steps.size(), 2u);
    EXPECT_EQ(device.steps[0], first ? "address" : "track");

    // A failed start address stops the track with its error.
    device.failAddress = true;
    for (bool streamed : {false, true}) {
        device.steps.clear();
        if (streamed) {
            EXPECT_FALSE(device.BeginTrack(10, 1, kTrackKindMode1, 0, 0, 0, nullptr));
        } else {
            KT_File source(dir / "o.img", true);
            EXPECT_EQ(device.WriteTrackFromFile(&source, 1, 2048, kTrackKindMode1, 0, 0, 0, nullptr), -1);
        }
        EXPECT_STREQ(device.GetErrorText(), "no next writable address");
        // Where the address is asked first, its failure means the track is never prepared.
        // Otherwise the preparation has already happened. In neither case does a "close" step
        // follow.
        const std::vector<std::string> expected =
            first ? std::vector<std::string>{"address"} : std::vector<std::string>{"track", "address"};
        EXPECT_EQ(device.steps, expected);
    }
}

// 16 and 999 stand for the order in which the track is prepared first; the other five ask for the
// address first.
INSTANTIATE_TEST_SUITE_P(Families, StartAddressOrder, ::testing::Values(11, 12, 16, 17, 30, 34, 999));

// ---------------------------------------------------------------------------
// Streamed tracks

// Feeds data the way the image writer does: poll until not busy, SetAsync
// before every write but the last, every piece through the recorder's own
// data buffer.
bool Feed(ScsiDevice& device, const std::vector<uint8_t>& data, int32_t pieceBlocks)
{
    const size_t piece = size_t(pieceBlocks) * 2048;
    for (size_t at = 0; at < data.size(); at += piece) {
        int16_t state;
        // 1 means the previous command is still running and -1 that it failed, so an asynchronous
        // write's error turns up here, before the next piece. Polling ahead of the copy also keeps
        // the buffer from being refilled while that write is busy.
        while ((state = device.PollCommand()) == 1) {
        }
        if (state == -1)
            return false;
        const size_t n = std::min(piece, data.size() - at);
        // The last piece goes out synchronously, so its failure is returned by Write() itself; no
        // later poll in this loop would see it.
        if (at + n < data.size())
            device.SetAsync();
        // The device's buffer must hold a whole piece: 30 blocks are 61440 bytes.
        std::memcpy(device.buffer, data.data() + at, n);
        if (!device.Write(device.buffer, int32_t(n)))
            return false;
    }
    return true;
}

TEST_F(TrackWriter, StreamedTrackLandsOnDiscAndHonoursTheLastTrackFlag)
{
    static std::vector<int> percents;
    for (uint8_t flags : {uint8_t(0), kWriterLastTrack}) {
        SCOPED_TRACE(int(flags));
        Start();
        // The device object serves both passes, and the count of 7 below holds for one pass only.
        device.lastFlags.clear();
        percents.clear();
        const std::vector<uint8_t> data = Content(200 * 2048, 8);
        ASSERT_TRUE(device.BeginTrack(200, 1, kTrackKindMode1, 0, 0, flags,
                                      [](int p) { percents.push_back(p); }))
            << device.GetErrorText();
        ASSERT_TRUE(Feed(device, data, 30)) << device.GetErrorText();
        ASSERT_TRUE(device.EndTrack(1, flags, 0)) << device.GetErrorText();
        EXPECT_STREQ(device.GetErrorText(), "200 Blocks geschrieben");
        const auto writes = Writes();
        // 200 blocks in pieces of 30 are six full writes and a seventh of 20.
        ASSERT_EQ(writes.size(), 7u);
        for (size_t i = 0; i < writes.size(); ++i)
            EXPECT_EQ(writes[i].first, int32_t(i * 30));
        ASSERT_EQ(device.lastFlags.size(), 7u);
        // With kWriterLastTrack set, not even the seventh write carries the flag; without it, the
        // seventh alone does.
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(device.lastFlags[i], i == 6 && flags == 0) << i;
        ASSERT_FALSE(percents.empty());
        // The first report comes after 30 of 200 blocks, which is 15 percent.
        EXPECT_EQ(percents.front(), 15);
        EXPECT_EQ(percents.back(), 100);
        ExpectOnDisc(data, 0, 2048, false);
        TearDown();
    }
}

TEST_F(TrackWriter, StreamedWriteRefusesPartialBlocksAndBlocksBeyondTheTrack)
{
    Start();
    ASSERT_TRUE(device.BeginTrack(2, 1, kTrackKindMode1, 0, 0, 0, nullptr));
    device.SetAsync();
    // 1000 bytes is not a multiple of the 2048-byte block.
    EXPECT_FALSE(device.Write(device.buffer, 1000));
    EXPECT_FALSE(device.IsAsync()) << "a refused write leaves no pending asynchronous flag";
    // Three blocks do not fit the two announced to BeginTrack().
    EXPECT_FALSE(device.Write(device.buffer, 3 * 2048));
    EXPECT_EQ(device.GetStatus(), -1);
    EXPECT_TRUE(Cdbs(0x2A).empty());
    // Refused writes use up none of the track and their error does not stick, so the full two
    // blocks are still accepted.
    EXPECT_TRUE(device.Write(device.buffer, 2 * 2048)) << device.GetErrorText();
    device.Abort();
    EXPECT_FALSE(device.Write(device.buffer, 2048));
    // The track is full by now, so this write would be refused anyway; the text shows that the
    // abort is what gets reported.
    EXPECT_STREQ(device.GetErrorText(), "Abbruch durch den Benutzer");
}

} // namespace
