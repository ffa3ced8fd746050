#include "MetricsSink.h"

#include <cmath>

#include "../common/Text.h"

bool MetricsSink::Open(const Acquire::Session &session, std::string &) {
    std::lock_guard<std::mutex> hold(Lock);
    Probes.clear();
    Interval = session.Interval;
    for (const Acquire::SessionProbe &p : session.Probes) {
        ProbeMetrics m;
        m.Interval = Interval;
        m.Probe = AsUtf8(p.Key);
        Probes.push_back(m);
    }
    return true;
}

Acquire::Sink::Result MetricsSink::Write(const Acquire::Record &r) {
    if (!r.Identity) return Result::Ok;  // a gap: the counters below are the engine's own
    std::lock_guard<std::mutex> hold(Lock);
    const Acquire::ProbeIdentity &id = *r.Identity;
    if (id.Index >= Probes.size()) Probes.resize(id.Index + 1);
    ProbeMetrics &p = Probes[id.Index];
    p.Interval = Interval;
    // The name as given (UTF-8 on Linux), not a library text.
    p.Probe = AsUtf8(id.Key);
    // A command that changed a setting gives the readings after it a new record.
    p.Record = id.Record;
    switch (r.Kind) {
        case Acquire::RecordKind::ProbeUp:
            p.Model = AnsiToUtf8(id.Model);
            p.Serial = AnsiToUtf8(id.Serial);
            p.Firmware = AnsiToUtf8(id.Firmware);
            p.Calibration = AnsiToUtf8(id.Calibration);
            break;
        case Acquire::RecordKind::ProbeLost:
            // A value from before the loss would look current on a dashboard.
            p.HasField = false;
            p.Up = false;
            p.HasExposure = false;
            break;
        case Acquire::RecordKind::Reading:
            ++p.Readings;
            if (r.Usable) {
                p.HasField = true;
                p.X = r.X;
                p.Y = r.Y;
                p.Z = r.Z;
                p.Combined = r.Combined;
                p.Units = AnsiToUtf8(r.Units);
            } else {
                ++p.Errors[r.Status];
            }
            // Each reading says where the average stands now; one without a
            // value (nothing of the window covered yet, units that are no
            // field) leaves no sample rather than an old one.
            p.HasExposure = !Standard.empty() && r.HasExposure && std::isfinite(r.ExposurePercent);
            if (p.HasExposure) {
                p.Standard = Standard;
                p.ExposurePercent = r.ExposurePercent;
            }
            p.HasLast = true;
            p.Up = r.Usable;
            p.LastTime = static_cast<double>(r.TimeMs) / 1000.0;
            break;
        default:
            break;
    }
    if (r.HasBattery) {
        p.HasBattery = true;
        p.Battery = r.Battery;
    }
    if (r.HasTemperature) {
        p.HasTemperature = true;
        p.Temperature = r.Temperature;
    }
    return Result::Ok;
}

std::string MetricsSink::Text(const std::vector<SinkMetrics> &sinks, const ProcessMetrics *process,
                              const std::vector<LogFileMetrics> &logs) const {
    std::vector<ProbeMetrics> copy;
    {
        std::lock_guard<std::mutex> hold(Lock);
        copy = Probes;
    }
    return MetricsText(copy, sinks, process, logs);
}
