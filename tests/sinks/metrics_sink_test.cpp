// The metrics sink follows the engine's records: what a scrape shows after
// a probe came up, read, failed, was lost and came back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MetricsSink.h"

namespace {

struct Feed {
    MetricsSink Sink;
    std::shared_ptr<Acquire::ProbeIdentity> Id = std::make_shared<Acquire::ProbeIdentity>();

    Feed() {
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
        Id->Units = "\xb5W/cm\xb2";  // the library's 8-bit text
    }

    void Send(Acquire::RecordKind kind, int status = 0, float combined = 0) {
        Acquire::Record r;
        r.Kind = kind;
        r.Identity = Id;
        r.Status = status;
        r.Usable = status == 0;
        r.Combined = combined;
        r.Units = Id->Units;
        r.TimeMs = 1767225600500;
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
                "calibration=\"2025\"} 1"));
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

TEST(MetricsSink, AGapRecordChangesNothing) {
    Feed f;
    const std::string before = f.Sink.Text();
    Acquire::Record gap;
    gap.Kind = Acquire::RecordKind::Gap;
    gap.Dropped = 5;
    EXPECT_EQ(f.Sink.Write(gap), Acquire::Sink::Result::Ok);
    EXPECT_EQ(f.Sink.Text(), before);
}

}  // namespace
