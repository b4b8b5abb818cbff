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

} // namespace kt_test
