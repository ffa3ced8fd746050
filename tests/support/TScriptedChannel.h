// A channel for unit tests of protocol logic: records every sent text with
// the time-out of the receive that follows, and answers from a queue.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "TProbeBaseCommChannel.h"

class TScriptedChannel : public TProbeBaseCommChannel {
public:
    struct Exchange {
        std::string Sent;
        int TimeoutMs = -2;  // -2: no receive followed this send
    };
    // A reply given as std::nullopt-like "no reply" is an entry with Silent.
    struct Reply {
        std::string Text;
        bool Silent = false;
    };

    // Queues a reply line for the next Receive.
    void Reply(const std::string &text) { Replies.push_back({text, false}); }
    // Queues a receive that times out (status 17, nothing received).
    void Silence() { Replies.push_back({std::string(), true}); }

    StatusCode Receive(std::string &reply, int32_t timeoutMs) override;
    bool Send(const std::string &message) override;
    void SetLineSettings(int32_t code) override { LineSettings.push_back(code); }

    // The texts sent, in order.
    std::vector<std::string> Sent() const;

    std::vector<Exchange> Log;
    std::vector<int32_t> Receives;  // time-out of every receive, in order
    std::vector<int32_t> LineSettings;
    std::deque<struct Reply> Replies;
};

// Records pauses instead of sleeping; install with probe.SetSleeper.
struct TPauseRecorder {
    std::vector<uint32_t> Pauses;
    static void Record(void *self, uint32_t ms) { static_cast<TPauseRecorder *>(self)->Pauses.push_back(ms); }
};
