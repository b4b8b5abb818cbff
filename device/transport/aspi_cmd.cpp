/*
 * Carries SCSI commands to drives through an ASPI-style library opened at run time, and keeps
 * request memory alive for as long as that library may write to it. Building a connection loads
 * the entry points if needed, and requests then go through one send routine that re-sends while
 * the library is busy. Synchronous commands share one block and one event across all connections,
 * while an asynchronous command has its own block, owned by the connection until it is polled or
 * finished. The status byte inside a block decides whether it has ended; a signal merely wakes the
 * waiter. Blocks still pending after a bounded wait move to a shared parked list, which is swept
 * later and consulted before a data buffer is used again.
 */
#include "device/transport/aspi_cmd.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/kt_uihooks.h"

namespace {

// A request block the library may still write to. It is released only once
// its status has left "pending".
struct Parked {
    QA_Header* header;
    const void* buffer; // the data buffer it names (null for none)
    void (*release)(QA_Header*);
};

// The cast back from the header works because the header sits at the very start of the request
// block. Moving it would make this delete a wrong address.
void ReleaseExec(QA_Header* h) { delete reinterpret_cast<QA_ExecSCSICmd*>(h); }
void ReleaseReset(QA_Header* h) { delete reinterpret_cast<QA_ResetDev*>(h); }

// State shared by all connections. It has no lock of its own, so calls that reach it must not
// overlap. The post routines run on the library's side and stay away from it, touching just the
// two completion objects, which have their own mutexes.
struct ClassState {
    void* library = nullptr;
    QA_GetSupportInfoFn support = nullptr;
    QA_SendCommandFn send = nullptr;
    QA_LastErrorTextFn libraryError = nullptr;
    QA_GetNoticesFn notices = nullptr;

    // While set, LoadAspi installs the scripted pair and opens no library. Unloading clears the
    // live pointers but keeps this choice, so the next load installs the same pair again.
    bool scripted = false;
    QA_GetSupportInfoFn scriptedSupport = nullptr;
    QA_SendCommandFn scriptedSend = nullptr;
    std::string libraryName = QUILLORY_ASPI_LIBRARY;

    int32_t lastStatus = 0;
    uint16_t adapterCount = 0;
    // An empty string means that no error is recorded.
    char errorText[AspiCmd::kErrorTextSize] = {};
    char identifier[AspiCmd::kIdentifierLength + 1] = {};

    // The block of synchronous commands, allocated on first use.
    QA_ExecSCSICmd* syncBlock = nullptr;
    std::vector<Parked> parked;
};

// Never destroyed either: parked blocks must outlive every static object.
ClassState& State() {
    static ClassState* state = new ClassState;
    return *state;
}

// Never destroyed: a library that signals late must still find it.
AspiEvent& Event() {
    static AspiEvent* event = new AspiEvent;
    return *event;
}

// Polls done() on KT_Clock until it holds or boundMs have passed.
template <class Done>
bool WaitUntil(Done done, int64_t boundMs) {
    KT_Deadline deadline(boundMs);
    for (;;) {
        // The condition comes before the deadline, so even a bound of 0 gets one check. The loop
        // stops at the first true answer, because done() may have consumed something, as it does
        // in AspiEvent::Wait.
        if (done()) return true;
        // One last check catches a completion that arrived during the final sleep.
        if (deadline.Expired()) return done();
        // The last sleep is cut to the time left: with 12 ms to go, the steps are 5, 5 and 2.
        const int64_t left = deadline.RemainingMs();
        if (left > 0) KT_Clock::Get().SleepMs(std::min(AspiCmd::kPollSliceMs, left));
    }
}

// Completion of asynchronous requests: the post routine of every such
// request wakes whoever waits for one. Never destroyed: a library that
// signals late must still find it.
struct AsyncCompletion {
    std::mutex mutex;
    std::condition_variable ended;
};

AsyncCompletion& Async() {
    static AsyncCompletion* completion = new AsyncCompletion;
    return *completion;
}

// Runs on the library's thread after the final status is stored; the
// request may already be gone, so it is not touched.
void PostAsync(void*, void*) {
    // The mutex is taken and dropped before notifying so that the wake-up cannot fall between a
    // waiter's check of the status and its going to sleep. Without that, the waiter could sleep
    // out its whole bound although the request had ended.
    AsyncCompletion& c = Async();
    { std::lock_guard<std::mutex> lock(c.mutex); }
    c.ended.notify_all();
}

// Ownership of the block passes to the list, so the caller must drop its own pointer and neither
// free nor refill the block.
void Park(QA_Header* header, const void* buffer, void (*release)(QA_Header*)) {
    State().parked.push_back(Parked{header, buffer, release});
}

// Releases the parked blocks that have finished.
void SweepParked() {
    auto& parked = State().parked;
    // Each block's status is read once: the pending ones stay in front.
    auto firstFinished = std::stable_partition(parked.begin(), parked.end(), [](const Parked& p) {
        return QA_LoadStatus(p.header) == QA_SS_PENDING;
    });
    // A block that finishes after its status was read stays in the list until the next sweep.
    for (auto it = firstFinished; it != parked.end(); ++it) it->release(it->header);
    parked.erase(firstFinished, parked.end());
}

// Compares start addresses, so a pointer into the middle of a parked buffer does not match. The
// status is read afresh, which lets a caller poll this without sweeping first.
bool ParkedNames(const void* buffer) {
    for (const Parked& p : State().parked)
        if (p.buffer == buffer && QA_LoadStatus(p.header) == QA_SS_PENDING) return true;
    return false;
}

// Folds just the ASCII letters, independent of the locale. Inequality is tested before the
// terminator, so "atapi" against "atapix" ends at 0 versus 'x' and gives false.
bool EqualsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// AspiEvent

void AspiEvent::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An event that is already open keeps its signal, so LoadAspi can run again without losing a
    // completion.
    if (!open_) {
        open_ = true;
        signalled_ = false;
    }
}

void AspiEvent::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    signalled_ = false;
}

bool AspiEvent::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

void AspiEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A signal that arrives while the event is closed is dropped and cannot show up after a
    // reopen.
    if (open_) signalled_ = true;
}

void AspiEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool AspiEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

AspiEvent::WaitResult AspiEvent::Wait(int64_t timeoutMs) {
    // Closed before the wait begins gives kFailed; closed while waiting gives kAbandoned.
    if (!IsOpen()) return kFailed;
    WaitResult result = kTimeout;
    WaitUntil(
        [&] {
            // The lock is held for one check at a time, never across the sleep, so Set and Close
            // can get in between polls.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_) {
                result = kAbandoned;
                return true;
            }
            if (signalled_) {
                signalled_ = false; // auto-reset
                result = kSignalled;
                return true;
            }
            return false;
        },
        timeoutMs);
    return result;
}

void AspiEvent::Post(void* request, void* context) {
    (void)request;
    // The request is left alone here; the waiter reads the outcome from the block's status.
    if (context) static_cast<AspiEvent*>(context)->Set();
}

// ---------------------------------------------------------------------------
// AspiCmd: class-wide

AspiCmd::AspiCmd(int16_t hostAdapter, int16_t target, int16_t lun)
    : target_(target), lun_(lun), hostAdapter_(hostAdapter) {
    // Each construction clears the class-wide status, adapter count and error text, including
    // those left by another connection. Read them before building the next object.
    ClassState& s = State();
    s.lastStatus = 0;
    s.adapterCount = 0;
    s.errorText[0] = 0;
    if (!s.support || !s.send || !Event().IsOpen()) LoadAspi();
}

// The result does not matter here: the block has been either freed or handed to the parked list.
AspiCmd::~AspiCmd() { FinishPending(); }

// Succeeds when both the support and the send entry points exist; the error text and notices
// functions are optional. Repeated calls reuse an open library handle but look the symbols up
// again.
bool AspiCmd::LoadAspi() {
    ClassState& s = State();
    // Opened before any library is found, so the event is usable even if loading fails.
    Event().Open();
    if (s.scripted) {
        s.support = s.scriptedSupport;
        s.send = s.scriptedSend;
        s.libraryError = nullptr;
        s.notices = nullptr;
        return s.support && s.send;
    }
    if (!s.library) {
        const std::string& name = s.libraryName;
        // A name containing a slash is taken as a path and goes straight to the second dlopen.
        if (name.find('/') == std::string::npos) {
            // Beside the program first, then wherever the loader looks.
            std::string beside = KT_Global::GetProgramDir() + name;
            s.library = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (!s.library) s.library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!s.library) return false;
    }
    s.support = reinterpret_cast<QA_GetSupportInfoFn>(dlsym(s.library, QUILLORY_ASPI_SUPPORT_SYMBOL));
    s.send = reinterpret_cast<QA_SendCommandFn>(dlsym(s.library, QUILLORY_ASPI_SEND_SYMBOL));
    s.libraryError =
        reinterpret_cast<QA_LastErrorTextFn>(dlsym(s.library, QUILLORY_ASPI_ERROR_TEXT_SYMBOL));
    s.notices = reinterpret_cast<QA_GetNoticesFn>(dlsym(s.library, QUILLORY_ASPI_NOTICES_SYMBOL));
    return s.support && s.send;
}

// The entry points lead into the library, so they are cleared with it; a later call would
// otherwise jump into unmapped code. Parked blocks stay in the list: they were allocated here and
// can be released without the library.
void AspiCmd::UnloadAspi() {
    ClassState& s = State();
    if (s.library) dlclose(s.library);
    Event().Close();
    s.library = nullptr;
    s.support = nullptr;
    s.send = nullptr;
    s.libraryError = nullptr;
    s.notices = nullptr;
}

bool AspiCmd::IsLoaded() { return State().support && State().send; }

void AspiCmd::UseEntryPoints(QA_GetSupportInfoFn support, QA_SendCommandFn send) {
    // Unloading first matters because IsLoaded and the constructor look at the live pointers. The
    // new pair takes effect at the next LoadAspi, which the next connection triggers.
    UnloadAspi();
    ClassState& s = State();
    s.scripted = true;
    s.scriptedSupport = support;
    s.scriptedSend = send;
}

void AspiCmd::UseLibrary(const char* name) {
    UnloadAspi();
    ClassState& s = State();
    s.scripted = false;
    s.scriptedSupport = nullptr;
    s.scriptedSend = nullptr;
    // Null and an empty name both select the default library.
    s.libraryName = name && *name ? name : QUILLORY_ASPI_LIBRARY;
}

const char* AspiCmd::GetLibraryErrorText() {
    ClassState& s = State();
    if (!s.libraryError) return "";
    const char* text = s.libraryError();
    return text ? text : "";
}

std::string AspiCmd::GetLibraryNotices() {
    ClassState& s = State();
    if (!s.support || !s.send) LoadAspi();
    if (!s.notices) return "";
    const char* text = s.notices();
    return text ? text : "";
}

AspiEvent& AspiCmd::CompletionEvent() { return Event(); }

int AspiCmd::ParkedRequestCount() {
    SweepParked();
    return static_cast<int>(State().parked.size());
}

// Asks the library for its state and adapter count, and turns the answer into an error text. It
// does not load anything itself, so a load must have been tried before. On failure the adapter
// count stays as it was.
bool AspiCmd::CheckSupportInfo() {
    ClassState& s = State();
    if (!s.support) {
        // Name the file we looked for, without its folder.
        std::string name = s.libraryName;
        size_t slash = name.find_last_of('/');
        if (slash != std::string::npos) name.erase(0, slash + 1);
        const std::string text = name + " not found";
        KT_GetUiHooks().ErrorBox(text);
        SetErrorTextF("%s\n", text.c_str());
        s.lastStatus = kStatusNoLibrary;
        return false;
    }
    // The answer packs the status into bits 8 to 15 and the adapter count into the low byte:
    // 0x0103 is status 1 (done) with 3 adapters. The last status keeps the whole packed word, not
    // just the status byte.
    const uint32_t result = s.support();
    s.lastStatus = static_cast<int32_t>(result);
    const uint8_t status = static_cast<uint8_t>((result >> 8) & 0xff);
    const uint16_t count = static_cast<uint16_t>(result & 0xff);
    switch (status) {
    case kDone:
        s.adapterCount = count;
        s.errorText[0] = 0;
        return true;
    // Counts as success, but unlike kDone it leaves its warning in the error text.
    case kOldManager:
        SetErrorText("An ASPI manager whoich does not Support Windows is Installed\n");
        KT_GetUiHooks().InfoBox(s.errorText);
        s.adapterCount = count;
        return true;
    case kIllegalMode:
        SetErrorText("ASPI for Windows does not support this mode!\n");
        return false;
    case kNoAspi:
        SetErrorText("No ASPI managers were found!\n");
        return false;
    default:
        SetErrorText("Aspi for Windows not Installed\n");
        return false;
    }
}

uint16_t AspiCmd::GetHostAdapterCount() { return State().adapterCount; }
const char* AspiCmd::GetErrorText() { return State().errorText; }
int32_t AspiCmd::GetLastStatus() { return State().lastStatus; }

void AspiCmd::SetErrorText(const char* text) {
    ClassState& s = State();
    // The text goes through "%s" so that a percent sign in it is not read as a format. Longer
    // texts are cut to 255 characters plus the terminator.
    std::snprintf(s.errorText, sizeof s.errorText, "%s", text);
}

void AspiCmd::SetErrorTextF(const char* format, ...) {
    ClassState& s = State();
    va_list args;
    va_start(args, format);
    std::vsnprintf(s.errorText, sizeof s.errorText, format, args);
    va_end(args);
}

// The synchronous path asks for the length in the "too big" text, the asynchronous one does not.
void AspiCmd::SetExecErrorText(uint8_t status, int16_t hostAdapter, int32_t length, bool withLength) {
    switch (status) {
    case kAborted: SetErrorText("SCSI I/O: Aborted Command\n"); break;
    case kInvalidHostAdapter: SetErrorTextF("SCSI I/O: Invalid HostAdapter (%d)\n", hostAdapter); break;
    case kInvalidSrb: SetErrorText("SCSI I/O: Invalid SRB\n"); break;
    case kBusy: SetErrorText("SCSI I/O: Aspi is busy\n"); break;
    case kBufferTooBig:
        if (withLength)
            SetErrorTextF("SCSI I/O: Buffer to big (%li)\n", static_cast<long>(length));
        else
            SetErrorText("SCSI I/O: Buffer to big\n");
        break;
    default: SetErrorText("SCSI I/O: Error\n"); break;
    }
}

// Hands a request to the library, again while it answers "busy" (a bounded
// number of times). The answer becomes the last status. A request the
// library never took keeps "busy" as its own status, so nobody waits for it.
uint32_t AspiCmd::Send(void* request) {
    // Callers check that the send entry point exists before coming here, and the request must
    // begin with a QA_Header.
    ClassState& s = State();
    uint32_t result = s.send(request);
    // With 1000 retries 1 ms apart, a busy library is asked up to 1001 times and holds the caller
    // for about a second.
    for (int i = 0; result == kBusy && i < kBusyRetries; ++i) {
        KT_Clock::Get().SleepMs(kBusyRetryDelayMs);
        result = s.send(request);
    }
    s.lastStatus = static_cast<int32_t>(result);
    auto* header = static_cast<QA_Header*>(request);
    if (result == kBusy && QA_LoadStatus(header) == kPending) QA_StoreStatus(header, kBusy);
    return result;
}

bool AspiCmd::BufferInFlight(const void* buffer) {
    if (!buffer) return false;
    // Finished blocks are dropped first, so the wait of up to 10 seconds happens just when a
    // pending one names the buffer.
    SweepParked();
    if (!ParkedNames(buffer)) return false;
    bool clear = WaitUntil([&] { return !ParkedNames(buffer); }, kPendingWaitMs);
    SweepParked();
    return !clear;
}

// ---------------------------------------------------------------------------
// AspiCmd: requests of this connection

const char* AspiCmd::HostAdapterInquiry(int16_t& maxTargets) {
    ClassState& s = State();
    QA_HAInquiry request{};
    request.h.command = QA_SC_HA_INQUIRY;
    request.h.hostAdapter = static_cast<uint8_t>(hostAdapter_);
    request.h.flags = 0;
    if (!s.send) return nullptr;
    // Here the answer of the send call decides, not the status stored in the block.
    if (Send(&request) != kDone) return nullptr;

    std::memcpy(s.identifier, request.identifier, kIdentifierLength);
    s.identifier[kIdentifierLength] = 0;

    // A nonzero byte is taken as the number of targets. Zero means the adapter gave none, and the
    // number is worked out below as 2 or 8.
    int16_t targets = request.unique[3];
    if (targets == 0) {
        // The identifier is padded with blanks; "atapi" is compared without them.
        char bare[kIdentifierLength + 1];
        std::memcpy(bare, s.identifier, sizeof bare);
        // Strips blanks and zero bytes from the end, so "ATAPI" followed by eleven blanks becomes
        // "ATAPI" and matches whatever its case.
        for (int i = kIdentifierLength - 1; i >= 0 && (bare[i] == ' ' || bare[i] == 0); --i) bare[i] = 0;
        targets = 2;
        const bool atapi = EqualsNoCase(bare, "atapi");
        const bool esdi = std::strncmp(s.identifier, "ESDI", 4) == 0;
        if (!atapi && !esdi) {
            // Look for a device beyond the first two targets.
            for (int16_t t = 2; t <= 7; ++t) {
                AspiCmd probe(hostAdapter_, t, 0);
                // Device type 0 and the -1 for "no device" both fail this test; one target from 2
                // to 7 with a higher type is enough to report 8.
                if (probe.GetDeviceType() > 0) {
                    targets = 8;
                    break;
                }
            }
        }
    }
    if (std::strncmp(s.identifier, "epst", 4) == 0) KT_Global::SetParallelPortAdapter(true);
    maxTargets = targets;
    // Points into the class-wide buffer, which the next successful inquiry overwrites.
    return s.identifier;
}

int16_t AspiCmd::GetDeviceType() {
    ClassState& s = State();
    QA_GetDevType request{};
    request.h.command = QA_SC_GET_DEV_TYPE;
    request.h.hostAdapter = static_cast<uint8_t>(hostAdapter_);
    request.target = static_cast<uint8_t>(target_);
    request.lun = static_cast<uint8_t>(lun_);
    if (!s.send) return -1;
    Send(&request);
    // The answer of Send is ignored, because the status in the block tells whether a device was
    // found.
    if (QA_LoadStatus(&request.h) == kDone) {
        s.errorText[0] = 0;
        // The low five bits are the device type; the upper three hold the SCSI peripheral
        // qualifier. For example, 0x25 gives 5.
        return static_cast<int16_t>(request.deviceType & 0x1f);
    }
    SetErrorTextF("No Device at %i\n", target_);
    return -1;
}

bool AspiCmd::CheckRequest(int groupCode, int32_t length, uint8_t& cdbLength) {
    switch (groupCode) {
    case 0: cdbLength = 6; break;
    case 1: cdbLength = 10; break;
    case 2: cdbLength = 12; break;
    default:
        SetErrorTextF("SCSI I/O: Wrong GroupCode (%d)\n", groupCode);
        return false;
    }
    // Fill stores the length as unsigned, where -1 would become 4294967295.
    if (length < 0) {
        SetErrorTextF("SCSI I/O: Buffer to big (%li)\n", static_cast<long>(length));
        return false;
    }
    return true;
}

// May block for as long as BufferInFlight waits. A transfer of length 0 skips that check, since it
// names no data.
bool AspiCmd::CanSend(int32_t length, const void* buffer) {
    if (!State().send) return false;
    // A command that never came back may still write into this buffer.
    if (length > 0 && BufferInFlight(buffer)) {
        SetErrorText("SCSI I/O: Aspi is busy\n");
        return false;
    }
    return true;
}

// Expects a zeroed block and a cdb of at least cdbLength bytes. The post routine and its context
// are left to the caller, as they differ between the two kinds of command.
void AspiCmd::Fill(QA_ExecSCSICmd& srb, uint8_t flags, uint8_t cdbLength, int32_t length, void* buffer,
                   const uint8_t* cdb) const {
    srb.h.command = QA_SC_EXEC_SCSI_CMD;
    srb.h.hostAdapter = static_cast<uint8_t>(hostAdapter_);
    srb.h.flags = flags;
    srb.target = static_cast<uint8_t>(target_);
    srb.lun = static_cast<uint8_t>(lun_);
    srb.bufferLength = static_cast<uint32_t>(length);
    srb.buffer = static_cast<uint8_t*>(buffer);
    srb.senseLength = kSenseLength;
    srb.cdbLength = cdbLength;
    std::memcpy(srb.cdb, cdb, cdbLength);
}

// Runs one command to its end in the block shared by all connections, so two of these calls must
// never overlap. False covers refused, failed and timed-out commands, and the error text is not
// renewed when no library is loaded.
bool AspiCmd::ExecScsiCmd(int groupCode, uint8_t flags, int32_t length, void* buffer, const uint8_t* cdb) {
    ClassState& s = State();
    if (!s.syncBlock) s.syncBlock = new (std::nothrow) QA_ExecSCSICmd;
    if (!s.syncBlock) {
        SetErrorText("SCSI I/O: Error\n");
        return false;
    }
    QA_ExecSCSICmd& srb = *s.syncBlock;
    // Clears what the previous command left in the block, its sense bytes and status included.
    std::memset(&srb, 0, sizeof srb);

    uint8_t cdbLength = 0;
    if (!CheckRequest(groupCode, length, cdbLength)) return false;
    Fill(srb, static_cast<uint8_t>(flags | kEventNotify), cdbLength, length, buffer, cdb);
    srb.post = &AspiEvent::Post;
    srb.postContext = &Event();

    if (!CanSend(length, buffer)) return false;

    Event().Reset(); // a late signal of an earlier command must not end this one
    Send(&srb);
    // The library may finish the command within the send call, in which case there is nothing to
    // wait for.
    uint8_t status = QA_LoadStatus(&srb.h);
    if (status == kPending) {
        switch (Event().Wait(kSyncWaitMs)) {
        case AspiEvent::kFailed: KT_GetUiHooks().ErrorBox("ASPI WAIT FAILED"); break;
        case AspiEvent::kSignalled: break;
        case AspiEvent::kAbandoned: KT_GetUiHooks().ErrorBox("ASPI WAIT ANANDONED"); break;
        case AspiEvent::kTimeout: KT_GetUiHooks().ErrorBox("SCSI TIMEOUT OCCURED"); break;
        }
        Event().Reset();
        // Read again whatever the wait returned: a command that ended just as the wait timed out
        // still counts by its real status.
        status = QA_LoadStatus(&srb.h);
    }

    // The sense area is the library's until the status is final.
    if (status != kPending)
        std::memcpy(sense_, srb.senseArea, kSenseLength);
    else
        std::memset(sense_, 0, kSenseLength);

    switch (status) {
    case kPending:
        AbortCommand(&srb);
        SetErrorText("SCSI I/O: Timeout\n");
        // The abort may have ended the command meanwhile. If so, the block stays in use for the
        // next call, though this one still reports a timeout.
        if (QA_LoadStatus(&srb.h) == kPending) {
            // Still the library's: keep it (and its buffer) out of use.
            Park(&srb.h, length > 0 ? buffer : nullptr, &ReleaseExec);
            // The next synchronous command allocates a fresh block instead of writing over this
            // one.
            s.syncBlock = nullptr;
        }
        return false;
    case kDone:
        s.errorText[0] = 0;
        return true;
    default:
        SetExecErrorText(status, hostAdapter_, length, true);
        return false;
    }
}

bool AspiCmd::ExecScsiCmdAsync(int groupCode, uint8_t flags, int32_t length, void* buffer,
                               const uint8_t* cdb) {
    // Starting a new command over an unpolled one waits for the old one and discards its status
    // and sense bytes. If it does not end within the bound, it is parked, the new command is not
    // sent and the text "Command pending..." remains.
    if (pending_) {
        SetErrorText("Command pending...");
        // The earlier command shares the caller's buffer: it must end first.
        if (!FinishPending()) return false;
    }
    uint8_t cdbLength = 0;
    if (!CheckRequest(groupCode, length, cdbLength)) return false;
    if (!CanSend(length, buffer)) return false;
    auto* srb = new (std::nothrow) QA_ExecSCSICmd;
    if (!srb) {
        SetErrorText("SCSI I/O: Error\n");
        return false;
    }
    std::memset(srb, 0, sizeof *srb);
    Fill(*srb, flags, cdbLength, length, buffer, cdb);
    srb->post = &PostAsync;
    srb->postContext = nullptr;
    // From here the connection owns the block, until PollScsiCmd frees it or FinishPending frees
    // or parks it.
    pending_ = srb;
    Send(srb); // the outcome is read from the block by PollScsiCmd
    // True even if the library stayed busy through all retries: Send then stores "busy" in the
    // block, and the next poll returns -1.
    return true;
}

int16_t AspiCmd::PollScsiCmd() {
    if (!pending_) return 0;
    const uint8_t status = QA_LoadStatus(&pending_->h);
    if (status == kPending) return 1;
    // Everything needed from the block is copied before it is deleted. The sense bytes are taken
    // on success too.
    std::memcpy(sense_, pending_->senseArea, kSenseLength);
    const int32_t length = static_cast<int32_t>(pending_->bufferLength);
    delete pending_;
    // A failure is therefore reported once; another poll finds nothing pending and returns 0.
    pending_ = nullptr;
    if (status == kDone) {
        State().errorText[0] = 0;
        return 0;
    }
    SetExecErrorText(status, hostAdapter_, length, false);
    return -1;
}

// True does not mean the request has ended, since a timeout gives the same answer; PollScsiCmd
// tells the outcome. The block must not be polled away or finished elsewhere during the wait.
bool AspiCmd::WaitScsiCmd(int64_t maxMs) {
    if (!KT_Clock::Get().IsReal()) return false;
    if (!pending_) return true;
    const QA_Header* request = &pending_->h;
    AsyncCompletion& c = Async();
    std::unique_lock<std::mutex> lock(c.mutex);
    // The condition variable is shared by all connections, so a wake-up may belong to another
    // request; the status check sends the waiter back to sleep. A negative maxMs counts as 0.
    c.ended.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(maxMs, 0)),
                     [&] { return QA_LoadStatus(request) != kPending; });
    return true;
}

bool AspiCmd::FinishPending() {
    if (!pending_) return true;
    QA_ExecSCSICmd* request = pending_;
    // Cleared before the wait so that the connection is free for a new request on both ways out.
    pending_ = nullptr;
    if (WaitUntil([&] { return QA_LoadStatus(&request->h) != kPending; }, kPendingWaitMs)) {
        delete request;
        return true;
    }
    // A block with length 0 is parked without a buffer, so it holds up no later command.
    Park(&request->h, request->bufferLength ? request->buffer : nullptr, &ReleaseExec);
    return false;
}

// Names srb to the library but neither frees nor waits for it; the caller must look at its status
// afterwards. The class-wide last status is overwritten with the answer to the abort.
int32_t AspiCmd::AbortCommand(void* srb) {
    ClassState& s = State();
    if (!s.send) return kError;
    QA_Abort request{};
    request.h.command = QA_SC_ABORT_SRB;
    request.h.hostAdapter = static_cast<uint8_t>(hostAdapter_);
    request.h.flags = 0;
    request.request = srb;
    Send(&request);
    return s.lastStatus;
}

int32_t AspiCmd::ResetDevice() {
    ClassState& s = State();
    if (!s.send) return kError;
    // Allocated on the heap, because a reset that outlasts the wait is parked and must outlive
    // this call.
    auto* request = new (std::nothrow) QA_ResetDev{};
    if (!request) {
        SetErrorText("SCSI I/O: Device reset failed\n");
        return kError;
    }
    request->h.command = QA_SC_RESET_DEV;
    request->h.hostAdapter = static_cast<uint8_t>(hostAdapter_);
    request->h.flags = 0;
    request->target = static_cast<uint8_t>(target_);
    request->lun = static_cast<uint8_t>(lun_);
    Send(request);
    if (!WaitUntil([&] { return QA_LoadStatus(&request->h) != kPending; }, kResetWaitMs)) {
        Park(&request->h, nullptr, &ReleaseReset);
        SetErrorText("SCSI I/O: Device reset did not finish in time\n");
        return kError;
    }
    // The status is taken before the block is freed, as it is needed for the text and the result.
    const uint8_t status = QA_LoadStatus(&request->h);
    delete request;
    if (status != kDone) {
        const char* detail = GetLibraryErrorText();
        // The colon appears only with a library text: status 4 gives "failed (04)" alone, or
        // "failed (04): " followed by the detail.
        SetErrorTextF("SCSI I/O: Device reset failed (%02x)%s%s\n", status, *detail ? ": " : "", detail);
    }
    return status;
}

// The destination must have room for 32 bytes. They are all zero before the first command and
// after a synchronous one that was still pending when its wait ended.
void AspiCmd::GetSense(uint8_t* destination) const { std::memcpy(destination, sense_, kSenseLength); }
