#include "Run.h"

#include <algorithm>
#include <cstdio>

#include "../common/Status.h"
#include "../host/Host.h"

namespace Acquire {

namespace {

// Of the 2 s a stop may take: the readings under way, then the sinks.
const auto ProbesBound = std::chrono::milliseconds(1300);
const auto SinksBound = std::chrono::milliseconds(500);
// A run that ends by itself (its count or duration reached) owes the sinks
// every reading it took: a slow disk or a busy machine gets time to drain.
const auto DrainBound = std::chrono::seconds(30);

// The sinks drain until they are idle, the drain's bound, or a stop signal
// (looked at often, as a handler sets it); then they close within SinksBound.
void Drain(SinkSet &sinks) {
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now(), end = begun + DrainBound;
    bool told = false;
    while (!Host::StopFlag().load() && Clock::now() < end) {
        if (sinks.WaitIdle(std::min(end, Clock::now() + std::chrono::milliseconds(50)))) break;
        // Said once the wait is more than a moment, so the journal shows why
        // the end takes longer.
        if (!told && Clock::now() - begun >= std::chrono::milliseconds(500)) {
            std::fprintf(stderr,
                         "zelprobe: writing what the outputs hold before the end (at most %d s; Ctrl-C or "
                         "SIGTERM ends it now)\n",
                         static_cast<int>(DrainBound.count()));
            told = true;
        }
    }
    sinks.Close(Clock::now() + SinksBound);
}

}  // namespace

int RunOnEngine(EngineConfig config, SinkSet &sinks, const std::function<int(Engine &)> &watch,
                const std::function<void(Engine &, const RunTimes &)> &finish) {
    using Clock = std::chrono::steady_clock;
    Engine engine(std::move(config), sinks);
    sinks.Start();
    std::string what;
    int status = 0;
    const Engine::OpenResult opened = engine.Open(Host::StopFlag(), what, status);
    if (opened != Engine::OpenResult::Ok) {
        const bool ended = engine.Stop(Clock::now() + ProbesBound);
        sinks.Close(Clock::now() + SinksBound);
        const int code =
            opened == Engine::OpenResult::Failed ? ReportStatus(what.c_str(), status, engine.OpenDetail()) : 0;
        if (!ended) Host::QuickExit(code);
        return code;
    }
    engine.Start();
    const auto began = Clock::now();
    const int code = watch(engine);
    const bool ended = engine.Stop(Clock::now() + ProbesBound);
    const auto stopped = Clock::now();
    Drain(sinks);
    RunTimes times;
    times.Reading = std::chrono::duration<double>(stopped - began).count();
    times.Draining = std::chrono::duration<double>(Clock::now() - stopped).count();
    if (finish) finish(engine, times);
    if (!ended) Host::QuickExit(code);
    return code;
}

}  // namespace Acquire
