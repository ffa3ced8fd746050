// The Prometheus text of a host's probes: families, labels and values as the
// exposition format spells them.
#include "Metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

ProbeMetrics Answered() {
    ProbeMetrics p;
    p.Probe = "COM5";
    p.Model = "QV-71xx";
    p.Serial = "1234";
    p.Firmware = "1.2";
    p.Calibration = "2025-01-02";
    p.Record = "0123456789abcdef";
    p.Units = "V/m";
    p.HasField = true;
    p.X = 3;
    p.Y = 4;
    p.Z = 12;
    p.Combined = 13;
    p.Readings = 7;
    p.HasLast = true;
    p.Up = true;
    p.LastTime = 1767225600.25;
    return p;
}

bool Has(const std::string &text, const std::string &line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST(MetricsText, LabelValuesEscapeBackslashQuoteAndLineFeed) {
    const std::pair<const char *, const char *> cases[] = {
        {"COM5", "COM5"},
        {"a\\b", "a\\\\b"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"\xc2\xb5W/cm\xc2\xb2", "\xc2\xb5W/cm\xc2\xb2"},
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(MetricsLabelValue(c.first), c.second) << c.first;
}

TEST(MetricsText, NumbersAreShortAndNonFiniteValuesSpelledAsTheFormatDoes) {
    const std::pair<double, const char *> cases[] = {
        {13, "13"},
        {0.5, "0.5"},
        {static_cast<double>(12.3f), "12.3"},  // a float reading keeps its own digits
        {0.1, "0.1"},
        {1767225600.25, "1767225600.25"},
        {-2.5e-7, "-2.5e-07"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto &c : cases) EXPECT_EQ(MetricsNumber(c.first), c.second) << c.second;
}

TEST(MetricsText, AProbeThatAnsweredHasEveryAxisItsCountersAndItsIdentity) {
    ProbeMetrics p = Answered();
    p.Errors = {{9, 2}, {5, 1}};
    p.HasBattery = true;
    p.Battery = 80;
    p.HasTemperature = true;
    p.Temperature = 23;
    const std::string text = MetricsText({p});
    for (const char *line : {
             "# TYPE zelprobe_field gauge",
             "zelprobe_field{probe=\"COM5\",axis=\"x\",units=\"V/m\"} 3",
             "zelprobe_field{probe=\"COM5\",axis=\"y\",units=\"V/m\"} 4",
             "zelprobe_field{probe=\"COM5\",axis=\"z\",units=\"V/m\"} 12",
             "zelprobe_field{probe=\"COM5\",axis=\"combined\",units=\"V/m\"} 13",
             "# TYPE zelprobe_readings_total counter",
             "zelprobe_readings_total{probe=\"COM5\"} 7",
             "# TYPE zelprobe_reading_errors_total counter",
             "zelprobe_reading_errors_total{probe=\"COM5\",status=\"5\"} 1",
             "zelprobe_reading_errors_total{probe=\"COM5\",status=\"9\"} 2",
             "zelprobe_up{probe=\"COM5\"} 1",
             "zelprobe_last_reading_timestamp_seconds{probe=\"COM5\"} 1767225600.25",
             "zelprobe_battery_ratio{probe=\"COM5\"} 0.8",
             "zelprobe_temperature_celsius{probe=\"COM5\"} 23",
             "zelprobe_probe_info{probe=\"COM5\",model=\"QV-71xx\",serial=\"1234\",firmware=\"1.2\","
             "calibration=\"2025-01-02\",record=\"0123456789abcdef\"} 1",
         })
        EXPECT_TRUE(Has(text, line)) << line << "\nin\n" << text;
    EXPECT_EQ(text.find("zelprobe_exposure_"), std::string::npos);
}

// A gauge without a value would read as 0 on a dashboard: families a probe
// has not answered are absent, and a family appears once for all probes.
TEST(MetricsText, UnansweredValuesAreAbsentAndEachFamilyIsWrittenOnce) {
    ProbeMetrics fresh;
    fresh.Probe = "COM6";
    ProbeMetrics failed = Answered();
    failed.Probe = "COM7";
    failed.HasField = false;
    failed.Up = false;
    const std::string text = MetricsText({Answered(), fresh, failed});
    EXPECT_EQ(text.find("zelprobe_battery_"), std::string::npos);
    EXPECT_EQ(text.find("zelprobe_temperature_celsius"), std::string::npos);
    EXPECT_EQ(text.find("probe=\"COM6\",axis"), std::string::npos);
    EXPECT_EQ(text.find("zelprobe_up{probe=\"COM6\"}"), std::string::npos);
    EXPECT_EQ(text.find("probe=\"COM7\",axis"), std::string::npos);
    EXPECT_TRUE(Has(text, "zelprobe_up{probe=\"COM7\"} 0"));
    EXPECT_TRUE(Has(text, "zelprobe_readings_total{probe=\"COM6\"} 0"));
    std::size_t families = 0;
    for (std::size_t at = 0; (at = text.find("# TYPE zelprobe_up ", at)) != std::string::npos; ++at) ++families;
    EXPECT_EQ(families, 1u);
    // Samples follow their own family's header, never another's.
    const std::size_t up = text.find("# TYPE zelprobe_up ");
    const std::size_t next = text.find("# HELP", up);
    EXPECT_LT(text.find("zelprobe_up{probe=\"COM7\"}"), next);
    EXPECT_GT(text.find("zelprobe_up{probe=\"COM7\"}"), up);
}

TEST(MetricsText, ExposureAndSinkQueuesWhenThereAreAny) {
    ProbeMetrics p = Answered();
    p.HasExposure = true;
    p.Standard = "icnirp-2020-public";
    p.ExposurePercent = 12.5;
    const std::string text = MetricsText({p}, {{"mqtt", 40, 3}});
    // A ratio, 0 to 1, as Prometheus's base units have it.
    EXPECT_TRUE(Has(text, "# TYPE zelprobe_exposure_average_over_reference_ratio gauge"));
    EXPECT_TRUE(Has(text,
                    "zelprobe_exposure_average_over_reference_ratio{probe=\"COM5\",standard=\"icnirp-2020-"
                    "public\"} 0.125"));
    EXPECT_TRUE(Has(text, "zelprobe_sink_queued{sink=\"mqtt\"} 40"));
    EXPECT_TRUE(Has(text, "zelprobe_sink_dropped_total{sink=\"mqtt\"} 3"));
    EXPECT_EQ(MetricsText({p}).find("zelprobe_sink_"), std::string::npos);
}

// The figures every exporter has, under their standard names, and the
// broker connection of an MQTT sink.
TEST(MetricsText, BuildProcessAndBrokerConnectionFamilies) {
    ProcessMetrics process;
    process.Version = "1.3.5";
    process.LibraryVersion = "1.3.3";
    process.HasTimes = true;
    process.StartTime = 1767225600.5;
    process.CpuSeconds = 1.25;
    process.ResidentBytes = 8388608;
    SinkMetrics broker;
    broker.Sink = "mqtt broker";
    broker.HasConnection = true;
    broker.Connected = true;
    broker.Reconnects = 4;
    const std::string text = MetricsText({Answered()}, {{"mqtt", 0, 0}, broker}, &process);
    for (const char *line : {
             "# TYPE zelprobe_build_info gauge",
             "zelprobe_build_info{version=\"1.3.5\",library_version=\"1.3.3\"} 1",
             "# TYPE process_start_time_seconds gauge",
             "process_start_time_seconds 1767225600.5",
             "# TYPE process_cpu_seconds_total counter",
             "process_cpu_seconds_total 1.25",
             "# TYPE process_resident_memory_bytes gauge",
             "process_resident_memory_bytes 8388608",
             "# TYPE zelprobe_mqtt_connected gauge",
             "zelprobe_mqtt_connected 1",
             "# TYPE zelprobe_mqtt_reconnects_total counter",
             "zelprobe_mqtt_reconnects_total 4",
         })
        EXPECT_TRUE(Has(text, line)) << line << "\nin\n" << text;
    broker.Connected = false;
    EXPECT_TRUE(Has(MetricsText({}, {broker}), "zelprobe_mqtt_connected 0"));
    // Without a broker connection or process figures, none of those families.
    const std::string bare = MetricsText({Answered()}, {{"mqtt", 0, 0}});
    for (const char *family : {"zelprobe_mqtt_", "zelprobe_build_info", "process_"})
        EXPECT_EQ(bare.find(family), std::string::npos) << family;
}

// The log files' figures, labelled by folder: the newest row on the disk
// only once there is one, and none of the families without log files.
TEST(MetricsText, LogFileFamiliesByFolder) {
    LogFileMetrics full;
    full.Dir = "/var/lib/zelprobe";
    full.Held = 120;
    full.Written = 3000;
    LogFileMetrics fresh = full;
    fresh.Dir = "C:\\logs \"b\"";
    fresh.Held = 0;
    fresh.Written = 7;
    fresh.HasLastRow = true;
    fresh.LastRowTime = 1767225600.125;
    const std::string text = MetricsText({Answered()}, {}, nullptr, {full, fresh});
    for (const char *line : {
             "# TYPE zelprobe_log_rows_held gauge",
             "zelprobe_log_rows_held{dir=\"/var/lib/zelprobe\"} 120",
             "zelprobe_log_rows_held{dir=\"C:\\\\logs \\\"b\\\"\"} 0",
             "# TYPE zelprobe_log_rows_written_total counter",
             "zelprobe_log_rows_written_total{dir=\"/var/lib/zelprobe\"} 3000",
             "# TYPE zelprobe_log_last_row_timestamp_seconds gauge",
             "zelprobe_log_last_row_timestamp_seconds{dir=\"C:\\\\logs \\\"b\\\"\"} 1767225600.125",
         })
        EXPECT_TRUE(Has(text, line)) << line << "\nin\n" << text;
    EXPECT_EQ(text.find("zelprobe_log_last_row_timestamp_seconds{dir=\"/var"), std::string::npos) << text;
    EXPECT_EQ(MetricsText({Answered()}, {}, nullptr, {full}).find("zelprobe_log_last_row"), std::string::npos);
    EXPECT_EQ(MetricsText({Answered()}).find("zelprobe_log_"), std::string::npos);
}

}  // namespace
