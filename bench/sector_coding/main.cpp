// Times the sector coding of the virtual recorder per sector: each parity
// form, each EDC form and the whole mode-1 encoding, once on one sector that
// stays in cache ("hot") and once walking a 240 MB buffer of sectors
// ("stream"), as a long write does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_sector_fast.h"

namespace {

constexpr std::size_t kSector = 2352;
constexpr std::size_t kStreamSectors = 240u * 1000 * 1000 / kSector;

// Random mode-1 sectors, one buffer of each size.
std::vector<std::uint8_t>& Sectors(std::size_t count) {
    static std::map<std::size_t, std::vector<std::uint8_t>> buffers;
    std::vector<std::uint8_t>& b = buffers[count];
    if (!b.empty()) return b;
    b.resize(count * kSector);
    std::mt19937_64 random(2352);
    for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
        const std::uint64_t v = random();
        for (int k = 0; k < 8; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    for (std::size_t s = 0; s < count; ++s)
        vrec::EncodeMode1(static_cast<std::int32_t>(s), b.data() + s * kSector + 16, b.data() + s * kSector);
    return b;
}

// Runs code on sector after sector of the buffer, one sector an iteration.
template <typename Code> void Run(benchmark::State& state, std::size_t count, Code code) {
    std::vector<std::uint8_t>& buffer = Sectors(count);
    std::size_t s = 0;
    for (auto _ : state) {
        code(buffer.data() + s * kSector, static_cast<std::int32_t>(s));
        benchmark::ClobberMemory();
        if (++s == count) s = 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSector));
}

void Register(const std::string& name, auto code) {
    benchmark::RegisterBenchmark((name + "/hot").c_str(), [code](benchmark::State& s) { Run(s, 1, code); });
    benchmark::RegisterBenchmark((name + "/stream").c_str(), [code](benchmark::State& s) { Run(s, kStreamSectors, code); });
}

}  // namespace

int main(int argc, char** argv) {
    for (const vrec::fast::EccForm& form : vrec::fast::EccForms())
        Register(std::string("ecc/") + form.name, [run = form.run](std::uint8_t* sector, std::int32_t) { run(sector, false); });
    for (const vrec::fast::EdcForm& form : vrec::fast::EdcForms())
        Register(std::string("edc/") + form.name, [run = form.run](std::uint8_t* sector, std::int32_t) {
            benchmark::DoNotOptimize(run(sector, 2064));
        });
    // The whole encoding with the fastest forms, the user data in place.
    Register("mode1", [](std::uint8_t* sector, std::int32_t lba) { vrec::EncodeMode1(lba, sector + 16, sector); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
