// What the Philips-style classes share: their opcodes and the command forms
// several of them send. Private to philips*.cpp and ricoh.cpp.
#pragma once

#include <cstdint>

#include "device/drivers/scsi_device.h"

namespace philips {

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kWrite6 = 0x0A;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kModeSense6 = 0x1A;
constexpr uint8_t kStartStop = 0x1B;
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kSyncCache = 0x35;
constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kReadCdda = 0xD4;        // Panasonic
constexpr uint8_t kReadCddaYamaha = 0xD8;  // old Yamaha
constexpr uint8_t kNextAddress = 0xE2;     // Panasonic: write track
constexpr uint8_t kFixatePanasonic = 0xE3;
constexpr uint8_t kTrackInfo = 0xE5;
constexpr uint8_t kWriteTrack = 0xE6;
constexpr uint8_t kLoadUnload = 0xE7;
constexpr uint8_t kFixate = 0xE9;          // Panasonic: information
constexpr uint8_t kCueSheet = 0xEA;        // old Yamaha

constexpr uint8_t kSenseRecovered = 0x01;
constexpr uint8_t kSenseNotReady = 0x02;

// Medium bits 7, 2, 6 and the write form of a mode header's medium byte; the
// 12-cm flag set when bit 5 is set (this family) or clear (twelveWhenClear).
void MediumToConfig(uint8_t medium, bool twelveWhenClear, WriteConfig& config);

// A 10-byte command with its data through the device's buffer.
int16_t Exec10(ScsiDevice& device, const uint8_t (&cdb)[10], int32_t length, int direction);

// MODE SENSE of all pages (page code 0x3F) into the cleared data buffer:
// the 10-byte form, or the 6-byte one for a length below 256.
int16_t SenseAllPages(ScsiDevice& device, bool ten, int32_t length);
// E7: load (unload false) or eject.
int16_t LoadUnload(ScsiDevice& device, bool unload);
// START STOP UNIT: load (1B ... 03) or eject (1B ... 02).
int16_t StartStop(ScsiDevice& device, bool load);
// E5 of a track, 19 bytes; on success copied into the track information
// block (with extraLength added to its length field); on failure the block
// is cleared when clearOnFailure.
int16_t VendorTrackInfo(ScsiDevice& device, int track, bool clearOnFailure, int32_t extraLength);
// E2 with bytes 2, 3, 7 and 8 as given; the address of reply bytes 1-4 or -1.
int32_t VendorNextAddress(ScsiDevice& device, uint8_t byte2, uint8_t byte3, uint8_t byte7);
// E6 for the Plasmon and old-Yamaha form: mm = kind (2 for kind 3) | second
// driver byte | flag, byte 9 = the first driver byte.
int16_t WriteTrackPlain(ScsiDevice& device, int blockType, int kind, uint8_t driverByte1, uint8_t driverByte2);
// WRITE(10) of count blocks from the data buffer, the address field lba
// (0 where the drive keeps its own position). Refused before it is sent when
// the count or the transfer does not fit.
int16_t Write10(ScsiDevice& device, int32_t lba, int32_t count, int32_t blockLength);
// SYNCHRONIZE CACHE.
int16_t SyncCache(ScsiDevice& device);
// After a fixation the drive finishes on its own: TEST UNIT READY every
// step seconds while it answers "not ready", at most limit seconds. 0 when
// ready; -1 (with a text) on any other failure or when the limit passes.
int16_t WaitUntilReady(ScsiDevice& device, int step, int limit);
// The fixation command (E9, Panasonic E3) with bytes 1 and 8 as given,
// synchronous; after a successful one with wait set, WaitUntilReady. A
// refused fixation stays a failure, whatever the readiness wait would say.
int16_t Fixate(ScsiDevice& device, uint8_t opcode, uint8_t byte1, uint8_t byte8, bool wait);
// The sense key of the device's last failed command.
inline uint8_t SenseKey(const ScsiDevice& device) { return device.GetSense()[2] & 0x0F; }
inline uint8_t SenseAsc(const ScsiDevice& device) { return device.GetSense()[12]; }

} // namespace philips
