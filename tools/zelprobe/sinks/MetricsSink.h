// The metrics sink: keeps, per probe, what the Prometheus text shows (the
// last good reading, the counters, the identity, the exposure figures),
// updated from the engine's records on the sink's thread and read by the
// HTTP server for each scrape.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../acquire/Sink.h"
#include "Metrics.h"

class MetricsSink : public Acquire::Sink {
public:
    // standard: the id of the exposure standard the readings are annotated
    // against (the `standard` label); empty when the host has none, and then
    // readings' exposure figures are not shown.
    explicit MetricsSink(std::string standard = std::string()) : Standard(std::move(standard)) {}
    std::string Name() const override { return "metrics"; }
    bool Open(const Acquire::Session &session, std::string &error) override;
    Result Write(const Acquire::Record &record) override;

    // The exposition of every probe named in the session, in their order,
    // with the given sinks' queues, the process's figures and the log files'.
    // Formats after letting go of the lock.
    std::string Text(const std::vector<SinkMetrics> &sinks = {}, const ProcessMetrics *process = nullptr,
                     const std::vector<LogFileMetrics> &logs = {}) const;

private:
    const std::string Standard;
    mutable std::mutex Lock;
    std::vector<ProbeMetrics> Probes;  // by the identity's index
    double Interval = 0;               // the session's
};
