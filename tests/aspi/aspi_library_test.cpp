// Request handling of the ASPI-style library against scripted targets and a
// recorder behind the virtual adapter: status and sense mapping, refusals,
// worker-thread ordering, abort, reset, bounded waits and unload.
#include "platform/aspi/aspi_internal.h"
#include "platform/aspi/aspi_virtual.h"
#include "aspi/fake_sysfs.h"
#include "aspi/scripted_target.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using aspitest::ScriptedTarget;
using qaspi::Command;

// Counts post calls and remembers the status each one saw.
struct Completion {
    // Guards the fields below, because a post may run on a worker thread while the test thread is
    // waiting or counting.
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    std::uint8_t statusSeen = 0xff;
    std::thread::id thread;  // where the last post ran

    // Static, so that its address fits the plain function pointer in the request; the Completion
    // arrives as the context. The status is loaded here, inside the post, which lets a test prove
    // that the final status was stored before the post was called. The notify stays under the lock
    // because the Completion usually lives on a test's stack: a waiter cannot return and destroy
    // the condition variable while notify_all is still using it.
    static void Post(void* request, void* context) {
        auto* self = static_cast<Completion*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->calls;
        self->thread = std::this_thread::get_id();
        self->statusSeen = QA_LoadStatus(static_cast<QA_Header*>(request));
        self->cv.notify_all();
    }
    // Returns once at least n posts have run, including posts that came before the wait began.
    // There is no time limit, so a post that never comes hangs the test instead of failing it.
    void WaitCalls(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return calls >= n; });
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// Counts commands that joined a queue.
struct QueueWatch {
    std::mutex mutex;
    std::condition_variable cv;
    // Counts up over the life of the fixture and is not reset by a second Build, so WaitJoined
    // takes a total and not a number of new commands.
    int joined = 0;
    void Note() {
        std::lock_guard<std::mutex> lock(mutex);
        ++joined;
        cv.notify_all();
    }
    void WaitJoined(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return joined >= n; });
    }
};

// A recorder as the virtual recorder library presents one.
class FakeRecorder : public vrec::Target {
public:
    std::atomic<int> resets{0};
    std::atomic<bool> atOnce{false};
    // A plain vector without a lock: read it after the send has returned or the post has been
    // seen, not while a write may be running.
    std::vector<std::uint8_t> written;
    std::atomic<std::thread::id> ranOn{};   // where the last command ran

    // Plays three kinds of command: INQUIRY returns a fixed identity, TEST UNIT READY fails with a
    // check condition, and other data-out commands have their bytes recorded. Anything else leaves
    // the request as the library prepared it.
    void Execute(vrec::ScsiRequest& r) override {
        ranOn = std::this_thread::get_id();
        if (r.cdb[0] == 0x12 && r.direction == vrec::Direction::In) {
            // 36 bytes without the terminator: 8 header bytes, 8 of vendor, 16 of product and 4 of
            // revision. The fifth byte, 0x1f, is the count of bytes after it, 36 - 5 = 31. The
            // tests find the vendor at offset 8.
            static const char id[] = "\x05\x80\x02\x02\x1f\0\0\0QUILLORYVIRTUAL WRITER  1.00";
            // A short buffer gets a cut answer and a long one a residual: 36 bytes asked give
            // residual 0, 96 would give 60. The - 1 keeps the string's terminating zero out of the
            // answer.
            std::uint32_t n = std::min<std::uint32_t>(r.dataLength, sizeof id - 1);
            std::memcpy(r.data, id, n);
            r.residual = r.dataLength - n;
        } else if (r.cdb[0] == 0x00) {
            // Check condition with fixed-format sense data: sense key 2 (not ready) and additional
            // code 0x3A (medium not present). The tests look for these bytes at offsets 2 and 12
            // of the caller's sense area.
            r.status = 0x02;
            r.sense[0] = 0x70;
            r.sense[2] = 0x02;
            r.sense[12] = 0x3A;
            r.senseLength = 18;
        } else if (r.direction == vrec::Direction::Out) {
            // Replaces the bytes of the previous write, so a test sees the last data-out command
            // alone.
            written.assign(r.data, r.data + r.dataLength);
        }
    }
    void Reset() override { ++resets; }
    int PeripheralType() const override { return 5; }
    bool AnswersAtOnce() override { return atOnce; }
};

// Builds a zeroed execute request, so the lun, the result fields and, without a completion, the
// post pointer start as zero. The caller owns the returned block and must keep it, its buffer and
// its Completion alive until the request has ended.
QA_ExecSCSICmd Exec(int adapter, int target, std::uint8_t opcode, std::uint8_t flags, std::uint8_t* buffer,
                    std::uint32_t length, Completion* completion = nullptr) {
    QA_ExecSCSICmd r;
    std::memset(&r, 0, sizeof r);
    r.h.command = QA_SC_EXEC_SCSI_CMD;
    r.h.hostAdapter = static_cast<std::uint8_t>(adapter);
    r.h.flags = flags;
    r.target = static_cast<std::uint8_t>(target);
    r.senseLength = 32;
    // Opcodes below 0x20 belong to the six-byte command group, so 0x12 gets 6 and 0x2A gets 10.
    // The ten bytes would be wrong for opcodes of the longer groups, which these tests do not
    // send.
    r.cdbLength = opcode >= 0x20 ? 10 : 6;
    r.cdb[0] = opcode;
    r.buffer = buffer;
    r.bufferLength = length;
    if (completion) {
        r.post = &Completion::Post;
        r.postContext = completion;
    }
    return r;
}

// With the notify flag Send returns the final status; without it a queued command returns
// QA_SS_PENDING and reports through its post.
constexpr std::uint8_t kSyncIn = QA_SRB_EVENT_NOTIFY | QA_SRB_DIR_IN;
constexpr std::uint8_t kSyncOut = QA_SRB_EVENT_NOTIFY | QA_SRB_DIR_OUT;
constexpr std::uint8_t kSync = QA_SRB_EVENT_NOTIFY;

// Sets up a library with two adapters: 0 leads to the scripted drive, 1 to the fake recorder
// through a VirtualTarget. The callbacks given to the library point back into this fixture, so the
// library must go before the other members do.
class AspiLibrary : public ::testing::Test {
protected:
    void SetUp() override { Build({}); }
    void TearDown() override { library.reset(); }

    // Replaces the library with one that uses the given options; tests that need short waits call
    // it again after SetUp. The old library is dropped first so that two never share the drive.
    // The caller's onQueued, if set, is overwritten.
    void Build(qaspi::Options options) {
        library.reset();
        options.onQueued = [this](int, int, std::size_t) { queued.Note(); };
        std::vector<qaspi::AdapterSpec> adapters(2);
        adapters[0].identifier = "atapi";
        // Claims two targets but gets a device for target 0 alone. Target 1 is therefore a valid
        // address with nothing behind it, which the tests use for the "no device" results.
        adapters[0].targetCount = 2;
        adapters[0].targets.push_back({0, 0, drive});
        adapters[1].identifier = "virtual";
        adapters[1].targetCount = 1;
        // Looks at recorderPresent at the time of the call, so a test can make the recorder vanish
        // without building a new library.
        auto resolve = [this](int id) -> vrec::Target* { return id == 0 && recorderPresent ? &recorder : nullptr; };
        adapters[1].targets.push_back({0, 0, std::make_shared<qaspi::VirtualTarget>(resolve, 0)});
        adapters[1].liveTargetCount = [this] { return recorderPresent ? 1 : 0; };
        library = std::make_unique<qaspi::Library>(std::move(adapters), options);
    }

    std::uint32_t Send(void* request) { return library->Send(request); }

    // Shared with the adapter list, so the drive can outlive either side; the unload test still
    // has a command inside it when the library object is gone.
    std::shared_ptr<ScriptedTarget> drive = std::make_shared<ScriptedTarget>();
    FakeRecorder recorder;
    std::atomic<bool> recorderPresent{true};
    QueueWatch queued;
    // Declared last and therefore destroyed first, even if TearDown has not already reset it.
    std::unique_ptr<qaspi::Library> library;
};

TEST_F(AspiLibrary, AdapterInquiryAndDeviceTypes) {
    // The status sits in the second byte and the adapter count in the lowest one. A library
    // without adapters reports QA_SS_NO_ASPI and count 0.
    EXPECT_EQ(library->SupportInfo(), (static_cast<std::uint32_t>(QA_SS_COMP) << 8) | 2u);
    EXPECT_EQ(qaspi::Library({}).SupportInfo(), static_cast<std::uint32_t>(QA_SS_NO_ASPI) << 8);

    struct {
        int adapter;
        std::uint8_t status;
        const char* identifier;
        int targets;
    } inquiries[] = {
        {0, QA_SS_COMP, "atapi           ", 2},
        {1, QA_SS_COMP, "virtual         ", 1},
        {2, QA_SS_INVALID_HA, nullptr, 0},
    };
    for (const auto& k : inquiries) {
        QA_HAInquiry r{};
        r.h.command = QA_SC_HA_INQUIRY;
        r.h.hostAdapter = static_cast<std::uint8_t>(k.adapter);
        EXPECT_EQ(Send(&r), k.status);
        EXPECT_EQ(QA_LoadStatus(&r.h), k.status);
        // The adapter count is filled in even when the adapter asked for does not exist, so a
        // caller can learn the valid range from a refused inquiry.
        EXPECT_EQ(r.adapterCount, 2);
        if (!k.identifier)
            continue;
        // The name fields are 16 bytes padded with spaces and are read by length, not as
        // terminated strings: "atapi" is followed by 11 spaces.
        EXPECT_EQ(std::string(r.identifier, 16), k.identifier);
        EXPECT_EQ(std::string(r.managerId, 16), "quillory ASPI   ");
        EXPECT_EQ(r.unique[3], k.targets);
    }

    struct {
        int adapter, target, lun;
        std::uint8_t status;
        int type;
    } types[] = {
        {0, 0, 0, QA_SS_COMP, 5},
        {0, 1, 0, QA_SS_ERR, -1},
        {0, 0, 1, QA_SS_ERR, -1},
        {1, 0, 0, QA_SS_COMP, 5},
        {2, 0, 0, QA_SS_INVALID_HA, -1},
    };
    drive->type = 5;
    // A type of -1 means the field is not compared, since the request failed. Target 1 and lun 1
    // of adapter 0 give QA_SS_ERR because the adapter exists, while adapter 2 gives
    // QA_SS_INVALID_HA.
    for (const auto& k : types) {
        QA_GetDevType r{};
        r.h.command = QA_SC_GET_DEV_TYPE;
        r.h.hostAdapter = static_cast<std::uint8_t>(k.adapter);
        r.target = static_cast<std::uint8_t>(k.target);
        r.lun = static_cast<std::uint8_t>(k.lun);
        EXPECT_EQ(Send(&r), k.status) << k.adapter << "/" << k.target << "/" << k.lun;
        if (k.type >= 0) {
            EXPECT_EQ(r.deviceType, k.type);
        }
    }
}

// Lets the drive answer the same 200-byte read in different ways and checks what arrives in the
// caller's block. Target status 0x04 (condition met) still counts as success; 0x02 and 0x08 fail
// with a good host status; a host error or timeout fails with target status 0.
TEST_F(AspiLibrary, SynchronousResultsMapOntoStatusSenseAndData) {
    struct Case {
        const char* name;
        std::function<void(Command&)> answer;
        std::uint8_t status, hostStatus, targetStatus, senseKey;
        std::uint32_t residual;
        int filled;  // leading bytes of the caller's buffer that carry data
    };
    // Makes an answer that delivers n bytes and reports the rest as residual: fill(100) on the
    // 200-byte read leaves 200 - 100 = 100.
    auto fill = [](std::uint32_t n) {
        return [n](Command& c) {
            std::memset(c.data, 0xA5, n);
            c.residual = c.length - n;
        };
    };
    const Case cases[] = {
        {"good", fill(200), QA_SS_COMP, QA_HASTAT_OK, 0x00, 0, 0, 200},
        {"short transfer", fill(100), QA_SS_COMP, QA_HASTAT_OK, 0x00, 0, 100, 100},
        {"condition met",
         [f = fill(200)](Command& c) {
             f(c);
             c.targetStatus = 0x04;
         },
         QA_SS_COMP, QA_HASTAT_OK, 0x04, 0, 0, 200},
        {"check condition",
         [](Command& c) {
             c.targetStatus = 0x02;
             c.sense[0] = 0x70;
             c.sense[2] = 0x06;
             c.sense[12] = 0x28;
             c.senseLength = 18;
             c.residual = c.length;
         },
         QA_SS_ERR, QA_HASTAT_OK, 0x02, 0x06, 200, 0},
        {"busy", [](Command& c) { c.targetStatus = 0x08; c.residual = c.length; }, QA_SS_ERR, QA_HASTAT_OK, 0x08, 0, 200, 0},
        {"host error",
         [](Command& c) {
             // The target writes a full buffer and then reports a host error. The row expects none
             // of it in the caller's buffer and a residual of the whole 200 bytes, although the
             // answer set no residual.
             std::memset(c.data, 0xA5, c.length);
             c.hostStatus = QA_HASTAT_ERROR;
         },
         QA_SS_ERR, QA_HASTAT_ERROR, 0x00, 0, 200, 0},
        {"timeout", [](Command& c) { c.hostStatus = QA_HASTAT_TIMEOUT; }, QA_SS_ERR, QA_HASTAT_TIMEOUT, 0x00, 0, 200, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        drive->answer = k.answer;
        // 0xEE differs from the 0xA5 the answers write, so the loop below can tell delivered bytes
        // from untouched ones.
        std::vector<std::uint8_t> buffer(200, 0xEE);
        Completion done;
        QA_ExecSCSICmd r = Exec(0, 0, 0x28, kSyncIn, buffer.data(), 200, &done);
        // Filled with a nonzero pattern so that the zero expected at byte 31 proves clearing: the
        // check condition row supplies 18 sense bytes, and the other rows supply none.
        std::memset(r.senseArea, 0xCC, sizeof r.senseArea);
        EXPECT_EQ(Send(&r), k.status);
        EXPECT_EQ(QA_LoadStatus(&r.h), k.status);
        EXPECT_EQ(r.hostStatus, k.hostStatus);
        EXPECT_EQ(r.targetStatus, k.targetStatus);
        EXPECT_EQ(r.senseArea[2] & 0x0f, k.senseKey);
        EXPECT_EQ(r.senseArea[31], 0) << "sense area cleared beyond the sense data";
        EXPECT_EQ(r.residual, k.residual);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(buffer[i], i < k.filled ? 0xA5 : 0xEE) << "byte " << i;
        // A synchronous request calls its post too, exactly once and with the final status already
        // in the block.
        EXPECT_EQ(done.Calls(), 1);
        EXPECT_EQ(done.statusSeen, k.status);
    }
}

// Sends requests that must be refused before any command runs. The device limit is set on the
// drive, so the library's own limit is tried on adapter 1, where that setting does not apply.
TEST_F(AspiLibrary, BadRequestsEndWithoutReachingTheTarget) {
    drive->maxTransfer = 65536;
    std::vector<std::uint8_t> big(QA_MAX_TRANSFER + 1);
    struct Case {
        const char* name;
        int adapter, target, cdbLength;
        std::uint8_t flags;
        bool nullBuffer;
        std::uint32_t length;
        std::uint8_t status, hostStatus;
    };
    const Case cases[] = {
        {"cdb length 7", 0, 0, 7, kSyncIn, false, 16, QA_SS_INVALID_SRB, QA_HASTAT_OK},
        {"both directions", 0, 0, 10, kSyncIn | QA_SRB_DIR_OUT, false, 16, QA_SS_INVALID_SRB, QA_HASTAT_OK},
        {"no buffer", 0, 0, 10, kSyncIn, true, 16, QA_SS_INVALID_SRB, QA_HASTAT_OK},
        {"no device", 0, 1, 10, kSyncIn, false, 16, QA_SS_ERR, QA_HASTAT_ERROR},
        {"no adapter", 5, 0, 10, kSyncIn, false, 16, QA_SS_INVALID_HA, QA_HASTAT_OK},
        {"above the library limit", 1, 0, 10, kSyncIn, false, QA_MAX_TRANSFER + 1, QA_SS_BUFFER_TO_BIG, QA_HASTAT_OK},
        {"above the device limit", 0, 0, 10, kSyncIn, false, 65537, QA_SS_BUFFER_TO_BIG, QA_HASTAT_OK},
        {"above the device limit, async", 0, 0, 10, QA_SRB_DIR_IN, false, 65537, QA_SS_BUFFER_TO_BIG, QA_HASTAT_OK},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Completion done;
        QA_ExecSCSICmd r = Exec(k.adapter, k.target, 0x28, k.flags, k.nullBuffer ? nullptr : big.data(), k.length, &done);
        // Exec chose 10 for opcode 0x28; the row's value replaces it so that a bad length can be
        // sent.
        r.cdbLength = static_cast<std::uint8_t>(k.cdbLength);
        EXPECT_EQ(Send(&r), k.status);
        EXPECT_EQ(QA_LoadStatus(&r.h), k.status);
        EXPECT_EQ(r.hostStatus, k.hostStatus);
        // The post has already run when Send returns, even for the asynchronous row: a refused
        // request never becomes pending, and its status comes back directly.
        EXPECT_EQ(done.Calls(), 1);
        EXPECT_FALSE(library->LastErrorText().empty());
    }
    EXPECT_TRUE(drive->Log().empty());
    EXPECT_EQ(recorder.written.size(), 0u);

    // The device limit itself passes.
    QA_ExecSCSICmd r = Exec(0, 0, 0x28, kSyncIn, big.data(), 65536);
    EXPECT_EQ(Send(&r), QA_SS_COMP);
    EXPECT_EQ(drive->Log().size(), 1u);
}

TEST_F(AspiLibrary, AsynchronousCommandsRunInOrderAndASynchronousOneWaitsBehindThem) {
    // Keeps the drive inside the first command until Release, so everything sent after it stays
    // queued and can be examined.
    drive->Hold(0x2A);
    std::uint8_t a[4] = {'A', 'A', 'A', 'A'};
    std::uint8_t b[4] = {'o', 'l', 'd', '!'};
    Completion doneA, doneB, doneC;
    QA_ExecSCSICmd ra = Exec(0, 0, 0x2A, QA_SRB_DIR_OUT, a, 4, &doneA);
    QA_ExecSCSICmd rb = Exec(0, 0, 0x2E, QA_SRB_DIR_OUT, b, 4, &doneB);
    QA_ExecSCSICmd rc = Exec(0, 0, 0x00, 0, nullptr, 0, &doneC);
    EXPECT_EQ(Send(&ra), QA_SS_PENDING);
    EXPECT_EQ(Send(&rb), QA_SS_PENDING);
    EXPECT_EQ(Send(&rc), QA_SS_PENDING);
    // Waits until A is really running; B and C must then still be pending, since commands for this
    // drive run one at a time.
    drive->WaitEntered(0x2A);
    EXPECT_EQ(QA_LoadStatus(&rb.h), QA_SS_PENDING);
    EXPECT_EQ(QA_LoadStatus(&rc.h), QA_SS_PENDING);
    // B has not started, so its data is taken as it is when it starts.
    std::memcpy(b, "new!", 4);

    std::uint8_t inquiry[36] = {};
    std::uint32_t syncStatus = 0xff;
    // A synchronous send blocks its caller, so it needs its own thread while the test thread keeps
    // the drive held.
    std::thread sync([&] {
        QA_ExecSCSICmd rs = Exec(0, 0, 0x12, kSyncIn, inquiry, sizeof inquiry);
        syncStatus = Send(&rs);
    });
    // Four commands: A, B, C and the synchronous one. Without this wait the drive could be
    // released and the queue run empty before the last one joined, and the order in the log would
    // prove nothing about waiting behind the others.
    queued.WaitJoined(4);
    drive->Release(0x2A);
    // Must follow the release, or both threads would wait for the held command. It also makes
    // syncStatus readable without a lock.
    sync.join();

    EXPECT_EQ(syncStatus, QA_SS_COMP);
    EXPECT_EQ(drive->Log(), (std::vector<std::uint8_t>{0x2A, 0x2E, 0x00, 0x12}));
    EXPECT_EQ(drive->SeenOut(), (std::vector<std::uint8_t>{'n', 'e', 'w', '!'}));
    for (auto* pair : {&doneA, &doneB, &doneC}) {
        EXPECT_EQ(pair->Calls(), 1);
        EXPECT_EQ(pair->statusSeen, QA_SS_COMP);
    }
    EXPECT_EQ(QA_LoadStatus(&ra.h), QA_SS_COMP);
    EXPECT_EQ(QA_LoadStatus(&rc.h), QA_SS_COMP);
}

TEST_F(AspiLibrary, AbortTakesOutAQueuedRequestButLetsTheRunningOneFinish) {
    drive->Hold(0x2A);
    std::uint8_t data[8] = {};
    Completion doneA, doneB;
    QA_ExecSCSICmd ra = Exec(0, 0, 0x2A, QA_SRB_DIR_OUT, data, 8, &doneA);
    QA_ExecSCSICmd rb = Exec(0, 0, 0x28, QA_SRB_DIR_IN, data, 8, &doneB);
    ASSERT_EQ(Send(&ra), QA_SS_PENDING);
    // B is sent after A has entered the drive, which fixes the roles: A is running, B is queued.
    drive->WaitEntered(0x2A);
    ASSERT_EQ(Send(&rb), QA_SS_PENDING);

    auto abort = [&](void* request, int adapter = 0) {
        QA_Abort r{};
        r.h.command = QA_SC_ABORT_SRB;
        r.h.hostAdapter = static_cast<std::uint8_t>(adapter);
        r.request = request;
        return Send(&r);
    };
    EXPECT_EQ(abort(&rb), QA_SS_COMP);
    EXPECT_EQ(QA_LoadStatus(&rb.h), QA_SS_ABORTED);
    // No wait is needed: the abort itself completes the queued request, post included, before it
    // returns.
    EXPECT_EQ(doneB.Calls(), 1);
    EXPECT_EQ(doneB.statusSeen, QA_SS_ABORTED);

    // A running command is not interrupted; the abort fails and A later ends normally.
    EXPECT_EQ(abort(&ra), QA_SS_ERR);
    EXPECT_NE(library->LastErrorText().find("cannot be aborted"), std::string::npos);
    int stranger = 0;
    // An address that is not on its way is refused. An int is too small to be a request, so the
    // library has to identify it by its address and not by its contents.
    EXPECT_EQ(abort(&stranger), QA_SS_INVALID_SRB);
    EXPECT_EQ(abort(&ra, 9), QA_SS_INVALID_HA);

    // Sending a block again while it is on its way leaves it alone.
    EXPECT_EQ(Send(&ra), QA_SS_INVALID_SRB);
    EXPECT_EQ(QA_LoadStatus(&ra.h), QA_SS_PENDING);

    drive->Release(0x2A);
    doneA.WaitCalls(1);
    EXPECT_EQ(QA_LoadStatus(&ra.h), QA_SS_COMP);
    // One post in total: neither the failed abort nor the refused second send completed the block.
    // The log below shows that the aborted B never reached the drive.
    EXPECT_EQ(doneA.Calls(), 1);
    EXPECT_EQ(drive->Log(), (std::vector<std::uint8_t>{0x2A}));
}

TEST_F(AspiLibrary, SynchronousWaitIsBoundedAndAnAbandonedCommandNeverWritesTheCallerBuffer) {
    qaspi::Options options;
    options.overrideSyncWait = true;
    // A zero wait makes Send give up at once while the drive holds the command, so the timeout is
    // tested without real delay.
    options.syncWait = std::chrono::milliseconds(0);
    Build(options);
    drive->Hold(0x28);
    // The length check is for the follow-up command, which carries no data and has no buffer to
    // fill.
    drive->answer = [](Command& c) {
        if (c.length)
            std::memset(c.data, 0xA5, c.length);
    };
    std::vector<std::uint8_t> buffer(64, 0xEE);
    QA_ExecSCSICmd r = Exec(0, 0, 0x28, kSyncIn, buffer.data(), 64);
    EXPECT_EQ(Send(&r), QA_SS_ERR);
    EXPECT_EQ(r.hostStatus, QA_HASTAT_TIMEOUT);
    EXPECT_EQ(r.residual, 64u);
    EXPECT_NE(library->LastErrorText().find("did not end in time"), std::string::npos);

    drive->Release(0x28);
    Completion after;
    // Queued behind the abandoned command on the same drive, so its completion means the abandoned
    // one is over and any late write would have happened. It is asynchronous because a synchronous
    // send would run into the zero wait as well.
    QA_ExecSCSICmd next = Exec(0, 0, 0x00, 0, nullptr, 0, &after);
    ASSERT_EQ(Send(&next), QA_SS_PENDING);
    after.WaitCalls(1);
    EXPECT_EQ(after.statusSeen, QA_SS_COMP);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0xEE));
}

TEST_F(AspiLibrary, ResetAbortsQueuedCommandsAndResetsTheDevice) {
    drive->Hold(0x2A);
    Completion doneA, doneB;
    QA_ExecSCSICmd ra = Exec(0, 0, 0x2A, 0, nullptr, 0, &doneA);
    QA_ExecSCSICmd rb = Exec(0, 0, 0x28, 0, nullptr, 0, &doneB);
    ASSERT_EQ(Send(&ra), QA_SS_PENDING);
    drive->WaitEntered(0x2A);
    ASSERT_EQ(Send(&rb), QA_SS_PENDING);

    // Fills the caller's block instead of a local one because the tests read the host status from
    // it afterwards.
    auto reset = [&](int adapter, int target, QA_ResetDev& r) {
        r = QA_ResetDev{};
        r.h.command = QA_SC_RESET_DEV;
        r.h.hostAdapter = static_cast<std::uint8_t>(adapter);
        r.target = static_cast<std::uint8_t>(target);
        return Send(&r);
    };
    QA_ResetDev r;
    // Succeeds while 0x2A is still held, so a reset must not queue behind running commands. The
    // queued B is aborted, whereas A goes on and ends with QA_SS_COMP after the release.
    EXPECT_EQ(reset(0, 0, r), QA_SS_COMP);
    EXPECT_EQ(drive->Resets(), 1);
    EXPECT_EQ(QA_LoadStatus(&rb.h), QA_SS_ABORTED);
    EXPECT_EQ(doneB.Calls(), 1);
    drive->Release(0x2A);
    doneA.WaitCalls(1);
    EXPECT_EQ(doneA.statusSeen, QA_SS_COMP);

    drive->resetWorks = false;
    EXPECT_EQ(reset(0, 0, r), QA_SS_ERR);
    EXPECT_EQ(r.hostStatus, QA_HASTAT_ERROR);
    // The target's own error text is passed on unchanged.
    EXPECT_EQ(library->LastErrorText(), "scripted reset failure");
    EXPECT_EQ(reset(0, 1, r), QA_SS_ERR);
    EXPECT_EQ(reset(4, 0, r), QA_SS_INVALID_HA);

    EXPECT_EQ(reset(1, 0, r), QA_SS_COMP);
    EXPECT_EQ(recorder.resets, 1);
}

TEST_F(AspiLibrary, UnloadAbortsQueuedCommandsAndLetsTheRunningOneEnd) {
    qaspi::Options options;
    // Lets the destructor return without waiting for the running command; the test would otherwise
    // depend on how long the library is willing to wait.
    options.shutdownWait = std::chrono::milliseconds(0);
    Build(options);
    drive->Hold(0x2A);
    Completion doneA, doneB;
    QA_ExecSCSICmd ra = Exec(0, 0, 0x2A, 0, nullptr, 0, &doneA);
    QA_ExecSCSICmd rb = Exec(0, 0, 0x28, 0, nullptr, 0, &doneB);
    ASSERT_EQ(Send(&ra), QA_SS_PENDING);
    drive->WaitEntered(0x2A);
    ASSERT_EQ(Send(&rb), QA_SS_PENDING);

    library.reset();  // does not wait for the held command
    EXPECT_EQ(QA_LoadStatus(&rb.h), QA_SS_ABORTED);
    EXPECT_EQ(doneB.Calls(), 1);
    // The blocks belong to the caller and outlive the library. A is still pending here, and its
    // post comes after the library object is gone, so the block and its Completion must stay alive
    // until then.
    EXPECT_EQ(QA_LoadStatus(&ra.h), QA_SS_PENDING);

    drive->Release(0x2A);
    doneA.WaitCalls(1);
    EXPECT_EQ(doneA.statusSeen, QA_SS_COMP);
}

TEST_F(AspiLibrary, ASynchronousSendFromTheTargetsOwnCompletionIsRefused) {
    std::uint32_t inner = 0xff;
    // The post is a plain function pointer and its lambda cannot capture, so everything it needs
    // travels through postContext.
    struct Context {
        qaspi::Library* library;
        std::uint32_t* inner;
        Completion done;
    } context{library.get(), &inner, {}};
    QA_ExecSCSICmd r = Exec(0, 0, 0x00, 0, nullptr, 0);
    r.post = [](void* request, void* ctx) {
        auto* c = static_cast<Context*>(ctx);
        // This runs on the drive's worker thread. A synchronous send to the same drive would wait
        // for a command that this very thread has to run, so the library must refuse it instead of
        // blocking.
        QA_ExecSCSICmd tur = Exec(0, 0, 0x00, kSync, nullptr, 0);
        *c->inner = c->library->Send(&tur);
        // Comes last, so that inner is already written when WaitCalls wakes the test thread.
        Completion::Post(request, &c->done);
    };
    r.postContext = &context;
    ASSERT_EQ(Send(&r), QA_SS_PENDING);
    context.done.WaitCalls(1);
    EXPECT_EQ(inner, QA_SS_ERR);
}

TEST_F(AspiLibrary, VirtualRecorderAnswersThroughTheLibrary) {
    std::uint8_t inquiry[36] = {};
    QA_ExecSCSICmd r = Exec(1, 0, 0x12, kSyncIn, inquiry, sizeof inquiry);
    ASSERT_EQ(Send(&r), QA_SS_COMP);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "QUILLORY");
    EXPECT_EQ(r.residual, 0u);

    QA_ExecSCSICmd tur = Exec(1, 0, 0x00, kSync, nullptr, 0);
    EXPECT_EQ(Send(&tur), QA_SS_ERR);
    EXPECT_EQ(tur.targetStatus, 0x02);
    // The command reached the device and the device refused it: target status 0x02 with a good
    // host status. A missing device, as at the end of this test, gives a host error instead.
    EXPECT_EQ(tur.hostStatus, QA_HASTAT_OK);
    EXPECT_EQ(tur.senseArea[2], 0x02);
    EXPECT_EQ(tur.senseArea[12], 0x3A);

    std::uint8_t out[5] = {1, 2, 3, 4, 5};
    QA_ExecSCSICmd w = Exec(1, 0, 0x2A, kSyncOut, out, sizeof out);
    EXPECT_EQ(Send(&w), QA_SS_COMP);
    EXPECT_EQ(recorder.written, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    // The virtual host rebuilt without this recorder: no device any more.
    recorderPresent = false;
    QA_HAInquiry ha{};
    ha.h.command = QA_SC_HA_INQUIRY;
    ha.h.hostAdapter = 1;
    // The adapter remains valid without its recorder; the inquiry succeeds and reports 0 targets,
    // taken from liveTargetCount and not from the fixed targetCount of 1.
    EXPECT_EQ(Send(&ha), QA_SS_COMP);
    EXPECT_EQ(ha.unique[3], 0);
    QA_GetDevType type{};
    type.h.command = QA_SC_GET_DEV_TYPE;
    type.h.hostAdapter = 1;
    EXPECT_EQ(Send(&type), QA_SS_ERR);
    QA_ExecSCSICmd gone = Exec(1, 0, 0x00, kSync, nullptr, 0);
    EXPECT_EQ(Send(&gone), QA_SS_ERR);
    EXPECT_EQ(gone.hostStatus, QA_HASTAT_ERROR);
}

TEST_F(AspiLibrary, AsynchronousCommandOfARecorderThatAnswersAtOnceCompletesInsideTheSend) {
    // A recorder that may be held (a test hook) keeps the worker thread.
    Completion queuedDone;
    QA_ExecSCSICmd queuedTur = Exec(1, 0, 0x00, 0, nullptr, 0, &queuedDone);
    ASSERT_EQ(Send(&queuedTur), QA_SS_PENDING);
    queuedDone.WaitCalls(1);
    EXPECT_EQ(queuedDone.statusSeen, QA_SS_ERR);
    // With atOnce still false the post comes from another thread, the counterpart to the check on
    // done.thread below.
    EXPECT_NE(queuedDone.thread, std::this_thread::get_id());

    // Changed while no command is on its way, so the next send is the first to see it.
    recorder.atOnce = true;
    std::uint8_t inquiry[36] = {};
    Completion done;
    QA_ExecSCSICmd r = Exec(1, 0, 0x12, QA_SRB_DIR_IN, inquiry, sizeof inquiry, &done);
    EXPECT_EQ(Send(&r), QA_SS_COMP);
    // Calls is checked without waiting, because the post must already have run on this thread
    // before Send returned.
    EXPECT_EQ(done.Calls(), 1);
    EXPECT_EQ(done.statusSeen, QA_SS_COMP);
    EXPECT_EQ(done.thread, std::this_thread::get_id());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "QUILLORY");

    // A send from that completion routine takes the worker: a chain of
    // requests does not nest on the sender's stack.
    struct Context {
        qaspi::Library* library;
        QA_ExecSCSICmd next;
        std::uint32_t nextStatus = 0xff;
        Completion nextDone;
    } context{library.get(), {}, 0xff, {}};
    // The request points at nextDone inside the same context, so the context must stay where it is
    // until that post has run.
    context.next = Exec(1, 0, 0x00, 0, nullptr, 0, &context.nextDone);
    QA_ExecSCSICmd first = Exec(1, 0, 0x00, 0, nullptr, 0);
    first.post = [](void*, void* ctx) {
        auto* c = static_cast<Context*>(ctx);
        c->nextStatus = c->library->Send(&c->next);
    };
    first.postContext = &context;
    EXPECT_EQ(Send(&first), QA_SS_ERR);
    EXPECT_EQ(first.targetStatus, 0x02);
    EXPECT_EQ(first.senseArea[12], 0x3A);
    // Pending although the recorder answers at once: inside a post the library queues the new
    // request. A post that sends the next request each time therefore does not deepen the stack.
    EXPECT_EQ(context.nextStatus, QA_SS_PENDING);
    context.nextDone.WaitCalls(1);
    EXPECT_EQ(context.nextDone.statusSeen, QA_SS_ERR);
    EXPECT_NE(context.nextDone.thread, std::this_thread::get_id());

    // Data-out reaches the recorder before the send returns.
    std::uint8_t out[3] = {7, 8, 9};
    QA_ExecSCSICmd w = Exec(1, 0, 0x2A, QA_SRB_DIR_OUT, out, sizeof out);
    EXPECT_EQ(Send(&w), QA_SS_COMP);
    EXPECT_EQ(recorder.written, (std::vector<std::uint8_t>{7, 8, 9}));
}

TEST_F(AspiLibrary, SynchronousCommandRunsOnTheSendersThreadOnlyWhenTheRecorderAnswersAtOnce) {
    // Going back to false in the third round shows that the library asks the recorder anew and
    // does not keep the first answer.
    for (const bool atOnce : {false, true, false}) {
        SCOPED_TRACE(atOnce ? "answers at once" : "may be held");
        recorder.atOnce = atOnce;
        std::uint8_t inquiry[36] = {};
        QA_ExecSCSICmd r = Exec(1, 0, 0x12, kSync | QA_SRB_DIR_IN, inquiry, sizeof inquiry);
        EXPECT_EQ(Send(&r), QA_SS_COMP);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "QUILLORY");
        EXPECT_EQ(r.residual, 0u);
        // Both directions are checked: the ids must be equal when atOnce is true and must differ
        // when it is false.
        EXPECT_EQ(recorder.ranOn.load() == std::this_thread::get_id(), atOnce);

        // The first byte follows the round, giving {0, 42}, {1, 42}, {0, 42}, so bytes left over
        // from the round before cannot pass for this one's.
        std::uint8_t out[2] = {atOnce, 42};
        QA_ExecSCSICmd w = Exec(1, 0, 0x2A, kSyncOut, out, sizeof out);
        EXPECT_EQ(Send(&w), QA_SS_COMP);
        EXPECT_EQ(recorder.written, (std::vector<std::uint8_t>{atOnce, 42}));

        QA_ExecSCSICmd tur = Exec(1, 0, 0x00, kSync, nullptr, 0);
        EXPECT_EQ(Send(&tur), QA_SS_ERR);
        EXPECT_EQ(tur.senseArea[12], 0x3A);
    }
}

}  // namespace

#ifdef QUILLORY_ASPI_WITH_VREC
namespace {

// The virtual recorder library itself behind the request handling.
TEST(AspiVirtualAdapter, DefaultRecorderAnswersSynchronouslyAndAsynchronously) {
    aspitest::FakeSysfs home;  // a private settings folder for the recorder's disc
    ::setenv("QUILLORY_HOME", home.Dev().c_str(), 1);
    ::unsetenv("QUILLORY_VREC_CONFIG");
    std::vector<qaspi::AdapterSpec> adapters;
    adapters.push_back(qaspi::BuildVirtualAdapter());
    qaspi::Library library(std::move(adapters));

    QA_HAInquiry ha{};
    ha.h.command = QA_SC_HA_INQUIRY;
    ASSERT_EQ(library.Send(&ha), QA_SS_COMP);
    ASSERT_EQ(ha.unique[3], 1);

    std::uint8_t inquiry[36] = {};
    Completion done;
    QA_ExecSCSICmd r = Exec(0, 0, 0x12, QA_SRB_DIR_IN, inquiry, sizeof inquiry, &done);
    // INQUIRY carries its allocation length in byte 4, and zero would ask for no data.
    // FakeRecorder looks at the buffer length instead, which is why the tests above leave this
    // byte out.
    r.cdb[4] = sizeof inquiry;
    // The recorder answers at once: the request completes inside the send.
    ASSERT_EQ(library.Send(&r), QA_SS_COMP);
    EXPECT_EQ(done.Calls(), 1);
    EXPECT_EQ(done.statusSeen, QA_SS_COMP);
    EXPECT_EQ(done.thread, std::this_thread::get_id());
    // The low five bits hold the device type; 5 is a CD/DVD device.
    EXPECT_EQ(inquiry[0] & 0x1f, 5);
    EXPECT_NE(inquiry[8], 0);

    // The first TEST UNIT READY reports the power-on unit attention or ready.
    QA_ExecSCSICmd tur = Exec(0, 0, 0x00, kSync, nullptr, 0);
    // Either outcome is accepted, but a failure must be a proper check condition with a nonzero
    // sense key, not a host error or an empty sense area.
    std::uint32_t status = library.Send(&tur);
    if (status == QA_SS_ERR) {
        EXPECT_EQ(tur.targetStatus, 0x02);
        EXPECT_NE(tur.senseArea[2] & 0x0f, 0);
    } else {
        EXPECT_EQ(status, QA_SS_COMP);
    }
}

}  // namespace
#endif
