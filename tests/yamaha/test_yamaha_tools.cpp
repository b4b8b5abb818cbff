// The Yamaha-pattern models read back by outside tools: discs our drivers
// wrote (cd-info lists them, xorriso reads the file system, the audio equals
// what was sent to its last two seconds), and discs that Debian's wodim and
// cdrdao wrote to the same emulated models through the SG interposer.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <filesystem>
#include <string>

#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"
#include "tests/yamaha/yamaha_fixture.h"

using namespace yamaha_test;

namespace {

using kt_test::Contains;

class YamahaTools : public YamahaDrive {
protected:
    void SetUp() override
    {
        for (const char* tool : {"cd-info", "xorriso"})
            if (!kt_test::HaveTool(tool))
                QUILLORY_CANNOT_RUN() << tool << " missing";
    }

    // A small ISO image holding one file; its path.
    std::string MakeIso(const std::string& name, const std::string& text)
    {
        const std::string src = dir / ("src-" + name);
        std::filesystem::create_directories(src);
        rectest::WriteFile(src + "/hello.txt", Bytes(text.begin(), text.end()));
        const std::string iso = dir / (name + ".iso");
        const kt_test::ToolResult r =
            kt_test::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-V", "YAMAHA", "-o", iso, src});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return iso;
    }

    // Stops the drive and exports its disc; cd-info's listing.
    std::string ExportAndList(const std::string& folder, vrec::ExportResult& exported)
    {
        Stop();
        std::string error;
        EXPECT_TRUE(vrec::ExportDisc(folder, dir / ("export-" + std::to_string(++exports_)), "disc", exported,
                                     error))
            << error;
        const kt_test::ToolResult info =
            kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
        EXPECT_EQ(info.exitCode, 0) << info.out;
        return info.out;
    }
    // The file of an exported data track as xorriso extracts it.
    std::string ExtractHello(const std::string& iso)
    {
        const std::string out = dir / ("hello-" + std::to_string(++extracts_) + ".txt");
        const kt_test::ToolResult r =
            kt_test::RunTool({"xorriso", "-osirrox", "on", "-indev", iso, "-extract", "/hello.txt", out});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return kt_test::ReadFileBytes(out);
    }
    static Bytes BinAt(const std::string& bin, int32_t lba, int32_t blocks)
    {
        const size_t at = size_t(lba) * 2352;
        const size_t n = size_t(blocks) * 2352;
        if (at + n > bin.size())
            return {};
        return Bytes(bin.begin() + std::ptrdiff_t(at), bin.begin() + std::ptrdiff_t(at + n));
    }

    // Runs a peer tool on the emulated drive of the current vrec.ini.
    kt_test::ToolResult Peer(const std::vector<std::string>& argv)
    {
        return kt_test::RunTool(argv, kt_test::InterposerEnvironment(dir / "peer.ini"));
    }
    // A WAV file of blocks of audio; its samples.
    Bytes Wav(const std::string& name, int32_t blocks, unsigned seed)
    {
        const Bytes audio = rectest::Content(size_t(blocks) * 2352, seed);
        rectest::WriteFile(dir / name, rectest::WavFile(audio));
        return audio;
    }

private:
    int exports_ = 0;
    int extracts_ = 0;
};

} // namespace

TEST_F(YamahaTools, TrackAtOnceDataAndAudioReadBackOnEveryModel)
{
    const std::string iso = MakeIso("one", "written track-at-once\n");
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        ASSERT_EQ(WriteImageFile(1, iso), 0) << dev->GetErrorText();
        const Bytes audio = WriteAudioTrack(2, 300, 9);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        vrec::ExportResult exported;
        const std::string listing = ExportAndList(recorder->DiscFolder(), exported);
        EXPECT_TRUE(Contains(listing, "CD-ROM Track List (1 - 2)")) << listing;
        EXPECT_TRUE(Contains(listing, " audio ")) << listing;
        EXPECT_TRUE(Contains(listing, " data ")) << listing;
        ASSERT_FALSE(exported.isoPaths.empty());
        EXPECT_EQ(ExtractHello(exported.isoPaths[0]), "written track-at-once\n");
        const std::string bin = kt_test::ReadFileBytes(exported.binPath);
        ExpectSameAudio(BinAt(bin, disc.tracks[1].start, 300), audio);
    }
}

TEST_F(YamahaTools, DiscAtOnceAudioReadsBackOnEveryModel)
{
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        TOC toc = dao_test::AudioToc({525, 450});
        const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
        ASSERT_TRUE(run.prepared && !run.writeFailed && run.ended) << run.error;
        vrec::ExportResult exported;
        const std::string listing = ExportAndList(recorder->DiscFolder(), exported);
        EXPECT_TRUE(Contains(listing, "  1: 00:02:00  000000 audio")) << listing;
        EXPECT_TRUE(Contains(listing, "  2: 00:09:00  000525 audio")) << listing;
        const std::string bin = kt_test::ReadFileBytes(exported.binPath);
        ExpectSameAudio(BinAt(bin, 0, 525), SentAudio(0, 525));
        ExpectSameAudio(BinAt(bin, 525, 450), SentAudio(525, 450));
    }
}

// wodim killed after its data began on each model: the program writes an
// audio track behind what it left and fixates, and readom reads the killed
// track back as wodim sent it.
TEST_F(YamahaTools, ProgramWritesBehindAKilledPeerOnEveryModel)
{
    QUILLORY_NEEDS_PEERS("wodim", "readom");
    for (const Model& m : Models()) {
        SCOPED_TRACE(m.name);
        Start(m);
        const std::string folder = recorder->DiscFolder();
        Stop();
        kt_test::KilledPeer peer = kt_test::KillPeerAfterItsData(dir.Path(), folder, m.name, "mmc_cdr");
        ASSERT_TRUE(peer.killed) << peer.log;

        Start(m, vrec::MediumKind::CdR, "", true);
        const vrec::Disc killed = recorder->DiscState();
        ASSERT_EQ(killed.tracks.size(), 1u) << vrec::DescribeDisc(killed);
        const Bytes audio = WriteAudioTrack(2, 300, 9);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_EQ(disc.tracks[0].dataEnd, killed.tracks[0].dataEnd);
        vrec::ExportResult exported;
        ExportAndList(folder, exported);
        ExpectSameAudio(BinAt(kt_test::ReadFileBytes(exported.binPath), disc.tracks[1].start, 300), audio);
        EXPECT_TRUE(peer.ReadBack(dir / "killed.bin") == peer.head) << "readom's blocks differ\n" << peer.log;
    }
}

// wodim and cdrdao write to the same models; the discs read back right.
TEST_F(YamahaTools, PeersWriteToTheEmulatedModels)
{
    QUILLORY_NEEDS_PEERS("wodim", "cdrdao");
    // A data track of at least four seconds, as cdrdao wants it.
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += "written by a peer\n";
    const std::string iso = MakeIso("peer", text);
    const Bytes one = Wav("one.wav", 300, 11);
    rectest::WriteFile(dir / "mixed.toc", [&] {
        const std::string toc = "CD_ROM\nTRACK MODE1\nDATAFILE \"" + iso + "\"\nTRACK AUDIO\nPREGAP 0:2:0\nFILE \"" +
                                dir / "one.wav" + "\" 0\n";
        return Bytes(toc.begin(), toc.end());
    }());
    for (const char* model : {"crw4260", "px-w8220t"}) {
        int run = 0;
        for (const std::string job : {"wodim", "cdrdao"}) {
            SCOPED_TRACE(std::string(model) + " " + job);
            const std::string folder = dir / (std::string(model) + "-" + std::to_string(++run));
            rectest::WriteFile(dir / "peer.ini", [&] {
                const std::string ini = "[target 0]\nmodel=" + std::string(model) + "\nfolder=" + folder + "\n";
                return Bytes(ini.begin(), ini.end());
            }());
            kt_test::ToolResult w;
            if (job == "wodim")
                w = Peer({"wodim", "dev=/dev/sg0", "gracetime=0", "driver=mmc_cdr", "-tao", "-data", iso, "-audio",
                          dir / "one.wav"});
            else
                w = Peer({"cdrdao", "write", "--device", "/dev/sg0", "--driver", "generic-mmc", "-n",
                          dir / "mixed.toc"});
            ASSERT_EQ(w.exitCode, 0) << w.out;
            if (job == "cdrdao") {
                // cdrdao's reader for Plextor-style drives reads the table back.
                const kt_test::ToolResult t = Peer({"cdrdao", "read-toc", "--device", "/dev/sg0", "--driver",
                                                    "plextor", dir / (std::string(model) + ".toc")});
                EXPECT_EQ(t.exitCode, 0) << t.out;
                const std::string toc = kt_test::ReadFileBytes(dir / (std::string(model) + ".toc"));
                EXPECT_TRUE(Contains(toc, "TRACK MODE1") && Contains(toc, "TRACK AUDIO")) << toc;
            }
            vrec::ExportResult exported;
            std::string error;
            ASSERT_TRUE(vrec::ExportDisc(folder, folder + "-out", "disc", exported, error)) << error;
            vrec::DiscStore store(folder);
            vrec::Disc disc;
            ASSERT_TRUE(store.Load(disc, error)) << error;
            ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
            const std::string bin = kt_test::ReadFileBytes(exported.binPath);
            const kt_test::ToolResult info =
                kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
            EXPECT_TRUE(Contains(info.out, "CD-ROM Track List (1 - 2)")) << info.out;
            ASSERT_FALSE(exported.isoPaths.empty());
            EXPECT_TRUE(ExtractHello(exported.isoPaths[0]) == text);
            ExpectSameAudio(BinAt(bin, disc.tracks[1].start, 300), one);
        }
    }
}
