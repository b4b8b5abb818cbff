// Inside the ASPI-style library: the small backend interface that the request
// handling runs on, and the request handling itself (Library).
//
// A backend is a list of adapters; each adapter holds targets, and a target
// runs one command at a time to completion (Target::Execute). Library owns
// the per-target worker threads, the queueing, the abort and reset handling
// and the mapping of a finished command onto the caller's request block. The
// SCSI generic backend (aspi_sg.h) and the virtual adapter (aspi_virtual.h)
// are two such backends; the tests add scripted ones.
#pragma once

#include "quillory_aspi.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qaspi {

enum class Direction { None, In, Out };

// One command as a target sees it. The data pointer is the library's own
// copy of the caller's buffer, so a target never touches caller memory.
struct Command {
    std::uint8_t cdb[16] = {};
    int cdbLength = 0;
    Direction direction = Direction::None;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t timeoutMs = 0;

    // Filled by the target.
    std::uint8_t hostStatus = QA_HASTAT_OK;  // QA_HASTAT_...
    std::uint8_t targetStatus = 0;           // SCSI status byte
    std::uint8_t sense[32] = {};
    int senseLength = 0;                     // valid bytes of sense
    std::uint32_t residual = 0;              // bytes of length not transferred
    std::string errorText;                   // why a host-level failure happened
};

class Target {
public:
    virtual ~Target() = default;
    // Peripheral device type 0..31.
    virtual int PeripheralType() = 0;
    // Largest transfer this device takes in one command (the library also
    // applies QA_MAX_TRANSFER).
    virtual std::uint32_t MaxTransfer() = 0;
    // Runs one command to completion. Called from one thread at a time.
    virtual void Execute(Command& command) = 0;
    // Device reset; false with a text when it failed. May run while Execute
    // is busy on another thread.
    virtual bool Reset(std::string& error) = 0;
    // Where the device lives, for listings and error texts ("/dev/sg1").
    virtual std::string Describe() const = 0;
    // False while the slot holds no device (a virtual recorder that the
    // test configuration took away); the target then reads as "no device".
    virtual bool Present() { return true; }
    // True when the next command may run on the sender's thread: it ends
    // after the device's own work and never waits for a medium or a bus
    // (the virtual recorders). Real drives run on the worker thread.
    virtual bool RunsInline() { return false; }
};

struct TargetSpec {
    int target = 0;
    int lun = 0;
    std::shared_ptr<Target> device;
};

struct AdapterSpec {
    std::string identifier;   // at most 16 characters are reported
    int targetCount = 0;      // reported as unique[3]
    // When set, asked for the target count on every adapter inquiry instead.
    std::function<int()> liveTargetCount;
    int hostId = 7;
    std::vector<TargetSpec> targets;
};

struct Options {
    // Timeout of a command whose request leaves timeoutSeconds at 0.
    std::uint32_t defaultTimeoutSeconds = 720;
    // Added to a synchronous request's own timeout (and the timeouts of the
    // commands queued before it) to bound how long the send waits.
    std::chrono::milliseconds syncGrace{std::chrono::seconds(30)};
    // When set, replaces the computed wait of synchronous requests (tests).
    bool overrideSyncWait = false;
    std::chrono::milliseconds syncWait{0};
    // How long the destructor waits for running commands to end.
    std::chrono::milliseconds shutdownWait{std::chrono::seconds(10)};
    // Called with the device's lock held whenever a command joins a target's
    // queue (adapter, target, queue length); lets tests order threads.
    std::function<void(int, int, std::size_t)> onQueued;
};

// The last library-level failure text, shared with the worker threads so it
// outlives a Library whose straggling worker was let go.
class ErrorLog {
public:
    void Set(const std::string& text);
    std::string Get() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

class Library {
public:
    explicit Library(std::vector<AdapterSpec> adapters, Options options = {});
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::uint32_t SupportInfo() const;
    std::uint32_t Send(void* request);
    std::string LastErrorText() const;
    std::shared_ptr<ErrorLog> Errors() const { return errors_; }

    struct Device;
    struct Job;
    struct AdapterState;

private:
    std::uint8_t HaInquiry(QA_HAInquiry& r);
    std::uint8_t GetDevType(QA_GetDevType& r);
    std::uint32_t Execute(QA_ExecSCSICmd& r);
    std::uint8_t Abort(QA_Abort& r);
    std::uint8_t ResetDev(QA_ResetDev& r);
    std::shared_ptr<Device> FindDevice(int adapter, int target, int lun) const;
    std::shared_ptr<Device> StartedDevice(const std::shared_ptr<Device>& device);

    Options options_;
    std::shared_ptr<ErrorLog> errors_;
    std::vector<std::unique_ptr<AdapterState>> adapters_;
};

// Text for a device that cannot be opened (names the device and, for a
// permission problem, the cdrom group).
std::string OpenErrorText(const std::string& path, int error);

}  // namespace qaspi
