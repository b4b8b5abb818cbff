// Discs of the vendor recorder families read back by outside tools: our
// drivers write to an emulated drive; every disc is exported and read with
// cd-info and isoinfo, and its audio compared sample for sample. (The peers'
// road on the same drives: tests/vrec/vrec_peer_road_test.cpp.)
#pragma once

#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"
#include "tests/philips/philips_fixture.h"

namespace philips_tools {

using namespace philips_test;

using kt_test::Contains;

inline void Save(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// 16-bit stereo PCM at 44100 Hz: the samples, and the WAV file around them.
inline std::string Wav(const Bytes& pcm)
{
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t size = uint32_t(pcm.size());
    return "RIFF" + le32(36 + size) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) + le32(44100 * 4) +
           le16(4) + le16(16) + "data" + le32(size) + std::string(pcm.begin(), pcm.end());
}

// What every check reads of a written disc: the exported image and cd-info.
class DiscReader {
public:
    explicit DiscReader(std::string dir) : dir_(std::move(dir)) {}

    // Exports the disc in folder; the state and cd-info's listing.
    bool Read(const std::string& folder)
    {
        vrec::DiscStore store(folder);
        std::string error;
        if (!store.Load(disc, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        if (!vrec::ExportDisc(folder, dir_ + "/export", "disc", exported, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        info = kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath}).out;
        bin = kt_test::ReadFileBytes(exported.binPath);
        return true;
    }
    // The samples of a track in the image (which begins at block 0).
    Bytes Audio(int track, size_t bytes) const
    {
        const vrec::Track* t = disc.FindTrack(track);
        const size_t at = t ? size_t(t->start) * 2352 : bin.size();
        if (at + bytes > bin.size())
            return {};
        return Bytes(bin.begin() + long(at), bin.begin() + long(at + bytes));
    }
    // A file of the ISO image of track 1.
    std::string IsoFile(const std::string& name) const
    {
        if (exported.isoPaths.empty())
            return {};
        return kt_test::RunTool({"isoinfo", "-i", exported.isoPaths.front(), "-x", name}).out;
    }

    vrec::Disc disc;
    vrec::ExportResult exported;
    std::string info;
    std::string bin;

private:
    std::string dir_;
};

class PhilipsDiscs : public PhilipsDrive {
protected:
    void SetUp() override
    {
        for (const char* tool : {"cd-info", "isoinfo", "genisoimage"})
            if (!kt_test::HaveTool(tool))
                QUILLORY_CANNOT_RUN() << tool << " missing";
        std::filesystem::create_directories(dir.Path() + "/src");
        Save(dir.Path() + "/src/hello.txt", "hello from a vendor recorder\n");
        iso = dir.Path() + "/a.iso";
        ASSERT_EQ(kt_test::RunTool({"genisoimage", "-quiet", "-R", "-o", iso, dir.Path() + "/src"}).exitCode, 0);
        pcm1 = Content(320 * 2352, 11);
        pcm2 = Content(375 * 2352, 12);
        wav1 = dir.Path() + "/one.wav";
        wav2 = dir.Path() + "/two.wav";
        Save(wav1, Wav(pcm1));
        Save(wav2, Wav(pcm2));
    }
    // A data track with the ISO image, then an audio track, closed.
    void ExpectDataAndAudio(DiscReader& r)
    {
        ASSERT_EQ(r.disc.tracks.size(), 2u) << vrec::DescribeDisc(r.disc);
        EXPECT_TRUE(r.disc.complete);
        EXPECT_TRUE(Contains(r.info, "CD-ROM Track List (1 - 2)")) << r.info;
        EXPECT_TRUE(Contains(r.info, "  1: 00:02:00  000000 data")) << r.info;
        EXPECT_TRUE(Contains(r.info, "audio")) << r.info;
        EXPECT_EQ(r.IsoFile("/HELLO.TXT;1"), "hello from a vendor recorder\n");
        EXPECT_TRUE(r.Audio(2, pcm1.size()) == pcm1) << "audio differs (byte order?)";
    }
    // Two audio tracks written disc-at-once, the second after a 2-s pause.
    void ExpectTwoAudio(DiscReader& r, int32_t second)
    {
        ASSERT_EQ(r.disc.tracks.size(), 2u) << vrec::DescribeDisc(r.disc);
        EXPECT_TRUE(r.disc.complete);
        EXPECT_FALSE(r.disc.tracks[0].tao);
        EXPECT_TRUE(Contains(r.info, "  1: 00:02:00  000000 audio")) << r.info;
        EXPECT_EQ(r.disc.tracks[1].start, second);
        EXPECT_TRUE(r.Audio(1, pcm1.size()) == pcm1) << "audio differs (byte order?)";
        EXPECT_TRUE(r.Audio(2, pcm2.size()) == pcm2) << "audio differs (byte order?)";
    }

    std::string iso, wav1, wav2;
    Bytes pcm1, pcm2;
};

class PhilipsOwnDiscs : public PhilipsDiscs, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        PhilipsDiscs::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(Start(GetParam().make, GetParam().model));
    }
    DiscReader ReadBack()
    {
        const std::string folder = recorder->DiscFolder();
        Stop();
        DiscReader r(dir.Path());
        EXPECT_TRUE(r.Read(folder));
        return r;
    }

    // The program's track-at-once road: the ISO image, then an audio track.
    void TrackAtOnceDataAndAudio()
    {
        KT_File image(iso, true);
        ASSERT_EQ(dev->WriteTrackFromFile(&image, 1, 2048, kTrackKindMode1, 0, 0, kWriterFirstTrack, nullptr), 0)
            << dev->GetErrorText();
        KT_File audio(wav1, true);
        ASSERT_TRUE(audio.Seek(44, 0));
        ASSERT_EQ(dev->WriteTrackFromFile(&audio, 2, 2352, kTrackKindAudio, 0, 0, kWriterLastTrack, nullptr), 0)
            << dev->GetErrorText();
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
        DiscReader r = ReadBack();
        ExpectDataAndAudio(r);
    }
    // A peer (wodim with its driver for the family, through the SG
    // interposer) killed after its data track began; then the program writes
    // an audio track behind what it left and fixates, and readom reads the
    // killed track back as the peer sent it.
    void BehindAKilledPeerWrite(const std::string& peerDriver)
    {
        QUILLORY_NEEDS_PEERS("wodim", "readom");
        const std::string folder = recorder->DiscFolder();
        Stop();
        kt_test::KilledPeer peer = kt_test::KillPeerAfterItsData(dir.Path(), folder, GetParam().model, peerDriver);
        ASSERT_TRUE(peer.killed) << peer.log;

        ASSERT_NO_FATAL_FAILURE(Start(GetParam().make, GetParam().model, "", drivers_test::DiscImage{}, true));
        const vrec::Disc killed = recorder->DiscState();
        ASSERT_EQ(killed.tracks.size(), 1u) << vrec::DescribeDisc(killed);
        KT_File audio(wav1, true);
        ASSERT_TRUE(audio.Seek(44, 0));
        ASSERT_EQ(dev->WriteTrackFromFile(&audio, 2, 2352, kTrackKindAudio, 0, 0, kWriterFirstTrack | kWriterLastTrack,
                                          nullptr),
                  0)
            << dev->GetErrorText();
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
        Stop();

        EXPECT_TRUE(peer.ReadBack(dir.Path() + "/killed.bin") == peer.head) << "readom's blocks differ\n" << peer.log;
        DiscReader reader(dir.Path());
        ASSERT_TRUE(reader.Read(folder));
        ASSERT_EQ(reader.disc.tracks.size(), 2u) << vrec::DescribeDisc(reader.disc);
        EXPECT_TRUE(reader.disc.sessions.back().closed) << vrec::DescribeDisc(reader.disc);
        EXPECT_EQ(reader.disc.tracks[0].dataEnd, killed.tracks[0].dataEnd);
        EXPECT_TRUE(reader.Audio(2, pcm1.size()) == pcm1) << "audio differs";
    }
    // Disc-at-once: two audio tracks, the second after a two-second pause.
    void DiscAtOnceTwoAudio()
    {
        // The writer's table: the second track after a two-second pause.
        TOC toc;
        const MSF zero{};
        const MSF s1 = MsfFromFrames(0), l1 = MsfFromFrames(320), s2 = MsfFromFrames(470), l2 = MsfFromFrames(375),
                  p2 = MsfFromFrames(150);
        toc.AddTrack(TRACK(1, kTrackModeAudio, &s1, &l1, &zero, &zero));
        toc.AddTrack(TRACK(2, kTrackModeAudio, &s2, &l2, &p2, &zero));
        Bytes all(size_t(845) * 2352, 0);
        std::copy(pcm1.begin(), pcm1.end(), all.begin());
        std::copy(pcm2.begin(), pcm2.end(), all.begin() + 470 * 2352);

        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0);
        config.blockLength = 2352;
        ASSERT_EQ(dev->SetConfig(config, 1), 0) << dev->GetErrorText();
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        for (int32_t lba = 0; lba < 845; lba += 10) {
            const int32_t n = std::min<int32_t>(10, 845 - lba);
            std::copy(all.begin() + long(lba) * 2352, all.begin() + long(lba + n) * 2352, dev->buffer);
            ASSERT_EQ(dev->Write_1(lba, n, lba + n >= 845, 2352), 0) << dev->GetErrorText();
        }
        ASSERT_TRUE(dev->EndDAO(toc)) << dev->GetErrorText();
        DiscReader r = ReadBack();
        ExpectTwoAudio(r, 470);
    }
};

} // namespace philips_tools
