// INI reading and writing: any file content is read without harm, and a
// key written into it reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "lib/kt_profile.h"

namespace {

// One private file for the whole run, removed at exit.
const fuzz_file::TempFile& File() {
    static const fuzz_file::TempFile file("fuzz_ini.");
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = File().Hold(data, size);
    KT_Profile p(path.c_str());
    // names from the first line when it holds "section/key", else fixed ones
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string first = text.substr(0, text.find('\n'));
    std::string section = "SETUP", key = "Speed";
    size_t slash = first.find('/');
    if (slash != std::string::npos && first.size() < 64) {
        section = first.substr(0, slash);
        key = first.substr(slash + 1);
    }
    p.ReadString(section.c_str(), key.c_str());
    p.ReadInt("SETUP", "Speed");
    if (p.WriteString(section.c_str(), key.c_str(), "v123")) {
        std::string back = p.ReadString(section.c_str(), key.c_str());
        if (back != "v123") abort();
    }
    return 0;
}
