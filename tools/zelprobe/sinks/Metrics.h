// The Prometheus text exposition of a host's probes: plain data in, the
// text out, so the metrics sink can copy its state under its lock and
// format after letting go of it.
#pragma once
#include <map>
#include <string>
#include <vector>

struct ProbeMetrics {
    std::string Probe;  // the probe's name, the `probe` label of every sample
    std::string Model, Serial, Firmware, Calibration;
    std::string Record;  // the instrument record's id
    std::string Units;   // of the last good reading
    bool HasField = false;
    double X = 0, Y = 0, Z = 0, Combined = 0;  // the last good reading
    unsigned long long Readings = 0;           // every reading taken, failed ones too
    std::map<int, unsigned long long> Errors;  // failed readings by status
    bool HasLast = false;
    bool Up = false;      // the last reading came with a field
    double LastTime = 0;  // seconds since 1970 of the last reading
    bool HasBattery = false;
    double Battery = 0;  // percent, as the library gives it
    bool HasTemperature = false;
    double Temperature = 0;  // degrees Celsius
    bool HasExposure = false;
    std::string Standard;
    double ExposurePercent = 0;
    double Interval = 0;  // seconds between readings; 0: not known
};

// What a sink behind the monitor holds back: its queue and what it dropped.
struct SinkMetrics {
    std::string Sink;
    unsigned long long Queued = 0;
    unsigned long long Dropped = 0;
    // A sink with a connection of its own (the MQTT broker's).
    bool HasConnection = false;
    bool Connected = false;
    unsigned long long Reconnects = 0;  // connection attempts after the first
};

// The process behind the text: its build and the standard process figures.
struct ProcessMetrics {
    std::string Version, LibraryVersion;
    bool HasTimes = false;
    double StartTime = 0, CpuSeconds = 0, ResidentBytes = 0;
};

// What log files show of themselves (log, serve --log), labelled by folder.
struct LogFileMetrics {
    std::string Dir;
    unsigned long long Held = 0;     // rows read but not yet written (the disk full, the folder gone)
    unsigned long long Written = 0;  // rows written
    bool HasLastRow = false;
    double LastRowTime = 0;  // seconds since 1970: the time stamp of the newest row synced to the disk
};

// A label value with backslash, double quote and line feed escaped.
std::string MetricsLabelValue(const std::string &text);
// A sample value in the fewest digits that read back as it (as a float when it
// is one); NaN, +Inf and -Inf as the format spells them.
std::string MetricsNumber(double value);

// Every family once, with HELP and TYPE, samples grouped under it; a probe
// without a value for a family has no sample there.
std::string MetricsText(const std::vector<ProbeMetrics> &probes, const std::vector<SinkMetrics> &sinks = {},
                        const ProcessMetrics *process = nullptr,
                        const std::vector<LogFileMetrics> &logs = {});

// The Content-Type of that text.
extern const char *const MetricsContentType;
