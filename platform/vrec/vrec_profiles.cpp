// The drive models the virtual recorder stands in for, chosen in vrec.ini by
// model name. Each row gives what a driver sees of the drive: its INQUIRY
// identity, its command-block forms, its quirks and its vendor command set.
#include <algorithm>

#include "platform/vrec/vrec_config.h"

namespace vrec {

const std::vector<Profile>& Profiles() {
    static const std::vector<Profile> rows = {
        // model          vendor     product         rev     type personality          quirks  front end
        {"cr-2801te",     "MITSUMI", "CR-2801TE",    "1.07", 5,   Personality::Atapi, 0,      ""},
        // Yamaha-pattern SCSI recorders: SCSI-2 drives that take a block
        // descriptor without page format; the Yamahas with a long page 05
        {"cdr400t",       "YAMAHA",  "CDR400t",      "1.0q", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"cdr200t",       "YAMAHA",  "CDR200t",      "1.0j", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"crw4260",       "YAMAHA",  "CRW4260",      "1.0q", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"crw4416s",      "YAMAHA",  "CRW4416S",     "1.0g", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"px-w8220t",     "PLEXTOR", "CD-R   PX-W8220T", "1.05", 5, Personality::Scsi, kQuirkSelectWithoutPf, ""},
        {"px-r412c",      "PLEXTOR", "CD-R   PX-R412C",  "1.04", 5, Personality::Scsi, kQuirkSelectWithoutPf, ""},
        {"cw-7502",       "MATSHITA", "CD-R   CW-7502",  "4.10", 5, Personality::Scsi, kQuirkLongPage05 | kQuirkVendorPage20 | kQuirkSelectWithoutPf, ""},
        {"mp6200s",       "RICOH",   "MP6200S",      "2.20", 5,   Personality::Scsi,  kQuirkSelectWithoutPf, ""},
    };
    return rows;
}

const Profile* FindProfile(const std::string& model) {
    const std::string key = ToLower(Trim(model));
    for (const Profile& p : Profiles())
        if (key == ToLower(p.model)) return &p;
    return nullptr;
}

const std::vector<std::string>& FrontEndNames() {
    // one name per vendor command set in front of the MMC one (vrec_fe_<name>.cpp)
    static const std::vector<std::string> names = {};
    return names;
}

}  // namespace vrec
