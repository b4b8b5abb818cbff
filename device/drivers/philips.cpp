// The Philips-style line: Dev_IMS521, Dev_IMS522, Dev_HP4020, Dev_HP6020,
// the command forms the whole family shares, and its registration.
#include "device/drivers/philips.h"

#include <cstdint>
#include <cstring>

#include "device/drivers/philips_common.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"

using namespace philips;

namespace {

// The mode data is built as 8 bytes of header, 8 of block descriptor and 8 of page 0x23 (2 bytes
// of page head and the 6 its length byte announces), which makes 24.
constexpr int32_t kPage23Length = 24;        // header, block descriptor, page 0x23
// Page 0x21 adds 2 + 14 bytes, so 24 + 16 = 40. It starts at offset kPage23Length, directly behind
// page 0x23.
constexpr int32_t kPage21Length = 40;        // and page 0x21
constexpr int32_t kHpPagesLength = 509;
// A 4-byte reply header and a single 8-byte session entry.
constexpr int32_t kSessionReply = 12;
constexpr int kSessionEntries = 100;

constexpr int32_t kSpeeds1[] = {1, 0};
constexpr int32_t kSpeeds12[] = {1, 2, 0};

// Page 0x23 speed bytes: single speed only, and single or double speed.
uint8_t SpeedByte1x(int16_t) { return 2; }
int16_t SpeedCode1x(uint8_t) { return kSpeedCode1x; }
// Each code other than kSpeedCode1x becomes byte 2, so a faster request falls back to double speed
// instead of being refused.
uint8_t SpeedByte2x(int16_t code) { return code == kSpeedCode1x ? 1 : 2; }
int16_t SpeedCode2x(uint8_t speedByte) { return speedByte == 1 ? kSpeedCode1x : kSpeedCode2x; }

// The members' rows.
//                                        speeds     fastest  speed byte   speed code
constexpr Dev_IMS521::Line kIms521Line   {kSpeeds1,  0,       SpeedByte1x, SpeedCode1x};
constexpr Dev_IMS521::Line kIms522Line   {kSpeeds12, 1,       SpeedByte2x, SpeedCode2x};

// The mode data of page 0x23 as the line reads and fills it.
enum : int {
    // Offsets count from the start of the reply, header included. They fit the 8-byte header of
    // the 10-byte commands and do not apply to a MODE SENSE(6) reply, whose header has 4 bytes.
    kMedium10 = 2,     // medium byte of the 10-byte header
    kBlockLength = 13, // bytes 13-15
    kPage = 16,
    kSpeedByte = 18,
    kTestByte = 19,
    kSpeed2Byte = 20,
};

} // namespace

// ---------------------------------------------------------------------------
// Shared command forms

namespace philips {

// Splits the medium byte into the record's fields. With twelveWhenClear false, 0xA7 gives
// mediumBit7 = 1, mediumBit6 = 0, mediumBit2 = 1, disc12cm = 1 and writeForm = -1. The flag
// reverses only the meaning of bit 5: with it set, the same byte gives disc12cm = 0.
void MediumToConfig(uint8_t medium, bool twelveWhenClear, WriteConfig& config)
{
    config.mediumBit7 = (medium >> 7) & 1;
    config.mediumBit2 = (medium >> 2) & 1;
    config.mediumBit6 = (medium >> 6) & 1;
    const bool bit5 = (medium & 0x20) != 0;
    config.disc12cm = (twelveWhenClear ? !bit5 : bit5) ? 1 : 0;
    const int form = medium & 0x03;
    // The low two bits are read as a signed number: 0, 1, 2, 3 become 0, 1, -2, -1. Masking the
    // result with 0x03 gives the original bits back, which Dev_HP4020::SetConfig relies on.
    config.writeForm = int16_t(form >= 2 ? form - 4 : form);
}

// The array reference makes the compiler reject a command block that is not exactly 10 bytes long.
int16_t Exec10(ScsiDevice& device, const uint8_t (&cdb)[10], int32_t length, int direction)
{
    return device.ExecCommand(10, cdb, length, direction);
}

// Page code 0x3F asks for all pages. The buffer is cleared first, so after a short reply the bytes
// the drive did not send read as 0 and not as remains of an earlier command.
int16_t SenseAllPages(ScsiDevice& device, bool ten, int32_t length)
{
    if (device.buffer)
        std::memset(device.buffer, 0, size_t(length));
    // The 6-byte form has one byte for the length, so it can ask for at most 255 bytes. A longer
    // reply needs the 10-byte form, where 509 is sent as 0x01, 0xFD.
    if (!ten) {
        const uint8_t cdb6[6] = {kModeSense6, 0, 0x3F, 0, uint8_t(length), 0};
        return device.ExecCommand(6, cdb6, length, ScsiBaseDevice::kDataIn);
    }
    const uint8_t cdb[10] = {kModeSense10, 0, 0x3F, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0};
    return Exec10(device, cdb, length, ScsiBaseDevice::kDataIn);
}

int16_t LoadUnload(ScsiDevice& device, bool unload)
{
    const uint8_t cdb[10] = {kLoadUnload, 0, 0, 0, 0, 0, 0, 0, uint8_t(unload ? 1 : 0), 0};
    return Exec10(device, cdb, 0, ScsiBaseDevice::kNoData);
}

int16_t StartStop(ScsiDevice& device, bool load)
{
    // Bit 1 moves the tray and bit 0 starts the disc: 0x03 loads and spins up, 0x02 stops and
    // ejects.
    const uint8_t cdb[6] = {kStartStop, 0, 0, 0, uint8_t(load ? 0x03 : 0x02), 0};
    return device.ExecCommand(6, cdb, 0, ScsiBaseDevice::kNoData);
}

// Fills device.trackInfo from the drive's reply. On failure the status is returned, and
// clearOnFailure decides whether the caller finds zeros there or the record of the previous
// successful call.
int16_t VendorTrackInfo(ScsiDevice& device, int track, bool clearOnFailure, int32_t extraLength)
{
    const uint8_t cdb[10] = {kTrackInfo, 0, 0, 0, 0, uint8_t(track), 0, 0, ScsiDevice::kTrackInfoSize, 0};
    if (device.buffer)
        std::memset(device.buffer, 0, ScsiDevice::kTrackInfoSize);
    if (Exec10(device, cdb, ScsiDevice::kTrackInfoSize, ScsiBaseDevice::kDataIn) != 0) {
        if (clearOnFailure)
            std::memset(device.trackInfo, 0, sizeof device.trackInfo);
        return device.GetStatus();
    }
    std::memcpy(device.trackInfo, device.buffer, ScsiDevice::kTrackInfoSize);
    if (extraLength) {
        uint8_t* length = device.trackInfo + ScsiDevice::kInfoLength;
        // The sum is made in unsigned arithmetic, so a negative extraLength shortens the track: a
        // length of 1000 with -150 is stored as 850.
        PutBE32(length, GetBE32(length) + uint32_t(extraLength));
    }
    return 0;
}

// Returns the address from bytes 1-4 of the 6-byte reply, or -1 when the command fails. The three
// byte arguments go into the command unchanged, because the family's members fill them
// differently.
int32_t VendorNextAddress(ScsiDevice& device, uint8_t byte2, uint8_t byte3, uint8_t byte7)
{
    const uint8_t cdb[10] = {kNextAddress, 0, byte2, byte3, 0, 0, 0, byte7, 6, 0};
    if (device.buffer)
        std::memset(device.buffer, 0, 6);
    if (Exec10(device, cdb, 6, ScsiBaseDevice::kDataIn) != 0)
        return -1;
    return int32_t(GetBE32(device.buffer + 1));
}

int16_t WriteTrackPlain(ScsiDevice& device, int blockType, int kind, uint8_t driverByte1, uint8_t driverByte2)
{
    // Mode 2 form 2 has no code of its own in this command and is announced as plain mode 2. Kind,
    // driverByte2 and block type share byte 6, so their bits must not overlap.
    const int sentKind = kind == kTrackKindMode2Form2 ? kTrackKindMode2 : kind;
    const uint8_t cdb[10] = {kWriteTrack, 0, 0, 0, 0, 0, uint8_t(sentKind | driverByte2 | blockType), 0, 0,
                             driverByte1};
    return Exec10(device, cdb, 0, ScsiBaseDevice::kNoData);
}

int16_t Write10(ScsiDevice& device, int32_t lba, int32_t count, int32_t blockLength)
{
    uint8_t cdb[10] = {kWrite10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint32_t(count));
    // Computed in 64 bits so that an absurd count cannot wrap past the size check: 1,000,000
    // blocks of 2352 bytes are 2,352,000,000, more than an int32_t holds.
    const int64_t bytes = int64_t(count) * blockLength;
    if (count < 0 || count > 0xFFFF || blockLength <= 0 || bytes > ScsiBaseDevice::kDataBufferSize) {
        // Refused by the transfer check before anything is sent; that also
        // ends a pending asynchronous start.
        Exec10(device, cdb, ScsiBaseDevice::kDataBufferSize + 1, ScsiBaseDevice::kDataOut);
        device.SetErrorText("Write request larger than the data buffer");
        device.SetStatus(-1);
        return -1;
    }
    return Exec10(device, cdb, int32_t(bytes), ScsiBaseDevice::kDataOut);
}

int16_t SyncCache(ScsiDevice& device)
{
    const uint8_t cdb[10] = {kSyncCache, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return Exec10(device, cdb, 0, ScsiBaseDevice::kNoData);
}

// Tests first and sleeps afterwards, so a drive that is ready costs no delay. With step 5 and
// limit 10 it tests at 0, 5 and 10 seconds of sleeping and then gives up. Time spent in the
// commands is not counted, and step must be positive or the limit is never reached.
int16_t WaitUntilReady(ScsiDevice& device, int step, int limit)
{
    for (int waited = 0;; waited += step) {
        if (device.TestUnitReady() == 0)
            return 0;
        // Only "not ready" is worth waiting for. Any other sense key ends the wait at once, with
        // the drive's own status and sense left for the caller.
        if (SenseKey(device) != kSenseNotReady)
            return -1;
        if (waited >= limit) {
            device.FormatErrorText("Drive not ready after %d seconds", limit);
            device.SetStatus(-1);
            return -1;
        }
        ScsiBaseDevice::WaitSeconds(step);
    }
}

// Sends the closing command in the form the caller describes. A refused command gives -1 without
// any polling; with wait set, the result is that of the ready loop.
int16_t Fixate(ScsiDevice& device, uint8_t opcode, uint8_t byte1, uint8_t byte8, bool wait)
{
    const uint8_t cdb[10] = {opcode, byte1, 0, 0, 0, 0, 0, 0, byte8, 0};
    if (Exec10(device, cdb, 0, ScsiBaseDevice::kNoData) != 0)
        return -1;
    if (wait)
        return WaitUntilReady(device, Dev_IMS521::kFixationPoll, Dev_IMS521::kReadyLimit);
    return 0;
}

} // namespace philips

// ---------------------------------------------------------------------------
// Dev_IMS521

Dev_IMS521::Dev_IMS521(ScsiManager* owner) : Dev_IMS521(owner, kIms521Line) {}
// Derived drives pass their own row here, so the speed list, the fastest code and the page 0x23
// speed conversion change without overriding the methods that use them.
Dev_IMS521::Dev_IMS521(ScsiManager* owner, const Line& line) : ScsiDevice(owner), line_(line) {}
Dev_IMS521::~Dev_IMS521() = default;

const int32_t* Dev_IMS521::GetSpeedList() { return line_.speeds; }
int16_t Dev_IMS521::GetMaxSpeed() { return line_.maxSpeed; }
bool Dev_IMS521::CanLoadTray() { return true; }
int16_t Dev_IMS521::Eject() { return LoadUnload(*this, true); }
int16_t Dev_IMS521::LoadTray() { return LoadUnload(*this, false); }

int16_t Dev_IMS521::ReadCDDA(int32_t lba, int32_t count)
{
    // A recovered error still delivered its samples, so they are swapped like those of a clean
    // read. The status the read left is returned all the same, so a caller can see a non-zero
    // result with usable data.
    if (ReadSectors(lba, count, 2352) != 0 && (sense_[2] & 0x0F) != kSenseRecovered)
        return status_;
    // The drive gives its samples big-endian.
    if (count > 0 && int64_t(count) * 2352 <= kDataBufferSize)
        SwapAudioBytes(count * 2352);
    return status_;
}

// Asks twice: byte 2 of the first reply goes into the second command as its starting session. The
// second reply gives the start address in bytes 8-11 and the track number returned, in byte 6. If
// either command fails, the result is 0 and *start stays 0.
int Dev_IMS521::GetLastSessionStart(int32_t* start)
{
    *start = 0;
    uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x40};
    ClearBuffer(kSessionReply);
    if (ExecCommand(10, cdb, kSessionReply, kDataIn) != 0)
        return 0;
    cdb[6] = buffer[2];
    ClearBuffer(kSessionReply);
    if (ExecCommand(10, cdb, kSessionReply, kDataIn) != 0)
        return 0;
    *start = int32_t(GetBE32(buffer + 8));
    return buffer[6];
}

// Reads page 0x23 alone. The page has no pause or driver flag that this method takes over, so
// these get the fixed values 2 and 0.
int16_t Dev_IMS521::GetConfig(int, WriteConfig& config)
{
    const uint8_t cdb[10] = {kModeSense10, 0, 0x23, 0, 0, 0, 0, 0, kPage23Length, 0};
    ClearBuffer(kPage23Length);
    if (ExecCommand(10, cdb, kPage23Length, kDataIn) != 0)
        return status_;
    config.blockLength = int16_t(GetBE24(buffer + kBlockLength));
    MediumToConfig(buffer[kMedium10], false, config);
    config.driverFlag = 0;
    config.testWrite = buffer[kTestByte] ? 1 : 0;
    config.pause = 2;
    config.speed = line_.speedCodeOf(buffer[kSpeedByte]);
    return status_;
}

// Builds the mode data from zeros, so of the record only block length, speed and test write reach
// the drive. The medium fields, pause and driver bytes are ignored here.
int16_t Dev_IMS521::SetConfig(const WriteConfig& config, int)
{
    if (!buffer) {
        Refuse(kMsgInternalError);
        return -1;
    }
    std::memset(buffer, 0, kPage23Length);
    // Length of the block descriptor that follows the header. The drive needs it to find the block
    // length and the page behind it.
    buffer[7] = 8;
    // Goes through uint16_t so that the signed field is not sign-extended into the 24-bit value;
    // 2352 is stored as 00 09 30.
    PutBE24(buffer + kBlockLength, uint32_t(uint16_t(config.blockLength)));
    uint8_t* page = buffer + kPage;
    page[0] = 0x23;
    page[1] = 0x06;
    page[2] = line_.speedByteOf(config.speed);
    page[3] = config.testWrite;
    const uint8_t cdb[10] = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, kPage23Length, 0};
    return ExecCommand(10, cdb, kPage23Length, kDataOut);
}

int16_t Dev_IMS521::ReadTrackInfo(int track)
{
    return VendorTrackInfo(*this, track, true, 0);
}

int16_t Dev_IMS521::ReadTocRaw(uint8_t control, int startTrack)
{
    // The result of the base read is not looked at; this override returns 0 in every case. Only
    // the session list (control 0x40) is rebuilt, other forms stay as the base method left them.
    ScsiDevice::ReadTocRaw(control, startTrack);
    if (control != 0x40)
        return 0;
    // The drive answers with its last session only: the list is rebuilt
    // around it (the reply stands in the session image).
    const int last = sessionImage[3];
    // Track and address must be picked out before the memset below, which clears the bytes they
    // stand in.
    const uint8_t firstTrack = sessionImage[6];
    const uint32_t address = GetBE32(sessionImage + 8);
    std::memset(sessionImage + 4, 0, kImageSize - 4);
    for (int i = 0; i < kSessionEntries; ++i)
        sessionImage[4 + 8 * i] = uint8_t(i + 1);
    sessionImage[2] = uint8_t(last);
    sessionImage[3] = uint8_t(last + 1);
    // The drive's byte is used as an index, so it is checked against the 100 entries first. For
    // last = 2 the entry begins at offset 4 + 8 = 12, with the track at 14 and the address at
    // 16-19. The other entries keep only their session number.
    if (last >= 1 && last <= kSessionEntries) {
        uint8_t* entry = sessionImage + 4 + 8 * (last - 1);
        entry[2] = firstTrack;
        PutBE32(entry + 4, address);
    }
    return 0;
}

// The answer depends on the kind of track to come, so block type and the low two kind bits are
// sent along. For raw blocks the kind is dropped, as WriteTrack does when it opens such a track.
int32_t Dev_IMS521::FirstWriteAdress(int blockType, int kind, int32_t, int)
{
    int k = kind & 0x03;
    if (blockType == kBlockTypeRaw)
        k = 0;
    return VendorNextAddress(*this, 0, uint8_t(blockType | k), 0);
}

// Opens a track in three steps: read the current settings, set the block length the track needs,
// announce the track. Speed and test write are carried over from the sensed record. A failure in
// any step ends the method before the later commands are sent.
int16_t Dev_IMS521::WriteTrack(int blockType, int kind, int, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    // Undoes the setting a disc-at-once pass leaves behind: from here on Write_1 swaps 2352-byte
    // blocks from address 0 upwards.
    firstAudio_ = 0;
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return status_;
    int flag = blockType;
    int mode = kind;
    // Sets block length and mode together: mode 1 uses 2048 bytes, both mode 2 kinds 2336, kind 15
    // uses 2352 with mode 0. An unlisted kind keeps the sensed block length and is sent as it is.
    // Any non-zero block type is treated as raw with 2352 bytes.
    if (blockType == 0) {
        switch (kind) {
        case kTrackKindMode1: config.blockLength = 2048; mode = 1; break;
        case kTrackKindMode2:
        case kTrackKindMode2Form2: config.blockLength = 2336; mode = 2; break;
        case 15: config.blockLength = 2352; mode = 0; break;
        default: break;
        }
    } else {
        config.blockLength = 2352;
        mode = 0;
        flag = kBlockTypeRaw;
    }
    // Must come before the write track command, so that the drive knows the block length when the
    // track opens. Mode 0 makes Dev_HP4020 send page 0x23 without page 0x21.
    if (SetConfig(config, 0) != 0)
        return status_;
    const uint8_t cdb[10] = {kWriteTrack, 0, 0, 0, 0, 0, uint8_t(flag | mode), 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

// Audio is turned big-endian in place, so the buffer no longer holds the caller's data afterwards;
// sending the same blocks again requires filling it anew. The size test keeps the swap inside the
// buffer, and Write10 then refuses a request that is too large.
int16_t Dev_IMS521::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    if (blockLength == 2352 && lba >= firstAudio_ && count > 0 && int64_t(count) * 2352 <= kDataBufferSize)
        SwapAudioBytes(count * 2352);
    // The drive writes at its own position: the address field stays 0.
    return Write10(*this, 0, count, blockLength);
}

int16_t Dev_IMS521::CloseTrack(int, int, int, int32_t, int, bool)
{
    // These drives answer a flush of a track they already closed with ASC 0x34.
    if (SyncCache(*this) != 0 && sense_[12] == 0x34)
        status_ = 0;
    return status_;
}

// The argument one serves twice: it is sent as byte 1, and the value 1 also makes the call poll
// until the drive is ready. With other values the method returns as soon as the command succeeds.
int16_t Dev_IMS521::Fixation(int one, int16_t discType, int multisession, int)
{
    return Fixate(*this, kFixate, uint8_t(one), uint8_t(discType | multisession), one == 1);
}

// ---------------------------------------------------------------------------
// Dev_IMS522

Dev_IMS522::Dev_IMS522(ScsiManager* owner) : Dev_IMS522(owner, kIms522Line) {}
Dev_IMS522::Dev_IMS522(ScsiManager* owner, const Line& line) : RawDiscAtOnce<Dev_IMS521>(owner, line) {}
Dev_IMS522::~Dev_IMS522() = default;

bool Dev_IMS522::ReadDaoLayout(int32_t* leadIn, int32_t* leadOut)
{
    return vendor_dao::ReadLayout(*this, kVendorDaoPhilips, leadIn, leadOut);
}

// Reads the layout before anything else and stops if that fails. The lead-out is kept in leadOut_
// because EndDAO needs it after the last block, so EndDAO depends on a successful call of this
// method.
bool Dev_IMS522::PrepareDAO(TOC& toc, int)
{
    // Normal swapping is in force while the layout is read, and it stays so if the layout cannot
    // be read. INT32_MIN is set only afterwards and lets Write_1 swap blocks at negative addresses
    // too.
    firstAudio_ = 0;
    int32_t leadIn = 0;
    if (!ReadDaoLayout(&leadIn, &leadOut_))
        return false;
    // The drive takes every block of the pass on its audio path, data
    // blocks too: all of them cross the bus big-endian.
    firstAudio_ = INT32_MIN;
    return vendor_dao::Prepare(*this, toc, kVendorDaoPhilips, leadIn, nullptr);
}

bool Dev_IMS522::EndDAO(TOC& toc)
{
    return vendor_dao::End(*this, toc, kVendorDaoPhilips, leadOut_);
}

// ---------------------------------------------------------------------------
// Dev_HP4020, Dev_HP6020

//                                       line                                       start/stop tray  speed at 108
static const Dev_HP4020::Row kHP4020Row {{kSpeeds12, 2, SpeedByte2x, SpeedCode2x}, false,           false};
const Dev_HP4020::Row kDev_HP6020Row    {{kSpeeds12, 6, SpeedByte2x, SpeedCode2x}, true,            true};

Dev_HP4020::Dev_HP4020(ScsiManager* owner) : Dev_HP4020(owner, kHP4020Row) {}
// The row adds two switches to the line: which tray command the drive takes, and at which byte its
// speed is read.
Dev_HP4020::Dev_HP4020(ScsiManager* owner, const Row& row) : Dev_IMS522(owner, row.line), row_(row)
{
    // The drive is not asked for the pause. GetConfig reports this member, which is 2 until a
    // SetConfig call stores another value.
    pause_ = 2;
}
Dev_HP4020::~Dev_HP4020() = default;

int16_t Dev_HP4020::Eject()
{
    return row_.startStopTray ? StartStop(*this, false) : LoadUnload(*this, true);
}

int16_t Dev_HP4020::LoadTray()
{
    return row_.startStopTray ? StartStop(*this, true) : LoadUnload(*this, false);
}

// Besides filling the record, this leaves the full reply in the buffer, which SetConfig then
// edits. An override in a derived class has to keep that reply there.
int16_t Dev_HP4020::GetConfig(int, WriteConfig& config)
{
    if (SenseAllPages(*this, true, kHpPagesLength) != 0)
        return status_;
    config.testWrite = buffer[107] ? 1 : 0;
    // Rows with speedAt108 read byte 108, where 4 and 6 both give code 6; the others read byte
    // 106. An unknown value counts as double speed in both cases.
    if (row_.speedAt108) {
        switch (int8_t(buffer[108])) {
        case 1: config.speed = kSpeedCode1x; break;
        case 4: case 6: config.speed = 6; break;
        default: config.speed = kSpeedCode2x; break;
        }
    } else {
        switch (buffer[106]) {
        case 1: config.speed = kSpeedCode1x; break;
        case 4: config.speed = kSpeedCode4x; break;
        default: config.speed = kSpeedCode2x; break;
        }
    }
    config.blockLength = int16_t(GetBE24(buffer + kBlockLength));
    config.driverFlag = 0;
    MediumToConfig(buffer[kMedium10], false, config);
    config.pause = pause_;
    return status_;
}

// Senses first and reuses the start of the reply as mode data, so the medium byte and the byte
// after it go back as the drive gave them. If sensing fails, nothing is sent and pause_ keeps its
// value.
int16_t Dev_HP4020::SetConfig(const WriteConfig& config, int mode)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    pause_ = config.pause;
    const uint8_t sensed108 = buffer[108];
    // Bytes 0 and 1 hold the length of the sensed reply and are reserved when sending. The rest of
    // the header and the descriptor are cleared too, except bytes 2 and 3, the descriptor length
    // and the block length set below.
    buffer[0] = buffer[1] = 0;
    std::memset(buffer + 4, 0, 3);
    buffer[7] = 8;
    std::memset(buffer + 8, 0, 5);
    PutBE24(buffer + kBlockLength, uint32_t(uint16_t(config.blockLength)));
    uint8_t* page = buffer + kPage;
    page[0] = 0x23;
    page[1] = 0x06;
    uint8_t speed = page[2];
    uint8_t speed2 = 0;
    if (row_.speedAt108) {
        switch (config.speed) {
        case kSpeedCode1x: speed = 1; speed2 = 1; break;
        case kSpeedCode2x: speed = 2; speed2 = 2; break;
        case kSpeedCode4x: speed = 2; speed2 = sensed108 == 2 ? 6 : 2; break;
        case 6: case 99: speed = 2; speed2 = 6; break;
        default: speed = 2; speed2 = 2; break;
        }
    } else {
        switch (config.speed) {
        case kSpeedCode1x: speed = 1; break;
        case kSpeedCode2x: speed = 2; break;
        case kSpeedCode4x: case 6: case 99: speed = 4; break;
        default: break;   // as sensed
        }
    }
    page[2] = speed;
    page[3] = config.testWrite;
    page[4] = speed2;
    std::memset(page + 5, 0, 3);
    int32_t length = kPage23Length;
    // Page 0x21 is sent only on request. Its 16 bytes are cleared first, as sensed data still
    // stands there, and the transfer grows from 24 to 40 bytes.
    if (mode != 0) {
        uint8_t* p21 = buffer + kPage23Length;
        std::memset(p21, 0, 16);
        p21[0] = 0x21;
        p21[1] = 0x0E;
        // Packs three settings into one byte: writeForm -1 gives 0x03, mediumBit2 adds 0x04 and
        // bit 0 of driverByte adds 0x08, together 0x0F.
        p21[3] = uint8_t((config.writeForm & 0x03) | (config.mediumBit2 ? 0x04 : 0) |
                         ((config.driverByte & 0x01) << 3));
        p21[4] = config.driverBytes[0];
        length = kPage21Length;
    }
    const uint8_t cdb[10] = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(length), 0};
    return ExecCommand(10, cdb, length, kDataOut);
}

// ---------------------------------------------------------------------------
// Registration

void RegisterPhilipsDrivers()
{
    ScsiManager::RegisterDriver(kDriverIdYamaha100, &CreateDriver<Dev_Yamaha100>);
    ScsiManager::RegisterDriver(kDriverIdIMS521, &CreateDriver<Dev_IMS521>);
    ScsiManager::RegisterDriver(kDriverIdPlasmon, &CreateDriver<Dev_Plasmon>);
    // This id has no class of its own and is served by Dev_IMS521, so a change to that class
    // affects both ids.
    ScsiManager::RegisterDriver(kDriverIdKodak, &CreateDriver<Dev_IMS521>);
    ScsiManager::RegisterDriver(kDriverIdHP4020, &CreateDriver<Dev_HP4020>);
    ScsiManager::RegisterDriver(kDriverIdPanasonic, &CreateDriver<Dev_Panasonic>);
    ScsiManager::RegisterDriver(kDriverIdHP6020, &CreateDriver<Dev_HP6020>);
    ScsiManager::RegisterDriver(kDriverIdIMS522, &CreateDriver<Dev_IMS522>);
}
