// ScsiManager: makes sure the ASPI-style library is loaded and usable,
// counts the host adapters, and creates the driver object for a drive at a
// host adapter and target.
//
// Driver factory: the driver classes live above this layer (device/drivers),
// so they announce themselves with RegisterDriver, one creator per driver
// id of the identification table. Two registrations carry the generic
// drivers: kDriverIdUnknown (999) for ScsiDevice and kDriverIdAtapiRecorder
// (21) for Dev_ATAPIRecorder. A drive the table does not name, or whose
// family has no creator yet, gets the generic driver its adapter calls for
// (Dev_ATAPIRecorder on adapters of 4 targets or fewer, else ScsiDevice).
// When that one is not registered either, CreateDevice refuses (null, with
// a "Driver not available" text); it never substitutes another class.
//
//   ScsiManager::RegisterDriver(kDriverIdUnknown, &CreateDriver<ScsiDevice>);
//   ScsiManager::RegisterDriver(2, &CreateDriver<Dev_IMS521>);
#pragma once

#include <cstdint>
#include <new>

#include "device/transport/drive_table.h"

class ScsiBaseDevice;
class ScsiDevice; // the recorder interface (device/drivers)
class ScsiManager;

// Creates a driver object for owner; *asDevice receives the same object as
// a ScsiDevice. Null when it cannot be allocated.
using DriverCreator = ScsiBaseDevice* (*)(ScsiManager* owner, ScsiDevice** asDevice);

// The creator of driver class T (a ScsiDevice with a constructor taking the
// owner).
template <class T>
ScsiBaseDevice* CreateDriver(ScsiManager* owner, ScsiDevice** asDevice) {
    T* device = new (std::nothrow) T(owner);
    *asDevice = device;
    return device;
}

class ScsiManager {
public:
    static constexpr int kErrorTextSize = 258;
    // Adapters with at most this many targets are ATAPI adapters.
    static constexpr int16_t kAtapiMaxTargets = 4;

    ScsiManager();
    ScsiManager(const ScsiManager&) = delete;
    ScsiManager& operator=(const ScsiManager&) = delete;
    // Unloads the library.
    virtual ~ScsiManager();

    // Loads the library when needed and counts the host adapters; false
    // (with the text) when it is unusable or has no adapter.
    bool InitAspi();
    int16_t GetHostAdapterCount() const { return count_; }
    const char* GetErrorText() const { return errorText_; }

    // A new, opened driver for the drive at host adapter and target (the
    // first argument has no effect; callers pass 4), owned by the caller;
    // null when there is no usable drive or no driver for it.
    ScsiDevice* CreateDevice(int n, int16_t hostAdapter, int16_t target);

    // The driver registry (class-wide). A second registration of an id
    // replaces the first; null removes it.
    static void RegisterDriver(int16_t driverId, DriverCreator creator);
    static bool HasDriver(int16_t driverId);
    static void ClearDrivers();
    // The id whose creator serves a drive with this driver id on an adapter
    // with maxTargets targets (maxTargets < 0: the inquiry failed), and
    // whether the generic rule was used.
    static int16_t ChooseDriverId(int16_t driverId, int16_t maxTargets, bool* generic = nullptr);

private:
    void SetErrorText(const char* text);

    int16_t count_ = 0;
    char errorText_[kErrorTextSize] = {};
};
