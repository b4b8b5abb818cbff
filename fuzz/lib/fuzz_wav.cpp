// The WAV chunk walker on arbitrary files: the data chunk it finds lies
// inside the file, and reading never goes beyond it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/kt_wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int64_t offset = -1, bytes = -1;
    KT_WaveFile::ReadAt readAt = [&](int64_t at, void* buffer, int64_t n) -> int64_t {
        if (at < 0 || static_cast<uint64_t>(at) >= size) return 0;
        int64_t take = std::min<int64_t>(n, static_cast<int64_t>(size) - at);
        memcpy(buffer, data + at, static_cast<size_t>(take));
        return take;
    };
    if (KT_WaveFile::FindData(readAt, static_cast<int64_t>(size), &offset, &bytes)) {
        if (offset < 0 || bytes < 0 || offset + bytes > static_cast<int64_t>(size)) abort();
    }

    WaveLayout layout;
    if (KT_WaveFile::ReadLayout(readAt, static_cast<int64_t>(size), &layout)) {
        if (layout.dataOffset != offset || layout.dataPresent != bytes || layout.dataPresent > layout.dataDeclared)
            abort();
    }

    // The same bytes through a real file.
    static int fd = memfd_create("fuzz_wav", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0) return 0;
    if (pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    KT_WaveFile w;
    if (w.Open(path.c_str())) {
        if (w.dataSize != bytes) abort();
        char buf[4096];
        int64_t total = 0;
        for (int i = 0; i < 64 && w.Remaining() > 0; ++i) {
            int64_t before = w.Remaining();
            if (!w.Read(buf, sizeof buf)) break;
            total += before - w.Remaining();
        }
        if (total > bytes) abort();
    }
    // The track writer's view: whole sectors, the samples first.
    KT_WaveTrackFile track(path.c_str(), nullptr);
    if (track.IsOpen()) {
        if (track.GetSize() % kCdAudioSectorBytes != 0 || track.GetSize() < bytes) abort();
        char buf[4096];
        if (!track.Read(buf, sizeof buf) || track.LastReadCount() > static_cast<int32_t>(sizeof buf)) abort();
    }
    return 0;
}
