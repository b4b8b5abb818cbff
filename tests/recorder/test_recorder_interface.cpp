// The generic driver against the virtual recorder: the audio read command
// from "MSG/SCSI.MSG", the command blocks of its operations, its refusals,
// an empty disc, the disc images, and the write configuration record.
#include <gtest/gtest.h>

#include "device/transport/scsi_manager.h"
#include "recorder_fixture.h"

namespace {

using rectest::TaoDriver;

// The generic driver, keeping the last record SetConfig was given.
class GenericDevice : public ScsiDevice {
public:
    explicit GenericDevice(ScsiManager* owner) : ScsiDevice(owner) {}
    int16_t SetConfig(const WriteConfig& config, int mode) override
    {
        lastConfig = config;
        return ScsiDevice::SetConfig(config, mode);
    }
    WriteConfig lastConfig;
};

class Generic : public rectest::RecorderFixture<GenericDevice> {};

// ---------------------------------------------------------------------------
// "MSG/SCSI.MSG"

struct ReaderCase {
    const char* value;   // "READER" as the file has it; empty: no file
    uint8_t command;
    bool rewritten;      // the file then holds "0;0"
};

class ReaderKey : public rectest::RecorderFixture<GenericDevice>,
                  public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderKey, GivesTheAudioReadCommand)
{
    rectest::DriveSetup setup;
    setup.reader = GetParam().value;
    Start(setup);
    EXPECT_EQ(device.GetAudioReadCommand(), GetParam().command);
    const std::string text = rectest::ReadText(MsgPath());
    const std::string line = "READER=" + std::string(GetParam().rewritten ? "0;0" : GetParam().value);
    EXPECT_NE(text.find("[" + section + "]"), std::string::npos) << text;
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Values, ReaderKey,
                         ::testing::Values(ReaderCase{"40;1", 0x28, false}, ReaderCase{"8;0", 8, false},
                                           ReaderCase{"212", 0xD4, false}, ReaderCase{"216;3", 0xD8, false},
                                           ReaderCase{"300;2", 44, false}, ReaderCase{"abc", 0, true},
                                           ReaderCase{"", 0, true}, ReaderCase{";5", 0, true}));

// The section is vendor and product without blanks, and both the file and
// the section are found without case.
TEST_F(Generic, DriveSectionIsFoundWithoutBlanksOrCase)
{
    rectest::DriveSetup setup;
    setup.vendor = "PLEXTOR";
    setup.product = "CD-R   PX-W8220T";
    setup.msgFile = "msg/scsi.msg";
    setup.msgSection = "plextorcd-rpx-w8220t";
    Start(setup);
    EXPECT_EQ(section, "PLEXTORCD-RPX-W8220T");
    EXPECT_EQ(device.GetAudioReadCommand(), 0x28);
}

// ---------------------------------------------------------------------------
// Command blocks

using Bytes = std::vector<uint8_t>;

TEST_F(Generic, CommandBlocksOfTheOperations)
{
    Start();
    WriteConfig config;
    ASSERT_EQ(device.GetConfig(0, config), 0) << device.GetErrorText();
    EXPECT_EQ(Cdbs(), (std::vector<Bytes>{{0x1A, 0x00, 0x01, 0x00, 0xFF, 0x00}}));
    // A blank CD-R: medium type 0x10.
    EXPECT_EQ(int(config.speed), -1);
    EXPECT_EQ(int(config.blockLength), 2048);
    EXPECT_EQ(int(config.disc12cm), 1);
    EXPECT_EQ(int(config.writeForm), 0);
    EXPECT_EQ(int(config.pause), 2);

    recorder->ClearLog();
    config.blockLength = 2352;
    ASSERT_EQ(device.SetConfig(config, 0), 0) << device.GetErrorText();
    const auto log = recorder->CommandLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].cdb, (Bytes{0x15, 0x10, 0x00, 0x00, 0x0C, 0x00}));
    EXPECT_EQ(log[1].dataLength, 12u);
    ASSERT_EQ(device.GetConfig(0, config), 0);
    EXPECT_EQ(int(config.blockLength), 2352) << "the drive took the block length";

    recorder->ClearLog();
    device.ReadTrackInfo(1);
    device.ReadTocRaw(0x40, 2);
    device.WriteTrack(kBlockTypeRaw, kTrackKindMode2Form2, 1, 0x11, 0x20, 100, 0, false);
    EXPECT_EQ(Cdbs(), (std::vector<Bytes>{
                          {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0x00},
                          {0x43, 0, 0, 0, 0, 0, 0x02, 0x03, 0x24, 0x40},
                          // Mode 2 of the second form goes as 2, with the driver
                          // byte and the block type ORed in.
                          {0xE6, 0, 0, 0, 0, 0, 0x26, 0, 0, 0x11},
                      }));
}

TEST_F(Generic, SpeedFactorsBecomeSpeedCodes)
{
    Start();
    for (auto [factor, code] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {4, 2}, {6, 6}, {99, 2}, {8, 2}}) {
        SCOPED_TRACE(factor);
        EXPECT_TRUE(device.SetSpeed(factor)) << device.GetErrorText();
        EXPECT_EQ(int(device.lastConfig.speed), code);
    }
    EXPECT_EQ(device.GetSpeedList()[0], 1);
    EXPECT_EQ(device.GetSpeedList()[1], 0);
    EXPECT_EQ(device.GetMaxSpeed(), 1);
}

struct AudioReadCase {
    const char* reader;
    Bytes cdb;
};

class AudioRead : public rectest::RecorderFixture<GenericDevice>,
                  public ::testing::WithParamInterface<AudioReadCase> {};

TEST_P(AudioRead, SendsTheConfiguredCommand)
{
    rectest::DriveSetup setup;
    setup.reader = GetParam().reader;
    Start(setup);
    device.ReadCDDA(300, 5);
    const auto log = recorder->CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().cdb, GetParam().cdb);
    EXPECT_EQ(log.back().dataLength, 5u * 2352);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AudioRead,
    ::testing::Values(AudioReadCase{"8", {0x08, 0x00, 0x01, 0x2C, 0x05, 0x00}},
                      AudioReadCase{"40", {0x28, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x05, 0x00}},
                      AudioReadCase{"212", {0xD4, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x05}},
                      AudioReadCase{"216", {0xD8, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}},
                      AudioReadCase{"99", {0xD8, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}}));

// ---------------------------------------------------------------------------
// Refusals: failures, never success, and nothing sent

TEST_F(Generic, UnsupportedOperationsFailWithoutACommand)
{
    Start();
    const std::string notSupported = "Funktion wird nicht unterstützt";
    const std::vector<std::pair<const char*, std::function<int16_t()>>> ops = {
        {"Fixation", [&] { return device.Fixation(1, 1, 0, 1); }},
        {"CloseTrack", [&] { return device.CloseTrack(1, 1, 1, 0, 0, false); }},
        {"Write_1", [&] { return device.Write_1(0, 1, false, 2048); }},
        {"BlankDisc", [&] { return device.BlankDisc(); }},
        {"BlankSession", [&] { return device.BlankSession(); }},
        {"BlankTrack", [&] { return device.BlankTrack(); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        device.SetStatus(0);
        EXPECT_EQ(op(), -1);
        EXPECT_EQ(device.GetStatus(), -1);
        EXPECT_EQ(device.GetErrorText(), notSupported);
    }
    TOC toc;
    EXPECT_FALSE(device.PrepareDAO(toc, 1));
    EXPECT_STREQ(device.GetErrorText(), "DAO not supported");
    EXPECT_FALSE(device.EndDAO(toc));
    EXPECT_FALSE(device.SupportsDAO());
    EXPECT_FALSE(device.CanBlank());
    EXPECT_FALSE(device.CanBlankSession());
    EXPECT_TRUE(Cdbs().empty());

    // A file write through the generic driver cannot finish a track: it
    // fails, and says why.
    rectest::WriteFile(dir / "x.img", rectest::Content(30 * 2048, 1));
    KT_File source(dir / "x.img", true);
    EXPECT_EQ(device.WriteTrackFromFile(&source, 1, 2048, kTrackKindMode1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(device.GetStatus(), -1);
}

// ---------------------------------------------------------------------------
// Disc state

TEST_F(Generic, EmptyDiscHasNoTrackAndAllItsBlocksFree)
{
    Start();
    EXPECT_EQ(device.ReadTrackInfo(1), 0);
    EXPECT_EQ(device.GetStatus(), -1) << "callers testing the status see the empty disc";
    for (uint8_t b : device.trackInfo)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), -150);
    EXPECT_EQ(device.GetFreeBlocks(), ScsiDevice::kDiscEndBlocks);
    EXPECT_EQ(device.GetTrackCount(), 0);
    EXPECT_EQ(device.ReadTocRaw(0x40, 0), 0);
    EXPECT_EQ(device.GetStatus(), 0);
    EXPECT_EQ(device.sessionImage[2], 0);
    EXPECT_EQ(device.sessionImage[3], 1);
    EXPECT_EQ(device.sessionImage[4], 1);
    EXPECT_EQ(device.sessionImage[6], 0);
}

// A drive that answers READ TOC of an empty disc with ILLEGAL REQUEST gives
// no address: no free blocks either.
TEST_F(Generic, FailedAddressGivesNoFreeBlocks)
{
    rectest::DriveSetup setup;
    setup.quirks = "";
    Start(setup);
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), -1);
    EXPECT_EQ(device.GetFreeBlocks(), 0);
}

// The bus-reset command resets the drive through a connection of its own;
// a failed command before it does not make the reset fail.
TEST_F(Generic, DeviceResetThroughItsOwnConnection)
{
    Start();
    device.SetStatus(-1);
    EXPECT_EQ(device.ResetDevice(), 0) << device.GetErrorText();
    EXPECT_EQ(device.GetStatus(), 0);
    EXPECT_TRUE(device.IsReady()) << "the drive answers after its reset";
}

class WrittenDisc : public rectest::RecorderFixture<TaoDriver> {};

TEST_F(WrittenDisc, TrackInformationAndImagesFromTheToc)
{
    Start();
    WriteImageTrack(300, 31, 1);
    WriteWavTrack(200, 32, 2);
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 2u);

    ASSERT_EQ(device.ReadTrackInfo(1), 0);
    EXPECT_EQ(device.GetInfoTrackNumber(), 2) << "the disc's last track";
    EXPECT_EQ(device.GetInfoStart(), 0);
    EXPECT_EQ(device.GetInfoLength(), disc.tracks[1].start);
    EXPECT_EQ(device.trackInfo[ScsiDevice::kInfoMode] & 0x0F, 3);
    // ADR and control from the TOC; bit 2 (data) keeps its former value.
    EXPECT_EQ(device.trackInfo[ScsiDevice::kInfoControl], 0x10);
    ASSERT_EQ(device.ReadTrackInfo(2), 0);
    EXPECT_EQ(device.GetInfoStart(), disc.tracks[1].start);
    EXPECT_EQ(device.GetInfoLength(), disc.tracks[1].end - disc.tracks[1].start);
    EXPECT_TRUE(device.IsInfoAudio());
    EXPECT_EQ(device.trackInfo[ScsiDevice::kInfoControl], 0x10);

    // A track the TOC does not hold is no track.
    EXPECT_EQ(device.ReadTrackInfo(3), -1);
    EXPECT_EQ(device.GetStatus(), -1);
    EXPECT_EQ(device.ReadTrackInfo(0), -1);

    // The generic next address: after the last track, lead-out and lead-in.
    EXPECT_EQ(device.ScsiDevice::FirstWriteAdress(0, 1, 0, 0), disc.tracks[1].end + 11250);

    // Free space runs from the next writable address to the end of the disc.
    const int32_t next = device.FirstWriteAdress(0, 1, 0, 0);
    ASSERT_GT(next, 0);
    EXPECT_EQ(device.GetFreeBlocks(), ScsiDevice::kDiscEndBlocks - next);

    EXPECT_EQ(device.GetTrackCount(), 2);
    EXPECT_EQ(device.tocImage[2], 1);
    EXPECT_EQ(GetBE32(device.tocImage + 4 + 16 + 4), uint32_t(disc.tracks[1].end)) << "lead-out";

    // The session list of an unidentified drive is rebuilt around the last
    // session the drive reports.
    device.SetId(999);
    EXPECT_EQ(device.ReadTocRaw(0x40, 0), 0);
    EXPECT_EQ(device.sessionImage[2], 1);
    EXPECT_EQ(device.sessionImage[3], 2);
    EXPECT_EQ(device.sessionImage[4], 1);
    EXPECT_EQ(device.sessionImage[6], 1);
    EXPECT_EQ(device.sessionImage[4 + 8], 2);
    EXPECT_EQ(device.sessionImage[4 + 8 * 99], 100);
}

// ---------------------------------------------------------------------------
// The write configuration record and the driver registration

TEST(WriteConfigRecord, StoredLittleEndianAt27Bytes)
{
    WriteConfig c;
    c.speed = -1;
    c.testWrite = 1;
    c.blockLength = 2352;
    c.writeForm = -2;
    c.driverLong[0] = 0xAB;
    c.driverBytes[7] = 0xCD;
    c.pause = 0x0102;
    uint8_t bytes[WriteConfig::kSize];
    c.ToBytes(bytes);
    const uint8_t expected[27] = {0xFF, 0xFF, 1, 0x30, 0x09, 0, 0, 0, 1, 0, 0xFE, 0xFF, 0, 0xAB,
                                  0,    0,    0, 0,    0,    0, 0, 0, 0, 0, 0xCD, 0x02, 0x01};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 27));
    WriteConfig back;
    back.FromBytes(bytes);
    uint8_t again[WriteConfig::kSize];
    back.ToBytes(again);
    EXPECT_EQ(0, std::memcmp(bytes, again, 27));
    EXPECT_EQ(0, std::memcmp(&c, bytes, 27)) << "the in-memory record is the stored one";
}

TEST(GenericRegistration, RegistersTheGenericDriverForUnknownDrives)
{
    ScsiManager::ClearDrivers();
    EXPECT_FALSE(ScsiManager::HasDriver(999));
    RegisterGenericRecorder();
    EXPECT_TRUE(ScsiManager::HasDriver(999));
    ScsiManager::ClearDrivers();
}

TEST(RecorderMessages, TableTextsAreFilledWithoutPrintf)
{
    EXPECT_EQ(RecorderMessageText(3613, "", 1000), "1000 Blocks geschrieben");
    EXPECT_EQ(RecorderMessageText(2007, "/a/b.img"), "Fehler beim Lesen von: /a/b.img");
    EXPECT_EQ(RecorderMessageText(3611, "%s%li", 5, 6),
              "Nicht genug Speicherplatz auf '%s%li'!\nBenötigt werden 5KByte, vorhanden sind 6KByte");
}

} // namespace
