#include "device/drivers/scsi_cd_device.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "lib/kt_byteorder.h"

namespace {

constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kPreventAllow = 0x1E;
constexpr uint8_t kPlayAudio10 = 0x45;
constexpr uint8_t kPauseResume = 0x4B;

// Sense byte 2 of a RECOVERED ERROR with no other bit set.
constexpr uint8_t kRecoveredError = 0x01;

// Mode 2 blocks as the drive returns them for 2324-byte reads: an 8-byte
// subheader in front of the user data.
constexpr int32_t kMode2BlockSize = 2336;
constexpr int32_t kSubheaderSize = 8;

// Descriptors of a READ TOC reply begin after its 4-byte header.
constexpr int32_t kTocHeaderSize = 4;
constexpr int32_t kTocDescriptorSize = 8;

// Full TOC (READ TOC format 2): 11-byte entries after the 4-byte header.
constexpr int32_t kFullTocEntrySize = 11;
constexpr uint8_t kPointFirstTrack = 0xA0;
constexpr uint8_t kPointLeadOut = 0xA2;
constexpr uint8_t kLeadOutTrack = 0xAA;
constexpr int kMaxTrackNumber = 99;
constexpr int kMaxSessionNumber = 99;
// The last block address a disc time (99:59:74) can name.
constexpr int32_t kLastDiscAddress = 99 * 4500 + 59 * 75 + 74 - 150;
// Session formats of the A0 point.
constexpr uint8_t kSessionFormatCdi = 0x10;
constexpr uint8_t kSessionFormatXa = 0x20;

const char kCdiBridge[] = "CD-RTOS CD-BRIDGE";
constexpr int kCdiBridgeLength = 17;
constexpr int kVolumeIdOffset = 40;
constexpr int kVolumeIdLength = 32;

} // namespace

ScsiCdDevice::ScsiCdDevice(ScsiManager* owner) : ScsiBaseDevice(owner) {}

ScsiCdDevice::~ScsiCdDevice() = default;

void ScsiCdDevice::ClearBuffer(int32_t length)
{
    if (buffer && length > 0)
        std::memset(buffer, 0, size_t(std::min(length, kDataBufferSize)));
}

int16_t ScsiCdDevice::AcceptRecoveredError(int16_t result)
{
    // Only the sense data of a command that reached the drive counts.
    if (result != 0 && connection_ && status_ == -1 && sense_[2] == kRecoveredError) {
        status_ = 0;
        return 0;
    }
    return result;
}

bool ScsiCdDevice::IsToshiba() const
{
    return std::memcmp(inquiry_ + 8, "TOSHIBA", 7) == 0;
}

// ---------------------------------------------------------------------------
// Block length

bool ScsiCdDevice::SetBlockLength(int32_t length)
{
    auto fillList = [&](uint8_t density) {
        if (!buffer)
            return;
        std::memset(buffer, 0, 12);
        buffer[3] = 8; // block descriptor length
        buffer[4] = density;
        PutBE24(buffer + 9, uint32_t(length));
    };
    const uint8_t cdb[6] = {kModeSelect6, 0x10, 0x00, 0x00, 0x0C, 0x00};

    fillList(0x00);
    if (ExecCommand(6, cdb, 12, kDataOut) == 0)
        return true;

    // Drives that want a density code for the block length.
    const bool toshiba = IsToshiba();
    uint8_t density = 0x00;
    switch (length) {
    case 2048: density = toshiba ? 0x83 : 0x01; break;
    case 2324: density = 0x82; break;
    case 2336: density = toshiba ? 0x83 : 0xC1; break;
    case 2352: density = toshiba ? 0x82 : 0x04; break;
    default: break;
    }
    fillList(density);
    return ExecCommand(6, cdb, 12, kDataOut) == 0;
}

// ---------------------------------------------------------------------------
// Table of contents and sessions

int ScsiCdDevice::GetTrackCount()
{
    const uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, uint8_t(kTocReplySize >> 8),
                             uint8_t(kTocReplySize & 0xFF), 0};
    ClearBuffer(kTocReplySize);
    if (ExecCommand(10, cdb, kTocReplySize, kDataIn) != 0)
        return 0;
    return buffer[3];
}

int ScsiCdDevice::GetSessionCount()
{
    const uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x40};
    ClearBuffer(kSessionReplySize);
    if (ExecCommand(10, cdb, kSessionReplySize, kDataIn) == 0) {
        const int first = buffer[2];
        const int last = buffer[3];
        if (last == 0)
            return first;
        // An open last session without a track yet does not count.
        return buffer[6] == 0 ? last - 1 : last;
    }
    return GetTrackCount() > 0 ? 1 : 0;
}

int ScsiCdDevice::GetLastSessionStart(int32_t* start)
{
    *start = 0;
    // READ TOC format 1, multi-session information.
    uint8_t cdb[10] = {kReadToc, 0, 0x01, 0, 0, 0, 0, 0x00, 0xFF, 0x00};
    ClearBuffer(kMultiSessionReplySize);
    if (ExecCommand(10, cdb, kMultiSessionReplySize, kDataIn) != 0) {
        // The older form: format bits in the control byte, asked once for the
        // first session number and then for that session.
        cdb[2] = 0x00;
        cdb[9] = 0x40;
        ClearBuffer(kMultiSessionReplySize);
        if (ExecCommand(10, cdb, kMultiSessionReplySize, kDataIn) != 0)
            return 0;
        cdb[6] = buffer[2];
        ClearBuffer(kMultiSessionReplySize);
        if (ExecCommand(10, cdb, kMultiSessionReplySize, kDataIn) != 0)
            return 0;
    }
    *start = int32_t(GetBE32(buffer + 8));
    return buffer[6];
}

bool ScsiCdDevice::GetTrackInfo(int track, int32_t* start, int32_t* length, bool* audio, bool* data)
{
    const uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, uint8_t(kTocReplySize >> 8),
                             uint8_t(kTocReplySize & 0xFF), 0};
    ClearBuffer(kTocReplySize);
    if (ExecCommand(10, cdb, kTocReplySize, kDataIn) != 0)
        return false;

    // The reply's own length (after its first two bytes), never more than
    // was asked for: only whole descriptors inside it are looked at.
    const int32_t end = std::min<int32_t>(int32_t(GetBE16(buffer)) + 2, kTocReplySize);
    for (int32_t at = kTocHeaderSize; at + kTocDescriptorSize <= end; at += kTocDescriptorSize) {
        const uint8_t* d = buffer + at;
        if (d[2] != track)
            continue;
        const int32_t next = at + kTocDescriptorSize;
        if (next + kTocDescriptorSize > end)
            return false; // no following descriptor to measure the track against
        const int64_t first = int32_t(GetBE32(d + 4));
        const int64_t following = int32_t(GetBE32(buffer + next + 4));
        if (following < first)
            return false; // a track cannot end before it begins
        *start = int32_t(first);
        *length = int32_t(std::min<int64_t>(following - first, INT32_MAX));
        *audio = (d[1] & 0x04) == 0;
        if (!*audio)
            *data = true;
        return true;
    }
    return false;
}

bool ScsiCdDevice::GetVolumeName(int32_t start, bool* cdi, char* destination, int size)
{
    if (start > INT32_MAX - 16 - kVolumeSearchBlocks)
        return false; // no block address that far out
    int32_t address = start + 16;
    int32_t blockLength = 2048;
    SetBlockLength(2048);
    if (ReadSectors(address, 1, 2048) != 0) {
        blockLength = 2336;
        SetBlockLength(2336);
        if (ReadSectors(address, 1, 2336) != 0)
            return false;
    }
    // A 2336-byte block is a Mode 2 block: its user data follows the subheader.
    const int32_t offset = blockLength == 2336 ? kSubheaderSize : 0;

    for (int i = 0; i < kVolumeSearchBlocks; ++i, ++address) {
        if (ReadSectors(address, 1, blockLength) != 0)
            return false;
        const uint8_t* block = buffer + offset;
        if (block[0] != 1 && block[0] != 16)
            continue;
        if (std::memcmp(block + 8, kCdiBridge, kCdiBridgeLength) == 0)
            *cdi = true;
        if (destination && size > 0) {
            const int n = std::min(size, kVolumeIdLength) - 1;
            int copied = 0;
            for (; copied < n && block[kVolumeIdOffset + copied] != 0; ++copied)
                destination[copied] = char(block[kVolumeIdOffset + copied]);
            destination[n] = '\0';
            destination[copied] = '\0';
        }
        return true;
    }
    return false;
}

bool ScsiCdDevice::CanReadCDDA()
{
    return false;
}

bool ScsiCdDevice::ReadSessions(TOC& toc)
{
    (void)toc;
    return true;
}

bool ScsiCdDevice::GetToc(TOC& toc, Progress callback)
{
    struct Entry {
        int number;
        uint8_t control;
        int32_t start;
        int session;
    };
    std::vector<Entry> tracks;

    // The tracks: READ TOC format 0, as for a single track.
    const uint8_t cdb[10] = {kReadToc, 0, 0, 0, 0, 0, 0, uint8_t(kTocReplySize >> 8),
                             uint8_t(kTocReplySize & 0xFF), 0};
    ClearBuffer(kTocReplySize);
    if (ExecCommand(10, cdb, kTocReplySize, kDataIn) != 0)
        return false;
    const int32_t end = std::min<int32_t>(int32_t(GetBE16(buffer)) + 2, kTocReplySize);
    int32_t discLeadOut = -1;
    for (int32_t at = kTocHeaderSize; at + kTocDescriptorSize <= end; at += kTocDescriptorSize) {
        const uint8_t* d = buffer + at;
        const int32_t address = int32_t(GetBE32(d + 4));
        // A table's times hold block addresses from 0 to the end of a disc.
        if (address < 0 || address > kLastDiscAddress) {
            FormatErrorText("Table of contents: address %ld out of range", long(address));
            status_ = -1;
            return false;
        }
        if (d[2] == kLeadOutTrack) {
            discLeadOut = address;
            break;
        }
        // Track numbers index the table: 1 to 99, each above the one before,
        // starting no earlier than the one before.
        if (d[2] < 1 || d[2] > kMaxTrackNumber || (!tracks.empty() && (d[2] <= tracks.back().number ||
                                                                       address < tracks.back().start))) {
            FormatErrorText("Table of contents: track %d out of order", int(d[2]));
            status_ = -1;
            return false;
        }
        tracks.push_back({d[2], uint8_t(d[1] & 0x0F), address, 0});
    }
    if (tracks.empty() || discLeadOut < tracks.back().start) {
        SetErrorText(tracks.empty() ? "Table of contents: no track"
                                    : "Table of contents: no lead-out behind the last track");
        status_ = -1;
        return false;
    }

    // Sessions: the full TOC names the session of every track and each
    // session's lead-out. A drive without it shows one session.
    std::array<int32_t, kMaxSessionNumber + 1> sessionLeadOut;
    sessionLeadOut.fill(-1);
    uint8_t discFormat = 0;
    int closedSessions = 0;
    const uint8_t fullToc[10] = {kReadToc, 0x02, 0x02, 0, 0, 0, 0x01, uint8_t(kFullTocReplySize >> 8),
                                 uint8_t(kFullTocReplySize & 0xFF), 0};
    ClearBuffer(kFullTocReplySize);
    bool haveFullToc = ExecCommand(10, fullToc, kFullTocReplySize, kDataIn) == 0;
    if (haveFullToc) {
        const int32_t fullEnd = std::min<int32_t>(int32_t(GetBE16(buffer)) + 2, kFullTocReplySize);
        for (int32_t at = kTocHeaderSize; at + kFullTocEntrySize <= fullEnd; at += kFullTocEntrySize) {
            const uint8_t* e = buffer + at;
            const int session = e[0];
            const uint8_t point = e[3];
            if (session < 1 || session > kMaxSessionNumber) {
                FormatErrorText("Full TOC: session %d out of range", session);
                status_ = -1;
                return false;
            }
            if (point >= 1 && point <= kMaxTrackNumber) {
                auto it = std::find_if(tracks.begin(), tracks.end(),
                                       [&](const Entry& t) { return t.number == point; });
                if (it == tracks.end()) {
                    FormatErrorText("Full TOC: track %d not in the table of contents", int(point));
                    status_ = -1;
                    return false;
                }
                it->session = session;
                closedSessions = std::max(closedSessions, session);
            } else if (point == kPointLeadOut) {
                // Times of the full TOC are binary minute, second, frame.
                sessionLeadOut[size_t(session)] = int32_t(e[8]) * 4500 + int32_t(e[9]) * 75 + e[10] - 150;
            } else if (point == kPointFirstTrack && session == 1) {
                discFormat = e[9];
            }
        }
        haveFullToc = closedSessions > 0;
    }

    // Tracks the full TOC does not name lie in a session still open behind
    // the closed ones; sessions never go backwards from track to track.
    bool lastOpen = false;
    int previous = 1;
    for (Entry& t : tracks) {
        if (!haveFullToc) {
            t.session = 1;
            continue;
        }
        if (t.session == 0) {
            if (closedSessions >= kMaxSessionNumber) {
                SetErrorText("Full TOC: too many sessions");
                status_ = -1;
                return false;
            }
            t.session = closedSessions + 1;
            lastOpen = true;
        }
        if (t.session < previous) {
            FormatErrorText("Full TOC: session of track %d out of order", t.number);
            status_ = -1;
            return false;
        }
        previous = t.session;
    }

    TOC built;
    const int sessions = tracks.back().session;
    bool allAudio = true;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Entry& t = tracks[i];
        // The track ends where the next one of its session begins, else at
        // its session's lead-out (the disc's for the last or an open one).
        int32_t trackEnd = discLeadOut;
        if (i + 1 < tracks.size() && tracks[i + 1].session == t.session)
            trackEnd = tracks[i + 1].start;
        else if (haveFullToc && t.session <= closedSessions && sessionLeadOut[size_t(t.session)] >= 0)
            trackEnd = sessionLeadOut[size_t(t.session)];
        if (trackEnd < t.start) {
            FormatErrorText("Track %d ends before it begins", t.number);
            status_ = -1;
            return false;
        }
        const bool audio = (t.control & 0x04) == 0;
        allAudio = allAudio && audio;
        int16_t mode = kTrackModeAudio;
        if (!audio)
            mode = (discFormat == kSessionFormatXa || discFormat == kSessionFormatCdi) ? kTrackModeMode2
                                                                                      : kTrackModeMode1;
        const MSF start = MsfFromFrames(t.start);
        const MSF length = MsfFromFrames(trackEnd - t.start);
        const MSF zero{};
        TRACK track(int16_t(t.number), mode, &start, &length, &zero, &zero);
        track.session = int16_t(t.session);
        built.AddTrack(track);
        if (callback)
            callback(int((i + 1) * 100 / tracks.size()));
    }
    built.sessions = int16_t(sessions);
    built.lastSessionOpen = lastOpen ? 1 : 0;
    if (allAudio)
        built.discType = kTocTypeAudio;
    else if (discFormat == kSessionFormatCdi)
        built.discType = kTocTypeCdi;
    else if (discFormat == kSessionFormatXa)
        built.discType = kTocTypeXaMode2;
    else
        built.discType = kTocTypeCdRom;
    status_ = 0;
    toc = built;
    return true;
}

// ---------------------------------------------------------------------------
// Reading

int16_t ScsiCdDevice::ReadSectors(int32_t lba, int32_t count, int32_t blockLength)
{
    const bool packed = blockLength == 2324;
    const int64_t perBlock = packed ? kMode2BlockSize : blockLength;
    const int64_t transfer = int64_t(count) * perBlock;
    if (count < 0 || count > 0xFFFF || perBlock <= 0 || transfer > kDataBufferSize) {
        // Refused before it reaches the drive, with the command path's text.
        CheckTransfer(transfer < 0 || transfer > kDataBufferSize ? kDataBufferSize + 1 : -1);
        return -1;
    }

    uint8_t cdb[10] = {kRead10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint32_t(count));
    const int16_t result = AcceptRecoveredError(ExecCommand(10, cdb, int32_t(transfer), kDataIn));

    if (result == 0 && packed) {
        // Drop the subheaders: block i moves from i x 2336 + 8 to i x 2324.
        for (int32_t i = 0; i < count; ++i)
            std::memmove(buffer + size_t(i) * 2324,
                         buffer + size_t(i) * kMode2BlockSize + kSubheaderSize, 2324);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Tray, lock and audio

bool ScsiCdDevice::IsReady()
{
    return TestUnitReady() == 0;
}

int16_t ScsiCdDevice::Eject()
{
    const uint8_t cdb[6] = {kStartStopUnit, 0, 0, 0, 0x02, 0};
    return ExecCommand(6, cdb, 0, kNoData);
}

int16_t ScsiCdDevice::LoadTray()
{
    const uint8_t cdb[6] = {kStartStopUnit, 0, 0, 0, 0x03, 0};
    return ExecCommand(6, cdb, 0, kNoData);
}

bool ScsiCdDevice::AllowMediumRemoval(bool allow)
{
    const uint8_t cdb[6] = {kPreventAllow, 0, 0, 0, uint8_t(allow ? 0 : 1), 0};
    return ExecCommand(6, cdb, 0, kNoData) == 0;
}

bool ScsiCdDevice::CanLoadTray()
{
    return true;
}

void ScsiCdDevice::ProbeTrayLoad() {}

bool ScsiCdDevice::PlayAudio(int32_t lba, int32_t count)
{
    // The block count is a 16-bit field: a longer play would be cut short.
    if (count < 0 || count > 0xFFFF) {
        FormatErrorText("Play of %ld blocks: at most 65535 at a time", long(count));
        status_ = -1;
        return false;
    }
    uint8_t cdb[10] = {kPlayAudio10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint32_t(count));
    return ExecCommand(10, cdb, 0, kNoData) == 0;
}

bool ScsiCdDevice::PauseAudio()
{
    const uint8_t cdb[10] = {kPauseResume, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData) == 0;
}
