// The ATAPI cue-sheet family and the drivers without disc-at-once against
// the virtual recorder behind the real ASPI-style library. A test picks the
// driver class per case (rows of a table), lays out the disc, and runs
// disc-at-once in the program's fixed order: SetConfig with block length
// 2352, PrepareDAO, Write_1 from LBA 0 for every audio block, EndDAO (also
// after a failure).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/drivers/atapi_dao.h"
#include "device/drivers/atapi_nodao.h"
#include "device/transport/aspi_cmd.h"
#include "lib/kt_clock.h"
#include "platform/vrec/vrec_test.h"
#include "tests/drivers/virtual_drive.h"

namespace dao_test {

using drivers_test::Cdb;
using drivers_test::DiscImage;
using Bytes = std::vector<uint8_t>;

// A driver class of a table row.
using Creator = std::unique_ptr<Dev_ATAPIRecorder> (*)();
template <class T>
std::unique_ptr<Dev_ATAPIRecorder> Make()
{
    return std::make_unique<T>(nullptr);
}

// Operation codes the tests look for in the recorder's command log.
constexpr uint8_t kOpTur = 0x00;
constexpr uint8_t kOpWrite10 = 0x2A;
constexpr uint8_t kOpSync = 0x35;
constexpr uint8_t kOpDiscInfo = 0x51;
constexpr uint8_t kOpTrackInfo = 0x52;
constexpr uint8_t kOpModeSelect = 0x55;
constexpr uint8_t kOpClose = 0x5B;
constexpr uint8_t kOpCueSheet = 0x5D;
constexpr uint8_t kOpBlank = 0xA1;
constexpr uint8_t kOpWrite12 = 0xAA;
constexpr uint8_t kOpSetSpeed = 0xBB;

// A speed code of the write configuration and the x-factor a member's
// SetConfig turns it into.
struct SpeedCase {
    const char* name;
    Creator make;
    int16_t code;
    int32_t factor;
};
// SET CD SPEED of an x-factor (x 177 kB/s) for reading and writing.
inline std::vector<uint8_t> SetSpeedCdb(int32_t factor)
{
    const uint8_t hi = uint8_t(factor * 177 >> 8), lo = uint8_t(factor * 177);
    return {0xBB, 0, hi, lo, hi, lo, 0, 0, 0, 0, 0, 0};
}

// SetConfig with block length 2352, the speed code and the test flag.
inline void Configure(Dev_ATAPIRecorder& dev, int16_t speed, bool test = false)
{
    WriteConfig config;
    ASSERT_EQ(dev.GetConfig(0, config), 0) << dev.GetErrorText();
    config.blockLength = 2352;
    config.speed = speed;
    config.testWrite = test ? 1 : 0;
    ASSERT_EQ(dev.SetConfig(config, 1), 0) << dev.GetErrorText();
}

// The disc-at-once writer's table: audio tracks back to back from block 0,
// no pauses, disc type audio.
inline TOC AudioToc(const std::vector<int32_t>& lengths)
{
    TOC toc;
    int32_t start = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const MSF s = MsfFromFrames(start);
        const MSF len = MsfFromFrames(lengths[i]);
        const MSF zero{};
        toc.AddTrack(TRACK(int16_t(i + 1), kTrackModeAudio, &s, &len, &zero, &zero));
        start += lengths[i];
    }
    return toc;
}

// The audio of block lba: bytes no other block has.
inline uint8_t AudioByte(int32_t lba, int offset)
{
    const uint32_t x = uint32_t(lba) * 2654435761u ^ uint32_t(offset) * 40503u;
    return uint8_t(x >> 13);
}
inline void FillAudio(uint8_t* out, int32_t lba, int32_t blocks)
{
    for (int32_t b = 0; b < blocks; ++b)
        for (int i = 0; i < 2352; ++i)
            out[b * 2352 + i] = AudioByte(lba + b, i);
}
inline bool IsAudioOf(const Bytes& raw, int32_t lba)
{
    if (raw.size() != 2352)
        return false;
    for (int i = 0; i < 2352; ++i)
        if (raw[i] != AudioByte(lba, i))
            return false;
    return true;
}

// One audio track of blocks written track-at-once from block 0, twenty
// blocks a write, and closed.
inline void WriteTaoAudioTrack(Dev_ATAPIRecorder& dev, int32_t blocks)
{
    ASSERT_EQ(dev.WriteTrack(4, kTrackKindAudio, 1, 0, 0, blocks, 0, true), 0) << dev.GetErrorText();
    for (int32_t lba = 0; lba < blocks; lba += 20) {
        const int32_t n = std::min<int32_t>(20, blocks - lba);
        FillAudio(dev.buffer, lba, n);
        ASSERT_EQ(dev.Write_1(lba, n, false, 2352), 0) << dev.GetErrorText();
    }
    ASSERT_EQ(dev.CloseTrack(1, 1, 1, blocks, 4, true), 0) << dev.GetErrorText();
}

// What one disc-at-once pass did.
struct DaoRun {
    bool prepared = false;
    int32_t written = 0;       // blocks the drive took
    bool writeFailed = false;
    bool endCalled = false;
    bool ended = false;        // EndDAO's answer
    std::string error;         // the device's text after the first failure
};

// Fills the data buffer with the blocks from lba on (FillAudio by default).
using BlockFill = void (*)(uint8_t* out, int32_t lba, int32_t blocks, const TOC& toc);

// The program's order, ten blocks per write as the writer sends them;
// cancelAt stops feeding blocks there (the writer's cancel).
inline DaoRun RunDiscAtOnce(ScsiDevice& dev, TOC& toc, bool test = false, BlockFill fill = nullptr,
                            int32_t cancelAt = -1)
{
    DaoRun run;
    WriteConfig config;
    if (dev.GetConfig(0, config) != 0) {
        run.error = dev.GetErrorText();
        return run;
    }
    config.blockLength = 2352;
    config.testWrite = test ? 1 : 0;
    if (dev.SetConfig(config, 1) != 0) {
        run.error = dev.GetErrorText();
        return run;
    }
    run.prepared = dev.PrepareDAO(toc, 1);
    if (!run.prepared) {
        run.error = dev.GetErrorText();
        return run;
    }
    MSF length;
    const int32_t total = MsfToFrames(toc.GetCDLength(&length));
    for (int32_t lba = 0; lba < total && lba != cancelAt;) {
        // Nothing may still be running on the data buffer.
        if (dev.PollCommand() == -1) {
            run.writeFailed = true;
            run.error = dev.GetErrorText();
            break;
        }
        const int32_t n = std::min<int32_t>(10, total - lba);
        if (fill)
            fill(dev.buffer, lba, n, toc);
        else
            FillAudio(dev.buffer, lba, n);
        if (dev.Write_1(lba, n, lba + n >= total, 2352) != 0) {
            run.writeFailed = true;
            run.error = dev.GetErrorText();
            break;
        }
        lba += n;
        run.written = lba;
    }
    run.endCalled = true;
    run.ended = dev.EndDAO(toc);
    return run;
}

// One driver (of Device or a class below it) on a virtual recorder of its
// own, started per case.
template <class Device>
class DriveOnRecorder : public ::testing::Test {
protected:
    using MakeDevice = std::unique_ptr<Device> (*)();
    // The disc, and extra lines for the recorder's INI section (identity,
    // medium, quirks).
    // keepDisc: the recorder comes back on the folder of the last start with
    // the disc as it is there (what another program left).
    void Start(MakeDevice make, const DiscImage& image = DiscImage{}, const std::string& extraIni = "",
               bool keepDisc = false)
    {
        Stop();
        const std::string name = "disc" + std::to_string(keepDisc ? starts_ : ++starts_);
        ASSERT_NO_FATAL_FAILURE(
            drivers_test::StartRecorder(dir.Path(), name, image, extraIni, driveClock, recorder, keepDisc));
        int16_t adapter = -1;
        ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));
        dev = make();
        ASSERT_TRUE(dev->OpenDevice(4, adapter, 0)) << dev->GetErrorText();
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

    std::vector<vrec::LoggedCommand> Log() { return recorder->CommandLog(); }
    std::vector<Bytes> Cdbs()
    {
        std::vector<Bytes> out;
        for (const auto& c : recorder->CommandLog())
            out.push_back(c.cdb);
        return out;
    }
    // The commands of the log whose operation code is op.
    std::vector<vrec::LoggedCommand> Commands(uint8_t op)
    {
        std::vector<vrec::LoggedCommand> out;
        for (const auto& c : recorder->CommandLog())
            if (!c.cdb.empty() && c.cdb[0] == op)
                out.push_back(c);
        return out;
    }
    // The drive's page 05 as it stands now.
    Bytes DrivePage05()
    {
        const uint8_t* p = dev->GetModePage(0x05);
        if (!p)
            return {};
        return Bytes(p, p + 2 + p[1]);
    }
    static DiscImage Rewritable()
    {
        DiscImage image;
        image.disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdRw, 80});
        return image;
    }

    drivers_test::TempDir dir;
    KT_ManualClock clock;
    KT_ClockScope clockScope{&clock};
    vrec::ManualClock recorderClock;
    vrec::Clock* driveClock = &recorderClock;   // the recorder's clock
    vrec::RecorderControl* recorder = nullptr;
    std::unique_ptr<Device> dev;

private:
    int starts_ = 0;
};
using DaoDrive = DriveOnRecorder<Dev_ATAPIRecorder>;

} // namespace dao_test
