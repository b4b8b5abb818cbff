// The MMC recorders on SCSI adapters: plain SCSI command blocks of 6, 10 and
// 12 bytes, track-at-once with WRITE(10), disc-at-once with a cue sheet
// (write type session-at-once), CLOSE TRACK/SESSION to fixate.
//
// Two families share ScsiMmcRecorder's commands and its disc-at-once
// procedure:
//
// Dev_Plextor_PX_W1210S and its members read the write configuration back
//   from the drive (MODE SENSE(10) of pages 05 and 2A) and send it with
//   MODE SELECT(10) and SET CD SPEED. The members (Dev_JVC2082,
//   Dev_SanyoR800) are the pattern with another row of DriveMember: speed
//   list, reply layout, speed maps, order of SetConfig, address offset,
//   erasing.
//
// Dev_Toshiba_SDR1002 and its members keep the write configuration
//   themselves (test write, speed code, block length, pause) and tell the
//   drive only when a track or a disc-at-once pass is set up. Three classes
//   keep one set per class, shared by their objects (LocalMember::classSet);
//   Dev_HP9200 keeps it in the object. A running write (from WriteTrack or
//   PrepareDAO to Fixation or EndDAO) uses the values of its object's own
//   last SetConfig, and GetConfig reports them meanwhile, so a second
//   recorder of the same class cannot change it.
//
// Every wait runs on KT_Clock.
#pragma once

#include <cstdint>

#include "device/drivers/scsi_device.h"

class ScsiMmcRecorder : public RawDiscAtOnce<ScsiDevice> {
public:
    // Waits (seconds) inside the disc-at-once preparation and the fixation.
    static constexpr int kAfterWriteParameters = 3;
    static constexpr int kAfterSpeed = 5;
    static constexpr int kCueSheetSettle = 5;
    static constexpr int kFixationStep = 20;
    // A drive that stays not ready this long after a close is given up (s).
    static constexpr int kReadyLimit = 1800;
    // First pregap written by the host: 15 writes of 10 blocks from -150.
    static constexpr int32_t kPregapBlocksPerWrite = 10;
    static constexpr int kPregapWrites = 15;

    // A small table of number pairs with a value for every other number.
    struct NumberMap {
        struct Pair {
            int32_t from;
            int32_t to;
        };
        const Pair* pairs;   // ends with {0, 0}
        int32_t other;
        int32_t Map(int32_t value) const;
    };

    ~ScsiMmcRecorder() override;

    // READ CD of user data, count x 2352 bytes; a recovered error or ASC
    // 0xD7 counts as success.
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    // Erasing, for the classes that erase: the whole disc (BLANK started
    // asynchronously and polled); the last session is not offered. The
    // others answer as the recorder interface does.
    bool CanBlank() override;
    bool CanBlankSession() override;   // false
    int16_t BlankDisc() override;
    int16_t BlankSession() override;
    // Space between the next writable address and the last possible start
    // of the lead-out; 0 when the disc is full, the address is unknown or
    // READ DISC INFORMATION fails.
    int32_t GetFreeBlocks() override;

protected:
    ScsiMmcRecorder(ScsiManager* owner, bool erases);

    // How a family words the session-at-once preparation.
    struct DaoForm {
        bool readDiscInfoTwice;   // READ DISC INFORMATION (256 bytes) twice first
        int32_t speedFactor;      // SET CD SPEED after the write parameters (0: none)
        uint8_t firstPauseForm;   // DATA FORM of the pause of track 1
        bool mode3AsMode2;        // cue-sheet entries of mode 3 tracks
        bool hostPregap;          // the host writes the pause of track 1
    };

    // Starts a 60-byte MODE SELECT(10) list in the data buffer: zero header
    // and page 05 (length 0x32) with test write and write type in byte 2,
    // byte 3 and the audio pause in blocks; every other byte 0.
    void BuildPage05(bool testWrite, uint8_t writeType, uint8_t trackMode, uint16_t pauseBlocks);
    // Fills the track fields of the page in the data buffer for a track.
    void SetTrackFields(bool testWrite, int blockType, int kind, int track);
    // MODE SELECT(10), page format, of the 60-byte list in the data buffer.
    int16_t SelectPage05();
    // SET CD SPEED with read and write speed in kB/s.
    int16_t SetCdSpeed(uint16_t readKb, uint16_t writeKb);
    // READ TRACK INFORMATION of the invisible track (28 bytes).
    int16_t ReadInvisibleTrack();
    // Its next writable address; -1 when the command fails.
    int32_t NextWritableAddress();
    // READ DISC INFORMATION of length bytes into the data buffer.
    int16_t ReadDiscInformation(uint8_t allocation, int32_t length);
    // One WRITE(10) of count blocks from the data buffer.
    int16_t Write10(int32_t lba, int32_t count, int32_t blockLength);
    // WRITE(10), sent again at once while the drive answers "long write in
    // progress", for at most the transport's wait; the last attempt's status.
    int16_t Write10Repeated(int32_t lba, int32_t count, int32_t blockLength);
    // READ BUFFER CAPACITY after a write; the write's status, sense data
    // and text stay.
    void ReadBufferCapacityAfter();
    int16_t SynchronizeCache();
    // Leaves the disc open for another session or closes it as the user
    // chose: the multi-session field of the drive's page 05 is set before
    // the session is closed.
    int16_t SelectNextSession(bool open);
    // CLOSE TRACK/SESSION, close session, with trackByte in byte 5.
    int16_t CloseSession(uint8_t trackByte);
    // Waits step seconds, then TEST UNIT READY, until the drive is ready.
    int16_t WaitUntilReady(int step);
    // The disc-at-once preparation: write parameters for session-at-once,
    // cue sheet of toc and, in hostPregap, the first pregap.
    bool PrepareSessionAtOnce(TOC& toc, bool testWrite, const DaoForm& form);

private:
    bool erases_;
};

// ---------------------------------------------------------------------------
// Configuration read from the drive

class Dev_Plextor_PX_W1210S : public ScsiMmcRecorder {
public:
    enum class SetOrder : uint8_t {
        PageThenSpeed,  // page 05, then SetSpeed; the result is SetSpeed's
        SpeedThenPage,  // SET CD SPEED (read FF FF), then page 05; the result is MODE SELECT's
    };
    struct DriveMember {
        const int32_t* speedList;      // zero-terminated x-factors
        bool blockDescriptor;          // MODE SENSE replies carry one (page at 16, else 8)
        NumberMap currentSpeedToCode;  // page 2A current write speed (x) -> speed code
        NumberMap codeToFactor;        // SetConfig: speed code -> x-factor
        SetOrder order;
        uint16_t kbPerFactor;          // SpeedThenPage: kB/s per x of the write speed
        bool ownSetSpeed;              // SET CD SPEED x 177, else the recorder interface's
        int32_t addressOffset;         // subtracted from a next writable address other than 0
        bool erases;                   // whole disc
    };

    explicit Dev_Plextor_PX_W1210S(ScsiManager* owner);
    ~Dev_Plextor_PX_W1210S() override;

    const int32_t* GetSpeedList() override;
    // SET CD SPEED with read and write factor x 177; 99 sends read FF FF
    // and write 4 x 177.
    bool SetSpeed(int32_t factor) override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    const DriveMember& GetMember() const { return member_; }

protected:
    Dev_Plextor_PX_W1210S(ScsiManager* owner, const DriveMember& member);

private:
    // MODE SENSE(10) of page (allocation by the reply layout) into the
    // cleared data buffer; a Unit Attention counts as success.
    int16_t SensePage(uint8_t page);
    int PageOffset() const { return member_.blockDescriptor ? 16 : 8; }

    const DriveMember& member_;
};

// The members: the pattern with their rows (scsi_mmc.cpp).
extern const Dev_Plextor_PX_W1210S::DriveMember kDev_JVC2082Row, kDev_SanyoR800Row;
class Dev_JVC2082 final : public FamilyMember<Dev_Plextor_PX_W1210S, kDev_JVC2082Row> { using FamilyMember::FamilyMember; };
class Dev_SanyoR800 final : public FamilyMember<Dev_Plextor_PX_W1210S, kDev_SanyoR800Row> { using FamilyMember::FamilyMember; };

// ---------------------------------------------------------------------------
// Configuration kept by the driver

class Dev_Toshiba_SDR1002 : public ScsiMmcRecorder {
public:
    // The four values the drivers keep.
    struct LocalConfig {
        uint8_t testWrite = 1;
        int8_t speed = kSpeedCode4x;
        uint32_t blockLength = 2048;
        int32_t pause = 150;   // blocks; 0 means 150
    };
    enum class WriteForm : uint8_t {
        Repeated,              // WRITE(10), sent again on "long write in progress"
        RepeatedThenCapacity,  // as Repeated, then READ BUFFER CAPACITY
        OnceThenCapacity,      // one WRITE(10), then READ BUFFER CAPACITY
    };
    struct LocalMember {
        const int32_t* speedList;
        LocalConfig* classSet;   // the class's shared set; null: the object's own
        WriteForm write;
        uint8_t firstPauseForm;  // cue sheet: 0x00 with host-written pause, 0x01 generated
        bool erases;
    };

    explicit Dev_Toshiba_SDR1002(ScsiManager* owner);
    ~Dev_Toshiba_SDR1002() override;

    const int32_t* GetSpeedList() override;
    // Copies the kept values into config (no command): the class's set, or
    // during a running write the values it uses.
    int16_t GetConfig(int unused, WriteConfig& config) override;
    // Keeps the four values of config (no command).
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    const LocalMember& GetMember() const { return member_; }
    // The values this object's writes use (those of its last SetConfig).
    const LocalConfig& GetWriteValues() const { return write_; }
    // The x-factor SET CD SPEED carries for a speed code: 0 -> 1, 1 -> 2,
    // 2 -> 4, 6 -> 6, 8 -> 8, any other -> -1 (sent as FF 4F).
    static int32_t FactorOfCode(int8_t code);

    // How long CloseTrack waits after SYNCHRONIZE CACHE (ms).
    static constexpr int64_t kCloseTrackWaitMs = 10000;

protected:
    Dev_Toshiba_SDR1002(ScsiManager* owner, const LocalMember& member);

private:
    LocalConfig& Shown() { return member_.classSet ? *member_.classSet : own_; }
    int16_t SendWriteSpeed();

    const LocalMember& member_;
    LocalConfig own_;     // Dev_HP9200's set
    LocalConfig write_;   // the values of this object's writes
    bool writing_ = false;  // a write runs: GetConfig reports write_
};

// The members: the pattern with their rows (scsi_mmc.cpp).
extern const Dev_Toshiba_SDR1002::LocalMember kDev_Panasonic7585Row, kDev_HP9200Row, kDev_Panasonic7582Row;
class Dev_Panasonic7585 final : public FamilyMember<Dev_Toshiba_SDR1002, kDev_Panasonic7585Row> { using FamilyMember::FamilyMember; };
class Dev_HP9200 final : public FamilyMember<Dev_Toshiba_SDR1002, kDev_HP9200Row> { using FamilyMember::FamilyMember; };
class Dev_Panasonic7582 final : public FamilyMember<Dev_Toshiba_SDR1002, kDev_Panasonic7582Row> { using FamilyMember::FamilyMember; };

// Driver ids of both families.
constexpr int16_t kDriverIdPlextorPXW1210S = 57;
constexpr int16_t kDriverIdJVC2082 = 44;
constexpr int16_t kDriverIdSanyoR800 = 43;
constexpr int16_t kDriverIdToshibaSDR1002 = 60;
constexpr int16_t kDriverIdPanasonic7585 = 59;
constexpr int16_t kDriverIdHP9200 = 48;
constexpr int16_t kDriverIdPanasonic7582 = 45;

// Registers both SCSI MMC families with the device manager.
void RegisterScsiMmcDrivers();
