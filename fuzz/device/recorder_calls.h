// The recorder interface's calls a write job makes, in the job's order:
// identify the drive (done by opening it), read the table of contents and
// the session information, the free blocks, the first track's information,
// then a short track written track-at-once and fixated, or the same track
// written disc-at-once. beginCall runs before each call (and before each
// write of the track), so a caller can count the drive's answers per call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "device/drivers/dao_records.h"
#include "device/drivers/scsi_device.h"
#include "device/transport/drive_table.h"

namespace fuzz_drive {

// Blocks of the short track, and blocks per write.
constexpr int32_t kTrackBlocks = 300;
constexpr int32_t kBlocksPerWrite = 25;

struct CallOptions {
    bool discAtOnce = false;   // else track-at-once
    bool simulate = true;      // a test write
    bool keepOpen = false;     // fixation leaves the disc open for another session
};

inline void RunRecorderCalls(ScsiDevice& d, const CallOptions& options, const std::function<void()>& beginCall) {
    const bool discAtOnce = options.discAtOnce;
    beginCall();
    (void)d.IsReady();
    beginCall();
    (void)d.GetTrackCount();
    beginCall();
    (void)d.ReadTocRaw(0x40, 0);
    beginCall();
    (void)d.GetSessionCount();
    int32_t sessionStart = 0;
    beginCall();
    (void)d.GetLastSessionStart(&sessionStart);
    TOC disc;
    beginCall();
    (void)d.GetToc(disc, nullptr);
    beginCall();
    (void)d.GetFreeBlocks();
    beginCall();
    (void)d.GetCapacity();
    beginCall();
    (void)d.ReadTrackInfo(1);

    WriteConfig config;
    beginCall();
    if (d.GetConfig(0, config) != 0) return;
    config.blockLength = discAtOnce ? 2352 : 2048;
    config.testWrite = options.simulate ? 1 : 0;
    beginCall();
    if (d.SetConfig(config, 1) != 0) return;

    if (!discAtOnce) {
        beginCall();
        int32_t start = d.FirstWriteAdress(0, kTrackKindMode1, kTrackBlocks, 0);
        if (start < 0) start = 0;
        beginCall();
        if (d.WriteTrack(0, kTrackKindMode1, 1, 0, 0, kTrackBlocks, start, true) != 0) return;
        for (int32_t done = 0; done < kTrackBlocks; done += kBlocksPerWrite) {
            beginCall();
            if (d.PollCommand() == -1) break;
            std::memset(d.buffer, 0x5A, size_t(kBlocksPerWrite) * 2048);
            if (d.Write_1(start + done, kBlocksPerWrite, done + kBlocksPerWrite >= kTrackBlocks, 2048) != 0)
                break;
        }
        beginCall();
        (void)d.CloseTrack(1, 1, 1, start + kTrackBlocks, 0, true);
        beginCall();
        (void)d.Fixation(1, kTocTypeCdRom, options.keepOpen ? 8 : 0, 1);
        return;
    }

    beginCall();
    if (!d.SupportsDAO()) return;
    TOC toc;
    const MSF start = MsfFromFrames(0), length = MsfFromFrames(kTrackBlocks), zero{};
    toc.AddTrack(TRACK(1, kTrackModeAudio, &start, &length, &zero, &zero));
    beginCall();
    if (!d.PrepareDAO(toc, 1)) return;
    for (int32_t done = 0; done < kTrackBlocks; done += kBlocksPerWrite) {
        beginCall();
        if (d.PollCommand() == -1) break;
        std::memset(d.buffer, 0, size_t(kBlocksPerWrite) * 2352);
        if (d.Write_1(done, kBlocksPerWrite, done + kBlocksPerWrite >= kTrackBlocks, 2352) != 0) break;
    }
    beginCall();
    (void)d.EndDAO(toc);
}

}  // namespace fuzz_drive

namespace fuzz_drive {

// The identities a drive can answer INQUIRY with: one for every row of the
// identification table (its text where the row compares it), and last one
// the table does not name.
inline size_t IdentityCount() { return DriveTable::RowCount() + 1; }

inline void Identity(size_t index, uint8_t deviceType, uint8_t out[44]) {
    std::memset(out, 0, 44);
    out[0] = deviceType;
    out[2] = 2;
    out[4] = 31;
    std::memset(out + 8, ' ', 28);
    const char* text = "QUILLORYFUZZ DRIVE      1.00";
    size_t at = 8;
    if (index < DriveTable::RowCount()) {
        const DriveTableRow& row = DriveTable::Rows()[index];
        text = row.text;
        at = row.field == DriveField::Product ? 16 : 8;
    }
    std::memcpy(out + at, text, std::min(std::strlen(text), size_t(36) - at));
}

}  // namespace fuzz_drive
