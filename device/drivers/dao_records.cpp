#include "device/drivers/dao_records.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// MSF times

MSF* CopyMsf(MSF* destination, const MSF* source)
{
    *destination = *source;
    return destination;
}

MSF* SetMsf(MSF* msf, uint8_t minute, uint8_t second, uint8_t frame)
{
    msf->minute = minute;
    msf->second = second;
    msf->frame = frame;
    return msf;
}

int32_t MsfToFrames(const MSF* msf)
{
    return int32_t(msf->minute) * kFramesPerMinute + int32_t(msf->second) * kFramesPerSecond +
           int32_t(msf->frame);
}

int32_t MsfToLba(const MSF* msf)
{
    return MsfToFrames(msf) - kLbaOffset;
}

uint8_t FramesToMsf(MSF* msf, int32_t frames)
{
    // Truncating division on signed values; each part keeps its low byte.
    msf->frame = static_cast<uint8_t>(frames % kFramesPerSecond);
    msf->second = static_cast<uint8_t>((frames / kFramesPerSecond) % 60);
    msf->minute = static_cast<uint8_t>(frames / kFramesPerMinute);
    return msf->minute;
}

uint8_t LbaToMsf(MSF* msf, int32_t lba)
{
    // Computed in 64 bits so that an address near the int32 limit cannot overflow.
    const int64_t frames = int64_t(lba) + kLbaOffset;
    return FramesToMsf(msf, static_cast<int32_t>(std::clamp<int64_t>(frames, INT32_MIN, INT32_MAX)));
}

bool MsfEquals(const MSF* a, const MSF* b)
{
    return a->minute == b->minute && a->second == b->second && a->frame == b->frame;
}

MSF* AddMsf(MSF* a, const MSF* b)
{
    FramesToMsf(a, MsfToFrames(a) + MsfToFrames(b));
    return a;
}

void PrintMsf(const MSF* msf, FILE* out)
{
    std::fprintf(out, "%02d:%02d:%02d ", msf->minute, msf->second, msf->frame);
}

MSF MsfFromFrames(int32_t frames)
{
    MSF msf;
    FramesToMsf(&msf, frames);
    return msf;
}

MSF MsfFromLba(int32_t lba)
{
    MSF msf;
    LbaToMsf(&msf, lba);
    return msf;
}

// ---------------------------------------------------------------------------
// BCD

uint8_t BinToBcd(uint8_t value)
{
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

uint8_t BcdToBin(uint8_t bcd)
{
    return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F));
}

void MsfToBcd(const MSF* msf, uint8_t* out3)
{
    out3[0] = BinToBcd(msf->minute);
    out3[1] = BinToBcd(msf->second);
    out3[2] = BinToBcd(msf->frame);
}

// ---------------------------------------------------------------------------
// TRACK

namespace {

void CopyText(char* field, int fieldSize, const char* value, int maxChars)
{
    const size_t n = std::min(std::strlen(value), size_t(std::min(maxChars, fieldSize - 1)));
    std::memcpy(field, value, n);
    field[n] = '\0';
}

void FormatTrackName(char* name, int size, int number)
{
    std::snprintf(name, size_t(size), "Track%02d", number);
}

} // namespace

TRACK::TRACK()
{
    LbaToMsf(&start, 0);
    FormatTrackName(name, kNameSize, 0);
}

TRACK::TRACK(int16_t trackNumber, int16_t trackMode, const MSF* startTime, const MSF* length,
             const MSF* pregapTime, const MSF* postgapTime)
    : track(trackNumber), mode(trackMode)
{
    CopyMsf(&start, startTime);
    CopyMsf(&len1, length);
    CopyMsf(&len, length);
    CopyMsf(&pregap, pregapTime);
    CopyMsf(&postgap, postgapTime);
    FormatTrackName(name, kNameSize, trackNumber);
}

int TRACK::Compare(const TRACK& a, const TRACK& b)
{
    const bool equal = a.session == b.session && a.track == b.track && a.mode == b.mode &&
                       MsfEquals(&a.start, &b.start) && MsfEquals(&a.len1, &b.len1) &&
                       MsfEquals(&a.pregap, &b.pregap) && MsfEquals(&a.len, &b.len) &&
                       MsfEquals(&a.postgap, &b.postgap);
    return equal ? 0 : 1;
}

void TRACK::SetName(const char* value)
{
    if (value)
        CopyText(name, kNameSize, value, 79);
}

void TRACK::SetText(const char* value)
{
    if (value)
        CopyText(text, kTextSize, value, 79);
}

void TRACK::Print(FILE* out) const
{
    std::fprintf(out, "%02d %02d ", session, track);
    const char* label = "?????? ";
    if (mode == kTrackModeMode1)
        label = "Mode 1 ";
    else if (mode == kTrackModeMode2)
        label = "Mode 2 ";
    else if (mode == kTrackModeAudio)
        label = "Audio  ";
    std::fputs(label, out);
    PrintMsf(&start, out);
    PrintMsf(&len, out);
    PrintMsf(&len1, out);
    PrintMsf(&pregap, out);
    PrintMsf(&postgap, out);
    std::fprintf(out, "%10li", long(MsfToLba(&start)));
    std::fputs("\n", out);
}

// ---------------------------------------------------------------------------
// TOC

TOC::TOC() = default;

int TOC::TrackCount() const
{
    return std::clamp<int>(count, 0, kMaxTracks);
}

bool TOC::IsEqual(const TOC& other) const
{
    if (count != other.count || sessions != other.sessions || discType != other.discType ||
        value1 != other.value1 || lastSessionOpen != other.lastSessionOpen ||
        value2 != other.value2)
        return false;
    const int n = TrackCount();
    for (int i = 0; i < n; ++i)
        if (TRACK::Compare(tracks[i], other.tracks[i]) != 0)
            return false;
    return true;
}

TRACK& TOC::GetTrack(int index)
{
    return (index >= 0 && index < TrackCount()) ? tracks[index] : tracks[kMaxTracks - 1];
}

const TRACK& TOC::GetTrack(int index) const
{
    return (index >= 0 && index < TrackCount()) ? tracks[index] : tracks[kMaxTracks - 1];
}

bool TOC::AddTrack(const TRACK& track)
{
    const int n = TrackCount();
    if (n >= kMaxTracks)
        return false;
    tracks[n] = track;
    count = static_cast<int16_t>(n + 1);
    return true;
}

void TOC::DeleteTrack(int index)
{
    const int n = TrackCount();
    if (index < 0 || index >= n)
        return;
    for (int i = index; i + 1 < n; ++i)
        tracks[i] = tracks[i + 1];
    count = static_cast<int16_t>(n - 1);
}

int TOC::Renumber()
{
    const int n = TrackCount();
    for (int i = 0; i < n; ++i)
        tracks[i].track = static_cast<int16_t>(i + 1);
    return count;
}

int TOC::CountTracksInSession(int sessionNumber) const
{
    const int n = TrackCount();
    int found = 0;
    for (int i = 0; i < n; ++i)
        if (tracks[i].session == sessionNumber)
            ++found;
    return found;
}

void TOC::SetTocType(int16_t type)
{
    discType = type;
    if (type != kTocTypeXaMode2 && type != kTocTypeCdi)
        return;
    const int n = TrackCount();
    for (int i = 0; i < n; ++i)
        if (tracks[i].mode == kTrackModeMode1)
            tracks[i].mode = kTrackModeMode2;
}

MSF* TOC::GetCDLength(MSF* out) const
{
    const int n = TrackCount();
    int32_t frames = 0;
    for (int i = 0; i < n; ++i) {
        frames += MsfToFrames(&tracks[i].len1);
        if (i > 0)
            frames += MsfToFrames(&tracks[i].pregap);
    }
    FramesToMsf(out, frames);
    return out;
}

void TOC::SetName(const char* value)
{
    name[0] = '\0';
    if (value)
        CopyText(name, kNameSize, value, 99);
}

void TOC::SetText(const char* value)
{
    text[0] = '\0';
    if (value)
        CopyText(text, kTextSize, value, 100);
}

void TOC::SetCode(const char* value)
{
    if (!value)
        return;
    // strncpy semantics: NUL-padded, unterminated when 12 or longer.
    size_t i = 0;
    for (; i < size_t(kCodeSize) && value[i] != '\0'; ++i)
        code[i] = value[i];
    for (; i < size_t(kCodeSize); ++i)
        code[i] = '\0';
}

bool TOC::TestKonsistenz() const
{
    const int n = TrackCount();
    for (int i = 0; i + 1 < n; ++i) {
        const int32_t end = MsfToLba(&tracks[i].start) + MsfToFrames(&tracks[i].len1);
        const int32_t next = MsfToLba(&tracks[i + 1].start) - MsfToFrames(&tracks[i + 1].pregap);
        if (end != next)
            return false;
    }
    return true;
}

const char* TocTypeLabel(int type)
{
    switch (type) {
    case kTocTypeAudio: return "AUDIO";
    case kTocTypeCdRom: return "CDROM";
    case kTocTypeXaMode1: return "XA Mode1";
    case kTocTypeXaMode2: return "XA Mode2";
    case kTocTypeCdi: return "CDI";
    default: return "UNKNOWN";
    }
}

uint8_t SessionFormatForTocType(int type)
{
    switch (type) {
    case kTocTypeXaMode1:
    case kTocTypeXaMode2: return 0x20;
    case kTocTypeCdi: return 0x10;
    default: return 0x00;
    }
}

void TOC::PrintToc(FILE* out) const
{
    // The name field is terminated by construction, but a table copied in
    // from elsewhere might not be: print at most the field.
    std::fprintf(out, "\n            Name:      %.*s\n", kNameSize - 1, name);
    std::fprintf(out, "            #Sessions: %li\n", long(sessions));
    std::fprintf(out, "            #Tracks:   %li\n", long(count));
    std::fprintf(out, "            LastSession %s\n", lastSessionOpen ? "is open" : "is closed");
    MSF length;
    GetCDLength(&length);
    std::fputs("            CD length: ", out);
    PrintMsf(&length, out);
    std::fputs("\n\nS# T# Mode   start    len     len1       pregap   postgap  startblock\n", out);
    for (int i = 0; i < 71; ++i)
        std::fputc('-', out);
    std::fputs("\n", out);
    const int n = TrackCount();
    for (int i = 0; i < n; ++i)
        tracks[i].Print(out);
    std::fprintf(out, "CD-Laenge:            %02d:%02d:%02d\n", length.minute, length.second,
                 length.frame);
    std::fprintf(out, "TOCTYPE:              %s", TocTypeLabel(discType));
}

// ---------------------------------------------------------------------------
// Cue sheet

CueSheetEntry CueSheetEntry::Make(uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t dataForm,
                                  int32_t discFrames)
{
    CueSheetEntry e;
    e.ctlAdr = ctlAdr;
    e.tno = tno;
    e.index = index;
    e.dataForm = dataForm;
    e.scms = 0;
    const MSF t = MsfFromFrames(discFrames);
    e.minute = t.minute;
    e.second = t.second;
    e.frame = t.frame;
    return e;
}

int32_t CueSheetEntry::DiscFrames() const
{
    const MSF t{minute, second, frame};
    return MsfToFrames(&t);
}

void CueControlForMode(int mode, bool mode3AsMode2, uint8_t* ctlAdr, uint8_t* dataForm)
{
    if (mode == kTrackModeMode1) {
        *ctlAdr = kCueCtlData;
        *dataForm = kCueFormMode1;
    } else if (mode == kTrackModeMode2 || (mode == 3 && mode3AsMode2)) {
        *ctlAdr = kCueCtlData;
        *dataForm = kCueFormMode2;
    } else if (mode == kTrackModeAudio) {
        *ctlAdr = kCueCtlAudio;
        *dataForm = kCueFormAudio;
    } else {
        *ctlAdr = 0x00;
        *dataForm = 0x00;
    }
}

int BuildCueSheet(const TOC& toc, const CueSheetForm& form, CueSheetEntry* out, int capacity)
{
    const int n = toc.TrackCount();
    if (n == 0 || !out)
        return -1;
    int used = 0;
    auto put = [&](const CueSheetEntry& e) {
        if (used >= capacity)
            return false;
        out[used++] = e;
        return true;
    };

    const TRACK& first = toc.GetTrack(0);
    const uint8_t c = first.mode == kTrackModeAudio ? kCueCtlAudio : kCueCtlData;
    uint8_t pauseCtl = c;
    uint8_t pauseForm = form.firstPauseForm;
    if (form.firstPauseByMode) {
        uint8_t dataForm = 0;
        CueControlForMode(first.mode, form.mode3AsMode2, &pauseCtl, &dataForm);
        pauseForm = dataForm == kCueFormMode1   ? kCueFormMode1Pause
                    : dataForm == kCueFormMode2 ? kCueFormMode2Pause
                    : pauseCtl == kCueCtlAudio  ? kCueFormLeadInOut
                                                : 0x00;
    }
    if (!put(CueSheetEntry::Make(c, 0x00, 0, kCueFormLeadInOut, 0)) ||
        !put(CueSheetEntry::Make(pauseCtl, 0x01, 0, pauseForm, 0)))
        return -1;

    for (int i = 0; i < n; ++i) {
        const TRACK& t = toc.GetTrack(i);
        uint8_t ctl = 0;
        uint8_t dataForm = 0;
        CueControlForMode(t.mode, form.mode3AsMode2, &ctl, &dataForm);
        const uint8_t tno = form.numberByPosition ? static_cast<uint8_t>(i + 1)
                                                  : static_cast<uint8_t>(t.track);
        const int32_t start = MsfToFrames(&t.start);
        const int32_t pregap = MsfToFrames(&t.pregap);
        if (i > 0 && pregap > 0 &&
            !put(CueSheetEntry::Make(ctl, tno, 0, dataForm, start - pregap + kLbaOffset)))
            return -1;
        if (!put(CueSheetEntry::Make(ctl, tno, 1, dataForm, start + kLbaOffset)))
            return -1;
    }

    const TRACK& last = toc.GetTrack(n - 1);
    const int32_t leadOut = MsfToFrames(&last.start) + MsfToFrames(&last.len1) + kLbaOffset;
    if (!put(CueSheetEntry::Make(c, kCueTnoLeadOut, 1, kCueFormLeadInOut, leadOut)))
        return -1;
    return used;
}

void BuildSendCueSheetCdb(uint8_t* cdb10, uint32_t byteCount)
{
    std::memset(cdb10, 0, 10);
    cdb10[0] = 0x5D;
    cdb10[6] = static_cast<uint8_t>(byteCount >> 16);
    cdb10[7] = static_cast<uint8_t>(byteCount >> 8);
    cdb10[8] = static_cast<uint8_t>(byteCount);
}

// ---------------------------------------------------------------------------
// P-Q sub-channel

namespace {

// CRC-16, polynomial 0x1021, most significant bit first, table driven.
struct CrcTable {
    uint16_t v[256];
    constexpr CrcTable() : v()
    {
        for (int i = 0; i < 256; ++i) {
            uint16_t r = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
            v[i] = r;
        }
    }
};
constexpr CrcTable kCrcTable;

void PutBcdFrames(uint8_t* out3, int32_t frames)
{
    const MSF t = MsfFromFrames(frames);
    MsfToBcd(&t, out3);
}

void PutBcdLba(uint8_t* out3, int32_t lba)
{
    const MSF t = MsfFromLba(lba);
    MsfToBcd(&t, out3);
}

} // namespace

uint16_t SubchannelCrc(const uint8_t* data, int length)
{
    uint16_t crc = 0;
    for (int i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable.v[((crc >> 8) ^ data[i]) & 0xFF]);
    return static_cast<uint16_t>(~crc);
}

void PqSubchannel::SetCrc()
{
    const uint16_t crc = SubchannelCrc(bytes, 10);
    bytes[10] = static_cast<uint8_t>(crc >> 8);
    bytes[11] = static_cast<uint8_t>(crc);
}

bool PqSubchannel::CrcOk() const
{
    const uint16_t crc = SubchannelCrc(bytes, 10);
    return bytes[10] == static_cast<uint8_t>(crc >> 8) && bytes[11] == static_cast<uint8_t>(crc);
}

void PqSubchannel::SetTime(int32_t frames)
{
    PutBcdFrames(bytes + 3, frames);
    SetCrc();
}

void PqSubchannel::SetAbsoluteTime(int32_t discFrames)
{
    PutBcdFrames(bytes + 7, discFrames);
    SetCrc();
}

PqSubchannel PqSubchannel::LeadIn(uint8_t ctlAdr, uint8_t point, uint8_t pmin, uint8_t psec,
                                  uint8_t pframe)
{
    PqSubchannel q;
    q.bytes[0] = ctlAdr;
    q.bytes[1] = 0x00;
    q.bytes[2] = point;
    q.bytes[7] = pmin;
    q.bytes[8] = psec;
    q.bytes[9] = pframe;
    q.SetCrc();
    return q;
}

PqSubchannel PqSubchannel::LeadInTrack(uint8_t ctlAdr, int trackNumber, int32_t trackLba)
{
    const MSF t = MsfFromLba(trackLba);
    return LeadIn(ctlAdr, BinToBcd(static_cast<uint8_t>(trackNumber)), BinToBcd(t.minute),
                  BinToBcd(t.second), BinToBcd(t.frame));
}

PqSubchannel PqSubchannel::LeadInA0(uint8_t ctlAdr, int firstTrack)
{
    return LeadIn(ctlAdr, 0xA0, BinToBcd(static_cast<uint8_t>(firstTrack)), 0, 0);
}

PqSubchannel PqSubchannel::LeadInA1(uint8_t ctlAdr, int lastTrack)
{
    return LeadIn(ctlAdr, 0xA1, BinToBcd(static_cast<uint8_t>(lastTrack)), 0, 0);
}

PqSubchannel PqSubchannel::LeadInA2(uint8_t ctlAdr, int32_t leadOutLba)
{
    const MSF t = MsfFromLba(leadOutLba);
    return LeadIn(ctlAdr, 0xA2, BinToBcd(t.minute), BinToBcd(t.second), BinToBcd(t.frame));
}

PqSubchannel PqSubchannel::ProgramArea(int trackNumber, uint8_t index, int32_t relativeFrames,
                                       int32_t lba, bool pause, uint8_t ctlAdr)
{
    PqSubchannel q;
    q.bytes[0] = ctlAdr;
    q.bytes[1] = BinToBcd(static_cast<uint8_t>(trackNumber));
    q.bytes[2] = index;
    PutBcdFrames(q.bytes + 3, relativeFrames);
    PutBcdLba(q.bytes + 7, lba);
    q.bytes[15] = pause ? 0x80 : 0x00;
    q.SetCrc();
    return q;
}

PqSubchannel PqSubchannel::LeadOut(int32_t relativeFrames, int32_t lba, uint8_t ctlAdr)
{
    PqSubchannel q;
    q.bytes[0] = ctlAdr;
    q.bytes[1] = kCueTnoLeadOut;
    q.bytes[2] = 0x01;
    PutBcdFrames(q.bytes + 3, relativeFrames);
    PutBcdLba(q.bytes + 7, lba);
    q.SetCrc();
    return q;
}
