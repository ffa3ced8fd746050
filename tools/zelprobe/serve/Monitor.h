// The probes of `zelprobe serve` and the threads that read them, one per
// probe so that a silent line holds up no other probe: readings on a fixed
// grid, commands run between two readings of their probe, everything read
// kept for the log, the statistics and the chart's history.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
};

struct Statistics {
    long long Count = 0;
    double Min = 0, Max = 0, Sum = 0;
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
    std::vector<std::string> UnitsSeen;                // UTF-8; a sample names one by index
    bool HasBattery = false, HasTemperature = false;
    int Battery = 0, Temperature = 0;
    ChoiceList Ranges, UnitsChoices;  // refreshed after each command
    bool HasLast = false;
    Sample Last;              // the latest reading, good or failed
    Sample LastGood;          // the latest reading that came with values
    std::string LastText;     // the library's description of Last.Status
    Statistics Stats;         // of the combined field, since start or reset
    std::vector<Sample> Log;  // everything read since start
    const std::string &Units(const Sample &s) const;
};

// Reading conditions that still come with a field worth showing.
bool ReadingUsable(int status);

// The library's description of a status, trailing blanks removed.
std::string StatusText(int status);

class Monitor {
public:
    using Published = std::function<void(const ProbeState &, const Sample &)>;
    using Call = std::function<int(ProbeHandle)>;
    using Done = std::function<void(int status)>;

    Monitor(std::vector<ProbeEntry> entries, double interval, std::string libraryName);
    ~Monitor();

    // Creates every probe and reads its identity; on a failure removes
    // those made and says which one failed.
    bool Open(std::string &error, int &status);
    // Starts the reading threads; published runs on them, under the lock,
    // for every reading of every probe.
    void Start(Published published);
    // Ends the threads after the readings under way, then removes the probes.
    void Close();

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
    struct Pending {
        Call Run;
        Done Finished;
    };

    void Loop(std::size_t i);
    void RunPending(std::size_t i, std::unique_lock<std::mutex> &lock);
    void ReadOne(std::size_t i);
    void ReadSupply(std::size_t i);
    void ReadChoices(std::size_t i);

    std::vector<ProbeState> Probes;
    std::vector<ProbeHandle> Handles;
    double Interval;
    std::string LibraryName;
    Published Publish;

    std::mutex Mutex;
    std::condition_variable Wake;
    std::vector<std::deque<Pending>> Queues;  // per probe
    bool Stopping = false;
    std::vector<std::thread> Workers;
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
};
