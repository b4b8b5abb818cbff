// ScsiDevice: the recorder interface and, at the same time, the generic
// driver of a recorder the identification table does not name.
//
// The interface is the table of virtual operations through which the user
// interface configures, writes, fixates, erases, reads and verifies a disc;
// every driver family overrides what its drive needs done differently. The
// generic behaviour below answers every operation: what it cannot do is
// refused with message 3606 "Funktion wird nicht unterstützt" (status -1,
// result -1 or false), never reported as success.
//
// Besides the command path of the base classes a recorder keeps:
// - the TOC image and the session image (the READ TOC replies the user
//   interface reads after ReadTocRaw) and the track information block
//   (filled by ReadTrackInfo);
// - the audio read command of the drive, from the "READER" key of the
//   drive's section in "MSG/SCSI.MSG" beside the program;
// - the track writer's state: a track is written either from a file in one
//   call (WriteTrackFromFile) or streamed (BeginTrack, Write..., EndTrack),
//   the recorder standing where the image writer's output file would stand.
//
// Waiting (the sub-channel poll, the end of an asynchronous write) runs on
// KT_Clock and stops when the abort flag is set.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "device/drivers/dao_records.h"
#include "device/drivers/scsi_cd_device.h"

// ---------------------------------------------------------------------------
// Write configuration: a packed 27-byte record, numbers little-endian.
// GetConfig fills it from the drive, the dialogs change it, SetConfig sends
// it back. The record is packed: read its fields by value, never bind a
// reference or pointer to one (they are not aligned).

#pragma pack(push, 1)
struct WriteConfig {
    int16_t speed = 0;            // 0  speed code (see below); -1 none reported
    uint8_t testWrite = 0;        // 2  1 = simulate, 0 = write
    int16_t blockLength = 2048;   // 3  2048, 2324, 2336 or 2352
    uint8_t driverFlag = 0;       // 5  0 from the generic driver; drivers' own use
    uint8_t mediumBit7 = 0;       // 6  bit 7 of the medium-type byte
    uint8_t mediumBit2 = 0;       // 7  bit 2 of the medium-type byte
    uint8_t disc12cm = 1;         // 8  1 = 12-cm disc (bit 5 clear), 0 = 8 cm
    uint8_t mediumBit6 = 0;       // 9  bit 6 of the medium-type byte
    int16_t writeForm = 0;        // 10 bits 0-1 of the medium type, signed; 2 for a Mode 2 track
    uint8_t driverByte = 0;       // 12 drivers' own use
    uint8_t driverLong[4] = {};   // 13 drivers' own use
    uint8_t driverBytes[8] = {};  // 17 drivers' own use, one byte each
    int16_t pause = 2;            // 25 pause between tracks in seconds

    static constexpr size_t kSize = 27;
    // The record as stored (little-endian) and back.
    void ToBytes(uint8_t out[kSize]) const;
    void FromBytes(const uint8_t in[kSize]);
};
#pragma pack(pop)
static_assert(sizeof(WriteConfig) == WriteConfig::kSize, "the write configuration is 27 bytes");
static_assert(offsetof(WriteConfig, blockLength) == 3 && offsetof(WriteConfig, writeForm) == 10 &&
                  offsetof(WriteConfig, driverLong) == 13 && offsetof(WriteConfig, driverBytes) == 17 &&
                  offsetof(WriteConfig, pause) == 25,
              "write configuration layout");

// Speed codes of the write configuration: 0 = 1x, 1 = 2x, 2 = 4x, and 6, 8,
// 10, 12, 14, 16 = that many times single speed.
enum : int16_t {
    kSpeedCode1x = 0,
    kSpeedCode2x = 1,
    kSpeedCode4x = 2,
    kSpeedCodeNone = -1,
};
// The code of an x-factor (1, 2, 4, 6, 8, ... 16); -1 for any other factor.
int16_t SpeedCodeOfFactor(int32_t factor);
// The x-factor of a code; 0 for a code that names no speed.
int32_t SpeedFactorOfCode(int16_t code);

// Track kinds handed to the writer, and the block-type flag.
enum : int {
    kTrackKindAudio = 0,
    kTrackKindMode1 = 1,
    kTrackKindMode2 = 2,
    kTrackKindMode2Form2 = 3,
};
constexpr int kBlockTypeRaw = 4; // raw 2352-byte blocks
// Writer flags: bit 0 the disc's first track, bit 1 its last.
constexpr uint8_t kWriterFirstTrack = 0x01;
constexpr uint8_t kWriterLastTrack = 0x02;

// Message numbers of the recorder operations.
enum RecorderMessageId {
    kMsgInternalError = 2005,  // "Interner Fehler"
    kMsgInvalidFile = 2006,    // "Die Datei ist ungültig"
    kMsgReadError = 2007,      // "Fehler beim Lesen von: %s"
    kMsgCancelled = 2008,      // "Abbruch durch den Benutzer"
    kMsgVerifyFailed = 3608,   // "Verifizierung fehlgeschlagen: Fehler auf CD"
    kMsgTooManyErrors = 3609,  // "Zuviele nicht behebbare Lesefehler auf CD"
    kMsgNoSpace = 3611,        // "Nicht genug Speicherplatz auf '%s'!..."
    kMsgSeekError = 3612,      // "Datei Positionierungsfehler"
    kMsgBlocksWritten = 3613,  // "%li Blocks geschrieben"
};
// The text of a message: the application's string table when it knows the
// number, else the recorder's own German text.
const char* RecorderMessage(int id);
// The text with "%s" replaced by text and its integer conversions (%li, %ld,
// %d, %i) by a and b in order; "%%" gives "%". No printf on table texts.
std::string RecorderMessageText(int id, const std::string& text = std::string(), long a = 0, long b = 0);

class ScsiDevice : public ScsiCdDevice {
public:
    using Progress = void (*)(int percent);

    static constexpr int32_t kImageSize = 804;
    static constexpr int32_t kTrackInfoSize = 19;
    // End of the disc as the generic driver reckons free space (74 minutes).
    static constexpr int32_t kDiscEndBlocks = 333000;
    static constexpr int32_t kGenericCapacity = 325000;
    // The track writer's ring and its pieces.
    static constexpr int16_t kRingBlocks = 30;
    static constexpr int32_t kRingBlockBytes = 132000;
    static constexpr int32_t kBlocksPerWrite = 27;
    static constexpr int32_t kRawBlocksPerWrite = 23;
    // Reading and verifying.
    static constexpr int32_t kBlocksPerRead = 27;
    static constexpr int32_t kBlocksPerVerify = 5;
    static constexpr int kReadRetries = 5;
    static constexpr int kVerifyRetries = 20;
    static constexpr int32_t kTolerantTail = 150;
    static constexpr int kSubchannelPolls = 2000;
    // The gaps a disc lays between the readable blocks of two tracks: the
    // run-out of a track written track-at-once, the next track's pregap, and
    // between sessions the lead-out (6750 blocks behind the first session,
    // 2250 behind later ones) and the next session's lead-in (4500).
    static constexpr int32_t kRunOutBlocks = 2;
    static constexpr int32_t kPregapBlocks = 150;
    static constexpr int32_t kFirstLeadOutBlocks = 6750;
    static constexpr int32_t kLaterLeadOutBlocks = 2250;
    static constexpr int32_t kLeadInBlocks = 4500;
    // Longest wait for an asynchronous write to end (the transport's limit
    // for a synchronous command).
    static constexpr int64_t kWriteWaitMs = 720000;
    // Pause before a synchronous write that found the drive busy is sent
    // again.
    static constexpr int64_t kLongWriteResendMs = 10;

    // Offsets in the track information block.
    enum : int {
        kInfoTrack = 1,
        kInfoStart = 2,
        kInfoLength = 6,
        kInfoControl = 10,
        kInfoMode = 11,
    };

    explicit ScsiDevice(ScsiManager* owner);
    ~ScsiDevice() override;

    // ---- The interface, in slot order.

    // Block writing of a streamed track: whole blocks of the track's block
    // length at the next address (BeginTrack first).
    bool Write(const void* source, int32_t count) override;
    // 0 finished, 1 still running, -1 failed. A write armed by
    // SendWhileLongWrite that ends with "long write in progress" is sent
    // again and counts as still running, within its time limit.
    int16_t PollCommand() override;
    // Identification, then the audio read command from "MSG/SCSI.MSG".
    bool Init() override;
    // Zero-terminated list of x-factors the drive writes at.
    virtual const int32_t* GetSpeedList();
    // Speed code of the fastest write speed.
    virtual int16_t GetMaxSpeed();
    virtual bool SetSpeed(int32_t factor);
    virtual bool IsRecorder();
    // ReadTocRaw (0, 0), then the last track number of the TOC image.
    int GetTrackCount() override;
    // count audio blocks (2352 bytes each) into the data buffer with the
    // drive's audio read command.
    virtual int16_t ReadCDDA(int32_t lba, int32_t count);
    virtual int32_t GetFreeBlocks();
    virtual int32_t GetCapacity();
    // The pause (in blocks) before the audio at lba, measured by playing up
    // to it. Always true; pause 0 when it cannot be measured.
    virtual bool ReadSubchannel(int32_t lba, int32_t* pause);
    virtual bool CanFixate();
    virtual bool ReservedCapability1();
    virtual int16_t GetConfig(int unused, WriteConfig& config);
    // mode 0: settings only; 1: a track is about to be written.
    virtual int16_t SetConfig(const WriteConfig& config, int mode);
    virtual bool CanBlank();
    virtual bool CanBlankSession();
    // Erases the disc's last track (BlankTrack does something).
    virtual bool CanBlankTrack();
    virtual int16_t BlankDisc();
    virtual int16_t BlankSession();
    virtual int16_t BlankTrack();
    // The track information block of track from the table of contents: its
    // length reaches to the next track of its session, and no further than
    // its session's lead-out.
    virtual int16_t ReadTrackInfo(int track);
    // control 0: the TOC image; 0x40: the session image. Always 0.
    virtual int16_t ReadTocRaw(uint8_t control, int startTrack);
    // A whole track into destination (open for writing): an image for a data
    // track, a WAV file for an audio track. 0 or -1.
    virtual int16_t ReadTrack(KT_File* destination, int track, int32_t blockLength);
    // The first address of the next track: an LBA, -150 for an empty disc,
    // -1 on failure. The arguments are for the drivers.
    virtual int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag);
    // Prepares the drive for the next track.
    virtual int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1,
                               uint8_t driverByte2, int32_t blocks, int32_t start, bool lastTrack);
    // A whole track from source: an image file (rewound) or a WAV file
    // positioned at its first sample (block length 2352). 0 or -1.
    virtual int16_t WriteTrackFromFile(KT_File* source, int track, int32_t blockLength, int kind,
                                       uint8_t driverByte1, uint8_t driverByte2, uint8_t flags,
                                       Progress callback);
    // True when the track equals source (its last four blocks not compared).
    virtual bool VerifyTrack(KT_File* source, int track, int32_t blockLength);
    // count blocks from the data buffer at lba.
    virtual int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength);
    // Finishes the track in the drive (the first two arguments are 1).
    virtual int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                               bool lastTrack);
    // multisession 8 leaves the disc open for another session, 0 closes it.
    virtual int16_t Fixation(int one, int16_t discType, int multisession, int trackCount);
    virtual bool BeginTrack(int32_t blocks, int track, int kind, uint8_t driverByte1,
                            uint8_t driverByte2, uint8_t flags, Progress callback);
    virtual bool EndTrack(int track, uint8_t flags, int blockType);
    virtual bool ReservedCapability2();
    virtual bool SupportsDAO();
    virtual bool PrepareDAO(TOC& toc, int n);
    virtual bool EndDAO(TOC& toc);
    virtual int16_t GetDAODataBlockLength();
    virtual int16_t GetDAOMode2BlockLength();
    virtual void ResetDAOState();
    // The blocks of track (whose information block ReadTrackInfo has just
    // filled) that the drive itself says it can read: READ TRACK
    // INFORMATION's last recorded address on a drive that speaks it, a
    // family's own track descriptor elsewhere. False when the drive does not
    // say; the readable length then comes from the table of contents.
    virtual bool ReportedTrackBlocks(int track, int32_t* blocks);

    // ---- Not virtual.

    // ReadTrackInfo (track), with the length of the track information block
    // set to the track's readable length: what the drive reports of the
    // track (ReportedTrackBlocks), else the table of contents with the gaps
    // a disc lays between tracks taken off (TocReadableBlocks). Every reader
    // of whole tracks takes a track's length from here. 0 or -1; an empty
    // disc answers 0 with status -1 as ReadTrackInfo does.
    int16_t ReadReadableTrackInfo(int track);
    // The readable length of track from the table of contents: the distance
    // to the next track less its pause (before an audio track's successor
    // the blocks of index 0 the drive plays, else the 150-block pregap) and
    // the track-at-once run-out (2 blocks). A session's last track ends at
    // its session's lead-out, found from the full TOC or, without it, from
    // the next session's start less the lead-in, the lead-out and the
    // pregap. An audio track's last two blocks count when they read and
    // hold sound (a disc-at-once track's last music), not when they read as
    // the silence of a run-out. -1 when the table does not hold the track.
    int32_t TocReadableBlocks(int track);
    // The blocks of the track in slot at of toc (a GetToc table) up to the
    // next track of its session or, the last of its session, to the
    // session's lead-out: from the full TOC, or without it from where the
    // disc's last session begins less the lead-in, the lead-out before it
    // and the pregap. *sessionEnd: the track ends at its session's end and
    // another session follows.
    int32_t TocTrackLength(const TOC& toc, int at, bool* sessionEnd);

    // A device reset through a connection of its own (bus-reset command).
    int16_t ResetDevice();

    uint8_t GetAudioReadCommand() const { return audioReadCommand_; }
    // Fields of the track information block.
    int GetInfoTrackNumber() const { return trackInfo[kInfoTrack]; }
    int32_t GetInfoStart() const;
    int32_t GetInfoLength() const;
    bool IsInfoAudio() const { return (trackInfo[kInfoMode] & 0x0F) == 0x0F; }

    // The track writer's state.
    int32_t GetBlocksWritten() const { return blocksWritten_; }
    int32_t GetTrackBlocks() const { return trackBlocks_; }
    int32_t GetNextAddress() const { return nextAddress_; }
    uint8_t GetWriterFlags() const { return writerFlags_; }

    // The images the user interface reads directly.
    uint8_t tocImage[kImageSize] = {};
    uint8_t sessionImage[kImageSize] = {};
    uint8_t trackInfo[kTrackInfoSize] = {};

protected:
    // Puts message id into the error text and sets the status -1.
    void Refuse(int messageId);
    // The bytes of a write of count blocks of blockLength, or -1 when the
    // request is refused before it is sent (a negative count, more than
    // maxCount blocks, or more than the data buffer): then the text and
    // status say so, and a pending SetAsync does not carry over to the next
    // command.
    int64_t WriteBytesOrRefuse(int32_t count, int32_t blockLength, int32_t maxCount = INT32_MAX);
    // A drive whose buffer is full refuses a write with "long write in
    // progress" (02/04/08) until it has written some of it out: send() sends
    // the write, and it is sent again at once while the drive answers so,
    // for at most limitMs on KT_Clock, then fails with a text. A write that
    // send() starts asynchronously is waited for the same way: PollCommand
    // sends it again when its end brings that answer. Returns the status of
    // the last attempt (for an asynchronous write, of its start).
    int16_t SendWhileLongWrite(const std::function<int16_t()>& send, int64_t limitMs = kWriteWaitMs);
    // Polls the running command until it ends: 0 or -1 (its text stays).
    // With stopOnAbort an abort ends the wait with -1 and message 2008.
    int16_t WaitForCommand(bool stopOnAbort);
    // True for the driver ids that ask for the start address before the
    // track is prepared.
    bool AsksStartFirst() const;
    // The verify of a track whose first block (after its pause) is start:
    // read through the drive's data or audio read and compared with source,
    // no further than the readable blocks the track holds.
    bool VerifyTrackAt(KT_File* source, int32_t start, bool audio, int32_t blockLength,
                       int32_t readable = INT32_MAX);
    // The Q sub-channel's index of the block at lba, asked while the drive
    // plays it; -1 when the drive does not tell.
    int IndexAt(int32_t lba);
    // The pause (index 0) an audio track's successor at next keeps before
    // it, in blocks: found by the index of the blocks between the track's
    // start and next, 0 when next follows at once; the standard pregap when
    // the drive does not tell.
    int32_t PauseBefore(int32_t next, int32_t start);
    // Byte swap of every 16-bit word of bytes of the data buffer.
    void SwapAudioBytes(int32_t bytes);

    uint8_t audioReadCommand_ = 0;
    // Track writer.
    int32_t blocksWritten_ = 0;
    int32_t trackBlocks_ = 0;
    int32_t nextAddress_ = 0;
    uint8_t writerFlags_ = 0;
    Progress writerCallback_ = nullptr;
    int32_t writerBlockLength_ = 2048;
    // Drivers' own bookkeeping.
    int32_t driverAddress_ = 0;
    int16_t pause_ = 0;

private:
    // True when the last answer was "long write in progress".
    bool LongWriteInProgress() const;
    // Sets the text and status of a drive that stayed busy too long.
    int16_t GiveUpLongWrite(int64_t limitMs);
    // The asynchronous write that PollCommand sends again while the drive is
    // busy: armed by SendWhileLongWrite, ended with the write.
    struct LongWriteResend {
        bool armed = false;
        int64_t limitMs = 0;
        int64_t busySince = -1; // KT_Clock time of the first busy answer
    } longWrite_;
};

// A family member that differs from its pattern only in values: the pattern
// class run with the member's row (a constant of the pattern's row type).
// The member keeps a class of its own, named as its driver id's class:
//   class Dev_X final : public FamilyMember<Dev_Pattern, kDev_XRow> { using FamilyMember::FamilyMember; };
template <class Pattern, const auto& kRow>
class FamilyMember : public Pattern {
public:
    explicit FamilyMember(ScsiManager* owner) : Pattern(owner, kRow) {}
};

// A recorder that writes disc-at-once in raw 2352-byte blocks whatever the
// tracks hold.
template <class Base>
class RawDiscAtOnce : public Base {
public:
    using Base::Base;
    bool SupportsDAO() override { return true; }
    int16_t GetDAODataBlockLength() override { return 2352; }
    int16_t GetDAOMode2BlockLength() override { return 2352; }
};

// Registers the generic driver for the driver id of unidentified drives
// (999) with the device manager. The application calls it once at start-up.
void RegisterGenericRecorder();
