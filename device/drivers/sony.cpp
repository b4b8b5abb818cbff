// The Sony vendor drivers: Dev_Sony924 and its members Dev_Sony926 and
// Dev_Sony948S.
#include "device/drivers/sony.h"

#include <algorithm>
#include <cstring>

#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"

namespace {

constexpr uint8_t kRezeroUnit = 0x01;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kModeSense6 = 0x1A;
constexpr uint8_t kStartStop = 0x1B;
// The opcodes from 0xD8 to 0xF5 lie in the vendor-specific range of SCSI, so their command layouts
// hold for these drives only.
constexpr uint8_t kReadAudio = 0xD8;
constexpr uint8_t kWriteBytes = 0xE1;
constexpr uint8_t kCloseTrack = 0xF0;
constexpr uint8_t kFixate = 0xF1;
constexpr uint8_t kOpenTrack = 0xF5;
constexpr uint8_t kReadToc = 0x43;
// READ TOC of the tracks (format 0) and the full TOC (format 2): their
// replies and the point that names a session's last track.
constexpr int32_t kTocReply = 804;
// An entry carries its point in byte 3 and, for point A1, the session's last track number in byte
// 8; NextTrackOfSession steps through the reply by this size.
constexpr int32_t kFullTocEntry = 11;
constexpr uint8_t kPointLastTrack = 0xA1;

constexpr uint8_t kAllPages = 0x3F;
constexpr uint8_t kDiscPage = 0x22;
constexpr uint8_t kPageFormat = 0x10;
constexpr uint8_t kEjectBit = 0x02;
constexpr uint8_t kTestWriteBit = 0x02;
constexpr uint8_t kSenseUnitAttention = 6;
// Bits 6-7 of byte 96 with this value keep the track settings of mode 0.
constexpr uint8_t kTrackFlagsKeep = 2;
constexpr int32_t kAudioBlock = 2352;

// Byte 150 and the speed codes of the write configuration.
constexpr uint8_t kSpeedByte1x = 0;
constexpr uint8_t kSpeedByte2x = 1;
constexpr uint8_t kSpeedByte4x = 3;
constexpr uint8_t kSpeedByte6x = 0xFF;

// A byte outside the known codes reads as 1x, so a configuration that is read and sent back turns
// such a byte into the 1x byte.
int16_t SpeedCodeOfByte(uint8_t b)
{
    switch (b) {
    case kSpeedByte2x: return kSpeedCode2x;
    case kSpeedByte4x: return kSpeedCode4x;
    case kSpeedByte6x: return 6;
    default: return kSpeedCode1x;
    }
}

// Any code other than 1x and 2x ends as the 4x byte, 6x included: a member with this function
// never sends 0xFF.
uint8_t SpeedByte924(int16_t code)
{
    if (code == kSpeedCode1x)
        return kSpeedByte1x;
    return code == kSpeedCode2x ? kSpeedByte2x : kSpeedByte4x;
}

uint8_t SpeedByte926(int16_t code)
{
    return code == 6 ? kSpeedByte6x : SpeedByte924(code);
}

constexpr int32_t kSpeeds124[] = {1, 2, 4, 0};
constexpr int32_t kSpeeds1246[] = {1, 2, 4, 6, 0};

} // namespace

// The members of the family.
//                                            speeds       max  speed byte    full header  type for a new track only
static const Dev_Sony924::Model kSony924Row  {kSpeeds124,  6,   SpeedByte924, false,       false};
// With this row SetConfig can send the 6x byte, replaces the whole mode header and block
// descriptor, and changes the data type only for a track number at or past the drive's last one.
const Dev_Sony924::Model kDev_Sony926Row     {kSpeeds1246, 6,   SpeedByte926, true,        true};
static const Dev_Sony924::Model kSony948SRow {kSpeeds124,  2,   SpeedByte924, false,       false};

// ---------------------------------------------------------------------------
// Dev_Sony924

Dev_Sony924::Dev_Sony924(ScsiManager* owner) : Dev_Sony924(owner, kSony924Row) {}
Dev_Sony924::Dev_Sony924(ScsiManager* owner, const Model& model) : ScsiDevice(owner), model_(model) {}
Dev_Sony924::~Dev_Sony924() = default;

const int32_t* Dev_Sony924::GetSpeedList() { return model_.speeds; }
int16_t Dev_Sony924::GetMaxSpeed() { return model_.maxSpeed; }
bool Dev_Sony924::CanLoadTray() { return false; }

int16_t Dev_Sony924::Eject()
{
    // The eject bit with the start bit clear asks the drive to stop and unload the disc.
    const uint8_t cdb[6] = {kStartStop, 0, 0, 0, kEjectBit, 0};
    return ExecCommand(6, cdb, 0, kNoData);
}

int16_t Dev_Sony924::ReadCDDA(int32_t lba, int32_t count)
{
    // The product is taken in 64 bits because 1,000,000 blocks x 2352 = 2,352,000,000 bytes would
    // overflow an int32_t and could slip past the size check. A negative count is refused as well,
    // since the cast below would send it as a huge one.
    const int64_t bytes = int64_t(count) * kAudioBlock;
    if (count < 0 || bytes > kDataBufferSize) {
        SetErrorText("Read request larger than the data buffer");
        status_ = -1;
        return -1;
    }
    uint8_t cdb[12] = {kReadAudio, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE32(cdb + 6, uint32_t(count));
    return AcceptRecoveredError(ExecCommand(12, cdb, int32_t(bytes), kDataIn));
}

// Reads all mode pages into the data buffer. A Unit Attention, which reports an event such as a
// reset or a disc change, counts as success; the buffer is cleared first so that callers never
// read bytes of an earlier command.
int16_t Dev_Sony924::SenseModeData()
{
    const uint8_t cdb[6] = {kModeSense6, 0, kAllPages, 0, SonyMode::kSize, 0};
    ClearBuffer(SonyMode::kSize);
    if (ExecCommand(6, cdb, SonyMode::kSize, kDataIn) != 0 && sense_[2] == kSenseUnitAttention)
        status_ = 0;
    return status_;
}

// Besides filling config it leaves the raw mode data in the data buffer, and SetConfig edits
// exactly those bytes. No command may come between the two. When the sense fails, config stays
// untouched.
int16_t Dev_Sony924::GetConfig(int, WriteConfig& config)
{
    if (SenseModeData() != 0)
        return status_;
    namespace m = SonyMode;
    const uint8_t* b = buffer;
    config.speed = SpeedCodeOfByte(b[m::kSpeed]);
    config.testWrite = (b[m::kTestWrite] & kTestWriteBit) ? 1 : 0;
    config.blockLength = int16_t(GetBE24(b + m::kBlockLength));
    // The fixed values here and below do not come from the drive, and SetConfig does not send them
    // back.
    config.driverFlag = 0;
    config.mediumBit7 = 1;
    config.mediumBit2 = 0;
    config.disc12cm = 1;
    config.mediumBit6 = 1;
    config.writeForm = int8_t(b[m::kDiscType]);
    // The address is copied as the drive's big-endian bytes, not as a host number; read it with
    // GetBE32, as FirstWriteAdress does.
    std::memcpy(config.driverLong, b + m::kNextWritable, 4);
    // Bits 6-7 are kept as a signed two-bit number: 0, 1, 2, 3 become 0, 1, -2, -1, stored as 00,
    // 01, FE, FF.
    const int flags = (b[m::kTrackFlags] >> 6) & 3;
    const uint8_t driverBytes[8] = {b[m::kNextTrack], b[m::kDiscStyle], b[m::kDiscType],
                                    uint8_t(int8_t(flags >= 2 ? flags - 4 : flags)),
                                    b[m::kDataForm], b[m::kFirstTrack], b[m::kTrackCopy], b[m::kDataType]};
    std::memcpy(config.driverBytes, driverBytes, sizeof driverBytes);
    config.pause = 2;
    return 0;
}

// Reads the drive's mode data, changes only the fields below and sends the whole block back, so
// every other byte returns as the drive gave it. Mode 1 sets the track number and leaves data type
// and form alone; any other mode may set type and form but not the number.
int16_t Dev_Sony924::SetConfig(const WriteConfig& config, int mode)
{
    WriteConfig drive;
    // The edit needs the drive's own mode data: without them nothing is
    // written back.
    if (GetConfig(0, drive) != 0)
        return status_;
    namespace m = SonyMode;
    uint8_t* b = buffer;
    // The mode data length is meaningful in a sense reply only; in MODE SELECT this byte is
    // reserved and must be zero.
    b[m::kDataLength] = 0;
    b[m::kSpeed] = model_.speedByte(config.speed);
    if (config.testWrite)
        b[m::kTestWrite] |= kTestWriteBit;
    else
        b[m::kTestWrite] &= uint8_t(~kTestWriteBit);
    if (mode == 1) {
        b[m::kTrackNumber] = config.driverBytes[0];
    } else if (model_.typeForNewTrack) {
        // With last track 3, number 4 takes the new data type while number 2 keeps the drive's.
        // Both bytes compare as signed, so a value from 0x80 up counts as negative.
        if (int8_t(config.driverBytes[0]) >= int8_t(b[m::kLastTrack])) {
            b[m::kDataType] = config.driverBytes[7];
            b[m::kDataForm] = 0;
        }
    } else if (((b[m::kTrackFlags] >> 6) & 3) != kTrackFlagsKeep) {
        b[m::kTrackCopy] = config.driverBytes[6];
        b[m::kDataType] = config.driverBytes[7];
        b[m::kDataForm] = 0;
    }
    if (model_.fullHeader) {
        // The 8 in the fourth byte announces one block descriptor of eight bytes, which is cleared
        // next.
        const uint8_t header[4] = {0, 0, 0, 8};
        std::memcpy(b, header, sizeof header);
        std::memset(b + m::kDescriptor, 0, 8);
    } else {
        std::memset(b + m::kDescriptor, 0, 5);
    }
    // This must follow the clearing, which in the full-header case covers the length field too.
    // The cast through uint16_t stops sign extension: -1 goes out as 00 FF FF, not FF FF FF.
    PutBE24(b + m::kBlockLength, uint32_t(uint16_t(config.blockLength)));
    const uint8_t cdb[6] = {kModeSelect6, kPageFormat, 0, 0, SonyMode::kSize, 0};
    return ExecCommand(6, cdb, SonyMode::kSize, kDataOut);
}

// The arguments play no part: the address is the one in the drive's current mode data. -1 means
// that the mode sense failed.
int32_t Dev_Sony924::FirstWriteAdress(int, int, int32_t, int)
{
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    return int32_t(GetBE32(config.driverLong));
}

int32_t Dev_Sony924::GetFreeBlocks()
{
    // Without the drive's mode data there is no address to count from: no
    // room is reported (a failed mode sense leaves the status -1, also where
    // the member's address reads 0 then).
    const int32_t first = FirstWriteAdress(0, 0, 0, 0);
    if (first == -1 || status_ != 0)
        return 0;
    const uint8_t cdb[6] = {kModeSense6, 0, kDiscPage, 0, SonyMode::kPage22Size, 0};
    ClearBuffer(SonyMode::kPage22Size);
    if (ExecCommand(6, cdb, SonyMode::kPage22Size, kDataIn) != 0)
        return 0;
    const uint8_t* msf = buffer + SonyMode::kPage22LeadOut;
    int32_t end = MsfToLba(msf[0], msf[1], msf[2]);
    // A lead-out that is negative or beyond the limit counts as unknown and gives no room.
    // Otherwise a lead-out at 20000 with the next address 5000 leaves 15000 blocks.
    if (end < 0 || end > kLeadOutLimit)
        end = 0;
    return end > first ? end - first : 0;
}

// A raw block type decides alone, whatever the kind. For an unknown kind the result is false and
// both outputs keep their values.
bool Dev_Sony924::TrackFormat(int blockType, int kind, uint8_t& dataType, int16_t& blockLength)
{
    namespace m = SonyMode;
    if (blockType == kBlockTypeRaw) {
        dataType = m::kTypeAudio;
        blockLength = 2352;
        return true;
    }
    switch (kind) {
    case kTrackKindMode1: dataType = m::kTypeMode1; blockLength = 2048; return true;
    case kTrackKindMode2: dataType = m::kTypeMode2Form1; blockLength = 2048; return true;
    case kTrackKindMode2Form2: dataType = m::kTypeMode2Form2; blockLength = 2324; return true;
    default: return false;
    }
}

// Works in two rounds: the first selects the track by its number, the second sets its data type
// and block length. The configuration is read again in between so that the second round starts
// from what the drive reports after the selection, not from older values.
int16_t Dev_Sony924::ConfigureTrack(int blockType, int kind, int track)
{
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return status_;
    config.driverBytes[0] = uint8_t(track);
    if (SetConfig(config, 1) != 0)
        return status_;
    if (GetConfig(0, config) != 0)
        return status_;
    uint8_t dataType = 0;
    int16_t blockLength = 0;
    // When the format is unknown, the data type and block length just read from the drive are sent
    // back.
    if (TrackFormat(blockType, kind, dataType, blockLength)) {
        config.driverBytes[7] = dataType;
        config.blockLength = blockLength;
    }
    return SetConfig(config, 0);
}

int16_t Dev_Sony924::TrackCommand(uint8_t op, int track)
{
    // Opening is sent as a transfer to the drive of no bytes.
    const uint8_t cdb[10] = {op, 0, 0, 0, 0, uint8_t(track), 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, op == kOpenTrack ? kDataOut : kNoData);
}

int16_t Dev_Sony924::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    if (ConfigureTrack(blockType, kind, track) != 0)
        return status_;
    return TrackCommand(kOpenTrack, track);
}

// The command carries no address, only a byte count, so lba is ignored and blocks must arrive in
// disc order. For example, 27 blocks of 2352 bytes are 63504 bytes, sent as 00 F8 10.
int16_t Dev_Sony924::Write_1(int32_t, int32_t count, bool, int32_t blockLength)
{
    const int64_t bytes = WriteBytesOrRefuse(count, blockLength);
    if (bytes < 0) return -1;
    uint8_t cdb[10] = {kWriteBytes, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE24(cdb + 1, uint32_t(bytes));
    return ExecCommand(10, cdb, int32_t(bytes), kDataOut);
}

int16_t Dev_Sony924::CloseTrack(int, int, int track, int32_t, int, bool)
{
    return TrackCommand(kCloseTrack, track);
}

// Tests first and sleeps only after a failure, so a ready drive costs no delay. The limit counts
// the sleeps, not the time the commands take.
int16_t Dev_Sony924::WaitWhileNotReady()
{
    for (int waited = 0; TestUnitReady() != 0; waited += kReadyStep) {
        if (waited >= kReadyLimit) {
            FormatErrorText("Drive not ready after %d seconds", kReadyLimit);
            status_ = -1;
            return -1;
        }
        WaitSeconds(kReadyStep);
    }
    return 0;
}

// Only a call with first equal to 1 waits for the drive; with another value the method returns
// once the command is accepted.
int16_t Dev_Sony924::FixateAndWait(int first, int multisession)
{
    const uint8_t cdb[10] = {kFixate, 0, uint8_t(first), 0, 0, 0, 0, 0, uint8_t(multisession != 0 ? 1 : 0), 0};
    if (ExecCommand(10, cdb, 0, kNoData) != 0)
        return status_;
    if (first != 1)
        return status_;
    return WaitWhileNotReady();
}

int16_t Dev_Sony924::Fixation(int one, int16_t, int multisession, int)
{
    return FixateAndWait(one, multisession);
}

// ---------------------------------------------------------------------------
// Dev_Sony926

// ---------------------------------------------------------------------------
// Dev_Sony948S

uint8_t Dev_Sony948S::trackCounter_ = 1;
uint8_t Dev_Sony948S::testWrite_ = 0;
bool Dev_Sony948S::counterKnown_ = false;

// No test write is known before the first SetConfig: a fixation of a disc
// opened without writing is sent to the drive.
Dev_Sony948S::Dev_Sony948S(ScsiManager* owner) : Dev_Sony924(owner, kSony948SRow)
{
    trackCounter_ = 1;
    testWrite_ = 0;
    counterKnown_ = false;
}

// Counts the open session's tracks as the disc's last track minus the last closed one: with 5 and
// 3 the next number is 3, on a blank disc it is 1. The clamp keeps the result within 1 to 99. The
// data buffer is overwritten, so this must run before write data is placed there.
uint8_t Dev_Sony948S::NextTrackOfSession()
{
    // The disc's last track: none on a blank disc.
    uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, uint8_t(kTocReply >> 8), uint8_t(kTocReply & 0xFF), 0};
    ClearBuffer(kTocReply);
    const int last = ExecCommand(10, cdb, kTocReply, kDataIn) == 0 ? buffer[3] : 0;
    // The last track of the closed sessions: the full TOC holds them only,
    // and none while the first session is open.
    int closed = 0;
    if (last > 0) {
        cdb[2] = 0x02;
        cdb[6] = 1;
        ClearBuffer(kTocReply);
        if (ExecCommand(10, cdb, kTocReply, kDataIn) == 0) {
            // The length field does not count its own two bytes, hence the 2. A length of 46 gives
            // end 48 and entries at 4, 15, 26 and 37. The cap keeps the loop within the bytes
            // requested.
            const int32_t end = std::min<int32_t>(int32_t(GetBE16(buffer)) + 2, kTocReply);
            for (int32_t at = 4; at + kFullTocEntry <= end; at += kFullTocEntry)
                if (buffer[at + 3] == kPointLastTrack)
                    closed = std::max<int>(closed, buffer[at + 8]);
        }
    }
    // A failed TOC read is an expected answer here, as on a blank disc, and must not show up as an
    // error of the write.
    ClearError();
    status_ = 0;
    return uint8_t(std::clamp(last - closed, 0, 98) + 1);
}
Dev_Sony948S::~Dev_Sony948S() = default;

int16_t Dev_Sony948S::SetConfig(const WriteConfig& config, int mode)
{
    // The base ConfigureTrack ends in this override too, so during WriteTrack the flag takes the
    // test-write bit the drive reports. It is stored before the command and changes even if that
    // fails.
    testWrite_ = config.testWrite;
    return Dev_Sony924::SetConfig(config, mode);
}

int32_t Dev_Sony948S::FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag)
{
    const int32_t address = Dev_Sony924::FirstWriteAdress(blockType, kind, blocks, flag);
    // Callers get 0 instead of -1 on failure and can tell it from a real address 0 only by the
    // status.
    return address < 0 ? 0 : address;
}

int16_t Dev_Sony948S::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    RezeroUnit();
    if (ConfigureTrack(blockType, kind, track) != 0)
        return status_;
    // The first track after the start, a fixation or in a test write counts
    // on from the tracks the open session of the disc holds already (which
    // another program, or a write that was cut off, may have left there).
    if (testWrite_ || !counterKnown_) {
        trackCounter_ = NextTrackOfSession();
        // In a test write the number stays unknown, so each track asks the disc again.
        counterKnown_ = testWrite_ == 0;
    }
    // The drive gets the number within the open session, not the caller's: with three closed
    // tracks and one in the open session, the next track opens as 2.
    return TrackCommand(kOpenTrack, trackCounter_);
}

// In a real write the close uses the number WriteTrack opened and then advances it, so after track
// 2 the next one opens as 3. The number advances even when the close fails.
int16_t Dev_Sony948S::CloseTrack(int, int, int, int32_t, int, bool)
{
    if (testWrite_) {
        // A test write leaves no track to close: the drive goes back to the
        // start, and the next track has the first free number again.
        trackCounter_ = 1;
        counterKnown_ = false;
        RezeroUnit();
        const uint8_t rezero[10] = {kRezeroUnit, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        ExecCommand(10, rezero, 0, kNoData);
    } else if (TrackCommand(kCloseTrack, trackCounter_++) != 0) {
        return status_;
    }
    // The pause comes before the first readiness test, and both kinds of write pass through it.
    KT_Clock::Get().SleepMs(kCloseSettleMs);
    if (WaitWhileNotReady() != 0)
        return status_;
    status_ = 0;
    return 0;
}

// After a test write nothing is sent and the result is 0. The counter is forgotten in either case,
// even after a failed fixation, so the next WriteTrack reads the number from the disc.
int16_t Dev_Sony948S::Fixation(int one, int16_t, int multisession, int)
{
    int16_t result = 0;
    if (!testWrite_)
        result = FixateAndWait(one, multisession);
    trackCounter_ = 1;
    counterKnown_ = false;
    return result;
}

void RegisterSonyDrivers()
{
    ScsiManager::RegisterDriver(kDriverIdSony924, &CreateDriver<Dev_Sony924>);
    ScsiManager::RegisterDriver(kDriverIdSony926, &CreateDriver<Dev_Sony926>);
    ScsiManager::RegisterDriver(kDriverIdSony948S, &CreateDriver<Dev_Sony948S>);
}
