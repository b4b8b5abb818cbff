// The disc-at-once audio writer: one copy of an all-audio project in a
// single pass, installed into the write dialog (VXWriteDlg) as its
// disc-at-once writer.
//
// The pass lays the tracks out back to back from block 0, lets the driver
// prepare the disc (PrepareDAO), hands it the audio in groups of ten
// 2352-byte sectors (Write_1) from a ring that the WAV files are read into
// while the drive works, and lets the driver finish (EndDAO). Once the
// preparation succeeded, EndDAO runs on every way out (done, a read or
// write failure, a failed poll, cancel); after a failure the device keeps
// the sense data and text of the failure, not of the finishing step.
#pragma once

#include <cstdint>

class VXWriteDlg;

// True when the disc was written and finished.
bool WriteDiscAtOnce(VXWriteDlg& dialog);

// Blocks in groups handed to the driver, and the ring the files are read
// into.
inline constexpr int32_t kDaoSectorsPerBlock = 10;
inline constexpr int16_t kDaoRingBlocks = 30;
inline constexpr int32_t kDaoRingBlockBytes = 65535;
// The shortest track the disc may hold: four seconds.
inline constexpr int64_t kDaoMinTrackSectors = 4 * 75;
