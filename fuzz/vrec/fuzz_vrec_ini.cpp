// The virtual recorder's configuration (vrec.ini) is a file the user edits by
// hand. Whatever it holds, reading it must not crash, and what it yields is
// a usable host: at least one recorder, ids 0 to 15 each once and in order,
// and every value inside the range the recorder works with (a bad value is
// reported and replaced, never taken).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_file.h"
#include "platform/vrec/vrec_config.h"

using fuzz_file::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_file::TempFile file("fuzz-vrec-ini-");
    const std::string text(reinterpret_cast<const char*>(data), size);

    vrec::IniFile ini;
    ini.Parse(text);
    for (const std::string& section : ini.Sections()) {
        (void)ini.Has(section, "model");
        (void)ini.Get(section, "folder", "x");
    }

    const vrec::HostConfig config = vrec::LoadHostConfig(file.Hold(data, size));
    Check(!config.targets.empty());
    int previous = -1;
    for (const vrec::TargetConfig& t : config.targets) {
        Check(t.id > previous && t.id <= 15);
        previous = t.id;
        Check(t.deviceType >= 0 && t.deviceType <= 31);
        Check(t.vendor.size() <= 8 && t.product.size() <= 16 && t.revision.size() <= 4);
        Check(t.writeSpeed >= 1 && t.writeSpeed <= 52 && t.readSpeed >= 1 && t.readSpeed <= 52);
        Check(t.swapMs >= 0 && t.readyDelayMs >= 0 && t.blankMs >= 0 && t.closeMs >= 0);
        Check(t.vendorLeadIn >= 0 && t.vendorLeadIn <= 45000 && t.vendorLeadOut >= 0 && t.vendorLeadOut <= 45000);
        Check(t.medium.minutes >= 8 && t.medium.minutes <= 99);
        Check(!t.folder.empty());
        vrec::MediumSpec again;
        Check(vrec::ParseMedium(vrec::MediumText(t.medium), again) || t.medium.kind == vrec::MediumKind::CdRom);
    }
    return 0;
}
