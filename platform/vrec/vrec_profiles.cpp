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
        {"pcd225",        "KODAK",   "PCD225",       "2.08", 5,   Personality::Scsi,  0,      "philips"},
        {"cdr100",        "YAMAHA",  "CDR100",       "1.11", 5,   Personality::Scsi,  0,      "philips-yamaha"},
        // Yamaha-pattern SCSI recorders: SCSI-2 drives that take a block
        // descriptor without page format; the Yamahas with a long page 05
        {"cdr400t",       "YAMAHA",  "CDR400t",      "1.0q", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"cdr200t",       "YAMAHA",  "CDR200t",      "1.0j", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"crw4260",       "YAMAHA",  "CRW4260",      "1.0q", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"crw4416s",      "YAMAHA",  "CRW4416S",     "1.0g", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, ""},
        {"px-w8220t",     "PLEXTOR", "CD-R   PX-W8220T", "1.05", 5, Personality::Scsi, kQuirkSelectWithoutPf | kQuirkCdDaRead, ""},
        {"px-r412c",      "PLEXTOR", "CD-R   PX-R412C",  "1.04", 5, Personality::Scsi, kQuirkSelectWithoutPf | kQuirkCdDaRead, ""},
        {"cw-7502",       "MATSHITA", "CD-R   CW-7502",  "4.10", 5, Personality::Scsi, kQuirkLongPage05 | kQuirkVendorPage20 | kQuirkSelectWithoutPf, ""},
        {"mp6200s",       "RICOH",   "MP6200S",      "2.20", 5,   Personality::Scsi,  kQuirkSelectWithoutPf | kQuirkRicohOnMmc, "ricoh"},
        // Ricoh recorders: the vendor page set, and MMC drives with the vendor disc-at-once
        {"ro-1420c",      "RICOH",   "RO-1420C",     "1.03", 5,   Personality::Scsi,  0,      "ricoh"},
        {"mp6200a",       "RICOH",   "MP6200A",      "2.20", 5,   Personality::Atapi, kQuirkRicohOnMmc, "ricoh"},
        // Sony recorders with their own write, close and fixation commands
        {"cdu924",        "SONY",    "CD-R   CDU924",  "1.1d", 5,   Personality::Scsi,  0,      "sony"},
        {"cdu926s",       "SONY",    "CD-R   CDU926S", "1.1a", 5,   Personality::Scsi,  0,      "sony"},
        {"cdu948s",       "SONY",    "CD-R   CDU948S", "1.0j", 5,   Personality::Scsi,  kQuirkSessionTrackNumbers, "sony"},
        // JVC and TEAC recorders: areas described by the host, the TOC from its table
        {"xr-w2010",      "JVC",     "XR-W2010",     "1.51", 5,   Personality::Scsi,  kQuirkTocBlankCheck, "jvc"},
        {"r2626",         "JVC",     "R2626",        "1.55", 5,   Personality::Scsi,  kQuirkTocBlankCheck, "jvc"},
        {"xr-w2042",      "JVC",     "XR-W2042",     "1.20", 5,   Personality::Scsi,  kQuirkTocBlankCheck, "jvc"},
        {"cd-r50s",       "TEAC",    "CD-R50S",      "1.0N", 5,   Personality::Scsi,  kQuirkTocBlankCheck | kQuirkTeacPages, "jvc"},
        {"cd-r55s",       "TEAC",    "CD-R55S",      "1.0R", 5,   Personality::Scsi,  kQuirkTocBlankCheck | kQuirkTeacPages, "jvc"},
        {"cd-r56s",       "TEAC",    "CD-R56S",      "1.0E", 5,   Personality::Scsi,  kQuirkTeacOnMmc, "jvc"},
        // ATAPI recorders that write disc-at-once raw, with the lead-in built by the host
        {"waitec-shuttle", "WAITEC", "SHUTTLE",         "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cr-4804te",      "MITSUMI", "CR-4804TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"ide-4x4x24",     "IDE-CD", "R/RW 4x4x24",     "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"pcrw404",        "PHILIPS", "PCRW404",        "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cr-4801te",      "MITSUMI", "CR-4801TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cr-4802te",      "MITSUMI", "CR-4802TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cdd3600",        "PHILIPS", "CDD3600 CD-R/RW", "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        {"cd-writer-7200", "HP", "CD-Writer+ 7200",     "1.00", 5, Personality::Atapi, kQuirkRawWrite, ""},
        // ATAPI MMC recorders of the drivers with their own settings and disc-at-once
        {"cd-writer+7100", "HP",     "CD-Writer+ 7100", "3.01", 5, Personality::Atapi, 0,      ""},
        {"ome-w141",      "DELTA",   "OME-W141",     "1.00", 5,   Personality::Atapi, 0,      ""},
        {"cdr401",        "YAMAHA",  "CDR401",       "1.0b", 5,   Personality::Atapi, 0,      ""},
        {"crw4416e",      "YAMAHA",  "CRW4416E",     "1.0a", 5,   Personality::Atapi, 0,      ""},
        {"cdu928e",       "SONY",    "CD-R   CDU928E", "1.0d", 5, Personality::Atapi, 0,      ""},
        {"cd-writer+8100", "HP",     "CD-Writer+ 8100", "1.0g", 5, Personality::Atapi, 0,      ""},
        {"crx100e",       "SONY",    "CD-RW  CRX100E", "1.0n", 5, Personality::Atapi, 0,      ""},
        {"mp7040a",       "RICOH",   "CD-R/RW MP7040A", "1.20", 5, Personality::Atapi, 0,      ""},
        {"pca460rw",      "PHILIPS", "PCA460RW",     "1.0b", 5,   Personality::Atapi, 0,      ""},
        {"cd-writer+9100", "HP",     "CD-Writer+ 9100", "1.0c", 5, Personality::Atapi, 0,      ""},
        {"ced-8042b",     "   LG",   "CD-RW CED-8042B", "1.05", 5, Personality::Atapi, 0,      ""},
        {"cd-w512sb",     "TEAC",    "CD-W512SB",    "2.0B", 5,   Personality::Atapi, 0,      ""},
        {"crw2100e",      "YAMAHA",  "CRW2100E",     "1.0H", 5,   Personality::Atapi, 0,      ""},
        {"wt3284",        "WAITEC",  "CD-R   WT3284", "1.00", 5,  Personality::Atapi, 0,      ""},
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
    static const std::vector<std::string> names = {"philips", "philips-panasonic", "philips-plasmon",
                                                    "philips-yamaha", "sony", "ricoh", "jvc"};
    return names;
}

}  // namespace vrec
