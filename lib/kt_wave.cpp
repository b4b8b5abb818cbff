#include "lib/kt_wave.h"

#include <cstring>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"

void WaveHeader::Init(uint32_t dataBytes) {
    memcpy(riffId, "RIFF", 4);
    riffSize = dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36;
    memcpy(formType, "WAVE", 4);
    memcpy(fmtId, "fmt ", 4);
    fmtSize = 16;
    formatTag = 1;
    channels = 2;
    sampleRate = 44100;
    bytesPerSecond = 176400;
    blockAlign = 4;
    bitsPerSample = 16;
    memcpy(dataId, "data", 4);
    dataSize = dataBytes;
}

void WaveHeader::ToBytes(unsigned char out[kSize]) const {
    memcpy(out + 0, riffId, 4);
    PutLE32(out + 4, riffSize);
    memcpy(out + 8, formType, 4);
    memcpy(out + 12, fmtId, 4);
    PutLE32(out + 16, fmtSize);
    PutLE16(out + 20, formatTag);
    PutLE16(out + 22, channels);
    PutLE32(out + 24, sampleRate);
    PutLE32(out + 28, bytesPerSecond);
    PutLE16(out + 32, blockAlign);
    PutLE16(out + 34, bitsPerSample);
    memcpy(out + 36, dataId, 4);
    PutLE32(out + 40, dataSize);
}

void WaveHeader::FromBytes(const unsigned char in[kSize]) {
    memcpy(riffId, in + 0, 4);
    riffSize = GetLE32(in + 4);
    memcpy(formType, in + 8, 4);
    memcpy(fmtId, in + 12, 4);
    fmtSize = GetLE32(in + 16);
    formatTag = static_cast<uint16_t>(GetLE16(in + 20));
    channels = static_cast<uint16_t>(GetLE16(in + 22));
    sampleRate = GetLE32(in + 24);
    bytesPerSecond = GetLE32(in + 28);
    blockAlign = static_cast<uint16_t>(GetLE16(in + 32));
    bitsPerSample = static_cast<uint16_t>(GetLE16(in + 34));
    memcpy(dataId, in + 36, 4);
    dataSize = GetLE32(in + 40);
}

bool WaveHeader::IsCdAudio() const {
    return memcmp(riffId, "RIFF", 4) == 0 && memcmp(formType, "WAVE", 4) == 0 && memcmp(fmtId, "fmt ", 4) == 0 &&
           formatTag == 1 && channels == 2 && sampleRate == 44100 && bitsPerSample == 16 && blockAlign == 4 &&
           bytesPerSecond == 176400;
}

KT_File& operator<<(KT_File& f, const WaveHeader& header) {
    unsigned char bytes[WaveHeader::kSize];
    header.ToBytes(bytes);
    if (!f.Write(bytes, sizeof bytes)) f.SetFailed();
    return f;
}

KT_File& operator>>(KT_File& f, WaveHeader& header) {
    unsigned char bytes[WaveHeader::kSize];
    f.SetLastReadCount(-1);
    if (!f.Read(bytes, sizeof bytes)) {
        f.SetFailed();
        return f;
    }
    int32_t got = f.LastReadCount();
    if (got >= 0 && got < static_cast<int32_t>(sizeof bytes)) {
        f.SetFailed();
        return f;
    }
    header.FromBytes(bytes);
    return f;
}

// ---------------------------------------------------------------- KT_WaveFile

KT_WaveFile::KT_WaveFile() = default;

KT_WaveFile::~KT_WaveFile() { Close(); }

bool KT_WaveFile::FindData(const ReadAt& readAt, int64_t fileSize, int64_t* dataOffset, int64_t* dataBytes) {
    unsigned char head[12];
    int64_t pos = 0;
    // top level: look for a RIFF chunk of form WAVE
    while (pos + 8 <= fileSize) {
        int64_t got = readAt(pos, head, 12);
        if (got < 8) return false;
        int64_t size = GetLE32(head + 4);
        if (memcmp(head, "RIFF", 4) == 0 && got == 12 && memcmp(head + 8, "WAVE", 4) == 0) {
            int64_t end = pos + 8 + size;
            if (end > fileSize) end = fileSize; // a cut file: walk what is there
            int64_t at = pos + 12;
            while (at + 8 <= end) {
                unsigned char chunk[8];
                if (readAt(at, chunk, 8) != 8) return false;
                int64_t chunkSize = GetLE32(chunk + 4);
                if (memcmp(chunk, "data", 4) == 0) {
                    int64_t present = fileSize - (at + 8);
                    *dataOffset = at + 8;
                    *dataBytes = chunkSize < present ? chunkSize : present;
                    return true;
                }
                at += 8 + chunkSize + (chunkSize & 1);
            }
            return false; // a WAVE form without data
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

bool KT_WaveFile::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    auto file = std::make_unique<KT_File>(path, true);
    if (file->GetState() != KT_File::kOpen) return false;
    if (!file->SeekEnd()) return false;
    int64_t fileSize = file->Tell();
    if (fileSize < 0) return false;
    KT_File* f = file.get();
    ReadAt readAt = [f](int64_t offset, void* buffer, int64_t n) -> int64_t {
        if (!f->Seek(offset, 0)) return -1;
        if (!f->Read(buffer, static_cast<int32_t>(n))) return -1;
        return f->LastReadCount();
    };
    int64_t offset = 0, bytes = 0;
    if (!FindData(readAt, fileSize, &offset, &bytes)) return false;
    if (!file->Seek(offset, 0)) return false;
    file_ = std::move(file);
    dataSize = bytes;
    remaining_ = bytes;
    return true;
}

bool KT_WaveFile::Read(void* buffer, int32_t n) {
    if (n <= 0) return n == 0;
    if (!buffer) return false;
    memset(buffer, 0, static_cast<size_t>(n));
    if (!file_) return false;
    int32_t want = remaining_ < n ? static_cast<int32_t>(remaining_) : n;
    if (want == 0) return true;
    if (!file_->Read(buffer, want)) return false;
    int32_t got = file_->LastReadCount();
    remaining_ -= got > 0 ? got : 0;
    return true;
}

void KT_WaveFile::Close() {
    file_.reset();
    dataSize = 0;
    remaining_ = 0;
}

bool KT_WaveFile::IsOpen() const { return file_ != nullptr; }
