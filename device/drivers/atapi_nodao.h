// ATAPI recorders that write track-at-once only.
//
// Dev_Delta (driver id 23): a Dev_ATAPIRecorder whose block write is
//   WRITE(10) sent as a 12-byte packet. No disc-at-once, no erasing.
// Dev_HP3100 (driver id 25): a Dev_Delta whose WRITE(10) is a 10-byte
//   command, and which erases rewritable discs (the whole disc only).
//
// Configuration, speeds, track set-up, addresses, fixation, reading and the
// tray are Dev_ATAPIRecorder's.
#pragma once

#include <cstdint>

#include "device/drivers/atapi_recorder.h"

class Dev_Delta : public Dev_ATAPIRecorder {
public:
    explicit Dev_Delta(ScsiManager* owner);
    ~Dev_Delta() override;

    // One WRITE(10) of count blocks (a 16-bit count) from the data buffer.
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    bool ReservedCapability2() override;       // false
    bool SupportsDAO() override;               // false
    int16_t GetDAODataBlockLength() override;  // 2352
    int16_t GetDAOMode2BlockLength() override; // 2352

protected:
    // The WRITE(10) with its length as a packet of cdbLength bytes.
    int16_t Write10(int32_t lba, int32_t count, int32_t blockLength, int cdbLength);
};

class Dev_HP3100 : public Dev_Delta {
public:
    explicit Dev_HP3100(ScsiManager* owner);
    ~Dev_HP3100() override;

    bool CanBlank() override;         // true
    bool CanBlankSession() override;  // false
    // 0 when the drive has erased the disc, else -1 with a text.
    int16_t BlankDisc() override;
    int16_t BlankSession() override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
};

constexpr int16_t kDriverIdDelta = 23;
constexpr int16_t kDriverIdHP3100 = 25;
