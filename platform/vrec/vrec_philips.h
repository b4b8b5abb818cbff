// State of the Philips command set in one recorder. Private to platform/vrec
// (vrec_fe_philips.cpp, vrec_vendor_dao.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vrec/vrec_command.h"
#include "platform/vrec/vrec_recorder.h"

namespace vrec {

enum class PhilipsSet { Ims, Panasonic, Plasmon, Yamaha, Ricoh };

// How a drive's vendor disc-at-once (layout + track table) differs from the
// IMS one: the byte order of what it takes on the bus and the session
// format each track-table type code (ED byte 6) stands for.
struct VendorDaoRules {
    // Every 2352-byte block of the pass crosses the bus big-endian (in
    // 16-bit words swapped), data blocks too; else as it lies on the disc.
    bool bigEndian;
    std::uint8_t xaCodes[2];   // type codes of a CD-ROM XA session
    std::uint8_t cdiCode;      // type code of a CD-i session
    // The track table's address of the program's first block: 0 when the
    // table counts frames from it, -150 when it gives block addresses of
    // the table of contents' times (00:00:00 is block -150).
    std::int32_t tableOrigin = 0;
};
extern const VendorDaoRules kImsDaoRules;

// Write commands that carry no address: the drive's own position.
constexpr std::int32_t kOwnPosition = -0x7FFFFFFF;

struct Recorder::Philips {
    explicit Philips(PhilipsSet s);

    PhilipsSet set;
    const VendorDaoRules* daoRules = &kImsDaoRules;
    std::map<std::uint8_t, std::vector<std::uint8_t>> pages;   // vendor pages, header bytes included
    std::uint32_t blockLength = 2048;
    bool trackArmed = false;    // write track was given for the next writes
    bool trackAudio = false;
    bool trackPending = false;  // a track parameters page was given (no write track)

    // The vendor disc-at-once in progress (layout + track table).
    struct DaoTrack {
        std::int32_t start = 0, end = 0;   // from the track table (relative to the program start)
        bool audio = true;
        std::string isrc;
    };
    struct Dao {
        bool armed = false;
        std::vector<DaoTrack> tracks;
        std::int32_t base = 0;        // disc LBA of table address 0
        std::int64_t received = 0;    // blocks taken so far
        std::int32_t leadIn = 0, leadOut = 0, program = 0;
        std::uint8_t format = 0;      // session format
        bool openNext = false;        // ED byte 6 bit 3: the disc stays open for another session
    } dao;

    bool TestWrite() const;

    static bool Dispatch(Recorder& r, Command& c);
    static void ModeSense(Recorder& r, Command& c, bool ten);
    static void ModeSelect(Recorder& r, Command& c, bool ten);
    static int TrackModeOfPanasonic(std::uint8_t kindBits);
    static void WriteTrack(Recorder& r, Command& c, int mode, int trackNumber);
    static void Write(Recorder& r, Command& c, std::int32_t lba, std::uint32_t count);
    static void NextAddress(Recorder& r, Command& c);
    static void Information(Recorder& r, Command& c);
    static void TrackInformation(Recorder& r, Command& c);
    static void Fixate(Recorder& r, Command& c, std::uint8_t typeAndMulti);
    // vrec_vendor_dao.cpp
    static void LayoutQuery(Recorder& r, Command& c);
    static void TrackTable(Recorder& r, Command& c);
    static void VendorDaoWrite(Recorder& r, Command& c, std::uint32_t count);
    static void EndVendorDao(Recorder& r, Command& c);
    static void CueSheet(Recorder& r, Command& c);
    static void PanasonicCueSheet(Recorder& r, Command& c);
};

}  // namespace vrec
