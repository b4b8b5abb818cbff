// A host adapter of the ASPI-style library's form with one drive at target 0,
// for the transport's entry points (AspiCmd::UseEntryPoints): it answers the
// requests about the adapter and the drive, and hands each command to the
// caller's execute, which ends it with Complete.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/aspi/quillory_aspi.h"

namespace fuzz_drive {

struct Adapter {
    uint8_t maxTargets = 2;
    uint8_t deviceType = 5;
};

inline uint32_t SupportOneAdapter() { return (QA_SS_COMP << 8) | 1; }

// Ends a command: statuses, sense data and residual, then the post routine.
inline uint32_t Complete(QA_ExecSCSICmd& r, uint8_t status, uint8_t hostStatus, uint8_t targetStatus,
                         const uint8_t* sense, size_t senseLength, uint32_t residual) {
    r.residual = std::min(residual, r.bufferLength);
    r.hostStatus = hostStatus;
    r.targetStatus = targetStatus;
    std::memset(r.senseArea, 0, sizeof r.senseArea);
    if (sense) std::memcpy(r.senseArea, sense, std::min(senseLength, sizeof r.senseArea));
    QA_PostProc post = r.post;
    void* context = r.postContext;
    QA_StoreStatus(&r.h, status);
    if (post) post(&r, context);
    return status;
}

// One request of any kind; commands to target 0 go to execute, commands to
// any other target end with a selection timeout.
template <typename Execute>
uint32_t AnswerRequest(void* request, const Adapter& adapter, Execute&& execute) {
    auto* h = static_cast<QA_Header*>(request);
    uint8_t status = QA_SS_COMP;
    switch (h->command) {
    case QA_SC_HA_INQUIRY: {
        auto& r = *static_cast<QA_HAInquiry*>(request);
        if (r.h.hostAdapter != 0) {
            status = QA_SS_INVALID_HA;
            break;
        }
        r.adapterCount = 1;
        std::memset(r.identifier, ' ', sizeof r.identifier);
        std::memcpy(r.identifier, "fuzz", 4);
        r.unique[3] = adapter.maxTargets;
        break;
    }
    case QA_SC_GET_DEV_TYPE: {
        auto& r = *static_cast<QA_GetDevType*>(request);
        if (r.h.hostAdapter != 0 || r.target != 0 || r.lun != 0)
            status = QA_SS_ERR;
        else
            r.deviceType = adapter.deviceType;
        break;
    }
    case QA_SC_EXEC_SCSI_CMD: {
        auto& r = *static_cast<QA_ExecSCSICmd*>(request);
        if (r.h.hostAdapter != 0 || r.target != 0 || r.lun != 0)
            return Complete(r, QA_SS_ERR, QA_HASTAT_TIMEOUT, 0, nullptr, 0, r.bufferLength);
        return execute(r);
    }
    case QA_SC_ABORT_SRB:
        status = QA_SS_INVALID_SRB;   // every command has ended already
        break;
    case QA_SC_RESET_DEV:
        break;
    default:
        status = QA_SS_INVALID_SRB;
    }
    QA_StoreStatus(h, status);
    return status;
}

}  // namespace fuzz_drive
