// A recorder configuration for one of the virtual recorder's drive profiles
// (null: the recorder's default drive), on a small blank medium so a run
// stays fast.
#pragma once

#include "platform/vrec/vrec_config.h"

namespace fuzz_vrec {

inline vrec::TargetConfig ProfileConfig(const vrec::Profile* p) {
    vrec::TargetConfig config;
    if (p) vrec::ApplyProfile(*p, config);
    config.medium.minutes = 8;
    config.eject = vrec::EjectAction::Same;
    config.swapMs = 0;
    return config;
}

}  // namespace fuzz_vrec
