// Programs nobody here wrote, writing to the emulated Sony recorders through
// the LD_PRELOAD interposer: wodim's Sony driver writes a data track and
// audio tracks track-at-once, cdrdao's Sony drivers write a cue-sheet audio
// disc in one pass. Every disc is exported and read back: cd-info lists its
// tracks, xorriso its files, and the audio equals the WAV data.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/drivers/sony.h"
#include "lib/kt_file.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_test.h"
#include "recorder/recorder_fixture.h"
#include "tests/drivers/virtual_drive.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"

using Bytes = std::vector<uint8_t>;

namespace {

using kt_test::Contains;

class SonyPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        interposer_ = std::string(QUILLORY_BINARY_DIR) + "/bin/libquillory_vrec_sg_interposer.so";
        ASSERT_TRUE(std::filesystem::exists(interposer_)) << interposer_;
    }
    // The emulated drive of this model with a blank CD-R.
    void Drive(const std::string& model)
    {
        rectest::WriteFile(dir.Path() + "/vrec.ini",
                           ToBytes("[target 0]\nfolder=disc\nmodel=" + model + "\n"));
    }
    static Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
    // A peer run against the drive; skipped when the peer is missing.
    kt_test::ToolResult Peer(const std::vector<std::string>& argv)
    {
        return kt_test::RunTool(argv, kt_test::InterposerEnvironment(dir.Path() + "/vrec.ini"));
    }
    std::string Wav(const std::string& name, const Bytes& audio)
    {
        const std::string path = dir.Path() + "/" + name;
        rectest::WriteFile(path, rectest::WavFile(audio));
        return path;
    }
    vrec::Disc State()
    {
        vrec::DiscStore store(dir.Path() + "/disc");
        vrec::Disc disc;
        std::string error;
        EXPECT_TRUE(store.Load(disc, error)) << error;
        return disc;
    }
    vrec::ExportResult Export(vrec::Disc& disc)
    {
        disc = State();
        std::string error;
        vrec::ExportResult exported;
        EXPECT_TRUE(vrec::ExportDisc(dir.Path() + "/disc", dir.Path() + "/out", "disc", exported, error)) << error;
        return exported;
    }
    // The bytes of a track's audio in the exported image (from block 0).
    static bool AudioIs(const std::string& bin, const vrec::Track& t, const Bytes& audio)
    {
        const size_t at = size_t(t.start) * 2352;
        return bin.size() >= at + audio.size() &&
               Bytes(bin.begin() + ptrdiff_t(at), bin.begin() + ptrdiff_t(at + audio.size())) == audio;
    }
    std::string CdInfo(const vrec::ExportResult& exported)
    {
        return kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath}).out;
    }

    // The program's driver on the drive of model writes an audio track behind
    // what the disc holds and fixates; the first failure's text, or empty.
    std::string ProgramWritesAndFixates(const std::string& model, std::unique_ptr<Dev_Sony924> dev, const Bytes& audio)
    {
        vrec::ManualClock clock;
        vrec::RecorderControl* recorder = nullptr;
        drivers_test::StartRecorder(dir.Path(), "disc", drivers_test::DiscImage{}, "model=" + model + "\n", &clock,
                                    recorder, true);
        int16_t adapter = -1;
        kt_test::FindVirtualAdapter(adapter);
        std::string error;
        if (!dev->OpenDevice(4, adapter, 0)) {
            error = dev->GetErrorText();
        } else {
            dev->TestUnitReady();
            KT_File source(Wav("program.wav", audio), true);
            source.Seek(44, 0);
            if (dev->WriteTrackFromFile(&source, 3, 2352, kTrackKindAudio, 0, 0, kWriterFirstTrack | kWriterLastTrack,
                                        nullptr) != 0 ||
                dev->Fixation(1, 1, 0, 3) != 0)
                error = dev->GetErrorText();
            dev->CloseDevice();
        }
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
        return error;
    }

    rectest::TempDir dir;
    std::string interposer_;
};

} // namespace

// wodim's Sony driver killed after its data began: wodim writes behind what
// it left (the session open), then the program's Sony driver does, and
// fixates; readom reads the killed track back as sent.
TEST_F(SonyPeers, KilledWriteIsContinuedByWodimAndTheProgram)
{
    QUILLORY_NEEDS_PEERS("wodim", "readom", "cd-info");
    struct Case {
        const char* model;
        std::unique_ptr<Dev_Sony924> (*make)();
    };
    const Case cases[] = {
        {"cdu924", [] { return std::make_unique<Dev_Sony924>(nullptr); }},
        {"cdu948s", [] { return std::unique_ptr<Dev_Sony924>(std::make_unique<Dev_Sony948S>(nullptr)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        std::filesystem::remove_all(dir.Path() + "/disc");
        std::filesystem::remove_all(dir.Path() + "/out");
        Drive(c.model);
        kt_test::KilledPeer peer = kt_test::KillPeerAfterItsData(dir.Path(), dir.Path() + "/disc", c.model, "sony_cdu924");
        ASSERT_TRUE(peer.killed) << peer.log;
        const Bytes one = rectest::Content(300 * 2352, 31), two = rectest::Content(320 * 2352, 32);
        const kt_test::ToolResult w = Peer({"wodim", "dev=/dev/sg0", "driver=sony_cdu924", "gracetime=0", "-tao",
                                            "-multi", "-audio", Wav("one.wav", one)});
        ASSERT_EQ(w.exitCode, 0) << w.out;
        ASSERT_EQ(ProgramWritesAndFixates(c.model, c.make(), two), "");

        EXPECT_TRUE(peer.ReadBack(dir.Path() + "/killed.bin") == peer.head) << "readom's blocks differ\n" << peer.log;
        vrec::Disc disc;
        const vrec::ExportResult exported = Export(disc);
        ASSERT_EQ(disc.tracks.size(), 3u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete) << vrec::DescribeDisc(disc);
        const std::string bin = kt_test::ReadFileBytes(exported.binPath);
        EXPECT_TRUE(AudioIs(bin, disc.tracks[1], one));
        EXPECT_TRUE(AudioIs(bin, disc.tracks[2], two));
    }
}

TEST_F(SonyPeers, WodimWritesADataTrackThenAudioTracks)
{
    if (!kt_test::HaveTool("wodim") || !kt_test::HaveTool("xorriso") || !kt_test::HaveTool("cd-info"))
        QUILLORY_CANNOT_RUN() << "wodim, xorriso or cd-info missing";
    Drive("cdu924");
    const std::string text = "data from a peer\n";
    rectest::WriteFile(dir.Path() + "/src/peer.txt", ToBytes(text));
    const std::string iso = dir.Path() + "/a.iso";
    ASSERT_EQ(kt_test::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso, dir.Path() + "/src"}).exitCode, 0);
    const kt_test::ToolResult data =
        Peer({"wodim", "dev=/dev/sg0", "driver=sony_cdu924", "gracetime=0", "-tao", "-multi", "-data", iso});
    ASSERT_EQ(data.exitCode, 0) << data.out;
    const Bytes one = rectest::Content(320 * 2352, 1), two = rectest::Content(400 * 2352, 2);
    const kt_test::ToolResult audio = Peer({"wodim", "dev=/dev/sg0", "driver=sony_cdu924", "gracetime=0", "-tao",
                                            "-audio", Wav("one.wav", one), Wav("two.wav", two)});
    ASSERT_EQ(audio.exitCode, 0) << audio.out;

    vrec::Disc disc;
    const vrec::ExportResult exported = Export(disc);
    ASSERT_EQ(disc.tracks.size(), 3u) << vrec::DescribeDisc(disc);
    ASSERT_EQ(disc.sessions.size(), 2u);
    EXPECT_TRUE(disc.complete);
    const std::string info = CdInfo(exported);
    EXPECT_TRUE(Contains(info, "CD-ROM Track List (1 - 3)")) << info;
    EXPECT_TRUE(Contains(info, "  1: 00:02:00  000000 data")) << info;
    ASSERT_EQ(exported.isoPaths.size(), 1u);
    const kt_test::ToolResult listed =
        kt_test::RunTool({"xorriso", "-indev", exported.isoPaths[0], "-osirrox", "on", "-extract", "/peer.txt",
                          dir.Path() + "/peer.txt"});
    ASSERT_EQ(listed.exitCode, 0) << listed.out;
    EXPECT_EQ(rectest::ReadText(dir.Path() + "/peer.txt"), text);
    const std::string bin = kt_test::ReadFileBytes(exported.binPath);
    EXPECT_TRUE(AudioIs(bin, disc.tracks[1], one));
    EXPECT_TRUE(AudioIs(bin, disc.tracks[2], two));
}

TEST_F(SonyPeers, WodimTestWriteLeavesTheDiscBlank)
{
    if (!kt_test::HaveTool("wodim"))
        QUILLORY_CANNOT_RUN() << "wodim missing";
    Drive("cdu924");
    const kt_test::ToolResult w = Peer({"wodim", "dev=/dev/sg0", "driver=sony_cdu924", "gracetime=0", "-tao",
                                        "-dummy", "-audio", Wav("one.wav", rectest::Content(300 * 2352, 4))});
    ASSERT_EQ(w.exitCode, 0) << w.out;
    const vrec::Disc disc = State();
    EXPECT_EQ(disc.Status(), vrec::DiscStatus::Blank) << vrec::DescribeDisc(disc);
}

TEST_F(SonyPeers, CdrdaoWritesACueSheetDiscInOnePass)
{
    if (!kt_test::HaveTool("cdrdao") || !kt_test::HaveTool("cd-info"))
        QUILLORY_CANNOT_RUN() << "cdrdao or cd-info missing";
    struct Case {
        const char* model;
        const char* driver;
    };
    for (const Case c : {Case{"cdu926s", "sony-cdu920"}, Case{"cdu948s", "sony-cdu948"}}) {
        SCOPED_TRACE(c.driver);
        std::filesystem::remove_all(dir.Path() + "/disc");
        std::filesystem::remove_all(dir.Path() + "/out");
        Drive(c.model);
        const Bytes one = rectest::Content(300 * 2352, 5), two = rectest::Content(375 * 2352, 6);
        const std::string cue = dir.Path() + "/two.cue";
        rectest::WriteFile(cue, ToBytes("FILE \"" + Wav("one.wav", one) +
                                        "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"" +
                                        Wav("two.wav", two) +
                                        "\" WAVE\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"));
        const kt_test::ToolResult w =
            Peer({"cdrdao", "write", "--device", "/dev/sg0", "--driver", c.driver, "-n", cue});
        ASSERT_EQ(w.exitCode, 0) << w.out;
        vrec::Disc disc;
        const vrec::ExportResult exported = Export(disc);
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_FALSE(disc.tracks[0].tao);
        EXPECT_EQ(disc.tracks[1].start - disc.tracks[1].pregapStart, 150);
        EXPECT_TRUE(disc.complete);
        const std::string info = CdInfo(exported);
        EXPECT_TRUE(Contains(info, "  2: 00:08:00  000450 audio")) << info;
        const std::string bin = kt_test::ReadFileBytes(exported.binPath);
        EXPECT_TRUE(AudioIs(bin, disc.tracks[0], one));
        EXPECT_TRUE(AudioIs(bin, disc.tracks[1], two));
    }
}
