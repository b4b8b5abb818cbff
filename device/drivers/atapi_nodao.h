// ATAPI recorders that write track-at-once only.
//
// Dev_Delta (driver id 23): a Dev_ATAPIRecorder whose block write is
//   WRITE(10) sent as a 12-byte packet. No disc-at-once, no erasing.
// Dev_HP3100 (driver id 25): a Dev_Delta whose WRITE(10) is a 10-byte
//   command, and which erases rewritable discs (the whole disc only).
//
// Configuration, speeds, track set-up, addresses, fixation, reading and the
// tray are Dev_ATAPIRecorder's.
//
// Further below, the ATAPI recorders that write disc-at-once raw (the host
// builds the lead-in); Dev_HP3200 among them is a Dev_Delta.
#pragma once

#include <cstdint>
#include <vector>

#include "device/drivers/atapi_dao.h"
#include "device/drivers/atapi_recorder.h"

class Dev_Delta : public Dev_ATAPIRecorder {
public:
    explicit Dev_Delta(ScsiManager* owner);
    ~Dev_Delta() override;

    // One WRITE(10) of count blocks (a 16-bit count) from the data buffer.
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    bool ReservedCapability2() override;       // false
    bool SupportsDAO() override;               // false
    int16_t GetDAODataBlockLength() override;  // 2352
    int16_t GetDAOMode2BlockLength() override; // 2352

protected:
    // The WRITE(10) with its length as a packet of cdbLength bytes.
    int16_t Write10(int32_t lba, int32_t count, int32_t blockLength, int cdbLength);
};

class Dev_HP3100 : public Dev_Delta {
public:
    explicit Dev_HP3100(ScsiManager* owner);
    ~Dev_HP3100() override;

    bool CanBlank() override;         // true
    bool CanBlankSession() override;  // false
    // 0 when the drive has erased the disc, else -1 with a text.
    int16_t BlankDisc() override;
    int16_t BlankSession() override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
};

constexpr int16_t kDriverIdDelta = 23;
constexpr int16_t kDriverIdHP3100 = 25;

// ---------------------------------------------------------------------------
// Raw disc-at-once: the host writes every block of the disc, from the first
// block of the lead-in to the last of the lead-out, as 2368-byte blocks
// (2352 audio bytes and the 16-byte P-Q block) with write type 3 and data
// block type 1. PrepareDAO writes the lead-in, whose Q channel carries the
// table of contents, and the pause before track 1; Write_1 turns the
// caller's 2352-byte blocks into raw blocks; EndDAO writes the lead-out.
//
// Dev_Waitec_Shuttle is the family's pattern; the members are the same
// template run with another row of the member table (RawDaoMember): speed
// list and map, track set-up, fixation, erasing, the probes of Dev_HP3200.
// Every wait runs on KT_Clock and is bounded.

struct RawDaoMember {
    enum class Speeds : uint8_t {
        Map,        // SetConfig of its own with the speed map below
        Recorder,   // Dev_ATAPIRecorder::SetConfig (the configuration is kept all the same)
    };
    enum class Track : uint8_t {
        Own,           // page 05 from zero, audio with the multi-session bits
        OwnPlain,      // the same, audio without them (page byte 3 = 0)
        Recorder,      // Dev_ATAPIRecorder's (the drive's page edited)
        RecorderProbed,// READ DISC INFORMATION twice first
    };
    enum class Fixation : uint8_t {
        Close,         // ready, no close in test mode, close
        CloseMinimum,  // as Close, then ready again (WaitAfterClose: 5-s steps for 190 s, then 20-s)
        CloseImmediate,// ready, no close in test mode, close with the immediate bit, ready again
        Recorder,      // Dev_ATAPIRecorder's
    };
    const int32_t* speedList;                 // null: the drive's (page 2A)
    Speeds speeds;
    Dev_Waitec_WT3284::SpeedMap speedMap;
    Track track;
    Fixation fixation;
    bool erase;                                // BLANK of the disc (the last session refused)
    bool probes;                               // the drive's configuration; probes before PrepareDAO
    bool ownDaoAnswers;                        // ReservedCapability2 false, block lengths 2352
    bool probeFirstWrite;                      // one more READ TRACK INFORMATION first
};

template <class Base>
class AtapiRawDao : public Base {
public:
    // Room in the lead-in table: a Q item per track and A0, A1, A2.
    static constexpr int kMaxTracks = 59;
    static constexpr int kLeadInItems = kMaxTracks + 3;
    // Blocks of one disc-at-once Write_1 (the staging area).
    static constexpr int32_t kMaxBlocksPerWrite = 20;
    static constexpr int32_t kAudioBlock = 2352;
    static constexpr int32_t kRawBlock = 2368;
    // Blocks per WRITE(10): lead-in, first pause and program area, lead-out.
    static constexpr int32_t kLeadInChunk = 15;
    static constexpr int32_t kChunk = 5;
    static constexpr int32_t kLeadOutChunk = 10;
    static constexpr int32_t kLeadOutBlocks = 6900;   // 92 s from the end of the last track
    static constexpr int kSettleSeconds = 10;          // after the write parameters

    ~AtapiRawDao() override;

    const int32_t* GetSpeedList() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    bool CanBlank() override;
    bool CanBlankSession() override;
    int16_t BlankDisc() override;
    int16_t BlankSession() override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool ReservedCapability2() override;
    bool SupportsDAO() override;   // true
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;
    int16_t GetDAODataBlockLength() override;
    int16_t GetDAOMode2BlockLength() override;

    const RawDaoMember& GetMember() const { return member_; }
    bool InDiscAtOnce() const { return dao_; }
    // The lead-in table of the last PrepareDAO (count + 3 items).
    const PqSubchannel* LeadInTable() const { return leadIn_; }

protected:
    AtapiRawDao(ScsiManager* owner, const RawDaoMember& member);

private:
    // WRITE(10) of count blocks of blockLength bytes from the data buffer.
    int16_t Write10(int32_t lba, int32_t count, int32_t blockLength);
    // Refuses an operation before any command, with text.
    bool Refuse(const char* text);
    // A failed write of the preparation: the drive flushes what it holds;
    // the write's error text stays.
    bool FailPreparation();
    // READ DISC INFORMATION of 34 bytes, then the lead-in length from the
    // lead-in start it reports; -1 (with a text) when it fails or the start
    // lies outside 90:00:00 to 99:59:74.
    int32_t LeadInLength();
    int16_t SelectRawWriteParameters();
    void BuildLeadInTable();
    bool WriteLeadIn(int32_t leadInLength);
    bool WriteFirstPause();
    // The probes Dev_HP3200 runs before the preparation.
    bool TestCD();
    bool ProbeBeforePrepare();
    // Sub-channel of block lba of the program area.
    PqSubchannel ProgramQ(int32_t lba) const;

    const RawDaoMember& member_;
    bool dao_ = false;
    TOC toc_;
    WriteConfig kept_;
    PqSubchannel leadIn_[kLeadInItems];
    std::vector<uint8_t> staging_;
};

extern template class AtapiRawDao<Dev_ATAPIRecorder>;
extern template class AtapiRawDao<Dev_Delta>;

class Dev_Waitec_Shuttle : public AtapiRawDao<Dev_ATAPIRecorder> {
public:
    explicit Dev_Waitec_Shuttle(ScsiManager* owner);
    ~Dev_Waitec_Shuttle() override;

protected:
    Dev_Waitec_Shuttle(ScsiManager* owner, const RawDaoMember& member);
};

// The members: Dev_Waitec_Shuttle, and Dev_HP3200 the raw disc-at-once
// pattern over Dev_Delta, each with its row (atapi_nodao.cpp).
extern const RawDaoMember kDev_Mitsumi4804USBRow, kDev_IDE_4x4x32Row, kDev_Phi_PRW404Row,
                          kDev_Mitsumi4801Row, kDev_Mitsumi4802Row, kDev_Philips3600Row, kDev_HP3200Row;
class Dev_Mitsumi4804USB final : public FamilyMember<Dev_Waitec_Shuttle, kDev_Mitsumi4804USBRow> { using FamilyMember::FamilyMember; };
class Dev_IDE_4x4x32 final : public FamilyMember<Dev_Waitec_Shuttle, kDev_IDE_4x4x32Row> { using FamilyMember::FamilyMember; };
class Dev_Phi_PRW404 final : public FamilyMember<Dev_Waitec_Shuttle, kDev_Phi_PRW404Row> { using FamilyMember::FamilyMember; };
class Dev_Mitsumi4801 final : public FamilyMember<Dev_Waitec_Shuttle, kDev_Mitsumi4801Row> { using FamilyMember::FamilyMember; };
class Dev_Mitsumi4802 final : public FamilyMember<Dev_Waitec_Shuttle, kDev_Mitsumi4802Row> { using FamilyMember::FamilyMember; };
class Dev_Philips3600 final : public FamilyMember<Dev_Waitec_Shuttle, kDev_Philips3600Row> { using FamilyMember::FamilyMember; };
class Dev_HP3200 final : public FamilyMember<AtapiRawDao<Dev_Delta>, kDev_HP3200Row> { using FamilyMember::FamilyMember; };

constexpr int16_t kDriverIdWaitecShuttle = 62;
constexpr int16_t kDriverIdMitsumi4804USB = 51;
constexpr int16_t kDriverIdIDE4x4x32 = 54;
constexpr int16_t kDriverIdPhiPRW404 = 53;
constexpr int16_t kDriverIdMitsumi4801 = 41;
constexpr int16_t kDriverIdMitsumi4802 = 55;
constexpr int16_t kDriverIdPhilips3600 = 37;
constexpr int16_t kDriverIdHP3200 = 35;

// Registers the raw disc-at-once family (ids 62, 51, 54, 53, 41, 55, 37, 35).
void RegisterAtapiRawDaoDrivers();
