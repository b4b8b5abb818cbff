// The ATAPI MMC drivers: Dev_ATAPIReader, Dev_ATAPIRecorder, Dev_Sony928,
// and the page layouts and speed maps every driver family shares.
#include "device/drivers/atapi_recorder.h"

#include <algorithm>
#include <cstring>

#include "device/transport/drive_table.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"

namespace {

constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kSetCdSpeed = 0xBB;
constexpr uint8_t kReadDiscInfo = 0x51;
constexpr uint8_t kReadTrackInfo = 0x52;
constexpr uint8_t kWrite12 = 0xAA;
constexpr uint8_t kSyncCache = 0x35;
constexpr uint8_t kCloseTrackSession = 0x5B;
constexpr uint8_t kReadCd = 0xBE;
constexpr uint8_t kStartStop = 0x1B;

constexpr int32_t kDiscInfoSize = 32;
constexpr int32_t kTrackInfoReply = 28;

constexpr uint8_t kSenseUnitAttention = 6;
constexpr uint8_t kSenseIllegalRequest = 5;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscIllegalModeForTrack = 0x64;
constexpr int kSenseAsc = 12;

bool IsEvenFactor(int32_t x) { return x >= 6 && x <= 16 && x % 2 == 0; }

// The speed code of an x-factor the codes know (1, 2, 4, 6 to 16 even),
// otherwise for another one.
int16_t SpeedCodeOr(int32_t factor, int16_t otherwise)
{
    if (factor == 1)
        return kSpeedCode1x;
    if (factor == 2)
        return kSpeedCode2x;
    if (factor == 4)
        return kSpeedCode4x;
    if (IsEvenFactor(factor))
        return int16_t(factor);
    return otherwise;
}

} // namespace

// ---------------------------------------------------------------------------
// Page layouts and speed maps

namespace atapi {

uint16_t SetSpeedKb(int32_t factor)
{
    if (factor <= 0)
        return 0;
    const int64_t kb = int64_t(factor) * 177;
    return kb >= 0xFFFF ? uint16_t(0xFFFF) : uint16_t(kb);
}

int16_t SpeedCodeOfCurrent(int32_t factor) { return SpeedCodeOr(factor, kSpeedCode1x); }

int16_t SpeedCodeOfMaximum(int32_t factor) { return SpeedCodeOr(factor, kSpeedCode4x); }

int32_t FactorOfSpeedCode(int16_t code)
{
    switch (code) {
    case kSpeedCode1x: return 1;
    case kSpeedCode2x: return 2;
    case kSpeedCode4x: return 4;
    default: return IsEvenFactor(code) ? code : 0;
    }
}

void SetMediumFields(uint8_t mediumType, WriteConfig& config)
{
    const int m = mediumType & 0x0F;
    config.mediumBit7 = m < 9 ? 1 : 0;
    config.mediumBit2 = (mediumType >> 1) & 1;   // a medium with audio
    config.disc12cm = m < 5 ? 1 : 0;
    config.mediumBit6 = 1;
    if (m == 1 || m == 2 || m == 5 || m == 6)
        config.writeForm = 1;
    else if (m == 4 || m == 8)
        config.writeForm = 2;
    else
        config.writeForm = 0;
}

} // namespace atapi

// ---------------------------------------------------------------------------
// Dev_ATAPIReader

Dev_ATAPIReader::Dev_ATAPIReader(ScsiManager* owner) : ScsiDevice(owner) {}

Dev_ATAPIReader::~Dev_ATAPIReader() = default;

uint8_t* Dev_ATAPIReader::GetModePage(uint8_t page)
{
    if (!buffer)
        return nullptr;
    const uint8_t cdb[12] = {kModeSense10, 0, page, 0, 0, 0, 0, 0x1C, 0x00, 0, 0, 0};
    // A reply area of zeros: nothing from an earlier command can pass for
    // the page.
    ClearBuffer(atapi::kModeSenseAlloc);
    if (ExecCommand(10, cdb, atapi::kModeSenseAlloc, kDataIn) != 0) {
        if (sense_[2] != kSenseUnitAttention)
            return nullptr;
        status_ = 0;
    }
    // The pages follow the header and the block descriptors it announces;
    // the reply ends where its mode data length says.
    const int32_t replyEnd =
        std::min<int32_t>(atapi::kModeSenseAlloc, int32_t(GetBE16(buffer)) + 2);
    const int32_t end = std::min(replyEnd, atapi::kModeWalkLimit);
    int32_t pos = atapi::kModeHeader10 + int32_t(GetBE16(buffer + 6));
    while (pos + 2 <= end) {
        if (atapi::PageCodeOf(buffer[pos]) == (page & 0x3F))
            return buffer + pos;
        if (buffer[pos] == 0 && buffer[pos + 1] == 0)
            break;
        pos += buffer[pos + 1] + 2;
    }
    return nullptr;
}

const uint8_t* Dev_ATAPIReader::RequireModePage(uint8_t page, const char* missingText)
{
    const uint8_t* found = GetModePage(page);
    if (!found) {
        if (status_ == 0)
            SetErrorText(missingText);
        status_ = -1;
    }
    return found;
}

int16_t Dev_ATAPIReader::ModeSelect10(const uint8_t* list, int length)
{
    if (!buffer) {
        SetErrorText("Not allocated");
        status_ = -1;
        return -1;
    }
    std::memmove(buffer, list, size_t(length));
    const uint8_t cdb[12] = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0, 0, 0};
    return ExecCommand(10, cdb, length, kDataOut);
}

int16_t Dev_ATAPIReader::ReadSectors(int32_t lba, int32_t count, int32_t blockLength)
{
    if (blockLength == 2048)
        return ScsiCdDevice::ReadSectors(lba, count, blockLength);
    uint8_t s = 0x00, f = 0x00;
    switch (blockLength) {
    case 2324: f = 0x10; break;               // user data
    case 2336: f = 0x58; break;               // sub-header, user data, EDC/ECC
    case 2352: s = 0x10; f = 0xF8; break;     // sync, headers, user data, EDC/ECC
    default: break;
    }
    uint8_t cdb[12] = {kReadCd, s, 0, 0, 0, 0, 0, 0, 0, f, 0, 0};
    // With only the user data selected an MMC drive delivers the 2324 bytes
    // of each form 2 sector back to back, so no packing is needed.
    return ExecReadCd(cdb, lba, count, blockLength);
}

int16_t Dev_ATAPIReader::ReadCDDA(int32_t lba, int32_t count)
{
    uint8_t cdb[12] = {kReadCd, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
    return ExecReadCd(cdb, lba, count, 2352);
}

int16_t Dev_ATAPIReader::ExecReadCd(uint8_t* cdb, int32_t lba, int32_t count, int32_t blockLength)
{
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE24(cdb + 6, uint32_t(count));
    const int64_t bytes = int64_t(count) * blockLength;
    if (count < 0 || bytes > kDataBufferSize) {
        SetErrorText("Read request larger than the data buffer");
        status_ = -1;
        return -1;
    }
    int16_t result = ExecCommand(12, cdb, int32_t(bytes), kDataIn);
    // A recovered error still delivered the data.
    if (result != 0 && connection_ && (sense_[2] & 0x0F) == 1) {
        status_ = 0;
        result = 0;
    }
    return result;
}

int16_t Dev_ATAPIReader::Eject()
{
    const uint8_t cdb[12] = {kStartStop, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(12, cdb, 0, kNoData);
}

int16_t Dev_ATAPIReader::LoadTray()
{
    const uint8_t cdb[12] = {kStartStop, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(12, cdb, 0, kNoData);
}

void Dev_ATAPIReader::ProbeTrayLoad()
{
    LoadTray();
    trayFlag_ = !(sense_[2] == kSenseIllegalRequest && sense_[kSenseAsc] == kAscInvalidField);
}

bool Dev_ATAPIReader::CanLoadTray()
{
    ProbeTrayLoad();
    return trayFlag_;
}

int16_t WaitUntilDriveReady(ScsiBaseDevice& device, int step, int limitSeconds)
{
    int64_t waited = 0;
    for (;;) {
        ScsiBaseDevice::WaitSeconds(step);
        waited += step;
        if (device.TestUnitReady() == 0)
            return 0;
        if (waited >= limitSeconds) {
            device.FormatErrorText("Drive not ready after %d seconds", limitSeconds);
            device.SetStatus(-1);
            return -1;
        }
    }
}

int16_t Dev_ATAPIReader::WaitUntilReady(int step) { return WaitUntilDriveReady(*this, step, kReadyLimit); }

int16_t Dev_ATAPIReader::CloseAndWait(const uint8_t* cdb, int cdbLength)
{
    if (WaitUntilReady(kReadyStepFirst) != 0)
        return -1;
    const int64_t sentMs = KT_Clock::Get().NowMs();
    if (ExecCommand(cdbLength, cdb, 0, kNoData) != 0)
        return status_;
    if (WaitAfterClose(sentMs) != 0)
        return -1;
    status_ = 0;
    return 0;
}

int16_t Dev_ATAPIReader::WaitAfterClose(int64_t sentMs)
{
    int waited = 0;
    for (;;) {
        const bool closing = KT_Clock::Get().NowMs() - sentMs < int64_t(kCloseMinimum) * 1000;
        const int step = closing ? kReadyStepFirst : kReadyStepAfter;
        WaitSeconds(step);
        waited += step;
        if (TestUnitReady() == 0)
            return 0;
        if (waited >= kReadyLimit) {
            FormatErrorText("Drive not ready after %d seconds", kReadyLimit);
            status_ = -1;
            return -1;
        }
    }
}

int16_t Dev_ATAPIReader::SetNextSessionAllowed(bool allowed)
{
    const uint8_t* page = RequireModePage(atapi::page05::kPageCode, "Mode page 05 not available");
    if (!page)
        return -1;
    uint8_t atapi_set_mode[atapi::kSetModeSize] = {};
    std::memcpy(atapi_set_mode + atapi::kModeHeader10, page, atapi::page05::kBytes);
    uint8_t* p = atapi_set_mode + atapi::kModeHeader10;
    p[atapi::page05::kCode] = atapi::page05::kPageCode;
    atapi::page05::SetNextSession(p, allowed);
    return ModeSelect10(atapi_set_mode, atapi::kSetModeSize);
}

// ---------------------------------------------------------------------------
// Dev_ATAPIRecorder

Dev_ATAPIRecorder::Dev_ATAPIRecorder(ScsiManager* owner) : Dev_ATAPIReader(owner) {}

Dev_ATAPIRecorder::~Dev_ATAPIRecorder() = default;

const int32_t* Dev_ATAPIRecorder::GetSpeedList()
{
    std::fill(std::begin(speedList_), std::end(speedList_), 0);
    speedList_[0] = 1;
    const uint8_t* page = GetModePage(atapi::page2a::kPageCode);
    if (!page)
        return speedList_;
    const int32_t x = atapi::FactorOfKb(GetBE16(page + atapi::page2a::kMaxWriteSpeed));
    if (x == 1)
        return speedList_;
    speedList_[1] = 2;
    if (x == 2)
        return speedList_;
    speedList_[2] = 4;
    if (x == 4)
        return speedList_;
    speedList_[3] = 6;
    return speedList_;
}

int16_t Dev_ATAPIRecorder::GetMaxSpeed()
{
    const uint8_t* page = GetModePage(atapi::page2a::kPageCode);
    if (!page)
        return kSpeedCode1x;
    return atapi::SpeedCodeOfMaximum(atapi::FactorOfKb(GetBE16(page + atapi::page2a::kMaxWriteSpeed)));
}

bool Dev_ATAPIRecorder::SetSpeed(int32_t factor)
{
    uint8_t cdb[12] = {kSetCdSpeed, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (factor == 99) {
        cdb[2] = cdb[3] = cdb[4] = cdb[5] = 0xFF;
    } else {
        const uint16_t kb = atapi::SetSpeedKb(factor);
        PutBE16(cdb + 2, kb);
        PutBE16(cdb + 4, kb);
    }
    return ExecCommand(12, cdb, 0, kNoData) == 0;
}

int32_t Dev_ATAPIRecorder::GetFreeBlocks()
{
    if (!buffer)
        return 0;
    const uint8_t cdb[12] = {kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, kDiscInfoSize, 0, 0, 0};
    ClearBuffer(kDiscInfoSize);
    if (ExecCommand(10, cdb, kDiscInfoSize, kDataIn) != 0)
        return 0;
    const int discStatus = buffer[2] & 0x03;
    if (discStatus == 2 || discStatus == 3)
        return 0;
    const int32_t leadOut = MsfToLba(buffer[21], buffer[22], buffer[23]);
    const int32_t next = FirstWriteAdress(0, 0, 0, 0);
    if (next < 0)
        return 0;
    return std::max(0, leadOut - next);
}

bool Dev_ATAPIRecorder::CanFixate() { return true; }

bool Dev_ATAPIRecorder::ReservedCapability1() { return true; }

int16_t Dev_ATAPIRecorder::GetConfig(int /*unused*/, WriteConfig& config)
{
    config.speed = kSpeedCode1x;
    const uint8_t* caps = RequireModePage(atapi::page2a::kPageCode, "Mode page 2A not available");
    if (!caps)
        return -1;
    const uint8_t mediumType = buffer[atapi::page2a::kMediumTypeOffset];
    const int32_t current = atapi::FactorOfKb(GetBE16(caps + atapi::page2a::kCurWriteSpeed));
    config.blockLength = blockLength_;
    atapi::SetMediumFields(mediumType, config);
    config.pause = 2;
    config.speed = atapi::SpeedCodeOfCurrent(current);
    const uint8_t* write = RequireModePage(atapi::page05::kPageCode, "Mode page 05 not available");
    if (!write)
        return -1;
    config.testWrite = (write[atapi::page05::kTestAndType] & atapi::page05::kTestWrite) ? 1 : 0;
    return 0;
}

int16_t Dev_ATAPIRecorder::SetConfig(const WriteConfig& config, int /*mode*/)
{
    blockLength_ = config.blockLength;
    if (!SetSpeed(atapi::FactorOfSpeedCode(config.speed)))
        return -1;
    if (!RequireModePage(atapi::page05::kPageCode, "Mode page 05 not available"))
        return -1;
    uint8_t atapi_set_mode[atapi::kSetModeSize] = {};
    uint8_t* p = atapi_set_mode + atapi::kModeHeader10;
    p[atapi::page05::kCode] = atapi::page05::kPageCode;
    p[atapi::page05::kLength] = atapi::page05::kOwnLength;
    p[atapi::page05::kTestAndType] = atapi::page05::TestAndType(config.testWrite, atapi::page05::kTrackAtOnce);
    PutBE16(p + atapi::page05::kAudioPause, atapi::page05::kDefaultPause);
    return ModeSelect10(atapi_set_mode, atapi::kSetModeSize);
}

int32_t Dev_ATAPIRecorder::FirstWriteAdress(int, int, int32_t, int)
{
    if (!buffer)
        return -1;
    const uint8_t cdb[12] = {kReadTrackInfo, 0x01, 0, 0, 0, 0xFF, 0, 0, kTrackInfoReply, 0, 0, 0};
    ClearBuffer(kTrackInfoReply);
    if (ExecCommand(10, cdb, kTrackInfoReply, kDataIn) != 0)
        return sense_[kSenseAsc] == kAscIllegalModeForTrack ? 0 : -1;
    if (GetBE32(buffer + 16) == 0)
        return -1;
    return int32_t(GetBE32(buffer + 12));
}

int16_t Dev_ATAPIRecorder::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t,
                                      int32_t, bool)
{
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    const uint8_t* page = RequireModePage(atapi::page05::kPageCode, "Mode page 05 not available");
    if (!page)
        return -1;
    namespace pg = atapi::page05;
    uint8_t atapi_set_mode[atapi::kSetModeSize] = {};
    uint8_t* p = atapi_set_mode + atapi::kModeHeader10;
    std::memcpy(p, page, pg::kBytes);
    p[pg::kCode] = pg::kPageCode;   // the PS bit is reserved in MODE SELECT
    SetTrackPage(p, config.testWrite, blockType, kind, track, pg::kAudioNextSession);
    return ModeSelect10(atapi_set_mode, atapi::kSetModeSize);
}

void Dev_ATAPIRecorder::SetTrackPage(uint8_t* p, bool testWrite, int blockType, int kind, int track,
                                     uint8_t rawTrackMode)
{
    atapi::SetTrackPage05(p, testWrite, blockType, kind, track, rawTrackMode);
}

void atapi::SetTrackPage05(uint8_t* p, bool testWrite, int blockType, int kind, int track, uint8_t rawTrackMode)
{
    namespace pg = atapi::page05;
    p[pg::kTestAndType] = pg::TestAndType(testWrite, pg::kTrackAtOnce);
    PutBE16(p + pg::kAudioPause, pg::kDefaultPause);
    PutBE32(p + pg::kPacketSize, 0);
    if (blockType == kBlockTypeRaw) {
        p[pg::kDataBlockType] = pg::kBlockRaw;
        p[pg::kTrackMode] = rawTrackMode;
        if (track == 1)
            p[pg::kSessionFormat] = pg::kSessionCdda;
    } else if (kind == kTrackKindMode1) {
        p[pg::kDataBlockType] = pg::kBlockMode1;
        p[pg::kTrackMode] = pg::kDataNextSession;
        p[pg::kSessionFormat] = pg::kSessionCdda;
    } else if (kind == kTrackKindMode2) {
        p[pg::kDataBlockType] = pg::kBlockMode2Form1;
        p[pg::kTrackMode] = pg::kDataNextSession;
        p[pg::kSessionFormat] = pg::kSessionXa;
    } else if (kind == kTrackKindMode2Form2) {
        p[pg::kDataBlockType] = pg::kBlockMode2Form2;
        p[pg::kTrackMode] = pg::kDataNextSession;
        if (track == 1)
            p[pg::kSessionFormat] = pg::kSessionXa;
    }
}

int16_t Dev_ATAPIRecorder::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    uint8_t cdb[12] = {kWrite12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE32(cdb + 6, uint32_t(count));
    const int64_t bytes = WriteBytesOrRefuse(count, blockLength);
    if (bytes < 0) return -1;
    return ExecCommand(12, cdb, int32_t(bytes), kDataOut);
}

int16_t Dev_ATAPIRecorder::CloseTrack(int, int, int, int32_t, int, bool)
{
    const uint8_t cdb[12] = {kSyncCache, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ExecCommand(10, cdb, 0, kNoData);
    return ExecCommand(10, cdb, 0, kNoData);
}

int16_t Dev_ATAPIRecorder::Fixation(int, int16_t, int multisession, int trackCount)
{
    // The drive closes the session as its page 05 says; what the caller
    // asked for goes there first.
    if (SetNextSessionAllowed(multisession == 8) != 0)
        return status_;
    const uint8_t cdb[12] = {kCloseTrackSession, 0, 0x02, 0, 0, uint8_t(trackCount), 0, 0, 0, 0, 0, 0};
    return CloseAndWait(cdb, 10);
}

// ---------------------------------------------------------------------------
// Dev_Sony928

Dev_Sony928::Dev_Sony928(ScsiManager* owner) : Dev_ATAPIRecorder(owner) {}

Dev_Sony928::~Dev_Sony928() = default;

const int32_t* Dev_Sony928::GetSpeedList()
{
    std::fill(std::begin(speedList_), std::end(speedList_), 0);
    speedList_[0] = 1;
    speedList_[1] = 2;
    return speedList_;
}

int16_t Dev_Sony928::GetMaxSpeed() { return 8; }

bool Dev_Sony928::CanLoadTray() { return false; }

// ---------------------------------------------------------------------------

void RegisterAtapiDrivers()
{
    ScsiManager::RegisterDriver(kDriverIdAtapiRecorder, &CreateDriver<Dev_ATAPIRecorder>);
    ScsiManager::RegisterDriver(kDriverIdSony928, &CreateDriver<Dev_Sony928>);
}
