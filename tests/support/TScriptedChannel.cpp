#include "TScriptedChannel.h"

StatusCode TScriptedChannel::Receive(std::string &reply, int32_t timeoutMs) {
    Receives.push_back(timeoutMs);
    if (!Log.empty() && Log.back().TimeoutMs == -2) Log.back().TimeoutMs = timeoutMs;
    if (Replies.empty() || Replies.front().Silent) {
        if (!Replies.empty()) Replies.pop_front();
        return Status::ReadError;
    }
    reply = Replies.front().Text;
    Replies.pop_front();
    LastResponse = reply;
    return Status::Ok;
}

bool TScriptedChannel::Send(const std::string &message) {
    Log.push_back({message, -2});
    return true;
}

std::vector<std::string> TScriptedChannel::Sent() const {
    std::vector<std::string> out;
    for (const Exchange &e : Log) out.push_back(e.Sent);
    return out;
}
