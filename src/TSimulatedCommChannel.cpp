#include "TSimulatedCommChannel.h"

TSimulatedCommChannel::~TSimulatedCommChannel() {
    Close();
}

// Leaves the caller's text as it was: there is nothing to receive.
StatusCode TSimulatedCommChannel::Receive(std::string &, int32_t) {
    return Status::Ok;
}
