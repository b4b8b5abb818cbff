// The virtual recorder's configuration (vrec.ini) is a file the user edits by
// hand. Whatever it holds, reading it must not crash, and what it yields is
// a usable host: at least one recorder, ids 0 to 15 each once and in order,
// and every value inside the range the recorder works with (a bad value is
// reported and replaced, never taken).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/vrec/vrec_config.h"

namespace {

// One private file for the whole run, removed at exit.
struct TempFile {
    std::string path;
    TempFile() {
        char name[] = "/tmp/fuzz-vrec-ini-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TempFile file;
    const std::string text(reinterpret_cast<const char*>(data), size);

    vrec::IniFile ini;
    ini.Parse(text);
    for (const std::string& section : ini.Sections()) {
        (void)ini.Has(section, "model");
        (void)ini.Get(section, "folder", "x");
    }

    FILE* f = std::fopen(file.path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const vrec::HostConfig config = vrec::LoadHostConfig(file.path);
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
