// Reading tracks back into files and verifying them, against discs the
// track writer wrote on the virtual recorder: retries, the unreadable start
// of a data track, the tolerated tail, the space check, abort, the pause
// before the next audio track, and a track's own length.
#include <gtest/gtest.h>

#include "lib/kt_wave.h"
#include "recorder_fixture.h"

namespace {

using rectest::Content;
using rectest::TaoDriver;

// A destination whose file system reports a chosen free space.
class SpaceFile : public KT_File {
public:
    SpaceFile(const std::string& path, int64_t free) : KT_File(path, false), free_(free) {}
    int64_t GetFreeSpace() override { return free_; }

private:
    int64_t free_;
};

class TrackReader : public rectest::RecorderFixture<TaoDriver> {
protected:
    // READ(10) commands as (address, count).
    std::vector<std::pair<int32_t, int32_t>> Reads()
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& cdb : Cdbs(0x28))
            out.emplace_back(int32_t(GetBE32(cdb.data() + 2)), int32_t(GetBE16(cdb.data() + 7)));
        return out;
    }

    int16_t ReadInto(const std::string& name, int track, int32_t blockLength)
    {
        KT_File destination(dir / name, false);
        return device.ReadTrack(&destination, track, blockLength);
    }

    bool Verify(const std::string& path, int track, int32_t blockLength)
    {
        KT_File source(path, true);
        return device.VerifyTrack(&source, track, blockLength);
    }

    // Makes reads covering lba fail (MEDIUM ERROR) failures times, then
    // succeed; failures < 0: for ever.
    void FailReadsAt(int32_t lba, int failures)
    {
        if (failures < 0)
            recorder->InjectMediumError(lba);
        else
            recorder->InjectTransientMediumError(lba, failures);
    }
};

TEST_F(TrackReader, DataTrackReadsBackEqualIn27BlockReads)
{
    Start();
    const std::vector<uint8_t> image = WriteImageTrack(1000, 11);
    recorder->ClearLog();
    ASSERT_EQ(ReadInto("back.img", 1, 2048), 0) << device.GetErrorText();
    // The track's 1002 blocks in the TOC (with the run-out) are read as 1000.
    const auto reads = Reads();
    ASSERT_EQ(reads.size(), 38u);
    EXPECT_EQ(reads[36], std::make_pair(972, 27));
    EXPECT_EQ(reads[37], std::make_pair(999, 1));
    EXPECT_EQ(rectest::ReadFile(dir / "back.img"), image);
    EXPECT_TRUE(Verify(dir / "image11.img", 1, 2048)) << device.GetErrorText();
}

TEST_F(TrackReader, AudioTrackReadsBackAsWavAndVerifies)
{
    Start();
    const std::vector<uint8_t> audio = WriteWavTrack(400, 12);
    ASSERT_EQ(ReadInto("back.wav", 1, 2048), 0) << device.GetErrorText();
    EXPECT_EQ(rectest::ReadFile(dir / "back.wav"), rectest::WavFile(audio));
    // Both audio reads of verifying: READ(10) with the byte swap (the
    // generic driver) and the drive's audio read command.
    for (int16_t id : {int16_t(999), int16_t(16)}) {
        SCOPED_TRACE(id);
        device.SetId(id);
        EXPECT_TRUE(Verify(dir / "audio12.wav", 1, 2352)) << device.GetErrorText();
    }
}

// Five failures in a row at one address are retried; the sixth ends the read.
TEST_F(TrackReader, MediumErrorsAreRetriedFiveTimes)
{
    for (int failures : {1, 5, 6}) {
        SCOPED_TRACE(failures);
        Start();
        const std::vector<uint8_t> image = WriteImageTrack(500, 13);
        recorder->ClearLog();
        FailReadsAt(300, failures);
        const int16_t result = ReadInto("retry.img", 1, 2048);
        int atBad = 0;
        for (const auto& r : Reads())
            atBad += r.first == 297;
        if (failures <= 5) {
            EXPECT_EQ(result, 0) << device.GetErrorText();
            EXPECT_EQ(atBad, failures + 1);
            EXPECT_EQ(rectest::ReadFile(dir / "retry.img"), image);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(atBad, 6);
            EXPECT_NE(std::string(device.GetErrorText()).find("Medium Error"), std::string::npos);
        }
        TearDown();
    }
}

// A failure that another try cannot mend (here the drive falls not ready)
// ends reading at once, and the file keeps what was read before it.
TEST_F(TrackReader, OtherReadFailuresEndReadingAtOnce)
{
    Start();
    const std::vector<uint8_t> image = WriteImageTrack(500, 25);
    recorder->ClearLog();
    device.afterRead = [this](int32_t at, int32_t, int16_t) {
        if (at == 270)
            recorder->NotReadyFor(1);
    };
    EXPECT_EQ(ReadInto("partial.img", 1, 2048), -1);
    EXPECT_NE(std::string(device.GetErrorText()).find("Not Ready"), std::string::npos)
        << device.GetErrorText();
    const auto reads = Reads();
    ASSERT_EQ(reads.size(), 12u) << "no second try after the failed read";
    EXPECT_EQ(reads.back(), std::make_pair(297, 27));
    const std::vector<uint8_t> partial = rectest::ReadFile(dir / "partial.img");
    EXPECT_EQ(partial, std::vector<uint8_t>(image.begin(), image.begin() + 297 * 2048));
}

TEST_F(TrackReader, UnreadableStartOfADataTrackBecomesSixteenZeroBlocks)
{
    Start();
    const std::vector<uint8_t> image = WriteImageTrack(100, 14);
    recorder->ClearLog();
    FailReadsAt(0, -1);
    ASSERT_EQ(ReadInto("start.img", 1, 2048), 0) << device.GetErrorText();
    std::vector<uint8_t> expected = image;
    std::fill(expected.begin(), expected.begin() + 16 * 2048, 0);
    EXPECT_EQ(rectest::ReadFile(dir / "start.img"), expected);
    const auto reads = Reads();
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[1], std::make_pair(16, 16));
}

// An unreadable block near the end is written as zeros (never what the data
// buffer held before) and reading goes on block by block.
TEST_F(TrackReader, UnreadableBlockInTheLast150IsWrittenAsZeros)
{
    Start();
    const std::vector<uint8_t> image = WriteImageTrack(1000, 15);
    recorder->ClearLog();
    FailReadsAt(950, -1);
    ASSERT_EQ(ReadInto("tail.img", 1, 2048), 0) << device.GetErrorText();
    std::vector<uint8_t> expected = image;
    std::fill(expected.begin() + 950 * 2048, expected.begin() + 951 * 2048, 0);
    EXPECT_EQ(rectest::ReadFile(dir / "tail.img"), expected);
    EXPECT_EQ(Reads().back(), std::make_pair(999, 1));
}

// The space check counts in 64 bits: 4 GiB and more free is enough.
TEST_F(TrackReader, SpaceCheckBeforeReading)
{
    Start();
    WriteImageTrack(1000, 16);
    {
        SpaceFile destination(dir / "big.img", (int64_t(1) << 32) + 1024 * 1024);
        EXPECT_EQ(device.ReadTrack(&destination, 1, 2048), 0) << device.GetErrorText();
    }
    recorder->ClearLog();
    SpaceFile destination(dir / "small.img", 100 * 1024);
    EXPECT_EQ(device.ReadTrack(&destination, 1, 2048), -1);
    EXPECT_EQ(std::string(device.GetErrorText()),
              "Nicht genug Speicherplatz auf '" + dir / "small.img" +
                  "'!\nBenötigt werden 2000KByte, vorhanden sind 100KByte");
    EXPECT_TRUE(Reads().empty());
}

TEST_F(TrackReader, AbortDeletesThePartialFile)
{
    Start();
    WriteImageTrack(1000, 17);
    device.afterRead = [this](int32_t at, int32_t, int16_t) {
        if (at >= 270)
            device.Abort();
    };
    EXPECT_EQ(ReadInto("aborted.img", 1, 2048), -1);
    EXPECT_STREQ(device.GetErrorText(), "Abbruch durch den Benutzer");
    EXPECT_FALSE(std::filesystem::exists(dir / "aborted.img"));
}

// Without a track there is nothing to read or compare: both fail.
TEST_F(TrackReader, EmptyDiscOrMissingTrackFails)
{
    Start();
    rectest::WriteFile(dir / "some.img", Content(20 * 2048, 18));
    EXPECT_EQ(ReadInto("none.img", 1, 2048), -1);
    EXPECT_FALSE(Verify(dir / "some.img", 1, 2048));
    WriteImageTrack(50, 19);
    EXPECT_EQ(ReadInto("none.img", 2, 2048), -1);
    EXPECT_FALSE(Verify(dir / "some.img", 2, 2048));
}

TEST_F(TrackReader, VerifyFindsDifferencesAndGivesUpAfterTwentyRetries)
{
    Start();
    WriteImageTrack(200, 20);
    const std::string path = dir / "image20.img";

    // A disc read that fails once and then succeeds is compared with the
    // same part of the file.
    FailReadsAt(100, 1);
    EXPECT_TRUE(Verify(path, 1, 2048)) << device.GetErrorText();

    recorder->ClearLog();
    FailReadsAt(100, -1);
    EXPECT_FALSE(Verify(path, 1, 2048));
    EXPECT_STREQ(device.GetErrorText(), "Zuviele nicht behebbare Lesefehler auf CD");
    int atBad = 0;
    for (const auto& r : Reads())
        atBad += r.first == 100;
    EXPECT_EQ(atBad, 21);
    recorder->ClearFaults();

    std::vector<uint8_t> changed = rectest::ReadFile(path);
    changed[150 * 2048 + 7] ^= 0x5A;
    rectest::WriteFile(dir / "changed.img", changed);
    EXPECT_FALSE(Verify(dir / "changed.img", 1, 2048));
    EXPECT_STREQ(device.GetErrorText(), "Verifizierung fehlgeschlagen: Fehler auf CD");

    // The last four blocks of the file are not compared: four blocks leave
    // nothing to compare.
    rectest::WriteFile(dir / "four.img", Content(4 * 2048, 21));
    EXPECT_FALSE(Verify(dir / "four.img", 1, 2048));
    EXPECT_STREQ(device.GetErrorText(), "Die Datei ist ungültig");
}

// ---------------------------------------------------------------------------
// The pause before the next audio track

TEST_F(TrackReader, PauseBeforeTheNextTrackIsMeasuredByPlaying)
{
    Start();
    int32_t pause = -1;
    EXPECT_TRUE(device.ReadSubchannel(0, &pause));
    EXPECT_EQ(pause, 150);
    EXPECT_TRUE(Cdbs().empty());

    const std::vector<uint8_t> first = WriteWavTrack(600, 22, 1);
    WriteWavTrack(300, 23, 2);
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 2u);
    const int32_t length = disc.tracks[1].start - disc.tracks[0].start; // as the TOC gives it
    const int32_t address = length - 2;

    // The recorder plays at 75 blocks a second on the program's clock; the
    // first answer inside the next track's pregap gives the pause.
    recorder->ClearLog();
    const int64_t sleptBefore = clock.TotalSleptMs();
    ASSERT_TRUE(device.ReadSubchannel(address, &pause));
    int32_t position = address - 250;
    while (position < disc.tracks[1].pregapStart)
        position += 75;
    EXPECT_EQ(pause, address - position + 1);
    EXPECT_EQ(clock.TotalSleptMs() - sleptBefore, int64_t(position - (address - 250)) / 75 * 1000);
    const auto polls = Cdbs(0x42);
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls[0], (std::vector<uint8_t>{0x42, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00}));
    EXPECT_EQ(Cdbs().back()[0], 0x4B) << "playing is paused at the end";

    // Reading the first track gives its samples to the block: the pause
    // and the run-out are not the track's, and no silence is added.
    ASSERT_EQ(ReadInto("first.wav", 1, 2048), 0) << device.GetErrorText();
    const std::vector<uint8_t> wav = rectest::ReadFile(dir / "first.wav");
    ASSERT_EQ(wav.size(), WaveHeader::kSize + first.size());
    WaveHeader header;
    header.FromBytes(wav.data());
    EXPECT_EQ(header.dataSize, first.size());
    EXPECT_EQ(0, std::memcmp(wav.data() + WaveHeader::kSize, first.data(), first.size()));

    // An abort ends the measuring at once.
    recorder->ClearLog();
    device.Abort();
    ASSERT_TRUE(device.ReadSubchannel(address, &pause));
    EXPECT_EQ(pause, 0);
    EXPECT_TRUE(Cdbs(0x42).empty());
}

TEST_F(TrackReader, AudioReadWithoutAReadCommandIsRefused)
{
    rectest::DriveSetup setup;
    setup.reader = "0;0";
    Start(setup);
    WriteWavTrack(50, 24);
    recorder->ClearLog();
    EXPECT_EQ(device.ReadCDDA(0, 5), -1);
    EXPECT_STREQ(device.GetErrorText(), "Read CDDA not supported");
    EXPECT_TRUE(Cdbs().empty());
    EXPECT_EQ(ReadInto("none.wav", 1, 2352), -1);
    EXPECT_STREQ(device.GetErrorText(), "Read CDDA not supported");
}

} // namespace
