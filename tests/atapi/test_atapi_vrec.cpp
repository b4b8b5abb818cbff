// The ATAPI MMC recorder driver against the virtual recorder behind the real
// ASPI-style library: the command blocks it sends, the write parameters the
// drive ends up with, and what a written and fixated disc looks like.
#include "device/drivers/atapi_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/drivers/virtual_drive.h"

using namespace drivers_test;

namespace {

class AtapiRecorder : public VirtualDriveTest<Dev_ATAPIRecorder> {
protected:
    // The drive's page 05 as it stands now (copied out of the data buffer).
    std::vector<uint8_t> DrivePage05()
    {
        const uint8_t* p = device.GetModePage(0x05);
        if (!p)
            return {};
        return std::vector<uint8_t>(p, p + 2 + p[1]);
    }
    // Writes blocks of 2048 bytes (block i filled with seed + i) as one
    // Mode 1 track and closes it.
    void WriteDataTrack(int track, int32_t blocks, uint8_t seed, bool test = false)
    {
        WriteConfig config;
        ASSERT_EQ(device.GetConfig(0, config), 0) << device.GetErrorText();
        config.testWrite = test ? 1 : 0;
        config.speed = 8;
        ASSERT_EQ(device.SetConfig(config, 1), 0) << device.GetErrorText();
        ASSERT_EQ(device.WriteTrack(0, kTrackKindMode1, track, 0, 0, blocks, 0, false), 0)
            << device.GetErrorText();
        int32_t lba = device.FirstWriteAdress(0, kTrackKindMode1, 0, 0);
        ASSERT_GE(lba, 0) << device.GetErrorText();
        for (int32_t i = 0; i < blocks; ++i)
            std::memset(device.buffer + i * 2048, seed + i, 2048);
        ASSERT_EQ(device.Write_1(lba, blocks, true, 2048), 0) << device.GetErrorText();
        ASSERT_EQ(device.CloseTrack(1, 1, track, lba + blocks, 0, true), 0) << device.GetErrorText();
    }
};

class AtapiSony928 : public VirtualDriveTest<Dev_Sony928> {};

} // namespace

TEST_F(AtapiRecorder, SetConfigSendsTheSpeedAndItsOwnPage05)
{
    Start(DiscImage{});
    struct Case {
        int16_t code;
        uint8_t test;
        std::vector<uint8_t> speedCdb;
        int16_t codeAfter; // what GetConfig reports afterwards
    };
    const Case cases[] = {
        {0, 0, Cdb({0xBB, 0, 0x00, 0xB1, 0x00, 0xB1, 0, 0, 0, 0, 0, 0}), 0},
        {2, 1, Cdb({0xBB, 0, 0x02, 0xC4, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}), 2},
        {8, 0, Cdb({0xBB, 0, 0x05, 0x88, 0x05, 0x88, 0, 0, 0, 0, 0, 0}), 8},
        {3, 0, Cdb({0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0}, // no such code: speed 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        recorder->ClearLog();
        WriteConfig config;
        config.speed = c.code;
        config.testWrite = c.test;
        config.blockLength = 2352;
        ASSERT_EQ(device.SetConfig(config, 0), 0) << device.GetErrorText();
        const auto cdbs = Cdbs();
        ASSERT_EQ(cdbs.size(), 3u);
        EXPECT_EQ(cdbs[0], c.speedCdb);
        EXPECT_EQ(cdbs[1], Cdb({0x5A, 0, 0x05, 0, 0, 0, 0, 0x1C, 0, 0}));
        EXPECT_EQ(cdbs[2], Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
        EXPECT_EQ(Log()[2].dataLength, 60u);

        const std::vector<uint8_t> page = DrivePage05();
        ASSERT_GE(page.size(), 16u);
        EXPECT_EQ(page[2], c.test ? 0x11 : 0x01);
        EXPECT_EQ(page[3], 0x00);
        EXPECT_EQ(page[4], 0x00);
        EXPECT_EQ(page[8], 0x00);
        EXPECT_EQ(page[14] * 256 + page[15], 150);

        WriteConfig back;
        ASSERT_EQ(device.GetConfig(0, back), 0);
        EXPECT_EQ(int(back.speed), c.codeAfter);
        EXPECT_EQ(back.testWrite, c.test);
        EXPECT_EQ(int(back.blockLength), 2352);
    }
    recorder->ClearLog();
    EXPECT_TRUE(device.SetSpeed(99));
    EXPECT_EQ(Cdbs().at(0), Cdb({0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AtapiRecorder, WriteTrackPutsTheTrackIntoPage05)
{
    Start(DiscImage{});
    struct Case {
        const char* what;
        int blockType, kind, track;
        bool setConfig, test;
        uint8_t byte2, byte3, blockTypeByte, sessionFormat;
    };
    // SetConfig starts each row from its own page (session format 0) unless
    // the row goes on from the one before: the session format of audio and
    // form 2 tracks after the first stays as the drive had it.
    const Case cases[] = {
        {"mode 1", 0, kTrackKindMode1, 1, true, false, 0x01, 0xC4, 8, 0x00},
        {"mode 2 form 1", 0, kTrackKindMode2, 2, true, false, 0x01, 0xC4, 10, 0x20},
        {"audio, not first", 4, kTrackKindAudio, 3, false, false, 0x01, 0xC0, 0, 0x20},
        {"form 2, not first", 0, kTrackKindMode2Form2, 4, true, false, 0x01, 0xC4, 12, 0x00},
        {"audio, first", 4, kTrackKindAudio, 1, true, true, 0x11, 0xC0, 0, 0x00},
        {"form 2, first", 0, kTrackKindMode2Form2, 1, true, false, 0x01, 0xC4, 12, 0x20},
        {"mode 1 test", 0, kTrackKindMode1, 3, true, true, 0x11, 0xC4, 8, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig config;
        ASSERT_EQ(device.GetConfig(0, config), 0);
        config.testWrite = c.test;
        if (c.setConfig) {
            ASSERT_EQ(device.SetConfig(config, 1), 0);
        }
        recorder->ClearLog();
        ASSERT_EQ(device.WriteTrack(c.blockType, c.kind, c.track, 0, 0, 100, 0, false), 0)
            << device.GetErrorText();
        const auto cdbs = Cdbs();
        ASSERT_FALSE(cdbs.empty());
        EXPECT_EQ(cdbs.back(), Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
        const std::vector<uint8_t> page = DrivePage05();
        ASSERT_GE(page.size(), 16u);
        EXPECT_EQ(page[2], c.byte2);
        EXPECT_EQ(page[3], c.byte3);
        EXPECT_EQ(page[4], c.blockTypeByte);
        EXPECT_EQ(page[8], c.sessionFormat);
        EXPECT_EQ(page[14] * 256 + page[15], 150);
    }
}

TEST_F(AtapiRecorder, StrictDriveRefusesTheShortOwnPage)
{
    // A drive that wants page 05 with the length it reports refuses the
    // 0x30-byte page of SetConfig with a text; the track's page, copied from
    // the drive's own, passes.
    Start(DiscImage{}, "quirks=strict_mode_page\n");
    WriteConfig config;
    ASSERT_EQ(device.GetConfig(0, config), 0);
    EXPECT_EQ(device.SetConfig(config, 1), -1);
    EXPECT_STRNE(device.GetErrorText(), "");
    EXPECT_EQ(device.WriteTrack(0, kTrackKindMode1, 1, 0, 0, 100, 0, false), 0) << device.GetErrorText();
}

TEST_F(AtapiRecorder, WrittenTrackClosesOpenOrClosed)
{
    struct Case {
        int multisession;
        bool appendable;
    };
    for (const Case c : {Case{8, true}, Case{0, false}}) {
        SCOPED_TRACE(c.multisession);
        Start(DiscImage{});
        EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), 0);
        const int32_t freeBlank = device.GetFreeBlocks();
        EXPECT_EQ(freeBlank, recorder->DiscState().capacity);

        WriteDataTrack(1, 40, 0x20);
        recorder->ClearLog();
        ASSERT_EQ(device.Fixation(1, 1, c.multisession, 1), 0) << device.GetErrorText();
        auto cdbs = Cdbs();
        ASSERT_GE(cdbs.size(), 5u);
        EXPECT_EQ(cdbs[3], Cdb({0x5B, 0, 0x02, 0, 0, 1, 0, 0, 0, 0}));

        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.sessions.size(), 1u);
        EXPECT_TRUE(disc.sessions[0].closed);
        EXPECT_EQ(disc.complete, !c.appendable);
        if (c.appendable) {
            // The next session's first track: after lead-out, lead-in and pregap.
            EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), disc.sessions[0].leadOut + 11400);
            EXPECT_GT(device.GetFreeBlocks(), 0);
        } else {
            EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), -1);
            EXPECT_EQ(device.GetFreeBlocks(), 0);
        }
        // Read back what was written.
        ASSERT_EQ(device.ReadSectors(0, 40, 2048), 0) << device.GetErrorText();
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(device.buffer[i * 2048 + 100], uint8_t(0x20 + i)) << i;
        TearDown();
    }
}

TEST_F(AtapiRecorder, TestWriteLeavesTheDiscBlank)
{
    Start(DiscImage{});
    WriteDataTrack(1, 30, 0x40, true);
    ASSERT_EQ(device.Fixation(1, 1, 0, 1), 0) << device.GetErrorText();
    const vrec::Disc disc = recorder->DiscState();
    EXPECT_TRUE(disc.sessions.empty());
    EXPECT_TRUE(disc.tracks.empty());
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), 0);
}

TEST_F(AtapiRecorder, WriteRequestsTheDriveRefuses)
{
    Start(DiscImage{});
    WriteConfig config;
    ASSERT_EQ(device.GetConfig(0, config), 0);
    ASSERT_EQ(device.SetConfig(config, 1), 0);
    ASSERT_EQ(device.WriteTrack(0, kTrackKindMode1, 1, 0, 0, 10, 0, false), 0);
    recorder->ClearLog();
    // Not at the next writable address: refused by the drive, with a text.
    EXPECT_EQ(device.Write_1(500, 2, false, 2048), -1);
    EXPECT_STRNE(device.GetErrorText(), "");
    EXPECT_EQ(Cdbs().at(0), Cdb({0xAA, 0, 0, 0, 0x01, 0xF4, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(Log().at(0).dataLength, 4096u);
    // A write error of the medium.
    recorder->InjectWriteError(1);
    EXPECT_EQ(device.Write_1(0, 4, false, 2048), -1);
    // Larger than the data buffer: nothing is sent, and an asynchronous
    // start asked for it does not pass to the next command.
    recorder->ClearLog();
    device.SetAsync();
    EXPECT_EQ(device.Write_1(0, 200, false, 2048), -1);
    EXPECT_TRUE(Cdbs().empty());
    EXPECT_FALSE(device.IsAsync());
    EXPECT_EQ(device.CloseTrack(1, 1, 1, 0, 0, false), 0);
    EXPECT_EQ(Cdbs().size(), 2u);
}

TEST_F(AtapiRecorder, CanLoadTrayClosesAnOpenTray)
{
    Start(DiscImage{});
    ASSERT_EQ(device.Eject(), 0);
    EXPECT_FALSE(recorder->HasDisc());
    EXPECT_TRUE(device.CanLoadTray());
    EXPECT_TRUE(recorder->HasDisc());
    EXPECT_EQ(Cdbs().front(), Cdb({0x1B, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Cdbs().back(), Cdb({0x1B, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AtapiSony928, CanLoadTrayLeavesTheTrayAlone)
{
    Start(DiscImage{});
    ASSERT_EQ(device.Eject(), 0);
    recorder->ClearLog();
    EXPECT_FALSE(device.CanLoadTray());
    EXPECT_FALSE(recorder->HasDisc());
    EXPECT_TRUE(Cdbs().empty());
}

TEST_F(AtapiRecorder, ReadsAudioAndForm2Blocks)
{
    DiscImage image;
    image.AddSession(-150, 400);
    image.AddTrack(vrec::TrackMode::Audio, -150, 0, 200);
    image.AddTrack(vrec::TrackMode::Mode2, 200, 350, 400);
    image.disc.sessions[0].format = 0x20; // CD-ROM XA
    std::vector<uint8_t> audio(2352);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = uint8_t(i * 7);
    image.sectors[10] = audio;
    image.Mode2Form2(360, std::vector<uint8_t>(2324, 0x5A));
    image.Mode2Form2(361, std::vector<uint8_t>(2324, 0xA5));
    Start(image);

    ASSERT_EQ(device.ReadCDDA(10, 1), 0) << device.GetErrorText();
    EXPECT_EQ(std::memcmp(device.buffer, audio.data(), 2352), 0);
    ASSERT_EQ(device.ReadSectors(360, 2, 2324), 0) << device.GetErrorText();
    EXPECT_EQ(device.buffer[0], 0x5A);
    EXPECT_EQ(device.buffer[2323], 0x5A);
    EXPECT_EQ(device.buffer[2324], 0xA5);
    EXPECT_EQ(device.buffer[2 * 2324 - 1], 0xA5);
    // Raw: the whole sector as stored.
    std::vector<uint8_t> raw;
    ASSERT_TRUE(recorder->ReadRaw(361, raw));
    ASSERT_EQ(device.ReadSectors(361, 1, 2336), 0) << device.GetErrorText();
    EXPECT_EQ(std::memcmp(device.buffer, raw.data() + 16, 2336), 0);
}

TEST_F(AtapiRecorder, PagesBehindABlockDescriptorAreFound)
{
    // A drive that sends a block descriptor with MODE SENSE(10): the pages
    // start behind it.
    Start(DiscImage{}, "personality=scsi\n");
    ASSERT_EQ(device.GetModePage(0x05), device.buffer + 16);
    EXPECT_EQ(device.buffer[7], 8);
    WriteConfig config;
    ASSERT_EQ(device.GetConfig(0, config), 0) << device.GetErrorText();
    EXPECT_EQ(device.WriteTrack(0, kTrackKindMode1, 1, 0, 0, 10, 0, false), 0) << device.GetErrorText();
    const uint8_t* page = device.GetModePage(0x05);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[4], 8);
}
