// What the monitor's HTTP side knows of it: each probe's state, read under
// the monitor's lock, and a way to run a call on a probe's reading thread.
// The server holds this and nothing more of the monitor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    std::deque<Sample> Log;        // the latest readings, at most the monitor's limit
    std::uint64_t LogDropped = 0;  // older readings that left the log
    const std::string &Units(const Sample &s) const;
};

// Reading conditions that still come with a field worth showing.
inline bool ReadingUsable(int status) {
    return Usable(status);
}

class ProbeStates {
public:
    using Call = std::function<int(ProbeHandle)>;
    using Done = std::function<void(int status)>;

    // Runs call on the probe's reading thread before its next reading; done
    // gets its status there. False for an unknown probe index or when stopping.
    virtual bool Submit(std::size_t probe, Call call, Done done) = 0;

    virtual std::size_t Index(const std::string &name) const = 0;  // npos when unknown
    virtual std::size_t Count() const = 0;

    // The lock every reader of the probes' states holds.
    virtual std::mutex &Lock() = 0;
    virtual const std::vector<ProbeState> &States() const = 0;
    virtual void ResetStatistics(std::size_t probe) = 0;

protected:
    ~ProbeStates() = default;
};
