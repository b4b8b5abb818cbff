// The Yamaha-pattern SCSI recorders: the shared base, the Yamaha form with
// its members, the Plextor form with its members, and their registration.
#include "device/drivers/yamaha.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/drivers/atapi_dao.h"
#include "device/drivers/ricoh.h"
#include "device/drivers/vendor_dao.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_messages.h"

namespace {

constexpr uint8_t kModeSense6 = 0x1A;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kReadDiscInfo = 0x51;
constexpr uint8_t kReadTrackInfo = 0x52;
constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kReadCd = 0xBE;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kWrite12 = 0xAA;
constexpr uint8_t kSyncCache = 0x35;
constexpr uint8_t kCloseTrackSession = 0x5B;
constexpr uint8_t kSetCdSpeed = 0xBB;
constexpr uint8_t kBlank = 0xA1;
constexpr uint8_t kBlankingTrack = 0x02;

constexpr int kSenseAsc = 12;
// ReadTrackInfo and the two FirstWriteAdress methods take this sense code as an answer, not a
// failure: there is no track to describe or no address yet, so they go on with zeros.
constexpr uint8_t kAscIllegalModeForTrack = 0x64;

// These lengths go into the CDB and also set how much of the buffer is cleared first. The highest
// field ReadTrackInfo uses is bytes 24-27, which is why it needs all 28 bytes.
constexpr int32_t kTrackInfoReply = 28;
constexpr int32_t kDiscInfoReply = 32;
constexpr int32_t kDiscInfoLongReply = 34;
// A 4-byte header and 99 descriptors of 8 bytes: 4 + 792 = 796.
constexpr int32_t kTocReply = 796;
constexpr int32_t kRawBlock = 2352;
constexpr int32_t kAudioUserData = 0x10;   // READ CD byte 9: user data

// Yamaha form: MODE SENSE/SELECT(6) of page 05, 4-byte header, 8-byte block
// descriptor, page 05 (length 0x36) from byte 12.
constexpr int32_t kYamahaPageList = 68;
// 4 bytes of header and 8 of descriptor put the page at byte 12. With its 2 leading bytes and a
// length of 0x36 (54) it ends at 12 + 56 = 68, the list size above.
constexpr int kYamahaPage = 12;
// Disc-at-once: MODE SELECT(10) of 64 bytes, page 05 from byte 8.
constexpr int32_t kDaoPageList = 64;
constexpr int kHeader10 = 8;
// A page length does not count the page's first two bytes, so the 10-byte-header form needs 8 + 2
// + 54 = 64 bytes.
constexpr uint8_t kLongPageLength = 0x36;
// Plextor form: MODE SENSE(10) of page 05 (header, descriptor, page from 16).
constexpr int32_t kPlextorSenseList = 72;
constexpr int kPlextorSensePage = 16;

// Page 05 bytes.
constexpr int kPgTestAndType = 2;
constexpr int kPgTrackMode = 3;
constexpr int kPgBlockType = 4;
constexpr int kPgLinkSize = 5;
constexpr int kPgReserved6 = 6;
constexpr int kPgSessionFormat = 8;
// A 16-bit big-endian count of blocks. WriteConfig holds the pause in seconds, so the code
// multiplies or divides by 75: 2 seconds are 150 blocks.
constexpr int kPgPause = 14;
constexpr uint8_t kTestBit = 0x10;
constexpr uint8_t kTrackAtOnce = 0x01;
constexpr uint8_t kSessionAtOnce = 0x02;
constexpr uint8_t kNextSessionBits = 0xC0;
constexpr uint32_t kDefaultPauseBlocks = 150;

// GetSpeedList hands out the bare pointer without a count, so the closing 0 has to stay as the end
// mark.
constexpr int32_t kSpeedsYamaha[] = {1, 2, 4, 0};
constexpr int32_t kSpeedsYamaha200[] = {1, 2, 0};
constexpr int32_t kSpeeds8220[] = {1, 2, 4, 6, 8, 0};
constexpr int32_t kSpeeds4x[] = {1, 2, 4, 0};

using Y = Dev_Yamaha400;
using P = Dev_Plextor8220;
using Tray = YamahaPatternDevice::Tray;
using Erase = YamahaPatternDevice::Erase;

// The medium fields of the write configuration from a medium-type byte.
void MediumFields(uint8_t medium, uint8_t headerByte3, WriteConfig& config)
{
    config.mediumBit7 = (medium >> 7) & 1;
    config.mediumBit2 = (medium >> 2) & 1;
    config.mediumBit6 = (medium >> 6) & 1;
    const int form = medium & 0x03;
    // The two low bits are read as a signed two-bit number: 0 and 1 stay as they are, 2 becomes -2
    // and 3 becomes -1.
    config.writeForm = int16_t(form >= 2 ? form - 4 : form);
    config.disc12cm = (headerByte3 & 0x04) ? 0 : 1;
}

// Page 05 for closing the session: no link size, the multi-session bits
// set when another session may follow, else the track mode byte masked.
void SetClosePage(uint8_t* page, int multisession, uint8_t closedMask)
{
    page[kPgLinkSize] = 0;
    page[kPgReserved6] = 0;
    // For example, 0x04 becomes 0xC4 for an open disc, and 0xC4 goes back to 0x04 with the mask
    // 0x3F. The mask 0x0F, which Dev_MP6200S passes, clears bits 4 and 5 as well.
    if (multisession != 0)
        page[kPgTrackMode] |= kNextSessionBits;
    else
        page[kPgTrackMode] &= closedMask;
}

// Speed code -> x-factor of SetConfig: 0 -> 1, 1 -> 2, 2 -> 4, every other
// code `other` (or the code itself where `same` allows it).
int16_t FactorOfCode(int16_t code, bool codes8220)
{
    switch (code) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 6: return 6;
    // A member without the 8x codes is held to 6 here, so the factor can differ from the code the
    // caller asked for.
    case 8: return codes8220 ? 8 : 6;
    default: return codes8220 ? 255 : 6;
    }
}

} // namespace

// The member table: the patterns' own rows and their members'.
//                                           speeds            m_Speed tray             erase
static const Y::YamahaMember kYamaha400Row {{kSpeedsYamaha,    4, Tray::ProductT, Erase::None},             false, Y::DaoEnd::LastBlock};
// The flag true makes Fixation send the close command even after a test write; the other Yamaha
// rows here stop before it.
const Y::YamahaMember kDev_Yamaha200Row     {{kSpeedsYamaha200, 2, Tray::ProductT, Erase::None},             true,  Y::DaoEnd::LastBlock};
const Y::YamahaMember kDev_Yamaha4260Row    {{kSpeedsYamaha,    4, Tray::Always,   Erase::DiscSessionTrack}, false, Y::DaoEnd::LastBlock};
// WaitForDrive makes EndDAO wait and poll the disc status instead of returning at once.
const Y::YamahaMember kDev_Yamaha4416Row    {{kSpeedsYamaha,    4, Tray::Always,   Erase::DiscSessionTrack}, false, Y::DaoEnd::WaitForDrive};
//                                              speeds        m_Speed tray          erase                 speed from             8x codes length syncs wait blank 0
static const P::PlextorMember kPlextor8220Row {{kSpeeds8220, 4, Tray::Always, Erase::DiscSession}, P::SpeedSource::Page2A, true,  0x32, 2, 10, true};
const P::PlextorMember kDev_Plextor412Row     {{kSpeeds4x,   4, Tray::Always, Erase::None},        P::SpeedSource::Page2A, false, 0x32, 2, 10, true};
// The longer page makes this member's MODE SELECT list 64 bytes instead of 60. It flushes once,
// does not wait before the cue sheet, and hands a next address of -150 to the caller unchanged.
const P::PlextorMember kDev_Panasonic7502Row  {{kSpeeds4x,   4, Tray::Always, Erase::None},        P::SpeedSource::Page20, false, 0x36, 1, 0,  false};

// ---------------------------------------------------------------------------
// The shared base

YamahaPatternDevice::YamahaPatternDevice(ScsiManager* owner, const Member& member)
    : RawDiscAtOnce<ScsiDevice>(owner), m_Speed(member.initialSpeed), member_(member)
{
}

YamahaPatternDevice::~YamahaPatternDevice() = default;

// Records the text and the status but returns nothing, so the caller still has to return its own
// failure value.
void YamahaPatternDevice::Fail(const char* text)
{
    SetErrorText(text);
    status_ = -1;
}

const int32_t* YamahaPatternDevice::GetSpeedList() { return member_.speedList; }

bool YamahaPatternDevice::SetSpeed(int32_t factor)
{
    // The CDB takes kilobytes per second. One speed step is 2352 x 75 = 176.4 kB/s, rounded up to
    // 177, so factor 4 sends 708. Factor 99 asks for the highest read speed but holds writing at
    // 708, which is 4x. The field has 16 bits, so a factor above 370 would not fit.
    const uint32_t read = factor == 99 ? 0xFFFF : uint32_t(factor * 177);
    const uint32_t write = factor == 99 ? 708 : uint32_t(factor * 177);
    uint8_t cdb[12] = {kSetCdSpeed, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE16(cdb + 2, read);
    PutBE16(cdb + 4, write);
    return ExecCommand(12, cdb, 0, kNoData) == 0;
}

int16_t YamahaPatternDevice::ReadCDDA(int32_t lba, int32_t count)
{
    // The product is formed in 64 bits so that a large count cannot wrap round and slip under the
    // buffer limit.
    const int64_t transfer = int64_t(count) * kRawBlock;
    if (count <= 0 || transfer > kDataBufferSize) {
        // A size one byte over the buffer is passed whatever was wrong, so a count of zero or less
        // takes the same path as an oversized read. No command is sent.
        CheckTransfer(kDataBufferSize + 1);
        return -1;
    }
    // Byte 9 asks for the user data: without it a drive sends nothing of an
    // audio block.
    uint8_t cdb[12] = {kReadCd, 0, 0, 0, 0, 0, 0, 0, 0, kAudioUserData, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    // READ CD has a three-byte block count in bytes 6-8; byte 9, set above, must not be
    // overwritten by a wider store.
    PutBE24(cdb + 6, uint32_t(count));
    return AcceptRecoveredError(ExecCommand(12, cdb, int32_t(transfer), kDataIn));
}

// Shared body of both Write_1 methods: the Yamaha form passes WRITE(12), the Plextor form
// WRITE(10). The opcode decides the CDB length and where the count goes.
int16_t YamahaPatternDevice::WriteBlocks(uint8_t opcode, int32_t lba, int32_t count, int32_t blockLength)
{
    const int64_t transfer = int64_t(count) * blockLength;
    // The count must fit the two bytes written below for either opcode. Zero is allowed and
    // transfers nothing; a negative count or a block length of zero or less is refused.
    if (count < 0 || count > 0xFFFF || blockLength <= 0 || transfer > kDataBufferSize) {
        // No command goes out on this path, so the asynchronous mark is taken back here.
        async_ = false;
        CheckTransfer(kDataBufferSize + 1);
        return -1;
    }
    uint8_t cdb[12] = {opcode, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Negative addresses are valid in the pregap and go out in two's complement: -150 becomes FF
    // FF FF 6A.
    PutBE32(cdb + 2, uint32_t(lba));
    if (opcode == kWrite12) {
        // WRITE(12) has a four-byte count in bytes 6-9. The count fits in 16 bits, so bytes 6 and
        // 7 stay zero. WRITE(10) keeps its two-byte count in bytes 7-8.
        PutBE16(cdb + 8, uint32_t(count));
        return ExecCommand(12, cdb, int32_t(transfer), kDataOut);
    }
    PutBE16(cdb + 7, uint32_t(count));
    return ExecCommand(10, cdb, int32_t(transfer), kDataOut);
}

// Byte 1 says that the address field holds a track number; callers pass 0xFF for the track still
// to be written. The reply stays in the buffer, where callers pick out their fields before the
// next command overwrites it.
int16_t YamahaPatternDevice::ReadTrackInformation(uint8_t track)
{
    const uint8_t cdb[10] = {kReadTrackInfo, 0x01, 0, 0, 0, track, 0, 0, kTrackInfoReply, 0};
    ClearBuffer(kTrackInfoReply);
    return ExecCommand(10, cdb, kTrackInfoReply, kDataIn);
}

int16_t YamahaPatternDevice::ReadDiscInformation(int32_t length)
{
    // The length goes into one CDB byte, so it must stay below 256.
    const uint8_t cdb[10] = {kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, uint8_t(length), 0};
    ClearBuffer(length);
    return ExecCommand(10, cdb, length, kDataIn);
}

int16_t YamahaPatternDevice::SynchronizeCache()
{
    // Address 0 and count 0 cover the whole cache. The immediate bit is clear, so the command
    // returns when the flush has ended.
    const uint8_t cdb[10] = {kSyncCache, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

int32_t YamahaPatternDevice::GetFreeBlocks()
{
    if (ReadDiscInformation(kDiscInfoReply) != 0)
        return 0;
    const int discStatus = buffer[2] & 0x03;
    // Status 2 is a finished disc, which takes no more data; 3 is handled the same way.
    if (discStatus == 2 || discStatus == 3)
        return 0;
    // The latest possible lead-out start must be taken out now, because FirstWriteAdress puts its
    // own reply in the same buffer. With 74:00:00 the limit is 333000 - 150 = 332850, and a next
    // address of 0 leaves 332850 blocks free.
    const int32_t limit = MsfToLba(buffer[21], buffer[22], buffer[23]);
    const int32_t next = FirstWriteAdress(0, kTrackKindMode1, 0, 0);
    // FirstWriteAdress returns -1 when it fails, so an unknown address counts as no free space.
    if (next < 0 || limit < next)
        return 0;
    return limit - next;
}

bool YamahaPatternDevice::CanLoadTray()
{
    // The product name starts at byte 16 of the INQUIRY data, so byte 22 is its seventh character.
    // A member with Tray::ProductT has a loading tray only if that character is a small t.
    if (member_.tray == Tray::ProductT)
        return inquiry_[22] == 't';
    return true;
}

int16_t YamahaPatternDevice::ReadTrackInfo(int track)
{
    if (ReadTrackInformation(uint8_t(track)) != 0) {
        if (sense_[kSenseAsc] != kAscIllegalModeForTrack)
            return status_;
        // The buffer was cleared before the command, so if the drive sent nothing the record below
        // is zeros with mode 0x0F, and the caller sees success.
        status_ = 0;
    }
    std::memset(trackInfo, 0, sizeof trackInfo);
    trackInfo[kInfoTrack] = buffer[2];
    std::memcpy(trackInfo + kInfoStart, buffer + 8, 4);
    std::memcpy(trackInfo + kInfoLength, buffer + 24, 4);
    // Bit 2 of the track mode marks a data track, whose data mode is kept in two bits. An audio
    // track gets 0x0F, which no data mode can produce after the mask.
    trackInfo[kInfoMode] = (buffer[5] & 0x04) ? uint8_t(buffer[6] & 0x03) : 0x0F;
    std::memcpy(trackInfo + kInfoMode + 1, buffer + 16, 4);
    return 0;
}

bool YamahaPatternDevice::CanBlank()
{
    return member_.erase == Erase::None ? ScsiDevice::CanBlank() : true;
}

bool YamahaPatternDevice::CanBlankSession()
{
    // A member with its own erase commands answers false here, although BlankSession would send
    // the command for it. Dev_MP6200S overrides this answer with true.
    return member_.erase == Erase::None ? ScsiDevice::CanBlankSession() : false;
}

bool YamahaPatternDevice::CanBlankTrack()
{
    return member_.erase == Erase::DiscSessionTrack;
}

int16_t YamahaPatternDevice::BlankDisc()
{
    if (member_.erase == Erase::None)
        return ScsiDevice::BlankDisc();
    return BlankAndWait(*this, kBlankingDisc, true);
}

int16_t YamahaPatternDevice::BlankSession()
{
    if (member_.erase == Erase::None)
        return ScsiDevice::BlankSession();
    return BlankAndWait(*this, kBlankingLastSession, false);
}

int16_t YamahaPatternDevice::BlankTrack()
{
    if (member_.erase != Erase::DiscSessionTrack)
        return ScsiDevice::BlankTrack();
    // The disc's last track, whatever its number.
    const int last = GetTrackCount();
    if (last < 1) {
        Fail("No track to erase");
        return -1;
    }
    // For this blanking type bytes 2-5 carry a track number, not a block address. The immediate
    // bit is clear, so the call lasts until the drive has erased the track.
    uint8_t cdb[12] = {kBlank, kBlankingTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(last));
    return ExecCommand(12, cdb, 0, kNoData);
}

bool YamahaPatternDevice::ReservedCapability1() { return true; }
bool YamahaPatternDevice::ReservedCapability2() { return false; }

int16_t YamahaPatternDevice::SpeedCodeOf(int32_t factor, int16_t code)
{
    switch (factor) {
    case 1: return kSpeedCode1x;
    case 2: return kSpeedCode2x;
    case 4: return kSpeedCode4x;
    case 6: return 6;
    // A factor without a code of its own keeps the caller's value, which is why the GetConfig
    // methods pass config.speed in.
    default: return code;
    }
}

// Changes just the page bytes that depend on the kind of track and returns the block length for
// the descriptor. Other bytes keep what the caller put there, so the page must be sensed or
// cleared first.
int32_t YamahaPatternDevice::SetTrackPageBytes(uint8_t* page, int blockType, int kind, int track)
{
    if (blockType == kBlockTypeRaw) {
        page[kPgTrackMode] = 0x00;
        page[kPgBlockType] = 0x00;
        // The session format belongs to the whole session, so the first raw track sets it and
        // later ones leave the byte as they find it.
        if (track == 1)
            page[kPgSessionFormat] = 0x00;
        return kRawBlock;
    }
    switch (kind) {
    case kTrackKindMode1:
        // 0xC4 is the data track mode 4 with both multi-session bits set. Fixation later decides
        // through SetClosePage whether these bits stay.
        page[kPgTrackMode] = 0xC4;
        page[kPgBlockType] = 0x08;
        page[kPgSessionFormat] = 0x00;
        return 2048;
    case kTrackKindMode2:
        page[kPgTrackMode] = 0xC4;
        page[kPgBlockType] = 0x0A;
        page[kPgSessionFormat] = 0x20;
        return 2048;
    case kTrackKindMode2Form2:
        page[kPgTrackMode] = 0xC4;
        page[kPgBlockType] = 0x0C;
        if (track == 1)
            page[kPgSessionFormat] = 0x20;
        return 2324;
    // An unknown kind leaves the page untouched and counts as 2352-byte blocks.
    default:
        return kRawBlock;
    }
}

bool YamahaPatternDevice::SendDaoCueSheet(const TOC& toc, bool hostFirstPregap)
{
    CueSheetForm form;
    form.firstPauseByMode = true;
    form.mode3AsMode2 = true;
    CueSheetEntry sheet[kCueSheetMaxEntries];
    // The sheet is built on the stack, so a layout that does not fit is refused before the data
    // buffer is touched or a command is sent.
    const int entries = BuildCueSheet(toc, form, sheet, kCueSheetMaxEntries);
    if (entries < 0) {
        Fail("Disc-at-once: the disc layout does not fit into a cue sheet");
        return false;
    }
    // A caller that writes the first pregap itself sends full 2352-byte blocks, so before an audio
    // track entry 1 must announce the audio form. The Yamaha form passes false and keeps the entry
    // as built.
    if (hostFirstPregap && toc.GetTrack(0).mode == kTrackModeAudio)
        sheet[1].dataForm = kCueFormAudio;
    const int32_t bytes = entries * int32_t(sizeof(CueSheetEntry));
    if (!buffer) {
        Fail("Not allocated");
        return false;
    }
    ClearBuffer(kCueSheetMaxBytes);
    std::memcpy(buffer, sheet, size_t(bytes));
    uint8_t cdb[10];
    BuildSendCueSheetCdb(cdb, uint32_t(bytes));
    return ExecCommand(10, cdb, bytes, kDataOut) == 0;
}

// ---------------------------------------------------------------------------
// The Yamaha form

bool Dev_Yamaha400::testWriteFlag = false;

Dev_Yamaha400::Dev_Yamaha400(ScsiManager* owner) : Dev_Yamaha400(owner, kYamaha400Row) {}

Dev_Yamaha400::Dev_Yamaha400(ScsiManager* owner, const YamahaMember& member)
    : YamahaPatternDevice(owner, member.common), yamaha_(member)
{
}

Dev_Yamaha400::~Dev_Yamaha400() = default;

// First half of a read-change-write: the reply stays in the buffer, callers edit it in place, and
// SelectPage05 sends the same 68 bytes back. Another command in between would replace the page.
int16_t Dev_Yamaha400::SensePage05()
{
    const uint8_t cdb[6] = {kModeSense6, 0, 0x05, 0, 0xFF, 0};
    ClearBuffer(kYamahaPageList);
    return ExecCommand(6, cdb, kYamahaPageList, kDataIn);
}

int16_t Dev_Yamaha400::SelectPage05()
{
    const uint8_t cdb[6] = {kModeSelect6, 0x10, 0, 0, uint8_t(kYamahaPageList), 0};
    return ExecCommand(6, cdb, kYamahaPageList, kDataOut);
}

int16_t Dev_Yamaha400::GetConfig(int, WriteConfig& config)
{
    if (SensePage05() == 0) {
        config.testWrite = (buffer[kYamahaPage + kPgTestAndType] & kTestBit) ? 1 : 0;
        // The block length is bytes 5-7 of the descriptor, which starts at byte 4.
        config.blockLength = int16_t(GetBE24(buffer + 9));
        MediumFields(buffer[1], buffer[3], config);
        // The division drops part seconds: 150 blocks give 2, 149 give 1.
        config.pause = int16_t(GetBE16(buffer + kYamahaPage + kPgPause) / 75);
    }
    const int16_t result = status_;
    // The speed comes from m_Speed, not from the drive, so it is filled in even when the sense
    // failed. The result still reports that failure.
    config.speed = SpeedCodeOf(m_Speed, config.speed);
    return result;
}

int16_t Dev_Yamaha400::SetConfig(const WriteConfig& config, int)
{
    WriteConfig sensed;
    // This call also fills the buffer with the page edited below, so page bytes not named here go
    // back as the drive reported them.
    if (GetConfig(0, sensed) != 0)
        return status_;
    // The mode data length is reserved in MODE SELECT and must be zero; byte 3 announces the one
    // 8-byte block descriptor.
    buffer[0] = 0;
    buffer[3] = 8;
    buffer[8] = 0;
    PutBE24(buffer + 9, uint32_t(uint16_t(config.blockLength)));
    uint8_t* page = buffer + kYamahaPage;
    page[0] = 0x05;
    page[kPgTestAndType] = uint8_t((config.testWrite ? kTestBit : 0) | kTrackAtOnce);
    page[kPgLinkSize] = 0;
    page[kPgReserved6] = 0;
    PutBE16(page + kPgPause, uint32_t(config.pause * 75));
    if (SelectPage05() != 0)
        return -1;
    // The speed follows once the page has been accepted. m_Speed takes the new factor before the
    // command, so it keeps it even if SetSpeed fails.
    m_Speed = FactorOfCode(config.speed, false);
    return SetSpeed(m_Speed) ? 0 : -1;
}

int16_t Dev_Yamaha400::ReadTocRaw(uint8_t control, int startTrack)
{
    // Control 0x40 asks for the session information and fills sessionImage; other values read the
    // track list into tocImage. The image is reset first, so a failed read leaves defaults and no
    // data from an earlier disc.
    if (control == 0x40) {
        std::memset(sessionImage, 0, sizeof sessionImage);
        sessionImage[3] = 1;
        sessionImage[4] = 1;
    } else {
        std::memset(tocImage, 0, sizeof tocImage);
    }
    const uint8_t format = control == 0x40 ? 1 : 0;
    const uint8_t cdb[10] = {kReadToc, 0, format, 0, 0, 0, uint8_t(startTrack), uint8_t(kTocReply >> 8),
                             uint8_t(kTocReply), 0};
    if (ExecCommand(10, cdb, kTocReply, kDataIn) == 0) {
        if (control == 0x40) {
            // The reply describes just the last complete session: its number, its first track and
            // that track's address.
            const int last = buffer[3];
            const uint8_t firstTrack = buffer[6];
            const uint32_t address = GetBE32(buffer + 8);
            constexpr int kEntries = 100;
            for (int i = 0; i < kEntries; ++i)
                sessionImage[4 + 8 * i] = uint8_t(i + 1);
            sessionImage[2] = uint8_t(last);
            sessionImage[3] = uint8_t(last + 1);
            // Entries are 8 bytes long after a 4-byte header. With last = 2 the entry starts at
            // byte 12, the first track goes to byte 14 and the address to bytes 16-19. A number
            // outside 1-100 would point outside the entries, so it is skipped.
            if (last >= 1 && last <= kEntries) {
                uint8_t* entry = sessionImage + 4 + 8 * (last - 1);
                entry[2] = firstTrack;
                PutBE32(entry + 4, address);
            }
        } else {
            std::memcpy(tocImage, buffer, size_t(kTocReply));
        }
    }
    // A failed command is not reported: callers get 0 and must judge by the contents of the image.
    status_ = 0;
    return 0;
}

int32_t Dev_Yamaha400::FirstWriteAdress(int, int, int32_t, int)
{
    if (TestUnitReady() != 0)
        return -1;
    // The sense code for no suitable track gives address 0; other failures give -1. Otherwise
    // bytes 12-15 hold the next writable address.
    if (ReadTrackInformation(0xFF) != 0)
        return sense_[kSenseAsc] == kAscIllegalModeForTrack ? 0 : -1;
    return int32_t(GetBE32(buffer + 12));
}

int16_t Dev_Yamaha400::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    buffer[0] = 0;
    buffer[1] = 0;
    buffer[2] = 0;
    buffer[3] = 8;
    std::memset(buffer + 4, 0, 8);
    uint8_t* page = buffer + kYamahaPage;
    page[0] = 0x05;
    // Test mode is taken from the page just sensed, so a setting made by SetConfig carries over to
    // the track.
    page[kPgTestAndType] = uint8_t((sensed.testWrite ? kTestBit : 0) | kTrackAtOnce);
    page[kPgLinkSize] = 0;
    page[kPgReserved6] = 0;
    const int32_t blockLength = SetTrackPageBytes(page, blockType, kind, track);
    // This must follow SetTrackPageBytes, which derives the length from the kind of track, and the
    // clearing of the descriptor above.
    PutBE24(buffer + 9, uint32_t(blockLength));
    return SelectPage05();
}

int16_t Dev_Yamaha400::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return WriteBlocks(kWrite12, lba, count, blockLength);
}

int16_t Dev_Yamaha400::CloseTrack(int, int, int, int32_t, int, bool)
{
    return SynchronizeCache();
}

int16_t Dev_Yamaha400::Fixation(int, int16_t, int multisession, int)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    buffer[0] = 0;
    buffer[3] = 8;
    buffer[8] = 0;
    SetClosePage(buffer + kYamahaPage, multisession, uint8_t(~kNextSessionBits));
    if (SelectPage05() != 0)
        return status_;
    // After a test write there is no session to close, so the command is left out unless the
    // member's row asks for it. The page has been sent by then in both cases.
    if (sensed.testWrite && !yamaha_.closesInTestMode)
        return 0;
    // Waits inside the command until the drive has written lead-in and
    // lead-out.
    const uint8_t cdb[10] = {kCloseTrackSession, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

bool Dev_Yamaha400::PrepareDAO(TOC& toc, int)
{
    if (toc.TrackCount() == 0) {
        Fail("Disc-at-once: the disc has no tracks");
        return false;
    }
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return false;
    // EndDAO needs this later, when the buffer has long been reused. The flag is static, so all
    // objects of this class share the value of the latest preparation.
    testWriteFlag = sensed.testWrite != 0;

    // Here the page is built from zeros; the test bit was copied into sensed before this clears
    // the buffer. The zero header also announces no block descriptor, so the page starts at byte
    // 8.
    ClearBuffer(kDaoPageList);
    uint8_t* page = buffer + kHeader10;
    page[0] = 0x05;
    page[1] = kLongPageLength;
    page[kPgTestAndType] = uint8_t((sensed.testWrite ? kTestBit : 0) | kSessionAtOnce);
    page[kPgSessionFormat] = SessionFormatForTocType(toc.discType);
    const uint8_t select[10] = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(kDaoPageList), 0};
    if (ExecCommand(10, select, kDaoPageList, kDataOut) != 0)
        return false;

    // The cue sheet comes after the page, which has switched the drive to session-at-once.
    if (!SendDaoCueSheet(toc, false))
        return false;

    // The first pregap is the drive's own: a write of no data over it.
    ClearBuffer(kZeroBlocksPerWrite * kRawBlock);
    // Address FF FF FF 6A is -150 and the count 0x96 is 150 blocks, so the range ends just before
    // block 0.
    const uint8_t pregap[12] = {kWrite12, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 0, 0x96, 0, 0};
    ExecCommand(12, pregap, 0, kDataOut);
    // The outcome of this write is dropped on purpose of the flow: the preparation reports success
    // whatever the drive answered.
    status_ = 0;
    return true;
}

bool Dev_Yamaha400::EndDAO(TOC& toc)
{
    if (yamaha_.end == DaoEnd::WaitForDrive) {
        WaitSeconds(10);
        // A test write leaves no finished disc to poll for, so a fixed wait takes the place of the
        // loop.
        if (testWriteFlag) {
            WaitSeconds(60);
            return true;
        }
        KT_Deadline deadline(kLongestWaitMs);
        for (;;) {
            ReadDiscInformation(kDiscInfoReply);
            // ReadDiscInformation clears the buffer before each query, so a refused query normally
            // reads as 0 and polling goes on. A nonzero status byte ends the wait.
            const uint8_t state = buffer ? buffer[2] : 0;
            WaitSeconds(kDiscStatusPollStep);
            if (state != 0)
                return true;
            if (deadline.ElapsedMs() > kLongestWaitMs) {
                Fail("The drive did not finish the disc");
                return false;
            }
        }
    }
    const int n = toc.TrackCount();
    if (n == 0) {
        Fail("Disc-at-once: the disc has no tracks");
        return false;
    }
    // The cue sheet's lead-out follows the last audio block: no closing
    // zero blocks fit before it (they would lengthen the last track or go
    // over its last two seconds), and the drive writes the lead-out itself.
    return true;
}

// ---------------------------------------------------------------------------
// Dev_MP6200S

namespace {

// The last two fields steer Fixation and EndDAO of Dev_Yamaha400, both of which Dev_MP6200S
// overrides.
constexpr Y::YamahaMember kMP6200S{{kSpeedsYamaha200, 4, Tray::Always, Erase::DiscSessionTrack}, false,
                                   Y::DaoEnd::LastBlock};
// 4 bytes of header, 8 of descriptor and a page of 2 + 0x32 bytes: 12 + 52 = 64.
constexpr int32_t kRicohList = 64;
constexpr int32_t kRicohSense = 255;

} // namespace

Dev_MP6200S::Dev_MP6200S(ScsiManager* owner) : Dev_Yamaha400(owner, kMP6200S) {}
Dev_MP6200S::~Dev_MP6200S() = default;

bool Dev_MP6200S::ReservedCapability1() { return false; }
bool Dev_MP6200S::CanBlankSession() { return true; }

int16_t Dev_MP6200S::ReadCDDA(int32_t lba, int32_t count) { return ricoh::ReadCdDa(*this, lba, count); }

int32_t Dev_MP6200S::GetFreeBlocks()
{
    // The test below reads byte 7 of the track information reply that this call leaves in the
    // buffer. Address 0 given for a sense code comes with a failed status, so it skips that test.
    int32_t next = Dev_Yamaha400::FirstWriteAdress(0, 1, 0, 0);
    // A closed disc has no next writable address (NWA_V clear); READ
    // CAPACITY would then give its recorded size.
    if (next >= 0 && status_ == 0 && !(buffer[7] & 0x01))
        next = -1;
    return ricoh::FreeBlocks(*this, next, 0x00, 0x40);
}

// Unlike the Yamaha form, this leaves config.pause as the caller had it. The reply stays in the
// buffer for SetConfig, WriteTrack and Fixation.
int16_t Dev_MP6200S::GetConfig(int, WriteConfig& config)
{
    const uint8_t cdb[6] = {kModeSense6, 0, 0x05, 0, uint8_t(kRicohList), 0};
    ClearBuffer(kRicohSense);
    if (ExecCommand(6, cdb, kRicohSense, kDataIn) == 0) {
        config.blockLength = int16_t(GetBE24(buffer + 9));
        MediumFields(buffer[1], buffer[3], config);
        config.testWrite = (buffer[kYamahaPage + kPgTestAndType] & kTestBit) ? 1 : 0;
    }
    const int16_t result = status_;
    config.speed = SpeedCodeOf(m_Speed, config.speed);
    return result;
}

int16_t Dev_MP6200S::SelectList(bool pageFormat)
{
    const uint8_t cdb[6] = {kModeSelect6, uint8_t(pageFormat ? 0x10 : 0x00), 0, 0, uint8_t(kRicohList), 0};
    return ExecCommand(6, cdb, kRicohList, kDataOut);
}

int16_t Dev_MP6200S::SetConfig(const WriteConfig& config, int)
{
    // The speed goes first here, so a refused speed leaves the drive's write page unchanged.
    m_Speed = FactorOfCode(config.speed, false);
    if (!SetSpeed(m_Speed))
        return -1;
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    buffer[0] = 0;
    buffer[1] = 0;
    buffer[2] = 0;
    buffer[3] = 8;
    std::memset(buffer + 4, 0, 8);
    PutBE24(buffer + 9, uint32_t(uint16_t(config.blockLength)));
    uint8_t* page = buffer + kYamahaPage;
    page[0] = 0x05;
    page[1] = 0x32;
    page[kPgTestAndType] = uint8_t((config.testWrite ? kTestBit : 0) | kTrackAtOnce);
    page[kPgTrackMode] = 0x04;
    page[kPgBlockType] = 0x00;
    page[kPgSessionFormat] = 0x00;
    // The pause is fixed at 150 blocks, two seconds; config.pause is not used by this form.
    PutBE16(page + kPgPause, kDefaultPauseBlocks);
    return SelectList(false);
}

int16_t Dev_MP6200S::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    const uint32_t sensedLength = GetBE24(buffer + 9);
    buffer[0] = 0;
    buffer[1] = 0;
    buffer[2] = 0;
    buffer[3] = 8;
    std::memset(buffer + 4, 0, 8);
    PutBE24(buffer + 9, sensedLength);
    uint8_t* page = buffer + kYamahaPage;
    // Page code and length stay as the drive reported them; just the bytes named here and in
    // SetTrackPageBytes change.
    page[kPgTestAndType] = uint8_t((sensed.testWrite ? kTestBit : 0) | kTrackAtOnce);
    PutBE16(page + kPgPause, kDefaultPauseBlocks);
    const int32_t blockLength = SetTrackPageBytes(page, blockType, kind, track);
    PutBE24(buffer + 9, uint32_t(blockLength));
    return SelectList(true);
}

int16_t Dev_MP6200S::Fixation(int, int16_t, int multisession, int)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    SetClosePage(buffer + kYamahaPage, multisession, 0x0F);
    buffer[0] = 0;   // the mode data length is reserved in MODE SELECT
    if (SelectList(false) != 0)
        return status_;
    // After a test write the page is sent but the session is not closed.
    if (sensed.testWrite)
        return 0;
    const uint8_t cdb[10] = {kCloseTrackSession, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

bool Dev_MP6200S::ReadDaoLayout(int32_t& leadInBlocks, int32_t& leadOutBlocks)
{
    return vendor_dao::ReadLayout(*this, kVendorDaoMP6200S, &leadInBlocks, &leadOutBlocks);
}

bool Dev_MP6200S::PrepareDAO(TOC& toc, int)
{
    int32_t leadIn = 0;
    // The lead-out length is kept in the object for EndDAO. ReadLayout sets both values to 0
    // before asking, so a failed query leaves no length from an earlier disc.
    if (!ReadDaoLayout(leadIn, leadOutLength_))
        return false;
    // The blocks before the pregap and the pregap itself go out through this object's Write_1,
    // inherited from Dev_Yamaha400, and so as WRITE(12).
    return vendor_dao::Prepare(*this, toc, kVendorDaoMP6200S, leadIn, nullptr);
}

// Needs a successful PrepareDAO before it: with a lead-out length of 0 no closing blocks are
// written and just the cache is flushed.
bool Dev_MP6200S::EndDAO(TOC& toc) { return vendor_dao::End(*this, toc, kVendorDaoMP6200S, leadOutLength_); }

// ---------------------------------------------------------------------------
// The Plextor form

Dev_Plextor8220::Dev_Plextor8220(ScsiManager* owner) : Dev_Plextor8220(owner, kPlextor8220Row) {}

Dev_Plextor8220::Dev_Plextor8220(ScsiManager* owner, const PlextorMember& member)
    : YamahaPatternDevice(owner, member.common), plextor_(member)
{
}

Dev_Plextor8220::~Dev_Plextor8220() = default;

int16_t Dev_Plextor8220::GetConfig(int, WriteConfig& config)
{
    // The write speed the drive runs at; the code is set whatever the
    // drive answers.
    int32_t speed = 0;
    if (plextor_.speedSource == SpeedSource::Page2A) {
        constexpr int32_t kLength = 38;
        const uint8_t cdb[10] = {kModeSense10, 0, 0x2A, 0, 0, 0, 0, 0, uint8_t(kLength), 0};
        ClearBuffer(kLength);
        ExecCommand(10, cdb, kLength, kDataIn);
        ExecCommand(10, cdb, kLength, kDataIn);
        // Behind 8 bytes of header and 8 of descriptor, byte 36 is byte 20 of page 2A, the current
        // write speed in kB/s. The division turns 706 into 4 and 1411 into 8. Neither command's
        // result is checked, so a cleared buffer gives 0.
        speed = buffer ? int32_t(GetBE16(buffer + 36)) / 176 : 0;
    } else {
        constexpr int32_t kLength = 20;
        const uint8_t cdb[10] = {kModeSense10, 0, 0x20, 0, 0, 0, 0, 0, uint8_t(kLength), 0};
        ClearBuffer(kLength);
        ExecCommand(10, cdb, kLength, kDataIn);
        // The byte is read as signed, so 0xFF becomes -1 and matches none of the speed steps
        // below.
        speed = buffer ? int8_t(buffer[18]) : 0;
    }
    if (plextor_.codes8220) {
        switch (speed) {
        case 1: config.speed = kSpeedCode1x; break;
        case 2: config.speed = kSpeedCode2x; break;
        case 4: config.speed = kSpeedCode4x; break;
        case 6: config.speed = 6; break;
        case 8: case 255: config.speed = 8; break;
        default: config.speed = kSpeedCode4x; break;
        }
    } else if (speed >= 4) {
        // These steps round down: 6 counts as 4x and 3 as 2x. A speed of 0 or less leaves the
        // caller's code unchanged.
        config.speed = kSpeedCode4x;
    } else if (speed >= 2) {
        config.speed = kSpeedCode2x;
    } else if (speed >= 1) {
        config.speed = kSpeedCode1x;
    }

    const uint8_t cdb[10] = {kModeSense10, 0, 0x05, 0, 0, 0, 0, 0, uint8_t(kPlextorSenseList), 0};
    ClearBuffer(kPlextorSenseList);
    if (ExecCommand(10, cdb, kPlextorSenseList, kDataIn) == 0) {
        const uint8_t* page = buffer + kPlextorSensePage;
        config.testWrite = (page[kPgTestAndType] & kTestBit) ? 1 : 0;
        // The 10-byte form has an 8-byte header, so the length bytes of the descriptor lie at 8 +
        // 5 = 13, and the medium type is byte 2 instead of byte 1.
        config.blockLength = int16_t(GetBE24(buffer + 13));
        MediumFields(buffer[2], buffer[3], config);
        config.pause = int16_t(GetBE16(page + kPgPause) / 75);
    }
    return status_;
}

// Clears the start of the buffer, including a page that GetConfig left there, so callers must
// first copy what they still need. The zero header announces no block descriptor. Needs an
// allocated buffer.
uint8_t* Dev_Plextor8220::StartPage05()
{
    ClearBuffer(kDaoPageList);
    uint8_t* page = buffer + kHeader10;
    page[0] = 0x05;
    page[1] = plextor_.pageLength;
    return page;
}

int16_t Dev_Plextor8220::SelectPage05()
{
    // Page length 0x32 gives 8 + 2 + 50 = 60 bytes, 0x36 gives 64. Both fit the area StartPage05
    // clears.
    const int32_t length = kHeader10 + 2 + plextor_.pageLength;
    const uint8_t cdb[10] = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(length), 0};
    return ExecCommand(10, cdb, length, kDataOut);
}

int16_t Dev_Plextor8220::SetConfig(const WriteConfig& config, int)
{
    WriteConfig sensed;
    // A failed sense stops the change, but the sensed values are not used: the page is built from
    // zeros with just the test bit, write type and pause.
    if (GetConfig(0, sensed) != 0)
        return status_;
    uint8_t* page = StartPage05();
    page[kPgTestAndType] = uint8_t((config.testWrite ? kTestBit : 0) | kTrackAtOnce);
    PutBE16(page + kPgPause, uint32_t(config.pause * 75));
    if (SelectPage05() != 0)
        return -1;
    m_Speed = FactorOfCode(config.speed, plextor_.codes8220);
    return SetSpeed(m_Speed) ? 0 : -1;
}

int32_t Dev_Plextor8220::FirstWriteAdress(int, int, int32_t, int)
{
    if (TestUnitReady() != 0)
        return -1;
    ReadDiscInformation(kDiscInfoLongReply);
    if (ReadTrackInformation(0xFF) != 0)
        return sense_[kSenseAsc] == kAscIllegalModeForTrack ? 0 : -1;
    const int32_t next = int32_t(GetBE32(buffer + 12));
    // Such a drive reports the start of the first pregap, -150, for a blank disc, while callers
    // expect the first program block, 0.
    if (plextor_.blankIsZero && next == -kLbaOffset)
        return 0;
    return next;
}

int16_t Dev_Plextor8220::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    // The replies to these two queries are not read; a failure of either stops the track before
    // the write page is changed.
    if (ReadDiscInformation(kDiscInfoLongReply) != 0)
        return status_;
    if (ReadTrackInformation(0xFF) != 0)
        return status_;
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    uint8_t* page = StartPage05();
    page[kPgTestAndType] = uint8_t((sensed.testWrite ? kTestBit : 0) | kTrackAtOnce);
    PutBE16(page + kPgPause, kDefaultPauseBlocks);
    // The returned block length is not needed, because this list has no block descriptor; the
    // block type byte in the page describes the data.
    SetTrackPageBytes(page, blockType, kind, track);
    return SelectPage05();
}

int16_t Dev_Plextor8220::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return WriteBlocks(kWrite10, lba, count, blockLength);
}

int16_t Dev_Plextor8220::Flush()
{
    int16_t result = 0;
    // A failed flush does not end the loop, so the drive still gets the remaining ones, and the
    // failure is remembered in result.
    for (int i = 0; i < plextor_.syncs; ++i) {
        if (SynchronizeCache() != 0 && result == 0)
            result = -1;
    }
    // A later successful flush may have reset the status, so the failure is put back.
    if (result != 0)
        status_ = -1;
    return result;
}

int16_t Dev_Plextor8220::CloseTrack(int, int, int, int32_t, int, bool)
{
    return Flush();
}

int16_t Dev_Plextor8220::Fixation(int, int16_t, int multisession, int)
{
    // The disc stays open for another session only when the user asked for
    // it: the drive's page 05 with the multi-session bits set or cleared.
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    uint8_t page[2 + kLongPageLength] = {};
    // The page is sensed at byte 16 but sent from byte 8, and StartPage05 clears the buffer in
    // between, so it is saved on the stack. The array has room for the longer page length, 0x36.
    std::memcpy(page, buffer + kPlextorSensePage, size_t(2 + plextor_.pageLength));
    uint8_t* list = StartPage05();
    // The first two bytes are left as StartPage05 wrote them, because a sensed page code can carry
    // a flag bit that is reserved in MODE SELECT.
    std::memcpy(list + 2, page + 2, plextor_.pageLength);
    SetClosePage(list, multisession, uint8_t(~kNextSessionBits));
    if (SelectPage05() != 0)
        return status_;

    // Returns at once; the drive is "not ready" until lead-in and lead-out
    // are written.
    const uint8_t cdb[10] = {kCloseTrackSession, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0};
    if (ExecCommand(10, cdb, 0, kNoData) != 0)
        return status_;
    KT_Deadline deadline(kLongestWaitMs);
    for (;;) {
        // The wait comes before the first test, and the time limit is checked after a failed one,
        // so a drive that is ready in the end is not reported as late. Each failed test counts as
        // still busy, whatever its cause.
        WaitSeconds(kClosePollStep);
        if (TestUnitReady() == 0)
            return 0;
        if (deadline.ElapsedMs() > kLongestWaitMs) {
            Fail("The drive did not finish closing the disc");
            return -1;
        }
    }
}

bool Dev_Plextor8220::PrepareDAO(TOC& toc, int)
{
    if (toc.TrackCount() == 0) {
        Fail("Disc-at-once: the disc has no tracks");
        return false;
    }
    if (ReadDiscInformation(kDiscInfoLongReply) != 0 || ReadTrackInformation(0xFF) != 0)
        return false;
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return false;
    uint8_t* page = StartPage05();
    page[kPgTestAndType] = uint8_t((sensed.testWrite ? kTestBit : 0) | kSessionAtOnce);
    page[kPgSessionFormat] = SessionFormatForTocType(toc.discType);
    if (SelectPage05() != 0)
        return false;
    // The rows with 10 seconds get this pause between the write page and the cue sheet; a row with
    // 0 goes straight on.
    if (plextor_.prepareWaitSeconds > 0)
        WaitSeconds(plextor_.prepareWaitSeconds);
    if (!SendDaoCueSheet(toc, true))
        return false;
    // The first pregap: 150 zero blocks from the host.
    ClearBuffer(kZeroBlocksPerWrite * kRawBlock);
    for (int k = 0; k < kZeroWrites; ++k) {
        // The addresses start at -150 and rise by one write's worth of blocks. The same cleared
        // buffer serves for each write, and a failure ends the preparation without closing the
        // track.
        if (Write_1(-kLbaOffset + k * kZeroBlocksPerWrite, kZeroBlocksPerWrite, false, kRawBlock) != 0)
            return false;
    }
    return true;
}

bool Dev_Plextor8220::EndDAO(TOC&)
{
    return Flush() == 0;
}

// ---------------------------------------------------------------------------

void RegisterYamahaDrivers()
{
    // Registration stores a factory function for each driver id; no device object is made here.
    ScsiManager::RegisterDriver(kDriverIdYamaha400, &CreateDriver<Dev_Yamaha400>);
    ScsiManager::RegisterDriver(kDriverIdYamaha200, &CreateDriver<Dev_Yamaha200>);
    ScsiManager::RegisterDriver(kDriverIdYamaha4260, &CreateDriver<Dev_Yamaha4260>);
    ScsiManager::RegisterDriver(kDriverIdYamaha4416, &CreateDriver<Dev_Yamaha4416>);
    ScsiManager::RegisterDriver(kDriverIdPlextor8220, &CreateDriver<Dev_Plextor8220>);
    ScsiManager::RegisterDriver(kDriverIdPlextor412, &CreateDriver<Dev_Plextor412>);
    ScsiManager::RegisterDriver(kDriverIdPanasonic7502, &CreateDriver<Dev_Panasonic7502>);
    ScsiManager::RegisterDriver(kDriverIdMP6200S, &CreateDriver<Dev_MP6200S>);
}
