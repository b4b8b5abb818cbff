// Seeds for two fuzz targets from real traffic: every driver family runs the
// recorder interface's calls (fuzz/device/recorder_calls.h) against the
// virtual recorder of a matching drive profile, once track-at-once and once
// disc-at-once. What the recorder answered becomes a seed of
// fuzz_drive_replies, and what the driver sent becomes a seed of
// fuzz_vrec_commands, each in its target's input format.
//
//   record_seeds OUT_FOLDER    writes OUT_FOLDER/drive_replies/*.bin and
//                              OUT_FOLDER/vrec_commands/*.bin
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/drivers/drivers.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_manager.h"
#include "fuzz/device/recorder_calls.h"
#include "fuzz/device/scripted_adapter.h"
#include "fuzz/vrec/profile_config.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "platform/aspi/quillory_aspi.h"
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The one clock of the tool: the drivers use it as KT_Clock and the recorder through g_linked, so
// a wait in a driver is also time passing for the drive it talks to.
KT_ManualClock g_clock;

// The recorder's clock is the program's.
class LinkedClock : public vrec::Clock {
public:
    int64_t NowMs() override { return KT_Clock::Get().NowMs(); }
};
LinkedClock g_linked;

// What one run records. It lives on the stack of main's loop and borrows the recorder, which main
// owns.
struct Session {
    vrec::Recorder* recorder = nullptr;
    fuzz_drive::Adapter adapter;
    Bytes replies;     // fuzz_drive_replies answers
    Bytes commands;    // fuzz_vrec_commands commands
    int64_t lastMs = 0;
};
// The entry points given to AspiCmd are plain functions without a context, so Send and Execute
// find their run here. It has to be set before a ScsiManager sends anything, as neither checks it
// for null.
Session* g_session = nullptr;

// High byte first: 2048 becomes 08 00. Higher bits are dropped, so the data lengths are capped at
// 0xFFFF before they get here.
void Put16(Bytes& out, size_t n) {
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
}

// Runs the command on the recorder, appends it to both recordings, then ends it. Complete comes
// last because it calls the driver's post routine, and by then the answer has been copied out of
// r.buffer.
uint32_t Execute(QA_ExecSCSICmd& r) {
    Session& s = *g_session;
    const bool in = (r.h.flags & QA_SRB_DIR_IN) != 0, out = (r.h.flags & QA_SRB_DIR_OUT) != 0;
    vrec::ScsiRequest request;
    request.cdb = r.cdb;
    request.cdbLength = r.cdbLength;
    request.direction = in ? vrec::Direction::In : out ? vrec::Direction::Out : vrec::Direction::None;
    request.data = r.buffer;
    // Without a buffer the length counts as 0 whatever bufferLength says, so nothing is copied
    // from a null pointer.
    request.dataLength = r.buffer ? r.bufferLength : 0;
    s.recorder->Execute(request);

    // The command as fuzz_vrec_commands reads it (INQUIRY is answered from
    // the identity there, so its answer is not recorded).
    const int lengthCode = r.cdbLength <= 6 ? 0 : r.cdbLength <= 10 ? 1 : r.cdbLength <= 12 ? 2 : 3;
    const int64_t now = KT_Clock::Get().NowMs();
    // The wait since the previous command in quarter seconds, held to the four bits it gets: 1100
    // ms gives 4, ten seconds give 15. The rest below a quarter is lost, as lastMs moves on to
    // now.
    const int64_t quarters = std::min<int64_t>(15, std::max<int64_t>(0, (now - s.lastMs) / 250));
    s.lastMs = now;
    const size_t length = std::min<size_t>(request.dataLength, 0xFFFF);
    // Bits 0-1 hold the CDB length code, bits 2-3 the direction, bits 4-7 the wait. A 10-byte CDB
    // reading data after 1100 ms is 1 | 4 | 64 = 0x45.
    s.commands.push_back(uint8_t(lengthCode | ((in ? 1 : out ? 2 : 0) << 2) | (quarters << 4)));
    // The CDB is written at the full size its code stands for, not at cdbLength, so the code alone
    // tells where it ends.
    s.commands.insert(s.commands.end(), r.cdb, r.cdb + (lengthCode == 0 ? 6 : lengthCode == 1 ? 10 : lengthCode == 2 ? 12 : 16));
    Put16(s.commands, length);
    if (out) {
        // Tables and pages as sent; the blocks of a write are zeros there.
        const size_t given = length <= 1024 ? length : 0;
        // The count is written even when no bytes follow: a 60-byte page gives 60 and its bytes, a
        // write of 25 blocks of 2048 gives just 0.
        Put16(s.commands, given);
        s.commands.insert(s.commands.end(), r.buffer, r.buffer + given);
    }

    // The answer as fuzz_drive_replies reads it.
    if (!(r.cdb[0] == 0x12 && !(r.cdb[1] & 1))) {
        if (request.status == 0) {
            // Only what the recorder delivered: 96 bytes asked for with a residual of 60 record
            // 36. A command that sends data or moves none is recorded as GOOD with length 0.
            const size_t sent = in ? std::min<size_t>(request.dataLength - request.residual, 0xFFFF) : 0;
            s.replies.push_back(0);
            Put16(s.replies, sent);
            s.replies.insert(s.replies.end(), r.buffer, r.buffer + sent);
        } else if (request.status == 0x02) {
            s.replies.push_back(1);
            Put16(s.replies, size_t(request.senseLength));
            s.replies.insert(s.replies.end(), request.sense, request.sense + request.senseLength);
        } else {
            // The answer format has no kind for other statuses, so they are replayed as a host
            // adapter failure. The zero length must still follow, since an answer has a three-byte
            // head.
            s.replies.push_back(request.status == 0x08 ? 2 : 3);
            Put16(s.replies, 0);
        }
    }

    return fuzz_drive::Complete(r, request.status == 0 ? QA_SS_COMP : QA_SS_ERR, QA_HASTAT_OK, request.status,
                                request.sense, size_t(std::clamp(request.senseLength, 0, 32)), request.residual);
}

// Only commands to target 0 reach Execute; adapter inquiries and selection timeouts are answered
// without being recorded.
uint32_t Send(void* request) { return fuzz_drive::AnswerRequest(request, g_session->adapter, Execute); }

// The row of the identification table whose text identifies as the profile
// does (the last index, "unknown", when none does).
size_t IdentityOf(const vrec::Profile& p) {
    // Builds the INQUIRY reply of the profile and looks for the first row that leads to the same
    // id. Ids are compared rather than texts, so the row found may carry another text than the
    // profile.
    uint8_t inquiry[44];
    std::memset(inquiry, ' ', sizeof inquiry);
    inquiry[0] = uint8_t(p.deviceType);
    // Copies without the NUL and cuts at the field's width; shorter texts keep the blanks set
    // above.
    auto put = [&](size_t at, const char* text, size_t width) {
        std::memcpy(inquiry + at, text, std::min(std::strlen(text), width));
    };
    put(8, p.vendor, 8);
    put(16, p.product, 16);
    put(32, p.revision, 4);
    const int16_t id = DriveTable::Identify(inquiry);
    for (size_t i = 0; i + 1 < fuzz_drive::IdentityCount(); ++i) {
        uint8_t candidate[44];
        fuzz_drive::Identity(i, uint8_t(p.deviceType), candidate);
        if (DriveTable::Identify(candidate) == id) return i;
    }
    return fuzz_drive::IdentityCount() - 1;
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_seeds OUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out / "drive_replies");
    std::filesystem::create_directories(out / "vrec_commands");
    // mkdtemp fills in the name in place and work points into this array, so it must be writable
    // and outlive the last use of work.
    char tmpl[] = "/tmp/record-seeds-XXXXXX";
    const char* work = mkdtemp(tmpl);
    if (!work) return 1;

    KT_Clock::Set(&g_clock);
    KT_Deadline::SetRealGraceMs(0);
    KT_Global::SetParallelPortAdapter(false);
    vrec::test::SetClock(&g_linked);
    RegisterAllDrivers();
    AspiCmd::UseEntryPoints(&fuzz_drive::SupportOneAdapter, &Send);

    const auto& profiles = vrec::Profiles();
    int written = 0;
    for (size_t index = 0; index < profiles.size(); ++index) {
        const vrec::Profile& p = profiles[index];
        const size_t identity = IdentityOf(p);
        // A blank disc written track-at-once and disc-at-once, and a disc
        // that already holds a track.
        struct Pass {
            const char* suffix;
            bool dao, written;
        };
        for (const Pass& pass : {Pass{"_tao.bin", false, false}, Pass{"_dao.bin", true, false},
                                 Pass{"_written.bin", false, true}}) {
            Session s;
            s.adapter.deviceType = uint8_t(p.deviceType);
            // Only 2 or 8, because the seed has a single bit for it.
            s.adapter.maxTargets = p.personality == vrec::Personality::Atapi ? 2 : 8;
            vrec::TargetConfig config = fuzz_vrec::ProfileConfig(&p);
            config.quirks |= vrec::kQuirkNoPowerOnAttention;
            // Model and suffix name both the disc folder and the seed files, so model names must
            // differ between profiles or passes would share them.
            config.folder = std::string(work) + "/" + p.model + pass.suffix;
            auto recorder = std::make_unique<vrec::Recorder>(config);
            s.recorder = recorder.get();
            g_session = &s;
            fuzz_drive::CallOptions options;
            options.discAtOnce = pass.dao;
            // Holds options by reference, so the swaps below change what the next run does. Each
            // run opens the drive anew through its own manager, while the recorder and its disc
            // stay.
            auto run = [&] {
                ScsiManager manager;
                ScsiDevice* device = manager.CreateDevice(4, 0, 0);
                if (device) {
                    fuzz_drive::RunRecorderCalls(*device, options, [] {});
                    device->CloseDevice();
                    delete device;
                }
            };
            if (pass.written) {
                fuzz_drive::CallOptions first;
                first.simulate = false;
                // The disc stays open after this real write, so the recorded run meets a disc with
                // a track and room for another session.
                first.keepOpen = true;
                std::swap(options, first);
                run();
                std::swap(options, first);
            }
            // The clock runs on from pass to pass and through the preparing write; without this
            // the first command would record that time as its wait. The assignments below likewise
            // drop what the preparing write recorded.
            s.lastMs = g_clock.NowMs();
            // The header of the answers: identity 300 gives 01 2C. Bits 3 and 4 stay clear because
            // the recorded run is a test write that does not keep the disc open.
            s.replies = {uint8_t(identity >> 8), uint8_t(identity),
                         uint8_t((s.adapter.maxTargets == 8 ? 1 : 0) | (s.adapter.deviceType == 4 ? 2 : 0) | (pass.dao ? 4 : 0))};
            // The profile's index is part of the seed, so reordering the profiles makes existing
            // seeds mean another drive.
            s.commands = {uint8_t(index), uint8_t(0x08)};
            run();
            recorder->Shutdown();
            recorder.reset();
            g_session = nullptr;
            if (pass.written) s.commands.clear();   // the recorder's seeds start from a blank disc
            const std::string name = std::string(p.model) + pass.suffix;
            Write(out / "drive_replies" / name, s.replies);
            if (!s.commands.empty()) Write(out / "vrec_commands" / name, s.commands);
            ++written;
        }
    }
    // With an error code, a folder that cannot be removed does not throw once the seeds are
    // written.
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    std::printf("%d runs recorded in %s\n", written, out.c_str());
    return 0;
}
