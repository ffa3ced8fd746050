// A consumer of the engine's records (terminal, CSV, log files, monitor,
// metrics, publishing). Each sink runs on a thread of its own behind a
// bounded queue (SinkSet), so a slow or failing sink never delays a reading
// or another sink.
//
// Contract, all calls on the sink's own thread except Open:
// - Open(session) runs on the command's thread before any probe is created:
//   write headers, bind ports, check folders. false (with the reason) ends the
//   command before any reading (exit 3).
// - Write(record) answers Ok, Retry (could not now; the same record comes
//   again after a back-off, the queue holds what follows, dropping its oldest
//   beyond its bound), Fatal (the sink is disabled; the command decides
//   whether that ends the run) or Ignored (not a record this sink keeps:
//   nothing written, so it says nothing about whether writing works again).
//   Problem() gives the reason of the last Retry or Fatal.
// - NextFlush() says when the sink wants Flush() called without a record
//   arriving (time points of std::chrono::steady_clock; max() for never).
// - Close() runs once after the last record was offered: flush and release.
// A sink formats its own output; the engine holds no lock while it does.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "Record.h"

namespace Acquire {

// What a sink learns before the first record: the probes as named on the
// command line, in order (identities come later, in ProbeUp records).
struct SessionProbe {
    std::string Key;    // the connection
    std::string Label;  // the model label
};

struct Session {
    std::vector<SessionProbe> Probes;
    double Interval = 0;    // seconds between readings of one probe
    bool Exposure = false;  // readings carry exposure figures (Record::HasExposure)
};

class Sink {
public:
    enum class Result { Ok, Retry, Fatal, Ignored };
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Sink() = default;
    virtual std::string Name() const = 0;
    virtual bool Open(const Session &session, std::string &error) = 0;
    virtual Result Write(const Record &record) = 0;
    virtual void Flush() {}
    virtual TimePoint NextFlush() const { return TimePoint::max(); }
    virtual void Close() {}
    virtual std::string Problem() const { return std::string(); }
};

}  // namespace Acquire
