// A device of the drivers folder talking to a virtual recorder through the
// real ASPI-style library (loaded at run time, as the program does). The test
// lays out the disc in the recorder's folder first: its sessions and tracks
// and the sectors it wants to read back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "device/transport/aspi_cmd.h"
#include "lib/kt_clock.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_host.h"
#include "platform/vrec/vrec_test.h"
#include "tests/lib/vrec_test_support.h"

namespace drivers_test {

// A temporary folder removed at the end.
class TempDir : public kt_test::RecorderTempDir {
public:
    TempDir() : kt_test::RecorderTempDir("drv-test-") {}
};

// A disc as the test wants it in the recorder: layout and stored sectors.
struct DiscImage {
    vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{});
    std::map<int32_t, std::vector<uint8_t>> sectors; // raw 2352-byte sectors

    void AddSession(int32_t start, int32_t leadOut, bool closed = true) { disc.AddSession(start, leadOut, closed); }
    // A track of the last session written in one piece (no run-out).
    void AddTrack(vrec::TrackMode mode, int32_t pregapStart, int32_t start, int32_t end)
    {
        disc.AddTrack(mode, pregapStart, start, end);
    }
    void Mode1(int32_t lba, const std::vector<uint8_t>& user)
    {
        std::vector<uint8_t> data(2048, 0);
        std::memcpy(data.data(), user.data(), std::min<size_t>(user.size(), 2048));
        std::vector<uint8_t> raw(vrec::kRawSector);
        vrec::EncodeMode1(lba, data.data(), raw.data());
        sectors[lba] = raw;
    }
    void Mode2Form2(int32_t lba, const std::vector<uint8_t>& user)
    {
        std::vector<uint8_t> data(2324, 0);
        std::memcpy(data.data(), user.data(), std::min<size_t>(user.size(), 2324));
        const uint8_t sub[8] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};
        std::vector<uint8_t> raw(vrec::kRawSector);
        vrec::EncodeMode2Form2(lba, sub, data.data(), raw.data());
        sectors[lba] = raw;
    }
};

// An ISO 9660 volume descriptor of the given type with a volume identifier.
inline std::vector<uint8_t> VolumeDescriptor(uint8_t type, const std::string& volumeId,
                                             const std::string& system = "LINUX")
{
    std::vector<uint8_t> d(2048, 0);
    d[0] = type;
    std::memcpy(d.data() + 1, "CD001", 5);
    d[6] = 1;
    std::memset(d.data() + 8, ' ', 32);
    std::memcpy(d.data() + 8, system.data(), std::min<size_t>(system.size(), 32));
    std::memset(d.data() + 40, ' ', 32);
    std::memcpy(d.data() + 40, volumeId.data(), std::min<size_t>(volumeId.size(), 32));
    return d;
}

// Stores the disc of image in the recorder's folder, in place of the disc
// that was there (whose blocks would otherwise count as written).
inline void SaveDisc(const std::string& folder, const DiscImage& image)
{
    vrec::DiscStore store(folder);
    std::string error;
    std::filesystem::remove(store.BlockPath());
    ASSERT_TRUE(store.Save(image.disc, error)) << error;
    for (const auto& [lba, raw] : image.sectors)
        ASSERT_TRUE(store.WriteSector(lba, raw.data(), error)) << error;
}

// Sets up the recorder of target 0 on clock with the disc of image in the
// folder <dir>/<name> (no real drives: the virtual adapter is the only
// one); extraIni is added to its INI section. With keepDisc the folder's
// disc stays as it is (image is not stored).
inline void StartRecorder(const std::string& dir, const std::string& name, const DiscImage& image,
                          const std::string& extraIni, vrec::Clock* clock, vrec::RecorderControl*& recorder,
                          bool keepDisc = false)
{
    setenv("QUILLORY_ASPI_SYSFS", (dir + "/no-sysfs").c_str(), 1);
    if (!keepDisc) {
        ASSERT_NO_FATAL_FAILURE(SaveDisc(dir + "/" + name, image));
    }
    std::ofstream(dir + "/vrec.ini") << "[target 0]\nfolder=" << name << "\neject=same\nautoload=0\n" << extraIni;
    vrec::test::SetClock(clock);
    vrec::test::ReconfigureHost(dir + "/vrec.ini");
    recorder = vrec::test::GetRecorder(0);
    ASSERT_NE(recorder, nullptr);
}

inline std::vector<uint8_t> Cdb(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> v;
    for (int b : bytes)
        v.push_back(uint8_t(b));
    return v;
}

// Opens Device on a virtual recorder holding the disc.
template <class Device>
class VirtualDriveTest : public ::testing::Test {
protected:
    void Start(const DiscImage& image, const std::string& extraIni = "")
    {
        ASSERT_NO_FATAL_FAILURE(StartRecorder(dir.Path(), "disc", image, extraIni, &recorderClock, recorder));
        int16_t adapter = -1;
        ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));
        ASSERT_TRUE(device.OpenDevice(4, adapter, 0)) << device.GetErrorText();
        device.TestUnitReady(); // takes the power-on unit attention
        recorder->ClearLog();
    }

    void TearDown() override
    {
        device.CloseDevice();
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }

    std::vector<vrec::LoggedCommand> Log() { return recorder->CommandLog(); }
    std::vector<std::vector<uint8_t>> Cdbs()
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& c : recorder->CommandLog())
            out.push_back(c.cdb);
        return out;
    }

    TempDir dir;
    KT_ManualClock clock;
    KT_ClockScope clockScope{&clock};
    vrec::ManualClock recorderClock;
    vrec::RecorderControl* recorder = nullptr;
    Device device{nullptr};
};

} // namespace drivers_test
