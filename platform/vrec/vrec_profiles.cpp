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
        // SCSI MMC recorders
        {"px-w1210s",     "PLEXTOR", "CD-R   PX-W1210S", "1.04", 5, Personality::Scsi, 0,                      ""},
        {"xr-w2082",      "JVC",     "XR-W2082",     "1.10", 5,   Personality::Scsi, kQuirkNoBlockDescriptor, ""},
        {"crd-r800s",     "SANYO",   "CD-R CRD-R800S", "1.20", 5, Personality::Scsi, kQuirkAddressAhead,   ""},
        {"sd-r1002",      "TOSHIBA", "DVD-ROM SD-R1002", "1030", 5, Personality::Scsi, 0,                      ""},
        {"cw-7585",       "MATSHITA", "CD-RW  CW-7585", "1.00", 5, Personality::Scsi, 0,                       ""},
        {"cd-writer+9200", "HP",     "CD-Writer+ 9200", "1.0e", 5, Personality::Scsi, 0,                       ""},
        {"cw-7582",       "MATSHITA", "CD-R   CW-7582", "1.05", 5, Personality::Scsi, 0,                       ""},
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
