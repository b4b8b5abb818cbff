/*
 * Presents virtual recorders as targets of one ASPI adapter. A VirtualTarget holds only an id and
 * a resolver, and looks the recorder up anew for each query, command or reset, so a recorder that
 * has disappeared yields an error or a "no device" answer. Execute translates the command into a
 * vrec request and copies the outcome back. The adapter's targets exist only when
 * QUILLORY_ASPI_WITH_VREC is defined.
 */
#include "aspi_virtual.h"

#include <algorithm>
#include <cstring>

namespace qaspi {

// 0x1f is the SCSI type for an unknown or absent device.
int VirtualTarget::PeripheralType() {
    vrec::Target* target = resolve_(id_);
    return target ? target->PeripheralType() : 0x1f;
}

void VirtualTarget::Execute(Command& c) {
    vrec::Target* target = resolve_(id_);
    if (!target) {
        c.hostStatus = QA_HASTAT_ERROR;
        c.residual = c.length;
        c.errorText = Describe() + " is gone";
        return;
    }
    vrec::ScsiRequest request;
    request.cdb = c.cdb;
    request.cdbLength = c.cdbLength;
    request.direction = c.direction == Direction::In    ? vrec::Direction::In
                        : c.direction == Direction::Out ? vrec::Direction::Out
                                                        : vrec::Direction::None;
    request.data = c.data;
    request.dataLength = c.length;
    target->Execute(request);
    // Once a recorder has taken the request, any refusal shows in the target status, not here.
    c.hostStatus = QA_HASTAT_OK;
    c.targetStatus = request.status;
    // The clamped length bounds the memcpy that follows.
    c.senseLength = std::clamp(request.senseLength, 0, 32);
    std::memcpy(c.sense, request.sense, c.senseLength);
    c.residual = std::min(request.residual, c.length);
    // A refusal of a recorder without its disc folder carries the reason.
    if (request.status == 0x02) c.errorText = target->Problem();
}

bool VirtualTarget::RunsInline() {
    vrec::Target* target = resolve_(id_);
    return target && target->AnswersAtOnce();
}

bool VirtualTarget::Reset(std::string& error) {
    vrec::Target* target = resolve_(id_);
    if (!target) {
        error = Describe() + " is gone";
        return false;
    }
    target->Reset();
    return true;
}

std::string VirtualTarget::Describe() const { return "virtual recorder " + std::to_string(id_); }

AdapterSpec BuildVirtualAdapter() {
    AdapterSpec spec;
    spec.identifier = "virtual";
#ifdef QUILLORY_ASPI_WITH_VREC
    // Slots for every id a configuration may use; the ones without a
    // recorder read as "no device".
    constexpr int kSlots = 32;
    // With 3 recorders, 32 targets are created but targetCount and hostId are 3; with 40, all 40
    // get a target.
    int count = std::clamp(vrec::Host::Instance().TargetCount(), 0, 255);
    auto resolve = [](int id) { return vrec::Host::Instance().GetTarget(id); };
    for (int id = 0; id < std::max(count, kSlots); ++id) {
        TargetSpec ts;
        ts.target = id;
        ts.lun = 0;
        ts.device = std::make_shared<VirtualTarget>(resolve, id);
        spec.targets.push_back(std::move(ts));
    }
    spec.targetCount = count;
    // Asks the host again at each call, unlike count, which is fixed when the adapter is built.
    spec.liveTargetCount = [] { return std::clamp(vrec::Host::Instance().TargetCount(), 0, 255); };
#endif
    spec.hostId = spec.targetCount;
    return spec;
}

}  // namespace qaspi
