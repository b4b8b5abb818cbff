/*
 * Builds and parses WAVE headers and gives access to the samples inside WAVE files. ReadLayout
 * walks the chunks through a ReadAt callback and notes the format and where the data lies.
 * KT_WaveFile then reads straight on from there, counting down the bytes left, while
 * KT_WaveTrackFile offers the samples as a seekable file whose size is a whole number of CD
 * sectors. Both fill with zeros what a request asks for beyond the samples.
 */
#include "lib/kt_wave.h"

#include <algorithm>
#include <cstring>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"

void WaveHeader::Init(uint32_t dataBytes) {
    memcpy(riffId, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes, so 36 of the 44 header bytes count: 1000 data
    // bytes give 1036. Near the 32-bit limit it stays at the maximum instead of wrapping to a
    // small number.
    riffSize = dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36;
    memcpy(formType, "WAVE", 4);
    memcpy(fmtId, "fmt ", 4);
    fmtSize = 16;
    formatTag = 1;
    channels = 2;
    sampleRate = 44100;
    // 44100 frames of 4 bytes, each frame being 2 channels of 2 bytes.
    bytesPerSecond = 176400;
    blockAlign = 4;
    bitsPerSample = 16;
    memcpy(dataId, "data", 4);
    dataSize = dataBytes;
}

// Each field goes to its fixed offset in little-endian order, so neither struct padding nor the
// machine's byte order reaches the file.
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

// Takes over the bytes unchecked; IsCdAudio judges them afterwards.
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
    // Preset so that a count the read leaves unreported differs from a short one: 0 to 43 fails
    // below, a negative count passes. On failure header keeps its old values.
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

// Looser than the header's test: a block alignment of 2 passes too, and the byte rate is not
// looked at.
bool WaveLayout::IsCdAudio() const {
    return hasFormat && formatTag == 1 && channels == 2 && sampleRate == 44100 && bitsPerSample == 16 &&
           (blockAlign == 2 || blockAlign == 4);
}

// True means that a data chunk was found, not that the format is known; hasFormat tells that. When
// the data comes before "fmt ", the walk goes on behind it to look for the format.
bool KT_WaveFile::ReadLayout(const ReadAt& readAt, int64_t fileSize, WaveLayout* layout) {
    *layout = WaveLayout();
    unsigned char head[12];
    int64_t pos = 0;
    // top level: look for a RIFF chunk of form WAVE
    while (pos + 8 <= fileSize) {
        int64_t got = readAt(pos, head, 12);
        // Eight bytes are enough to skip a chunk; the form type counts only when all 12 arrived.
        if (got < 8) return false;
        int64_t size = GetLE32(head + 4);
        if (memcmp(head, "RIFF", 4) == 0 && got == 12 && memcmp(head + 8, "WAVE", 4) == 0) {
            int64_t end = pos + 8 + size;
            if (end > fileSize) end = fileSize; // a cut file: walk what is there
            int64_t at = pos + 12;
            while (at + 8 <= end) {
                unsigned char chunk[8];
                if (readAt(at, chunk, 8) != 8) return layout->hasData;
                int64_t chunkSize = GetLE32(chunk + 4);
                if (memcmp(chunk, "fmt ", 4) == 0 && !layout->hasFormat && chunkSize >= 16) {
                    unsigned char fmt[40] = {};
                    // At most 40 bytes are needed, the length of the extensible format; a plain
                    // chunk of 16 or 18 is read as it is.
                    int64_t want = chunkSize < 40 ? chunkSize : 40;
                    int64_t read = readAt(at + 8, fmt, want);
                    if (read >= 16) {
                        layout->hasFormat = true;
                        layout->formatTag = static_cast<uint16_t>(GetLE16(fmt));
                        layout->channels = static_cast<uint16_t>(GetLE16(fmt + 2));
                        layout->sampleRate = GetLE32(fmt + 4);
                        layout->blockAlign = static_cast<uint16_t>(GetLE16(fmt + 12));
                        layout->bitsPerSample = static_cast<uint16_t>(GetLE16(fmt + 14));
                        // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins
                        // with the format tag it stands for.
                        if (layout->formatTag == 0xFFFE)
                            layout->formatTag = read >= 40 ? static_cast<uint16_t>(GetLE16(fmt + 24)) : 0;
                    }
                } else if (memcmp(chunk, "data", 4) == 0 && !layout->hasData) {
                    // Cannot be negative, as the loop keeps at + 8 within the file. If 1000 bytes
                    // are declared and 600 are left, dataDeclared is 1000 and dataPresent 600.
                    int64_t present = fileSize - (at + 8);
                    layout->hasData = true;
                    layout->dataOffset = at + 8;
                    layout->dataDeclared = chunkSize;
                    layout->dataPresent = chunkSize < present ? chunkSize : present;
                    if (layout->hasFormat) return true;
                }
                // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
                at += 8 + chunkSize + (chunkSize & 1);
            }
            return layout->hasData; // a WAVE form without data is no audio
        }
        // Whatever is not a WAVE form is stepped over whole, so a RIFF chunk further on is still
        // found.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// Reports the bytes really there, not the declared size; on failure both outputs stay as they
// were.
bool KT_WaveFile::FindData(const ReadAt& readAt, int64_t fileSize, int64_t* dataOffset, int64_t* dataBytes) {
    WaveLayout layout;
    if (!ReadLayout(readAt, fileSize, &layout)) return false;
    *dataOffset = layout.dataOffset;
    *dataBytes = layout.dataPresent;
    return true;
}

namespace {

// The chunk walk over an open file; its size through fileSize.
KT_WaveFile::ReadAt FileReader(KT_File* f, int64_t* fileSize) {
    *fileSize = -1;
    // KT_File:: picks the base functions even when f is a KT_WaveTrackFile, whose own Seek and
    // Tell fail until its layout is known.
    if (f->KT_File::Seek(0, 2)) *fileSize = f->KT_File::Tell();
    // Captures the bare pointer, so the reader must not outlive the file. Each call moves the file
    // position.
    return [f](int64_t offset, void* buffer, int64_t n) -> int64_t {
        if (!f->KT_File::Seek(offset, 0)) return -1;
        if (!f->KT_File::Read(buffer, static_cast<int32_t>(n))) return -1;
        return f->LastReadCount();
    };
}

} // namespace

bool KT_WaveFile::ReadLayout(const char* path, WaveLayout* layout) {
    *layout = WaveLayout();
    if (!path || !*path) return false;
    KT_File file(path, true);
    if (file.GetState() != KT_File::kOpen) return false;
    int64_t fileSize = 0;
    ReadAt readAt = FileReader(&file, &fileSize);
    return fileSize >= 0 && ReadLayout(readAt, fileSize, layout);
}

bool KT_WaveFile::Open(const char* path) {
    Close();
    if (!path || !*path) return false;
    // Kept local until every step has succeeded, so an early return leaves this object closed.
    auto file = std::make_unique<KT_File>(path, true);
    if (file->GetState() != KT_File::kOpen) return false;
    int64_t fileSize = 0;
    ReadAt readAt = FileReader(file.get(), &fileSize);
    if (fileSize < 0) return false;
    int64_t offset = 0, bytes = 0;
    if (!FindData(readAt, fileSize, &offset, &bytes)) return false;
    // The chunk walk left the position elsewhere, and Read does not seek.
    if (!file->Seek(offset, 0)) return false;
    file_ = std::move(file);
    dataSize = bytes;
    remaining_ = bytes;
    return true;
}

bool KT_WaveFile::Read(void* buffer, int32_t n) {
    if (n <= 0) return n == 0;
    if (!buffer) return false;
    // Zeros first, so the end of the data is no error: with 100 bytes left and n = 2352, 100 are
    // read, 2252 stay zero and the result is true.
    memset(buffer, 0, static_cast<size_t>(n));
    if (!file_) return false;
    int32_t want = remaining_ < n ? static_cast<int32_t>(remaining_) : n;
    if (want == 0) return true;
    if (!file_->Read(buffer, want)) return false;
    int32_t got = file_->LastReadCount();
    // A negative count must not raise what is left.
    remaining_ -= got > 0 ? got : 0;
    return true;
}

void KT_WaveFile::Close() {
    file_.reset();
    dataSize = 0;
    remaining_ = 0;
}

bool KT_WaveFile::IsOpen() const { return file_ != nullptr; }

// ---------------------------------------------------------------- KT_WaveTrackFile

KT_WaveTrackFile::KT_WaveTrackFile(const char* path, Progress progress) : KT_File(path, true), progress_(progress) {
    if (GetState() != kOpen) return;
    int64_t fileSize = 0;
    KT_WaveFile::ReadAt readAt = FileReader(this, &fileSize);
    usable_ = fileSize >= 0 && KT_WaveFile::ReadLayout(readAt, fileSize, &layout_);
    // The size may reach past the last sample; Read delivers zeros there.
    if (usable_) size_ = CdAudioSectors(layout_.dataPresent) * kCdAudioSectorBytes;
    if (progress_) progress_(0);
}

bool KT_WaveTrackFile::IsOpen() { return usable_ && KT_File::IsOpen(); }

int64_t KT_WaveTrackFile::GetSize() { return size_; }

int64_t KT_WaveTrackFile::Tell() { return IsOpen() ? pos_ : -1; }

// Moves only pos_; Read positions the file itself. Origin 1 counts from pos_, 2 from the end,
// others from the start. The end is a valid target, and a read there delivers 0 bytes.
bool KT_WaveTrackFile::Seek(int64_t offset, int origin) {
    if (!IsOpen()) return false;
    int64_t base = origin == 1 ? pos_ : origin == 2 ? size_ : 0;
    int64_t to = base + offset;
    if (to < 0 || to > size_) return false;
    pos_ = to;
    return true;
}

bool KT_WaveTrackFile::Read(void* destination, int32_t count) {
    SetLastReadCount(-1);
    if (!IsOpen() || !destination || count < 0) return false;
    memset(destination, 0, static_cast<size_t>(count));
    const int64_t deliver = std::min<int64_t>(count, size_ - pos_);
    // Behind the samples the difference is negative and becomes 0. The upper limit is never below
    // 0, since Seek and Read keep pos_ within size_. With 3000 bytes present, size_ 4704 and pos_
    // 2352, a request for 2352 gets 648 sample bytes and 1704 zeros.
    const int64_t samples = std::clamp<int64_t>(layout_.dataPresent - pos_, 0, deliver);
    if (samples > 0) {
        if (!KT_File::Seek(layout_.dataOffset + pos_, 0) ||
            !KT_File::Read(destination, static_cast<int32_t>(samples)))
            return false;
        if (LastReadCount() < samples) {
            // The file is shorter than when it was opened: no silence
            // stands in for samples that are gone.
            pos_ += LastReadCount();
            // The short count stays set, which is how the caller learns of the loss.
            return true;
        }
    }
    pos_ += deliver;
    // Replaces the count of the inner read, which leaves out the zeros and would look like a short
    // read.
    SetLastReadCount(static_cast<int32_t>(deliver));
    if (progress_ && size_ > 0) progress_(static_cast<int>(pos_ * 100 / size_));
    return true;
}

// A track file is for reading only.
bool KT_WaveTrackFile::Write(const void*, int32_t) { return false; }
