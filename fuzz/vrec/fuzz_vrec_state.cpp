// A disc's state file may be damaged or edited by hand. Whatever it holds,
// reading it must not crash, and what reads back as a valid disc must write
// out and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/vrec/vrec_disc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    vrec::Disc disc;
    std::string error;
    if (!vrec::Disc::Parse(text, disc, error)) return 0;
    if (!disc.Validate(error)) return 0;
    std::string once = disc.Serialize();
    vrec::Disc again;
    if (!vrec::Disc::Parse(once, again, error)) std::abort();
    if (again.Serialize() != once) std::abort();
    return 0;
}
