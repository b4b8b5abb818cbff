// Whole write jobs below the user interface against the virtual recorder,
// each ending by reading the disc back with outside tools: the exported ISO
// extracted by xorriso equals the sources, isoinfo and cd-info list what was
// written, the audio equals the WAV data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "device/drivers/atapi_recorder.h"
#include "device/transport/aspi_cmd.h"
#include "lib/kt_clock.h"
#include "mainroad.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_test.h"
#include "project/iso_filename.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"
#include "tests/lib/lib_test_util.h"

namespace fs = std::filesystem;
using kt_test::RunTool;

namespace {

// SecondSession is a whole job and not a kind of track: its first session is written as OnTheFly
// and its second as ImageFile.
enum class Source { OnTheFly, ImageFile, Wav, SecondSession };

// One row of the job table: what to write, and the disc state expected afterwards. Zero expected
// tracks marks a test write, whose check ends before the export.
struct Job {
    const char* name;
    Source source;
    bool test;
    bool multisession; // fixation leaves the disc open
    // Expected afterwards.
    int sessions;
    int tracks;
    bool complete;
};

// GoogleTest finds this by argument lookup and prints the job's name in its messages in place of
// the raw bytes of the struct.
void PrintTo(const Job& job, std::ostream* os) { *os << job.name; }

// A small tree of sources: files of odd sizes, an empty file, a file larger
// than one piece of the image writer, a nested folder.
void MakeTree(const std::string& root, uint8_t seed)
{
    fs::create_directories(root + "/docs/deep");
    auto file = [&](const std::string& name, size_t size) {
        std::string bytes(size, '\0');
        // The seed and the length of the relative name shift the pattern. With seed 1, readme.txt
        // (10 characters) starts with bytes 11 and 142; with seed 77 it starts with 87. The same
        // file therefore differs between the two trees, and a session read from the wrong tree is
        // noticed.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + seed + name.size()) & 0xFF);
        kt_test::WriteFileBytes(root + "/" + name, bytes);
    };
    file("readme.txt", 1234);
    file("empty.dat", 0);
    file("big.bin", 200000);
    // Exactly one 2048-byte block, while last.dat below is one byte longer than two blocks, so
    // both sides of a block boundary are covered.
    file("docs/note.txt", 2048);
    file("docs/deep/last.dat", 4097);
}

// Every regular file under root by relative path, with its bytes.
std::map<std::string, std::string> ReadTree(const std::string& root)
{
    // A missing folder gives an empty map. Folders themselves are not recorded, and the map sorts
    // by path, so two trees compare equal whatever order the iterator visits them in.
    std::map<std::string, std::string> out;
    if (!fs::exists(root))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            out[fs::relative(e.path(), root).string()] = kt_test::ReadFileBytes(e.path().string());
    }
    return out;
}

// 16-bit stereo PCM at 44100 Hz, blocks x 2352 bytes of data.
std::string MakeWav(const std::string& path, int blocks)
{
    std::string data(size_t(blocks) * 2352, '\0');
    // The block number is added so that a shift by whole blocks shows up. Block 0 starts with 0
    // and block 1 with (2352 * 7 + 1) & 0xFF = 81; without that term the block starts would repeat
    // every 16 blocks.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + i / 2352) & 0xFF);
    kt_test::WriteFileBytes(path, kt_test::CdWaveHeader(uint32_t(data.size())) + data);
    // Only the samples are returned, without the header written in front of them, because the
    // samples are what the disc is compared with.
    return data;
}

// Gives each job its own temporary folder, virtual recorder and opened Road. WriteSession puts one
// track on the disc, Export turns the disc into files, and Extract reads a file system back out of
// them.
class MainRoad : public ::testing::TestWithParam<Job> {
protected:
    void SetUp() override
    {
        dir = tmp.path();
        setenv("QUILLORY_ASPI_SYSFS", (dir + "/no-sysfs").c_str(), 1);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // ReconfigureHost is given its path.
        std::ofstream(dir + "/vrec.ini") << "[target 0]\nfolder=disc\neject=same\nautoload=0\n";
        vrec::test::SetClock(&recorderClock);
        vrec::test::ReconfigureHost(dir + "/vrec.ini");
        // Index 0 matches the [target 0] section written above.
        recorder = vrec::test::GetRecorder(0);
        ASSERT_NE(recorder, nullptr);
        AspiCmd::UseLibrary();
        std::string error;
        ASSERT_TRUE(road.Open(error)) << error;
        // The default virtual recorder is the generic ATAPI recorder.
        ASSERT_NE(dynamic_cast<Dev_ATAPIRecorder*>(road.Device()), nullptr);
        EXPECT_EQ(road.Device()->GetDriverId(), kDriverIdAtapiRecorder);
    }
    void TearDown() override
    {
        // After Export the road is already closed, and this call then does nothing. The clock is
        // reset because recorderClock is a member of the fixture and would otherwise be left
        // registered after its destruction.
        road.Close();
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }

    // One disc session as the write dialog writes it: configuration, TOC,
    // the track, fixation outside test mode.
    void WriteSession(Source source, const std::string& tree, bool test, bool multisession)
    {
        // A failed ASSERT here leaves only this function, so callers must check HasFatalFailure
        // before they go on.
        ScsiDevice* device = road.Device();
        ASSERT_EQ(road.ApplyWriteConfig(8, test), 0) << road.Error();
        ASSERT_EQ(device->ReadTocRaw(0, 0), 0);
        // Byte 3 of a TOC reply holds the last track number, so after a first session with one
        // track the new track gets number 2.
        const int number = device->tocImage[3] + 1;
        // Every session written here has a single track, which is therefore both the first and the
        // last.
        const uint8_t flags = kWriterFirstTrack | kWriterLastTrack;
        int16_t discType = 1;
        if (source == Source::Wav) {
            wavData = MakeWav(dir + "/song.wav", 300);
            ASSERT_TRUE(road.WriteFromFile(dir + "/song.wav", true, number, flags)) << road.Error();
            discType = 0;
        } else {
            mainroad::DataProject p = mainroad::BuildDataProject(tree, "ROADVOL", kNameJoliet);
            ASSERT_NE(p.track, nullptr);
            if (source == Source::OnTheFly) {
                ASSERT_TRUE(road.WriteIsoOnTheFly(*p.track, number, flags)) << road.Error();
            } else {
                // The image is built for the disc's next writable address.
                const int32_t start = road.StartAddress(false, p.track->GetMode());
                ASSERT_GE(start, 0);
                // Kept so that the test can compare it with the place where the track really
                // landed.
                lastStart = start;
                const std::string image = dir + "/project.iso";
                // A null result means success; otherwise it is the text shown by the assertion.
                // The start address goes into the build because a later session's file system
                // counts its blocks from the start of the disc and not from the start of its own
                // image.
                const char* failed = isoimage::CreateImageFile(*p.track, image, start, nullptr);
                ASSERT_EQ(failed, nullptr) << failed;
                EXPECT_EQ(p.track->GetImageStartAddress(), start);
                ASSERT_TRUE(road.WriteFromFile(image, false, number, flags)) << road.Error();
            }
        }
        // A test write leaves nothing on the disc to close, so fixation is skipped and the
        // multisession argument has no effect.
        if (!test) {
            ASSERT_TRUE(road.Fixate(discType, multisession, 1)) << road.Error();
        }
    }

    // Closes the recorder and exports its disc.
    vrec::ExportResult Export()
    {
        // The folder name is copied first, because the recorder is not to be used once ClearHost
        // has run. For the same reason the caller takes its disc state before exporting.
        const std::string folder = recorder->DiscFolder();
        road.Close();
        vrec::test::ClearHost();
        vrec::ExportResult result;
        std::string error;
        EXPECT_TRUE(vrec::ExportDisc(folder, dir + "/export", "disc", result, error)) << error;
        return result;
    }

    std::map<std::string, std::string> Extract(const std::string& iso, int32_t superblock, const std::string& to)
    {
        // xorriso carries out its arguments in order, so the superblock choice has to stand before
        // -indev, which loads the image. A superblock of 0 leaves the choice to xorriso, as for
        // the first session.
        std::vector<std::string> argv = {"xorriso", "-osirrox", "on"};
        if (superblock > 0) {
            argv.insert(argv.end(), {"-load", "sbsector", std::to_string(superblock)});
        }
        argv.insert(argv.end(), {"-indev", iso, "-extract", "/", to});
        const kt_test::ToolResult r = RunTool(argv);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return ReadTree(to);
    }

    // Members are destroyed in reverse order, so the folder outlives everything below it, and the
    // program's clock outlives both the scope that refers to it and the road.
    kt_test::TempDir tmp;
    std::string dir;
    KT_ManualClock clock;
    KT_ClockScope clockScope{&clock};
    vrec::ManualClock recorderClock;
    vrec::RecorderControl* recorder = nullptr;
    mainroad::Road road;
    std::string wavData;
    int32_t lastStart = 0;
};

TEST_P(MainRoad, JobEndsWithTheDiscReadBack)
{
    const Job& job = GetParam();
    // A missing tool skips the job before anything is written; TearDown still runs.
    for (const char* tool : {"xorriso", "isoinfo", "cd-info"}) {
        if (!kt_test::HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    }
    const std::string treeA = dir + "/treeA", treeB = dir + "/treeB";
    MakeTree(treeA, 1);
    MakeTree(treeB, 77);
    // This name exists only in the second tree, so finding it in a listing proves that the second
    // session's file system was read.
    kt_test::WriteFileBytes(treeB + "/second.txt", "second session\n");

    // The first session is fixated with multisession set, which leaves the disc open for the
    // second. The second comes from an image file, so its recorded start address can be checked
    // too.
    if (job.source == Source::SecondSession) {
        WriteSession(Source::OnTheFly, treeA, false, true);
        ASSERT_FALSE(HasFatalFailure());
        const vrec::Disc first = recorder->DiscState();
        ASSERT_EQ(first.sessions.size(), 1u);
        // The next session's first track lies behind the lead-out, the next
        // lead-in and the pregap.
        EXPECT_EQ(road.StartAddress(false, 1), first.sessions[0].leadOut + 11400);
        WriteSession(Source::ImageFile, treeB, false, job.multisession);
    } else {
        WriteSession(job.source, treeA, job.test, job.multisession);
    }
    ASSERT_FALSE(HasFatalFailure());

    // A copy of the disc state that stays usable after Export has cleared the recorder.
    const vrec::Disc disc = recorder->DiscState();
    EXPECT_EQ(int(disc.sessions.size()), job.sessions) << vrec::DescribeDisc(disc);
    EXPECT_EQ(int(disc.tracks.size()), job.tracks);
    EXPECT_EQ(disc.complete, job.complete);
    for (const auto& s : disc.sessions)
        EXPECT_TRUE(s.closed);
    if (job.tracks == 0) {
        // A test write: the blocks went to the drive all the same.
        int writes = 0;
        // 0xAA is the WRITE(12) command, and status 0 means that it succeeded. Each match adds 1
        // to the count.
        for (const auto& c : recorder->CommandLog())
            writes += c.cdb[0] == 0xAA && c.status == 0;
        EXPECT_GT(writes, 0);
        return;
    }

    // From here on the road is closed, and the checks use only the exported files and the copied
    // disc state.
    const vrec::ExportResult exported = Export();
    ASSERT_FALSE(HasFailure());

    // cd-info lists the tracks of the exported disc.
    const kt_test::ToolResult info =
        RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
    EXPECT_EQ(info.exitCode, 0) << info.out;
    char trackList[32];
    std::snprintf(trackList, sizeof trackList, "Track List (1 - %d)", job.tracks);
    EXPECT_NE(info.out.find(trackList), std::string::npos) << info.out;
    if (job.sessions > 1) {
        EXPECT_NE(info.out.find("session #2 starts at track  2"), std::string::npos) << info.out;
    }
    for (int t = 1; t <= job.tracks; ++t) {
        const std::string mode = job.source == Source::Wav ? "audio" : "data";
        char row[16];
        // The number is padded to three places, so track 1 is looked for as two spaces followed by
        // "1:".
        std::snprintf(row, sizeof row, "%3d:", t);
        EXPECT_NE(info.out.find(row), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(mode), std::string::npos) << info.out;
    }

    if (job.source == Source::Wav) {
        ASSERT_TRUE(exported.isoPaths.empty());
        const std::string bin = kt_test::ReadFileBytes(exported.binPath);
        const int32_t start = disc.tracks[0].start;
        // The size is checked first because compare throws when its start position lies behind the
        // end of the string. The track's start block times 2352 is its byte offset in the exported
        // file.
        ASSERT_GE(bin.size(), size_t(start) * 2352 + wavData.size());
        EXPECT_TRUE(bin.compare(size_t(start) * 2352, wavData.size(), wavData) == 0)
            << "the audio differs from the WAV data";
        // 300 is the block count WriteSession passes to MakeWav, so the track holds the samples
        // without added or lost blocks.
        EXPECT_EQ(disc.tracks[0].dataEnd - disc.tracks[0].start, 300);
        return;
    }

    // One ISO file per data track; the indexes 0 and 1 used below rely on this.
    ASSERT_EQ(int(exported.isoPaths.size()), job.tracks);
    // Session 1: the first tree.
    EXPECT_EQ(Extract(exported.isoPaths[0], 0, dir + "/out1"), ReadTree(treeA));
    const kt_test::ToolResult pvd = RunTool({"isoinfo", "-d", "-i", exported.isoPaths[0]});
    EXPECT_EQ(pvd.exitCode, 0);
    EXPECT_NE(pvd.out.find("Volume id: ROADVOL"), std::string::npos) << pvd.out;
    const kt_test::ToolResult list = RunTool({"isoinfo", "-J", "-l", "-i", exported.isoPaths[0]});
    EXPECT_NE(list.out.find("big.bin"), std::string::npos) << list.out;

    if (job.source == Source::SecondSession) {
        // Session 2: its own file system, at the address it was built for.
        const int32_t start = disc.tracks[1].start;
        // The image's block addresses fit only if the track begins where the image was built to
        // lie.
        EXPECT_EQ(start, lastStart);
        EXPECT_EQ(Extract(exported.isoPaths[1], start, dir + "/out2"), ReadTree(treeB));
        // The -T option gives isoinfo the sector where the session starts, as sbsector does for
        // xorriso.
        const kt_test::ToolResult second =
            RunTool({"isoinfo", "-J", "-l", "-T", std::to_string(start), "-i", exported.isoPaths[1]});
        EXPECT_NE(second.out.find("second.txt"), std::string::npos) << second.out;
    }
}

// The last three columns are the expected sessions, tracks and completeness. Jobs fixated with
// multisession set expect an incomplete disc; the test write expects no session at all.
const Job kJobs[] = {
    {"FolderOnTheFlyFixatedOpen", Source::OnTheFly, false, true, 1, 1, false},
    {"ImageFileFixatedClosed", Source::ImageFile, false, false, 1, 1, true},
    {"SecondSessionAtTheNextStart", Source::SecondSession, false, true, 2, 2, false},
    {"AudioFromWavFixatedClosed", Source::Wav, false, false, 1, 1, true},
    {"TestWriteLeavesTheDiscBlank", Source::OnTheFly, true, true, 0, 0, false},
};

// GoogleTest requires these names to be unique and made of letters, digits and underscores, which
// also binds the names in the table.
INSTANTIATE_TEST_SUITE_P(Jobs, MainRoad, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<Job>& info) { return std::string(info.param.name); });

} // namespace
