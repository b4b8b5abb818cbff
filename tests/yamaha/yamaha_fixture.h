// The Yamaha-pattern SCSI recorders against the virtual recorder behind the
// real ASPI-style library: each case starts a drive model of the virtual
// recorder (vrec.ini model=NAME), lets the device manager pick the driver
// from the drive's INQUIRY data, and runs the program's jobs on it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "device/drivers/drivers.h"
#include "device/drivers/yamaha.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_wave.h"
#include "platform/vrec/vrec_disc.h"
#include "tests/dao/dao_fixture.h"
#include "tests/drivers/virtual_drive.h"
#include "tests/recorder/recorder_fixture.h"

namespace yamaha_test {

using Bytes = std::vector<uint8_t>;

template <class T>
bool IsExactly(ScsiDevice* d)
{
    return d && typeid(*d) == typeid(T);
}

// One emulated model and what its driver can do.
struct Model {
    const char* name;          // model= of vrec.ini
    int16_t driverId;
    bool (*isClass)(ScsiDevice*);
    bool erases;               // BlankDisc and BlankSession
    bool erasesTrack;          // BlankTrack
};

inline const std::vector<Model>& Models()
{
    static const std::vector<Model> rows = {
        {"cdr400t", kDriverIdYamaha400, &IsExactly<Dev_Yamaha400>, false, false},
        {"cdr200t", kDriverIdYamaha200, &IsExactly<Dev_Yamaha200>, false, false},
        {"crw4260", kDriverIdYamaha4260, &IsExactly<Dev_Yamaha4260>, true, true},
        {"crw4416s", kDriverIdYamaha4416, &IsExactly<Dev_Yamaha4416>, true, true},
        {"px-w8220t", kDriverIdPlextor8220, &IsExactly<Dev_Plextor8220>, true, false},
        {"px-r412c", kDriverIdPlextor412, &IsExactly<Dev_Plextor412>, false, false},
        {"cw-7502", kDriverIdPanasonic7502, &IsExactly<Dev_Panasonic7502>, false, false},
    };
    return rows;
}

inline const Model& ModelNamed(const std::string& name)
{
    for (const Model& m : Models())
        if (name == m.name)
            return m;
    return Models().front();
}

// Two seconds of audio: the closing blocks of a track.
constexpr int32_t kTwoSeconds = 150;

class YamahaDrive : public ::testing::Test {
protected:
    // A drive of model with a blank disc of kind, the drive "not ready" for
    // 30 s after an immediate close; extraIni goes into its INI section.
    // With keepDisc the drive comes back on the folder of the last start,
    // its disc as another program left it.
    void Start(const Model& model, vrec::MediumKind kind = vrec::MediumKind::CdR, const std::string& extraIni = "",
               bool keepDisc = false)
    {
        Stop();
        drivers_test::DiscImage image;
        image.disc = vrec::Disc::Blank(vrec::MediumSpec{kind, 80});
        const std::string name = "disc" + std::to_string(keepDisc ? starts_ : ++starts_);
        unsetenv("QUILLORY_VREC_CONFIG");
        ASSERT_NO_FATAL_FAILURE(drivers_test::StartRecorder(
            dir.Path(), name, image, std::string("model=") + model.name + "\nclose_ms=30000\n" + extraIni,
            &bridge, recorder, keepDisc));
        int16_t adapter = -1;
        ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));
        RegisterAllDrivers();
        dev.reset(manager.CreateDevice(4, adapter, 0));
        ASSERT_NE(dev, nullptr) << manager.GetErrorText();
        dev->TestUnitReady(); // takes the power-on unit attention
        recorder->ClearLog();
    }
    void Stop()
    {
        if (dev)
            dev->CloseDevice();
        dev.reset();
        if (recorder)
            vrec::test::ClearHost();
        recorder = nullptr;
    }
    void TearDown() override
    {
        Stop();
        vrec::test::SetClock(nullptr);
    }

    std::vector<Bytes> Cdbs(int op = -1)
    {
        std::vector<Bytes> out;
        for (const auto& c : recorder->CommandLog())
            if (op < 0 || (!c.cdb.empty() && c.cdb[0] == op))
                out.push_back(c.cdb);
        return out;
    }

    // A WAV file of blocks of audio written as track track-at-once; the
    // audio.
    Bytes WriteAudioTrack(int track, int32_t blocks, unsigned seed)
    {
        const Bytes audio = rectest::Content(size_t(blocks) * 2352, seed);
        const std::string path = dir / ("audio" + std::to_string(seed) + ".wav");
        rectest::WriteFile(path, rectest::WavFile(audio));
        KT_File source(path, true);
        EXPECT_TRUE(source.Seek(WaveHeader::kSize, 0));
        EXPECT_EQ(dev->WriteTrackFromFile(&source, track, 2352, kTrackKindAudio, 0, 0, 0, nullptr), 0)
            << dev->GetErrorText();
        return audio;
    }
    // An image file written as a Mode 1 track track-at-once.
    int16_t WriteImageFile(int track, const std::string& path)
    {
        KT_File source(path, true);
        return dev->WriteTrackFromFile(&source, track, 2048, kTrackKindMode1, 0, 0, 0, nullptr);
    }
    // blocks of 2048 bytes written as a Mode 1 track; the image.
    Bytes WriteDataTrack(int track, int32_t blocks, unsigned seed)
    {
        const Bytes image = rectest::Content(size_t(blocks) * 2048, seed);
        const std::string path = dir / ("image" + std::to_string(seed) + ".img");
        rectest::WriteFile(path, image);
        EXPECT_EQ(WriteImageFile(track, path), 0) << dev->GetErrorText();
        return image;
    }
    // Sets the test-write flag of the drive's configuration.
    void SetTestWrite(bool test)
    {
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.testWrite = test ? 1 : 0;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    }

    // The audio blocks [lba, lba + blocks) as the driver reads them back.
    Bytes ReadAudio(int32_t lba, int32_t blocks)
    {
        Bytes out;
        for (int32_t done = 0; done < blocks;) {
            const int32_t n = std::min<int32_t>(20, blocks - done);
            if (dev->ReadCDDA(lba + done, n) != 0) {
                ADD_FAILURE() << "READ CD at " << lba + done << ": " << dev->GetErrorText();
                return out;
            }
            out.insert(out.end(), dev->buffer, dev->buffer + size_t(n) * 2352);
            done += n;
        }
        return out;
    }
    Bytes ReadData(int32_t lba, int32_t blocks)
    {
        if (!dev->SetBlockLength(2048) || dev->ReadSectors(lba, blocks, 2048) != 0) {
            ADD_FAILURE() << "READ at " << lba << ": " << dev->GetErrorText();
            return {};
        }
        return Bytes(dev->buffer, dev->buffer + size_t(blocks) * 2048);
    }
    // Compares a track's audio with its source, its last two seconds apart.
    static void ExpectSameAudio(const Bytes& read, const Bytes& source)
    {
        ASSERT_EQ(read.size(), source.size());
        const size_t tail = size_t(kTwoSeconds) * 2352;
        ASSERT_GT(source.size(), tail);
        EXPECT_TRUE(std::equal(source.begin(), source.end() - tail, read.begin()));
        EXPECT_TRUE(std::equal(source.end() - tail, source.end(), read.end() - tail))
            << "the last two seconds differ from the source";
    }
    // The audio the disc-at-once run sent for [from, from + blocks).
    static Bytes SentAudio(int32_t from, int32_t blocks)
    {
        Bytes out(size_t(blocks) * 2352);
        dao_test::FillAudio(out.data(), from, blocks);
        return out;
    }

    drivers_test::TempDir dir;
    KT_ManualClock clock;
    KT_ClockScope clockScope{&clock};
    rectest::BridgeClock bridge{clock};
    vrec::RecorderControl* recorder = nullptr;
    ScsiManager manager;
    std::unique_ptr<ScsiDevice> dev;

private:
    int starts_ = 0;
};

} // namespace yamaha_test
