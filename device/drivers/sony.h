// The Sony SCSI recorders with a command set of their own.
//
// They write without block addresses: a write command carries a byte count
// and the drive puts the bytes behind what it wrote last. A track is opened
// (0xF5) and closed (0xF0) with its number, the disc fixated with 0xF1, and
// audio read with 0xD8. Every setting lives in the drive's mode pages, read
// with MODE SENSE(6) of all pages (152 bytes) and written back whole with
// MODE SELECT(6); the drivers edit single bytes at fixed places of that
// image (SonyMode below). Track-at-once only: no disc-at-once, no erasing.
//
// Dev_Sony924 (driver id 5): the pattern.
// Dev_Sony926 (driver id 15): a row of its own for the speed byte, the
//   header and block descriptor, and when the data type of a track goes
//   into the pages.
// Dev_Sony948S (driver id 32): numbers the tracks of a session itself with a
//   counter shared by all its objects, taken from the disc's open session
//   for the first track (and every test-write track); rezeroes the drive
//   before a track and waits for it after closing one.
//
// Every wait runs on KT_Clock and is bounded.
#pragma once

#include <cstdint>

#include "device/drivers/scsi_device.h"

// Positions in the drive's mode data as MODE SENSE(6) of all pages returns
// them, counted from the first byte of the 4-byte header.
namespace SonyMode {
enum : int {
    kDataLength = 0,      // mode data length; 0 before MODE SELECT
    kDescriptor = 4,      // block descriptor, 8 bytes
    kBlockLength = 9,     // 24 bits, big-endian
    kTestWrite = 75,      // bit 1
    kDiscStyle = 82,
    kDiscType = 83,
    kFirstTrack = 84,
    kLastTrack = 85,
    kTrackFlags = 96,     // bits 6-7
    kTrackNumber = 98,
    kTrackCopy = 99,
    kNextTrack = 115,
    kDataType = 116,
    kDataForm = 117,
    kNextWritable = 124,  // 32 bits, big-endian
    kSpeed = 150,
    kSize = 152,
};
// Byte kDataType.
constexpr uint8_t kTypeAudio = 0x00;
constexpr uint8_t kTypeMode1 = 0x10;
constexpr uint8_t kTypeMode2Form1 = 0x11;
constexpr uint8_t kTypeMode2Form2 = 0x12;
// Reply of MODE SENSE(6) of page 0x22: bytes 25-27 hold the last address a
// lead-out may start at as minute, second, frame.
constexpr int kPage22Size = 44;
constexpr int kPage22LeadOut = 25;
} // namespace SonyMode

class Dev_Sony924 : public ScsiDevice {
public:
    // The readiness wait after a fixation or a close: steps of this many
    // seconds, given up after kReadyLimit seconds.
    static constexpr int kReadyStep = 20;
    static constexpr int kReadyLimit = 1800;
    // Free space above this many blocks is not believed.
    static constexpr int32_t kLeadOutLimit = 400000;

    explicit Dev_Sony924(ScsiManager* owner);
    ~Dev_Sony924() override;

    const int32_t* GetSpeedList() override;
    int16_t GetMaxSpeed() override;
    // count blocks of 2352 bytes from lba with 0xD8; a recovered error counts
    // as success.
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    // No READ TRACK INFORMATION: a track's readable length comes from the
    // table of contents.
    bool ReportedTrackBlocks(int, int32_t*) override { return false; }
    // From the next writable address to the last lead-out start of page 0x22.
    int32_t GetFreeBlocks() override;
    bool CanLoadTray() override;  // false, nothing sent
    int16_t Eject() override;
    // Reads the mode data (they stay in the data buffer) and fills config.
    int16_t GetConfig(int unused, WriteConfig& config) override;
    // mode 0: settings and the track's data type; 1: the track number.
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    // The drive's next writable address (mode data bytes 124-127); -1 when
    // the mode data cannot be read.
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    // Track number, data type and block length into the pages, then 0xF5.
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    // One write of count x blockLength bytes; no address is sent.
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    // 0xF1 (multisession 8 leaves the disc open); with one == 1 the drive is
    // waited for afterwards. A failed 0xF1 is reported.
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;

    // What the members differ in.
    struct Model {
        const int32_t* speeds;
        int16_t maxSpeed;
        // Mode data byte 150 for a speed code of the write configuration.
        uint8_t (*speedByte)(int16_t code);
        // MODE SELECT with the header 00 00 00 08 and the whole block
        // descriptor cleared (else only byte 0 and descriptor bytes 4-8).
        bool fullHeader;
        // Mode 0 puts the data type in only when the configuration's track
        // (offset 17) is at least the disc's last track (byte 85), and
        // leaves byte 99 alone (else: unless bits 6-7 of byte 96 are 10).
        bool typeForNewTrack;
    };

protected:
    Dev_Sony924(ScsiManager* owner, const Model& model);

    // The track's data type (byte 116) and block length for a track of the
    // writer's block type and kind; false for a kind it does not know.
    static bool TrackFormat(int blockType, int kind, uint8_t& dataType, int16_t& blockLength);
    // SetConfig (mode 1) with the track number, then SetConfig (mode 0) with
    // the track's data type and block length; the status of the last one.
    int16_t ConfigureTrack(int blockType, int kind, int track);
    // 0xF5, 0xF0: a 10-byte command with the track number in byte 5.
    int16_t TrackCommand(uint8_t op, int track);
    // 0xF1, then (first == 1) the readiness wait. A failed 0xF1 is its
    // status; else that of the wait.
    int16_t FixateAndWait(int first, int multisession);
    // TEST UNIT READY until the drive is ready, kReadyStep seconds apart.
    // 0, or -1 with a text after kReadyLimit seconds.
    int16_t WaitWhileNotReady();
    // MODE SENSE(6) of all pages into the data buffer; a unit attention
    // counts as success.
    int16_t SenseModeData();

    const Model& model_;
};

// A member that is the pattern with its row (sony.cpp).
extern const Dev_Sony924::Model kDev_Sony926Row;
class Dev_Sony926 final : public FamilyMember<Dev_Sony924, kDev_Sony926Row> { using FamilyMember::FamilyMember; };

class Dev_Sony948S : public Dev_Sony924 {
public:
    // The wait after a close before the drive is asked whether it is ready.
    static constexpr int64_t kCloseSettleMs = 10000;

    explicit Dev_Sony948S(ScsiManager* owner);
    ~Dev_Sony948S() override;

    int16_t SetConfig(const WriteConfig& config, int mode) override;
    // As Dev_Sony924, with 0 for an address it cannot read.
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    // REZERO UNIT, the track's pages, then 0xF5 with the track counter
    // (read from the disc first where it is not known).
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    // 0xF0 with the track counter (REZERO UNIT in test-write mode), then the
    // wait for the drive.
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    // 0xF1 outside test-write mode; the track counter starts again.
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;

    // The state shared by all objects of the class.
    static uint8_t TrackCounter() { return trackCounter_; }
    static uint8_t TestWriteFlag() { return testWrite_; }

private:
    // The number, counted in the session being written, of its next track:
    // one more than the tracks the disc's open session holds (READ TOC,
    // less the closed sessions' tracks of the full TOC); 1 on a blank or
    // closed disc.
    uint8_t NextTrackOfSession();

    static uint8_t trackCounter_;
    static uint8_t testWrite_;
    // The counter was read from the disc and counts on by the closes.
    static bool counterKnown_;
};

constexpr int16_t kDriverIdSony924 = 5;
constexpr int16_t kDriverIdSony926 = 15;
constexpr int16_t kDriverIdSony948S = 32;

// Registers Dev_Sony924 (5), Dev_Sony926 (15) and Dev_Sony948S (32) with the
// device manager.
void RegisterSonyDrivers();
