// The Sony vendor drivers fed with exact drive replies from the scripted
// ASPI backend: the bytes of the mode data they read, the mode data and
// command blocks they send, and the waits on the manual clock.
#include "device/drivers/sony.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/aspi/quillory_aspi.h"
#include "transport/scripted_aspi.h"

using transport_test::ExecReply;
using transport_test::ScriptedAspi;
using transport_test::ScriptedFixtureState;
using Bytes = std::vector<uint8_t>;

namespace {

namespace m = SonyMode;

// The drive's 152 bytes of mode data: header (data length, medium type,
// device-specific byte, descriptor length 8), block descriptor, and the
// bytes the drivers look at.
Bytes ModeData(uint8_t speed = 3, bool test = false, uint32_t blockLength = 2048, int32_t nextWritable = 0)
{
    Bytes b(m::kSize, 0);
    b[0] = m::kSize - 1;
    b[1] = 0x10;
    b[2] = 0x80;
    b[3] = 8;
    b[4] = 0x01;   // density: cleared before MODE SELECT
    b[5] = 0x02;   // number of blocks
    b[9] = uint8_t(blockLength >> 16);
    b[10] = uint8_t(blockLength >> 8);
    b[11] = uint8_t(blockLength);
    b[72] = 0x20;
    b[73] = 0x06;
    b[75] = test ? 0x02 : 0x00;
    b[80] = 0x22;
    b[81] = 0x1E;
    b[m::kLastTrack] = 2;
    b[m::kTrackCopy] = 0x55;
    b[m::kDataType] = 0x12;
    b[m::kDataForm] = 0x07;
    for (int i = 0; i < 4; ++i)
        b[m::kNextWritable + i] = uint8_t(uint32_t(nextWritable) >> (24 - 8 * i));
    b[m::kSpeed] = speed;
    return b;
}

// MODE SENSE(6) of page 0x22: header, descriptor, the page with its last
// lead-out start at reply bytes 25-27.
Bytes Page22(uint8_t mm, uint8_t ss, uint8_t ff)
{
    Bytes b(m::kPage22Size, 0);
    b[0] = m::kPage22Size - 1;
    b[3] = 8;
    b[12] = 0x22;
    b[13] = 0x1E;
    b[25] = mm;
    b[26] = ss;
    b[27] = ff;
    return b;
}

Bytes Cdb10(uint8_t op, uint8_t b2, uint8_t b5, uint8_t b8 = 0)
{
    return Bytes{op, 0, b2, 0, 0, b5, 0, 0, b8, 0};
}

const Bytes kSenseAll = {0x1A, 0, 0x3F, 0, 0x98, 0};
const Bytes kSelectAll = {0x15, 0x10, 0, 0, 0x98, 0};
const Bytes kTestUnitReady = {0, 0, 0, 0, 0, 0};
const Bytes kRezero = {0x01, 0, 0, 0, 0, 0};

using Creator = std::unique_ptr<Dev_Sony924> (*)();
template <class T>
std::unique_ptr<Dev_Sony924> Make()
{
    return std::make_unique<T>(nullptr);
}

class SonyScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.aspi.AddAdapter("aha152x", 8);
        state.aspi.AddDevice(0, 0, 5, "SONY    CD-R   CDU924  1.1d");
        // What each command carried out to the drive, as it was sent.
        state.aspi.onSend = [this](void* request) {
            auto* exec = static_cast<QA_ExecSCSICmd*>(request);
            if (exec->h.command != QA_SC_EXEC_SCSI_CMD)
                return;
            const bool out = (exec->h.flags & QA_SRB_DIR_OUT) != 0;
            sent.push_back(out && exec->buffer ? Bytes(exec->buffer, exec->buffer + exec->bufferLength) : Bytes{});
        };
        Open(&Make<Dev_Sony924>);
    }
    void Open(Creator make)
    {
        if (device)
            device->CloseDevice();
        device = make();
        ASSERT_TRUE(device->OpenDevice(4, 0, 0)) << device->GetErrorText();
        state.aspi.log.clear();
        sent.clear();
    }
    void TearDown() override { device->CloseDevice(); }

    void Reply(ExecReply r) { state.aspi.replies.push_back(std::move(r)); }
    // The replies to WriteTrack's two configuration changes.
    void TrackReplies(const Bytes& modeData)
    {
        for (int i = 0; i < 2; ++i) {
            Good(modeData);
            Good(modeData);
            Good();
        }
    }
    void Good(Bytes data = {}) { Reply(ScriptedAspi::Good(std::move(data))); }
    void Fail(uint8_t key, uint8_t asc = 0, uint8_t ascq = 0) { Reply(ScriptedAspi::CheckCondition(key, asc, ascq)); }
    std::vector<Bytes> Cdbs() const
    {
        std::vector<Bytes> out;
        for (const auto& r : state.aspi.Execs())
            out.push_back(r.cdb);
        return out;
    }

    ScriptedFixtureState state;
    std::unique_ptr<Dev_Sony924> device;
    std::vector<Bytes> sent; // data-out of every command, in order
};

} // namespace

TEST_F(SonyScripted, GetConfigReadsTheFixedBytesOfTheModeData)
{
    struct Case {
        uint8_t speedByte;
        int16_t speedCode;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{0xFF, 6}, Case{2, 0}}) {
        SCOPED_TRACE(int(c.speedByte));
        Good(ModeData(c.speedByte));
        WriteConfig config;
        ASSERT_EQ(device->GetConfig(0, config), 0);
        EXPECT_EQ(int(config.speed), c.speedCode);
    }
    EXPECT_EQ(Cdbs().front(), kSenseAll);
    EXPECT_EQ(state.aspi.Execs().front().length, 152u);

    Bytes data = ModeData(3, true, 2352, 0x01020304);
    data[m::kDiscStyle] = 0x1E;
    data[m::kDiscType] = 0xFE;   // a signed write form
    data[m::kTrackFlags] = 0x80; // binary 10: -2
    data[m::kNextTrack] = 4;
    Good(data);
    WriteConfig config;
    config.driverByte = 0x77;
    ASSERT_EQ(device->GetConfig(0, config), 0);
    EXPECT_EQ(config.testWrite, 1);
    EXPECT_EQ(int(config.blockLength), 2352);
    EXPECT_EQ(int(config.writeForm), -2);
    EXPECT_EQ(config.driverByte, 0x77);   // untouched
    uint8_t record[WriteConfig::kSize];
    config.ToBytes(record);
    EXPECT_EQ(Bytes(record + 5, record + 10), (Bytes{0, 1, 0, 1, 1}));
    EXPECT_EQ(Bytes(record + 13, record + 25), (Bytes{1, 2, 3, 4, 4, 0x1E, 0xFE, 0xFE, 0x07, 0, 0x55, 0x12}));
    EXPECT_EQ(int(config.pause), 2);

    // A unit attention counts as success; any other failure leaves the record.
    Fail(6, 0x28);
    Fail(6, 0x28);
    EXPECT_EQ(device->GetConfig(0, config), 0);
    Fail(2, 0x3A);
    config.blockLength = 1234;
    EXPECT_EQ(device->GetConfig(0, config), -1);
    EXPECT_EQ(int(config.blockLength), 1234);
}

TEST_F(SonyScripted, SetConfigEditsTheModeDataItRead)
{
    struct Case {
        const char* what;
        Creator make;
        int16_t speedCode;
        uint8_t speedByte;
        Bytes header;       // bytes 0-11 sent
    };
    const Bytes keep924 = {0, 0x10, 0x80, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30};
    const Bytes full926 = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30};
    const Case cases[] = {
        {"924 single", &Make<Dev_Sony924>, 0, 0, keep924},
        {"924 double", &Make<Dev_Sony924>, 1, 1, keep924},
        {"924 quad", &Make<Dev_Sony924>, 2, 3, keep924},
        {"924 six", &Make<Dev_Sony924>, 6, 3, keep924},
        {"926 six", &Make<Dev_Sony926>, 6, 0xFF, full926},
        {"926 quad", &Make<Dev_Sony926>, 2, 3, full926},
        {"926 eight", &Make<Dev_Sony926>, 8, 3, full926},
        {"948S six", &Make<Dev_Sony948S>, 6, 3, keep924},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.make);
        Good(ModeData());
        Good();
        WriteConfig config;
        config.speed = c.speedCode;
        config.testWrite = 1;
        config.blockLength = 2352;
        ASSERT_EQ(device->SetConfig(config, 0), 0) << device->GetErrorText();
        ASSERT_EQ(Cdbs(), (std::vector<Bytes>{kSenseAll, kSelectAll}));
        const Bytes& b = sent.at(1);
        ASSERT_EQ(b.size(), 152u);
        EXPECT_EQ(b[m::kSpeed], c.speedByte);
        EXPECT_EQ(b[m::kTestWrite], 0x02);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 12), c.header);
    }
}

TEST_F(SonyScripted, SetConfigPutsTheTrackSettingsIntoTheirBytes)
{
    struct Case {
        const char* what;
        Creator make;
        int mode;
        uint8_t trackFlags;   // byte 96
        uint8_t nextTrack;    // configuration offset 17
        uint8_t trackNumber, copy, dataType, dataForm;   // bytes 98, 99, 116, 117 sent
    };
    const Case cases[] = {
        {"mode 1: the track number", &Make<Dev_Sony924>, 1, 0, 5, 5, 0x55, 0x12, 0x07},
        {"mode 0: copy and data type", &Make<Dev_Sony924>, 0, 0, 5, 0, 0x66, 0x10, 0},
        {"mode 0 kept by bits 10 of byte 96", &Make<Dev_Sony924>, 0, 0x80, 5, 0, 0x55, 0x12, 0x07},
        {"926 mode 0 for a track after the last one", &Make<Dev_Sony926>, 0, 0, 2, 0, 0x55, 0x10, 0},
        {"926 mode 0 for a track before the last one", &Make<Dev_Sony926>, 0, 0, 1, 0, 0x55, 0x12, 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.make);
        Bytes data = ModeData();
        data[m::kTrackFlags] = c.trackFlags;
        Good(data);
        Good();
        WriteConfig config;
        config.driverBytes[0] = c.nextTrack;
        config.driverBytes[6] = 0x66;
        config.driverBytes[7] = 0x10;
        ASSERT_EQ(device->SetConfig(config, c.mode), 0);
        const Bytes& b = sent.at(1);
        EXPECT_EQ(b[m::kTrackNumber], c.trackNumber);
        EXPECT_EQ(b[m::kTrackCopy], c.copy);
        EXPECT_EQ(b[m::kDataType], c.dataType);
        EXPECT_EQ(b[m::kDataForm], c.dataForm);
    }
}

TEST_F(SonyScripted, ConfigurationIsNotWrittenBackWithoutTheDrivesModeData)
{
    for (Creator make : {&Make<Dev_Sony924>, &Make<Dev_Sony926>, &Make<Dev_Sony948S>}) {
        Open(make);
        Fail(2, 0x04, 0x01);
        WriteConfig config;
        EXPECT_EQ(device->SetConfig(config, 0), -1);
        EXPECT_EQ(Cdbs(), (std::vector<Bytes>{kSenseAll}));
        EXPECT_STRNE(device->GetErrorText(), "");
    }
}

TEST_F(SonyScripted, WriteTrackNumbersTheTrackAndSetsItsDataType)
{
    TrackReplies(ModeData(3, false, 2352));
    ASSERT_EQ(device->WriteTrack(0, kTrackKindMode1, 3, 0, 0, 100, 0, false), 0) << device->GetErrorText();
    const std::vector<Bytes> expected = {kSenseAll, kSenseAll, kSelectAll, kSenseAll, kSenseAll, kSelectAll,
                                         Cdb10(0xF5, 0, 3)};
    ASSERT_EQ(Cdbs(), expected);
    EXPECT_EQ(sent[2][m::kTrackNumber], 3);
    EXPECT_EQ(sent[5][m::kDataType], m::kTypeMode1);
    EXPECT_EQ(Bytes(sent[5].begin() + 9, sent[5].begin() + 12), (Bytes{0, 0x08, 0x00}));
    EXPECT_EQ(state.aspi.Execs().back().flags & QA_SRB_DIR_OUT, QA_SRB_DIR_OUT);
    EXPECT_EQ(state.aspi.Execs().back().length, 0u);

    struct Case {
        int blockType, kind;
        uint8_t dataType;
        uint32_t blockLength;
    };
    for (const Case c : {Case{kBlockTypeRaw, kTrackKindAudio, 0x00, 2352}, Case{0, kTrackKindMode2, 0x11, 2048},
                         Case{0, kTrackKindMode2Form2, 0x12, 2324}, Case{0, 7, 0x12, 2048}}) {
        SCOPED_TRACE(c.kind);
        TrackReplies(ModeData());
        sent.clear();
        ASSERT_EQ(device->WriteTrack(c.blockType, c.kind, 1, 0, 0, 100, 0, false), 0);
        ASSERT_EQ(sent.at(5).size(), 152u);
        EXPECT_EQ(sent[5][m::kDataType], c.dataType);
        EXPECT_EQ((sent[5][10] << 8) | sent[5][11], int(c.blockLength));
    }
    // A refused MODE SELECT stops the track before it is opened.
    state.aspi.log.clear();
    Good(ModeData());
    Good(ModeData());
    Fail(5, 0x26);
    EXPECT_EQ(device->WriteTrack(0, kTrackKindMode1, 2, 0, 0, 100, 0, false), -1);
    EXPECT_EQ(Cdbs().size(), 3u);
}

TEST_F(SonyScripted, WriteSendsTheByteCountAndNoAddress)
{
    ASSERT_EQ(device->Write_1(4711, 27, false, 2048), 0);
    EXPECT_EQ(Cdbs().at(0), (Bytes{0xE1, 0x00, 0xD8, 0x00, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(state.aspi.Execs().at(0).length, 55296u);
    ASSERT_EQ(device->Write_1(0, 23, true, 2352), 0);
    EXPECT_EQ(Cdbs().at(1), (Bytes{0xE1, 0x00, 0xD3, 0x50, 0, 0, 0, 0, 0, 0}));
    // More than the data buffer: nothing is sent.
    EXPECT_EQ(device->Write_1(0, 200, true, 2352), -1);
    EXPECT_EQ(Cdbs().size(), 2u);
}

TEST_F(SonyScripted, FreeBlocksReachToTheLastLeadOutStart)
{
    struct Case {
        const char* what;
        uint8_t mm, ss, ff;
        int32_t nextWritable;
        int32_t blocks;
    };
    const Case cases[] = {
        {"74:59:74 after 1000 blocks", 74, 59, 74, 1000, 74 * 4500 + 59 * 75 + 74 - 150 - 1000},
        {"beyond 400000 blocks", 89, 0, 0, 0, 0},
        {"before the next writable address", 0, 10, 0, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Good(ModeData(3, false, 2048, c.nextWritable));
        Good(Page22(c.mm, c.ss, c.ff));
        EXPECT_EQ(device->GetFreeBlocks(), c.blocks);
    }
    EXPECT_EQ(Cdbs().at(1), (Bytes{0x1A, 0, 0x22, 0, 0x2C, 0}));
    Good(ModeData());
    Fail(5, 0x24);
    EXPECT_EQ(device->GetFreeBlocks(), 0);
    // Without the mode data there is no address to count from: no room,
    // and the disc's size is not asked for.
    for (Creator make : {&Make<Dev_Sony924>, &Make<Dev_Sony948S>}) {
        Open(make);
        Fail(2, 0x04, 0x01);
        EXPECT_EQ(device->GetFreeBlocks(), 0);
        EXPECT_EQ(Cdbs().size(), 1u);
    }
    Open(&Make<Dev_Sony924>);
    Fail(2, 0x04, 0x01);
    EXPECT_EQ(device->FirstWriteAdress(0, 1, 0, 0), -1);
}

TEST_F(SonyScripted, FixationWaitsForTheDriveAndReportsAFailedFixate)
{
    // F1, then not ready twice (20 s apart), then ready.
    Good();
    Fail(2, 0x04, 0x08);
    Fail(2, 0x04, 0x08);
    Good();
    const int64_t t0 = state.clock.NowMs();
    EXPECT_EQ(device->Fixation(1, 1, 8, 3), 0);
    EXPECT_EQ(state.clock.NowMs() - t0, 40000);
    EXPECT_EQ(Cdbs(), (std::vector<Bytes>{Cdb10(0xF1, 1, 0, 1), kTestUnitReady, kTestUnitReady, kTestUnitReady}));

    // Closed disc; a first argument other than 1 does not wait.
    state.aspi.log.clear();
    EXPECT_EQ(device->Fixation(2, 1, 0, 3), 0);
    EXPECT_EQ(Cdbs(), (std::vector<Bytes>{Cdb10(0xF1, 2, 0, 0)}));

    // A refused fixate is a failure, whatever the drive says afterwards.
    state.aspi.log.clear();
    Fail(5, 0x2C);
    EXPECT_EQ(device->Fixation(1, 1, 0, 3), -1);
    EXPECT_STRNE(device->GetErrorText(), "");
    EXPECT_EQ(Cdbs().size(), 1u);

    // A drive that never gets ready is given up, with a text.
    state.aspi.log.clear();
    Good();
    for (int i = 0; i <= Dev_Sony924::kReadyLimit / Dev_Sony924::kReadyStep; ++i)
        Fail(2, 0x04, 0x08);
    EXPECT_EQ(device->Fixation(1, 1, 0, 3), -1);
    EXPECT_STRNE(device->GetErrorText(), "");
}

TEST_F(SonyScripted, TrackCommandsCarryTheTrackNumber)
{
    EXPECT_EQ(device->CloseTrack(1, 1, 7, 0, 0, false), 0);
    EXPECT_EQ(Cdbs().back(), Cdb10(0xF0, 0, 7));
    EXPECT_EQ(device->Eject(), 0);
    EXPECT_EQ(Cdbs().back(), (Bytes{0x1B, 0, 0, 0, 0x02, 0}));
    EXPECT_FALSE(device->CanLoadTray());
    EXPECT_EQ(Cdbs().size(), 2u);
    EXPECT_FALSE(device->SupportsDAO());
}

TEST_F(SonyScripted, AudioIsReadWithTheVendorCommand)
{
    Fail(1, 0x17);   // recovered error
    EXPECT_EQ(device->ReadCDDA(0x010203, 5), 0);
    EXPECT_EQ(Cdbs().at(0), (Bytes{0xD8, 0, 0, 0x01, 0x02, 0x03, 0, 0, 0, 5, 0, 0}));
    EXPECT_EQ(state.aspi.Execs().at(0).length, 5u * 2352);
    Fail(3, 0x11);
    EXPECT_EQ(device->ReadCDDA(0, 5), -1);
}

TEST_F(SonyScripted, MembersDifferInTheirSpeeds)
{
    struct Case {
        Creator make;
        Bytes speeds;
        int16_t max;
    };
    for (const Case& c : {Case{&Make<Dev_Sony924>, {1, 2, 4}, 6}, Case{&Make<Dev_Sony926>, {1, 2, 4, 6}, 6},
                          Case{&Make<Dev_Sony948S>, {1, 2, 4}, 2}}) {
        Open(c.make);
        Bytes got;
        for (const int32_t* s = device->GetSpeedList(); *s; ++s)
            got.push_back(uint8_t(*s));
        EXPECT_EQ(got, c.speeds);
        EXPECT_EQ(device->GetMaxSpeed(), c.max);
    }
}

TEST_F(SonyScripted, Sony948SNumbersTheTracksOfADiscItself)
{
    Open(&Make<Dev_Sony948S>);
    // The drive's mode data show the test-write bit of the last SetConfig.
    auto writeTrack = [&](int track, bool test) {
        Good();   // REZERO UNIT
        TrackReplies(ModeData(3, test));
        ASSERT_EQ(device->WriteTrack(0, kTrackKindMode1, track, 0, 0, 10, 0, false), 0);
    };
    auto setConfig = [&](bool test) {
        Good(ModeData());
        Good();
        WriteConfig config;
        config.testWrite = test ? 1 : 0;
        ASSERT_EQ(device->SetConfig(config, 0), 0);
    };
    // Real writing: the counter goes with each closed track.
    setConfig(false);
    for (int track : {5, 6}) {
        state.aspi.log.clear();
        writeTrack(track, false);
        EXPECT_EQ(Cdbs().front(), kRezero);
        EXPECT_EQ(Cdbs().back(), Cdb10(0xF5, 0, uint8_t(track - 4)));
        state.aspi.log.clear();
        const int64_t t0 = state.clock.NowMs();
        EXPECT_EQ(device->CloseTrack(1, 1, track, 0, 0, false), 0);
        EXPECT_EQ(state.clock.NowMs() - t0, 10000);
        EXPECT_EQ(Cdbs(), (std::vector<Bytes>{Cdb10(0xF0, 0, uint8_t(track - 4)), kTestUnitReady}));
    }
    EXPECT_EQ(Dev_Sony948S::TrackCounter(), 3);
    // A failed close is reported.
    Fail(3, 0x0C);
    EXPECT_EQ(device->CloseTrack(1, 1, 7, 0, 0, false), -1);
    state.aspi.log.clear();
    Good();
    Good();
    EXPECT_EQ(device->Fixation(1, 1, 0, 2), 0);
    EXPECT_EQ(Cdbs().front(), Cdb10(0xF1, 1, 0, 0));
    EXPECT_EQ(Dev_Sony948S::TrackCounter(), 1);
    Fail(5, 0x2C);
    EXPECT_EQ(device->Fixation(1, 1, 0, 2), -1);

    // Test writing: every track is number 1, closing rezeroes, and the
    // fixation sends nothing.
    setConfig(true);
    for (int track : {1, 2}) {
        state.aspi.log.clear();
        writeTrack(track, true);
        EXPECT_EQ(Cdbs().back(), Cdb10(0xF5, 0, 1));
        state.aspi.log.clear();
        EXPECT_EQ(device->CloseTrack(1, 1, track, 0, 0, false), 0);
        const std::vector<Bytes> rezeroes = {kRezero, Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kTestUnitReady};
        EXPECT_EQ(Cdbs(), rezeroes);
    }
    state.aspi.log.clear();
    EXPECT_EQ(device->Fixation(1, 1, 0, 2), 0);
    EXPECT_TRUE(Cdbs().empty());
    // A new object starts the class-wide state again, and fixates a disc
    // it has not written.
    Dev_Sony948S other(nullptr);
    EXPECT_EQ(Dev_Sony948S::TestWriteFlag(), 0);
    EXPECT_EQ(Dev_Sony948S::TrackCounter(), 1);
    state.aspi.log.clear();
    Good();
    Good();
    EXPECT_EQ(device->Fixation(1, 1, 8, 2), 0);
    EXPECT_EQ(Cdbs().front(), Cdb10(0xF1, 1, 0, 1));
    // An address it cannot read counts as 0.
    Fail(2, 0x04, 0x01);
    EXPECT_EQ(device->FirstWriteAdress(0, 1, 0, 0), 0);
}
