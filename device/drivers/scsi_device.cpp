// The recorder interface's generic behaviour: configuration, speeds, the
// disc images, free space, the refusals, and the audio read command of
// "MSG/SCSI.MSG". The track writer and the track reader have files of their
// own.
#include "device/drivers/scsi_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_messages.h"
#include "lib/kt_profile.h"

namespace {

constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kReadTrackInformation = 0x52;
// READ TRACK INFORMATION: the reply up to the last recorded address.
constexpr int32_t kTrackInformationReply = 36;
constexpr int32_t kTrackInformationLast = 32;
constexpr uint8_t kModeSense6 = 0x1A;
constexpr uint8_t kModeSelect6 = 0x15;

// Sense byte 2 of an empty disc's refusal.
constexpr uint8_t kBlankCheck = 0x08;

constexpr int32_t kTocHeaderSize = 4;
constexpr int32_t kTocEntrySize = 8;
constexpr uint8_t kLeadOutTrack = 0xAA;
constexpr int32_t kAudioBlockBytes = 2352;
constexpr int kSessionEntries = 100;

// The slot of the track numbered number in toc; -1 when it holds none.
int IndexOfTrack(const TOC& toc, int number)
{
    for (int i = 0; i < toc.TrackCount(); ++i)
        if (toc.tracks[i].track == number)
            return i;
    return -1;
}

// The mode parameter list that GetConfig reads and SetConfig sends back:
// 4-byte header and one 8-byte block descriptor.
constexpr int32_t kModeSenseLength = 255;
constexpr int32_t kModeSelectLength = 12;

const char* BuiltInText(int id)
{
    switch (id) {
    case kMsgInternalError: return "Interner Fehler";
    case kMsgInvalidFile: return "Die Datei ist ungültig";
    case kMsgReadError: return "Fehler beim Lesen von: %s";
    case kMsgCancelled: return "Abbruch durch den Benutzer";
    case kMsgVerifyFailed: return "Verifizierung fehlgeschlagen: Fehler auf CD";
    case kMsgTooManyErrors: return "Zuviele nicht behebbare Lesefehler auf CD";
    case kMsgNoSpace:
        return "Nicht genug Speicherplatz auf '%s'!\nBenötigt werden %liKByte, vorhanden sind %liKByte";
    case kMsgSeekError: return "Datei Positionierungsfehler";
    case kMsgBlocksWritten: return "%li Blocks geschrieben";
    default: return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Messages

const char* RecorderMessage(int id)
{
    const char* text = KT_Message(id);
    // KT_Message names a number nobody knows "Meldung <id>".
    const std::string unknown = "Meldung " + std::to_string(id);
    if (unknown == text) {
        if (const char* own = BuiltInText(id))
            return own;
    }
    return text;
}

std::string RecorderMessageText(int id, const std::string& text, long a, long b)
{
    const std::string format = RecorderMessage(id);
    std::string out;
    bool textUsed = false;
    int numbersUsed = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const char next = format[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next == 's' && !textUsed) {
            out += text;
            textUsed = true;
            ++i;
        } else if ((next == 'd' || next == 'i') && numbersUsed < 2) {
            out += std::to_string(numbersUsed++ == 0 ? a : b);
            ++i;
        } else if (next == 'l' && i + 2 < format.size() &&
                   (format[i + 2] == 'd' || format[i + 2] == 'i') && numbersUsed < 2) {
            out += std::to_string(numbersUsed++ == 0 ? a : b);
            i += 2;
        } else {
            out += format[i];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Write configuration and speed codes

void WriteConfig::ToBytes(uint8_t out[kSize]) const
{
    PutLE16(out + 0, uint16_t(speed));
    out[2] = testWrite;
    PutLE16(out + 3, uint16_t(blockLength));
    out[5] = driverFlag;
    out[6] = mediumBit7;
    out[7] = mediumBit2;
    out[8] = disc12cm;
    out[9] = mediumBit6;
    PutLE16(out + 10, uint16_t(writeForm));
    out[12] = driverByte;
    std::memcpy(out + 13, driverLong, 4);
    std::memcpy(out + 17, driverBytes, 8);
    PutLE16(out + 25, uint16_t(pause));
}

void WriteConfig::FromBytes(const uint8_t in[kSize])
{
    speed = int16_t(GetLE16(in + 0));
    testWrite = in[2];
    blockLength = int16_t(GetLE16(in + 3));
    driverFlag = in[5];
    mediumBit7 = in[6];
    mediumBit2 = in[7];
    disc12cm = in[8];
    mediumBit6 = in[9];
    writeForm = int16_t(GetLE16(in + 10));
    driverByte = in[12];
    std::memcpy(driverLong, in + 13, 4);
    std::memcpy(driverBytes, in + 17, 8);
    pause = int16_t(GetLE16(in + 25));
}

int16_t SpeedCodeOfFactor(int32_t factor)
{
    switch (factor) {
    case 1: return kSpeedCode1x;
    case 2: return kSpeedCode2x;
    case 4: return kSpeedCode4x;
    case 6: case 8: case 10: case 12: case 14: case 16: return int16_t(factor);
    default: return -1;
    }
}

int32_t SpeedFactorOfCode(int16_t code)
{
    switch (code) {
    case kSpeedCode1x: return 1;
    case kSpeedCode2x: return 2;
    case kSpeedCode4x: return 4;
    case 6: case 8: case 10: case 12: case 14: case 16: return code;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Life

ScsiDevice::ScsiDevice(ScsiManager* owner) : ScsiCdDevice(owner) {}

ScsiDevice::~ScsiDevice()
{
    transferLength_ = 0;
}

void ScsiDevice::Refuse(int messageId)
{
    SetErrorText(RecorderMessage(messageId));
    status_ = -1;
}

bool ScsiDevice::AsksStartFirst() const
{
    switch (driverId_) {
    case 11: case 12: case 17: case 30: case 34: return true;
    default: return false;
    }
}

void ScsiDevice::SwapAudioBytes(int32_t bytes)
{
    if (!buffer)
        return;
    if (bytes > kDataBufferSize)
        bytes = kDataBufferSize;
    for (int32_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t low = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = low;
    }
}

int16_t ScsiDevice::WaitForCommand(bool stopOnAbort)
{
    KT_Deadline deadline(kWriteWaitMs);
    for (;;) {
        const int16_t state = PollCommand();
        if (state == 0)
            return 0;
        if (state == -1)
            return -1;
        if (stopOnAbort && IsAborted()) {
            Refuse(kMsgCancelled);
            return -1;
        }
        if (deadline.Expired()) {
            SetErrorText("SCSI I/O: Timeout");
            status_ = -1;
            return -1;
        }
        if (deadline.RemainingMs() > 0)
            KT_Clock::Get().SleepMs(1);
    }
}

// ---------------------------------------------------------------------------
// Identification and "MSG/SCSI.MSG"

bool ScsiDevice::Init()
{
    if (!ScsiBaseDevice::Init())
        return false;

    // Section: vendor and product (INQUIRY bytes 8-31) without blanks.
    std::string section;
    for (int i = 8; i < 32; ++i) {
        const char c = char(inquiry_[i]);
        if (c == '\0')
            break;
        if (c != ' ')
            section += c;
    }

    KT_Profile profile("MSG/SCSI.MSG", ".MSG");
    std::string value = profile.ReadString(section.c_str(), "READER");
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) {
        value = "0;0";
        profile.WriteString(section.c_str(), "READER", value.c_str());
    }
    // The decimal number at the start, kept to its low byte; a second number
    // after ";" has no effect.
    unsigned command = 0;
    for (size_t i = 0; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
        command = (command * 10 + unsigned(value[i] - '0')) & 0xFF;
    audioReadCommand_ = uint8_t(command);
    return true;
}

// ---------------------------------------------------------------------------
// Speeds and configuration

const int32_t* ScsiDevice::GetSpeedList()
{
    static const int32_t kList[] = {1, 0};
    return kList;
}

int16_t ScsiDevice::GetMaxSpeed()
{
    return 1;
}

bool ScsiDevice::SetSpeed(int32_t factor)
{
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;
    switch (factor) {
    case 1: config.speed = kSpeedCode1x; break;
    case 2: config.speed = kSpeedCode2x; break;
    case 6: config.speed = 6; break;
    default: config.speed = kSpeedCode4x; break; // 99, the fastest, among them
    }
    return SetConfig(config, 0) == 0;
}

bool ScsiDevice::IsRecorder()
{
    return true;
}

int16_t ScsiDevice::GetConfig(int unused, WriteConfig& config)
{
    (void)unused;
    // MODE SENSE(6) of page 1: header, block descriptor, page.
    const uint8_t cdb[6] = {kModeSense6, 0x00, 0x01, 0x00, 0xFF, 0x00};
    ClearBuffer(kModeSenseLength);
    if (ExecCommand(6, cdb, kModeSenseLength, kDataIn) != 0)
        return status_;
    const uint8_t medium = buffer[1];
    config.speed = kSpeedCodeNone;
    config.testWrite = 0;
    config.blockLength = int16_t(GetBE24(buffer + 9));
    config.driverFlag = 0;
    config.mediumBit7 = (medium >> 7) & 1;
    config.mediumBit2 = (medium >> 2) & 1;
    config.disc12cm = (medium & 0x20) ? 0 : 1;
    config.mediumBit6 = (medium >> 6) & 1;
    const int form = medium & 0x03;
    config.writeForm = int16_t(form >= 2 ? form - 4 : form);
    config.pause = 2;
    return status_;
}

int16_t ScsiDevice::SetConfig(const WriteConfig& config, int mode)
{
    (void)mode;
    WriteConfig scratch;
    const int16_t result = GetConfig(0, scratch);
    if (result != 0)
        return result;
    // The drive's own header and block descriptor, with the block length.
    buffer[0] = 0;
    buffer[3] = 8;
    buffer[8] = 0;
    PutBE24(buffer + 9, uint32_t(uint16_t(config.blockLength)));
    const uint8_t cdb[6] = {kModeSelect6, 0x10, 0x00, 0x00, kModeSelectLength, 0x00};
    return ExecCommand(6, cdb, kModeSelectLength, kDataOut);
}

// ---------------------------------------------------------------------------
// Table of contents and track information

int32_t ScsiDevice::GetInfoStart() const
{
    return int32_t(GetBE32(trackInfo + kInfoStart));
}

int32_t ScsiDevice::GetInfoLength() const
{
    return int32_t(GetBE32(trackInfo + kInfoLength));
}

int16_t ScsiDevice::ReadTrackInfo(int track)
{
    const uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, uint8_t(kTocReplySize >> 8),
                             uint8_t(kTocReplySize & 0xFF), 0};
    ClearBuffer(kTocReplySize);
    if (ExecCommand(10, cdb, kTocReplySize, kDataIn) != 0) {
        if (sense_[2] == kBlankCheck) {
            // An empty disc: no track, which is no failure here (the status
            // stays -1 for callers that look at it).
            std::memset(trackInfo, 0, sizeof trackInfo);
            return 0;
        }
        return status_;
    }

    // The track-th descriptor (the disc's first track taken as track 1) and
    // the one after it must lie inside the reply.
    const int32_t end = std::min<int32_t>(int32_t(GetBE16(buffer)) + 2, kTocReplySize);
    const int64_t at = int64_t(kTocEntrySize) * track - kTocHeaderSize;
    if (track < 1 || at < kTocHeaderSize || at + 2 * kTocEntrySize > end) {
        FormatErrorText("Track %d not in the table of contents", track);
        status_ = -1;
        return -1;
    }
    uint8_t d[kTocEntrySize];
    std::memcpy(d, buffer + at, sizeof d);
    const uint8_t lastTrack = buffer[3];
    const bool lastOfDisc = buffer[at + kTocEntrySize + 2] == kLeadOutTrack;
    const int64_t start = int32_t(GetBE32(d + 4));
    int64_t following = int32_t(GetBE32(buffer + at + kTocEntrySize + 4));
    if (following < start) {
        FormatErrorText("Track %d ends before it begins", track);
        status_ = -1;
        return -1;
    }
    // A track ends with its session: the next track may lie in the next
    // one, behind the lead-out, the lead-in and its pregap.
    if (!lastOfDisc) {
        TOC toc;
        int index = -1;
        if (GetToc(toc, nullptr))
            index = IndexOfTrack(toc, d[2]);
        bool sessionEnd = false;
        const int32_t length = index < 0 ? -1 : TocTrackLength(toc, index, &sessionEnd);
        if (sessionEnd && length >= 0 && start + length < following)
            following = start + length;
        ClearError();
        status_ = 0;
    }
    trackInfo[kInfoTrack] = lastTrack;
    PutBE32(trackInfo + kInfoStart, uint32_t(int32_t(start)));
    PutBE32(trackInfo + kInfoLength, uint32_t(int32_t(following - start)));
    trackInfo[kInfoControl] = uint8_t((d[1] & ~0x04) | (trackInfo[kInfoControl] & 0x04));
    trackInfo[kInfoMode] = uint8_t((trackInfo[kInfoMode] & 0xF0) | ((d[1] & 0x04) ? 0x03 : 0x0F));
    std::memset(trackInfo + 12, 0, kTrackInfoSize - 12);
    return 0;
}

bool ScsiDevice::ReportedTrackBlocks(int track, int32_t* blocks)
{
    // READ TRACK INFORMATION by track number.
    uint8_t cdb[10] = {kReadTrackInformation, 0x01, 0, 0, 0, 0, 0, 0, uint8_t(kTrackInformationReply), 0};
    PutBE32(cdb + 2, uint32_t(track));
    ClearBuffer(kTrackInformationReply);
    if (ExecCommand(10, cdb, kTrackInformationReply, kDataIn) != 0) {
        // A drive without the command: the table of contents answers.
        ClearError();
        status_ = 0;
        return false;
    }
    if (int32_t(GetBE16(buffer)) + 2 < kTrackInformationLast || buffer[2] != uint8_t(track))
        return false;
    const int64_t start = int32_t(GetBE32(buffer + 8));
    const int64_t size = int32_t(GetBE32(buffer + 24));
    const int64_t lastRecorded = int32_t(GetBE32(buffer + 28));
    // Only a valid last recorded address of this very track counts.
    if (!(buffer[7] & 0x02) || start != GetInfoStart() || lastRecorded < start - 1 ||
        lastRecorded - start + 1 > size)
        return false;
    *blocks = int32_t(lastRecorded - start + 1);
    return true;
}

int32_t ScsiDevice::TocTrackLength(const TOC& toc, int at, bool* sessionEnd)
{
    *sessionEnd = false;
    const TRACK& t = toc.tracks[at];
    int32_t length = MsfToFrames(&t.len1);
    const int count = toc.TrackCount();
    if (at + 1 >= count)
        return length;
    if (toc.tracks[at + 1].session != t.session) {
        *sessionEnd = true;   // the table ends it at its session's lead-out
        return length;
    }
    // A drive without the full TOC shows one session: a next track that
    // opens the disc's last session lies behind this session's lead-out,
    // the lead-in and the pregap.
    if (toc.sessions > 1)
        return length;
    int32_t lastStart = 0;
    const int lastFirst = GetLastSessionStart(&lastStart);
    const int sessions = lastFirst > 1 && lastFirst == toc.tracks[at + 1].track ? GetSessionCount() : 0;
    if (sessions > 1) {
        *sessionEnd = true;
        length -= kPregapBlocks + kLeadInBlocks + (sessions == 2 ? kFirstLeadOutBlocks : kLaterLeadOutBlocks);
    }
    return std::max<int32_t>(0, length);
}

int32_t ScsiDevice::TocReadableBlocks(int track)
{
    TOC toc;
    if (!GetToc(toc, nullptr))
        return -1;
    const int at = IndexOfTrack(toc, track);
    if (at < 0) {
        FormatErrorText("Track %d not in the table of contents", track);
        status_ = -1;
        return -1;
    }
    const TRACK& t = toc.tracks[at];
    const int32_t start = MsfToFrames(&t.start);
    bool sessionEnd = false;
    int32_t length = TocTrackLength(toc, at, &sessionEnd);
    // Within a session the next track's pause comes off.
    if (!sessionEnd && at + 1 < toc.TrackCount())
        length -= t.mode == kTrackModeAudio ? PauseBefore(start + length, start) : kPregapBlocks;
    ClearError();
    status_ = 0;
    length = std::max<int32_t>(0, length);
    // The run-out of a data track written track-at-once does not read. An
    // audio track's does, as silence: the last blocks count when they hold
    // sound (a disc-at-once track's music goes on to its end), not when
    // they are the silence of a run-out, so that a track copied
    // track-at-once does not grow by them.
    int32_t readable = std::max<int32_t>(0, length - kRunOutBlocks);
    if (t.mode == kTrackModeAudio) {
        int32_t heard = readable;
        for (int32_t next = readable; next < length && ReadCDDA(start + next, 1) == 0; ++next)
            if (std::any_of(buffer, buffer + kAudioBlockBytes, [](uint8_t b) { return b != 0; }))
                heard = next + 1;
        readable = heard;
        ClearError();
        status_ = 0;
    }
    return readable;
}

int16_t ScsiDevice::ReadReadableTrackInfo(int track)
{
    const int16_t result = ReadTrackInfo(track);
    if (result != 0 || status_ != 0)
        return result;
    int32_t blocks = 0;
    if (!ReportedTrackBlocks(track, &blocks)) {
        blocks = TocReadableBlocks(track);
        if (blocks < 0)
            return -1;
    }
    // Never longer than the track's place in the table.
    if (blocks < GetInfoLength() || GetInfoLength() <= 0)
        PutBE32(trackInfo + kInfoLength, uint32_t(blocks));
    status_ = 0;
    return 0;
}

int16_t ScsiDevice::ReadTocRaw(uint8_t control, int startTrack)
{
    if (control == 0x40) {
        // An empty list: first session 0, last 1, entry 1 without a track.
        std::memset(sessionImage, 0, sizeof sessionImage);
        sessionImage[3] = 1;
        sessionImage[kTocHeaderSize] = 1;
    } else {
        std::memset(tocImage, 0, sizeof tocImage);
    }
    const uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, uint8_t(startTrack), uint8_t(kTocReplySize >> 8),
                             uint8_t(kTocReplySize & 0xFF), control};
    ClearBuffer(kTocReplySize);
    if (ExecCommand(10, cdb, kTocReplySize, kDataIn) != 0) {
        status_ = 0; // a failed READ TOC leaves the empty image
        return 0;
    }
    if (control == 0) {
        std::memcpy(tocImage, buffer, kImageSize);
    } else if (control == 0x40) {
        std::memcpy(sessionImage, buffer, kImageSize);
        switch (driverId_) {
        case 5: case 11: case 12: case 13: case 17: case 30: case 34: case 999: {
            // These drives answer with the last session only: rebuild the
            // list around it.
            const int last = buffer[3];
            const uint8_t firstTrack = buffer[6];
            const uint32_t address = GetBE32(buffer + 8);
            std::memset(sessionImage + kTocHeaderSize, 0, kImageSize - kTocHeaderSize);
            for (int i = 0; i < kSessionEntries; ++i)
                sessionImage[kTocHeaderSize + kTocEntrySize * i] = uint8_t(i + 1);
            sessionImage[2] = uint8_t(last);
            sessionImage[3] = uint8_t(last + 1);
            if (last >= 1 && last <= kSessionEntries) {
                uint8_t* entry = sessionImage + kTocHeaderSize + kTocEntrySize * (last - 1);
                entry[2] = firstTrack;
                PutBE32(entry + 4, address);
            }
            break;
        }
        default: break;
        }
    }
    status_ = 0;
    return 0;
}

int ScsiDevice::GetTrackCount()
{
    ReadTocRaw(0, 0);
    return tocImage[3];
}

// ---------------------------------------------------------------------------
// Space

int32_t ScsiDevice::GetFreeBlocks()
{
    const int32_t address = FirstWriteAdress(0, kTrackKindMode1, 0, 0);
    if (address == -1)
        return 0;
    if (address == -150)
        return kDiscEndBlocks; // an empty disc: all of it, from address 0
    if (address < 0 || address >= kDiscEndBlocks)
        return 0;
    return kDiscEndBlocks - address;
}

int32_t ScsiDevice::GetCapacity()
{
    return kGenericCapacity;
}

// ---------------------------------------------------------------------------
// Capabilities and refusals

bool ScsiDevice::CanFixate() { return true; }
bool ScsiDevice::ReservedCapability1() { return false; }
bool ScsiDevice::ReservedCapability2() { return false; }
bool ScsiDevice::SupportsDAO() { return false; }
bool ScsiDevice::CanBlank() { return false; }
bool ScsiDevice::CanBlankSession() { return CanBlank(); }
bool ScsiDevice::CanBlankTrack() { return false; }

int16_t ScsiDevice::BlankDisc()
{
    Refuse(KT_MSG_NOT_SUPPORTED);
    return -1;
}

int16_t ScsiDevice::BlankSession()
{
    Refuse(KT_MSG_NOT_SUPPORTED);
    return -1;
}

int16_t ScsiDevice::BlankTrack()
{
    Refuse(KT_MSG_NOT_SUPPORTED);
    return -1;
}

int16_t ScsiDevice::Fixation(int one, int16_t discType, int multisession, int trackCount)
{
    (void)one;
    (void)discType;
    (void)multisession;
    (void)trackCount;
    Refuse(KT_MSG_NOT_SUPPORTED);
    return -1;
}

bool ScsiDevice::PrepareDAO(TOC& toc, int n)
{
    (void)toc;
    (void)n;
    SetErrorText("DAO not supported");
    return false;
}

bool ScsiDevice::EndDAO(TOC& toc)
{
    (void)toc;
    SetErrorText("DAO not supported");
    return false;
}

int16_t ScsiDevice::GetDAODataBlockLength() { return 2048; }
int16_t ScsiDevice::GetDAOMode2BlockLength() { return 2336; }
void ScsiDevice::ResetDAOState() {}

// ---------------------------------------------------------------------------
// Bus reset

int16_t ScsiDevice::ResetDevice()
{
    status_ = 0;
    AspiCmd connection(hostAdapter_, target_, 0);
    if (connection.ResetDevice() != 1) {
        SetErrorText(AspiCmd::GetErrorText());
        status_ = -1;
    }
    return status_;
}

// ---------------------------------------------------------------------------
// Registration

int64_t ScsiDevice::WriteBytesOrRefuse(int32_t count, int32_t blockLength, int32_t maxCount)
{
    const int64_t bytes = int64_t(count) * blockLength;
    if (count >= 0 && count <= maxCount && blockLength > 0 && bytes <= kDataBufferSize)
        return bytes;
    async_ = false;
    SetErrorText("Write request larger than the data buffer");
    status_ = -1;
    return -1;
}

// ---------------------------------------------------------------------------
// A busy drive

namespace {
constexpr int kSenseAsc = 12;
constexpr int kSenseAscq = 13;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqLongWrite = 0x08;
} // namespace

bool ScsiDevice::LongWriteInProgress() const
{
    return sense_[kSenseAsc] == kAscNotReady && sense_[kSenseAscq] == kAscqLongWrite;
}

int16_t ScsiDevice::GiveUpLongWrite(int64_t limitMs)
{
    FormatErrorText("Write refused: the drive took no data for %d seconds (long write in progress)",
                    int(limitMs / 1000));
    status_ = -1;
    return -1;
}

int16_t ScsiDevice::SendWhileLongWrite(const std::function<int16_t()>& send, int64_t limitMs)
{
    const bool started = async_;
    longWrite_ = LongWriteResend{};
    // A write refused before it was sent leaves no busy answer behind.
    std::memset(sense_, 0, sizeof sense_);
    int16_t result = send();
    if (started) {
        // Its end is polled: PollCommand sends it again while the drive is busy.
        longWrite_.armed = result == 0;
        longWrite_.limitMs = limitMs;
        return result;
    }
    KT_Clock& clock = KT_Clock::Get();
    const int64_t since = clock.NowMs();
    while (result != 0 && IsDeviceOpen() && LongWriteInProgress()) {
        if (clock.NowMs() - since > limitMs)
            return GiveUpLongWrite(limitMs);
        // The drive writes out its buffer meanwhile; the wait keeps the
        // window answering instead of sending the write again at once.
        clock.SleepMs(kLongWriteResendMs);
        result = send();
    }
    return result;
}

int16_t ScsiDevice::PollCommand()
{
    const int16_t state = ScsiCdDevice::PollCommand();
    if (!longWrite_.armed || state == 1)
        return state;
    if (state != -1 || !IsDeviceOpen() || !LongWriteInProgress()) {
        longWrite_.armed = false;
        return state;
    }
    const int64_t now = KT_Clock::Get().NowMs();
    if (longWrite_.busySince < 0)
        longWrite_.busySince = now;
    if (now - longWrite_.busySince > longWrite_.limitMs) {
        longWrite_.armed = false;
        return GiveUpLongWrite(longWrite_.limitMs);
    }
    // The same write again; the data buffer still holds its blocks.
    uint8_t cdb[kAsyncCdbSize];
    std::memcpy(cdb, asyncCdb_, sizeof cdb);
    if (!ExecCommandAsync(asyncCdbLength_, cdb, asyncTransferLength_, asyncDirection_)) {
        longWrite_.armed = false;
        return -1;
    }
    return 1;
}

void RegisterGenericRecorder()
{
    ScsiManager::RegisterDriver(kDriverIdUnknown, &CreateDriver<ScsiDevice>);
}
