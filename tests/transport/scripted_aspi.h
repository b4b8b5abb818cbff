// A scripted in-process ASPI backend for tests: AspiCmd is pointed at its
// two entry points, and every request is answered from the tables below.
//
//   ScriptedAspi aspi;                 // installs itself; a nested one
//                                      // hands back to the outer at its end
//   aspi.AddAdapter("atapi", 2);
//   aspi.AddDevice(0, 0, 5, "PLEXTOR CD-R   PX-W8220T1.02");
//   aspi.replies.push_back(ScriptedAspi::CheckCondition(0x06, 0x29, 0x00));
//
// Execute requests take the next reply of `replies`; with none left an
// INQUIRY answers the device's INQUIRY data and every other command GOOD.
// A reply with `hold` leaves the request pending; the test ends it later
// with Complete (the library's worker, in effect).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lib/kt_clock.h"
#include "lib/kt_uihooks.h"
#include "platform/aspi/quillory_aspi.h"

namespace transport_test {

struct ExecReply {
    uint8_t status = QA_SS_COMP;    // the request's final status
    std::vector<uint8_t> sense;     // copied into the sense area
    std::vector<uint8_t> data;      // copied into the buffer (data-in)
    bool hold = false;              // stays pending until Complete
    int busyFirst = 0;              // answer "busy" this many times first
};

struct Record {
    uint8_t command = 0;
    uint8_t hostAdapter = 0;
    uint8_t flags = 0;
    uint8_t target = 0;
    std::vector<uint8_t> cdb;       // execute requests
    uint32_t length = 0;
    bool hasPost = false;
    void* request = nullptr;        // the block as sent
    void* abortTarget = nullptr;    // abort requests
};

class ScriptedAspi {
public:
    struct Adapter {
        std::string identifier;
        uint8_t maxTargets = 2;
        uint8_t inquiryStatus = QA_SS_COMP;
    };
    struct Device {
        uint8_t type = 5;
        std::vector<uint8_t> inquiry; // 44 bytes
    };

    ScriptedAspi();
    ~ScriptedAspi();
    ScriptedAspi(const ScriptedAspi&) = delete;
    ScriptedAspi& operator=(const ScriptedAspi&) = delete;

    void AddAdapter(const std::string& identifier, uint8_t maxTargets);
    // text: vendor, product and revision as they stand (cut to 28).
    void AddDevice(int adapter, int target, uint8_t type, const std::string& text);
    static std::vector<uint8_t> Inquiry(uint8_t type, const std::string& text);

    static ExecReply Good(std::vector<uint8_t> data = {});
    static ExecReply CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq);
    static ExecReply Status(uint8_t status);
    static ExecReply Held();

    // Ends a held request: data (data-in), sense, final status, then post.
    void Complete(void* request, uint8_t status, const std::vector<uint8_t>& data = {},
                  const std::vector<uint8_t>& sense = {});
    // The held requests, oldest first (ended ones are removed).
    std::vector<void*> held;

    // Answers.
    uint32_t support = (QA_SS_COMP << 8) | 1;
    std::map<int, Adapter> adapters;
    std::map<std::pair<int, int>, Device> devices;
    std::deque<ExecReply> replies;
    bool abortEndsHeld = true;      // an abort of a held request ends it as aborted
    uint8_t resetStatus = QA_SS_COMP;
    bool resetHold = false;         // the reset stays pending
    void* heldReset = nullptr;
    // Runs inside every send, after the request is logged (may be empty).
    std::function<void(void* request)> onSend;

    std::vector<Record> log;
    int sends = 0;
    int Count(uint8_t command) const;
    std::vector<Record> Execs() const;

    static ScriptedAspi* Current();

private:
    static uint32_t SupportEntry();
    static uint32_t SendEntry(void* request);
    uint32_t Handle(void* request);
    uint32_t Exec(QA_ExecSCSICmd& r);
    ScriptedAspi* previous_;
};

// A manual clock that runs a hook on every sleep (a worker finishing while
// the program waits).
class HookClock : public KT_ManualClock {
public:
    std::function<void(int sleeps)> onSleep;
    void SleepMs(int64_t ms) override;

private:
    int sleeps_ = 0;
};

// Records the boxes the transport shows.
class BoxRecorder : public KT_UiHooks {
public:
    std::vector<std::string> errors;
    std::vector<std::string> infos;
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    void InfoBox(const std::string& text) override { infos.push_back(text); }
};

// Installs a HookClock, a BoxRecorder and a ScriptedAspi for one test, and
// clears the parallel-port flag.
class ScriptedFixtureState {
public:
    ScriptedFixtureState();
    ~ScriptedFixtureState();
    HookClock clock;
    BoxRecorder boxes;
    ScriptedAspi aspi;

private:
    KT_ClockScope clockScope_;
    int64_t realGraceMs_ = 0;
};

} // namespace transport_test
