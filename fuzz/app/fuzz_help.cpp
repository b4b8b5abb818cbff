// The help file beside the program may be damaged or replaced. Whatever it
// holds, reading it must not crash, and what it yields holds together: every
// page has a number above 0 and is found by it, no page body keeps a page
// header or a trailing line break, and reading it from a file gives the same
// pages as reading the text.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/vx_help.h"

namespace {

struct TempFile {
    std::string path;
    TempFile() {
        char name[] = "/tmp/fuzz-help-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TempFile file;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto help = VXHelpFile::FromText(text);
    Check(help != nullptr);
    for (const auto& [number, topic] : help->GetTopics()) {
        Check(number > 0);
        Check(help->FindTopic(number) == &topic);
        Check(topic.body.empty() || topic.body.back() != '\n');
        Check(topic.body.rfind("@topic ", 0) != 0 && topic.body.find("\n@topic ") == std::string::npos);
    }
    Check(help->FindTopic(0) == nullptr);

    FILE* f = std::fopen(file.path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const auto read = VXHelpFile::Open(file.path);
    Check(read != nullptr);
    Check(read->CountTopics() == help->CountTopics() && read->GetProblems() == help->GetProblems());
    for (const auto& [number, topic] : help->GetTopics()) {
        const VXHelpFile::Topic* same = read->FindTopic(number);
        Check(same && same->title == topic.title && same->body == topic.body && same->html == topic.html);
    }
    return 0;
}
