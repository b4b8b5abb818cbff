// The Sony vendor drivers on the emulated Sony models, behind the real
// ASPI-style library: every driver with its drive model runs the jobs of the
// program (track-at-once data and audio through the track writer, a test
// write, fixation open and closed), and each written disc is read back by
// outside tools (cd-info on the exported image, isoinfo on its data track,
// the audio compared sample for sample).
#include "device/drivers/sony.h"

#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "device/drivers/drivers.h"
#include "device/transport/scsi_manager.h"

#include "lib/kt_file.h"
#include "recorder/recorder_fixture.h"
#include "tests/drivers/virtual_drive.h"
#include "tests/lib/lib_test_util.h"

using Bytes = std::vector<uint8_t>;

namespace {

using Creator = std::unique_ptr<Dev_Sony924> (*)();
// Wraps a constructor in a plain function, so that different driver classes fit one function
// pointer type in a constant table. The result converts to a pointer to Dev_Sony924, so T has to
// derive from that class.
template <class T>
std::unique_ptr<Dev_Sony924> Make()
{
    return std::make_unique<T>(nullptr);
}

// A driver and the drive model it is made for.
struct Row {
    // Goes into the recorder's INI text as the model line and also serves as the test name suffix.
    const char* model;
    Creator make;
    int16_t driverId;
    // The exact class expected from the device manager. A cast to Dev_Sony924 could not tell the
    // rows apart, because the other two drivers derive from it.
    const std::type_info* type;
};
// A new driver needs only a row here to run through the tests below. Model names must be unique
// and consist of letters, digits or underscores, since googletest builds test names from them.
const Row kRows[] = {
    {"cdu924", &Make<Dev_Sony924>, kDriverIdSony924, &typeid(Dev_Sony924)},
    {"cdu926s", &Make<Dev_Sony926>, kDriverIdSony926, &typeid(Dev_Sony926)},
    {"cdu948s", &Make<Dev_Sony948S>, kDriverIdSony948S, &typeid(Dev_Sony948S)},
};

// Holds one emulated recorder and one open driver per test. The tests act through dev and check
// the outcome through recorder, which looks at the disc from the drive's side.
class SonyDrive : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { Start(""); }
    // The drive of the row's model; extraIni is added to its INI section.
    void Start(const std::string& extraIni)
    {
        // The default DiscImage carries no session or track, so a test starts on a blank disc. A
        // fatal failure inside a helper returns only from that helper, hence the
        // ASSERT_NO_FATAL_FAILURE wrapper, which stops Start as well.
        ASSERT_NO_FATAL_FAILURE(drivers_test::StartRecorder(dir.Path(), "disc", drivers_test::DiscImage{},
                                                            std::string("model=") + GetParam().model + "\n" +
                                                                extraIni,
                                                            &recorderClock, recorder));
        // Filled by FindVirtualAdapter. The number is looked up anew after each start of the
        // recorder instead of being assumed.
        int16_t adapter = -1;
        ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));
        dev = GetParam().make();
        ASSERT_TRUE(dev->OpenDevice(4, adapter, 0)) << dev->GetErrorText();
        dev->TestUnitReady(); // takes the power-on unit attention
        // Drops what opening the drive has logged, so that the log starts with the test's own
        // commands.
        recorder->ClearLog();
    }
    // dev is null when SetUp failed before a driver was made. The driver is closed while the host
    // behind it still exists, then the host goes. Resetting the clock keeps the next test from
    // inheriting a pointer to a clock that belonged to this one.
    void TearDown() override
    {
        if (dev)
            dev->CloseDevice();
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }

    // The user's settings: speed code and test write.
    void Configure(bool test)
    {
        // The current settings are read first and written back with two fields changed, so the
        // others keep the values the driver reported.
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.speed = kSpeedCode2x;
        config.testWrite = test ? 1 : 0;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    }
    // An ISO image with one file, made by genisoimage.
    std::string MakeIso(const std::string& name, const std::string& text)
    {
        // genisoimage packs a whole directory, so each name gets a source directory of its own and
        // the image holds just the one file.
        const std::string src = dir.Path() + "/src-" + name;
        rectest::WriteFile(src + "/" + name + ".txt", Bytes(text.begin(), text.end()));
        const std::string iso = dir.Path() + "/" + name + ".iso";
        const kt_test::ToolResult r = kt_test::RunTool({"genisoimage", "-quiet", "-o", iso, src});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return iso;
    }
    int16_t WriteIso(const std::string& iso, int track, uint8_t flags)
    {
        // Mode 1 sectors carry 2048 bytes of user data, which is also the sector size of an ISO
        // image, so the file is passed on without conversion. The flags mark the first and last
        // track of a write job; a single track gets both.
        KT_File source(iso, true);
        return dev->WriteTrackFromFile(&source, track, 2048, kTrackKindMode1, 0, 0, flags, nullptr);
    }
    int16_t WriteWav(const Bytes& audio, int track, uint8_t flags)
    {
        // The track number is part of the name, so the tracks of one test do not overwrite each
        // other's files.
        const std::string path = dir.Path() + "/track" + std::to_string(track) + ".wav";
        rectest::WriteFile(path, rectest::WavFile(audio));
        KT_File source(path, true);
        // Moves past the WAV header, so that the writer starts at the first sample. Otherwise the
        // header bytes would land on the disc as sound and shift the later sample comparison.
        EXPECT_TRUE(source.Seek(WaveHeader::kSize, 0));
        return dev->WriteTrackFromFile(&source, track, 2352, kTrackKindAudio, 0, 0, flags, nullptr);
    }
    // The disc exported as BIN/CUE and an ISO per data track.
    vrec::ExportResult Export()
    {
        // The folder is fetched while the recorder is still running. Afterwards the drive is
        // closed and the host cleared, so a test must take what it needs from dev and recorder
        // before calling this.
        const std::string folder = recorder->DiscFolder();
        dev->CloseDevice();
        vrec::test::ClearHost();
        vrec::ExportResult exported;
        std::string error;
        EXPECT_TRUE(vrec::ExportDisc(folder, dir.Path() + "/export", "disc", exported, error)) << error;
        return exported;
    }
    static bool HaveTools()
    {
        return kt_test::HaveTool("genisoimage") && kt_test::HaveTool("cd-info") && kt_test::HaveTool("isoinfo");
    }

    drivers_test::TempDir dir;
    KT_ManualClock clock;
    // Must stay below clock: members are built in order of declaration and destroyed in reverse,
    // so the scope gets a finished clock and ends before that clock does.
    KT_ClockScope clockScope{&clock};
    vrec::ManualClock recorderClock;
    // Not owned here. Each call of StartRecorder sets it again, so a pointer kept from an earlier
    // start must not be used.
    vrec::RecorderControl* recorder = nullptr;
    std::unique_ptr<Dev_Sony924> dev;
};

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.model; }
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failing test would print the row as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.model; }

} // namespace

INSTANTIATE_TEST_SUITE_P(Models, SonyDrive, ::testing::ValuesIn(kRows), RowName);

TEST_P(SonyDrive, DriveTablePicksTheDriverAndItWritesTrackAtOnceOnly)
{
    EXPECT_EQ(dev->GetDriverId(), GetParam().driverId);
    EXPECT_FALSE(dev->SupportsDAO());
    EXPECT_FALSE(dev->CanBlank());
    // On a blank disc the first track starts at block 0 and the free space is the whole capacity.
    EXPECT_EQ(dev->FirstWriteAdress(0, 1, 0, 0), 0);
    EXPECT_EQ(dev->GetFreeBlocks(), recorder->DiscState().capacity);

    // The device manager makes this driver for the drive.
    const int16_t adapter = dev->GetHostAdapter();
    // The test's own driver lets go of the drive before the manager opens the same one. The
    // adapter number was read beforehand, while the driver was still open.
    dev->CloseDevice();
    RegisterAllDrivers();
    ScsiManager manager;
    ASSERT_TRUE(manager.InitAspi()) << manager.GetErrorText();
    std::unique_ptr<ScsiDevice> made(manager.CreateDevice(4, adapter, 0));
    ASSERT_NE(made, nullptr) << manager.GetErrorText();
    // typeid on the dereferenced pointer yields the class of the object itself, so a related Sony
    // driver picked by mistake fails here.
    EXPECT_TRUE(typeid(*made) == *GetParam().type) << typeid(*made).name();
    // The driver object goes before the driver table is emptied. Clearing the table keeps the
    // registration from reaching later tests.
    made.reset();
    ScsiManager::ClearDrivers();
}

TEST_P(SonyDrive, DataAndAudioTracksOnAClosedDiscReadBackRight)
{
    if (!HaveTools())
        QUILLORY_CANNOT_RUN() << "genisoimage, cd-info or isoinfo missing";
    const std::string text = "written by a Sony recorder\n";
    const std::string iso = MakeIso("first", text);
    // 300 sectors of 2352 bytes are 705600 bytes, or four seconds at 75 sectors a second.
    const Bytes audio = rectest::Content(300 * 2352, 7);
    Configure(false);
    ASSERT_EQ(WriteIso(iso, 1, kWriterFirstTrack), 0) << dev->GetErrorText();
    ASSERT_EQ(WriteWav(audio, 2, kWriterLastTrack), 0) << dev->GetErrorText();
    ASSERT_EQ(dev->Fixation(1, 1, 0, 2), 0) << dev->GetErrorText();

    const vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_TRUE(disc.complete);
    // The drivers differ on a complete disc: the 948S driver answers 0 and the other two answer
    // -1.
    EXPECT_EQ(dev->FirstWriteAdress(0, 1, 0, 0), GetParam().driverId == kDriverIdSony948S ? 0 : -1);
    // The vendor audio read gives the samples back.
    const int32_t audioStart = disc.tracks[1].start;
    // The read leaves its data in dev->buffer; 20 sectors make 47040 bytes to compare.
    ASSERT_EQ(dev->ReadCDDA(audioStart, 20), 0) << dev->GetErrorText();
    EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + 20 * 2352, dev->buffer));

    const vrec::ExportResult exported = Export();
    const kt_test::ToolResult info =
        kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
    ASSERT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("CD-ROM Track List (1 - 2)"), std::string::npos) << info.out;
    // Block 0 has the disc time 00:02:00, because disc time counts from 150 blocks earlier and 150
    // / 75 is two seconds.
    EXPECT_NE(info.out.find("  1: 00:02:00  000000 data"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::to_string(audioStart) + " audio"), std::string::npos) << info.out;
    // Only data tracks yield an ISO file, so the audio track adds none.
    ASSERT_EQ(exported.isoPaths.size(), 1u);
    // Plain ISO 9660 names are upper case with a version number, so first.txt is found as
    // FIRST.TXT;1.
    const kt_test::ToolResult file = kt_test::RunTool({"isoinfo", "-i", exported.isoPaths[0], "-x", "/FIRST.TXT;1"});
    EXPECT_EQ(file.out, text);
    const std::string bin = kt_test::ReadFileBytes(exported.binPath);
    // The BIN file stores 2352 bytes for each sector from block 0 on, so a track at block 500
    // would begin at byte 1176000. The size is asserted first because the iterators below would
    // otherwise run past the end.
    ASSERT_GE(bin.size(), size_t(audioStart) * 2352 + audio.size());
    const auto at = bin.begin() + ptrdiff_t(audioStart) * 2352;
    EXPECT_TRUE(Bytes(at, at + ptrdiff_t(audio.size())) == audio) << "the audio on the disc differs from the WAV file";
}

TEST_P(SonyDrive, FixationLeavesTheDiscOpenForAnotherSession)
{
    if (!HaveTools())
        QUILLORY_CANNOT_RUN() << "genisoimage, cd-info or isoinfo missing";
    Configure(false);
    ASSERT_EQ(WriteIso(MakeIso("one", "one\n"), 1, kWriterFirstTrack | kWriterLastTrack), 0) << dev->GetErrorText();
    // The third argument decides what follows: 8 leaves the disc open for another session, while
    // 0, used further down, completes it.
    ASSERT_EQ(dev->Fixation(1, 1, 8, 1), 0) << dev->GetErrorText();
    vrec::Disc disc = recorder->DiscState();
    ASSERT_EQ(disc.sessions.size(), 1u);
    EXPECT_FALSE(disc.complete);
    // Between the lead-out of the first session and the next writable block lie 6750 blocks of
    // lead-out, 4500 of lead-in and 150 of pregap, 11400 together.
    const int32_t next = disc.sessions[0].leadOut + 11400;
    EXPECT_EQ(dev->FirstWriteAdress(0, 1, 0, 0), next);
    EXPECT_EQ(dev->GetFreeBlocks(), disc.capacity - next);

    // Track numbers run on across sessions, so the only track of the second session is number 2.
    ASSERT_EQ(WriteIso(MakeIso("two", "two\n"), 2, kWriterFirstTrack | kWriterLastTrack), 0) << dev->GetErrorText();
    ASSERT_EQ(dev->Fixation(1, 1, 0, 1), 0) << dev->GetErrorText();
    disc = recorder->DiscState();
    ASSERT_EQ(disc.sessions.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks.at(1).start, next);
    EXPECT_TRUE(disc.complete);

    const vrec::ExportResult exported = Export();
    const kt_test::ToolResult info =
        kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
    EXPECT_NE(info.out.find("CD-ROM Track List (1 - 2)"), std::string::npos) << info.out;
    ASSERT_EQ(exported.isoPaths.size(), 2u);
    // The file of the first session must still be readable after the second one was written.
    EXPECT_EQ(kt_test::RunTool({"isoinfo", "-i", exported.isoPaths[0], "-x", "/ONE.TXT;1"}).out, "one\n");
}

// A session another program left open, with one closed track in it (a
// write killed after its first track, say), takes the next track from the
// program and is fixated behind it: the driver numbers the new track after
// the tracks the open session holds, whether it is the disc's first
// session or one behind a closed session.
TEST_P(SonyDrive, ContinuesASessionLeftOpen)
{
    for (const bool behindClosed : {false, true}) {
        SCOPED_TRACE(behindClosed ? "second session open" : "first session open");
        drivers_test::DiscImage image;
        int32_t start = 0;
        if (behindClosed) {
            image.AddSession(-150, 0);
            image.AddTrack(vrec::TrackMode::Audio, -150, 0, 300);
            // The track ends two blocks behind its last data block, 302 against 300, and the
            // lead-out starts there. The next session then begins at 302 + 11400 = 11702.
            image.disc.tracks.back().end = 302;
            image.disc.sessions.back().leadOut = 302;
            start = 302 + 11400;
        }
        image.AddSession(start - 150, 0, false);
        image.AddTrack(vrec::TrackMode::Audio, start - 150, start, start + 300);
        image.disc.tracks.back().end = start + 302;
        // Gives every data block of the prepared tracks some content. The two blocks between
        // dataEnd and end get none.
        for (const vrec::Track& t : image.disc.tracks)
            for (int32_t lba = t.start; lba < t.dataEnd; ++lba)
                image.sectors[lba] = Bytes(2352, 0x11);
        // SetUp has already started a drive with a blank disc, and the second pass finds the one
        // from the first. Either is shut down before the prepared disc goes in.
        dev->CloseDevice();
        vrec::test::ClearHost();
        drivers_test::TempDir folder;
        ASSERT_NO_FATAL_FAILURE(drivers_test::StartRecorder(folder.Path(), "disc", image,
                                                            std::string("model=") + GetParam().model + "\n",
                                                            &recorderClock, recorder));
        int16_t adapter = -1;
        ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));
        dev = GetParam().make();
        ASSERT_TRUE(dev->OpenDevice(4, adapter, 0)) << dev->GetErrorText();
        dev->TestUnitReady();

        // Gives 2 when the open session is the first, and 3 when a closed session with one track
        // precedes it.
        const int next = int(image.disc.tracks.size()) + 1;
        const Bytes audio = rectest::Content(100 * 2352, 5);
        Configure(false);
        // The new track starts behind the end of the existing one plus 150 blocks of pregap: 452
        // in the first pass and 11702 + 452 = 12154 in the second.
        EXPECT_EQ(dev->FirstWriteAdress(0, 0, 0, 0), start + 302 + 150);
        ASSERT_EQ(WriteWav(audio, next, kWriterLastTrack), 0) << dev->GetErrorText();
        ASSERT_EQ(dev->Fixation(1, 0, 0, next), 0) << dev->GetErrorText();
        const vrec::Disc disc = recorder->DiscState();
        ASSERT_EQ(disc.tracks.size(), size_t(next)) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        const vrec::Track& written = disc.tracks.back();
        // Sessions count from 1, so the number of the last session equals the session count. The
        // track has joined the open session and not started another.
        EXPECT_EQ(written.session, int(disc.sessions.size()));
        EXPECT_EQ(written.start, start + 302 + 150);
        ASSERT_EQ(dev->ReadCDDA(written.start, 100), 0) << dev->GetErrorText();
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), dev->buffer)) << "the audio read back differs";
    }
}

TEST_P(SonyDrive, TestWriteLeavesTheDiscBlank)
{
    // In test mode the writes and the fixation report success like real ones, so only the state of
    // the disc tells the difference.
    Configure(true);
    const Bytes audio = rectest::Content(100 * 2352, 3);
    ASSERT_EQ(WriteWav(audio, 1, kWriterFirstTrack), 0) << dev->GetErrorText();
    ASSERT_EQ(WriteWav(audio, 2, kWriterLastTrack), 0) << dev->GetErrorText();
    ASSERT_EQ(dev->Fixation(1, 1, 0, 2), 0) << dev->GetErrorText();
    const vrec::Disc disc = recorder->DiscState();
    EXPECT_TRUE(disc.tracks.empty()) << vrec::DescribeDisc(disc);
    EXPECT_TRUE(disc.sessions.empty());
    EXPECT_EQ(dev->FirstWriteAdress(0, 1, 0, 0), 0);
    // Leaving test mode, the next write is real.
    Configure(false);
    ASSERT_EQ(WriteWav(audio, 1, kWriterFirstTrack | kWriterLastTrack), 0) << dev->GetErrorText();
    ASSERT_EQ(dev->Fixation(1, 1, 0, 1), 0) << dev->GetErrorText();
    EXPECT_EQ(recorder->DiscState().tracks.size(), 1u);
}

TEST_P(SonyDrive, FixationWaitsWhileTheDriveWritesTheLeadOut)
{
    // SetUp has started a drive without the setting needed here, so it is taken down and started
    // again. googletest calls TearDown once more after the test.
    TearDown();
    // The drive is busy for a minute after the fixate command, on the
    // program's clock.
    Start("close_ms=60000\n");
    kt_test::LinkedClock linked;
    vrec::test::SetClock(&linked);
    Configure(false);
    ASSERT_EQ(WriteWav(rectest::Content(300 * 2352, 9), 1, kWriterFirstTrack | kWriterLastTrack), 0)
        << dev->GetErrorText();
    // Read after the track is written, so that only the fixation is measured. A fixation that did
    // not wait for the drive would give a difference below 60000.
    const int64_t t0 = clock.NowMs();
    ASSERT_EQ(dev->Fixation(1, 0, 0, 1), 0) << dev->GetErrorText();
    EXPECT_EQ(clock.NowMs() - t0, 60000);
    EXPECT_TRUE(recorder->DiscState().complete);
}

TEST_P(SonyDrive, RefusalsOfTheDriveAreReported)
{
    Configure(false);
    // A write without an opened track, a close of a track never opened, a
    // fixation of a blank disc.
    EXPECT_EQ(dev->Write_1(0, 10, false, 2048), -1);
    EXPECT_STRNE(dev->GetErrorText(), "");
    // Removes the message of the refused write, so that the next check can pass only on an error
    // text set by the fixation.
    dev->ClearError();
    EXPECT_EQ(dev->Fixation(1, 1, 0, 1), -1);
    EXPECT_STRNE(dev->GetErrorText(), "");
    // Without a disc no track is opened.
    ASSERT_EQ(dev->Eject(), 0);
    EXPECT_FALSE(recorder->HasDisc());
    EXPECT_EQ(dev->WriteTrack(0, kTrackKindMode1, 1, 0, 0, 10, 0, false), -1);
}
