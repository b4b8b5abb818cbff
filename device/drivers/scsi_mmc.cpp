// The SCSI MMC recorders: the commands both families share, the family that
// reads its configuration from the drive (Dev_Plextor_PX_W1210S and its
// member table) and the family that keeps it itself (Dev_Toshiba_SDR1002 and
// its member table).
#include "device/drivers/scsi_mmc.h"

#include <cstring>

#include "device/drivers/atapi_dao.h"
#include "device/drivers/atapi_pages.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"

namespace {

constexpr uint8_t kRezeroUnit = 0x01;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kSyncCache = 0x35;
constexpr uint8_t kReadDiscInfo = 0x51;
constexpr uint8_t kReadTrackInfo = 0x52;
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kCloseTrackSession = 0x5B;
constexpr uint8_t kReadBufferCapacity = 0x5C;
constexpr uint8_t kReadCd = 0xBE;
constexpr uint8_t kSetCdSpeed = 0xBB;

constexpr int32_t kTrackInfoReply = 28;
constexpr int32_t kDiscInfoShort = 32;
constexpr int32_t kDiscInfoLong = 256;
constexpr uint8_t kDiscInfoLongAlloc = 0x22;
constexpr int32_t kBufferCapacityReply = 12;
constexpr int32_t kRawBlock = 2352;
constexpr int kSenseKeyByte = 2;
constexpr int kSenseAsc = 12;
constexpr uint8_t kUnitAttention = 0x06;
constexpr uint8_t kAscVendorRecovered = 0xD7;

namespace pg = atapi::page05;
using atapi::kModeHeader10;
using atapi::kSetModeSize;

// Disc status of READ DISC INFORMATION (byte 2, bits 0-1): complete, or
// other (nothing can be written).
bool DiscIsFull(const uint8_t* info) { return (info[2] & 0x03) >= 2; }

// ---- The member tables

using NumberMap = ScsiMmcRecorder::NumberMap;
using Pair = NumberMap::Pair;

// Page 2A's current write speed (x) -> speed code.
constexpr Pair kCurrent12[] = {{1, 0}, {2, 1}, {4, 2}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {255, 12}, {0, 0}};
// The pair 0/0 ends a table and is never matched, so a reported speed of 0 takes the map's
// fallback. In the rows below that is code 2 (4x).
constexpr Pair kCurrent8[] = {{1, 0}, {2, 1}, {4, 2}, {6, 6}, {8, 8}, {255, 8}, {0, 0}};
// Speed code -> x-factor.
constexpr Pair kCodes12[] = {{0, 2}, {1, 2}, {2, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {0, 0}};
// The pair {0, 1} does not end the table, because only a pair with both numbers zero does. Code 0
// therefore maps to 1x.
constexpr Pair kCodes8[] = {{0, 1}, {1, 2}, {2, 4}, {6, 6}, {8, 8}, {0, 0}};

constexpr int32_t kSpeeds12[] = {1, 2, 4, 6, 8, 10, 12, 0};
constexpr int32_t kSpeeds8[] = {1, 2, 4, 6, 8, 0};
constexpr int32_t kSpeeds4[] = {1, 2, 4, 0};
constexpr int32_t kSpeeds2[] = {1, 2, 0};

using Drive = Dev_Plextor_PX_W1210S;
using Order = Drive::SetOrder;
using Local = Dev_Toshiba_SDR1002;
using WriteForm = Local::WriteForm;
// The sets the three class-wide members share among their objects.
Local::LocalConfig g_toshibaSet;
Local::LocalConfig g_panasonic7585Set;
Local::LocalConfig g_panasonic7582Set;

} // namespace

// The pattern's own rows and its members' rows.
//                                                 speeds     descriptor  current speed -> code    code -> x           order                 kB/x  own speed  offset  erases
static const Drive::DriveMember kPlextorRow       {kSpeeds12, true,  {kCurrent12, 2}, {kCodes12, 4},   Order::PageThenSpeed, 177, true,  0,  true};
// This row has no speed command of its own, so SetSpeed goes to the generic driver, while
// SetConfig still sends the speed at 176 per x: 4x gives 704.
const Drive::DriveMember kDev_JVC2082Row          {kSpeeds2,  false, {kCurrent8, 2},  {kCodes8, 255},  Order::SpeedThenPage, 176, false, 0,  false};
// The offset of 75 blocks is taken off each positive address the drive reports: 12000 becomes
// 11925 in FirstWriteAdress.
const Drive::DriveMember kDev_SanyoR800Row        {kSpeeds8,  true,  {kCurrent8, 2},  {kCodes8, 255},  Order::SpeedThenPage, 177, false, 75, false};
//                                                 speeds     shared set            write                              pause form  erases
static const Local::LocalMember kToshibaRow       {kSpeeds4, &g_toshibaSet,        WriteForm::Repeated,              0x00,       true};
const Local::LocalMember kDev_Panasonic7585Row    {kSpeeds8, &g_panasonic7585Set,  WriteForm::Repeated,              0x00,       true};
const Local::LocalMember kDev_HP9200Row           {kSpeeds8, nullptr,              WriteForm::RepeatedThenCapacity,  0x01,       true};
const Local::LocalMember kDev_Panasonic7582Row    {kSpeeds4, &g_panasonic7582Set,  WriteForm::OnceThenCapacity,      0x00,       false};

// Searches from the front, so the first pair with a matching number wins. An unlisted value gives
// the map's fallback: 12 looked up in kCurrent8 with fallback 2 returns 2.
int32_t ScsiMmcRecorder::NumberMap::Map(int32_t value) const
{
    for (const Pair* p = pairs; p->from != 0 || p->to != 0; ++p)
        if (p->from == value)
            return p->to;
    return other;
}

// ---------------------------------------------------------------------------
// ScsiMmcRecorder

ScsiMmcRecorder::ScsiMmcRecorder(ScsiManager* owner, bool erases) : RawDiscAtOnce<ScsiDevice>(owner), erases_(erases) {}
ScsiMmcRecorder::~ScsiMmcRecorder() = default;

bool ScsiMmcRecorder::CanBlank() { return erases_ ? true : ScsiDevice::CanBlank(); }
bool ScsiMmcRecorder::CanBlankSession() { return erases_ ? false : ScsiDevice::CanBlankSession(); }

int16_t ScsiMmcRecorder::BlankDisc()
{
    if (!erases_)
        return ScsiDevice::BlankDisc();
    return BlankAndWait(*this, kBlankingDisc, true);
}

int16_t ScsiMmcRecorder::BlankSession()
{
    if (!erases_)
        return ScsiDevice::BlankSession();
    return BlankAndWait(*this, kBlankingLastSession, false);
}

// Builds the complete parameter list in the shared data buffer, with every field not set here left
// zero. Changes to single fields must come after this call, and no other command may use the
// buffer before SelectPage05 sends it.
void ScsiMmcRecorder::BuildPage05(bool testWrite, uint8_t writeType, uint8_t trackMode, uint16_t pauseBlocks)
{
    ClearBuffer(kSetModeSize);
    uint8_t* p = buffer + kModeHeader10;
    p[pg::kCode] = pg::kPageCode;
    p[pg::kLength] = pg::kBuiltLength;
    p[pg::kTestAndType] = pg::TestAndType(testWrite, writeType);
    p[pg::kTrackMode] = trackMode;
    PutBE16(p + pg::kAudioPause, pauseBlocks);
}

// Fills in what depends on the track, on top of a page that BuildPage05 has already laid out in
// the buffer.
void ScsiMmcRecorder::SetTrackFields(bool testWrite, int blockType, int kind, int track)
{
    uint8_t* p = buffer + kModeHeader10;
    // The pause is put aside and written back, so the value given to BuildPage05 survives whatever
    // SetTrackPage05 does to that field.
    const uint16_t pause = uint16_t(GetBE16(p + pg::kAudioPause));
    atapi::SetTrackPage05(p, testWrite, blockType, kind, track, 0x00);
    PutBE16(p + pg::kAudioPause, pause);
}

// Sends the page as it stands in the buffer. 0x10 marks the data as standard mode pages; the save
// bit is clear, so the drive is not asked to keep them permanently. The length must fit into the
// single byte used here.
int16_t ScsiMmcRecorder::SelectPage05()
{
    const uint8_t cdb[10] = {kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(kSetModeSize), 0};
    return ExecCommand(10, cdb, kSetModeSize, kDataOut);
}

// Speeds go out in kilobytes per second, high byte first; 0xFFFF asks for the fastest the drive
// can do. With 177 per x, 8x is 1416, sent as 05 88.
int16_t ScsiMmcRecorder::SetCdSpeed(uint16_t readKb, uint16_t writeKb)
{
    uint8_t cdb[12] = {kSetCdSpeed, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE16(cdb + 2, readKb);
    PutBE16(cdb + 4, writeKb);
    return ExecCommand(12, cdb, 0, kNoData);
}

// Address type 1 with number FF asks for the invisible track, the one that would be written next.
// The reply stays in the buffer for the caller, so it must be read before the next command.
int16_t ScsiMmcRecorder::ReadInvisibleTrack()
{
    ClearBuffer(kTrackInfoReply);
    const uint8_t cdb[10] = {kReadTrackInfo, 0x01, 0, 0, 0, 0xFF, 0, 0, kTrackInfoReply, 0};
    return ExecCommand(10, cdb, kTrackInfoReply, kDataIn);
}

// Bytes 12 to 15 of the reply hold the next writable address. A failed command gives -1, which
// callers must tell apart from an address before calculating with it.
int32_t ScsiMmcRecorder::NextWritableAddress()
{
    if (ReadInvisibleTrack() != 0)
        return -1;
    return int32_t(GetBE32(buffer + 12));
}

// allocation is what the drive is told it may send, length what the transport is prepared to
// receive. The buffer is cleared first, so bytes the drive does not send read as zero.
int16_t ScsiMmcRecorder::ReadDiscInformation(uint8_t allocation, int32_t length)
{
    ClearBuffer(length);
    const uint8_t cdb[10] = {kReadDiscInfo, 0, 0, 0, 0, 0, 0, 0, allocation, 0};
    return ExecCommand(10, cdb, length, kDataIn);
}

// Free space is the distance from the next writable address to the last possible start of the
// lead-out: lead-out 333000 and address 12000 leave 321000 blocks. A full disc, a failed command
// or a negative distance gives 0.
int32_t ScsiMmcRecorder::GetFreeBlocks()
{
    if (ReadDiscInformation(uint8_t(kDiscInfoShort), kDiscInfoShort) != 0)
        return 0;
    if (DiscIsFull(buffer))
        return 0;
    // The lead-out must be taken from the buffer now, because FirstWriteAdress sends a command of
    // its own whose reply overwrites it.
    const int32_t leadOut = MsfToLba(buffer[21], buffer[22], buffer[23]);
    // An address that could not be read says nothing about the space left.
    const int32_t address = FirstWriteAdress(0, kTrackKindMode1, 0, 0);
    if (address < 0 || leadOut < address)
        return 0;
    return leadOut - address;
}

// The command has 16 bits for the block count, hence the limit of 65535; a request that is refused
// has its text and status set already. A negative address is sent in two's complement, so block
// -150 of the pregap goes out as FFFFFF6A.
int16_t ScsiMmcRecorder::Write10(int32_t lba, int32_t count, int32_t blockLength)
{
    const int64_t bytes = WriteBytesOrRefuse(count, blockLength, 0xFFFF);
    if (bytes < 0) return -1;
    uint8_t cdb[10] = {kWrite10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint32_t(count));
    return ExecCommand(10, cdb, int32_t(bytes), kDataOut);
}

// Every attempt sends the same buffer again, so its contents must not change until the drive has
// accepted the write.
int16_t ScsiMmcRecorder::Write10Repeated(int32_t lba, int32_t count, int32_t blockLength)
{
    return SendWhileLongWrite([&] { return Write10(lba, count, blockLength); });
}

// Asks for the buffer's fill level after a write without disturbing that write's outcome: status,
// sense data and error text are saved before the query.
void ScsiMmcRecorder::ReadBufferCapacityAfter()
{
    const int16_t status = status_;
    uint8_t sense[kSenseSize];
    char text[kErrorTextSize];
    std::memcpy(sense, sense_, sizeof sense);
    std::memcpy(text, errorText_, sizeof text);
    // The answer only tells how full the drive's buffer is; a failed write
    // stays the failure its caller and the next poll see.
    const uint8_t cdb[10] = {kReadBufferCapacity, 0, 0, 0, 0, 0, 0, 0, kBufferCapacityReply, 0};
    uint8_t reply[kBufferCapacityReply];
    // The reply arrives in the buffer that holds the blocks just written, so the bytes it covers
    // are put aside and restored afterwards.
    std::memcpy(reply, buffer, sizeof reply);
    ExecCommand(10, cdb, kBufferCapacityReply, kDataIn);
    std::memcpy(buffer, reply, sizeof reply);
    // Only a failure is put back. After a successful write the state left by the query stands.
    if (status != 0) {
        status_ = status;
        std::memcpy(sense_, sense, sizeof sense);
        std::memcpy(errorText_, text, sizeof text);
    }
}

// Zero address and zero length mean the whole cache. The immediate bit is clear, so the command
// ends only when the data has been written out.
int16_t ScsiMmcRecorder::SynchronizeCache()
{
    const uint8_t cdb[10] = {kSyncCache, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

// Reads page 05 from the drive, changes the next-session setting and sends the page back, so that
// the drive's other write parameters are kept. It must run before CloseSession, which acts on this
// setting.
int16_t ScsiMmcRecorder::SelectNextSession(bool open)
{
    // 255 is the largest length the single allocation byte used below can carry.
    constexpr int32_t kSenseAlloc = 255;
    ClearBuffer(kSenseAlloc);
    const uint8_t cdb[10] = {kModeSense10, 0, pg::kPageCode, 0, 0, 0, 0, 0, uint8_t(kSenseAlloc), 0};
    if (ExecCommand(10, cdb, kSenseAlloc, kDataIn) != 0)
        return status_;
    // The page follows the header and the block descriptors the drive sent.
    const int offset = kModeHeader10 + int(GetBE16(buffer + 6));
    // The bounds test must come first: the descriptor length is the drive's own number, and an
    // excessive one would put buffer[offset] outside the reply.
    if (offset + pg::kBytes > kSenseAlloc || atapi::PageCodeOf(buffer[offset]) != pg::kPageCode) {
        SetErrorText("Mode page 05 not available");
        status_ = -1;
        return -1;
    }
    // The page is copied out because clearing the buffer would destroy it, and because it moves:
    // it goes back directly behind the header, without the block descriptors.
    uint8_t page[pg::kBytes];
    std::memcpy(page, buffer + offset, sizeof page);
    ClearBuffer(kSetModeSize);
    uint8_t* p = buffer + kModeHeader10;
    std::memcpy(p, page, sizeof page);
    // Code and length are written anew, since a sensed page can carry a flag bit in its code byte
    // and may be longer than the part copied here.
    p[pg::kCode] = pg::kPageCode;
    p[pg::kLength] = pg::kBuiltLength;
    pg::SetNextSession(p, open);
    return SelectPage05();
}

// Function 2 closes the session. The immediate bit is clear, so the command's answer comes when
// the drive has finished it.
int16_t ScsiMmcRecorder::CloseSession(uint8_t trackByte)
{
    const uint8_t cdb[10] = {kCloseTrackSession, 0, 0x02, 0, 0, trackByte, 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

int16_t ScsiMmcRecorder::WaitUntilReady(int step) { return WaitUntilDriveReady(*this, step, kReadyLimit); }

int16_t ScsiMmcRecorder::ReadCDDA(int32_t lba, int32_t count)
{
    // Calculated in 64 bits because count is not checked yet: 1000000 blocks would be 2352000000
    // bytes, more than a 32-bit int32_t can hold.
    const int64_t bytes = int64_t(count) * kRawBlock;
    if (count < 0 || count > 0xFFFF || bytes > kDataBufferSize) {
        SetErrorText("Read request larger than the data buffer");
        status_ = -1;
        return -1;
    }
    // 0x10 asks for the user data alone, which for audio is the full 2352 bytes of a block. The
    // count fills the lower two of three length bytes, hence the limit of 65535.
    uint8_t cdb[12] = {kReadCd, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint32_t(count));
    const int16_t result = AcceptRecoveredError(ExecCommand(12, cdb, int32_t(bytes), kDataIn));
    // Additional sense code D7 lies in the vendor-specific range and counts as a successful read
    // here. The status is cleared as well, so no later look at it finds an error.
    if (result != 0 && connection_ && sense_[kSenseAsc] == kAscVendorRecovered) {
        status_ = 0;
        return 0;
    }
    return result;
}

// Prepares the drive for a whole session: cue sheet built, page 05 selected, speed set if wanted,
// next track queried, cue sheet sent, pregap written if the host supplies it. The steps share the
// data buffer, so each fills it anew just before its command.
bool ScsiMmcRecorder::PrepareSessionAtOnce(TOC& toc, bool testWrite, const DaoForm& form)
{
    CueSheetForm cueForm;
    cueForm.firstPauseForm = form.firstPauseForm;
    cueForm.mode3AsMode2 = form.mode3AsMode2;
    CueSheetEntry sheet[kCueSheetMaxEntries];
    // The sheet is built in local memory before the first command goes out, so a layout that does
    // not fit is refused with the drive untouched.
    const int entries = BuildCueSheet(toc, cueForm, sheet, kCueSheetMaxEntries);
    if (entries < 0) {
        SetErrorText("Disc-at-once: the disc layout does not fit into a cue sheet");
        status_ = -1;
        return false;
    }
    if (form.readDiscInfoTwice) {
        ReadDiscInformation(kDiscInfoLongAlloc, kDiscInfoLong);
        ReadDiscInformation(kDiscInfoLongAlloc, kDiscInfoLong);
    }
    // Session-at-once: raw blocks, no pause, track mode 0, the session
    // format of the disc.
    BuildPage05(testWrite, pg::kSessionAtOnce, 0x00, 0);
    // Set after BuildPage05, which clears the page, and before SelectPage05, which sends it.
    buffer[kModeHeader10 + pg::kSessionFormat] = SessionFormatForTocType(toc.discType);
    if (SelectPage05() != 0)
        return false;
    WaitSeconds(kAfterWriteParameters);
    // Factor 0 leaves the drive's speed as it is. Otherwise 4x sends 708 for writing and no limit
    // for reading; the answer is not examined.
    if (form.speedFactor != 0) {
        SetCdSpeed(0xFFFF, uint16_t(form.speedFactor * 177));
        WaitSeconds(kAfterSpeed);
    }
    // Only the success of this query matters here; its reply is overwritten by the cue sheet.
    if (ReadInvisibleTrack() != 0)
        return false;

    const int32_t bytes = entries * int32_t(sizeof(CueSheetEntry));
    ClearBuffer(kCueSheetMaxBytes);
    std::memcpy(buffer, sheet, size_t(bytes));
    uint8_t cdb[10] = {};
    BuildSendCueSheetCdb(cdb, uint32_t(bytes));
    if (ExecCommand(10, cdb, bytes, kDataOut) != 0)
        return false;
    WaitSeconds(kCueSheetSettle);
    if (!form.hostPregap)
        return true;
    // The pause of track 1 is audio data the host sends.
    for (int k = 0; k < kPregapWrites; ++k) {
        // Zero samples are silence. Before the first pass the buffer still holds the cue sheet,
        // which must not reach the disc as audio.
        ClearBuffer(kPregapBlocksPerWrite * kRawBlock);
        // Each write starts where the last one ended, beginning at -kLbaOffset. Write_1 is
        // virtual, so the pregap takes the same write form as the track data.
        if (Write_1(-kLbaOffset + k * kPregapBlocksPerWrite, kPregapBlocksPerWrite, false, kRawBlock) != 0)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Dev_Plextor_PX_W1210S

Dev_Plextor_PX_W1210S::Dev_Plextor_PX_W1210S(ScsiManager* owner) : Dev_Plextor_PX_W1210S(owner, kPlextorRow) {}

Dev_Plextor_PX_W1210S::Dev_Plextor_PX_W1210S(ScsiManager* owner, const DriveMember& member)
    : ScsiMmcRecorder(owner, member.erases), member_(member)
{
    // Reported before the first SetConfig: two seconds, as other drivers do.
    pause_ = 2;
}

Dev_Plextor_PX_W1210S::~Dev_Plextor_PX_W1210S() = default;

const int32_t* Dev_Plextor_PX_W1210S::GetSpeedList() { return member_.speedList; }

// Members without a speed command of their own use the generic one. Otherwise one figure serves
// reading and writing: factor 12 sends 2124 for both.
bool Dev_Plextor_PX_W1210S::SetSpeed(int32_t factor)
{
    if (!member_.ownSetSpeed)
        return ScsiDevice::SetSpeed(factor);
    // Factor 99 is a special case: reading is unlimited and writing gets 4 * 177 = 708.
    if (factor == 99)
        return SetCdSpeed(0xFFFF, uint16_t(4 * 177)) == 0;
    const uint16_t kb = uint16_t(factor * 177);
    return SetCdSpeed(kb, kb) == 0;
}

int16_t Dev_Plextor_PX_W1210S::SensePage(uint8_t page)
{
    const bool descriptor = member_.blockDescriptor;
    // The two lengths of each page differ by 8 bytes, the size of one block descriptor: 0x44
    // against 0x3C for page 05, 0x26 against 0x1E for the other.
    const uint8_t length = page == pg::kPageCode ? (descriptor ? 0x44 : 0x3C) : (descriptor ? 0x26 : 0x1E);
    ClearBuffer(length);
    const uint8_t cdb[10] = {kModeSense10, 0, page, 0, 0, 0, 0, 0, length, 0};
    const int16_t result = ExecCommand(10, cdb, length, kDataIn);
    // A unit attention counts as success. The caller then reads what the buffer holds, which is
    // zero wherever no data arrived.
    if (result != 0 && connection_ && sense_[kSenseKeyByte] == kUnitAttention) {
        status_ = 0;
        return 0;
    }
    return result;
}

// Reads two pages one after the other into the same buffer, so everything needed from page 05 is
// taken before the second request. The pause comes from pause_, as last given to SetConfig, and
// not from the drive.
int16_t Dev_Plextor_PX_W1210S::GetConfig(int, WriteConfig& config)
{
    if (SensePage(pg::kPageCode) != 0)
        return status_;
    const int offset = PageOffset();
    // The block length is the last three bytes of the descriptor behind the 8-byte header: 00 08
    // 00 is 2048. Without a descriptor config.blockLength keeps the caller's value.
    if (member_.blockDescriptor)
        config.blockLength = int16_t(GetBE24(buffer + 13));
    config.testWrite = (buffer[offset + pg::kTestAndType] & pg::kTestWrite) ? 1 : 0;
    config.pause = pause_;
    const int16_t result = SensePage(atapi::page2a::kPageCode);
    // With the speed field cleared the current speed is 0, so config.speed gets the map's
    // fallback; the failure is still returned.
    if (result != 0)
        ClearBuffer(offset + atapi::page2a::kCurWriteSpeed + 2);   // go on with the cleared reply
    // The whole-number division absorbs rounding in the drive's figure: 1411 / 176 and 1416 / 176
    // both give 8.
    const int32_t current = int32_t(GetBE16(buffer + offset + atapi::page2a::kCurWriteSpeed)) / 176;
    config.speed = int16_t(member_.currentSpeedToCode.Map(current));
    return result;
}

// The member's row decides the order. Speed first ignores the speed command's answer and reports
// only the page; page first reports a failure of either. The pause goes out in blocks, 75 to the
// second: 2 becomes 150.
int16_t Dev_Plextor_PX_W1210S::SetConfig(const WriteConfig& config, int)
{
    pause_ = config.pause;
    const int32_t factor = member_.codeToFactor.Map(config.speed);
    if (member_.order == SetOrder::SpeedThenPage)
        SetCdSpeed(0xFFFF, uint16_t(factor * member_.kbPerFactor));   // its answer is not looked at
    BuildPage05(config.testWrite != 0, pg::kTrackAtOnce, pg::kDataNextSession, uint16_t(config.pause * 75));
    // A page the drive refuses is reported.
    if (SelectPage05() != 0)
        return -1;
    if (member_.order == SetOrder::SpeedThenPage)
        return 0;
    // With the Plextor row, code 12 gives factor 12, and an unlisted code such as 14 falls back to
    // 4x.
    return SetSpeed(factor) ? 0 : -1;
}

int32_t Dev_Plextor_PX_W1210S::FirstWriteAdress(int, int, int32_t, int)
{
    const int32_t address = NextWritableAddress();
    // The offset belongs to an address the drive gave, never to a failure.
    if (address > 0 && member_.addressOffset != 0)
        return address - member_.addressOffset;
    return address;
}

// The test-write setting is read back from the drive, so SetConfig must have sent it before.
// GetConfig also has to run ahead of BuildPage05, because both use the data buffer.
int16_t Dev_Plextor_PX_W1210S::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t,
                                          int32_t, bool)
{
    const uint8_t rezero[6] = {kRezeroUnit, 0, 0, 0, 0, 0};
    // The answer is ignored; a drive that refuses this command can still write the track.
    ExecCommand(6, rezero, 0, kNoData);
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return status_;
    // A pause of 0 is replaced by the default here, whereas SetConfig sends 0 as it is.
    const uint16_t pause = config.pause == 0 ? pg::kDefaultPause : uint16_t(config.pause * 75);
    BuildPage05(config.testWrite != 0, pg::kTrackAtOnce, pg::kDataNextSession, pause);
    SetTrackFields(config.testWrite != 0, blockType, kind, track);
    if (SelectPage05() != 0)
        return status_;
    return ReadInvisibleTrack();
}

int16_t Dev_Plextor_PX_W1210S::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return Write10(lba, count, blockLength);
}

// Flushing the cache is all that is done for the track here; the session stays open until
// Fixation.
int16_t Dev_Plextor_PX_W1210S::CloseTrack(int, int, int, int32_t, int, bool)
{
    return SynchronizeCache() == 0 ? 0 : status_;
}

// The next-session setting must reach the drive before the close, which uses it to decide whether
// another session may follow. Any step that fails ends the sequence.
int16_t Dev_Plextor_PX_W1210S::Fixation(int, int16_t, int multisession, int trackCount)
{
    if (SelectNextSession(multisession != 0) != 0)
        return status_;
    if (CloseSession(uint8_t(trackCount)) != 0)
        return status_;
    return WaitUntilReady(kFixationStep);
}

bool Dev_Plextor_PX_W1210S::PrepareDAO(TOC& toc, int)
{
    if (toc.TrackCount() == 0) {
        SetErrorText("Disc-at-once: the disc has no tracks");
        status_ = -1;
        return false;
    }
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;
    // No repeated disc information, no speed command, so the speed set by SetConfig stays, and the
    // host writes the pregap of track 1.
    const DaoForm form{false, 0, kCueFormAudio, false, true};
    return PrepareSessionAtOnce(toc, config.testWrite != 0, form);
}

bool Dev_Plextor_PX_W1210S::EndDAO(TOC&)
{
    return SynchronizeCache() == 0;
}

// ---------------------------------------------------------------------------
// Dev_Toshiba_SDR1002

Dev_Toshiba_SDR1002::Dev_Toshiba_SDR1002(ScsiManager* owner) : Dev_Toshiba_SDR1002(owner, kToshibaRow) {}

Dev_Toshiba_SDR1002::Dev_Toshiba_SDR1002(ScsiManager* owner, const LocalMember& member)
    : ScsiMmcRecorder(owner, member.erases), member_(member)
{
    Shown() = LocalConfig{};
}

Dev_Toshiba_SDR1002::~Dev_Toshiba_SDR1002() = default;

const int32_t* Dev_Toshiba_SDR1002::GetSpeedList() { return member_.speedList; }

// Unlisted codes give -1: code 2 returns 4, code 10 returns -1.
int32_t Dev_Toshiba_SDR1002::FactorOfCode(int8_t code)
{
    static const NumberMap map{kCodes8, -1};
    return map.Map(code);
}

// Answers from memory, without a command to the drive. From WriteTrack or PrepareDAO until
// Fixation or EndDAO it reports write_, the set the running job uses, instead of the one behind
// Shown().
int16_t Dev_Toshiba_SDR1002::GetConfig(int, WriteConfig& config)
{
    const LocalConfig& set = writing_ ? write_ : Shown();
    config.testWrite = set.testWrite;
    config.speed = set.speed;
    config.blockLength = int16_t(set.blockLength & 0xFFFF);
    config.pause = int16_t(set.pause & 0xFFFF);
    return 0;
}

// Nothing is sent to the drive here. The settings take effect in WriteTrack or PrepareDAO, so a
// value the drive refuses is not noticed before then.
int16_t Dev_Toshiba_SDR1002::SetConfig(const WriteConfig& config, int)
{
    LocalConfig set;
    set.testWrite = config.testWrite;
    set.speed = int8_t(config.speed);
    // The step through uint16_t prevents sign extension when the 16-bit length is widened.
    set.blockLength = uint32_t(uint16_t(config.blockLength));
    set.pause = config.pause;
    Shown() = set;
    write_ = set;
    return 0;
}

int16_t Dev_Toshiba_SDR1002::SendWriteSpeed()
{
    return SetCdSpeed(0xFFFF, uint16_t(FactorOfCode(write_.speed) * 177));
}

int32_t Dev_Toshiba_SDR1002::FirstWriteAdress(int, int, int32_t, int)
{
    return NextWritableAddress();
}

int16_t Dev_Toshiba_SDR1002::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t,
                                        bool)
{
    writing_ = true;
    // Neither the replies nor the answers are examined; BuildPage05 prepares the buffer afresh
    // afterwards.
    ReadDiscInformation(kDiscInfoLongAlloc, kDiscInfoLong);
    ReadDiscInformation(kDiscInfoLongAlloc, kDiscInfoLong);
    const bool test = write_.testWrite != 0;
    const uint16_t pause = write_.pause == 0 ? pg::kDefaultPause : uint16_t(write_.pause);
    BuildPage05(test, pg::kTrackAtOnce, pg::kDataNextSession, pause);
    SetTrackFields(test, blockType, kind, track);
    // A page the drive refuses is reported here, not at the first write.
    if (SelectPage05() != 0)
        return status_;
    return SendWriteSpeed();
}

// The member's row chooses whether a busy drive is asked again and whether the buffer capacity is
// queried afterwards. That query also follows a failed write, and the value returned is always the
// write's own.
int16_t Dev_Toshiba_SDR1002::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    int16_t result = 0;
    switch (member_.write) {
    case WriteForm::Repeated:
        return Write10Repeated(lba, count, blockLength);
    case WriteForm::RepeatedThenCapacity:
        result = Write10Repeated(lba, count, blockLength);
        break;
    case WriteForm::OnceThenCapacity:
        result = Write10(lba, count, blockLength);
        break;
    }
    ReadBufferCapacityAfter();
    return result;
}

int16_t Dev_Toshiba_SDR1002::CloseTrack(int, int, int, int32_t, int, bool)
{
    if (SynchronizeCache() != 0)
        return status_;
    // The fixed wait follows a successful flush only; a failure is returned at once.
    KT_Clock::Get().SleepMs(kCloseTrackWaitMs);
    return 0;
}

int16_t Dev_Toshiba_SDR1002::Fixation(int, int16_t, int multisession, int)
{
    // Cleared before anything can fail, so GetConfig returns to the shown settings even if the
    // session cannot be closed.
    writing_ = false;
    // A simulated write has left no session on the disc to close, so success is reported without a
    // command.
    if (write_.testWrite)
        return 0;
    if (SelectNextSession(multisession != 0) != 0)
        return status_;
    return CloseSession(0) == 0 ? 0 : status_;
}

bool Dev_Toshiba_SDR1002::PrepareDAO(TOC& toc, int)
{
    if (toc.TrackCount() == 0) {
        SetErrorText("Disc-at-once: the disc has no tracks");
        status_ = -1;
        return false;
    }
    writing_ = true;
    // The host writes the pregap only when the cue sheet describes the first pause as audio, so
    // the sheet and the data sent agree.
    const bool hostPregap = member_.firstPauseForm == kCueFormAudio;
    const DaoForm form{true, FactorOfCode(write_.speed), member_.firstPauseForm, true, hostPregap};
    return PrepareSessionAtOnce(toc, write_.testWrite != 0, form);
}

bool Dev_Toshiba_SDR1002::EndDAO(TOC&)
{
    // Cleared ahead of the flush, so the job counts as ended even when the flush fails.
    writing_ = false;
    return SynchronizeCache() == 0;
}

// ---------------------------------------------------------------------------

void RegisterScsiMmcDrivers()
{
    // The driver id selects the class, and through it the table row with the drive's speeds,
    // command order and write form.
    ScsiManager::RegisterDriver(kDriverIdPlextorPXW1210S, &CreateDriver<Dev_Plextor_PX_W1210S>);
    ScsiManager::RegisterDriver(kDriverIdJVC2082, &CreateDriver<Dev_JVC2082>);
    ScsiManager::RegisterDriver(kDriverIdSanyoR800, &CreateDriver<Dev_SanyoR800>);
    ScsiManager::RegisterDriver(kDriverIdToshibaSDR1002, &CreateDriver<Dev_Toshiba_SDR1002>);
    ScsiManager::RegisterDriver(kDriverIdPanasonic7585, &CreateDriver<Dev_Panasonic7585>);
    ScsiManager::RegisterDriver(kDriverIdHP9200, &CreateDriver<Dev_HP9200>);
    ScsiManager::RegisterDriver(kDriverIdPanasonic7582, &CreateDriver<Dev_Panasonic7582>);
}
