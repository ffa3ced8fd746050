#include "HostMetrics.h"

#include <vector>

std::string HostMetricsText(const MetricsSink &metrics, const Acquire::SinkSet &sinks,
                            const std::shared_ptr<Acquire::LogSink> &files, const std::shared_ptr<MqttSink> &mqtt) {
    std::vector<SinkMetrics> queues;
    std::vector<LogFileMetrics> logs;
    for (const Acquire::SinkStats &s : sinks.Stats()) {
        queues.push_back({s.Name, s.Queued, s.Dropped});
        if (files && s.Name == files->Name()) logs.push_back(files->Figures(s.Queued));
    }
    if (mqtt) {
        SinkMetrics m = mqtt->Metrics();
        m.Sink = "mqtt broker";
        queues.push_back(m);
    }
    return metrics.Text(queues, logs);
}
