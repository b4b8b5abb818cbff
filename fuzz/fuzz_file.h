// Helpers of the fuzz targets that read what they are given from a file: one
// private file for the whole run (removed at exit) that each input is
// written to, one private folder for the whole run (removed at exit with
// all it holds), both in the temporary folder ($TMPDIR, else /tmp), and a
// check that stops the run when a reader breaks a promise.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_file {

// A new name in the temporary folder for mkstemp or mkdtemp: prefix, then
// the six characters they replace.
inline std::string TempTemplate(const char* prefix) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "XXXXXX";
}

class TempFile {
public:
    explicit TempFile(const char* prefix) {
        std::string name = TempTemplate(prefix);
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

// A private folder in the temporary folder, made when the object is and removed with
// everything in it when it goes; a static one goes when the run ends
// through exit(), as a fuzzer's run does.
class TempFolder {
public:
    explicit TempFolder(const char* prefix) {
        std::string name = TempTemplate(prefix);
        if (!mkdtemp(name.data())) std::abort();
        path_ = name;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace fuzz_file
