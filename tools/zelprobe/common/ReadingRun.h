// What the commands that read probes (read, log, serve) set up alike: the
// session their sinks open with, the engine's configuration with the
// settings made before the first reading, and opening the sinks.
#pragma once
#include <vector>

#include "../acquire/Engine.h"
#include "ProbeSettings.h"
#include "ProbeTargets.h"

Acquire::Session TargetSession(const std::vector<ProbeTarget> &targets, double interval);
// The probes, interval and library name; settings (kept by reference, it
// must outlive the engine's Open) applied to each probe before it reads.
Acquire::EngineConfig TargetConfig(const Context &c, const std::vector<ProbeTarget> &targets, double interval,
                                   const ProbeSettings &settings);
// Opens the sinks; false after reporting the reason, for the file exit code.
bool OpenSinks(Acquire::SinkSet &sinks, const Acquire::Session &session);
