// The record stream readers: texts into strings and fixed buffers, names,
// integers, times and WAV headers from arbitrary bytes. Nothing may be
// written past a destination, and a text read back from what was written
// must be the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/kt_file.h"
#include "lib/kt_wave.h"

namespace {

class MemStream : public KT_File {
public:
    std::string data;
    size_t pos = 0;
    bool Write(const void* src, int32_t n) override {
        data.append(static_cast<const char*>(src), static_cast<size_t>(n));
        return true;
    }
    bool Read(void* dst, int32_t n) override {
        size_t take = std::min(static_cast<size_t>(n), data.size() - pos);
        memcpy(dst, data.data() + pos, take);
        pos += take;
        SetLastReadCount(static_cast<int32_t>(take));
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemStream in;
    in.data.assign(reinterpret_cast<const char*>(data), size);
    int rounds = 0;
    while (!in.Failed() && in.pos < in.data.size() && rounds++ < 64) {
        unsigned char kind = 0;
        in >> kind;
        std::string text;
        char small[16];
        memset(small, 'G', sizeof small);
        KT_Filename name;
        int16_t i16 = 0;
        int32_t i32 = 0;
        bool b = false;
        KT_Time t(1);
        WaveHeader h;
        switch (kind % 7) {
        case 0: {
            in >> text;
            if (in.Failed()) break;
            MemStream again;
            again << text;
            std::string back;
            again >> back;
            if (back != text || again.Failed()) abort();
            break;
        }
        case 1:
            in >> small;
            if (!in.Failed() && strlen(small) >= sizeof small) abort();
            break;
        case 2: {
            in >> name;
            if (in.Failed()) break;
            KT_Filename joined = name;
            joined.Join();
            if (joined.path != name.path) abort();
            break;
        }
        case 3: in >> i16 >> i32; break;
        case 4: in >> b >> t; break;
        case 5: in >> h; break;
        case 6: in >> KT_TextIn(small, 4); break;
        }
    }
    return 0;
}
