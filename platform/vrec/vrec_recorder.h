// One virtual CD recorder: the SCSI/MMC command set of a recorder on the
// virtual host adapter, its tray and disc, and the write engines.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/vrec/vrec_config.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_host.h"
#include "platform/vrec/vrec_test.h"

namespace vrec {

Clock& CurrentClock();

// The catalogue number and the tracks' ISRCs a write brings along.
struct CueCodes {
    std::string mcn;
    std::map<int, std::string> isrc;   // by track number
};

class Recorder : public Target, public RecorderControl {
public:
    explicit Recorder(const TargetConfig& config);
    ~Recorder() override;

    // Target
    void Execute(ScsiRequest& request) override;
    void Reset() override;
    int PeripheralType() const override { return config_.deviceType; }
    bool AnswersAtOnce() override;
    std::string Problem() override;

    // The command log and the messages keep the latest entries only: a
    // recorder lives as long as the program, and a host may send it
    // millions of commands.
    static constexpr std::size_t kLogTail = 100000;
    static constexpr std::size_t kMessageTail = 1000;

    // RecorderControl
    std::vector<LoggedCommand> CommandLog() override;
    void ClearLog() override;
    void InjectMediumError(std::int32_t lba) override;
    void InjectWriteError(std::int32_t lba) override;
    void NotReadyFor(int commands) override;
    void BusyFor(int commands) override;
    void ClearFaults() override;
    void HoldRequests(bool hold) override;
    bool WaitUntilHeld(int timeoutMs) override;
    void ReleaseOne() override;
    Disc DiscState() override;
    bool HasDisc() override;
    bool ReadRaw(std::int32_t lba, std::vector<std::uint8_t>& out) override;
    bool InsertBlank(const MediumSpec& medium) override;
    std::string DiscFolder() override { return config_.folder; }
    void InjectTransientMediumError(std::int32_t lba, int reads) override;
    void JamTray(bool jammed) override;

    const TargetConfig& Config() const { return config_; }
    // Saves the disc and gives its folder up; afterwards the recorder answers
    // every command as a drive without a disc. Held requests are released.
    void Shutdown();
    std::vector<std::string> Messages();

    struct Sense {
        std::uint8_t key = 0, asc = 0, ascq = 0;
        bool infoValid = false;
        std::uint32_t info = 0;
        std::uint16_t progress = 0;
        bool progressValid = false;
    };

    // The answer when the file system holding the disc folder has no room
    // left: DATA PROTECT, space allocation failed (the store behind the
    // disc is full), which no CD recorder gives. The program names the
    // cause when a virtual recorder answers so.
    static constexpr struct {
        std::uint8_t key, asc, ascq;
    } kSenseFolderFull = {0x07, 0x27, 0x07};

    // A parsed cue sheet entry (disc addresses as LBA).
    struct CueEntry {
        std::uint8_t ctlAdr = 0, tno = 0, index = 0, form = 0;
        std::int32_t lba = 0;
    };

private:
    struct Command;   // one request being answered

    // dispatch
    void Dispatch(Command& c);
    // The vendor command set of the profile (vrec_frontends.cpp): true when it
    // answered the command, false to hand it on to the MMC set.
    bool FrontEndDispatch(Command& c);
    // Sony command set (vrec_fe_sony.cpp)
    bool SonyDispatch(Command& c);
    void SonyModeSense(Command& c);
    void SonyModeSelect(Command& c);
    void SonyWrite(Command& c);
    void SonyOpenTrack(Command& c);
    void SonyCloseTrack(Command& c);
    void SonyFixate(Command& c);
    void SonyReadAudio(Command& c);
    void SonyWriteStart(Command& c);
    // A vendor set's cue sheet made standard (binary, the MMC data forms):
    // checked, then the session-at-once pass waits for the host's blocks
    // from the program start (the drive fills a generated area before them).
    // False, with the command failed, when the sheet is refused.
    bool ArmCueSheet(Command& c, const std::vector<std::uint8_t>& sheet, int firstTrack, std::int32_t programStart);
    void SonyWriteParameters(Command& c);
    std::vector<std::uint8_t> SonyPage(int code);
    std::int32_t SonyNextAddress();
    bool SonyTestWrite() const;
    std::uint8_t SonyDataType() const;
    bool SonyEngineSetup(Command& c, bool nextSession);
    int SonyTrackBase(const Disc& d) const;
    bool SonyMediumReady(Command& c);
    std::map<int, std::vector<std::uint8_t>> sonyPages_;   // pages as the host set them
    std::uint8_t sonySpeed_ = 0xFF;
    bool sonyTrackOpen_ = false;
    // end of the Sony command set
    bool MediumGate(Command& c);
    // A CD-RW in a drive that writes CD-R only: it cannot use the disc.
    bool MediumUnusable() const { return hasDisc_ && disc_.kind == MediumKind::CdRw && !config_.writesCdRw; }
    // commands: the MMC set (vrec_mmc_identify.cpp, vrec_mmc_toc.cpp,
    // vrec_mmc_read.cpp, vrec_mmc_write.cpp); REQUEST SENSE and the tray in
    // vrec_recorder.cpp
    void Inquiry(Command& c);
    void RequestSense(Command& c);
    void ModeSense(Command& c, bool ten);
    void ModeSelect(Command& c, bool ten);
    void StartStop(Command& c);
    void PreventAllow(Command& c);
    void ReadCapacity(Command& c);
    void ReadBlocks(Command& c, std::int64_t lba, std::uint32_t count);
    void ReadCd(Command& c, std::int64_t lba, std::uint32_t count);
    // D8 READ CD-DA of the vendor sets (bytes 2-5 LBA, 6-9 count, 10 the
    // sub-code after each block); the 16 bytes of Q as the family lays
    // them out.
    enum class CdDaQ { Standard, Split };
    void ReadCdDa(Command& c, CdDaQ layout);
    void ReadToc(Command& c);
    void ReadDiscInfo(Command& c);
    void ReadTrackInfo(Command& c);
    void ReadSubChannel(Command& c);
    void PlayAudio(Command& c, std::int64_t lba, std::int64_t count);
    void PauseResume(Command& c);
    void GetConfiguration(Command& c);
    void SetCdSpeed(Command& c);
    void ReadBufferCapacity(Command& c);
    void Write(Command& c, std::int64_t lba, std::uint32_t count);
    void SynchronizeCache(Command& c);
    void CloseTrackSession(Command& c);
    void SendCueSheet(Command& c);
    void Blank(Command& c);

    // write engines (vrec_mmc_write.cpp)
    bool TaoWrite(Command& c, std::int32_t lba, std::uint32_t count);
    void TakePageCodes(Disc& d, Track& t) const;
    bool SaoWrite(Command& c, std::int32_t lba, std::uint32_t count);
    // The area of the cue sheet that holds lba (null: none).
    const CueEntry* SaoSegmentAt(std::int32_t lba) const;
    // True when the drive makes the block at lba itself (no data from the host).
    bool SaoGenerated(std::int32_t lba) const;
    // Writes the drive's own blocks from the next address on, up to limit and
    // at most kGeneratedPerCommand of them, and finishes the session once the
    // lead-out is reached. False when a block could not be stored.
    bool GenerateAhead(Command& c, std::int32_t limit);
    // The first address from the next one on whose data the host sends.
    std::int32_t SaoHostPosition() const;
    bool CloseOpenTrack(std::string& error);
    bool CloseSession(Command& c);
    void FinishSao();
    Disc& WriteDisc();          // the disc writes go to (a scratch copy in test mode)
    bool TestMode() const { return (page05_[2] & 0x10) != 0; }
    int WriteType() const { return page05_[2] & 0x0F; }
    bool StoreSector(std::int32_t lba, const std::uint8_t* raw, Command& c);
    // Stores count encoded sectors with one write; stored: how many made it.
    bool StoreSectors(std::int32_t lba, const std::uint8_t* raw, std::uint32_t count, std::uint32_t& stored,
                      Command& c);
    // A failed store of the sectors from lba on: noted in the log, and
    // the command ends with a write error there.
    void StoreFailed(Command& c, const std::string& error, std::int32_t lba);
    // The answer of a drive without a disc.
    void NoDisc(Command& c);
    // The first address of [lba, lba + count) with an injected write error, or -1.
    std::int64_t FirstWriteError(std::int32_t lba, std::uint32_t count);
    // The blocks of a write command in batches: writeBatch(first, n, stored)
    // encodes and stores n blocks from first and says how many were stored;
    // false ends the write there. The blocks before an injected write error
    // are written, then the command fails at it.
    template <typename WriteBatch>
    bool WriteInBatches(Command& c, std::int32_t lba, std::uint32_t count, WriteBatch&& writeBatch);
    bool SaveState();

    // medium
    void LoadMedium(bool swapped);   // swapped: the user had time to change the disc
    void EjectMedium();
    bool ReadSectorFor(Command& c, std::int32_t lba, std::uint8_t* raw, const Track*& track);
    std::int32_t PlayPosition();
    std::int32_t LeadOutAfter(const Track& t) const;
    bool IsXaTrack(const Track& t) const;

    void Fail(Command& c, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
    void FailAt(Command& c, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::int32_t lba);

    TargetConfig config_;
    std::mutex exec_;                      // one command at a time
    std::mutex control_;                   // log, faults, hold
    std::condition_variable heldCv_;
    bool hold_ = false;
    int heldWaiting_ = 0;
    int releases_ = 0;
    std::uint64_t resetGeneration_ = 0;
    std::deque<LoggedCommand> log_;
    void Note(std::string message);         // a message, under control_
    void LogCommand(LoggedCommand entry);   // a log entry, under control_
    std::set<std::int32_t> mediumErrors_, writeErrors_;
    std::vector<std::uint8_t> batch_;     // encoded sectors of the write in progress
    std::map<std::int32_t, int> transientErrors_;   // reads left to fail
    int notReady_ = 0, busy_ = 0;
    bool trayJammed_ = false;
    std::deque<std::string> messages_;

    // drive state (under exec_)
    DiscStore store_;
    Disc disc_;
    bool usable_ = true;                   // false: another process owns the disc folder
    std::string problem_;                  // why not usable_ (set once, at construction)
    bool hasDisc_ = false;
    bool trayOpen_ = false;
    std::int64_t ejectedAt_ = 0;
    bool discInTray_ = false;
    bool prevented_ = false;
    Sense pendingAttention_;
    bool attention_ = false;
    Sense lastSense_;
    bool lastSenseValid_ = false;
    std::int64_t readyAt_ = 0;
    std::int64_t busyUntil_ = 0;           // a long operation runs until then
    std::int64_t busyStarted_ = 0;
    std::uint8_t busyAscq_ = 0;
    std::uint32_t readBlockLength_ = 2048;
    std::uint8_t density_ = 0;
    std::vector<std::uint8_t> page01_, page05_;
    int readSpeedX_ = 0, writeSpeedX_ = 0;
    // play
    bool playing_ = false, paused_ = false;
    std::int32_t playStart_ = 0, playEnd_ = 0, playPos_ = 0;
    std::int64_t playClock_ = 0;
    std::int32_t lastReadLba_ = 0;
    // test writes
    bool scratchActive_ = false;
    Disc scratch_;
    // session-at-once
    bool saoArmed_ = false;
    std::vector<CueEntry> cue_;
    CueCodes cueCodes_;                 // catalogue number and ISRCs of the armed sheet
    std::int32_t saoNext_ = 0, saoLeadOut_ = 0;
    int saoSession_ = 0;
    // The host asked for the session to be finished (SYNCHRONIZE CACHE) while
    // the drive still had its own blocks to write: every command goes on with
    // them and is answered "long write in progress" until they are done.
    bool saoFlushing_ = false;
    // Blocks of drive-generated areas written for one command: a long
    // generated area is written over many commands, as a drive writes it
    // while the host waits.
    static constexpr std::int32_t kGeneratedPerCommand = 4500;
    bool dirty_ = false;
    // simulated write speed: the drive is still writing buffered blocks until then
    std::int64_t drainUntil_ = 0;
    // The buffer held blocks after the last command, so that the next write
    // may be held until there is room: commands then run beside the host's
    // thread, not inside its call (AnswersAtOnce).
    std::atomic<bool> writesMayWait_{false};
    std::int64_t BufferedBlocks();
    bool BufferHasRoom(Command& c, std::uint32_t blocks);
    void ChargeBuffer(std::uint32_t blocks);

    // Philips command set (vrec_fe_philips.cpp) and its vendor disc-at-once
    // engine (vrec_vendor_dao.cpp): the state lives in Philips, whose static
    // members answer the commands.
    struct Philips;
    friend struct Philips;
    bool PhilipsDispatch(Command& c);
    std::shared_ptr<Philips> philips_;
    // ---- raw disc-at-once (vrec_raw.cpp): write type 3, the host sends
    // every block with its P-Q or P-W sub-channel from the lead-in start on.
    struct RawPass;
    std::shared_ptr<RawPass> raw_;
    // MODE SELECT takes write type 3 with this data block type.
    bool RawBlockTypeOffered(int blockType) const;
    void RawWrite(Command& c, std::int64_t lba, std::uint32_t count);
    // SYNCHRONIZE CACHE during a raw pass; false when no raw pass runs.
    bool RawSynchronize(Command& c);
    // ---- end of raw disc-at-once
    // ---- Ricoh command set (vrec_fe_ricoh.cpp): the Philips state with
    // Ricoh's pages and disc-at-once rules.
    bool RicohDispatch(Command& c);
    std::int32_t RicohOwnPosition();
    // ---- end of the Ricoh command set
    // ---- JVC/TEAC command set (vrec_fe_jvc.cpp): areas described by B3 and
    // C2, written in order, closed by E1; the TOC from the host's table.
    struct JvcArea {
        std::int32_t start = 0, length = 0;
        std::uint8_t p = 0, ctlAdr = 0, track = 0, index = 0;
    };
    bool JvcDispatch(Command& c);
    bool JvcOnMmc(Command& c);
    void JvcModeSense(Command& c);
    void JvcModeSelect(Command& c);
    void JvcWrite(Command& c);
    bool JvcFill(Command& c, std::int32_t until);
    bool JvcCloseAreas(Command& c);
    bool JvcTakeCode(std::uint8_t track, const std::uint8_t* data);
    CueCodes jvcCodes_;   // catalogue number and ISRCs for the tracks to come
    bool JvcTocFromTable(Command& c, bool closeDisc);
    void JvcReadToc(Command& c);
    const JvcArea* JvcAreaAt(std::int32_t lba) const;
    std::vector<JvcArea> jvcAreas_;
    std::int32_t jvcLimitStart_ = 0, jvcLimitLength_ = -1;   // B3 waiting for its C2
    std::int32_t jvcWritten_ = 0;                            // first block not yet reached
    std::vector<std::uint8_t> jvcTable_;                     // the host's subcode table
    std::uint8_t jvcDao_ = 0, jvcSpeed_ = 0;
    bool jvcLost_ = false;   // a write failed: the pass is lost until it is ended
    // ---- end of the JVC/TEAC command set
};

// Validates a cue sheet as a drive does; fills entries (times turned into
// LBAs). firstTrack is the number the sheet's first track must have and
// programStart the first block of the program area (the first pregap).
bool ParseCueSheet(const std::uint8_t* data, std::size_t length, int firstTrack, std::int32_t programStart,
                   std::int32_t capacity, std::vector<Recorder::CueEntry>& entries, std::string& why);
// Bytes the host sends per block for a cue sheet data form (0: generated).
int CueFormSize(std::uint8_t form);
// The catalogue number (two entries of ADR 2: N1-N7, then N8-N13 and a zero)
// and the ISRCs (two entries of ADR 3 with the track number: I1-I6, I7-I12)
// of a cue sheet; false, with the reason, for codes a drive refuses.
bool ParseCueCodes(const std::uint8_t* data, std::size_t length, CueCodes& codes, std::string& why);

}  // namespace vrec
