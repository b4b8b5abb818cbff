// The raw disc-at-once family against the virtual recorder: the lead-in,
// program area and lead-out Q blocks it sends, what the members do
// differently, and what a refused command of the preparation leaves.
#include <gtest/gtest.h>

#include "rawdao_fixture.h"

using namespace rawdao_test;

#include <thread>

namespace {

constexpr uint8_t kOpWrite10 = 0x2A;
constexpr uint8_t kOpSync = 0x35;
constexpr uint8_t kOpModeSelect = 0x55;
constexpr uint8_t kOpClose = 0x5B;
constexpr uint8_t kOpSetSpeed = 0xBB;
constexpr uint8_t kOpDiscInfo = 0x51;
constexpr uint8_t kOpTrackInfo = 0x52;

void Configure(Dev_ATAPIRecorder& dev, int16_t speed, bool test = false)
{
    WriteConfig config;
    ASSERT_EQ(dev.GetConfig(0, config), 0) << dev.GetErrorText();
    config.blockLength = 2352;
    config.speed = speed;
    config.testWrite = test ? 1 : 0;
    ASSERT_EQ(dev.SetConfig(config, 1), 0) << dev.GetErrorText();
}

bool InDao(Dev_ATAPIRecorder& dev)
{
    if (auto* raw = dynamic_cast<AtapiRawDao<Dev_ATAPIRecorder>*>(&dev))
        return raw->InDiscAtOnce();
    return dynamic_cast<AtapiRawDao<Dev_Delta>&>(dev).InDiscAtOnce();
}
const PqSubchannel* LeadInTable(Dev_ATAPIRecorder& dev)
{
    if (auto* raw = dynamic_cast<AtapiRawDao<Dev_ATAPIRecorder>*>(&dev))
        return raw->LeadInTable();
    return dynamic_cast<AtapiRawDao<Dev_Delta>&>(dev).LeadInTable();
}

// Q bytes 0-9 and the P byte of raw block i of the data buffer.
Bytes QOf(const Dev_ATAPIRecorder& dev, int i)
{
    const uint8_t* q = dev.buffer + i * 2368 + 2352;
    return Bytes(q, q + 10);
}
bool CrcOk(const Dev_ATAPIRecorder& dev, int i)
{
    PqSubchannel q;
    std::memcpy(q.bytes, dev.buffer + i * 2368 + 2352, 16);
    return q.CrcOk();
}
uint8_t PByteOf(const Dev_ATAPIRecorder& dev, int i) { return dev.buffer[i * 2368 + 2367]; }

uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }
Bytes BcdTime(int32_t frames)
{
    return {Bcd(frames / 4500), Bcd(frames / 75 % 60), Bcd(frames % 75)};
}

// Runs body while the recorder answers its k-th command with BUSY.
template <class Body>
void WithFailingCommand(vrec::RecorderControl& recorder, int k, Body body)
{
    recorder.HoldRequests(true);
    std::thread releaser([&] {
        for (int i = 1; i < k; ++i) {
            if (!recorder.WaitUntilHeld(5000))
                break;
            recorder.ReleaseOne();
        }
        if (recorder.WaitUntilHeld(5000))
            recorder.BusyFor(1);
        recorder.HoldRequests(false);
    });
    body();
    releaser.join();
}

DiscImage LeadInAt(int m, int s, int f)
{
    DiscImage image;
    image.disc.atipLeadIn = vrec::MsfToLba(m, s, f);
    return image;
}

DiscImage Closed()
{
    DiscImage image;
    image.AddSession(-150, 300);
    image.AddTrack(vrec::TrackMode::Audio, -150, 0, 300);
    image.disc.complete = true;
    return image;
}

using RawDao = DaoDrive;

} // namespace

// ---------------------------------------------------------------------------
// The blocks of one pass

TEST_F(RawDao, LeadInOfOneTrackFromNinetySevenTwentySeven)
{
    // The lead-in starts at 97:27:00: 11475 blocks from -11625, 765 writes of
    // 15, then the first pause in 30 writes of 5.
    Start(&Make<Dev_Waitec_Shuttle>, LeadInAt(97, 27, 0), "model=waitec-shuttle\n");
    Configure(*dev, kSpeedCode4x);
    recorder->ClearLog();
    const int64_t before = clock.TotalSleptMs();
    TOC toc = AudioToc({1000});
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    EXPECT_EQ(clock.TotalSleptMs() - before, 10000);
    EXPECT_TRUE(InDao(*dev));

    // The last write of the first pause, still in the data buffer: blocks
    // -5 to -1 count down to 00:00:01 at disc time 00:01:70 to 00:01:74.
    for (int j = 0; j < 5; ++j) {
        Bytes q = Cdb({0x01, 0x01, 0x00});
        const Bytes rel = BcdTime(5 - j), abs = BcdTime(145 + j);
        q.insert(q.end(), rel.begin(), rel.end());
        q.push_back(0);
        q.insert(q.end(), abs.begin(), abs.end());
        EXPECT_EQ(QOf(*dev, j), q) << j;
        EXPECT_EQ(PByteOf(*dev, j), 0x80);
        EXPECT_TRUE(CrcOk(*dev, j));
        EXPECT_EQ(Bytes(dev->buffer + j * 2368, dev->buffer + j * 2368 + 2352), Bytes(2352, 0));
    }

    const auto log = Log();
    ASSERT_EQ(log.size(), 2u + 765 + 30);
    EXPECT_EQ(log[0].cdb, Cdb({0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}));
    EXPECT_EQ(log[1].cdb, Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
    EXPECT_EQ(log[2].cdb, Cdb({0x2A, 0, 0xFF, 0xFF, 0xD2, 0x97, 0, 0, 15, 0}));   // -11625
    EXPECT_EQ(log[766].cdb, Cdb({0x2A, 0, 0xFF, 0xFF, 0xFF, 0x5B, 0, 0, 15, 0}));  // -165
    EXPECT_EQ(log[767].cdb, Cdb({0x2A, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 5, 0}));   // -150
    for (size_t i = 2; i < log.size(); ++i) {
        EXPECT_EQ(log[i].dataLength, i < 767 ? 35520u : 11840u);
        EXPECT_EQ(log[i].status, 0);
    }
    // Raw write parameters: write type 3, 2352 + 16 bytes, no pause.
    const Bytes page = DrivePage05();
    ASSERT_GE(page.size(), 16u);
    EXPECT_EQ(page[2], 0x03);
    EXPECT_EQ(page[4], 0x01);
    EXPECT_EQ(page[14] * 256 + page[15], 0);

    // The lead-in table: track 1 at 00:02:00, first 1, last 1, lead-out at
    // 00:15:25 (1150 frames).
    const PqSubchannel* table = LeadInTable(*dev);
    const Bytes expected[] = {
        Cdb({0x01, 0x00, 0x01, 0, 0, 0, 0, 0x00, 0x02, 0x00}),
        Cdb({0x01, 0x00, 0xA0, 0, 0, 0, 0, 0x01, 0x00, 0x00}),
        Cdb({0x01, 0x00, 0xA1, 0, 0, 0, 0, 0x01, 0x00, 0x00}),
        Cdb({0x01, 0x00, 0xA2, 0, 0, 0, 0, 0x00, 0x15, 0x25}),
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Bytes(table[i].bytes, table[i].bytes + 10), expected[i]) << i;

    // The program area: ten blocks go out as two writes of five.
    recorder->ClearLog();
    FillAudio(dev->buffer, 0, 10);
    ASSERT_EQ(dev->Write_1(0, 10, false, 2352), 0) << dev->GetErrorText();
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].cdb, Cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 5, 0}));
    EXPECT_EQ(Log()[1].cdb, Cdb({0x2A, 0, 0, 0, 0, 5, 0, 0, 5, 0}));
    EXPECT_EQ(Log()[1].dataLength, 11840u);
    EXPECT_EQ(QOf(*dev, 0), Cdb({0x01, 0x01, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x02, 0x05}));
    EXPECT_EQ(PByteOf(*dev, 0), 0x00);
    Bytes audio(dev->buffer + 4 * 2368, dev->buffer + 4 * 2368 + 2352);
    EXPECT_TRUE(IsAudioOf(audio, 9));

    // More than the staging area holds, or blocks other than 2352 bytes,
    // never reach the drive.
    recorder->ClearLog();
    EXPECT_EQ(dev->Write_1(10, 21, false, 2352), -1);
    EXPECT_NE(std::string(dev->GetErrorText()).find("20 blocks"), std::string::npos) << dev->GetErrorText();
    EXPECT_EQ(dev->Write_1(10, 10, false, 2448), -1);
    EXPECT_TRUE(Log().empty());

    for (int32_t lba = 10; lba < 1000; lba += 10) {
        FillAudio(dev->buffer, lba, 10);
        ASSERT_EQ(dev->Write_1(lba, 10, false, 2352), 0) << lba << ": " << dev->GetErrorText();
    }
    // The lead-out from 1000 (disc time 00:15:25) on: 6900 blocks in writes
    // of ten, its first two seconds flagged as a pause; the last block is
    // still in the data buffer.
    recorder->ClearLog();
    ASSERT_TRUE(dev->EndDAO(toc)) << dev->GetErrorText();
    EXPECT_FALSE(InDao(*dev));
    const auto end = Log();
    ASSERT_EQ(end.size(), 691u);
    EXPECT_EQ(end[0].cdb, Cdb({0x2A, 0, 0, 0, 0x03, 0xE8, 0, 0, 10, 0}));
    EXPECT_EQ(end[0].dataLength, 23680u);
    EXPECT_EQ(end.back().cdb[0], kOpSync);
    EXPECT_EQ(QOf(*dev, 9), Cdb({0x01, 0xAA, 0x01, 0x01, 0x31, 0x74, 0x00, 0x01, 0x47, 0x24}));
    EXPECT_EQ(PByteOf(*dev, 9), 0x00);

    // The drive found every Q block in order and took its table from the
    // lead-in: the running time of the lead-in went on from 97:27:00.
    const std::string report = QReport(*recorder);
    EXPECT_EQ(ReportValue(report, "errors"), 0) << report;
    EXPECT_EQ(ReportValue(report, "lead-in"), 11475) << report;
    EXPECT_EQ(ReportValue(report, "program"), 1150) << report;
    EXPECT_EQ(ReportValue(report, "lead-out"), 6900) << report;
    EXPECT_NE(report.find("toc 1 1 lead-out 1000"), std::string::npos) << report;
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.sessions.at(0).leadOut, 1000);
}

TEST_F(RawDao, LeadInRepeatsItsItemsThreeTimesEach)
{
    // The second write of the lead-in fails: its fifteen blocks stay in the
    // data buffer. Items 0..3 (track 1, A0, A1, A2), three blocks each.
    Start(&Make<Dev_Waitec_Shuttle>, LeadInAt(97, 27, 0), "model=waitec-shuttle\n");
    Configure(*dev, kSpeedCode4x);
    recorder->InjectWriteError(-11625 + 15);
    recorder->ClearLog();
    TOC toc = AudioToc({1000});
    EXPECT_FALSE(dev->PrepareDAO(toc, 1));
    const uint8_t points[] = {0x01, 0xA0, 0xA1, 0xA2};
    for (int j = 0; j < 15; ++j) {
        const int block = 15 + j;
        const Bytes q = QOf(*dev, j);
        EXPECT_EQ(q[2], points[(block / 3) % 4]) << block;
        EXPECT_EQ(Bytes(q.begin() + 3, q.begin() + 6), BcdTime(438525 + block)) << block;   // 97:27:15 on
        EXPECT_TRUE(CrcOk(*dev, j));
    }
    // The failed write's text stays although the drive is flushed after it.
    const auto log = Log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3].asc, 0x0C);
    EXPECT_EQ(log[4].cdb[0], kOpSync);
    EXPECT_EQ(log[5].cdb[0], kOpSync);
    EXPECT_NE(std::string(dev->GetErrorText()).find("Medium Error"), std::string::npos) << dev->GetErrorText();
    EXPECT_FALSE(InDao(*dev));
}

TEST_F(RawDao, TenAndMoreTracksAreNumberedInBcd)
{
    std::vector<Layout> layout;
    for (int i = 0; i < 12; ++i)
        layout.push_back({kTrackModeAudio, i * 97, 97, 0});
    Start(&Make<Dev_Waitec_Shuttle>, DiscImage{}, "model=waitec-shuttle\n");
    TOC toc = MakeToc(layout);
    const DaoRun run = RunRawPass(*dev, toc);
    ASSERT_TRUE(run.prepared) << run.error;
    EXPECT_TRUE(run.ended) << dev->GetErrorText();
    EXPECT_EQ(LeadInTable(*dev)[9].bytes[2], 0x10);
    EXPECT_EQ(LeadInTable(*dev)[13].bytes[7], 0x12);   // A1: last track 12
    const std::string report = QReport(*recorder);
    EXPECT_EQ(ReportValue(report, "errors"), 0) << report;
    EXPECT_EQ(recorder->DiscState().tracks.size(), 12u);
    EXPECT_EQ(recorder->DiscState().tracks.at(11).start, 11 * 97);
}

// ---------------------------------------------------------------------------
// Refusals and failures of the preparation

TEST_F(RawDao, TablesAndDiscsItCannotWriteAreRefusedBeforeAnyBlock)
{
    std::vector<Layout> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.push_back({kTrackModeAudio, i * 300, 300, 0});
    struct Case {
        const char* name;
        TOC toc;
        DiscImage image;
        bool anyCommand;   // false: refused before the first command
        const char* text;
    };
    const Case cases[] = {
        {"no track", TOC{}, DiscImage{}, false, "no tracks"},
        {"sixty tracks", MakeToc(sixty), DiscImage{}, false, "59 tracks"},
        // A closed disc reports no lead-in start (FF FF FF).
        {"closed disc", AudioToc({300}), Closed(), true, "lies outside 90:00:00 to 99:59:74"},
    };
    for (const RawClass& c : kRawClasses) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + k.name);
            Start(c.make, k.image, ModelIni(c));
            Configure(*dev, kSpeedCode4x);
            recorder->ClearLog();
            TOC toc = k.toc;
            EXPECT_FALSE(dev->PrepareDAO(toc, 1));
            EXPECT_NE(std::string(dev->GetErrorText()).find(k.text), std::string::npos) << dev->GetErrorText();
            EXPECT_FALSE(InDao(*dev));
            for (const auto& cmd : Log()) {
                EXPECT_NE(cmd.cdb[0], kOpWrite10);
                EXPECT_TRUE(cmd.cdb[0] != kOpModeSelect || c.make == &Make<Dev_HP3200>);   // its probes select TAO
            }
            if (!k.anyCommand) {
                EXPECT_TRUE(Log().empty());
            }
        }
    }
}

TEST_F(RawDao, FailingCommandOfThePreparationEndsIt)
{
    // The k-th command of the preparation is answered BUSY: nothing after it
    // is sent but the flush that follows a failed write, the failed
    // command's text stays, and the driver writes plain blocks again.
    // Default disc: lead-in from -11634, 766 writes, then 30 of the pause.
    struct Case {
        Creator make;
        const char* model;
        int k;
        bool write;
    };
    const Case cases[] = {
        {&Make<Dev_Waitec_Shuttle>, "waitec-shuttle", 1, false},     // READ DISC INFORMATION
        {&Make<Dev_Waitec_Shuttle>, "waitec-shuttle", 2, false},     // MODE SELECT
        {&Make<Dev_Waitec_Shuttle>, "waitec-shuttle", 3, true},      // the first lead-in write
        {&Make<Dev_Waitec_Shuttle>, "waitec-shuttle", 500, true},
        {&Make<Dev_Waitec_Shuttle>, "waitec-shuttle", 768, true},    // the last, shorter one
        {&Make<Dev_Waitec_Shuttle>, "waitec-shuttle", 769, true},    // the first pause write
        {&Make<Dev_Waitec_Shuttle>, "waitec-shuttle", 798, true},    // the last
        {&Make<Dev_Philips3600>, "cdd3600", 2, false},
        {&Make<Dev_Mitsumi4801>, "cr-4801te", 600, true},
        {&Make<Dev_HP3200>, "cd-writer-7200", 25, false},           // READ TRACK INFORMATION
        {&Make<Dev_HP3200>, "cd-writer-7200", 27, false},           // START STOP UNIT
        {&Make<Dev_HP3200>, "cd-writer-7200", 29, false},           // READ DISC INFORMATION
        {&Make<Dev_HP3200>, "cd-writer-7200", 30, false},           // MODE SENSE
        {&Make<Dev_HP3200>, "cd-writer-7200", 31, false},           // MODE SELECT
        {&Make<Dev_HP3200>, "cd-writer-7200", 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " command " + std::to_string(c.k));
        Start(c.make, DiscImage{}, std::string("model=") + c.model + "\n");
        Configure(*dev, kSpeedCode4x);
        recorder->ClearLog();
        dev->ClearError();
        TOC toc = AudioToc({300});
        bool prepared = true;
        WithFailingCommand(*recorder, c.k, [&] { prepared = dev->PrepareDAO(toc, 1); });
        EXPECT_FALSE(prepared);
        const std::string text = dev->GetErrorText();
        EXPECT_FALSE(text.empty());
        const auto log = Log();
        ASSERT_GE(log.size(), size_t(c.k));
        EXPECT_EQ(log[c.k - 1].status, 0x08);
        const size_t after = log.size() - size_t(c.k);
        EXPECT_EQ(after, c.write ? 2u : 0u);
        for (size_t i = size_t(c.k); i < log.size(); ++i)
            EXPECT_EQ(log[i].cdb[0], kOpSync);
        EXPECT_FALSE(InDao(*dev));
        recorder->ClearLog();
        FillAudio(dev->buffer, 0, 2);
        dev->Write_1(0, 2, false, 2352);
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].dataLength, 2u * 2352);
    }
}
