// The text of GET /metrics for a command that reads probes (serve, and log
// with --metrics-listen): the probes, what every output holds back, the log
// files' own figures when there are log files, and the process's build and
// figures.
#pragma once
#include <memory>
#include <string>

#include "../acquire/SinkSet.h"
#include "../sinks/LogSink.h"
#include "../sinks/MetricsSink.h"
#include "../sinks/MqttSink.h"

// files and mqtt may be null (no log files, no broker). Made for each scrape,
// on the server's thread.
std::string HostMetricsText(const MetricsSink &metrics, const Acquire::SinkSet &sinks,
                            const std::shared_ptr<Acquire::LogSink> &files, const std::shared_ptr<MqttSink> &mqtt);
