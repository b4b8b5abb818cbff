// Reading a whole track into a file (an image, or a WAV file for audio) and
// comparing a written track with its source, for every driver; and the
// block-level audio reads they use.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "device/drivers/scsi_device.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_wave.h"

namespace {

constexpr int32_t kAudioBlock = 2352;
constexpr uint8_t kRead6 = 0x08;
constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kVendorReadD4 = 0xD4;
constexpr uint8_t kVendorReadD8 = 0xD8;
constexpr uint8_t kReadSubChannel = 0x42;

// Sense byte 2 of failures worth another try.
constexpr uint8_t kMediumError = 0x03;
constexpr uint8_t kUnitAttention = 0x06;

// Playing starts this many blocks before the address whose pause is measured.
constexpr int32_t kPlayLead = 250;
constexpr int32_t kPlayLength = 300;
constexpr int32_t kSubChannelReply = 48;

// An unreadable start of a data track is written as this many zero blocks.
constexpr int32_t kZeroStartBlocks = 16;

bool ValidBlockLength(int32_t length)
{
    return length == 2048 || length == 2324 || length == 2336 || length == 2352;
}

// Drivers that read audio with READ(10) at 2352 bytes when verifying.
bool VerifiesAudioWithRead10(int16_t driverId)
{
    switch (driverId) {
    case 2: case 4: case 9: case 14: case 999: return true;
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Audio blocks

int16_t ScsiDevice::ReadCDDA(int32_t lba, int32_t count)
{
    const int64_t transfer = int64_t(count) * kAudioBlock;
    if (count <= 0 || transfer > kDataBufferSize) {
        CheckTransfer(kDataBufferSize + 1);
        return -1;
    }
    switch (audioReadCommand_) {
    case 0:
        SetErrorText("Read CDDA not supported");
        status_ = -1;
        return -1;
    case kRead6: {
        if (count > 0xFF) {
            CheckTransfer(kDataBufferSize + 1);
            return -1;
        }
        const uint8_t cdb[6] = {kRead6, uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba),
                                uint8_t(count), 0x00};
        return AcceptRecoveredError(ExecCommand(6, cdb, int32_t(transfer), kDataIn));
    }
    case kRead10: {
        const int16_t result = ReadSectors(lba, count, kAudioBlock);
        if (result == 0)
            SwapAudioBytes(int32_t(transfer));
        return result;
    }
    case kVendorReadD4: {
        if (count > 0xFF) {
            CheckTransfer(kDataBufferSize + 1);
            return -1;
        }
        uint8_t cdb[10] = {kVendorReadD4, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(count)};
        PutBE24(cdb + 2, uint32_t(lba) & 0xFFFFFF);
        return AcceptRecoveredError(ExecCommand(10, cdb, int32_t(transfer), kDataIn));
    }
    default: {
        uint8_t cdb[12] = {kVendorReadD8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        PutBE32(cdb + 2, uint32_t(lba));
        PutBE32(cdb + 6, uint32_t(count));
        return AcceptRecoveredError(ExecCommand(12, cdb, int32_t(transfer), kDataIn));
    }
    }
}

bool ScsiDevice::ReadSubchannel(int32_t lba, int32_t* pause)
{
    int32_t measured = 0;
    if (lba == 0) {
        measured = 150;
    } else if (PlayAudio(lba - kPlayLead, kPlayLength)) {
        // Q sub-channel, current position, 48 bytes.
        const uint8_t cdb[10] = {kReadSubChannel, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00};
        for (int i = 0; i < kSubchannelPolls; ++i) {
            if (IsAborted())
                break;
            ClearBuffer(kSubChannelReply);
            if (ExecCommand(10, cdb, kSubChannelReply, kDataIn) != 0)
                break;
            // The reply must carry the whole current-position block.
            if (GetBE16(buffer + 2) < 12)
                break;
            const int32_t position = int32_t(GetBE32(buffer + 8));
            if (position >= lba)
                break;
            if (buffer[7] == 0) {
                // Playing has entered the pause. A position outside what was
                // played is no measurement.
                if (position >= lba - kPlayLead)
                    measured = lba - position + 1;
                break;
            }
            WaitSeconds(1);
        }
        PauseAudio();
    }
    if (pause)
        *pause = measured;
    return true;
}

int ScsiDevice::IndexAt(int32_t lba)
{
    if (!PlayAudio(lba, 1))
        return -1;
    const uint8_t cdb[10] = {kReadSubChannel, 0x00, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00};
    ClearBuffer(kSubChannelReply);
    int index = -1;
    // Only an answer for the very block played counts.
    if (ExecCommand(10, cdb, kSubChannelReply, kDataIn) == 0 && GetBE16(buffer + 2) >= 12 &&
        int32_t(GetBE32(buffer + 8)) == lba)
        index = buffer[7];
    PauseAudio();
    return index;
}

int32_t ScsiDevice::PauseBefore(int32_t next, int32_t start)
{
    int32_t pause = kPregapBlocks;
    const int last = next > start ? IndexAt(next - 1) : -1;
    if (last > 0) {
        pause = 0;
    } else if (last == 0) {
        // The first block of index 0: the blocks before it are the track's
        // (its run-out included), the ones from it on the pause.
        int32_t low = start;
        int32_t high = next - 1;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            const int index = IndexAt(middle);
            if (index < 0) {
                low = next - kPregapBlocks;
                break;
            }
            if (index == 0)
                high = middle;
            else
                low = middle + 1;
        }
        pause = next - std::max(low, start);
    }
    ClearError();
    status_ = 0;
    return pause;
}

// ---------------------------------------------------------------------------
// A whole track into a file

int16_t ScsiDevice::ReadTrack(KT_File* destination, int track, int32_t blockLength)
{
    if (!destination || !destination->IsOpen()) {
        Refuse(kMsgInvalidFile);
        return -1;
    }
    if (!ValidBlockLength(blockLength) || !buffer) {
        Refuse(kMsgInvalidFile);
        return -1;
    }
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return -1;
    // An empty disc answers with no track: nothing to read is a failure here.
    if (ReadReadableTrackInfo(track) != 0 || status_ != 0)
        return -1;
    ClearAbort();

    // Every block the track holds, and no gap behind it.
    const int32_t start = GetInfoStart();
    int32_t count = GetInfoLength();
    const bool audio = IsInfoAudio();
    if (audio)
        blockLength = kAudioBlock;
    int32_t perRead = kBlocksPerRead;
    if (KT_Global::IsParallelPortAdapter())
        perRead = std::max<int32_t>(1, 32767 / blockLength);
    if (count < 0)
        count = 0;

    config.blockLength = int16_t(blockLength == 2324 ? 2336 : blockLength);
    if (SetConfig(config, 0) != 0 || GetConfig(0, config) != 0)
        return -1;

    const int64_t needed = int64_t(count) * blockLength;
    const int64_t available = destination->GetFreeSpace() + destination->GetSize();
    if (needed > available) {
        SetErrorText(RecorderMessageText(kMsgNoSpace, destination->GetName().str(), long(needed / 1024),
                                         long(available / 1024))
                         .c_str());
        status_ = -1;
        return -1;
    }

    if (audio) {
        const int64_t dataBytes = int64_t(count) * kAudioBlock;
        if (dataBytes > int64_t(UINT32_MAX) - 36) {
            Refuse(kMsgInvalidFile);
            return -1;
        }
        WaveHeader header;
        header.Init(uint32_t(dataBytes));
        destination->ClearFailed();
        *destination << header;
        if (destination->Failed()) {
            SetErrorText(destination->GetErrorText());
            status_ = -1;
            return -1;
        }
    }

    int32_t n = perRead;
    int32_t done = 0;
    int32_t address = start;
    int retries = 0;
    while (done < count && !IsAborted()) {
        if (n > count - done)
            n = count - done;
        int16_t result = audio ? ReadCDDA(address, n) : ReadSectors(address, n, blockLength);
        if (result != 0 && address == 0 && blockLength == 2048) {
            // An unreadable start of a data track: zero blocks, and the rest
            // 16 blocks at a time.
            n = std::min(kZeroStartBlocks, count - done);
            std::memset(buffer, 0, size_t(kZeroStartBlocks) * 2048);
            result = 0;
        } else if (result != 0 && count - done <= kTolerantTail) {
            // Near the end of a track unreadable blocks are tolerated, one at
            // a time; such a block is written as zeros.
            if (n > 1) {
                n = 1;
            } else {
                std::memset(buffer, 0, size_t(blockLength));
                result = 0;
            }
        }
        if (result == 0) {
            retries = 0;
            if (!destination->Write(buffer, n * blockLength)) {
                SetErrorText(destination->GetErrorText());
                status_ = -1;
                return -1;
            }
            done += n;
            address = start + done;
            continue;
        }
        if (retries >= kReadRetries)
            return -1;
        if (sense_[2] == kMediumError || sense_[2] == kUnitAttention) {
            ++retries;
            continue;
        }
        return -1;
    }

    AllowMediumRemoval(true);
    if (IsAborted()) {
        destination->Delete();
        Refuse(kMsgCancelled);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Verifying

bool ScsiDevice::VerifyTrack(KT_File* source, int track, int32_t blockLength)
{
    ClearAbort();
    if (!source || !ValidBlockLength(blockLength) || !buffer) {
        Refuse(kMsgInvalidFile);
        return false;
    }
    // Without the track's place on the disc there is nothing to compare.
    if (ReadReadableTrackInfo(track) != 0 || status_ != 0)
        return false;
    return VerifyTrackAt(source, GetInfoStart(), IsInfoAudio(), blockLength, GetInfoLength());
}

bool ScsiDevice::VerifyTrackAt(KT_File* source, int32_t start, bool audio, int32_t blockLength, int32_t readable)
{
    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;

    if (audio) {
        blockLength = kAudioBlock;
        if (!source->Seek(int64_t(WaveHeader::kSize), 0)) {
            Refuse(kMsgSeekError);
            return false;
        }
    } else if (!source->SeekBegin()) {
        Refuse(kMsgSeekError);
        return false;
    }
    // 2324-byte blocks come from the drive as 2336-byte Mode 2 blocks.
    config.blockLength = int16_t(blockLength == 2324 ? 2336 : blockLength);
    if (SetConfig(config, 0) != 0)
        return false;

    // The last four blocks of the file are not compared.
    const int64_t count64 = source->GetSize() / blockLength - 4;
    if (count64 <= 0 || count64 > INT32_MAX) {
        Refuse(kMsgInvalidFile);
        return false;
    }
    // A file longer than what the track holds compares as far as the track.
    const int32_t count = int32_t(std::min<int64_t>(count64, readable));
    if (count <= 0) {
        Refuse(kMsgInvalidFile);
        return false;
    }
    std::unique_ptr<unsigned char[]> compare(new (std::nothrow)
                                                 unsigned char[size_t(kBlocksPerVerify) * blockLength]);
    if (!compare) {
        Refuse(KT_MSG_NO_MEMORY);
        return false;
    }

    int32_t done = 0;
    int32_t address = start;
    int retries = 0;
    bool repeat = false;
    while (done < count) {
        const int32_t n = std::min(kBlocksPerVerify, count - done);
        const int32_t bytes = n * blockLength;
        if (!repeat) {
            if (!source->Read(compare.get(), bytes) ||
                (source->LastReadCount() >= 0 && source->LastReadCount() < bytes)) {
                SetErrorText(RecorderMessageText(kMsgReadError, source->GetName().str()).c_str());
                status_ = -1;
                return false;
            }
        }
        int16_t result;
        if (audio && VerifiesAudioWithRead10(driverId_)) {
            result = ReadSectors(address, n, kAudioBlock);
            if (result == 0)
                SwapAudioBytes(bytes);
        } else if (audio) {
            result = ReadCDDA(address, n);
        } else {
            result = ReadSectors(address, n, blockLength);
        }
        if (result == 0) {
            if (std::memcmp(compare.get(), buffer, size_t(bytes)) != 0) {
                Refuse(kMsgVerifyFailed);
                return false;
            }
            retries = 0;
            repeat = false;
            done += n;
            address = start + done;
        } else {
            if (retries >= kVerifyRetries) {
                Refuse(kMsgTooManyErrors);
                return false;
            }
            ++retries;
            repeat = true;
        }
        if (IsAborted()) {
            Refuse(kMsgCancelled);
            return false;
        }
    }
    return true;
}
