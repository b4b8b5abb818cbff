// The ATAPI MMC drivers fed with exact drive replies from the scripted ASPI
// backend: the mode page walk, the speed maps, the medium fields, the next
// writable address, free space and the fixation wait on the manual clock.
#include "device/drivers/atapi_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scripted_aspi.h"

using transport_test::ExecReply;
using transport_test::ScriptedAspi;
using transport_test::ScriptedFixtureState;

namespace {

// A MODE SENSE(10) reply: header (medium type, block descriptor length),
// descriptor bytes, then the pages as given.
std::vector<uint8_t> ModeReply(uint8_t medium, std::vector<uint8_t> descriptor,
                               std::vector<std::vector<uint8_t>> pages)
{
    std::vector<uint8_t> r = {0, 0, medium, 0, 0, 0, uint8_t(descriptor.size() >> 8), uint8_t(descriptor.size())};
    for (uint8_t b : descriptor)
        r.push_back(b);
    for (const auto& p : pages)
        for (uint8_t b : p)
            r.push_back(b);
    r[0] = uint8_t((r.size() - 2) >> 8);
    r[1] = uint8_t(r.size() - 2);
    return r;
}

std::vector<uint8_t> Page2A(uint16_t maxKb, uint16_t currentKb)
{
    std::vector<uint8_t> p(22, 0);
    p[0] = 0x2A;
    p[1] = 0x14;
    p[18] = uint8_t(maxKb >> 8);
    p[19] = uint8_t(maxKb);
    p[20] = uint8_t(currentKb >> 8);
    p[21] = uint8_t(currentKb);
    return p;
}

std::vector<uint8_t> Page05(uint8_t testAndType = 0x01)
{
    std::vector<uint8_t> p(52, 0);
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = testAndType;
    p[3] = 0x04;
    p[4] = 0x08;
    p[15] = 150;
    return p;
}

template <class Device>
class Scripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.aspi.AddAdapter("atapi", 2);
        state.aspi.AddDevice(0, 0, 5, "MITSUMI CR-2801TE       1.07");
        ASSERT_TRUE(device.OpenDevice(4, 0, 0)) << device.GetErrorText();
        state.aspi.log.clear();
    }
    void TearDown() override { device.CloseDevice(); }

    void Reply(ExecReply r) { state.aspi.replies.push_back(std::move(r)); }
    void Good(std::vector<uint8_t> data = {}) { Reply(ScriptedAspi::Good(std::move(data))); }
    std::vector<std::vector<uint8_t>> Cdbs() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : state.aspi.Execs())
            out.push_back(r.cdb);
        return out;
    }

    ScriptedFixtureState state;
    Device device{nullptr};
};

using AtapiRecorderScripted = Scripted<Dev_ATAPIRecorder>;
using AtapiSonyScripted = Scripted<Dev_Sony928>;

} // namespace

// ---------------------------------------------------------------------------
// Mode pages

TEST_F(AtapiRecorderScripted, ModePageIsFoundBehindTheHeaderAndItsBlockDescriptors)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        int offset; // -1: not found
    };
    std::vector<uint8_t> withPs = Page05();
    withPs[0] = 0x85;
    std::vector<uint8_t> descriptor(8, 0);
    descriptor[6] = 0x08; // block length 2048: a 0x05 could hide in here
    descriptor[1] = 0x05;
    const Case cases[] = {
        {"directly behind the header", ModeReply(0x11, {}, {Page05()}), 8},
        {"behind an 8-byte block descriptor", ModeReply(0x11, descriptor, {Page05()}), 16},
        {"after another page", ModeReply(0x11, {}, {Page2A(1411, 706), Page05()}), 30},
        {"PS bit set", ModeReply(0x11, {}, {withPs}), 8},
        {"only another page", ModeReply(0x11, {}, {Page2A(1411, 706)}), -1},
        {"empty reply", ModeReply(0x11, {}, {}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Good(c.reply);
        const uint8_t* page = device.GetModePage(0x05);
        if (c.offset < 0) {
            EXPECT_EQ(page, nullptr);
        } else {
            EXPECT_EQ(page, device.buffer + c.offset);
        }
    }
    EXPECT_EQ(Cdbs().front(), (std::vector<uint8_t>{0x5A, 0, 0x05, 0, 0, 0, 0, 0x1C, 0, 0}));
    EXPECT_EQ(state.aspi.Execs().front().length, 7168u);
}

TEST_F(AtapiRecorderScripted, ModePageWalkStaysInsideTheReply)
{
    // A mode data length that ends before the page, and a page length that
    // walks far out: neither reads what an earlier command left behind.
    std::vector<uint8_t> shortLength = ModeReply(0x11, {}, {Page05()});
    shortLength[0] = 0;
    shortLength[1] = 6;
    Good(shortLength);
    EXPECT_EQ(device.GetModePage(0x05), nullptr);

    std::vector<uint8_t> bogus = Page2A(0, 0);
    bogus[1] = 0xF0;
    std::memset(device.buffer, 0x05, 1024);
    Good(ModeReply(0x11, {}, {bogus}));
    EXPECT_EQ(device.GetModePage(0x05), nullptr);

    // Huge block descriptor length.
    std::vector<uint8_t> hugeDescriptor = ModeReply(0x11, {}, {Page05()});
    hugeDescriptor[6] = 0xFF;
    Good(hugeDescriptor);
    EXPECT_EQ(device.GetModePage(0x05), nullptr);
}

TEST_F(AtapiRecorderScripted, ModeSenseFailures)
{
    // A unit attention that survives the resend counts as success, but the
    // cleared reply holds no page; any other failure gives null at once.
    std::memset(device.buffer, 0x05, 1024);
    Reply(ScriptedAspi::CheckCondition(6, 0x28, 0));
    Reply(ScriptedAspi::CheckCondition(6, 0x28, 0));
    EXPECT_EQ(device.GetModePage(0x05), nullptr);
    EXPECT_EQ(device.GetStatus(), 0);

    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_EQ(device.GetModePage(0x05), nullptr);
    EXPECT_EQ(device.GetStatus(), -1);
}

// ---------------------------------------------------------------------------
// Speeds and configuration

TEST_F(AtapiRecorderScripted, SpeedListAndMaximumFromTheMaximumWriteSpeed)
{
    struct Case {
        uint16_t kb;
        std::vector<int32_t> list;
        int16_t maxCode;
    };
    const Case cases[] = {
        {176, {1}, 0},          {352, {1, 2}, 1},        {528, {1, 2, 4, 6}, 2},
        {704, {1, 2, 4}, 2},    {706, {1, 2, 4}, 2},     {0, {1, 2, 4, 6}, 2},
        {1056, {1, 2, 4, 6}, 6}, {1411, {1, 2, 4, 6}, 8}, {2822, {1, 2, 4, 6}, 16},
        {3175, {1, 2, 4, 6}, 2}, // 18x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kb);
        Good(ModeReply(0x11, {}, {Page2A(c.kb, 0)}));
        const int32_t* list = device.GetSpeedList();
        std::vector<int32_t> got;
        for (int i = 0; i < 10 && list[i]; ++i)
            got.push_back(list[i]);
        EXPECT_EQ(got, c.list);
        Good(ModeReply(0x11, {}, {Page2A(c.kb, 0)}));
        EXPECT_EQ(device.GetMaxSpeed(), c.maxCode);
    }
    // No page 2A: 1x only, speed code 0.
    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_EQ(device.GetSpeedList()[0], 1);
    EXPECT_EQ(device.GetSpeedList()[1], 0);
    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_EQ(device.GetMaxSpeed(), 0);
}

TEST_F(AtapiRecorderScripted, ConfigurationFromPages2AAnd05)
{
    struct Case {
        uint16_t currentKb;
        uint8_t medium, testByte;
        int16_t speed;
        uint8_t test, bit7, bit2, cm12, bit6;
        int16_t form;
    };
    const Case cases[] = {
        {176, 0x12, 0x01, 0, 0, 1, 1, 1, 1, 1},   // 1x: code 0; CD-R audio
        {352, 0x11, 0x11, 1, 1, 1, 0, 1, 1, 1},
        {706, 0x13, 0x01, 2, 0, 1, 1, 1, 1, 0},   // 4x; mixed
        {528, 0x14, 0x01, 0, 0, 1, 0, 1, 1, 2},   // 3x: code 0; photo CD
        {1411, 0x25, 0x01, 8, 0, 1, 0, 0, 1, 1},  // 8x; 8-cm data
        {2816, 0x28, 0x01, 16, 0, 1, 0, 0, 1, 2},
        {3168, 0x09, 0x01, 0, 0, 0, 0, 0, 1, 0},  // 18x: code 0; no medium code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currentKb);
        Good(ModeReply(c.medium, {}, {Page2A(1411, c.currentKb)}));
        Good(ModeReply(c.medium, {}, {Page05(c.testByte)}));
        WriteConfig config;
        config.speed = 77;
        ASSERT_EQ(device.GetConfig(0, config), 0);
        EXPECT_EQ(int(config.speed), c.speed);
        EXPECT_EQ(config.testWrite, c.test);
        EXPECT_EQ(int(config.blockLength), 2048);
        EXPECT_EQ(config.mediumBit7, c.bit7);
        EXPECT_EQ(config.mediumBit2, c.bit2);
        EXPECT_EQ(config.disc12cm, c.cm12);
        EXPECT_EQ(config.mediumBit6, c.bit6);
        EXPECT_EQ(int(config.writeForm), c.form);
        EXPECT_EQ(int(config.pause), 2);
    }
}

TEST_F(AtapiRecorderScripted, ConfigurationWithoutItsPages)
{
    WriteConfig config;
    config.speed = 5;
    Good(ModeReply(0x11, {}, {Page05()})); // no page 2A in the reply
    EXPECT_EQ(device.GetConfig(0, config), -1);
    EXPECT_EQ(int(config.speed), 0);
    EXPECT_STRNE(device.GetErrorText(), "");

    Good(ModeReply(0x11, {}, {Page2A(1411, 1411)}));
    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_EQ(device.GetConfig(0, config), -1);

    // SetConfig: a refused SET CD SPEED stops before page 05; a missing page
    // 05 fails after the speed.
    state.aspi.log.clear();
    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_EQ(device.SetConfig(config, 0), -1);
    ASSERT_EQ(Cdbs().size(), 1u);
    EXPECT_EQ(Cdbs()[0][0], 0xBB);
    state.aspi.log.clear();
    Good();
    Good(ModeReply(0x11, {}, {Page2A(1411, 1411)}));
    EXPECT_EQ(device.SetConfig(config, 0), -1);
    EXPECT_EQ(Cdbs().size(), 2u);
}

// ---------------------------------------------------------------------------
// Next writable address and free space

TEST_F(AtapiRecorderScripted, NextWritableAddressFromTheInvisibleTrack)
{
    auto info = [](uint32_t nwa, uint32_t free) {
        std::vector<uint8_t> r(28, 0);
        r[12] = uint8_t(nwa >> 24), r[13] = uint8_t(nwa >> 16), r[14] = uint8_t(nwa >> 8), r[15] = uint8_t(nwa);
        r[16] = uint8_t(free >> 24), r[17] = uint8_t(free >> 16), r[18] = uint8_t(free >> 8), r[19] = uint8_t(free);
        return r;
    };
    Good(info(11400, 300000));
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), 11400);
    Good(info(0, 359849));
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), 0);
    Good(info(359849, 0)); // fully written
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), -1);
    Reply(ScriptedAspi::CheckCondition(5, 0x64, 0));
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), 0);
    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_EQ(device.FirstWriteAdress(0, 1, 0, 0), -1);
    EXPECT_EQ(Cdbs()[0], (std::vector<uint8_t>{0x52, 1, 0, 0, 0, 0xFF, 0, 0, 0x1C, 0}));
    EXPECT_EQ(state.aspi.Execs()[0].length, 28u);

    // Free space: the last possible lead-out minus the next writable address.
    auto disc = [](uint8_t status, uint8_t m, uint8_t s, uint8_t f) {
        std::vector<uint8_t> r(32, 0);
        r[2] = status;
        r[21] = m, r[22] = s, r[23] = f;
        return r;
    };
    Good(disc(0x01, 79, 59, 74));
    Good(info(11400, 300000));
    EXPECT_EQ(device.GetFreeBlocks(), 79 * 4500 + 59 * 75 + 74 - 150 - 11400);
    Good(disc(0x0E, 79, 59, 74)); // complete
    EXPECT_EQ(device.GetFreeBlocks(), 0);
    Good(disc(0x03, 79, 59, 74)); // other
    EXPECT_EQ(device.GetFreeBlocks(), 0);
    Good(disc(0x00, 0, 2, 0));
    Good(info(359849, 0)); // no next writable address
    EXPECT_EQ(device.GetFreeBlocks(), 0);
    Reply(ScriptedAspi::CheckCondition(2, 0x3A, 0));
    EXPECT_EQ(device.GetFreeBlocks(), 0);
}

// ---------------------------------------------------------------------------
// Reading

TEST_F(AtapiRecorderScripted, ReadCdSelectionsByBlockLength)
{
    struct Case {
        int32_t length;
        uint8_t s, f;
    };
    const Case cases[] = {{2324, 0x00, 0x10}, {2336, 0x00, 0x58}, {2352, 0x10, 0xF8}, {2340, 0x00, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        state.aspi.log.clear();
        Good();
        EXPECT_EQ(device.ReadSectors(0x12345, 3, c.length), 0);
        ASSERT_EQ(state.aspi.Execs().size(), 1u);
        EXPECT_EQ(state.aspi.Execs()[0].cdb,
                  (std::vector<uint8_t>{0xBE, c.s, 0, 1, 0x23, 0x45, 0, 0, 3, c.f, 0, 0}));
        EXPECT_EQ(state.aspi.Execs()[0].length, uint32_t(3 * c.length));
    }
    // Form 2 user data arrives 2324 bytes a block and stays as it came.
    std::vector<uint8_t> data(2 * 2324);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(1 + i / 2324);
    Good(data);
    ASSERT_EQ(device.ReadSectors(10, 2, 2324), 0);
    EXPECT_EQ(device.buffer[2323], 1);
    EXPECT_EQ(device.buffer[2324], 2);

    // Audio: CD-DA sector type, user data; a recovered error (sense key 1
    // in the low bits) counts as success, others do not.
    state.aspi.log.clear();
    Reply(ScriptedAspi::CheckCondition(0x01, 0x17, 0x01));
    EXPECT_EQ(device.ReadCDDA(-150, 2), 0);
    EXPECT_EQ(state.aspi.Execs()[0].cdb,
              (std::vector<uint8_t>{0xBE, 0x04, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 2, 0x10, 0, 0}));
    EXPECT_EQ(state.aspi.Execs()[0].length, 2u * 2352);
    Reply(ScriptedAspi::CheckCondition(0x03, 0x11, 0x00));
    EXPECT_EQ(device.ReadCDDA(0, 2), -1);
    Reply(ScriptedAspi::CheckCondition(0x21, 0x17, 0x01)); // ILI with recovered error
    EXPECT_EQ(device.ReadSectors(0, 2, 2352), 0);

    // More than the data buffer holds is refused without a command.
    state.aspi.log.clear();
    EXPECT_EQ(device.ReadCDDA(0, 200), -1);
    EXPECT_EQ(device.ReadSectors(0, 200, 2352), -1);
    EXPECT_TRUE(state.aspi.Execs().empty());
}

TEST_F(AtapiRecorderScripted, TrayProbeAndSonyAnswers)
{
    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_FALSE(device.CanLoadTray());
    Reply(ScriptedAspi::CheckCondition(5, 0x20, 0)); // another refusal: the tray is assumed to load
    EXPECT_TRUE(device.CanLoadTray());
    Good();
    EXPECT_TRUE(device.CanLoadTray());
    for (const auto& cdb : Cdbs())
        EXPECT_EQ(cdb, (std::vector<uint8_t>{0x1B, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(AtapiSonyScripted, ConstantAnswersSendNothing)
{
    const int32_t* list = device.GetSpeedList();
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(list[2], 0);
    EXPECT_EQ(device.GetMaxSpeed(), 8);
    EXPECT_FALSE(device.CanLoadTray());
    EXPECT_TRUE(state.aspi.Execs().empty());
    EXPECT_TRUE(device.CanFixate());
    EXPECT_FALSE(device.SupportsDAO());
    EXPECT_FALSE(device.CanBlank());
}

// ---------------------------------------------------------------------------
// Fixation

TEST_F(AtapiRecorderScripted, FixationEndsAsSoonAsTheDriveIsReadyAfterTheClose)
{
    Good(ModeReply(0x11, {}, {Page05()})); // page 05 for the session field
    Good();                                // MODE SELECT
    Good();                                // TEST UNIT READY after 5 s
    int64_t closeAt = -1;
    state.aspi.onSend = [&](void*) {
        const auto execs = state.aspi.Execs();
        if (!execs.empty() && execs.back().cdb[0] == 0x5B)
            closeAt = state.clock.NowMs();
    };
    const int64_t t0 = state.clock.NowMs();
    EXPECT_EQ(device.Fixation(1, 1, 8, 3), 0);
    EXPECT_EQ(closeAt - t0, 5000);
    // A drive that has closed the session says so: no blind wait behind it.
    EXPECT_EQ(state.clock.NowMs() - closeAt, 5000);
    const auto cdbs = Cdbs();
    ASSERT_EQ(cdbs.size(), 5u);
    EXPECT_EQ(cdbs[0], (std::vector<uint8_t>{0x5A, 0, 0x05, 0, 0, 0, 0, 0x1C, 0, 0}));
    EXPECT_EQ(cdbs[1], (std::vector<uint8_t>{0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
    EXPECT_EQ(cdbs[2][0], 0x00);
    EXPECT_EQ(cdbs[3], (std::vector<uint8_t>{0x5B, 0, 0x02, 0, 0, 3, 0, 0, 0, 0}));
    EXPECT_EQ(cdbs[4][0], 0x00);
}

TEST_F(AtapiRecorderScripted, FixationPollsUntilTheDriveIsReady)
{
    // Not-ready answers after the close, and the wait from the close: 5-s
    // steps while the close may still be at work (190 s), 20-s steps after.
    struct Case {
        int notReadyAfterClose;
        int64_t waitedAfterCloseMs;
    };
    const Case cases[] = {{3, 4 * 5000}, {37, 38 * 5000}, {40, 190000 + 3 * 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notReadyAfterClose);
        state.aspi.replies.clear();
        Good(ModeReply(0x11, {}, {Page05()}));
        Good();
        // Not ready twice before the close.
        for (int i = 0; i < 2; ++i)
            Reply(ScriptedAspi::CheckCondition(2, 0x04, 0x07));
        Good();
        Good(); // close
        for (int i = 0; i < c.notReadyAfterClose; ++i)
            Reply(ScriptedAspi::CheckCondition(2, 0x04, 0x07));
        Good();
        const size_t before = Cdbs().size();
        const int64_t t0 = state.clock.NowMs();
        EXPECT_EQ(device.Fixation(1, 1, 0, 0x1FF), 0);
        EXPECT_EQ(device.GetStatus(), 0);
        EXPECT_EQ(state.clock.NowMs() - t0, 15000 + c.waitedAfterCloseMs);
        const auto cdbs = Cdbs();
        ASSERT_GT(cdbs.size(), before + 5);
        EXPECT_EQ(cdbs[before + 5], (std::vector<uint8_t>{0x5B, 0, 0x02, 0, 0, 0xFF, 0, 0, 0, 0}));
    }
}

TEST_F(AtapiRecorderScripted, FixationFailures)
{
    // The close refused: its status at once, no waiting afterwards.
    Good(ModeReply(0x11, {}, {Page05()}));
    Good();
    Good();
    Reply(ScriptedAspi::CheckCondition(5, 0x2C, 0));
    const int64_t t0 = state.clock.NowMs();
    EXPECT_EQ(device.Fixation(1, 1, 0, 1), -1);
    EXPECT_EQ(state.clock.NowMs() - t0, 5000);

    // A drive that never becomes ready is given up, with a text.
    Good(ModeReply(0x11, {}, {Page05()}));
    Good();
    for (int i = 0; i < Dev_ATAPIReader::kReadyLimit / 5 + 5; ++i)
        Reply(ScriptedAspi::CheckCondition(2, 0x3A, 0));
    EXPECT_EQ(device.Fixation(1, 1, 0, 1), -1);
    EXPECT_STREQ(device.GetErrorText(), "Drive not ready after 1800 seconds");

    // No page 05: nothing is closed.
    state.aspi.replies.clear();
    state.aspi.log.clear();
    Reply(ScriptedAspi::CheckCondition(5, 0x24, 0));
    EXPECT_EQ(device.Fixation(1, 1, 8, 1), -1);
    EXPECT_EQ(Cdbs().size(), 1u);
}
