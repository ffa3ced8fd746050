#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../acquire/Run.h"
#include "../common/ProbeSession.h"
#include "../common/ReadingRun.h"
#include "../common/SharedOptions.h"
#include "../host/Host.h"
#include "../sinks/CsvSink.h"
#include "../sinks/TerminalSink.h"
#include "Command.h"

namespace {

int RunRead(Context &c) {
    const ParsedArgs &a = c.Args;
    int count = 1;
    double interval = 0.5;
    if (a.Has("count") && (!ParseInt(a.Get("count", ""), count) || count < 0))
        return UsageError("--count needs a whole number, 0 for no limit");
    if (a.Has("interval") && (!ParseDouble(a.Get("interval", ""), interval) || interval < 0 || interval > 86400))
        return UsageError("--interval needs seconds between 0 and 86400");
    ReadingOptions reading;
    int code = ExitOk;
    if (!ParseReadingOptions(c, reading, code)) return code;
    const std::size_t probes = reading.Targets.size();

    const bool stdoutTerminal = Host::IsTerminal(stdout);
    const bool toFile = a.Has("csv");
    using Format = Acquire::TerminalSink::Format;
    Format format =
        toFile ? (stdoutTerminal ? Format::Live : Format::None) : (stdoutTerminal ? Format::Lines : Format::Csv);
    if (a.Has("format")) {
        const std::string f = a.Get("format", "");
        if (f == "lines")
            format = Format::Lines;
        else if (f == "live")
            format = Format::Live;
        else if (f == "csv")
            format = Format::Csv;
        else if (f == "none")
            format = Format::None;
        else
            return UsageError("--format is one of lines, live, csv, none");
    }

    if (!LoadProbeCorrection(a, reading.Settings)) return ExitFile;

    Acquire::SinkSet sinks;
    auto terminal = std::make_shared<Acquire::TerminalSink>(format, probes, count);
    sinks.Add(terminal);
    std::shared_ptr<Acquire::CsvSink> file;
    if (toFile) {
        file = std::make_shared<Acquire::CsvSink>(a.Get("csv", ""), probes, count);
        sinks.Add(file);
    }
    if (!OpenSinks(sinks, ReadingSession(reading, interval))) return ExitFile;
    Acquire::EngineConfig config = ReadingConfig(c, reading, interval, count);
    config.StopOnFailure = true;
    config.Recover = false;
    if (!StartTrace(c, code)) return code;
    const bool tracing = a.Has("trace");
    Host::CatchStopSignals();
    const int result = Acquire::RunOnEngine(config, sinks, [&](Acquire::Engine &engine) {
        for (;;) {
            if (engine.WaitFinished(std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) break;
            if (Host::StopFlag().load()) break;
            // A failed reading ends the run for every probe, as one reading at
            // a time always did.
            bool failed = false;
            for (const Acquire::ProbeStats &st : engine.Stats()) failed = failed || !st.Failures.empty();
            if (failed) break;
        }
        for (const Acquire::ProbeStats &st : engine.Stats())
            if (!st.Failures.empty()) return static_cast<int>(ExitStatus);
        return static_cast<int>(ExitOk);
    });
    if (tracing) ZELX_SetTrace(nullptr);
    if (result == ExitOk && sinks.AnyFailed()) return ExitFile;
    return result;
}

}  // namespace

Command ReadCommand() {
    return {"read",
            "",
            "read the field",
            Joined({{Shared("count", "1"), Shared("interval", "0.5")},
                    ReadingOptionTable(),
                    {{"csv", "FILE", "write the readings as CSV to FILE"},
                     {"format", "FORMAT", "stdout as lines, live (one updating line), csv or none"},
                     Shared("probe")}}),
            "One line per reading (X, Y, Z, combined, units) on a terminal; CSV with a header\n"
            "row and UTC timestamps when stdout is not a terminal. With --csv FILE the CSV goes\n"
            "to FILE and a terminal shows one live line. CSV columns:\n"
            "  time,elapsed_s,x,y,z,combined,units,status\n"
            "time is UTC when the reading completed, elapsed_s counts from the start of the\n"
            "first reading. Beside FILE, FILE.instruments.jsonl (run.csv: run.instruments.jsonl)\n"
            "holds each probe's instrument record: model, serial, firmware, calibration date,\n"
            "settings, correction, host and version (docs/logging.md).\n"
            "status is 0, or the code of a condition that still gives a reading (10, 26 over\n"
            "range, 27 under range, 30 battery warning); any other status ends the run.\n"
            "Ctrl-C stops a run cleanly. Loading correction rows writes SORTED.txt in the\n"
            "current directory.\n"
            "Several probes: give --connection once per probe (all of --model), or\n"
            "--probe LABEL@CONNECTION per probe for mixed models. They are read in parallel\n"
            "(the library's lock per port) at each interval, one row per probe in the order\n"
            "named; the CSV then has a probe column (its connection) after elapsed_s:\n"
            "  time,elapsed_s,probe,x,y,z,combined,units,status\n"
            "and time and elapsed_s are each probe's own. A live display shows one row per\n"
            "probe per reading.\n"
            "--standard ID --frequency F (docs/exposure.md): each row gains average (the\n"
            "running time average of combined over the standard's averaging time, in the\n"
            "row's units), percent (of the reference level) and coverage (0..1, the share of\n"
            "the window with readings); `zelprobe exposure` gives the figures of a whole log.",
            RunRead};
}
