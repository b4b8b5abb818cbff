// The SCSI MMC drivers on their emulated drives: what the drive table
// creates for each drive, the command blocks and parameters the drivers
// send, what they read back, and the failures they report.
#include <gtest/gtest.h>

#include <typeinfo>

#include "device/drivers/drivers.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "scsimmc_fixture.h"

using namespace scsimmc_test;
using dao_test::Cdb;

namespace {

// First bytes of the command blocks; given to Commands() they pick one kind of command out of the
// recorder's log.
constexpr uint8_t kOpWrite10 = 0x2A;
constexpr uint8_t kOpSetSpeed = 0xBB;
constexpr uint8_t kOpModeSelect = 0x55;
constexpr uint8_t kOpCueSheet = 0x5D;
constexpr uint8_t kOpClose = 0x5B;
constexpr uint8_t kOpBufferCapacity = 0x5C;

class ScsiMmc : public ScsiMmcDrive {
protected:
    // The drive's page 05 as it stands (its own MODE SENSE, without block
    // descriptor).
    Bytes DrivePage05()
    {
        const uint8_t cdb[10] = {0x5A, 0x08, 0x05, 0, 0, 0, 0, 0, 0xFF, 0};
        // Cleared first, so bytes left by an earlier command cannot pass for the page.
        std::memset(dev->buffer, 0, 255);
        if (dev->ExecCommand(10, cdb, 255, ScsiBaseDevice::kDataIn) != 0)
            return {};
        // The page follows the 8-byte mode header directly, and its 52 bytes are the 2-byte page
        // header and 50 of content. A refused command gives an empty result instead.
        return Bytes(dev->buffer + 8, dev->buffer + 8 + 52);
    }
    // Reads the present configuration first and changes three fields, so the others go back as the
    // driver gave them. It returns void because the fatal check needs that.
    void SetConfig(int16_t speed, bool test, int16_t pause)
    {
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.speed = speed;
        config.testWrite = test ? 1 : 0;
        config.pause = pause;
        dev->SetConfig(config, 0);
    }
    // The pause is a big-endian block count in bytes 14 and 15: 0x00 0x96 is 150. A page too short
    // to hold it gives -1, which no expected value equals.
    static int Pause(const Bytes& page) { return page.size() > 15 ? page[14] * 256 + page[15] : -1; }
};

} // namespace

TEST_F(ScsiMmc, DriveTableCreatesEachClassForItsDrive)
{
    // The manager picks from the registered drivers, so they have to be there before CreateDevice.
    RegisterAllDrivers();
    for (const ClassRow& row : Classes()) {
        SCOPED_TRACE(row.name);
        Start(row);
        ScsiManager manager;
        std::unique_ptr<ScsiDevice> created(manager.CreateDevice(4, adapter, 0));
        ASSERT_NE(created, nullptr) << manager.GetErrorText();
        EXPECT_EQ(created->GetDriverId(), row.driverId);
        const std::unique_ptr<ScsiMmcRecorder> fresh = row.make();
        // typeid looks at the real class of each object, so a different class with the right
        // driver id would still fail here.
        EXPECT_EQ(typeid(*created), typeid(*fresh));
        created->CloseDevice();
    }
}

// ---------------------------------------------------------------------------
// Configuration read from the drive

TEST_F(ScsiMmc, PlextorConfigurationGoesToTheDriveAndComesBack)
{
    Start(ClassNamed("Plextor_PX_W1210S"));
    SetConfig(kSpeedCode1x, true, 2);
    const auto speeds = Commands(kOpSetSpeed);
    ASSERT_EQ(speeds.size(), 1u);
    // Speed code 0 is 2x on this drive: 354 kB/s read and write.
    EXPECT_EQ(speeds[0].cdb, Cdb({0xBB, 0, 0x01, 0x62, 0x01, 0x62, 0, 0, 0, 0, 0, 0}));
    // 0x3C is 60 bytes: the 8-byte mode header and the 52-byte page.
    EXPECT_EQ(Commands(kOpModeSelect).at(0).cdb, Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
    const Bytes page = DrivePage05();
    ASSERT_FALSE(page.empty());
    // 0x10 is the test-write bit and 0x01 the track-at-once write type.
    EXPECT_EQ(page[2], 0x11);
    // The top two bits (0xC0) allow a further session; the 4 marks a data track.
    EXPECT_EQ(page[3], 0xC4);
    // 2 seconds at 75 blocks each.
    EXPECT_EQ(Pause(page), 150);

    WriteConfig config;
    // A value preset by the caller; finding 9 again below shows that GetConfig leaves this field
    // alone.
    config.driverFlag = 9;
    ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
    EXPECT_EQ(config.testWrite, 1);
    // It was set as 1x but comes back as 2x, the speed the drive was really given.
    EXPECT_EQ(int(config.speed), kSpeedCode2x);
    EXPECT_EQ(int(config.blockLength), 2048);   // from the block descriptor
    EXPECT_EQ(int(config.pause), 2);
    EXPECT_EQ(config.driverFlag, 9);

    recorder->ClearLog();
    ASSERT_TRUE(dev->SetSpeed(99));
    // A code outside the table still sends a usable command: fastest reading, and 0x02C4 = 708
    // kB/s for writing, twice the 354 of 2x and so 4x.
    EXPECT_EQ(Commands(kOpSetSpeed).at(0).cdb, Cdb({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ScsiMmc, JvcSetsTheSpeedFirstAndReadsPagesWithoutBlockDescriptor)
{
    Start(ClassNamed("JVC2082"));
    SetConfig(3, false, 2);
    const auto log = Commands();
    ASSERT_GE(log.size(), 2u);
    // The last two log entries fix the order: the speed command comes just before the mode select.
    EXPECT_EQ(log[log.size() - 2].cdb, Cdb({0xBB, 0, 0xFF, 0xFF, 0xAF, 0x50, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log.back().cdb[0], kOpModeSelect);
    recorder->ClearLog();
    WriteConfig config;
    // A length the drive does not report, so an overwritten field would show.
    config.blockLength = 2336;
    ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
    EXPECT_EQ(int(config.speed), kSpeedCode2x);   // the drive's fastest, 2x
    EXPECT_EQ(int(config.blockLength), 2336);   // no block descriptor: left as it was
    EXPECT_EQ(config.testWrite, 0);
    EXPECT_EQ(Commands().at(0).cdb, Cdb({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x3C, 0}));
    // The second page read is the capabilities page 2A, which carries the drive's speeds; 0x1E is
    // 30 bytes with the mode header.
    EXPECT_EQ(Commands().at(1).cdb, Cdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 0x1E, 0}));
}

TEST_F(ScsiMmc, TrackPauseComesFromTheConfiguredSeconds)
{
    struct Case {
        int16_t pause;
        int blocks;
    };
    // A pause of 0 falls back to the usual 2 seconds, 150 blocks; 3 seconds give 3 * 75 = 225.
    for (const Case& c : {Case{0, 150}, Case{3, 225}}) {
        Start(ClassNamed("Plextor_PX_W1210S"));
        SetConfig(kSpeedCode4x, false, c.pause);
        // Drops the commands of the configuration, so entry 0 below is the first one WriteTrack
        // sends.
        recorder->ClearLog();
        ASSERT_EQ(dev->WriteTrack(kBlockTypeRaw, kTrackKindAudio, 1, 0, 0, 100, 0, true), 0) << dev->GetErrorText();
        const Bytes page = DrivePage05();
        EXPECT_EQ(Pause(page), c.blocks) << c.pause;
        // Zero here means an audio track with no further session; the zero in byte 4 means raw
        // blocks of 2352 bytes.
        EXPECT_EQ(page[3], 0x00);
        EXPECT_EQ(page[4], 0x00);
        EXPECT_EQ(Commands().at(0).cdb, Cdb({0x01, 0, 0, 0, 0, 0}));
    }
}

TEST_F(ScsiMmc, SanyoOffsetOnlyOnAnAddressTheDriveGave)
{
    Start(ClassNamed("SanyoR800"));
    // On a blank disc the answer is 0, so no offset is taken off.
    EXPECT_EQ(dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0), 0);
    Configure(false);
    const std::string image = dir.Path() + "/a.img";
    WriteBytes(image, Bytes(100 * 2048, 1));
    ASSERT_EQ(WriteImage(image, 1), 0) << dev->GetErrorText();
    // The drive reports 75 blocks beyond the address it writes at.
    const int32_t real = recorder->DiscState().NextWritable();
    // The driver takes the 75 off again: a reported 375 comes back as 300.
    EXPECT_EQ(dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0), real);
    recorder->NotReadyFor(1);
    // The failure value has to stay -1. Taking the offset off it as well would give -76, which a
    // caller testing for -1 would miss.
    EXPECT_EQ(dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0), -1);
}

TEST_F(ScsiMmc, FreeBlocksFromTheLastPossibleLeadOut)
{
    for (const char* name : {"Plextor_PX_W1210S", "Toshiba_SDR1002"}) {
        SCOPED_TRACE(name);
        Start(ClassNamed(name));
        const int32_t capacity = recorder->DiscState().capacity;
        EXPECT_EQ(dev->GetFreeBlocks(), capacity);
        recorder->NotReadyFor(1);
        // A failed query gives 0, so a caller sees a full disc and not a negative or old count.
        EXPECT_EQ(dev->GetFreeBlocks(), 0);
    }
}

// ---------------------------------------------------------------------------
// Configuration kept by the driver

TEST_F(ScsiMmc, LocalConfigurationStartsAtTestWrite4xAndStaysInTheDriver)
{
    Start(ClassNamed("Toshiba_SDR1002"));
    WriteConfig config;
    // Two preset fields the driver does not keep; both have to come back unchanged.
    config.driverFlag = 5;
    config.disc12cm = 0;
    ASSERT_EQ(dev->GetConfig(0, config), 0);
    EXPECT_EQ(config.testWrite, 1);
    EXPECT_EQ(int(config.speed), kSpeedCode4x);
    EXPECT_EQ(int(config.blockLength), 2048);
    // This class keeps the pause in blocks, where the Plextor's configuration counts seconds.
    EXPECT_EQ(int(config.pause), 150);
    EXPECT_EQ(config.driverFlag, 5);
    EXPECT_EQ(config.disc12cm, 0);
    EXPECT_EQ(dev->SetConfig(config, 0), 0);
    // Neither reading nor setting the configuration reaches the drive; it takes effect in
    // WriteTrack, as the loop below shows.
    EXPECT_TRUE(Commands().empty());

    struct Case {
        int16_t speed;
        Bytes cdb;
    };
    for (const Case& c : {Case{kSpeedCode4x, Cdb({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0})},
                          Case{10, Cdb({0xBB, 0, 0xFF, 0xFF, 0xFF, 0x4F, 0, 0, 0, 0, 0, 0})}}) {
        SetConfig(c.speed, false, 0);
        recorder->ClearLog();
        EXPECT_EQ(dev->WriteTrack(kBlockTypeRaw, kTrackKindAudio, 1, 0, 0, 100, 0, true), 0) << dev->GetErrorText();
        EXPECT_EQ(Commands(kOpSetSpeed).at(0).cdb, c.cdb);
        // The configured 0 turns into the usual 150 blocks here too.
        EXPECT_EQ(Pause(DrivePage05()), 150);
    }
    // A test write closes nothing.
    SetConfig(kSpeedCode4x, true, 150);
    recorder->ClearLog();
    EXPECT_EQ(dev->Fixation(1, 0, 0, 1), 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ScsiMmc, DiscAtOnceCueSheetAndFirstPauseByMember)
{
    struct Case {
        const char* name;
        // Data form in the pause entry of the cue sheet: with 0x00 the host sends the pause's
        // blocks, with 0x01 the drive makes them itself.
        uint8_t pauseForm;
        // 15 writes of 10 blocks fill the 150-block pause; none are sent where the drive makes it.
        size_t pregapWrites;
        // Whether the class asks for the buffer capacity with each write.
        bool bufferCapacity;
    };
    for (const Case& c : {Case{"Toshiba_SDR1002", 0x00, 15, false}, Case{"HP9200", 0x01, 0, true},
                          Case{"Panasonic7582", 0x00, 15, true}, Case{"Plextor_PX_W1210S", 0x00, 15, false}}) {
        SCOPED_TRACE(c.name);
        Start(ClassNamed(c.name));
        Configure(false, 2352);
        recorder->ClearLog();
        TOC toc = dao_test::AudioToc({1000});
        ASSERT_TRUE(dev->PrepareDAO(toc, 1)) << dev->GetErrorText();
        const auto sheets = Commands(kOpCueSheet);
        ASSERT_EQ(sheets.size(), 1u);
        // 0x20 is 32 bytes, four entries of 8: lead-in, pause, track 1 and lead-out.
        EXPECT_EQ(sheets[0].cdb, Cdb({0x5D, 0, 0, 0, 0, 0, 0, 0, 0x20, 0}));
        const auto writes = Commands(kOpWrite10);
        ASSERT_EQ(writes.size(), c.pregapWrites);
        for (size_t k = 0; k < writes.size(); ++k) {
            // The pause lies before block 0, so the addresses run -150, -140 and so on to -10.
            EXPECT_EQ(int32_t(GetBE32(writes[k].cdb.data() + 2)), -150 + int32_t(k) * 10);
            // 10 blocks of 2352 bytes.
            EXPECT_EQ(writes[k].dataLength, 23520u);
        }
        EXPECT_EQ(Commands(kOpBufferCapacity).size(), c.bufferCapacity ? writes.size() : 0u);
        // Only without pause writes does the buffer still hold the cue sheet; elsewhere their data
        // has followed it.
        if (c.pregapWrites == 0) {
            // Each entry ends in its time. The track starts at 00:02:00; the lead-out is at 1000 +
            // 150 = 1150 blocks, which is 15 seconds (1125) and 25 blocks.
            const Bytes expected = Cdb({0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0,      // lead-in
                                        0x01, 0x01, 0x00, c.pauseForm, 0, 0, 0, 0,
                                        0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0,
                                        0x01, 0xAA, 0x01, 0x01, 0, 0, 15, 25});
            EXPECT_EQ(Bytes(dev->buffer, dev->buffer + 32), expected);
        }
        const Bytes page = DrivePage05();
        // Write type 2 is session-at-once, against the 1 of track-at-once.
        EXPECT_EQ(page[2], 0x02);
        EXPECT_EQ(page[3], 0x00);
    }
}

TEST_F(ScsiMmc, RefusedCueSheetWritesNoPause)
{
    Start(ClassNamed("Toshiba_SDR1002"));
    Configure(false, 2352);
    recorder->ClearLog();
    TOC toc = dao_test::AudioToc({400000});   // beyond the disc
    EXPECT_FALSE(dev->PrepareDAO(toc, 1));
    EXPECT_EQ(Commands(kOpCueSheet).size(), 1u);
    // On success this class sends 15 pause writes, so none here means that it stopped at the
    // refusal.
    EXPECT_TRUE(Commands(kOpWrite10).empty());
    EXPECT_STRNE(dev->GetErrorText(), "");
}

// Mode selects and flushes the drive refuses are failures of the operation.
TEST_F(ScsiMmc, RefusedModeSelectsAndFlushesAreReported)
{
    for (const ClassRow& row : Classes()) {
        SCOPED_TRACE(row.name);
        // A pressed disc refuses test-write parameters.
        Start(row, "cdrom");
        WriteConfig config;
        dev->GetConfig(0, config);
        config.testWrite = 1;
        const int16_t set = dev->SetConfig(config, 0);
        const int16_t track = dev->WriteTrack(0, kTrackKindMode1, 1, 0, 0, 100, 0, true);
        // This class and those derived from it keep the configuration in memory, so SetConfig has
        // nothing to be refused. For them the refusal shows first in WriteTrack, which has to fail
        // for every class.
        const bool local = dynamic_cast<Dev_Toshiba_SDR1002*>(dev.get()) != nullptr;
        if (!local) {
            EXPECT_EQ(set, -1);
        }
        EXPECT_EQ(track, -1);
        EXPECT_EQ(dev->GetStatus(), -1);

        Start(row);
        // Makes the next command fail and wears off after it, so it is set again before each
        // operation.
        recorder->NotReadyFor(1);
        EXPECT_NE(dev->CloseTrack(1, 1, 1, 0, 0, true), 0);
        recorder->NotReadyFor(1);
        TOC toc = dao_test::AudioToc({1000});
        EXPECT_FALSE(dev->EndDAO(toc));
    }
}

TEST_F(ScsiMmc, FailedWriteStaysFailedAfterTheBufferQuery)
{
    Start(ClassNamed("Panasonic7582"));
    Configure(false);
    ASSERT_EQ(dev->WriteTrack(0, kTrackKindMode1, 1, 0, 0, 100, 0, true), 0) << dev->GetErrorText();
    std::memset(dev->buffer, 0, 2048 * 10);
    recorder->ClearLog();
    // The disc is empty and its next writable block is 0, so the drive refuses block 500.
    EXPECT_EQ(dev->Write_1(500, 10, false, 2048), -1);   // not the next writable address
    ASSERT_EQ(Commands(kOpBufferCapacity).size(), 1u);
    // The buffer query after the failed write succeeds; its good status must not replace the one
    // of the write.
    EXPECT_EQ(dev->GetStatus(), -1);
    // The low half of sense byte 2 is the sense key; 5 is an illegal request, here the wrong
    // address. It has to outlive the query as well.
    EXPECT_EQ(dev->GetSense()[2] & 0x0F, 0x05);
    // The same write at the right address works, so the failure does not stick to the driver.
    EXPECT_EQ(dev->Write_1(0, 10, false, 2048), 0) << dev->GetErrorText();
    EXPECT_EQ(dev->GetStatus(), 0);
}

// Two recorders of one class: the second one's construction and its
// configuration change neither the first one's running write nor its
// fixation.
TEST_F(ScsiMmc, TwoRecordersOfOneClassKeepTheirOwnWrites)
{
    // Points the scan at a directory without adapters, so the machine's own drives stay out of the
    // test.
    setenv("QUILLORY_ASPI_SYSFS", (dir.Path() + "/no-sysfs").c_str(), 1);
    std::ofstream(dir.Path() + "/vrec.ini") << "[target 0]\nmodel=sd-r1002\nfolder=a\neject=same\nautoload=0\n"
                                            << "[target 1]\nmodel=sd-r1002\nfolder=b\neject=same\nautoload=0\n";
    vrec::test::SetClock(&recorderClock);
    vrec::test::ReconfigureHost(dir.Path() + "/vrec.ini");
    recorder = vrec::test::GetRecorder(0);
    vrec::RecorderControl* other = vrec::test::GetRecorder(1);
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));

    dev = std::make_unique<Dev_Toshiba_SDR1002>(nullptr);
    ASSERT_TRUE(dev->OpenDevice(4, adapter, 0)) << dev->GetErrorText();
    dev->TestUnitReady();
    Configure(false);
    const std::string image = dir.Path() + "/a.img";
    WriteBytes(image, Bytes(100 * 2048, 7));
    ASSERT_EQ(WriteImage(image, 1), 0) << dev->GetErrorText();

    // The second recorder starts and is set to a test write at 1x.
    Dev_Toshiba_SDR1002 second(nullptr);
    ASSERT_TRUE(second.OpenDevice(4, adapter, 1)) << second.GetErrorText();
    second.TestUnitReady();
    WriteConfig config;
    second.GetConfig(0, config);
    // Creating the second recorder puts the shared configuration back to its start value, although
    // the first one was set to a real write above.
    EXPECT_EQ(config.testWrite, 1);
    config.speed = kSpeedCode1x;
    second.SetConfig(config, 0);

    recorder->ClearLog();
    ASSERT_EQ(WriteImage(image, 2), 0) << dev->GetErrorText();
    // 0x02C4 is 4x: the first recorder still writes at its own speed and not at the 1x just set
    // through the second.
    EXPECT_EQ(Commands(kOpSetSpeed).at(0).cdb, Cdb({0xBB, 0, 0xFF, 0xFF, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(Fixate(false, 2), 0) << dev->GetErrorText();
    // In test mode the fixation sends nothing, so one close command proves that this recorder
    // still works on a real write.
    EXPECT_EQ(Commands(kOpClose).size(), 1u);
    const vrec::Disc disc = recorder->DiscState();
    EXPECT_EQ(disc.tracks.size(), 2u);
    EXPECT_EQ(disc.Status(), vrec::DiscStatus::Complete);
    EXPECT_EQ(other->DiscState().Status(), vrec::DiscStatus::Blank);

    // The configuration stays one per class: the first recorder's last
    // SetConfig is what the second one sees.
    second.GetConfig(0, config);
    // The second recorder had stored a test write at 1x itself; reading a real write at 4x shows
    // that the stored configuration is shared, though running writes are not.
    EXPECT_EQ(config.testWrite, 0);
    EXPECT_EQ(int(config.speed), kSpeedCode4x);
    second.CloseDevice();
}
