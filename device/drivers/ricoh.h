// The Ricoh recorders beside the one on the Yamaha pattern (Dev_MP6200S in
// yamaha.h):
//
// Dev_RO1420 (driver id 24): a SCSI recorder with the vendor page 0x31
//   (speed and test write) and 0x21 (track parameters), E6 write track, E2
//   next writable address, E9 fixation, WRITE(6) without an address and
//   samples big-endian on the bus.
// Dev_MP6200A (driver id 28): the ATAPI MMC recorder with its own page 05
//   handling and a WRITE(10) without an address.
//
// All Ricoh drivers write disc-at-once with the vendor "layout + track
// table" procedure (vendor_dao.h), each with its own row, and keep the
// lead-out length the drive asks for; the SCSI ones read audio with D8 and
// take the free space from READ CAPACITY with a vendor bit.
#pragma once

#include <cstdint>

#include "device/drivers/atapi_recorder.h"
#include "device/drivers/scsi_device.h"

class Dev_RO1420 : public RawDiscAtOnce<ScsiDevice> {
public:
    explicit Dev_RO1420(ScsiManager* owner);
    ~Dev_RO1420() override;

    const int32_t* GetSpeedList() override;   // 1, 2
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    // No READ TRACK INFORMATION: a track's readable length comes from the
    // table of contents.
    bool ReportedTrackBlocks(int, int32_t*) override { return false; }
    int32_t GetFreeBlocks() override;
    bool CanLoadTray() override;              // false
    int16_t GetConfig(int unused, WriteConfig& config) override;
    // Mode 0: page 0x31 (speed, test write); any other mode: that, then page
    // 0x21 with the block form of the record's block length.
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    // WRITE(6) of at most 255 blocks; 2352-byte blocks go out byte-swapped.
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    // The layout query: blocks before the first pregap and the lead-out
    // length; both 0 and false on failure.
    virtual bool ReadDaoLayout(int32_t* leadIn, int32_t* leadOut);
    int32_t GetLeadOutLength() const { return leadOut_; }

private:
    int32_t leadOut_ = 0;
};

class Dev_MP6200A : public RawDiscAtOnce<Dev_ATAPIRecorder> {
public:
    explicit Dev_MP6200A(ScsiManager* owner);
    ~Dev_MP6200A() override;

    const int32_t* GetSpeedList() override;   // the base's list
    bool CanLoadTray() override;              // true
    bool ReservedCapability1() override;      // false
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    bool CanBlank() override;                 // true
    bool CanBlankSession() override;          // false
    int16_t BlankDisc() override;
    int16_t BlankSession() override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    bool PrepareDAO(TOC& toc, int n) override;
    bool EndDAO(TOC& toc) override;

    bool ReadDaoLayout(int32_t* leadIn, int32_t* leadOut);
    int32_t GetLeadOutLength() const { return leadOut_; }

private:
    int32_t leadOut_ = 0;
};

namespace ricoh {

// D8 00 LBA count 00 00: count audio blocks into the data buffer; RECOVERED
// ERROR counts as success.
int16_t ReadCdDa(ScsiDevice& device, int32_t lba, int32_t count);
// The blocks READ CAPACITY reports with the vendor bits (byte 8, byte 9)
// minus next; 0 when next is negative or the command fails.
int32_t FreeBlocks(ScsiDevice& device, int32_t next, uint8_t byte8, uint8_t byte9);

} // namespace ricoh

constexpr int16_t kDriverIdRO1420 = 24;
constexpr int16_t kDriverIdMP6200A = 28;

// Registers Dev_RO1420 and Dev_MP6200A with the device manager.
void RegisterRicohDrivers();
