/*
 * Gathers the figures for one metrics scrape and lets MetricsSink turn them into text. Each sink
 * gives a queue entry, the log files and the broker add their own when present, and the process
 * figures come from Host.
 */
#include "HostMetrics.h"

#include <vector>

#include "../host/Host.h"
#include "ZELProbe.h"

std::string HostMetricsText(const MetricsSink &metrics, const Acquire::SinkSet &sinks,
                            const std::shared_ptr<Acquire::LogSink> &files, const std::shared_ptr<MqttSink> &mqtt) {
    std::vector<SinkMetrics> queues;
    std::vector<LogFileMetrics> logs;
    for (const Acquire::SinkStats &s : sinks.Stats()) {
        queues.push_back({s.Name, s.Queued, s.Dropped});
        // The log sink is found by name, because its file figures need the queue length that the
        // sink set counts for it.
        if (files && s.Name == files->Name()) logs.push_back(files->Figures(s.Queued));
    }
    if (mqtt) {
        SinkMetrics m = mqtt->Metrics();
        // Renamed so that the broker's queue has its own label beside the entries taken from the
        // sink set.
        m.Sink = "mqtt broker";
        queues.push_back(m);
    }
    const Host::ProcessFigures figures = Host::Process();
    ProcessMetrics process;
    process.Version = ZELPROBE_VERSION;
    // Zeroed, so it is an empty string if the call writes nothing.
    char library[32] = {};
    ZEL_Version(library, sizeof library);
    process.LibraryVersion = library;
    process.HasTimes = figures.Known;
    process.StartTime = figures.StartTime;
    process.CpuSeconds = figures.CpuSeconds;
    process.ResidentBytes = figures.ResidentBytes;
    return metrics.Text(queues, &process, logs);
}
