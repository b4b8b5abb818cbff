// The road of one write request below the user interface, as the write
// dialog and the device document take it: the recorder opened through the
// device manager and the real ASPI-style library (the virtual recorder
// behind it), the write configuration applied, each track written on the
// fly from the project or from its file, the disc fixated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/drivers/scsi_device.h"
#include "device/transport/scsi_manager.h"

class ISO_Track;
class Node_CDProject;

namespace mainroad {

// A data project (project node, one ISO track) built from a folder with
// the project's own classes.
struct DataProject {
    std::unique_ptr<Node_CDProject> project;
    ISO_Track* track = nullptr; // owned by project
};
DataProject BuildDataProject(const std::string& folder, const std::string& volumeId, int nameMode);

// The recorder, as the device document holds it.
class Road {
public:
    Road() = default;
    ~Road();
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    // Registers the drivers and opens the first recorder of the virtual
    // adapter through the device manager. False with the manager's text.
    bool Open(std::string& error);
    void Close();
    ScsiDevice* Device() const { return device_; }

    // The write dialog's configuration step: the speed as an x-factor and
    // the test-write flag into the drive (GetConfig, SetConfig). 0 or -1.
    int ApplyWriteConfig(int32_t factor, bool test);
    // The start address of a track of this kind (the document's
    // GetStartAddress): -1 when the drive is not ready or has no address.
    int32_t StartAddress(bool audio, int kind);
    // An ISO track streamed into the recorder (the builder writing through
    // the recorder's data buffer). flags: writer flags.
    bool WriteIsoOnTheFly(ISO_Track& track, int number, uint8_t flags);
    // A track written from its file: an ISO image (2048-byte blocks, kind
    // 1) or a WAV file (2352-byte blocks from byte 44, kind 0).
    bool WriteFromFile(const std::string& path, bool audio, int number, uint8_t flags);
    // The document's FixateDisc.
    bool Fixate(int16_t discType, bool multisession, int trackCount);

    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* what);

    ScsiManager* manager_ = nullptr;
    ScsiDevice* device_ = nullptr;
    std::string error_;
};

} // namespace mainroad
