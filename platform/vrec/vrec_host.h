// The seam between the ASPI-style library's virtual adapter and the virtual
// recorder. The recorder library (libquillory_vrec.so) owns the targets; the
// ASPI library forwards each request of the virtual adapter to Execute on the
// target's own worker thread. Tests link the same shared library, so they see
// the very recorders the program talks to (command log, fault injection, disc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrec {

enum class Direction { None, In, Out };

// One SCSI request, filled by the caller; the recorder fills status, sense
// and residual. status is the SCSI status byte: 0x00 GOOD, 0x02 CHECK
// CONDITION (sense valid), 0x08 BUSY.
struct ScsiRequest {
    const std::uint8_t* cdb = nullptr;
    int cdbLength = 0;
    Direction direction = Direction::None;
    std::uint8_t* data = nullptr;       // In: filled by the recorder; Out: read by it
    std::uint32_t dataLength = 0;
    std::uint8_t status = 0;
    std::uint8_t sense[32] = {};
    int senseLength = 0;                // valid sense bytes when status is 0x02
    std::uint32_t residual = 0;         // bytes of dataLength not transferred
};

class Target;

// The virtual host adapter: its targets in id order, built from the
// configuration INI on first use (see vrec_config.h).
class Host {
public:
    static Host& Instance();
    virtual ~Host() = default;
    virtual int TargetCount() const = 0;
    virtual Target* GetTarget(int id) = 0;   // null for an id without a recorder
    // What the user is to be told once, in German: the problems of the
    // configuration file, then the recorders without a usable disc folder.
    virtual std::vector<std::string> Notices() const = 0;
};

class Target {
public:
    virtual ~Target() = default;
    // Runs one command to completion (may block while a test holds it).
    // Thread-safe: one command at a time per target.
    virtual void Execute(ScsiRequest& request) = 0;
    // Bus device reset: aborts held requests, clears pending unit attentions.
    virtual void Reset() = 0;
    // Inquiry identity as the drive reports it (for adapter listings).
    virtual int PeripheralType() const = 0;
    // True when Execute would run the next command without waiting for
    // anything but the recorder's own work (no test holds its requests), so
    // a caller may run it on its own thread.
    virtual bool AnswersAtOnce() { return false; }
    // Why the recorder works without its disc (its folder cannot be made,
    // or another program holds it), in German; empty when it has its disc.
    virtual std::string Problem() { return std::string(); }
};

}  // namespace vrec
