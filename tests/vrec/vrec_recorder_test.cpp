// The virtual recorder through Target::Execute: sense answers, the address
// arithmetic of track-at-once and multisession discs, session-at-once with
// cue sheets, blanking, persistence and the test hooks.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "platform/vrec/vrec_config.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_sector_fast.h"
#include "tests/vrec/vrec_test_util.h"

using namespace vrec_test;
using vrec::Direction;

namespace {

const std::vector<std::uint8_t> kTur = {0, 0, 0, 0, 0, 0};

class VrecRecorder : public ::testing::Test {
protected:
    void Start(const std::string& extra = "", bool clearAttention = true) {
        WriteFile(dir.Path() + "/vrec.ini", "[target 0]\nfolder=disc\n" + extra);
        vrec::test::SetClock(&clock);
        vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
        t = vrec::Host::Instance().GetTarget(0);
        rec = vrec::test::GetRecorder(0);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(rec, nullptr);
        if (clearAttention) None(t, kTur);
    }
    void TearDown() override {
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }
    // Mode page 05 for a track, then count blocks of the given size at lba.
    Reply SetPage(std::uint8_t writeType, std::uint8_t trackMode, std::uint8_t blockType, std::uint8_t multi = 0,
                  bool test = false) {
        auto list = Page05(writeType, trackMode, blockType, multi, test);
        return Out(t, ModeSelect10(list.size()), list);
    }
    Reply WriteBlocks(std::int32_t lba, std::uint16_t count, std::size_t size, std::uint8_t fill) {
        std::vector<std::uint8_t> data(count * size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(fill + i / size);
        return Out(t, Cdb10(0x2A, lba, count), data);
    }
    std::int32_t NextWritable() {
        Reply r = In(t, {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 0x24, 0}, 36);
        EXPECT_TRUE(r.Good());
        return (r.data.at(7) & 1) ? static_cast<std::int32_t>(Be32(r.data, 12)) : -1;
    }
    Reply Sync() { return None(t, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
    Reply CloseSession() { return None(t, {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}); }
    // One track-at-once track: page 05, blocks, SYNCHRONIZE CACHE.
    void TaoTrack(bool audio, std::uint16_t blocks, std::uint8_t multi = 3) {
        ASSERT_TRUE(SetPage(1, audio ? 0 : 4, audio ? 0 : 8, multi).Good());
        const std::int32_t nwa = NextWritable();
        ASSERT_GE(nwa, 0);
        ASSERT_TRUE(WriteBlocks(nwa, blocks, audio ? 2352 : 2048, 0x10).Good());
        ASSERT_TRUE(Sync().Good());
    }

    TempFolder dir;
    vrec::ManualClock clock;
    vrec::Target* t = nullptr;
    vrec::RecorderControl* rec = nullptr;
};

TEST_F(VrecRecorder, RefusesAsADriveDoes) {
    Start();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> cdb;
        Direction dir;
        std::uint32_t length;
        std::uint32_t sense;
    };
    const std::vector<Case> cases = {
        {"unknown operation code", {0xFF, 0, 0, 0, 0, 0}, Direction::None, 0, 0x052000},
        {"READ TOC of a blank disc", {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, Direction::In, 804, 0x052400},
        {"READ beyond the capacity", Cdb10(0x28, 400000, 1), Direction::In, 2048, 0x052100},
        {"READ of an unwritten block", Cdb10(0x28, 100, 1), Direction::In, 2048, 0x052100},
        {"WRITE away from the next writable address", Cdb10(0x2A, 5, 1), Direction::Out, 2048, 0x052102},
        {"MODE SENSE of a page the drive lacks", {0x5A, 0, 0x30, 0, 0, 0, 0, 0, 0xFF, 0}, Direction::In, 255, 0x052400},
        {"MODE SENSE of saved values", {0x5A, 0, 0xC5, 0, 0, 0, 0, 0, 0xFF, 0}, Direction::In, 255, 0x053900},
        {"BLANK of a CD-R", {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::None, 0, 0x053005},
        {"SEND CUE SHEET in track-at-once", {0x5D, 0, 0, 0, 0, 0, 0, 0, 0x18, 0}, Direction::Out, 24, 0x052C00},
        {"INQUIRY of a vital product page", {0x12, 0x01, 0x80, 0, 0xFF, 0}, Direction::In, 255, 0x052400},
        {"READ(6) on an ATAPI drive", {0x08, 0, 0, 0, 1, 0}, Direction::In, 2048, 0x052000},
        {"READ TRACK INFORMATION of track 5", {0x52, 0x01, 0, 0, 0, 5, 0, 0, 0x24, 0}, Direction::In, 36, 0x052400},
        {"PAUSE without play", {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::None, 0, 0x052C00},
        {"CLOSE SESSION with nothing written", {0x5B, 0, 0x02, 0, 0, 0, 0, 0, 0, 0}, Direction::None, 0, 0x052C00},
    };
    for (const Case& c : cases) {
        Reply r = vrec_test::Run(t, c.cdb, c.dir, std::vector<std::uint8_t>(c.dir == Direction::Out ? c.length : 0, 0), c.length);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.Sense(), c.sense) << c.what << std::hex << " got " << r.Sense();
    }
    // REQUEST SENSE hands out the last refusal once.
    In(t, {0xFF, 0, 0, 0, 0, 0}, 0);
    Reply s = In(t, {0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(s.Good());
    EXPECT_EQ(s.data[2] & 0x0F, 5);
    EXPECT_EQ(s.data[12], 0x20);
}

TEST_F(VrecRecorder, IdentityAndAttentions) {
    Start("", false);
    Reply inq = In(t, {0x12, 0, 0, 0, 0x2C, 0}, 44);   // INQUIRY answers despite the pending attention
    ASSERT_TRUE(inq.Good());
    ASSERT_EQ(inq.data.size(), 36u);
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 36), "MITSUMI CR-2801TE       1.07");
    EXPECT_EQ(inq.data[0], 5);
    EXPECT_EQ(t->PeripheralType(), 5);
    EXPECT_EQ(None(t, kTur).Sense(), 0x062900u);   // power on
    EXPECT_TRUE(None(t, kTur).Good());
    t->Reset();
    EXPECT_EQ(None(t, kTur).Sense(), 0x062903u);   // bus device reset
    EXPECT_TRUE(None(t, kTur).Good());
}

TEST_F(VrecRecorder, TrayEjectLoadAndSwap) {
    Start("swap_ms=2000\nautoload=0\n");
    TaoTrack(false, 50);
    EXPECT_TRUE(None(t, {0x1E, 0, 0, 0, 1, 0}).Good());
    EXPECT_EQ(None(t, {0x1B, 0, 0, 0, 0x02, 0}).Sense(), 0x055302u);   // removal prevented
    None(t, {0x1E, 0, 0, 0, 0, 0});
    ASSERT_TRUE(None(t, {0x1B, 0, 0, 0, 0x02, 0}).Good());
    EXPECT_EQ(None(t, kTur).Sense(), 0x023A00u);
    // Closed again at once: the same disc, announced as a medium change.
    ASSERT_TRUE(None(t, {0x1B, 0, 0, 0, 0x03, 0}).Good());
    EXPECT_EQ(None(t, kTur).Sense(), 0x062800u);
    EXPECT_TRUE(None(t, kTur).Good());
    EXPECT_EQ(rec->DiscState().tracks.size(), 1u);
    // Open long enough for the user to change it: a fresh blank disc, the old one kept aside.
    None(t, {0x1B, 0, 0, 0, 0x02, 0});
    clock.Advance(2000);
    None(t, {0x1B, 0, 0, 0, 0x03, 0});
    EXPECT_EQ(None(t, kTur).Sense(), 0x062800u);
    EXPECT_TRUE(rec->DiscState().tracks.empty());
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/disc/ejected/1/disc.state"));
}

TEST_F(VrecRecorder, EmptyTrayUntilADiscIsInserted) {
    Start("eject=empty\nswap_ms=0\n");
    ASSERT_TRUE(None(t, {0x1B, 0, 0, 0, 0x02, 0}).Good());
    EXPECT_EQ(None(t, kTur).Sense(), 0x023A00u);   // closes by itself, but empty
    EXPECT_EQ(None(t, kTur).Sense(), 0x023A00u);
    EXPECT_FALSE(rec->HasDisc());
    ASSERT_TRUE(rec->InsertBlank({vrec::MediumKind::CdRw, 74}));
    EXPECT_EQ(None(t, kTur).Sense(), 0x062800u);
    EXPECT_TRUE(None(t, kTur).Good());
    EXPECT_EQ(rec->DiscState().kind, vrec::MediumKind::CdRw);
}

// The ASPI layer calls Execute from a worker thread per request; commands
// from several threads run one at a time and each gets its own answer.
TEST_F(VrecRecorder, CommandsFromManyThreads) {
    Start();
    TaoTrack(false, 40);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 100; ++i) {
                const std::int32_t lba = (k * 7 + i) % 40;
                Reply r = In(t, Cdb10(0x28, lba, 1), 2048);
                if (!r.Good() || r.data.at(0) != static_cast<std::uint8_t>(0x10 + lba)) ++bad;
                if (!None(t, kTur).Good()) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(rec->CommandLog().size(), 800u);
}

TEST_F(VrecRecorder, AutoloadBringsAFreshDiscAfterTheSwapTime) {
    Start("swap_ms=2000\n");
    TaoTrack(false, 10);
    ASSERT_TRUE(None(t, {0x1B, 0, 0, 0, 0x02, 0}).Good());
    EXPECT_EQ(None(t, kTur).Sense(), 0x023A00u);
    clock.Advance(2000);
    EXPECT_EQ(None(t, kTur).Sense(), 0x062800u);
    EXPECT_TRUE(None(t, kTur).Good());
    EXPECT_TRUE(rec->DiscState().tracks.empty());
    EXPECT_EQ(NextWritable(), 0);
}

TEST_F(VrecRecorder, BecomingReadyFollowsTheClock) {
    Start("ready_delay_ms=5000\n");
    EXPECT_EQ(None(t, kTur).Sense(), 0x020401u);
    Reply s = In(t, {0x03, 0, 0, 0, 18, 0}, 18);
    EXPECT_EQ(s.data[12], 0x04);
    clock.Advance(4999);
    EXPECT_EQ(None(t, kTur).Sense(), 0x020401u);
    clock.Advance(1);
    EXPECT_TRUE(None(t, kTur).Good());
}

TEST_F(VrecRecorder, FaultInjection) {
    Start();
    TaoTrack(false, 20);
    rec->NotReadyFor(2);
    EXPECT_EQ(None(t, kTur).Sense(), 0x020401u);
    EXPECT_EQ(None(t, kTur).Sense(), 0x020401u);
    EXPECT_TRUE(None(t, kTur).Good());
    rec->BusyFor(1);
    EXPECT_EQ(None(t, kTur).status, 0x08);
    EXPECT_TRUE(None(t, kTur).Good());
    rec->InjectMediumError(7);
    Reply r = In(t, Cdb10(0x28, 5, 4), 4 * 2048);
    EXPECT_EQ(r.Sense(), 0x031100u);
    EXPECT_TRUE(r.infoValid);
    EXPECT_EQ(r.info, 7u);
    EXPECT_EQ(r.data.size(), 2u * 2048);   // the blocks before the bad one arrive
    rec->ClearFaults();
    EXPECT_TRUE(In(t, Cdb10(0x28, 5, 4), 4 * 2048).Good());
    // A transient error fails the reads that reach its block, then clears;
    // reads that stop before it do not count.
    rec->InjectTransientMediumError(8, 2);
    EXPECT_TRUE(In(t, Cdb10(0x28, 5, 3), 3 * 2048).Good());
    EXPECT_EQ(In(t, Cdb10(0x28, 5, 4), 4 * 2048).info, 8u);
    EXPECT_EQ(In(t, Cdb10(0x28, 8, 1), 2048).Sense(), 0x031100u);
    EXPECT_TRUE(In(t, Cdb10(0x28, 5, 4), 4 * 2048).Good());
    // A write error part way through a write leaves the track at the last good block.
    ASSERT_TRUE(SetPage(1, 4, 8, 3).Good());
    const std::int32_t nwa = NextWritable();
    rec->InjectWriteError(nwa + 3);
    EXPECT_EQ(WriteBlocks(nwa, 5, 2048, 0).Sense(), 0x030C00u);
    EXPECT_EQ(rec->DiscState().tracks.back().dataEnd, nwa + 3);
    // The log holds every command with its data length.
    auto log = rec->CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().cdb[0], 0x2A);
    EXPECT_EQ(log.back().dataLength, 5u * 2048);
    EXPECT_EQ(log.back().asc, 0x0C);
}

// Sectors are stored behind the host's back; a store that fails (here the
// block file may not grow any further) still fails a later write, or at the
// latest the cache flush, at the first block that did not reach the file.
TEST_F(VrecRecorder, FailedBackgroundStoreIsReported) {
    Start();
    ASSERT_TRUE(SetPage(1, 4, 8).Good());
    const std::int32_t nwa = NextWritable();
    ASSERT_GE(nwa, 0);
    ASSERT_TRUE(WriteBlocks(nwa, 4, 2048, 0).Good());
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(nwa + 150 + 10) * vrec::kRawSector;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Reply failed;
    std::int32_t lba = nwa + 4;
    for (int i = 0; i < 40 && failed.status == 0; ++i, lba += 8) {
        Reply r = WriteBlocks(lba, 8, 2048, 0);
        if (!r.Good()) failed = r;
    }
    if (failed.status == 0) failed = Sync();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failed.Sense(), 0x030C00u);
    EXPECT_TRUE(failed.infoValid);
    EXPECT_EQ(failed.info, static_cast<std::uint32_t>(nwa + 10));
    EXPECT_EQ(Sync().Sense(), 0x030C00u);   // it stays failed
}

// A small file system of its own for the disc folder (tmpfs of the given
// size), unmounted when the case ends; Mounted() is false where mounting is
// not allowed.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& path, const char* size) : path_(path) {
        ::mkdir(path.c_str(), 0755);
        mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    // Makes room: the file system grows to size.
    bool Grow(const char* size) {
        return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, (std::string("size=") + size).c_str()) == 0;
    }
    // Takes the room that is left.
    void Fill() {
        std::vector<char> block(64 * 1024, 'x');
        FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {}
        std::fclose(f);
    }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

constexpr std::uint32_t kFolderFull = 0x072707;   // DATA PROTECT, space allocation failed

// The file system holding the disc folder fills during a track-at-once
// write: the write fails with the folder-full answer, the state records the
// blocks that reached the disc, and after a restart the CD-R shows them and
// takes nothing more (it is never written again from its start).
TEST_F(VrecRecorder, FullDiscFolderKeepsWhatReachedTheDisc) {
    SmallFileSystem fs(dir.Path() + "/disc", "2m");
    if (!fs.Mounted()) QUILLORY_CANNOT_RUN() << "no small file system: " << fs.Why();
    Start();
    ASSERT_TRUE(SetPage(1, 4, 8).Good());
    const std::int32_t nwa = NextWritable();
    ASSERT_EQ(nwa, 0);
    Reply failed;
    for (std::int32_t lba = nwa; lba < 4000 && failed.status == 0; lba += 16) {
        Reply r = WriteBlocks(lba, 16, 2048, 1);
        if (!r.Good()) failed = r;
    }
    if (failed.status == 0) failed = Sync();
    EXPECT_EQ(failed.Sense(), kFolderFull);

    // The state as saved: the track ends where the blocks stopped.
    vrec::DiscStore store(dir.Path() + "/disc");
    vrec::Disc saved;
    std::string error;
    ASSERT_TRUE(store.Load(saved, error)) << error;
    ASSERT_EQ(saved.tracks.size(), 1u) << vrec::DescribeDisc(saved);
    const vrec::Track written = saved.tracks[0];
    EXPECT_GT(written.dataEnd, 100) << vrec::DescribeDisc(saved);
    EXPECT_LT(written.dataEnd, 4000);
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(rec->ReadRaw(written.dataEnd - 1, raw));
    EXPECT_EQ(raw.at(15), 1) << "the last recorded block is a written Mode 1 sector";

    // The next start: the disc as written, and no write reaches it.
    Start();
    vrec::Disc loaded = rec->DiscState();
    ASSERT_EQ(loaded.tracks.size(), 1u) << vrec::DescribeDisc(loaded);
    EXPECT_EQ(loaded.tracks[0].dataEnd, written.dataEnd);
    EXPECT_NE(loaded.Status(), vrec::DiscStatus::Blank);
    ASSERT_TRUE(SetPage(1, 4, 8).Good());
    EXPECT_EQ(WriteBlocks(0, 16, 2048, 9).Sense(), kFolderFull);
    EXPECT_EQ(WriteBlocks(written.dataEnd, 16, 2048, 9).Sense(), kFolderFull);
    EXPECT_EQ(rec->DiscState().tracks.at(0).dataEnd, written.dataEnd);
}

// A cue sheet of the given entries.
std::vector<std::uint8_t> Cue(std::initializer_list<std::array<std::uint8_t, 8>> entries);

// One audio track, its pregap sent by the host, the lead-out after seconds.
std::vector<std::uint8_t> OneAudioTrackCue(std::uint8_t seconds) {
    return Cue({{0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0},
                {0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0},
                {0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0},
                {0x01, 0xAA, 0x01, 0x01, 0, 0, seconds, 0}});
}

// The folder fills during disc-at-once, before the state records anything:
// the blocks that reached the disc are on it after a restart, and once room
// is made they are not written again.
TEST_F(VrecRecorder, FullDiscFolderDuringDiscAtOnceKeepsWhatReachedTheDisc) {
    SmallFileSystem fs(dir.Path() + "/disc", "2m");
    if (!fs.Mounted()) QUILLORY_CANNOT_RUN() << "no small file system: " << fs.Why();
    Start();
    ASSERT_TRUE(SetPage(2, 0, 0).Good());
    const auto sheet = OneAudioTrackCue(30);
    ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, 32, 0}, sheet).Good());
    Reply failed;
    for (std::int32_t lba = -150; lba < 2100 && failed.status == 0; lba += 50) failed = WriteBlocks(lba, 50, 2352, 1);
    EXPECT_EQ(failed.Sense(), kFolderFull);

    Start();
    const vrec::Disc loaded = rec->DiscState();
    ASSERT_EQ(loaded.tracks.size(), 1u) << vrec::DescribeDisc(loaded);
    EXPECT_GT(loaded.tracks[0].dataEnd, 100);
    EXPECT_NE(loaded.Status(), vrec::DiscStatus::Blank);

    ASSERT_TRUE(fs.Grow("16m"));
    Start();
    const std::int32_t next = NextWritable();
    EXPECT_GE(next, loaded.tracks[0].dataEnd + 150);
    ASSERT_TRUE(SetPage(2, 0, 0).Good());
    EXPECT_EQ(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, 32, 0}, sheet).Sense(), 0x052C00u);
    ASSERT_TRUE(SetPage(1, 0, 0).Good());
    EXPECT_EQ(WriteBlocks(0, 16, 2352, 9).Sense(), 0x052102u);
    EXPECT_TRUE(WriteBlocks(next, 16, 2352, 9).Good());
}

// Full before the start: no disc can be made, and the drive says why.
TEST_F(VrecRecorder, FullDiscFolderAtStartIsReported) {
    SmallFileSystem fs(dir.Path() + "/disc", "256k");
    if (!fs.Mounted()) QUILLORY_CANNOT_RUN() << "no small file system: " << fs.Why();
    fs.Fill();
    Start("", false);
    None(t, kTur);   // the power-on attention
    EXPECT_EQ(None(t, kTur).Sense(), kFolderFull);
    Reply sense = In(t, {0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(sense.Good());
    EXPECT_EQ(sense.data.at(2) & 0x0F, 0x07);
    EXPECT_EQ(sense.data.at(12), 0x27);
    EXPECT_EQ(sense.data.at(13), 0x07);
}

TEST_F(VrecRecorder, HeldRequestWaitsForRelease) {
    Start();
    rec->ClearLog();
    rec->HoldRequests(true);
    Reply result;
    std::thread worker([&] { result = None(t, kTur); });
    ASSERT_TRUE(rec->WaitUntilHeld(5000));
    EXPECT_TRUE(rec->CommandLog().empty());
    rec->ReleaseOne();
    worker.join();
    rec->HoldRequests(false);
    EXPECT_TRUE(result.Good());
    EXPECT_EQ(rec->CommandLog().size(), 1u);
    // A bus reset frees a held request too.
    rec->HoldRequests(true);
    std::thread second([&] { result = None(t, kTur); });
    ASSERT_TRUE(rec->WaitUntilHeld(5000));
    t->Reset();
    second.join();
    rec->HoldRequests(false);
    EXPECT_EQ(result.Sense(), 0x0B0006u);   // aborted: I/O process terminated
    EXPECT_EQ(None(t, kTur).Sense(), 0x062903u);
}

// Track-at-once and multisession addresses as drives report them.
TEST_F(VrecRecorder, TrackAtOnceAddressArithmetic) {
    Start();
    EXPECT_EQ(NextWritable(), 0);
    Reply di = In(t, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34);
    ASSERT_TRUE(di.Good());
    EXPECT_EQ(di.data[2] & 0x03, 0);   // blank
    EXPECT_EQ(di.data[4], 1);
    EXPECT_EQ(di.data[17], 97);        // ATIP lead-in 97:26:66
    EXPECT_EQ(di.data[21], 79);        // last possible lead-out 79:59:74
    EXPECT_EQ(di.data[22], 59);
    EXPECT_EQ(di.data[23], 74);

    TaoTrack(false, 100);              // track 1: 0..99, run-out 100..101
    EXPECT_EQ(NextWritable(), 100 + 2 + 150);
    TaoTrack(true, 300);               // track 2 starts after its two-second pregap
    Reply ti = In(t, {0x52, 0x01, 0, 0, 0, 2, 0, 0, 0x24, 0}, 36);
    EXPECT_EQ(Be32(ti.data, 8), 252u);
    EXPECT_EQ(Be32(ti.data, 24), 302u);
    ASSERT_TRUE(CloseSession().Good());
    const std::int32_t leadOut1 = 252 + 300 + 2;
    EXPECT_EQ(NextWritable(), leadOut1 + 6750 + 4500 + 150);   // first session: 90 s lead-out

    Reply toc = In(t, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(Be16(toc.data, 0), 2 + 3 * 8);
    EXPECT_EQ(toc.data[5], 0x14);      // ADR 1, data track
    EXPECT_EQ(toc.data[13], 0x10);     // audio track
    EXPECT_EQ(Be32(toc.data, 16), 252u);
    EXPECT_EQ(toc.data[22], 0xAA);
    EXPECT_EQ(Be32(toc.data, 24), static_cast<std::uint32_t>(leadOut1));
    Reply msf = In(t, {0x43, 0x02, 0, 0, 0, 0, 2, 0x03, 0x24, 0}, 804);
    ASSERT_TRUE(msf.Good());
    EXPECT_EQ(msf.data[4 + 5], 0);     // track 2 at 252 + 150 frames = 00:05:27
    EXPECT_EQ(msf.data[4 + 6], 5);
    EXPECT_EQ(msf.data[4 + 7], 27);

    TaoTrack(false, 50);               // second session
    ASSERT_TRUE(CloseSession().Good());
    const std::int32_t s2 = leadOut1 + 11400;
    EXPECT_EQ(NextWritable(), s2 + 50 + 2 + 2250 + 4500 + 150);   // later sessions: 30 s lead-out

    Reply ms = In(t, {0x43, 0, 0x01, 0, 0, 0, 0, 0, 0x0C, 0}, 12);   // multisession information
    EXPECT_EQ(ms.data[3], 2);
    EXPECT_EQ(ms.data[6], 3);
    EXPECT_EQ(Be32(ms.data, 8), static_cast<std::uint32_t>(s2));
    Reply old = In(t, {0x43, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x40}, 255);   // the older control-byte form
    EXPECT_EQ(old.data, ms.data);
    di = In(t, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34);
    EXPECT_EQ(di.data[2] & 0x03, 1);   // appendable
    EXPECT_EQ(di.data[4], 3);          // two sessions and the empty third
    EXPECT_EQ(di.data[5], 4);
    Reply full = In(t, {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
    ASSERT_TRUE(full.Good());
    EXPECT_EQ(full.data[3], 2);
    bool sawB0 = false;
    for (std::size_t i = 4; i + 11 <= full.data.size(); i += 11) sawB0 |= full.data[i + 3] == 0xB0;
    EXPECT_TRUE(sawB0);

    // Closing without the multisession field makes the disc complete.
    TaoTrack(false, 30, 0);
    ASSERT_TRUE(SetPage(1, 4, 8, 0).Good());
    ASSERT_TRUE(CloseSession().Good());
    di = In(t, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 34);
    EXPECT_EQ(di.data[2] & 0x03, 2);
    EXPECT_EQ(WriteBlocks(NextWritable() < 0 ? 0 : 1, 1, 2048, 0).Sense(), 0x052102u);
    // The finalized disc's full TOC: B0 in the sessions a further one
    // followed, none in the last; C0 in the first.
    full = In(t, {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
    ASSERT_TRUE(full.Good());
    std::vector<int> b0Sessions, c0Sessions;
    for (std::size_t i = 4; i + 11 <= full.data.size(); i += 11) {
        if (full.data[i + 3] == 0xB0) b0Sessions.push_back(full.data[i]);
        if (full.data[i + 3] == 0xC0) c0Sessions.push_back(full.data[i]);
    }
    EXPECT_EQ(b0Sessions, (std::vector<int>{1, 2}));
    EXPECT_EQ(c0Sessions, std::vector<int>{1});
    EXPECT_NE(vrec::DescribeDisc(rec->DiscState()).find("capacity 359849 blocks"), std::string::npos)
        << vrec::DescribeDisc(rec->DiscState());
}

// What the generic ATAPI MMC recorder driver sends for one data track, byte
// for byte: speed, write parameters (a 0x30-long page in a 60-byte list),
// the drive's own page 05 sent back, the next writable address from the
// invisible track, WRITE(12) of 27 blocks, SYNCHRONIZE CACHE twice, CLOSE
// SESSION with the track count, READ DISC INFORMATION for the free space.
TEST_F(VrecRecorder, GenericAtapiDriverSequence) {
    Start();
    ASSERT_TRUE(None(t, {0xBB, 0, 0x02, 0xC4, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}).Good());
    Reply page = In(t, {0x5A, 0, 0x05, 0, 0, 0, 0, 0x1C, 0, 0}, 7168);
    ASSERT_TRUE(page.Good());
    ASSERT_EQ(page.data.at(8), 0x05);   // right behind the 8-byte header
    std::vector<std::uint8_t> setMode(60, 0);
    setMode[8] = 0x05;
    setMode[9] = 0x30;
    setMode[10] = 0x01;
    setMode[8 + 15] = 150;
    ASSERT_TRUE(Out(t, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}, setMode).Good());
    page = In(t, {0x5A, 0, 0x05, 0, 0, 0, 0, 0x1C, 0, 0}, 7168);
    std::vector<std::uint8_t> track(60, 0);
    std::copy(page.data.begin() + 8, page.data.begin() + 60, track.begin() + 8);
    track[10] = 0x01;
    track[11] = 0xC4;
    track[12] = 8;
    track[16] = 0;
    track[8 + 14] = 0;
    track[8 + 15] = 150;
    ASSERT_TRUE(Out(t, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}, track).Good());
    Reply ti = In(t, {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 0x1C, 0}, 28);
    ASSERT_TRUE(ti.Good());
    ASSERT_EQ(ti.data.size(), 28u);
    std::int32_t lba = static_cast<std::int32_t>(Be32(ti.data, 12));
    EXPECT_EQ(lba, 0);
    EXPECT_NE(Be32(ti.data, 16), 0u);
    for (int piece = 0; piece < 4; ++piece, lba += 27) {
        std::vector<std::uint8_t> data(27 * 2048, static_cast<std::uint8_t>(piece));
        std::uint32_t a = static_cast<std::uint32_t>(lba);
        ASSERT_TRUE(Out(t, {0xAA, 0, static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                            static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a), 0, 0, 0, 27, 0, 0},
                        data)
                        .Good());
    }
    ASSERT_TRUE(Sync().Good());
    ASSERT_TRUE(Sync().Good());
    ASSERT_TRUE(None(t, kTur).Good());
    ASSERT_TRUE(None(t, {0x5B, 0, 0x02, 0, 0, 0x01, 0, 0, 0, 0}).Good());
    Reply di = In(t, {0x51, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}, 32);
    ASSERT_TRUE(di.Good());
    EXPECT_EQ(di.data[2] & 0x03, 1);   // appendable: page 05 allowed a next session
    const std::int32_t lastLeadOut = di.data[21] * 4500 + di.data[22] * 75 + di.data[23] - 150;
    EXPECT_EQ(lastLeadOut, 359849);
    EXPECT_EQ(NextWritable(), 108 + 2 + 11400);
    vrec::Disc d = rec->DiscState();
    ASSERT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.tracks[0].dataEnd, 108);
    EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Mode1);
}

TEST_F(VrecRecorder, ReadsInTheFormsDrivesGive) {
    Start();
    TaoTrack(false, 10);
    TaoTrack(true, 10);
    // READ(10) at 2048 returns the data written.
    Reply r = In(t, Cdb10(0x28, 3, 2), 4096);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data[0], 0x13);
    EXPECT_EQ(r.data[2048], 0x14);
    // READ CD of the whole sector: sync, header with the BCD address, a correct EDC.
    Reply raw = In(t, {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0xF8, 0, 0}, 2352);
    ASSERT_TRUE(raw.Good());
    EXPECT_EQ(raw.data[1], 0xFF);
    EXPECT_EQ(raw.data[12], 0x00);
    EXPECT_EQ(raw.data[13], 0x02);
    EXPECT_EQ(raw.data[14], 0x03);
    EXPECT_EQ(raw.data[15], 1);
    std::uint32_t edc = vrec::Edc(raw.data.data(), 2064);
    EXPECT_EQ(raw.data[2064], edc & 0xFF);
    EXPECT_EQ(raw.data[2067], edc >> 24);
    // Run-out blocks of a TAO track cannot be read.
    EXPECT_EQ(In(t, Cdb10(0x28, 10, 1), 2048).Sense(), 0x031100u);
    // Audio: READ CD gives disc order (little-endian), READ(10) at 2352 the swapped order.
    const std::int32_t audio = 10 + 2 + 150;
    Reply cd = In(t, {0xBE, 0x04, 0, 0, 0, static_cast<std::uint8_t>(audio), 0, 0, 1, 0x10, 0, 0}, 2352);
    ASSERT_TRUE(cd.Good());
    EXPECT_EQ(In(t, Cdb10(0x28, audio, 1), 2048).Sense(), 0x056400u);
    std::vector<std::uint8_t> bd = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30};
    ASSERT_TRUE(Out(t, {0x15, 0x10, 0, 0, 12, 0}, bd).Good());
    Reply swapped = In(t, Cdb10(0x28, audio, 1), 2352);
    ASSERT_TRUE(swapped.Good());
    for (std::size_t i = 0; i < 2352; i += 2) {
        ASSERT_EQ(swapped.data[i], cd.data[i + 1]);
        ASSERT_EQ(swapped.data[i + 1], cd.data[i]);
    }
    // Expected sector type must match.
    EXPECT_EQ(In(t, {0xBE, 0x08, 0, 0, 0, static_cast<std::uint8_t>(audio), 0, 0, 1, 0x10, 0, 0}, 2352).Sense(), 0x056400u);
    // Q sub-channel: track 2, index 0 in the pregap with the time counting down.
    Reply q = In(t, {0xBE, 0, 0, 0, 0, static_cast<std::uint8_t>(audio - 2), 0, 0, 1, 0x10, 0x02, 0}, 2352 + 16);
    ASSERT_TRUE(q.Good());
    EXPECT_EQ(q.data[2352 + 1], 0x02);
    EXPECT_EQ(q.data[2352 + 2], 0x00);
    EXPECT_EQ(q.data[2352 + 5], 0x02);
}

// Track-at-once audio read back across the tracks: the two link blocks
// after an audio track read as silence (the last track's too), those after
// a data track not.
TEST_F(VrecRecorder, LinkBlocksBetweenAudioTracksReadAsAudio) {
    Start();
    TaoTrack(false, 10);   // data 0..9, run-out 10..11
    TaoTrack(true, 10);    // audio 162..171, run-out 172..173
    TaoTrack(true, 10);    // audio 324..333
    const std::int32_t second = 10 + 2 + 150;
    auto readCd = [&](std::int32_t lba, std::uint8_t count) {
        return In(t, {0xBE, 0, 0, 0, static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0, 0, count, 0x10, 0, 0},
                  2352u * count);
    };
    Reply across = readCd(second, 10 + 2 + 150 + 10);
    ASSERT_TRUE(across.Good()) << std::hex << across.Sense();
    for (std::size_t i = 10 * 2352; i < 12 * 2352; ++i) ASSERT_EQ(across.data[i], 0) << i;
    EXPECT_EQ(across.data[(10 + 2 + 150) * 2352], 0x10);   // the third track's samples
    Reply end = readCd(second + 162 + 10, 2);   // the last track's run-out
    ASSERT_TRUE(end.Good()) << std::hex << end.Sense();
    EXPECT_EQ(std::count(end.data.begin(), end.data.end(), 0), 2 * 2352);
    EXPECT_EQ(readCd(10, 1).Sense(), 0x031100u);
}

// Each data block type of page 05 comes back as READ CD gives its user data.
TEST_F(VrecRecorder, DataBlockTypesRoundTrip) {
    Start();
    struct Case {
        std::uint8_t blockType;
        std::size_t size;
        std::uint8_t expectedSectorType;   // READ CD byte 1 bits 2-4
        std::size_t userSize;
        std::size_t userOffset;            // of the user data within the host's block
    };
    const std::vector<Case> cases = {
        {9, 2336, 3, 2336, 0},    // mode 2 formless, in a CD-ROM session of its own
        {8, 2048, 2, 2048, 0},    // mode 1, from here on in a CD-ROM XA session
        {10, 2048, 4, 2048, 0},   // mode 2 form 1
        {12, 2324, 5, 2324, 0},   // mode 2 form 2
    };
    for (const Case& c : cases) {
        auto page = Page05(1, 4, c.blockType, 3, false, c.blockType == 9 ? 0x00 : 0x20);
        ASSERT_TRUE(Out(t, ModeSelect10(page.size()), page).Good()) << int(c.blockType);
        const std::int32_t nwa = NextWritable();
        std::vector<std::uint8_t> data(2 * c.size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + c.blockType);
        ASSERT_TRUE(Out(t, Cdb10(0x2A, nwa, 2), data).Good());
        ASSERT_TRUE(None(t, {0x5B, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}).Good());   // CLOSE TRACK
        if (c.blockType == 9) {
            ASSERT_TRUE(CloseSession().Good());
        }
        const std::uint8_t a = static_cast<std::uint8_t>(nwa);
        Reply r = In(t, {0xBE, static_cast<std::uint8_t>(c.expectedSectorType << 2), 0, 0,
                         static_cast<std::uint8_t>(nwa >> 8), a, 0, 0, 2, 0x10, 0, 0},
                     static_cast<std::uint32_t>(2 * c.userSize));
        ASSERT_TRUE(r.Good()) << int(c.blockType) << std::hex << " " << r.Sense();
        ASSERT_EQ(r.data.size(), 2 * c.userSize);
        EXPECT_TRUE(std::equal(r.data.begin(), r.data.begin() + static_cast<long>(c.userSize), data.begin() + static_cast<long>(c.userOffset)))
            << int(c.blockType);
        Reply ti = In(t, {0x52, 0x00, 0, 0, static_cast<std::uint8_t>(nwa >> 8), a, 0, 0, 0x24, 0}, 36);   // by address
        EXPECT_EQ(ti.data[6] & 0x0F, c.blockType == 8 ? 1 : 2);
    }
    Reply cap = In(t, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    EXPECT_EQ(Be32(cap.data, 0), static_cast<std::uint32_t>(rec->DiscState().tracks.back().end - 1));
    EXPECT_EQ(Be32(cap.data, 4), 2048u);
}

TEST_F(VrecRecorder, TestWriteStoresNothing) {
    Start();
    ASSERT_TRUE(SetPage(1, 4, 8, 0, true).Good());
    ASSERT_TRUE(WriteBlocks(0, 20, 2048, 1).Good());
    ASSERT_TRUE(Sync().Good());
    EXPECT_EQ(NextWritable(), 20 + 2 + 150);   // the drive's simulated state moves on
    ASSERT_TRUE(CloseSession().Good());
    EXPECT_TRUE(rec->DiscState().tracks.empty());
    ASSERT_TRUE(SetPage(1, 4, 8, 0, false).Good());
    EXPECT_EQ(NextWritable(), 0);
    EXPECT_EQ(In(t, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804).Sense(), 0x052400u);
}

TEST_F(VrecRecorder, ModePage05Validation) {
    Start();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> list;
        bool good;
    };
    auto withLength = [](std::uint8_t length) {
        auto l = Page05(1, 4, 8);
        l[9] = length;
        return l;
    };
    const std::vector<Case> cases = {
        {"track-at-once mode 1", Page05(1, 4, 8), true},
        {"page length 0x30 in a 60-byte list", withLength(0x30), true},
        {"raw writing", Page05(3, 4, 0), false},
        {"packet writing", Page05(0, 4, 8), false},
        {"audio with 2048-byte blocks", Page05(1, 0, 8), false},
        {"reserved multisession value", Page05(1, 4, 8, 2), false},
        {"unknown data block type", Page05(1, 4, 7), false},
        {"session-at-once", Page05(2, 0, 0), true},
    };
    for (const Case& c : cases) {
        Reply r = Out(t, ModeSelect10(c.list.size()), c.list);
        EXPECT_EQ(r.Good(), c.good) << c.what;
        if (!c.good) {
            EXPECT_EQ(r.Sense(), 0x052600u) << c.what;
        }
    }
    Reply sense = In(t, {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    ASSERT_TRUE(sense.Good());
    EXPECT_EQ(sense.data[8], 0x05);
    EXPECT_EQ(sense.data[9], 0x32);
    EXPECT_EQ(sense.data[10] & 0x0F, 2);   // the last accepted page stays
}

TEST_F(VrecRecorder, StrictModePageQuirk) {
    Start("quirks=strict_mode_page\n");
    auto l = Page05(1, 4, 8);
    l[9] = 0x30;
    EXPECT_EQ(Out(t, ModeSelect10(l.size()), l).Sense(), 0x052600u);
}

std::vector<std::uint8_t> Cue(std::initializer_list<std::array<std::uint8_t, 8>> entries) {
    std::vector<std::uint8_t> v;
    for (const auto& e : entries) v.insert(v.end(), e.begin(), e.end());
    return v;
}

TEST_F(VrecRecorder, CueSheetsAreCheckedAsADriveDoes) {
    Start();
    ASSERT_TRUE(SetPage(2, 0, 0).Good());
    // Two audio tracks of 300 blocks; track 2 with a two-second pause.
    const auto good = Cue({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                           {0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0},
                           {0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0},
                           {0x01, 0x02, 0x00, 0x00, 0, 0, 6, 0},
                           {0x01, 0x02, 0x01, 0x00, 0, 0, 8, 0},
                           {0x01, 0xAA, 0x01, 0x01, 0, 0, 12, 0}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sheet;
    };
    auto change = [&](std::size_t at, std::uint8_t v) {
        auto s = good;
        s[at] = v;
        return s;
    };
    const std::vector<Case> bad = {
        {"no lead-in first", change(1, 0x01)},
        {"track numbers skip", change(3 * 8 + 1, 0x03)},
        {"times go back", change(4 * 8 + 6, 5)},
        {"unknown data form", change(2 * 8 + 3, 0x07)},
        {"audio control with a data form", change(2 * 8 + 3, 0x10)},
        {"lead-out missing", std::vector<std::uint8_t>(good.begin(), good.end() - 8)},
        {"cut entry", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
        {"lead-out beyond the disc", change(5 * 8 + 5, 85)},
        {"second of 60", change(2 * 8 + 6, 60)},
        {"first track not at the program area", change(1 * 8 + 7, 5)},
        // A drive needs the two-second pregap before the first track.
        {"first pregap of one second", change(2 * 8 + 6, 1)},
        {"first track without a pregap", Cue({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                                              {0x01, 0x01, 0x01, 0x00, 0, 0, 0, 0},
                                              {0x01, 0xAA, 0x01, 0x01, 0, 0, 4, 0}})},
    };
    for (const Case& c : bad) {
        Reply r = Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(c.sheet.size()), 0}, c.sheet);
        EXPECT_EQ(r.Sense(), 0x052600u) << c.what;
    }
    ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(good.size()), 0}, good).Good());
    // Written from the first pregap on, in order.
    EXPECT_EQ(WriteBlocks(0, 1, 2352, 0).Sense(), 0x052102u);
    for (std::int32_t lba = -150; lba < 100; lba += 50) ASSERT_TRUE(WriteBlocks(lba, 50, 2352, 0x40).Good()) << lba;
    // A write error part way: the blocks before it are written, the drive
    // goes on from the failed block.
    rec->InjectWriteError(110);
    Reply fault = WriteBlocks(100, 50, 2352, 0x40);
    EXPECT_EQ(fault.Sense(), 0x030C00u);
    EXPECT_EQ(fault.info, 110u);
    rec->ClearFaults();
    EXPECT_EQ(WriteBlocks(100, 10, 2352, 0x40).Sense(), 0x052102u);
    ASSERT_TRUE(WriteBlocks(110, 40, 2352, 0x40).Good());
    for (std::int32_t lba = 150; lba < 700; lba += 50) ASSERT_TRUE(WriteBlocks(lba, 50, 2352, 0x40).Good()) << lba;
    // Nothing goes past the lead-out the cue sheet declared: a write that
    // would is refused whole, as out of range.
    for (std::int32_t count : {51, 200}) {
        Reply past = WriteBlocks(700, count, 2352, 0x40);
        EXPECT_EQ(past.Sense(), 0x052100u) << count;
        EXPECT_EQ(past.info, 750u) << count;
    }
    EXPECT_EQ(rec->DiscState().tracks.size(), 0u) << "the session is still being written";
    ASSERT_TRUE(WriteBlocks(700, 50, 2352, 0x40).Good());
    EXPECT_TRUE(Sync().Good());
    vrec::Disc d = rec->DiscState();
    ASSERT_EQ(d.tracks.size(), 2u);
    EXPECT_EQ(d.tracks[0].start, 0);
    EXPECT_EQ(d.tracks[1].pregapStart, 300);
    EXPECT_EQ(d.tracks[1].start, 450);
    EXPECT_EQ(d.sessions.at(0).leadOut, 750);
    EXPECT_EQ(d.Status(), vrec::DiscStatus::Complete);
    Reply toc = In(t, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804);
    EXPECT_EQ(Be32(toc.data, 16), 450u);
    EXPECT_EQ(Be32(toc.data, 24), 750u);
}

// The catalogue number and the ISRCs a write brings (cue sheet entries of
// ADR 2 and 3, or page 05 track-at-once) are on the disc: READ SUB-CHANNEL
// gives them back, and they stay across a restart.
TEST_F(VrecRecorder, CatalogueNumberAndIsrcAreKeptAndReported) {
    auto text = [](const Reply& r, std::size_t from, std::size_t n) {
        return std::string(r.data.begin() + static_cast<long>(from), r.data.begin() + static_cast<long>(from + n));
    };
    auto subChannel = [&](std::uint8_t format, std::uint8_t track) {
        return In(t, {0x42, 0, 0x40, format, 0, 0, track, 0, 24, 0}, 24);
    };
    struct Case {
        const char* what;
        bool tao;
    };
    for (const Case& c : {Case{"session-at-once", false}, Case{"track-at-once", true}}) {
        SCOPED_TRACE(c.what);
        const std::string folder = std::string("folder=") + (c.tao ? "tao" : "sao") + "\n";
        Start(folder);
        // Nothing before the write.
        EXPECT_EQ(subChannel(2, 0).data.at(8), 0x00);
        if (c.tao) {
            auto list = Page05(1, 0, 0);
            list[8 + 16] = 0x80;
            const std::string mcn = "4006381333931", isrc = "DEA123456789";
            std::copy(mcn.begin(), mcn.end(), list.begin() + 8 + 17);
            list[8 + 32] = 0x80;
            std::copy(isrc.begin(), isrc.end(), list.begin() + 8 + 33);
            // A code marked valid must be one.
            auto bad = list;
            bad[8 + 33] = '#';
            EXPECT_EQ(Out(t, ModeSelect10(bad.size()), bad).Sense(), 0x052600u);
            ASSERT_TRUE(Out(t, ModeSelect10(list.size()), list).Good());
            ASSERT_TRUE(WriteBlocks(0, 300, 2352, 0x10).Good());
            ASSERT_TRUE(Sync().Good());
            ASSERT_TRUE(CloseSession().Good());
        } else {
            ASSERT_TRUE(SetPage(2, 0, 0).Good());
            const auto sheet = Cue({{0x02, '4', '0', '0', '6', '3', '8', '1'},
                                    {0x02, '3', '3', '3', '9', '3', '1', 0},
                                    {0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                                    {0x03, 0x01, 'D', 'E', 'A', '1', '2', '3'},
                                    {0x03, 0x01, '4', '5', '6', '7', '8', '9'},
                                    {0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0},
                                    {0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0},
                                    {0x01, 0xAA, 0x01, 0x01, 0, 0, 6, 0}});
            auto bad = sheet;
            bad[4 * 8 + 7] = 'X';   // a letter among the ISRC's digits
            EXPECT_EQ(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(bad.size()), 0}, bad).Sense(),
                      0x052600u);
            ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(sheet.size()), 0}, sheet).Good());
            for (std::int32_t lba = -150; lba < 300; lba += 150) ASSERT_TRUE(WriteBlocks(lba, 150, 2352, 0x40).Good());
            ASSERT_TRUE(Sync().Good());
        }
        for (int pass = 0; pass < 2; ++pass) {
            Reply mcn = subChannel(2, 0);
            ASSERT_TRUE(mcn.Good());
            EXPECT_EQ(mcn.data.at(4), 0x02);
            EXPECT_EQ(mcn.data.at(8), 0x80);
            EXPECT_EQ(text(mcn, 9, 13), "4006381333931");
            Reply isrc = subChannel(3, 1);
            ASSERT_TRUE(isrc.Good());
            EXPECT_EQ(isrc.data.at(8), 0x80);
            EXPECT_EQ(isrc.data.at(6), 1);
            EXPECT_EQ(text(isrc, 9, 12), "DEA123456789");
            const std::string shown = vrec::DescribeDisc(rec->DiscState());
            EXPECT_NE(shown.find("catalogue number 4006381333931"), std::string::npos) << shown;
            EXPECT_NE(shown.find(" isrc DEA123456789"), std::string::npos) << shown;
            // The same after the recorder starts again from its folder.
            vrec::test::ClearHost();
            Start(folder);
        }
        TearDown();
    }
}

// After a closed session the next one written session-at-once begins with
// its first pregap: READ TRACK INFORMATION under write type SAO gives that
// address, and a cue sheet from there is taken.
TEST_F(VrecRecorder, SecondSessionAtOnceStartsAtItsPregap) {
    Start();
    TaoTrack(true, 300);
    ASSERT_TRUE(CloseSession().Good());
    const std::int32_t tao = NextWritable();
    ASSERT_EQ(tao, 302 + 6750 + 4500 + 150);
    ASSERT_TRUE(SetPage(2, 0, 0, 3).Good());
    const std::int32_t sao = NextWritable();
    EXPECT_EQ(sao, tao - 150);
    std::uint8_t m, s, f, lm, ls, lf, im, is, iff;
    vrec::LbaToMsf(sao, m, s, f);
    vrec::LbaToMsf(tao, im, is, iff);
    vrec::LbaToMsf(tao + 300, lm, ls, lf);
    const auto sheet = Cue({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                            {0x01, 0x02, 0x00, 0x00, 0, m, s, f},
                            {0x01, 0x02, 0x01, 0x00, 0, im, is, iff},
                            {0x01, 0xAA, 0x01, 0x01, 0, lm, ls, lf}});
    ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(sheet.size()), 0}, sheet).Good());
    for (std::int32_t lba = sao; lba < tao + 300; lba += 150) ASSERT_TRUE(WriteBlocks(lba, 150, 2352, 0x20).Good()) << lba;
    ASSERT_TRUE(Sync().Good());
    const vrec::Disc d = rec->DiscState();
    ASSERT_EQ(d.sessions.size(), 2u) << vrec::DescribeDisc(d);
    EXPECT_EQ(d.tracks.at(1).start, tao);
}

TEST_F(VrecRecorder, BlankingACdRw) {
    Start("medium=cdrw80\n");
    TaoTrack(false, 40);
    ASSERT_TRUE(CloseSession().Good());
    TaoTrack(false, 40);
    ASSERT_TRUE(CloseSession().Good());
    ASSERT_TRUE(None(t, {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());   // erase the last session
    EXPECT_EQ(rec->DiscState().sessions.size(), 1u);
    ASSERT_TRUE(None(t, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());   // minimal, immediate
    EXPECT_TRUE(rec->DiscState().tracks.empty());
    EXPECT_EQ(NextWritable(), 0);
    Reply cfg = In(t, {0x46, 0x02, 0, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    EXPECT_EQ(Be16(cfg.data, 6), 0x000Au);   // CD-RW profile
}

TEST_F(VrecRecorder, LongBlankReportsProgress) {
    Start("medium=cdrw80\nblank_ms=10000\n");
    ASSERT_TRUE(None(t, {0xA1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    EXPECT_EQ(None(t, kTur).Sense(), 0x020407u);
    clock.Advance(5000);
    Reply s = In(t, {0x03, 0, 0, 0, 18, 0}, 18);
    EXPECT_EQ(s.data[12], 0x04);
    EXPECT_EQ(s.data[15], 0x80);
    EXPECT_EQ(Be16(s.data, 16), 32768u);
    clock.Advance(5000);
    EXPECT_TRUE(None(t, kTur).Good());
}

TEST_F(VrecRecorder, LongOperationsReportNotReady) {
    Start("medium=cdrw80\nclose_ms=3000\n");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> cdb;
        std::uint32_t sense;
    };
    TaoTrack(false, 10);
    ASSERT_TRUE(WriteBlocks(NextWritable(), 5, 2048, 0).Good());
    const std::vector<Case> cases = {
        {"SYNCHRONIZE CACHE, immediate", {0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, 0x020408},
        {"CLOSE SESSION, immediate", {0x5B, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0}, 0x020407},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(None(t, c.cdb).Good()) << c.what;
        EXPECT_EQ(None(t, kTur).Sense(), c.sense) << c.what;
        EXPECT_TRUE(In(t, {0x12, 0, 0, 0, 36, 0}, 36).Good()) << c.what;   // INQUIRY still answers
        clock.Advance(3000);
        EXPECT_TRUE(None(t, kTur).Good()) << c.what;
    }
}

TEST_F(VrecRecorder, SimulatedWriteSpeedFillsTheBuffer) {
    // A write the full buffer (2048 KB: 891 blocks) has no room for is held
    // until the drive has written enough out, or answered as the drive is
    // set to answer it.
    struct Case {
        const char* ini;
        std::uint32_t sense;
    };
    for (const Case& c : {Case{"", 0}, Case{"full_buffer=long_write\n", 0x020408u},
                          Case{"full_buffer=vendor_busy\n", 0x090000u}}) {
        SCOPED_TRACE(c.ini);
        vrec::test::ClearHost();
        std::filesystem::remove_all(dir.Path() + "/disc");   // a blank disc each time
        Start(std::string("simulate_speed=1\nwrite_speed=4\n") + c.ini);
        ASSERT_TRUE(None(t, {0xBB, 0, 0xFF, 0xFF, 0x00, 0xB0, 0, 0, 0, 0, 0, 0}).Good());   // 1x
        ASSERT_TRUE(SetPage(1, 0, 0, 0).Good());
        ASSERT_TRUE(WriteBlocks(0, 600, 2352, 0).Good());
        Reply buf = In(t, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
        EXPECT_EQ(Be32(buf.data, 4) - Be32(buf.data, 8), 600u * 2352);
        const std::int64_t before = clock.NowMs();
        const Reply second = WriteBlocks(600, 600, 2352, 0);
        if (c.sense == 0) {
            // Taken once no more than 291 blocks are left: 309 written out
            // at 75 a second.
            EXPECT_TRUE(second.Good()) << std::hex << second.Sense();
            EXPECT_EQ(clock.NowMs() - before, 8000 - 291 * 1000 / 75);
        } else {
            EXPECT_EQ(second.Sense(), c.sense);   // no room yet
            EXPECT_EQ(clock.NowMs(), before);
            clock.Advance(6000);                  // 450 blocks written out
            ASSERT_TRUE(WriteBlocks(600, 600, 2352, 0).Good());
        }
    }
    // With the immediate bit the drive answers at once and writes out
    // meanwhile.
    ASSERT_TRUE(None(t, {0x35, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    EXPECT_EQ(None(t, kTur).Sense(), 0x020408u);                   // flushing
    clock.Advance(10000);
    EXPECT_TRUE(None(t, kTur).Good());
    EXPECT_EQ(rec->DiscState().tracks.at(0).dataEnd, 1200);
    // Without it, SYNCHRONIZE CACHE ends once the buffer is written out.
    ASSERT_TRUE(SetPage(1, 0, 0, 0).Good());
    ASSERT_TRUE(WriteBlocks(NextWritable(), 600, 2352, 0).Good());
    const std::int64_t before = clock.NowMs();
    ASSERT_TRUE(Sync().Good());
    EXPECT_EQ(clock.NowMs() - before, 600 * 1000 / 75);
    EXPECT_TRUE(None(t, kTur).Good());
}

TEST_F(VrecRecorder, PlaysAudioAlongTheClock) {
    Start();
    TaoTrack(true, 300);
    ASSERT_TRUE(CloseSession().Good());
    auto status = [&] {
        Reply r = In(t, {0x42, 0, 0x40, 0x01, 0, 0, 0, 0, 16, 0}, 16);
        EXPECT_TRUE(r.Good());
        return r;
    };
    ASSERT_TRUE(None(t, Cdb10(0x45, 0, 150)).Good());   // two seconds
    EXPECT_EQ(status().data[1], 0x11);
    clock.Advance(1000);
    Reply r = status();
    EXPECT_EQ(r.data[6], 1);                  // track 1
    EXPECT_EQ(Be32(r.data, 8), 75u);          // one second in
    ASSERT_TRUE(None(t, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    clock.Advance(5000);
    EXPECT_EQ(status().data[1], 0x12);
    EXPECT_EQ(Be32(status().data, 8), 75u);
    ASSERT_TRUE(None(t, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}).Good());
    clock.Advance(1000);
    EXPECT_EQ(status().data[1], 0x13);        // played to the end
    TaoTrack(false, 1);
}

// Playing stops at the lead-out: a start beyond it is refused, a play that
// runs into it ends there as completed, and the position then names the
// lead-out (track AA), never "no position".
TEST_F(VrecRecorder, PlayEndsAtTheLeadOut) {
    Start();
    TaoTrack(true, 300);   // track 1: 0..299, run-out to 302, lead-out at 302
    ASSERT_TRUE(CloseSession().Good());
    auto status = [&](bool msf = false) {
        Reply r = In(t, {0x42, static_cast<std::uint8_t>(msf ? 0x02 : 0), 0x40, 0x01, 0, 0, 0, 0, 16, 0}, 16);
        EXPECT_TRUE(r.Good());
        return r;
    };
    struct Refused {
        std::int32_t lba;
        std::uint16_t count;
    };
    for (const Refused& c : {Refused{302, 10}, Refused{400, 1}, Refused{20000, 75}}) {
        SCOPED_TRACE(c.lba);
        EXPECT_EQ(None(t, Cdb10(0x45, c.lba, c.count)).Sense(), 0x052100u);
    }

    ASSERT_TRUE(None(t, Cdb10(0x45, 200, 500)).Good());   // 102 blocks to the lead-out
    clock.Advance(1000);
    Reply r = status();
    EXPECT_EQ(r.data[1], 0x11);
    EXPECT_EQ(Be32(r.data, 8), 275u);
    clock.Advance(2000);
    r = status();
    EXPECT_EQ(r.data[1], 0x13);               // completed at the lead-out
    EXPECT_EQ(r.data[5], 0x10);               // ADR 1, audio
    EXPECT_EQ(r.data[6], 0xAA);
    EXPECT_EQ(r.data[7], 1);
    EXPECT_EQ(Be32(r.data, 8), 302u);
    EXPECT_EQ(Be32(r.data, 12), 0u);
    r = status(true);
    EXPECT_EQ(r.data[1], 0x15);               // reported once
    EXPECT_EQ(r.data[6], 0xAA);
    EXPECT_EQ(Be32(r.data, 8), 0x00000602u);  // 00:06:02 = block 302

    // Lengths far beyond the disc are cut at the lead-out too.
    ASSERT_TRUE(None(t, {0xA5, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}).Good());
    ASSERT_TRUE(None(t, {0x47, 0, 0, 0, 2, 0, 70, 0, 0, 0}).Good());
    clock.Advance(10000);
    EXPECT_EQ(status().data[1], 0x13);
    EXPECT_EQ(Be32(status().data, 8), 302u);
}

TEST_F(VrecRecorder, SpeedsFeaturesAndBuffer) {
    Start();
    ASSERT_TRUE(None(t, {0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}).Good());   // 4 x 177 kB/s
    Reply p = In(t, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    ASSERT_TRUE(p.Good());
    EXPECT_EQ(Be16(p.data, 8 + 18), 1411u);   // maximum write speed 8x
    EXPECT_EQ(Be16(p.data, 8 + 20), 706u);    // current 4x
    EXPECT_EQ(Be16(p.data, 8 + 14), 4234u);   // reading at the maximum
    ASSERT_TRUE(None(t, {0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());   // 0: the slowest
    p = In(t, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
    EXPECT_EQ(Be16(p.data, 8 + 20), 176u);
    Reply cfg = In(t, {0x46, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0}, 0xFFFF);
    ASSERT_TRUE(cfg.Good());
    EXPECT_EQ(Be16(cfg.data, 6), 0x0009u);
    bool tao = false;
    for (std::size_t i = 8; i + 4 <= cfg.data.size(); i += 4 + cfg.data[i + 3])
        if (Be16(cfg.data, i) == 0x002D) tao = (cfg.data[i + 2] & 1) != 0;
    EXPECT_TRUE(tao);
    Reply only = In(t, {0x46, 0x02, 0x00, 0x2E, 0, 0, 0, 0, 0xFF, 0}, 255);
    EXPECT_EQ(Be32(only.data, 0), 4u + 8u);   // header rest and the one feature
    Reply buf = In(t, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    EXPECT_EQ(Be32(buf.data, 4), Be32(buf.data, 8));   // nothing waits in the buffer
    ASSERT_TRUE(None(t, {0x1B, 0, 0, 0, 0x02, 0}).Good());
    cfg = In(t, {0x46, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 8);
    EXPECT_EQ(Be16(cfg.data, 6), 0u);   // no medium: no current profile
}

// Every model reports its own speeds, buffer, CD-RW writing and underrun
// protection, alike in page 2A and GET CONFIGURATION; a drive for CD-R only
// cannot use a CD-RW and has no BLANK.
TEST_F(VrecRecorder, EachModelClaimsWhatItDoes) {
    for (const vrec::Profile& model : vrec::Profiles()) {
        SCOPED_TRACE(model.model);
        Start(std::string("model=") + model.model + "\nmedium=cdrw80\nfolder=" + model.model + "\n", false);
        In(t, {0x12, 0, 0, 0, 36, 0}, 36);
        None(t, kTur);   // the power-on attention
        const vrec::DriveCaps& caps = model.caps;
        Reply p = In(t, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 0xFF, 0}, 255);
        bool buf = false;
        if (p.Good() && p.data.size() >= 8 + 22 && p.data[8] == 0x2A) {
            const std::uint8_t* page = p.data.data() + 8;
            EXPECT_EQ(Be16(p.data, 8 + 18), (caps.writeSpeed * 1764 + 5) / 10);
            EXPECT_EQ(Be16(p.data, 8 + 8), (caps.readSpeed * 1764 + 5) / 10);
            EXPECT_EQ(Be16(p.data, 8 + 12), caps.bufferKb);
            EXPECT_EQ((page[3] & 0x02) != 0, caps.writesCdRw);
            EXPECT_EQ((page[2] & 0x02) != 0, caps.writesCdRw);
            buf = (page[4] & 0x80) != 0;
            EXPECT_EQ(buf, caps.underrunFree);
        }
        Reply cfg = In(t, {0x46, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0}, 0xFFFF);
        if (cfg.Good() && cfg.data.size() > 8) {
            bool rwProfile = false;
            for (std::size_t i = 8; i + 4 <= cfg.data.size(); i += 4 + cfg.data[i + 3]) {
                const std::uint16_t code = Be16(cfg.data, i);
                if (code == 0x0000)
                    for (std::size_t k = i + 4; k + 4 <= i + 4 + cfg.data[i + 3]; k += 4)
                        rwProfile |= Be16(cfg.data, k) == 0x000A;
                if (code == 0x002D || code == 0x002E) {
                    EXPECT_EQ((cfg.data[i + 4] & 0x40) != 0, caps.underrunFree) << code;
                    EXPECT_EQ((cfg.data[i + 4] & 0x02) != 0, caps.writesCdRw) << code;
                }
            }
            EXPECT_EQ(rwProfile, caps.writesCdRw);
            // Raw writing as feature 002Eh claims it (CD-R media: the feature is current).
            auto raw = Page05(3, 0, 1);
            EXPECT_EQ(Out(t, ModeSelect10(raw.size()), raw).Good(), (model.quirks & vrec::kQuirkRawWrite) != 0);
            EXPECT_EQ(Be16(cfg.data, 6), caps.writesCdRw ? 0x000Au : 0u);
        }
        Reply capacity = In(t, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
        if (capacity.Good() && model.frontEnd[0] == '\0') {
            EXPECT_EQ(Be32(capacity.data, 4), caps.bufferKb * 1024u);
        }
        Reply blank = None(t, {0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        if (caps.writesCdRw) {
            EXPECT_TRUE(None(t, kTur).Good());
            continue;
        }
        EXPECT_EQ(blank.Sense(), 0x052000u);
        EXPECT_EQ(None(t, kTur).Sense(), 0x023000u);   // incompatible medium installed
        EXPECT_EQ(In(t, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, 804).Sense(), 0x023000u);
        EXPECT_EQ(WriteBlocks(0, 1, 2048, 0).Sense(), 0x023000u);
        EXPECT_EQ(rec->DiscState().kind, vrec::MediumKind::CdRw);
        // A CD-R is taken.
        ASSERT_TRUE(rec->InsertBlank({vrec::MediumKind::CdR, 80}));
        None(t, kTur);
        EXPECT_TRUE(None(t, kTur).Good());
        TearDown();
    }
}

TEST_F(VrecRecorder, ShortCdbIsReadAsZeroPadded) {
    Start();
    // A READ CD whose block is cut to six bytes must not read past it.
    std::vector<std::uint8_t> cdb = {0xBE, 0, 0, 0, 0, 0};
    Reply r = In(t, cdb, 2352);
    EXPECT_TRUE(r.Good());
    EXPECT_TRUE(r.data.empty());
}

TEST_F(VrecRecorder, TwoTargetsFromOneConfiguration) {
    WriteFile(dir.Path() + "/vrec.ini",
              "[target 0]\nfolder=a\n[target 3]\nfolder=b\nvendor=PLEXTOR\nproduct=CD-R   PX-W8220T\npersonality=scsi\n");
    vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
    vrec::Host& host = vrec::Host::Instance();
    EXPECT_EQ(host.TargetCount(), 4);
    EXPECT_NE(host.GetTarget(0), nullptr);
    EXPECT_EQ(host.GetTarget(1), nullptr);
    ASSERT_NE(host.GetTarget(3), nullptr);
    Reply inq = In(host.GetTarget(3), {0x12, 0, 0, 0, 36, 0}, 36);
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 32), "PLEXTOR CD-R   PX-W8220T");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/b/disc.state"));
}

// The disc-at-once preparation of the cue-sheet drivers: a pause entry that
// leaves track 1's pregap to the drive (data form 0x01) followed by host
// writes from -150 is refused; the form that sends the pregap (0x00) works.
TEST_F(VrecRecorder, GeneratedPregapIsNotTakenFromTheHost) {
    Start();
    ASSERT_TRUE(SetPage(2, 0, 0).Good());
    auto sheet = Cue({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                      {0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0},
                      {0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0},
                      {0x01, 0xAA, 0x01, 0x01, 0, 0, 6, 0}});
    ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, 32, 0}, sheet).Good());
    EXPECT_EQ(WriteBlocks(-150, 25, 2352, 0).Sense(), 0x052102u);
    ASSERT_TRUE(WriteBlocks(0, 150, 2352, 0).Good());
    ASSERT_TRUE(WriteBlocks(150, 150, 2352, 0).Good());
    vrec::Disc d = rec->DiscState();
    ASSERT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.tracks[0].end, 300);
}

// A session whose only track the drive makes itself (data form 0x01, silence
// from the first pregap to the lead-out): the cue sheet is taken at once, the
// drive writes the silence over the commands that follow while it answers
// "long write in progress", and then the session is closed.
TEST_F(VrecRecorder, GeneratedSessionIsWrittenOverManyCommandsAndClosed) {
    auto sheet = [](std::uint8_t m, std::uint8_t s, std::uint8_t f) {
        return Cue({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                    {0x01, 0x01, 0x00, 0x01, 0, 0, 0, 0},
                    {0x01, 0x01, 0x01, 0x01, 0, 0, 2, 0},
                    {0x01, 0xAA, 0x01, 0x01, 0, m, s, f}});
    };
    Start();
    // The whole disc: no command writes more than a part of it.
    ASSERT_TRUE(SetPage(2, 0, 0).Good());
    ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, 32, 0}, sheet(79, 59, 74)).Good());
    EXPECT_EQ(Sync().Sense(), 0x020408u);
    EXPECT_EQ(None(t, kTur).Sense(), 0x020408u);
    EXPECT_EQ(rec->DiscState().Status(), vrec::DiscStatus::Blank);

    // Three minutes, followed to the end.
    rec->InsertBlank(vrec::MediumSpec{});
    None(t, kTur);   // the medium change
    ASSERT_TRUE(SetPage(2, 0, 0).Good());
    ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, 32, 0}, sheet(3, 0, 0)).Good());
    EXPECT_EQ(Sync().Sense(), 0x020408u);
    int polls = 0;
    while (!None(t, kTur).Good() && polls < 100) ++polls;
    EXPECT_GE(polls, 1);
    EXPECT_LT(polls, 100);
    EXPECT_TRUE(Sync().Good());
    const vrec::Disc d = rec->DiscState();
    EXPECT_EQ(d.Status(), vrec::DiscStatus::Complete);
    ASSERT_EQ(d.sessions.size(), 1u);
    EXPECT_TRUE(d.sessions[0].closed);
    EXPECT_EQ(d.sessions[0].leadOut, 13350);
    ASSERT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Audio);
    EXPECT_EQ(d.tracks[0].start, 0);
    EXPECT_EQ(d.tracks[0].end, 13350);
    std::vector<std::uint8_t> raw;
    ASSERT_TRUE(rec->ReadRaw(13349, raw));
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 0), static_cast<long>(raw.size()));
}

// The command log and the messages keep the latest entries, however many
// commands a recorder answers.
TEST_F(VrecRecorder, LogAndMessagesKeepTheirLatestEntries) {
    Start();
    rec->ClearLog();
    for (std::size_t i = 0; i < vrec::Recorder::kLogTail + 5; ++i) None(t, kTur);
    In(t, {0x12, 0, 0, 0, 36, 0}, 36);
    const auto log = rec->CommandLog();
    ASSERT_EQ(log.size(), vrec::Recorder::kLogTail);
    EXPECT_EQ(log.front().cdb.at(0), 0x00);
    EXPECT_EQ(log.back().cdb.at(0), 0x12);

    ASSERT_TRUE(SetPage(2, 0, 0).Good());
    const auto bad = Cue({{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0},
                          {0x01, 0x02, 0x00, 0x00, 0, 0, 0, 0},
                          {0x01, 0xAA, 0x01, 0x01, 0, 0, 4, 0}});
    for (std::size_t i = 0; i < vrec::Recorder::kMessageTail + 3; ++i)
        EXPECT_EQ(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, 24, 0}, bad).Sense(), 0x052600u);
    const auto messages = vrec::test::HostMessages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("cue sheet refused", 0) == 0; }),
              static_cast<long>(vrec::Recorder::kMessageTail));
}

// Any command block, data length and direction gets an answer, never a crash
// (run under the sanitizers too).
TEST_F(VrecRecorder, ArbitraryCommandBlocksAreAnswered) {
    Start("medium=cdrw80\n");
    TaoTrack(false, 30);
    TaoTrack(true, 20);
    std::uint32_t x = 12345;
    auto next = [&] {
        x = x * 1103515245u + 12345u;
        return x >> 16;
    };
    static const std::uint8_t ops[] = {0x00, 0x03, 0x08, 0x12, 0x15, 0x1A, 0x1B, 0x1E, 0x25, 0x28, 0x2A, 0x35,
                                       0x42, 0x43, 0x45, 0x46, 0x47, 0x4B, 0x51, 0x52, 0x54, 0x55, 0x5A, 0x5B,
                                       0x5C, 0x5D, 0xA1, 0xA5, 0xA8, 0xAA, 0xB9, 0xBB, 0xBE, 0xFF};
    for (int i = 0; i < 6000; ++i) {
        std::vector<std::uint8_t> cdb(6 + next() % 11);
        for (auto& b : cdb) b = static_cast<std::uint8_t>(next());
        cdb[0] = ops[next() % sizeof ops];
        const Direction dir = static_cast<Direction>(next() % 3);
        const std::uint32_t length = next() % 3 == 0 ? 0 : next() % 70000;
        std::vector<std::uint8_t> out(dir == Direction::Out ? length : 0);
        for (auto& b : out) b = static_cast<std::uint8_t>(next());
        Reply r = vrec_test::Run(t, cdb, dir, out, dir == Direction::In ? length : 0);
        ASSERT_TRUE(r.status == 0 || r.status == 2 || r.status == 8) << i;
        clock.Advance(100);
    }
}

TEST_F(VrecRecorder, OneRecorderPerDiscFolder) {
    WriteFile(dir.Path() + "/vrec.ini", "[target 0]\nfolder=same\n[target 1]\nfolder=same\n");
    vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
    vrec::Target* first = vrec::Host::Instance().GetTarget(0);
    vrec::Target* second = vrec::Host::Instance().GetTarget(1);
    None(first, kTur);
    None(second, kTur);
    EXPECT_TRUE(None(first, kTur).Good());
    EXPECT_EQ(None(second, kTur).Sense(), 0x023A00u);
    bool reported = false;
    for (const std::string& m : vrec::test::HostMessages())
        reported |= m.find("von einem anderen Programm benutzt") != std::string::npos;
    EXPECT_TRUE(reported);
}

TEST_F(VrecRecorder, DiscSurvivesARestart) {
    Start();
    TaoTrack(false, 30);
    ASSERT_TRUE(CloseSession().Good());
    vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
    t = vrec::Host::Instance().GetTarget(0);
    rec = vrec::test::GetRecorder(0);
    None(t, kTur);
    vrec::Disc d = rec->DiscState();
    ASSERT_EQ(d.tracks.size(), 1u);
    EXPECT_EQ(d.tracks[0].dataEnd, 30);
    Reply r = In(t, Cdb10(0x28, 29, 1), 2048);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data[0], 0x10 + 29);
    EXPECT_EQ(NextWritable(), 32 + 11400);
}

// An open track grows only up to the end of the disc, so that what is saved
// always reads back.
TEST_F(VrecRecorder, OpenTrackStopsAtTheCapacity) {
    vrec::Disc disc = vrec::Disc::Blank({vrec::MediumKind::CdR, 80});
    disc.capacity = 1000;
    vrec::Session s;
    s.number = 1;
    s.start = -150;
    disc.sessions.push_back(s);
    vrec::Track tr;
    tr.number = 1;
    tr.session = 1;
    tr.pregapStart = -150;
    tr.dataEnd = tr.end = 990;
    tr.open = true;
    disc.tracks.push_back(tr);
    {
        vrec::DiscStore store(dir.Path() + "/disc");
        std::string error;
        ASSERT_TRUE(store.Save(disc, error)) << error;
    }
    Start();
    ASSERT_TRUE(SetPage(1, 4, 8, 3).Good());
    EXPECT_TRUE(WriteBlocks(990, 5, 2048, 0).Good());
    Reply r = WriteBlocks(995, 5, 2048, 0);
    EXPECT_EQ(r.Sense(), 0x052100u);
    EXPECT_EQ(rec->DiscState().tracks.back().dataEnd, 995);
    ASSERT_TRUE(Sync().Good());
    vrec::test::ClearHost();
    vrec::DiscStore store(dir.Path() + "/disc");
    vrec::Disc back;
    std::string error;
    EXPECT_TRUE(store.Load(back, error)) << error;
}

// The recorder stops without saving its state (a crash, a kill) while it
// writes: every block that reached the block file stays on the disc, the
// track ends behind them, and the next write goes after them.
TEST_F(VrecRecorder, BlocksBehindTheSavedStateStayWritten) {
    const std::string state = dir.Path() + "/disc/disc.state";
    struct Case {
        const char* what;
        std::function<void()> write;   // leaves 600 blocks from first in the file, the state before them
        std::int32_t first;            // the first block written (the pregap's on a blank disc)
        std::int32_t start;            // the track's index 1
    };
    std::string before;
    const std::vector<Case> cases = {
        {"track-at-once: the state holds the open track",
         [&] {
             ASSERT_TRUE(SetPage(1, 4, 8).Good());
             ASSERT_TRUE(WriteBlocks(0, 1, 2048, 0x10).Good());
             before = ReadFile(state);   // saved when the track opened
             for (std::int32_t lba = 1; lba < 450; lba += 64)
                 ASSERT_TRUE(WriteBlocks(lba, std::min<std::int32_t>(64, 450 - lba), 2048, 0x10).Good());
         },
         -150, 0},
        {"session-at-once: the state is blank",
         [&] {
             before = ReadFile(state);
             ASSERT_TRUE(SetPage(2, 0, 0).Good());
             ASSERT_TRUE(Out(t, {0x5D, 0, 0, 0, 0, 0, 0, 0, 32, 0}, OneAudioTrackCue(20)).Good());
             for (std::int32_t lba = -150; lba < 450; lba += 50) ASSERT_TRUE(WriteBlocks(lba, 50, 2352, 0x10).Good());
         },
         -150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.Path() + "/disc");
        Start();
        c.write();
        vrec::test::ClearHost();
        WriteFile(state, before);   // the state as the crash left it
        {
            // and a block that did not reach the file whole (the folder
            // filled up in the middle of it): it was not written
            std::ofstream tail(dir.Path() + "/disc/disc.blocks", std::ios::binary | std::ios::app);
            tail << std::string(2336, '\x55');
        }

        Start();
        const vrec::Disc d = rec->DiscState();
        ASSERT_EQ(d.tracks.size(), 1u) << vrec::DescribeDisc(d);
        EXPECT_EQ(d.tracks[0].pregapStart, c.first);
        EXPECT_EQ(d.tracks[0].start, c.start);
        EXPECT_EQ(d.tracks[0].dataEnd, 450);
        EXPECT_FALSE(d.tracks[0].open);
        EXPECT_EQ(d.Status(), vrec::DiscStatus::Appendable);
        const std::int32_t next = NextWritable();
        EXPECT_GE(next, 450 + 150);
        // The written blocks read back and take no second write.
        const std::vector<std::uint8_t> readCd = {0xBE, 0, 0, 0, 0x01, 0x2C, 0, 0, 1, 0x10, 0, 0};   // block 300
        Reply r = In(t, readCd, 2352);
        ASSERT_TRUE(r.Good()) << std::hex << r.Sense();
        EXPECT_NE(r.data.at(0), 0) << "the block as written";
        ASSERT_TRUE(SetPage(1, 4, 8).Good());
        for (std::int32_t lba : {c.first, 0, 300, 449, 450})
            EXPECT_EQ(WriteBlocks(lba, 1, 2048, 0x77).Sense(), 0x052102u) << lba;
        EXPECT_EQ(In(t, readCd, 2352).data, r.data);
        ASSERT_TRUE(WriteBlocks(next, 20, 2048, 0x40).Good());
        ASSERT_TRUE(Sync().Good());
        EXPECT_EQ(rec->DiscState().tracks.size(), 2u);
        vrec::test::ClearHost();
    }
}

// Blocks the state holds but the block file lacks (cut short, removed) are
// answered as a damaged disc answers them, not as zeros.
TEST_F(VrecRecorder, BlocksMissingFromTheFileAreMediumErrors) {
    Start();
    TaoTrack(false, 100);
    ASSERT_TRUE(CloseSession().Good());
    vrec::test::ClearHost();
    const std::string blocks = dir.Path() + "/disc/disc.blocks";
    std::filesystem::resize_file(blocks, (150 + 50) * 2352);
    Start();
    EXPECT_TRUE(In(t, Cdb10(0x28, 49, 1), 2048).Good());
    EXPECT_EQ(In(t, Cdb10(0x28, 50, 1), 2048).Sense(), 0x031100u);
    EXPECT_EQ(In(t, Cdb10(0x28, 99, 1), 2048).Sense(), 0x031100u);
    vrec::test::ClearHost();
    std::filesystem::remove(blocks);
    Start();
    EXPECT_EQ(In(t, Cdb10(0x28, 10, 1), 2048).Sense(), 0x031100u);
    EXPECT_EQ(rec->DiscState().tracks.size(), 1u);
}

// A state that is not what the recorder wrote is not taken for a disc: the
// tray reports none, the reason is reported, and nothing is written over it.
TEST_F(VrecRecorder, ChangedOrDanglingStateIsRefusedAsDamaged) {
    const std::string state = dir.Path() + "/disc/disc.state";
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* reason;
    };
    // Another disc: an audio track where this one has its data track.
    const std::string other = dir.Path() + "/other/disc.state";
    {
        vrec::Disc audio = vrec::Disc::Blank({vrec::MediumKind::CdR, 80});
        audio.AddSession(-150, 20);
        audio.AddTrack(vrec::TrackMode::Audio, -150, 0, 20);
        audio.complete = true;
        vrec::DiscStore store(dir.Path() + "/other");
        std::string error;
        ASSERT_TRUE(store.Save(audio, error)) << error;
    }
    const std::vector<Case> cases = {
        {"reopened", [&] {
             std::string text = ReadFile(state);
             text.replace(text.find("complete 1"), 10, "complete 0");
             WriteFile(state, text);
         }, "checksum does not match"},
        {"dangling link", [&] {
             std::filesystem::remove(state);
             std::filesystem::create_symlink(dir.Path() + "/nowhere", state);
         }, "symbolic link to a missing file"},
        {"looping link", [&] {
             std::filesystem::remove(state);
             std::filesystem::create_symlink(state, state);
         }, "symbolic link that loops"},
        {"link to another disc's state", [&] {
             std::filesystem::remove(state);
             std::filesystem::create_symlink(other, state);
         }, "symbolic link to another disc's state"},
        {"another disc's state copied", [&] {
             std::filesystem::copy_file(other, state, std::filesystem::copy_options::overwrite_existing);
         }, "the state describes another disc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.Path() + "/disc");
        Start();
        TaoTrack(false, 20, 0);
        ASSERT_TRUE(CloseSession().Good());
        vrec::test::ClearHost();
        c.damage();
        const std::string kept = std::filesystem::is_symlink(state) ? std::string() : ReadFile(state);
        Start();
        EXPECT_EQ(None(t, kTur).Sense(), 0x023A00u);
        bool reported = false;
        for (const std::string& m : vrec::test::HostMessages())
            reported |= m.find("damaged") != std::string::npos && m.find(c.reason) != std::string::npos;
        EXPECT_TRUE(reported);
        vrec::test::ClearHost();
        EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/disc/ejected"));
        EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/disc/disc.blocks"));
        if (kept.empty()) EXPECT_TRUE(std::filesystem::is_symlink(state));
        else EXPECT_EQ(ReadFile(state), kept);
    }
}

// A track opened but killed before its first block (the state holds it
// open and empty), or a write killed before its state was saved that left
// no more than a pregap: no track holds nothing, and the next write, of
// any mode, takes its place.
TEST_F(VrecRecorder, TrackWithoutABlockIsDropped) {
    const std::string state = dir.Path() + "/disc/disc.state";
    const std::string blocks = dir.Path() + "/disc/disc.blocks";
    struct Case {
        const char* what;
        bool openTrack;   // the state holds the opened track, else it is blank
    };
    for (const Case c : {Case{"opened, no block", true}, Case{"blank state, the pregap written", false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.Path() + "/disc");
        Start();
        std::string before = ReadFile(state);
        ASSERT_TRUE(SetPage(1, 4, 8).Good());
        ASSERT_TRUE(WriteBlocks(0, 1, 2048, 0x10).Good());
        if (c.openTrack) before = ReadFile(state);   // saved when the track opened
        vrec::test::ClearHost();
        WriteFile(state, before);
        std::filesystem::resize_file(blocks, 150 * 2352);   // the pregap, no block of the track

        Start();
        EXPECT_EQ(rec->DiscState().Status(), vrec::DiscStatus::Blank) << vrec::DescribeDisc(rec->DiscState());
        EXPECT_EQ(NextWritable(), 0);
        ASSERT_TRUE(SetPage(1, 0, 0).Good());
        ASSERT_TRUE(WriteBlocks(0, 20, 2352, 0x30).Good());   // audio where a data track was opened
        ASSERT_TRUE(Sync().Good());
        const vrec::Disc d = rec->DiscState();
        ASSERT_EQ(d.tracks.size(), 1u) << vrec::DescribeDisc(d);
        EXPECT_EQ(d.tracks[0].mode, vrec::TrackMode::Audio);
        EXPECT_EQ(d.tracks[0].start, 0);
        EXPECT_EQ(d.tracks[0].dataEnd, 20);
        vrec::test::ClearHost();
    }
}

TEST_F(VrecRecorder, DamagedStateFileIsKeptAndReported) {
    std::filesystem::create_directories(dir.Path() + "/disc");
    const std::string garbage = "quillory-vrec-disc 1\nmedium cdr 80\ncapacity 359849\ntrack 1 9 9\n";
    WriteFile(dir.Path() + "/disc/disc.state", garbage);
    Start();
    EXPECT_EQ(None(t, kTur).Sense(), 0x023A00u);
    EXPECT_EQ(ReadFile(dir.Path() + "/disc/disc.state"), garbage);
    bool reported = false;
    for (const std::string& m : vrec::test::HostMessages()) reported |= m.find("disc.state") != std::string::npos;
    EXPECT_TRUE(reported);
}

// The sector coder against the code definitions themselves: the EDC as a
// bit-by-bit CRC, and every P and Q code word of the Reed-Solomon product
// code with both syndromes zero.
std::uint8_t TimesAlpha(std::uint8_t v) { return static_cast<std::uint8_t>((v << 1) ^ ((v & 0x80) ? 0x1D : 0)); }

bool SyndromesZero(const std::vector<std::uint8_t>& word) {
    std::uint8_t s0 = 0, s1 = 0;
    for (std::uint8_t v : word) {
        s0 ^= v;
        s1 = static_cast<std::uint8_t>(TimesAlpha(s1) ^ v);
    }
    return s0 == 0 && s1 == 0;
}

std::uint32_t BitwiseEdc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0u);
    }
    return crc;
}

// Sector contents: patterned, all zeros, all ones, and random ones.
std::vector<std::vector<std::uint8_t>> CodingInputs() {
    std::vector<std::vector<std::uint8_t>> users(4, std::vector<std::uint8_t>(2336));
    for (std::size_t i = 0; i < 2336; ++i) users[0][i] = static_cast<std::uint8_t>(i * 131 + (i >> 7) * 17 + 5);
    std::fill(users[2].begin(), users[2].end(), 0xFF);
    std::mt19937 random(4711);
    for (int n = 0; n < 8; ++n) {
        users.emplace_back(2336);
        for (std::uint8_t& b : users.back()) b = static_cast<std::uint8_t>(random());
    }
    return users;
}

const std::uint8_t form1Sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};

TEST(VrecSectorCoding, EdcAndParityFollowTheirCodes) {
    enum Kind { Mode1, Form1, Form2 };
    const std::vector<std::vector<std::uint8_t>> users = CodingInputs();
    const std::uint8_t form2Sub[8] = {1, 2, 0x20, 0, 1, 2, 0x20, 0};
    for (Kind kind : {Mode1, Form1, Form2}) {
        for (std::size_t u = 0; u < users.size(); ++u) {
            const std::int32_t lbas[] = {-150, 0, 4711, 359849};
            const std::int32_t lba = lbas[u % 4];
            SCOPED_TRACE(testing::Message() << "kind " << kind << " data " << u << " lba " << lba);
            const std::vector<std::uint8_t>& user = users[u];
            std::vector<std::uint8_t> s(2352, 0xEE);
            if (kind == Mode1) vrec::EncodeMode1(lba, user.data(), s.data());
            if (kind == Form1) vrec::EncodeMode2Form1(lba, form1Sub, user.data(), s.data());
            if (kind == Form2) vrec::EncodeMode2Form2(lba, form2Sub, user.data(), s.data());
            std::uint8_t m, sec, f;
            vrec::LbaToMsf(lba, m, sec, f);
            EXPECT_EQ(s[12], vrec::ToBcd(m));
            EXPECT_EQ(s[14], vrec::ToBcd(f));
            EXPECT_EQ(s[15], kind == Mode1 ? 1 : 2);
            const std::size_t from = kind == Mode1 ? 0 : 16;
            const std::size_t edcAt = kind == Mode1 ? 2064 : kind == Form1 ? 2072 : 2348;
            std::uint32_t stored = 0;
            for (int k = 3; k >= 0; --k) stored = (stored << 8) | s[edcAt + static_cast<std::size_t>(k)];
            EXPECT_EQ(stored, BitwiseEdc(s.data() + from, edcAt - from));
            if (kind == Form2) {
                EXPECT_TRUE(std::equal(user.begin(), user.begin() + 2324, s.begin() + 24));
                continue;
            }
            if (kind == Mode1) {
                EXPECT_TRUE(std::all_of(s.begin() + 2068, s.begin() + 2076, [](std::uint8_t v) { return v == 0; }));
            }
            // The parity covers the header as zeros in mode 2.
            std::vector<std::uint8_t> area(s.begin() + 12, s.end());
            if (kind == Form1) std::fill(area.begin(), area.begin() + 4, 0);
            for (int col = 0; col < 86; ++col) {   // P: columns of 24 bytes and 2 parity bytes
                std::vector<std::uint8_t> word;
                for (int row = 0; row < 24; ++row) word.push_back(area[static_cast<std::size_t>(86 * row + col)]);
                word.push_back(area[static_cast<std::size_t>(2064 + col)]);
                word.push_back(area[static_cast<std::size_t>(2064 + 86 + col)]);
                EXPECT_TRUE(SyndromesZero(word)) << "P column " << col;
            }
            for (int q = 0; q < 52; ++q) {   // Q: diagonals of 43 words, byte lane q & 1
                std::vector<std::uint8_t> word;
                for (int k = 0; k < 43; ++k)
                    word.push_back(area[static_cast<std::size_t>(2 * ((43 * (q / 2) + 44 * k) % 1118) + (q & 1))]);
                word.push_back(area[static_cast<std::size_t>(2236 + q)]);
                word.push_back(area[static_cast<std::size_t>(2236 + 52 + q)]);
                EXPECT_TRUE(SyndromesZero(word)) << "Q word " << q;
            }
        }
    }
}

// Every form this processor runs codes byte for byte as the portable coder,
// which the test above proves against the codes. The parity area starts
// with stale bytes, which a form must not read nor leave behind.
TEST(VrecSectorCoding, EveryFormCodesAsThePortableCoder) {
    const std::vector<std::vector<std::uint8_t>> users = CodingInputs();
    for (std::size_t u = 0; u < users.size(); ++u) {
        const std::vector<std::uint8_t>& user = users[u];
        for (bool mode2 : {false, true}) {
            std::vector<std::uint8_t> s(2352);
            if (mode2) vrec::EncodeMode2Form1(4711 + static_cast<std::int32_t>(u), form1Sub, user.data(), s.data());
            else vrec::EncodeMode1(4711 + static_cast<std::int32_t>(u), user.data(), s.data());
            std::vector<std::uint8_t> want = s;
            vrec::fast::PortableEcc(want.data(), mode2);
            for (const vrec::fast::EccForm& form : vrec::fast::EccForms()) {
                SCOPED_TRACE(testing::Message() << form.name << " data " << u << " mode " << (mode2 ? 2 : 1));
                std::vector<std::uint8_t> got = s;
                for (std::size_t i = 2076; i < got.size(); ++i) got[i] = static_cast<std::uint8_t>(user[i - 2076] * 7 + 0xA5);
                form.run(got.data(), mode2);
                EXPECT_EQ(got, want);
            }
        }
        // Messages of every length class the folds treat apart: shorter
        // than a fold, not a whole number of blocks, the sector lengths.
        for (std::size_t length : {0, 1, 15, 16, 63, 64, 65, 127, 128, 255, 256, 257, 1000, 2055, 2056, 2064, 2332, 2335}) {
            for (std::size_t offset : {0, 1}) {
                const std::uint32_t want = vrec::fast::PortableEdc(user.data() + offset, length);
                for (const vrec::fast::EdcForm& form : vrec::fast::EdcForms())
                    EXPECT_EQ(form.run(user.data() + offset, length), want)
                        << form.name << " data " << u << " length " << length << " offset " << offset;
            }
        }
    }
}

// text with its first from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// A state as version 1 wrote it: no checksum.
std::string Unsigned(std::string text) {
    text = Replaced(text, "disc 2", "disc 1");
    const std::size_t at = text.find("checksum ");
    return text.erase(at, text.find('\n', at) + 1 - at);
}

// A state changed after the recorder wrote it is not taken for the disc: a
// closed CD-R must not reopen, a CD-R not become erasable, the TOC not move.
TEST(VrecDiscState, ChecksumRefusesChangedStates) {
    vrec::Disc disc = vrec::Disc::Blank({vrec::MediumKind::CdR, 80});
    disc.AddSession(-150, 1002);
    disc.AddTrack(vrec::TrackMode::Mode1, -150, 0, 1002);
    disc.complete = true;
    const std::string text = disc.Serialize();
    vrec::Disc parsed;
    std::string error;
    ASSERT_TRUE(vrec::Disc::Parse(text, parsed, error)) << error;
    auto changed = [&](const std::string& from, const std::string& to) { return Replaced(text, from, to); };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"reopened", changed("complete 1", "complete 0")},
        {"made erasable", changed("medium cdr ", "medium cdrw ")},
        {"lead-out past the capacity", changed("1 -150 1002 1", "1 -150 359999 1")},
        {"checksum removed", Unsigned(text).replace(19, 1, "2")},
    };
    for (const auto& [what, body] : cases) {
        EXPECT_FALSE(vrec::Disc::Parse(body, parsed, error)) << what;
        EXPECT_TRUE(error.find("checksum") != std::string::npos) << what << ": " << error;
    }
    // Every single flipped bit is refused.
    int taken = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            std::string t = text;
            t[i] = static_cast<char>(t[i] ^ (1 << bit));
            taken += vrec::Disc::Parse(t, parsed, error) && parsed.Serialize() != text;
        }
    EXPECT_EQ(taken, 0);
    // Discs saved before the checksum still load.
    ASSERT_TRUE(vrec::Disc::Parse(Unsigned(text), parsed, error)) << error;
    EXPECT_EQ(parsed.Serialize(), text);
}

// Only a state that loads again is saved; the one before stays.
TEST(VrecDiscState, SaveKeepsTheLastStateThatLoads) {
    TempFolder dir;
    vrec::DiscStore store(dir.Path());
    vrec::Disc disc = vrec::Disc::Blank({});
    std::string error;
    ASSERT_TRUE(store.Save(disc, error)) << error;
    disc.AddSession(-150, 500);
    disc.AddTrack(vrec::TrackMode::Audio, -150, 0, 500);
    disc.AddTrack(vrec::TrackMode::Audio, 100, 200, 300);   // inside track 1
    EXPECT_FALSE(store.Save(disc, error));
    EXPECT_NE(error.find("tracks overlap"), std::string::npos) << error;
    vrec::Disc back;
    ASSERT_TRUE(store.Load(back, error)) << error;
    EXPECT_EQ(back.Status(), vrec::DiscStatus::Blank);
}

TEST(VrecDiscState, ParseRejectsInconsistentFiles) {
    vrec::Disc good = vrec::Disc::Blank({vrec::MediumKind::CdR, 80});
    vrec::Session s;
    s.number = 1;
    s.start = -150;
    s.leadOut = 102;
    s.closed = true;
    good.sessions.push_back(s);
    vrec::Track tr;
    tr.number = 1;
    tr.session = 1;
    tr.pregapStart = -150;
    tr.dataEnd = 100;
    tr.end = 102;
    good.tracks.push_back(tr);
    vrec::Disc parsed;
    std::string error;
    ASSERT_TRUE(vrec::Disc::Parse(good.Serialize(), parsed, error)) << error;
    EXPECT_EQ(parsed.Serialize(), good.Serialize());
    // The checks behind the checksum, on the unsigned form of older versions.
    const std::string text = Unsigned(good.Serialize());
    ASSERT_TRUE(vrec::Disc::Parse(text, parsed, error)) << error;
    auto replace = [&](const std::string& from, const std::string& to) { return Replaced(text, from, to); };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"cut short", text.substr(0, text.size() - 4)},
        {"other version", replace("disc 1", "disc 3")},
        {"track beyond its lead-out", replace("-150 0 100 102", "-150 0 100 200")},
        {"addresses out of order", replace("-150 0 100 102", "-150 50 10 102")},
        {"index 1 inside the first pregap", replace("-150 0 100 102", "-150 -150 100 102")},
        {"missing session", replace("track 1 1", "track 1 4")},
        {"huge number", replace("capacity 359849", "capacity 99999999999999999999")},
        {"unknown entry", replace("end", "cheese 1\nend")},
        // Numbers beyond an int must not wrap into valid-looking ones.
        {"track number wrapping", replace("track 1 1", "track 4294967297 1")},
        {"session number wrapping", replace("session 1 ", "session 4294967297 ")},
        {"open track in a closed session", replace("100 102 1 0", "100 102 1 1")},
    };
    for (const auto& [what, body] : cases) EXPECT_FALSE(vrec::Disc::Parse(body, parsed, error)) << what;

    // A second session lies behind the first one's lead-out.
    vrec::Disc two = good;
    s.number = 2;
    s.start = 11250;
    s.leadOut = 11600;
    two.sessions.push_back(s);
    tr.number = 2;
    tr.session = 2;
    tr.pregapStart = 11250;
    tr.start = 11400;
    tr.dataEnd = 11598;
    tr.end = 11600;
    two.tracks.push_back(tr);
    EXPECT_TRUE(vrec::Disc::Parse(two.Serialize(), parsed, error)) << error;
    two.tracks.back().pregapStart = 100;
    two.tracks.back().start = 100;
    EXPECT_FALSE(vrec::Disc::Parse(two.Serialize(), parsed, error));
}

// What lies in place of a state file is read only as far as a state file
// can go: a FIFO never blocks the recorder, a huge file is not read whole.
TEST(VrecDiscState, LoadRefusesWhatIsNoStateFile) {
    TempFolder dir;
    vrec::DiscStore store(dir.Path());
    vrec::Disc disc;
    std::string error;
    ASSERT_EQ(mkfifo(store.StatePath().c_str(), 0600), 0);
    EXPECT_FALSE(store.Load(disc, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    std::filesystem::remove(store.StatePath());
    std::filesystem::create_directory(store.StatePath());
    EXPECT_FALSE(store.Load(disc, error));
    std::filesystem::remove(store.StatePath());
    WriteFile(store.StatePath(), vrec::Disc::Blank({}).Serialize() + std::string(70 * 1024, '\n'));
    EXPECT_FALSE(store.Load(disc, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    WriteFile(store.StatePath(), vrec::Disc::Blank({}).Serialize());
    EXPECT_TRUE(store.Load(disc, error)) << error;
}

// A read brings the sectors after it along; every way of changing the
// block file must be seen by the next read of one of them.
TEST(VrecDiscState, ReadsSeeEveryChangeOfTheBlocks) {
    enum Change { Write, Queue, Truncate, NewDisc };
    for (Change change : {Write, Queue, Truncate, NewDisc}) {
        SCOPED_TRACE(testing::Message() << "change " << change);
        TempFolder dir;
        vrec::DiscStore store(dir.Path());
        std::string error;
        std::vector<std::uint8_t> old(2352 * 40);
        for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i / 2352 + 1);
        std::uint32_t stored = 0;
        ASSERT_TRUE(store.WriteSectors(0, old.data(), 40, stored, error)) << error;
        std::array<std::uint8_t, 2352> raw{};
        ASSERT_TRUE(store.ReadSector(10, raw.data(), error)) << error;
        ASSERT_EQ(raw[0], 11);
        ASSERT_TRUE(store.ReadSector(12, raw.data(), error)) << error;
        ASSERT_EQ(raw[100], 13);

        std::array<std::uint8_t, 2352> fresh;
        fresh.fill(0xA5);
        std::int32_t failedLba = 0;
        std::uint8_t expected = 0xA5;
        switch (change) {
        case Write: ASSERT_TRUE(store.WriteSector(12, fresh.data(), error)) << error; break;
        case Queue:
            ASSERT_TRUE(store.QueueSectors(
                12, 1, [&](std::int32_t, std::uint8_t* out) { std::memcpy(out, fresh.data(), 2352); },
                [](std::int32_t, std::uint8_t* out) { out[2351] = 0x5A; }, failedLba, error))
                << error;
            break;
        case Truncate:
            ASSERT_TRUE(store.Truncate(11, error)) << error;
            expected = 0;
            break;
        case NewDisc: {
            vrec::Disc disc;
            ASSERT_TRUE(store.CreateBlank({}, disc, error)) << error;
            expected = 0;
            break;
        }
        }
        if (change == Truncate || change == NewDisc) {
            // The blocks have left the file: nothing is read in their place.
            EXPECT_FALSE(store.ReadSector(12, raw.data(), error));
            EXPECT_NE(error.find("block 12 is missing"), std::string::npos) << error;
            EXPECT_FALSE(store.ReadSector(13, raw.data(), error));
            continue;
        }
        ASSERT_TRUE(store.ReadSector(12, raw.data(), error)) << error;
        EXPECT_EQ(raw[0], expected);
        EXPECT_EQ(raw[2000], expected);
        if (change == Queue) {
            EXPECT_EQ(raw[2351], 0x5A);
        }
        ASSERT_TRUE(store.ReadSector(13, raw.data(), error)) << error;
        EXPECT_EQ(raw[0], 14);
    }
}

TEST(VrecConfig, ReadsTargetsAndReportsBadValues) {
    TempFolder dir;
    WriteFile(dir.Path() + "/vrec.ini",
              "[target 2]\nvendor=PLEXTOR\nproduct=CD-R   PX-W8220T\npersonality=scsi\nquirks=toc_blank_check, no_mode6\n"
              "medium=cdrw74\neject=same\nwrite_speed=abc\n[target 2]\n[target 99]\n[target 0]\nfolder=/abs/x\nquirks=frobnicate\n");
    vrec::HostConfig cfg = vrec::LoadHostConfig(dir.Path() + "/vrec.ini");
    ASSERT_EQ(cfg.targets.size(), 2u);
    EXPECT_EQ(cfg.targets[0].id, 0);
    EXPECT_EQ(cfg.targets[0].folder, "/abs/x");
    const vrec::TargetConfig& p = cfg.targets[1];
    EXPECT_EQ(p.vendor, "PLEXTOR");
    EXPECT_EQ(p.product, "CD-R   PX-W8220T");
    EXPECT_EQ(p.personality, vrec::Personality::Scsi);
    EXPECT_EQ(p.quirks, vrec::kQuirkTocBlankCheck | vrec::kQuirkNoMode6);
    EXPECT_EQ(p.medium.kind, vrec::MediumKind::CdRw);
    EXPECT_EQ(p.eject, vrec::EjectAction::Same);
    EXPECT_EQ(p.writeSpeed, 8);
    EXPECT_EQ(p.folder, dir.Path() + "/target2");
    EXPECT_EQ(cfg.messages.size(), 4u);   // [target 2] again, write_speed, id 99, unknown quirk
    vrec::HostConfig none = vrec::LoadHostConfig(dir.Path() + "/missing.ini");
    ASSERT_EQ(none.targets.size(), 1u);
    EXPECT_EQ(none.targets[0].vendor, "MITSUMI");
    EXPECT_EQ(none.targets[0].product, "CR-2801TE");
}

// Each problem of a damaged vrec.ini is told in German with the file, the
// line and what is used instead; a FIFO in its place is refused at once.
TEST(VrecConfig, ProblemsNameTheFileTheLineAndWhatIsUsed) {
    TempFolder dir;
    const std::string ini = dir.Path() + "/vrec.ini";
    WriteFile(ini, std::string("[target 0]\nmedium=cdr99\nmodel=xyz-9000\nwrite_speed=schnell\nfull_buffer=warten\n"
                               "[target 0]\nmedium=cdrw74\n[target 99]\n\x01\x7f\xfe garbage\n"));
    vrec::HostConfig cfg = vrec::LoadHostConfig(ini);
    const std::vector<std::string> expected = {
        ini + ", Zeile 6: [target 0] steht schon in Zeile 1; dieser Abschnitt wird nicht verwendet",
        ini + ", Zeile 9: weder [Abschnitt] noch Schlüssel=Wert; die Zeile wird übergangen",
        ini + ", Zeile 3: model=xyz-9000: kein Laufwerksmodell dieses Namens; verwendet wird MITSUMI CR-2801TE",
        ini + ", Zeile 2: medium=cdr99: cdr74, cdr80, cdrw74, cdrw80 oder cdrom; verwendet wird cdr80",
        ini + ", Zeile 4: write_speed=schnell: keine Zahl von 1 bis 52; verwendet wird 8",
        ini + ", Zeile 5: full_buffer=warten: hold, long_write oder vendor_busy; verwendet wird hold",
        ini + ", Zeile 8: [target 99]: die Nummer muss 0 bis 15 sein; der Abschnitt wird nicht verwendet",
    };
    EXPECT_EQ(cfg.messages, expected);
    ASSERT_EQ(cfg.targets.size(), 1u);
    EXPECT_EQ(cfg.targets[0].medium.kind, vrec::MediumKind::CdR);  // the first [target 0] counts

    const std::string fifo = dir.Path() + "/fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    vrec::HostConfig piped = vrec::LoadHostConfig(fifo);  // (a blocking open would never return)
    ASSERT_EQ(piped.messages.size(), 1u);
    EXPECT_NE(piped.messages[0].find(fifo + ": keine gewöhnliche Datei"), std::string::npos) << piped.messages[0];
    ASSERT_EQ(piped.targets.size(), 1u);
}

// A vrec.ini that cannot be read is told, in German, with what is used
// instead; a link into nothing (a dotfile whose target is gone) is such a
// file too, not a missing one.
TEST(VrecConfig, ALinkIntoNothingIsToldLikeAnUnreadableFile) {
    TempFolder dir;
    const std::string dangling = dir.Path() + "/vrec.ini";
    const std::string loop = dir.Path() + "/loop.ini";
    ASSERT_EQ(::symlink("dotfiles/vrec.ini", dangling.c_str()), 0);
    ASSERT_EQ(::symlink("loop.ini", loop.c_str()), 0);
    const std::pair<std::string, std::string> cases[] = {
        {dangling, "der symbolische Verweis zeigt auf 'dotfiles/vrec.ini', das es nicht gibt"},
        {loop, "zu viele Ebenen symbolischer Verweise"},
    };
    for (const auto& [path, why] : cases) {
        vrec::HostConfig cfg = vrec::LoadHostConfig(path);
        ASSERT_EQ(cfg.messages.size(), 1u) << path;
        EXPECT_EQ(cfg.messages[0], path + ": kann nicht gelesen werden: " + why +
                                       "; verwendet wird ein MMC-Recorder mit leerer 80-Minuten-CD-R");
        ASSERT_EQ(cfg.targets.size(), 1u);
        EXPECT_EQ(cfg.targets[0].product, "CR-2801TE");
    }
}

// A disc folder that cannot be made, and one another program holds: the
// recorder has no disc and says why, in the host's notices and with the
// refusal of a command.
TEST(VrecConfig, AnUnusableDiscFolderIsToldWithItsPlace) {
    TempFolder dir;
    const std::string ini = dir.Path() + "/vrec.ini";
    const std::string held = dir.Path() + "/held";
    WriteFile(ini, "[target 0]\nfolder=/proc/quillory/disc\n[target 1]\nfolder=" + held + "\n");
    std::filesystem::create_directories(held);
    const int lock = ::open((held + "/disc.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);  // (a lock of its own open file: as another program's)
    vrec::test::ReconfigureHost(ini);
    const std::vector<std::string> notices = vrec::Host::Instance().Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].rfind("Der Ordner der virtuellen CD '/proc/quillory/disc' (eingestellt in vrec.ini) "
                               "kann nicht angelegt werden: ", 0), 0u) << notices[0];
    EXPECT_EQ(notices[1], "Die virtuelle CD in '" + held + "' wird gerade von einem anderen Programm benutzt.");
    EXPECT_EQ(vrec::Host::Instance().GetTarget(1)->Problem(), notices[1]);
    vrec::test::ClearHost();
    ::close(lock);
}

TEST_F(VrecRecorder, ScsiPersonalityQuirks) {
    Start("personality=scsi\nquirks=toc_blank_check,no_mode6\n");
    EXPECT_EQ(In(t, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x1C, 0}, 796).Sense(), 0x080000u);
    EXPECT_EQ(In(t, {0x1A, 0, 0x01, 0, 0xFF, 0}, 255).Sense(), 0x052000u);
    Reply inq = In(t, {0x12, 0, 0, 0, 36, 0}, 36);
    EXPECT_EQ(inq.data[2], 2);
}

TEST_F(VrecRecorder, ExportWritesBinCueAndIso) {
    Start();
    TaoTrack(false, 20);
    TaoTrack(true, 10);
    ASSERT_TRUE(CloseSession().Good());
    vrec::ExportResult result;
    std::string error;
    ASSERT_TRUE(vrec::ExportDisc(dir.Path() + "/disc", dir.Path() + "/out", "x", result, error)) << error;
    const std::string cue = ReadFile(result.cuePath);
    EXPECT_NE(cue.find("TRACK 01 MODE1/2352"), std::string::npos);
    EXPECT_NE(cue.find("TRACK 02 AUDIO"), std::string::npos);
    EXPECT_NE(cue.find("INDEX 01 00:02:22"), std::string::npos);   // 172 blocks
    ASSERT_EQ(result.isoPaths.size(), 1u);
    const std::string iso = ReadFile(result.isoPaths[0]);
    ASSERT_EQ(iso.size(), 20u * 2048);
    EXPECT_EQ(static_cast<std::uint8_t>(iso[19 * 2048]), 0x10 + 19);
    EXPECT_EQ(std::filesystem::file_size(result.binPath), static_cast<std::uintmax_t>(172 + 12) * 2352);

    // A first track with a four-second pregap: two seconds lie before the
    // image, the other two are index 0 inside it.
    vrec::Disc longGap = vrec::Disc::Blank({vrec::MediumKind::CdR, 80});
    longGap.sessions.push_back({1, -150, 400, true, 0});
    vrec::Track audio;
    audio.number = 1;
    audio.session = 1;
    audio.mode = vrec::TrackMode::Audio;
    audio.control = 0;
    audio.pregapStart = -150;
    audio.start = 150;
    audio.dataEnd = audio.end = 400;
    audio.tao = false;
    longGap.tracks.push_back(audio);
    vrec::DiscStore store(dir.Path() + "/gap");
    ASSERT_TRUE(store.Save(longGap, error)) << error;
    WriteFile(store.BlockPath(), std::string(550 * 2352, '\0'));
    ASSERT_TRUE(vrec::ExportDisc(dir.Path() + "/gap", dir.Path() + "/out", "gap", result, error)) << error;
    EXPECT_EQ(ReadFile(result.cuePath),
              "FILE \"gap.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 00 00:00:00\n"
              "    INDEX 01 00:02:00\n");
}

}  // namespace
