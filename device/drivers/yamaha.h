// The SCSI recorders that speak a command set close to MMC through six-byte
// mode pages (the Yamaha form, Dev_Yamaha400 and its members) and the ones
// beside them that use the ten-byte mode pages (the Plextor form,
// Dev_Plextor8220 and its members).
//
// Both forms share one base (YamahaPatternDevice): SET CD SPEED, READ TRACK
// INFORMATION, READ CD for audio, free space from READ DISC INFORMATION,
// erasing with BLANK and the cue sheet of their disc-at-once preparation.
// Each form is one class run with a row of its member table (speed list and
// speed maps, tray answer, closing, disc-at-once end, erasing).
//
// Every wait runs on KT_Clock and is bounded.
#pragma once

#include <cstdint>

#include "device/drivers/scsi_device.h"

class YamahaPatternDevice : public RawDiscAtOnce<ScsiDevice> {
public:
    // Polls of a running close (Plextor form, s), of the disc status after
    // disc-at-once (Dev_Yamaha4416, s), and the longest time either waits.
    static constexpr int kClosePollStep = 20;
    static constexpr int kDiscStatusPollStep = 5;
    static constexpr int64_t kLongestWaitMs = 30 * 60 * 1000;
    // Zero blocks of the first pregap: 15 writes of 10 blocks.
    static constexpr int32_t kZeroBlocksPerWrite = 10;
    static constexpr int kZeroWrites = 15;

    enum class Tray : uint8_t {
        Always,     // true, nothing sent
        ProductT,   // true when INQUIRY byte 22 is 't' ("CDR400t")
    };
    enum class Erase : uint8_t {
        None,       // the recorder interface's refusals
        DiscSession,        // whole disc and last session
        DiscSessionTrack,   // and the last track
    };

    // What member classes differ in.
    struct Member {
        const int32_t* speedList;   // zero-terminated x-factors
        int16_t initialSpeed;       // m_Speed at the start
        Tray tray;
        Erase erase;
    };

    explicit YamahaPatternDevice(ScsiManager* owner, const Member& member);
    ~YamahaPatternDevice() override;

    const int32_t* GetSpeedList() override;
    // SET CD SPEED with read and write speed x x 177 kB/s (x = 99: read
    // FFFF, write 708). True when the drive took it.
    bool SetSpeed(int32_t factor) override;
    // READ CD of count audio blocks, user data only; RECOVERED ERROR counts
    // as success.
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    // The last possible lead-out start minus the next writable address; 0
    // for a complete disc and after any failure.
    int32_t GetFreeBlocks() override;
    bool CanLoadTray() override;
    // The track information block from READ TRACK INFORMATION (ASC 0x64
    // counts as success).
    int16_t ReadTrackInfo(int track) override;
    bool CanBlank() override;
    bool CanBlankSession() override;
    bool CanBlankTrack() override;
    int16_t BlankDisc() override;
    int16_t BlankSession() override;
    // Erases the disc's last track (BLANK type 2).
    int16_t BlankTrack() override;
    bool ReservedCapability1() override;   // true
    bool ReservedCapability2() override;   // false

    int16_t GetSpeed() const { return m_Speed; }
    const Member& GetMember() const { return member_; }

protected:
    // WRITE(12) (opcode 0xAA) or WRITE(10) of count blocks from the data
    // buffer at lba.
    int16_t WriteBlocks(uint8_t opcode, int32_t lba, int32_t count, int32_t blockLength);
    // READ TRACK INFORMATION of track (0xFF: the invisible track), 28 bytes.
    int16_t ReadTrackInformation(uint8_t track);
    // READ DISC INFORMATION of length bytes.
    int16_t ReadDiscInformation(int32_t length);
    int16_t SynchronizeCache();
    // The cue sheet of toc in the data buffer's first bytes, sent with SEND
    // CUE SHEET. hostFirstPregap: an audio first track's pregap is sent by
    // the host (DATA FORM 00). The lead-out follows the last track's audio.
    bool SendDaoCueSheet(const TOC& toc, bool hostFirstPregap);
    // Page 05 bytes 3, 4 and 8 and the block length of a track (the
    // write-type byte is the caller's); page points at page byte 0.
    // Returns the block length.
    static int32_t SetTrackPageBytes(uint8_t* page, int blockType, int kind, int track);
    // The write speed code of an x-factor as the Yamaha form reports it: 1
    // -> 0, 2 -> 1, 4 -> 2, 6 -> 6; any other leaves code.
    static int16_t SpeedCodeOf(int32_t factor, int16_t code);
    // A text and status -1.
    void Fail(const char* text);

    int16_t m_Speed;
    const Member& member_;
};

// ---------------------------------------------------------------------------
// The Yamaha form: MODE SENSE/SELECT(6) of page 05 with a block descriptor,
// WRITE(12), SYNCHRONIZE CACHE after each track, CLOSE TRACK/SESSION that
// waits, disc-at-once on a page 05 of its own followed by 150 zero blocks.

class Dev_Yamaha400 : public YamahaPatternDevice {
public:
    // How disc-at-once ends.
    enum class DaoEnd : uint8_t {
        LastBlock,       // ends with the last audio block: the drive writes the lead-out
        WaitForDrive,    // waits until the drive reports the disc written
    };
    // The Yamaha form's own columns of the member table.
    struct YamahaMember {
        Member common;
        bool closesInTestMode;   // the fixation closes after a test write too
        DaoEnd end;
    };

    explicit Dev_Yamaha400(ScsiManager* owner);
    ~Dev_Yamaha400() override;

    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t ReadTocRaw(uint8_t control, int startTrack) override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    // The test-write flag of the last disc-at-once preparation of any
    // Yamaha-form object.
    static bool testWriteFlag;

protected:
    Dev_Yamaha400(ScsiManager* owner, const YamahaMember& member);
    // MODE SENSE(6) of page 05 into the data buffer (68 bytes).
    int16_t SensePage05();
    // MODE SELECT(6) of the 68 bytes in the data buffer.
    int16_t SelectPage05();

    const YamahaMember& yamaha_;
};

// The members: the pattern with their rows (yamaha.cpp).
extern const Dev_Yamaha400::YamahaMember kDev_Yamaha200Row, kDev_Yamaha4260Row, kDev_Yamaha4416Row;
class Dev_Yamaha200 final : public FamilyMember<Dev_Yamaha400, kDev_Yamaha200Row> { using FamilyMember::FamilyMember; };
class Dev_Yamaha4260 final : public FamilyMember<Dev_Yamaha400, kDev_Yamaha4260Row> { using FamilyMember::FamilyMember; };
class Dev_Yamaha4416 final : public FamilyMember<Dev_Yamaha400, kDev_Yamaha4416Row> { using FamilyMember::FamilyMember; };

// The Ricoh recorder on the Yamaha pattern: its own six-byte page 05 (length
// 0x32, a fixed pause of 150 blocks), READ CD-DA (D8) for audio, free space
// from READ CAPACITY, and disc-at-once with the vendor layout query (EE) and
// track table (ED), the blocks before the program area written by the host
// and the lead-out written after the audio.
class Dev_MP6200S : public Dev_Yamaha400 {
public:
    explicit Dev_MP6200S(ScsiManager* owner);
    ~Dev_MP6200S() override;

    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    int32_t GetFreeBlocks() override;
    bool ReservedCapability1() override;   // false
    bool CanBlankSession() override;       // true
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    // The drive's layout of a disc-at-once pass: the blocks before the
    // first pregap and the lead-out length. False (both 0) on failure.
    bool ReadDaoLayout(int32_t& leadInBlocks, int32_t& leadOutBlocks);
    int32_t GetLeadOutLength() const { return leadOutLength_; }

private:
    // MODE SELECT(6) of the 64 bytes in the data buffer; pageFormat sets
    // byte 1 to 0x10.
    int16_t SelectList(bool pageFormat);

    int32_t leadOutLength_ = 0;
};

// ---------------------------------------------------------------------------
// The Plextor form: MODE SENSE/SELECT(10) of page 05 without a block
// descriptor, the speed from page 2A (or the vendor page 0x20), WRITE(10),
// CLOSE TRACK/SESSION with the immediate bit and polls until the drive is
// ready, disc-at-once with the first pregap written by the host.

class Dev_Plextor8220 : public YamahaPatternDevice {
public:
    enum class SpeedSource : uint8_t {
        Page2A,     // MODE SENSE(10) of page 2A, twice; current write speed
        Page20,     // MODE SENSE(10) of the vendor page 0x20, once; byte 2
    };
    struct PlextorMember {
        Member common;
        SpeedSource speedSource;
        bool codes8220;          // speed codes 6 and 8 (else up to 4x only)
        uint8_t pageLength;      // page 05 length: 0x32 or 0x36
        int syncs;               // SYNCHRONIZE CACHE after a track and at the end
        int prepareWaitSeconds;  // after the disc-at-once write parameters
        bool blankIsZero;        // a next writable address of -150 reads 0
    };

    explicit Dev_Plextor8220(ScsiManager* owner);
    ~Dev_Plextor8220() override;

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

protected:
    Dev_Plextor8220(ScsiManager* owner, const PlextorMember& member);
    // A zeroed parameter list (8-byte header, page 05 of the member's
    // length) in the data buffer; returns its page.
    uint8_t* StartPage05();
    // MODE SELECT(10) of the list StartPage05 built.
    int16_t SelectPage05();
    // SYNCHRONIZE CACHE as often as the member sends it; the first failure.
    int16_t Flush();

    const PlextorMember& plextor_;
};

// The members: the pattern with their rows (yamaha.cpp).
extern const Dev_Plextor8220::PlextorMember kDev_Plextor412Row, kDev_Panasonic7502Row;
class Dev_Plextor412 final : public FamilyMember<Dev_Plextor8220, kDev_Plextor412Row> { using FamilyMember::FamilyMember; };
class Dev_Panasonic7502 final : public FamilyMember<Dev_Plextor8220, kDev_Panasonic7502Row> { using FamilyMember::FamilyMember; };

// Driver ids of the family.
constexpr int16_t kDriverIdYamaha400 = 16;
constexpr int16_t kDriverIdYamaha200 = 19;
constexpr int16_t kDriverIdYamaha4260 = 29;
constexpr int16_t kDriverIdYamaha4416 = 40;
constexpr int16_t kDriverIdPlextor8220 = 50;
constexpr int16_t kDriverIdPlextor412 = 38;
constexpr int16_t kDriverIdPanasonic7502 = 33;
constexpr int16_t kDriverIdMP6200S = 18;

// Registers the family with the device manager.
void RegisterYamahaDrivers();
