#include "TProbeGPIBCommChannel.h"

TProbeGPIBCommChannel::~TProbeGPIBCommChannel() {
    Close();
}

StatusCode TProbeGPIBCommChannel::Receive(std::string &, int32_t) {
    return Status::Ok;
}
