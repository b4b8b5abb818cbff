/*
 * Creates the driver object that fits a drive. CreateDevice checks the library, opens a temporary
 * probe to learn the driver id, picks a creator from the registry and opens the object it makes.
 * Drivers must be registered beforehand, and the registry is shared by all managers without a lock
 * of its own.
 */
#include "device/transport/scsi_manager.h"

#include <cstdio>
#include <map>

#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_base_device.h"

namespace {

std::map<int16_t, DriverCreator>& Registry() {
    // A local static is built on first use, so a registration made during static initialization
    // already finds the map.
    static std::map<int16_t, DriverCreator> registry;
    return registry;
}

DriverCreator FindCreator(int16_t driverId) {
    auto it = Registry().find(driverId);
    return it == Registry().end() ? nullptr : it->second;
}

const char* GenericClassName(int16_t id) {
    return id == kDriverIdAtapiRecorder ? "Dev_ATAPIRecorder" : "ScsiDevice";
}

} // namespace

ScsiManager::ScsiManager() = default;

ScsiManager::~ScsiManager() { AspiCmd::UnloadAspi(); }

void ScsiManager::SetErrorText(const char* text) {
    std::snprintf(errorText_, sizeof errorText_, "%s", text ? text : "");
}

bool ScsiManager::InitAspi() {
    AspiCmd aspi(0, 0, 0); // loads the library when it is not loaded
    if (!AspiCmd::CheckSupportInfo()) {
        SetErrorText(AspiCmd::GetErrorText());
        return false;
    }
    count_ = static_cast<int16_t>(AspiCmd::GetHostAdapterCount());
    if (count_ == 0) {
        SetErrorText("No Host Adapter found");
        return false;
    }
    return true;
}

void ScsiManager::RegisterDriver(int16_t driverId, DriverCreator creator) {
    if (creator)
        Registry()[driverId] = creator;
    else
        Registry().erase(driverId);
}

bool ScsiManager::HasDriver(int16_t driverId) { return FindCreator(driverId) != nullptr; }

void ScsiManager::ClearDrivers() { Registry().clear(); }

int16_t ScsiManager::ChooseDriverId(int16_t driverId, int16_t maxTargets, bool* generic) {
    // A family id counts only if its creator is registered. Otherwise 0 to 4 targets lead to 21,
    // and 5 or more, or a negative count, to 999.
    const bool family = DriveTable::IsFamilyId(driverId) && HasDriver(driverId);
    if (generic) *generic = !family;
    if (family) return driverId;
    // An inquiry that failed gives no target count: take the SCSI driver,
    // which does not assume the command set of an ATAPI drive.
    return (maxTargets >= 0 && maxTargets <= kAtapiMaxTargets) ? kDriverIdAtapiRecorder
                                                                : kDriverIdUnknown;
}

ScsiDevice* ScsiManager::CreateDevice(int n, int16_t hostAdapter, int16_t target) {
    if (hostAdapter == -1 || target == -1) return nullptr;

    // -1 stands for a failed probe. 999 is a valid result and goes on to a generic driver.
    int16_t driverId = -1;
    if (InitAspi()) {
        // The probe ends with this block, which closes its connection before the driver opens one
        // to the same drive.
        ScsiBaseDevice probe(this);
        if (probe.OpenDevice(n, hostAdapter, target)) driverId = probe.GetDriverId();
    }
    if (driverId == -1) return nullptr;

    int16_t maxTargets = -1;
    const bool family = DriveTable::IsFamilyId(driverId) && HasDriver(driverId);
    // The target count matters only to the generic rule, so a family driver is chosen without this
    // extra inquiry.
    if (!family) {
        AspiCmd aspi(hostAdapter, target, 0);
        int16_t count = 0;
        if (aspi.HostAdapterInquiry(count)) maxTargets = count;
    }
    const int16_t chosen = ChooseDriverId(driverId, maxTargets);
    DriverCreator creator = FindCreator(chosen);
    if (!creator) {
        const char* wanted = DriveTable::ClassName(driverId);
        char text[kErrorTextSize];
        // Both names are given when the drive's own family and the generic fallback each lack a
        // creator.
        if (wanted && chosen != driverId)
            std::snprintf(text, sizeof text, "Driver not available: %s (driver id %d) and %s", wanted,
                          driverId, GenericClassName(chosen));
        else
            std::snprintf(text, sizeof text, "Driver not available: %s (driver id %d)",
                          GenericClassName(chosen), driverId);
        SetErrorText(text);
        return nullptr;
    }

    ScsiDevice* device = nullptr;
    ScsiBaseDevice* base = creator(this, &device);
    if (!base) return nullptr;
    if (!device || !base->OpenDevice(n, hostAdapter, target)) {
        // base and device are the same object, so this one delete releases it.
        delete base;
        return nullptr;
    }
    return device;
}
