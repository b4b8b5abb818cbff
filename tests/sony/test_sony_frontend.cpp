// The emulated Sony drive answered command by command: where its pages
// stand in the mode data, what it refuses, a track written with its vendor
// commands, and a cue-sheet pass in BCD times.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vrec/vrec_test_util.h"

using namespace vrec_test;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kTur = {0, 0, 0, 0, 0, 0};
const Bytes kSenseAll = {0x1A, 0, 0x3F, 0, 0x98, 0};

Bytes Vendor10(std::uint8_t op, std::uint32_t count24, std::uint8_t b5 = 0, std::uint8_t b8 = 0)
{
    return Bytes{op, std::uint8_t(count24 >> 16), std::uint8_t(count24 >> 8), std::uint8_t(count24), 0, b5, 0, 0,
                 b8, 0};
}

class SonyFrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir.Path() + "/vrec.ini", "[target 0]\nfolder=disc\nmodel=cdu924\n");
        vrec::test::SetClock(&clock);
        vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
        t = vrec::Host::Instance().GetTarget(0);
        rec = vrec::test::GetRecorder(0);
        ASSERT_NE(t, nullptr);
        None(t, kTur);
    }
    void TearDown() override
    {
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }
    // MODE SELECT(6) of the header, a descriptor for blockLength, and page.
    Reply Select(std::uint32_t blockLength, const Bytes& page)
    {
        Bytes list = {0, 0, 0, 8, 0, 0, 0, 0, 0, std::uint8_t(blockLength >> 16), std::uint8_t(blockLength >> 8),
                      std::uint8_t(blockLength)};
        list.insert(list.end(), page.begin(), page.end());
        return Out(t, {0x15, 0x10, 0, 0, std::uint8_t(list.size()), 0}, list);
    }
    static Bytes TrackPage(std::uint8_t dataType)
    {
        Bytes p(36, 0);
        p[0] = 0x23;
        p[1] = 0x22;
        p[4] = dataType;
        return p;
    }

    TempFolder dir;
    vrec::ManualClock clock;
    vrec::Target* t = nullptr;
    vrec::RecorderControl* rec = nullptr;
};

} // namespace

TEST_F(SonyFrontEnd, AllPagesStandWhereTheDriversLookForThem)
{
    const Reply r = In(t, kSenseAll, 152);
    ASSERT_TRUE(r.Good());
    ASSERT_EQ(r.data.size(), 152u);
    EXPECT_EQ(r.data[0], 151);
    EXPECT_EQ(r.data[3], 8);
    EXPECT_EQ(Be16(r.data, 10), 2048);
    // Page code and length of each page at its place.
    const struct {
        std::size_t at;
        std::uint8_t code, length;
    } pages[] = {{12, 0x01, 0x0A}, {72, 0x20, 0x06}, {80, 0x22, 0x1E}, {112, 0x23, 0x22}, {148, 0x31, 0x02}};
    for (const auto& p : pages) {
        EXPECT_EQ(r.data[p.at], p.code) << p.at;
        EXPECT_EQ(r.data[p.at + 1], p.length) << p.at;
    }
    EXPECT_EQ(r.data[85], 0);                 // last track of a blank disc
    EXPECT_EQ(r.data[115], 1);                // the next track
    EXPECT_EQ(Be32(r.data, 124), 0u);         // next writable address
    EXPECT_EQ(r.data[150], 0xFF);             // fastest speed
    // Page 0x22 alone: the last lead-out start of an 80-minute disc.
    const Reply disc = In(t, {0x1A, 0, 0x22, 0, 0x2C, 0}, 44);
    ASSERT_TRUE(disc.Good());
    EXPECT_EQ(Bytes(disc.data.begin() + 25, disc.data.begin() + 28), (Bytes{79, 59, 74}));
}

TEST_F(SonyFrontEnd, RefusesAsTheDriveDoes)
{
    struct Case {
        const char* what;
        Bytes cdb;
        vrec::Direction dir;
        Bytes out;
        std::uint32_t sense;
    };
    Bytes badPage = TrackPage(0x10);
    badPage[1] = 0x20;   // not the page's length
    const Case cases[] = {
        {"MMC write", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, vrec::Direction::Out, Bytes(2048), 0x052000},
        {"MODE SENSE(10)", {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 8, 0}, vrec::Direction::In, {}, 0x052000},
        {"unknown page", {0x1A, 0, 0x2A, 0, 0x20, 0}, vrec::Direction::In, {}, 0x052400},
        {"write without an open track", Vendor10(0xE1, 2048), vrec::Direction::Out, Bytes(2048), 0x052C00},
        {"open a track out of turn", Vendor10(0xF5, 0, 2), vrec::Direction::None, {}, 0x052400},
        {"close with no open track", Vendor10(0xF0, 0, 1), vrec::Direction::None, {}, 0x052C00},
        {"fixate a blank disc", Vendor10(0xF1, 0), vrec::Direction::None, {}, 0x052C00},
        {"read audio of a blank disc", {0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, vrec::Direction::In, {}, 0x052100},
        {"cue sheet not in BCD", Vendor10(0xE0, 8), vrec::Direction::Out, Bytes{0x01, 0, 0, 0, 0, 0, 0x0A, 0},
         0x052600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = vrec_test::Run(t, c.cdb, c.dir, c.out, c.dir == vrec::Direction::In ? 2352 : 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.Sense(), c.sense);
    }
    EXPECT_EQ(Select(2048, badPage).Sense(), 0x052600u);
    EXPECT_EQ(Select(2000, {}).Sense(), 0x052600u);
    // A block length that is not the track's: the write is refused.
    ASSERT_TRUE(Select(2352, TrackPage(0x10)).Good());
    ASSERT_TRUE(None(t, Vendor10(0xF5, 0, 1)).Good());
    EXPECT_EQ(Out(t, Vendor10(0xE1, 2352), Bytes(2352)).Sense(), 0x056400u);
}

TEST_F(SonyFrontEnd, TrackWrittenWithTheVendorCommands)
{
    ASSERT_TRUE(Select(2048, TrackPage(0x10)).Good());
    ASSERT_TRUE(None(t, Vendor10(0xF5, 0, 1)).Good());
    Bytes data(3 * 2048);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i / 2048 + 1);
    ASSERT_TRUE(Out(t, Vendor10(0xE1, 2 * 2048), Bytes(data.begin(), data.begin() + 4096)).Good());
    ASSERT_TRUE(Out(t, Vendor10(0xE1, 2048), Bytes(data.begin() + 4096, data.end())).Good());
    // The next address follows the written blocks.
    EXPECT_EQ(Be32(In(t, kSenseAll, 152).data, 124), 3u);
    ASSERT_TRUE(None(t, Vendor10(0xF0, 0, 1)).Good());
    ASSERT_TRUE(None(t, Vendor10(0xF1, 0, 0, 1)).Good());   // open for another session
    const vrec::Disc disc = rec->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].dataEnd, 3);
    EXPECT_FALSE(disc.complete);
    const Reply read = In(t, {0x28, 0, 0, 0, 0, 2, 0, 0, 1, 0}, 2048);
    ASSERT_TRUE(read.Good());
    EXPECT_EQ(read.data[100], 3);
}

TEST_F(SonyFrontEnd, CueSheetPassWritesTheWholeDisc)
{
    // Lead-in, track 1 from 00:00:00 (index 0) and 00:02:00 (index 1), lead-out at 00:06:00.
    const Bytes sheet = {0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0, 0x00, 0x00, 0x00,
                         0x01, 0x01, 0x01, 0x01, 0, 0x00, 0x02, 0x00, 0x01, 0xAA, 0x01, 0x00, 0, 0x00, 0x06, 0x00};
    ASSERT_TRUE(Out(t, Vendor10(0xE0, std::uint32_t(sheet.size())), sheet).Good());
    Bytes audio(450 * 2352);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::uint8_t(i * 7);
    ASSERT_TRUE(Out(t, Vendor10(0xE1, 150 * 2352), Bytes(audio.begin(), audio.begin() + 150 * 2352)).Good());
    ASSERT_TRUE(Out(t, Vendor10(0xE1, 300 * 2352), Bytes(audio.begin() + 150 * 2352, audio.end())).Good());
    const vrec::Disc disc = rec->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].start, 0);
    EXPECT_EQ(disc.sessions.at(0).leadOut, 300);
    EXPECT_TRUE(disc.complete);
    // Read back with the vendor audio read.
    const Reply r = In(t, {0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 2352);
    ASSERT_TRUE(r.Good());
    EXPECT_TRUE(r.data == Bytes(audio.begin() + 150 * 2352, audio.begin() + 151 * 2352));
}
