// A drive that answers anything: a real one with odd firmware, a broken one
// or a hostile USB device. The drive stands where the ASPI-style library
// stands (the transport's entry points), so every command goes the drivers'
// own way through ScsiManager, ScsiBaseDevice and AspiCmd. The input chooses
// the drive's identity (and so the driver family the identification table
// gives it), the adapter and the way the track is written; after that each
// command the drivers send takes the input's next answer:
//
//   byte 0-1  identity: a row of the identification table (or none)
//   byte 2    bit 0: an adapter of 8 targets (else 2), bit 1: a write-once
//             device (type 4, else 5), bit 2: disc-at-once (else track-at-once),
//             bit 3: a real write (else a test write), bit 4: the disc is
//             left open for another session
//   then      answers: kind, length (2 bytes, big-endian), that many bytes
//             kind % 5: 0 GOOD with data, 1 CHECK CONDITION with sense,
//             2 BUSY, 3 a host adapter failure, 4 the library busy (re-send)
//
// INQUIRY is answered with the identity. Answers that run out are CHECK
// CONDITION 05/24/00. Each call of the recorder interface gets a bounded
// number of answers; past them every command fails at the adapter and every
// wait on the clock lasts a minute more, so no polling loop can keep a call
// alive. Nothing a drive answers may crash a driver or make it read outside
// what it owns.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "device/drivers/drivers.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_manager.h"
#include "fuzz/device/recorder_calls.h"
#include "fuzz/device/scripted_adapter.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "platform/aspi/quillory_aspi.h"

namespace {

constexpr int kAnswersPerCall = 32;
constexpr int kKinds = 5;

struct DriveState {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    uint8_t identity[44] = {};
    fuzz_drive::Adapter adapter;
    int answersLeft = kAnswersPerCall;
};
DriveState g;

// Waits on the clock: real time never passes; past the call's answers every
// wait is a minute longer, so a loop that waits for the drive ends.
class DriveClock : public KT_ManualClock {
public:
    void SleepMs(int64_t ms) override {
        KT_ManualClock::SleepMs(ms);
        if (g.answersLeft <= 0) Advance(60000);
    }
};
DriveClock g_clock;

// Data-in: what the drive sends, at most what was asked for.
uint32_t Answer(QA_ExecSCSICmd& r, uint8_t status, uint8_t hostStatus, uint8_t targetStatus, const uint8_t* data,
                size_t length, const uint8_t* sense, size_t senseLength) {
    size_t copied = 0;
    if ((r.h.flags & QA_SRB_DIR_IN) && r.buffer && data) {
        copied = std::min<size_t>(length, r.bufferLength);
        std::memcpy(r.buffer, data, copied);
    }
    return fuzz_drive::Complete(r, status, hostStatus, targetStatus, sense, senseLength,
                                r.bufferLength - static_cast<uint32_t>(copied));
}

uint32_t Execute(QA_ExecSCSICmd& r) {
    static const uint8_t kRefused[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
    if (r.cdb[0] == 0x12 && !(r.cdb[1] & 0x01)) return Answer(r, QA_SS_COMP, 0, 0, g.identity, sizeof g.identity, nullptr, 0);
    if (g.answersLeft <= 0) return Answer(r, QA_SS_ERR, QA_HASTAT_ERROR, 0, nullptr, 0, nullptr, 0);
    --g.answersLeft;
    if (g.end - g.next < 3) {
        g.next = g.end;
        return Answer(r, QA_SS_ERR, 0, 0x02, nullptr, 0, kRefused, sizeof kRefused);
    }
    const int kind = g.next[0] % kKinds;
    const size_t length = std::min<size_t>((size_t(g.next[1]) << 8) | g.next[2], size_t(g.end - g.next - 3));
    const uint8_t* bytes = g.next + 3;
    g.next = bytes + length;
    switch (kind) {
    case 0: return Answer(r, QA_SS_COMP, 0, 0, bytes, length, nullptr, 0);
    case 1: return Answer(r, QA_SS_ERR, 0, 0x02, nullptr, 0, bytes, length);
    case 2: return Answer(r, QA_SS_ERR, 0, 0x08, nullptr, 0, nullptr, 0);
    case 3: return Answer(r, QA_SS_ERR, QA_HASTAT_ERROR, 0, nullptr, 0, nullptr, 0);
    default:
        QA_StoreStatus(&r.h, QA_SS_ASPI_IS_BUSY);
        return QA_SS_ASPI_IS_BUSY;
    }
}

uint32_t Send(void* request) { return fuzz_drive::AnswerRequest(request, g.adapter, Execute); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KT_Clock::Set(&g_clock);
    KT_Deadline::SetRealGraceMs(0);
    KT_Global::SetParallelPortAdapter(false);
    RegisterAllDrivers();
    AspiCmd::UseEntryPoints(&fuzz_drive::SupportOneAdapter, &Send);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t identity = ((size_t(data[0]) << 8) | data[1]) % fuzz_drive::IdentityCount();
    g.adapter.maxTargets = (data[2] & 0x01) ? 8 : 2;
    g.adapter.deviceType = (data[2] & 0x02) ? 4 : 5;
    fuzz_drive::CallOptions options;
    options.discAtOnce = (data[2] & 0x04) != 0;
    options.simulate = (data[2] & 0x08) == 0;
    options.keepOpen = (data[2] & 0x10) != 0;
    fuzz_drive::Identity(identity, g.adapter.deviceType, g.identity);
    g.next = data + 3;
    g.end = data + size;
    g.answersLeft = kAnswersPerCall;

    ScsiManager manager;
    ScsiDevice* device = manager.CreateDevice(4, 0, 0);
    if (device) {
        fuzz_drive::RunRecorderCalls(*device, options, [] { g.answersLeft = kAnswersPerCall; });
        device->CloseDevice();
        delete device;
    }
    return 0;
}
