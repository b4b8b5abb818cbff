// A job of the program run through the Linux SCSI generic path: the device
// manager finds the drives as the program does (sysfs scan, then SG_IO on
// /dev/sgN through the ASPI-style library), creates the driver the drive
// table names and runs one job on it, as the write, erase and fixate
// dialogs call the recorder interface. The driver's waits run on a manual
// clock, so nothing sleeps.
//
//   scsimmc_sg_job list
//   scsimmc_sg_job ADAPTER TARGET data IMAGE TRACK open|closed
//   scsimmc_sg_job ADAPTER TARGET audio WAV...
//   scsimmc_sg_job ADAPTER TARGET dao WAV...
//   scsimmc_sg_job ADAPTER TARGET test IMAGE
//   scsimmc_sg_job ADAPTER TARGET erase
//   scsimmc_sg_job ADAPTER TARGET address
//
// Prints what it did; exit code 0 on success, 1 on failure, 3 when the
// driver cannot do the job, 2 for a bad call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/drivers/drivers.h"
#include "device/drivers/scsi_device.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_clock.h"
#include "lib/kt_file.h"
#include "lib/kt_wave.h"

namespace {

int Fail(ScsiDevice& dev, const char* what)
{
    std::printf("%s failed: %s\n", what, dev.GetErrorText());
    return 1;
}

bool Configure(ScsiDevice& dev, bool test, int16_t blockLength)
{
    WriteConfig config;
    if (dev.GetConfig(0, config) != 0)
        return false;
    config.speed = kSpeedCode4x;
    config.testWrite = test ? 1 : 0;
    config.blockLength = blockLength;
    return dev.SetConfig(config, 0) == 0;
}

int WriteImage(ScsiDevice& dev, const char* path, int track)
{
    KT_File source(path, true);
    return dev.WriteTrackFromFile(&source, track, 2048, kTrackKindMode1, 0, 0, 0, nullptr);
}

int32_t WavBlocks(const char* path)
{
    KT_File source(path, true);
    return int32_t((source.GetSize() - WaveHeader::kSize) / 2352);
}

int DiscAtOnce(ScsiDevice& dev, const std::vector<const char*>& wavs)
{
    if (!dev.SupportsDAO()) {
        std::printf("no disc-at-once\n");
        return 3;
    }
    TOC toc;
    int32_t start = 0;
    for (size_t i = 0; i < wavs.size(); ++i) {
        const int32_t blocks = WavBlocks(wavs[i]);
        const MSF s = MsfFromFrames(start);
        const MSF len = MsfFromFrames(blocks);
        const MSF zero{};
        toc.AddTrack(TRACK(int16_t(i + 1), kTrackModeAudio, &s, &len, &zero, &zero));
        start += blocks;
    }
    if (!Configure(dev, false, 2352))
        return Fail(dev, "configuration");
    if (!dev.PrepareDAO(toc, 1)) {
        dev.EndDAO(toc);
        return Fail(dev, "disc-at-once preparation");
    }
    int32_t lba = 0;
    bool ok = true;
    for (const char* wav : wavs) {
        KT_File source(wav, true);
        source.Seek(WaveHeader::kSize, 0);
        for (int32_t left = WavBlocks(wav); ok && left > 0;) {
            const int32_t n = std::min<int32_t>(10, left);
            if (dev.PollCommand() == -1 || !source.Read(dev.buffer, n * 2352) ||
                dev.Write_1(lba, n, lba + n >= start, 2352) != 0)
                ok = false;
            lba += n;
            left -= n;
        }
    }
    const bool ended = dev.EndDAO(toc);
    if (!ok)
        return Fail(dev, "disc-at-once write");
    return ended ? 0 : Fail(dev, "end of disc-at-once");
}

// A fixed-width text field without its padding.
std::string Field(const char* text, size_t width)
{
    std::string s(text, strnlen(text, width));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

int List(ScsiManager& manager)
{
    const int count = manager.GetHostAdapterCount();
    for (int16_t a = 0; a < count; ++a) {
        AspiCmd aspi(a, 0, 0);
        int16_t targets = 0;
        const char* id = aspi.HostAdapterInquiry(targets);
        std::printf("adapter %d %s targets %d\n", a, id ? Field(id, AspiCmd::kIdentifierLength).c_str() : "?", targets);
        for (int16_t t = 0; t < targets; ++t) {
            std::unique_ptr<ScsiDevice> dev(manager.CreateDevice(4, a, t));
            if (!dev)
                continue;
            const uint8_t* inquiry = dev->GetInquiry();
            std::printf("  target %d %s %s driver %d\n", t, Field(reinterpret_cast<const char*>(inquiry + 8), 8).c_str(),
                        Field(reinterpret_cast<const char*>(inquiry + 16), 16).c_str(), dev->GetDriverId());
            dev->CloseDevice();
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The drive's waits (settling, fixation, erase polls) pass at once.
    KT_ManualClock clock;
    KT_ClockScope clockScope(&clock);
    RegisterAllDrivers();
    ScsiManager manager;
    if (!manager.InitAspi()) {
        std::printf("no ASPI: %s\n", manager.GetErrorText());
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "list") == 0)
        return List(manager);
    if (argc < 4)
        return 2;
    std::unique_ptr<ScsiDevice> dev(manager.CreateDevice(4, int16_t(std::atoi(argv[1])), int16_t(std::atoi(argv[2]))));
    if (!dev) {
        std::printf("no drive: %s\n", manager.GetErrorText());
        return 1;
    }
    dev->TestUnitReady();   // takes a pending unit attention
    const std::string job = argv[3];
    std::vector<const char*> args(argv + 4, argv + argc);
    int result = 2;
    if (job == "data" && args.size() == 3) {
        const bool open = std::strcmp(args[2], "open") == 0;
        if (!Configure(*dev, false, 2048))
            result = Fail(*dev, "configuration");
        else if (WriteImage(*dev, args[0], std::atoi(args[1])) != 0)
            result = Fail(*dev, "track");
        else
            result = dev->Fixation(1, 0, open ? 8 : 0, std::atoi(args[1])) == 0 ? 0 : Fail(*dev, "fixation");
    } else if (job == "audio" && !args.empty()) {
        result = Configure(*dev, false, 2352) ? 0 : Fail(*dev, "configuration");
        for (size_t i = 0; result == 0 && i < args.size(); ++i) {
            KT_File source(args[i], true);
            source.Seek(WaveHeader::kSize, 0);
            if (dev->WriteTrackFromFile(&source, int(i + 1), 2352, kTrackKindAudio, 0, 0, 0, nullptr) != 0)
                result = Fail(*dev, "track");
        }
        if (result == 0 && dev->Fixation(1, 0, 0, int(args.size())) != 0)
            result = Fail(*dev, "fixation");
    } else if (job == "dao" && !args.empty()) {
        result = DiscAtOnce(*dev, args);
    } else if (job == "test" && args.size() == 1) {
        if (!Configure(*dev, true, 2048))
            result = Fail(*dev, "configuration");
        else if (WriteImage(*dev, args[0], 1) != 0)
            result = Fail(*dev, "track");
        else
            result = dev->Fixation(1, 0, 0, 1) == 0 ? 0 : Fail(*dev, "fixation");
    } else if (job == "erase") {
        if (!dev->CanBlank()) {
            std::printf("no erasing\n");
            result = 3;
        } else {
            result = dev->BlankDisc() == 0 ? 0 : Fail(*dev, "erase");
        }
    } else if (job == "address") {
        std::printf("address %d\n", int(dev->FirstWriteAdress(0, kTrackKindMode1, 0, 0)));
        result = 0;
    }
    std::printf("driver %d result %d\n", dev->GetDriverId(), result);
    dev->CloseDevice();
    return result;
}
