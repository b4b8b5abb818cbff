// The vendor "layout + track table" disc-at-once procedure, shared by the
// recorders that take it (the Philips-style disc-at-once line and the Ricoh
// drivers). The drive is told the disc's layout, then the host writes every
// block itself: the blocks before the first pregap, the pregap, the program
// (the caller's Write_1 from LBA 0) and the lead-out.
//
//   layout query   EE 00 00 00 00 00 00 00 04 00, 4 bytes in: the number of
//                  blocks before the pregap and the lead-out length
//   block length   MODE SELECT(6) 15 10 00 00 0C 00: header 00 A8 00 08 and a
//                  block descriptor for 2352-byte blocks
//   track table    ED 00 00 00 00 00 tt nn nn 00: 20 bytes a track
//   blocks         zero blocks (for a data first track sync and header,
//                  scrambled) through the driver's own Write_1
//
// Each family is one row of VendorDaoForm; the procedure is written once.
#pragma once

#include <cstdint>

#include "device/drivers/dao_records.h"

class ScsiDevice;

struct VendorDaoForm {
    // Sent as 12-byte packets (the same ten bytes and two zeros).
    bool packet12 = false;
    // MODE SELECT(6) of the 2352-byte block length before the track table.
    bool selectBlockLength = true;
    // Track table byte 2 of an audio track (0x04 for any other track).
    uint8_t audioEntryForm = 0x00;
    // Bytes 12-15 and 16-19 as block addresses (MsfToLba) instead of frame
    // counts (MsfToFrames).
    bool tableAsLba = false;
    // ED byte 6 by the TOC's disc type 0..4 (any other type: 0x00).
    uint8_t discTypeCodes[5] = {0x00, 0x11, 0x12, 0x23, 0x24};
    // Blocks a write of the blocks before the pregap and of the lead-out; the
    // area of the data buffer that is cleared for them.
    int32_t group = 20;
    // The blocks before the pregap are written with address 0.
    bool beforePregapAtZero = false;
    // Pregap blocks a write (LBA -150 to -1).
    int32_t pregapPerWrite = 15;
    // Two polls of the last command after the pregap (nothing else).
    bool pollAfterPregap = true;
};

// The row of the Philips-style disc-at-once line.
extern const VendorDaoForm kVendorDaoPhilips;
// The rows of the Ricoh drivers.
extern const VendorDaoForm kVendorDaoRO1420;
extern const VendorDaoForm kVendorDaoMP6200S;
extern const VendorDaoForm kVendorDaoMP6200A;

namespace vendor_dao {

// A layout the drive may report: at most ten minutes of blocks before the
// pregap (they lie in the lead-in) and of lead-out.
constexpr int32_t kMaxLayoutBlocks = 45000;

// The layout query: blocks before the pregap and lead-out length, or both 0
// and false when the command fails (or the drive reports more than
// kMaxLayoutBlocks, with a text).
bool ReadLayout(ScsiDevice& device, const VendorDaoForm& form, int32_t* leadIn, int32_t* leadOut);

// The ECMA-130 scrambler over bytes 12-2351 of a 2352-byte block, in
// place (applied twice it gives the block back). A data block of this
// disc-at-once pass crosses the bus scrambled, as it lies on the disc.
void ScrambleBlock(uint8_t* block);

// The ED table of toc in the data buffer (count x 20 bytes). firstAudio (may
// be null) gets the LBA of the first audio track's start when it is still 0.
// False (with a text) when a time would be negative where the table holds a
// frame count, or a value does not fit.
bool BuildTrackTable(ScsiDevice& device, const TOC& toc, const VendorDaoForm& form, int32_t* firstAudio);

// The preparation after the layout query (which each family sends with its
// own operation): block length, track table, the leadIn blocks before the
// pregap and the pregap. firstAudio (may be null) is reset to 0 and then set
// as in BuildTrackTable. A failed block write closes the track (CloseTrack)
// and keeps the write's error text. True when the drive waits for the program.
bool Prepare(ScsiDevice& device, TOC& toc, const VendorDaoForm& form, int32_t leadIn, int32_t* firstAudio);

// The end: leadOut zero blocks after the last track, then SYNCHRONIZE
// CACHE; true when the flush succeeds. A failed block write closes the track
// and keeps its error text.
bool End(ScsiDevice& device, TOC& toc, const VendorDaoForm& form, int32_t leadOut);

// The three BCD header bytes of a block at lba. Blocks before the disc's
// first pregap (lba < -150) lie in the lead-in and carry its time, counted
// back from 100:00:00 (-151 is 99:59:74), never a wrapped negative number.
void HeaderTime(int32_t lba, uint8_t* out3);

} // namespace vendor_dao
