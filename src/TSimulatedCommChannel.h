// The channel of simulated probes: talks to nothing.
#pragma once
#include "TProbeBaseCommChannel.h"

class TSimulatedCommChannel : public TProbeBaseCommChannel {
public:
    ~TSimulatedCommChannel() override;
    StatusCode Receive(std::string &reply, int32_t timeoutMs) override;
};
