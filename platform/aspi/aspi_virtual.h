// The virtual adapter: the virtual recorders behind the ASPI-style library.
#pragma once

#include "aspi_internal.h"
#include "platform/vrec/vrec_host.h"

#include <functional>

namespace qaspi {

// One target id of the virtual adapter. The recorder is looked up on every
// call, because a test may rebuild the virtual host (and its recorders)
// while the library stays loaded.
class VirtualTarget : public Target {
public:
    using Resolver = std::function<vrec::Target*(int id)>;
    VirtualTarget(Resolver resolve, int id) : resolve_(std::move(resolve)), id_(id) {}

    int PeripheralType() override;
    std::uint32_t MaxTransfer() override { return QA_MAX_TRANSFER; }
    void Execute(Command& command) override;
    bool Reset(std::string& error) override;
    std::string Describe() const override;
    bool Present() override { return resolve_(id_) != nullptr; }
    bool RunsInline() override;

private:
    Resolver resolve_;
    int id_;
};

// The adapter "virtual" with the recorders of vrec::Host; without the virtual
// recorder library in the build it has no targets.
AdapterSpec BuildVirtualAdapter();

}  // namespace qaspi
