// ScsiCdDevice: what every CD drive understands, on top of the device base:
// block length selection, the table of contents and session information,
// the volume name of a data track, reading sectors, playing audio, the tray
// and lock commands, and the abort flag that long operations poll.
//
// Every command goes through ScsiBaseDevice::ExecCommand and moves its data
// through the device's data buffer. Numbers in command blocks and replies are
// big-endian. Operations that send a command return its status (0 success,
// -1 failure) or a bool; a failure leaves status, sense data and the error
// text of the command path in the device.
//
// Replies are read only within the bytes asked for: a reply area is cleared
// before the command, and every count or index taken from a reply is checked
// against the reply before it is used.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/drivers/dao_records.h"
#include "device/transport/scsi_base_device.h"

class ScsiCdDevice : public ScsiBaseDevice {
public:
    using Progress = void (*)(int percent);

    // Allocation length of READ TOC format 0: the 4-byte header and 100
    // descriptors, so a disc of 99 tracks keeps its lead-out descriptor.
    static constexpr int32_t kTocReplySize = 804;
    static constexpr int32_t kSessionReplySize = 255;
    static constexpr int32_t kMultiSessionReplySize = 12;
    // Allocation length of READ TOC format 2 (full TOC): 11-byte entries,
    // room for 99 tracks and the points of 99 sessions.
    static constexpr int32_t kFullTocReplySize = 8192;
    // Blocks looked at for a volume descriptor.
    static constexpr int kVolumeSearchBlocks = 40;

    explicit ScsiCdDevice(ScsiManager* owner);
    ~ScsiCdDevice() override;

    // The abort flag: set by Abort (from any thread), cleared by a long
    // operation at its start; the operation stops when it finds it set.
    void Abort() { abort_.store(true); }
    void ClearAbort() { abort_.store(false); }
    bool IsAborted() const { return abort_.load(); }

    // MODE SELECT(6) with a block descriptor for length (2048, 2324, 2336 or
    // 2352); when the drive refuses, once more with a density code for it.
    virtual bool SetBlockLength(int32_t length);
    // Number of sessions on the disc (READ TOC, session form).
    virtual int GetSessionCount();
    // Track number of the first track of the last session, and its start
    // address; 0 (start 0) on failure.
    virtual int GetLastSessionStart(int32_t* start);
    // Start, length in blocks and kind of a track from the table of contents.
    // audio is set either way; data is set to true for a data track and left
    // alone for an audio track. True when the track exists.
    virtual bool GetTrackInfo(int track, int32_t* start, int32_t* length, bool* audio, bool* data);
    // Looks for a volume descriptor from start + 16 on and copies its volume
    // identifier (at most min(size, 32) - 1 characters, terminated). cdi is
    // set to true for a CD-i bridge disc and left alone otherwise.
    virtual bool GetVolumeName(int32_t start, bool* cdi, char* destination, int size);
    // False: the common CD layer reads no audio blocks of its own.
    virtual bool CanReadCDDA();
    // The disc's layout as a disc-at-once table: every track with its number,
    // mode, session, start and length (up to the next track of its session
    // or the session's lead-out), the number of sessions, whether the last
    // one is still open, and the disc type. Tracks come from READ TOC format
    // 0, sessions and their lead-outs from the full TOC (a drive that has
    // none gives one session). callback (may be null) gets the percentage
    // done. On failure toc is left as it was.
    virtual bool GetToc(TOC& toc, Progress callback);
    // True; drivers that read session contents of their own do it here.
    virtual bool ReadSessions(TOC& toc);
    // Number of the disc's last track from READ TOC (0 when it fails). The
    // recorder interface replaces it with the one that keeps the TOC image.
    virtual int GetTrackCount();

    // READ(10) of count blocks at the drive's current block length; 2324-byte
    // blocks arrive as 2336-byte Mode 2 blocks and are packed back to back
    // without their subheaders. RECOVERED ERROR counts as success.
    virtual int16_t ReadSectors(int32_t lba, int32_t count, int32_t blockLength);
    // TEST UNIT READY succeeds.
    virtual bool IsReady();
    virtual int16_t Eject();
    virtual int16_t LoadTray();
    virtual bool AllowMediumRemoval(bool allow);
    // True: the drive can close its tray.
    virtual bool CanLoadTray();
    // Drivers that must find out whether the tray can be closed do it here.
    virtual void ProbeTrayLoad();
    // PLAY AUDIO(10) from lba for count blocks (a 16-bit count: a longer
    // play is refused before it reaches the drive).
    virtual bool PlayAudio(int32_t lba, int32_t count);
    virtual bool PauseAudio();

protected:
    // Clears the first length bytes of the data buffer (when there is one).
    void ClearBuffer(int32_t length);
    // A failed command whose sense byte 2 is exactly 1 (RECOVERED ERROR)
    // counts as success: the status becomes 0. Returns the result to use.
    int16_t AcceptRecoveredError(int16_t result);
    bool IsToshiba() const;

private:
    std::atomic<bool> abort_{false};
};
