// Writes a data project built from a folder on the fly into the virtual
// recorder, through the device manager, the real ASPI-style library and
// the ATAPI recorder driver, at the drive's fastest speed, and fixates it.
//
//   bench_write_project [--disc DIR] FOLDER [NAME_MODE]   write and fixate
//   bench_write_project --image FOLDER OUT [MODE]         only build the same
//                                                         image into a file
//
// The virtual recorder gets a blank disc in a fresh folder under $TMPDIR
// (its configuration written there, no simulated drive speed), removed at
// the end; with --disc, in DIR (created, and left for the caller to remove,
// as cp leaves its copy). The phases'
// times go to stderr. The fixation's fixed waits (5 s before the close, at
// least 190 s after it, 20-s readiness steps) are the time a real drive
// needs; the virtual recorder has closed the session at once, so they are
// counted, printed, and not slept.
#include <dirent.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <string>

#include "device/drivers/atapi_recorder.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_clock.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_filename.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The real clock, except that the drive's long waits (whole seconds, as the
// fixation waits) only move its time on. The short waits of polling are
// slept for real, as the program sleeps them.
class NoSleepClock : public KT_RealClock {
public:
    static constexpr int64_t kLongWaitMs = 1000;
    int64_t NowMs() override { return KT_RealClock::NowMs() + skipped_; }
    void SleepMs(int64_t ms) override
    {
        if (ms >= kLongWaitMs)
            skipped_ += ms;
        else
            KT_RealClock::SleepMs(ms);
    }
    int64_t Skipped() const { return skipped_; }

private:
    int64_t skipped_ = 0;
};

struct Project {
    std::unique_ptr<Node_CDProject> project;
    ISO_Track* track = nullptr;
};

Project Build(const std::string& folder, int mode)
{
    Project p;
    p.project = std::make_unique<Node_CDProject>();
    p.project->SetName("BENCH");
    p.track = new ISO_Track();
    p.project->AddChild(p.track);
    p.track->SetNameMode(static_cast<int16_t>(mode));
    auto* root = new FileNode();
    root->Names().SetSourcePath(folder);
    root->SetScanned(false, false);
    p.track->AddChild(root);
    ScanReport report;
    root->ScanTree(nullptr, nullptr, nullptr, &report);
    return p;
}

// CPU time of every thread of this process so far, by thread name: the
// virtual recorder's threads are named "vrec-...", everything else is the
// host (the writer and the ASPI library). Linux gives a thread's CPU clock
// from its id.
std::map<std::string, double> ThreadCpu()
{
    std::map<std::string, double> cpu;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return cpu;
    while (dirent* e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0)
            continue;
        std::string name;
        std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm") >> name;
        timespec ts{};
        const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        if (clock_gettime(clock, &ts) == 0)
            cpu[name.rfind("vrec-", 0) == 0 ? name : "host"] += double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    closedir(dir);
    return cpu;
}

int Usage(const char* self)
{
    std::fprintf(stderr,
                 "usage: %s [--disc DIR] FOLDER [NAME_MODE 1-5]\n       %s --image FOLDER OUT [NAME_MODE]\n",
                 self, self);
    return 2;
}

int Fail(const char* what, ScsiDevice* device)
{
    std::fprintf(stderr, "%s failed: %s\n", what, device ? device->GetErrorText() : "");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool imageOnly = argc >= 2 && std::strcmp(argv[1], "--image") == 0;
    const bool discGiven = argc >= 3 && std::strcmp(argv[1], "--disc") == 0;
    const int first = imageOnly ? 2 : discGiven ? 3 : 1;
    const int needed = imageOnly ? 2 : 1;
    if (argc < first + needed || argc > first + needed + 1)
        return Usage(argv[0]);
    const std::string folder = argv[first];
    const int mode = argc == first + needed + 1 ? std::atoi(argv[first + needed]) : kNameJoliet;
    if (mode < kNameLevel1 || mode > kNameJoliet)
        return Usage(argv[0]);

    const auto t0 = Clock::now();
    Project p = Build(folder, mode);
    const double scan = Seconds(t0);
    const auto t1 = Clock::now();
    const int64_t sectors = p.track->GetSectorCount();
    const double layout = Seconds(t1);
    if (sectors <= 0 || sectors > INT32_MAX) {
        std::fprintf(stderr, "the tree cannot be laid out\n");
        return 1;
    }

    if (imageOnly) {
        const auto t2 = Clock::now();
        const char* error = isoimage::CreateImageFile(*p.track, argv[first + 1], 0, nullptr);
        if (error) {
            std::fprintf(stderr, "image failed: %s\n", error);
            return 1;
        }
        std::fprintf(stderr, "scan %.3f s  layout %.3f s  image %.3f s  (%lld sectors)\n", scan, layout,
                     Seconds(t2), static_cast<long long>(sectors));
        return 0;
    }

    // A virtual recorder of its own with a blank disc, and no real drive.
    std::string work;
    if (discGiven) {
        work = argv[2];
        std::error_code ec;
        std::filesystem::create_directories(work, ec);
        if (ec) {
            std::fprintf(stderr, "%s: %s\n", work.c_str(), ec.message().c_str());
            return 1;
        }
    } else {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quillory-writebench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        work = tmpl;
    }
    std::ofstream(work + "/vrec.ini") << "[target 0]\nfolder=disc\nsimulate_speed=0\nwrite_speed=52\n";
    setenv("QUILLORY_VREC_CONFIG", (work + "/vrec.ini").c_str(), 1);
    setenv("QUILLORY_ASPI_SYSFS", (work + "/no-sysfs").c_str(), 1);
    struct Cleanup {
        std::string path;
        ~Cleanup()
        {
            std::error_code ec;
            if (!path.empty())
                std::filesystem::remove_all(path, ec);
        }
    } cleanup{discGiven ? std::string() : work};

    NoSleepClock clock;
    KT_Clock::Set(&clock);
    int result = 0;
    {
        const auto t3 = Clock::now();
        RegisterAtapiDrivers();
        ScsiManager manager;
        if (!manager.InitAspi()) {
            std::fprintf(stderr, "no ASPI: %s\n", manager.GetErrorText());
            KT_Clock::Set(nullptr);
            return 1;
        }
        std::unique_ptr<ScsiDevice> device;
        for (int16_t ha = 0; ha < manager.GetHostAdapterCount() && !device; ++ha)
            device.reset(manager.CreateDevice(4, ha, 0));
        if (!device) {
            std::fprintf(stderr, "no recorder: %s\n", manager.GetErrorText());
            KT_Clock::Set(nullptr);
            return 1;
        }
        const double open = Seconds(t3);

        const auto t4 = Clock::now();
        WriteConfig config;
        const int32_t start = device->FirstWriteAdress(0, p.track->GetMode(), 0, 0);
        const uint8_t flags = kWriterFirstTrack | kWriterLastTrack;
        if (device->GetConfig(0, config) != 0) {
            result = Fail("GetConfig", device.get());
        } else {
            config.speed = device->GetMaxSpeed();
            config.testWrite = 0;
            if (device->SetConfig(config, 0) != 0)
                result = Fail("SetConfig", device.get());
            else if (start < 0)
                result = Fail("start address", device.get());
        }
        const double prepare = Seconds(t4);

        double write = 0, fixate = 0;
        int64_t skipped = 0;
        if (result == 0) {
            const auto t5 = Clock::now();
            if (!device->BeginTrack(int32_t(sectors), 1, p.track->GetMode(), 0, 0, flags, nullptr)) {
                result = Fail("BeginTrack", device.get());
            } else {
                const bool ok = isoimage::CreateImage(*p.track, *device, start, device->buffer, false,
                                                      isoimage::kDefaultByteLimit);
                if (!ok)
                    result = Fail("CreateImage", device.get());
                if (!device->EndTrack(1, flags, 0) && result == 0)
                    result = Fail("EndTrack", device.get());
            }
            write = Seconds(t5);
        }
        if (result == 0) {
            const auto t6 = Clock::now();
            const int64_t before = clock.Skipped();
            if (device->Fixation(1, 1, 0, 1) != 0)
                result = Fail("Fixation", device.get());
            fixate = Seconds(t6);
            skipped = clock.Skipped() - before;
        }
        const std::map<std::string, double> cpu = ThreadCpu();
        device->CloseDevice();
        device.reset();
        if (result == 0) {
            std::string drive;
            double driveTotal = 0;
            for (const auto& [name, seconds] : cpu)
                if (name != "host") {
                    char b[64];
                    std::snprintf(b, sizeof b, "%s%s %.3f s", drive.empty() ? "" : ", ", name.c_str(), seconds);
                    drive += b;
                    driveTotal += seconds;
                }
            const double mb = double(sectors) * 2048 / (1024.0 * 1024.0);
            std::fprintf(stderr,
                         "scan %.3f s  layout %.3f s  open %.3f s  configure %.3f s  write %.3f s (%.1f MB/s)  "
                         "fixate %.3f s (+%.0f s drive waits not slept)  (%lld sectors)\n",
                         scan, layout, open, prepare, write, write > 0 ? mb / write : 0.0, fixate,
                         double(skipped) / 1000.0, static_cast<long long>(sectors));
            const auto host = cpu.find("host");
            std::fprintf(stderr, "cpu: host %.3f s (the writer and its library), virtual recorder %.3f s (%s)  wall %.3f s\n",
                         host == cpu.end() ? 0.0 : host->second, driveTotal, drive.c_str(), Seconds(t0));
        }
    }
    KT_Clock::Set(nullptr);
    return result;
}
