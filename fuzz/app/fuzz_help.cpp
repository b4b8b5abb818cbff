// The help file beside the program may be damaged or replaced. Whatever it
// holds, reading it must not crash, and what it yields holds together: every
// page has a number above 0 and is found by it, no page body keeps a page
// header or a trailing line break, and reading it from a file gives the same
// pages as reading the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/frame/vx_help.h"
#include "fuzz/fuzz_file.h"

using fuzz_file::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_file::TempFile file("fuzz-help-");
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

    const auto read = VXHelpFile::Open(file.Hold(data, size));
    Check(read != nullptr);
    Check(read->CountTopics() == help->CountTopics() && read->GetProblems() == help->GetProblems());
    for (const auto& [number, topic] : help->GetTopics()) {
        const VXHelpFile::Topic* same = read->FindTopic(number);
        Check(same && same->title == topic.title && same->body == topic.body && same->html == topic.html);
    }
    return 0;
}
