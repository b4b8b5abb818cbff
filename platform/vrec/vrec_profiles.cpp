// The drive models the virtual recorder stands in for, chosen in vrec.ini by
// model name. Each row gives what a driver sees of the drive: its INQUIRY
// identity, its command-block forms, its quirks and its vendor command set.
#include <algorithm>

#include "platform/vrec/vrec_config.h"

namespace vrec {

namespace {
constexpr bool kRw = true, kCdROnly = false;          // writes CD-RW, or CD-R only
constexpr bool kBurnFree = true, kUnderrun = false;   // buffer underrun protection, or none
// A write the full buffer cannot take: held until there is room, answered
// "long write in progress", or answered with the vendor "not now" (key 9)
constexpr FullBuffer kHolds = FullBuffer::Hold, kResend = FullBuffer::LongWrite, kNotNow = FullBuffer::VendorBusy;
}  // namespace

const std::vector<Profile>& Profiles() {
    static const std::vector<Profile> rows = {
        // model          vendor     product         rev     type personality          quirks  front end
        //   {write x, read x, buffer KB, CD-RW, buffer underrun protection, a full buffer}
        {"cr-2801te",     "MITSUMI", "CR-2801TE",    "1.07", 5,   Personality::Atapi, kQuirkRawWrite, "", {2, 8, 512, kCdROnly, kUnderrun, kHolds}},
        // Philips command set and its relatives
        {"cdd521",        "IMS",     "CDD521/10",    "2.06", 5,   Personality::Scsi,  0,      "philips", {2, 2, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cdd522",        "PHILIPS", "CDD522",       "1.07", 5,   Personality::Scsi,  0,      "philips", {2, 2, 1024, kCdROnly, kUnderrun, kHolds}},
        {"hp4020",        "HP",      "CD-Writer 4020", "1.25", 5, Personality::Scsi,  0,      "philips", {2, 4, 512, kCdROnly, kUnderrun, kHolds}},
        {"hp6020",        "HP",      "CD-Writer 6020", "1.07", 5, Personality::Scsi,  0,      "philips", {2, 6, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cw-7501",       "MATSHITA", "CD-R   CW-7501", "1.00", 5, Personality::Scsi, 0,      "philips-panasonic", {2, 4, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cdr480",        "PLASMON", "CDR480",       "1.35", 5,   Personality::Scsi,  0,      "philips-plasmon", {4, 8, 1024, kCdROnly, kUnderrun, kHolds}},
        {"pcd225",        "KODAK",   "PCD225",       "2.08", 5,   Personality::Scsi,  0,      "philips", {2, 2, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cdr100",        "YAMAHA",  "CDR100",       "1.11", 5,   Personality::Scsi,  0,      "philips-yamaha", {4, 4, 512, kCdROnly, kUnderrun, kNotNow}},
        // Yamaha-pattern SCSI recorders: SCSI-2 drives that take a block
        // descriptor without page format; the Yamahas with a long page 05
        {"cdr400t",       "YAMAHA",  "CDR400t",      "1.0q", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, "", {4, 6, 2048, kCdROnly, kUnderrun, kHolds}},
        {"cdr200t",       "YAMAHA",  "CDR200t",      "1.0j", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, "", {2, 6, 2048, kCdROnly, kUnderrun, kHolds}},
        {"crw4260",       "YAMAHA",  "CRW4260",      "1.0q", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, "", {4, 6, 2048, kRw, kUnderrun, kHolds}},
        {"crw4416s",      "YAMAHA",  "CRW4416S",     "1.0g", 5,   Personality::Scsi,  kQuirkLongPage05 | kQuirkEmptyGapWrite | kQuirkSelectWithoutPf, "", {4, 16, 2048, kRw, kUnderrun, kHolds}},
        {"px-w8220t",     "PLEXTOR", "CD-R   PX-W8220T", "1.05", 5, Personality::Scsi, kQuirkSelectWithoutPf | kQuirkCdDaRead, "", {8, 20, 4096, kRw, kUnderrun, kHolds}},
        {"px-r412c",      "PLEXTOR", "CD-R   PX-R412C",  "1.04", 5, Personality::Scsi, kQuirkSelectWithoutPf | kQuirkCdDaRead, "", {4, 12, 512, kCdROnly, kUnderrun, kHolds}},
        {"cw-7502",       "MATSHITA", "CD-R   CW-7502",  "4.10", 5, Personality::Scsi, kQuirkLongPage05 | kQuirkVendorPage20 | kQuirkSelectWithoutPf, "", {4, 8, 1024, kCdROnly, kUnderrun, kHolds}},
        {"mp6200s",       "RICOH",   "MP6200S",      "2.20", 5,   Personality::Scsi,  kQuirkSelectWithoutPf | kQuirkRicohOnMmc, "ricoh", {2, 6, 1024, kRw, kUnderrun, kHolds}},
        // Ricoh recorders: the vendor page set, and MMC drives with the vendor disc-at-once
        {"ro-1420c",      "RICOH",   "RO-1420C",     "1.03", 5,   Personality::Scsi,  0,      "ricoh", {2, 4, 512, kCdROnly, kUnderrun, kHolds}},
        {"mp6200a",       "RICOH",   "MP6200A",      "2.20", 5,   Personality::Atapi, kQuirkRicohOnMmc, "ricoh", {2, 6, 1024, kRw, kUnderrun, kResend}},
        // Sony recorders with their own write, close and fixation commands
        {"cdu924",        "SONY",    "CD-R   CDU924",  "1.1d", 5,   Personality::Scsi,  0,      "sony", {2, 4, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cdu926s",       "SONY",    "CD-R   CDU926S", "1.1a", 5,   Personality::Scsi,  0,      "sony", {2, 6, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cdu948s",       "SONY",    "CD-R   CDU948S", "1.0j", 5,   Personality::Scsi,  kQuirkSessionTrackNumbers, "sony", {4, 8, 2048, kCdROnly, kUnderrun, kHolds}},
        // JVC and TEAC recorders: areas described by the host, the TOC from its table
        {"xr-w2010",      "JVC",     "XR-W2010",     "1.51", 5,   Personality::Scsi,  kQuirkTocBlankCheck, "jvc", {2, 4, 1024, kCdROnly, kUnderrun, kHolds}},
        {"r2626",         "JVC",     "R2626",        "1.55", 5,   Personality::Scsi,  kQuirkTocBlankCheck, "jvc", {2, 6, 1024, kCdROnly, kUnderrun, kHolds}},
        {"xr-w2042",      "JVC",     "XR-W2042",     "1.20", 5,   Personality::Scsi,  kQuirkTocBlankCheck, "jvc", {2, 4, 1024, kRw, kUnderrun, kHolds}},
        {"cd-r50s",       "TEAC",    "CD-R50S",      "1.0N", 5,   Personality::Scsi,  kQuirkTocBlankCheck | kQuirkTeacPages, "jvc", {2, 4, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cd-r55s",       "TEAC",    "CD-R55S",      "1.0R", 5,   Personality::Scsi,  kQuirkTocBlankCheck | kQuirkTeacPages, "jvc", {4, 12, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cd-r56s",       "TEAC",    "CD-R56S",      "1.0E", 5,   Personality::Scsi,  kQuirkTeacOnMmc, "jvc", {6, 24, 2048, kCdROnly, kUnderrun, kHolds}},
        // ATAPI recorders that write disc-at-once raw, with the lead-in built by the host
        {"waitec-shuttle", "WAITEC", "SHUTTLE",         "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"cr-4804te",      "MITSUMI", "CR-4804TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"ide-4x4x24",     "IDE-CD", "R/RW 4x4x24",     "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"pcrw404",        "PHILIPS", "PCRW404",        "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"cr-4801te",      "MITSUMI", "CR-4801TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {4, 8, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cr-4802te",      "MITSUMI", "CR-4802TE",      "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"cdd3600",        "PHILIPS", "CDD3600 CD-R/RW", "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {2, 6, 2048, kRw, kUnderrun, kHolds}},
        {"cd-writer-7200", "HP", "CD-Writer+ 7200",     "1.00", 5, Personality::Atapi, kQuirkRawWrite, "", {2, 6, 1024, kRw, kUnderrun, kHolds}},
        // ATAPI MMC recorders of the drivers with their own settings and disc-at-once
        {"cd-writer+7100", "HP",     "CD-Writer+ 7100", "3.01", 5, Personality::Atapi, kQuirkRawWrite, "", {2, 6, 1024, kRw, kUnderrun, kHolds}},
        {"ome-w141",      "DELTA",   "OME-W141",     "1.00", 5,   Personality::Atapi, 0,      "", {4, 8, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cdr401",        "YAMAHA",  "CDR401",       "1.0b", 5,   Personality::Atapi, 0,      "", {4, 6, 2048, kCdROnly, kUnderrun, kResend}},
        {"crw4416e",      "YAMAHA",  "CRW4416E",     "1.0a", 5,   Personality::Atapi, 0,      "", {4, 16, 2048, kRw, kUnderrun, kResend}},
        {"cdu928e",       "SONY",    "CD-R   CDU928E", "1.0d", 5, Personality::Atapi, 0,      "", {2, 8, 1024, kCdROnly, kUnderrun, kHolds}},
        {"cd-writer+8100", "HP",     "CD-Writer+ 8100", "1.0g", 5, Personality::Atapi, 0,      "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"crx100e",       "SONY",    "CD-RW  CRX100E", "1.0n", 5, Personality::Atapi, 0,      "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"mp7040a",       "RICOH",   "CD-R/RW MP7040A", "1.20", 5, Personality::Atapi, 0,      "", {4, 24, 2048, kRw, kUnderrun, kHolds}},
        {"pca460rw",      "PHILIPS", "PCA460RW",     "1.0b", 5,   Personality::Atapi, 0,      "", {4, 20, 2048, kRw, kUnderrun, kResend}},
        {"cd-writer+9100", "HP",     "CD-Writer+ 9100", "1.0c", 5, Personality::Atapi, 0,      "", {8, 32, 4096, kRw, kUnderrun, kResend}},
        {"ced-8042b",     "   LG",   "CD-RW CED-8042B", "1.05", 5, Personality::Atapi, 0,      "", {8, 32, 2048, kRw, kUnderrun, kResend}},
        {"cd-w512sb",     "TEAC",    "CD-W512SB",    "2.0B", 5,   Personality::Atapi, 0,      "", {12, 32, 2048, kRw, kBurnFree, kHolds}},
        {"crw2100e",      "YAMAHA",  "CRW2100E",     "1.0H", 5,   Personality::Atapi, 0,      "", {16, 40, 8192, kRw, kUnderrun, kHolds}},
        {"wt3284",        "WAITEC",  "CD-R   WT3284", "1.00", 5,  Personality::Atapi, 0,      "", {8, 32, 2048, kRw, kUnderrun, kResend}},
        // SCSI MMC recorders
        {"px-w1210s",     "PLEXTOR", "CD-R   PX-W1210S", "1.04", 5, Personality::Scsi, 0,                      "", {12, 32, 2048, kRw, kBurnFree, kHolds}},
        {"xr-w2082",      "JVC",     "XR-W2082",     "1.10", 5,   Personality::Scsi, kQuirkNoBlockDescriptor, "", {2, 8, 1024, kCdROnly, kUnderrun, kHolds}},
        {"crd-r800s",     "SANYO",   "CD-R CRD-R800S", "1.20", 5, Personality::Scsi, kQuirkAddressAhead,   "", {2, 8, 1024, kCdROnly, kUnderrun, kHolds}},
        {"sd-r1002",      "TOSHIBA", "DVD-ROM SD-R1002", "1030", 5, Personality::Scsi, 0,                      "", {8, 24, 2048, kRw, kUnderrun, kResend}},
        {"cw-7585",       "MATSHITA", "CD-RW  CW-7585", "1.00", 5, Personality::Scsi, 0,                       "", {8, 32, 2048, kRw, kUnderrun, kResend}},
        {"cd-writer+9200", "HP",     "CD-Writer+ 9200", "1.0e", 5, Personality::Scsi, 0,                       "", {8, 32, 4096, kRw, kUnderrun, kResend}},
        {"cw-7582",       "MATSHITA", "CD-R   CW-7582", "1.05", 5, Personality::Scsi, 0,                       "", {8, 24, 2048, kCdROnly, kUnderrun, kHolds}},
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
