// Fast forms of the sector coding in vrec_disc.cpp, where the processor has
// the instructions for them. Each answers false when it cannot run here;
// the caller then uses the portable coder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrec::fast {

// Folds the EDC message (length >= 16) into 16 bytes whose EDC, computed
// without initial value, is the EDC of the whole message.
bool FoldEdc(const std::uint8_t* data, std::size_t length, std::uint8_t* out16);
// P and Q parity of a 2352-byte data sector, as vrec_disc.cpp's Ecc.
bool Ecc(std::uint8_t* sector, bool zeroHeader);

}  // namespace vrec::fast
