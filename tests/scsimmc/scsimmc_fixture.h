// The SCSI MMC drivers against the emulated drive of their class (a drive
// profile of the virtual recorder chosen by model name), behind the real
// ASPI-style library. A case picks its class from the table of classes,
// starts a fresh drive with a disc and runs the program's jobs on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/drivers/scsi_mmc.h"
#include "lib/kt_file.h"
#include "lib/kt_wave.h"
#include "tests/dao/dao_fixture.h"
#include "tests/lib/lib_test_util.h"

namespace scsimmc_test {

using Bytes = std::vector<uint8_t>;
using Creator = std::unique_ptr<ScsiMmcRecorder> (*)();
template <class T>
std::unique_ptr<ScsiMmcRecorder> Make()
{
    return std::make_unique<T>(nullptr);
}

// One driver class and the emulated drive it runs on.
struct ClassRow {
    const char* name;
    Creator make;
    const char* model;     // the drive profile in vrec.ini
    int16_t driverId;
    bool erases;
};

inline const std::vector<ClassRow>& Classes()
{
    static const std::vector<ClassRow> rows = {
        {"Plextor_PX_W1210S", &Make<Dev_Plextor_PX_W1210S>, "px-w1210s", kDriverIdPlextorPXW1210S, true},
        {"JVC2082", &Make<Dev_JVC2082>, "xr-w2082", kDriverIdJVC2082, false},
        {"SanyoR800", &Make<Dev_SanyoR800>, "crd-r800s", kDriverIdSanyoR800, false},
        {"Toshiba_SDR1002", &Make<Dev_Toshiba_SDR1002>, "sd-r1002", kDriverIdToshibaSDR1002, true},
        {"Panasonic7585", &Make<Dev_Panasonic7585>, "cw-7585", kDriverIdPanasonic7585, true},
        {"HP9200", &Make<Dev_HP9200>, "cd-writer+9200", kDriverIdHP9200, true},
        {"Panasonic7582", &Make<Dev_Panasonic7582>, "cw-7582", kDriverIdPanasonic7582, false},
    };
    return rows;
}

inline const ClassRow& ClassNamed(const std::string& name)
{
    for (const ClassRow& row : Classes())
        if (name == row.name)
            return row;
    ADD_FAILURE() << "no class " << name;
    return Classes().front();
}

inline void WriteBytes(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A driver on an emulated drive of its own, started per case.
class ScsiMmcDrive : public dao_test::DriveOnRecorder<ScsiMmcRecorder> {
protected:
    void Start(const ClassRow& row, const std::string& medium = "cdr80", const std::string& extraIni = "")
    {
        drivers_test::DiscImage image;
        vrec::MediumSpec spec;
        ASSERT_TRUE(vrec::ParseMedium(medium, spec));
        image.disc = vrec::Disc::Blank(spec);
        ASSERT_NO_FATAL_FAILURE(DriveOnRecorder::Start(row.make, image, "model=" + std::string(row.model) + "\n" + extraIni));
        ASSERT_NO_FATAL_FAILURE(kt_test::FindVirtualAdapter(adapter));
    }
    // Every command of the log (op < 0) or those of one operation code.
    std::vector<vrec::LoggedCommand> Commands(int op = -1)
    {
        return op < 0 ? Log() : DriveOnRecorder::Commands(uint8_t(op));
    }

    // The write configuration of the dialogs: 4x, test or real.
    void Configure(bool test, int16_t blockLength = 2048)
    {
        WriteConfig config;
        ASSERT_EQ(dev->GetConfig(0, config), 0) << dev->GetErrorText();
        config.speed = kSpeedCode4x;
        config.testWrite = test ? 1 : 0;
        config.blockLength = blockLength;
        ASSERT_EQ(dev->SetConfig(config, 0), 0) << dev->GetErrorText();
    }

    // An ISO 9660 image holding one file, built for start.
    std::string MakeIso(const std::string& name, const std::string& file, const std::string& text,
                        int32_t start = 0)
    {
        const std::string src = dir.Path() + "/src-" + name;
        std::filesystem::create_directories(src);
        std::ofstream(src + "/" + file) << text;
        const std::string iso = dir.Path() + "/" + name + ".iso";
        std::vector<std::string> args = {"genisoimage", "-quiet", "-R", "-o", iso};
        if (start != 0) {
            args.push_back("-C");
            args.push_back("0," + std::to_string(start));
        }
        args.push_back(src);
        const kt_test::ToolResult r = kt_test::RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return iso;
    }

    // A WAV file of blocks x 2352 bytes of audio; returns the samples.
    Bytes MakeWav(const std::string& name, int32_t blocks, unsigned seed)
    {
        Bytes pcm(size_t(blocks) * 2352);
        uint32_t x = seed * 2654435761u + 7;
        for (uint8_t& b : pcm) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 24);
        }
        WaveHeader header;
        header.Init(uint32_t(pcm.size()));
        Bytes file(WaveHeader::kSize);
        header.ToBytes(file.data());
        file.insert(file.end(), pcm.begin(), pcm.end());
        WriteBytes(dir.Path() + "/" + name, file);
        return pcm;
    }

    // The track writer's jobs, as the write dialog runs them.
    int16_t WriteImage(const std::string& path, int track)
    {
        KT_File source(path, true);
        return dev->WriteTrackFromFile(&source, track, 2048, kTrackKindMode1, 0, 0, 0, nullptr);
    }
    int16_t WriteWav(const std::string& name, int track)
    {
        KT_File source(dir.Path() + "/" + name, true);
        if (!source.Seek(WaveHeader::kSize, 0))
            return -1;
        return dev->WriteTrackFromFile(&source, track, 2352, kTrackKindAudio, 0, 0, 0, nullptr);
    }
    int16_t Fixate(bool open, int trackCount) { return dev->Fixation(1, 0, open ? 8 : 0, trackCount); }

    // The disc exported as BIN/CUE and ISO files (the drive is stopped).
    vrec::ExportResult Export()
    {
        const std::string folder = recorder->DiscFolder();
        Stop();
        vrec::ExportResult exported;
        std::string error;
        EXPECT_TRUE(vrec::ExportDisc(folder, dir.Path() + "/export" + std::to_string(++exports_), "disc", exported,
                                     error))
            << error;
        return exported;
    }
    static std::string CdInfo(const vrec::ExportResult& exported)
    {
        return kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath}).out;
    }
    // A file of an ISO image, extracted by xorriso.
    std::string Extract(const std::string& iso, const std::string& file)
    {
        const std::string out = dir.Path() + "/extracted-" + std::to_string(++extracts_);
        const kt_test::ToolResult r =
            kt_test::RunTool({"xorriso", "-osirrox", "on", "-indev", iso, "-extract", file, out});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The audio of a track in the exported image (which starts at block 0).
    static Bytes TrackAudio(const vrec::ExportResult& exported, int32_t start, size_t bytes)
    {
        std::ifstream in(exported.binPath, std::ios::binary);
        Bytes out(bytes);
        in.seekg(std::streamoff(start) * 2352);
        in.read(reinterpret_cast<char*>(out.data()), std::streamsize(bytes));
        if (!in)
            return {};
        return out;
    }

    int16_t adapter = -1;

private:
    int exports_ = 0;
    int extracts_ = 0;
};

} // namespace scsimmc_test
