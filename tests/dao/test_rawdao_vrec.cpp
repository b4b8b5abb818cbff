// The raw disc-at-once family against the virtual recorder: the lead-in,
// program area and lead-out Q blocks it sends, what the members do
// differently, and what a refused command of the preparation leaves.
#include <gtest/gtest.h>

#include "rawdao_fixture.h"

using namespace rawdao_test;

#include <thread>
#include <typeinfo>

#include "device/drivers/drivers.h"
#include "device/transport/scsi_manager.h"

namespace {

// The two template instances share no base that offers InDiscAtOnce, so both are tried. A failed
// pointer cast gives null and falls through to the second; the reference cast there throws
// std::bad_cast for a device that is neither.
bool InDao(Dev_ATAPIRecorder& dev)
{
    if (auto* raw = dynamic_cast<AtapiRawDao<Dev_ATAPIRecorder>*>(&dev))
        return raw->InDiscAtOnce();
    return dynamic_cast<AtapiRawDao<Dev_Delta>&>(dev).InDiscAtOnce();
}
// Entry i is the Q block for track i + 1, followed by A0, A1 and A2. With one track A0 is entry 1;
// with twelve it is entry 12 and A1 entry 13.
const PqSubchannel* LeadInTable(Dev_ATAPIRecorder& dev)
{
    if (auto* raw = dynamic_cast<AtapiRawDao<Dev_ATAPIRecorder>*>(&dev))
        return raw->LeadInTable();
    return dynamic_cast<AtapiRawDao<Dev_Delta>&>(dev).LeadInTable();
}

// Q bytes 0-9 and the P byte of raw block i of the data buffer.
Bytes QOf(const Dev_ATAPIRecorder& dev, int i)
{
    // A raw block is 2352 bytes of main data and 16 of subchannel, hence the stride of 2368. Block
    // 1 has its Q at 2368 + 2352 = 4720.
    const uint8_t* q = dev.buffer + i * 2368 + 2352;
    return Bytes(q, q + 10);
}
bool CrcOk(const Dev_ATAPIRecorder& dev, int i)
{
    PqSubchannel q;
    // Copies the whole 16-byte subchannel, not just the ten bytes QOf returns, because the check
    // needs the CRC stored behind them.
    std::memcpy(q.bytes, dev.buffer + i * 2368 + 2352, 16);
    return q.CrcOk();
}
// P is the last of the 16 subchannel bytes: 2352 + 15 = 2367.
uint8_t PByteOf(const Dev_ATAPIRecorder& dev, int i) { return dev.buffer[i * 2368 + 2367]; }

// Holds for 0 to 99, one decimal digit per nibble: 27 becomes 0x27.
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }
Bytes BcdTime(int32_t frames)
{
    // 75 frames make a second and 4500 a minute, so 1150 gives 00:15:25. The highest time that
    // fits is 99:59:74, frame 449999.
    return {Bcd(frames / 4500), Bcd(frames / 75 % 60), Bcd(frames % 75)};
}

// Runs body while the recorder answers its k-th command with BUSY.
template <class Body>
void WithFailingCommand(vrec::RecorderControl& recorder, int k, Body body)
{
    // The hold must be on before the body sends anything, or its first command would slip past
    // uncounted.
    recorder.HoldRequests(true);
    // The body blocks on its own held command, so the counting and releasing has to run on a
    // second thread.
    std::thread releaser([&] {
        // Lets k - 1 commands through one at a time; with k = 3 two pass and the third is still
        // held when the loop ends.
        for (int i = 1; i < k; ++i) {
            // A body that sends fewer than k commands runs into this timeout instead of leaving
            // the thread waiting for good.
            if (!recorder.WaitUntilHeld(5000))
                break;
            recorder.ReleaseOne();
        }
        // BUSY is set up for one command while the k-th is still held, so it hits exactly that
        // one.
        if (recorder.WaitUntilHeld(5000))
            recorder.BusyFor(1);
        // Lifting the hold comes last: whatever the body sends after the failure, such as the
        // flush, must run freely or the body would not return.
        recorder.HoldRequests(false);
    });
    body();
    // The thread uses recorder and k by reference, so it has to finish before this function
    // returns.
    releaser.join();
}

// A blank disc whose reported lead-in start is the given time, which decides how many lead-in
// blocks a pass has to send.
DiscImage LeadInAt(int m, int s, int f)
{
    DiscImage image;
    image.disc.atipLeadIn = vrec::MsfToLba(m, s, f);
    return image;
}

// One audio session of 300 blocks with its pause from -150, marked complete so that nothing more
// can be appended.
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
    // Configured before the log is cleared, so that log[0] below is the first command of the
    // preparation itself.
    Configure(*dev, kSpeedCode4x);
    recorder->ClearLog();
    // Taken as a difference, because the setup above may already have slept on the same clock.
    const int64_t before = clock.TotalSleptMs();
    TOC toc = AudioToc({1000});
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    EXPECT_EQ(clock.TotalSleptMs() - before, 10000);
    EXPECT_TRUE(InDao(*dev));

    // The last write of the first pause, still in the data buffer: blocks
    // -5 to -1 count down to 00:00:01 at disc time 00:01:70 to 00:01:74.
    for (int j = 0; j < 5; ++j) {
        Bytes q = Cdb({0x01, 0x01, 0x00});
        // The relative time runs down to 1 while the disc time runs up. Block -5 has disc time -5
        // + 150 = 145 frames, 00:01:70, and block -1 has 149, 00:01:74.
        const Bytes rel = BcdTime(5 - j), abs = BcdTime(145 + j);
        q.insert(q.end(), rel.begin(), rel.end());
        // Byte 6 of a position Q block is zero and separates the relative time from the disc time.
        q.push_back(0);
        q.insert(q.end(), abs.begin(), abs.end());
        EXPECT_EQ(QOf(*dev, j), q) << j;
        EXPECT_EQ(PByteOf(*dev, j), 0x80);
        EXPECT_TRUE(CrcOk(*dev, j));
        EXPECT_EQ(Bytes(dev->buffer + j * 2368, dev->buffer + j * 2368 + 2352), Bytes(2352, 0));
    }

    const auto log = Log();
    // Two commands of setup, 11475 / 15 = 765 lead-in writes and 150 / 5 = 30 pause writes.
    // Entries 2 to 766 are the lead-in, 767 to 796 the pause.
    ASSERT_EQ(log.size(), 2u + 765 + 30);
    // READ DISC INFORMATION has to come first, since the disc's answer holds the lead-in start
    // from which the first write address follows.
    EXPECT_EQ(log[0].cdb, Cdb({0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}));
    EXPECT_EQ(log[1].cdb, Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
    // 97:27:00 is frame 438525. Times from 90:00:00 up count back from 100 minutes, so 438525 -
    // 450000 - 150 = -11625.
    EXPECT_EQ(log[2].cdb, Cdb({0x2A, 0, 0xFF, 0xFF, 0xD2, 0x97, 0, 0, 15, 0}));   // -11625
    // The 765th write starts at -11625 + 764 * 15 = -165 and ends just before the pause at -150.
    EXPECT_EQ(log[766].cdb, Cdb({0x2A, 0, 0xFF, 0xFF, 0xFF, 0x5B, 0, 0, 15, 0}));  // -165
    EXPECT_EQ(log[767].cdb, Cdb({0x2A, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 5, 0}));   // -150
    for (size_t i = 2; i < log.size(); ++i) {
        // 15 * 2368 = 35520 bytes in the lead-in, 5 * 2368 = 11840 in the pause.
        EXPECT_EQ(log[i].dataLength, i < 767 ? 35520u : 11840u);
        EXPECT_EQ(log[i].status, 0);
    }
    // Raw write parameters: write type 3, 2352 + 16 bytes, no pause.
    const Bytes page = DrivePage05();
    // The checks below index up to byte 15 of the write parameters page, so a shorter page has to
    // stop the test here.
    ASSERT_GE(page.size(), 16u);
    EXPECT_EQ(page[2], 0x03);
    EXPECT_EQ(page[4], 0x01);
    EXPECT_EQ(page[14] * 256 + page[15], 0);

    // The lead-in table: track 1 at 00:02:00, first 1, last 1, lead-out at
    // 00:15:25 (1150 frames).
    const PqSubchannel* table = LeadInTable(*dev);
    // Bytes 3 to 5 stay zero in the table; the running time differs from block to block and
    // appears in the blocks sent. The lead-out entry is 1000 + 150 = 1150 frames, 00:15:25.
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
    // The caller lays plain blocks of 2352 bytes end to end in the data buffer. Write_1 leaves its
    // last raw write in that same buffer, so it must be filled again before each call.
    FillAudio(dev->buffer, 0, 10);
    ASSERT_EQ(dev->Write_1(0, 10, false, 2352), 0) << dev->GetErrorText();
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_EQ(Log()[0].cdb, Cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 5, 0}));
    EXPECT_EQ(Log()[1].cdb, Cdb({0x2A, 0, 0, 0, 0, 5, 0, 0, 5, 0}));
    EXPECT_EQ(Log()[1].dataLength, 11840u);
    // The buffer now holds the second write, so slot 0 is block 5: track 1, index 1, relative time
    // 00:00:05, disc time 5 + 150 = 155 frames, 00:02:05.
    EXPECT_EQ(QOf(*dev, 0), Cdb({0x01, 0x01, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x02, 0x05}));
    EXPECT_EQ(PByteOf(*dev, 0), 0x00);
    // Slot 4 of the second write is block 5 + 4 = 9, the last of the ten sent.
    Bytes audio(dev->buffer + 4 * 2368, dev->buffer + 4 * 2368 + 2352);
    EXPECT_TRUE(IsAudioOf(audio, 9));

    // More than the staging area holds, or blocks other than 2352 bytes,
    // never reach the drive.
    recorder->ClearLog();
    // One block over the limit of 20, with a valid block length, so the count alone causes the
    // refusal.
    EXPECT_EQ(dev->Write_1(10, 21, false, 2352), -1);
    EXPECT_NE(std::string(dev->GetErrorText()).find("20 blocks"), std::string::npos) << dev->GetErrorText();
    EXPECT_EQ(dev->Write_1(10, 10, false, 2448), -1);
    EXPECT_TRUE(Log().empty());

    // Goes on at block 10, where the refused calls would have started: they must not have moved
    // the pass forward, or the drive's Q check below would report errors.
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
    // 6900 / 10 = 690 writes and one closing flush.
    ASSERT_EQ(end.size(), 691u);
    EXPECT_EQ(end[0].cdb, Cdb({0x2A, 0, 0, 0, 0x03, 0xE8, 0, 0, 10, 0}));
    // The lead-out goes out ten raw blocks at a time, 10 * 2368 = 23680 bytes, twice the size of a
    // program area write.
    EXPECT_EQ(end[0].dataLength, 23680u);
    EXPECT_EQ(end.back().cdb[0], kOpSync);
    // Block 6899 of the lead-out, counted from 0: relative time 01:31:74. Its disc time is 1000 +
    // 6899 + 150 = 8049 frames, 01:47:24. AA is the track number of the lead-out.
    EXPECT_EQ(QOf(*dev, 9), Cdb({0x01, 0xAA, 0x01, 0x01, 0x31, 0x74, 0x00, 0x01, 0x47, 0x24}));
    EXPECT_EQ(PByteOf(*dev, 9), 0x00);

    // The drive found every Q block in order and took its table from the
    // lead-in: the running time of the lead-in went on from 97:27:00.
    const std::string report = QReport(*recorder);
    EXPECT_EQ(ReportValue(report, "errors"), 0) << report;
    EXPECT_EQ(ReportValue(report, "lead-in"), 11475) << report;
    // The first pause counts as program area: 150 + 1000 blocks.
    EXPECT_EQ(ReportValue(report, "program"), 1150) << report;
    EXPECT_EQ(ReportValue(report, "lead-out"), 6900) << report;
    EXPECT_NE(report.find("toc 1 1 lead-out 1000"), std::string::npos) << report;
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.sessions.at(0).leadOut, 1000);
}

TEST_F(RawDao, LeadInRepeatsItsItemsThreeTimesEach)
{
    // A write of the lead-in fails: its fifteen blocks stay in the data
    // buffer. Items 0..3 (track 1, A0, A1, A2), three blocks each; the
    // running time from 97:27:00 to 99:59:74 (frame 449999).
    for (int first : {0, 15, 11475 - 15}) {
        SCOPED_TRACE(first);
        Start(&Make<Dev_Waitec_Shuttle>, LeadInAt(97, 27, 0), "model=waitec-shuttle\n");
        Configure(*dev, kSpeedCode4x);
        // The error sits on the first block of the chosen write. The writes before it succeed, and
        // the data buffer keeps the blocks of the one that failed.
        recorder->InjectWriteError(-11625 + first);
        recorder->ClearLog();
        TOC toc = AudioToc({1000});
        EXPECT_FALSE(dev->PrepareDAO(toc, 1));
        const uint8_t points[] = {0x01, 0xA0, 0xA1, 0xA2};
        for (int j = 0; j < 15; ++j) {
            const int block = first + j;
            const Bytes q = QOf(*dev, j);
            // Three blocks per item and four items make a cycle of twelve. Block 14 gives 14 / 3 =
            // 4, and 4 % 4 = 0, so track 1 again.
            EXPECT_EQ(q[2], points[(block / 3) % 4]) << block;
            // 438525 is 97 * 4500 + 27 * 75, the frame of 97:27:00. The last lead-in block, 11474,
            // reaches 449999.
            EXPECT_EQ(Bytes(q.begin() + 3, q.begin() + 6), BcdTime(438525 + block)) << block;
            EXPECT_TRUE(CrcOk(*dev, j));
        }
        // The failed write's text stays although the drive is flushed after it.
        const auto log = Log();
        // Two setup commands, the writes that succeeded, the failed one and two flushes. With
        // first = 15 that is 2 + 1 + 1 + 2 = 6.
        ASSERT_EQ(log.size(), 2u + first / 15 + 1 + 2);
        // Third from the end, ahead of the two flushes, stands the failed write with its sense
        // code.
        EXPECT_EQ(log[log.size() - 3].asc, 0x0C);
        EXPECT_EQ(log[log.size() - 2].cdb[0], kOpSync);
        EXPECT_EQ(log[log.size() - 1].cdb[0], kOpSync);
        EXPECT_NE(std::string(dev->GetErrorText()).find("Medium Error"), std::string::npos) << dev->GetErrorText();
        EXPECT_FALSE(InDao(*dev));
    }
    // The device of the last round is still there, so slot 14 is the very last lead-in block,
    // 11474: 11474 / 3 = 3824, a multiple of 4, hence track 1 with its start at 00:02:00.
    EXPECT_EQ(QOf(*dev, 14), Cdb({0x01, 0x00, 0x01, 0x99, 0x59, 0x74, 0x00, 0x00, 0x02, 0x00}));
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
    // Entry 9 is track 10, which must read 0x10 and not the binary 0x0A.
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
    // One track more than the 59 that the refusal text names as the limit.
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
    // The first two tables fail on their own content, so no command goes out. The third case is
    // known only after the disc has been asked; FF FF FF is no time between 90:00:00 and 99:59:74.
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
            // The table of cases is const and serves each class in turn, so every call works on a
            // fresh copy.
            TOC toc = k.toc;
            EXPECT_FALSE(dev->PrepareDAO(toc, 1));
            EXPECT_NE(std::string(dev->GetErrorText()).find(k.text), std::string::npos) << dev->GetErrorText();
            EXPECT_FALSE(InDao(*dev));
            // Whatever was sent before the refusal, no block may be written. A MODE SELECT would
            // show that the drive had already been switched over, except for the one class that
            // selects pages while probing.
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
    // Commands 1 and 2 are the setup, 3 to 768 the lead-in and 769 to 798 the pause. From -11634
    // to -150 are 11484 blocks: 765 writes of 15 and one of 9. The HP class sends 31 commands
    // before its first write, so its writes start at 32.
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
        // Clears any text left by the setup, so that the text found below can come only from the
        // preparation.
        dev->ClearError();
        TOC toc = AudioToc({300});
        // Starts as true, so the check fails if the body never stored a result.
        bool prepared = true;
        WithFailingCommand(*recorder, c.k, [&] { prepared = dev->PrepareDAO(toc, 1); });
        EXPECT_FALSE(prepared);
        const std::string text = dev->GetErrorText();
        EXPECT_FALSE(text.empty());
        const auto log = Log();
        // Fewer than k commands would mean the failure never took place, and the index below would
        // be out of range.
        ASSERT_GE(log.size(), size_t(c.k));
        EXPECT_EQ(log[c.k - 1].status, 0x08);
        const size_t after = log.size() - size_t(c.k);
        // A failed write is followed by two flushes, a failed setup command by nothing.
        EXPECT_EQ(after, c.write ? 2u : 0u);
        for (size_t i = size_t(c.k); i < log.size(); ++i)
            EXPECT_EQ(log[i].cdb[0], kOpSync);
        EXPECT_FALSE(InDao(*dev));
        recorder->ClearLog();
        FillAudio(dev->buffer, 0, 2);
        // The result does not matter here, only the size of the transfer: 2 * 2352 = 4704 bytes
        // for plain blocks, where raw ones would take 2 * 2368 = 4736.
        dev->Write_1(0, 2, false, 2352);
        ASSERT_EQ(Log().size(), 1u);
        EXPECT_EQ(Log()[0].dataLength, 2u * 2352);
    }
}

// ---------------------------------------------------------------------------
// What the members do differently

TEST_F(RawDao, SpeedsAndConfigurationByMember)
{
    // Each row gives the speed code asked for and the factor the drive must receive. Codes 0, 1
    // and 2 stand for 1x, 2x and 4x, 6 and 8 for themselves; a code the class does not take is
    // sent as a slower speed.
    const SpeedCase cases[] = {
        {"Shuttle 8x", &Make<Dev_Waitec_Shuttle>, 8, 8},
        {"Shuttle 10 -> 4x", &Make<Dev_Waitec_Shuttle>, 10, 4},
        {"Shuttle 1x", &Make<Dev_Waitec_Shuttle>, 0, 1},
        {"4804USB 8 -> 6x", &Make<Dev_Mitsumi4804USB>, 8, 6},
        {"4804USB 6x", &Make<Dev_Mitsumi4804USB>, 6, 6},
        {"IDE 8 -> 6x", &Make<Dev_IDE_4x4x32>, 8, 6},
        {"4801 2x", &Make<Dev_Mitsumi4801>, 1, 2},
        {"Philips 4x", &Make<Dev_Philips3600>, 2, 4},
        {"HP the recorder's 8x", &Make<Dev_HP3200>, 8, 8},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same recorder model for every row, so a difference in the results comes from the
        // class and not from the drive.
        Start(c.make, DiscImage{}, "model=waitec-shuttle\n");
        const bool hp = c.make == &Make<Dev_HP3200>;
        // Before the first SetConfig: 4x without a command, except where the
        // drive is asked.
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        // Exactly the HP class may have sent something by now, because it asks the drive for its
        // settings.
        EXPECT_EQ(Log().empty(), !hp);
        if (!hp) {
            EXPECT_EQ(int(config.speed), kSpeedCode4x);
        }
        recorder->ClearLog();
        config.speed = c.code;
        config.testWrite = 1;
        config.blockLength = 2352;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
        const auto speeds = Commands(kOpSetSpeed);
        ASSERT_EQ(speeds.size(), 1u);
        EXPECT_EQ(speeds[0].cdb, SetSpeedCdb(c.factor));
        const Bytes page = DrivePage05();
        ASSERT_GE(page.size(), 16u);
        // Write type 1, track-at-once, with the test write bit 0x10 set. The raw type 3 appears
        // only once a disc-at-once pass is prepared.
        EXPECT_EQ(page[2], 0x11);
        EXPECT_EQ(page[14] * 256 + page[15], 150);
        WriteConfig kept;
        ASSERT_EQ(dev->GetConfig(0, kept), 0);
        EXPECT_EQ(kept.testWrite, 1);
        // The code asked for is kept even where the drive was set slower: the Shuttle sends 4x for
        // code 10 but still reports 10. The HP class is left out, as it asks the drive.
        if (!hp) {
            EXPECT_EQ(int(kept.speed), c.code);
        }
    }
}

TEST_F(RawDao, TracksAnswersAndFirstAddressByMember)
{
    struct Case {
        const char* name;
        Creator make;
        bool ownList;          // a speed list without asking the drive
        uint8_t audioByte3;    // page byte 3 of an audio track
        int discInfoFirst;     // READ DISC INFORMATION before the track's page
        bool canBlank;
        int16_t daoBlock;
        int trackInfos;        // READ TRACK INFORMATION of FirstWriteAdress
    };
    const Case cases[] = {
        {"Shuttle", &Make<Dev_Waitec_Shuttle>, true, 0xC0, 0, true, 2352, 1},
        {"4804USB", &Make<Dev_Mitsumi4804USB>, true, 0xC0, 0, true, 2352, 1},
        {"IDE", &Make<Dev_IDE_4x4x32>, false, 0xC0, 0, true, 2352, 1},
        {"PRW404", &Make<Dev_Phi_PRW404>, false, 0xC0, 0, true, 2352, 1},
        {"4801", &Make<Dev_Mitsumi4801>, false, 0xC0, 0, false, 2352, 1},
        {"4802", &Make<Dev_Mitsumi4802>, false, 0xC0, 0, true, 2352, 1},
        {"Philips", &Make<Dev_Philips3600>, false, 0x00, 0, true, 2048, 2},
        {"HP", &Make<Dev_HP3200>, false, 0xC0, 2, true, 2352, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.make, DiscImage{}, "model=waitec-shuttle\n");
        EXPECT_TRUE(dev->SupportsDAO());
        EXPECT_FALSE(dev->ReservedCapability2());
        EXPECT_EQ(dev->GetDAODataBlockLength(), c.daoBlock);
        EXPECT_EQ(dev->CanBlank(), c.canBlank);
        EXPECT_FALSE(dev->CanBlankSession());
        const int32_t* list = dev->GetSpeedList();
        // The log also covers the calls above, so for a class with its own list none of the
        // capability answers needed a command either.
        EXPECT_EQ(Log().empty(), c.ownList);
        if (c.ownList) {
            // Six entries, so the closing zero is compared as well.
            EXPECT_EQ(Bytes(list, list + 6), Bytes({1, 2, 4, 6, 8, 0}));
        }
        Configure(*dev, kSpeedCode4x);
        recorder->ClearLog();
        ASSERT_EQ(dev->WriteTrack(4, kTrackKindAudio, 1, 0, 0, 300, 0, true), 0) << dev->GetErrorText();
        const auto log = Log();
        for (int i = 0; i < c.discInfoFirst; ++i) {
            EXPECT_EQ(log.at(i).cdb, Cdb({0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}));
            EXPECT_EQ(log.at(i).dataLength, 256u);
        }
        // Together with the loop above this shows that no further READ DISC INFORMATION follows
        // the first ones.
        EXPECT_EQ(Commands(kOpDiscInfo).size(), size_t(c.discInfoFirst));
        const Bytes page = DrivePage05();
        ASSERT_GE(page.size(), 16u);
        EXPECT_EQ(page[2], 0x01);
        EXPECT_EQ(page[3], c.audioByte3);
        EXPECT_EQ(page[4], 0x00);
        recorder->ClearLog();
        // Nothing has been written to the blank disc yet, so the first track starts at block 0.
        EXPECT_EQ(dev->FirstWriteAdress(4, kTrackKindAudio, 300, 0), 0);
        EXPECT_EQ(Commands(kOpTrackInfo).size(), size_t(c.trackInfos));
    }
}

TEST_F(RawDao, FixationByMember)
{
    struct Case {
        const char* name;
        Creator make;
        bool test;
        Bytes close;          // empty: nothing closed
        int64_t waitedMs;
        int multisession = 0; // 8: left open for another session
    };
    // Both close session 1 and differ in bit 0 of byte 1. With it set the drive answers at once
    // and closes in the background, so the end has to be waited for separately.
    const Bytes close = Cdb({0x5B, 0, 0x02, 0, 0, 0x01, 0, 0, 0, 0});
    const Bytes closeImmediate = Cdb({0x5B, 0x01, 0x02, 0, 0, 0x01, 0, 0, 0, 0});
    const Case cases[] = {
        {"Shuttle", &Make<Dev_Waitec_Shuttle>, false, close, 5000},
        {"Shuttle test", &Make<Dev_Waitec_Shuttle>, true, {}, 5000},
        {"Shuttle left open", &Make<Dev_Waitec_Shuttle>, false, close, 5000, 8},
        {"Philips left open", &Make<Dev_Philips3600>, false, closeImmediate, 25000, 8},
        // Ready again once the drive says so (5 s after the close), not after a blind 190 s.
        {"4804USB, ready after the close", &Make<Dev_Mitsumi4804USB>, false, close, 10000},
        {"IDE", &Make<Dev_IDE_4x4x32>, false, close, 10000},
        {"PRW404 test", &Make<Dev_Phi_PRW404>, true, {}, 5000},
        {"Philips, immediate", &Make<Dev_Philips3600>, false, closeImmediate, 25000},
        {"Philips test", &Make<Dev_Philips3600>, true, {}, 5000},
        {"4801, the recorder's", &Make<Dev_Mitsumi4801>, false, close, 10000},
        {"HP, the recorder's", &Make<Dev_HP3200>, false, close, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.make, DiscImage{}, "model=waitec-shuttle\n");
        Configure(*dev, kSpeedCode4x, c.test);
        // Gives the fixation a track to close; in test mode the laser writes nothing and the disc
        // stays empty.
        ASSERT_NO_FATAL_FAILURE(WriteTaoAudioTrack(*dev, 300));
        recorder->ClearLog();
        const int64_t before = clock.TotalSleptMs();
        EXPECT_EQ(dev->Fixation(1, 0, c.multisession, 1), 0) << dev->GetErrorText();
        // The waits are compared exactly, on the program's clock, so a changed pause or one more
        // poll shows up here.
        EXPECT_EQ(clock.TotalSleptMs() - before, c.waitedMs);
        const auto closes = Commands(kOpClose);
        if (c.close.empty()) {
            EXPECT_TRUE(closes.empty());
            EXPECT_TRUE(recorder->DiscState().tracks.empty());
        } else {
            ASSERT_EQ(closes.size(), 1u);
            EXPECT_EQ(closes[0].cdb, c.close);
            // The close command is the same whether the disc is left open or not, so the disc's
            // state is what tells the two apart. The session itself is closed either way.
            EXPECT_EQ(recorder->DiscState().complete, c.multisession == 0);
            EXPECT_TRUE(recorder->DiscState().sessions.at(0).closed);
        }
    }
}

TEST_F(RawDao, ErasingByMember)
{
    for (const RawClass& c : kRawClasses) {
        SCOPED_TRACE(c.name);
        DiscImage image;
        // An erasable medium with one recorded track, so that a successful erase is visible as an
        // empty track list.
        image.disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdRw, 80});
        image.AddSession(-150, 300);
        image.AddTrack(vrec::TrackMode::Audio, -150, 0, 300);
        Start(c.make, image, ModelIni(c));
        const bool erases = c.make != &Make<Dev_Mitsumi4801>;
        EXPECT_EQ(dev->BlankDisc(), erases ? 0 : -1) << dev->GetErrorText();
        if (erases) {
            // Byte 1 is zero: the whole disc is blanked, without the immediate bit.
            EXPECT_EQ(Cdbs(), std::vector<Bytes>{Cdb({0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
            EXPECT_TRUE(recorder->DiscState().tracks.empty());
        } else {
            // The class that cannot erase has to refuse by itself, before the drive hears of it.
            EXPECT_TRUE(Log().empty());
            EXPECT_STREQ(dev->GetErrorText(), "Funktion wird nicht unterstützt");
        }
    }
}

TEST_F(RawDao, EraseThatNeverEndsIsGivenUp)
{
    // The drive holds the BLANK: the poll every ten seconds ends after three
    // hours on the program's clock.
    DiscImage image;
    image.disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdRw, 80});
    Start(&Make<Dev_Waitec_Shuttle>, image, "model=waitec-shuttle\n");
    // Set after Start, whose own commands must still be answered.
    recorder->HoldRequests(true);
    const int64_t before = clock.TotalSleptMs();
    EXPECT_EQ(dev->BlankDisc(), -1);
    // The limit is in seconds and the clock counts milliseconds.
    EXPECT_GE(clock.TotalSleptMs() - before, int64_t(Dev_Waitec_WT3284::kBlankLimit) * 1000);
    EXPECT_NE(std::string(dev->GetErrorText()).find("Erasing not finished"), std::string::npos)
        << dev->GetErrorText();
    // Lifts the hold again so that taking down the device and the recorder does not meet a drive
    // that never answers.
    recorder->HoldRequests(false);
}

TEST_F(RawDao, DeviceManagerCreatesEveryClassByIdentity)
{
    // The driver list is static and outlives a test, so it is emptied before registering and again
    // at the end.
    ScsiManager::ClearDrivers();
    RegisterAllDrivers();
    struct Case {
        const char* model;
        int16_t id;
        bool (*is)(ScsiDevice*);
    };
    // typeid demands the exact class, where a dynamic_cast would also accept a class derived from
    // the wanted one. The HP row asks in addition that the device is a Dev_Delta.
    const Case cases[] = {
        {"waitec-shuttle", 62, [](ScsiDevice* d) { return typeid(*d) == typeid(Dev_Waitec_Shuttle); }},
        {"cr-4804te", 51, [](ScsiDevice* d) { return typeid(*d) == typeid(Dev_Mitsumi4804USB); }},
        {"ide-4x4x24", 54, [](ScsiDevice* d) { return typeid(*d) == typeid(Dev_IDE_4x4x32); }},
        {"pcrw404", 53, [](ScsiDevice* d) { return typeid(*d) == typeid(Dev_Phi_PRW404); }},
        {"cr-4801te", 41, [](ScsiDevice* d) { return typeid(*d) == typeid(Dev_Mitsumi4801); }},
        {"cr-4802te", 55, [](ScsiDevice* d) { return typeid(*d) == typeid(Dev_Mitsumi4802); }},
        {"cdd3600", 37, [](ScsiDevice* d) { return typeid(*d) == typeid(Dev_Philips3600); }},
        {"cd-writer-7200", 35, [](ScsiDevice* d) { return dynamic_cast<Dev_Delta*>(d) && typeid(*d) == typeid(Dev_HP3200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_TRUE(ScsiManager::HasDriver(c.id));
        // Which class is started here is of no importance: it serves to set up the recorder and
        // learn its adapter number.
        Start(&Make<Dev_Delta>, DiscImage{}, std::string("model=") + c.model + "\n");
        const int16_t adapter = dev->GetHostAdapter();
        Stop();
        // Stop has ended the first session, so the host is set up again from the same
        // configuration for the manager to find the recorder.
        vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
        ScsiManager manager;
        ASSERT_TRUE(manager.InitAspi()) << manager.GetErrorText();
        std::unique_ptr<ScsiDevice> made(manager.CreateDevice(4, adapter, 0));
        ASSERT_NE(made, nullptr) << manager.GetErrorText();
        EXPECT_EQ(made->GetDriverId(), c.id);
        EXPECT_TRUE(c.is(made.get()));
        // The device has to go before the host it talks through is cleared.
        made.reset();
        vrec::test::ClearHost();
    }
    ScsiManager::ClearDrivers();
}
