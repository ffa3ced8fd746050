#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../acquire/Run.h"
#include "../common/HostMetrics.h"
#include "../common/InstrumentRecord.h"
#include "../common/LogOptions.h"
#include "../common/MqttOptions.h"
#include "../common/ProbeSession.h"
#include "../common/ReadingRun.h"
#include "../common/SharedOptions.h"
#include "../common/Text.h"
#include "../host/Host.h"
#include "../serve/MetricsEndpoint.h"
#include "../sinks/LogSink.h"
#include "../sinks/MetricsSink.h"
#include "../sinks/MqttSink.h"
#include "Command.h"

namespace {

// The longest --duration: ten years, far inside what a steady clock's time
// point can hold.
const double LongestDuration = 3650 * 86400.0;

// "90", "90s", "15m", "12h", "7d": seconds.
bool ParseDuration(const std::string &text, double &seconds) {
    if (text.empty()) return false;
    double unit = 1;
    std::string number = text;
    switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        default:
            number += ' ';
    }
    number.pop_back();
    double value = 0;
    if (!ParseDouble(number, value) || !(value > 0) || value * unit > LongestDuration) return false;
    seconds = value * unit;
    return true;
}

std::string Seconds(double s) {
    return Number(s, s < 100 ? "%.1f s" : "%.0f s");
}

void PrintSummary(const Acquire::Engine &engine, const Acquire::SinkSet &sinks, const Acquire::LogSink &files,
                  const Acquire::RunTimes &times) {
    // The drain is told apart: a full disk at the end can make it long.
    if (times.Draining >= 0.1)
        std::fprintf(stderr, "zelprobe: logged for %s, then %s writing what was held\n", Seconds(times.Reading).c_str(),
                     Seconds(times.Draining).c_str());
    else
        std::fprintf(stderr, "zelprobe: logged for %s\n", Seconds(times.Reading).c_str());
    for (const Acquire::ProbeStats &st : engine.Stats()) {
        std::uint64_t failed = 0;
        std::string byStatus;
        for (const auto &kv : st.Failures) {
            failed += kv.second;
            byStatus += (byStatus.empty() ? "" : ", ") + std::to_string(kv.second) + " with status " +
                        std::to_string(kv.first) + " (" + Trim(Describe(kv.first)) + ")";
        }
        std::fprintf(stderr, "  %s: %llu readings, %llu failed%s%s, %llu recover%s, %s without readings\n",
                     st.Key.c_str(), static_cast<unsigned long long>(st.Readings),
                     static_cast<unsigned long long>(failed), byStatus.empty() ? "" : ": ", byStatus.c_str(),
                     static_cast<unsigned long long>(st.Recoveries), st.Recoveries == 1 ? "y" : "ies",
                     Seconds(st.SecondsWithout).c_str());
        const auto seen = files.Instrument().Seen();
        const auto records = seen.find(st.Key);
        if (records != seen.end())
            for (const std::string &line : InstrumentSummary(records->second))
                std::fprintf(stderr, "    %s\n", Host::DisplayText(line).c_str());
    }
    for (const Acquire::SinkStats &s : sinks.Stats()) {
        // The files count rows; other outputs the records they took.
        const bool rows = s.Name == files.Name();
        std::fprintf(stderr, "  %s: %llu %s, %llu dropped while writing failed, %zu not written\n", s.Name.c_str(),
                     static_cast<unsigned long long>(rows ? files.Rows() : s.Written),
                     rows ? "rows written" : "records taken", static_cast<unsigned long long>(s.Dropped), s.Queued);
    }
}

// Rows of the files' sink left in its queue at the end or dropped from it.
std::uint64_t UnwrittenRows(const Acquire::SinkSet &sinks, const Acquire::LogSink &files) {
    for (const Acquire::SinkStats &s : sinks.Stats())
        if (s.Name == files.Name()) return s.Queued + s.Dropped;
    return 0;
}

int RunLog(Context &c) {
    const ParsedArgs &a = c.Args;
    double interval = 1, duration = 0, retryMax = 60;
    int count = 0;
    Acquire::LogSettings log;
    if (!a.Has("dir")) return UsageError("log needs --dir DIR for its files");
    std::string error;
    if (!ParseLogSettings(a, "dir", log, error)) return UsageError(error);
    if (a.Has("interval") && (!ParseDouble(a.Get("interval", ""), interval) || interval < 0.01 || interval > 86400))
        return UsageError("--interval needs seconds between 0.01 and 86400");
    if (a.Has("duration") && a.Has("count")) return UsageError("--duration and --count exclude each other");
    if (a.Has("duration") && !ParseDuration(a.Get("duration", ""), duration))
        return UsageError("--duration needs a time above 0 and at most 3650d: seconds, or a number with s, m, h or d");
    if (a.Has("count") && (!ParseInt(a.Get("count", ""), count) || count < 0))
        return UsageError("--count needs a whole number, 0 for no limit");
    if (a.Has("retry-max") && (!ParseDouble(a.Get("retry-max", ""), retryMax) || retryMax < 1 || retryMax > 86400))
        return UsageError("--retry-max needs seconds between 1 and 86400");
    ReadingOptions reading;
    int code = ExitOk;
    if (!ParseReadingOptions(c, reading, code)) return code;
    if (!LoadProbeCorrection(a, reading.Settings)) return ExitFile;
    MqttSettings mqtt;
    if (!ParseMqttOptions(a, log.Dir, mqtt, code)) return code;

    Acquire::SinkSet sinks;
    auto files = std::make_shared<Acquire::LogSink>(log);
    sinks.Add(files, Acquire::LogSink::QueueLimit);
    std::shared_ptr<MqttSink> mqttSink;
    if (!mqtt.Url.empty()) sinks.Add(mqttSink = std::make_shared<MqttSink>(mqtt));
    std::shared_ptr<MetricsSink> metrics;
    std::unique_ptr<MetricsEndpoint> endpoint;
    if (!a.Has("metrics-listen") && (a.Has("tls-cert") || a.Has("tls-key") || a.Has("insecure-http")))
        return UsageError("--tls-cert, --tls-key and --insecure-http are for --metrics-listen");
    if (a.Has("metrics-listen")) {
        metrics = std::make_shared<MetricsSink>(reading.Assess ? reading.Exposure.Standard : std::string());
        sinks.Add(metrics);
        // The port first: when it is taken, no file or probe has been touched.
        endpoint = MetricsEndpoint::Start(
            a, a.Get("metrics-listen", ""),
            [metrics, mqttSink, files, &sinks] { return HostMetricsText(*metrics, sinks, files, mqttSink); }, error,
            code);
        if (!endpoint) {
            std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
            return code;
        }
    }
    if (!OpenSinks(sinks, ReadingSession(reading, interval))) return ExitFile;
    if (endpoint) std::fprintf(stderr, "zelprobe: metrics on %s\n", endpoint->Url().c_str());
    Acquire::EngineConfig config = ReadingConfig(c, reading, interval, count);
    config.SupplyPeriod = 60;
    config.RetryMax = retryMax;
    Host::CatchStopSignals(true);
    if (!StartTrace(c, code)) return code;
    const bool tracing = a.Has("trace");
    using Clock = std::chrono::steady_clock;
    const int result = Acquire::RunOnEngine(
        config, sinks,
        [&](Acquire::Engine &engine) {
            const auto end = duration > 0 ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                               std::chrono::duration<double>(duration))
                                          : Clock::time_point::max();
            // The flags are set by signal handlers: looked at often.
            while (!engine.WaitFinished(Clock::now() + std::chrono::milliseconds(50))) {
                if (Host::StopFlag().load() || Clock::now() >= end) break;
                if (Host::TakeReopenRequest()) files->Reopen();
            }
            return static_cast<int>(ExitOk);
        },
        [&](Acquire::Engine &engine, const Acquire::RunTimes &times) { PrintSummary(engine, sinks, *files, times); });
    if (tracing) ZELX_SetTrace(nullptr);
    // Readings that never reached the files make the run a failure a script
    // or a service manager can see.
    const std::uint64_t lost = UnwrittenRows(sinks, *files);
    if (lost > 0 && result == ExitOk) {
        std::fprintf(stderr, "zelprobe: %llu reading%s never reached the files in %s\n",
                     static_cast<unsigned long long>(lost), lost == 1 ? "" : "s", log.Dir.c_str());
        return ExitFile;
    }
    return result;
}

}  // namespace

Command LogCommand() {
    return {"log",
            "",
            "log the probes unattended into daily CSV files",
            Joined({{Shared("interval", "1"),
                     {"dir", "DIR", "the folder of the log files (created if missing)"},
                     {"duration", "TIME", "stop after TIME: seconds, or with s, m, h, d (default: until stopped)"},
                     Shared("count", "0"),
                     {"sync", "SECONDS", "at most this long from a reading to the disk (default 1; 0 every row)"},
                     {"retry-max", "SECONDS", "longest wait between attempts to re-create a lost probe (default 60)"}},
                    ReadingOptionTable(),
                    {Shared("probe"), Shared("mqtt"), Shared("mqtt-topic"), Shared("mqtt-ca"),
                     Shared("mqtt-password-file"),
                     {"metrics-listen", "HOST:PORT", "serve /metrics (Prometheus) there while logging, as serve does"},
                     {"tls-cert", "FILE",
                      "serve --metrics-listen over HTTPS with this certificate chain (PEM; Linux builds)"},
                     {"tls-key", "FILE", "the private key (PEM) of --tls-cert"},
                     {"insecure-http", nullptr, "serve --metrics-listen beyond loopback over plain HTTP all the same"}}}),
            "Reads every probe each --interval seconds (default 1) and appends every reading to\n"
            "DIR/NAME_YYYY-MM-DD.csv, one file per probe per UTC day (NAME is the probe's\n"
            "connection, characters other than A-Z a-z 0-9 . _ - as _), with the columns\n"
            "  time,elapsed_s,probe,x,y,z,combined,units,status,text,record\n"
            "record names the instrument record (model, serial, firmware, calibration date,\n"
            "settings, correction, host, version) that DIR/NAME_YYYY-MM-DD.instruments.jsonl\n"
            "holds, one JSON object a line, written before the first row naming it; each\n"
            "creation of a probe is a record (docs/logging.md).\n"
            "Failed readings are rows too (status and the library's text, no values). Files are\n"
            "appended to, never truncated; a last line a crash left incomplete is cut off at the\n"
            "start. A probe that fails 3 readings in a row with a line error is created again\n"
            "after 1, 2, 4 ... --retry-max seconds, a row per attempt, while the others read on.\n"
            "When writing fails the rows wait in memory (at most 100000) until it works again.\n"
            "Ctrl-C or SIGTERM finishes, syncs and prints a summary on stderr; SIGHUP reopens\n"
            "the files. --count N (N readings per probe) or --duration end it earlier.\n"
            "--mqtt URL also publishes every reading as `serve --mqtt` does; while the broker is\n"
            "away readings wait on disk in DIR (mqtt-queue.txt, 1 GiB at most, the oldest\n"
            "dropped beyond), and each probe's seq goes on from the last run's (mqtt-seq.txt).\n"
            "--standard ID --frequency F (docs/exposure.md): the rows gain average, percent\n"
            "and coverage, as read's do; a file of today begun without them is refused.\n"
            "Today's files are opened at the start: a folder that cannot be written, or files\n"
            "another logger holds (one writer per file), exit 3 before any probe is touched.\n"
            "Lost probes, failed attempts to create them again and steps of the wall clock go\n"
            "to DIR/NAME_YYYY-MM-DD.events.jsonl, one JSON object a line, not into the rows.\n"
            "A run that ends with readings that never reached the files exits 3.\n"
            "--metrics-listen HOST:PORT serves the /metrics of serve, with the rows held and\n"
            "the time of the newest row on the disk; beyond loopback it needs ZELPROBE_TOKEN and\n"
            "--tls-cert FILE --tls-key FILE (or --insecure-http), as serve does.",
            RunLog};
}
