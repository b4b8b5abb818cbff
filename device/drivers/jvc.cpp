// The JVC and TEAC recorders (jvc.h).
#include "device/drivers/jvc.h"

#include <algorithm>
#include <cstring>

#include "device/drivers/atapi_dao.h"
#include "device/drivers/philips_common.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"

namespace {

using philips::kModeSelect6;
using philips::kModeSense6;
using philips::kReadToc;
using philips::kStartStop;
using philips::kSyncCache;
using philips::kTestUnitReady;
using philips::kWrite10;

constexpr uint8_t kSetLimits = 0xB3;
constexpr uint8_t kSetSubcode = 0xC2;
constexpr uint8_t kCloseTrack = 0xE1;
constexpr uint8_t kFixation = 0xE3;
constexpr uint8_t kVendorE4 = 0xE4;
constexpr uint8_t kVendorE6 = 0xE6;
constexpr uint8_t kLoadTray = 0xE7;
constexpr uint8_t kPrepareWrite = 0xEC;
constexpr uint8_t kReadCapacity = 0x25;
constexpr uint8_t kReadCdDa = 0xD8;
constexpr uint8_t kRezero = 0x01;
constexpr uint8_t kReadTrackInfo = 0x52;
constexpr uint8_t kReadDiscInfo = 0x51;
constexpr uint8_t kSendCueSheet = 0x5D;
constexpr uint8_t kCloseSession = 0x5B;
constexpr uint8_t kModeSelect10 = 0x55;

constexpr uint8_t kSenseUnitAttention = 6;
constexpr uint8_t kSenseBlankCheck = 8;
constexpr uint8_t kSenseDataProtect = 7;

constexpr int32_t kRawBlock = 2352;
constexpr int32_t kPregap = 150;
constexpr int32_t kClosingPause = 160;
constexpr int32_t kMaxCapacity = 400000;
constexpr int32_t kFullTocSize = 32768;
constexpr int kTocDescriptor = 11;
constexpr uint8_t kAudio = 0x01;
constexpr uint8_t kData = 0x41;
// A closed session and the next program area have its lead-out and the next
// lead-in between them, at least 2250 + 4500 blocks.
constexpr int32_t kSessionGap = 6750;

constexpr int32_t kSpeeds12[] = {1, 2, 0};
constexpr int32_t kSpeeds124[] = {1, 2, 4, 0};
constexpr int32_t kSpeeds1246[] = {1, 2, 4, 6, 0};

// The members' rows. The family reports code 2 as its fastest (the TEAC
// members write at 4x), Dev_JVC2020 and Dev_JVC2042 code 6.
//                                             length speed other         test flag  at least speeds       fastest
constexpr Dev_JVC2010::ConfigForm kJvcForm    {96,    94,   kSpeedCode4x, 82,  87,   false,   kSpeeds12,   kSpeedCode4x};
constexpr Dev_JVC2010::ConfigForm kJvc2020Form{96,    94,   6,            82,  87,   false,   kSpeeds12,   6};
constexpr Dev_JVC2010::ConfigForm kTeacForm   {107,   105,  kSpeedCode4x, 93,  -1,   false,   kSpeeds124,  kSpeedCode4x};
constexpr Dev_JVC2010::ConfigForm kTeac55Form {107,   105,  kSpeedCode4x, 93,  98,   true,    kSpeeds124,  kSpeedCode4x};
constexpr Dev_JVC2010::ConfigForm kTeac56Form {107,   105,  kSpeedCode4x, 93,  -1,   false,   kSpeeds1246, kSpeedCode4x};

uint8_t Bcd(int value) { return ScsiBaseDevice::BinToBcd(uint8_t(value)); }
uint8_t SenseKey(const ScsiDevice& d) { return d.GetSense()[2] & 0x0F; }

// The speed value of pages 0x31: code 0 -> 0, 1 -> 1, any other -> 2.
uint8_t SpeedValue(int16_t code) { return code == kSpeedCode1x ? 0 : code == kSpeedCode2x ? 1 : 2; }

} // namespace

// ---------------------------------------------------------------------------
// Dev_JVC2010

Dev_JVC2010::Dev_JVC2010(ScsiManager* owner) : Dev_JVC2010(owner, kJvcForm) {}
Dev_JVC2010::Dev_JVC2010(ScsiManager* owner, const ConfigForm& form) : RawDiscAtOnce<ScsiDevice>(owner), form_(form)
{
    pause_ = 2;
}
Dev_JVC2010::~Dev_JVC2010() = default;

const int32_t* Dev_JVC2010::GetSpeedList() { return form_.speeds; }
int16_t Dev_JVC2010::GetMaxSpeed() { return form_.maxSpeed; }
bool Dev_JVC2010::CanFixate() { return false; }
bool Dev_JVC2010::ReservedCapability1() { return true; }
bool Dev_JVC2010::VerifyTrack(KT_File* source, int track, int32_t blockLength)
{
    for (int k = 0; k < TableTracks(); ++k) {
        const uint8_t* e = subcode_ + kSubcodeHeader + k * kSubcodeEntry;
        if (e[1] == Bcd(track))
            return VerifyTrackAt(source, BcdMsfToLba(e[2], e[3], e[4]), e[0] == kAudio, blockLength);
    }
    return ScsiDevice::VerifyTrack(source, track, blockLength);
}

void Dev_JVC2010::ForgetTracks()
{
    trackCounter_ = 0;
    earlierTracks_ = 0;
    driverAddress_ = 0;
    runningAddress_ = 0;
}

void Dev_JVC2010::ResetDAOState()
{
    pause_ = 2;
    ForgetTracks();
}

int16_t Dev_JVC2010::ReadCDDA(int32_t lba, int32_t count)
{
    const int64_t transfer = int64_t(count) * kRawBlock;
    if (count <= 0 || transfer > kDataBufferSize) {
        SetErrorText("Read request larger than the data buffer");
        status_ = -1;
        return -1;
    }
    uint8_t cdb[12] = {kReadCdDa};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE32(cdb + 6, uint32_t(count));
    if (ExecCommand(12, cdb, int32_t(transfer), kDataIn) != 0 &&
        (SenseKey(*this) == philips::kSenseRecovered || sense_[12] == 0xD7))
        status_ = 0;
    return status_;
}

int32_t Dev_JVC2010::GetFreeBlocks()
{
    int32_t next = FirstWriteAdress(0, 0, 0, 0);
    if (next == -1)
        next = 0;
    const uint8_t cdb[10] = {kReadCapacity, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    ClearBuffer(8);
    if (ExecCommand(10, cdb, 8, kDataIn) != 0)
        return 0;
    const int32_t capacity = int32_t(GetBE32(buffer));
    if (capacity < 0 || capacity > kMaxCapacity)
        return 0;
    return std::max<int32_t>(capacity - next, 0);
}

int Dev_JVC2010::GetLastSessionStart(int32_t* start)
{
    // The start is always set: 0 when the disc does not give one.
    *start = 0;
    const uint8_t first[10] = {kReadToc, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0};
    ClearBuffer(12);
    if (ExecCommand(10, first, 12, kDataIn) != 0)
        return 0;
    const int last = buffer[3];
    const int32_t end = ReadFullToc();
    // The last session's first track (its A0 entry), then that track's start.
    int session = 0, firstTrack = 0;
    for (int32_t at = 4; at + kTocDescriptor <= end; at += kTocDescriptor) {
        const uint8_t* d = buffer + at;
        if (d[3] == 0xA0 && d[0] >= session) {
            session = d[0];
            firstTrack = BcdToBin(d[8]);
        }
    }
    for (int32_t at = 4; at + kTocDescriptor <= end; at += kTocDescriptor) {
        const uint8_t* d = buffer + at;
        if (d[0] == session && d[3] == Bcd(firstTrack) && firstTrack > 0) {
            *start = BcdMsfToLba(d[8], d[9], d[10]);
            break;
        }
    }
    return last;
}

int16_t Dev_JVC2010::LoadTray()
{
    const uint8_t cdb[10] = {kLoadTray};
    ForgetTracks();   // a disc loaded is a new disc
    ExecCommand(10, cdb, 0, kNoData);
    return 0;
}

int16_t Dev_JVC2010::SenseConfig(WriteConfig& config)
{
    const uint8_t cdb[6] = {kModeSense6, 0, 0x3F, 0, form_.length, 0};
    ClearBuffer(form_.length);
    if (ExecCommand(6, cdb, form_.length, kDataIn) != 0 && SenseKey(*this) != kSenseUnitAttention)
        return status_;
    if (SenseKey(*this) == kSenseUnitAttention) {
        // The medium may have changed: what was written before is not ours.
        ForgetTracks();
        status_ = 0;
    }
    config.blockLength = int16_t(GetBE24(buffer + 9));
    philips::MediumToConfig(buffer[1], true, config);
    config.pause = pause_;
    const uint8_t speed = buffer[form_.speedByte];
    config.speed = speed == 0 ? int16_t(kSpeedCode1x) : speed == 1 ? int16_t(kSpeedCode2x) : form_.otherSpeed;
    config.testWrite = buffer[form_.testByte] & 0x01;
    if (form_.flagByte < 0)
        config.driverFlag = 0;
    else if (form_.flagAtLeast)
        config.driverFlag = int8_t(buffer[form_.flagByte]) >= 2 ? 1 : 0;
    else
        config.driverFlag = buffer[form_.flagByte] == 2 ? 1 : 0;
    return status_;
}

int16_t Dev_JVC2010::GetConfig(int, WriteConfig& config) { return SenseConfig(config); }

uint8_t Dev_JVC2010::Density(const WriteConfig& config) const
{
    switch (config.blockLength) {
    case 2048: return config.writeForm == 2 ? 0x81 : 0x01;
    case 2324: return 0x82;
    case 2352: return 0x04;
    case 2336: return 0xC1;
    default: return 0;
    }
}

int16_t Dev_JVC2010::SendModeSelect(int32_t length)
{
    const uint8_t cdb[6] = {kModeSelect6, 0x10, 0, 0, uint8_t(length), 0};
    return ExecCommand(6, cdb, length, kDataOut);
}

int16_t Dev_JVC2010::SetConfig(const WriteConfig& config, int)
{
    pause_ = config.pause;
    WriteConfig sensed;
    if (SenseConfig(sensed) != 0)
        return status_;
    buffer[0] = 0;
    buffer[94] = SpeedValue(config.speed);
    PutBE24(buffer + 9, uint32_t(config.blockLength));
    buffer[4] = Density(config);
    buffer[5] = buffer[6] = buffer[7] = 0;
    buffer[82] = uint8_t((buffer[82] & ~0x03) | (config.testWrite ? 0x03 : 0));
    buffer[87] = config.driverFlag ? 2 : 0;
    return SendModeSelect(form_.length);
}

int16_t Dev_JVC2010::ReadTrackInfo(int track)
{
    ClearBuffer(kTocReplySize);
    ScsiDevice::ReadTrackInfo(track);
    return 0;
}

int32_t Dev_JVC2010::ReadFullToc()
{
    const uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, 0x80, 0, 0x80};
    ClearBuffer(kFullTocSize);
    ExecCommand(10, cdb, kFullTocSize, kDataIn);
    return std::min<int32_t>(int32_t(GetBE16(buffer)) + 2, kFullTocSize);
}

void Dev_JVC2010::ReadOpenSession()
{
    // The drive lists a session that is not fixated yet from its PMA, as
    // though it ended behind its last track: its B0 (the next pregap) then
    // lies directly behind its lead-out, where a closed session's B0 lies
    // a lead-out and a lead-in further.
    tracksBefore_ = 0;
    earlierTracks_ = 0;
    const int32_t end = ReadFullToc();
    int session = 0;
    for (int32_t at = 4; at + kTocDescriptor <= end; at += kTocDescriptor)
        session = std::max<int>(session, buffer[at]);
    int32_t leadOut = -1, next = -1;
    for (int32_t at = 4; at + kTocDescriptor <= end; at += kTocDescriptor) {
        const uint8_t* d = buffer + at;
        if (d[3] == 0xA1)
            tracksBefore_ = std::max<int16_t>(tracksBefore_, BcdToBin(d[8]));
        if (d[0] == session && d[3] == 0xA2)
            leadOut = BcdMsfToLba(d[8], d[9], d[10]);
        if (d[0] == session && d[3] == 0xB0)
            next = BcdMsfToLba(d[4], d[5], d[6]);
    }
    if (session > 0 && leadOut >= 0 && next >= leadOut && next < leadOut + kSessionGap) {
        // Its tracks head the subcode table, in their order on the disc;
        // control and ADR change places from the TOC's byte to the table's.
        for (int32_t at = 4; at + kTocDescriptor <= end && earlierTracks_ < kMaxTableTracks; at += kTocDescriptor) {
            const uint8_t* d = buffer + at;
            if (d[0] != session || d[3] == 0 || d[3] > 0x99)
                continue;
            const uint8_t q = uint8_t((d[1] << 4) | (d[1] >> 4));
            PutEntry(earlierTracks_++, q, d[3], d[8], d[9], d[10]);
        }
    }
    ClearError();
    status_ = 0;
}

int32_t Dev_JVC2010::FirstWriteAdress(int, int, int32_t, int)
{
    if (trackCounter_ != 0)
        return driverAddress_;
    ReadTrackInfo(1);
    if (GetInfoTrackNumber() == 0)
        return 0;
    const int32_t end = ReadFullToc();
    int32_t result = 0;
    for (int32_t at = 4; at + kTocDescriptor <= end; at += kTocDescriptor) {
        const uint8_t* d = buffer + at;
        if (d[3] == 0xB0 && d[0] == buffer[3])
            result = BcdMsfToLba(d[4], d[5], d[6]) + kPregap;
    }
    return result;
}

bool Dev_JVC2010::SetLimits(int32_t lba, int32_t length)
{
    uint8_t cdb[12] = {kSetLimits};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE32(cdb + 6, uint32_t(length));
    if (ExecCommand(12, cdb, 0, kNoData) != 0 && SenseKey(*this) == kSenseDataProtect)
        status_ = 0;
    return status_ == 0;
}

bool Dev_JVC2010::SetSubcode(int pFlag, uint8_t controlAdr, int track, int index)
{
    const uint8_t cdb[10] = {kSetSubcode, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    buffer[0] = uint8_t(pFlag);
    buffer[1] = controlAdr;
    buffer[2] = Bcd(track);
    buffer[3] = Bcd(index);
    return ExecCommand(10, cdb, 4, kDataOut) == 0;
}

bool Dev_JVC2010::PutEntry(int index, uint8_t controlAdr, uint8_t point, uint8_t a, uint8_t b, uint8_t c)
{
    const int at = kSubcodeHeader + index * kSubcodeEntry;
    if (index < 0 || at + kSubcodeEntry > kSubcodeTableSize)
        return false;
    const uint8_t entry[kSubcodeEntry] = {controlAdr, point, a, b, c};
    std::memcpy(subcode_ + at, entry, kSubcodeEntry);
    return true;
}

void Dev_JVC2010::PutTimeEntry(int index, uint8_t controlAdr, uint8_t point, int32_t lba)
{
    uint8_t m, s, f;
    LbaToMsf(lba, m, s, f);
    PutEntry(index, controlAdr, point, Bcd(m), Bcd(s), Bcd(f));
}

int16_t Dev_JVC2010::SendSubcodeTable(int entries)
{
    const int32_t length = kSubcodeHeader + entries * kSubcodeEntry;
    std::memset(subcode_, 0, kSubcodeHeader);
    std::memcpy(buffer, subcode_, size_t(length));
    uint8_t cdb[10] = {kSetSubcode};
    PutBE16(cdb + 7, uint32_t(length));
    return ExecCommand(10, cdb, length, kDataOut);
}

int16_t Dev_JVC2010::VendorCommand(uint8_t op, uint8_t byte5)
{
    uint8_t cdb[12] = {op, 0, 0, 0, 0, byte5};
    if (op == kVendorE6) {
        PutBE32(cdb + 2, uint32_t(-5));
        PutBE32(cdb + 6, 336600);
        ClearBuffer(4);
        return ExecCommand(12, cdb, 4, kDataIn);
    }
    return ExecCommand(12, cdb, 0, kNoData);
}

int16_t Dev_JVC2010::WriteBlocks10(int32_t lba, int32_t count, bool last, int32_t blockLength)
{
    const int64_t bytes = int64_t(count) * blockLength;
    uint8_t cdb[10] = {kWrite10};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint32_t(count));
    cdb[9] = last ? 0 : 0x80;
    if (count <= 0 || count > 0xFFFF || blockLength <= 0 || bytes > kDataBufferSize) {
        SetErrorText("Write request larger than the data buffer");
        status_ = -1;
        return -1;
    }
    return ExecCommand(10, cdb, int32_t(bytes), kDataOut);
}

int16_t Dev_JVC2010::Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength)
{
    return WriteBlocks10(lba, count, last || lba + count == lastDataAddress_, blockLength);
}

int16_t Dev_JVC2010::WriteTrack(int blockType, int, int, uint8_t, uint8_t, int32_t blocks, int32_t start, bool)
{
    // The first track since the start, a fixation or a new disc: the
    // tracks are numbered on from the disc's last one, and the tracks the
    // open session already holds (another program's, or those of a run
    // that ended before its fixation) go into the table ahead of ours.
    if (trackCounter_ == 0)
        ReadOpenSession();
    // Room in the subcode table for this track and the three point entries.
    if (TableTracks() >= kMaxTableTracks) {
        SetErrorText("Too many tracks in the session");
        status_ = -1;
        return -1;
    }
    ++trackCounter_;
    const int t = tracksBefore_ + trackCounter_;
    const bool audio = blockType == kBlockTypeRaw;
    const uint8_t q = audio ? kAudio : kData;
    if (!SetLimits(start - kPregap, kPregap) || !SetSubcode(1, q, t, 0) || !SetLimits(start, 1) ||
        !SetSubcode(1, q, t, 1) || !SetLimits(start + 1, blocks + 1) || !SetSubcode(0, q, t, 1))
        return status_;
    runningAddress_ = start + blocks + 2;
    lastDataAddress_ = start + blocks;
    PutTimeEntry(TableTracks() - 1, q, Bcd(t), start);
    ClearBuffer(10 * kRawBlock);
    const int32_t length = audio ? kRawBlock : 2048;
    for (int k = audio ? 0 : 1; k < 30; ++k)
        if (int16_t r = Write_1(start - kPregap + 5 * k, 5, false, length); r != 0)
            return r;
    runningAddress_ += kPregap;
    return 0;
}

int16_t Dev_JVC2010::CloseTrackCommand()
{
    const uint8_t cdb[12] = {kCloseTrack};
    return ExecCommand(12, cdb, 0, kNoData);
}

int16_t Dev_JVC2010::CloseTrack(int, int, int, int32_t, int, bool)
{
    KT_Clock::Get().SleepMs(kCloseWaitMs);
    if (CloseTrackCommand() != 0)
        return status_;
    driverAddress_ = runningAddress_;
    return 0;
}

int16_t Dev_JVC2010::WaitUntilReady(int stepSeconds)
{
    for (int waited = 0; TestUnitReady() != 0; waited += stepSeconds) {
        if (waited >= kReadyLimitSeconds) {
            FormatErrorText("Drive not ready after %d seconds", kReadyLimitSeconds);
            status_ = -1;
            return -1;
        }
        WaitSeconds(stepSeconds);
    }
    return 0;
}

int16_t Dev_JVC2010::FixateSession(int one, int multisession, int trackCount)
{
    (void)trackCount;   // the table itself names the session's last track
    const int k = TableTracks();
    const uint8_t lastQ = k > 0 ? subcode_[kSubcodeHeader + (k - 1) * kSubcodeEntry] : kAudio;
    const uint8_t firstQ = k > 0 ? subcode_[kSubcodeHeader] : kAudio;
    const uint8_t firstTrack = k > 0 ? subcode_[kSubcodeHeader + 1] : 0;
    const uint8_t lastTrack = k > 0 ? subcode_[kSubcodeHeader + (k - 1) * kSubcodeEntry + 1] : 0;
    PutEntry(k, lastQ, 0xA0, firstTrack, 0, 0);
    PutEntry(k + 1, lastQ, 0xA1, lastTrack, 0, 0);
    PutTimeEntry(k + 2, firstQ, 0xA2, driverAddress_ - kPregap);
    ForgetTracks();
    SendSubcodeTable(k + 3);
    status_ = 0;
    if (VendorCommand(kFixation, multisession != 0 ? 0 : 0x80) != 0) {
        if (SenseKey(*this) != 0 || sense_[12] != 0)
            return status_;
        status_ = 0;
    }
    if (one == 1 && WaitUntilReady(20) != 0)
        return status_;
    return status_;
}

int16_t Dev_JVC2010::Fixation(int one, int16_t, int multisession, int trackCount)
{
    return FixateSession(one, multisession, trackCount);
}

bool Dev_JVC2010::DescribeDaoTracks(TOC& toc)
{
    const int count = toc.TrackCount();
    if (count <= 0 || count > kMaxTableTracks) {
        SetErrorText("No tracks for the disc");
        status_ = -1;
        return false;
    }
    std::memset(subcode_, 0, sizeof subcode_);
    earlierTracks_ = 0;
    VendorCommand(kVendorE4, 0x80);
    uint8_t q = kAudio;
    int number = 1;
    int32_t end = 0;
    for (int i = 0; i < count; ++i) {
        const TRACK& t = toc.GetTrack(i);
        const int32_t s = MsfToFrames(&t.start);
        const int32_t p = MsfToFrames(&t.pregap);
        const int32_t n = MsfToFrames(&t.len1);
        q = t.mode == 15 ? kAudio : kData;
        number = t.track;
        if (i == 0) {
            if (!SetLimits(-kPregap, kPregap) || !SetSubcode(1, q, number, 0))
                return false;
        } else if (p != 0) {
            if (!SetLimits(s - p, p) || !SetSubcode(1, q, number, 0))
                return false;
        }
        if (!SetLimits(s, n) || !SetSubcode(0, q, number, 1))
            return false;
        PutTimeEntry(i, q, Bcd(number), s);
        end = s + n;
    }
    lastDataAddress_ = end;
    PutEntry(count, q, 0xA0, Bcd(toc.GetTrack(0).track), 0, 0);
    PutEntry(count + 1, q, 0xA1, Bcd(number), 0, 0);
    PutTimeEntry(count + 2, q, 0xA2, end);
    return true;
}

int16_t Dev_JVC2010::WritePregapOfFirstTrack()
{
    ClearBuffer(10 * kRawBlock);
    for (int j = 0; j < 15; ++j)
        if (int16_t r = Write_1(-kPregap + 10 * j, 10, false, kRawBlock); r != 0)
            return r;
    return 0;
}

void Dev_JVC2010::SelectWithoutPageFormat()
{
    const uint8_t cdb[6] = {kModeSelect6, 0, 0, 0, 0x0C, 0};
    const uint8_t list[12] = {0x00, 0x83, 0x00, 0x08, 0x04, 0, 0, 0, 0, 0, 0x09, 0x30};
    std::memcpy(buffer, list, sizeof list);
    ExecCommand(6, cdb, 12, kDataOut);
}

bool Dev_JVC2010::PrepareDAO(TOC& toc, int)
{
    trackCounter_ = int16_t(toc.TrackCount());
    VendorCommand(kVendorE6, 0);
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;
    config.blockLength = kRawBlock;
    config.driverFlag = 1;
    if (SetConfig(config, 0) != 0)
        return false;
    if (!DescribeDaoTracks(toc))
        return false;
    const TRACK& last = toc.GetTrack(toc.TrackCount() - 1);
    const uint8_t q = last.mode == 15 ? kAudio : kData;
    if (!SetLimits(lastDataAddress_, kClosingPause) || !SetSubcode(1, q, last.track, 1))
        return false;
    driverAddress_ = lastDataAddress_;
    SendSubcodeTable(toc.TrackCount() + 3);
    SelectWithoutPageFormat();
    if (WritePregapOfFirstTrack() != 0)
        return false;
    SelectWithoutPageFormat();
    return true;
}

bool Dev_JVC2010::EndDAO(TOC& toc)
{
    if (toc.TrackCount() <= 0)
        return false;
    const TRACK& last = toc.GetTrack(toc.TrackCount() - 1);
    // The closing pause follows the audio: its zero blocks start at the
    // end of the last track.
    const int32_t end = MsfToFrames(&last.start) + MsfToFrames(&last.len1);
    ClearBuffer(5 * kRawBlock);
    for (int j = 0; j < 30; ++j)
        Write_1(end + 5 * j, 5, j == 29, kRawBlock);
    WaitUntilReady(5);
    const bool closed = CloseTrack(0, 0, 0, 0, 0, false) == 0;
    // The pass is over: the next disc starts from what the drive reports.
    ForgetTracks();
    return closed;
}

// ---------------------------------------------------------------------------
// Dev_JVC2020, Dev_JVC2042

Dev_JVC2020::Dev_JVC2020(ScsiManager* owner) : Dev_JVC2010(owner, kJvc2020Form) {}
Dev_JVC2020::~Dev_JVC2020() = default;

int16_t Dev_JVC2020::LoadTray()
{
    const uint8_t cdb[6] = {kStartStop, 0, 0, 0, 0x03, 0};
    ForgetTracks();
    ExecCommand(6, cdb, 0, kNoData);
    return 0;
}

int16_t Dev_JVC2020::GetConfig(int, WriteConfig& config) { return SenseConfig(config); }

uint8_t Dev_JVC2020::Density(const WriteConfig& config) const
{
    return config.blockLength == 2336 ? 0x82 : Dev_JVC2010::Density(config);
}

int16_t Dev_JVC2020::SetConfig(const WriteConfig& config, int)
{
    pause_ = config.pause;
    WriteConfig sensed;
    if (SenseConfig(sensed) != 0)
        return status_;
    const uint8_t reported = buffer[94];
    buffer[0] = 0;
    PutBE24(buffer + 9, uint32_t(config.blockLength));
    buffer[4] = Density(config);
    const uint8_t pages[16] = {0x21, 0x01, uint8_t(config.testWrite ? 3 : 0),
                               0x22, 0x07, 0, 0, uint8_t(config.driverFlag ? 2 : 0), 0, 0, 0, 0,
                               0x31, 0x02, 0, 0};
    std::memcpy(buffer + 12, pages, sizeof pages);
    uint8_t speed = 2;
    if (config.speed == kSpeedCode1x)
        speed = 0;
    else if (config.speed == kSpeedCode2x)
        speed = 1;
    else if (config.speed == kSpeedCode4x)
        speed = reported == 2 ? 1 : 2;
    buffer[26] = speed;
    return SendModeSelect(28);
}

Dev_JVC2042::Dev_JVC2042(ScsiManager* owner) : Dev_JVC2020(owner) {}
Dev_JVC2042::~Dev_JVC2042() = default;
bool Dev_JVC2042::CanBlank() { return true; }
bool Dev_JVC2042::CanBlankSession() { return false; }

// BLANK of the whole disc (A1 00 ...), polled every 10 s; an end without
// additional sense is a finished erase.
int16_t Dev_JVC2042::BlankDisc() { return BlankAndWait(*this, 0, true); }

// ---------------------------------------------------------------------------
// Dev_TEAC

Dev_TEAC::Dev_TEAC(ScsiManager* owner) : Dev_JVC2010(owner, kTeacForm) {}
Dev_TEAC::Dev_TEAC(ScsiManager* owner, const ConfigForm& form) : Dev_JVC2010(owner, form) {}
Dev_TEAC::~Dev_TEAC() = default;

int16_t Dev_TEAC::LoadTray()
{
    const uint8_t cdb[6] = {kStartStop, 0, 0, 0, 0x03, 0};
    ForgetTracks();
    return ExecCommand(6, cdb, 0, kNoData);
}

int16_t Dev_TEAC::GetConfig(int, WriteConfig& config)
{
    const int16_t r = SenseConfig(config);
    if (r == 0)
        reportedDensity_ = buffer[4];
    return r;
}

uint8_t Dev_TEAC::Density(const WriteConfig& config) const
{
    return config.blockLength == 2336 ? reportedDensity_ : Dev_JVC2010::Density(config);
}

int16_t Dev_TEAC::SetConfig(const WriteConfig& config, int)
{
    pause_ = config.pause;
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    buffer[0] = 0;
    PutBE24(buffer + 9, uint32_t(config.blockLength));
    buffer[4] = Density(config);
    const uint8_t pages[7] = {0x21, 0x01, uint8_t(config.testWrite ? 3 : 0), 0x31, 0x02, SpeedValue(config.speed), 0};
    std::memcpy(buffer + 12, pages, sizeof pages);
    return SendModeSelect(19);
}

int16_t Dev_TEAC::CloseTrack(int, int, int, int32_t, int, bool)
{
    if (CloseTrackCommand() != 0)
        return status_;
    VendorCommand(kVendorE4, 0x80);
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return status_;
    driverAddress_ = runningAddress_;
    return 0;
}

// ---------------------------------------------------------------------------
// Dev_TEAC55S

Dev_TEAC55S::Dev_TEAC55S(ScsiManager* owner) : Dev_TEAC(owner, kTeac55Form) {}
Dev_TEAC55S::~Dev_TEAC55S() = default;

uint8_t Dev_TEAC55S::Density(const WriteConfig& config) const
{
    return config.blockLength == 2336 ? 0 : Dev_JVC2010::Density(config);
}

int16_t Dev_TEAC55S::SetConfig(const WriteConfig& config, int)
{
    pause_ = config.pause;
    auto header = [&](int32_t length) {
        std::memset(buffer, 0, size_t(length));
        buffer[3] = 8;
        PutBE24(buffer + 9, uint32_t(config.blockLength));
        buffer[4] = Density(config);
    };
    header(16);
    buffer[12] = 0x31;
    buffer[13] = 0x02;
    buffer[14] = config.speed == kSpeedCode1x ? 0 : config.speed == kSpeedCode2x ? 1 : 0xFF;
    SendModeSelect(16);
    header(15);
    buffer[12] = 0x21;
    buffer[13] = 0x01;
    buffer[14] = config.testWrite ? 1 : 0;
    return SendModeSelect(15);
}

bool Dev_TEAC55S::PrepareWrite()
{
    uint8_t cdb[12] = {kPrepareWrite, 1};
    ExecCommand(12, cdb, 0, kNoData);
    cdb[1] = 0;
    ExecCommand(12, cdb, 0, kNoData);
    return true;
}

int16_t Dev_TEAC55S::WriteBlocks(int32_t lba, int32_t count, bool last, int32_t blockLength)
{
    return WriteBlocks10(lba, count, last, blockLength);
}

int16_t Dev_TEAC55S::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return WriteBlocks(lba, count, false, blockLength);
}

int16_t Dev_TEAC55S::WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                                int32_t blocks, int32_t start, bool lastTrack)
{
    PrepareWrite();
    return Dev_JVC2010::WriteTrack(blockType, kind, track, driverByte1, driverByte2, blocks, start, lastTrack);
}

int16_t Dev_TEAC55S::CloseTrack(int, int, int, int32_t address, int, bool)
{
    ClearBuffer(2 * kRawBlock);
    WriteBlocks(address, 2, true, kRawBlock);
    const int16_t r = CloseTrackCommand();
    driverAddress_ = runningAddress_;
    return r;
}

bool Dev_TEAC55S::PrepareDAO(TOC& toc, int)
{
    std::memset(subcode_, 0, sizeof subcode_);
    PrepareWrite();
    VendorCommand(kVendorE6, 0);
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;
    config.blockLength = kRawBlock;
    if (SetConfig(config, 0) != 0)
        return false;
    const uint8_t sense[6] = {kModeSense6, 0, 0x22, 0, 0x15, 0};
    ClearBuffer(0x15);
    ExecCommand(6, sense, 0x15, kDataIn);
    buffer[0] = 0;
    buffer[1] = 0x82;
    buffer[3] = 8;
    buffer[4] = 4;
    buffer[5] = buffer[6] = buffer[7] = 0;
    PutBE24(buffer + 9, kRawBlock);
    buffer[16] = 2;
    SendModeSelect(0x15);
    // The track counter and driver address stay as they were.
    const int16_t counter = trackCounter_;
    const int32_t address = driverAddress_;
    const int32_t lastData = lastDataAddress_;
    const bool described = DescribeDaoTracks(toc);
    trackCounter_ = counter;
    driverAddress_ = address;
    if (!described)
        return false;
    lastDataAddress_ = lastData;
    SendSubcodeTable(toc.TrackCount() + 3);
    return WritePregapOfFirstTrack() == 0;
}

bool Dev_TEAC55S::EndDAO(TOC&)
{
    const uint8_t cdb[10] = {kSyncCache};
    const bool ok = ExecCommand(10, cdb, 0, kNoData) == 0;
    ForgetTracks();
    return ok;
}

// ---------------------------------------------------------------------------
// Dev_TEAC56S

Dev_TEAC56S::Dev_TEAC56S(ScsiManager* owner) : Dev_TEAC(owner, kTeac56Form) {}
Dev_TEAC56S::~Dev_TEAC56S() = default;

bool Dev_TEAC56S::CanFixate() { return true; }

int16_t Dev_TEAC56S::GetConfig(int, WriteConfig& config)
{
    const uint8_t page05[6] = {kModeSense6, 0, 0x05, 0, 0x44, 0};
    ClearBuffer(0x44);
    if (ExecCommand(6, page05, 0x44, kDataIn) != 0) {
        if (SenseKey(*this) != kSenseUnitAttention)
            return status_;
        status_ = 0;
    }
    config.blockLength = int16_t(GetBE24(buffer + 9));
    config.testWrite = (buffer[14] >> 4) & 1;
    philips::MediumToConfig(buffer[1], true, config);
    config.pause = pause_;
    const uint8_t page31[6] = {kModeSense6, 0, 0x31, 0, 0x10, 0};
    ClearBuffer(0x10);
    if (ExecCommand(6, page31, 0x10, kDataIn) != 0 && SenseKey(*this) == kSenseUnitAttention)
        status_ = 0;
    const uint8_t speed = buffer[14];
    config.speed = speed <= 2 ? int16_t(speed) : int16_t(6);
    return status_;
}

int16_t Dev_TEAC56S::SetConfig(const WriteConfig& config, int)
{
    pause_ = config.pause;
    std::memset(buffer, 0, 16);
    buffer[3] = 8;
    PutBE24(buffer + 9, uint32_t(config.blockLength));
    buffer[4] = config.blockLength == 2048 ? (config.writeForm == 2 ? 0x81 : 0x01)
              : config.blockLength == 2324 ? 0x82
              : config.blockLength == 2352 ? 0x04
                                           : 0;
    buffer[12] = 0x31;
    buffer[13] = 0x02;
    switch (config.speed) {
    case 0: buffer[14] = 0; break;
    case 1: buffer[14] = 1; break;
    case 2: buffer[14] = 2; break;
    case 6: buffer[14] = 3; break;
    default: buffer[14] = 0xFF; break;
    }
    SendModeSelect(16);
    std::memset(buffer, 0, 0x44);
    buffer[3] = 8;
    PutBE24(buffer + 9, uint32_t(config.blockLength));
    buffer[12] = 0x05;
    buffer[13] = 0x32;
    buffer[14] = uint8_t(0x01 | (config.testWrite ? 0x10 : 0));
    PutBE16(buffer + 26, uint32_t(config.pause * 75));
    return SendModeSelect(0x44);
}

int16_t Dev_TEAC56S::ReadInvisibleTrack()
{
    const uint8_t cdb[10] = {kReadTrackInfo, 0x01, 0, 0, 0, 0xFF, 0, 0, 0x1C, 0};
    ClearBuffer(28);
    return ExecCommand(10, cdb, 28, kDataIn);
}

int32_t Dev_TEAC56S::FirstWriteAdress(int, int, int32_t, int)
{
    if (ReadInvisibleTrack() != 0)
        return -1;
    return int32_t(GetBE32(buffer + 12));
}

int32_t Dev_TEAC56S::GetFreeBlocks()
{
    const uint8_t cdb[10] = {kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, 0x20, 0};
    ClearBuffer(32);
    if (ExecCommand(10, cdb, 32, kDataIn) != 0)
        return 0;
    const int state = buffer[2] & 0x03;
    if (state == 2 || state == 3)
        return 0;
    MSF limitTime;
    SetMsf(&limitTime, buffer[21], buffer[22], buffer[23]);
    const int32_t limit = ::MsfToLba(&limitTime);
    const int32_t next = FirstWriteAdress(0, 0, 0, 0);
    if (next < 0)
        return 0;
    return limit - next;
}

int16_t Dev_TEAC56S::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    const uint8_t rezero[6] = {kRezero};
    ExecCommand(6, rezero, 0, kNoData);
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return status_;
    std::memset(buffer, 0, 0x44);
    buffer[3] = 8;
    PutBE24(buffer + 9, kRawBlock);
    buffer[12] = 0x05;
    buffer[13] = 0x32;
    buffer[14] = uint8_t(0x01 | (config.testWrite ? 0x10 : 0));
    PutBE16(buffer + 26, kPregap);
    if (blockType == kBlockTypeRaw) {
        if (track == 1)
            buffer[20] = 0;
    } else if (kind == kTrackKindMode1) {
        PutBE24(buffer + 9, 2048);
        buffer[15] = 0xC4;
        buffer[16] = 0x08;
    } else if (kind == kTrackKindMode2) {
        PutBE24(buffer + 9, 2048);
        buffer[15] = 0xC4;
        buffer[16] = 0x0A;
        buffer[20] = 0x20;
    } else if (kind == kTrackKindMode2Form2) {
        PutBE24(buffer + 9, 2324);
        buffer[15] = 0xC4;
        buffer[16] = 0x0C;
        if (track == 1)
            buffer[20] = 0x20;
    }
    SendModeSelect(0x44);
    return ReadInvisibleTrack();
}

int16_t Dev_TEAC56S::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return WriteBlocks10(lba, count, true, blockLength);
}

int16_t Dev_TEAC56S::CloseTrack(int, int, int, int32_t, int, bool)
{
    const uint8_t cdb[10] = {kSyncCache};
    ExecCommand(10, cdb, 0, kNoData);
    return 0;
}

int16_t Dev_TEAC56S::Fixation(int, int16_t, int multisession, int trackCount)
{
    // The drive leaves the disc open or closes it by the multi-session
    // field of page 05, which the last track set by its kind: it is set
    // here as the caller asks.
    const uint8_t sense[6] = {kModeSense6, 0, 0x05, 0, 0x44, 0};
    ClearBuffer(0x44);
    if (ExecCommand(6, sense, 0x44, kDataIn) == 0 && buffer[12] == 0x05) {
        buffer[0] = 0;
        buffer[15] = uint8_t((buffer[15] & 0x3F) | (multisession != 0 ? 0xC0 : 0));
        SendModeSelect(0x44);
    }
    const uint8_t cdb[10] = {kCloseSession, 0, 0x02, 0, 0, uint8_t(trackCount)};
    if (ExecCommand(10, cdb, 0, kNoData) != 0)
        return status_;
    WaitSeconds(20);
    return WaitUntilReady(20);
}

bool Dev_TEAC56S::PrepareDAO(TOC& toc, int)
{
    const int count = toc.TrackCount();
    if (count == 0)
        return false;
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;
    std::memset(buffer, 0, 256);
    buffer[8] = 0x05;
    buffer[9] = 0x36;
    buffer[10] = uint8_t(0x02 | (config.testWrite ? 0x10 : 0));
    buffer[16] = (toc.discType == 2 || toc.discType == 3) ? 0x20 : toc.discType == 4 ? 0x10 : 0;
    const uint8_t select[10] = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, 0x40, 0};
    if (ExecCommand(10, select, 0x40, kDataOut) != 0)
        return false;
    KT_Clock::Get().SleepMs(3000);
    if (ReadInvisibleTrack() != 0)
        return false;

    std::memset(buffer, 0, 1600);
    auto form = [](const TRACK& t, uint8_t& ctl, uint8_t& data) {
        if (t.mode == 1) {
            ctl = kData, data = 0x11;
        } else if (t.mode == 15) {
            ctl = kAudio, data = 0x00;
        } else {
            ctl = kData, data = 0x21;
        }
    };
    int entries = 0;
    auto put = [&](uint8_t ctl, uint8_t tno, uint8_t index, uint8_t data, int32_t lba) {
        uint8_t* e = buffer + 8 * entries++;
        MSF time;
        ::LbaToMsf(&time, lba);
        const uint8_t bytes[8] = {ctl, tno, index, data, 0, time.minute, time.second, time.frame};
        std::memcpy(e, bytes, 8);
    };
    const uint8_t c0 = toc.GetTrack(0).mode == 15 ? kAudio : kData;
    put(c0, 0, 0, 0x01, -kPregap);
    put(c0, 1, 0, 0x00, -kPregap);
    for (int i = 0; i < count; ++i) {
        const TRACK& t = toc.GetTrack(i);
        uint8_t ctl, data;
        form(t, ctl, data);
        const int32_t s = MsfToFrames(&t.start);
        const int32_t p = MsfToFrames(&t.pregap);
        if (i > 0 && p != 0)
            put(ctl, uint8_t(i + 1), 0, data, s - p);
        put(ctl, uint8_t(i + 1), 1, data, s);
    }
    const TRACK& last = toc.GetTrack(count - 1);
    put(c0, 0xAA, 1, 0x01, MsfToFrames(&last.start) + MsfToFrames(&last.len1));
    uint8_t cue[10] = {kSendCueSheet};
    PutBE24(cue + 6, uint32_t(8 * entries));
    if (ExecCommand(10, cue, 8 * entries, kDataOut) != 0)
        return false;
    KT_Clock::Get().SleepMs(5000);
    return WritePregapOfFirstTrack() == 0;
}

bool Dev_TEAC56S::EndDAO(TOC&)
{
    // A pass the drive could not finish is no success.
    const uint8_t cdb[10] = {kSyncCache};
    return ExecCommand(10, cdb, 0, kNoData) == 0;
}

// ---------------------------------------------------------------------------

void RegisterJvcDrivers()
{
    ScsiManager::RegisterDriver(kDriverIdJVC2010, &CreateDriver<Dev_JVC2010>);
    ScsiManager::RegisterDriver(kDriverIdTEAC, &CreateDriver<Dev_TEAC>);
    ScsiManager::RegisterDriver(kDriverIdJVC2020, &CreateDriver<Dev_JVC2020>);
    ScsiManager::RegisterDriver(kDriverIdTEAC55S, &CreateDriver<Dev_TEAC55S>);
    ScsiManager::RegisterDriver(kDriverIdJVC2042, &CreateDriver<Dev_JVC2042>);
    ScsiManager::RegisterDriver(kDriverIdTEAC56S, &CreateDriver<Dev_TEAC56S>);
}
