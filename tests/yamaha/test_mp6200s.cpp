// Dev_MP6200S, the Ricoh recorder on the Yamaha pattern: its disc-at-once
// procedure with the vendor layout query and track table against exact
// drive replies of the scripted ASPI backend, and its track-at-once jobs,
// fixation and erasing on the emulated model.
#include <gtest/gtest.h>

#include "tests/yamaha/scripted_fixture.h"
#include "tests/yamaha/yamaha_fixture.h"

using namespace yamaha_test;
using drivers_test::Cdb;
using transport_test::ScriptedAspi;

namespace {

class MP6200SScripted : public Scripted<Dev_MP6200S> {
protected:
    MP6200SScripted() : Scripted<Dev_MP6200S>("RICOH   MP6200S         2.20") {}

    static Bytes Write12(int32_t lba, int count)
    {
        return Cdb({0xAA, 0, (lba >> 24) & 0xFF, (lba >> 16) & 0xFF, (lba >> 8) & 0xFF, lba & 0xFF, 0, 0,
                    (count >> 8) & 0xFF, count & 0xFF, 0, 0});
    }
};

} // namespace

TEST_F(MP6200SScripted, DiscAtOnceWritesTheLayoutTheDriveAsksFor)
{
    // 20 blocks before the first pregap, a lead-out of 25 blocks.
    state.aspi.replies.push_back(ScriptedAspi::Good({0x00, 20, 0x00, 25}));
    TOC toc = dao_test::AudioToc({1000});
    ASSERT_TRUE(device.PrepareDAO(toc, 1)) << device.GetErrorText();
    EXPECT_EQ(device.GetLeadOutLength(), 25);

    const auto cdbs = Cdbs();
    ASSERT_EQ(cdbs.size(), 3u + 2u + 150u);
    EXPECT_EQ(cdbs[0], Cdb({0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0}));
    EXPECT_EQ(cdbs[1], Cdb({0x15, 0x10, 0, 0, 0x0C, 0}));
    EXPECT_EQ(sent[0x15], Cdb({0x00, 0xA8, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0x09, 0x30}));
    EXPECT_EQ(cdbs[2], Cdb({0xED, 0, 0, 0, 0, 0, 0x00, 0x00, 0x14, 0}));
    Bytes entry(20, 0);
    entry[1] = 0x14;
    entry[2] = 0x02;   // audio
    entry[18] = 0x03;
    entry[19] = 0xE8;  // ends at frame 1000
    EXPECT_EQ(sent[0xED], entry);
    // The blocks before the pregap go to address 0, ten at a time; the
    // pregap one block a write at its own address.
    EXPECT_EQ(cdbs[3], Write12(0, 10));
    EXPECT_EQ(cdbs[4], Write12(0, 10));
    for (int k = 0; k < 150; ++k)
        EXPECT_EQ(cdbs[size_t(5 + k)], Write12(-150 + k, 1)) << k;

    // The lead-out after the audio (addressed from the end of the last
    // track minus 150; the drive keeps its own position), then the cache.
    state.aspi.log.clear();
    ASSERT_TRUE(device.EndDAO(toc)) << device.GetErrorText();
    EXPECT_EQ(Cdbs(), (std::vector<Bytes>{Write12(850, 10), Write12(860, 10), Write12(870, 5),
                                          Cdb({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0})}));
}

TEST_F(MP6200SScripted, AFailedPregapWriteKeepsItsTextAcrossTheClose)
{
    state.aspi.replies.push_back(ScriptedAspi::Good({0x00, 0, 0x00, 10}));   // layout
    state.aspi.replies.push_back(ScriptedAspi::Good());                     // block length
    state.aspi.replies.push_back(ScriptedAspi::Good());                     // track table
    state.aspi.replies.push_back(ScriptedAspi::Good());                     // first pregap block
    state.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x03, 0x0C, 0x00));
    TOC toc = dao_test::AudioToc({300});
    EXPECT_FALSE(device.PrepareDAO(toc, 1));
    const auto cdbs = Cdbs();
    ASSERT_EQ(cdbs.size(), 6u);
    EXPECT_EQ(cdbs[4], Write12(-149, 1));
    EXPECT_EQ(cdbs[5][0], 0x35);   // the track closed after the failure
    EXPECT_EQ(device.GetStatus(), -1);
    const std::string text = device.GetErrorText();
    EXPECT_NE(text.find("Medium"), std::string::npos) << text;
    // A drive that does not answer the layout query: nothing else is sent.
    state.aspi.log.clear();
    state.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x05, 0x20, 0x00));
    EXPECT_FALSE(device.PrepareDAO(toc, 1));
    EXPECT_EQ(Cdbs().size(), 1u);
}

// ---------------------------------------------------------------------------
// On the emulated model

namespace {

class MP6200SDrive : public YamahaDrive {
protected:
    void StartRicoh(vrec::MediumKind kind = vrec::MediumKind::CdR)
    {
        static const Model kRicoh{"mp6200s", kDriverIdMP6200S, &IsExactly<Dev_MP6200S>, true, true};
        Start(kRicoh, kind);
    }
};

} // namespace

TEST_F(MP6200SDrive, OwnPageAndSpeeds)
{
    StartRicoh();
    EXPECT_EQ(dev->GetDriverId(), kDriverIdMP6200S);
    EXPECT_TRUE(IsExactly<Dev_MP6200S>(dev.get()));
    EXPECT_TRUE(dev->CanBlank());
    EXPECT_TRUE(dev->CanBlankSession());
    WriteConfig config;
    ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
    config.speed = 8;
    config.pause = 0;
    config.blockLength = 2352;
    recorder->ClearLog();
    ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    const auto cdbs = Cdbs();
    ASSERT_EQ(cdbs.size(), 3u);
    EXPECT_EQ(cdbs[0], Cdb({0xBB, 0, 0x04, 0x26, 0x04, 0x26, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cdbs[1], Cdb({0x1A, 0, 0x05, 0, 0x40, 0}));
    EXPECT_EQ(cdbs[2], Cdb({0x15, 0x00, 0, 0, 0x40, 0}));
    WriteConfig back;
    ASSERT_EQ(dev->GetConfig(0, back), 0);
    EXPECT_EQ(int(back.speed), 6);
    EXPECT_EQ(int(back.blockLength), 2352);
    // The pause is always two seconds, whatever the record asked for.
    recorder->ClearLog();
    ASSERT_EQ(dev->WriteTrack(kBlockTypeRaw, kTrackKindAudio, 1, 0, 0, 100, 0, false), 0);
    EXPECT_EQ(Cdbs(0x15).at(0), Cdb({0x15, 0x10, 0, 0, 0x40, 0}));
}

TEST_F(MP6200SDrive, TrackAtOnceJobsFixationAndErasing)
{
    for (int multisession : {0, 8}) {
        SCOPED_TRACE(multisession);
        StartRicoh();
        const Bytes image = WriteDataTrack(1, 30, 21);
        const Bytes audio = WriteAudioTrack(2, 200, 22);
        ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, multisession, 2), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_EQ(disc.complete, multisession == 0);
        EXPECT_EQ(ReadData(0, 30), image);
        // Audio through the drive's store.
        std::vector<uint8_t> raw;
        ASSERT_TRUE(recorder->ReadRaw(disc.tracks[1].start + 199, raw));
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), audio.end() - 2352));
    }

    StartRicoh();
    SetTestWrite(true);
    WriteDataTrack(1, 20, 23);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0);
    EXPECT_EQ(recorder->DiscState().Status(), vrec::DiscStatus::Blank);
    EXPECT_TRUE(Cdbs(0x5B).empty());

    StartRicoh(vrec::MediumKind::CdRw);
    WriteDataTrack(1, 20, 24);
    WriteDataTrack(2, 20, 25);
    ASSERT_EQ(dev->BlankTrack(), 0) << dev->GetErrorText();
    EXPECT_EQ(recorder->DiscState().tracks.size(), 1u);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 8, 1), 0);
    ASSERT_EQ(dev->BlankSession(), 0) << dev->GetErrorText();
    EXPECT_TRUE(recorder->DiscState().sessions.empty());
    WriteDataTrack(1, 20, 26);
    ASSERT_EQ(dev->BlankDisc(), 0) << dev->GetErrorText();
    EXPECT_EQ(recorder->DiscState().Status(), vrec::DiscStatus::Blank);
}
