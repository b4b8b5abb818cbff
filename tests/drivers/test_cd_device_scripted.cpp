// Common CD operations fed with replies no well-behaved drive gives:
// recovered errors, damaged table-of-contents lengths, an open empty last
// session. The replies come from the scripted ASPI backend of the transport
// tests; the regular answers are checked against the virtual recorder.
#include "device/drivers/scsi_cd_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "scripted_aspi.h"

using transport_test::ScriptedAspi;
using transport_test::ScriptedFixtureState;

namespace {

class CdDeviceScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.aspi.AddAdapter("atapi", 2);
        state.aspi.AddDevice(0, 0, 5, "QUILLORYCD-R TEST        1.00");
        ASSERT_TRUE(device.OpenDevice(4, 0, 0)) << device.GetErrorText();
        state.aspi.log.clear();
    }
    void TearDown() override { device.CloseDevice(); }

    static transport_test::ExecReply Sense(uint8_t byte2, std::vector<uint8_t> data = {})
    {
        transport_test::ExecReply r = ScriptedAspi::CheckCondition(byte2, 0x17, 0x01);
        r.data = std::move(data);
        return r;
    }

    // A READ TOC format 0 reply: header with the given length field, then
    // descriptors (track number, address).
    static std::vector<uint8_t> Toc(uint16_t lengthField,
                                    std::vector<std::pair<uint8_t, uint32_t>> descriptors)
    {
        std::vector<uint8_t> r(4, 0);
        r[0] = uint8_t(lengthField >> 8);
        r[1] = uint8_t(lengthField);
        r[2] = 1;
        r[3] = descriptors.empty() ? 0 : descriptors.front().first;
        for (const auto& [track, address] : descriptors) {
            const uint8_t d[8] = {0, 0x10, track, 0, uint8_t(address >> 24), uint8_t(address >> 16),
                                  uint8_t(address >> 8), uint8_t(address)};
            r.insert(r.end(), d, d + 8);
        }
        return r;
    }

    ScriptedFixtureState state;
    ScsiCdDevice device{nullptr};
};

} // namespace

TEST_F(CdDeviceScripted, RecoveredErrorOnlyWhenNothingElseIsReported)
{
    std::vector<uint8_t> data(3 * 2336);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i % 2336 < 8 ? 0xEE : i / 2336 + 1);

    struct Case { uint8_t byte2; int16_t result; };
    const Case cases[] = {{0x01, 0}, {0x21, -1}, {0x81, -1}, {0x03, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byte2));
        state.aspi.replies.push_back(Sense(c.byte2, data));
        EXPECT_EQ(device.ReadSectors(100, 3, 2324), c.result);
        EXPECT_EQ(device.GetStatus(), c.result);
        if (c.result == 0) {
            // Packed back to back without the subheaders.
            EXPECT_EQ(device.buffer[0], 1);
            EXPECT_EQ(device.buffer[2323], 1);
            EXPECT_EQ(device.buffer[2324], 2);
            EXPECT_EQ(device.buffer[2 * 2324 + 2323], 3);
        }
    }
    const auto execs = state.aspi.Execs();
    ASSERT_EQ(execs.size(), 4u);
    EXPECT_EQ(execs[0].cdb, (std::vector<uint8_t>{0x28, 0, 0, 0, 0, 100, 0, 0, 3, 0}));
    EXPECT_EQ(execs[0].length, 3u * 2336);
}

TEST_F(CdDeviceScripted, OpenEmptyLastSessionIsNotCounted)
{
    struct Case { uint8_t first, last, firstTrackOfLast; int sessions; };
    const Case cases[] = {{1, 3, 0, 2}, {1, 3, 5, 3}, {1, 0, 0, 1}, {2, 0, 7, 2}};
    for (const Case& c : cases) {
        std::vector<uint8_t> reply(12, 0);
        reply[2] = c.first;
        reply[3] = c.last;
        reply[6] = c.firstTrackOfLast;
        state.aspi.replies.push_back(ScriptedAspi::Good(reply));
        EXPECT_EQ(device.GetSessionCount(), c.sessions) << int(c.last) << "/" << int(c.firstTrackOfLast);
    }
    // Refused session form: one session when the disc has tracks, else none.
    state.aspi.replies.push_back(ScriptedAspi::CheckCondition(5, 0x24, 0));
    state.aspi.replies.push_back(ScriptedAspi::Good(Toc(18, {{1, 0}, {0xAA, 500}})));
    EXPECT_EQ(device.GetSessionCount(), 1);
    state.aspi.replies.push_back(ScriptedAspi::CheckCondition(5, 0x24, 0));
    state.aspi.replies.push_back(ScriptedAspi::CheckCondition(8, 0, 0));
    EXPECT_EQ(device.GetSessionCount(), 0);
}

TEST_F(CdDeviceScripted, DamagedTocLengthsStayInsideTheReply)
{
    int32_t start = -1, length = -1;
    bool audio = false, data = false;

    // A length field far beyond what was asked: only the 804 bytes count, so
    // track 100 in the last slot has no lead-out to measure against.
    std::vector<std::pair<uint8_t, uint32_t>> full;
    for (int t = 1; t <= 100; ++t)
        full.push_back({uint8_t(t), uint32_t(t * 10)});
    const std::vector<uint8_t> reply = Toc(0xFFFF, full);
    ASSERT_EQ(reply.size(), 804u);
    state.aspi.replies.push_back(ScriptedAspi::Good(reply));
    EXPECT_TRUE(device.GetTrackInfo(99, &start, &length, &audio, &data));
    EXPECT_EQ(start, 990);
    EXPECT_EQ(length, 10);
    std::memset(device.buffer + 804, 0x55, 16); // whatever lies behind the reply
    state.aspi.replies.push_back(ScriptedAspi::Good(reply));
    EXPECT_FALSE(device.GetTrackInfo(100, &start, &length, &audio, &data));

    // A reply that ends after the track's own descriptor.
    state.aspi.replies.push_back(ScriptedAspi::Good(Toc(10, {{1, 0}, {0xAA, 500}})));
    EXPECT_FALSE(device.GetTrackInfo(1, &start, &length, &audio, &data));
    // A length field too short for any descriptor.
    state.aspi.replies.push_back(ScriptedAspi::Good(Toc(0, {{1, 0}, {0xAA, 500}})));
    EXPECT_FALSE(device.GetTrackInfo(1, &start, &length, &audio, &data));
    // A following address before the track's own start.
    state.aspi.replies.push_back(ScriptedAspi::Good(Toc(18, {{1, 600}, {0xAA, 500}})));
    EXPECT_FALSE(device.GetTrackInfo(1, &start, &length, &audio, &data));
    // The same reply with its true length.
    state.aspi.replies.push_back(ScriptedAspi::Good(Toc(18, {{1, 0}, {0xAA, 500}})));
    EXPECT_TRUE(device.GetTrackInfo(1, &start, &length, &audio, &data));
    EXPECT_EQ(length, 500);
}

// Every number GetToc takes from a reply indexes a table: track numbers the
// track slots, session numbers the sessions, points of the full TOC the
// tracks of the format 0 reply. A reply that does not fit leaves the
// caller's table as it was.
TEST_F(CdDeviceScripted, TableOfTheDiscChecksEveryNumberItTakes)
{
    // Full TOC entries: session, point, and for A2 the lead-out's minute,
    // second and frame.
    auto fullToc = [](std::vector<std::array<uint8_t, 5>> entries) {
        std::vector<uint8_t> r(4, 0);
        const size_t length = entries.size() * 11 + 2;
        r[0] = uint8_t(length >> 8);
        r[1] = uint8_t(length);
        r[2] = 1;
        r[3] = 1;
        for (const auto& e : entries) {
            const uint8_t bytes[11] = {e[0], 0x10, 0, e[1], 0, 0, 0, 0, e[2], e[3], e[4]};
            r.insert(r.end(), bytes, bytes + 11);
        }
        return ScriptedAspi::Good(r);
    };
    const auto goodToc = ScriptedAspi::Good(Toc(26, {{1, 0}, {2, 100}, {0xAA, 500}}));
    const auto refused = ScriptedAspi::CheckCondition(5, 0x24, 0);

    struct Case {
        const char* what;
        std::vector<transport_test::ExecReply> replies;
    };
    const Case cases[] = {
        {"track 0", {ScriptedAspi::Good(Toc(18, {{0, 0}, {0xAA, 500}}))}},
        {"track 100", {ScriptedAspi::Good(Toc(18, {{100, 0}, {0xAA, 500}}))}},
        {"tracks going backwards", {ScriptedAspi::Good(Toc(26, {{2, 0}, {1, 100}, {0xAA, 500}}))}},
        {"no lead-out", {ScriptedAspi::Good(Toc(10, {{1, 0}, {0xAA, 500}}))}},
        {"lead-out before the last track", {ScriptedAspi::Good(Toc(18, {{1, 600}, {0xAA, 500}}))}},
        {"negative address", {ScriptedAspi::Good(Toc(18, {{1, 0xFFFFFF6A}, {0xAA, 500}}))}},
        {"address beyond a disc", {ScriptedAspi::Good(Toc(18, {{1, 0}, {0xAA, 0x7FFFFFFF}}))}},
        {"session 0", {goodToc, fullToc({{0, 1, 0, 0, 0}})}},
        {"session 100", {goodToc, fullToc({{100, 1, 0, 0, 0}})}},
        {"point naming no track", {goodToc, fullToc({{1, 1, 0, 0, 0}, {1, 5, 0, 0, 0}})}},
        {"sessions going backwards", {goodToc, fullToc({{2, 1, 0, 0, 0}, {1, 2, 0, 0, 0}})}},
        // Session 1's lead-out at 00:02:50 = block 50, before track 2.
        {"lead-out before a track", {goodToc, fullToc({{1, 1, 0, 0, 0}, {1, 2, 0, 0, 0}, {1, 0xA2, 0, 2, 50}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& r : c.replies)
            state.aspi.replies.push_back(r);
        if (c.replies.size() == 1)
            state.aspi.replies.push_back(refused); // never asked for
        TOC toc;
        EXPECT_FALSE(device.GetToc(toc, nullptr));
        EXPECT_EQ(toc.count, 0);
        EXPECT_EQ(device.GetStatus(), -1);
        EXPECT_STRNE(device.GetErrorText(), "");
        state.aspi.replies.clear();
    }

    // A drive without a full TOC shows one session, measured by the table.
    state.aspi.replies.push_back(goodToc);
    state.aspi.replies.push_back(refused);
    TOC toc;
    ASSERT_TRUE(device.GetToc(toc, nullptr)) << device.GetErrorText();
    ASSERT_EQ(toc.count, 2);
    EXPECT_EQ(toc.sessions, 1);
    EXPECT_EQ(toc.GetTrack(1).session, 1);
    EXPECT_EQ(MsfToFrames(&toc.GetTrack(0).len1), 100);
    EXPECT_EQ(MsfToFrames(&toc.GetTrack(1).len1), 400);
    EXPECT_EQ(device.GetStatus(), 0);
}

TEST_F(CdDeviceScripted, StaleBytesNeverPassAsAReply)
{
    // A drive that answers GOOD without data leaves a cleared area, not what
    // an earlier command put into the buffer.
    std::memset(device.buffer, 0x33, 1024);
    state.aspi.replies.push_back(ScriptedAspi::Good());
    EXPECT_EQ(device.GetTrackCount(), 0);
    int32_t start = 0, length = 0;
    bool audio = false, data = false;
    std::memset(device.buffer, 0x03, 1024);
    state.aspi.replies.push_back(ScriptedAspi::Good());
    EXPECT_FALSE(device.GetTrackInfo(3, &start, &length, &audio, &data));
}

TEST(CdDeviceClosed, CommandsWithoutAConnectionFail)
{
    ScsiCdDevice device(nullptr);
    EXPECT_EQ(device.ReadSectors(0, 1, 2048), -1);
    EXPECT_STREQ(device.GetErrorText(), "Not allocated");
    EXPECT_FALSE(device.IsReady());
    EXPECT_EQ(device.GetTrackCount(), 0);
    EXPECT_EQ(device.GetSessionCount(), 0);
    int32_t start = 7;
    EXPECT_EQ(device.GetLastSessionStart(&start), 0);
    EXPECT_EQ(start, 0);
    char name[8] = "keep";
    bool cdi = false;
    EXPECT_FALSE(device.GetVolumeName(0, &cdi, name, sizeof name));
    EXPECT_STREQ(name, "keep");
}
