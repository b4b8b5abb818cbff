// The JVC and TEAC drivers on their emulated drives: the driver x job table,
// the areas and subcode tables the vendor drivers describe, the state they
// keep between tracks and discs, and the TEAC MMC driver's pages and cue
// sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "device/drivers/jvc.h"
#include "lib/kt_byteorder.h"
#include "tests/jvc/jvc_rows.h"
#include "tests/philips/jobs_fixture.h"
#include "tests/philips/philips_fixture.h"

using namespace philips_test;
using dao_test::AudioToc;
using drivers_test::Cdb;

namespace {

using JvcJobs = DriverJobs;

TEST_P(JvcJobs, DataAndAudioTracksThenClosedDisc)
{
    DataAndAudioTracksThenClosedDisc();
}

TEST_P(JvcJobs, TestWriteLeavesTheDiscBlank)
{
    TestWriteLeavesTheDiscBlank();
}

TEST_P(JvcJobs, OpenFixationLeavesRoomForASecondSession)
{
    OpenFixationLeavesRoomForASecondSession();
}

TEST_P(JvcJobs, FixationThatTheDriveRefusesIsAFailure)
{
    FixationThatTheDriveRefusesIsAFailure();
}

TEST_P(JvcJobs, DiscAtOnceAudio)
{
    DiscAtOnceAudio();
}

TEST_P(JvcJobs, DiscAtOnceTestWriteRecordsNothing)
{
    DiscAtOnceTestWriteRecordsNothing();
}

TEST_P(JvcJobs, DiscAtOnceWriteErrorIsAFailure)
{
    DiscAtOnceWriteErrorIsAFailure();
}

TEST_P(JvcJobs, AllAudioTrackAtOnceEndsAsAsked)
{
    // Open: a second session can follow; closed: nothing more.
    for (const int multisession : {8, 0}) {
        SCOPED_TRACE(multisession);
        ASSERT_NO_FATAL_FAILURE(Start(GetParam().make, GetParam().model));
        WriteTrack(kTrackKindAudio, 80, 6, 1);
        WriteTrack(kTrackKindAudio, 70, 7, 2);
        ASSERT_EQ(dev->Fixation(1, kTocTypeAudio, multisession, 2), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.sessions.at(0).closed);
        EXPECT_EQ(disc.complete, multisession == 0);
    }
}

TEST_P(JvcJobs, FreeBlocksFollowTheDisc)
{
    FreeBlocksFollowTheDisc();
}

TEST_P(JvcJobs, LastSessionStartIsAlwaysSet)
{
    int32_t start = -7;
    dev->GetLastSessionStart(&start);
    EXPECT_EQ(start, 0) << "a blank disc";
    WriteTrack(kTrackKindMode1, 60, 4, 1);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0) << dev->GetErrorText();
    WriteTrack(kTrackKindMode1, 60, 5, 2);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0) << dev->GetErrorText();
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.sessions.size(), 2u) << vrec::DescribeDisc(disc);
    start = -7;
    EXPECT_EQ(dev->GetLastSessionStart(&start), 2);
    EXPECT_EQ(start, disc.tracks.at(1).start);
}

TEST_P(JvcJobs, VerifyReadsTheTrackBack)
{
    // A verify compares the track with its file, as the write dialog asks
    // for it before the disc is fixated: another file does not pass.
    WriteTrack(kTrackKindMode1, 120, 21, 1);
    const std::string same = dir.Path() + "/track21";
    const std::string other = dir.Path() + "/other";
    const Bytes changed = Content(120 * 2048, 22);
    std::ofstream(other, std::ios::binary).write(reinterpret_cast<const char*>(changed.data()),
                                                 std::streamsize(changed.size()));
    for (const auto& [path, passes] : {std::pair{same, true}, std::pair{other, false}}) {
        SCOPED_TRACE(path);
        recorder->ClearLog();
        KT_File file(path, true);
        EXPECT_EQ(dev->VerifyTrack(&file, 1, 2048), passes) << dev->GetErrorText();
        EXPECT_FALSE(Commands(0x28).empty() && Commands(0xBE).empty()) << "the track was read";
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, JvcJobs, ::testing::ValuesIn(jvc_test::JvcRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Byte forms

class JvcBytes : public PhilipsDrive {
protected:
    Dev_JVC2010& Jvc() { return static_cast<Dev_JVC2010&>(*dev); }
    // The areas the drive was given: first address, length.
    std::vector<std::pair<int32_t, int32_t>> Limits()
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& c : Commands(0xB3))
            out.emplace_back(int32_t(GetBE32(c.cdb.data() + 2)), int32_t(GetBE32(c.cdb.data() + 6)));
        return out;
    }
    std::vector<int32_t> WriteAddresses()
    {
        std::vector<int32_t> out;
        for (const auto& c : Commands(0x2A))
            out.push_back(int32_t(GetBE32(c.cdb.data() + 2)));
        return out;
    }
};

TEST_F(JvcBytes, FastestSpeedCodeOfEachModel)
{
    const std::pair<Creator, int16_t> cases[] = {
        {&Make<Dev_JVC2010>, 2}, {&Make<Dev_JVC2020>, 6}, {&Make<Dev_JVC2042>, 6},
        {&Make<Dev_TEAC>, 2},    {&Make<Dev_TEAC55S>, 2},
    };
    for (const auto& [make, code] : cases)
        EXPECT_EQ(make()->GetMaxSpeed(), code);
}

TEST_F(JvcBytes, TrackAtOnceAudioAreasPregapAndTable)
{
    Start(&Make<Dev_JVC2010>, "xr-w2010");
    ASSERT_EQ(dev->FirstWriteAdress(kBlockTypeRaw, 0, 300, 0), 0);
    recorder->ClearLog();
    ASSERT_EQ(dev->WriteTrack(kBlockTypeRaw, kTrackKindAudio, 1, 0, 0, 300, 0, false), 0) << dev->GetErrorText();
    using Area = std::pair<int32_t, int32_t>;
    EXPECT_EQ(Limits(), (std::vector<Area>{{-150, 150}, {0, 1}, {1, 301}}));
    const std::vector<int32_t> pregap = WriteAddresses();
    ASSERT_EQ(pregap.size(), 30u);
    EXPECT_EQ(pregap.front(), -150);
    EXPECT_EQ(pregap.back(), -5);
    for (int32_t lba = 0; lba < 300; lba += 20)
        ASSERT_EQ(dev->Write_1(lba, 20, false, 2352), 0) << dev->GetErrorText();
    EXPECT_EQ(Commands(0x2A).back().cdb[9], 0) << "the write that ends the data ends the area";
    ASSERT_EQ(dev->CloseTrack(1, 1, 1, 300, kBlockTypeRaw, true), 0) << dev->GetErrorText();
    EXPECT_EQ(Jvc().GetDriverAddress(), 452);
    recorder->ClearLog();
    EXPECT_EQ(dev->FirstWriteAdress(0, 0, 0, 0), 452);
    EXPECT_TRUE(Log().empty()) << "answered without asking the drive";

    ASSERT_EQ(dev->Fixation(1, kTocTypeAudio, 0, 1), 0) << dev->GetErrorText();
    const auto table = Commands(0xC2);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].cdb, Cdb({0xC2, 0, 0, 0, 0, 0, 0, 0, 23, 0}));
    EXPECT_EQ(Bytes(dev->buffer, dev->buffer + 23),
              Cdb({0, 0, 0, 0x01, 0x01, 0x00, 0x02, 0x00, 0x01, 0xA0, 0x01, 0, 0, 0x01, 0xA1, 0x01, 0, 0, 0x01,
                   0xA2, 0x00, 0x06, 0x02}));
    EXPECT_EQ(Commands(0xE3).at(0).cdb, Cdb({0xE3, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Jvc().GetTrackCounter(), 0);
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.sessions.at(0).leadOut, 302);
}

TEST_F(JvcBytes, DataTrackSkipsTheFirstPregapBlocks)
{
    Start(&Make<Dev_JVC2010>, "xr-w2010");
    ASSERT_EQ(dev->WriteTrack(0, kTrackKindMode1, 1, 0, 0, 300, 0, false), 0) << dev->GetErrorText();
    const auto writes = Commands(0x2A);
    ASSERT_EQ(writes.size(), 29u);
    EXPECT_EQ(int32_t(GetBE32(writes.front().cdb.data() + 2)), -145);
    EXPECT_EQ(writes.front().dataLength, 5u * 2048);
    EXPECT_EQ(Commands(0xC2).at(0).cdb[8], 4);
}

TEST_F(JvcBytes, DiscAtOnceClosingPauseFollowsTheAudioAndTheStateIsReset)
{
    Start(&Make<Dev_JVC2010>, "xr-w2010");
    TOC toc = AudioToc({300});
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    using Area = std::pair<int32_t, int32_t>;
    EXPECT_EQ(Limits(), (std::vector<Area>{{-150, 150}, {0, 300}, {300, 160}}));
    const auto tables = Commands(0xC2);
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(tables.back().cdb[8], 23);
    EXPECT_EQ(Jvc().GetTrackCounter(), 1);
    for (int32_t lba = 0; lba < 300; lba += 10) {
        dao_test::FillAudio(dev->buffer, lba, 10);
        ASSERT_EQ(dev->Write_1(lba, 10, false, 2352), 0) << dev->GetErrorText();
    }
    EXPECT_EQ(Commands(0x2A).back().cdb[9], 0);
    recorder->ClearLog();
    ASSERT_TRUE(dev->EndDAO(toc)) << dev->GetErrorText();
    const std::vector<int32_t> closing = WriteAddresses();
    ASSERT_EQ(closing.size(), 30u);
    EXPECT_EQ(closing.front(), 300) << "the closing zero blocks must not overwrite the audio";
    EXPECT_EQ(Commands(0x2A).back().cdb[9], 0);
    // A second copy starts from the drive's answer, not from this pass.
    EXPECT_EQ(Jvc().GetTrackCounter(), 0);
    EXPECT_EQ(Jvc().GetDriverAddress(), 0);
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.sessions.at(0).leadOut, 300);
    Bytes raw;
    ASSERT_TRUE(recorder->ReadRaw(299, raw));
    EXPECT_TRUE(dao_test::IsAudioOf(raw, 299));
}

TEST_F(JvcBytes, LongTableLengthTakesTwoBytes)
{
    Start(&Make<Dev_JVC2010>, "xr-w2010");
    TOC toc = AudioToc(std::vector<int32_t>(50, 10));
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    const auto tables = Commands(0xC2);
    ASSERT_FALSE(tables.empty());
    EXPECT_EQ(GetBE16(tables.back().cdb.data() + 7), 3u + 5u * 53u);
    EXPECT_EQ(tables.back().dataLength, 3u + 5u * 53u);
}

TEST_F(JvcBytes, MediumChangeForgetsTheTracksWritten)
{
    Start(&Make<Dev_TEAC>, "cd-r50s");
    WriteTrack(kTrackKindAudio, 100, 3, 1);
    EXPECT_EQ(Jvc().GetTrackCounter(), 1);
    ASSERT_TRUE(recorder->InsertBlank(vrec::MediumSpec{vrec::MediumKind::CdR, 80}));
    WriteConfig config;
    EXPECT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
    EXPECT_EQ(Jvc().GetTrackCounter(), 0);
    EXPECT_EQ(dev->FirstWriteAdress(0, 0, 0, 0), 0) << "the new disc is blank";
}

TEST_F(JvcBytes, TableLastEntryNamesTheLastTrackWhateverTheCount)
{
    // The fixate dialog passes -1 as the count.
    Start(&Make<Dev_JVC2010>, "xr-w2010");
    WriteTrack(kTrackKindAudio, 80, 1, 1);
    WriteTrack(kTrackKindAudio, 80, 2, 2);
    ASSERT_EQ(dev->Fixation(1, kTocTypeAudio, 0, -1), 0) << dev->GetErrorText();
    EXPECT_EQ(dev->buffer[3 + 3 * 5 + 1], 0xA1);
    EXPECT_EQ(dev->buffer[3 + 3 * 5 + 2], 0x02);
}

TEST_F(JvcBytes, NextRunNumbersOnAndTablesTheOpenSessionsTracks)
{
    // A run wrote a data track and ended before the fixation; the next one
    // (a new recorder object on the same disc) writes two audio tracks.
    Start(&Make<Dev_TEAC>, "cd-r50s");
    WriteTrack(kTrackKindMode1, 100, 1, 1);
    Start(&Make<Dev_TEAC>, "cd-r50s", "", drivers_test::DiscImage{}, true);
    WriteTrack(kTrackKindAudio, 80, 2, 1);
    WriteTrack(kTrackKindAudio, 70, 3, 2);
    vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 3u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks[1].number, 2);
    EXPECT_EQ(disc.tracks[2].number, 3) << "its own tracks counted once";
    EXPECT_EQ(disc.tracks[1].pregapStart, disc.tracks[0].end);
    EXPECT_EQ(Jvc().GetTrackCounter(), 2);

    recorder->ClearLog();
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 2), 0) << dev->GetErrorText();
    // The whole session: the data track first (control/ADR 0x41, 00:02:00),
    // then ours, A0 track 1, A1 track 3, the lead-out behind track 3.
    ASSERT_EQ(Commands(0xC2).at(0).dataLength, 3u + 6u * 5u);
    uint8_t m, s, f;
    vrec::LbaToMsf(disc.tracks[1].start, m, s, f);
    const Bytes second = {0x01, 0x02, vrec::ToBcd(m), vrec::ToBcd(s), vrec::ToBcd(f)};
    vrec::LbaToMsf(disc.tracks[2].end, m, s, f);
    const Bytes leadOut = {0x41, 0xA2, vrec::ToBcd(m), vrec::ToBcd(s), vrec::ToBcd(f)};
    EXPECT_EQ(Bytes(dev->buffer + 3, dev->buffer + 8), Cdb({0x41, 0x01, 0x00, 0x02, 0x00}));
    EXPECT_EQ(Bytes(dev->buffer + 8, dev->buffer + 13), second);
    EXPECT_EQ(Bytes(dev->buffer + 18, dev->buffer + 28), Cdb({0x01, 0xA0, 0x01, 0, 0, 0x01, 0xA1, 0x03, 0, 0}));
    EXPECT_EQ(Bytes(dev->buffer + 28, dev->buffer + 33), leadOut);
    disc = recorder->DiscState();
    EXPECT_TRUE(disc.complete) << vrec::DescribeDisc(disc);
}

TEST_F(JvcBytes, JVC2042ErasesTheWholeDisc)
{
    Start(&Make<Dev_JVC2042>, "xr-w2042", "", Rewritable());
    ASSERT_TRUE(dev->CanBlank());
    EXPECT_FALSE(dev->CanBlankSession());
    WriteTrack(kTrackKindMode1, 60, 1, 1);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
    ASSERT_EQ(dev->BlankDisc(), 0) << dev->GetErrorText();
    EXPECT_EQ(Commands(0xA1).at(0).cdb, Cdb({0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(recorder->DiscState().Status(), vrec::DiscStatus::Blank);
}

TEST_F(JvcBytes, Teac55SPreparesEveryTrackAndPass)
{
    Start(&Make<Dev_TEAC55S>, "cd-r55s");
    WriteTrack(kTrackKindAudio, 50, 1, 1);
    const auto ec = Commands(0xEC);
    ASSERT_EQ(ec.size(), 2u);
    EXPECT_EQ(ec[0].cdb, Cdb({0xEC, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ec[1].cdb, Cdb({0xEC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (const auto& w : Commands(0x2A)) {
        if (w.dataLength != 2u * 2352) {
            EXPECT_EQ(w.cdb[9], 0x80);
        }
    }
    // A disc-at-once pass goes on a blank disc.
    ASSERT_TRUE(recorder->InsertBlank(vrec::MediumSpec{vrec::MediumKind::CdR, 80}));
    WriteConfig config;
    EXPECT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
    recorder->ClearLog();
    TOC toc = AudioToc({100});
    ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
    EXPECT_EQ(Commands(0xEC).size(), 2u);
}

TEST_F(JvcBytes, Teac56SSpeedsAndCueSheet)
{
    Start(&Make<Dev_TEAC56S>, "cd-r56s");
    struct Case {
        int16_t code;
        uint8_t sent;
        int16_t back;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{2, 2, 2}, Case{6, 3, 6}, Case{8, 0xFF, 6}}) {
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.speed = c.code;
        recorder->ClearLog();
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
        EXPECT_EQ(Commands(0x15).at(0).cdb, Cdb({0x15, 0x10, 0, 0, 0x10, 0}));
        WriteConfig back;
        ASSERT_EQ(dev->GetConfig(0, back), 0);
        EXPECT_EQ(back.speed, c.back) << c.code;
    }
    // Two tracks, the second with a pregap of 150.
    TOC toc = AudioToc({300, 300});
    toc.GetTrack(1).start = MsfFromFrames(450);
    toc.GetTrack(1).pregap = MsfFromFrames(150);
    recorder->ClearLog();
    const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
    ASSERT_TRUE(run.ended) << run.error;
    const auto cue = Commands(0x5D);
    ASSERT_EQ(cue.size(), 1u);
    EXPECT_EQ(cue[0].cdb, Cdb({0x5D, 0, 0, 0, 0, 0, 0, 0, 48, 0}));
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks[1].pregapStart, 300);
    EXPECT_EQ(disc.tracks[1].start, 450);
    EXPECT_EQ(disc.sessions.at(0).leadOut, 750);
}

} // namespace
