// The Linux SCSI generic backend: CD drives found through sysfs, driven with
// SG_IO on /dev/sgN.
#pragma once

#include "aspi_internal.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qaspi {

enum class HostKind { Ata, Usb, Scsi };

struct SgDeviceInfo {
    std::string name;  // "sg0"
    int host = 0;
    int channel = 0;
    int id = 0;
    int lun = 0;
    int type = 0;                  // peripheral device type
    std::uint32_t maxTransfer = 0; // from the block queue; 0 = unknown
};

// One SCSI host (and channel) with its CD drives, ids in ascending order.
struct SgHostInfo {
    int host = 0;
    int channel = 0;
    HostKind kind = HostKind::Scsi;
    std::string driver;  // proc_name of the host
    std::vector<SgDeviceInfo> devices;
};

// The SCSI generic devices of peripheral type 4 or 5 under sysfsRoot (the
// folder that holds class/scsi_generic), grouped by host and channel in
// ascending order.
std::vector<SgHostInfo> ScanSysfs(const std::string& sysfsRoot);

// The identifier an adapter of this kind reports ("atapi" for libata, USB and
// UAS hosts; otherwise the driver name, made safe).
std::string AdapterIdentifier(HostKind kind, const std::string& driver);

// Adapters for the scanned hosts; device nodes are devRoot + "/" + name.
std::vector<AdapterSpec> BuildSgAdapters(const std::vector<SgHostInfo>& hosts, const std::string& devRoot);

// What SG_IO left in its header, as plain numbers.
struct SgOutcome {
    int status = 0;        // SCSI status byte
    int hostStatus = 0;    // DID_...
    int driverStatus = 0;  // DRIVER_... (low nibble) and suggestions
    int senseWritten = 0;
    int resid = 0;
};

// Maps the result of ioctl(SG_IO) (its return value, errno and header) onto
// the command.
void MapSgOutcome(int ioctlResult, int error, const SgOutcome& outcome, const std::uint8_t* sense,
                  Command& command, const std::string& path);

class SgTarget : public Target {
public:
    SgTarget(std::string path, int type, std::uint32_t sysfsLimit);
    ~SgTarget() override;

    int PeripheralType() override { return type_; }
    std::uint32_t MaxTransfer() override;
    void Execute(Command& command) override;
    bool Reset(std::string& error) override;
    std::string Describe() const override { return path_; }

private:
    int Open(std::string& error);  // the descriptor or -1

    const std::string path_;
    const int type_;
    std::mutex mutex_;
    int fd_ = -1;
    std::uint32_t limit_;
    bool complained_ = false;
};

}  // namespace qaspi
