// The forms of the sector coding: vector forms where the processor has the
// instructions for them, and the portable coder in vrec_disc.cpp, which
// stays the reference. The fastest form this processor runs is chosen once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vrec::fast {

// P and Q parity of a 2352-byte data sector, the header read as zeros when
// zeroHeader is set (mode 2).
using EccFunction = void (*)(std::uint8_t* sector, bool zeroHeader);
// The EDC of a message of any length.
using EdcFunction = std::uint32_t (*)(const std::uint8_t* data, std::size_t length);

struct EccForm {
    const char* name;
    EccFunction run;
};
struct EdcForm {
    const char* name;
    EdcFunction run;
};

// The forms this processor runs, fastest first; the last is the portable one.
std::span<const EccForm> EccForms();
std::span<const EdcForm> EdcForms();

// The fastest form.
void Ecc(std::uint8_t* sector, bool zeroHeader);
std::uint32_t Edc(const std::uint8_t* data, std::size_t length);

// The portable coder (vrec_disc.cpp).
void PortableEcc(std::uint8_t* sector, bool zeroHeader);
std::uint32_t PortableEdc(const std::uint8_t* data, std::size_t length);

}  // namespace vrec::fast
