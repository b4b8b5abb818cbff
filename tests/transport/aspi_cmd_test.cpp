// AspiCmd against the scripted backend: support check, adapter inquiry,
// device type, synchronous and asynchronous commands, waits, abort, reset.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/transport/aspi_cmd.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "scripted_aspi.h"

using transport_test::ExecReply;
using transport_test::Record;
using transport_test::ScriptedAspi;

namespace {

class AspiCmdTest : public ::testing::Test {
protected:
    transport_test::ScriptedFixtureState env;
    ScriptedAspi& aspi = env.aspi;
    uint8_t data[4096] = {};
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 2, 0};
};

// --- support check ---------------------------------------------------------

struct SupportCase {
    uint32_t value;
    bool ok;
    uint16_t count;
    const char* text;
    bool infoBox;
};

TEST_F(AspiCmdTest, SupportInfoStatusTable) {
    const SupportCase cases[] = {
        {0x0103, true, 3, "", false},
        {0xE102, true, 2, "An ASPI manager whoich does not Support Windows is Installed\n", true},
        {0xE200, false, 0, "ASPI for Windows does not support this mode!\n", false},
        {0xE300, false, 0, "No ASPI managers were found!\n", false},
        {0x0400, false, 0, "Aspi for Windows not Installed\n", false},
    };
    for (const SupportCase& c : cases) {
        SCOPED_TRACE(c.value);
        env.boxes.infos.clear();
        aspi.support = c.value;
        AspiCmd cmd(0, 0, 0);
        EXPECT_EQ(AspiCmd::CheckSupportInfo(), c.ok);
        EXPECT_EQ(AspiCmd::GetHostAdapterCount(), c.count);
        EXPECT_STREQ(AspiCmd::GetErrorText(), c.text);
        EXPECT_EQ(AspiCmd::GetLastStatus(), static_cast<int32_t>(c.value));
        EXPECT_EQ(env.boxes.infos.size(), c.infoBox ? 1u : 0u);
    }
}

TEST_F(AspiCmdTest, MissingLibraryNamesOurFileAndFailsQuietlyElsewhere) {
    AspiCmd::UseEntryPoints(nullptr, nullptr);
    AspiCmd cmd(0, 3, 0);
    EXPECT_FALSE(AspiCmd::IsLoaded());
    EXPECT_FALSE(AspiCmd::CheckSupportInfo());
    ASSERT_EQ(env.boxes.errors.size(), 1u);
    EXPECT_EQ(env.boxes.errors[0], "libquillory_aspi.so not found");
    EXPECT_EQ(AspiCmd::GetLastStatus(), AspiCmd::kStatusNoLibrary);
    EXPECT_STRNE(AspiCmd::GetErrorText(), "");

    int16_t targets = 77;
    EXPECT_EQ(cmd.HostAdapterInquiry(targets), nullptr);
    EXPECT_EQ(targets, 77);
    EXPECT_EQ(cmd.GetDeviceType(), -1);
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    EXPECT_FALSE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirIn, 4, data, read10));
    EXPECT_FALSE(cmd.HasPendingRequest());
    EXPECT_EQ(cmd.AbortCommand(nullptr), 4);
    EXPECT_EQ(cmd.ResetDevice(), 4);
}

TEST_F(AspiCmdTest, UnloadIsSafeTwiceAndTheNextObjectLoadsAgain) {
    { AspiCmd cmd(0, 0, 0); }
    EXPECT_TRUE(AspiCmd::IsLoaded());
    AspiCmd::UnloadAspi();
    AspiCmd::UnloadAspi();
    EXPECT_FALSE(AspiCmd::IsLoaded());
    EXPECT_FALSE(AspiCmd::CompletionEvent().IsOpen());
    AspiCmd cmd(0, 0, 0);
    EXPECT_TRUE(AspiCmd::IsLoaded());
    EXPECT_TRUE(AspiCmd::CompletionEvent().IsOpen());
}

// --- host-adapter inquiry --------------------------------------------------

struct InquiryCase {
    const char* identifier;
    uint8_t reported;
    int probeTarget;   // a device at this target (-1: none)
    uint8_t probeType;
    int16_t expected;
    bool probes;       // device-type requests expected
    bool parallel;
};

TEST_F(AspiCmdTest, HostAdapterInquiryTargetCountTable) {
    const InquiryCase cases[] = {
        {"atapi", 0, 4, 5, 2, false, false},
        {"ATAPI", 0, -1, 0, 2, false, false},
        {"ESDI_506", 0, 4, 5, 2, false, false},
        {"esdi", 0, 4, 5, 8, true, false},   // "ESDI" is compared with its case
        {"aic7xxx", 0, 6, 5, 8, true, false},
        {"aic7xxx", 0, 3, 0, 2, true, false}, // a disk (type 0) does not count
        {"aic7xxx", 0, -1, 0, 2, true, false},
        {"sym53c8xx", 16, 4, 5, 16, false, false},
        {"epst", 6, -1, 0, 6, false, true},   // parallel port, own target count
        {"epstein", 0, -1, 0, 2, true, true},
    };
    for (const InquiryCase& c : cases) {
        SCOPED_TRACE(c.identifier);
        ScriptedAspi local;
        local.AddAdapter(c.identifier, c.reported);
        if (c.probeTarget >= 0) local.AddDevice(0, c.probeTarget, c.probeType, "X");
        KT_Global::SetParallelPortAdapter(false);
        AspiCmd cmd(0, 0, 0);
        int16_t targets = -5;
        const char* id = cmd.HostAdapterInquiry(targets);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(std::strlen(id), 16u);
        EXPECT_EQ(std::string(id).substr(0, std::strlen(c.identifier)), c.identifier);
        EXPECT_EQ(targets, c.expected);
        EXPECT_EQ(local.Count(QA_SC_GET_DEV_TYPE) > 0, c.probes);
        EXPECT_EQ(KT_Global::IsParallelPortAdapter(), c.parallel);
    }
}

TEST_F(AspiCmdTest, FailedInquiryLeavesTheCountAlone) {
    aspi.AddAdapter("atapi", 2);
    aspi.adapters[0].inquiryStatus = QA_SS_ERR;
    AspiCmd cmd(0, 0, 0);
    int16_t targets = 42;
    EXPECT_EQ(cmd.HostAdapterInquiry(targets), nullptr);
    EXPECT_EQ(targets, 42);
    AspiCmd other(5, 0, 0); // no such adapter
    EXPECT_EQ(other.HostAdapterInquiry(targets), nullptr);
    EXPECT_EQ(targets, 42);
}

TEST_F(AspiCmdTest, DeviceType) {
    aspi.AddAdapter("atapi", 2);
    aspi.AddDevice(0, 1, 5, "X");
    AspiCmd there(0, 1, 0);
    EXPECT_EQ(there.GetDeviceType(), 5);
    EXPECT_STREQ(AspiCmd::GetErrorText(), "");
    AspiCmd empty(0, 3, 0);
    EXPECT_EQ(empty.GetDeviceType(), -1);
    EXPECT_STREQ(AspiCmd::GetErrorText(), "No Device at 3\n");
}

// --- synchronous commands --------------------------------------------------

struct StatusCase {
    uint8_t status;
    bool ok;
    const char* text;
};

TEST_F(AspiCmdTest, SynchronousStatusTable) {
    const StatusCase cases[] = {
        {QA_SS_COMP, true, ""},
        {QA_SS_ABORTED, false, "SCSI I/O: Aborted Command\n"},
        {QA_SS_INVALID_HA, false, "SCSI I/O: Invalid HostAdapter (3)\n"},
        {QA_SS_INVALID_SRB, false, "SCSI I/O: Invalid SRB\n"},
        {QA_SS_BUFFER_TO_BIG, false, "SCSI I/O: Buffer to big (4096)\n"},
        {QA_SS_ERR, false, "SCSI I/O: Error\n"},
        {0x77, false, "SCSI I/O: Error\n"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        AspiCmd cmd(3, 1, 0);
        ExecReply reply = ScriptedAspi::CheckCondition(3, 0x11, 0x05);
        reply.status = c.status;
        aspi.replies.push_back(reply);
        EXPECT_EQ(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4096, data, read10), c.ok);
        EXPECT_STREQ(AspiCmd::GetErrorText(), c.text);
        uint8_t sense[32];
        cmd.GetSense(sense);
        EXPECT_EQ(sense[2], 3); // copied whatever the outcome
        EXPECT_EQ(sense[12], 0x11);
    }
}

TEST_F(AspiCmdTest, SynchronousRequestCarriesTheEventAndTheCommand) {
    AspiCmd cmd(2, 5, 0);
    aspi.replies.push_back(ScriptedAspi::Good({1, 2, 3, 4}));
    ASSERT_TRUE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    ASSERT_EQ(aspi.Execs().size(), 1u);
    const Record r = aspi.Execs()[0];
    EXPECT_EQ(r.flags, AspiCmd::kDirIn | AspiCmd::kEventNotify);
    EXPECT_TRUE(r.hasPost);
    EXPECT_EQ(r.hostAdapter, 2);
    EXPECT_EQ(r.target, 5);
    EXPECT_EQ(r.cdb, std::vector<uint8_t>(read10, read10 + 10));
    EXPECT_EQ(data[3], 4);

    const uint8_t cdb6[6] = {0, 0, 0, 0, 0, 0};
    const uint8_t cdb12[12] = {0xBE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_TRUE(cmd.ExecScsiCmd(0, 0, 0, nullptr, cdb6));
    ASSERT_TRUE(cmd.ExecScsiCmd(2, AspiCmd::kDirOut, 16, data, cdb12));
    EXPECT_EQ(aspi.Execs()[1].cdb.size(), 6u);
    EXPECT_EQ(aspi.Execs()[2].cdb, std::vector<uint8_t>(cdb12, cdb12 + 12));
    EXPECT_EQ(aspi.Execs()[2].flags, AspiCmd::kDirOut | AspiCmd::kEventNotify);
}

TEST_F(AspiCmdTest, WrongGroupCodeNeverReachesTheLibrary) {
    AspiCmd cmd(0, 0, 0);
    EXPECT_FALSE(cmd.ExecScsiCmd(3, 0, 0, nullptr, read10));
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Wrong GroupCode (3)\n");
    EXPECT_FALSE(cmd.ExecScsiCmdAsync(-1, 0, 0, nullptr, read10));
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Wrong GroupCode (-1)\n");
    EXPECT_FALSE(cmd.HasPendingRequest());
    EXPECT_EQ(aspi.sends, 0);
}

TEST_F(AspiCmdTest, BusyIsSentAgainButNotForever) {
    AspiCmd cmd(0, 0, 0);
    ExecReply busyTwice = ScriptedAspi::Good();
    busyTwice.busyFirst = 2;
    aspi.replies.push_back(busyTwice);
    EXPECT_TRUE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    EXPECT_EQ(aspi.sends, 3);

    aspi.sends = 0;
    ExecReply busyForever = ScriptedAspi::Good();
    busyForever.busyFirst = 1 << 30;
    aspi.replies.push_back(busyForever);
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    EXPECT_EQ(aspi.sends, 1 + AspiCmd::kBusyRetries);
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Aspi is busy\n");
    EXPECT_TRUE(env.boxes.errors.empty()); // no wait for a request never taken
}

TEST_F(AspiCmdTest, PendingCommandEndsWhenThePostRoutineSignals) {
    AspiCmd cmd(0, 0, 0);
    aspi.replies.push_back(ScriptedAspi::Held());
    env.clock.onSleep = [&](int sleeps) {
        if (sleeps == 3 && !aspi.held.empty()) aspi.Complete(aspi.held[0], QA_SS_COMP, {9, 9});
    };
    EXPECT_TRUE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 2, data, read10));
    EXPECT_EQ(data[0], 9);
    EXPECT_TRUE(env.boxes.errors.empty());
    EXPECT_FALSE(AspiCmd::CompletionEvent().IsSet());
}

TEST_F(AspiCmdTest, TimeoutAbortsTheCommand) {
    AspiCmd cmd(0, 0, 0);
    aspi.replies.push_back(ScriptedAspi::Held());
    const int64_t start = env.clock.NowMs();
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    EXPECT_GE(env.clock.NowMs() - start, AspiCmd::kSyncWaitMs);
    ASSERT_EQ(env.boxes.errors.size(), 1u);
    EXPECT_EQ(env.boxes.errors[0], "SCSI TIMEOUT OCCURED");
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Timeout\n");
    ASSERT_EQ(aspi.Count(QA_SC_ABORT_SRB), 1);
    EXPECT_EQ(aspi.log.back().abortTarget, aspi.Execs()[0].request);
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 0); // the abort ended it
}

TEST_F(AspiCmdTest, StaleSignalDoesNotEndALaterCommand) {
    AspiCmd cmd(0, 0, 0);
    ASSERT_TRUE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    AspiCmd::CompletionEvent().Set(); // a late post of some earlier request
    aspi.replies.push_back(ScriptedAspi::Held());
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    ASSERT_EQ(env.boxes.errors.size(), 1u);
    EXPECT_EQ(env.boxes.errors[0], "SCSI TIMEOUT OCCURED"); // it waited the full time
}

TEST_F(AspiCmdTest, FailedAndAbandonedWaits) {
    AspiCmd cmd(0, 0, 0);
    // The event is gone before the wait begins.
    aspi.replies.push_back(ScriptedAspi::Held());
    aspi.onSend = [](void*) { AspiCmd::CompletionEvent().Close(); };
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    ASSERT_EQ(env.boxes.errors.size(), 1u);
    EXPECT_EQ(env.boxes.errors[0], "ASPI WAIT FAILED");
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Timeout\n");

    // The event is closed while the command is waited for.
    aspi.onSend = nullptr;
    AspiCmd::LoadAspi();
    env.boxes.errors.clear();
    aspi.replies.push_back(ScriptedAspi::Held());
    env.clock.onSleep = [](int) { AspiCmd::CompletionEvent().Close(); };
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    ASSERT_EQ(env.boxes.errors.size(), 1u);
    EXPECT_EQ(env.boxes.errors[0], "ASPI WAIT ANANDONED");
}

TEST_F(AspiCmdTest, CommandTheLibraryKeepsIsParkedAndItsBufferNotReused) {
    aspi.abortEndsHeld = false; // the command runs to its end in the library
    AspiCmd cmd(0, 0, 0);
    aspi.replies.push_back(ScriptedAspi::Held());
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    ASSERT_EQ(aspi.held.size(), 1u);
    void* kept = aspi.held[0];
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 1);

    // The same buffer is refused after a bounded wait; another one works.
    const int sendsBefore = aspi.sends;
    EXPECT_FALSE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Aspi is busy\n");
    EXPECT_EQ(aspi.sends, sendsBefore);
    uint8_t other[8] = {};
    EXPECT_TRUE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, other, read10));

    // Once the library lets go, the block is released and the buffer is free.
    aspi.Complete(kept, QA_SS_COMP, {7});
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 0);
    EXPECT_TRUE(cmd.ExecScsiCmd(1, AspiCmd::kDirIn, 4, data, read10));
}

// --- asynchronous commands -------------------------------------------------

TEST_F(AspiCmdTest, AsynchronousCommandIsPolledToItsEnd) {
    AspiCmd cmd(1, 2, 0);
    EXPECT_EQ(cmd.PollScsiCmd(), 0); // nothing pending
    aspi.replies.push_back(ScriptedAspi::Held());
    ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4, data, read10));
    const Record r = aspi.Execs().back();
    EXPECT_EQ(r.flags, AspiCmd::kDirOut);
    EXPECT_TRUE(r.hasPost); // it signals its end to a waiter
    EXPECT_EQ(cmd.PollScsiCmd(), 1);
    EXPECT_FALSE(cmd.WaitScsiCmd(1000)); // a test clock: the wait goes through the clock
    EXPECT_EQ(cmd.PollScsiCmd(), 1);
    aspi.Complete(aspi.held[0], QA_SS_COMP);
    EXPECT_EQ(cmd.PollScsiCmd(), 0);
    EXPECT_FALSE(cmd.HasPendingRequest());
    EXPECT_EQ(cmd.PollScsiCmd(), 0);
}

// With the real clock a waiter blocks until the library ends the request on
// its own thread, instead of polling.
TEST_F(AspiCmdTest, WaiterWakesWhenTheLibraryEndsTheRequest) {
    KT_RealClock real;
    KT_ClockScope scope(&real);
    AspiCmd cmd(1, 2, 0);
    aspi.replies.push_back(ScriptedAspi::Held());
    ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4, data, read10));
    void* held = aspi.held[0];
    std::thread library([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        aspi.Complete(held, QA_SS_COMP);
    });
    EXPECT_TRUE(cmd.WaitScsiCmd(600000)); // a lost wake-up would hang here
    library.join();
    EXPECT_EQ(cmd.PollScsiCmd(), 0);
    EXPECT_TRUE(cmd.WaitScsiCmd(1)); // nothing pending
}

TEST_F(AspiCmdTest, AsynchronousFailuresReadTheirTextFromTheBlock) {
    AspiCmd cmd(1, 2, 0);
    aspi.replies.push_back(ScriptedAspi::Status(QA_SS_BUFFER_TO_BIG));
    ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4096, data, read10));
    EXPECT_EQ(cmd.PollScsiCmd(), -1);
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Buffer to big\n"); // no length here
    EXPECT_FALSE(cmd.HasPendingRequest());

    aspi.replies.push_back(ScriptedAspi::CheckCondition(3, 0x0C, 0x00));
    ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4, data, read10));
    EXPECT_EQ(cmd.PollScsiCmd(), -1);
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Error\n");
    EXPECT_EQ(cmd.Sense()[2], 3);
    EXPECT_EQ(cmd.Sense()[12], 0x0C);
}

TEST_F(AspiCmdTest, NewAsynchronousCommandWhileOneIsPending) {
    AspiCmd cmd(0, 0, 0);
    aspi.replies.push_back(ScriptedAspi::Held());
    ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4, data, read10));
    // The first one ends while the program waits for it: the new one starts.
    env.clock.onSleep = [&](int) {
        if (!aspi.held.empty()) aspi.Complete(aspi.held[0], QA_SS_COMP);
    };
    aspi.replies.push_back(ScriptedAspi::Held());
    EXPECT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4, data, read10));
    EXPECT_STREQ(AspiCmd::GetErrorText(), "Command pending...");
    EXPECT_NE(cmd.PendingRequest(), nullptr);
    EXPECT_EQ(cmd.PendingRequest(), aspi.held.at(0));
    env.clock.onSleep = nullptr;

    // One that never ends: the new command is refused, the old block parked.
    EXPECT_FALSE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4, data, read10));
    EXPECT_STREQ(AspiCmd::GetErrorText(), "Command pending...");
    EXPECT_FALSE(cmd.HasPendingRequest());
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 1);
    aspi.Complete(aspi.held.at(0), QA_SS_COMP);
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 0);
}

TEST_F(AspiCmdTest, DestructorWaitsForThePendingRequest) {
    {
        AspiCmd cmd(0, 0, 0);
        aspi.replies.push_back(ScriptedAspi::Held());
        ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirIn, 4, data, read10));
        // The library writes into the block a while after the object is gone.
        env.clock.onSleep = [&](int sleeps) {
            if (sleeps == 5 && !aspi.held.empty()) aspi.Complete(aspi.held[0], QA_SS_COMP, {1, 2, 3, 4});
        };
    }
    EXPECT_TRUE(aspi.held.empty());
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 0);
    env.clock.onSleep = nullptr;

    {
        AspiCmd cmd(0, 0, 0);
        aspi.replies.push_back(ScriptedAspi::Held());
        ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirIn, 4, data, read10));
    }
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 1); // kept, not freed under the library
    aspi.Complete(aspi.held.at(0), QA_SS_COMP, {5, 6, 7, 8});
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 0);
}

// --- abort and reset -------------------------------------------------------

TEST_F(AspiCmdTest, AbortNamesTheBlock) {
    aspi.AddAdapter("atapi", 2);
    AspiCmd cmd(0, 0, 0);
    aspi.replies.push_back(ScriptedAspi::Held());
    ASSERT_TRUE(cmd.ExecScsiCmdAsync(1, AspiCmd::kDirOut, 4, data, read10));
    void* block = aspi.held.at(0);
    EXPECT_EQ(cmd.AbortCommand(block), QA_SS_COMP);
    EXPECT_EQ(aspi.log.back().abortTarget, block);
    EXPECT_EQ(cmd.PollScsiCmd(), -1);
    EXPECT_STREQ(AspiCmd::GetErrorText(), "SCSI I/O: Aborted Command\n");
}

TEST_F(AspiCmdTest, ResetDevice) {
    aspi.AddAdapter("atapi", 2);
    AspiCmd cmd(0, 1, 0);
    EXPECT_EQ(cmd.ResetDevice(), QA_SS_COMP);
    EXPECT_EQ(aspi.log.back().target, 1);

    aspi.resetStatus = QA_SS_ERR;
    EXPECT_EQ(cmd.ResetDevice(), QA_SS_ERR);
    EXPECT_NE(std::string(AspiCmd::GetErrorText()).find("Device reset failed"), std::string::npos);

    // Finishing later is polled for; never finishing is a bounded failure.
    aspi.resetHold = true;
    env.clock.onSleep = [&](int sleeps) {
        if (sleeps == 4 && aspi.heldReset) QA_StoreStatus(static_cast<QA_Header*>(aspi.heldReset), QA_SS_COMP);
    };
    EXPECT_EQ(cmd.ResetDevice(), QA_SS_COMP);
    env.clock.onSleep = nullptr;
    aspi.heldReset = nullptr;
    const int64_t start = env.clock.NowMs();
    EXPECT_EQ(cmd.ResetDevice(), QA_SS_ERR);
    EXPECT_GE(env.clock.NowMs() - start, AspiCmd::kResetWaitMs);
    EXPECT_STRNE(AspiCmd::GetErrorText(), "");
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 1);
    QA_StoreStatus(static_cast<QA_Header*>(aspi.heldReset), QA_SS_COMP);
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 0);
}

} // namespace
