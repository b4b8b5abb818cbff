// KT_Queue: a ring of equal-sized, zero-filled blocks handed from a producer
// to a consumer on the same thread. Empty when read index = write index,
// full when (write index + 1) % count = read index: count - 1 usable blocks.
// All memory is allocated at construction and never moves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class KT_Queue {
public:
    KT_Queue(int16_t count, int32_t blockBytes);
    ~KT_Queue();
    KT_Queue(const KT_Queue&) = delete;
    KT_Queue& operator=(const KT_Queue&) = delete;

    // False when the blocks could not be allocated (the ring is then
    // both empty and full and hands out nothing).
    bool IsValid() const { return valid_; }
    bool IsEmpty() const;
    bool IsFull() const;

    // The block at the write index; null when full.
    unsigned char* GetWriteBlock();
    // Records bytes as the used size of the write block and advances; false
    // when full or bytes is outside 0..block size.
    bool CommitWrite(int32_t bytes);
    // The block at the read index and its used size; null and 0 when empty.
    // The block stays in the ring until ReleaseRead.
    unsigned char* GetReadBlock(int32_t* used);
    unsigned char* GetReadBlock(int32_t& used) { return GetReadBlock(&used); }
    // Advances the read index; false when empty.
    bool ReleaseRead();

    int16_t GetCount() const { return count_; }
    int32_t GetBlockSize() const { return blockBytes_; }

private:
    std::vector<unsigned char*> blocks_;
    std::vector<int32_t> used_;
    int16_t readIndex_ = 0;
    int16_t writeIndex_ = 0;
    int16_t count_ = 0;
    int32_t blockBytes_ = 0;
    bool valid_ = false;
};
