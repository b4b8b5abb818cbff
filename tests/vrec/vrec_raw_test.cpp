// Raw writing (write type 3) on the virtual recorder: a pass of lead-in,
// program area and lead-out with P-Q (2368-byte) or raw P-W (2448-byte)
// blocks, the table taken from the lead-in, and the Q blocks that the drive
// finds wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_host.h"
#include "platform/vrec/vrec_test.h"
#include "tests/vrec/vrec_test_util.h"

using namespace vrec_test;

namespace {

std::uint16_t Crc(const std::uint8_t* q) {
    std::uint16_t crc = 0;
    for (int i = 0; i < 10; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (q[i] << 8));
        for (int b = 0; b < 8; ++b) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

void Recrc(std::vector<std::uint8_t>& q) {
    const std::uint16_t c = Crc(q.data());
    q[10] = static_cast<std::uint8_t>(c >> 8);
    q[11] = static_cast<std::uint8_t>(c);
}

// One audio track of 300 blocks at 0: the Q block of every address of the pass.
using Q = std::vector<std::uint8_t>;
Q QOf(std::int32_t lba, std::int32_t leadInStart, bool withA2 = true) {
    Q q(12, 0);
    if (lba < -150) {
        // Items track 1, A0, A1, A2 in turn, three blocks each.
        const int item = ((lba - leadInStart) / 3) % (withA2 ? 4 : 3);
        const std::uint8_t points[] = {0x01, 0xA0, 0xA1, 0xA2};
        q[0] = 0x01;
        q[2] = points[item];
        const std::int32_t t = lba - leadInStart;
        q[3] = vrec::ToBcd(t / 4500);
        q[4] = vrec::ToBcd(t / 75 % 60);
        q[5] = vrec::ToBcd(t % 75);
        const std::uint8_t p[4][3] = {{0, 2, 0}, {1, 0, 0}, {1, 0, 0}, {0, 6, 0}};   // A2: 00:06:00 = 300 + 150
        for (int i = 0; i < 3; ++i) q[7 + i] = vrec::ToBcd(p[item][i]);
        Recrc(q);
    } else if (lba < 0) {
        vrec::BuildQ(0x01, 1, 0, -lba, lba, q.data());
    } else if (lba < 300) {
        vrec::BuildQ(0x01, 1, 1, lba, lba, q.data());
    } else {
        vrec::BuildQ(0x01, 0xAA, 1, lba - 300, lba, q.data());
    }
    return q;
}

// The 2352 bytes of audio of a block.
std::uint8_t AudioByte(std::int32_t lba, int i) { return static_cast<std::uint8_t>(lba * 13 + i); }

class VrecRaw : public ::testing::Test {
protected:
    void Start(const std::string& extra = "quirks=raw_write\n") {
        folder = "disc" + std::to_string(++starts);
        WriteFile(dir.Path() + "/vrec.ini", "[target 0]\nfolder=" + folder + "\n" + extra);
        vrec::test::SetClock(&clock);
        vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
        t = vrec::Host::Instance().GetTarget(0);
        rec = vrec::test::GetRecorder(0);
        ASSERT_NE(t, nullptr);
        None(t, {0, 0, 0, 0, 0, 0});
        leadIn = rec->DiscState().atipLeadIn;
    }
    void TearDown() override {
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }
    // Writes blocks [from, to) in writes of 100; damage may change a Q block.
    Reply WriteRange(std::int32_t from, std::int32_t to, int blockType,
                     const std::function<void(std::int32_t, Q&)>& damage = nullptr, bool withA2 = true) {
        const int size = blockType == 1 ? 2368 : 2448;
        Reply last;
        for (std::int32_t lba = from; lba < to; lba += 100) {
            const int n = std::min<std::int32_t>(100, to - lba);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(n) * size, 0);
            for (int b = 0; b < n; ++b) {
                std::uint8_t* block = data.data() + static_cast<std::size_t>(b) * size;
                if (lba + b >= 0 && lba + b < 300)
                    for (int i = 0; i < 2352; ++i) block[i] = AudioByte(lba + b, i);
                Q q = QOf(lba + b, leadIn, withA2);
                if (damage) damage(lba + b, q);
                if (blockType == 1) {
                    std::copy(q.begin(), q.end(), block + 2352);
                } else {
                    for (int bit = 0; bit < 96; ++bit)
                        if (q[bit / 8] & (0x80 >> (bit % 8))) block[2352 + bit] |= 0x40;
                }
            }
            last = Out(t, Cdb10(0x2A, lba, static_cast<std::uint16_t>(n)), data);
            if (!last.Good()) return last;
        }
        return last;
    }
    Reply RawPage(int blockType, bool test = false) {
        auto list = Page05(3, 0, static_cast<std::uint8_t>(blockType), 0, test);
        return Out(t, ModeSelect10(list.size()), list);
    }
    std::string Report() { return ReadFile(dir.Path() + "/" + folder + "/raw-q.report"); }

    TempFolder dir;
    vrec::ManualClock clock;
    vrec::Target* t = nullptr;
    vrec::RecorderControl* rec = nullptr;
    std::int32_t leadIn = 0;
    std::string folder;
    int starts = 0;
};

}  // namespace

TEST_F(VrecRaw, WholePassGivesADiscThatReadsBack) {
    for (int blockType : {1, 3}) {
        SCOPED_TRACE(blockType);
        Start();
        ASSERT_TRUE(RawPage(blockType).Good());
        ASSERT_TRUE(WriteRange(leadIn, 300 + 6750, blockType).Good());
        ASSERT_TRUE(None(t, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
        EXPECT_NE(Report().find("\nerrors 0\n"), std::string::npos) << Report();
        const vrec::Disc d = rec->DiscState();
        ASSERT_EQ(d.tracks.size(), 1u);
        EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Audio);
        EXPECT_EQ(d.tracks[0].pregapStart, -150);
        EXPECT_EQ(d.sessions.at(0).leadOut, 300);
        EXPECT_TRUE(d.complete);
        std::vector<std::uint8_t> raw;
        ASSERT_TRUE(rec->ReadRaw(299, raw));
        EXPECT_EQ(raw[100], AudioByte(299, 100));
        Reply toc = In(t, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
        ASSERT_TRUE(toc.Good());
        EXPECT_EQ(toc.data.at(3), 1);   // last track
    }
}

TEST_F(VrecRaw, WrongQBlocksAreCountedByKind) {
    struct Case {
        const char* name;
        std::int32_t at;
        std::function<void(Q&)> damage;
        const char* counter;
    };
    const Case cases[] = {
        {"CRC", 10, [](Q& q) { q[11] ^= 1; }, "crc errors"},
        {"absolute time", 20, [](Q& q) { q[9] = vrec::ToBcd(3), Recrc(q); }, "time errors"},
        {"track number", 30,
         [](Q& q) { q[1] = 0x02, Recrc(q); },
         "track errors"},
        {"relative time", 40,
         [](Q& q) { q[5] = 0x41, Recrc(q); },
         "time errors"},
        {"lead-in time", -1000,
         [](Q& q) { q[5] = 0x00, Recrc(q); },
         "time errors"},
        {"lead-out", 400,
         [](Q& q) { q[1] = 0x01, Recrc(q); },
         "track errors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        ASSERT_TRUE(RawPage(1).Good());
        auto damage = [&](std::int32_t lba, Q& q) {
            if (lba == c.at) c.damage(q);
        };
        ASSERT_TRUE(WriteRange(leadIn, 300 + 6750, 1, damage).Good());
        ASSERT_TRUE(None(t, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
        const std::string report = Report();
        EXPECT_NE(report.find(std::string(c.counter) + " 1\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\nerrors 1\n"), std::string::npos) << report;
        EXPECT_NE(report.find("block " + std::to_string(c.at) + ":"), std::string::npos) << report;
    }
}

TEST_F(VrecRaw, RefusesWhatARawDriveRefuses) {
    // No raw writing on a drive that does not offer it.
    Start("");
    EXPECT_EQ(RawPage(1).Sense(), 0x052600u);
    // Raw writing begins at the lead-in start the ATIP gives, and goes on in order.
    Start();
    ASSERT_TRUE(RawPage(1).Good());
    EXPECT_EQ(WriteRange(leadIn + 1, leadIn + 10, 1).Sense(), 0x052102u);
    EXPECT_EQ(WriteRange(-150, -140, 1).Sense(), 0x052102u);
    ASSERT_TRUE(WriteRange(leadIn, leadIn + 100, 1).Good());
    EXPECT_EQ(WriteRange(leadIn + 200, leadIn + 300, 1).Sense(), 0x052102u);
    // A lead-in without a lead-out item gives no table: the program area is refused.
    Start();
    ASSERT_TRUE(RawPage(1).Good());
    EXPECT_EQ(WriteRange(leadIn, 0, 1, nullptr, false).Sense(), 0x052600u);
    EXPECT_NE(Report().find("toc refused"), std::string::npos) << Report();
    EXPECT_EQ(None(t, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(), 0x052C00u);
    EXPECT_TRUE(rec->DiscState().sessions.empty());
    // A test write records no session.
    Start();
    ASSERT_TRUE(RawPage(1, true).Good());
    ASSERT_TRUE(WriteRange(leadIn, 300 + 6750, 1).Good());
    ASSERT_TRUE(None(t, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    EXPECT_NE(Report().find("(test write)"), std::string::npos);
    EXPECT_EQ(rec->DiscState().Status(), vrec::DiscStatus::Blank);
}
