// The Philips-style vendor recorders: early SCSI recorders that write
// through vendor commands in the 0xE0 range instead of MMC.
//
//   E2 next writable address     E5 track information (19 bytes)
//   E6 write track (set up)      E7 load or unload
//   E9 fixation                  ED track table, EE layout query (disc-at-once)
//
// with vendor mode pages 0x20 to 0x24 for speed and test write; data goes out
// with WRITE(10) or WRITE(6).
//
// Dev_IMS521 (ids 2, 4) is the line's pattern: page 0x23 by MODE SENSE/SELECT
//   (10), WRITE(10) without an address (the drive writes at its own
//   position), audio byte-swapped on the bus (big-endian samples).
// Dev_IMS522 (22) adds 2x and the vendor disc-at-once procedure
//   (vendor_dao.h); Dev_HP4020 (9) and Dev_HP6020 (14) read all pages and
//   select pages 0x23 and 0x21, the 6020 loads with START STOP UNIT.
// Three stand-alone classes use the same opcodes their own way:
//   Dev_Panasonic (13): E9 is "information", E2 "write track", E3 fixation,
//     WRITE(6), D4 audio reads, audio byte-swapped on the bus;
//   Dev_Plasmon (3): all pages sensed, two MODE SELECT(10), WRITE(10) with
//     its address, audio byte-swapped on the bus, track lengths reported two
//     blocks short;
//   Dev_Yamaha100 (1): page 0x32, a BCD vendor cue sheet (EA) for
//     disc-at-once, WRITE(10) sent again while the drive answers sense key 9.
//
// Every wait (fixation, busy re-send) is bounded and runs on KT_Clock.
#pragma once

#include <cstdint>

#include "device/drivers/scsi_device.h"
#include "device/drivers/vendor_dao.h"

class Dev_IMS521 : public ScsiDevice {
public:
    // Seconds between the readiness polls after a fixation, and the longest
    // the drive may stay not ready.
    static constexpr int kFixationPoll = 20;
    static constexpr int kReadyLimit = 1800;

    // What the members of the line differ in: their speeds and the speed
    // byte of page 0x23.
    struct Line {
        const int32_t* speeds;
        int16_t maxSpeed;
        uint8_t (*speedByteOf)(int16_t code);      // the byte of a speed code
        int16_t (*speedCodeOf)(uint8_t speedByte); // the code of a sensed byte
    };

    explicit Dev_IMS521(ScsiManager* owner);
    ~Dev_IMS521() override;

    const int32_t* GetSpeedList() override;
    int16_t GetMaxSpeed() override;
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    int GetLastSessionStart(int32_t* start) override;
    bool CanLoadTray() override;              // true
    int16_t Eject() override;
    int16_t LoadTray() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t ReadTrackInfo(int track) override;
    // The vendor track descriptor holds the blocks recorded in the track.
    bool ReportedTrackBlocks(int, int32_t* blocks) override
    {
        *blocks = GetInfoLength();
        return true;
    }
    int16_t ReadTocRaw(uint8_t control, int startTrack) override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;

    // 2352-byte blocks written at or after this address are byte-swapped.
    int32_t GetFirstAudioAddress() const { return firstAudio_; }

protected:
    Dev_IMS521(ScsiManager* owner, const Line& line);

    const Line& line_;
    int32_t firstAudio_ = 0;
};

class Dev_IMS522 : public RawDiscAtOnce<Dev_IMS521> {
public:
    explicit Dev_IMS522(ScsiManager* owner);
    ~Dev_IMS522() override;

    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;
    // EE: blocks before the pregap and lead-out length; both 0 and false on
    // failure.
    virtual bool ReadDaoLayout(int32_t* leadIn, int32_t* leadOut);

    int32_t GetLeadOutLength() const { return leadOut_; }

protected:
    Dev_IMS522(ScsiManager* owner, const Line& line);

    int32_t leadOut_ = 0;
};

// The HP writers: all pages sensed, pages 0x23 and 0x21 selected, the pause
// kept in the device. Dev_HP4020 is their pattern, with its row.
class Dev_HP4020 : public Dev_IMS522 {
public:
    struct Row {
        Line line;
        bool startStopTray;    // START STOP UNIT instead of E7
        bool speedAt108;       // speed read from byte 108 (page byte 4), 6x codes
    };

    explicit Dev_HP4020(ScsiManager* owner);
    ~Dev_HP4020() override;

    int16_t Eject() override;
    int16_t LoadTray() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;

    int16_t GetPause() const { return pause_; }

protected:
    Dev_HP4020(ScsiManager* owner, const Row& row);

private:
    const Row& row_;
};

// A member that is the pattern with its row (philips.cpp).
extern const Dev_HP4020::Row kDev_HP6020Row;
class Dev_HP6020 final : public FamilyMember<Dev_HP4020, kDev_HP6020Row> { using FamilyMember::FamilyMember; };

class Dev_Panasonic : public ScsiDevice {
public:
    explicit Dev_Panasonic(ScsiManager* owner);
    ~Dev_Panasonic() override;

    const int32_t* GetSpeedList() override;   // 1, 2
    int16_t GetMaxSpeed() override;           // 2
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    // No READ TRACK INFORMATION: a track's readable length comes from the
    // table of contents.
    bool ReportedTrackBlocks(int, int32_t*) override { return false; }
    int16_t LoadTray() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;

private:
    // E9 information into the data buffer (12 bytes).
    int16_t ReadInformation();

    bool audioTrack_ = false;   // the track set up takes audio (big-endian on the bus)
};

class Dev_Plasmon : public ScsiDevice {
public:
    explicit Dev_Plasmon(ScsiManager* owner);
    ~Dev_Plasmon() override;

    const int32_t* GetSpeedList() override;   // 1, 2, 4
    int16_t GetMaxSpeed() override;           // 1
    int16_t Eject() override;
    int16_t LoadTray() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t ReadTrackInfo(int track) override;
    // The drive's descriptor counts the blocks recorded; the track
    // information block has two more.
    bool ReportedTrackBlocks(int, int32_t* blocks) override
    {
        *blocks = GetInfoLength() - 2;
        return true;
    }
    int16_t ReadTocRaw(uint8_t control, int startTrack) override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;

    // Transfer length of the all-pages MODE SENSE.
    static constexpr int32_t kPagesLength = 479;

private:
    bool audioTrack_ = false;   // the track set up takes audio (big-endian on the bus)
};

class Dev_Yamaha100 : public RawDiscAtOnce<ScsiDevice> {
public:
    // Longest time a write is sent again while the drive answers sense key 9.
    static constexpr int64_t kBusyLimitMs = kWriteWaitMs;

    explicit Dev_Yamaha100(ScsiManager* owner);
    ~Dev_Yamaha100() override;

    const int32_t* GetSpeedList() override;   // 1, 2, 4
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    bool CanLoadTray() override;              // false
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t ReadTrackInfo(int track) override;
    // The vendor track descriptor holds the blocks recorded in the track.
    bool ReportedTrackBlocks(int, int32_t* blocks) override
    {
        *blocks = GetInfoLength();
        return true;
    }
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool ReservedCapability2() override;      // true
    // Page 0x32, the vendor cue sheet (EA), WRITE TRACK and the host's blocks
    // up to the first track.
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    // The vendor cue sheet of toc: 8-byte entries in BCD into out (room for
    // capacity entries). The number of entries, or -1 when a time would be
    // negative or the sheet does not fit.
    static int BuildCueSheet(const TOC& toc, uint8_t* out, int capacity);
};

// Driver ids of the family.
constexpr int16_t kDriverIdYamaha100 = 1;
constexpr int16_t kDriverIdIMS521 = 2;
constexpr int16_t kDriverIdPlasmon = 3;
constexpr int16_t kDriverIdKodak = 4;
constexpr int16_t kDriverIdHP4020 = 9;
constexpr int16_t kDriverIdPanasonic = 13;
constexpr int16_t kDriverIdHP6020 = 14;
constexpr int16_t kDriverIdIMS522 = 22;

// Registers the seven classes (ids 1, 2, 3, 4, 9, 13, 14, 22).
void RegisterPhilipsDrivers();
