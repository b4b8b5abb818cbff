// Track-at-once writing for every driver: the generic drive steps (the
// drivers override them) and the two roads that put them together, a whole
// track from a file through a ring of buffers, and a streamed track whose
// blocks arrive through Write.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "device/drivers/scsi_device.h"
#include "device/transport/drive_table.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_queue.h"

namespace {

// This operation code belongs to the generic Write_1 and the next one to the generic WriteTrack.
// Each is sent only for the one driver id its method tests; any other driver has to override the
// method.
constexpr uint8_t kWrite10 = 0x2A;
constexpr uint8_t kVendorWriteTrack = 0xE6;
// Compared with sense byte 2, where it marks a disc without anything recorded rather than a failed
// read.
constexpr uint8_t kBlankCheck = 0x08;
// Lead-out, lead-in and pregap between a closed session and the next track.
constexpr int32_t kNextSessionGap = 11250;
constexpr int16_t kDriverIdWrite10 = 16;

} // namespace

// ---------------------------------------------------------------------------
// Generic drive steps

int32_t ScsiDevice::FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag)
{
    (void)blockType;
    (void)kind;
    (void)blocks;
    (void)flag;
    // A return of 0 is not enough here, status_ must be 0 too. A blank disc is not an error: it
    // gives -150, two seconds before block 0, while -1 is the failure value the callers test for.
    if (ReadTrackInfo(1) != 0 || status_ != 0)
        return sense_[2] == kBlankCheck ? -150 : -1;
    const int last = trackInfo[kInfoTrack];
    if (last == 0)
        return -150; // no track on the disc
    if (ReadTrackInfo(last) != 0)
        return -1;
    // Summed in 64 bits so that a nonsensical track length is caught below instead of wrapping to
    // a negative address. A last track starting at 0 with 1000 blocks gives 0 + 1000 + 11250 =
    // 12250.
    const int64_t next = int64_t(GetInfoStart()) + GetInfoLength() + kNextSessionGap;
    if (next > INT32_MAX) {
        SetErrorText("Next writable address out of range");
        status_ = -1;
        return -1;
    }
    return int32_t(next);
}

int16_t ScsiDevice::WriteTrack(int blockType, int kind, int track, uint8_t driverByte1,
                               uint8_t driverByte2, int32_t blocks, int32_t start, bool lastTrack)
{
    (void)track;
    (void)blocks;
    (void)start;
    (void)lastTrack;
    // The generic command goes out only for the unknown driver id; a driver with an id of its own
    // that does not override this method gets a refusal and nothing is sent.
    if (driverId_ != kDriverIdUnknown) {
        Refuse(KT_MSG_NOT_SUPPORTED);
        return -1;
    }
    uint8_t cdb[10] = {kVendorWriteTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The command does not distinguish the second form: that kind is sent as plain Mode 2. Kind,
    // driverByte2 and block type share byte 6 by OR, so a caller's driverByte2 must not use bits
    // of the other two.
    const int sentKind = kind == kTrackKindMode2Form2 ? kTrackKindMode2 : kind;
    cdb[6] = uint8_t(sentKind | driverByte2 | blockType);
    cdb[9] = driverByte1;
    return ExecCommand(10, cdb, 0, kNoData);
}

int16_t ScsiDevice::Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength)
{
    (void)last;
    if (driverId_ != kDriverIdWrite10) {
        Refuse(KT_MSG_NOT_SUPPORTED);
        return -1;
    }
    // The product is taken in 64 bits before it is compared, so a large count cannot wrap past the
    // buffer check. The count must also fit the 16-bit field in bytes 7-8.
    const int64_t transfer = int64_t(count) * blockLength;
    if (count < 0 || count > 0xFFFF || blockLength <= 0 || transfer > kDataBufferSize) {
        // Nothing is sent on this path, so the async request must not survive to the next command.
        // CheckTransfer gets a size one past the buffer whichever of the conditions failed.
        async_ = false;
        CheckTransfer(kDataBufferSize + 1);
        return -1;
    }
    uint8_t cdb[10] = {kWrite10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A negative address goes out in two's complement: -150 becomes FF FF FF 6A in bytes 2-5.
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint32_t(count));
    return ExecCommand(10, cdb, int32_t(transfer), kDataOut);
}

int16_t ScsiDevice::CloseTrack(int one, int alsoOne, int track, int32_t address, int blockType,
                               bool lastTrack)
{
    (void)one;
    (void)alsoOne;
    (void)track;
    (void)address;
    (void)blockType;
    (void)lastTrack;
    // A driver without its own CloseTrack therefore ends WriteTrackFromFile with -1 and EndTrack
    // with false, even when every block was written.
    Refuse(KT_MSG_NOT_SUPPORTED);
    return -1;
}

// ---------------------------------------------------------------------------
// A whole track from a file

int16_t ScsiDevice::WriteTrackFromFile(KT_File* source, int track, int32_t blockLength, int kind,
                                       uint8_t driverByte1, uint8_t driverByte2, uint8_t flags,
                                       Progress callback)
{
    // Drops an abort left from an earlier job; from here on a new one is noticed at the top of
    // each pass of the loop below.
    ClearAbort();
    const bool knownLength =
        blockLength == 2048 || blockLength == 2324 || blockLength == 2336 || blockLength == 2352;
    if (!source || !knownLength || !buffer) {
        Refuse(kMsgInvalidFile);
        return -1;
    }
    const bool raw = blockLength == 2352;
    const int32_t perWrite = raw ? kRawBlocksPerWrite : kBlocksPerWrite;

    // The length counts from the file's current position, and a failed Tell counts as nothing
    // left. With 1000044 bytes, position 44 and 2352-byte blocks, 1000000 / 2352 gives 425 blocks
    // and the last 400 bytes are dropped.
    const int64_t position = source->Tell();
    const int64_t remaining = position < 0 ? 0 : source->GetSize() - position;
    // Whole blocks only: a partial block at the end of the file is not written.
    const int64_t wholeBlocks = remaining > 0 ? remaining / blockLength : 0;
    if (remaining <= 0 || wholeBlocks == 0) {
        Refuse(kMsgSeekError);
        return -1;
    }
    if (wholeBlocks > INT32_MAX) {
        Refuse(kMsgInvalidFile);
        return -1;
    }
    const int32_t blocks = int32_t(wholeBlocks);

    KT_Queue ring(kRingBlocks, kRingBlockBytes);
    if (!ring.IsValid()) {
        Refuse(KT_MSG_NO_MEMORY);
        return -1;
    }

    WriteConfig config;
    // The current settings are read first and only the block length and form are changed, so that
    // everything else is written back as the drive had it.
    if (GetConfig(0, config) != 0)
        return -1;
    config.blockLength = int16_t(blockLength);
    if (kind == kTrackKindMode2)
        config.writeForm = 2;
    if (SetConfig(config, 1) != 0)
        return -1;

    // Raw data are read on from where the caller left the file, for instance behind a WAV header;
    // the other block lengths start at byte 0.
    const int blockType = raw ? kBlockTypeRaw : 0;
    if (!raw)
        source->SeekBegin();
    const bool lastTrack = (flags & kWriterLastTrack) != 0;

    int32_t start = 0;
    // Drivers differ in when the drive can name the address: before the track is opened, with the
    // block count, or only afterwards, with a count of 0. Only -1 means failure, as -150 is a
    // valid start.
    if (AsksStartFirst()) {
        start = FirstWriteAdress(blockType, kind, blocks, 0);
        if (start == -1)
            return -1;
    }
    if (WriteTrack(blockType, kind, track, driverByte1, driverByte2, blocks, start, lastTrack) != 0)
        return -1;
    if (!AsksStartFirst()) {
        start = FirstWriteAdress(blockType, kind, 0, 0);
        if (start == -1)
            return -1;
    }

    // The state shared with Write, which the parallel port path below uses. The callback stays out
    // of it because Write reports percent, while this method reports the fill of the ring.
    writerBlockLength_ = blockLength;
    trackBlocks_ = blocks;
    writerFlags_ = flags;
    writerCallback_ = nullptr;
    nextAddress_ = start;
    blocksWritten_ = 0;

    const bool parallel = KT_Global::IsParallelPortAdapter();
    int filled = 0; // ring blocks holding data, 0 to 29
    auto reportFill = [&] {
        if (callback)
            callback(filled);
    };

    bool failed = false;
    // At most one read and one write are under way at a time. blocksRead counts what has reached
    // the ring, handedOver what has left it for the drive.
    bool readPending = false;
    bool writePending = false;
    const unsigned char* readData = nullptr;
    int32_t readCount = 0;
    int32_t blocksRead = 0;
    int32_t handedOver = 0;

    // A pass tries four steps without blocking: store a finished read, start the next, release a
    // finished write, start the next. The loop ends when the last block is handed over, not when
    // it is written; that wait follows below.
    while (handedOver < blocks) {
        bool busy = true;
        if (IsAborted()) {
            Refuse(kMsgCancelled);
            failed = true;
            break;
        }
        const int16_t sourceState = source->PollCommand();
        if (sourceState == -1) {
            SetErrorText(source->GetErrorText());
            status_ = -1;
            failed = true;
            break;
        }
        if (readPending && sourceState == 0) {
            unsigned char* block = ring.GetWriteBlock();
            const int32_t bytes = readCount * blockLength;
            if (!block || bytes > ring.GetBlockSize()) {
                Refuse(kMsgInternalError);
                failed = true;
                break;
            }
            // The bytes must leave the source's read buffer before the next ReadBuffer is issued,
            // which is why this step comes first in the pass.
            std::memcpy(block, readData, size_t(bytes));
            ring.CommitWrite(bytes);
            blocksRead += readCount;
            readPending = false;
            ++filled;
            reportFill();
            busy = false;
        }
        // Testing for room before the read is enough: only this loop commits blocks, so the slot
        // is still free when the read completes.
        if (!ring.IsFull() && blocksRead < blocks && sourceState == 0 && !readPending) {
            readCount = std::min(perWrite, blocks - blocksRead);
            const int32_t bytes = readCount * blockLength;
            readData = source->ReadBuffer(bytes);
            // A file that got shorter since its size was taken reads short:
            // that is a failed read, never stale bytes on the disc.
            if (!readData || (source->LastReadCount() >= 0 && source->LastReadCount() < bytes)) {
                FormatErrorText("Could not read from:\n%s\n%s", source->GetName().c_str(),
                                source->GetErrorText());
                status_ = -1;
                failed = true;
                break;
            }
            readPending = true;
            busy = false;
        }

        const int16_t deviceState = PollCommand();
        if (deviceState == -1) {
            writePending = false; // the failed command has ended
            failed = true;
            break;
        }
        // The slot is released only once its write has succeeded, so filled includes the block the
        // drive is working on.
        if (writePending && deviceState == 0) {
            ring.ReleaseRead();
            writePending = false;
            --filled;
            reportFill();
            busy = false;
        }
        // No write may be running here, because the copy below overwrites the buffer the drive
        // takes its data from.
        if (!ring.IsEmpty() && handedOver < blocks && deviceState == 0 && !writePending) {
            int32_t used = 0;
            const unsigned char* block = ring.GetReadBlock(&used);
            if (!block || used <= 0 || used % blockLength != 0) {
                Refuse(kMsgInternalError);
                failed = true;
                break;
            }
            std::memcpy(buffer, block, size_t(used));
            const int32_t n = used / blockLength;
            // Counted before the write so that the comparison in the Write_1 call is true for the
            // final piece.
            handedOver += n;
            if (!parallel) {
                // The command is started and left running, to be picked up by PollCommand in a
                // later pass. Write_1 does not advance the position, so both counters are moved
                // here, and only if it was accepted.
                SetAsync();
                const int16_t result = Write_1(nextAddress_, n, handedOver == blocks, blockLength);
                async_ = false; // a refusal that sent nothing leaves no pending async flag
                if (result != 0) {
                    failed = true;
                    break;
                }
                blocksWritten_ += n;
                nextAddress_ += n;
            } else if (!Write(buffer, n * blockLength)) {
                // Write advances the address itself: once per write.
                failed = true;
                break;
            }
            writePending = true;
            reportFill();
            busy = false;
        }
        if (busy)
            KT_Clock::Get().SleepMs(1); // neither the file nor the drive had anything for us
    }

    // The last write ends the track before it is closed.
    if (!failed) {
        if (WaitForCommand(true) != 0)
            failed = true;
        else
            writePending = false;
    }

    if (callback)
        callback(0);

    // The text is copied first because waiting and closing can replace it. The track is closed
    // even after a failure, but the result of that close is ignored: the caller gets the first
    // error and -1.
    if (failed) {
        const std::string text = GetErrorText();
        // A write still running must end before the drive takes the close.
        if (writePending)
            WaitForCommand(false);
        CloseTrack(1, 1, track, nextAddress_, blockType, lastTrack);
        SetErrorText(text.c_str());
        status_ = -1;
        return -1;
    }
    const int16_t result = CloseTrack(1, 1, track, nextAddress_, blockType, lastTrack);
    if (result == 0)
        SetErrorText(RecorderMessageText(kMsgBlocksWritten, std::string(), long(blocks)).c_str());
    return result;
}

// ---------------------------------------------------------------------------
// A streamed track

bool ScsiDevice::BeginTrack(int32_t blocks, int track, int kind, uint8_t driverByte1,
                            uint8_t driverByte2, uint8_t flags, Progress callback)
{
    // Opens a streamed track of 2048-byte blocks. The caller then passes the data to Write and
    // finishes with EndTrack; the members set here carry the position between those calls.
    ClearAbort();
    trackBlocks_ = blocks;
    writerFlags_ = flags;
    writerCallback_ = callback;
    writerBlockLength_ = 2048;
    blocksWritten_ = 0;
    // Write divides by the block count for its progress figure, so a track of no blocks is turned
    // away before the drive is touched.
    if (blocks <= 0) {
        Refuse(kMsgInvalidFile);
        return false;
    }

    WriteConfig config;
    if (GetConfig(0, config) != 0)
        return false;
    config.blockLength = 2048;
    if (kind == kTrackKindMode2)
        config.writeForm = 2;
    if (SetConfig(config, 1) != 0)
        return false;

    const bool lastTrack = (flags & kWriterLastTrack) != 0;
    int32_t start = 0;
    if (AsksStartFirst()) {
        start = FirstWriteAdress(0, kind, blocks, 0);
        if (start == -1)
            return false;
    }
    if (WriteTrack(0, kind, track, driverByte1, driverByte2, blocks, start, lastTrack) != 0)
        return false;
    if (!AsksStartFirst()) {
        start = FirstWriteAdress(0, kind, 0, 0);
        if (start == -1)
            return false;
    }
    nextAddress_ = start;
    blocksWritten_ = 0;
    return true;
}

bool ScsiDevice::Write(const void* source, int32_t count)
{
    if (IsAborted()) {
        async_ = false;
        Refuse(kMsgCancelled);
        return false;
    }
    const int32_t length = writerBlockLength_;
    if (!buffer || !source || length <= 0 || count <= 0 || count % length != 0 ||
        count > kDataBufferSize) {
        async_ = false;
        FormatErrorText("Write of %ld bytes: no whole number of %ld-byte blocks", long(count),
                        long(length));
        status_ = -1;
        return false;
    }
    const int32_t n = count / length;
    // Subtracting keeps the test free of overflow, which adding n to blocksWritten_ would not.
    if (n > trackBlocks_ - blocksWritten_) {
        // More blocks than the track was announced with.
        async_ = false;
        FormatErrorText("Write beyond the end of the track (%ld blocks)", long(trackBlocks_));
        status_ = -1;
        return false;
    }
    transferLength_ = count;
    // The source may be the transfer buffer itself, which needs no copy, or overlap it, which
    // memmove allows.
    if (source != buffer)
        std::memmove(buffer, source, size_t(count));
    // Raised before the write so that the final piece compares equal to trackBlocks_. After a
    // failed write these blocks stay counted, while nextAddress_ keeps its old value.
    blocksWritten_ += n;
    const bool last = blocksWritten_ == trackBlocks_ && !(writerFlags_ & kWriterLastTrack);
    const int16_t result = Write_1(nextAddress_, n, last, length);
    async_ = false;
    if (result != 0)
        return false;
    // Computed in double and cut to a whole number: 199 of 200 blocks report 99, and 100 appears
    // only with the last block.
    if (writerCallback_)
        writerCallback_(int(double(blocksWritten_) / double(trackBlocks_) * 100.0));
    nextAddress_ += n;
    return true;
}

bool ScsiDevice::EndTrack(int track, uint8_t flags, int blockType)
{
    // Any nonzero blockType closes the track as raw. The address passed is the one behind the last
    // successful write.
    if (CloseTrack(1, 1, track, nextAddress_, blockType ? kBlockTypeRaw : 0,
                   (flags & kWriterLastTrack) != 0) != 0)
        return false;
    SetErrorText(RecorderMessageText(kMsgBlocksWritten, std::string(), long(trackBlocks_)).c_str());
    return true;
}
