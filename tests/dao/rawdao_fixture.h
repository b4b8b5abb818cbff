// The raw disc-at-once family against the virtual recorder: its classes as
// table rows, the recorder's profile that takes raw blocks, a disc-at-once
// pass whose blocks may be audio or data, and the drive's report on the Q
// channel it received.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "dao_fixture.h"
#include "platform/vrec/vrec_disc.h"

namespace rawdao_test {

using namespace dao_test;

struct RawClass {
    const char* name;
    Creator make;
    const char* model;   // the recorder's profile
};

inline const RawClass kRawClasses[] = {
    {"Waitec_Shuttle", &Make<Dev_Waitec_Shuttle>, "waitec-shuttle"},
    {"Mitsumi4804USB", &Make<Dev_Mitsumi4804USB>, "cr-4804te"},
    {"IDE_4x4x32", &Make<Dev_IDE_4x4x32>, "ide-4x4x24"},
    {"Phi_PRW404", &Make<Dev_Phi_PRW404>, "pcrw404"},
    {"Mitsumi4801", &Make<Dev_Mitsumi4801>, "cr-4801te"},
    {"Mitsumi4802", &Make<Dev_Mitsumi4802>, "cr-4802te"},
    {"Philips3600", &Make<Dev_Philips3600>, "cdd3600"},
    {"HP3200", &Make<Dev_HP3200>, "cd-writer-7200"},
};

inline std::string ModelIni(const RawClass& c) { return std::string("model=") + c.model + "\n"; }

// A track of a table: mode, start, length and pause before it, in blocks.
struct Layout {
    int16_t mode;
    int32_t start, length, pregap;
};
inline TOC MakeToc(const std::vector<Layout>& tracks)
{
    TOC toc;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const MSF s = MsfFromFrames(tracks[i].start), l = MsfFromFrames(tracks[i].length),
                  g = MsfFromFrames(tracks[i].pregap), zero{};
        toc.AddTrack(TRACK(int16_t(i + 1), tracks[i].mode, &s, &l, &g, &zero));
    }
    return toc;
}

// User data of data block lba, and the block as it goes to the drive raw:
// an encoded Mode 1 sector, scrambled as it stands on the disc.
inline uint8_t DataByte(int32_t lba, int offset) { return uint8_t(lba * 7 + offset * 3 + 1); }
inline void FillData(uint8_t* out, int32_t lba)
{
    uint8_t user[2048];
    for (int i = 0; i < 2048; ++i)
        user[i] = DataByte(lba, i);
    vrec::EncodeMode1(lba, user, out);
    vrec::ScrambleSector(out);
}
inline bool IsDataOf(const uint8_t* user, int32_t lba)
{
    for (int i = 0; i < 2048; ++i)
        if (user[i] != DataByte(lba, i))
            return false;
    return true;
}

// Whether block lba (a pause included) belongs to a data track of the table.
inline bool IsDataBlock(const TOC& toc, int32_t lba)
{
    bool data = false;
    for (int i = 0; i < toc.TrackCount(); ++i) {
        const TRACK& t = toc.GetTrack(i);
        if (MsfToFrames(&t.start) - MsfToFrames(&t.pregap) <= lba)
            data = t.mode != kTrackModeAudio;
    }
    return data;
}

// Blocks of data tracks carry data, all others audio.
inline void FillByTrack(uint8_t* out, int32_t lba, int32_t blocks, const TOC& toc)
{
    for (int32_t b = 0; b < blocks; ++b) {
        if (IsDataBlock(toc, lba + b))
            FillData(out + b * 2352, lba + b);
        else
            FillAudio(out + b * 2352, lba + b, 1);
    }
}
inline DaoRun RunRawPass(Dev_ATAPIRecorder& dev, TOC& toc, int32_t cancelAt = -1)
{
    return RunDiscAtOnce(dev, toc, false, &FillByTrack, cancelAt);
}

// A value of the drive's Q report ("errors 0" and the like); -1 when missing.
inline long ReportValue(const std::string& report, const std::string& key)
{
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}
inline std::string QReport(vrec::RecorderControl& recorder)
{
    std::ifstream in(recorder.DiscFolder() + "/raw-q.report");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace rawdao_test
