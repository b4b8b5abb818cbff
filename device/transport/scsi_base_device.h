// ScsiBaseDevice: the root of every drive object. A KT_File, so a recorder
// can stand wherever a file stands; it holds the connection to one drive,
// the drive's INQUIRY data and driver id, the status, sense data and error
// text of the last command, and the data buffer through which every command
// moves its data.
//
// Status convention: 0 after a successful command, -1 after a failed one.
// A successful command zeroes the sense data but leaves the error text, so
// callers clear it (ClearError) before an operation whose text they show.
#pragma once

#include <cstdint>

#include "lib/kt_file.h"

class AspiCmd;
class ScsiManager;

class ScsiBaseDevice : public KT_File {
public:
    // Size of the data buffer every device owns.
    static constexpr int32_t kDataBufferSize = 310000;
    static constexpr int kInquirySize = 44;
    static constexpr int kSenseSize = 32;
    static constexpr int kErrorTextSize = 256;
    // Vendor, product and revision: INQUIRY bytes 8 to 35.
    static constexpr int kNameLength = 28;
    static constexpr int kAsyncCdbSize = 12;

    // Direction of a command's data.
    enum Direction { kDataIn = 0, kDataOut = 1, kNoData = 2 };

    // Names of the sense keys 0 to 15 (bits 0-3 of sense byte 2).
    static const char* SenseKeyName(int senseKey);

    explicit ScsiBaseDevice(ScsiManager* owner);
    ScsiBaseDevice(const ScsiBaseDevice&) = delete;
    ScsiBaseDevice& operator=(const ScsiBaseDevice&) = delete;
    ~ScsiBaseDevice() override;

    // KT_File's operations that a device answers itself.
    const char* GetErrorText() override;
    // Vendor, product and revision as one 28-character text.
    const KT_Filename& GetName() override;
    // The next ExecCommand starts its command asynchronously.
    void SetAsync() override;
    // 0 finished successfully, 1 still running, -1 failed.
    int16_t PollCommand() override;
    // Blocks on the completion of the asynchronous command (real clock only).
    bool AwaitCommand(int64_t maxMs) override;

    virtual bool RezeroUnit();
    // Reads the INQUIRY data and identifies the drive; false only when the
    // INQUIRY command fails.
    virtual bool Init();
    // The status of TEST UNIT READY: 0 = ready.
    virtual int16_t TestUnitReady();

    // Connects to host adapter and target (the first argument has no
    // effect; callers pass 4 or 5), then Init.
    bool OpenDevice(int n, int16_t hostAdapter, int16_t target);
    int CloseDevice();
    bool IsDeviceOpen() const { return open_; }

    // One command through the data buffer. cdbLength 6, 10 or 12; direction
    // kDataIn, kDataOut or kNoData. Returns the status (0 or -1).
    int16_t ExecCommand(int cdbLength, const uint8_t* cdb, int32_t transferLength, int direction);
    // Starts it asynchronously; true when it was started.
    bool ExecCommandAsync(int cdbLength, const uint8_t* cdb, int32_t transferLength, int direction);

    // The drive sits on the virtual host adapter (an emulated recorder).
    bool IsVirtual() const { return virtualAdapter_; }
    // The last answer was a virtual recorder's "the file system holding the
    // disc folder is full" (DATA PROTECT, space allocation failed, 07/27/07).
    bool IsDiscFolderFull() const;
    // The last answer was a virtual recorder's "no disc" because its disc
    // folder cannot be made or another program holds it: the reason, in
    // German; else null.
    const char* VirtualNoDiscReason() const;

    int16_t GetStatus() const { return status_; }
    void SetStatus(int16_t status) { status_ = status; }
    const uint8_t* GetSense() const { return sense_; }
    // Puts saved sense data back (the first n bytes, at most kSenseSize).
    void RestoreSense(const uint8_t* sense, int n);
    // Error text = the text of a numbered message.
    void SetError(int messageId);
    void ClearError() { errorText_[0] = 0; }
    // Error text = text (cut to 255 characters).
    void SetErrorText(const char* text);
    void FormatErrorText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int16_t GetDriverId() const { return driverId_; }

    const uint8_t* GetInquiry() const { return inquiry_; }
    int16_t GetHostAdapter() const { return hostAdapter_; }
    int16_t GetTarget() const { return target_; }
    ScsiManager* GetOwner() const { return owner_; }
    AspiCmd* GetConnection() const { return connection_; }
    int32_t GetTransferLength() const { return transferLength_; }
    bool IsAsync() const { return async_; }

    // Waits seconds x 1000 ms on KT_Clock (the windows stay alive meanwhile
    // on the user-interface thread, see KT_WaitObserver).
    static void WaitSeconds(int seconds);
    // m x 4500 + s x 75 + f - 150.
    static int32_t MsfToLba(uint8_t m, uint8_t s, uint8_t f);
    // m, s, f of lba + 150.
    static void LbaToMsf(int32_t lba, uint8_t& m, uint8_t& s, uint8_t& f);
    static uint8_t BcdToBin(uint8_t bcd);
    static uint8_t BinToBcd(uint8_t value);
    static int32_t BcdMsfToLba(uint8_t m, uint8_t s, uint8_t f);

    // The data buffer (kDataBufferSize bytes, zero-filled at first; null
    // when it could not be allocated). Commands move their data through its
    // first bytes; drivers and the user interface read and fill it directly,
    // but never while an asynchronous command runs.
    unsigned char* buffer = nullptr;

protected:
    // Checks a command's transfer against the data buffer; on failure sets
    // the error text and the status -1.
    bool CheckTransfer(int32_t transferLength);
    // The error text of a failed command from its sense data.
    void SetCommandErrorText(uint8_t opcode);

    bool open_ = false;
    uint8_t inquiry_[kInquirySize] = {};
    int16_t driverId_ = 999;
    char errorText_[kErrorTextSize] = {};
    int16_t status_ = 0;
    uint8_t sense_[kSenseSize] = {};
    // The asynchronous command last started: its command block, length,
    // data length and direction (so it can be sent again as it was).
    uint8_t asyncCdb_[kAsyncCdbSize] = {};
    int asyncCdbLength_ = 0;
    int32_t asyncTransferLength_ = 0;
    int asyncDirection_ = kNoData;
    bool async_ = false;
    bool virtualAdapter_ = false;
    ScsiManager* owner_ = nullptr;
    int16_t hostAdapter_ = 0;
    int16_t target_ = 0;
    AspiCmd* connection_ = nullptr;
    int32_t transferLength_ = 0;

private:
    KT_Filename deviceName_;
};
