// The ATAPI cue-sheet disc-at-once family: Dev_Waitec_WT3284 and the member
// table of the others; the erase shared with Dev_HP3100; the registration of
// both ATAPI families (with the drivers without disc-at-once).
#include "device/drivers/atapi_dao.h"

#include <cstring>
#include <initializer_list>

#include "device/drivers/atapi_nodao.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_messages.h"

namespace {

// Every packet below is built in a 12-byte array with its operation code in byte 0. The length
// handed to ExecCommand decides how much of it counts: some commands go out as 12 bytes, others as
// 10 with the last two left zero.
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kReadTrackInfo = 0x52;
constexpr uint8_t kSyncCache = 0x35;
constexpr uint8_t kCloseTrackSession = 0x5B;
constexpr uint8_t kBlank = 0xA1;

// Used both as the allocation length in the CDB and as the transfer length of ExecCommand; the two
// have to stay equal.
constexpr int32_t kTrackInfoReply = 28;
// These offsets hold for fixed-format sense data only, so BlankAndWait checks the response code
// before it reads them.
constexpr int kSenseAsc = 12;
constexpr int kSenseAscq = 13;

// The area the cue sheet is built in; raw blocks of the first pregap.
constexpr int32_t kCueArea = kCueSheetMaxBytes;
constexpr int32_t kRawBlock = 2352;

namespace pg = atapi::page05;

// Sets one bit per speed code, so Codes({6, 8}) is 0x140. A code has to lie between 0 and 31 to
// fit the 32-bit mask.
constexpr uint32_t Codes(std::initializer_list<int> codes)
{
    uint32_t bits = 0;
    for (int c : codes)
        bits |= 1u << c;
    return bits;
}

// Speed lists.
constexpr int32_t kSpeeds16[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 0};
constexpr int32_t kSpeeds12[] = {1, 2, 4, 6, 8, 10, 12, 0};
constexpr int32_t kSpeeds8[] = {1, 2, 4, 6, 8, 0};
constexpr int32_t kSpeeds4[] = {1, 2, 4, 0};

using M = Dev_Waitec_WT3284;
using Tray = M::Tray;
using Fix = M::FixationForm;
using Prep = M::PrepareForm;
using End = M::EndForm;
using Erase = M::Erase;

// Speed maps.
constexpr M::SpeedMap kMapWaitec{{1, 2, 4}, Codes({6, 8}), 4};
// Codes 0 and 1 both give 2 here, so no code selects 1x. Code 12 is in the mask and stays 12,
// while code 3 is not and gives 6.
constexpr M::SpeedMap kMapCrw2100{{2, 2, 4}, Codes({8, 10, 12, 14, 16}), 6};
constexpr M::SpeedMap kMapTeac{{2, 2, 4}, Codes({8, 10, 12}), 6};
constexpr M::SpeedMap kMapCrx140{{1, 2, 4}, Codes({6, 8}), 6};
// With an empty mask no code above 2 keeps its own number; each of them gives 6.
constexpr M::SpeedMap kMap4x{{1, 2, 4}, 0, 6};

// Wait of the end of disc-at-once without SYNCHRONIZE CACHE, by x-factor.
int64_t EndWaitMs(int32_t factor)
{
    // Steps other than 1, 2 and 4 share the 70 s of double speed; WaitAfterDao passes 6 for them.
    switch (factor) {
    case 1: return 130000;
    case 2: return 70000;
    case 4: return 40000;
    default: return 70000;
    }
}

} // namespace

// The member table: what each member does differently from the pattern.
//                                       speeds     map          tray             retry  fixation       prepare  end               erase                 byte 1  drive page
static const M::Member kWaitecRow       {kSpeeds8,  kMapWaitec,  Tray::Always,   true,  Fix::P,        Prep::A, End::SyncTwice,   Erase::DiscAndSession, 0x10, false};
// The header declares these rows extern, which gives the const objects external linkage; the
// FamilyMember classes there need it to take a row as template argument.
const M::Member kDev_YAMAHA_CRW2100ERow {kSpeeds16, kMapCrw2100, Tray::Always,   true,  Fix::Q,        Prep::B, End::SyncOnce,    Erase::DiscAndSession, 0x10, false};
const M::Member kDev_Teac_CD_512EBRow   {kSpeeds12, kMapTeac,    Tray::Always,   false, Fix::Q,        Prep::B, End::SyncOnce,    Erase::DiscAndSession, 0x10, false};
// The one row that ends disc-at-once by waiting: EndDAO sends no SYNCHRONIZE CACHE for it.
const M::Member kDev_LG8042BRow         {kSpeeds4,  kMap4x,      Tray::Always,   true,  Fix::P,        Prep::A, End::Wait,        Erase::DiscAndSession, 0x10, false};
// PrepareDAO tests for forms B and E only, so form C takes the same path as A.
const M::Member kDev_SonyCRX140ERow     {kSpeeds8,  kMapCrx140,  Tray::Always,   true,  Fix::R,        Prep::C, End::SyncOnce,    Erase::DiscAndSession, 0x10, false};
// Form D has no branch in PrepareDAO either. Its extra speed step comes from Dev_Phi_Pca460's
// override of AfterDaoWriteParameters, so this row has to be used with that class.
static const M::Member kPca460Row       {kSpeeds4,  kMap4x,      Tray::ProductT, true,  Fix::Recorder, Prep::D, End::SyncOnce,    Erase::DiscAndSession, 0x12, false};
const M::Member kDev_MP7040ARow         {kSpeeds4,  kMap4x,      Tray::Always,   false, Fix::Recorder, Prep::B, End::SyncOnce,    Erase::DiscAndSession, 0x10, false};
const M::Member kDev_SonyCRX100Row      {kSpeeds4,  kMap4x,      Tray::Always,   false, Fix::R,        Prep::C, End::SyncOnce,    Erase::DiscAndSession, 0x10, false};
const M::Member kDev_HP8100Row          {kSpeeds4,  kMap4x,      Tray::ProductT, false, Fix::P,        Prep::C, End::SyncOnce,    Erase::DiscAndSession, 0x10, false};
// The last column steers SetConfig and WriteTrack only. The fixation takes the drive's page
// because of form Y and the disc-at-once preparation because of form E, so a row that is to work
// on the drive's page throughout needs all three.
const M::Member kDev_Yamaha401Row       {kSpeeds4,  kMap4x,      Tray::ProductT, true,  Fix::Y,        Prep::E, End::SyncChecked, Erase::None,           0x10, true};
const M::Member kDev_Yamaha4001Row      {kSpeeds4,  kMap4x,      Tray::Always,   true,  Fix::Y,        Prep::E, End::SyncChecked, Erase::WholeDiscOnly,  0x10, true};

// ---------------------------------------------------------------------------
// Erasing, shared with Dev_HP3100

int16_t BlankAndWait(ScsiDevice& device, uint8_t blankingType, bool noSenseIsSuccess)
{
    // The immediate bit in byte 1 stays clear, so the command remains outstanding until the erase
    // has ended. That is why it is started asynchronously and polled instead of being sent with
    // ExecCommand.
    const uint8_t cdb[12] = {kBlank, blankingType, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!device.ExecCommandAsync(12, cdb, 0, ScsiBaseDevice::kNoData)) {
        device.SetStatus(-1);
        return -1;
    }
    // The limit is 10800 s, handed over in milliseconds. It is tested before each 10-s pause and
    // the poll follows the pause, so an erase that ends during the last pause is still noticed.
    KT_Deadline deadline(int64_t(Dev_Waitec_WT3284::kBlankLimit) * 1000);
    for (;;) {
        if (deadline.Expired()) {
            device.FormatErrorText("Erasing not finished after %d seconds", Dev_Waitec_WT3284::kBlankLimit);
            device.SetStatus(-1);
            return -1;
        }
        ScsiBaseDevice::WaitSeconds(Dev_Waitec_WT3284::kBlankPollStep);
        // 0 means finished and -1 failed; any other value keeps the loop going.
        const int16_t state = device.PollCommand();
        if (state == 0)
            return 0;
        if (state == -1) {
            // Some drives end an erase with a check condition that says
            // nothing (no additional sense): the disc is blank all the same.
            // A failure without any sense data from the drive is no such
            // answer.
            const uint8_t* sense = device.GetSense();
            // The mask drops the valid bit and the lowest bit, so 0x70, 0x71, 0xF0 and 0xF1 all
            // pass. Sense data left all zero does not, although its ASC and ASCQ would read 0 as
            // well.
            const bool driveAnswered = (sense[0] & 0x7E) == 0x70;
            if (noSenseIsSuccess && driveAnswered && sense[kSenseAsc] == 0 && sense[kSenseAscq] == 0) {
                device.SetStatus(0);
                return 0;
            }
            device.SetStatus(-1);
            return -1;
        }
    }
}

// ---------------------------------------------------------------------------
// Dev_Waitec_WT3284

int32_t Dev_Waitec_WT3284::SpeedMap::FactorOf(int16_t code) const
{
    // The range check keeps the index inside the three entries of low; a negative code falls
    // through to other.
    if (code >= 0 && code <= 2)
        return low[code];
    // The bound of 32 keeps the shift defined. With kMapTeac, code 10 finds its bit and returns
    // 10, while code 14 does not and returns 6.
    if (code > 2 && code < 32 && (same & (1u << code)))
        return code;
    return other;
}

Dev_Waitec_WT3284::Dev_Waitec_WT3284(ScsiManager* owner) : Dev_Waitec_WT3284(owner, kWaitecRow) {}

// Only a reference to the row is kept, so the row has to outlive the driver; the rows in this file
// have static storage.
Dev_Waitec_WT3284::Dev_Waitec_WT3284(ScsiManager* owner, const Member& member)
    : RawDiscAtOnce<Dev_ATAPIRecorder>(owner), member_(member)
{
}

Dev_Waitec_WT3284::~Dev_Waitec_WT3284() = default;

const int32_t* Dev_Waitec_WT3284::GetSpeedList() { return member_.speedList; }

bool Dev_Waitec_WT3284::CanLoadTray()
{
    // The product name starts at INQUIRY byte 16, so byte 22 is its seventh character: the 't' of
    // "CD-Writer+ 8100".
    if (member_.tray == Tray::ProductT)
        return inquiry_[22] == 't';
    return true;
}

bool Dev_Waitec_WT3284::ReservedCapability1() { return false; }
bool Dev_Waitec_WT3284::ReservedCapability2() { return false; }

// ---- Write parameters

void Dev_Waitec_WT3284::BuildOwnPage(uint8_t* list)
{
    // The mode header stays zero too. Its block descriptor length of 0 tells the drive that the
    // page follows the header directly.
    std::memset(list, 0, atapi::kSetModeSize);
    uint8_t* p = list + atapi::kModeHeader10;
    p[pg::kCode] = pg::kPageCode;
    p[pg::kLength] = pg::kBuiltLength;
}

bool Dev_Waitec_WT3284::CopyDrivePage(uint8_t* list)
{
    const uint8_t* page = RequireModePage(pg::kPageCode, "Mode page 05 not available");
    if (!page)
        return false;
    // The header in front of the page is left zero as in BuildOwnPage. The page length byte is the
    // drive's own, not kBuiltLength.
    std::memset(list, 0, atapi::kSetModeCopySize);
    uint8_t* p = list + atapi::kModeHeader10;
    std::memcpy(p, page, atapi::kSetModeCopySize - atapi::kModeHeader10);
    p[pg::kCode] = pg::kPageCode;   // the PS bit is reserved in MODE SELECT
    return true;
}

// The caller's array has to hold kSetModeCopySize bytes, the larger of the two forms. Only the
// returned number of bytes is filled, so the same length must be passed on to
// SelectWriteParameters.
int Dev_Waitec_WT3284::StartParameterList(uint8_t* list, bool drivePage)
{
    if (!drivePage) {
        BuildOwnPage(list);
        return atapi::kSetModeSize;
    }
    if (!CopyDrivePage(list))
        return 0;
    return atapi::kSetModeCopySize;
}

int16_t Dev_Waitec_WT3284::SelectWriteParameters(const uint8_t* list, int length)
{
    if (!buffer) {
        SetErrorText("Not allocated");
        status_ = -1;
        return -1;
    }
    // The list overwrites the start of the data buffer, so nothing still needed may lie there.
    // memmove also allows a list that is itself inside the buffer.
    std::memmove(buffer, list, size_t(length));
    // Bytes 7 and 8 carry the list length with the high byte first: 60 bytes give 0x00 0x3C, 64
    // give 0x00 0x40.
    const uint8_t cdb[12] = {kModeSelect10, member_.modeSelectByte1, 0, 0, 0, 0, 0, uint8_t(length >> 8),
                             uint8_t(length), 0, 0, 0};
    return ExecCommand(12, cdb, length, kDataOut);
}

int16_t Dev_Waitec_WT3284::SetConfig(const WriteConfig& config, int /*mode*/)
{
    blockLength_ = config.blockLength;
    // The speed goes to the drive before the write parameters, and a refusal ends the call with no
    // MODE SELECT sent. Code 3 on the Waitec map, for example, selects factor 4.
    if (!SetSpeed(member_.speeds.FactorOf(config.speed)))
        return -1;
    uint8_t list[atapi::kSetModeCopySize];
    const int length = StartParameterList(list, member_.drivePage);
    if (length == 0)
        return -1;
    // On the drive's page only the write type changes; its pause and the
    // rest stay.
    if (!member_.drivePage)
        PutBE16(list + atapi::kModeHeader10 + pg::kAudioPause, pg::kDefaultPause);
    // Test flag and write type share this byte, so it is replaced as a whole on either kind of
    // page.
    list[atapi::kModeHeader10 + pg::kTestAndType] = pg::TestAndType(config.testWrite, pg::kTrackAtOnce);
    return SelectWriteParameters(list, length);
}

int16_t Dev_Waitec_WT3284::WriteTrack(int blockType, int kind, int track, uint8_t, uint8_t, int32_t, int32_t,
                                      bool)
{
    // The configuration is read for its test-write flag alone: the byte that holds it is written
    // anew for each track, and a test run has to remain one.
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    uint8_t list[atapi::kSetModeCopySize];
    const int length = StartParameterList(list, member_.drivePage);
    if (length == 0)
        return -1;
    // A raw track gets track mode 0. Fields a page built from zero leaves 0
    // and a track does not set stay as they are: on the drive's own page,
    // the session format of later audio and form 2 tracks.
    SetTrackPage(list + atapi::kModeHeader10, config.testWrite, blockType, kind, track, 0x00);
    return SelectWriteParameters(list, length);
}

// ---- Block writes

int16_t Dev_Waitec_WT3284::Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength)
{
    // The base class is named explicitly in both calls. A plain Write_1 inside the lambda would
    // dispatch back to this method and recurse.
    if (!member_.retryLongWrite)
        return Dev_ATAPIRecorder::Write_1(lba, count, last, blockLength);
    return SendWhileLongWrite([&] { return Dev_ATAPIRecorder::Write_1(lba, count, last, blockLength); },
                              kLongWriteLimitMs);
}

// ---- Fixation

int16_t Dev_Waitec_WT3284::CloseSession12()
{
    // Byte 2 asks for the session to be closed, and the track number in byte 5 stays 0. The
    // immediate bit is clear here as well.
    const uint8_t cdb[12] = {kCloseTrackSession, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(12, cdb, 0, kNoData);
}

// Shared by forms P, R and Y: select track-at-once parameters that say whether another session may
// follow, then close the session. The close takes that choice from the page, so the MODE SELECT
// has to succeed first.
int16_t Dev_Waitec_WT3284::FixationOnPage(int multisession, bool drivePage, bool waitAfter)
{
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    uint8_t list[atapi::kSetModeCopySize];
    const int length = StartParameterList(list, drivePage);
    if (length == 0)
        return -1;
    uint8_t* p = list + atapi::kModeHeader10;
    p[pg::kTestAndType] = pg::TestAndType(config.testWrite, pg::kTrackAtOnce);
    if (drivePage) {
        // On the drive's page only the next-session bits may change, as the same byte holds other
        // settings. On a page built from zero the whole byte can be written.
        pg::SetNextSession(p, multisession != 0);
    } else {
        p[pg::kTrackMode] = multisession != 0 ? pg::kMultiSessionBits : 0x00;
    }
    if (SelectWriteParameters(list, length) != 0)
        return status_;
    // A test write closes nothing.
    if (config.testWrite)
        return 0;
    if (CloseSession12() != 0)
        return status_;
    if (!waitAfter)
        return 0;
    return WaitUntilReady(kReadyStepAfter);
}

int16_t Dev_Waitec_WT3284::Fixation(int one, int16_t discType, int multisession, int trackCount)
{
    // Form Q is the only one that leaves the switch by break; its own sequence follows below.
    switch (member_.fixation) {
    case FixationForm::Recorder:
        return Dev_ATAPIRecorder::Fixation(one, discType, multisession, trackCount);
    case FixationForm::P:
        return FixationOnPage(multisession, false, true);
    case FixationForm::R:
        return FixationOnPage(multisession, false, false);
    case FixationForm::Y:
        return FixationOnPage(multisession, true, true);
    case FixationForm::Q:
        break;
    }
    // Closed as the drive's page stands, in test mode too.
    if (WaitUntilReady(kReadyStepFirst) != 0)
        return -1;
    // Unlike CloseSession12, this one puts the low 8 bits of the track count in byte 5 and is sent
    // with length 10.
    const uint8_t cdb[12] = {kCloseTrackSession, 0, 0x02, 0, 0, uint8_t(trackCount), 0, 0, 0, 0, 0, 0};
    if (ExecCommand(10, cdb, 0, kNoData) != 0)
        return status_;
    return WaitUntilReady(kReadyStepAfter);
}

// ---- Erasing

bool Dev_Waitec_WT3284::CanBlank()
{
    if (member_.erase == Erase::None)
        return ScsiDevice::CanBlank();
    return true;
}

bool Dev_Waitec_WT3284::CanBlankSession()
{
    if (member_.erase == Erase::None)
        return ScsiDevice::CanBlankSession();
    // This answers only what is offered. BlankSession still sends the command for DiscAndSession
    // rows when it is called.
    return false;
}

int16_t Dev_Waitec_WT3284::BlankDisc()
{
    if (member_.erase == Erase::None)
        return ScsiDevice::BlankDisc();
    // The last argument accepts a check condition without additional sense as a finished erase;
    // BlankSession passes false and treats the same answer as a failure.
    return BlankAndWait(*this, kBlankingDisc, true);
}

int16_t Dev_Waitec_WT3284::BlankSession()
{
    switch (member_.erase) {
    case Erase::None:
        return ScsiDevice::BlankSession();
    case Erase::WholeDiscOnly:
        Refuse(KT_MSG_NOT_SUPPORTED);
        return -1;
    case Erase::DiscAndSession:
        break;
    }
    return BlankAndWait(*this, kBlankingLastSession, false);
}

// ---- Disc-at-once

bool Dev_Waitec_WT3284::AfterDaoWriteParameters() { return true; }

int16_t Dev_Waitec_WT3284::ReadInvisibleTrack()
{
    // Byte 1 says that the address is a track number, and 0xFF in byte 5 names the invisible
    // track. The reply lands in the data buffer.
    const uint8_t cdb[12] = {kReadTrackInfo, 0x01, 0, 0, 0, 0xFF, 0, 0, kTrackInfoReply, 0, 0, 0};
    return ExecCommand(10, cdb, kTrackInfoReply, kDataIn);
}

int16_t Dev_Waitec_WT3284::SendCueSheet(const CueSheetEntry* entries, int count)
{
    const int32_t bytes = count * int32_t(sizeof(CueSheetEntry));
    if (!buffer || bytes > kCueArea) {
        SetErrorText(buffer ? "Cue sheet too large" : "Not allocated");
        status_ = -1;
        return -1;
    }
    ClearBuffer(kCueArea);
    std::memcpy(buffer, entries, size_t(bytes));
    uint8_t cdb[12] = {};
    BuildSendCueSheetCdb(cdb, uint32_t(bytes));
    return ExecCommand(10, cdb, bytes, kDataOut);
}

int16_t Dev_Waitec_WT3284::SynchronizeCache()
{
    // Start address and block count of 0 cover the whole cache. With the immediate bit clear, the
    // drive answers only when the flush has ended.
    const uint8_t cdb[12] = {kSyncCache, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

// The order matters: the layout is checked and the cue sheet built before the drive's settings
// change, session-at-once is selected before the sheet is sent, and pregap data comes last, since
// the drive can place it only once it knows the sheet.
bool Dev_Waitec_WT3284::PrepareDAO(TOC& toc, int /*n*/)
{
    if (toc.TrackCount() == 0) {
        SetErrorText("Disc-at-once: the disc has no tracks");
        status_ = -1;
        return false;
    }
    // Taken from the row's preparation form, not from its drivePage field.
    const bool onDrivePage = member_.prepare == PrepareForm::E;
    // The pause of track 1: generated by the drive (DATA FORM 01), or, in
    // form B, audio data the host sends (DATA FORM 00).
    CueSheetForm form;
    form.firstPauseForm = member_.prepare == PrepareForm::B ? kCueFormAudio : kCueFormLeadInOut;
    // Built on the stack because the commands before SendCueSheet use the data buffer themselves.
    CueSheetEntry sheet[kCueSheetMaxEntries];
    const int entries = BuildCueSheet(toc, form, sheet, kCueSheetMaxEntries);
    if (entries < 0) {
        SetErrorText("Disc-at-once: the disc layout does not fit into a cue sheet");
        status_ = -1;
        return false;
    }

    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;

    // Write parameters for session-at-once.
    uint8_t list[atapi::kSetModeCopySize];
    const int length = StartParameterList(list, onDrivePage);
    if (length == 0)
        return false;
    // A page built from zero has raw blocks, no pause and track mode 0
    // (all zero); the drive's own page gets the default pause.
    if (onDrivePage)
        PutBE16(list + atapi::kModeHeader10 + pg::kAudioPause, pg::kDefaultPause);
    uint8_t* p = list + atapi::kModeHeader10;
    p[pg::kTestAndType] = pg::TestAndType(config.testWrite, pg::kSessionAtOnce);
    // On the drive's own page the packet size and session format may hold values from earlier use,
    // so both are set explicitly.
    PutBE32(p + pg::kPacketSize, 0);
    p[pg::kSessionFormat] = SessionFormatForTocType(toc.discType);
    if (SelectWriteParameters(list, length) != 0)
        return false;
    // Dev_Phi_Pca460 sets its write speed at this point; a refusal ends the preparation before any
    // cue sheet is sent.
    if (!AfterDaoWriteParameters())
        return false;

    if (!onDrivePage && ReadInvisibleTrack() != 0)
        return false;
    if (SendCueSheet(sheet, entries) != 0)
        return false;
    if (onDrivePage)
        return true;
    WaitSeconds(kCueSheetSettle);

    // The host writes the first pregap only where the cue sheet gives it
    // audio data; a pause the drive generates takes no data from the host,
    // and the drive refuses writes into it.
    if (form.firstPauseForm != kCueFormAudio)
        return true;
    // Clears 10 * 2352 = 23520 bytes once, as all the writes send the same silence. It has to come
    // after SendCueSheet, which leaves the sheet at the start of this buffer.
    ClearBuffer(kPregapBlocksPerWrite * kRawBlock);
    for (int k = 0; k < kPregapWrites; ++k) {
        // The first write covers LBA -150 to -141 and the last, with k = 14, -10 to -1, so the
        // caller's block 0 follows without a gap. The call is virtual, so the row's rule for
        // resending applies here too.
        if (Write_1(-kLbaOffset + k * kPregapBlocksPerWrite, kPregapBlocksPerWrite, false, kRawBlock) != 0)
            return false;
    }
    return true;
}

int16_t Dev_Waitec_WT3284::WaitAfterDao()
{
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    // The factor here only picks a waiting time and does not go through the row's speed map. Any
    // code other than the three named ones becomes 6.
    const int32_t factor = config.speed == kSpeedCode1x   ? 1
                           : config.speed == kSpeedCode2x ? 2
                           : config.speed == kSpeedCode4x ? 4
                                                          : 6;
    const int64_t waitMs = EndWaitMs(factor);
    int64_t elapsed = 0;
    // The answer of TEST UNIT READY is ignored, so the full time passes even if the drive is ready
    // sooner. Since the test is <=, there is one round more than the seconds asked for: 40000 ms
    // gives 41 rounds.
    do {
        TestUnitReady();
        KT_Clock::Get().SleepMs(1000);
        elapsed += 1000;
    } while (elapsed <= waitMs);
    return 0;
}

bool Dev_Waitec_WT3284::EndDAO(TOC& /*toc*/)
{
    switch (member_.end) {
    case EndForm::SyncTwice:
        SynchronizeCache();
        SynchronizeCache();
        return true;
    case EndForm::SyncOnce:
        SynchronizeCache();
        return true;
    case EndForm::SyncChecked:
        // Here a failed flush makes the whole disc-at-once end fail; the two forms above drop the
        // result.
        return SynchronizeCache() == 0;
    case EndForm::Wait:
        // This can be false only when GetConfig fails, as the wait itself has no failing outcome.
        return WaitAfterDao() == 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The members

Dev_Phi_Pca460::Dev_Phi_Pca460(ScsiManager* owner) : Dev_Waitec_WT3284(owner, kPca460Row) {}
Dev_Phi_Pca460::~Dev_Phi_Pca460() = default;

int16_t Dev_Phi_Pca460::SetConfig(const WriteConfig& config, int mode)
{
    // Stores the mapped factor, not the speed code: code 2 becomes 4. It is kept before the base
    // class talks to the drive, so it changes even when that call fails.
    writeSpeed_ = int16_t(SpeedFactorFor(config.speed));
    return Dev_Waitec_WT3284::SetConfig(config, mode);
}

// Sends the kept factor straight to SetSpeed, without mapping it a second time. Before any
// SetConfig it is the initial 4.
bool Dev_Phi_Pca460::AfterDaoWriteParameters() { return SetSpeed(writeSpeed_); }

// ---------------------------------------------------------------------------

void RegisterAtapiDaoDrivers()
{
    // Each entry pairs an id with the address of a factory function; no driver object is created
    // here.
    ScsiManager::RegisterDriver(kDriverIdWaitecWT3284, &CreateDriver<Dev_Waitec_WT3284>);
    ScsiManager::RegisterDriver(kDriverIdYamahaCRW2100E, &CreateDriver<Dev_YAMAHA_CRW2100E>);
    ScsiManager::RegisterDriver(kDriverIdTeacCD512EB, &CreateDriver<Dev_Teac_CD_512EB>);
    ScsiManager::RegisterDriver(kDriverIdLG8042B, &CreateDriver<Dev_LG8042B>);
    ScsiManager::RegisterDriver(kDriverIdSonyCRX140E, &CreateDriver<Dev_SonyCRX140E>);
    ScsiManager::RegisterDriver(kDriverIdPhiPca460, &CreateDriver<Dev_Phi_Pca460>);
    ScsiManager::RegisterDriver(kDriverIdMP7040A, &CreateDriver<Dev_MP7040A>);
    ScsiManager::RegisterDriver(kDriverIdSonyCRX100, &CreateDriver<Dev_SonyCRX100>);
    ScsiManager::RegisterDriver(kDriverIdHP8100, &CreateDriver<Dev_HP8100>);
    ScsiManager::RegisterDriver(kDriverIdYamaha401, &CreateDriver<Dev_Yamaha401>);
    ScsiManager::RegisterDriver(kDriverIdYamaha4001, &CreateDriver<Dev_Yamaha4001>);
    ScsiManager::RegisterDriver(kDriverIdDelta, &CreateDriver<Dev_Delta>);
    ScsiManager::RegisterDriver(kDriverIdHP3100, &CreateDriver<Dev_HP3100>);
}
