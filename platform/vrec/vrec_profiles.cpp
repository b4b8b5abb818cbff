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
        // Sony recorders with their own write, close and fixation commands
        {"cdu924",        "SONY",    "CD-R   CDU924",  "1.1d", 5,   Personality::Scsi,  0,      "sony"},
        {"cdu926s",       "SONY",    "CD-R   CDU926S", "1.1a", 5,   Personality::Scsi,  0,      "sony"},
        {"cdu948s",       "SONY",    "CD-R   CDU948S", "1.0j", 5,   Personality::Scsi,  kQuirkSessionTrackNumbers, "sony"},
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
    static const std::vector<std::string> names = {"sony"};
    return names;
}

}  // namespace vrec
