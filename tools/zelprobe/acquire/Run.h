// One run of the engine for a command: sinks started, probes created (a stop
// meanwhile ends the run within the stop's bound even while a creation
// hangs on a silent line), watch until it returns, then the probes stopped
// before the sinks drain and close.
#pragma once
#include <functional>

#include "Engine.h"

namespace Acquire {

// How long a run read, and how long its sinks then took to drain.
struct RunTimes {
    double Reading = 0;   // from the start of reading to the probes' stop
    double Draining = 0;  // from then until the sinks were closed
};

// watch runs on the command's thread once reading has started; its result
// is the exit code. finish, when given, runs after the sinks are closed
// (the run's summary), on every path that read. Failures to create or prepare
// a probe are reported and give the library-status exit code.
//
// A run that ends by itself gives its sinks up to 30 s to write what they
// hold; a stop signal then (or before) cuts that to the stop's bound.
int RunOnEngine(EngineConfig config, SinkSet &sinks, const std::function<int(Engine &)> &watch,
                const std::function<void(Engine &, const RunTimes &)> &finish = {});

}  // namespace Acquire
