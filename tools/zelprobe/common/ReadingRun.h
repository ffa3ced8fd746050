// What the commands that read probes (read, log, serve) set up alike: the
// options read and log take alike, the session their sinks open with, the
// engine's configuration with the settings made before the first reading,
// the exposure figures of each reading, and opening the sinks.
#pragma once
#include <string>
#include <vector>

#include "../acquire/Engine.h"
#include "../exposure/Exposure.h"
#include "ProbeSettings.h"
#include "ProbeTargets.h"

// Of read's and log's options: the assessment of --standard (with it,
// --frequency is the field's, not a correction's), the settings made before
// the first reading and the probes.
struct ReadingOptions {
    ExposureSetting Exposure;
    bool Assess = false;  // --standard given
    ProbeSettings Settings;
    std::vector<ProbeTarget> Targets;
};
// False when the command must end, the reason reported and code set.
bool ParseReadingOptions(const Context &c, ReadingOptions &options, int &code);
// The options ParseReadingOptions reads besides --probe, as read's and log's
// help list them.
std::vector<OptionInfo> ReadingOptionTable();

// The session the sinks open with: the probes, the interval and whether
// readings carry exposure figures.
Acquire::Session ReadingSession(const ReadingOptions &options, double interval);
// The engine's configuration: the probes, interval, count (0 for no limit)
// and library name; the settings (options is kept by reference: it must
// outlive the engine's Open) applied to each probe before it reads; with an
// assessment, each reading's exposure figures.
Acquire::EngineConfig ReadingConfig(const Context &c, const ReadingOptions &options, double interval, int count);
// Opens the sinks; false after reporting the reason, for the file exit code.
bool OpenSinks(Acquire::SinkSet &sinks, const Acquire::Session &session);
// With an assessment, each reading gains its probe's exposure figures; the
// probes are named as the engine's configuration lists them.
void AnnotateExposure(Acquire::EngineConfig &config, const ExposureSetting &setting, std::vector<std::string> names);
