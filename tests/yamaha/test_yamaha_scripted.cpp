// The Yamaha-pattern drivers fed with exact drive replies: the bytes the
// family's protocol fixes (cue sheets, READ CD, READ TOC), the next
// writable address as each form reports it, and the bounded waits.
#include <gtest/gtest.h>

#include "lib/kt_byteorder.h"
#include "tests/dao/dao_fixture.h"
#include "tests/yamaha/scripted_fixture.h"

using namespace yamaha_test;
using drivers_test::Cdb;
using transport_test::ScriptedAspi;
using Bytes = std::vector<uint8_t>;

namespace {

using Yamaha400 = Scripted<Dev_Yamaha400>;
using Yamaha4416 = Scripted<Dev_Yamaha4416>;
using Plextor8220 = Scripted<Dev_Plextor8220>;

Bytes Entries(std::initializer_list<std::initializer_list<int>> rows)
{
    Bytes out;
    for (const auto& row : rows)
        for (int b : row)
            out.push_back(uint8_t(b));
    return out;
}

} // namespace

TEST_F(Yamaha400, CueSheetEndsAtTheAudioAndTheEndWritesNothingPastIt)
{
    EXPECT_EQ(CueSheetOf(dao_test::AudioToc({1000})),
              Entries({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                       {0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0},
                       {0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0},
                       {0x01, 0xAA, 0x01, 0x01, 0, 0, 15, 25}}));
    EXPECT_EQ(Cdbs(0x5D).back(), Cdb({0x5D, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}));
    // A second track right behind the first: no index 0.
    EXPECT_EQ(CueSheetOf(dao_test::AudioToc({1000, 500})),
              Entries({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                       {0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0},
                       {0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0},
                       {0x01, 0x02, 0x01, 0x00, 0, 0, 15, 25},
                       {0x01, 0xAA, 0x01, 0x01, 0, 0, 22, 0}}));
    // The session-at-once page: length 0x36, write type 2, 64 bytes.
    const Bytes page = sent[0x55];
    ASSERT_EQ(page.size(), 64u);
    EXPECT_EQ(page[8], 0x05);
    EXPECT_EQ(page[9], 0x36);
    EXPECT_EQ(page[10], 0x02);
    // No closing blocks: the cue sheet leaves no room after the audio.
    state.aspi.log.clear();
    TOC toc = dao_test::AudioToc({1000, 500});
    ASSERT_TRUE(device.EndDAO(toc));
    EXPECT_TRUE(Cdbs(0xAA).empty());
}

TEST_F(Plextor8220, CueSheetHasTheHostWrittenFirstPregap)
{
    EXPECT_EQ(CueSheetOf(dao_test::AudioToc({1000})),
              Entries({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                       {0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0},
                       {0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0},
                       {0x01, 0xAA, 0x01, 0x01, 0, 0, 15, 25}}));
    EXPECT_EQ(sent[0x55].size(), 60u);
    EXPECT_EQ(sent[0x55][9], 0x32);
}

TEST_F(Yamaha4416, CueSheetEndsAtTheAudioAndTheEndWaitsForTheDrive)
{
    EXPECT_EQ(CueSheetOf(dao_test::AudioToc({1000})).at(31), 25);
    EXPECT_EQ(sent[0x5D].at(30), 15);
    // Disc status 0, then written.
    state.aspi.log.clear();
    Good(Bytes(32, 0));
    Good({0, 0x20, 0x0E});
    const int64_t before = state.clock.NowMs();
    TOC toc = dao_test::AudioToc({1000});
    ASSERT_TRUE(device.EndDAO(toc));
    EXPECT_EQ(Cdbs(0x51).size(), 2u);
    EXPECT_EQ(state.clock.NowMs() - before, 10000 + 2 * 5000);
    // A drive that never reports the disc gives up with a text.
    state.aspi.log.clear();
    for (int i = 0; i < 400; ++i)
        Good(Bytes(32, 0));
    EXPECT_FALSE(device.EndDAO(toc));
    EXPECT_STRNE(device.GetErrorText(), "");
    EXPECT_LE(Cdbs(0x51).size(), 400u);
}

TEST_F(Yamaha400, ReadCdAsksForTheUserData)
{
    ASSERT_EQ(device.ReadCDDA(1000, 10), 0);
    EXPECT_EQ(Cdbs().back(), Cdb({0xBE, 0, 0, 0, 0x03, 0xE8, 0, 0, 10, 0x10, 0, 0}));
    EXPECT_EQ(state.aspi.Execs().back().length, 23520u);
    // A recovered error is no failure.
    Reply(ScriptedAspi::CheckCondition(0x01, 0x17, 0x00));
    EXPECT_EQ(device.ReadCDDA(1000, 10), 0);
}

TEST_F(Yamaha400, SessionImageIsBuiltAroundTheLastSession)
{
    // Last session 2, its first track 3 at block 12000.
    Good({0x00, 0x0A, 0x01, 0x02, 0x00, 0x14, 0x03, 0x00, 0x00, 0x00, 0x2E, 0xE0});
    EXPECT_EQ(device.ReadTocRaw(0x40, 0), 0);
    EXPECT_EQ(Cdbs().back(), Cdb({0x43, 0, 0x01, 0, 0, 0, 0, 0x03, 0x1C, 0}));
    EXPECT_EQ(device.sessionImage[2], 2);
    EXPECT_EQ(device.sessionImage[3], 3);
    EXPECT_EQ(device.sessionImage[4 + 8 * 1 + 2], 3);
    EXPECT_EQ(GetBE32(device.sessionImage + 4 + 8 * 1 + 4), 12000u);
    EXPECT_EQ(device.sessionImage[4 + 8 * 5], 6);
}

TEST_F(Yamaha400, NextWritableAddressOfABlankDiscAndOfAnIllegalTrack)
{
    Bytes info(28, 0);
    info[12] = info[13] = info[14] = 0xFF;
    info[15] = 0x6A;   // -150
    Good();
    Good(info);
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), -150);
    Good();
    Reply(ScriptedAspi::CheckCondition(0x05, 0x64, 0x00));
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), 0);
    Good();
    Reply(ScriptedAspi::CheckCondition(0x05, 0x24, 0x00));
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), -1);
}

TEST_F(Plextor8220, BlankDiscReadsAsAddressZeroAndTheCloseWaitIsBounded)
{
    Bytes info(28, 0);
    info[12] = info[13] = info[14] = 0xFF;
    info[15] = 0x6A;
    Good();
    Good();
    Good(info);
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), 0);
    // A drive that stays "not ready" after the close: the fixation gives up.
    for (int i = 0; i < 3; ++i)
        Good();   // mode sense of page 2A twice, page 05
    Good();       // mode select
    Good();       // close
    for (int i = 0; i < 200; ++i)
        Reply(ScriptedAspi::CheckCondition(0x02, 0x04, 0x07));
    const int64_t before = state.clock.NowMs();
    EXPECT_NE(device.Fixation(1, 1, 0, 1), 0);
    EXPECT_STRNE(device.GetErrorText(), "");
    EXPECT_GE(state.clock.NowMs() - before, YamahaPatternDevice::kLongestWaitMs);
    EXPECT_LE(state.clock.NowMs() - before, YamahaPatternDevice::kLongestWaitMs + 20000);
}
