#include "TProbeDetector.h"

#include <string>

const char *const TProbeDetector::ProbeList[TProbeDetector::ProbeListLength] = {"D2\r", "D2\r", "S\r", "S\r"};

namespace {
constexpr int ReplyTimeoutMs = 200;
constexpr uint32_t RetryPauseMs = 50;
constexpr int LaserTries = 3;
constexpr int NullTries = 20;
constexpr int IdentityTimeoutMs = 50;
// The line settings code the channel reads as 9600 baud, 7 bits, odd parity.
constexpr int32_t SecondLineSettings = 0;

bool SecondCharacterIs(const std::string &reply, char c) {
    return reply.size() >= 2 && reply[1] == c;
}
bool Marked(const std::string &reply, char c) {
    return reply.size() >= 2 && reply[0] == ':' && reply[1] == c;
}
}  // namespace

TProbeDetector::TProbeDetector(int) {}

TProbeDetector::~TProbeDetector() = default;

std::string TProbeDetector::Ask(const char *command) {
    std::string reply;
    Channel->Send(command);
    Channel->Receive(reply, ReplyTimeoutMs);
    return reply;
}

StatusCode TProbeDetector::Initialize() {
    ResponseLog.Clear();
    if (!Connected) return Status::NotConnected;

    if (CreationFamily == 2) {
        // Not every probe on the second line echoes the null command, so
        // its answer does not decide anything.
        WaitForNullEcho();
    } else if (CreationFamily == 1) {
        if (TestLaserProbe() == Status::Ok) {
            DetectedFamily = 9;
            return Status::Ok;
        }
        Channel->SetLineSettings(SecondLineSettings);
    }

    for (int i = 0; i < ProbeListLength; ++i) {
        const std::string reply = Ask(ProbeList[i]);
        // The 71xx series answers D2; a silent S means nothing is there.
        if (reply.empty() && i > 1) return Status::NoResponse;
        if (Marked(reply, 'D')) {
            SurveyModel();
            return Status::Ok;
        }
        if (Marked(reply, 'S')) return ReadIdentity(IdentityTimeoutMs);
        ResponseLog += reply;
        Pause(RetryPauseMs);
    }
    return Status::BadResponse;
}

StatusCode TProbeDetector::TestLaserProbe() {
    ResponseLog.Clear();
    if (!Connected) return Status::NotConnected;
    std::string reply;
    for (int i = 0; i < LaserTries; ++i) {
        reply = Ask("i\r");
        if (SecondCharacterIs(reply, 'i')) return Status::Ok;
    }
    ResponseLog += reply;
    Pause(RetryPauseMs);
    return Status::BadResponse;
}

StatusCode TProbeDetector::WaitForNullEcho() {
    ResponseLog.Clear();
    if (!Connected) return Status::NoResponse;
    for (int i = 0; i < NullTries; ++i) {
        const std::string reply = Ask("Null");
        if (SecondCharacterIs(reply, 'N')) return Status::Ok;
        ResponseLog += reply;
        Pause(RetryPauseMs);
    }
    return Status::BadResponse;
}
