// Discs our drivers write to the emulated JVC and TEAC recorders, read back
// by outside tools (the peers' road on them: tests/vrec).
#include "tests/jvc/jvc_rows.h"
#include "tests/lib/vrec_test_support.h"
#include "tests/philips/tools_fixture.h"

using namespace philips_tools;

namespace {

class JvcOwnDiscs : public PhilipsOwnDiscs {
protected:
    // The next run of the program on the same disc: the recorder object is
    // made anew, as after a restart, and knows nothing of the tracks before.
    void Restart() { Start(GetParam().make, GetParam().model, "", drivers_test::DiscImage{}, true); }
    // Track-at-once from a WAV file, as the write dialog hands a track over.
    void WriteWav(const std::string& wav, int track, uint8_t flags)
    {
        KT_File audio(wav, true);
        ASSERT_TRUE(audio.Seek(44, 0));
        ASSERT_EQ(dev->WriteTrackFromFile(&audio, track, 2352, kTrackKindAudio, 0, 0, flags, nullptr), 0)
            << dev->GetErrorText();
    }
    // The disc of a session continued in a second run: the ISO track that
    // was there, then the two audio tracks, closed; cd-info lists three
    // tracks, the image and both tracks' samples read back as written.
    void ExpectIsoThenBothAudio()
    {
        DiscReader r = ReadBack();
        ASSERT_EQ(r.disc.tracks.size(), 3u) << vrec::DescribeDisc(r.disc);
        ASSERT_EQ(r.disc.sessions.size(), 1u) << vrec::DescribeDisc(r.disc);
        EXPECT_TRUE(r.disc.complete);
        EXPECT_TRUE(Contains(r.info, "CD-ROM Track List (1 - 3)")) << r.info;
        EXPECT_TRUE(Contains(r.info, "  1: 00:02:00  000000 data")) << r.info;
        EXPECT_EQ(r.IsoFile("/HELLO.TXT;1"), "hello from a vendor recorder\n");
        ASSERT_FALSE(r.exported.isoPaths.empty());
        const std::string image = kt_test::ReadFileBytes(iso);
        EXPECT_EQ(kt_test::ReadFileBytes(r.exported.isoPaths.front()).substr(0, image.size()), image)
            << "the data track differs";
        EXPECT_TRUE(r.Audio(2, pcm1.size()) == pcm1) << "the first audio track differs";
        EXPECT_TRUE(r.Audio(3, pcm2.size()) == pcm2) << "the second audio track differs";
    }
};

TEST_P(JvcOwnDiscs, TrackAtOnceDataAndAudio)
{
    TrackAtOnceDataAndAudio();
}

TEST_P(JvcOwnDiscs, DiscAtOnceTwoAudio)
{
    DiscAtOnceTwoAudio();
}

TEST_P(JvcOwnDiscs, BehindAKilledPeerWrite)
{
    BehindAKilledPeerWrite(std::string(GetParam().model) == "cd-r56s" ? "mmc_cdr" : "teac_cdr50");
}

// The program wrote a track and ended before the fixation (killed, or quit);
// its next run writes two tracks behind it and fixates the session with all
// three.
TEST_P(JvcOwnDiscs, NextRunContinuesTheSessionItLeftOpen)
{
    KT_File image(iso, true);
    ASSERT_EQ(dev->WriteTrackFromFile(&image, 1, 2048, kTrackKindMode1, 0, 0, kWriterFirstTrack, nullptr), 0)
        << dev->GetErrorText();
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(WriteWav(wav1, 1, kWriterFirstTrack));
    ASSERT_NO_FATAL_FAILURE(WriteWav(wav2, 2, kWriterLastTrack));
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
    ExpectIsoThenBothAudio();
}

// wodim with its driver for the family writes the ISO track and leaves the
// session open (-nofix); the program writes two tracks behind it and
// fixates, and readom reads the peer's track back.
TEST_P(JvcOwnDiscs, ContinuesASessionAPeerLeftOpen)
{
    QUILLORY_NEEDS_PEERS("wodim", "readom");
    const std::string folder = recorder->DiscFolder();
    Stop();
    const std::string driver = std::string(GetParam().model) == "cd-r56s" ? "mmc_cdr" : "teac_cdr50";
    const std::vector<std::string> env = kt_test::PeerEnvironment(dir.Path(), folder, GetParam().model);
    const kt_test::ToolResult w =
        kt_test::RunTool({"wodim", "dev=/dev/sg0", "gracetime=0", "driver=" + driver, "-tao", "-nofix", "-data", iso},
                         env);
    ASSERT_EQ(w.exitCode, 0) << w.out;
    const kt_test::ToolResult r =
        kt_test::RunTool({"readom", "dev=/dev/sg0", "f=" + dir.Path() + "/peer.iso",
                          "sectors=0-" + std::to_string(kt_test::ReadFileBytes(iso).size() / 2048)},
                         env);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(kt_test::ReadFileBytes(dir.Path() + "/peer.iso"), kt_test::ReadFileBytes(iso));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_FALSE(recorder->DiscState().sessions.at(0).closed) << vrec::DescribeDisc(recorder->DiscState());
    ASSERT_NO_FATAL_FAILURE(WriteWav(wav1, 1, kWriterFirstTrack));
    ASSERT_NO_FATAL_FAILURE(WriteWav(wav2, 2, kWriterLastTrack));
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
    ExpectIsoThenBothAudio();
}

INSTANTIATE_TEST_SUITE_P(Drivers, JvcOwnDiscs, ::testing::ValuesIn(jvc_test::JvcRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
