// Hooks for tests into the virtual recorders of libquillory_vrec.so: the
// command log, fault injection, the disc's state, a replaceable clock and
// reconfiguration of the host. Tests link the same shared library as the
// ASPI-style library, so these are the very recorders the program talks to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_host.h"

namespace vrec {

// Time as the recorders see it ("becoming ready", long operations).
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t NowMs() = 0;
    // A command that takes the drive until then (a buffer written out)
    // returns when the clock gets there. This form looks at the clock until
    // it does, for at most as long in real time.
    virtual void WaitUntil(std::int64_t ms);
};

// A clock that moves only when told to; a command that takes time moves it.
class ManualClock : public Clock {
public:
    std::int64_t NowMs() override { return now_; }
    void WaitUntil(std::int64_t ms) override { now_ = std::max(now_, ms); }
    void Advance(std::int64_t ms) { now_ += ms; }

private:
    std::int64_t now_ = 0;
};

struct LoggedCommand {
    std::vector<std::uint8_t> cdb;
    std::uint32_t dataLength = 0;
    Direction direction = Direction::None;
    std::uint8_t status = 0;
    std::uint8_t senseKey = 0, asc = 0, ascq = 0;
};

class RecorderControl;

namespace test {

// Rebuilds the host from the INI at path (empty: the default search). All
// targets are reset and their discs loaded again from their files.
void ReconfigureHost(const std::string& iniPath);
// Ends all recorders (their state saved); the host has no target until the
// next ReconfigureHost.
void ClearHost();
// The recorder behind a target id (null when there is none).
RecorderControl* GetRecorder(int id);
// Replaces the clock of every recorder (null: the system's steady clock).
// The clock must outlive its use.
void SetClock(Clock* clock);
// Messages from reading the configuration and the disc files.
std::vector<std::string> HostMessages();

}  // namespace test

// Fault injection and state of one recorder. All calls are thread-safe.
class RecorderControl {
public:
    virtual ~RecorderControl() = default;
    virtual std::vector<LoggedCommand> CommandLog() = 0;
    virtual void ClearLog() = 0;
    virtual void InjectMediumError(std::int32_t lba) = 0;    // reads of lba: 03/11/00
    virtual void InjectWriteError(std::int32_t lba) = 0;     // writes touching lba: 03/0C/00
    virtual void NotReadyFor(int commands) = 0;             // next n medium commands: 02/04/01
    virtual void BusyFor(int commands) = 0;                 // next n commands: BUSY status
    virtual void ClearFaults() = 0;
    // While holding, every command waits before it runs until released.
    virtual void HoldRequests(bool hold) = 0;
    // Waits (bounded) until a command is held; false on timeout.
    virtual bool WaitUntilHeld(int timeoutMs) = 0;
    virtual void ReleaseOne() = 0;
    virtual Disc DiscState() = 0;
    virtual bool HasDisc() = 0;
    // The raw 2352-byte sector stored at lba (audio in disc byte order).
    virtual bool ReadRaw(std::int32_t lba, std::vector<std::uint8_t>& out) = 0;
    // Inserts a fresh blank disc of the medium (old disc moved aside).
    virtual bool InsertBlank(const MediumSpec& medium) = 0;
    virtual std::string DiscFolder() = 0;
    // Reads of lba fail with 03/11/00 the next `reads` times they reach it,
    // then succeed: a block the drive recovers on a later try. ClearFaults
    // ends it early.
    virtual void InjectTransientMediumError(std::int32_t lba, int reads) = 0;

    // Tray faults. A jammed tray takes START STOP UNIT (eject and load) as
    // done but does not move: the disc stays in the drive.
    virtual void JamTray(bool jammed) = 0;
};

}  // namespace vrec
