// Programs nobody here wrote, run against the virtual recorder: Debian's
// wodim and cdrdao open it as /dev/sg0 through the LD_PRELOAD interposer;
// each run ends with the disc exported and read by cd-info and isoinfo, and
// audio compared sample for sample with the WAV data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "tests/lib/lib_test_util.h"
#include "tests/vrec/vrec_test_util.h"

extern char** environ;

using namespace vrec_test;

namespace {

using kt_test::Contains;

struct Result {
    int exitCode = -1;
    std::string output;
};

std::string BinaryDir() {
#ifdef QUILLORY_BINARY_DIR
    return QUILLORY_BINARY_DIR;
#else
    const char* b = std::getenv("QUILLORY_BINARY_DIR");
    return b ? b : ".";
#endif
}

// Runs programs in a private folder.
class VrecProcess : public ::testing::Test {
protected:
    VrecProcess()
        : interposer_(BinaryDir() + "/bin/libquillory_vrec_sg_interposer.so"), tool_(BinaryDir() + "/bin/quillory-vrec") {}
    void Configure(const std::string& extra = "") {
        WriteFile(dir.Path() + "/vrec.ini", "[target 0]\nfolder=disc\n" + extra);
    }
    std::string Disc() const { return dir.Path() + "/disc"; }

    // Runs a program (no shell) in the test folder; stdout and stderr together.
    Result Exec(const std::vector<std::string>& argv, bool throughRecorder = true) {
        Result r;
        const pid_t pid = Spawn(argv, throughRecorder, r.output);
        if (pid <= 0) return r;
        return Wait(pid);
    }
    Result Wait(pid_t pid) {
        Result r;
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.output = ReadFile(dir.Path() + "/run.log");
        return r;
    }
    // Starts a program as Exec does and leaves it running; 0 and why when it
    // cannot start.
    pid_t Spawn(const std::vector<std::string>& argv, bool throughRecorder, std::string& why) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            if (s.rfind("LD_PRELOAD=", 0) == 0 || s.rfind("QUILLORY_VREC_CONFIG=", 0) == 0) continue;
            env.push_back(s);
        }
        if (throughRecorder)
            for (const std::string& e : kt_test::InterposerEnvironment(dir.Path() + "/vrec.ini")) {
                const std::string name = e.substr(0, e.find('=') + 1);
                std::erase_if(env, [&](const std::string& have) { return have.rfind(name, 0) == 0; });
                env.push_back(e);
            }
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string log = dir.Path() + "/run.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
        // A group of its own, so that its helper processes can go with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (rc != 0) {
            why = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
            return 0;
        }
        return pid;
    }
    Result Wodim(std::vector<std::string> args) {
        args.insert(args.begin(), {"wodim", "dev=/dev/sg0", "gracetime=0"});
        return Exec(args);
    }
    vrec::Disc State() {
        vrec::DiscStore store(Disc());
        vrec::Disc d;
        std::string error;
        EXPECT_TRUE(store.Load(d, error)) << error;
        return d;
    }
    // Exports the disc; returns the cue path.
    std::string Export() {
        Result r = Exec({tool_, "export", Disc(), dir.Path() + "/out", "disc"}, false);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return dir.Path() + "/out/disc.cue";
    }
    std::string MakeIso(const std::string& name, const std::string& file, const std::string& text,
                        const std::vector<std::string>& extra = {}) {
        const std::string src = dir.Path() + "/src-" + name;
        std::filesystem::create_directories(src);
        WriteFile(src + "/" + file, text);
        std::vector<std::string> args = {"genisoimage", "-quiet", "-R", "-o", dir.Path() + "/" + name + ".iso"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(src);
        Result r = Exec(args, false);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return dir.Path() + "/" + name + ".iso";
    }
    // A WAV file of 16-bit stereo at 44100 Hz with blocks x 2352 bytes of a pattern.
    std::string MakeWav(const std::string& name, int blocks, int seed, std::string& pcm) {
        pcm.resize(static_cast<std::size_t>(blocks) * 2352);
        std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
        for (char& c : pcm) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        auto le32 = [](std::uint32_t v) {
            return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 24)};
        };
        auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
        std::string wav = "RIFF" + le32(36 + static_cast<std::uint32_t>(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) +
                          le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" +
                          le32(static_cast<std::uint32_t>(pcm.size())) + pcm;
        WriteFile(dir.Path() + "/" + name, wav);
        return dir.Path() + "/" + name;
    }
    // The audio bytes of a track in the exported image (the image starts at block 0).
    std::string AudioOfTrack(const vrec::Disc& d, int track, std::size_t bytes) {
        const vrec::Track* t = d.FindTrack(track);
        EXPECT_NE(t, nullptr);
        if (!t) return {};
        const std::string bin = ReadFile(dir.Path() + "/out/disc.bin");
        const std::size_t at = static_cast<std::size_t>(t->start) * 2352;
        return at + bytes <= bin.size() ? bin.substr(at, bytes) : std::string();
    }

    TempFolder dir;
    std::string interposer_, tool_;
};

class VrecTools : public VrecProcess {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(interposer_)) << interposer_;
    }
    // Two WAV files and a cue sheet of them, the second track after a
    // two-second pregap.
    void MakeTwoTrackCue(std::string& pcm1, std::string& pcm2) {
        MakeWav("one.wav", 300, 3, pcm1);
        MakeWav("two.wav", 375, 4, pcm2);
        WriteFile(dir.Path() + "/two.cue",
                  "FILE \"one.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                  "FILE \"two.wav\" WAVE\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    }
    // cdrdao's generic MMC driver writes that cue sheet at once: two tracks,
    // the second after its pregap, the disc closed.
    void CdrdaoWritesTheCueSheet(vrec::Disc& d) {
        Result w = Exec({"cdrdao", "write", "--device", "/dev/sg0", "--driver", "generic-mmc", "-n", "two.cue"});
        ASSERT_EQ(w.exitCode, 0) << w.output;
        d = State();
        ASSERT_EQ(d.tracks.size(), 2u);
        EXPECT_FALSE(d.tracks[0].tao);
        EXPECT_EQ(d.tracks[1].start - d.tracks[1].pregapStart, 150);
        EXPECT_EQ(d.Status(), vrec::DiscStatus::Complete);
    }
    // Such a disc exported: cd-info lists both tracks, the samples are those sent.
    void ExpectTwoTrackDisc(const vrec::Disc& d, const std::string& pcm1, const std::string& pcm2) {
        const std::string cue = Export();
        Result info = Exec({"cd-info", "--no-device-info", "--no-cddb", cue}, false);
        EXPECT_TRUE(Contains(info.output, "CD-ROM Track List (1 - 2)")) << info.output;
        EXPECT_TRUE(AudioOfTrack(d, 1, pcm1.size()) == pcm1);
        EXPECT_TRUE(AudioOfTrack(d, 2, pcm2.size()) == pcm2);
    }
};

using VrecToolCli = VrecProcess;

TEST_F(VrecToolCli, CreatesShowsAndRefuses) {
    Result made = Exec({tool_, "create", dir.Path() + "/rw", "cdrw74"}, false);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Result shown = Exec({tool_, "show", dir.Path() + "/rw"}, false);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.output.find("CD-RW 74 min, blank") != std::string::npos) << shown.output;
    EXPECT_TRUE(shown.output.find("next writable address 0") != std::string::npos);
    Result empty = Exec({tool_, "export", dir.Path() + "/rw", dir.Path() + "/out"}, false);
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(empty.output.find("blank") != std::string::npos) << empty.output;
    WriteFile(dir.Path() + "/rw/disc.state", "not a disc\n");
    Result damaged = Exec({tool_, "show", dir.Path() + "/rw"}, false);
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.output.find("disc.state") != std::string::npos) << damaged.output;
    EXPECT_EQ(ReadFile(dir.Path() + "/rw/disc.state"), "not a disc\n");
    EXPECT_EQ(Exec({tool_, "create", dir.Path() + "/x", "floppy"}, false).exitCode, 2);
    EXPECT_EQ(Exec({tool_, "export", dir.Path() + "/rw", dir.Path(), "../evil"}, false).exitCode, 2);
}

// A state changed by hand, or a link that leads nowhere in its place, is
// refused as damaged, with the reason.
TEST_F(VrecToolCli, ShowRefusesADamagedState) {
    ASSERT_EQ(Exec({tool_, "create", Disc(), "cdr80"}, false).exitCode, 0);
    const std::string state = Disc() + "/disc.state";
    std::string text = ReadFile(state);
    text.replace(text.find("medium cdr "), 11, "medium cdrw ");
    WriteFile(state, text);
    Result changed = Exec({tool_, "show", Disc()}, false);
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_TRUE(Contains(changed.output, "disc.state: damaged: line 6: checksum does not match")) << changed.output;
    std::filesystem::remove(state);
    std::filesystem::create_symlink(dir.Path() + "/gone", state);
    Result dangling = Exec({tool_, "show", Disc()}, false);
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_TRUE(Contains(dangling.output, "damaged: a symbolic link to a missing file")) << dangling.output;
}

// A block file cut short (here in track 1 of a data and an audio track):
// show says how many blocks the state describes are missing and of which
// tracks; the export that fails on them leaves no file behind, and the BIN
// that stood in its place before stays as it was.
TEST_F(VrecToolCli, NamesMissingBlocksAndAFailedExportLeavesNoFile) {
    vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{});
    disc.AddSession(-150, 750);
    disc.AddTrack(vrec::TrackMode::Mode1, -150, 0, 300);
    disc.AddTrack(vrec::TrackMode::Audio, 300, 450, 750);
    disc.complete = true;
    {
        vrec::DiscStore store(Disc());
        std::string error;
        ASSERT_TRUE(store.Save(disc, error)) << error;
        std::vector<std::uint8_t> raw(vrec::kRawSector), user(2048, 0x5A);
        for (std::int32_t lba = 0; lba < 750; ++lba) {
            if (lba < 300) vrec::EncodeMode1(lba, user.data(), raw.data());
            else std::fill(raw.begin(), raw.end(), static_cast<std::uint8_t>(lba));
            ASSERT_TRUE(store.WriteSector(lba, raw.data(), error)) << error;
        }
    }
    const std::string out = dir.Path() + "/out";
    Result whole = Exec({tool_, "show", Disc()}, false);
    EXPECT_EQ(whole.exitCode, 0) << whole.output;
    EXPECT_FALSE(Contains(whole.output, "missing")) << whole.output;
    std::filesystem::resize_file(Disc() + "/disc.blocks", (200 + 150) * std::uintmax_t(vrec::kRawSector));

    Result shown = Exec({tool_, "show", Disc()}, false);
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_TRUE(Contains(shown.output,
                         "note: disc.blocks ends before block 200: 400 blocks the state describes are missing "
                         "(track 1: 100 of 300 blocks, from 200 on; track 2: all 300 blocks); reading them gives "
                         "an unrecovered read error"))
        << shown.output;

    std::filesystem::create_directories(out);
    WriteFile(out + "/disc.bin", "the user's own file\n");
    Result exported = Exec({tool_, "export", Disc(), out, "disc"}, false);
    EXPECT_EQ(exported.exitCode, 1) << exported.output;
    EXPECT_TRUE(Contains(exported.output, "block 200 is missing")) << exported.output;
    EXPECT_TRUE(ReadFile(out + "/disc.bin") == "the user's own file\n") << "the user's BIN was written over";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(out)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"disc.bin"});
}

// A writer killed in the middle of its track (track-at-once: the state
// holds the open track; disc-at-once: the state is still blank): what
// reached the disc stays there, and the next write goes behind it.
class VrecKilledWriter : public VrecTools, public ::testing::WithParamInterface<const char*> {};

TEST_P(VrecKilledWriter, NextWriteLeavesTheWrittenBlocksAlone) {
    // At 52x the 40000 blocks take ten seconds.
    Configure("simulate_speed=1\nwrite_speed=52\n");
    std::string data(40000u * 2048, '\0');
    std::uint32_t x = 7;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    WriteFile(dir.Path() + "/data.bin", data);
    std::string why;
    const pid_t writer = Spawn({"wodim", "dev=/dev/sg0", "gracetime=0", GetParam(), "-data", "data.bin"}, true, why);
    ASSERT_GT(writer, 0) << why;
    const std::string blocks = Disc() + "/disc.blocks";
    const auto size = [&] {
        std::error_code ec;
        const auto n = std::filesystem::file_size(blocks, ec);
        return ec ? 0 : n;
    };
    for (int i = 0; i < 3000 && size() < (150u + 8000) * 2352; ++i) usleep(10000);
    kill(-writer, SIGKILL);   // wodim and its buffer process, as a power cut would
    const Result killed = Wait(writer);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
    const std::string before = ReadFile(blocks);
    const auto stored = static_cast<std::int32_t>(before.size() / 2352) - 150;
    ASSERT_GE(stored, 8000);
    ASSERT_LT(stored, 40000) << "the write ended before the kill";

    // The disc holds the blocks that reached it, in a track that is not
    // written again.
    vrec::Disc d = State();
    ASSERT_EQ(d.tracks.size(), 1u) << vrec::DescribeDisc(d);
    EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Mode1);
    EXPECT_EQ(d.tracks[0].start, 0);
    EXPECT_EQ(d.tracks[0].dataEnd, stored);
    EXPECT_FALSE(d.tracks[0].open);
    const std::int32_t next = d.NextWritable();
    EXPECT_GE(next, stored + 150);
    Result shown = Exec({tool_, "show", Disc()}, false);
    EXPECT_TRUE(Contains(shown.output, "next writable address " + std::to_string(next))) << shown.output;
    EXPECT_TRUE(Contains(shown.output, "not written again")) << shown.output;

    // The next write goes behind them and leaves them as they were.
    WriteFile(dir.Path() + "/small.bin", data.substr(0, 300 * 2048));
    Configure();
    Result again = Wodim({"-tao", "-data", "small.bin"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    d = State();
    ASSERT_EQ(d.tracks.size(), 2u) << vrec::DescribeDisc(d);
    EXPECT_EQ(d.tracks[1].start, next);
    const std::string after = ReadFile(blocks);
    // (a block the kill cut in half was not written: the next track may take its place)
    const std::size_t whole = before.size() / 2352 * 2352;
    EXPECT_TRUE(after.compare(0, whole, before, 0, whole) == 0);
    // Read back by a peer: the first track's blocks are the data sent.
    Result read = Exec({"readom", "dev=/dev/sg0", "sectors=1000-1010", "f=" + dir.Path() + "/back.bin"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_TRUE(ReadFile(dir.Path() + "/back.bin") == data.substr(1000 * 2048, 10 * 2048));
}

INSTANTIATE_TEST_SUITE_P(Modes, VrecKilledWriter, ::testing::Values("-tao", "-dao"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

// The JVC/TEAC drives refuse a track longer than the disc as the other
// families do, even when wodim is told to overburn, and the disc loads
// afterwards with nothing beyond its capacity.
class VrecJvcOverburn : public VrecTools, public ::testing::WithParamInterface<const char*> {};

TEST_P(VrecJvcOverburn, TrackPastTheCapacityIsRefused) {
    Configure(std::string("model=") + GetParam() + "\n");
    const std::string big = dir.Path() + "/big.bin";
    WriteFile(big, "");
    std::filesystem::resize_file(big, (359850u + 2250u) * 2048);   // 30 seconds too long, sparse
    Result w = Wodim({"driver=teac_cdr50", "-overburn", "-tao", "-data", "big.bin"});
    EXPECT_NE(w.exitCode, 0);
    EXPECT_TRUE(Contains(w.output, "Sense Code: 0x21 Qual 0x00 (logical block address out of range)")) << w.output;
    const vrec::Disc d = State();
    EXPECT_LE(d.ClaimedEnd(), d.capacity) << vrec::DescribeDisc(d);
    EXPECT_LT(std::filesystem::file_size(Disc() + "/disc.blocks"), 1000u * 2352);
}

INSTANTIATE_TEST_SUITE_P(Models, VrecJvcOverburn, ::testing::Values("xr-w2010", "cd-r55s"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST_F(VrecTools, WodimSeesAnMmcRecorderWithABlankDisc) {
    Configure();
    Result cap = Wodim({"-prcap"});
    ASSERT_EQ(cap.exitCode, 0) << cap.output;
    EXPECT_TRUE(Contains(cap.output, "Identification : 'CR-2801TE       '")) << cap.output;
    EXPECT_TRUE(Contains(cap.output, "Does write CD-R media"));
    EXPECT_TRUE(Contains(cap.output, "Does support test writing"));
    EXPECT_TRUE(Contains(cap.output, "Maximum write speed:  1411 kB/s"));
    Result atip = Wodim({"-atip"});
    ASSERT_EQ(atip.exitCode, 0) << atip.output;
    EXPECT_TRUE(Contains(atip.output, "ATIP start of lead in:  -11634 (97:26/66)")) << atip.output;
    EXPECT_TRUE(Contains(atip.output, "ATIP start of lead out: 359849 (79:59/74)"));
    EXPECT_TRUE(Contains(atip.output, "Using generic SCSI-3/mmc"));
    Result toc = Wodim({"-toc"});
    EXPECT_TRUE(Contains(toc.output, "Cannot read TOC")) << toc.output;
}

TEST_F(VrecTools, WodimDummyWriteLeavesTheDiscBlank) {
    Configure();
    const std::string iso = MakeIso("a", "hello.txt", "hello\n");
    Result w = Wodim({"-tao", "-dummy", iso});
    ASSERT_EQ(w.exitCode, 0) << w.output;
    EXPECT_TRUE(Contains(w.output, "dummy TAO mode")) << w.output;
    vrec::Disc d = State();
    EXPECT_EQ(d.Status(), vrec::DiscStatus::Blank);
    EXPECT_TRUE(d.tracks.empty());
}

TEST_F(VrecTools, WodimDataTrackThenASecondSession) {
    Configure();
    std::string big(700000, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    const std::string iso1 = MakeIso("one", "first.txt", big);
    Result w1 = Wodim({"-tao", "-multi", "-data", iso1});
    ASSERT_EQ(w1.exitCode, 0) << w1.output;
    Result ms = Wodim({"-msinfo"});
    ASSERT_EQ(ms.exitCode, 0) << ms.output;
    vrec::Disc d1 = State();
    ASSERT_EQ(d1.tracks.size(), 1u);
    const std::int32_t next = d1.sessions.at(0).leadOut + 11400;
    const std::string msinfo = "0," + std::to_string(next);
    EXPECT_TRUE(Contains(ms.output, msinfo)) << ms.output;
    // The second session's image refers back to the first one.
    Export();
    const std::string iso2 =
        MakeIso("two", "second.txt", "second session\n", {"-C", msinfo, "-M", dir.Path() + "/out/disc-track01.iso"});
    Result w2 = Wodim({"-tao", "-data", iso2});
    ASSERT_EQ(w2.exitCode, 0) << w2.output;
    Result toc = Wodim({"-toc"});
    ASSERT_EQ(toc.exitCode, 0) << toc.output;
    EXPECT_TRUE(Contains(toc.output, "track:   2 lba:     " + std::to_string(next))) << toc.output;
    vrec::Disc d = State();
    ASSERT_EQ(d.sessions.size(), 2u);
    EXPECT_EQ(d.Status(), vrec::DiscStatus::Complete);

    const std::string cue = Export();
    Result info = Exec({"cd-info", "--no-device-info", "--no-cddb", cue}, false);
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_TRUE(Contains(info.output, "CD-ROM Track List (1 - 2)")) << info.output;
    EXPECT_TRUE(Contains(info.output, "session #2 starts at track  2, LSN: " + std::to_string(next))) << info.output;
    Result l1 = Exec({"isoinfo", "-i", dir.Path() + "/out/disc-track01.iso", "-x", "/FIRST.TXT;1"}, false);
    EXPECT_EQ(l1.output, big);
    Result l2 = Exec({"isoinfo", "-i", dir.Path() + "/out/disc-track02.iso", "-T", std::to_string(next), "-f"}, false);
    EXPECT_TRUE(Contains(l2.output, "/FIRST.TXT;1")) << l2.output;
    EXPECT_TRUE(Contains(l2.output, "/SECOND.TXT;1")) << l2.output;
    Result x2 = Exec({"isoinfo", "-i", dir.Path() + "/out/disc-track02.iso", "-T", std::to_string(next), "-x",
                      "/SECOND.TXT;1"},
                     false);
    EXPECT_EQ(x2.output, "second session\n");
}

TEST_F(VrecTools, WodimAudioTracksKeepTheirSamples) {
    Configure();
    std::string pcm1, pcm2;
    const std::string w1 = MakeWav("one.wav", 320, 1, pcm1);
    const std::string w2 = MakeWav("two.wav", 400, 2, pcm2);
    Result w = Wodim({"-tao", "-audio", w1, w2});
    ASSERT_EQ(w.exitCode, 0) << w.output;
    vrec::Disc d = State();
    ASSERT_EQ(d.tracks.size(), 2u);
    EXPECT_EQ(d.tracks[1].start, 320 + 2 + 150);
    const std::string cue = Export();
    Result info = Exec({"cd-info", "--no-device-info", "--no-cddb", cue}, false);
    EXPECT_TRUE(Contains(info.output, "  2: 00:08:22  000472 audio")) << info.output;
    EXPECT_TRUE(AudioOfTrack(d, 1, pcm1.size()) == pcm1);
    EXPECT_TRUE(AudioOfTrack(d, 2, pcm2.size()) == pcm2);
}

TEST_F(VrecTools, WodimBlanksACdRw) {
    Configure("medium=cdrw80\n");
    const std::string iso = MakeIso("a", "hello.txt", "hello\n");
    ASSERT_EQ(Wodim({"-tao", iso}).exitCode, 0);
    ASSERT_EQ(State().tracks.size(), 1u);
    Result b = Wodim({"blank=fast"});
    ASSERT_EQ(b.exitCode, 0) << b.output;
    vrec::Disc d = State();
    EXPECT_EQ(d.Status(), vrec::DiscStatus::Blank);
    Result atip = Wodim({"-atip"});
    EXPECT_TRUE(Contains(atip.output, "Is erasable")) << atip.output;
}

TEST_F(VrecTools, CdrdaoWritesACueSheetDiscAtOnce) {
    Configure();
    std::string pcm1, pcm2;
    MakeTwoTrackCue(pcm1, pcm2);
    Result before = Exec({"cdrdao", "disk-info", "--device", "/dev/sg0"});
    ASSERT_EQ(before.exitCode, 0) << before.output;
    EXPECT_TRUE(Contains(before.output, "CD-R empty           : yes")) << before.output;
    vrec::Disc d;
    ASSERT_NO_FATAL_FAILURE(CdrdaoWritesTheCueSheet(d));
    Result after = Exec({"cdrdao", "disk-info", "--device", "/dev/sg0"});
    EXPECT_TRUE(Contains(after.output, "CD-R empty           : no")) << after.output;
    Result toc = Exec({"cdrdao", "read-toc", "--device", "/dev/sg0", "--driver", "generic-mmc", "read.toc"});
    ASSERT_EQ(toc.exitCode, 0) << toc.output;
    const std::string tocText = ReadFile(dir.Path() + "/read.toc");
    EXPECT_TRUE(Contains(tocText, "FILE \"data.wav\" 0 00:04:00")) << tocText;
    EXPECT_TRUE(Contains(tocText, "START 00:02:00")) << tocText;
    ExpectTwoTrackDisc(d, pcm1, pcm2);
}

// A drive that takes raw blocks (write type 3): cdrdao builds lead-in, pauses
// and lead-out itself; the drive takes the table from the lead-in's Q
// channel and checks every Q block.
TEST_F(VrecTools, CdrdaoWritesRawDiscAtOnce) {
    struct Case {
        const char* name;
        const char* toc;
        int tracks;
        const char* listed;   // a row of cd-info's track list
    };
    const Case cases[] = {
        {"audio", "CD_DA\nTRACK AUDIO\nFILE \"one.wav\" 0\nTRACK AUDIO\nFILE \"two.wav\" 0\n", 2,
         "  2: 00:06:00  000300 audio"},
        {"data and audio", "CD_ROM\nTRACK MODE1\nDATAFILE \"a.iso\"\nTRACK AUDIO\nPREGAP 0:2:0\nFILE \"two.wav\" 0\n", 2,
         "  1: 00:02:00  000000 data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Disc());
        Configure("quirks=raw_write\n");
        std::string pcm1, pcm2;
        MakeWav("one.wav", 300, 5, pcm1);
        MakeWav("two.wav", 375, 6, pcm2);
        const std::string text(600000, 'r');   // more than four seconds of data
        MakeIso("a", "raw.txt", text);
        WriteFile(dir.Path() + "/disc.toc", c.toc);
        Result w = Exec({"cdrdao", "write", "--device", "/dev/sg0", "--driver", "generic-mmc-raw", "-n", "disc.toc"});
        ASSERT_EQ(w.exitCode, 0) << w.output;
        const std::string report = ReadFile(Disc() + "/raw-q.report");
        EXPECT_TRUE(Contains(report, "\nerrors 0\n")) << report;
        vrec::Disc d = State();
        ASSERT_EQ(d.tracks.size(), static_cast<std::size_t>(c.tracks)) << report;
        EXPECT_FALSE(d.tracks[0].tao);
        EXPECT_EQ(d.Status(), vrec::DiscStatus::Complete);
        const std::string cue = Export();
        Result info = Exec({"cd-info", "--no-device-info", "--no-cddb", cue}, false);
        EXPECT_TRUE(Contains(info.output, "CD-ROM Track List (1 - 2)")) << info.output;
        EXPECT_TRUE(Contains(info.output, c.listed)) << info.output;
        EXPECT_TRUE(AudioOfTrack(d, 2, pcm2.size()) == pcm2);
        if (d.tracks[0].mode == vrec::TrackMode::Mode1) {
            Result x = Exec({"isoinfo", "-i", dir.Path() + "/out/disc-track01.iso", "-x", "/RAW.TXT;1"}, false);
            EXPECT_TRUE(x.output == text) << x.output.substr(0, 200);
        }
        if (d.tracks[0].mode == vrec::TrackMode::Audio) {
            EXPECT_TRUE(AudioOfTrack(d, 1, pcm1.size()) == pcm1);
        }
    }
}

}  // namespace

// The SCSI MMC drive profiles, proven by the same peers: cdrdao writes a
// cue-sheet audio disc with its generic MMC driver and reads its table of
// contents back with its Plextor driver (a reader: it finds the pregaps by
// playing and the block length with a SCSI-1 MODE SELECT); wodim's MMC
// driver writes a data track and a second session.
class VrecScsiMmcPeers : public VrecTools, public ::testing::WithParamInterface<const char*> {
protected:
    void ConfigureProfile() { Configure(std::string("model=") + GetParam() + "\n"); }
};

TEST_P(VrecScsiMmcPeers, CdrdaoWritesACueSheetDiscAndReadsItBack) {
    ConfigureProfile();
    std::string pcm1, pcm2;
    MakeTwoTrackCue(pcm1, pcm2);
    vrec::Disc d;
    ASSERT_NO_FATAL_FAILURE(CdrdaoWritesTheCueSheet(d));
    Result toc = Exec({"cdrdao", "read-toc", "--device", "/dev/sg0", "--driver", "plextor", "read.toc"});
    ASSERT_EQ(toc.exitCode, 0) << toc.output;
    EXPECT_FALSE(Contains(toc.output, "ERROR")) << toc.output;
    // Both tracks, and the pregap of track 2 as far as playing can place it
    // (the play position runs on while the reader asks for it: a frame late
    // at most).
    const std::string tocText = ReadFile(dir.Path() + "/read.toc");
    EXPECT_TRUE(Contains(tocText, "// Track 2")) << tocText;
    EXPECT_TRUE(Contains(tocText, "START 00:02:00") || Contains(tocText, "START 00:02:01")) << tocText;
    ExpectTwoTrackDisc(d, pcm1, pcm2);
}

TEST_P(VrecScsiMmcPeers, WodimWritesADataTrackAndASecondSession) {
    ConfigureProfile();
    const std::string first(200000, 'p');
    const std::string iso1 = MakeIso("one", "first.txt", first);
    Result w1 = Wodim({"driver=mmc_cdr", "-tao", "-multi", "-data", iso1});
    ASSERT_EQ(w1.exitCode, 0) << w1.output;
    vrec::Disc d1 = State();
    ASSERT_EQ(d1.tracks.size(), 1u);
    const std::int32_t next = d1.sessions.at(0).leadOut + 11400;
    const std::string msinfo = "0," + std::to_string(next);
    Export();
    const std::string iso2 =
        MakeIso("two", "second.txt", "second session\n", {"-C", msinfo, "-M", dir.Path() + "/out/disc-track01.iso"});
    Result w2 = Wodim({"driver=mmc_cdr", "-tao", "-data", iso2});
    ASSERT_EQ(w2.exitCode, 0) << w2.output;
    vrec::Disc d = State();
    ASSERT_EQ(d.sessions.size(), 2u);
    EXPECT_EQ(d.Status(), vrec::DiscStatus::Complete);
    const std::string cue = Export();
    Result info = Exec({"cd-info", "--no-device-info", "--no-cddb", cue}, false);
    EXPECT_TRUE(Contains(info.output, "session #2 starts at track  2, LSN: " + std::to_string(next))) << info.output;
    Result x = Exec({"xorriso", "-osirrox", "on", "-indev", dir.Path() + "/out/disc-track01.iso", "-extract",
                     "/first.txt", dir.Path() + "/first.out"},
                    false);
    EXPECT_EQ(x.exitCode, 0) << x.output;
    EXPECT_EQ(ReadFile(dir.Path() + "/first.out"), first);
    Result x2 = Exec({"isoinfo", "-i", dir.Path() + "/out/disc-track02.iso", "-T", std::to_string(next), "-x",
                      "/SECOND.TXT;1"},
                     false);
    EXPECT_EQ(x2.output, "second session\n");
}

INSTANTIATE_TEST_SUITE_P(Profiles, VrecScsiMmcPeers, ::testing::Values("px-w1210s", "sd-r1002"));
