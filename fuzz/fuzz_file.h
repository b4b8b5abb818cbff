// Helpers of the fuzz targets that read what they are given from a file: one
// private file for the whole run (removed at exit) that each input is
// written to, and a check that stops the run when a reader breaks a promise.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_file {

class TempFile {
public:
    explicit TempFile(const char* prefix) {
        std::string name = std::string("/tmp/") + prefix + "XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        close(fd);
        path_ = name;
    }
    ~TempFile() { unlink(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The file now holds exactly data; its path.
    const std::string& Hold(const uint8_t* data, size_t size) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
        return path_;
    }

private:
    std::string path_;
};

inline void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace fuzz_file
