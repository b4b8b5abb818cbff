// A recorder configuration for one of the virtual recorder's drive profiles
// (null: the recorder's default drive), on a small blank medium so a run
// stays fast.
#pragma once

#include "platform/vrec/vrec_config.h"

namespace fuzz_vrec {

inline vrec::TargetConfig ProfileConfig(const vrec::Profile* p) {
    vrec::TargetConfig config;
    if (p) {
        config.vendor = p->vendor;
        config.product = p->product;
        config.revision = p->revision;
        config.deviceType = p->deviceType;
        config.personality = p->personality;
        config.quirks = p->quirks;
        config.frontEnd = p->frontEnd;
    }
    config.medium.minutes = 8;
    config.eject = vrec::EjectAction::Same;
    config.swapMs = 0;
    return config;
}

}  // namespace fuzz_vrec
