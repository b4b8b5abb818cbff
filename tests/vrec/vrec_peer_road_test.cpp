// Every emulated drive family on its peers' whole road. Debian's wodim and
// cdrdao, run as black boxes through the SG interposer, write a mixed disc
// (an ISO image as a Mode 1 track, two audio tracks) with their own driver
// for the family, disc-at-once where the peer offers it; then the peers read
// it back themselves (cdrdao read-toc and read-cd with the family's driver,
// readom) and every byte is compared with the sources, and once more
// through the recorder's own export.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"

namespace {

using kt_test::Contains;

// One family x peer: the peer that writes (cdrdao always disc-at-once,
// wodim as dao says), and the cdrdao driver that reads the disc back
// (empty where cdrdao has none for the family).
struct Road {
    const char* name;
    const char* model;
    const char* writer;   // "cdrdao" or "wodim"
    const char* driver;
    bool dao;
    const char* reader;
    const char* mode = nullptr;   // wodim's write mode where dao does not say it (-raw96r, -raw16)
    // KilledWriteRoad: the wodim driver that writes behind a killed cdrdao
    // where cdrdao, as on a real drive, takes no disc whose session is left
    // open (empty: the writer itself goes on)
    const char* next = "";
};

// wodim's drivers for the Philips (but Panasonic), Plasmon, old Yamaha,
// Ricoh and TEAC command sets write track-at-once only. cdrdao has no driver for the
// Panasonic, Plasmon and RO-1420C sets. A track-at-once data track ends in
// two run-out blocks no drive reads (the JVC/TEAC areas have none), where
// cdrdao's read-cd stops: such discs are read back with read-toc and
// readom, their audio through the export.
const Road kRoads[] = {
    // MMC
    {"mmc_cdrdao", "cr-2801te", "cdrdao", "generic-mmc", true, "generic-mmc"},
    {"mmc_wodim", "px-w1210s", "wodim", "mmc_cdr", true, "generic-mmc"},
    // Yamaha-pattern SCSI
    {"yamaha_cdrdao", "crw4260", "cdrdao", "generic-mmc", true, "generic-mmc"},
    {"yamaha_wodim", "crw4260", "wodim", "mmc_cdr", true, "generic-mmc"},
    {"plextor_cdrdao", "px-w8220t", "cdrdao", "generic-mmc", true, "plextor"},
    // Philips command set
    {"cdd521_cdrdao", "cdd521", "cdrdao", "cdd2600", true, "cdd2600"},
    {"cdd522_cdrdao", "cdd522", "cdrdao", "cdd2600", true, "cdd2600"},
    {"hp4020_cdrdao", "hp4020", "cdrdao", "cdd2600", true, "cdd2600"},
    {"hp6020_cdrdao", "hp6020", "cdrdao", "cdd2600", true, "cdd2600"},
    {"pcd225_cdrdao", "pcd225", "cdrdao", "cdd2600", true, "cdd2600"},
    {"cdr100_cdrdao", "cdr100", "cdrdao", "yamaha-cdr10x", true, "yamaha-cdr10x"},
    {"cdd521_wodim", "cdd521", "wodim", "philips_cdd521", false, "cdd2600"},
    {"cdd522_wodim", "cdd522", "wodim", "philips_cdd522", false, "cdd2600"},
    {"cdr480_wodim", "cdr480", "wodim", "plasmon_rf4100", false, ""},
    {"cdr100_wodim", "cdr100", "wodim", "yamaha_cdr100", false, "yamaha-cdr10x"},
    {"cw7501_wodim", "cw-7501", "wodim", "cw_7501", true, ""},
    // Ricoh
    {"mp6200s_cdrdao", "mp6200s", "cdrdao", "ricoh-mp6200", true, "ricoh-mp6200"},
    {"mp6200a_cdrdao", "mp6200a", "cdrdao", "ricoh-mp6200", true, "ricoh-mp6200"},
    {"ro1420_wodim", "ro-1420c", "wodim", "ricoh_ro1420c", false, ""},
    // Sony
    {"cdu926_cdrdao", "cdu926s", "cdrdao", "sony-cdu920", true, "sony-cdu920"},
    {"cdu948_cdrdao", "cdu948s", "cdrdao", "sony-cdu948", true, "sony-cdu948"},
    {"cdu924_wodim", "cdu924", "wodim", "sony_cdu924", true, "sony-cdu920"},
    // JVC/TEAC
    {"teac55_cdrdao", "cd-r55s", "cdrdao", "teac-cdr55", true, "teac-cdr55"},
    {"jvc2010_cdrdao", "xr-w2010", "cdrdao", "teac-cdr55", true, "teac-cdr55"},
    {"teac55_wodim", "cd-r55s", "wodim", "teac_cdr50", false, "teac-cdr55"},
    {"jvc2010_wodim", "xr-w2010", "wodim", "teac_cdr50", false, "teac-cdr55"},
};

using Bytes = std::string;

constexpr const char* kMcn = "4006381333931";
constexpr const char* kIsrc[2] = {"DEA123456789", "DEB987654321"};

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes b(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return b;
}

Bytes Wav(const Bytes& pcm) {
    auto le32 = [](std::uint32_t v) { return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](std::uint16_t v) { return Bytes{char(v), char(v >> 8)}; };
    const auto size = std::uint32_t(pcm.size());
    return "RIFF" + le32(36 + size) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) + le32(44100 * 4) +
           le16(4) + le16(16) + "data" + le32(size) + pcm;
}

Bytes Swapped(Bytes b) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

// The audio tracks' samples lie in area in order (pauses around them).
::testing::AssertionResult HoldsInOrder(const Bytes& area, const Bytes& one, const Bytes& two) {
    const std::size_t first = area.find(one);
    if (first == Bytes::npos) return ::testing::AssertionFailure() << "the first audio track is not there";
    if (area.find(two, first + one.size()) == Bytes::npos)
        return ::testing::AssertionFailure() << "the second audio track is not there after the first";
    return ::testing::AssertionSuccess();
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info) { return info.param.name; }

class PeerRoad : public ::testing::TestWithParam<Road> {
protected:
    static void SetUpTestSuite() {
        dir_ = new kt_test::RecorderTempDir("peer-road-");
        const std::string d = dir_->Path();
        // A data track of about 800 blocks: one file of 1.6 MB.
        std::filesystem::create_directories(d + "/src");
        Save(d + "/src/data.bin", Pattern(1600000, 7));
        Save(d + "/src/hello.txt", "hello from a peer\n");
        kt_test::RunTool({"genisoimage", "-quiet", "-R", "-o", d + "/data.iso", d + "/src"});
        one_ = new Bytes(Pattern(300 * 2352, 11));
        two_ = new Bytes(Pattern(300 * 2352, 12));   // four seconds, the shortest track
        Save(d + "/one.wav", Wav(*one_));
        Save(d + "/two.wav", Wav(*two_));
        Save(d + "/mixed.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"" + d + "/data.iso\"\nTRACK AUDIO\nPREGAP 0:2:0\nFILE \"" +
                                   d + "/one.wav\" 0\nTRACK AUDIO\nFILE \"" + d + "/two.wav\" 0\n");
        // The same with a catalogue number and the audio tracks' ISRCs.
        Save(d + "/codes.toc", std::string("CD_ROM\nCATALOG \"") + kMcn + "\"\nTRACK MODE1\nDATAFILE \"" + d +
                                   "/data.iso\"\nTRACK AUDIO\nISRC \"" + kIsrc[0] + "\"\nPREGAP 0:2:0\nFILE \"" + d +
                                   "/one.wav\" 0\nTRACK AUDIO\nISRC \"" + kIsrc[1] + "\"\nFILE \"" + d + "/two.wav\" 0\n");
        // Sessions of one audio track each; an audio track longer than an
        // 80-minute disc (a sparse file: the drive refuses it before the
        // first block is sent).
        Save(d + "/first.toc", "CD_DA\nTRACK AUDIO\nFILE \"" + d + "/one.wav\" 0\n");
        Save(d + "/second.toc", "CD_DA\nTRACK AUDIO\nFILE \"" + d + "/two.wav\" 0\n");
        const std::uint64_t longBytes = std::uint64_t(81) * 60 * 75 * 2352;
        Save(d + "/long.wav", Wav(Bytes()).substr(0, 40) + std::string{char(longBytes), char(longBytes >> 8),
                                                                          char(longBytes >> 16), char(longBytes >> 24)});
        std::filesystem::resize_file(d + "/long.wav", 44 + longBytes);
        {
            // the RIFF size too
            std::fstream f(d + "/long.wav", std::ios::in | std::ios::out | std::ios::binary);
            const std::uint64_t riff = 36 + longBytes;
            const char size[4] = {char(riff), char(riff >> 8), char(riff >> 16), char(riff >> 24)};
            f.seekp(4);
            f.write(size, 4);
        }
        Save(d + "/long.toc", "CD_DA\nTRACK AUDIO\nFILE \"" + d + "/long.wav\" 0\n");
        // A data track of 600 MB (sparse behind its first 4 MB), written
        // far longer than the peers live when they are killed.
        big_ = new Bytes(Pattern(2000 * 2048, 21));
        Save(d + "/big.bin", *big_);
        std::filesystem::resize_file(d + "/big.bin", std::uintmax_t(600) * 1000 * 1000);
        Save(d + "/big.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"" + d + "/big.bin\"\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete one_;
        delete two_;
        delete big_;
        dir_ = nullptr;
        one_ = two_ = big_ = nullptr;
    }
    void SetUp() override {
        QUILLORY_NEEDS_PEERS("wodim", "cdrdao", "readom", "genisoimage");
        iso_ = kt_test::ReadFileBytes(dir_->Path() + "/data.iso");
        ASSERT_GT(iso_.size(), 700u * 2048) << "genisoimage made no image";
        work_ = dir_->Path() + "/" + GetParam().name;
        std::filesystem::create_directories(work_);
        Save(work_ + "/peer.ini", "[target 0]\nfolder=" + work_ + "/disc\nmodel=" + GetParam().model + "\n");
    }
    static std::string WodimMode(const Road& road) { return road.mode ? road.mode : road.dao ? "-dao" : "-tao"; }
    // The disc as the recorder left it in its folder.
    void LoadDisc(vrec::Disc& disc) {
        vrec::DiscStore store(work_ + "/disc");
        std::string error;
        ASSERT_TRUE(store.Load(disc, error)) << error;
    }
    // cdrdao writes a toc file of the suite's folder with the road's driver.
    kt_test::ToolResult CdrdaoWrite(const Road& road, const std::string& toc, std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {"cdrdao", "write", "--device", "/dev/sg0", "--driver", road.driver};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-n", dir_->Path() + "/" + toc});
        return Peer(argv);
    }
    // A peer against the emulated drive, in a process of its own.
    kt_test::ToolResult Peer(const std::vector<std::string>& argv) {
        std::vector<std::string> env = kt_test::InterposerEnvironment(work_ + "/peer.ini");
        env.push_back("QUILLORY_VREC_TRACE=" + work_ + "/trace.txt");
        return kt_test::RunTool(argv, env);
    }
    // Starts a peer against the emulated drive and kills it (with its
    // helper processes, as a power cut would) once at least minBlocks of
    // its data reached the disc; false with why when it ended before.
    bool KilledAfterItsData(const std::vector<std::string>& argv, std::int32_t minBlocks, std::string& why) {
        const std::string log = work_ + "/killed.log";
        if (kt_test::RunToolKilledWhenFileGrows(
                argv,
                kt_test::InterposerEnvironment(work_ + "/peer.ini"),
                log, work_ + "/disc/disc.blocks", (150u + std::uint64_t(minBlocks)) * 2352))
            return true;
        return why = "the writer ended before it was killed:\n" + kt_test::ReadFileBytes(log), false;
    }
    void Write(const Road& road) {
        const std::string d = dir_->Path();
        kt_test::ToolResult w;
        if (std::string(road.writer) == "cdrdao")
            w = CdrdaoWrite(road, "mixed.toc");
        else
            w = Peer({"wodim", "dev=/dev/sg0", "gracetime=0", std::string("driver=") + road.driver, WodimMode(road),
                      "-data", d + "/data.iso", "-audio", d + "/one.wav", d + "/two.wav"});
        ASSERT_EQ(w.exitCode, 0) << w.out;
        vrec::Disc disc;
        ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
        ASSERT_EQ(disc.tracks.size(), 3u) << vrec::DescribeDisc(disc);
        EXPECT_TRUE(disc.complete);
        EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Mode1);
        runOut_ = disc.tracks[0].tao;
        if (!disc.tracks[2].tao) {
            // Written at once, the last track holds its samples and nothing
            // more: the lead-out follows them.
            EXPECT_EQ(disc.tracks[2].end - disc.tracks[2].start, 300) << vrec::DescribeDisc(disc);
            EXPECT_EQ(disc.sessions.back().leadOut, disc.tracks[2].end) << vrec::DescribeDisc(disc);
        }
    }
    // cdrdao's reader for the family: the table, then the whole disc.
    void CdrdaoReads(const Road& road) {
        const kt_test::ToolResult toc =
            Peer({"cdrdao", "read-toc", "--device", "/dev/sg0", "--driver", road.reader, work_ + "/read-toc.toc"});
        ASSERT_EQ(toc.exitCode, 0) << toc.out;
        const std::string table = kt_test::ReadFileBytes(work_ + "/read-toc.toc");
        EXPECT_TRUE(Contains(table, "TRACK MODE1")) << table;
        EXPECT_TRUE(Contains(table, "// Track 3\nTRACK AUDIO")) << table;
        if (runOut_) return;
        const kt_test::ToolResult cd = Peer({"cdrdao", "read-cd", "--device", "/dev/sg0", "--driver", road.reader,
                                             "--datafile", work_ + "/read.bin", work_ + "/read.toc"});
        ASSERT_EQ(cd.exitCode, 0) << cd.out;
        EXPECT_FALSE(Contains(cd.out, "ERROR")) << cd.out;
        EXPECT_FALSE(Contains(cd.out, "CRC error")) << cd.out;
        // The data track's user data, then the samples (big-endian in
        // cdrdao's data file).
        const Bytes bin = kt_test::ReadFileBytes(work_ + "/read.bin");
        ASSERT_GE(bin.size(), iso_.size());
        EXPECT_TRUE(bin.compare(0, iso_.size(), iso_) == 0) << "the data track differs";
        EXPECT_TRUE(HoldsInOrder(Swapped(bin.substr(iso_.size())), *one_, *two_));
    }
    // The next writer (the road's, or its next) goes behind the one track
    // an open session holds (first) with an audio track and closes the
    // session; first's opening blocks read back with readom as data, the
    // new track's samples through the export.
    void NextWriteBehind(const Road& road, const vrec::Track& first, const Bytes& data) {
        const std::string d = dir_->Path();
        const std::string next = *road.next ? road.next : road.driver;
        const kt_test::ToolResult w =
            std::string(road.writer) == "cdrdao" && !*road.next
                ? CdrdaoWrite(road, "second.toc")
                : Peer({"wodim", "dev=/dev/sg0", "gracetime=0", "driver=" + next, "-tao", "-audio", d + "/two.wav"});
        ASSERT_EQ(w.exitCode, 0) << w.out;
        vrec::Disc disc;
        ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
        ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
        EXPECT_EQ(disc.tracks[0].dataEnd, first.dataEnd) << vrec::DescribeDisc(disc);
        EXPECT_GE(disc.tracks[1].pregapStart, first.end) << vrec::DescribeDisc(disc);
        EXPECT_EQ(disc.tracks[1].mode, vrec::TrackMode::Audio);
        EXPECT_TRUE(disc.sessions.back().closed) << vrec::DescribeDisc(disc);

        const kt_test::ToolResult r = Peer({"readom", "dev=/dev/sg0", "f=" + work_ + "/first.bin",
                                            "sectors=0-" + std::to_string(data.size() / 2048)});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(kt_test::ReadFileBytes(work_ + "/first.bin") == data) << "readom's blocks differ";
        vrec::ExportResult exported;
        std::string error;
        ASSERT_TRUE(vrec::ExportDisc(work_ + "/disc", work_ + "/export", "disc", exported, error)) << error;
        const Bytes bin = kt_test::ReadFileBytes(exported.binPath);
        EXPECT_TRUE(bin.compare(std::size_t(disc.tracks[1].start) * 2352, two_->size(), *two_) == 0)
            << "the second track's samples differ";
    }
    void ReadomReads() {
        const std::string out = work_ + "/readom.iso";
        const std::size_t blocks = iso_.size() / 2048;
        const kt_test::ToolResult r =
            Peer({"readom", "dev=/dev/sg0", "f=" + out, "sectors=0-" + std::to_string(blocks)});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(kt_test::ReadFileBytes(out) == iso_) << "readom's image differs";
    }
    void ExportReads() {
        vrec::ExportResult exported;
        std::string error;
        ASSERT_TRUE(vrec::ExportDisc(work_ + "/disc", work_ + "/export", "disc", exported, error)) << error;
        ASSERT_FALSE(exported.isoPaths.empty());
        EXPECT_TRUE(kt_test::ReadFileBytes(exported.isoPaths[0]).compare(0, iso_.size(), iso_) == 0);
        EXPECT_TRUE(HoldsInOrder(kt_test::ReadFileBytes(exported.binPath), *one_, *two_));
    }

    static kt_test::RecorderTempDir* dir_;
    static Bytes* one_;
    static Bytes* big_;   // the start of big.bin, a data track far longer than a killed write gets
    static Bytes* two_;
    Bytes iso_;
    std::string work_;
    bool runOut_ = false;   // the data track ends in run-out blocks
};

kt_test::RecorderTempDir* PeerRoad::dir_ = nullptr;
Bytes* PeerRoad::one_ = nullptr;
Bytes* PeerRoad::two_ = nullptr;
Bytes* PeerRoad::big_ = nullptr;

TEST_P(PeerRoad, MixedDiscWrittenAndReadBackByThePeer) {
    const Road& road = GetParam();
    ASSERT_NO_FATAL_FAILURE(Write(road));
    if (*road.reader) {
        SCOPED_TRACE(std::string("cdrdao ") + road.reader);
        CdrdaoReads(road);
    }
    ReadomReads();
    ExportReads();
}

INSTANTIATE_TEST_SUITE_P(Families, PeerRoad, ::testing::ValuesIn(kRoads),
                         RoadName);


// The catalogue number and ISRCs a peer writes are on the disc and read back
// by the family's reader, on every write path of the peers that offer them
// (disc-at-once, track-at-once, raw with 16 or 96 sub-channel bytes, the
// vendor passes); the data track is still exact, byte for byte.
class CodesRoad : public PeerRoad {};

const Road kCodeRoads[] = {
    // MMC
    {"mmc_cdrdao", "cr-2801te", "cdrdao", "generic-mmc", true, "generic-mmc"},
    {"mmc_cdrdao_raw", "cr-2801te", "cdrdao", "generic-mmc-raw", true, "generic-mmc"},
    {"hp7100_cdrdao_raw", "cd-writer+7100", "cdrdao", "generic-mmc-raw", true, "generic-mmc"},
    {"mmc_wodim_dao", "px-w1210s", "wodim", "mmc_cdr", true, "generic-mmc"},
    {"mmc_wodim_tao", "px-w1210s", "wodim", "mmc_cdr", false, "generic-mmc"},
    {"mmc_wodim_raw96r", "waitec-shuttle", "wodim", "mmc_cdr", true, "generic-mmc", "-raw96r"},
    {"mmc_wodim_raw16", "cr-2801te", "wodim", "mmc_cdr", true, "generic-mmc", "-raw16"},
    // Yamaha-pattern SCSI
    {"yamaha_cdrdao", "crw4260", "cdrdao", "generic-mmc", true, "generic-mmc"},
    {"yamaha_wodim", "crw4260", "wodim", "mmc_cdr", true, "generic-mmc"},
    {"plextor_cdrdao", "px-w8220t", "cdrdao", "generic-mmc", true, "plextor"},
    // Philips command set (wodim's track-at-once drivers for it send no codes)
    {"cdd521_cdrdao", "cdd521", "cdrdao", "cdd2600", true, "cdd2600"},
    {"hp6020_cdrdao", "hp6020", "cdrdao", "cdd2600", true, "cdd2600"},
    {"cdr100_cdrdao", "cdr100", "cdrdao", "yamaha-cdr10x", true, "yamaha-cdr10x"},
    {"cw7501_wodim", "cw-7501", "wodim", "cw_7501", true, "generic-mmc"},
    // Ricoh
    {"mp6200s_cdrdao", "mp6200s", "cdrdao", "ricoh-mp6200", true, "ricoh-mp6200"},
    // JVC/TEAC
    {"teac55_cdrdao", "cd-r55s", "cdrdao", "teac-cdr55", true, "teac-cdr55"},
    {"jvc2010_cdrdao", "xr-w2010", "cdrdao", "teac-cdr55", true, "teac-cdr55"},
};

TEST_P(CodesRoad, CatalogueNumberAndIsrcsWrittenAndReadBack) {
    const Road& road = GetParam();
    const std::string d = dir_->Path();
    kt_test::ToolResult w;
    if (std::string(road.writer) == "cdrdao") {
        w = CdrdaoWrite(road, "codes.toc");
    } else {
        w = Peer({"wodim", "dev=/dev/sg0", "gracetime=0", std::string("driver=") + road.driver, WodimMode(road),
                  std::string("mcn=") + kMcn, "-data", d + "/data.iso", "-audio", std::string("isrc=") + kIsrc[0],
                  d + "/one.wav", std::string("isrc=") + kIsrc[1], d + "/two.wav"});
    }
    ASSERT_EQ(w.exitCode, 0) << w.out;
    vrec::Disc disc;
    ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
    ASSERT_EQ(disc.tracks.size(), 3u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.mcn, kMcn);
    EXPECT_EQ(disc.tracks[1].isrc, kIsrc[0]);
    EXPECT_EQ(disc.tracks[2].isrc, kIsrc[1]);
    const kt_test::ToolResult toc =
        Peer({"cdrdao", "read-toc", "--device", "/dev/sg0", "--driver", road.reader, work_ + "/read-toc.toc"});
    ASSERT_EQ(toc.exitCode, 0) << toc.out;
    const std::string table = kt_test::ReadFileBytes(work_ + "/read-toc.toc");
    EXPECT_TRUE(Contains(table, std::string("CATALOG \"") + kMcn + "\"")) << table;
    EXPECT_TRUE(Contains(table, std::string("ISRC \"") + kIsrc[0] + "\"")) << table;
    EXPECT_TRUE(Contains(table, std::string("ISRC \"") + kIsrc[1] + "\"")) << table;
    ReadomReads();
    ExportReads();
}

INSTANTIATE_TEST_SUITE_P(Families, CodesRoad, ::testing::ValuesIn(kCodeRoads),
                         RoadName);

// Audio written track-at-once read back whole with the family's reader
// (cdrdao read-cd --tao-source): the link blocks between the tracks read as
// audio, and every sample is there.
class TaoAudioRoad : public PeerRoad {};

const Road kTaoAudioRoads[] = {
    {"mmc_wodim", "px-w1210s", "wodim", "mmc_cdr", false, "generic-mmc"},
    {"yamaha_wodim", "crw4260", "wodim", "mmc_cdr", false, "generic-mmc"},
    {"plextor_wodim", "px-w8220t", "wodim", "mmc_cdr", false, "plextor"},
    {"cdd521_wodim", "cdd521", "wodim", "philips_cdd521", false, "cdd2600"},
    {"cdr100_wodim", "cdr100", "wodim", "yamaha_cdr100", false, "yamaha-cdr10x"},
    {"cdu924_wodim", "cdu924", "wodim", "sony_cdu924", false, "sony-cdu920"},
    {"teac55_wodim", "cd-r55s", "wodim", "teac_cdr50", false, "teac-cdr55"},
};

TEST_P(TaoAudioRoad, AudioTracksReadBackAcrossTheLinkBlocks) {
    const Road& road = GetParam();
    const std::string d = dir_->Path();
    const kt_test::ToolResult w = Peer({"wodim", "dev=/dev/sg0", "gracetime=0", std::string("driver=") + road.driver,
                                        "-tao", "-audio", d + "/one.wav", d + "/two.wav"});
    ASSERT_EQ(w.exitCode, 0) << w.out;
    const kt_test::ToolResult cd = Peer({"cdrdao", "read-cd", "--device", "/dev/sg0", "--driver", road.reader,
                                         "--tao-source", "--datafile", work_ + "/read.bin", work_ + "/read.toc"});
    ASSERT_EQ(cd.exitCode, 0) << cd.out;
    EXPECT_FALSE(Contains(cd.out, "ERROR")) << cd.out;
    EXPECT_TRUE(HoldsInOrder(Swapped(kt_test::ReadFileBytes(work_ + "/read.bin")), *one_, *two_));
}

INSTANTIATE_TEST_SUITE_P(Families, TaoAudioRoad, ::testing::ValuesIn(kTaoAudioRoads),
                         RoadName);

// A second session written session-at-once after a first one left open:
// both are on the disc, the second from its pregap on.
class SecondSessionRoad : public PeerRoad {};

const Road kSecondSessionRoads[] = {
    {"mmc_cdrdao", "cr-2801te", "cdrdao", "generic-mmc", true, "generic-mmc"},
    {"teacmmc_cdrdao", "cd-r56s", "cdrdao", "generic-mmc", true, "generic-mmc"},
    {"yamaha_cdrdao", "crw4260", "cdrdao", "generic-mmc", true, "generic-mmc"},
    {"plextor_cdrdao", "px-w8220t", "cdrdao", "generic-mmc", true, "plextor"},
    {"cdd521_cdrdao", "cdd521", "cdrdao", "cdd2600", true, "cdd2600"},
    {"hp6020_cdrdao", "hp6020", "cdrdao", "cdd2600", true, "cdd2600"},
    {"mp6200s_cdrdao", "mp6200s", "cdrdao", "ricoh-mp6200", true, "ricoh-mp6200"},
    {"teac55_cdrdao", "cd-r55s", "cdrdao", "teac-cdr55", true, "teac-cdr55"},
    {"jvc2010_cdrdao", "xr-w2010", "cdrdao", "teac-cdr55", true, "teac-cdr55"},
};

TEST_P(SecondSessionRoad, SecondSessionAtOnce) {
    const Road& road = GetParam();
    // A toc of audio alone for a disc left open: cdrdao wants --force.
    const kt_test::ToolResult first = CdrdaoWrite(road, "first.toc", {"--multi", "--force"});
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const kt_test::ToolResult second = CdrdaoWrite(road, "second.toc");
    ASSERT_EQ(second.exitCode, 0) << second.out;
    vrec::Disc disc;
    ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
    ASSERT_EQ(disc.sessions.size(), 2u) << vrec::DescribeDisc(disc);
    ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks[1].pregapStart, disc.sessions[1].start);
    EXPECT_EQ(disc.tracks[1].start, disc.sessions[0].leadOut + 6750 + 4500 + 150);
    const kt_test::ToolResult toc = Peer({"cdrdao", "read-toc", "--device", "/dev/sg0", "--driver", road.reader,
                                          "--session", "2", work_ + "/read-toc.toc"});
    ASSERT_EQ(toc.exitCode, 0) << toc.out;
    EXPECT_TRUE(Contains(kt_test::ReadFileBytes(work_ + "/read-toc.toc"), "TRACK AUDIO"));
    vrec::ExportResult exported;
    std::string error;
    ASSERT_TRUE(vrec::ExportDisc(work_ + "/disc", work_ + "/export", "disc", exported, error)) << error;
    EXPECT_TRUE(HoldsInOrder(kt_test::ReadFileBytes(exported.binPath), *one_, *two_));
}

INSTANTIATE_TEST_SUITE_P(Families, SecondSessionRoad, ::testing::ValuesIn(kSecondSessionRoads),
                         RoadName);

// A writer killed after its data began: what reached the disc stays a
// track of its own, and the peer writes behind it on its next run (and
// fixates: the JVC/TEAC drives show the recovered track in their TOC, with
// the next program area behind it); the killed track's data reads back
// as sent.
class KilledWriteRoad : public PeerRoad {};

const Road kKilledWriteRoads[] = {
    {"mmc_wodim", "px-w1210s", "wodim", "mmc_cdr", false, ""},
    {"mmc_cdrdao", "cr-2801te", "cdrdao", "generic-mmc", true, "", nullptr, "mmc_cdr"},
    {"yamaha_wodim", "crw4260", "wodim", "mmc_cdr", false, ""},
    {"cdd521_wodim", "cdd521", "wodim", "philips_cdd521", false, ""},
    {"ro1420_wodim", "ro-1420c", "wodim", "ricoh_ro1420c", false, ""},
    {"mp6200s_cdrdao", "mp6200s", "cdrdao", "ricoh-mp6200", true, "", nullptr, "mmc_cdr"},
    {"cdu924_wodim", "cdu924", "wodim", "sony_cdu924", false, ""},
    {"teac55_wodim", "cd-r55s", "wodim", "teac_cdr50", false, ""},
    {"jvc2010_wodim", "xr-w2010", "wodim", "teac_cdr50", false, ""},
    {"teac55_cdrdao", "cd-r55s", "cdrdao", "teac-cdr55", true, ""},
};

TEST_P(KilledWriteRoad, NextWriteGoesBehindWhatTheKilledOneLeft) {
    const Road& road = GetParam();
    const std::string d = dir_->Path();
    const bool cdrdao = std::string(road.writer) == "cdrdao";
    std::string why;
    ASSERT_TRUE(KilledAfterItsData(
        cdrdao ? std::vector<std::string>{"cdrdao", "write", "--device", "/dev/sg0", "--driver", road.driver, "-n",
                                          d + "/big.toc"}
               : std::vector<std::string>{"wodim", "dev=/dev/sg0", "gracetime=0", std::string("driver=") + road.driver,
                                          "-tao", "-data", d + "/big.bin"},
        3000, why))
        << why;
    vrec::Disc disc;
    ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
    ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    const vrec::Track killed = disc.tracks[0];
    EXPECT_EQ(killed.mode, vrec::TrackMode::Mode1) << vrec::DescribeDisc(disc);
    EXPECT_GE(killed.dataEnd - killed.start, 2000) << vrec::DescribeDisc(disc);

    NextWriteBehind(road, killed, *big_);
}

INSTANTIATE_TEST_SUITE_P(Families, KilledWriteRoad, ::testing::ValuesIn(kKilledWriteRoads),
                         RoadName);

// A session left open on purpose: wodim writes the data track and does not
// fixate (-nofix). The JVC/TEAC drives list the open session's tracks from
// their PMA, with the next pregap behind them, so the next writer numbers
// its track after them, writes behind them and closes the session.
class LeftOpenRoad : public PeerRoad {};

const Road kLeftOpenRoads[] = {
    {"teac55_wodim", "cd-r55s", "wodim", "teac_cdr50", false, ""},
    {"jvc2010_wodim", "xr-w2010", "wodim", "teac_cdr50", false, ""},
    {"teac55_cdrdao", "cd-r55s", "cdrdao", "teac-cdr55", true, ""},
};

TEST_P(LeftOpenRoad, NextWriteGoesBehindTheOpenSessionsTrack) {
    const kt_test::ToolResult w = Peer({"wodim", "dev=/dev/sg0", "gracetime=0", "driver=teac_cdr50", "-tao", "-nofix",
                                        "-data", dir_->Path() + "/data.iso"});
    ASSERT_EQ(w.exitCode, 0) << w.out;
    vrec::Disc disc;
    ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
    ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    ASSERT_FALSE(disc.sessions.back().closed) << vrec::DescribeDisc(disc);
    NextWriteBehind(GetParam(), disc.tracks[0], iso_);
}

INSTANTIATE_TEST_SUITE_P(Families, LeftOpenRoad, ::testing::ValuesIn(kLeftOpenRoads), RoadName);

// A CD-RW in a drive that writes CD-R only: the peer's write (and, where
// the peer erases, its blank) is refused and the disc stays as it was; a
// drive of the same family that writes CD-RW takes them.
class CdRwRoad : public PeerRoad {
protected:
    void SetUp() override {
        PeerRoad::SetUp();
        if (IsSkipped()) return;
        Save(work_ + "/peer.ini", "[target 0]\nfolder=" + work_ + "/disc\nmodel=" + GetParam().model +
                                      "\nmedium=cdrw80\neject=same\n");
    }
};

const Road kCdRwRoads[] = {
    // MMC: cr-2801te writes CD-R only, px-w1210s CD-RW too
    {"mmc_wodim_cdr_only", "cr-2801te", "wodim", "mmc_cdr", true, ""},
    {"mmc_wodim_rw", "px-w1210s", "wodim", "mmc_cdr", true, ""},
    {"mmc_cdrdao_cdr_only", "cr-2801te", "cdrdao", "generic-mmc", true, ""},
    {"mmc_cdrdao_rw", "px-w1210s", "cdrdao", "generic-mmc", true, ""},
    {"teacmmc_wodim_cdr_only", "cd-r56s", "wodim", "mmc_cdr", true, ""},
    {"atapi_wodim_cdr_only", "ome-w141", "wodim", "mmc_cdr", true, ""},
    // Yamaha pattern: cdr400t CD-R only, crw4260 CD-RW
    {"yamaha_wodim_cdr_only", "cdr400t", "wodim", "mmc_cdr", true, ""},
    {"yamaha_wodim_rw", "crw4260", "wodim", "mmc_cdr", true, ""},
    // the vendor sets (no blank in their peers' drivers): the write is refused
    {"cdd521_cdrdao_cdr_only", "cdd521", "cdrdao", "cdd2600", true, ""},
    {"sony_cdrdao_cdr_only", "cdu926s", "cdrdao", "sony-cdu920", true, ""},
    {"teac_cdrdao_cdr_only", "cd-r55s", "cdrdao", "teac-cdr55", true, ""},
    {"ro1420_wodim_cdr_only", "ro-1420c", "wodim", "ricoh_ro1420c", false, ""},
    {"mp6200s_cdrdao_rw", "mp6200s", "cdrdao", "ricoh-mp6200", true, ""},
};

TEST_P(CdRwRoad, CdRwOnlyWhereTheModelWritesIt) {
    const Road& road = GetParam();
    const std::string d = dir_->Path();
    const bool rw = vrec::FindProfile(road.model)->caps.writesCdRw;
    const bool wodim = std::string(road.writer) == "wodim";
    const bool mmc = std::string(road.driver) == "mmc_cdr" || std::string(road.driver) == "generic-mmc";
    if (mmc) {
        const kt_test::ToolResult blank =
            wodim ? Peer({"wodim", "dev=/dev/sg0", "gracetime=0", "driver=mmc_cdr", "blank=fast"})
                  : Peer({"cdrdao", "blank", "--device", "/dev/sg0", "--driver", road.driver, "--blank-mode", "minimal"});
        EXPECT_EQ(blank.exitCode == 0, rw) << blank.out;
    }
    const kt_test::ToolResult w =
        wodim ? Peer({"wodim", "dev=/dev/sg0", "gracetime=0", std::string("driver=") + road.driver, WodimMode(road),
                      "-audio", d + "/one.wav"})
              : CdrdaoWrite(road, "first.toc");
    EXPECT_EQ(w.exitCode == 0, rw) << w.out;
    vrec::Disc disc;
    ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
    EXPECT_EQ(disc.kind, vrec::MediumKind::CdRw);
    EXPECT_EQ(disc.tracks.size(), rw ? 1u : 0u) << vrec::DescribeDisc(disc);
}

INSTANTIATE_TEST_SUITE_P(Families, CdRwRoad, ::testing::ValuesIn(kCdRwRoads),
                         RoadName);

// A track longer than the disc, sent by a peer told to overburn: the drive
// refuses it before the first block and the disc stays blank.
class OverburnRoad : public PeerRoad {};

const Road kOverburnRoads[] = {
    {"mmc_cdrdao", "cr-2801te", "cdrdao", "generic-mmc", true, ""},
    {"mmc_wodim", "px-w1210s", "wodim", "mmc_cdr", true, ""},
    {"yamaha_cdrdao", "crw4260", "cdrdao", "generic-mmc", true, ""},
    {"cdd521_cdrdao", "cdd521", "cdrdao", "cdd2600", true, ""},
    {"cdr100_cdrdao", "cdr100", "cdrdao", "yamaha-cdr10x", true, ""},
    {"mp6200s_cdrdao", "mp6200s", "cdrdao", "ricoh-mp6200", true, ""},
    {"cdu926_cdrdao", "cdu926s", "cdrdao", "sony-cdu920", true, ""},
    {"teac55_cdrdao", "cd-r55s", "cdrdao", "teac-cdr55", true, ""},
};

TEST_P(OverburnRoad, TrackLongerThanTheDiscIsRefused) {
    const Road& road = GetParam();
    const std::string d = dir_->Path();
    const kt_test::ToolResult w =
        std::string(road.writer) == "cdrdao"
            ? CdrdaoWrite(road, "long.toc", {"--overburn"})
            : Peer({"wodim", "dev=/dev/sg0", "gracetime=0", std::string("driver=") + road.driver, "-dao", "-overburn",
                    "-audio", d + "/long.wav"});
    EXPECT_NE(w.exitCode, 0) << w.out;
    vrec::Disc disc;
    ASSERT_NO_FATAL_FAILURE(LoadDisc(disc));
    EXPECT_EQ(disc.Status(), vrec::DiscStatus::Blank) << vrec::DescribeDisc(disc);
}

INSTANTIATE_TEST_SUITE_P(Families, OverburnRoad, ::testing::ValuesIn(kOverburnRoads),
                         RoadName);

}  // namespace
