/*
 * Passes blocks round a ring without copying: the producer fills the block from GetWriteBlock and
 * hands it over with CommitWrite, the consumer takes it with GetReadBlock and frees its place with
 * ReleaseRead.
 */
#include "lib/kt_queue.h"

#include <cstdlib>

KT_Queue::KT_Queue(int16_t count, int32_t blockBytes) {
    if (count <= 0 || blockBytes < 0) return;
    blocks_.assign(static_cast<size_t>(count), nullptr);
    used_.assign(static_cast<size_t>(count), 0);
    for (auto& block : blocks_) {
        // calloc may return null for size 0, which would pass for a failed allocation, so empty
        // blocks still get one byte.
        block = static_cast<unsigned char*>(calloc(blockBytes > 0 ? static_cast<size_t>(blockBytes) : 1, 1));
        if (!block) {
            for (auto& b : blocks_) {
                free(b);
                b = nullptr;
            }
            blocks_.clear();
            used_.clear();
            return;
        }
    }
    count_ = count;
    blockBytes_ = blockBytes;
    valid_ = true;
}

KT_Queue::~KT_Queue() {
    for (unsigned char* b : blocks_) free(b);
}

bool KT_Queue::IsEmpty() const { return readIndex_ == writeIndex_; }

bool KT_Queue::IsFull() const {
    // Tested first, since count_ is 0 in an invalid ring and the remainder below would divide by
    // zero.
    if (!valid_) return true;
    // With count 4, write index 3 and read index 0, (3 + 1) % 4 = 0: full with three blocks.
    return (writeIndex_ + 1) % count_ == readIndex_;
}

unsigned char* KT_Queue::GetWriteBlock() { return IsFull() ? nullptr : blocks_[writeIndex_]; }

bool KT_Queue::CommitWrite(int32_t bytes) {
    if (IsFull() || bytes < 0 || bytes > blockBytes_) return false;
    used_[writeIndex_] = bytes;
    writeIndex_ = static_cast<int16_t>((writeIndex_ + 1) % count_);
    return true;
}

unsigned char* KT_Queue::GetReadBlock(int32_t* used) {
    if (IsEmpty() || !valid_) {
        if (used) *used = 0;
        return nullptr;
    }
    if (used) *used = used_[readIndex_];
    return blocks_[readIndex_];
}

bool KT_Queue::ReleaseRead() {
    if (IsEmpty() || !valid_) return false;
    readIndex_ = static_cast<int16_t>((readIndex_ + 1) % count_);
    return true;
}
