// WAV files of CD audio (16-bit stereo PCM, 44100 Hz): the fixed 44-byte
// header the program writes, and a reader of the sample data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "lib/kt_file.h"

// The 44-byte header; numbers little-endian in the file.
struct WaveHeader {
    static constexpr size_t kSize = 44;

    char riffId[4];          // "RIFF"
    uint32_t riffSize;       // data bytes + 36
    char formType[4];        // "WAVE"
    char fmtId[4];           // "fmt "
    uint32_t fmtSize;        // 16
    uint16_t formatTag;      // 1 (PCM)
    uint16_t channels;       // 2
    uint32_t sampleRate;     // 44100
    uint32_t bytesPerSecond; // 176400
    uint16_t blockAlign;     // 4
    uint16_t bitsPerSample;  // 16
    char dataId[4];          // "data"
    uint32_t dataSize;       // data bytes

    // All fields for dataBytes of CD audio.
    void Init(uint32_t dataBytes);
    // The 44 bytes as stored / from stored bytes.
    void ToBytes(unsigned char out[kSize]) const;
    void FromBytes(const unsigned char in[kSize]);
    // True when the ids and the format are those of CD audio as Init writes.
    bool IsCdAudio() const;
};

// Writes or reads the 44 bytes through the stream's Write / Read. A short or
// failed read fails the stream (KT_File::Failed) and leaves the header as it was.
KT_File& operator<<(KT_File& f, const WaveHeader& header);
KT_File& operator>>(KT_File& f, WaveHeader& header);

// Bytes of one CD audio sector, and the sectors that dataBytes of samples
// fill: a last, partial sector counts whole (it is completed with silence).
inline constexpr int32_t kCdAudioSectorBytes = 2352;
inline constexpr int64_t CdAudioSectors(int64_t dataBytes) {
    return dataBytes <= 0 ? 0 : (dataBytes + kCdAudioSectorBytes - 1) / kCdAudioSectorBytes;
}

// What the chunks of a WAV file say, from one walk over them.
struct WaveLayout {
    bool hasFormat = false;   // a "fmt " chunk of at least 16 bytes
    uint16_t formatTag = 0;   // 1 PCM; an extensible format gives its sub-format
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    bool hasData = false;     // a "data" chunk
    int64_t dataOffset = 0;   // its first sample byte
    int64_t dataDeclared = 0; // its size as its header gives it
    int64_t dataPresent = 0;  // the bytes of it the file holds

    // 16-bit stereo PCM at 44100 Hz (block align 2 or 4, as files have it).
    bool IsCdAudio() const;
    // The header promises more samples than the file holds.
    bool IsCut() const { return hasData && dataDeclared > dataPresent; }
};

// Reader of the sample data of a WAV file.
class KT_WaveFile {
public:
    // Byte size of the data chunk of the open file (0 when closed). When the
    // file holds fewer bytes than the chunk announces, the bytes present.
    int64_t dataSize = 0;

    KT_WaveFile();
    ~KT_WaveFile();
    KT_WaveFile(const KT_WaveFile&) = delete;
    KT_WaveFile& operator=(const KT_WaveFile&) = delete;

    // Finds the RIFF "WAVE" form and its "data" chunk (other chunks are
    // skipped; the format is not examined) and positions at the first data
    // byte. Any failure closes and gives false.
    bool Open(const char* path);
    // Fills n bytes with zeros, then reads up to n bytes of the data chunk;
    // never beyond its end (chunks behind the audio are not samples). False
    // only on a read error.
    bool Read(void* buffer, int32_t n);
    void Close();
    bool IsOpen() const;
    // Data bytes not yet read.
    int64_t Remaining() const { return remaining_; }

    // The chunk walk on any byte source: readAt(offset, buffer, n) returns
    // the bytes read (fewer at the end). Finds the data chunk of the first
    // RIFF "WAVE" form; dataSize is clamped to the bytes present.
    using ReadAt = std::function<int64_t(int64_t offset, void* buffer, int64_t n)>;
    static bool FindData(const ReadAt& readAt, int64_t fileSize, int64_t* dataOffset,
                         int64_t* dataSize);
    // The same walk, also reading the format chunk (before or after the
    // data). True when a data chunk was found.
    static bool ReadLayout(const ReadAt& readAt, int64_t fileSize, WaveLayout* layout);
    // The layout of the file at path; false when it cannot be read or has
    // no data chunk (layout then says how far the walk came).
    static bool ReadLayout(const char* path, WaveLayout* layout);

private:
    std::unique_ptr<KT_File> file_;
    int64_t remaining_ = 0;
};

// The samples of a WAV file as the track writer reads them: exactly the
// data chunk (whatever chunks lie before or behind it), its last sector
// completed with silence, so the stream is CdAudioSectors(samples) whole
// sectors long. Reads report the share read to the progress callback.
class KT_WaveTrackFile : public KT_File {
public:
    using Progress = void (*)(int percent);

    KT_WaveTrackFile(const char* path, Progress progress);

    // The file opened and holds a data chunk.
    bool IsOpen() override;
    const WaveLayout& Layout() const { return layout_; }
    // Whole sectors: samples and silence.
    int64_t GetSize() override;
    int64_t Tell() override;
    bool Seek(int64_t offset, int origin) override;
    bool SeekBegin() override { return Seek(0, 0); }
    bool SeekEnd() override { return Seek(0, 2); }
    // Fills count bytes: samples, then silence up to the end of the last
    // sector. LastReadCount gives the bytes delivered; fewer than asked
    // within the samples means the file got shorter (a failed read).
    bool Read(void* destination, int32_t count) override;
    bool Write(const void* source, int32_t count) override;

private:
    WaveLayout layout_;
    bool usable_ = false;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    Progress progress_ = nullptr;
};
