#include "TProbeBaseCommChannel.h"

#include "TErrorDetail.h"
#include "TNumberText.h"
#include "TProbeGPIBCommChannel.h"
#include "TProbeSerialCommChannel.h"
#include "TSimulatedCommChannel.h"

TProbeBaseCommChannel::~TProbeBaseCommChannel() = default;

StatusCode TProbeBaseCommChannel::Close() {
    return Status::Ok;
}

StatusCode TProbeBaseCommChannel::Receive(std::string &reply, int32_t) {
    reply = "DummyRead";
    return Status::Ok;
}

bool TProbeBaseCommChannel::Send(const std::string &) {
    return true;
}

void TProbeBaseCommChannel::SetLineSettings(int32_t) {}

std::unique_ptr<TProbeBaseCommChannel> CreateCommChannel(const char *connectionText, int familyCode,
                                                         StatusCode &status) {
    status = Status::Ok;
    const std::string upper = TNumberText::UpperAscii(connectionText ? connectionText : "");
    // The first of these that occurs anywhere decides, in this order.
    if (upper.find("ASRL") != std::string::npos || upper.find("COM") != std::string::npos)
        return std::make_unique<TProbeSerialCommChannel>(upper.c_str(), familyCode);
    if (upper.find("SIMULATED") != std::string::npos) return std::make_unique<TSimulatedCommChannel>();
    if (upper.find("GPIB") != std::string::npos) return std::make_unique<TProbeGPIBCommChannel>();
    TErrorDetail::Note("\"" + std::string(connectionText ? connectionText : "") +
                       "\" is no connection text (COMn, ASRLn::INSTR, SIMULATED or GPIB)");
    status = Status::BadConnection;
    return std::make_unique<TProbeBaseCommChannel>();
}
