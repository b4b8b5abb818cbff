/*
 * Takes one recorder from opening to fixation and builds the data project that feeds it. Open has
 * to succeed first, because the later steps work on the device it stores. A track is then streamed
 * from a project through the device's own buffer or read from a file, and fixation follows the
 * tracks. The write steps leave their error text in one shared string, while Open hands its text
 * to the caller.
 */
#include "mainroad.h"

#include <cstdio>

#include "device/drivers/atapi_recorder.h"
#include "lib/kt_file.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"

namespace mainroad {

DataProject BuildDataProject(const std::string& folder, const std::string& volumeId, int nameMode)
{
    DataProject p;
    p.project = std::make_unique<Node_CDProject>();
    p.project->SetName("ROAD");
    // The raw pointer stays valid when the result is returned, since moving the unique_ptr does
    // not move the project node that holds the track.
    p.track = new ISO_Track();
    p.project->AddChild(p.track);
    p.track->SetNameMode(static_cast<int16_t>(nameMode));
    p.track->SetVolumeId(volumeId);
    auto* root = new FileNode();
    root->Names().SetSourcePath(folder);
    root->SetScanned(false, false);
    p.track->AddChild(root);
    ScanReport report;
    root->ScanTree(nullptr, nullptr, nullptr, &report);
    return p;
}

Road::~Road() { Close(); }

bool Road::Open(std::string& error)
{
    RegisterAtapiDrivers();
    manager_ = new ScsiManager();
    if (!manager_->InitAspi()) {
        error = manager_->GetErrorText();
        return false;
    }
    // The loop stops at the first adapter that yields a device, so a later adapter is not tried
    // once device_ is set.
    for (int16_t ha = 0; ha < manager_->GetHostAdapterCount() && !device_; ++ha)
        device_ = manager_->CreateDevice(4, ha, 0);
    if (!device_) {
        error = manager_->GetErrorText();
        return false;
    }
    return true;
}

// The device goes before the manager that created it. Both pointers are nulled, so a second call,
// such as the destructor's after an explicit Close, does nothing.
void Road::Close()
{
    if (device_) {
        device_->CloseDevice();
        delete device_;
        device_ = nullptr;
    }
    delete manager_;
    manager_ = nullptr;
}

// Returns false so that a caller can record the error and leave in one statement; the int method
// uses the comma operator to return -1 instead.
bool Road::Fail(const char* what)
{
    error_ = std::string(what) + ": " + (device_ ? device_->GetErrorText() : "no device");
    return false;
}

int Road::ApplyWriteConfig(int32_t factor, bool test)
{
    WriteConfig config;
    if (device_->GetConfig(0, config) != 0)
        return Fail("GetConfig"), -1;
    // Factors 2 and 4 become 1 and 2, the even factors from 6 to 16 pass unchanged, and anything
    // else becomes 0. A factor of 8 thus sets speed 8, and a factor of 5 sets 0.
    switch (factor) {
    case 2: config.speed = 1; break;
    case 4: config.speed = 2; break;
    case 6: case 8: case 10: case 12: case 14: case 16: config.speed = int16_t(factor); break;
    default: config.speed = 0; break;
    }
    config.testWrite = test ? 1 : 0;
    if (device_->SetConfig(config, 0) != 0)
        return Fail("SetConfig"), -1;
    return 0;
}

int32_t Road::StartAddress(bool audio, int kind)
{
    if (device_->TestUnitReady() != 0)
        return -1;
    return device_->FirstWriteAdress(audio ? kBlockTypeRaw : 0, kind, 0, 0);
}

bool Road::WriteIsoOnTheFly(ISO_Track& track, int number, uint8_t flags)
{
    const int32_t start = StartAddress(false, track.GetMode());
    if (start < 0)
        return Fail("start address");
    if (!device_->BeginTrack(int32_t(track.GetSectorCount()), number, track.GetMode(), 0, 0, flags, nullptr))
        return Fail("BeginTrack");
    const bool ok = isoimage::CreateImage(track, *device_, start, device_->buffer, false,
                                          isoimage::kDefaultByteLimit);
    if (!ok) {
        // The error text is taken before EndTrack runs, so it describes the failed image and not
        // the closing of the track.
        Fail("CreateImage");
        device_->EndTrack(number, flags, 0);
        return false;
    }
    if (!device_->EndTrack(number, flags, 0))
        return Fail("EndTrack");
    return true;
}

bool Road::WriteFromFile(const std::string& path, bool audio, int number, uint8_t flags)
{
    KT_File file(path.c_str(), true);
    if (!file.IsOpen())
        return error_ = "cannot open " + path, false;
    if (audio && !file.Seek(44, 0))
        return error_ = "cannot seek " + path, false;
    StartAddress(audio, audio ? kTrackKindAudio : kTrackKindMode1);
    const int16_t r = device_->WriteTrackFromFile(&file, number, audio ? 2352 : 2048,
                                                  audio ? kTrackKindAudio : kTrackKindMode1, 0, 0, flags,
                                                  nullptr);
    if (r != 0)
        return Fail("WriteTrackFromFile");
    return true;
}

bool Road::Fixate(int16_t discType, bool multisession, int trackCount)
{
    if (device_->Fixation(1, discType, multisession ? 8 : 0, trackCount) != 0)
        return Fail("Fixation");
    return true;
}

} // namespace mainroad
