// The ATAPI recorders that write disc-at-once with a cue sheet.
//
// Dev_Waitec_WT3284 is the family's pattern: a Dev_ATAPIRecorder with write
// parameters built from zero (page length 0x32), a WRITE(12) that is sent
// again while the drive answers "long write in progress", a fixation of its
// own, erasing, and disc-at-once: session-at-once write parameters, READ
// TRACK INFORMATION, SEND CUE SHEET, then the caller's blocks from LBA 0
// and SYNCHRONIZE CACHE at the end.
//
// The other members are the same class run with another row of the member
// table (Member below): speed list and speed map, tray answer, write
// attempts, form of the fixation, of the disc-at-once preparation and of its
// end, erasing, the MODE SELECT byte 1, and whether the write parameters are
// built from zero or edited on the drive's own page 05.
//
// Every command is a 12-byte packet unless said otherwise; every wait runs
// on KT_Clock.
#pragma once

#include <cstdint>
#include <functional>

#include "device/drivers/atapi_recorder.h"

class Dev_Waitec_WT3284 : public RawDiscAtOnce<Dev_ATAPIRecorder> {
public:
    // Longest time Write_1 goes on resending a write the drive refuses with
    // "long write in progress" (ms, on KT_Clock).
    static constexpr int64_t kLongWriteLimitMs = kWriteWaitMs;
    // The drive works through its cue sheet before it takes data (s).
    static constexpr int kCueSheetSettle = 5;
    // Polls of a running erase (s).
    static constexpr int kBlankPollStep = 10;
    // An erase that has not ended after this long is given up (s); a whole
    // CD-RW at single speed takes some 80 minutes.
    static constexpr int kBlankLimit = 3 * 3600;
    // First pregap written by the host: 15 writes of 10 blocks from -150.
    static constexpr int32_t kPregapBlocksPerWrite = 10;
    static constexpr int kPregapWrites = 15;

    // ---- The member table.

    // Speed code -> x-factor: codes 0, 1, 2 give low[0..2]; a code whose bit
    // is set in same (6 to 16) gives that number; every other code other.
    struct SpeedMap {
        int32_t low[3];
        uint32_t same;
        int32_t other;
        int32_t FactorOf(int16_t code) const;
    };
    enum class Tray : uint8_t {
        Always,     // true, nothing sent
        ProductT,   // true when INQUIRY byte 22 is 't' ("CD-Writer+ 8100"), nothing sent
    };
    enum class FixationForm : uint8_t {
        P,          // page 05 with the multi-session bits, no close in test mode, close, 20-s polls
        Q,          // ready (5-s steps), 10-byte close with the track count, 20-s polls
        R,          // as P, returning right after the close
        Y,          // as P on the drive's own page 05
        Recorder,   // Dev_ATAPIRecorder's
    };
    enum class PrepareForm : uint8_t {
        A,          // the pattern: drive-generated first pregap, 5-s settle
        B,          // first pregap sent by the host (DATA FORM 00), 15 writes of 10 blocks
        C,          // as A
        D,          // as A, and the kept write speed set after the write parameters
        E,          // on the drive's page 05, no READ TRACK INFORMATION, no settle
    };
    enum class EndForm : uint8_t {
        SyncTwice,  // SYNCHRONIZE CACHE twice, always true
        SyncOnce,   // once, always true
        SyncChecked,// once, true only when it succeeds
        Wait,       // no SYNCHRONIZE CACHE: TEST UNIT READY each second for a time by speed
    };
    enum class Erase : uint8_t {
        DiscAndSession,  // both erase operations (only the whole disc offered)
        WholeDiscOnly,   // BlankSession refused without a command
        None,            // the recorder interface's answers: no erasing
    };
    struct Member {
        const int32_t* speedList;  // zero-terminated x-factors
        SpeedMap speeds;
        Tray tray;
        bool retryLongWrite;       // resend while "long write in progress"
        FixationForm fixation;
        PrepareForm prepare;
        EndForm end;
        Erase erase;
        uint8_t modeSelectByte1;   // 0x10, or 0x12
        bool drivePage;            // SetConfig and WriteTrack edit the drive's page 05
    };

    explicit Dev_Waitec_WT3284(ScsiManager* owner);
    ~Dev_Waitec_WT3284() override;

    const int32_t* GetSpeedList() override;
    bool CanLoadTray() override;
    bool ReservedCapability1() override;   // false
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    bool CanBlank() override;
    bool CanBlankSession() override;
    // 0 when the drive has erased the disc, else -1 with a text.
    int16_t BlankDisc() override;
    int16_t BlankSession() override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool ReservedCapability2() override;   // false
    // Write parameters for session-at-once, the cue sheet of toc and, where
    // the cue sheet leaves it to the host, the first pregap. True when the
    // drive takes the disc's blocks from LBA 0.
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    const Member& GetMember() const { return member_; }
    // The x-factor SetConfig selects for a speed code.
    int32_t SpeedFactorFor(int16_t code) const { return member_.speeds.FactorOf(code); }

protected:
    Dev_Waitec_WT3284(ScsiManager* owner, const Member& member);

    // Runs between the session-at-once write parameters and the rest of the
    // preparation; false ends PrepareDAO with false.
    virtual bool AfterDaoWriteParameters();

    // MODE SELECT(10) of length bytes of list (60, or 64 for the drive's own
    // page) with the member's byte 1, as a 12-byte packet.
    int16_t SelectWriteParameters(const uint8_t* list, int length);
    // A 60-byte parameter list with a page 05 built from zero: page code 05,
    // page length 0x32, every other byte 0.
    static void BuildOwnPage(uint8_t* list);
    // A 64-byte parameter list with the first 56 bytes of the drive's own
    // page 05 (page code byte 05). False when the drive has no page 05
    // (status -1, with a text).
    bool CopyDrivePage(uint8_t* list);
    // The drive's page (drivePage) or one built from zero in list; the
    // length of the list, or 0 when the drive has no page 05.
    int StartParameterList(uint8_t* list, bool drivePage);
    // READ TRACK INFORMATION of the invisible track (the reply is not used).
    int16_t ReadInvisibleTrack();
    // SEND CUE SHEET of entries built at the start of the data buffer.
    int16_t SendCueSheet(const CueSheetEntry* entries, int count);
    // SYNCHRONIZE CACHE.
    int16_t SynchronizeCache();
    // CLOSE TRACK/SESSION, close session, as a 12-byte packet.
    int16_t CloseSession12();

private:
    int16_t FixationOnPage(int multisession, bool drivePage, bool waitAfter);
    int16_t WaitAfterDao();

    const Member& member_;
};

// The members. Each is the pattern with its own row of the member table
// (atapi_dao.cpp).
extern const Dev_Waitec_WT3284::Member kDev_YAMAHA_CRW2100ERow, kDev_Teac_CD_512EBRow, kDev_LG8042BRow,
                                       kDev_SonyCRX140ERow, kDev_MP7040ARow, kDev_SonyCRX100Row,
                                       kDev_HP8100Row, kDev_Yamaha401Row, kDev_Yamaha4001Row;
class Dev_YAMAHA_CRW2100E final : public FamilyMember<Dev_Waitec_WT3284, kDev_YAMAHA_CRW2100ERow> { using FamilyMember::FamilyMember; };
class Dev_Teac_CD_512EB final : public FamilyMember<Dev_Waitec_WT3284, kDev_Teac_CD_512EBRow> { using FamilyMember::FamilyMember; };
class Dev_LG8042B final : public FamilyMember<Dev_Waitec_WT3284, kDev_LG8042BRow> { using FamilyMember::FamilyMember; };
class Dev_SonyCRX140E final : public FamilyMember<Dev_Waitec_WT3284, kDev_SonyCRX140ERow> { using FamilyMember::FamilyMember; };
class Dev_MP7040A final : public FamilyMember<Dev_Waitec_WT3284, kDev_MP7040ARow> { using FamilyMember::FamilyMember; };
class Dev_SonyCRX100 final : public FamilyMember<Dev_Waitec_WT3284, kDev_SonyCRX100Row> { using FamilyMember::FamilyMember; };
class Dev_HP8100 final : public FamilyMember<Dev_Waitec_WT3284, kDev_HP8100Row> { using FamilyMember::FamilyMember; };
class Dev_Yamaha401 final : public FamilyMember<Dev_Waitec_WT3284, kDev_Yamaha401Row> { using FamilyMember::FamilyMember; };
class Dev_Yamaha4001 final : public FamilyMember<Dev_Waitec_WT3284, kDev_Yamaha4001Row> { using FamilyMember::FamilyMember; };

// Keeps the write speed of the last SetConfig and sets it again after the
// disc-at-once write parameters.
class Dev_Phi_Pca460 : public Dev_Waitec_WT3284 {
public:
    explicit Dev_Phi_Pca460(ScsiManager* owner);
    ~Dev_Phi_Pca460() override;

    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int16_t GetWriteSpeed() const { return writeSpeed_; }

protected:
    bool AfterDaoWriteParameters() override;

private:
    int16_t writeSpeed_ = 4;
};

// Driver ids of the family.
constexpr int16_t kDriverIdWaitecWT3284 = 61;
constexpr int16_t kDriverIdYamahaCRW2100E = 58;
constexpr int16_t kDriverIdTeacCD512EB = 56;
constexpr int16_t kDriverIdLG8042B = 52;
constexpr int16_t kDriverIdSonyCRX140E = 49;
constexpr int16_t kDriverIdPhiPca460 = 47;
constexpr int16_t kDriverIdMP7040A = 46;
constexpr int16_t kDriverIdSonyCRX100 = 42;
constexpr int16_t kDriverIdHP8100 = 36;
constexpr int16_t kDriverIdYamaha401 = 26;
constexpr int16_t kDriverIdYamaha4001 = 27;

// Blanking types of BLANK.
constexpr uint8_t kBlankingDisc = 0x00;
constexpr uint8_t kBlankingLastSession = 0x06;

// BLANK of blankingType (0 whole disc, 6 last session) started
// asynchronously, then polled every kBlankPollStep seconds until the drive
// has finished (at most kBlankLimit seconds). 0 on success, -1 with a text otherwise; with
// noSenseIsSuccess a completion the drive reports with sense data but
// without additional sense (ASC and ASCQ 0) counts as success.
int16_t BlankAndWait(ScsiDevice& device, uint8_t blankingType, bool noSenseIsSuccess);

// Registers the cue-sheet disc-at-once family (ids 61, 58, 56, 52, 49, 47,
// 46, 42, 36, 26, 27) and the ATAPI drivers without disc-at-once (23, 25)
// with the device manager. The application calls it once at start-up, next
// to RegisterAtapiDrivers.
void RegisterAtapiDaoDrivers();
