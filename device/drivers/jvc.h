// The JVC and TEAC recorders:
//
// Vendor command set (Dev_JVC2010 and its relatives): the host describes
// every area of the disc before writing it. B3 gives an area's first address
// and length, C2 the P and Q sub-channel values the drive records in it (P
// flag, control/ADR, track, index); the host writes the pregap blocks
// itself, closes a track with E1 and fixates with E3 after sending the
// disc's table of contents as a subcode table (C2 with a data block).
// Disc-at-once is the same procedure for all tracks at once.
//
//   Dev_JVC2010 (11)  speeds 1, 2
//   Dev_JVC2020 (17)  speeds 1, 2, fastest code 6, pages 0x21/0x22/0x31
//   Dev_JVC2042 (34)  as Dev_JVC2020, erases the whole disc
//   Dev_TEAC    (12)  speeds 1, 2, 4; E1 without the long wait
//   Dev_TEAC55S (30)  the EC pair before writing, two closing blocks,
//                     disc-at-once ended by SYNCHRONIZE CACHE
//
// Dev_TEAC56S (39) derives from Dev_TEAC but writes with MMC commands (page
// 05, READ TRACK INFORMATION, SEND CUE SHEET, CLOSE SESSION).
#pragma once

#include <cstdint>

#include "device/drivers/scsi_device.h"

class Dev_JVC2010 : public RawDiscAtOnce<ScsiDevice> {
public:
    static constexpr int kSubcodeTableSize = 1000;
    static constexpr int kSubcodeHeader = 3;
    static constexpr int kSubcodeEntry = 5;
    // Tracks of one session the table holds beside the three point entries.
    static constexpr int kMaxTableTracks = (kSubcodeTableSize - kSubcodeHeader) / kSubcodeEntry - 3;
    // Longest wait for the drive to become ready after a fixation or the
    // end of a disc-at-once pass.
    static constexpr int kReadyLimitSeconds = 1200;
    // The drive's time to close a track before E1 may follow.
    static constexpr int64_t kCloseWaitMs = 470000;

    explicit Dev_JVC2010(ScsiManager* owner);
    ~Dev_JVC2010() override;

    const int32_t* GetSpeedList() override;
    int16_t GetMaxSpeed() override;
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    int32_t GetFreeBlocks() override;
    int GetLastSessionStart(int32_t* start) override;
    int16_t LoadTray() override;
    bool CanFixate() override;             // false
    bool ReservedCapability1() override;   // true
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t ReadTrackInfo(int track) override;
    // No READ TRACK INFORMATION: a track's readable length comes from the
    // table of contents.
    bool ReportedTrackBlocks(int, int32_t*) override { return false; }
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    // A track of the session being written is found in the subcode table
    // (the drive lists it only once the session is fixated), then read
    // back and compared as every driver does.
    bool VerifyTrack(KT_File* source, int track, int32_t blockLength) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;
    void ResetDAOState() override;

    // B3: an area of length blocks from lba. Sense key 7 counts as success.
    bool SetLimits(int32_t lba, int32_t length);
    // C2 with 4 bytes: the sub-channel values of the area just limited.
    bool SetSubcode(int pFlag, uint8_t controlAdr, int track, int index);

    int16_t GetTrackCounter() const { return trackCounter_; }
    int32_t GetDriverAddress() const { return driverAddress_; }
    int32_t GetLastDataAddress() const { return lastDataAddress_; }

    // A family member's row: how it reads its configuration from MODE
    // SENSE(6) of all pages (reply length, bytes of speed, test write and
    // driver flag) and the speeds it offers.
    struct ConfigForm {
        uint8_t length;
        int speedByte;
        int16_t otherSpeed;   // speed code of a byte other than 0 and 1
        int testByte;
        int flagByte;         // -1: no driver flag
        bool flagAtLeast;     // flag when the byte (signed) is 2 or more, else when it is 2
        const int32_t* speeds;   // zero-terminated x-factors
        int16_t maxSpeed;        // speed code of the fastest
    };

protected:
    Dev_JVC2010(ScsiManager* owner, const ConfigForm& form);

    // MODE SENSE(6) of all pages into the buffer and the record; unit
    // attention counts as success (and forgets the vendor track state).
    int16_t SenseConfig(WriteConfig& config);
    int16_t SendModeSelect(int32_t length);
    // The density code of the block descriptor for a block length.
    virtual uint8_t Density(const WriteConfig& config) const;
    // The vendor track state back to "nothing written yet".
    void ForgetTracks();
    // READ TOC, full, into the buffer (the result is not checked); the end
    // of its descriptors.
    int32_t ReadFullToc();
    // The disc's last track number, and the tracks of a session it holds
    // open into the head of the subcode table.
    void ReadOpenSession();
    // The track entries of the subcode table: the open session's earlier
    // tracks and those written since.
    int TableTracks() const { return earlierTracks_ + trackCounter_; }
    // Appends an entry to the subcode table; false when it is full.
    bool PutEntry(int index, uint8_t controlAdr, uint8_t point, uint8_t a, uint8_t b, uint8_t c);
    void PutTimeEntry(int index, uint8_t controlAdr, uint8_t point, int32_t lba);
    int16_t SendSubcodeTable(int entries);
    int16_t VendorCommand(uint8_t op, uint8_t byte5);
    int16_t WriteBlocks10(int32_t lba, int32_t count, bool last, int32_t blockLength);
    int16_t CloseTrackCommand();
    // TEST UNIT READY until ready, at most kReadyLimitSeconds.
    int16_t WaitUntilReady(int stepSeconds);
    // The areas and entries of every track of a disc-at-once pass.
    bool DescribeDaoTracks(TOC& toc);
    int16_t WritePregapOfFirstTrack();
    void SelectWithoutPageFormat();
    int16_t FixateSession(int one, int multisession, int trackCount);

    ConfigForm form_;
    uint8_t subcode_[kSubcodeTableSize] = {};
    int16_t trackCounter_ = 0;
    // Entries ahead of this run's tracks in the subcode table: the tracks
    // the open session held when the first of them was written.
    int16_t earlierTracks_ = 0;
    // The disc's last track number then; ours are numbered on from it.
    int16_t tracksBefore_ = 0;
    int32_t lastDataAddress_ = 0;
    int32_t runningAddress_ = 0;
};

class Dev_JVC2020 : public Dev_JVC2010 {
public:
    explicit Dev_JVC2020(ScsiManager* owner);
    ~Dev_JVC2020() override;
    int16_t LoadTray() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;

protected:
    uint8_t Density(const WriteConfig& config) const override;
};

class Dev_JVC2042 : public Dev_JVC2020 {
public:
    explicit Dev_JVC2042(ScsiManager* owner);
    ~Dev_JVC2042() override;
    bool CanBlank() override;          // true
    bool CanBlankSession() override;   // false
    int16_t BlankDisc() override;
};

class Dev_TEAC : public Dev_JVC2010 {
public:
    explicit Dev_TEAC(ScsiManager* owner);
    ~Dev_TEAC() override;
    int16_t LoadTray() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;

protected:
    Dev_TEAC(ScsiManager* owner, const ConfigForm& form);
    uint8_t Density(const WriteConfig& config) const override;
    uint8_t reportedDensity_ = 0;
};

class Dev_TEAC55S : public Dev_TEAC {
public:
    explicit Dev_TEAC55S(ScsiManager* owner);
    ~Dev_TEAC55S() override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;
    virtual int16_t WriteBlocks(int32_t lba, int32_t count, bool last, int32_t blockLength);
    // EC 01, then EC 00; the write dialog sends it before a track-at-once pass.
    bool PrepareWrite();

protected:
    uint8_t Density(const WriteConfig& config) const override;
};

class Dev_TEAC56S : public Dev_TEAC {
public:
    explicit Dev_TEAC56S(ScsiManager* owner);
    ~Dev_TEAC56S() override;
    int32_t GetFreeBlocks() override;
    bool CanFixate() override;   // true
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

private:
    int16_t ReadInvisibleTrack();
};

constexpr int16_t kDriverIdJVC2010 = 11;
constexpr int16_t kDriverIdTEAC = 12;
constexpr int16_t kDriverIdJVC2020 = 17;
constexpr int16_t kDriverIdTEAC55S = 30;
constexpr int16_t kDriverIdJVC2042 = 34;
constexpr int16_t kDriverIdTEAC56S = 39;

void RegisterJvcDrivers();
