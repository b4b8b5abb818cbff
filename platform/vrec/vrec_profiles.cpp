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
