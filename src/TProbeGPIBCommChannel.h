// Accepts GPIB resource names; carries no traffic.
#pragma once
#include "TSimulatedCommChannel.h"

class TProbeGPIBCommChannel : public TProbeBaseCommChannel {
public:
    ~TProbeGPIBCommChannel() override;
    StatusCode Receive(std::string &reply, int32_t timeoutMs) override;
};
