#include "ReadingRun.h"

#include <cstdio>

#include "InstrumentRecord.h"

Acquire::Session TargetSession(const std::vector<ProbeTarget> &targets, double interval) {
    Acquire::Session session;
    session.Interval = interval;
    for (const ProbeTarget &t : targets) session.Probes.push_back({t.Connection, t.Model});
    return session;
}

Acquire::EngineConfig TargetConfig(const Context &c, const std::vector<ProbeTarget> &targets, double interval,
                                   const ProbeSettings &settings) {
    Acquire::EngineConfig config;
    for (const ProbeTarget &t : targets) config.Probes.push_back({t.Model, t.Connection});
    config.Interval = interval;
    config.LibraryName = c.Name;
    const bool many = targets.size() > 1;
    std::vector<std::string> connections;
    for (const ProbeTarget &t : targets) connections.push_back(t.Connection);
    config.Prepare = [&settings, many, connections](std::size_t i, ProbeHandle h, std::string &what) {
        return ApplyProbeSettings(settings, h, many ? " on " + connections[i] : std::string(), what);
    };
    InstrumentSources sources = LocalInstrumentSources();
    if (settings.HasCorrection) {
        sources.CorrectionFile = settings.CorrectionFile;
        sources.CorrectionSha256 = settings.CorrectionSha256;
        sources.HasCorrectionFrequency = settings.HasFrequency;
        sources.CorrectionFrequency = settings.Frequency;
    }
    if (settings.HasCoefficients) {
        sources.CoefficientFile = settings.CoefficientFile;
        sources.CoefficientSha256 = settings.CoefficientSha256;
    }
    config.Describe = [sources](std::size_t, ProbeHandle h, Acquire::ProbeIdentity &id) {
        DescribeInstrument(sources, h, id);
    };
    return config;
}

bool OpenSinks(Acquire::SinkSet &sinks, const Acquire::Session &session) {
    std::string error;
    if (sinks.Open(session, error)) return true;
    std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
    return false;
}
