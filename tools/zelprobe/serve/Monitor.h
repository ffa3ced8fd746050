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
#include "../common/Status.h"
#include "ZELProbe.h"

struct ProbeEntry {
    std::string Label;       // the model label, as for --model
    std::string Connection;  // as for --connection
};

struct Sample {
    std::int64_t TimeMs = 0;  // UTC, milliseconds since 1970, when the reading completed
    double Elapsed = 0;       // seconds since the monitor started reading
    float X = 0, Y = 0, Z = 0, Combined = 0;
    int Status = 0;
    int UnitsIndex = 0;  // into the probe's list of units texts seen
    // With a standard (serve --standard): the running average and the
    // reference level in the sample's units, the percent and the coverage.
    bool HasExposure = false;
    float Average = 0, Percent = 0, Coverage = 0, Reference = 0;
};

// Of the finite combined values in one units text: they start again when
// the probe's units change or on reset, and say since when.
struct Statistics {
    long long Count = 0;
    double Min = 0, Max = 0, Sum = 0;
    std::int64_t SinceMs = 0;  // UTC milliseconds; 0 until the first reading
    int UnitsIndex = -1;       // of the readings counted; -1 before the first
};

// What a setting of a probe may be set to, by the library: code and name.
struct ChoiceList {
    int Current = -1;                                  // the code in force, -1 when not known
    std::vector<std::pair<int, std::string>> Options;  // names in UTF-8
};

struct ProbeState {
    std::string Name;  // in URLs and events; the connection text
    ProbeEntry Entry;
    std::string Model, Serial, Firmware, Calibration;  // UTF-8
    std::string Record, RecordJson;                    // the current instrument record: id and object
    std::vector<std::string> UnitsSeen;                // UTF-8; a sample names one by index
    bool HasBattery = false, HasTemperature = false;
    int Battery = 0, Temperature = 0;
    ChoiceList Ranges, UnitsChoices;  // read when the probe is up and after each command
    bool HasLast = false;
    Sample Last;                   // the latest reading, good or failed
    Sample LastGood;               // the latest reading that came with values
    std::string LastText;          // the library's description of Last.Status
    Statistics Stats;              // of the combined field, since start or reset
    std::deque<Sample> Log;        // the latest readings, at most Monitor::LogLimit
    std::uint64_t LogDropped = 0;  // older readings that left the log
    const std::string &Units(const Sample &s) const;
};

// Reading conditions that still come with a field worth showing.
inline bool ReadingUsable(int status) {
    return Usable(status);
}

class Monitor : public Acquire::Sink {
public:
    using Published = std::function<void(const ProbeState &, const Sample &)>;
    using Call = std::function<int(ProbeHandle)>;
    using Done = std::function<void(int status)>;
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

    // Runs call on the probe's reading thread before its next reading; done
    // gets its status there. False for an unknown probe index or when stopping.
    bool Submit(std::size_t probe, Call call, Done done);

    std::size_t Index(const std::string &name) const;  // npos when unknown
    std::size_t Count() const { return Probes.size(); }

    // The lock every reader of the probes' states holds.
    std::mutex &Lock() { return Mutex; }
    const std::vector<ProbeState> &States() const { return Probes; }
    void ResetStatistics(std::size_t probe);

private:
    void ReadOne(std::size_t i, const Acquire::Record &r);
    // The probe's range and units choices; on its reading thread, between readings.
    void ReadChoices(std::size_t i, ProbeHandle h);
    // The battery and temperature a record carries; the lock is held.
    static void Supply(ProbeState &p, const Acquire::Record &r);

    std::vector<ProbeState> Probes;
    std::size_t Limit;
    Published Publish;
    Submitter SubmitCall;
    std::mutex Mutex;
};
