// Helpers of the tests that run the virtual recorder behind the real
// ASPI-style library: a temporary folder for the recorder's discs and
// configuration, the recorder configuration itself, a recorder clock that
// follows the program's clock, and the virtual adapter of the library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/transport/aspi_cmd.h"
#include "lib/kt_clock.h"
#include "platform/vrec/vrec_test.h"
#include "tests/lib/lib_test_util.h"

namespace kt_test {

// A temporary folder, <temp>/<prefix>XXXXXX, removed at the end.
class RecorderTempDir {
public:
    explicit RecorderTempDir(const std::string& prefix)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        path_ = made ? made : "";
    }
    ~RecorderTempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    RecorderTempDir(const RecorderTempDir&) = delete;
    RecorderTempDir& operator=(const RecorderTempDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The recorder's clock is the program's clock: a wait of the program is a
// wait the recorder sees.
class LinkedClock : public vrec::Clock {
public:
    std::int64_t NowMs() override { return KT_Clock::Get().NowMs(); }
    // The drive's time is the program's: spent on its clock.
    void WaitUntil(std::int64_t ms) override
    {
        const std::int64_t left = ms - NowMs();
        if (left > 0)
            KT_Clock::Get().SleepMs(left);
    }
};

// Writes the recorders' INI to path (and points $QUILLORY_VREC_CONFIG to
// it), sets them up on clock and has the program use the library.
inline void ConfigureRecorders(const std::string& path, const std::string& ini, vrec::Clock* clock)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(ini.data(), static_cast<std::streamsize>(ini.size()));
    }
    setenv("QUILLORY_VREC_CONFIG", path.c_str(), 1);
    vrec::test::SetClock(clock);
    vrec::test::ReconfigureHost(path);
    AspiCmd::UseLibrary();
}

// Loads the library from beside the test program and finds its virtual
// adapter; call under ASSERT_NO_FATAL_FAILURE.
inline void FindVirtualAdapter(int16_t& adapter)
{
    adapter = -1;
    AspiCmd::UseLibrary();
    ASSERT_TRUE(AspiCmd::LoadAspi()) << "libquillory_aspi.so not found beside the test";
    ASSERT_TRUE(AspiCmd::CheckSupportInfo());
    for (int16_t ha = 0; ha < int16_t(AspiCmd::GetHostAdapterCount()); ++ha) {
        AspiCmd probe(ha, 0, 0);
        int16_t targets = 0;
        const char* id = probe.HostAdapterInquiry(targets);
        if (id && std::strncmp(id, "virtual", 7) == 0)
            adapter = ha;
    }
    ASSERT_GE(adapter, 0) << "no virtual adapter";
}

// A peer killed in the middle of its write: wodim with its driver for the
// family, through the SG interposer, writes a 600 MB data track to the drive
// of model whose disc is in folder, and is killed (with its helper
// processes, as a power cut would stop it) once 3000 of its blocks reached
// the disc. work takes its files. killed is false, with the peer's output
// in log, when it ended by itself.
struct KilledPeer {
    bool killed = false;
    std::string log;
    std::vector<uint8_t> head;        // the track's first 2000 blocks as sent
    std::vector<std::string> env;     // a peer's environment for this drive
    // readom's copy of blocks 0 to 2000 (empty when it fails, log says why).
    std::vector<uint8_t> ReadBack(const std::string& file)
    {
        const ToolResult r = RunTool({"readom", "dev=/dev/sg0", "f=" + file, "sectors=0-2000"}, env);
        log = r.out;
        const std::string bytes = r.exitCode == 0 ? ReadFileBytes(file) : std::string();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

// The environment of a peer (wodim, cdrdao, readom) that finds the drive of
// model with the disc in folder at /dev/sg0 through the SG interposer; its
// configuration goes into work.
inline std::vector<std::string> PeerEnvironment(const std::string& work, const std::string& folder,
                                                const std::string& model)
{
    WriteFileBytes(work + "/peer.ini", "[target 0]\nfolder=" + folder + "\nmodel=" + model + "\n");
    return InterposerEnvironment(work + "/peer.ini");
}

inline KilledPeer KillPeerAfterItsData(const std::string& work, const std::string& folder, const std::string& model,
                                       const std::string& wodimDriver)
{
    KilledPeer peer;
    peer.head.resize(2000 * 2048);
    uint32_t x = 21;
    for (uint8_t& b : peer.head) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    const std::string big = work + "/big.bin";
    WriteFileBytes(big, std::string(peer.head.begin(), peer.head.end()));
    std::filesystem::resize_file(big, uint64_t(600) * 1000 * 1000);   // sparse behind its start
    peer.env = PeerEnvironment(work, folder, model);
    peer.killed = RunToolKilledWhenFileGrows(
        {"wodim", "dev=/dev/sg0", "gracetime=0", "driver=" + wodimDriver, "-tao", "-data", big}, peer.env,
        work + "/killed.log", folder + "/disc.blocks", uint64_t(150 + 3000) * 2352);
    peer.log = ReadFileBytes(work + "/killed.log");
    return peer;
}

} // namespace kt_test
