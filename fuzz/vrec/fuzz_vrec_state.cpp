// A disc's state file may be damaged or edited by hand. Whatever it holds,
// reading it must not crash, and what reads back as a valid disc must write
// out and read back to the same text. A valid disc is then listed as the
// export tool lists it, and a recorder loads it from its folder and answers
// the commands that describe a disc.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_recorder.h"

namespace {

// One private folder for the whole run, removed when it ends.
const std::string& Folder() {
    static const fuzz_file::TempFolder folder("fuzz-vrec-state-");
    return folder.Path();
}

void Send(vrec::Recorder& recorder, std::vector<std::uint8_t> cdb, std::uint32_t length) {
    std::vector<std::uint8_t> data(length, 0);
    vrec::ScsiRequest r;
    r.cdb = cdb.data();
    r.cdbLength = static_cast<int>(cdb.size());
    r.direction = length ? vrec::Direction::In : vrec::Direction::None;
    r.data = length ? data.data() : nullptr;
    r.dataLength = length;
    recorder.Execute(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    vrec::Disc disc;
    std::string error;
    if (!vrec::Disc::Parse(text, disc, error)) return 0;
    if (!disc.Validate(error)) return 0;
    std::string once = disc.Serialize();
    vrec::Disc again;
    if (!vrec::Disc::Parse(once, again, error)) std::abort();
    if (again.Serialize() != once) std::abort();

    (void)vrec::DescribeDisc(disc);

    {
        vrec::DiscStore store(Folder());
        if (!store.Save(disc, error)) std::abort();
    }
    vrec::TargetConfig config;
    config.folder = Folder();
    config.personality = vrec::Personality::Scsi;
    config.quirks = vrec::kQuirkNoPowerOnAttention;
    vrec::Recorder recorder(config);
    for (std::uint8_t format : {0, 1, 2, 4})
        Send(recorder, {0x43, 0x02, format, 0, 0, 0, 0, 0x0F, 0xFF, 0}, 0x0FFF);
    Send(recorder, {0x43, 0, 0, 0, 0, 0, 0xAA, 0x03, 0x24, 0}, 804);
    Send(recorder, {0x43, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x40}, 255);
    Send(recorder, {0x43, 0, 0, 0, 0, 0, 0, 0x0F, 0xFF, 0x80}, 0x0FFF);
    Send(recorder, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
    for (std::uint8_t type : {0, 1, 2})
        for (std::uint8_t value : {0, 1, 2, 99, 0xFF})
            Send(recorder, {0x52, type, 0, 0, 0, value, 0, 0, 36, 0}, 36);
    Send(recorder, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    Send(recorder, {0x46, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 0x1000);
    Send(recorder, {0x45, 0, 0, 0, 0, 0, 0, 0x01, 0, 0}, 0);
    Send(recorder, {0x42, 0, 0x40, 0x01, 0, 0, 0, 0, 16, 0}, 16);
    Send(recorder, {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 4096);
    recorder.Shutdown();
    return 0;
}
