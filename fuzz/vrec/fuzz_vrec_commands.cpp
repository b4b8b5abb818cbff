// What a host sends the virtual recorder: any sequence of commands, to a
// recorder of any drive family it emulates (the MMC set, the vendor command
// sets in front of it, cue sheets, the vendor disc-at-once tables, raw
// writes). No command may crash the recorder or make it read or write
// outside the request; the disc it holds must stay consistent, and the
// disc it saves must load back as a consistent disc.
//
//   byte 0    the drive: one of the recorder's profiles (or its default)
//   byte 1    the medium: bits 0-1 CD-R, CD-RW, CD-ROM; bit 2 21 minutes
//             (else 8); bit 3 no power-on unit attention
//   then      commands: a head byte, the command block, a 2-byte length
//             (big-endian), and for data-out a 2-byte count of the bytes
//             that follow (the rest of the data is zeros). Head byte: bits
//             0-1 block length 6, 10, 12 or 16; bits 2-3 no data, data-in,
//             data-out (twice); bits 4-7 quarter seconds that pass on the
//             recorder's clock first.
//
// Every run has a disc folder of its own, removed afterwards.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "fuzz/vrec/profile_config.h"
#include "platform/vrec/vrec_config.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_test.h"

namespace {

constexpr int kMaxCommands = 64;

vrec::ManualClock g_clock;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_vrec_commands: %s\n", why.c_str());
    std::abort();
}

std::string NewFolder() {
    std::string name = fuzz_file::TempTemplate("fuzz-vrec-commands-");
    const char* made = mkdtemp(name.data());
    if (!made) std::abort();
    return std::string(made) + "/disc";
}

vrec::TargetConfig Config(std::uint8_t drive, std::uint8_t medium) {
    const auto& profiles = vrec::Profiles();
    const std::size_t index = drive % (profiles.size() + 1);
    vrec::TargetConfig config = fuzz_vrec::ProfileConfig(index < profiles.size() ? &profiles[index] : nullptr);
    static const vrec::MediumKind kKinds[] = {vrec::MediumKind::CdR, vrec::MediumKind::CdRw,
                                              vrec::MediumKind::CdRom, vrec::MediumKind::CdR};
    config.medium.kind = kKinds[medium & 3];
    config.medium.minutes = (medium & 4) ? 21 : 8;
    if (medium & 8) config.quirks |= vrec::kQuirkNoPowerOnAttention;
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vrec::test::SetClock(&g_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    vrec::TargetConfig config = Config(data[0], data[1]);
    config.folder = NewFolder();
    const std::string root = std::filesystem::path(config.folder).parent_path().string();
    {
        vrec::Recorder recorder(config);
        std::size_t at = 2;
        for (int n = 0; n < kMaxCommands && at < size; ++n) {
            static const int kCdbLengths[] = {6, 10, 12, 16};
            const std::uint8_t head = data[at++];
            const int cdbLength = kCdbLengths[head & 3];
            const int direction = (head >> 2) & 3;
            g_clock.Advance(250 * (head >> 4));
            if (size - at < std::size_t(cdbLength) + 2) break;
            const std::vector<std::uint8_t> cdb(data + at, data + at + cdbLength);
            at += cdbLength;
            const std::uint32_t length = (std::uint32_t(data[at]) << 8) | data[at + 1];
            at += 2;
            std::vector<std::uint8_t> buffer(length, 0);
            vrec::ScsiRequest r;
            r.cdb = cdb.data();
            r.cdbLength = cdbLength;
            r.direction = direction == 0 ? vrec::Direction::None
                          : direction == 1 ? vrec::Direction::In : vrec::Direction::Out;
            if (r.direction == vrec::Direction::Out) {
                if (size - at < 2) break;
                const std::size_t given = (std::size_t(data[at]) << 8) | data[at + 1];
                at += 2;
                const std::size_t n = std::min<std::size_t>({given, length, size - at});
                std::copy(data + at, data + at + n, buffer.begin());
                at += n;
            }
            r.data = length ? buffer.data() : nullptr;
            r.dataLength = r.direction == vrec::Direction::None ? 0 : length;
            recorder.Execute(r);
            if (r.residual > r.dataLength) std::abort();
            if (r.status == 0x02 && (r.senseLength < 8 || r.senseLength > int(sizeof r.sense))) std::abort();
            std::string error;
            if (!recorder.DiscState().Validate(error)) Fail("the recorder's disc is inconsistent: " + error);
        }
        recorder.Shutdown();
    }

    // The disc as it was saved loads back, consistent.
    vrec::DiscStore store(config.folder);
    if (store.Exists()) {
        vrec::Disc disc;
        std::string error;
        if (!store.Load(disc, error)) Fail("the saved disc does not load: " + error);
        if (!disc.Validate(error)) Fail("the saved disc does not validate: " + error);
        (void)vrec::DescribeDisc(disc);
        store.Close();
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
