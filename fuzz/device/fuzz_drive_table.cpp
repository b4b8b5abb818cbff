// INQUIRY replies come from whatever sits on the bus: identifying one must
// never read past its 36 bytes, whatever bytes they hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/transport/drive_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char inquiry[36];
    std::memset(inquiry, 0, sizeof inquiry);
    std::memcpy(inquiry, data, size < sizeof inquiry ? size : sizeof inquiry);
    int16_t id = DriveTable::Identify(inquiry);
    (void)DriveTable::ClassName(id);

    // Both texts end at their NUL; the count never reaches past it.
    if (size >= 2) {
        size_t half = size / 2;
        char field[64] = {};
        char text[64] = {};
        std::memcpy(field, data, half < 63 ? half : 63);
        std::memcpy(text, data + half, size - half < 63 ? size - half : 63);
        (void)DriveTable::TextMatches(field, text, data[0] % 40);
    }
    return 0;
}
