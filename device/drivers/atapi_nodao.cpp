// The ATAPI drivers without disc-at-once: Dev_Delta and Dev_HP3100.
#include "device/drivers/atapi_nodao.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/drivers/atapi_dao.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"

namespace {
constexpr uint8_t kWrite10 = 0x2A;
} // namespace

// ---------------------------------------------------------------------------
// Dev_Delta, Dev_HP3100

Dev_Delta::Dev_Delta(ScsiManager* owner) : Dev_ATAPIRecorder(owner) {}
// The destructor is defined here rather than in the header, and the same goes for the other
// drivers in this file. None of them has anything of its own to release.
Dev_Delta::~Dev_Delta() = default;

// Sends a WRITE(10) whose ten meaningful bytes are the same for either cdbLength. With 12, the two
// trailing zeros pad it to a full packet. A negative result from WriteBytesOrRefuse means the
// request was turned down, and no command goes out.
int16_t Dev_Delta::Write10(int32_t lba, int32_t count, int32_t blockLength, int cdbLength)
{
    // The limit of 0xFFFF blocks matches the 16-bit count field at bytes 7 and 8. Without it the
    // cast below would drop the upper bits and the drive would be told a smaller count than the
    // bytes sent.
    const int64_t bytes = WriteBytesOrRefuse(count, blockLength, 0xFFFF);
    if (bytes < 0) return -1;
    uint8_t cdb[12] = {kWrite10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint16_t(count));
    return ExecCommand(cdbLength, cdb, int32_t(bytes), kDataOut);
}

int16_t Dev_Delta::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    // Packet length is the one thing that differs from Dev_HP3100::Write_1, which sends the same
    // command as 10 bytes.
    return Write10(lba, count, blockLength, 12);
}

bool Dev_Delta::ReservedCapability2() { return false; }
bool Dev_Delta::SupportsDAO() { return false; }
int16_t Dev_Delta::GetDAODataBlockLength() { return 2352; }
int16_t Dev_Delta::GetDAOMode2BlockLength() { return 2352; }

Dev_HP3100::Dev_HP3100(ScsiManager* owner) : Dev_Delta(owner) {}
Dev_HP3100::~Dev_HP3100() = default;

bool Dev_HP3100::CanBlank() { return true; }
bool Dev_HP3100::CanBlankSession() { return false; }
int16_t Dev_HP3100::BlankDisc() { return BlankAndWait(*this, kBlankingDisc, true); }
// Does not consult CanBlankSession, so a caller that wants to honour that answer has to ask first.
int16_t Dev_HP3100::BlankSession() { return BlankAndWait(*this, kBlankingLastSession, false); }

int16_t Dev_HP3100::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return Write10(lba, count, blockLength, 10);
}

// ---------------------------------------------------------------------------
// Raw disc-at-once: AtapiRawDao and its members

namespace {

constexpr uint8_t kReadDiscInfo = 0x51;
constexpr uint8_t kReadTrackInfo = 0x52;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kSyncCache = 0x35;
constexpr uint8_t kCloseTrackSession = 0x5B;

namespace pg = atapi::page05;
using Member = RawDaoMember;
using Speeds = RawDaoMember::Speeds;
using Track = RawDaoMember::Track;
using Fix = RawDaoMember::Fixation;
using SpeedMap = Dev_Waitec_WT3284::SpeedMap;

// GetSpeedList hands out a bare pointer without a count, so the closing 0 has to stay last.
constexpr int32_t kSpeeds8[] = {1, 2, 4, 6, 8, 0};
constexpr SpeedMap kMapShuttle{{1, 2, 4}, (1u << 6) | (1u << 8), 4};
constexpr SpeedMap kMapMitsumi{{1, 2, 4}, 1u << 6, 6};
constexpr SpeedMap kMapNone{{1, 2, 4}, 0, 4};

// CTL/ADR of a track's items in the lead-in: audio 0x01, anything else 0x41.
uint8_t LeadInControl(const TRACK& t) { return t.mode == kTrackModeAudio ? 0x01 : 0x41; }
// CTL/ADR of a track's blocks: data tracks 0x41, else 0x01.
uint8_t ProgramControl(const TRACK& t)
{
    return t.mode == kTrackModeMode1 || t.mode == kTrackModeMode2 ? 0x41 : 0x01;
}

// A 60-byte parameter list with page 05 built from zero (page length 0x32).
void ZeroPage(uint8_t* list)
{
    // The sizes have to agree: page length 0x32 is 50 bytes behind the two-byte page header, so
    // the page takes 52, and with the 8-byte mode header in front the list comes to 60. Callers
    // then fill in just the fields they need, and everything else reaches the drive as zero.
    std::memset(list, 0, atapi::kSetModeSize);
    list[atapi::kModeHeader10 + pg::kCode] = pg::kPageCode;
    list[atapi::kModeHeader10 + pg::kLength] = pg::kBuiltLength;
}

} // namespace

// The member table: what each member does differently from the pattern.
//                                   speeds    SetConfig         map          track                  fixation             erase  probes ownDao probeFWA
static const Member kShuttleRow     {kSpeeds8, Speeds::Map,      kMapShuttle, Track::Own,          Fix::Close,          true,  false, true,  false};
const Member kDev_Mitsumi4804USBRow {kSpeeds8, Speeds::Map,      kMapMitsumi, Track::Own,          Fix::CloseMinimum,   true,  false, true,  false};
// A null speed list makes GetSpeedList fall back to the list of the base driver.
const Member kDev_IDE_4x4x32Row     {nullptr,  Speeds::Map,      kMapMitsumi, Track::Own,          Fix::CloseMinimum,   true,  false, true,  false};
const Member kDev_Phi_PRW404Row     {nullptr,  Speeds::Map,      kMapMitsumi, Track::Own,          Fix::CloseMinimum,   true,  false, true,  false};
// With erase off, all four blanking methods pass through to the base driver instead of giving the
// answers built in here.
const Member kDev_Mitsumi4801Row    {nullptr,  Speeds::Map,      kMapMitsumi, Track::Recorder,     Fix::Recorder,       false, false, true,  false};
const Member kDev_Mitsumi4802Row    {nullptr,  Speeds::Map,      kMapMitsumi, Track::Recorder,     Fix::Recorder,       true,  false, true,  false};
// OwnPlain differs from Own in one argument to SetTrackPage, 0x00 in place of
// pg::kAudioNextSession.
const Member kDev_Philips3600Row    {nullptr,  Speeds::Map,      kMapMitsumi, Track::OwnPlain,     Fix::CloseImmediate, true,  false, false, true};
// kMapNone merely fills the column: with Speeds::Recorder, SetConfig returns through the base
// driver before it reaches the speed map.
const Member kDev_HP3200Row         {nullptr,  Speeds::Recorder, kMapNone,    Track::RecorderProbed, Fix::Recorder,     true,  true,  true,  false};

// The staging area is allocated once, for the largest disc-at-once write: 20 blocks of 2352 bytes,
// 47040 in all. Write_1 relies on that size and refuses larger counts before copying.
template <class Base>
AtapiRawDao<Base>::AtapiRawDao(ScsiManager* owner, const RawDaoMember& member)
    : Base(owner), member_(member), staging_(size_t(kMaxBlocksPerWrite) * kAudioBlock)
{
    // Before the first SetConfig: 4x, no test write, audio blocks.
    kept_.speed = kSpeedCode4x;
    kept_.blockLength = int16_t(kAudioBlock);
}

template <class Base>
AtapiRawDao<Base>::~AtapiRawDao() = default;

// Records a refusal that the driver itself decides on, in the same status and error text a failed
// command would use. It returns false so that bool methods can return the call directly; methods
// with an int16_t result ignore that and return -1 themselves.
template <class Base>
bool AtapiRawDao<Base>::Refuse(const char* text)
{
    this->async_ = false;
    this->SetErrorText(text);
    this->status_ = -1;
    return false;
}

template <class Base>
const int32_t* AtapiRawDao<Base>::GetSpeedList()
{
    return member_.speedList ? member_.speedList : Base::GetSpeedList();
}

// Without probes the answer is the configuration last given to SetConfig, or the constructor's
// defaults, and the drive is not asked. WriteTrack and Fixation get their test-write flag this
// way.
template <class Base>
int16_t AtapiRawDao<Base>::GetConfig(int unused, WriteConfig& config)
{
    if (member_.probes)
        return Base::GetConfig(unused, config);
    config = kept_;
    return 0;
}

template <class Base>
int16_t AtapiRawDao<Base>::SetConfig(const WriteConfig& config, int mode)
{
    // Kept before anything is sent, so the values stay in force even if the mode select below
    // fails. Raw disc-at-once reads testWrite from here too, which is why members that configure
    // through the base driver also need the copy.
    kept_ = config;
    if (member_.speeds == Speeds::Recorder)
        return Base::SetConfig(config, mode);
    this->blockLength_ = config.blockLength;
    this->SetSpeed(member_.speedMap.FactorOf(config.speed));   // a speed the drive refuses is no failure
    uint8_t list[atapi::kSetModeSize];
    ZeroPage(list);
    uint8_t* p = list + atapi::kModeHeader10;
    p[pg::kTestAndType] = pg::TestAndType(config.testWrite, pg::kTrackAtOnce);
    PutBE16(p + pg::kAudioPause, pg::kDefaultPause);
    return this->ModeSelect10(list, atapi::kSetModeSize);
}

// ---- Erasing

template <class Base>
bool AtapiRawDao<Base>::CanBlank()
{
    return member_.erase ? true : Base::CanBlank();
}

template <class Base>
bool AtapiRawDao<Base>::CanBlankSession()
{
    // The same flag that makes CanBlank say yes makes this say no: such members offer erasing of
    // the whole disc only.
    return member_.erase ? false : Base::CanBlankSession();
}

template <class Base>
int16_t AtapiRawDao<Base>::BlankDisc()
{
    return member_.erase ? BlankAndWait(*this, kBlankingDisc, true) : Base::BlankDisc();
}

template <class Base>
int16_t AtapiRawDao<Base>::BlankSession()
{
    return member_.erase ? BlankAndWait(*this, kBlankingLastSession, false) : Base::BlankSession();
}

// ---- Tracks

template <class Base>
int32_t AtapiRawDao<Base>::FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag)
{
    // The answer lands in the data buffer, so the extra request is skipped while none is
    // allocated.
    if (member_.probeFirstWrite && this->buffer) {
        // The drive is asked once more; only the answer below counts.
        const uint8_t cdb[12] = {kReadTrackInfo, 0x01, 0, 0, 0, 0xFF, 0, 0, 28, 0, 0, 0};
        this->ExecCommand(10, cdb, 28, ScsiBaseDevice::kDataIn);
    }
    return Base::FirstWriteAdress(blockType, kind, blocks, flag);
}

// Sets up the write parameters for one track. Recorder members hand the whole job to the base
// driver; the others build the page from zero and send it, and on that path the driver bytes,
// block count, start and lastTrack have no effect.
template <class Base>
int16_t AtapiRawDao<Base>::WriteTrack(int blockType, int kind, int track, uint8_t driverByte1,
                                      uint8_t driverByte2, int32_t blocks, int32_t start, bool lastTrack)
{
    switch (member_.track) {
    case Track::RecorderProbed:
        // The disc information is read twice before the base driver takes over, and a failure of
        // either read ends the call with that status.
        for (int i = 0; i < 2; ++i) {
            const uint8_t cdb[12] = {kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, 0x22, 0, 0, 0};
            if (this->ExecCommand(10, cdb, 256, ScsiBaseDevice::kDataIn) != 0)
                return this->status_;
        }
        [[fallthrough]];
    case Track::Recorder:
        return Base::WriteTrack(blockType, kind, track, driverByte1, driverByte2, blocks, start, lastTrack);
    case Track::Own:
    case Track::OwnPlain:
        break;
    }
    // Only testWrite is used from this; the block format comes from the arguments through
    // SetTrackPage.
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    uint8_t list[atapi::kSetModeSize];
    ZeroPage(list);
    this->SetTrackPage(list + atapi::kModeHeader10, config.testWrite, blockType, kind, track,
                       member_.track == Track::Own ? pg::kAudioNextSession : 0x00);
    return this->ModeSelect10(list, atapi::kSetModeSize);
}

// ---- Block writes

template <class Base>
int16_t AtapiRawDao<Base>::Write10(int32_t lba, int32_t count, int32_t blockLength)
{
    // Multiplied in 64 bits so that a huge count cannot wrap around and slip past the size check.
    // Once the check has passed, the product fits the int32_t cast further down.
    const int64_t bytes = int64_t(count) * blockLength;
    if (count < 0 || count > 0xFFFF || blockLength <= 0 || bytes > ScsiBaseDevice::kDataBufferSize) {
        Refuse("Write request larger than the data buffer");
        return -1;
    }
    uint8_t cdb[12] = {kWrite10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Disc-at-once also writes at negative addresses, which travel as two's complement: -150
    // becomes FF FF FF 6A.
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint16_t(count));
    return this->ExecCommand(10, cdb, int32_t(bytes), ScsiBaseDevice::kDataOut);
}

// Builds the P-Q data for one program block from toc_, the copy PrepareDAO took. For a track
// starting at 10000 with a pregap of 150, block 9900 gets index 0 and a countdown of 100, while
// block 10000 gets index 1 and time 0.
template <class Base>
PqSubchannel AtapiRawDao<Base>::ProgramQ(int32_t lba) const
{
    // The track of this very block: the last whose pause has begun.
    static const TRACK kNone;
    // The default track stands in when lba lies before every track's pause, so the code below
    // needs no null check.
    const TRACK* found = &kNone;
    // Searching from the last track down makes the first hit the right one, provided the tracks
    // are in ascending order of start.
    for (int i = toc_.TrackCount() - 1; i >= 0; --i) {
        const TRACK& t = toc_.GetTrack(i);
        if (MsfToFrames(&t.start) - MsfToFrames(&t.pregap) <= lba) {
            found = &t;
            break;
        }
    }
    const int32_t start = MsfToFrames(&found->start);
    const int32_t pregap = MsfToFrames(&found->pregap);
    const bool pause = pregap > 0 && lba >= start - pregap && lba < start;
    return PqSubchannel::ProgramArea(found->track, pause ? 0 : 1, pause ? start - lba : lba - start, lba, pause,
                                     ProgramControl(*found));
}

// The path depends on dao_: while it is off, the block goes out as given; after a successful
// PrepareDAO, each 2352-byte block is extended with its own P-Q data. In raw mode the data buffer
// is both source and target, so after a write it holds the last raw chunk and no longer the
// caller's data.
template <class Base>
int16_t AtapiRawDao<Base>::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    if (!dao_)
        return Write10(lba, count, blockLength);
    if (count < 0 || count > kMaxBlocksPerWrite) {
        Refuse("Disc-at-once: at most 20 blocks per write");
        return -1;
    }
    if (blockLength != kAudioBlock) {
        Refuse("Disc-at-once: only blocks of 2352 bytes can be written raw");
        return -1;
    }
    if (!this->buffer) {
        Refuse("Not allocated");
        return -1;
    }
    // Raw blocks are longer than the source blocks, so widening them in place would overwrite data
    // not yet read: the second raw block would start at 2368, in the middle of the second source
    // block at 2352.
    std::memcpy(staging_.data(), this->buffer, size_t(count) * kAudioBlock);
    int16_t result = 0;
    for (int32_t c = 0; c < count; c += kChunk) {
        const int32_t n = std::min(kChunk, count - c);
        std::memset(this->buffer, 0, size_t(kChunk) * kRawBlock);
        for (int32_t j = 0; j < n; ++j) {
            uint8_t* raw = this->buffer + size_t(j) * kRawBlock;
            std::memcpy(raw, staging_.data() + size_t(c + j) * kAudioBlock, kAudioBlock);
            // Worked out per block, since one chunk can run across a track start or from a pause
            // into the music.
            const PqSubchannel q = ProgramQ(lba + c + j);
            std::memcpy(raw + kAudioBlock, q.bytes, sizeof q.bytes);
        }
        result = Write10(lba + c, n, kRawBlock);
        // Chunks before the failing one have already gone to the drive; the rest is not sent.
        if (result != 0)
            break;
    }
    return result;
}

// ---- Fixation

template <class Base>
int16_t AtapiRawDao<Base>::Fixation(int one, int16_t discType, int multisession, int trackCount)
{
    if (member_.fixation == Fix::Recorder)
        return Base::Fixation(one, discType, multisession, trackCount);
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    if (this->WaitUntilReady(Dev_ATAPIReader::kReadyStepFirst) != 0)
        return -1;
    // A test write leaves nothing on the disc to close, so the method stops before the close
    // command.
    if (config.testWrite)
        return member_.fixation == Fix::CloseImmediate ? 0 : this->status_;
    // The session is closed as the caller asks (open for another one with
    // 8), not as the last track's page happened to leave it.
    if (this->SetNextSessionAllowed(multisession == 8) != 0)
        return this->status_;
    const bool immediate = member_.fixation == Fix::CloseImmediate;
    // Bit 0 of byte 1 asks the drive to answer at once and go on closing in the background. The
    // 0x02 in byte 2 selects the session rather than a track.
    const uint8_t cdb[12] = {kCloseTrackSession, uint8_t(immediate ? 0x01 : 0x00), 0x02, 0, 0, uint8_t(trackCount),
                             0, 0, 0, 0, 0, 0};
    KT_Clock& clock = KT_Clock::Get();
    // Taken before the command is sent: without the immediate bit the command itself can last as
    // long as the closing, and that time has to be part of what WaitAfterClose measures.
    const int64_t sentMs = clock.NowMs();
    if (this->ExecCommand(10, cdb, 0, ScsiBaseDevice::kNoData) != 0)
        return this->status_;
    // The command was sent without the immediate bit, so its completion already marks the end of
    // closing and no further wait follows.
    if (member_.fixation == Fix::Close)
        return this->status_;
    if (member_.fixation == Fix::CloseMinimum)
        return this->WaitAfterClose(sentMs);
    return this->WaitUntilReady(Dev_ATAPIReader::kReadyStepAfter);
}

// ---- Answers

template <class Base>
bool AtapiRawDao<Base>::ReservedCapability2()
{
    return member_.ownDaoAnswers ? false : Base::ReservedCapability2();
}

template <class Base>
bool AtapiRawDao<Base>::SupportsDAO()
{
    return true;
}

template <class Base>
int16_t AtapiRawDao<Base>::GetDAODataBlockLength()
{
    // 2352 is the only block length Write_1 accepts while disc-at-once is active.
    return member_.ownDaoAnswers ? int16_t(kAudioBlock) : Base::GetDAODataBlockLength();
}

template <class Base>
int16_t AtapiRawDao<Base>::GetDAOMode2BlockLength()
{
    return member_.ownDaoAnswers ? int16_t(kAudioBlock) : Base::GetDAOMode2BlockLength();
}

// ---- Disc-at-once

template <class Base>
bool AtapiRawDao<Base>::TestCD()
{
    struct Step {
        uint8_t cdb[10];
        int32_t length;
        int direction;
        bool counts;   // a failure ends the probe
    };
    uint8_t page[atapi::kSetModeSize];
    ZeroPage(page);
    // The probe selects plain track-at-once without looking at the kept test-write flag;
    // SelectRawWriteParameters sets the real write type later.
    page[atapi::kModeHeader10 + pg::kTestAndType] = pg::kTrackAtOnce;
    PutBE16(page + atapi::kModeHeader10 + pg::kAudioPause, pg::kDefaultPause);
    const Step discInfo34{{kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, 0x22, 0}, 256, ScsiBaseDevice::kDataIn, true};
    const Step discInfo24{{kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, 0x18, 0}, 24, ScsiBaseDevice::kDataIn, true};
    const Step sense01{{kModeSense10, 0, 0x01, 0, 0, 0, 0, 0, 0xFF, 0}, 255, ScsiBaseDevice::kDataIn, true};
    const Step sense05{{kModeSense10, 0, 0x05, 0, 0, 0, 0, 0, 0x48, 0}, 72, ScsiBaseDevice::kDataIn, true};
    const Step select05{{0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}, atapi::kSetModeSize, ScsiBaseDevice::kDataOut, true};
    // The one step allowed to fail: its result does not stop the sequence.
    const Step tocLeadOut{{kReadToc, 0, 0, 0, 0, 0, 0xAA, 0, 0x0C, 0}, 12, ScsiBaseDevice::kDataIn, false};
    const Step trackInfo{{kReadTrackInfo, 0x01, 0, 0, 0, 0xFF, 0, 0, 0x18, 0}, 24, ScsiBaseDevice::kDataIn, true};
    const Step steps[] = {discInfo34, discInfo34, sense01,   tocLeadOut, discInfo24, sense05, select05,
                          trackInfo,  discInfo24, sense05,   select05,   trackInfo};
    for (const Step& s : steps) {
        // The page is copied in again for each select, because the reads in between put their
        // answers into the same buffer.
        if (s.direction == ScsiBaseDevice::kDataOut)
            std::memcpy(this->buffer, page, sizeof page);
        uint8_t cdb[12] = {};
        std::memcpy(cdb, s.cdb, sizeof s.cdb);
        if (this->ExecCommand(10, cdb, s.length, s.direction) != 0 && s.counts)
            return false;
    }
    return true;
}

// Both TestCD results are ignored on purpose of the sequence: only the track information, the
// start command and the two waits decide whether preparation goes on.
template <class Base>
bool AtapiRawDao<Base>::ProbeBeforePrepare()
{
    TestCD();
    TestCD();
    const uint8_t trackInfo[12] = {kReadTrackInfo, 0x01, 0, 0, 0, 0xFF, 0, 0, 0x1C, 0, 0, 0};
    if (this->ExecCommand(10, trackInfo, 28, ScsiBaseDevice::kDataIn) != 0)
        return false;
    if (this->WaitUntilReady(Dev_ATAPIReader::kReadyStepAfter) != 0)
        return false;
    const uint8_t start[12] = {kStartStopUnit, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0};
    if (this->ExecCommand(6, start, 0, ScsiBaseDevice::kNoData) != 0)
        return false;
    return this->WaitUntilReady(Dev_ATAPIReader::kReadyStepAfter) == 0;
}

// Returns the number of lead-in blocks, or -1. A start of 97:26:65 gives 2 * 4500 + 33 * 75 + 10 =
// 11485. The accepted range yields 1 to 45000, so a negative result can only mean failure.
template <class Base>
int32_t AtapiRawDao<Base>::LeadInLength()
{
    const uint8_t cdb[12] = {kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, 0x22, 0, 0, 0};
    // Cleared first so that an answer shorter than 34 bytes leaves zeros instead of old data;
    // minute 0 then fails the range check below.
    this->ClearBuffer(34);
    if (this->ExecCommand(10, cdb, 34, ScsiBaseDevice::kDataIn) != 0)
        return -1;
    const int m = this->buffer[17], s = this->buffer[18], f = this->buffer[19];
    if (m < 90 || m > 99 || s > 59 || f > 74) {
        this->FormatErrorText("Disc-at-once: the disc's lead-in start %02d:%02d:%02d lies outside 90:00:00 to 99:59:74",
                              m, s, f);
        this->status_ = -1;
        return -1;
    }
    // Blocks from the lead-in start up to 100:00:00.
    return (99 - m) * kFramesPerMinute + (59 - s) * kFramesPerSecond + (75 - f);
}

// Switches the drive to raw writing, after which blocks have to be sent as 2352 + 16 = 2368 bytes.
// The test-write flag comes from kept_ directly, not through GetConfig, even for members that
// otherwise ask the base driver.
template <class Base>
int16_t AtapiRawDao<Base>::SelectRawWriteParameters()
{
    uint8_t list[atapi::kSetModeSize];
    ZeroPage(list);
    uint8_t* p = list + atapi::kModeHeader10;
    p[pg::kTestAndType] = pg::TestAndType(kept_.testWrite, 0x03);   // write type 3: raw
    p[pg::kDataBlockType] = 1;                                      // 2352 bytes and 16 bytes of P-Q
    return this->ModeSelect10(list, atapi::kSetModeSize);
}

// Fills the table WriteLeadIn cycles through: one item per track, then A0, A1 and A2. With 12
// tracks the items sit at 0 to 11, 12, 13 and 14. At least one track is required, because the last
// one supplies the control byte and the lead-out position.
template <class Base>
void AtapiRawDao<Base>::BuildLeadInTable()
{
    const int count = toc_.TrackCount();
    for (PqSubchannel& q : leadIn_)
        q = PqSubchannel{};
    for (int i = 0; i < count; ++i) {
        const TRACK& t = toc_.GetTrack(i);
        leadIn_[i] = PqSubchannel::LeadInTrack(LeadInControl(t), t.track, MsfToFrames(&t.start));
    }
    const TRACK& last = toc_.GetTrack(count - 1);
    const uint8_t ctl = LeadInControl(last);
    leadIn_[count] = PqSubchannel::LeadInA0(ctl, 1);
    leadIn_[count + 1] = PqSubchannel::LeadInA1(ctl, count);
    // The lead-out position is the end of the last track. EndDAO computes its first address by the
    // same sum, and the two have to agree.
    leadIn_[count + 2] = PqSubchannel::LeadInA2(ctl, MsfToFrames(&last.start) + MsfToFrames(&last.len1));
}

// Ends a preparation that failed after raw writing had begun: the track is closed, then the
// original error is put back.
template <class Base>
bool AtapiRawDao<Base>::FailPreparation()
{
    // The text is copied out before CloseTrack, whose own commands may replace the stored message.
    char text[ScsiBaseDevice::kErrorTextSize];
    std::snprintf(text, sizeof text, "%s", this->GetErrorText());
    this->CloseTrack(1, 1, 0, 0, kBlockTypeRaw, true);
    this->SetErrorText(text);
    this->status_ = -1;
    return false;
}

template <class Base>
bool AtapiRawDao<Base>::WriteLeadIn(int32_t leadInLength)
{
    const int items = toc_.TrackCount() + 3;
    // With 11485 lead-in blocks and an offset of 150 the addresses run from -11635 to -151, so
    // WriteFirstPause continues at -150 without a gap. The time runs alongside from 438515, which
    // is 97:26:65, up to just before 450000, which is 100:00:00.
    int32_t address = -(leadInLength + kLbaOffset);
    int32_t time = 450000 - leadInLength;
    int item = 0;
    for (int32_t done = 0; done < leadInLength;) {
        const int32_t n = std::min(kLeadInChunk, leadInLength - done);
        std::memset(this->buffer, 0, size_t(n) * kRawBlock);
        // The position in the table carries over from one write to the next, but the count of
        // three restarts with j. The rhythm therefore holds across writes only while kLeadInChunk
        // is a multiple of 3.
        for (int32_t j = 0; j < n; ++j) {
            PqSubchannel q = leadIn_[item];
            q.SetTime(time++);
            std::memcpy(this->buffer + size_t(j) * kRawBlock + kAudioBlock, q.bytes, sizeof q.bytes);
            // Every item three times in a row, then the next; the table repeats.
            if ((j + 1) % 3 == 0)
                item = (item + 1) % items;
        }
        if (Write10(address, n, kRawBlock) != 0)
            return FailPreparation();
        address += n;
        done += n;
    }
    return true;
}

// Writes the pause before track 1 as silence with index 0. The block at -150 carries a countdown
// of 150, the one at -1 a countdown of 1, and the program then starts at 0.
template <class Base>
bool AtapiRawDao<Base>::WriteFirstPause()
{
    const uint8_t ctl = ProgramControl(toc_.GetTrack(0));
    // Only whole chunks are written, so kChunk has to divide kLbaOffset evenly; otherwise the last
    // write would run past address -1.
    for (int32_t k = 0; k < kLbaOffset; k += kChunk) {
        std::memset(this->buffer, 0, size_t(kChunk) * kRawBlock);
        for (int32_t j = 0; j < kChunk; ++j) {
            const int32_t block = k + j;
            const PqSubchannel q = PqSubchannel::ProgramArea(1, 0, kLbaOffset - block, block - kLbaOffset, true, ctl);
            std::memcpy(this->buffer + size_t(j) * kRawBlock + kAudioBlock, q.bytes, sizeof q.bytes);
        }
        if (Write10(k - kLbaOffset, kChunk, kRawBlock) != 0)
            return FailPreparation();
    }
    return true;
}

// Brings the disc to the point where Write_1 can send program blocks: probing where the member
// asks for it, lead-in length, raw write parameters, lead-in, first pause. The steps depend on
// each other in this order, and each failure ends the method with false.
template <class Base>
bool AtapiRawDao<Base>::PrepareDAO(TOC& toc, int)
{
    // Raw blocks only once the lead-in and the first pause are on the disc;
    // every failing exit leaves the driver writing plain blocks.
    dao_ = false;
    // Later steps fetch the first and the last track without checking, so an empty list has to be
    // stopped here.
    if (toc.TrackCount() == 0)
        return Refuse("Disc-at-once: the disc has no tracks");
    if (toc.TrackCount() > kMaxTracks)
        return Refuse("Disc-at-once: more than 59 tracks do not fit into the lead-in");
    if (!this->buffer)
        return Refuse("Not allocated");
    // Copied because ProgramQ needs the track list for each block written after this method has
    // returned.
    toc_ = toc;
    if (member_.probes && !ProbeBeforePrepare())
        return false;
    const int32_t leadInLength = LeadInLength();
    if (leadInLength < 0)
        return false;
    if (member_.probes) {
        const uint8_t sense05[12] = {kModeSense10, 0, 0x05, 0, 0, 0, 0, 0, 0x48, 0, 0, 0};
        if (this->ExecCommand(10, sense05, 72, ScsiBaseDevice::kDataIn) != 0)
            return false;
    }
    if (SelectRawWriteParameters() != 0)
        return false;
    ScsiBaseDevice::WaitSeconds(kSettleSeconds);
    BuildLeadInTable();
    if (!WriteLeadIn(leadInLength) || !WriteFirstPause())
        return false;
    // Set last: from here on Write_1 adds P-Q data to each block.
    dao_ = true;
    return true;
}

// Writes the lead-out and flushes the drive. It calls Write10 with raw blocks directly, so it does
// not depend on dao_, which is cleared first and leaves Write_1 on plain blocks whatever happens
// next.
template <class Base>
bool AtapiRawDao<Base>::EndDAO(TOC& toc)
{
    dao_ = false;
    if (toc.TrackCount() == 0)
        return Refuse("Disc-at-once: the disc has no tracks");
    if (!this->buffer)
        return Refuse("Not allocated");
    const TRACK& last = toc.GetTrack(toc.TrackCount() - 1);
    const int32_t end = MsfToFrames(&last.start) + MsfToFrames(&last.len1);
    // The lead-out begins right behind the last track, where the lead-in's
    // A2 item puts it; its first two seconds carry the pause flag.
    for (int32_t k = 0; k < kLeadOutBlocks; k += kLeadOutChunk) {
        for (int32_t j = 0; j < kLeadOutChunk; ++j) {
            uint8_t* raw = this->buffer + size_t(j) * kRawBlock;
            std::memset(raw, 0, kRawBlock);
            // The first time counts from the start of the lead-out and the second along the whole
            // disc. If the last track ends at 200000, the first block carries 0 and 200000.
            PqSubchannel q = PqSubchannel::LeadOut(k + j, end + k + j);
            if (k + j < kLbaOffset)
                q.bytes[15] = 0x80;
            std::memcpy(raw + kAudioBlock, q.bytes, sizeof q.bytes);
        }
        // A failed write ends the lead-out early, and the cache flush below is not sent.
        if (Write10(end + k, kLeadOutChunk, kRawBlock) != 0)
            return false;
    }
    // The drive may still hold written blocks in its cache, so the method reports success only
    // once this flush has succeeded.
    const uint8_t cdb[12] = {kSyncCache, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return this->ExecCommand(10, cdb, 0, ScsiBaseDevice::kNoData) == 0;
}

// The template's bodies live in this source file, so each base class has to be instantiated here.
// A driver built on another base needs its own line, or it will not link.
template class AtapiRawDao<Dev_ATAPIRecorder>;
template class AtapiRawDao<Dev_Delta>;

// Delegates with the Shuttle's own row; the second constructor lets a caller supply a different
// one.
Dev_Waitec_Shuttle::Dev_Waitec_Shuttle(ScsiManager* owner) : Dev_Waitec_Shuttle(owner, kShuttleRow) {}
Dev_Waitec_Shuttle::Dev_Waitec_Shuttle(ScsiManager* owner, const RawDaoMember& member)
    : AtapiRawDao<Dev_ATAPIRecorder>(owner, member)
{
}
Dev_Waitec_Shuttle::~Dev_Waitec_Shuttle() = default;

// Ties each driver id to a function that creates the driver. Nothing is constructed here; a new
// member needs a line of its own in addition to its table row.
void RegisterAtapiRawDaoDrivers()
{
    ScsiManager::RegisterDriver(kDriverIdWaitecShuttle, &CreateDriver<Dev_Waitec_Shuttle>);
    ScsiManager::RegisterDriver(kDriverIdMitsumi4804USB, &CreateDriver<Dev_Mitsumi4804USB>);
    ScsiManager::RegisterDriver(kDriverIdIDE4x4x32, &CreateDriver<Dev_IDE_4x4x32>);
    ScsiManager::RegisterDriver(kDriverIdPhiPRW404, &CreateDriver<Dev_Phi_PRW404>);
    ScsiManager::RegisterDriver(kDriverIdMitsumi4801, &CreateDriver<Dev_Mitsumi4801>);
    ScsiManager::RegisterDriver(kDriverIdMitsumi4802, &CreateDriver<Dev_Mitsumi4802>);
    ScsiManager::RegisterDriver(kDriverIdPhilips3600, &CreateDriver<Dev_Philips3600>);
    ScsiManager::RegisterDriver(kDriverIdHP3200, &CreateDriver<Dev_HP3200>);
}
