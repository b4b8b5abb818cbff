// WAV files of CD audio (16-bit stereo PCM, 44100 Hz): the fixed 44-byte
// header the program writes, and a reader of the sample data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class KT_File;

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

private:
    std::unique_ptr<KT_File> file_;
    int64_t remaining_ = 0;
};
