// The MMC drivers of recorders on ATAPI (IDE) adapters.
//
// Dev_ATAPIReader: what every ATAPI driver shares: 12-byte packets, mode
//   pages read with MODE SENSE(10) (GetModePage), data and audio read with
//   READ CD, the tray commands, the wait until the drive is ready again and
//   the fixation wait. A base class only; no driver id leads to it.
// Dev_ATAPIRecorder: the generic MMC recorder (driver id 21, and every drive
//   without a driver of its own on an adapter of at most four targets):
//   track-at-once with WRITE(12), write parameters in page 05, speeds from
//   page 2A and SET CD SPEED, the next writable address from READ TRACK
//   INFORMATION, free space from READ DISC INFORMATION, SYNCHRONIZE CACHE
//   after a track and CLOSE TRACK/SESSION to fixate. No disc-at-once, no
//   erasing.
// Dev_Sony928 (driver id 31): a Dev_ATAPIRecorder with fixed speeds and no
//   tray loading.
//
// Every wait runs on KT_Clock, so tests never sleep.
#pragma once

#include <cstdint>

#include "device/drivers/atapi_pages.h"
#include "device/drivers/scsi_device.h"

class Dev_ATAPIReader : public ScsiDevice {
public:
    // Waits of the fixation, in seconds.
    static constexpr int kReadyStepFirst = 5;   // before the close
    static constexpr int kReadyStepAfter = 20;  // after it
    static constexpr int kCloseMinimum = 190;   // a close may take this long
    // A drive that stays not ready this long is given up (seconds).
    static constexpr int kReadyLimit = 1800;

    explicit Dev_ATAPIReader(ScsiManager* owner);
    ~Dev_ATAPIReader() override;

    int16_t ReadSectors(int32_t lba, int32_t count, int32_t blockLength) override;
    int16_t ReadCDDA(int32_t lba, int32_t count) override;
    int16_t Eject() override;
    int16_t LoadTray() override;
    // Closes the tray and notes whether the drive accepts that.
    void ProbeTrayLoad() override;
    // Asking closes the tray.
    bool CanLoadTray() override;

    // The current values of page (MODE SENSE(10)), found inside the data
    // buffer behind the header and the block descriptors the drive reports;
    // a page is matched on its code with the PS bit masked. Null when the
    // command fails or the page is not in the reply. Valid until the next
    // command.
    virtual uint8_t* GetModePage(uint8_t page);

    int16_t GetBlockLength() const { return blockLength_; }
    bool GetTrayFlag() const { return trayFlag_; }

protected:
    // GetModePage; when the page is missing, status -1 and missingText as
    // the error text unless the failed command left one of its own.
    const uint8_t* RequireModePage(uint8_t page, const char* missingText);
    // READ CD of count blocks of blockLength bytes from lba, with cdb's
    // address and length filled in; a recovered error counts as success.
    int16_t ExecReadCd(uint8_t* cdb, int32_t lba, int32_t count, int32_t blockLength);
    // MODE SELECT(10), page format, of length bytes of list.
    int16_t ModeSelect10(const uint8_t* list, int length);
    // Waits step seconds, then TEST UNIT READY, until the drive is ready.
    // 0, or -1 (with a text) after kReadyLimit seconds of waiting.
    int16_t WaitUntilReady(int step);
    // The fixation wait around a close command: ready (steps of 5 s), the
    // close sent synchronously, then WaitAfterClose. The status: that of the
    // close when it fails, else 0 (or -1 when the drive never got ready).
    int16_t CloseAndWait(const uint8_t* cdb, int cdbLength);
    // After a close sent at sentMs (KT_Clock): TEST UNIT READY until the
    // drive is ready, every kReadyStepFirst seconds while the close may
    // still be at work (kCloseMinimum seconds from sentMs), then every
    // kReadyStepAfter seconds. A drive that reports ready is done at once;
    // 0, or -1 with a text after kReadyLimit seconds.
    int16_t WaitAfterClose(int64_t sentMs);
    // Sets or clears the multi-session field of the drive's page 05
    // (next session allowed or not) before a session is closed.
    int16_t SetNextSessionAllowed(bool allowed);

    int16_t blockLength_ = 2048;
    bool trayFlag_ = false;
    int32_t speedList_[10] = {};
};

class Dev_ATAPIRecorder : public Dev_ATAPIReader {
public:
    explicit Dev_ATAPIRecorder(ScsiManager* owner);
    ~Dev_ATAPIRecorder() override;

    const int32_t* GetSpeedList() override;
    int16_t GetMaxSpeed() override;
    // SET CD SPEED, read and write speed factor x 177 kB/s; 99 = fastest.
    bool SetSpeed(int32_t factor) override;
    int32_t GetFreeBlocks() override;
    bool CanFixate() override;
    bool ReservedCapability1() override;
    int16_t GetConfig(int unused, WriteConfig& config) override;
    int16_t SetConfig(const WriteConfig& config, int mode) override;
    // READ TRACK INFORMATION of the invisible track: its next writable
    // address; -1 without free blocks or on failure; 0 for ASC 0x64.
    int32_t FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag) override;
    int16_t WriteTrack(int blockType, int kind, int track, uint8_t driverByte1, uint8_t driverByte2,
                       int32_t blocks, int32_t start, bool lastTrack) override;
    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override;
    int16_t CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                       bool lastTrack) override;
    // Closes the session: multisession 8 leaves the disc open for another
    // session, 0 closes it.
    int16_t Fixation(int one, int16_t discType, int multisession, int trackCount) override;

protected:
    // Fills page 05 for a track-at-once track: test write and write type,
    // the default pause, packet size 0, and the data block type, track mode
    // and session format of the track. A raw (audio) track gets
    // rawTrackMode; the session format of a raw or form 2 track is set on
    // track 1 only, so later tracks keep what the page has.
    static void SetTrackPage(uint8_t* page, bool testWrite, int blockType, int kind, int track,
                             uint8_t rawTrackMode);
};

class Dev_Sony928 : public Dev_ATAPIRecorder {
public:
    explicit Dev_Sony928(ScsiManager* owner);
    ~Dev_Sony928() override;

    const int32_t* GetSpeedList() override; // 1, 2
    int16_t GetMaxSpeed() override;         // 8
    bool CanLoadTray() override;            // false, nothing sent
};

// Waits step seconds, then TEST UNIT READY, until the drive is ready: 0, or
// -1 (with a text) after limitSeconds of waiting. Runs on KT_Clock.
int16_t WaitUntilDriveReady(ScsiBaseDevice& device, int step, int limitSeconds);

// Driver ids of these classes.
constexpr int16_t kDriverIdSony928 = 31;

// Registers Dev_ATAPIRecorder (21) and Dev_Sony928 (31) with the device
// manager. The application calls it once at start-up.
void RegisterAtapiDrivers();
