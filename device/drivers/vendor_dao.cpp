// The vendor "layout + track table" disc-at-once procedure.
#include "device/drivers/vendor_dao.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "device/drivers/scsi_device.h"
#include "lib/kt_byteorder.h"

const VendorDaoForm kVendorDaoPhilips{};

//                          packet12 select audio asLba  type codes                   group atZero pregap poll
// The RO-1420 takes each track's start and end as the block addresses of
// their times (a track at 00:00:00 starts at -150).
const VendorDaoForm kVendorDaoRO1420{false, true, 0x00, true, {0x00, 0x01, 0x02, 0x03, 0x04}, 20, false, 15, false};
const VendorDaoForm kVendorDaoMP6200S{false, true, 0x02, false, {0x00, 0x11, 0x12, 0x23, 0x24}, 10, true, 1, false};
const VendorDaoForm kVendorDaoMP6200A{true, false, 0x00, false, {0x00, 0x11, 0x12, 0x23, 0x24}, 10, true, 1, false};

namespace vendor_dao {

namespace {

constexpr uint8_t kLayoutQuery = 0xEE;
constexpr uint8_t kTrackTable = 0xED;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kSyncCache = 0x35;

constexpr int32_t kBlock = 2352;
constexpr int32_t kEntrySize = 20;
constexpr int32_t kFirstPregap = -150;
// Lead-in times count back from 100 minutes.
constexpr int32_t kHundredMinutes = 100 * kFramesPerMinute;

int16_t Exec(ScsiDevice& device, const VendorDaoForm& form, const uint8_t* cdb10, int32_t length, int direction)
{
    uint8_t cdb[12] = {};
    std::memcpy(cdb, cdb10, 10);
    return device.ExecCommand(form.packet12 ? 12 : 10, cdb, length, direction);
}

bool Refuse(ScsiDevice& device, const char* text)
{
    device.SetErrorText(text);
    device.SetStatus(-1);
    return false;
}

// A zero-block write failed: the track is closed and the write's text kept.
bool FailWrite(ScsiDevice& device)
{
    const std::string text = device.GetErrorText();
    device.CloseTrack(1, 1, 0, 0, 0, true);
    device.SetErrorText(text.c_str());
    device.SetStatus(-1);
    return false;
}

void SyncPattern(uint8_t* block, uint8_t mode)
{
    block[0] = 0x00;
    std::memset(block + 1, 0xFF, 10);
    block[11] = 0x00;
    block[15] = mode;
}

} // namespace

void ScrambleBlock(uint8_t* block)
{
    // x^15 + x + 1 from 0x0001 over bytes 12-2351, one table for all blocks.
    struct Table {
        uint8_t bytes[kBlock - 12] = {};
        Table()
        {
            uint16_t reg = 1;
            for (uint8_t& byte : bytes)
                for (int bit = 0; bit < 8; ++bit) {
                    byte = uint8_t(byte | ((reg & 1) << bit));
                    const uint16_t feedback = uint16_t((reg ^ (reg >> 1)) & 1);
                    reg = uint16_t((reg >> 1) | (feedback << 14));
                }
        }
    };
    static const Table table;
    for (int32_t i = 12; i < kBlock; ++i)
        block[i] = uint8_t(block[i] ^ table.bytes[i - 12]);
}

void HeaderTime(int32_t lba, uint8_t* out3)
{
    int32_t frames = lba - kFirstPregap;
    if (frames < 0)
        frames += kHundredMinutes;
    frames = std::clamp<int32_t>(frames, 0, kHundredMinutes - 1);
    const MSF msf = MsfFromFrames(frames);
    MsfToBcd(&msf, out3);
}

bool ReadLayout(ScsiDevice& device, const VendorDaoForm& form, int32_t* leadIn, int32_t* leadOut)
{
    *leadIn = 0;
    *leadOut = 0;
    if (!device.buffer)
        return Refuse(device, "Not allocated");
    const uint8_t cdb[10] = {kLayoutQuery, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    std::memset(device.buffer, 0, 4);
    if (Exec(device, form, cdb, 4, ScsiBaseDevice::kDataIn) != 0)
        return false;
    const int32_t first = int32_t(GetBE16(device.buffer));
    const int32_t second = int32_t(GetBE16(device.buffer + 2));
    if (first > kMaxLayoutBlocks || second > kMaxLayoutBlocks)
        return Refuse(device, "The drive reports a disc layout out of range");
    *leadIn = first;
    *leadOut = second;
    return true;
}

bool BuildTrackTable(ScsiDevice& device, const TOC& toc, const VendorDaoForm& form, int32_t* firstAudio)
{
    const int count = toc.TrackCount();
    if (!device.buffer)
        return Refuse(device, "Not allocated");
    if (count < 1)
        return Refuse(device, "Track table: the disc has no tracks");
    std::memset(device.buffer, 0, size_t(count) * kEntrySize);
    bool audioFound = false;
    for (int i = 0; i < count; ++i) {
        const TRACK& t = toc.GetTrack(i);
        const bool audio = t.mode == kTrackModeAudio;
        const int64_t start = form.tableAsLba ? MsfToLba(&t.start) : MsfToFrames(&t.start);
        const int64_t end = start + MsfToFrames(&t.len1);
        // A frame count below zero would reach the drive as a huge time.
        if ((!form.tableAsLba && start < 0) || start < kFirstPregap || end < start || end > INT32_MAX)
            return Refuse(device, "Track table: a track time is out of range");
        if (audio && !audioFound) {
            audioFound = true;
            if (firstAudio)
                *firstAudio = MsfToLba(&t.start);
        }
        uint8_t* e = device.buffer + i * kEntrySize;
        e[1] = 0x14;
        e[2] = audio ? form.audioEntryForm : 0x04;
        PutBE32(e + 12, uint32_t(int32_t(start)));
        PutBE32(e + 16, uint32_t(int32_t(end)));
    }
    return true;
}

bool Prepare(ScsiDevice& device, TOC& toc, const VendorDaoForm& form, int32_t leadIn, int32_t* firstAudio)
{
    if (firstAudio)
        *firstAudio = 0;
    if (!device.buffer)
        return Refuse(device, "Not allocated");
    const int32_t before = leadIn;

    if (form.selectBlockLength) {
        const uint8_t list[12] = {0x00, 0xA8, 0x00, 0x08, 0, 0, 0, 0, 0, 0, kBlock >> 8, kBlock & 0xFF};
        std::memcpy(device.buffer, list, sizeof list);
        const uint8_t cdb[6] = {kModeSelect6, 0x10, 0, 0, sizeof list, 0};
        if (device.ExecCommand(6, cdb, sizeof list, ScsiBaseDevice::kDataOut) != 0)
            return false;
    }

    if (!BuildTrackTable(device, toc, form, firstAudio))
        return false;
    const int count = toc.TrackCount();
    const int32_t tableBytes = count * kEntrySize;
    const uint8_t type = (toc.discType >= 0 && toc.discType <= 4) ? form.discTypeCodes[toc.discType] : 0x00;
    const uint8_t cdb[10] = {kTrackTable, 0, 0, 0, 0, 0, type, uint8_t(tableBytes >> 8), uint8_t(tableBytes), 0};
    if (Exec(device, form, cdb, tableBytes, ScsiBaseDevice::kDataOut) != 0)
        return false;

    const TRACK& first = toc.GetTrack(0);
    const bool audio = first.mode == kTrackModeAudio;
    const uint8_t mode = uint8_t(first.mode);
    const int32_t area = std::max(form.group, form.pregapPerWrite) * kBlock;
    // The n blocks of a write from address a, made afresh each time (a
    // driver may swap what it sent in place). Audio is silence; a data
    // first track gets sync and header times, and in its pregap the empty
    // sub-header and EDC of a form 2 block. The drive takes the pass as
    // audio: a data block goes as it lies on the disc, scrambled.
    auto fill = [&](int32_t a, int32_t n, bool pregap) {
        std::memset(device.buffer, 0, size_t(area));
        if (audio)
            return;
        for (int32_t k = 0; k < n; ++k) {
            uint8_t* b = device.buffer + k * kBlock;
            SyncPattern(b, mode);
            HeaderTime(a + k, b + 12);
            if (pregap) {
                b[18] = 0x20;
                b[22] = 0x20;
                b[2348] = 0x3F;
                b[2349] = 0x13;
                b[2350] = 0xB0;
                b[2351] = 0xBE;
            }
            ScrambleBlock(b);
        }
    };

    // The blocks before the pregap, in the lead-in.
    for (int32_t a = kFirstPregap - before; a < kFirstPregap; a += form.group) {
        const int32_t n = std::min(form.group, kFirstPregap - a);
        fill(a, n, false);
        if (device.Write_1(form.beforePregapAtZero ? 0 : a, n, true, kBlock) != 0)
            return FailWrite(device);
    }

    // The pregap.
    for (int32_t a = kFirstPregap; a < 0; a += form.pregapPerWrite) {
        const int32_t n = std::min(form.pregapPerWrite, -a);
        fill(a, n, true);
        if (device.Write_1(a, n, true, kBlock) != 0)
            return FailWrite(device);
    }
    if (form.pollAfterPregap) {
        device.PollCommand();
        device.PollCommand();
    }
    return true;
}

bool End(ScsiDevice& device, TOC& toc, const VendorDaoForm& form, int32_t leadOut)
{
    if (!device.buffer)
        return Refuse(device, "Not allocated");
    std::memset(device.buffer, 0, size_t(form.group) * kBlock);
    const TRACK& last = toc.GetTrack(toc.TrackCount() - 1);
    const int32_t a = MsfToLba(&last.start) + MsfToFrames(&last.len1);
    for (int32_t k = 0; k < leadOut; k += form.group) {
        if (device.Write_1(a + k, std::min(form.group, leadOut - k), true, kBlock) != 0)
            return FailWrite(device);
    }
    const uint8_t cdb[10] = {kSyncCache, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return Exec(device, form, cdb, 0, ScsiBaseDevice::kNoData) == 0;
}

} // namespace vendor_dao
