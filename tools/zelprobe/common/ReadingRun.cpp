/*
 * Turns parsed options into what a reading run needs. ParseReadingOptions fills a ReadingOptions;
 * from it ReadingSession describes the run to the sinks and ReadingConfig builds the engine's
 * configuration, whose callbacks apply settings, describe a probe and add exposure figures. Both
 * walk the targets in the same order, so an index means the same probe in each.
 */
#include "ReadingRun.h"

#include <cstdio>
#include <memory>

#include "InstrumentRecord.h"
#include "SharedOptions.h"

bool ParseReadingOptions(const Context &c, ReadingOptions &o, int &code) {
    const ParsedArgs &a = c.Args;
    std::string error;
    // Comes first because o.Assess decides how --frequency is understood by the two checks after
    // it.
    if (!ExposureFromOptions(a, o.Exposure, o.Assess, error)) {
        code = UsageError(error);
        return false;
    }
    if (o.Assess && a.Has("correction")) {
        code = UsageError("--frequency is the field's frequency with --standard; it cannot be --correction's as well");
        return false;
    }
    // The exit code is handed on to this call, so unlike the other checks nothing is set here on
    // failure.
    if (!ParseProbeSettings(a, o.Settings, code, o.Assess)) return false;
    if (!ProbeTargets(c, o.Targets, error)) {
        code = UsageError(error);
        return false;
    }
    return true;
}

std::vector<OptionInfo> ReadingOptionTable() {
    return {Shared("range"),
            Shared("units"),
            Shared("axes"),
            {"frequency", "F",
             "with --standard the field's frequency (Hz, 900MHz, 2.45GHz, or a band 80MHz-6GHz); with --correction "
             "the correction's"},
            Shared("correction"),
            Shared("coefficients"),
            {"standard", "ID", "rows gain the running average, its percent of this standard's level and coverage"}};
}

Acquire::Session ReadingSession(const ReadingOptions &o, double interval) {
    Acquire::Session session;
    session.Interval = interval;
    // The session's probes take the connection first, the engine's below take the model first.
    for (const ProbeTarget &t : o.Targets) session.Probes.push_back({t.Connection, t.Model});
    session.Exposure = o.Assess;
    return session;
}

Acquire::EngineConfig ReadingConfig(const Context &c, const ReadingOptions &o, double interval, int count) {
    Acquire::EngineConfig config;
    for (const ProbeTarget &t : o.Targets) config.Probes.push_back({t.Model, t.Connection});
    config.Interval = interval;
    // count must not be negative: the cast would turn -1 into the largest 64-bit value.
    config.Count = static_cast<std::uint64_t>(count);
    config.LibraryName = c.Name;
    const bool many = o.Targets.size() > 1;
    std::vector<std::string> connections;
    for (const ProbeTarget &t : o.Targets) connections.push_back(t.Connection);
    const ProbeSettings &settings = o.Settings;
    // connections is copied into the callback, while settings stays a reference into o. With
    // several probes the text passed on names the connection, as in " on COM3"; with one it is
    // empty.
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
    // sources is captured by value, so the correction and coefficient fields must be filled in
    // before this line.
    config.Describe = [sources](std::size_t, ProbeHandle h, Acquire::ProbeIdentity &id) {
        DescribeInstrument(sources, h, id);
    };
    if (o.Assess) AnnotateExposure(config, o.Exposure, connections);
    return config;
}

bool OpenSinks(Acquire::SinkSet &sinks, const Acquire::Session &session) {
    std::string error;
    if (sinks.Open(session, error)) return true;
    std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
    return false;
}

void AnnotateExposure(Acquire::EngineConfig &config, const ExposureSetting &setting, std::vector<std::string> names) {
    // Shared by the engine's copies of the configuration; each probe's
    // thread reaches only its own tracker.
    auto annotator = std::make_shared<ExposureAnnotator>(setting, std::move(names));
    // The shared pointer keeps the annotator alive as long as any copy of the callback, and index
    // i must follow the order of names.
    config.Annotate = [annotator](std::size_t i, Acquire::Record &r) { annotator->Annotate(i, r); };
}
