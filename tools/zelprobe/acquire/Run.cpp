#include "Run.h"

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

std::chrono::steady_clock::duration SinksTime() {
    if (Host::StopFlag().load()) return SinksBound;
    return DrainBound;
}

}  // namespace

int RunOnEngine(EngineConfig config, SinkSet &sinks, const std::function<int(Engine &)> &watch,
                const std::function<void(Engine &)> &finish) {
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
    const int code = watch(engine);
    const bool ended = engine.Stop(Clock::now() + ProbesBound);
    sinks.Close(Clock::now() + SinksTime());
    if (finish) finish(engine);
    if (!ended) Host::QuickExit(code);
    return code;
}

}  // namespace Acquire
