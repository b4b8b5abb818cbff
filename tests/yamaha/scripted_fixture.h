// A Yamaha-pattern driver fed with exact drive replies from the scripted
// ASPI backend; what the drive was sent with the commands that carry data
// (cue sheet, track table, mode select) is kept by operation code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device/drivers/yamaha.h"
#include "scripted_aspi.h"

namespace yamaha_test {

template <class Device>
class Scripted : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;

    // The drive's INQUIRY text: vendor, product and revision.
    explicit Scripted(const char* identity = "YAMAHA  CDR400t         1.0q") : identity_(identity) {}

    void SetUp() override
    {
        state.aspi.AddAdapter("aha152x", 8);
        state.aspi.AddDevice(0, 0, 5, identity_);
        ASSERT_TRUE(device.OpenDevice(4, 0, 0)) << device.GetErrorText();
        state.aspi.log.clear();
        state.aspi.onSend = [this](void*) {
            const auto execs = state.aspi.Execs();
            if (execs.empty() || execs.back().cdb.empty())
                return;
            const uint8_t op = execs.back().cdb[0];
            if (op == 0xED || op == 0x15 || op == 0x55 || op == 0x5D)
                sent[op] = Bytes(device.buffer, device.buffer + execs.back().length);
        };
    }
    void TearDown() override { device.CloseDevice(); }

    void Reply(transport_test::ExecReply r) { state.aspi.replies.push_back(std::move(r)); }
    void Good(Bytes data = {}) { Reply(transport_test::ScriptedAspi::Good(std::move(data))); }
    std::vector<Bytes> Cdbs(int op = -1) const
    {
        std::vector<Bytes> out;
        for (const auto& r : state.aspi.Execs())
            if (op < 0 || (!r.cdb.empty() && r.cdb[0] == op))
                out.push_back(r.cdb);
        return out;
    }

    // The cue sheet the driver sends while preparing disc-at-once for toc.
    Bytes CueSheetOf(TOC toc)
    {
        EXPECT_TRUE(device.PrepareDAO(toc, 1)) << device.GetErrorText();
        return sent[0x5D];
    }

    transport_test::ScriptedFixtureState state;
    Device device{nullptr};
    std::map<uint8_t, Bytes> sent;

private:
    const char* identity_;
};

} // namespace yamaha_test
