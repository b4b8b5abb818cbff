// Disc-at-once records: the disc layout handed to the drivers (TOC of TRACK
// records), minute/second/frame times and their conversions, BCD, and the two
// byte formats a driver sends to a drive for a disc layout: the 8-byte
// cue-sheet entry and the 16-byte P-Q sub-channel block.
//
// Address convention: a track's `start` holds the block address of its index 1
// as an MSF time whose frame count equals that address (no 150-frame offset);
// the lengths and gaps are block counts held as MSF times. Where a drive wants
// disc time, add 150 frames.
//
// Note for code inside ScsiBaseDevice and its subclasses: the base class has
// static MsfToLba/LbaToMsf of its own that hide these free functions; call
// them as ::MsfToLba, ::LbaToMsf there.
#pragma once

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// MSF times

// Minute, second, frame, each a binary number (not BCD). 75 frames a second,
// 60 seconds a minute.
struct MSF {
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t frame = 0;
};
static_assert(sizeof(MSF) == 3, "MSF is three bytes");

constexpr int32_t kFramesPerSecond = 75;
constexpr int32_t kFramesPerMinute = 4500;
// Disc time of block address 0 (00:02:00).
constexpr int32_t kLbaOffset = 150;

MSF* CopyMsf(MSF* destination, const MSF* source);
MSF* SetMsf(MSF* msf, uint8_t minute, uint8_t second, uint8_t frame);
// minute x 4500 + second x 75 + frame.
int32_t MsfToFrames(const MSF* msf);
// MsfToFrames - 150.
int32_t MsfToLba(const MSF* msf);
// frame = frames mod 75, second = (frames / 75) mod 60, minute = frames / 4500,
// each kept in one byte (truncating division). Returns the minute.
uint8_t FramesToMsf(MSF* msf, int32_t frames);
// FramesToMsf of lba + 150. Returns the minute.
uint8_t LbaToMsf(MSF* msf, int32_t lba);
bool MsfEquals(const MSF* a, const MSF* b);
// a becomes the time of the sum of both frame counts.
MSF* AddMsf(MSF* a, const MSF* b);
// "%02d:%02d:%02d " (diagnostics).
void PrintMsf(const MSF* msf, FILE* out = stdout);

// Value forms for building tables.
MSF MsfFromFrames(int32_t frames);
MSF MsfFromLba(int32_t lba);

// ---------------------------------------------------------------------------
// BCD: a byte 0 to 99 as two decimal digits, tens in the high four bits.

uint8_t BinToBcd(uint8_t value);
uint8_t BcdToBin(uint8_t bcd);
// The three bytes of msf in BCD, minute first.
void MsfToBcd(const MSF* msf, uint8_t* out3);

// ---------------------------------------------------------------------------
// Track and table of contents

// Track modes of the records.
enum : int16_t {
    kTrackModeNone = 0,
    kTrackModeMode1 = 1,
    kTrackModeMode2 = 2,
    kTrackModeAudio = 15,
};

// Disc types of a TOC (and of the fixation call).
enum : int16_t {
    kTocTypeAudio = 0,
    kTocTypeCdRom = 1,
    kTocTypeXaMode1 = 2,
    kTocTypeXaMode2 = 3,
    kTocTypeCdi = 4,
};

class TRACK {
public:
    static constexpr int kNameSize = 80;
    static constexpr int kTextSize = 80;

    // Default record: number 0, mode 0, start 00:02:00, lengths 0, session 1,
    // name "Track00".
    TRACK();
    // The disc-at-once writer's constructor: len1 = len = length.
    TRACK(int16_t trackNumber, int16_t trackMode, const MSF* startTime, const MSF* length,
          const MSF* pregapTime, const MSF* postgapTime);
    TRACK(const TRACK&) = default;
    TRACK& operator=(const TRACK&) = default;
    ~TRACK() = default;

    // 0 when session, number, mode, start, len1, pregap, len and postgap are
    // equal, else 1 (names and texts are not compared).
    static int Compare(const TRACK& a, const TRACK& b);

    int16_t GetMode() const { return mode; }
    void SetMode(int16_t newMode) { mode = newMode; }
    // Copy at most 79 characters; a null text changes nothing.
    void SetName(const char* value);
    void SetText(const char* value);
    // One line of the TOC listing.
    void Print(FILE* out = stdout) const;

    int16_t track = 0;   // 1..99 in the writer's tables
    int16_t mode = 0;    // 1 Mode 1, 2 Mode 2, 15 audio
    MSF start;           // block address of index 1, without the 150 frames
    MSF len1;            // length in blocks from start on
    MSF len;             // second length field, kept equal to len1
    MSF pregap;          // pause before start (index 0), in blocks
    MSF postgap;         // pause after the track, in blocks
    int16_t session = 1;
    char name[kNameSize] = {};
    char text[kTextSize] = {};
};

class TOC {
public:
    static constexpr int kMaxTracks = 100;
    static constexpr int kCodeSize = 12;
    static constexpr int kNameSize = 100;
    static constexpr int kTextSize = 101;

    TOC();
    TOC(const TOC&) = default;
    TOC& operator=(const TOC&) = default;
    ~TOC() = default;

    // Count, sessions, disc type, both values and the open flag equal, and the
    // tracks in use equal pairwise (TRACK::Compare); code, name, text ignored.
    bool IsEqual(const TOC& other) const;

    // The slot index for 0 <= index < count; any other index gives slot 99.
    TRACK& GetTrack(int index);
    const TRACK& GetTrack(int index) const;
    // Appends a track at slot count; false (nothing changed) when full.
    bool AddTrack(const TRACK& track);
    // Removes the track at index (0 <= index < count); tracks behind move down.
    void DeleteTrack(int index);
    // Track i gets number i + 1; returns the count.
    int Renumber();
    int CountTracksInSession(int sessionNumber) const;
    // Stores the disc type; XA Mode 2 and CD-i turn Mode 1 tracks into Mode 2.
    void SetTocType(int16_t type);
    // Sum of len1 of all tracks plus the pregap of every track but the first.
    MSF* GetCDLength(MSF* out) const;
    void SetName(const char* value);   // at most 99 characters
    void SetText(const char* value);   // at most 100 characters
    // Up to 12 characters, NUL-padded; 12 or more leave no terminator.
    void SetCode(const char* value);
    // True when every track ends exactly where the next one's pause begins.
    bool TestKonsistenz() const;
    // The diagnostic listing.
    void PrintToc(FILE* out = stdout) const;

    // The number of slots in use, count kept within 0..100 so that a damaged
    // count never indexes past the table.
    int TrackCount() const;

    int32_t value1 = 0;   // carried and compared, no meaning of its own
    int32_t value2 = 0;
    char code[kCodeSize] = {};
    int16_t count = 0;
    TRACK tracks[kMaxTracks];
    int16_t discType = kTocTypeAudio;
    int16_t sessions = 1;
    uint8_t lastSessionOpen = 0;
    char name[kNameSize] = {};
    char text[kTextSize] = {};
};

// Label of a disc type for listings ("AUDIO", "CDROM", "XA Mode1", "XA Mode2",
// "CDI", "UNKNOWN").
const char* TocTypeLabel(int type);
// Session format of mode page 05 for a disc type: 0 and 1 -> 0x00, 2 and 3 ->
// 0x20, 4 -> 0x10, any other -> 0x00.
uint8_t SessionFormatForTocType(int type);

// ---------------------------------------------------------------------------
// Cue sheet (SEND CUE SHEET); every value binary.

struct CueSheetEntry {
    uint8_t ctlAdr = 0;   // 0x01 audio, 0x41 data
    uint8_t tno = 0;      // 0x00 lead-in, 1..99, 0xAA lead-out
    uint8_t index = 0;    // 0 pause / lead-in, 1 track data / lead-out
    uint8_t dataForm = 0; // 0x00 audio, 0x01 lead-in/out, 0x11/0x14 Mode 1, 0x21/0x24 Mode 2
    uint8_t scms = 0;
    uint8_t minute = 0;   // disc time at which the entry begins
    uint8_t second = 0;
    uint8_t frame = 0;

    // An entry beginning at disc time discFrames (LBA + 150).
    static CueSheetEntry Make(uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t dataForm,
                              int32_t discFrames);
    // The disc frame count of the entry's time.
    int32_t DiscFrames() const;
};
static_assert(sizeof(CueSheetEntry) == 8, "a cue-sheet entry is eight bytes");

constexpr uint8_t kCueCtlAudio = 0x01;
constexpr uint8_t kCueCtlData = 0x41;
constexpr uint8_t kCueTnoLeadOut = 0xAA;
constexpr uint8_t kCueFormAudio = 0x00;
constexpr uint8_t kCueFormLeadInOut = 0x01;
constexpr uint8_t kCueFormMode1 = 0x11;
constexpr uint8_t kCueFormMode1Pause = 0x14;
constexpr uint8_t kCueFormMode2 = 0x21;
constexpr uint8_t kCueFormMode2Pause = 0x24;

// Entries for 99 tracks that all have pauses: lead-in, the pause of track 1,
// 99 index-1 entries, 98 index-0 entries and the lead-out.
constexpr int kCueSheetMaxEntries = 200;
constexpr int kCueSheetMaxBytes = kCueSheetMaxEntries * 8;

// How a driver family words the common cue sheet.
struct CueSheetForm {
    // DATA FORM of the fixed pause entry of track 1 (0x01, or 0x00 in some drivers).
    uint8_t firstPauseForm = kCueFormLeadInOut;
    // TNO from the position in the table (true) or from the TRACK's number.
    bool numberByPosition = true;
    // Mode 3 is sent like Mode 2 (some families); otherwise it gets 0x00/0x00.
    bool mode3AsMode2 = false;
    // The pause entry of track 1 is worded by that track's mode (CTL/ADR as
    // its other entries, DATA FORM 0x14 Mode 1, 0x24 Mode 2, 0x01 audio, 0x00
    // other) instead of by firstPauseForm and the lead-in's CTL/ADR.
    bool firstPauseByMode = false;
};

// CTL/ADR and DATA FORM of a track's entries by its mode: 1 -> 0x41/0x11,
// 2 -> 0x41/0x21, 15 -> 0x01/0x00, any other -> 0x00/0x00.
void CueControlForMode(int mode, bool mode3AsMode2, uint8_t* ctlAdr, uint8_t* dataForm);

// Builds the common cue sheet of a table: lead-in (time 0), the pause of
// track 1 (TNO 1, time 0), for each track an index-0 entry when it is not the first
// and has a pregap, its index-1 entry, then the lead-out after the last track.
// Returns the number of entries, or -1 when the table has no tracks or the
// entries would not fit into capacity (nothing is written past it).
int BuildCueSheet(const TOC& toc, const CueSheetForm& form, CueSheetEntry* out, int capacity);

// SEND CUE SHEET: 5D 00 00 00 00 00 ll ll ll 00 with the byte count.
void BuildSendCueSheetCdb(uint8_t* cdb10, uint32_t byteCount);

// ---------------------------------------------------------------------------
// P-Q sub-channel block, appended to a 2352-byte block (2368-byte raw blocks).
// Bytes 0-9 are the Q channel's control/ADR and data, 10-11 its CRC, 15 holds
// the P channel in bit 7.

struct PqSubchannel {
    uint8_t bytes[16] = {};

    // One entry of the lead-in's table: control/ADR, TNO 0, POINT (the track
    // number in BCD, or 0xA0/0xA1/0xA2), lead-in time (set by SetTime), and the
    // PMIN/PSEC/PFRAME bytes as given (already BCD).
    static PqSubchannel LeadIn(uint8_t ctlAdr, uint8_t point, uint8_t pmin, uint8_t psec,
                               uint8_t pframe);
    // Lead-in entry of a track: POINT = number in BCD, P time = its disc time.
    static PqSubchannel LeadInTrack(uint8_t ctlAdr, int trackNumber, int32_t trackLba);
    // A0: PMIN = first track number; A1: PMIN = last track number;
    // A2: P time = disc time of the lead-out's first block.
    static PqSubchannel LeadInA0(uint8_t ctlAdr, int firstTrack);
    static PqSubchannel LeadInA1(uint8_t ctlAdr, int lastTrack);
    static PqSubchannel LeadInA2(uint8_t ctlAdr, int32_t leadOutLba);
    // Program area (a track or a pause): TNO = track in BCD, the index,
    // relative time within the track (counting down in a pause), disc time of
    // the block, P bit when pause is true.
    static PqSubchannel ProgramArea(int trackNumber, uint8_t index, int32_t relativeFrames,
                                    int32_t lba, bool pause, uint8_t ctlAdr = 0x01);
    // Lead-out: TNO 0xAA, index 1, relative time from 00:00:00, disc time.
    static PqSubchannel LeadOut(int32_t relativeFrames, int32_t lba, uint8_t ctlAdr = 0x01);

    // Q bytes 3-5: the running time as BCD MSF of frames; renews the CRC.
    void SetTime(int32_t frames);
    // Q bytes 7-9: absolute (or P) time as BCD MSF of disc frames; renews the CRC.
    void SetAbsoluteTime(int32_t discFrames);
    // Bytes 10-11: the CRC of bytes 0-9.
    void SetCrc();
    bool CrcOk() const;
};
static_assert(sizeof(PqSubchannel) == 16, "a P-Q block is sixteen bytes");

// The Q channel's CRC over its first ten bytes: CRC-16 with the polynomial
// x^16 + x^12 + x^5 + 1 (0x1021), start value 0, the remainder inverted, sent
// high byte first.
uint16_t SubchannelCrc(const uint8_t* data, int length);
