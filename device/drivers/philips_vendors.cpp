// The stand-alone classes of the Philips-style family: Dev_Panasonic,
// Dev_Plasmon and Dev_Yamaha100.
#include <algorithm>
#include <cstring>

#include "device/drivers/philips.h"
#include "device/drivers/philips_common.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"

using namespace philips;

namespace {

constexpr int32_t kSpeeds12[] = {1, 2, 0};
constexpr int32_t kSpeeds124[] = {1, 2, 4, 0};

constexpr int32_t kPanasonicPages = 108;
constexpr int32_t kPanasonicSelect = 20;
constexpr int32_t kPanasonicFirstTrackSelect = 28;
constexpr int32_t kInformationLength = 12;
constexpr int32_t kYamahaPages = 255;
constexpr int32_t kYamahaSelect = 80;
constexpr int32_t kSenseVendorBusy = 0x09;   // old Yamaha: not ready for the data yet
constexpr int64_t kBusyStepMs = 10;

// READ CD-DA of the vendor form (D4 or D8): 12 bytes, the count as 32 bits in
// bytes 6-9; a recovered error counts as success.
int16_t ReadAudio(ScsiDevice& device, uint8_t opcode, int32_t lba, int32_t count)
{
    uint8_t cdb[12] = {opcode, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE32(cdb + 6, uint32_t(count));
    const int64_t bytes = int64_t(count) * 2352;
    const int32_t transfer = (count < 0 || bytes > ScsiBaseDevice::kDataBufferSize)
                                 ? ScsiBaseDevice::kDataBufferSize + 1
                                 : int32_t(bytes);
    if (device.ExecCommand(12, cdb, transfer, ScsiBaseDevice::kDataIn) != 0 && SenseKey(device) == kSenseRecovered)
        device.SetStatus(0);
    return device.GetStatus();
}

} // namespace

// ---------------------------------------------------------------------------
// Dev_Panasonic

Dev_Panasonic::Dev_Panasonic(ScsiManager* owner) : ScsiDevice(owner) {}
Dev_Panasonic::~Dev_Panasonic() = default;

const int32_t* Dev_Panasonic::GetSpeedList() { return kSpeeds12; }
int16_t Dev_Panasonic::GetMaxSpeed() { return 2; }
int16_t Dev_Panasonic::LoadTray() { return StartStop(*this, true); }

int16_t Dev_Panasonic::ReadCDDA(int32_t lba, int32_t count)
{
    return ReadAudio(*this, kReadCdda, lba, count);
}

int16_t Dev_Panasonic::GetConfig(int, WriteConfig& config)
{
    if (SenseAllPages(*this, false, kPanasonicPages) != 0)
        return status_;
    config.blockLength = int16_t(GetBE24(buffer + 9));
    MediumToConfig(buffer[1], true, config);
    config.driverFlag = 0;
    config.testWrite = (buffer[107] & 0x02) ? 1 : 0;
    switch (buffer[62]) {
    case 2: config.speed = kSpeedCode2x; break;
    case 4: config.speed = kSpeedCode4x; break;
    default: config.speed = kSpeedCode1x; break;
    }
    config.pause = 2;
    return status_;
}

int16_t Dev_Panasonic::SetConfig(const WriteConfig& config, int)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    buffer[0] = 0;
    buffer[3] = 8;
    buffer[4] = 0;
    buffer[8] = 0;
    PutBE24(buffer + 9, uint32_t(uint16_t(config.blockLength)));
    uint8_t speed = 2;
    switch (config.speed) {
    case kSpeedCode1x: speed = 1; break;
    case kSpeedCode2x: speed = 2; break;
    case kSpeedCode4x: speed = 4; break;
    default: break;
    }
    const uint8_t page20[4] = {0x20, 0x02, speed, 0x00};
    std::memcpy(buffer + 12, page20, 4);
    buffer[16] = 0x23;
    buffer[17] = 0x02;
    buffer[18] = 0x00;
    buffer[19] = uint8_t((buffer[19] & 0xF0) | 0x01 | (config.testWrite ? 0x02 : 0));
    const uint8_t cdb[6] = {kModeSelect6, 0x10, 0, 0, kPanasonicSelect, 0};
    return ExecCommand(6, cdb, kPanasonicSelect, kDataOut);
}

int16_t Dev_Panasonic::ReadInformation()
{
    const uint8_t cdb[10] = {kFixate, 0, 0, 0, 0, 0, 0, 0, kInformationLength, 0x40};
    ClearBuffer(kInformationLength);
    return ExecCommand(10, cdb, kInformationLength, kDataIn);
}

int32_t Dev_Panasonic::FirstWriteAdress(int, int, int32_t, int)
{
    if (ReadInformation() != 0)
        return -1;
    // The drive counts from the start of the next track's pregap.
    return int32_t(GetBE32(buffer + 4)) + 150;
}

int16_t Dev_Panasonic::WriteTrack(int blockType, int kind, int, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    audioTrack_ = kind == kTrackKindAudio;
    if (ReadInformation() != 0)
        return -1;
    const uint8_t next = buffer[3];
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return -1;
    if (next == 1) {
        // The disc's first track also sets up the session.
        static const uint8_t header[4] = {0x00, 0x00, 0x00, 0x08};
        std::memcpy(buffer, header, 4);
        buffer[4] = 0;
        buffer[8] = 0;
        int32_t length = 2352;
        switch (kind) {
        case kTrackKindMode1: case kTrackKindMode2: length = 2048; break;
        case kTrackKindMode2Form2: length = 2324; break;
        default: break;
        }
        PutBE24(buffer + 9, uint32_t(length));
        buffer[12] = 0x23;
        buffer[13] = 0x02;
        buffer[14] = 0x00;
        buffer[15] = uint8_t((buffer[15] & 0xF0) | 0x01 | (sensed.testWrite ? 0x02 : 0));
        std::memset(buffer + 16, 0, 12);
        buffer[16] = 0x24;
        buffer[17] = 0x0A;
        buffer[18] = (kind == kTrackKindMode2 || kind == kTrackKindMode2Form2) ? 0x20 : 0x00;
        const uint8_t tail[4] = {0x00, 0x01, 0x23, 0x45};
        std::memcpy(buffer + 24, tail, 4);
        const uint8_t cdb[6] = {kModeSelect6, 0x10, 0, 0, kPanasonicFirstTrackSelect, 0};
        if (ExecCommand(6, cdb, kPanasonicFirstTrackSelect, kDataOut) != 0)
            return -1;
    }
    uint8_t kindBits = 0x00;
    switch (kind) {
    case kTrackKindMode1: kindBits = 0x02; break;
    case kTrackKindMode2: kindBits = 0x04; break;
    case kTrackKindMode2Form2: kindBits = 0x08; break;
    default: break;
    }
    const uint8_t cdb[10] = {kNextAddress, 0, kindBits, uint8_t(blockType == kBlockTypeRaw ? 0x00 : 0x40), next,
                             0x01, 0, 0, 0, 0x40};
    return ExecCommand(10, cdb, 0, kNoData);
}

int16_t Dev_Panasonic::Write_1(int32_t, int32_t count, bool, int32_t blockLength)
{
    const int64_t bytes = int64_t(count) * blockLength;
    const uint8_t cdb[6] = {kWrite6, 0, 0, 0, uint8_t(count), 0};
    if (count < 0 || count > 0xFF || blockLength <= 0 || bytes > kDataBufferSize) {
        ExecCommand(6, cdb, kDataBufferSize + 1, kDataOut);   // refused before it is sent
        SetErrorText("Write request larger than the drive takes at once");
        status_ = -1;
        return -1;
    }
    // The drive takes its samples big-endian.
    if (audioTrack_ && blockLength == 2352)
        SwapAudioBytes(int32_t(bytes));
    // Every failure is one: also those whose sense carries no additional code.
    return ExecCommand(6, cdb, int32_t(bytes), kDataOut);
}

int16_t Dev_Panasonic::CloseTrack(int, int, int, int32_t, int, bool) { return SyncCache(*this); }

int16_t Dev_Panasonic::Fixation(int one, int16_t, int multisession, int)
{
    return Fixate(*this, kFixatePanasonic, 0, uint8_t(multisession ? 1 : 0), one == 1);
}

// ---------------------------------------------------------------------------
// Dev_Plasmon

Dev_Plasmon::Dev_Plasmon(ScsiManager* owner) : ScsiDevice(owner) {}
Dev_Plasmon::~Dev_Plasmon() = default;

const int32_t* Dev_Plasmon::GetSpeedList() { return kSpeeds124; }
int16_t Dev_Plasmon::GetMaxSpeed() { return 1; }
int16_t Dev_Plasmon::Eject() { return LoadUnload(*this, true); }
int16_t Dev_Plasmon::LoadTray() { return LoadUnload(*this, false); }

int16_t Dev_Plasmon::GetConfig(int, WriteConfig& config)
{
    if (SenseAllPages(*this, true, kPagesLength) != 0)
        return status_;
    config.speed = buffer[76] == 1 ? kSpeedCode1x : kSpeedCode2x;
    config.testWrite = buffer[77] ? 1 : 0;
    config.blockLength = int16_t(GetBE24(buffer + 13));
    MediumToConfig(buffer[2], false, config);
    config.driverFlag = 0;
    config.pause = 2;
    return status_;
}

int16_t Dev_Plasmon::SetConfig(const WriteConfig& config, int mode)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    auto speedByte = [&](uint8_t asSensed) -> uint8_t {
        if (config.speed == kSpeedCode1x)
            return 1;
        if (config.speed == kSpeedCode2x)
            return 2;
        return asSensed;
    };
    buffer[0] = buffer[1] = 0;
    buffer[16] = 0x23;
    buffer[17] = 0x06;
    buffer[18] = speedByte(buffer[18]);
    buffer[19] = config.testWrite;
    PutBE24(buffer + 13, uint32_t(uint16_t(config.blockLength)));
    const uint8_t first[10] = {kModeSelect10, 0, 0, 0, 0, 0, 0, 0, 0x18, 0};
    // A refused setting is no setting: the second list does not carry the
    // test write in every mode.
    if (ExecCommand(10, first, kPagesLength, kDataOut) != 0)
        return status_;
    if (GetConfig(0, sensed) != 0)
        return status_;
    buffer[0] = buffer[1] = 0;
    buffer[18] = speedByte(buffer[18]);
    buffer[77] = config.testWrite;
    PutBE24(buffer + 13, uint32_t(uint16_t(config.blockLength)));
    uint8_t length = 48;
    if (mode != 0) {
        buffer[51] = uint8_t((buffer[51] & 0xE0) | (config.writeForm & 0x03) | (config.mediumBit2 ? 0x04 : 0) |
                             ((config.driverByte & 0x01) << 3));
        buffer[52] = config.driverBytes[0];
        length = 82;
    }
    const uint8_t second[10] = {kModeSelect10, 0, 0, 0, 0, 0, 0, 0, length, 0};
    return ExecCommand(10, second, kPagesLength, kDataOut);
}

int16_t Dev_Plasmon::ReadTrackInfo(int track)
{
    // The drive reports a track two blocks short.
    return VendorTrackInfo(*this, track, false, 2);
}

int16_t Dev_Plasmon::ReadTocRaw(uint8_t control, int startTrack)
{
    ScsiDevice::ReadTocRaw(control, startTrack);
    if (control != 0x40)
        return 0;
    // Session starts come as disc times: made block addresses.
    for (int i = 0; i < 99; ++i) {
        uint8_t* address = sessionImage + 4 + 8 * i + 4;
        const int32_t value = int32_t(GetBE32(address));
        if (value > 0 && GetBE32(address + 8) != 0)
            PutBE32(address, uint32_t(value - 150));
    }
    return 0;
}

int32_t Dev_Plasmon::FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag)
{
    return VendorNextAddress(*this, uint8_t(flag), uint8_t(blockType | kind), uint8_t(blocks));
}

int16_t Dev_Plasmon::WriteTrack(int blockType, int kind, int, uint8_t driverByte1, uint8_t driverByte2, int32_t,
                                int32_t, bool)
{
    audioTrack_ = kind == kTrackKindAudio;
    return WriteTrackPlain(*this, blockType, kind, driverByte1, driverByte2);
}

int16_t Dev_Plasmon::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    // The drive takes its samples big-endian.
    if (audioTrack_ && blockLength == 2352 && count > 0 && int64_t(count) * 2352 <= kDataBufferSize)
        SwapAudioBytes(count * 2352);
    return Write10(*this, lba, count, blockLength);
}

int16_t Dev_Plasmon::CloseTrack(int, int, int, int32_t, int, bool) { return SyncCache(*this); }

int16_t Dev_Plasmon::Fixation(int one, int16_t discType, int multisession, int)
{
    return Fixate(*this, kFixate, uint8_t(one), uint8_t(discType | multisession), one == 1);
}

// ---------------------------------------------------------------------------
// Dev_Yamaha100

Dev_Yamaha100::Dev_Yamaha100(ScsiManager* owner) : RawDiscAtOnce<ScsiDevice>(owner) {}
Dev_Yamaha100::~Dev_Yamaha100() = default;

const int32_t* Dev_Yamaha100::GetSpeedList() { return kSpeeds124; }
bool Dev_Yamaha100::CanLoadTray() { return false; }
bool Dev_Yamaha100::ReservedCapability2() { return true; }

int16_t Dev_Yamaha100::ReadCDDA(int32_t lba, int32_t count)
{
    return ReadAudio(*this, kReadCddaYamaha, lba, count);
}

int16_t Dev_Yamaha100::GetConfig(int, WriteConfig& config)
{
    if (SenseAllPages(*this, false, kYamahaPages) != 0)
        return status_;
    const int nibble = buffer[71] >> 4;
    config.speed = int16_t(nibble >= 8 ? nibble - 16 : nibble);
    config.testWrite = (buffer[71] & 0x0F) ? 1 : 0;
    config.blockLength = int16_t(GetBE24(buffer + 9));
    config.driverFlag = buffer[75] == 4 ? 1 : 0;
    MediumToConfig(buffer[1], false, config);
    config.pause = 2;
    return status_;
}

int16_t Dev_Yamaha100::SetConfig(const WriteConfig& config, int)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    buffer[0] = 0;
    buffer[71] = uint8_t(((config.speed & 0x0F) << 4) | (config.testWrite & 0x0F));
    PutBE24(buffer + 9, uint32_t(uint16_t(config.blockLength)));
    buffer[75] = config.driverFlag;
    const uint8_t cdb[6] = {kModeSelect6, 0x10, 0, 0, kYamahaSelect, 0};
    return ExecCommand(6, cdb, kYamahaSelect, kDataOut);
}

int16_t Dev_Yamaha100::ReadTrackInfo(int track) { return VendorTrackInfo(*this, track, false, 0); }

int32_t Dev_Yamaha100::FirstWriteAdress(int blockType, int kind, int32_t blocks, int)
{
    return VendorNextAddress(*this, 0, uint8_t(blockType | kind), uint8_t(blocks));
}

int16_t Dev_Yamaha100::WriteTrack(int blockType, int kind, int, uint8_t driverByte1, uint8_t driverByte2, int32_t,
                                  int32_t, bool)
{
    return WriteTrackPlain(*this, blockType, kind, driverByte1, driverByte2);
}

int16_t Dev_Yamaha100::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    // Sent and answered at once, so that a "not yet" (sense key 9) can be
    // sent again; for a bounded time.
    async_ = false;
    KT_Deadline deadline(kBusyLimitMs);
    for (;;) {
        if (Write10(*this, lba, count, blockLength) == 0 || SenseKey(*this) != kSenseVendorBusy)
            return status_;
        if (deadline.Expired()) {
            SetErrorText("The drive did not take the data in time");
            status_ = -1;
            return -1;
        }
        KT_Clock::Get().SleepMs(kBusyStepMs);
    }
}

int16_t Dev_Yamaha100::CloseTrack(int, int, int, int32_t, int, bool) { return SyncCache(*this); }

int16_t Dev_Yamaha100::Fixation(int one, int16_t discType, int multisession, int)
{
    return Fixate(*this, kFixate, uint8_t(one), uint8_t(discType | (multisession ? 8 : 0)), one == 1);
}

int Dev_Yamaha100::BuildCueSheet(const TOC& toc, uint8_t* out, int capacity)
{
    const int count = toc.TrackCount();
    if (count < 1 || 2 * count + 2 > capacity)
        return -1;
    const TRACK& first = toc.GetTrack(0);
    const uint8_t leadCtl = first.mode == kTrackModeAudio ? 0x01 : 0x41;
    static const uint8_t kTypeByte[5] = {0x00, 0x02, 0x02, 0x05, 0x04};
    const uint8_t typeByte = (toc.discType >= 0 && toc.discType <= 4) ? kTypeByte[toc.discType] : 0x00;
    int n = 0;
    // An entry at frames (the TOC's own time scale); false for a time the
    // sheet cannot hold (below zero, or beyond 99 minutes).
    auto put = [&](uint8_t ctl, uint8_t tno, uint8_t index, uint8_t b3, uint8_t b4, int64_t frames) {
        if (frames < 0 || frames >= 100 * kFramesPerMinute)
            return false;
        uint8_t* e = out + 8 * n++;
        const MSF msf = MsfFromFrames(int32_t(frames));
        e[0] = ctl;
        e[1] = tno;
        e[2] = index;
        e[3] = b3;
        e[4] = b4;
        MsfToBcd(&msf, e + 5);
        return true;
    };
    std::memset(out, 0, size_t(capacity) * 8);
    put(leadCtl, 0, 0, typeByte, 0, 0);
    for (int i = 0; i < count; ++i) {
        const TRACK& t = toc.GetTrack(i);
        uint8_t ctl = 0, b3 = 0, b4 = 0;
        switch (t.mode) {
        case kTrackModeAudio: ctl = 0x01; break;
        case kTrackModeMode1: ctl = 0x41; b3 = 0x02; b4 = 0x03; break;
        case 2: case 3: ctl = 0x41; b3 = toc.discType == kTocTypeCdi ? 0x04 : 0x05; b4 = 0x03; break;
        default: break;
        }
        const uint8_t tno = BinToBcd(uint8_t(t.track));
        const int64_t start = MsfToFrames(&t.start);
        if (t.track < 0 || t.track > 99 || !put(ctl, tno, 0, b3, b4, start - MsfToFrames(&t.pregap)) ||
            !put(ctl, tno, 1, b3, b4, start))
            return -1;
    }
    const TRACK& last = toc.GetTrack(count - 1);
    if (!put(leadCtl, 0xAA, 1, 0, 0, int64_t(MsfToFrames(&last.start)) + MsfToFrames(&last.len1)))
        return -1;
    return n;
}

bool Dev_Yamaha100::PrepareDAO(TOC& toc, int)
{
    if (!buffer) {
        Refuse(kMsgInternalError);
        return false;
    }
    static const uint8_t page32[20] = {0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00,
                                       0x32, 0x06, 0x00, 0x04, 0, 0, 0, 0};
    std::memcpy(buffer, page32, sizeof page32);
    const uint8_t select[6] = {kModeSelect6, 0x10, 0, 0, sizeof page32, 0};
    if (ExecCommand(6, select, sizeof page32, kDataOut) != 0)
        return false;

    constexpr int kCapacity = 200;   // 1600 bytes
    const int entries = BuildCueSheet(toc, buffer, kCapacity);
    if (entries < 0) {
        SetErrorText("Cue sheet: a track time is out of range");
        status_ = -1;
        return false;
    }
    const int32_t bytes = entries * 8;
    const uint8_t send[10] = {kCueSheet, 0, 0, 0, 0, 0, 0, uint8_t(bytes >> 8), uint8_t(bytes), 0};
    if (ExecCommand(10, send, bytes, kDataOut) != 0)
        return false;
    const uint8_t writeTrack[10] = {kWriteTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (ExecCommand(10, writeTrack, 0, kNoData) != 0)
        return false;

    constexpr int32_t kGroup = 10;
    std::memset(buffer, 0, kGroup * 2352);
    const int32_t start = ::MsfToLba(&toc.GetTrack(0).start);
    for (int32_t a = -150; a < start; a += kGroup) {
        if (Write_1(a, std::min(kGroup, start - a), false, 2352) != 0)
            return false;
    }
    return true;
}

bool Dev_Yamaha100::EndDAO(TOC&) { return SyncCache(*this) == 0; }
