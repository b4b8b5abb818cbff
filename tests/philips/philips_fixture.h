// A Philips-style driver on the virtual recorder model made for it, behind
// the real ASPI-style library. The recorder's clock follows the program's
// (manual) clock, so a wait of the driver is time the drive sees.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/drivers/philips.h"
#include "lib/kt_clock.h"
#include "lib/kt_file.h"
#include "platform/vrec/vrec_test.h"
#include "tests/dao/dao_fixture.h"
#include "tests/drivers/virtual_drive.h"

namespace philips_test {

using Bytes = std::vector<uint8_t>;
using Creator = std::unique_ptr<ScsiDevice> (*)();
template <class T>
std::unique_ptr<ScsiDevice> Make()
{
    return std::make_unique<T>(nullptr);
}

// One row of the driver table: the class and the drive model it runs on.
struct Row {
    const char* name;
    Creator make;
    const char* model;
    bool dao;          // writes disc-at-once
    bool readsAudio;   // has an audio read of its own
};

inline const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"IMS521", &Make<Dev_IMS521>, "cdd521", false, true},
        {"IMS522", &Make<Dev_IMS522>, "cdd522", true, true},
        {"HP4020", &Make<Dev_HP4020>, "hp4020", true, true},
        {"HP6020", &Make<Dev_HP6020>, "hp6020", true, true},
        {"Panasonic", &Make<Dev_Panasonic>, "cw-7501", false, true},
        {"Plasmon", &Make<Dev_Plasmon>, "cdr480", false, false},
        {"Yamaha100", &Make<Dev_Yamaha100>, "cdr100", true, true},
    };
    return rows;
}

// Bytes no other seed gives.
inline Bytes Content(size_t size, unsigned seed)
{
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return out;
}

class PhilipsDrive : public dao_test::DriveOnRecorder<ScsiDevice> {
protected:
    PhilipsDrive() { driveClock = &linked; }

    // The driver on the drive model's profile.
    void Start(Creator make, const std::string& model, const std::string& extraIni = "",
               const drivers_test::DiscImage& image = drivers_test::DiscImage{}, bool keepDisc = false)
    {
        DriveOnRecorder::Start(make, image, "model=" + model + "\n" + extraIni, keepDisc);
    }

    // The program's track-at-once road: a whole track from a file. Returns
    // what the file held.
    Bytes WriteTrack(int kind, int32_t blocks, unsigned seed, int track, int16_t* result = nullptr)
    {
        const int32_t length = kind == kTrackKindAudio ? 2352 : 2048;
        const Bytes data = Content(size_t(blocks) * length, seed);
        const std::string path = dir.Path() + "/track" + std::to_string(seed);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        KT_File source(path, true);
        const int16_t r = dev->WriteTrackFromFile(&source, track, length, kind, 0, 0, 0, nullptr);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0) << dev->GetErrorText();
        return data;
    }
    // Test write on or off, as the write dialog sets it.
    void SetTestWrite(bool on)
    {
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.testWrite = on ? 1 : 0;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
        WriteConfig back;
        ASSERT_EQ(dev->GetConfig(0, back), 0);
        EXPECT_EQ(back.testWrite, on ? 1 : 0);
    }
    // The stored sectors of a track: user data of Mode 1 blocks, or audio.
    Bytes Stored(const vrec::Track& t, int32_t blocks)
    {
        Bytes out;
        for (int32_t lba = t.start; lba < t.start + blocks; ++lba) {
            Bytes raw;
            if (!recorder->ReadRaw(lba, raw))
                return {};
            if (t.mode == vrec::TrackMode::Audio)
                out.insert(out.end(), raw.begin(), raw.end());
            else
                out.insert(out.end(), raw.begin() + 16, raw.begin() + 16 + 2048);
        }
        return out;
    }

    kt_test::LinkedClock linked;   // the recorder's time is the program's
};

} // namespace philips_test
