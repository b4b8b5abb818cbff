// A recorder object talking to a virtual recorder through the real
// ASPI-style library, with a private settings folder, a private program
// folder for "MSG/SCSI.MSG", and one manual clock that both the program and
// the recorder run on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device/drivers/scsi_device.h"
#include "device/transport/aspi_cmd.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/kt_wave.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_test.h"
#include "tests/lib/vrec_test_support.h"

namespace rectest {

class TempDir : public kt_test::RecorderTempDir {
public:
    TempDir() : kt_test::RecorderTempDir("rec-test-") {}
};

inline std::vector<uint8_t> Content(size_t size, unsigned seed)
{
    std::vector<uint8_t> s(size);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = uint8_t(x >> 24);
    }
    return s;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A WAV file of CD audio around data.
inline std::vector<uint8_t> WavFile(const std::vector<uint8_t>& data)
{
    WaveHeader header;
    header.Init(uint32_t(data.size()));
    std::vector<uint8_t> out(WaveHeader::kSize);
    header.ToBytes(out.data());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The recorder sees the program's clock.
class BridgeClock : public vrec::Clock {
public:
    explicit BridgeClock(KT_Clock& clock) : clock_(clock) {}
    int64_t NowMs() override { return clock_.NowMs(); }

private:
    KT_Clock& clock_;
};

// The drive steps a driver family supplies, in their simplest MMC form:
// the next writable address from READ TRACK INFORMATION, the track's write
// parameters in mode page 05 (track-at-once), and SYNCHRONIZE CACHE to end
// the track. Writing itself is the recorder interface's WRITE(10) of driver
// id 16. Records the order of the steps and the last flags.
class TaoDriver : public ScsiDevice {
public:
    explicit TaoDriver(ScsiManager* owner) : ScsiDevice(owner) {}

    int16_t idToUse = 16;
    bool failAddress = false;
    std::vector<std::string> steps;
    std::vector<bool> lastFlags;
    std::function<void(int32_t lba, int32_t count)> afterWrite;
    std::function<void(int32_t lba, int32_t count, int16_t result)> afterRead;

    bool Init() override
    {
        if (!ScsiDevice::Init())
            return false;
        driverId_ = idToUse;
        return true;
    }
    void SetId(int16_t id) { driverId_ = id; }

    int32_t FirstWriteAdress(int, int, int32_t, int) override
    {
        steps.push_back("address");
        if (failAddress) {
            SetErrorText("no next writable address");
            status_ = -1;
            return -1;
        }
        const uint8_t cdb[10] = {0x52, 0x01, 0, 0, 0, 0xFF, 0, 0, 28, 0};
        ClearBuffer(28);
        if (ExecCommand(10, cdb, 28, kDataIn) != 0)
            return -1;
        return int32_t(GetBE32(buffer + 12));
    }

    int16_t WriteTrack(int blockType, int kind, int, uint8_t, uint8_t, int32_t, int32_t, bool) override
    {
        steps.push_back("track");
        const bool audio = kind == kTrackKindAudio || blockType == kBlockTypeRaw;
        std::memset(buffer, 0, 4 + 0x34);
        uint8_t* page = buffer + 4;
        page[0] = 0x05;
        page[1] = 0x32;
        page[2] = 0x01; // track-at-once
        page[3] = audio ? 0x00 : 0x04;
        page[4] = audio ? 0 : (kind == kTrackKindMode1 ? 8 : 10);
        page[15] = 150;
        const uint8_t cdb[6] = {0x15, 0x10, 0, 0, 4 + 0x34, 0};
        return ExecCommand(6, cdb, 4 + 0x34, kDataOut);
    }

    int16_t Write_1(int32_t lba, int32_t count, bool last, int32_t blockLength) override
    {
        lastFlags.push_back(last);
        const int16_t result = ScsiDevice::Write_1(lba, count, last, blockLength);
        if (afterWrite)
            afterWrite(lba, count);
        return result;
    }

    int16_t CloseTrack(int, int, int, int32_t, int, bool) override
    {
        steps.push_back("close");
        const uint8_t cdb[10] = {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return ExecCommand(10, cdb, 0, kNoData);
    }

    int16_t ReadSectors(int32_t lba, int32_t count, int32_t blockLength) override
    {
        const int16_t result = ScsiDevice::ReadSectors(lba, count, blockLength);
        if (afterRead)
            afterRead(lba, count, result);
        return result;
    }
};

struct DriveSetup {
    std::string vendor = "QUILLORY";
    std::string product = "GENERIC-CDR";
    // Value of "READER" in the drive's section of "MSG/SCSI.MSG"; empty: no
    // file at all.
    std::string reader = "40;1";
    std::string quirks = "toc_blank_check";
    std::string medium = "cdr80";
    // Where the file lies below the program folder, and the section name it
    // holds (empty: the drive's own).
    std::string msgFile = "MSG/SCSI.MSG";
    std::string msgSection;
};

template <class Device>
class RecorderFixture : public ::testing::Test {
protected:
    void Start(const DriveSetup& setup = DriveSetup())
    {
        setenv("QUILLORY_ASPI_SYSFS", (dir / "no-sysfs").c_str(), 1);
        setenv("QUILLORY_HOME", (dir / "home").c_str(), 1);
        unsetenv("QUILLORY_VREC_CONFIG");
        std::ofstream(dir / "vrec.ini") << "[target 0]\ntype=5\nvendor=" << setup.vendor
                                        << "\nproduct=" << setup.product
                                        << "\npersonality=scsi\nquirks=" << setup.quirks
                                        << "\nfolder=disc\nmedium=" << setup.medium
                                        << "\neject=blank\nautoload=0\n";
        std::error_code ec;
        std::filesystem::remove_all(dir / "disc", ec); // a fresh blank disc every time
        vrec::test::SetClock(&bridge);
        vrec::test::ReconfigureHost(dir / "vrec.ini");
        recorder = vrec::test::GetRecorder(0);
        ASSERT_NE(recorder, nullptr);

        // The library from beside the test program, before the program
        // folder moves to the private one.
        int16_t adapter = -1;
        ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));

        KT_Global::SetProgramPath(dir / "bin/quillory_de");
        msgPath = dir / ("bin/" + setup.msgFile);
        std::filesystem::create_directories(std::filesystem::path(msgPath).parent_path());
        section = setup.vendor + setup.product;
        section.erase(std::remove(section.begin(), section.end(), ' '), section.end());
        const std::string written = setup.msgSection.empty() ? section : setup.msgSection;
        if (!setup.reader.empty())
            std::ofstream(msgPath) << "[" << written << "]\nREADER=" << setup.reader << "\n";

        ASSERT_TRUE(device.OpenDevice(4, adapter, 0)) << device.GetErrorText();
        device.TestUnitReady(); // takes the power-on unit attention
        recorder->ClearLog();
    }

    void TearDown() override
    {
        device.CloseDevice();
        KT_Global::SetProgramPath("");
        KT_Global::SetParallelPortAdapter(false);
        vrec::test::ClearHost();
        vrec::test::SetClock(nullptr);
    }

    const std::string& MsgPath() const { return msgPath; }

    // Command blocks of the log, all or those of one operation code.
    std::vector<std::vector<uint8_t>> Cdbs(int op = -1)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& c : recorder->CommandLog())
            if (op < 0 || (!c.cdb.empty() && c.cdb[0] == op))
                out.push_back(c.cdb);
        return out;
    }

    // The user data of a stored Mode 1 block, or the whole block of audio.
    std::vector<uint8_t> Stored(int32_t lba, bool audio)
    {
        std::vector<uint8_t> raw;
        if (!recorder->ReadRaw(lba, raw) || raw.size() != size_t(vrec::kRawSector))
            return {};
        if (audio)
            return raw;
        return std::vector<uint8_t>(raw.begin() + 16, raw.begin() + 16 + 2048);
    }

    // Writes a data image of blocks x 2048 bytes (plus extra bytes) as track
    // track; returns the image.
    std::vector<uint8_t> WriteImageTrack(int32_t blocks, unsigned seed, int track = 1, size_t extra = 0,
                                         int16_t* result = nullptr)
    {
        const std::vector<uint8_t> image = Content(size_t(blocks) * 2048 + extra, seed);
        const std::string path = dir / ("image" + std::to_string(seed) + ".img");
        WriteFile(path, image);
        KT_File source(path, true);
        const int16_t r = device.WriteTrackFromFile(&source, track, 2048, kTrackKindMode1, 0, 0, 0, nullptr);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0) << device.GetErrorText();
        return image;
    }

    // Writes a WAV file of blocks x 2352 bytes of audio as track track;
    // returns the audio data.
    std::vector<uint8_t> WriteWavTrack(int32_t blocks, unsigned seed, int track = 1)
    {
        const std::vector<uint8_t> audio = Content(size_t(blocks) * 2352, seed);
        const std::string path = dir / ("audio" + std::to_string(seed) + ".wav");
        WriteFile(path, WavFile(audio));
        KT_File source(path, true);
        EXPECT_TRUE(source.Seek(WaveHeader::kSize, 0));
        EXPECT_EQ(device.WriteTrackFromFile(&source, track, 2352, kTrackKindAudio, 0, 0, 0, nullptr), 0)
            << device.GetErrorText();
        return audio;
    }

    TempDir dir;
    KT_ManualClock clock;
    KT_ClockScope clockScope{&clock};
    BridgeClock bridge{clock};
    vrec::RecorderControl* recorder = nullptr;
    std::string section;
    std::string msgPath;
    Device device{nullptr};
};

} // namespace rectest
