// Configuration of the virtual host adapter: one section per target in an
// INI file of the recorder's own.
//
//   [target 0]
//   type=5                      ; peripheral device type (4 write-once, 5 CD-ROM)
//   vendor=MITSUMI
//   product=CR-2801TE
//   revision=1.07
//   personality=atapi           ; atapi (12-byte packets) or scsi (SCSI-2 CDB forms)
//   model=                      ; a drive profile by model name (see Profiles()): sets
//                               ; vendor, product, revision, type, personality, quirks and
//                               ; front end; keys given in the section override it
//   frontend=                   ; vendor command set answered before the MMC one (empty: none)
//   quirks=                     ; comma list, see Quirk below
//   folder=disc0                ; folder of the disc (relative to the INI's folder)
//   medium=cdr80                ; medium of a fresh disc: cdr74, cdr80, cdrw74, cdrw80, cdrom
//   eject=blank                 ; on eject: blank (fresh disc), same (disc comes back), empty
//   autoload=1                  ; an opened tray closes by itself once the disc was swapped
//   swap_ms=2000                ; time a user needs to change the disc in an open tray; a
//                               ; tray closed sooner brings the same disc back
//   write_speed=8               ; maximum write speed (x)
//   read_speed=24               ; maximum read speed (x)
//   ready_delay_ms=0            ; "becoming ready" after a disc is loaded
//   blank_ms=0                  ; duration of an immediate BLANK
//   close_ms=0                  ; duration of an immediate CLOSE TRACK/SESSION
//   sao=1                       ; session-at-once (SEND CUE SHEET) offered
//   vendor_leadin=0             ; vendor disc-at-once (layout query): blocks before the pregap
//   vendor_leadout=150          ; and lead-out blocks, both written by the host
//   simulate_speed=0            ; 1: writes fill the model's buffer (2 MB without
//                               ; model=) that drains at the write speed on the
//                               ; recorder's clock
//   full_buffer=hold            ; a WRITE that does not fit that buffer: held until
//                               ; there is room (hold), answered 02/04/08
//                               ; (long_write) or 09/00/00 (vendor_busy); the
//                               ; model's answer without the key
//
// The file's path comes from QUILLORY_VREC_CONFIG, else vrec.ini in the
// program's settings folder. Without a file there is one MMC recorder with a
// blank 80-minute CD-R.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vrec {

// Behaviour switches of one recorder that differ between real drives.
enum Quirk : std::uint32_t {
    kQuirkTocBlankCheck = 1u << 0,   // READ TOC of a blank disc: 08/00/00 (else 05/24/00)
    kQuirkNoMode6 = 1u << 1,         // MODE SENSE/SELECT(6) refused with 05/20/00
    kQuirkAudioLittleEndian = 1u << 2,  // READ(6/10/12) of audio keeps disc byte order
    kQuirkStrictModePage = 1u << 3,  // page length of MODE SELECT must equal the drive's
    kQuirkNoPowerOnAttention = 1u << 4,  // no 06/29/00 after power-on
    kQuirkReadRunOut = 1u << 5,      // run-out blocks of TAO tracks read as zeros
    // Yamaha-pattern SCSI drives
    kQuirkLongPage05 = 1u << 20,     // page 05 reported with page length 0x36
    kQuirkVendorPage20 = 1u << 21,   // vendor mode page 0x20: current write speed (x) in byte 2
    kQuirkEmptyGapWrite = 1u << 22,  // a write of no data over a drive-filled pregap of a cue sheet is done
    kQuirkSelectWithoutPf = 1u << 23,  // MODE SELECT without the page-format bit takes the same pages
    kQuirkCdDaRead = 1u << 13,       // D8 READ CD-DA (with its sub-code byte) beside MMC
    kQuirkRawWrite = 1u << 12,       // write type 3 (raw, lead-in built by the host) offered
    // SCSI MMC drives (bits 8..11)
    kQuirkNoBlockDescriptor = 1u << 8,  // MODE SENSE replies never carry a block descriptor
    kQuirkAddressAhead = 1u << 9,    // READ TRACK INFORMATION gives a next writable address
                                     // other than 0 one second (75 blocks) beyond the real one
    kQuirkSessionTrackNumbers = 1u << 16,   // Sony OPEN TRACK counts the tracks of the session
    // Ricoh drives (bits 28..31)
    kQuirkRicohOnMmc = 1u << 28,     // the Ricoh vendor commands beside MMC (else beside the vendor page set)
    // JVC/TEAC drives
    kQuirkTeacPages = 1u << 29,      // the TEAC's longer vendor page set (107 bytes of all pages)
    kQuirkTeacOnMmc = 1u << 30,      // an MMC drive with the TEAC speed page 0x31
    // Readiness answers
    kQuirkTurBlankCheck = 1u << 25,  // TEST UNIT READY with a blank disc in: 08/00/00
};

struct QuirkName {
    const char* name;
    std::uint32_t bit;
};
const std::vector<QuirkName>& QuirkNames();

enum class Personality { Atapi, Scsi };
enum class EjectAction { Blank, Same, Empty };
enum class MediumKind { CdR, CdRw, CdRom };

struct MediumSpec {
    MediumKind kind = MediumKind::CdR;
    int minutes = 80;
};
bool ParseMedium(const std::string& text, MediumSpec& out);
std::string MediumText(const MediumSpec& m);

// What a drive does with a WRITE its buffer has no room for (simulated
// speed): it holds the command until it has written enough out, as the
// drives whose drivers send a write once expect; it answers "long write in
// progress" (02/04/08), and the host sends the command again; or it says
// "not now" with the vendor sense key 9 (the old Yamaha), to the same end.
// In vrec.ini (full_buffer=, overriding the model's) and in the list of
// models: hold, long_write, vendor_busy.
enum class FullBuffer { Hold, LongWrite, VendorBusy };
const char* FullBufferName(FullBuffer answer);
bool ParseFullBuffer(const std::string& text, FullBuffer& out);

struct TargetConfig {
    int id = 0;
    int deviceType = 5;
    std::string vendor = "MITSUMI";
    std::string product = "CR-2801TE";
    std::string revision = "1.07";
    Personality personality = Personality::Atapi;
    std::uint32_t quirks = 0;
    std::string folder;          // absolute after loading
    MediumSpec medium;
    EjectAction eject = EjectAction::Blank;
    bool autoload = true;
    std::int64_t swapMs = 2000;
    int writeSpeed = 8;
    int readSpeed = 24;
    std::int64_t readyDelayMs = 0;
    std::int64_t blankMs = 0;
    std::int64_t closeMs = 0;
    bool sao = true;
    bool simulateSpeed = false;
    std::string frontEnd;        // vendor command set in front of MMC; empty: MMC only
    std::int32_t vendorLeadIn = 0;     // vendor disc-at-once: blocks the host writes before the pregap
    std::int32_t vendorLeadOut = 150;  // vendor disc-at-once: lead-out blocks the host writes
    // What the drive claims and does (page 2A, GET CONFIGURATION): its
    // buffer, CD-RW writing (a CD-R-only drive cannot use a CD-RW and has no
    // BLANK) and buffer underrun protection.
    int bufferKb = 2048;
    bool writesCdRw = true;
    bool underrunFree = false;
    FullBuffer fullBuffer = FullBuffer::Hold;
};

// A drive model the virtual recorder can stand in for: its identity and
// behaviour, chosen in vrec.ini with model=NAME.
// What a drive model claims, from its maker's data: the highest write and
// read speeds (x), the buffer (KB), whether it writes CD-RW and whether it
// protects against buffer underruns; and how it answers a write its full
// buffer cannot take, as the model's driver expects it.
struct DriveCaps {
    int writeSpeed;
    int readSpeed;
    int bufferKb;
    bool writesCdRw;
    bool underrunFree;
    FullBuffer fullBuffer;
};

struct Profile {
    const char* model;           // the name used in vrec.ini (compared without case)
    const char* vendor;
    const char* product;
    const char* revision;
    int deviceType;
    Personality personality;
    std::uint32_t quirks;
    const char* frontEnd;        // "" for MMC only
    DriveCaps caps;
};
const std::vector<Profile>& Profiles();
const Profile* FindProfile(const std::string& model);
// Takes the profile's identity and behaviour into a target's configuration.
void ApplyProfile(const Profile& profile, TargetConfig& target);
// The front ends the recorder knows (the names frontend= accepts).
const std::vector<std::string>& FrontEndNames();

struct HostConfig {
    std::vector<TargetConfig> targets;   // in id order
    std::string path;                    // the INI file (empty: defaults)
    // Problems found while reading, for the user: each names the file, the
    // line and what is used instead.
    std::vector<std::string> messages;
};

// The settings folder: $QUILLORY_HOME, else $XDG_CONFIG_HOME/quillory_de,
// else ~/.config/quillory_de.
std::string SettingsFolder();
// QUILLORY_VREC_CONFIG, else <settings>/vrec.ini.
std::string DefaultConfigPath();
// Reads the INI at path; a missing file gives the default configuration.
// Bad values are reported in messages and replaced by defaults.
HostConfig LoadHostConfig(const std::string& path);

// A small INI reader: sections and key=value lines, ';' or '#' comments.
// Section and key names are compared without case. A section given again
// is left out (the first one counts); lines of neither form are noted.
class IniFile {
public:
    // Reads a regular file of at most 1 MiB (a FIFO or device is refused
    // at once); error says why not, in German.
    bool Load(const std::string& path, std::string& error);
    void Parse(const std::string& text);
    std::vector<std::string> Sections() const;
    bool Has(const std::string& section, const std::string& key) const;
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& fallback = std::string()) const;
    // Line numbers (from 1; 0 when absent) of a section's head and a key.
    int SectionLine(const std::string& section) const;
    int Line(const std::string& section, const std::string& key) const;
    // The keys of a section, in no particular order.
    std::vector<std::string> Keys(const std::string& section) const;

    struct Problem {
        int line;
        std::string text;
    };
    // Sections given again and lines of neither form, in file order.
    const std::vector<Problem>& Problems() const { return problems_; }

private:
    struct Value {
        std::string text;
        int line = 0;
    };
    std::vector<std::string> order_;
    std::map<std::string, int> sectionLines_;
    std::map<std::string, std::map<std::string, Value>> values_;
    std::vector<Problem> problems_;
};

std::string ToLower(std::string s);
std::string Trim(const std::string& s);
bool ParseInt64(const std::string& text, std::int64_t& out);

}  // namespace vrec
