// Every recorder class the program has, on the drive model the virtual
// recorder stands in for: the drive table picks the class from the model's
// INQUIRY strings, the device manager makes it, and it writes a data track
// track-at-once and, where it can, an audio disc at once, both read back
// from the disc. A class no model leads to is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <typeinfo>

#include "device/drivers/drivers.h"
#include "device/transport/drive_table.h"
#include "device/transport/scsi_manager.h"
#include "platform/vrec/vrec_config.h"
#include "tests/lib/cannot_run.h"
#include "tests/philips/philips_fixture.h"
#include "tests/philips/tools_fixture.h"

using namespace philips_test;

namespace vrec {
// A drive model in a test's name and report: its name.
void PrintTo(const Profile& p, std::ostream* os) { *os << p.model; }
} // namespace vrec

namespace {

// The INQUIRY reply of a drive model (its text, as the drive table reads it).
std::vector<uint8_t> InquiryOf(const vrec::Profile& p)
{
    std::vector<uint8_t> inquiry(44, ' ');
    inquiry[0] = uint8_t(p.deviceType);
    auto put = [&](size_t at, size_t width, const char* text) {
        for (size_t i = 0; i < width && text[i]; ++i)
            inquiry[at + i] = uint8_t(text[i]);
    };
    put(8, 8, p.vendor);
    put(16, 16, p.product);
    put(32, 4, p.revision);
    inquiry[36] = 0;
    return inquiry;
}

// True when the object's class is the one the table names.
bool IsClass(const ScsiDevice& device, const char* name)
{
    const std::string mangled = typeid(device).name();
    const std::string wanted = name ? name : "ScsiDevice";
    return mangled.size() >= wanted.size() && mangled.compare(mangled.size() - wanted.size(), wanted.size(), wanted) == 0 &&
           mangled.compare(0, mangled.size() - wanted.size(), std::to_string(wanted.size())) == 0;
}

class EveryRecorder : public PhilipsDrive, public ::testing::WithParamInterface<vrec::Profile> {
protected:
    void SetUp() override
    {
        RegisterAllDrivers();
        ASSERT_NO_FATAL_FAILURE(Restart(drivers_test::DiscImage{}));
        recorder->ClearLog();
    }
    // The write dialog's settings: what the drive reports, writing for real.
    void Configure()
    {
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.testWrite = 0;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    }

    // The device the manager makes for the drive model, on the disc of image.
    void Restart(const drivers_test::DiscImage& image, const std::string& extraIni = "")
    {
        ASSERT_NO_FATAL_FAILURE(PhilipsDrive::Start(&Make<ScsiDevice>, GetParam().model, extraIni, image));
        const int16_t adapter = dev->GetHostAdapter();
        dev->CloseDevice();
        ASSERT_TRUE(manager.InitAspi()) << manager.GetErrorText();
        dev.reset(manager.CreateDevice(4, adapter, 0));
        ASSERT_NE(dev, nullptr) << manager.GetErrorText();
        dev->TestUnitReady();
    }

    ScsiManager manager;
};

TEST_P(EveryRecorder, TheTableNamesTheClassTheManagerMakes)
{
    const std::vector<uint8_t> inquiry = InquiryOf(GetParam());
    const int16_t id = DriveTable::Identify(inquiry.data());
    if (id != kDriverIdUnknown) {
        EXPECT_EQ(dev->GetDriverId(), id);
    }
    EXPECT_TRUE(IsClass(*dev, DriveTable::ClassName(dev->GetDriverId())))
        << typeid(*dev).name() << " for id " << dev->GetDriverId();
}

TEST_P(EveryRecorder, WritesADataTrackThatReadsBack)
{
    ASSERT_NO_FATAL_FAILURE(Configure());
    const Bytes data = WriteTrack(kTrackKindMode1, 60, 1, 1);
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Mode1);
    EXPECT_TRUE(disc.sessions.at(0).closed);
    EXPECT_TRUE(Stored(disc.tracks[0], 60) == data);
    if (!kt_test::HaveTool("cd-info"))
        return;
    // The exported disc as an outside reader sees it.
    const std::string folder = recorder->DiscFolder();
    Stop();
    philips_tools::DiscReader reader(dir.Path());
    ASSERT_TRUE(reader.Read(folder));
    EXPECT_TRUE(philips_tools::Contains(reader.info, "CD-ROM Track List (1 - 1)")) << reader.info;
    EXPECT_TRUE(philips_tools::Contains(reader.info, "  1: 00:02:00  000000 data")) << reader.info;
}

TEST_P(EveryRecorder, WritesAnAudioDiscAtOnceWhereItCan)
{
    if (!dev->SupportsDAO())
        return;   // a track-at-once recorder
    ASSERT_NO_FATAL_FAILURE(Configure());
    // The second track after a two-second pause.
    TOC toc = dao_test::AudioToc({150, 100});
    toc.GetTrack(1).start = MsfFromFrames(300);
    toc.GetTrack(1).pregap = MsfFromFrames(150);
    const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
    ASSERT_TRUE(run.prepared) << run.error;
    ASSERT_FALSE(run.writeFailed) << run.error;
    EXPECT_TRUE(run.ended) << dev->GetErrorText();
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks[1].start, 300);
    // Each track is as long as its audio: the lead-out follows the last
    // block sent, on every family.
    EXPECT_EQ(disc.sessions.at(0).leadOut, 400) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks[0].end - disc.tracks[0].start, 150);
    EXPECT_EQ(disc.tracks[1].end - disc.tracks[1].start, 100);
    for (int32_t lba : {0, 149, 300, 399}) {
        Bytes raw;
        ASSERT_TRUE(recorder->ReadRaw(lba, raw));
        EXPECT_TRUE(dao_test::IsAudioOf(raw, lba)) << lba;
    }
}

// At single speed the drive writes its buffer out far slower than the host
// fills it. Whatever the drive does with a WRITE that does not fit (it holds
// the command until there is room, or answers "long write in progress" to
// a driver that sends it again), an image a thousand blocks longer than the
// buffer is written whole, and the exported disc reads back.
TEST_P(EveryRecorder, WritesAnImageLongerThanItsBufferAtSimulatedSpeed)
{
    for (const char* tool : {"genisoimage", "isoinfo", "cd-info"})
        if (!kt_test::HaveTool(tool))
            QUILLORY_CANNOT_RUN() << tool << " missing";
    ASSERT_NO_FATAL_FAILURE(Restart(drivers_test::DiscImage{}, "simulate_speed=1\nwrite_speed=1\n"));
    ASSERT_NO_FATAL_FAILURE(Configure());
    const int32_t bufferBlocks = GetParam().caps.bufferKb * 1024 / 2352;
    const Bytes content = Content(size_t(bufferBlocks + 1000) * 2048, 5);
    std::filesystem::create_directories(dir.Path() + "/src");
    std::ofstream(dir.Path() + "/src/big.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    const std::string iso = dir.Path() + "/big.iso";
    ASSERT_EQ(kt_test::RunTool({"genisoimage", "-quiet", "-o", iso, dir.Path() + "/src"}).exitCode, 0);
    KT_File source(iso, true);
    ASSERT_EQ(dev->WriteTrackFromFile(&source, 1, 2048, kTrackKindMode1, 0, 0, 0, nullptr), 0) << dev->GetErrorText();
    ASSERT_EQ(dev->Fixation(1, kTocTypeCdRom, 0, 1), 0) << dev->GetErrorText();
    const int32_t blocks = int32_t(std::filesystem::file_size(iso) / 2048);
    const std::string folder = recorder->DiscFolder();
    Stop();
    philips_tools::DiscReader reader(dir.Path());
    ASSERT_TRUE(reader.Read(folder));
    ASSERT_EQ(reader.disc.tracks.size(), 1u) << vrec::DescribeDisc(reader.disc);
    EXPECT_GE(reader.disc.tracks[0].dataEnd - reader.disc.tracks[0].start, blocks);
    EXPECT_TRUE(reader.disc.sessions.at(0).closed);
    EXPECT_TRUE(philips_tools::Contains(reader.info, "CD-ROM Track List (1 - 1)")) << reader.info;
    EXPECT_TRUE(reader.IsoFile("/BIG.BIN;1") == std::string(content.begin(), content.end())) << "the file differs";
}

// A program clock on which every look takes a millisecond: a driver that
// sends a write again at once, without a pause, still sees time pass (and
// the drive write its buffer out), as it would on a real clock.
class TickingClock : public KT_ManualClock {
public:
    int64_t NowMs() override
    {
        Advance(1);
        return KT_ManualClock::NowMs();
    }
};

// The same for an audio disc written at once, where the recorder can: a
// track a thousand blocks longer than the buffer reaches the disc whole.
TEST_P(EveryRecorder, WritesAnAudioDiscAtOnceLongerThanItsBufferAtSimulatedSpeed)
{
    if (!kt_test::HaveTool("cd-info"))
        QUILLORY_CANNOT_RUN() << "cd-info missing";
    TickingClock ticking;
    KT_ClockScope scope(&ticking);
    ASSERT_NO_FATAL_FAILURE(Restart(drivers_test::DiscImage{}, "simulate_speed=1\nwrite_speed=1\n"));
    if (!dev->SupportsDAO())
        return;   // a track-at-once recorder
    ASSERT_NO_FATAL_FAILURE(Configure());
    const int32_t blocks = GetParam().caps.bufferKb * 1024 / 2352 + 1000;
    TOC toc = dao_test::AudioToc({blocks});
    const dao_test::DaoRun run = dao_test::RunDiscAtOnce(*dev, toc);
    ASSERT_TRUE(run.prepared) << run.error;
    ASSERT_FALSE(run.writeFailed) << run.error;
    EXPECT_TRUE(run.ended) << dev->GetErrorText();
    const std::string folder = recorder->DiscFolder();
    Stop();
    philips_tools::DiscReader reader(dir.Path());
    ASSERT_TRUE(reader.Read(folder));
    ASSERT_EQ(reader.disc.tracks.size(), 1u) << vrec::DescribeDisc(reader.disc);
    EXPECT_TRUE(philips_tools::Contains(reader.info, "CD-ROM Track List (1 - 1)")) << reader.info;
    Bytes sent(size_t(blocks) * 2352);
    dao_test::FillAudio(sent.data(), 0, blocks);
    EXPECT_TRUE(reader.Audio(1, sent.size()) == sent) << "the audio differs";
}

// A disc of every gap a track can end in: a data track and two audio tracks
// written track-at-once (each with its run-out, the next one's pause), a
// second session behind the first one's lead-out and the lead-in, and a
// third session of audio tracks written at once (no run-out; a pause before
// the second, none before the third). Every
// driver gives each track's readable blocks, from what the drive reports or
// from the table of contents.
TEST_P(EveryRecorder, EveryTrackHasItsReadableLength)
{
    drivers_test::DiscImage image;
    struct Laid {
        vrec::TrackMode mode;
        int32_t start;
        int32_t blocks;
        bool tao;
    };
    const Laid tracks[][3] = {
        {{vrec::TrackMode::Mode1, 0, 100, true}, {vrec::TrackMode::Audio, 252, 100, true},
         {vrec::TrackMode::Audio, 504, 60, true}},
        {{vrec::TrackMode::Mode1, 11966, 100, true}},
        {{vrec::TrackMode::Audio, 18968, 75, false}, {vrec::TrackMode::Audio, 19193, 100, false},
         {vrec::TrackMode::Audio, 19293, 80, false}},
    };
    const size_t perSession[] = {3, 1, 3};
    int32_t sessionStart = -150;
    for (size_t s = 0; s < 3; ++s) {
        image.AddSession(sessionStart, 0);
        for (size_t i = 0; i < perSession[s]; ++i) {
            const Laid& l = tracks[s][i];
            // A track written at once may follow the one before without a pause.
            const bool atOnce = !image.disc.tracks.empty() && image.disc.tracks.back().end == l.start;
            image.AddTrack(l.mode, atOnce ? l.start : l.start - 150, l.start, l.start + l.blocks);
            vrec::Track& t = image.disc.tracks.back();
            t.tao = l.tao;
            t.end = t.dataEnd + (l.tao ? 2 : 0);
            // The stored blocks: an audio pattern, or data blocks.
            for (int32_t lba = t.start; lba < t.dataEnd; ++lba) {
                if (l.mode == vrec::TrackMode::Audio) {
                    Bytes raw(2352);
                    dao_test::FillAudio(raw.data(), lba, 1);
                    image.sectors[lba] = raw;
                } else
                    image.Mode1(lba, Bytes(2048, uint8_t(lba)));
            }
        }
        image.disc.sessions.back().leadOut = image.disc.tracks.back().end;
        sessionStart = image.disc.tracks.back().end + (s == 0 ? 6750 : 2250) + 4500;
    }
    image.disc.complete = true;
    ASSERT_NO_FATAL_FAILURE(Restart(image));
    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 7u) << vrec::DescribeDisc(disc);
    for (const vrec::Track& t : disc.tracks) {
        SCOPED_TRACE("track " + std::to_string(t.number));
        ASSERT_EQ(dev->ReadReadableTrackInfo(t.number), 0) << dev->GetErrorText();
        EXPECT_EQ(dev->GetInfoStart(), t.start);
        // A track-at-once audio track's run-out reads as silence, as on a
        // real disc; it is no part of what was written.
        EXPECT_EQ(dev->GetInfoLength(), t.dataEnd - t.start);
    }
    // The track's place in the table of contents ends with its session:
    // never behind the session's lead-out, whatever lies in the next one.
    for (const vrec::Track& t : disc.tracks) {
        SCOPED_TRACE("track " + std::to_string(t.number));
        ASSERT_EQ(dev->ReadTrackInfo(t.number), 0) << dev->GetErrorText();
        ASSERT_EQ(dev->GetInfoStart(), t.start);
        const vrec::Track* next = t.number < int(disc.tracks.size()) ? &disc.tracks[size_t(t.number)] : nullptr;
        const int32_t bound = next && next->session == t.session ? next->start
                                                                  : disc.sessions.at(size_t(t.session - 1)).leadOut;
        EXPECT_GE(dev->GetInfoLength(), t.dataEnd - t.start);
        // (A drive that reports every track two blocks short has its run-out
        // added back, also to a track written at once.)
        EXPECT_LE(t.start + dev->GetInfoLength(), bound + 2);
    }
}

// A track-at-once audio track read back with "Track lesen" gives the blocks
// that were written, no more (the run-out's silence stays on the disc), so
// a copy of a copy does not grow. An outside reader of WAV files compares
// the samples.
TEST_P(EveryRecorder, ReadsATrackAtOnceAudioTrackAsWritten)
{
    ASSERT_NO_FATAL_FAILURE(Configure());
    constexpr int32_t kBlocks = 375;
    const Bytes samples = WriteTrack(kTrackKindAudio, kBlocks, 7, 1);
    ASSERT_EQ(dev->Fixation(1, kTocTypeAudio, 0, 1), 0) << dev->GetErrorText();
    // A recorder without an audio read reads no audio track.
    if (dev->ReadCDDA(0, 1) != 0) {
        EXPECT_STREQ(dev->GetErrorText(), "Read CDDA not supported");
        return;
    }
    const std::string wav = dir.Path() + "/track1.wav";
    const std::string source = dir.Path() + "/samples.raw";
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
    {
        KT_File out(wav, false);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_EQ(dev->ReadTrack(&out, 1, 2352), 0) << dev->GetErrorText();
    }
    const kt_test::ToolResult check = kt_test::RunTool(
        {"/usr/bin/python3", "-c",
         "import sys, wave\n"
         "w = wave.open(sys.argv[1])\n"
         "assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 44100)\n"
         "n = w.getnframes()\n"
         "got = w.readframes(n)\n"
         "want = open(sys.argv[2], 'rb').read()\n"
         "print(n // 588, 'blocks', 'same' if got == want else 'different')\n",
         wav, source});
    ASSERT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(check.out, "375 blocks same\n");
}

std::string NameOf(const ::testing::TestParamInfo<vrec::Profile>& info)
{
    std::string name;
    for (const char* p = info.param.model; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Models, EveryRecorder, ::testing::ValuesIn(vrec::Profiles()), NameOf);

TEST(EveryRecorderClass, HasADriveModelOfItsFamily)
{
    RegisterAllDrivers();
    std::set<int16_t> emulated;
    for (const vrec::Profile& p : vrec::Profiles())
        emulated.insert(DriveTable::Identify(InquiryOf(p).data()));
    for (size_t i = 0; i < DriveTable::ClassCount(); ++i) {
        const DriverClassInfo& c = DriveTable::Classes()[i];
        if (ScsiManager::HasDriver(c.driverId)) {
            EXPECT_TRUE(emulated.count(c.driverId)) << c.className << " (id " << c.driverId << ") has no drive model";
        }
    }
}

TEST(EveryRecorderClass, EveryLiveRowOfTheTableLeadsToARegisteredClass)
{
    RegisterAllDrivers();
    const DriveTableRow* rows = DriveTable::Rows();
    const size_t count = DriveTable::RowCount();
    size_t live = 0;
    for (size_t i = 0; i < count; ++i) {
        const DriveTableRow& row = rows[i];
        // The INQUIRY text of a drive named exactly as the row names it.
        uint8_t inquiry[44] = {};
        std::memset(inquiry + 8, ' ', 28);
        const size_t at = row.field == DriveField::VendorProduct ? kInquiryVendorOffset : kInquiryProductOffset;
        const size_t length = std::strlen(row.text);
        for (size_t k = 0; k < length && at + k < kInquiryTextEnd; ++k)
            inquiry[at + k] = uint8_t(row.text[k]);
        // A row that compares past its text takes a drive whose text ends there.
        if (size_t(row.count) > length && at + length < kInquiryTextEnd)
            inquiry[at + length] = 0;
        const char* vendorProduct = reinterpret_cast<const char*>(inquiry + kInquiryVendorOffset);
        const char* product = reinterpret_cast<const char*>(inquiry + kInquiryProductOffset);
        // A later row that takes the same drive overrides this one.
        bool overridden = false;
        for (size_t j = i + 1; j < count && !overridden; ++j)
            overridden = DriveTable::TextMatches(rows[j].field == DriveField::VendorProduct ? vendorProduct : product,
                                                 rows[j].text, rows[j].count);
        if (overridden)
            continue;
        ++live;
        EXPECT_EQ(DriveTable::Identify(inquiry), row.driverId) << row.text;
        EXPECT_TRUE(ScsiManager::HasDriver(ScsiManager::ChooseDriverId(row.driverId, 7)))
            << row.text << ": no class for id " << row.driverId;
    }
    EXPECT_GT(live, count / 2);
}

} // namespace
