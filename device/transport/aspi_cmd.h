// AspiCmd: the program's only road to the drives. One object stands for one
// connection to a logical unit (host adapter, target, LUN); the library, its
// entry points, the completion event, the last ASPI status, the host-adapter
// count and the last error text are class-wide.
//
// The ASPI-style library (libquillory_aspi.so, platform/aspi/quillory_aspi.h)
// is loaded at run time with dlopen: first from the folder of the program,
// then by its plain name. Tests hand in scripted entry points instead
// (UseEntryPoints), so every request can be answered from a table.
//
// Synchronous requests carry QA_SRB_EVENT_NOTIFY and our completion event as
// the post routine's context; the event is reset before every send, so a
// late signal of an earlier command never ends a later one. Every wait is
// bounded and goes through KT_Clock. A request block that the library may
// still write to (a command that did not come back in time) is never freed
// or reused: it is parked until it finishes, and a data buffer it names is
// not handed to another command before then.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/aspi/quillory_aspi.h"

// The completion object of synchronous commands: an auto-reset event that
// the library's post routine signals.
class AspiEvent {
public:
    enum WaitResult { kSignalled, kTimeout, kFailed, kAbandoned };

    // Makes the event usable (not signalled). Nothing when it is open.
    void Open();
    // Closes it: a waiter ends with kAbandoned, later waits fail.
    void Close();
    bool IsOpen() const;
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is signalled (and takes the signal), at most
    // timeoutMs on KT_Clock. kFailed when the event is not open.
    WaitResult Wait(int64_t timeoutMs);

    // The post routine handed to the library: context is the event.
    static void Post(void* request, void* context);

private:
    mutable std::mutex mutex_;
    bool open_ = false;
    bool signalled_ = false;
};

class AspiCmd {
public:
    // ASPI status values the program tells apart (quillory_aspi.h).
    static constexpr uint8_t kPending = QA_SS_PENDING;
    static constexpr uint8_t kDone = QA_SS_COMP;
    static constexpr uint8_t kAborted = QA_SS_ABORTED;
    static constexpr uint8_t kError = QA_SS_ERR;
    static constexpr uint8_t kInvalidHostAdapter = QA_SS_INVALID_HA;
    static constexpr uint8_t kInvalidSrb = QA_SS_INVALID_SRB;
    static constexpr uint8_t kOldManager = QA_SS_OLD_MANAGER;
    static constexpr uint8_t kIllegalMode = QA_SS_ILLEGAL_MODE;
    static constexpr uint8_t kNoAspi = QA_SS_NO_ASPI;
    static constexpr uint8_t kBusy = QA_SS_ASPI_IS_BUSY;
    static constexpr uint8_t kBufferTooBig = QA_SS_BUFFER_TO_BIG;
    // Last status after a support check that found no library.
    static constexpr int32_t kStatusNoLibrary = 227;

    // Direction flags of an execute request.
    static constexpr uint8_t kDirIn = QA_SRB_DIR_IN;
    static constexpr uint8_t kDirOut = QA_SRB_DIR_OUT;
    static constexpr uint8_t kEventNotify = QA_SRB_EVENT_NOTIFY;

    static constexpr int kSenseLength = 32;
    static constexpr int kErrorTextSize = 256;
    static constexpr int kIdentifierLength = 16;

    // Bounds of every wait (milliseconds on KT_Clock).
    static constexpr int64_t kSyncWaitMs = 720000;   // a synchronous command
    static constexpr int64_t kPendingWaitMs = 10000; // an earlier request still in flight
    static constexpr int64_t kResetWaitMs = 30000;   // a device reset
    static constexpr int64_t kPollSliceMs = 5;       // step of the waits above
    static constexpr int kBusyRetries = 1000;        // re-sends while the library is busy
    static constexpr int64_t kBusyRetryDelayMs = 1;

    AspiCmd(int16_t hostAdapter, int16_t target, int16_t lun);
    AspiCmd(const AspiCmd&) = delete;
    AspiCmd& operator=(const AspiCmd&) = delete;
    // Waits (bounded) for a pending request before releasing its block; one
    // that does not finish is parked, never freed under the library.
    virtual ~AspiCmd();

    // Class-wide: the library and its state.
    static bool LoadAspi();
    static void UnloadAspi();
    static bool CheckSupportInfo();
    static uint16_t GetHostAdapterCount();
    static const char* GetErrorText();
    static int32_t GetLastStatus();
    static bool IsLoaded();

    // The adapter's 16-character identifier (a class-wide buffer) and its
    // number of targets, or null on failure (maxTargets untouched).
    const char* HostAdapterInquiry(int16_t& maxTargets);
    // Peripheral device type of this target and LUN (0-31), or -1.
    int16_t GetDeviceType();
    // Group code 0, 1 or 2: a 6-, 10- or 12-byte command block. True when
    // the command completed with status 1.
    bool ExecScsiCmd(int groupCode, uint8_t flags, int32_t length, void* buffer, const uint8_t* cdb);
    // True when the request was handed to the library.
    bool ExecScsiCmdAsync(int groupCode, uint8_t flags, int32_t length, void* buffer,
                          const uint8_t* cdb);
    // 1 still pending, 0 done (or nothing pending), -1 failed.
    int16_t PollScsiCmd();
    // Blocks until the pending asynchronous request has ended (the library
    // signals it through the request's post routine) or maxMs of real time
    // have passed, and says true. False at once, without waiting, when the
    // clock in use is not the real one: waits then go through the clock.
    bool WaitScsiCmd(int64_t maxMs);
    // Status of the abort request for srb (4 without the library).
    int32_t AbortCommand(void* srb);
    // Final status of a device reset of this target (1 = done; 4 without the
    // library or when the reset does not finish in time).
    int32_t ResetDevice();
    void GetSense(uint8_t* destination) const;
    const uint8_t* Sense() const { return sense_; }

    int16_t GetHostAdapter() const { return hostAdapter_; }
    int16_t GetTarget() const { return target_; }
    int16_t GetLun() const { return lun_; }

    // The asynchronous request started last and not yet polled to its end.
    bool HasPendingRequest() const { return pending_ != nullptr; }
    const QA_ExecSCSICmd* PendingRequest() const { return pending_; }
    // Waits (bounded) for the pending request to end and releases it; one
    // that does not end is parked. True when nothing of this object is
    // still in flight afterwards.
    bool FinishPending();

    // True when a request that has not finished (waited for, bounded) still
    // names buffer: the buffer must then be neither freed nor reused.
    static bool BufferInFlight(const void* buffer);

    // Entry points: scripted ones for tests (both may be null: "no library"),
    // or the shared library by name (the default). Unloads what is loaded.
    static void UseEntryPoints(QA_GetSupportInfoFn support, QA_SendCommandFn send);
    static void UseLibrary(const char* name = QUILLORY_ASPI_LIBRARY);
    // The library's own text of its last failure ("" when it has none).
    static const char* GetLibraryErrorText();
    // What the library has to tell the user once (the virtual recorders'
    // configuration problems and unusable disc folders), one line each;
    // loads the library when it is not loaded yet. "" when nothing.
    static std::string GetLibraryNotices();
    static AspiEvent& CompletionEvent();
    // Request blocks kept because the library may still write to them.
    static int ParkedRequestCount();

private:
    static uint32_t Send(void* request);
    static void SetErrorText(const char* text);
    static void SetErrorTextF(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The status texts of a finished execute request.
    static void SetExecErrorText(uint8_t status, int16_t hostAdapter, int32_t length, bool withLength);
    // The CDB length of groupCode (0: 6, 1: 10, 2: 12 bytes); false, with a
    // text, for another group or a negative length.
    static bool CheckRequest(int groupCode, int32_t length, uint8_t& cdbLength);
    // False (with a text when busy) while no library is loaded or an
    // unfinished command may still write into buffer.
    static bool CanSend(int32_t length, const void* buffer);
    void Fill(QA_ExecSCSICmd& srb, uint8_t flags, uint8_t cdbLength, int32_t length, void* buffer,
              const uint8_t* cdb) const;

    int16_t target_;
    int16_t lun_;
    int16_t hostAdapter_;
    uint8_t sense_[kSenseLength] = {};
    QA_ExecSCSICmd* pending_ = nullptr;
};
