// The metrics sink follows the engine's records: what a scrape shows after
// a probe came up, read, failed, was lost and came back, and the exposure
// figures of readings annotated against a standard.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MetricsSink.h"

namespace {

struct Feed {
    MetricsSink Sink;
    std::shared_ptr<Acquire::ProbeIdentity> Id = std::make_shared<Acquire::ProbeIdentity>();

    explicit Feed(const std::string &standard = std::string()) : Sink(standard) {
        Acquire::Session session;
        session.Probes = {{"COM5", "QV-71xx"}, {"COM6", "QV-71xx"}};
        std::string error;
        EXPECT_TRUE(Sink.Open(session, error));
        Id->Index = 0;
        Id->Key = "COM5";
        Id->Model = "7124";
        Id->Serial = "42";
        Id->Firmware = "2.0";
        Id->Calibration = "2025";
        Id->Record = "00c0ffee00c0ffee";
        Id->Units = "\xb5W/cm\xb2";  // the library's 8-bit text
    }

    // exposure: the percent the engine annotated the reading with (NaN while
    // the average has no value); null: a reading without figures.
    void Send(Acquire::RecordKind kind, int status = 0, float combined = 0, const double *exposure = nullptr) {
        Acquire::Record r;
        r.Kind = kind;
        r.Identity = Id;
        r.Status = status;
        r.Usable = status == 0;
        r.Combined = combined;
        r.Units = Id->Units;
        r.TimeMs = 1767225600500;
        if (exposure) {
            r.HasExposure = true;
            r.ExposurePercent = *exposure;
            r.ExposureCoverage = std::isnan(*exposure) ? 0 : 0.5;
            r.ExposureAverage = *exposure * 0.4125;  // of a 41.25 V/m level
            r.ExposureReference = 41.25;
        }
        EXPECT_EQ(Sink.Write(r), Acquire::Sink::Result::Ok);
    }

    bool Shows(const std::string &line) const { return Sink.Text().find(line + "\n") != std::string::npos; }
};

TEST(MetricsSink, ReadingsFailuresLossAndReturnAsAScrapeSeesThem) {
    Feed f;
    EXPECT_TRUE(f.Shows("zelprobe_readings_total{probe=\"COM6\"} 0"));  // named, not yet up
    f.Send(Acquire::RecordKind::ProbeUp);
    EXPECT_TRUE(
        f.Shows("zelprobe_probe_info{probe=\"COM5\",model=\"7124\",serial=\"42\",firmware=\"2.0\","
                "calibration=\"2025\",record=\"00c0ffee00c0ffee\"} 1"));
    f.Send(Acquire::RecordKind::Reading, 0, 13);
    EXPECT_TRUE(f.Shows("zelprobe_field{probe=\"COM5\",axis=\"combined\",units=\"\xc2\xb5W/cm\xc2\xb2\"} 13"));
    EXPECT_TRUE(f.Shows("zelprobe_up{probe=\"COM5\"} 1"));
    EXPECT_TRUE(f.Shows("zelprobe_last_reading_timestamp_seconds{probe=\"COM5\"} 1767225600.5"));

    // A failed reading keeps the last good value and counts by status.
    f.Send(Acquire::RecordKind::Reading, 9);
    f.Send(Acquire::RecordKind::Reading, 9);
    EXPECT_TRUE(f.Shows("zelprobe_up{probe=\"COM5\"} 0"));
    EXPECT_TRUE(f.Shows("zelprobe_field{probe=\"COM5\",axis=\"combined\",units=\"\xc2\xb5W/cm\xc2\xb2\"} 13"));
    EXPECT_TRUE(f.Shows("zelprobe_reading_errors_total{probe=\"COM5\",status=\"9\"} 2"));
    EXPECT_TRUE(f.Shows("zelprobe_readings_total{probe=\"COM5\"} 3"));

    // Lost: the old value goes, the counters stay.
    f.Send(Acquire::RecordKind::ProbeLost, 9);
    EXPECT_EQ(f.Sink.Text().find("zelprobe_field{probe=\"COM5\""), std::string::npos);
    EXPECT_TRUE(f.Shows("zelprobe_up{probe=\"COM5\"} 0"));
    EXPECT_TRUE(f.Shows("zelprobe_readings_total{probe=\"COM5\"} 3"));

    f.Id = std::make_shared<Acquire::ProbeIdentity>(*f.Id);
    f.Id->Firmware = "2.1";
    f.Id->Generation = 2;
    f.Send(Acquire::RecordKind::ProbeUp);
    f.Send(Acquire::RecordKind::Reading, 0, 14);
    EXPECT_TRUE(f.Shows("zelprobe_up{probe=\"COM5\"} 1"));
    EXPECT_NE(f.Sink.Text().find("firmware=\"2.1\""), std::string::npos);
    EXPECT_EQ(f.Sink.Text().find("firmware=\"2.0\""), std::string::npos);
}

// The probe's name is the connection as given on the command line (UTF-8
// on Linux), not a library text: it reaches the label as it was typed.
TEST(MetricsSink, ANonAsciiProbeNameKeepsItsUtf8AndTheIntervalIsShown) {
    const std::pair<const char *, const char *> cases[] = {
        {"ASRL5::Bench \xc2\xb5\xc2\xb2+1", "ASRL5::Bench \xc2\xb5\xc2\xb2+1"},  // UTF-8 as given
        {"COM5 \xb5", "COM5 \xc2\xb5"},  // not UTF-8: read as Windows-1252, so the text stays UTF-8
        {"COM5", "COM5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        MetricsSink sink;
        Acquire::Session session;
        session.Probes = {{c.first, "QV-71xx"}};
        session.Interval = 0.5;
        std::string error;
        ASSERT_TRUE(sink.Open(session, error));
        const std::string name = std::string("probe=\"") + c.second + "\"";
        EXPECT_NE(sink.Text().find("zelprobe_readings_total{" + name + "} 0\n"), std::string::npos) << sink.Text();
        EXPECT_NE(sink.Text().find("zelprobe_reading_interval_seconds{" + name + "} 0.5\n"), std::string::npos)
            << sink.Text();
        auto id = std::make_shared<Acquire::ProbeIdentity>();
        id->Key = c.first;
        Acquire::Record r;
        r.Kind = Acquire::RecordKind::Reading;
        r.Identity = id;
        r.Usable = true;
        r.Combined = 2;
        r.Units = "V/m";
        EXPECT_EQ(sink.Write(r), Acquire::Sink::Result::Ok);
        EXPECT_NE(sink.Text().find("zelprobe_field{" + name + ",axis=\"combined\",units=\"V/m\"} 2\n"),
                  std::string::npos)
            << sink.Text();
    }
}

TEST(MetricsSink, AGapRecordChangesNothing) {
    Feed f;
    const std::string before = f.Sink.Text();
    Acquire::Record gap;
    gap.Kind = Acquire::RecordKind::Gap;
    gap.Dropped = 5;
    EXPECT_EQ(f.Sink.Write(gap), Acquire::Sink::Result::Ok);
    EXPECT_EQ(f.Sink.Text(), before);
}

// A step of an exposure case: a record of the probe, and for a reading the
// percent it was annotated with (none: no figures; NaN: no average yet).
struct Step {
    Acquire::RecordKind Kind;
    int Status;
    bool Annotated;
    double Percent;
};

TEST(MetricsSink, ExposureRatioFollowsTheAnnotatedReadings) {
    const double nan = std::nan("");
    const Acquire::RecordKind reading = Acquire::RecordKind::Reading;
    const std::string sample =
        "zelprobe_exposure_average_over_reference_ratio{probe=\"COM5\",standard=\"icnirp-2020-public\"} ";
    struct Case {
        const char *What;
        std::string Standard;
        std::vector<Step> Steps;
        std::string Shows;  // the sample's value (the percent over 100); empty: the family is absent
    } cases[] = {
        {"no standard: figures on a record are not shown", "", {{reading, 0, true, 12.5}}, ""},
        {"annotated reading", "icnirp-2020-public", {{reading, 0, true, 12.5}}, "0.125"},
        {"the latest reading's figure",
         "icnirp-2020-public",
         {{reading, 0, true, 12.5}, {reading, 0, true, 140}},
         "1.4"},
        {"a reading without an average yet", "icnirp-2020-public", {{reading, 0, true, nan}}, ""},
        {"no stale figure once the average has none",
         "icnirp-2020-public",
         {{reading, 0, true, 12.5}, {reading, 0, true, nan}},
         ""},
        {"no stale figure from a reading without figures (units that are no field)",
         "icnirp-2020-public",
         {{reading, 0, true, 12.5}, {reading, 0, false, 0}},
         ""},
        {"a failed reading is a gap the average carries on over",
         "icnirp-2020-public",
         {{reading, 0, true, 12.5}, {reading, 9, true, 12}},
         "0.12"},
        {"a lost probe's figure goes",
         "icnirp-2020-public",
         {{reading, 0, true, 12.5}, {Acquire::RecordKind::ProbeLost, 9, false, 0}},
         ""},
        {"and comes back with its readings",
         "icnirp-2020-public",
         {{reading, 0, true, 12.5},
          {Acquire::RecordKind::ProbeLost, 9, false, 0},
          {Acquire::RecordKind::ProbeUp, 0, false, 0},
          {reading, 0, true, 13}},
         "0.13"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        Feed f(c.Standard);
        f.Send(Acquire::RecordKind::ProbeUp);
        for (const Step &s : c.Steps) f.Send(s.Kind, s.Status, 13, s.Annotated ? &s.Percent : nullptr);
        const std::string text = f.Sink.Text();
        if (c.Shows.empty()) {
            EXPECT_EQ(text.find("zelprobe_exposure_"), std::string::npos) << text;
        } else {
            EXPECT_TRUE(f.Shows("# TYPE zelprobe_exposure_average_over_reference_ratio gauge")) << text;
            EXPECT_TRUE(f.Shows(sample + c.Shows)) << text;
        }
    }
}

}  // namespace
