// What the acquisition engine hands to its sinks: one immutable record per
// event, shared by pointer between every sink's queue.
//
// Contract: a record never changes once emitted. Texts are the library's
// own 8-bit texts (Windows-1252); each sink converts them for its output.
// Records of one probe reach a sink in the order they happened; records of
// different probes interleave as their threads produce them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace Acquire {

// Who a probe is, as of one creation. A re-created probe (after it was lost)
// gets a new snapshot with the next generation number.
struct ProbeIdentity {
    std::size_t Index = 0;  // the probe's place in the engine's list, stable for the run
    std::string Key;        // its connection text; unique within a run, names it everywhere
    std::string Label;      // the model label it was created with
    std::string Model, Serial, Firmware, Calibration;
    std::string Units;           // the units text right after creation
    unsigned Generation = 0;     // 1 for the first creation, +1 for each re-creation
    std::int64_t CreatedMs = 0;  // UTC, milliseconds since 1970, when the creation answered
    // The instrument record of this creation (EngineConfig::Describe): its id
    // and its one-line JSON object; empty without a describer.
    std::string Record, RecordJson;
};

enum class RecordKind {
    Reading,    // a field reading: good, with a condition, or failed (Status says)
    ProbeUp,    // the probe was created (first time or again); Identity is the new one
    ProbeLost,  // line errors in a row: the probe was removed and will be re-created
    Retry,      // one failed attempt to re-create a lost probe (Status, RetryIn)
    Command,    // a command submitted between readings has run (Command, Status)
    Supply,     // battery and temperature were read (HasBattery, HasTemperature)
    ClockStep,  // the wall clock moved against the monotonic clock by more than a second (StepMs)
    Gap,        // this sink's queue overflowed: Dropped records before this one are gone
};

struct Record {
    RecordKind Kind = RecordKind::Reading;
    std::shared_ptr<const ProbeIdentity> Identity;  // null only in a Gap record

    std::uint64_t Sequence = 0;  // per probe and run: 1, 2, 3 ... over every record kind but Gap
    std::int64_t Slot = 0;       // the grid slot of a reading (with interval 0: its count from 0)
    std::int64_t TimeMs = 0;     // UTC, milliseconds since 1970, when the event completed
    double Elapsed = 0;          // seconds from the engine's start to then

    // Reading: the values are those the library answered when Usable, else 0.
    float X = 0, Y = 0, Z = 0, Combined = 0;
    int Status = 0;       // the library's status of the reading, command or attempt
    bool Usable = false;  // a reading whose values mean something (0 and the reading conditions)
    std::string Units;    // the units text at this reading

    // The latest battery and temperature known when the record was made.
    bool HasBattery = false, HasTemperature = false;
    int Battery = 0, Temperature = 0;

    // A reading's exposure figures, where the command asked for a standard
    // (EngineConfig::Annotate): the running time average of Combined over the
    // standard's window ending at this reading, in the reading's units, its
    // coverage (0..1, below 1 partial), its percent of the reference level,
    // and that level in the reading's units. Average and percent are NaN
    // (coverage 0) before a reading covers any of the window.
    bool HasExposure = false;
    double ExposureAverage = 0, ExposureCoverage = 0, ExposurePercent = 0, ExposureReference = 0;

    std::string Command;        // Command: "zero", "range", "units" or what the submitter named
    int Attempt = 0;            // Retry: 1 for the first attempt after the loss
    double RetryIn = 0;         // Retry: seconds until the next attempt
    std::uint64_t Dropped = 0;  // Gap: how many records were dropped
    std::int64_t StepMs = 0;    // ClockStep: how far the wall clock moved, back when negative
};

using RecordPtr = std::shared_ptr<const Record>;

}  // namespace Acquire
