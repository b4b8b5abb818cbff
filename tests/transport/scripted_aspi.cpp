/*
 * Answers ASPI requests inside the test process from tables and queued replies that the test fills
 * in. The two static entry points forward to the newest live ScriptedAspi through one shared
 * pointer; Handle logs the request, runs the test's hook and then answers, passing execute
 * requests on to Exec. Exec either finishes a request at once through Complete or leaves it in the
 * held list until the test or an abort completes it. The clock hook lets such a completion happen
 * while the code under test is waiting, all on one thread.
 */
#include "scripted_aspi.h"

#include <algorithm>
#include <cstring>

#include "device/transport/aspi_cmd.h"
#include "lib/kt_global.h"

namespace transport_test {

namespace {
// The entry points are plain functions and carry no object, so they find the active script here.
// Null means none is installed, and they then report QA_SS_NO_ASPI.
ScriptedAspi* g_current = nullptr;
}

// Nested objects form a stack through previous_, so they must be destroyed in reverse order of
// creation; otherwise the pointer would return to an object already gone.
ScriptedAspi::ScriptedAspi() : previous_(g_current) {
    g_current = this;
    AspiCmd::UseEntryPoints(&SupportEntry, &SendEntry);
}

ScriptedAspi::~ScriptedAspi() {
    // Back to the one installed before; no entry point reaches a dead object.
    g_current = previous_;
    if (previous_)
        AspiCmd::UseEntryPoints(&SupportEntry, &SendEntry);
    else
        AspiCmd::UseEntryPoints(nullptr, nullptr);
}

ScriptedAspi* ScriptedAspi::Current() { return g_current; }

// Adapters are numbered from 0 in the order added. The support word holds the status in its second
// byte and the count in the low byte, and is rebuilt on each call, so a test that sets its own
// value must do so after the last adapter.
void ScriptedAspi::AddAdapter(const std::string& identifier, uint8_t maxTargets) {
    Adapter a;
    a.identifier = identifier;
    a.maxTargets = maxTargets;
    adapters[static_cast<int>(adapters.size())] = a;
    support = (QA_SS_COMP << 8) | static_cast<uint32_t>(adapters.size());
}

// Byte 4 gives the number of bytes that follow it: 31 after the first 5 makes 36, the end of the
// text. The vector is longer, 44 bytes, with zeros after the text.
std::vector<uint8_t> ScriptedAspi::Inquiry(uint8_t type, const std::string& text) {
    std::vector<uint8_t> data(44, 0);
    data[0] = type;
    data[2] = 2;
    data[4] = 31;
    std::memset(data.data() + 8, ' ', 28);
    std::memcpy(data.data() + 8, text.data(), std::min<size_t>(text.size(), 28));
    return data;
}

// The type is kept twice, for the device type request and as byte 0 of the INQUIRY data. Adding a
// device at an address already used replaces the earlier one.
void ScriptedAspi::AddDevice(int adapter, int target, uint8_t type, const std::string& text) {
    Device d;
    d.type = type;
    d.inquiry = Inquiry(type, text);
    devices[{adapter, target}] = d;
}

ExecReply ScriptedAspi::Good(std::vector<uint8_t> data) {
    ExecReply r;
    r.data = std::move(data);
    return r;
}

// Builds fixed-format sense: byte 7 counts the bytes after the first 8, so 10 gives the full 18.
ExecReply ScriptedAspi::CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
    ExecReply r;
    r.status = QA_SS_ERR;
    r.sense.assign(18, 0);
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
    r.sense[13] = ascq;
    return r;
}

ExecReply ScriptedAspi::Status(uint8_t status) {
    ExecReply r;
    r.status = status;
    return r;
}

// The status left in this reply is not used; the final one comes from the later call to Complete.
ExecReply ScriptedAspi::Held() {
    ExecReply r;
    r.hold = true;
    return r;
}

// Requests are logged before they are answered, so sends turned away as busy count as well.
int ScriptedAspi::Count(uint8_t command) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const Record& r) { return r.command == command; }));
}

std::vector<Record> ScriptedAspi::Execs() const {
    std::vector<Record> out;
    for (const Record& r : log)
        if (r.command == QA_SC_EXEC_SCSI_CMD) out.push_back(r);
    return out;
}

void ScriptedAspi::Complete(void* request, uint8_t status, const std::vector<uint8_t>& data,
                            const std::vector<uint8_t>& sense) {
    // Exec also comes through here with requests that were never held, for which this removes
    // nothing.
    held.erase(std::remove(held.begin(), held.end(), request), held.end());
    auto& r = *static_cast<QA_ExecSCSICmd*>(request);
    // The copy is cut to the sender's buffer: 44 bytes of INQUIRY data for a 36-byte buffer copy
    // 36.
    if ((r.h.flags & QA_SRB_DIR_IN) && r.buffer && !data.empty())
        std::memcpy(r.buffer, data.data(), std::min<size_t>(data.size(), r.bufferLength));
    // Cleared first so that sense from an earlier use of the block cannot pass for this result.
    std::memset(r.senseArea, 0, sizeof r.senseArea);
    if (!sense.empty())
        std::memcpy(r.senseArea, sense.data(), std::min<size_t>(sense.size(), sizeof r.senseArea));
    // Read before the status is stored, because a final status tells the sender that the block is
    // finished with. The callback runs last and so finds data, sense and status in place.
    QA_PostProc post = r.post;
    void* context = r.postContext;
    QA_StoreStatus(&r.h, status);
    if (post) post(&r, context);
}

uint32_t ScriptedAspi::SupportEntry() { return g_current ? g_current->support : (QA_SS_NO_ASPI << 8); }

uint32_t ScriptedAspi::SendEntry(void* request) {
    return g_current ? g_current->Handle(request) : QA_SS_NO_ASPI;
}

uint32_t ScriptedAspi::Handle(void* request) {
    ++sends;
    auto* h = static_cast<QA_Header*>(request);
    Record rec;
    rec.command = h->command;
    rec.hostAdapter = h->hostAdapter;
    rec.flags = h->flags;
    rec.request = request;
    if (h->command == QA_SC_EXEC_SCSI_CMD) {
        auto& r = *static_cast<QA_ExecSCSICmd*>(request);
        rec.target = r.target;
        rec.cdb.assign(r.cdb, r.cdb + std::min<int>(r.cdbLength, 16));
        rec.length = r.bufferLength;
        rec.hasPost = r.post != nullptr;
    } else if (h->command == QA_SC_GET_DEV_TYPE) {
        rec.target = static_cast<QA_GetDevType*>(request)->target;
    } else if (h->command == QA_SC_RESET_DEV) {
        rec.target = static_cast<QA_ResetDev*>(request)->target;
    } else if (h->command == QA_SC_ABORT_SRB) {
        rec.abortTarget = static_cast<QA_Abort*>(request)->request;
    }
    log.push_back(rec);
    // The hook runs before the answer is chosen, so it can still change the tables or queue a
    // reply for this very request.
    if (onSend) onSend(request);

    uint8_t status = QA_SS_COMP;
    switch (h->command) {
    case QA_SC_HA_INQUIRY: {
        auto& r = *static_cast<QA_HAInquiry*>(request);
        auto it = adapters.find(r.h.hostAdapter);
        if (it == adapters.end()) {
            status = QA_SS_INVALID_HA;
            break;
        }
        r.adapterCount = static_cast<uint8_t>(adapters.size());
        std::memset(r.identifier, ' ', sizeof r.identifier);
        std::memcpy(r.identifier, it->second.identifier.data(),
                    std::min<size_t>(it->second.identifier.size(), sizeof r.identifier));
        r.unique[3] = it->second.maxTargets;
        // The identifier and target limit are filled in even when this status is set to an error.
        status = it->second.inquiryStatus;
        break;
    }
    case QA_SC_GET_DEV_TYPE: {
        auto& r = *static_cast<QA_GetDevType*>(request);
        auto it = devices.find({r.h.hostAdapter, r.target});
        if (it == devices.end()) {
            status = QA_SS_ERR;
        } else {
            r.deviceType = it->second.type;
        }
        break;
    }
    case QA_SC_EXEC_SCSI_CMD:
        // Exec stores the status itself where one is due. Going on to the common store below would
        // write to a block whose callback may already have run.
        return Exec(*static_cast<QA_ExecSCSICmd*>(request));
    case QA_SC_ABORT_SRB: {
        void* target = static_cast<QA_Abort*>(request)->request;
        auto it = std::find(held.begin(), held.end(), target);
        if (it == held.end()) {
            status = QA_SS_INVALID_SRB;
        } else if (abortEndsHeld) {
            // The held request ends first, callback included, and only then does the abort itself
            // get its status, QA_SS_COMP.
            Complete(target, QA_SS_ABORTED);
        } else {
            status = QA_SS_ERR; // running: cannot be aborted
        }
        break;
    }
    case QA_SC_RESET_DEV:
        if (resetHold) {
            heldReset = request;
            return QA_SS_PENDING; // status field stays pending
        }
        status = resetStatus;
        break;
    default:
        status = QA_SS_INVALID_SRB;
    }
    QA_StoreStatus(h, status);
    return status;
}

uint32_t ScriptedAspi::Exec(QA_ExecSCSICmd& r) {
    ExecReply reply;
    if (!replies.empty()) {
        ExecReply& next = replies.front();
        // The reply stays at the front while busy answers remain: with busyFirst at 2, two sends
        // are refused and the third gets the reply. A refusal is only returned; the block's status
        // is not written and no callback runs.
        if (next.busyFirst > 0) {
            --next.busyFirst;
            return QA_SS_ASPI_IS_BUSY;
        }
        reply = next;
        replies.pop_front();
    } else if (r.cdb[0] == 0x12) {
        auto it = devices.find({r.h.hostAdapter, r.target});
        if (it == devices.end()) {
            reply = Status(QA_SS_ERR);
        } else {
            reply = Good(it->second.inquiry);
        }
    }
    if (reply.hold) {
        held.push_back(&r);
        QA_StoreStatus(&r.h, QA_SS_PENDING);
        return QA_SS_PENDING;
    }
    Complete(&r, reply.status, reply.data, reply.sense);
    return reply.status;
}

// The hook gets the number of sleeps so far, starting at 1, after the base clock has handled this
// one.
void HookClock::SleepMs(int64_t ms) {
    KT_ManualClock::SleepMs(ms);
    ++sleeps_;
    if (onSleep) onSleep(sleeps_);
}

ScriptedFixtureState::ScriptedFixtureState() : clockScope_(&clock) {
    KT_SetUiHooks(&boxes);
    KT_Global::SetParallelPortAdapter(false);
    // The scripted library answers on the test's own thread, from the clock's
    // hooks: a wait that has run out on the clock has nothing to wait for.
    realGraceMs_ = KT_Deadline::RealGraceMs();
    KT_Deadline::SetRealGraceMs(0);
}

// This body runs before the members are destroyed, so the hooks are dropped while the box recorder
// still exists. They are set to null, not to earlier hooks, so fixtures should not be nested.
ScriptedFixtureState::~ScriptedFixtureState() {
    KT_Deadline::SetRealGraceMs(realGraceMs_);
    KT_SetUiHooks(nullptr);
    KT_Global::SetParallelPortAdapter(false);
}

} // namespace transport_test
