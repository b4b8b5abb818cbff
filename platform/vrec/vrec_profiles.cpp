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
        // ATAPI recorders that write disc-at-once raw, with the lead-in built by the host
        {"waitec-shuttle", "WAITEC", "SHUTTLE",         "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cr-4804te",      "MITSUMI", "CR-4804TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"ide-4x4x24",     "IDE-CD", "R/RW 4x4x24",     "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"pcrw404",        "PHILIPS", "PCRW404",        "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cr-4801te",      "MITSUMI", "CR-4801TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cr-4802te",      "MITSUMI", "CR-4802TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cdd3600",        "PHILIPS", "CDD3600 CD-R/RW", "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cd-writer-7200", "HP", "CD-Writer+ 7200",     "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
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
