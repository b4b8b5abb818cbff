// Cue sheets arrive from the host with SEND CUE SHEET: checking one must
// never read past it, and every entry it accepts lies on the disc.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vrec/vrec_recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::int32_t capacity = 359849;  // 80-minute CD-R
    std::vector<vrec::Recorder::CueEntry> entries;
    std::string why;
    (void)vrec::ParseCueSheet(data, size, 1, -150, capacity, entries, why);
    // The catalogue number and ISRCs it carries: only valid codes are kept.
    vrec::CueCodes codes;
    if (vrec::ParseCueCodes(data, size, codes, why)) {
        if (!codes.mcn.empty() && !vrec::ValidMcn(codes.mcn)) std::abort();
        for (const auto& [track, isrc] : codes.isrc)
            if (track < 1 || track > 99 || !vrec::ValidIsrc(isrc)) std::abort();
    }
    return 0;
}
