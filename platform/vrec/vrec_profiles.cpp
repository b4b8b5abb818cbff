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
        // Philips command set and its relatives
        {"cdd521",        "IMS",     "CDD521/10",    "2.06", 5,   Personality::Scsi,  0,      "philips"},
        {"cdd522",        "PHILIPS", "CDD522",       "1.07", 5,   Personality::Scsi,  0,      "philips"},
        {"hp4020",        "HP",      "CD-Writer 4020", "1.25", 5, Personality::Scsi,  0,      "philips"},
        {"hp6020",        "HP",      "CD-Writer 6020", "1.07", 5, Personality::Scsi,  0,      "philips"},
        {"cw-7501",       "MATSHITA", "CD-R   CW-7501", "1.00", 5, Personality::Scsi, 0,      "philips-panasonic"},
        {"cdr480",        "PLASMON", "CDR480",       "1.35", 5,   Personality::Scsi,  0,      "philips-plasmon"},
        {"cdr100",        "YAMAHA",  "CDR100",       "1.11", 5,   Personality::Scsi,  0,      "philips-yamaha"},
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
    static const std::vector<std::string> names = {"philips", "philips-panasonic", "philips-plasmon",
                                                    "philips-yamaha"};
    return names;
}

}  // namespace vrec
