#include "Metrics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

const char *const MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsLabelValue(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string MetricsNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char whole[24];
        std::snprintf(whole, sizeof whole, "%.0f", value);
        return std::string(whole) == "-0" ? "0" : whole;
    }
    // Readings are floats: one that is exactly a float is written with the
    // digits that give that float back, not its double's long tail.
    const bool single = static_cast<double>(static_cast<float>(value)) == value;
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        const double back = std::strtod(text, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) break;
    }
    return text;
}

namespace {

using Labels = std::vector<std::pair<std::string, std::string>>;

class Writer {
public:
    explicit Writer(std::string &out) : Out(out) {}

    void Family(const char *name, const char *type, const char *help) {
        Name = name;
        Out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }

    void Sample(const Labels &labels, double value) {
        Out += Name;
        if (!labels.empty()) {
            Out += '{';
            for (std::size_t i = 0; i < labels.size(); ++i)
                Out += (i ? "," : "") + labels[i].first + "=\"" + MetricsLabelValue(labels[i].second) + "\"";
            Out += '}';
        }
        Out += " " + MetricsNumber(value) + "\n";
    }

private:
    std::string &Out;
    std::string Name;
};

}  // namespace

std::string MetricsText(const std::vector<ProbeMetrics> &probes, const std::vector<SinkMetrics> &sinks,
                        const ProcessMetrics *process, const std::vector<LogFileMetrics> &logs) {
    std::string out;
    Writer w(out);
    // A family is written only when some probe has a sample for it, so a
    // gauge never appears without a value.
    auto family = [&](const char *name, const char *type, const char *help,
                      const std::function<bool(const ProbeMetrics &)> &has,
                      const std::function<void(const ProbeMetrics &)> &write) {
        bool any = false;
        for (const ProbeMetrics &p : probes) any = any || has(p);
        if (!any) return;
        w.Family(name, type, help);
        for (const ProbeMetrics &p : probes)
            if (has(p)) write(p);
    };
    auto always = [](const ProbeMetrics &) { return true; };

    family(
        "zelprobe_field", "gauge", "The last good reading of each axis, in the probe's units.",
        [](const ProbeMetrics &p) { return p.HasField; },
        [&](const ProbeMetrics &p) {
            const std::pair<const char *, double> axes[] = {
                {"x", p.X}, {"y", p.Y}, {"z", p.Z}, {"combined", p.Combined}};
            for (const auto &a : axes) w.Sample({{"probe", p.Probe}, {"axis", a.first}, {"units", p.Units}}, a.second);
        });
    family("zelprobe_readings_total", "counter", "Readings taken, failed ones included.", always,
           [&](const ProbeMetrics &p) {
               w.Sample({{"probe", p.Probe}}, static_cast<double>(p.Readings));
           });
    family(
        "zelprobe_reading_errors_total", "counter", "Readings that came without a field, by the library's status.",
        [](const ProbeMetrics &p) { return !p.Errors.empty(); },
        [&](const ProbeMetrics &p) {
            for (const auto &e : p.Errors)
                w.Sample({{"probe", p.Probe}, {"status", std::to_string(e.first)}}, static_cast<double>(e.second));
        });
    family(
        "zelprobe_up", "gauge", "1 when the last reading came with a field, 0 when it failed.",
        [](const ProbeMetrics &p) { return p.HasLast; },
        [&](const ProbeMetrics &p) {
            w.Sample({{"probe", p.Probe}}, p.Up ? 1 : 0);
        });
    family(
        "zelprobe_last_reading_timestamp_seconds", "gauge", "When the last reading, good or failed, completed.",
        [](const ProbeMetrics &p) { return p.HasLast; },
        [&](const ProbeMetrics &p) {
            w.Sample({{"probe", p.Probe}}, p.LastTime);
        });
    family(
        "zelprobe_reading_interval_seconds", "gauge", "The time the host takes between two readings of the probe.",
        [](const ProbeMetrics &p) { return p.Interval > 0; },
        [&](const ProbeMetrics &p) {
            w.Sample({{"probe", p.Probe}}, p.Interval);
        });
    // Prometheus's base unit of a share is the ratio, 0 to 1.
    family(
        "zelprobe_battery_ratio", "gauge", "The probe's battery charge, 0 to 1.",
        [](const ProbeMetrics &p) { return p.HasBattery; },
        [&](const ProbeMetrics &p) {
            w.Sample({{"probe", p.Probe}}, p.Battery / 100.0);
        });
    family(
        "zelprobe_temperature_celsius", "gauge", "The probe's temperature.",
        [](const ProbeMetrics &p) { return p.HasTemperature; },
        [&](const ProbeMetrics &p) {
            w.Sample({{"probe", p.Probe}}, p.Temperature);
        });
    // Named for what it is: the exposure ratio of E and H fields is its square.
    family(
        "zelprobe_exposure_average_over_reference_ratio", "gauge",
        "The time average of the combined field over the standard's window divided by its reference level (1: at "
        "the level).",
        [](const ProbeMetrics &p) { return p.HasExposure; },
        [&](const ProbeMetrics &p) {
            w.Sample({{"probe", p.Probe}, {"standard", p.Standard}}, p.ExposurePercent / 100.0);
        });
    family("zelprobe_probe_info", "gauge", "The probe's identity, as labels.", always, [&](const ProbeMetrics &p) {
        w.Sample({{"probe", p.Probe},
                  {"model", p.Model},
                  {"serial", p.Serial},
                  {"firmware", p.Firmware},
                  {"calibration", p.Calibration},
                  {"record", p.Record}},
                 1);
    });
    if (!sinks.empty()) {
        w.Family("zelprobe_sink_queued", "gauge", "Records a sink holds that it has not delivered yet.");
        for (const SinkMetrics &s : sinks) w.Sample({{"sink", s.Sink}}, static_cast<double>(s.Queued));
        w.Family("zelprobe_sink_dropped_total", "counter",
                 "Records a sink dropped: its queue was full, or the MQTT broker refused them.");
        for (const SinkMetrics &s : sinks) w.Sample({{"sink", s.Sink}}, static_cast<double>(s.Dropped));
        for (const SinkMetrics &s : sinks) {
            if (!s.HasConnection) continue;
            w.Family("zelprobe_mqtt_connected", "gauge", "1 while the MQTT broker's connection is up, else 0.");
            w.Sample({}, s.Connected ? 1 : 0);
            w.Family("zelprobe_mqtt_reconnects_total", "counter",
                     "Connection attempts to the MQTT broker after the first.");
            w.Sample({}, static_cast<double>(s.Reconnects));
        }
    }
    if (process) {
        w.Family("zelprobe_build_info", "gauge", "The versions of the command and of the library it runs, as labels.");
        w.Sample({{"version", process->Version}, {"library_version", process->LibraryVersion}}, 1);
        if (process->HasTimes) {
            w.Family("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
            w.Sample({}, process->StartTime);
            w.Family("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
            w.Sample({}, process->CpuSeconds);
        }
        if (process->ResidentBytes > 0) {
            w.Family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
            w.Sample({}, process->ResidentBytes);
        }
    }
    if (!logs.empty()) {
        w.Family("zelprobe_log_rows_held", "gauge", "Rows read but not yet written to the log files.");
        for (const LogFileMetrics &l : logs) w.Sample({{"dir", l.Dir}}, static_cast<double>(l.Held));
        w.Family("zelprobe_log_rows_written_total", "counter", "Rows written to the log files.");
        for (const LogFileMetrics &l : logs) w.Sample({{"dir", l.Dir}}, static_cast<double>(l.Written));
        bool any = false;
        for (const LogFileMetrics &l : logs) any = any || l.HasLastRow;
        if (any) {
            w.Family("zelprobe_log_last_row_timestamp_seconds", "gauge",
                     "The time stamp of the newest row synced to the disk.");
            for (const LogFileMetrics &l : logs)
                if (l.HasLastRow) w.Sample({{"dir", l.Dir}}, l.LastRowTime);
        }
    }
    return out;
}
