// The vendor command sets of the emulated drives, one command at a time:
// what their peers' drivers send (a disc-at-once pass on the audio path, D8
// with a sub-code, a 2340-byte block for reading data, a Sony cue sheet with
// a data track) and what they read back (Sony's disc page, the old
// Yamaha's READ CAPACITY).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "tests/vrec/vrec_test_util.h"

using namespace vrec_test;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kRaw = 2352;

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes b(size);
    std::uint32_t x = seed * 2654435761u + 7;
    for (std::uint8_t& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

void SwapWords(Bytes& b) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
}

// The 2048 user bytes of data block lba.
Bytes User(std::int32_t lba) { return Pattern(2048, static_cast<unsigned>(lba + 1000)); }

Bytes Mode1(std::int32_t lba) {
    Bytes raw(kRaw);
    const Bytes user = User(lba);
    vrec::EncodeMode1(lba, user.data(), raw.data());
    return raw;
}

// The blocks made for from .. from + count - 1, one after another.
template <class Make>
Bytes Blocks(std::int32_t from, std::int32_t count, Make make) {
    Bytes out;
    for (std::int32_t a = from; a < from + count; ++a) {
        const Bytes b = make(a);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

class VendorSets : public ::testing::Test {
protected:
    // The drive of model; disc (when given) is stored in its folder first.
    void Start(const std::string& model, const vrec::Disc* disc = nullptr,
               const std::vector<std::int32_t>& mode1Blocks = {}, const std::vector<std::int32_t>& audioBlocks = {}) {
        const std::string folder = dir.Path() + "/disc-" + model;
        if (disc) {
            vrec::DiscStore store(folder);
            std::string error;
            ASSERT_TRUE(store.Save(*disc, error)) << error;
            for (std::int32_t lba : mode1Blocks) ASSERT_TRUE(store.WriteSector(lba, Mode1(lba).data(), error));
            for (std::int32_t lba : audioBlocks) {
                const Bytes pcm = Pattern(kRaw, static_cast<unsigned>(lba + 5000));
                ASSERT_TRUE(store.WriteSector(lba, pcm.data(), error));
            }
        }
        WriteFile(dir.Path() + "/vrec.ini", "[target 0]\nfolder=" + folder + "\nmodel=" + model + "\n");
        vrec::test::SetClock(&clock);
        vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
        t = vrec::Host::Instance().GetTarget(0);
        rec = vrec::test::GetRecorder(0);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(rec, nullptr);
        None(t, {0, 0, 0, 0, 0, 0});   // the power-on attention
    }
    void TearDown() override {
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }
    // A closed session of one track from LBA 0 to end.
    static vrec::Disc OneTrack(vrec::TrackMode mode, std::int32_t end) {
        vrec::Disc d = vrec::Disc::Blank(vrec::MediumSpec{});
        d.AddSession(-150, end);
        d.AddTrack(mode, -150, 0, end);
        d.complete = true;
        return d;
    }
    // MODE SELECT(6) of a header and a block descriptor only.
    Reply SelectBlockLength(std::uint32_t length, std::uint8_t byte1 = 0x10) {
        return Out(t, {0x15, byte1, 0, 0, 12, 0},
                   {0, 0, 0, 8, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 16),
                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    }

    TempFolder dir;
    vrec::ManualClock clock;
    vrec::Target* t = nullptr;
    vrec::RecorderControl* rec = nullptr;
};

// The JVC/TEAC areas take only what a drive writes: tracks numbered on
// from the disc's last one, areas behind what it holds and before the last
// possible lead-out start. What E1 makes of them always loads again.
TEST_F(VendorSets, JvcAreasRefuseWhatTheDriveCannotWrite) {
    vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{});
    disc.AddSession(-150, 0, false);
    disc.AddTrack(vrec::TrackMode::Audio, -150, 0, 1000);
    const auto limits = [&](std::int32_t start, std::int32_t length) {
        return None(t, {0xB3, 0, std::uint8_t(start >> 24), std::uint8_t(start >> 16), std::uint8_t(start >> 8),
                        std::uint8_t(start), std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                        std::uint8_t(length >> 8), std::uint8_t(length)});
    };
    const auto subcode = [&](std::uint8_t track, std::uint8_t index) {
        return Out(t, {0xC2, 0, 0, 0, 0, 0, 0, 0, 4, 0}, {0, 0x01, track, index});
    };
    for (const char* model : {"xr-w2010", "cd-r55s"}) {
        SCOPED_TRACE(model);
        Start(model, &disc);
        const std::int32_t capacity = rec->DiscState().capacity;
        // Inside track 1, and 30 seconds past the capacity.
        EXPECT_EQ(limits(100, 200).Sense(), 0x052100u);
        EXPECT_EQ(limits(1000, capacity - 1000 + 2250).Sense(), 0x052100u);
        // Track 5 after track 1, and track 1 again.
        ASSERT_TRUE(limits(1000, 150).Good());
        EXPECT_EQ(subcode(0x05, 0x00).Sense(), 0x052600u);
        ASSERT_TRUE(limits(1000, 150).Good());
        EXPECT_EQ(subcode(0x01, 0x00).Sense(), 0x052600u);
        // Track 2 goes on behind track 1.
        ASSERT_TRUE(limits(1000, 150).Good());
        ASSERT_TRUE(subcode(0x02, 0x00).Good());
        ASSERT_TRUE(limits(1150, 300).Good());
        ASSERT_TRUE(subcode(0x02, 0x01).Good());
        const Bytes pcm = Pattern(300 * kRaw, 3);
        ASSERT_TRUE(Out(t, {0x2A, 0, 0, 0, 0x04, 0x7E, 0, 0x01, 0x2C, 0}, pcm).Good());
        ASSERT_TRUE(None(t, {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
        vrec::test::ClearHost();
        vrec::DiscStore store(dir.Path() + "/disc-" + model);
        vrec::Disc back;
        std::string error;
        ASSERT_TRUE(store.Load(back, error)) << error;
        ASSERT_EQ(back.tracks.size(), 2u) << vrec::DescribeDisc(back);
        EXPECT_EQ(back.tracks[0].end, 1000);
        EXPECT_EQ(back.tracks[1].start, 1150);
        EXPECT_EQ(back.tracks[1].end, 1450);
    }
}

// Layout + track table: the host sends every block of the pass on the
// audio path, a data block scrambled as it lies on the disc and, where the
// drive takes samples big-endian, swapped like the audio; the drive keeps
// the data block it stands for.
TEST_F(VendorSets, VendorDiscAtOnceKeepsTheDataBlocksOfAMixedDisc) {
    struct Case {
        const char* model;
        bool bigEndian;
    };
    for (const Case c : {Case{"cdd522", true}, Case{"hp6020", true}, Case{"pcd225", true}, Case{"mp6200s", false}}) {
        SCOPED_TRACE(c.model);
        Start(c.model);
        ASSERT_TRUE(SelectBlockLength(2352).Good());
        const Reply layout = In(t, {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 4);
        ASSERT_TRUE(layout.Good());
        const std::int32_t leadIn = Be16(layout.data, 0), leadOut = Be16(layout.data, 2);
        // A data track of 40 blocks, an audio track of 30 right after it.
        Bytes table(40, 0);
        table[1] = 0x14, table[2] = 0x04, table[19] = 40;
        table[21] = 0x14, table[35] = 40, table[39] = 70;
        ASSERT_TRUE(Out(t, {0xED, 0, 0, 0, 0, 0, 0, 0, 40, 0}, table).Good());
        std::vector<Bytes> sent;
        for (std::int32_t i = 0; i < leadIn; ++i) sent.push_back(Bytes(kRaw, 0));
        for (std::int32_t lba = -150; lba < 70; ++lba) {
            Bytes b = lba < 40 ? Mode1(lba) : Pattern(kRaw, static_cast<unsigned>(lba));
            if (lba < 40) vrec::ScrambleSector(b.data());
            if (c.bigEndian) SwapWords(b);
            sent.push_back(b);
        }
        for (std::int32_t i = 0; i < leadOut; ++i) sent.push_back(Bytes(kRaw, 0));
        for (std::size_t at = 0; at < sent.size(); at += 10) {
            const std::size_t n = std::min<std::size_t>(10, sent.size() - at);
            const Bytes data = Blocks(0, std::int32_t(n), [&](std::int32_t k) { return sent[at + std::size_t(k)]; });
            ASSERT_TRUE(Out(t, Cdb10(0x2A, 0, static_cast<std::uint16_t>(n)), data).Good()) << at;
        }
        ASSERT_TRUE(None(t, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
        const vrec::Disc d = rec->DiscState();
        ASSERT_EQ(d.tracks.size(), 2u) << vrec::DescribeDisc(d);
        EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Mode1);
        for (std::int32_t lba : {-150, 0, 16, 39}) {
            Bytes raw;
            ASSERT_TRUE(rec->ReadRaw(lba, raw));
            EXPECT_TRUE(raw == Mode1(lba)) << "data block " << lba;
        }
        Bytes audio;
        ASSERT_TRUE(rec->ReadRaw(55, audio));
        EXPECT_TRUE(audio == Pattern(kRaw, 55)) << "audio block";
        vrec::test::ClearHost();
    }
}

// D8 byte 10: 0 the samples, 1 and 16 bytes of Q, 2 and the 96 P-W bytes.
// The TEAC and old Yamaha give control and ADR apart and no CRC; the Sony
// gives the Q as it lies in the sub-channel.
TEST_F(VendorSets, ReadCdDaFollowsTheSubCodeSelector) {
    struct Case {
        const char* model;
        bool split;
    };
    const vrec::Disc disc = OneTrack(vrec::TrackMode::Audio, 300);
    for (const Case c : {Case{"cd-r55s", true}, Case{"xr-w2010", true}, Case{"cd-r56s", true}, Case{"cdr100", true},
                         Case{"cdu926s", false}, Case{"mp6200s", false}, Case{"px-w8220t", false}}) {
        SCOPED_TRACE(c.model);
        Start(c.model, &disc, {}, {10, 11});
        auto d8 = [&](std::uint8_t sub, std::uint32_t block) {
            return In(t, {0xD8, 0, 0, 0, 0, 10, 0, 0, 0, 2, sub, 0}, 2 * block);
        };
        const Reply plain = d8(0, kRaw);
        ASSERT_TRUE(plain.Good()) << std::hex << plain.Sense();
        ASSERT_EQ(plain.data.size(), 2 * kRaw);
        EXPECT_TRUE(Bytes(plain.data.begin(), plain.data.begin() + kRaw) == Pattern(kRaw, 5010));

        const Reply q = d8(1, kRaw + 16);
        ASSERT_TRUE(q.Good());
        ASSERT_EQ(q.data.size(), 2 * (kRaw + 16));
        EXPECT_TRUE(Bytes(q.data.begin() + kRaw + 16, q.data.begin() + 2 * kRaw + 16) == Pattern(kRaw, 5011));
        const Bytes sub(q.data.begin() + kRaw, q.data.begin() + kRaw + 16);
        // Block 10: track 1, index 1, 10 frames in, disc time 00:02:10.
        const Bytes expected = c.split ? Bytes{0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10, 0, 0, 0, 0, 0, 0}
                                       : Bytes{0x01, 0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x02, 0x10};
        EXPECT_TRUE(Bytes(sub.begin(), sub.begin() + long(expected.size())) == expected);

        const Reply pw = d8(2, kRaw + 96);
        ASSERT_TRUE(pw.Good());
        ASSERT_EQ(pw.data.size(), 2 * (kRaw + 96));
        std::uint8_t q12[12] = {};
        for (int bit = 0; bit < 96; ++bit)
            if (pw.data[kRaw + std::size_t(bit)] & 0x40) q12[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
        EXPECT_EQ(q12[1], 0x01);
        EXPECT_EQ(q12[9], 0x10);
        EXPECT_EQ(d8(9, kRaw).Sense(), 0x052400u);
        vrec::test::ClearHost();
    }
}

// READ SUB-CHANNEL format 00h of the SCSI-2 drives: 48 bytes, the current
// position where format 01h has it (track, index, relative address).
TEST_F(VendorSets, PhilipsSubChannelFormatZeroGivesThePosition) {
    const vrec::Disc disc = OneTrack(vrec::TrackMode::Mode1, 300);
    Start("cdd522", &disc, {20});
    ASSERT_TRUE(In(t, Cdb10(0x28, 20, 1), 2048).Good());
    const Reply q = In(t, {0x42, 0, 0x40, 0x00, 0, 0, 0, 0, 0x30, 0}, 0x30);
    ASSERT_TRUE(q.Good()) << std::hex << q.Sense();
    ASSERT_EQ(q.data.size(), 48u);
    EXPECT_EQ(Be16(q.data, 2), 44u);
    EXPECT_EQ(q.data[4], 0x00);
    EXPECT_EQ(q.data[5] & 0x0F, 0x04);   // a data track
    EXPECT_EQ(q.data[6], 1);
    EXPECT_EQ(q.data[7], 1);
    EXPECT_EQ(Be32(q.data, 12), 20u);
}

// A SCSI-2 block descriptor of 2340 bytes (with or without the page format
// bit): READ gives each data block from its header on.
TEST_F(VendorSets, DataBlocksReadIn2340ByteForm) {
    const vrec::Disc disc = OneTrack(vrec::TrackMode::Mode1, 300);
    for (const char* model : {"cd-r55s", "xr-w2010", "cdd522", "cdr100", "cdu926s"}) {
        SCOPED_TRACE(model);
        Start(model, &disc, {5, 6});
        const Reply selected = SelectBlockLength(2340, 0x00);
        ASSERT_TRUE(selected.Good()) << std::hex << selected.Sense();
        const Reply r = In(t, Cdb10(0x28, 5, 2), 2 * 2340);
        ASSERT_TRUE(r.Good()) << std::hex << r.Sense();
        ASSERT_EQ(r.data.size(), 2u * 2340);
        const Bytes five = Mode1(5), six = Mode1(6);
        EXPECT_TRUE(Bytes(r.data.begin(), r.data.begin() + 2340) == Bytes(five.begin() + 12, five.end()));
        EXPECT_TRUE(Bytes(r.data.begin() + 2340, r.data.end()) == Bytes(six.begin() + 12, six.end()));
        ASSERT_TRUE(SelectBlockLength(2048).Good());
        vrec::test::ClearHost();
    }
}

// The Sony cue sheet of a data track (form 0x11, 2048 bytes a block; the
// lead-in and lead-out of data 0x10): the drive writes the disc from it.
TEST_F(VendorSets, SonyCueSheetTakesADataTrack) {
    Start("cdu926s");
    const Bytes sheet = {0x41, 0x00, 0x00, 0x10, 0, 0x00, 0x00, 0x00,   // lead-in
                         0x41, 0x01, 0x00, 0x11, 0, 0x00, 0x00, 0x00,   // pregap from 00:00:00
                         0x41, 0x01, 0x01, 0x11, 0, 0x00, 0x02, 0x00,   // track 1 at 00:02:00
                         0x41, 0xAA, 0x01, 0x10, 0, 0x00, 0x03, 0x00};  // lead-out at 00:03:00
    const Reply cue = Out(t, {0xE0, 0x00, 0x00, 0x20, 0, 0, 0, 0, 0, 0}, sheet);
    ASSERT_TRUE(cue.Good()) << std::hex << cue.Sense();
    for (std::int32_t lba = -150; lba < 75; lba += 25) {
        const Bytes data = Blocks(lba, 25, User);
        const std::uint32_t bytes = 25 * 2048;
        const Reply w = Out(t, {0xE1, std::uint8_t(bytes >> 16), std::uint8_t(bytes >> 8), std::uint8_t(bytes), 0, 0,
                                0, 0, 0, 0},
                            data);
        ASSERT_TRUE(w.Good()) << lba << std::hex << " " << w.Sense();
    }
    const vrec::Disc d = rec->DiscState();
    ASSERT_EQ(d.tracks.size(), 1u) << vrec::DescribeDisc(d);
    EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Mode1);
    EXPECT_TRUE(d.complete);
    const Reply r = In(t, Cdb10(0x28, 60, 1), 2048);
    ASSERT_TRUE(r.Good());
    EXPECT_TRUE(r.data == User(60));
}

// The Panasonic's E6 WRITE DAO: a cue sheet in BCD with its own data forms,
// then every block where the drive stands (WRITE(6)), samples big-endian.
TEST_F(VendorSets, PanasonicWritesADiscAtOnceFromItsCueSheet) {
    Start("cw-7501");
    const Bytes sheet = {0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x00,   // lead-in
                         0x01, 0x01, 0x00, 0x00, 0, 0x00, 0x00, 0x00,   // pregap from 00:00:00
                         0x01, 0x01, 0x01, 0x00, 0, 0x00, 0x02, 0x00,   // track 1 at 00:02:00
                         0x01, 0xAA, 0x01, 0x00, 0, 0x00, 0x06, 0x00};  // lead-out at 00:06:00
    const Reply cue = Out(t, {0xE6, 0, 0x00, 0, 0, 0, 0, 0, 0x20, 0}, sheet);
    ASSERT_TRUE(cue.Good()) << std::hex << cue.Sense();
    for (std::int32_t lba = -150; lba < 300; lba += 25) {
        const Bytes data = Blocks(lba, 25, [](std::int32_t a) {
            Bytes pcm = Pattern(kRaw, static_cast<unsigned>(a + 150));
            SwapWords(pcm);
            return pcm;
        });
        ASSERT_TRUE(Out(t, {0x0A, 0, 0, 0, 25, 0}, data).Good()) << lba;
    }
    ASSERT_TRUE(None(t, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    const vrec::Disc d = rec->DiscState();
    ASSERT_EQ(d.tracks.size(), 1u) << vrec::DescribeDisc(d);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Audio);
    Bytes raw;
    ASSERT_TRUE(rec->ReadRaw(100, raw));
    EXPECT_TRUE(raw == Pattern(kRaw, 250));
}

// Page 0x22 byte 16 bits 7-6: the disc's status, as a host finds out
// whether there is anything to read or room to write.
TEST_F(VendorSets, SonyDiscPageGivesTheDiscStatus) {
    vrec::Disc appendable = OneTrack(vrec::TrackMode::Audio, 300);
    appendable.complete = false;
    const vrec::Disc complete = OneTrack(vrec::TrackMode::Audio, 300);
    struct Case {
        const char* what;
        const vrec::Disc* disc;
        std::uint8_t status;
    };
    for (const Case c : {Case{"blank", nullptr, 0x00}, Case{"appendable", &appendable, 0x40},
                         Case{"complete", &complete, 0x80}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.Path() + "/disc-cdu948s");
        Start("cdu948s", c.disc);
        const Reply page = In(t, {0x1A, 0, 0x22, 0, 0xFF, 0}, 255);
        ASSERT_TRUE(page.Good());
        ASSERT_GE(page.data.size(), 12u + 32u);
        EXPECT_EQ(page.data[12], 0x22);
        EXPECT_EQ(page.data[12 + 16] & 0xC0, c.status);
        vrec::test::ClearHost();
    }
}

// READ CAPACITY of a disc that takes more data: the old Yamaha tells so by
// a block length of 0, the other Philips-style drives give 2048.
TEST_F(VendorSets, OldYamahaReportsAWritableDiscWithBlockLengthZero) {
    struct Case {
        const char* model;
        std::uint32_t blockLength;
    };
    for (const Case c : {Case{"cdr100", 0}, Case{"cdd522", 2048}}) {
        SCOPED_TRACE(c.model);
        Start(c.model);
        const Reply cap = In(t, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
        ASSERT_TRUE(cap.Good());
        EXPECT_EQ(Be32(cap.data, 0), 359848u);   // the last block before the lead-out
        EXPECT_EQ(Be32(cap.data, 4), c.blockLength);
        vrec::test::ClearHost();
    }
}

}  // namespace
