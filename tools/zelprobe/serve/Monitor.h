// The monitor of `zelprobe serve` as a sink of the acquisition engine: each
// probe's state, the statistics and a bounded log of what was read (for the
// log download and the chart's history), under a lock of its own that the
// HTTP server reads. Commands go to the engine, to run between readings.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../acquire/Sink.h"
#include "ProbeStates.h"

class Monitor : public Acquire::Sink, public ProbeStates {
public:
    using Published = std::function<void(const ProbeState &, const Sample &)>;
    using Submitter = std::function<bool(std::size_t probe, Call call, Done done)>;

    // Readings kept per probe: a day at one a second (about 64 bytes each).
    static const std::size_t LogLimit = 86400;

    explicit Monitor(std::vector<ProbeEntry> entries, std::size_t logLimit = LogLimit);

    // Before the first record: published runs on the sink's thread, under
    // the lock, for every reading of every probe; submit reaches the engine.
    void Start(Published published, Submitter submit);

    std::string Name() const override { return "monitor"; }
    bool Open(const Acquire::Session &, std::string &) override { return true; }
    Result Write(const Acquire::Record &record) override;

    bool Submit(std::size_t probe, Call call, Done done) override;
    std::size_t Index(const std::string &name) const override;
    std::size_t Count() const override { return Probes.size(); }
    std::mutex &Lock() override { return Mutex; }
    const std::vector<ProbeState> &States() const override { return Probes; }
    void ResetStatistics(std::size_t probe) override;

private:
    void ReadOne(std::size_t i, const Acquire::Record &r);
    // The probe's range and units choices; on its reading thread, between readings.
    void ReadChoices(std::size_t i, ProbeHandle h);
    // The battery and temperature a record carries; the lock is held.
    static void Supply(ProbeState &p, const Acquire::Record &r);

    std::vector<ProbeState> Probes;
    std::size_t Limit;
    Published OnReading;
    Submitter SubmitCall;
    std::mutex Mutex;
};
