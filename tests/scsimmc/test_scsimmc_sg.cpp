// The Linux SCSI generic road end to end: the program's own sysfs scan and
// SG_IO requests, with the virtual adapter switched off, meet emulated
// drives that the test-only interposer shows as /dev/sg0.. (an ATAPI
// recorder on an ATA host, SCSI recorders on a parallel SCSI host). The
// jobs run in a program of their own (scsimmc_sg_job) with the interposer
// preloaded; every disc is read back by outside tools.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"

namespace {

using kt_test::Contains;

class TempDir : public kt_test::RecorderTempDir {
public:
    TempDir() : kt_test::RecorderTempDir("sg-road-") {}
};

// One drive of the road: its SG device and what the program makes of it.
struct Road {
    const char* name;
    // Adapter and target are text because they go straight onto the job program's command line.
    const char* adapter;   // adapter number the scan gives it
    const char* target;
    // Has to match the folder in the vrec.ini that SetUp writes; State and Export look for the
    // disc there.
    const char* folder;    // its disc folder
    // Where this is false, the disc-at-once job has to end with exit code 3.
    bool discAtOnce;
    bool erases;
};

// The target numbers match the [target n] sections of vrec.ini, and the adapter number tells the
// ATA host (0) from the SCSI host (1).
const Road kAtapi{"ATAPI recorder", "0", "0", "atapi", false, false};
const Road kScsi{"SCSI Plextor", "1", "1", "plextor", true, true};
const Road kScsiRw{"SCSI Plextor, CD-RW", "1", "2", "plextor-rw", true, true};

// Runs each job as a process of its own, so nothing is carried from one job to the next in memory.
// What links them is the disc folder under dir: a job changes the disc there, State loads it to
// check the result, and Export turns it into files for the outside tools and then removes it.
class SgRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"cd-info", "genisoimage", "xorriso", "isoinfo"})
            if (!kt_test::HaveTool(tool))
                QUILLORY_CANNOT_RUN() << tool << " missing";
        const std::string bin = std::string(QUILLORY_BINARY_DIR) + "/bin/";
        interposer_ = bin + "libquillory_vrec_sg_interposer.so";
        job_ = bin + "scsimmc_sg_job";
        // Checked up front because the loader only warns about a preload library it cannot find;
        // the job would then run without the emulated drives.
        ASSERT_TRUE(std::filesystem::exists(interposer_)) << interposer_;
        ASSERT_TRUE(std::filesystem::exists(job_)) << job_;
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before a job reads it. Only target 2 names a medium, the CD-RW that the erase
        // test needs.
        std::ofstream(dir.Path() + "/vrec.ini") << "[target 0]\nmodel=cr-2801te\nfolder=atapi\n"
                                                << "[target 1]\nmodel=px-w1210s\nfolder=plextor\n"
                                                << "[target 2]\nmodel=px-w1210s\nfolder=plextor-rw\nmedium=cdrw80\n";
    }

    kt_test::ToolResult Job(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {job_};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string sysfs = dir.Path() + "/sysfs";
        std::vector<std::string> env = kt_test::InterposerEnvironment(dir.Path() + "/vrec.ini");
        // Both sysfs variables name one directory, so the interposer and the program's scan work
        // on the same tree. A home inside the temporary directory keeps the user's own settings
        // out of the run.
        env.insert(env.end(), {"QUILLORY_VREC_SG_SYSFS=" + sysfs, "QUILLORY_ASPI_SYSFS=" + sysfs,
                               "QUILLORY_ASPI_DEVROOT=/dev", "QUILLORY_ASPI_VIRTUAL=off",
                               "QUILLORY_HOME=" + dir.Path() + "/home"});
        return kt_test::RunTool(argv, env);
    }
    // Puts adapter, target and job name ahead of the job's own arguments: kScsi with "data" and
    // {iso, "1", "open"} runs as "1 1 data iso 1 open".
    kt_test::ToolResult Job(const Road& road, const std::string& job, const std::vector<std::string>& args = {})
    {
        std::vector<std::string> all = {road.adapter, road.target, job};
        all.insert(all.end(), args.begin(), args.end());
        return Job(all);
    }
    vrec::Disc State(const Road& road)
    {
        vrec::DiscStore store(dir.Path() + "/" + road.folder);
        vrec::Disc d;
        std::string error;
        // Not fatal: after a failed load d is still returned, and the callers' at() then throws
        // instead of reading past an empty list.
        EXPECT_TRUE(store.Load(d, error)) << error;
        return d;
    }
    // The disc exported, then taken out (the next job gets a fresh one).
    vrec::ExportResult Export(const Road& road)
    {
        vrec::ExportResult exported;
        std::string error;
        // The counter gives every export a directory of its own, so files of an earlier disc
        // cannot pass for the new one.
        const std::string out = dir.Path() + "/export" + std::to_string(++exports_);
        EXPECT_TRUE(vrec::ExportDisc(dir.Path() + "/" + road.folder, out, "disc", exported, error)) << error;
        // The exported files lie outside this folder and stay valid. Anything wanted from State
        // has to be read before this point.
        std::filesystem::remove_all(dir.Path() + "/" + road.folder);
        return exported;
    }
    std::string CdInfo(const vrec::ExportResult& e)
    {
        // --no-cddb keeps cd-info off the network; the cue file takes the place of a real drive.
        return kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", e.cuePath}).out;
    }
    std::string MakeIso(const std::string& name, const std::string& text, int32_t start = 0)
    {
        // One source directory per name, so each image holds just its own file.
        const std::string src = dir.Path() + "/src-" + name;
        std::filesystem::create_directories(src);
        std::ofstream(src + "/" + name + ".txt") << text;
        const std::string iso = dir.Path() + "/" + name + ".iso";
        // -R adds Rock Ridge names, which is why xorriso finds /first.txt in lower case, while
        // isoinfo without that option is asked for /SECOND.TXT;1.
        std::vector<std::string> args = {"genisoimage", "-quiet", "-R", "-o", iso};
        // Makes the image's block addresses count from start, as a later session needs. Zero means
        // a first session, which needs no shift.
        if (start)
            args.insert(args.end(), {"-C", "0," + std::to_string(start)});
        args.push_back(src);
        EXPECT_EQ(kt_test::RunTool(args).exitCode, 0);
        return iso;
    }
    std::string MakeWav(const std::string& name, int32_t blocks, unsigned seed, std::string& pcm)
    {
        pcm.resize(size_t(blocks) * 2352);
        // A fixed generator: the same seed gives the same samples on every run, and different
        // seeds tell the tracks apart.
        uint32_t x = seed * 2654435761u + 3;
        for (char& c : pcm) {
            x = x * 1103515245u + 12345u;
            // The top byte is used because the low bits of such a generator repeat after a short
            // cycle.
            c = char(x >> 24);
        }
        const std::string path = dir.Path() + "/" + name;
        // The header goes only into the file. pcm stays bare, since a disc holds samples without a
        // header and is compared with them.
        std::ofstream(path, std::ios::binary) << kt_test::CdWaveHeader(uint32_t(pcm.size())) << pcm;
        return path;
    }
    std::string Bin(const vrec::ExportResult& e)
    {
        std::ifstream in(e.binPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The job table's rows on one drive.
    void RunRows(const Road& road)
    {
        SCOPED_TRACE(road.name);
        // Test write: nothing stays on the disc.
        const std::string iso = MakeIso("first", std::string(100000, 'f'));
        kt_test::ToolResult r = Job(road, "test", {iso});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(State(road).Status(), vrec::DiscStatus::Blank);

        // Data: a session left open, then a second one closed.
        r = Job(road, "data", {iso, "1", "open"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(State(road).Status(), vrec::DiscStatus::Appendable);
        r = Job(road, "address");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // The job prints "address " and a number; the 8 skips that word and its space, so "address
        // 11800" gives 11800.
        const int32_t next = std::atoi(r.out.substr(r.out.find("address ") + 8).c_str());
        EXPECT_EQ(next, State(road).sessions.at(0).leadOut + 11400) << r.out;
        r = Job(road, "data", {MakeIso("second", "second\n", next), "2", "closed"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(State(road).Status(), vrec::DiscStatus::Complete);
        vrec::ExportResult e = Export(road);
        EXPECT_TRUE(Contains(CdInfo(e), "session #2 starts at track  2, LSN: " + std::to_string(next)));
        ASSERT_EQ(e.isoPaths.size(), 2u);
        // xorriso does not write files to the hard disk unless -osirrox is on.
        const kt_test::ToolResult x = kt_test::RunTool(
            {"xorriso", "-osirrox", "on", "-indev", e.isoPaths[0], "-extract", "/first.txt", dir.Path() + "/x.txt"});
        EXPECT_EQ(x.exitCode, 0) << x.out;
        std::ifstream extracted(dir.Path() + "/x.txt");
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(extracted), std::istreambuf_iterator<char>()) ==
                    std::string(100000, 'f'));
        EXPECT_EQ(kt_test::RunTool({"isoinfo", "-i", e.isoPaths[1], "-T", std::to_string(next), "-x", "/SECOND.TXT;1"})
                      .out,
                  "second\n");

        // Audio, track-at-once.
        std::string one, two;
        const std::string w1 = MakeWav("one.wav", 300, 1, one);
        const std::string w2 = MakeWav("two.wav", 375, 2, two);
        r = Job(road, "audio", {w1, w2});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // Read before Export, which deletes the folder State loads from.
        const int32_t second = State(road).tracks.at(1).start;
        e = Export(road);
        EXPECT_TRUE(Contains(CdInfo(e), "CD-ROM Track List (1 - 2)"));
        std::string bin = Bin(e);
        EXPECT_TRUE(bin.substr(0, one.size()) == one);
        // The bin file holds 2352 bytes a block from block 0, so a track starting at block 450
        // would begin at byte 1058400.
        EXPECT_TRUE(bin.substr(size_t(second) * 2352, two.size()) == two);

        // Audio, disc-at-once, where the driver can.
        r = Job(road, "dao", {w1, w2});
        // A driver without disc-at-once has to say so by exit code 3; there is no disc to compare,
        // so the rows end here.
        if (!road.discAtOnce) {
            EXPECT_EQ(r.exitCode, 3) << r.out;
            return;
        }
        ASSERT_EQ(r.exitCode, 0) << r.out;
        e = Export(road);
        // Block 300 plus 150 is 450, and 450 / 75 gives 6 seconds.
        EXPECT_TRUE(Contains(CdInfo(e), "  2: 00:06:00  000300 audio")) << CdInfo(e);
        bin = Bin(e);
        // Equality of the whole file also proves that no gap lies between the tracks: 300 + 375 =
        // 675 blocks and nothing more.
        EXPECT_TRUE(bin == one + two);
    }

    TempDir dir;
    std::string interposer_, job_;
    int exports_ = 0;
};

} // namespace

TEST_F(SgRoad, TheScanFindsTheDrivesOnTheirHostsWithoutTheVirtualAdapter)
{
    const kt_test::ToolResult r = Job({"list"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "adapter 0 atapi targets 2")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  target 0 MITSUMI CR-2801TE driver 21")) << r.out;
    EXPECT_TRUE(Contains(r.out, "adapter 1 sym53c8xx targets 8")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  target 1 PLEXTOR CD-R   PX-W1210S driver 57")) << r.out;
    // A virtual adapter in the list would mean that jobs could reach the drives without passing
    // through SG_IO.
    EXPECT_FALSE(Contains(r.out, "virtual")) << r.out;
}

TEST_F(SgRoad, JobsOnAnAtapiRecorder) { RunRows(kAtapi); }

TEST_F(SgRoad, JobsOnAScsiRecorder) { RunRows(kScsi); }

TEST_F(SgRoad, ErasingOnAScsiRecorder)
{
    const std::string iso = MakeIso("erase", "erase me\n");
    kt_test::ToolResult r = Job(kScsiRw, "data", {iso, "1", "closed"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Shows that the erase has a written disc to work on.
    ASSERT_EQ(State(kScsiRw).tracks.size(), 1u);
    r = Job(kScsiRw, "erase");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(State(kScsiRw).Status(), vrec::DiscStatus::Blank);
    // The same exit code as for disc-at-once on this drive: the job is refused as not possible.
    EXPECT_EQ(Job(kAtapi, "erase").exitCode, 3);
}
