// The acquisition engine of every command that reads probes (read, log,
// serve): it creates the probes, reads each on a fixed grid from a thread of
// its own (a silent line holds up no other probe), runs submitted commands
// between two readings of their probe, reads battery and temperature on a
// schedule, re-creates lost probes with back-off, and hands every event as a
// Record to the sinks. It formats nothing and knows no sink by name.
//
// Grid: reading k of every probe is due at start + k * interval; a reading
// that overruns skips the slots it missed (never a burst to catch up). With
// interval 0 each reading follows the last at once, and its slot is its count.
//
// Lost probes: after LostAfter readings in a row fail with a line error
// (9, 5, 3, 4) the probe is removed (a ProbeLost record) and created again
// after 1, 2, 4 ... up to RetryMax seconds, a Retry record per failed attempt,
// a ProbeUp record with the next generation when it answers (and Prepare
// applied again: a new probe starts with the library's defaults).
//
// Clock steps: records carry the wall clock's time; when it moves against
// the monotonic clock by more than a second between two records of a probe,
// a ClockStep record with the step comes before the second.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Record.h"
#include "SinkSet.h"
#include "ZELProbe.h"

namespace Acquire {

struct ProbeRequest {
    std::string Label;       // the model label
    std::string Connection;  // the connection text; the probe's key
};

struct EngineConfig {
    std::vector<ProbeRequest> Probes;
    double Interval = 0.5;                 // seconds from one reading's start to the next
    std::string LibraryName = "zelprobe";  // one probe: this name; several: "NAME CONNECTION"
    std::uint64_t Count = 0;               // readings per probe, 0 until stopped
    double SupplyPeriod = 0;               // battery and temperature every so many seconds; 0 never
    bool StopOnFailure = false;            // a probe stops at its first reading that is not usable
    bool Recover = true;                   // re-create lost probes
    int LostAfter = 3;
    double RetryFirst = 1, RetryMax = 60;
    // On the command's thread once every probe exists, before any reading
    // (range, units, axes): a status other than 0 fails Open, with what was
    // being done in what.
    std::function<int(std::size_t probe, ProbeHandle handle, std::string &what)> Prepare;
    // After each creation and its Prepare, before the ProbeUp record, on the
    // thread that created it: completes the identity (Record, RecordJson)
    // from the probe as prepared. A re-created probe is prepared again first.
    std::function<void(std::size_t probe, ProbeHandle handle, ProbeIdentity &identity)> Describe;
    // On the probe's thread, every reading before it goes to the sinks: adds
    // what the record's extensions carry (the exposure figures). Readings of
    // one probe come in order; different probes' in parallel.
    std::function<void(std::size_t probe, Record &reading)> Annotate;
    // UTC milliseconds since 1970; the system clock when empty (tests set it).
    std::function<std::int64_t()> WallClockMs;
};

// What the engine counted of one probe, for a run's summary.
struct ProbeStats {
    std::string Key;
    std::uint64_t Readings = 0;             // every reading, failed ones included
    std::map<int, std::uint64_t> Failures;  // readings that were not usable, by status
    std::uint64_t Recoveries = 0;           // times a lost probe answered again
    double SecondsWithout = 0;              // time without a usable reading after a failure
};

class Engine {
public:
    using Clock = std::chrono::steady_clock;
    using Call = std::function<int(ProbeHandle)>;
    using Done = std::function<void(int status)>;  // status < 0: stopping, the call never ran
    enum class OpenResult { Ok, Failed, Interrupted };

    Engine(EngineConfig config, SinkSet &sinks);
    // Stops (without a deadline) when Stop was not called.
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Creates every probe, in parallel, each on its own thread, and emits a
    // ProbeUp record for each (in the order named). Failed: what (the first
    // probe in order that failed, or Prepare's what) and the library status.
    // Interrupted: stop became true first; creations under way are left to
    // end on their own (call Stop, then end the process if it answers false).
    OpenResult Open(const std::atomic<bool> &stop, std::string &what, int &status);
    // After a failed creation, the library's detail of it (ZELX_LastErrorDetail).
    const std::string &OpenDetail() const;
    // Starts reading, on the grid from now.
    void Start();
    // Runs call on the probe's thread before its next reading; done gets the
    // status there (and a Command record named name goes to the sinks).
    // False for an unknown index or when stopping.
    bool Submit(std::size_t probe, const std::string &name, Call call, Done done);
    // True once every probe has ended its readings (Count reached, or its
    // failure with StopOnFailure), waiting at most until the deadline.
    bool WaitFinished(Clock::time_point deadline);
    // Ends every thread after the reading under way and removes the probes.
    // False when a thread is still inside the library at the deadline (a
    // creation on a silent line): the process must then end without waiting.
    bool Stop(Clock::time_point deadline);

    std::size_t Count() const;
    std::vector<ProbeStats> Stats() const;
    // The run's start (Start), for elapsed times.
    Clock::time_point Started() const;

    struct State;

private:
    std::shared_ptr<State> Shared;
};

// Statuses that mean the line itself failed (no reply, a broken frame, the
// port): the ones that count towards losing a probe.
bool LineError(int status);

}  // namespace Acquire
