// The device base against the scripted backend: opening and identifying a
// drive, the command path with its texts, the asynchronous path, the data
// buffer's bounds and lifetime, and the conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_base_device.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "scripted_aspi.h"

using transport_test::ExecReply;
using transport_test::ScriptedAspi;

namespace {

// Drives one ScsiBaseDevice against a scripted ASPI library. A test queues answers in
// aspi.replies, runs a command, then checks the return value, status, error text, sense data and
// the command blocks the backend logged. Opening comes first, because its INQUIRY identifies the
// drive; Open() wipes that traffic so that log indexes start at zero. A synchronous command
// finishes inside ExecCommand, while an asynchronous one is armed with SetAsync and finished
// through PollCommand. The string below holds 8 characters of vendor, 16 of product and 4 of
// revision.
const char kPlextor[] = "PLEXTOR CD-R   PX-W8220T1.02";

class DeviceTest : public ::testing::Test {
protected:
    DeviceTest() {
        aspi.AddAdapter("atapi", 2);
        aspi.AddDevice(0, 1, 5, kPlextor);
    }
    // Opens the device at adapter 0, target 1 and forgets the log.
    void Open() {
        ASSERT_TRUE(device.OpenDevice(4, 0, 1));
        aspi.log.clear();
        aspi.sends = 0;
    }

    // Declared first because aspi binds to a member of env, and because members are destroyed in
    // reverse order: the device goes while the scripted backend still exists.
    transport_test::ScriptedFixtureState env;
    ScriptedAspi& aspi = env.aspi;
    ScsiBaseDevice device{nullptr};
    // READ(10): bytes 2 to 5 hold the big-endian address 0x00001000, bytes 7 and 8 the block count
    // 1. The opcode 0x28 comes back as the first number of the support info.
    const uint8_t read10[10] = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0};
};

// --- opening ---------------------------------------------------------------

TEST_F(DeviceTest, OpenReadsInquiryAndIdentifies) {
    EXPECT_EQ(device.GetDriverId(), 999);
    EXPECT_FALSE(device.IsDeviceOpen());
    ASSERT_TRUE(device.OpenDevice(4, 0, 1));
    EXPECT_TRUE(device.IsDeviceOpen());
    EXPECT_EQ(device.GetHostAdapter(), 0);
    EXPECT_EQ(device.GetTarget(), 1);
    EXPECT_EQ(device.GetDriverId(), 50); // Dev_Plextor8220
    EXPECT_EQ(device.GetInquiry()[0], 5);
    // The 28 identification characters fill bytes 8 to 35 of the reply, so byte 36 is the zero
    // that ends the text.
    EXPECT_EQ(device.GetInquiry()[36], 0);
    const std::string name = device.GetName().str();
    EXPECT_EQ(name, kPlextor);
    EXPECT_EQ(name.size(), 28u);
    // The INQUIRY went out as 12 00 00 00 2C 00 for 44 bytes.
    const auto execs = aspi.Execs();
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 0x2C, 0}));
    EXPECT_EQ(execs[0].length, 44u);
    // A device is a stream, never a file on disk.
    EXPECT_FALSE(device.Delete());
    EXPECT_EQ(device.GetSize(), 0);
}

// The identification text is the same in the five cases, so the type byte alone decides. 0x25 has
// type 5 in its low five bits but a nonzero qualifier above them and stays at 999, so the whole
// byte has to match. Going from 50 to 999 on one object also shows that an open replaces the
// earlier id.
TEST_F(DeviceTest, OnlyRecordersAndCdRomsAreLookedUp) {
    struct Case {
        uint8_t type;
        int16_t id;
    } cases[] = {{4, 50}, {5, 50}, {0, 999}, {0x25, 999}, {0x7F, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        aspi.devices[{0, 1}].inquiry = ScriptedAspi::Inquiry(c.type, kPlextor);
        ASSERT_TRUE(device.OpenDevice(4, 0, 1));
        EXPECT_EQ(device.GetDriverId(), c.id);
    }
}

TEST_F(DeviceTest, NoDeviceAtTheAddress) {
    ASSERT_TRUE(device.OpenDevice(4, 0, 1));
    EXPECT_FALSE(device.OpenDevice(4, 0, 3));
    // Address and INQUIRY data stay as they were.
    EXPECT_EQ(device.GetTarget(), 1);
    EXPECT_EQ(device.GetDriverId(), 50);
}

TEST_F(DeviceTest, FailedInquiryFailsTheOpen) {
    aspi.replies.push_back(ScriptedAspi::CheckCondition(4, 0x44, 0));
    EXPECT_FALSE(device.OpenDevice(4, 0, 1));
    EXPECT_EQ(device.GetDriverId(), 999);
}

// Opening target 0 while target 1 is open swaps address, id and connection, with no CloseDevice in
// between. Open() cleared the log, so the adapter inquiry counted below belongs to the second
// open.
TEST_F(DeviceTest, ReopeningReplacesTheConnection) {
    Open();
    aspi.AddDevice(0, 0, 4, "YAMAHA  CDR400          1.0g");
    ASSERT_TRUE(device.OpenDevice(4, 0, 0));
    EXPECT_NE(device.GetConnection(), nullptr);
    EXPECT_EQ(device.GetTarget(), 0);
    EXPECT_EQ(device.GetDriverId(), 16);
    EXPECT_EQ(aspi.Count(QA_SC_HA_INQUIRY), 1); // the new connection asked its adapter
    EXPECT_EQ(device.CloseDevice(), 0);
    EXPECT_EQ(device.GetConnection(), nullptr);
    EXPECT_FALSE(device.IsDeviceOpen());
}

TEST_F(DeviceTest, OpeningMarksAParallelPortAdapter) {
    aspi.adapters[0].identifier = "epst";
    ASSERT_TRUE(device.OpenDevice(4, 0, 1));
    EXPECT_TRUE(KT_Global::IsParallelPortAdapter());
}

// --- the synchronous command path -------------------------------------------

TEST_F(DeviceTest, SuccessMovesDataThroughTheBuffer) {
    Open();
    device.SetErrorText("earlier");
    // Two bytes are delivered for a request of 2048: GetTransferLength reports the length asked
    // for, not the bytes that came back.
    aspi.replies.push_back(ScriptedAspi::Good({0xAB, 0xCD}));
    EXPECT_EQ(device.ExecCommand(10, read10, 2048, ScsiBaseDevice::kDataIn), 0);
    EXPECT_EQ(device.GetStatus(), 0);
    EXPECT_EQ(device.buffer[0], 0xAB);
    EXPECT_EQ(device.GetTransferLength(), 2048);
    EXPECT_STREQ(device.GetErrorText(), "earlier"); // a success leaves the text
    // The synchronous path asks for event notification on top of the direction; the asynchronous
    // one sends the direction flag alone.
    EXPECT_EQ(aspi.Execs()[0].flags, AspiCmd::kDirIn | AspiCmd::kEventNotify);
}

TEST_F(DeviceTest, DirectionFlags) {
    Open();
    // 7 is none of the named directions and is sent like kNoData, with neither direction bit set.
    const int directions[] = {ScsiBaseDevice::kDataIn, ScsiBaseDevice::kDataOut, ScsiBaseDevice::kNoData, 7};
    const uint8_t flags[] = {AspiCmd::kDirIn, AspiCmd::kDirOut, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(device.ExecCommand(10, read10, 0, directions[i]), 0);
        EXPECT_EQ(aspi.Execs().back().flags, flags[i] | AspiCmd::kEventNotify) << i;
    }
}

struct FailureCase {
    uint8_t key, asc, ascq;
    const char* text;
};

// The text joins the sense key's name, the opcode of the failed command, and ASC and ASCQ in
// lower-case hex: key 3 with 0x11 and 0x05 on read10 gives "Medium Error!" and "28, 11, 05". One
// reply is queued per case, so a resend would meet the backend's default success and return 0;
// these keys are reported after a single try.
TEST_F(DeviceTest, FailureTextFromSense) {
    Open();
    const FailureCase cases[] = {
        {3, 0x11, 0x05, "Medium Error! (support info: 28, 11, 05 )"},
        {5, 0x24, 0x00, "Illegal Request! (support info: 28, 24, 00 )"},
        {8, 0x00, 0x00, "Blank Check! (support info: 28, 00, 00 )"},
        {15, 0xFF, 0xFE, "Unknown Error! (support info: 28, ff, fe )"},
    };
    for (const FailureCase& c : cases) {
        aspi.replies.push_back(ScriptedAspi::CheckCondition(c.key, c.asc, c.ascq));
        EXPECT_EQ(device.ExecCommand(10, read10, 2048, ScsiBaseDevice::kDataIn), -1);
        EXPECT_EQ(device.GetStatus(), -1);
        EXPECT_STREQ(device.GetErrorText(), c.text);
        EXPECT_EQ(device.GetSense()[2], c.key);
    }
    // The next success zeroes the sense data.
    EXPECT_EQ(device.ExecCommand(10, read10, 2048, ScsiBaseDevice::kDataIn), 0);
    EXPECT_EQ(device.GetSense()[2], 0);
}

// A unit attention reports an event such as a medium change, not a fault of this command, so
// ExecCommand repeats the command once and hands back the second result.
TEST_F(DeviceTest, UnitAttentionIsSentOnceMore) {
    Open();
    std::memset(device.buffer, 0xEE, 16); // what a stale buffer would hold
    aspi.replies.push_back(ScriptedAspi::CheckCondition(6, 0x28, 0x00));
    aspi.replies.push_back(ScriptedAspi::Good({1, 2, 3}));
    EXPECT_EQ(device.ExecCommand(10, read10, 2048, ScsiBaseDevice::kDataIn), 0);
    EXPECT_EQ(device.GetStatus(), 0);
    EXPECT_EQ(aspi.Execs().size(), 2u);
    EXPECT_EQ(device.buffer[0], 1); // fresh data, not the stale buffer
    // The retry does not clear the sense data of the first try, unlike a command that succeeds at
    // once, so the caller can still learn what changed: key 6 with ASC 0x28.
    EXPECT_EQ(device.GetSense()[2] & 0x0f, 6); // the attention stays readable
    EXPECT_EQ(device.GetSense()[12], 0x28);

    // A second unit attention is a failure.
    aspi.replies.push_back(ScriptedAspi::CheckCondition(6, 0x29, 0x00));
    aspi.replies.push_back(ScriptedAspi::CheckCondition(6, 0x2A, 0x01));
    EXPECT_EQ(device.ExecCommand(10, read10, 2048, ScsiBaseDevice::kDataIn), -1);
    EXPECT_STREQ(device.GetErrorText(), "Unit Attention! (support info: 28, 2a, 01 )");

    // One unit attention, then another failure: that failure's text.
    aspi.replies.push_back(ScriptedAspi::CheckCondition(6, 0x29, 0x00));
    aspi.replies.push_back(ScriptedAspi::CheckCondition(2, 0x3A, 0x00));
    EXPECT_EQ(device.ExecCommand(10, read10, 2048, ScsiBaseDevice::kDataIn), -1);
    EXPECT_STREQ(device.GetErrorText(), "Not Ready! (support info: 28, 3a, 00 )");
}

TEST_F(DeviceTest, RefusedBeforeTheLibrary) {
    Open();
    const uint8_t cdb16[16] = {0x88};
    device.SetStatus(0);
    EXPECT_EQ(device.ExecCommand(16, cdb16, 0, ScsiBaseDevice::kNoData), -1);
    EXPECT_STREQ(device.GetErrorText(), "Wrong SCSI-Command");
    EXPECT_EQ(device.GetStatus(), -1);

    // Longer than the data buffer (or negative): refused, never sent.
    const int32_t lengths[] = {ScsiBaseDevice::kDataBufferSize + 1, -1, 0x7fffffff};
    for (int32_t length : lengths) {
        device.SetStatus(0);
        EXPECT_EQ(device.ExecCommand(10, read10, length, ScsiBaseDevice::kDataIn), -1);
        EXPECT_EQ(device.GetStatus(), -1);
        EXPECT_EQ(std::string(device.GetErrorText()),
                  "SCSI I/O: Buffer to big (" + std::to_string(length) + ")\n");
        // The asynchronous request is one-shot, and a refused command uses it up too; a flag left
        // standing would turn the next, unrelated command asynchronous.
        device.SetAsync();
        EXPECT_EQ(device.ExecCommand(10, read10, length, ScsiBaseDevice::kDataOut), -1);
        EXPECT_FALSE(device.IsAsync());
    }
    EXPECT_EQ(aspi.sends, 0);
    // The whole buffer is allowed.
    EXPECT_EQ(device.ExecCommand(10, read10, ScsiBaseDevice::kDataBufferSize, ScsiBaseDevice::kDataIn), 0);
}

// There is no open here. ExecCommand gives -1 and a text but leaves the status alone, whereas
// PollCommand sets it to -1; a caller looking at the status after ExecCommand would miss this
// case.
TEST_F(DeviceTest, WithoutConnection) {
    device.SetStatus(0);
    EXPECT_EQ(device.ExecCommand(6, read10, 0, ScsiBaseDevice::kNoData), -1);
    EXPECT_STREQ(device.GetErrorText(), "Not allocated");
    EXPECT_EQ(device.GetStatus(), 0); // unchanged
    EXPECT_EQ(device.PollCommand(), -1);
    EXPECT_EQ(device.GetStatus(), -1);
    device.SetAsync();
    EXPECT_EQ(device.ExecCommand(10, read10, 0, ScsiBaseDevice::kNoData), -1);
    EXPECT_FALSE(device.IsAsync());
}

TEST_F(DeviceTest, SimpleCommands) {
    Open();
    EXPECT_EQ(device.TestUnitReady(), 0);
    EXPECT_TRUE(device.RezeroUnit());
    aspi.replies.push_back(ScriptedAspi::CheckCondition(2, 0x04, 0x01));
    EXPECT_EQ(device.TestUnitReady(), -1);
    aspi.replies.push_back(ScriptedAspi::CheckCondition(4, 0x00, 0x00));
    EXPECT_FALSE(device.RezeroUnit());
    const auto execs = aspi.Execs();
    ASSERT_EQ(execs.size(), 4u);
    EXPECT_EQ(execs[0].cdb, std::vector<uint8_t>(6, 0));
    EXPECT_EQ(execs[1].cdb, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(execs[0].flags, AspiCmd::kEventNotify);
}

// --- the asynchronous path --------------------------------------------------

TEST_F(DeviceTest, AsynchronousCommandIsPolled) {
    Open();
    aspi.replies.push_back(ScriptedAspi::Held());
    device.SetAsync();
    // 0 means the command was accepted, not that it is finished; PollCommand answers 1 while it
    // runs, 0 once it is done and -1 on failure.
    EXPECT_EQ(device.ExecCommand(10, read10, 4096, ScsiBaseDevice::kDataOut), 0);
    EXPECT_FALSE(device.IsAsync()); // one command only
    EXPECT_EQ(aspi.Execs().back().flags, AspiCmd::kDirOut);
    EXPECT_EQ(device.PollCommand(), 1);
    EXPECT_EQ(device.GetStatus(), 0);
    aspi.Complete(aspi.held.at(0), QA_SS_COMP);
    EXPECT_EQ(device.PollCommand(), 0);
    EXPECT_EQ(device.PollCommand(), 0);
}

// ExecCommand returns 0 although a failure is scripted; the failure shows up in PollCommand. A
// unit attention is reported at once here, without the second try of the synchronous path, and the
// text has its own layout: the key name on a separate line, then opcode 2a, ASC 28 and ASCQ 00.
TEST_F(DeviceTest, AsynchronousFailureNamesTheAspiTextAndTheCommand) {
    Open();
    const uint8_t write10[10] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    aspi.replies.push_back(ScriptedAspi::CheckCondition(6, 0x28, 0x00));
    device.SetAsync();
    ASSERT_EQ(device.ExecCommand(10, write10, 2048, ScsiBaseDevice::kDataOut), 0);
    EXPECT_EQ(device.PollCommand(), -1);
    EXPECT_STREQ(device.GetErrorText(), "SCSI I/O: Error\n\nUnit Attention\n(Support Info: 2a, 28, 00 )");
    EXPECT_EQ(device.GetStatus(), -1);
}

TEST_F(DeviceTest, DestroyedDeviceKeepsABufferTheLibraryStillWrites) {
    void* request = nullptr;
    {
        ScsiBaseDevice local(nullptr);
        ASSERT_TRUE(local.OpenDevice(4, 0, 1));
        aspi.replies.push_back(ScriptedAspi::Held());
        local.SetAsync();
        ASSERT_EQ(local.ExecCommand(10, read10, 2048, ScsiBaseDevice::kDataIn), 0);
        request = aspi.held.at(0);
    }
    // The command comes back after the device is gone: its block and buffer
    // must still be there (the sanitizer build checks the write).
    std::vector<uint8_t> data(2048, 0x5A);
    aspi.Complete(request, QA_SS_COMP, data);
    // Zero means that the request kept past the life of its device was released once it completed.
    EXPECT_EQ(AspiCmd::ParkedRequestCount(), 0);
}

// --- texts, waiting and conversions -------------------------------------------

TEST_F(DeviceTest, NumberedErrorTexts) {
    device.SetError(3606);
    EXPECT_STREQ(device.GetErrorText(), KT_Message(3606));
    device.ClearError();
    EXPECT_STREQ(device.GetErrorText(), "");
    device.SetErrorText(std::string(400, 'x').c_str());
    EXPECT_EQ(std::strlen(device.GetErrorText()), 255u);
}

TEST_F(DeviceTest, WaitSecondsUsesTheClock) {
    const int64_t before = env.clock.TotalSleptMs();
    ScsiBaseDevice::WaitSeconds(3);
    EXPECT_EQ(env.clock.TotalSleptMs() - before, 3000);
}

// A minute has 4500 frames, 60 seconds of 75, and block 0 lies 150 frames in, at 0:02:00. So
// 79:59:74 is 355500 + 4425 + 74 - 150 = 359849, and addresses in the first two seconds are
// negative. BCD keeps one decimal digit per half byte.
TEST(DeviceConversions, AddressesAndBcd) {
    EXPECT_EQ(ScsiBaseDevice::BcdToBin(0x99), 99);
    EXPECT_EQ(ScsiBaseDevice::BcdToBin(0x00), 0);
    EXPECT_EQ(ScsiBaseDevice::BinToBcd(99), 0x99);
    EXPECT_EQ(ScsiBaseDevice::BinToBcd(7), 0x07);
    EXPECT_EQ(ScsiBaseDevice::MsfToLba(0, 2, 0), 0);
    EXPECT_EQ(ScsiBaseDevice::MsfToLba(0, 0, 0), -150);
    EXPECT_EQ(ScsiBaseDevice::MsfToLba(79, 59, 74), 79 * 4500 + 59 * 75 + 74 - 150);
    EXPECT_EQ(ScsiBaseDevice::BcdMsfToLba(0x01, 0x02, 0x03), 4500 + 150 + 3 - 150);

    struct Case {
        int32_t lba;
        uint8_t m, s, f;
    } cases[] = {{-150, 0, 0, 0}, {0, 0, 2, 0}, {16, 0, 2, 16}, {4350, 1, 0, 0}, {359849, 79, 59, 74}};
    for (const Case& c : cases) {
        // 9 occurs in none of the expected results, so an output that is not written fails the
        // comparison.
        uint8_t m = 9, s = 9, f = 9;
        ScsiBaseDevice::LbaToMsf(c.lba, m, s, f);
        EXPECT_EQ(m, c.m) << c.lba;
        EXPECT_EQ(s, c.s) << c.lba;
        EXPECT_EQ(f, c.f) << c.lba;
        EXPECT_EQ(ScsiBaseDevice::MsfToLba(m, s, f), c.lba);
    }
}

// The argument may be the raw sense byte, whose upper bits are flags: 0x76 & 0x0f is 6.
TEST(DeviceConversions, SenseKeyNames) {
    EXPECT_STREQ(ScsiBaseDevice::SenseKeyName(0), "No Sense");
    EXPECT_STREQ(ScsiBaseDevice::SenseKeyName(6), "Unit Attention");
    EXPECT_STREQ(ScsiBaseDevice::SenseKeyName(9), "Device Busy");
    EXPECT_STREQ(ScsiBaseDevice::SenseKeyName(13), "Volume Overflow");
    EXPECT_STREQ(ScsiBaseDevice::SenseKeyName(0x76), "Unit Attention"); // low four bits
}

} // namespace
