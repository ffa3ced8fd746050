#include "MqttSink.h"

#include <cmath>

#include "../common/Json.h"
#include "../common/Text.h"
#include "ZELProbe.h"

namespace {

std::string Describe(int status) {
    char text[256];
    ZEL_GetErrorDescription(status, text, sizeof text);
    std::string t = AnsiToUtf8(text);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
    return t;
}

// With serve --standard or log --standard: the figures the log rows carry,
// null while the average has no value.
std::string Exposure(const Acquire::Record &r) {
    if (!r.HasExposure) return std::string();
    auto known = [](double v) { return std::isfinite(v) ? Json::Number(v) : std::string("null"); };
    return ",\"average\":" + known(r.ExposureAverage) + ",\"percent\":" + known(r.ExposurePercent) +
           ",\"coverage\":" + known(r.ExposureCoverage);
}

// The reading as the monitor's stream shows it, before the publisher adds
// its seq.
std::string ReadingMessage(const Acquire::Record &r) {
    auto value = [&](float v) { return r.Usable ? Json::Number(v) : std::string("null"); };
    const std::string probe = r.Identity ? AsUtf8(r.Identity->Key) : std::string();
    return "{\"probe\":" + Json::Quote(probe) + ",\"time\":" + Json::Quote(UtcTimestamp(r.TimeMs)) +
           ",\"x\":" + value(r.X) + ",\"y\":" + value(r.Y) + ",\"z\":" + value(r.Z) +
           ",\"combined\":" + value(r.Combined) + ",\"status\":" + std::to_string(r.Status) +
           ",\"text\":" + Json::Quote(Describe(r.Status)) + ",\"units\":" + Json::Quote(AnsiToUtf8(r.Units)) +
           ",\"battery\":" + (r.HasBattery ? std::to_string(r.Battery) : std::string("null")) +
           ",\"temperature\":" + (r.HasTemperature ? std::to_string(r.Temperature) : std::string("null")) +
           Exposure(r) + "}";
}

std::string StateMessage(const Acquire::ProbeIdentity &id, const std::string &units, bool online) {
    return "{\"probe\":" + Json::Quote(AsUtf8(id.Key)) + ",\"label\":" + Json::Quote(AnsiToUtf8(id.Label)) +
           ",\"model\":" + Json::Quote(AnsiToUtf8(id.Model)) + ",\"serial\":" + Json::Quote(AnsiToUtf8(id.Serial)) +
           ",\"firmware\":" + Json::Quote(AnsiToUtf8(id.Firmware)) +
           ",\"calibration\":" + Json::Quote(AnsiToUtf8(id.Calibration)) + ",\"record\":" + Json::Quote(id.Record) +
           ",\"units\":" + Json::Quote(AnsiToUtf8(units)) + ",\"online\":" + (online ? "true" : "false") + "}";
}

}  // namespace

bool MqttSink::Open(const Acquire::Session &, std::string &error) {
    std::unique_ptr<MqttPublisher> p = OpenMqtt(Settings, error);
    if (!p) return false;
    std::lock_guard<std::mutex> hold(Lock);
    Publisher = std::move(p);
    return true;
}

Acquire::Sink::Result MqttSink::Write(const Acquire::Record &r) {
    if (!Publisher || !r.Identity) return Result::Ok;
    // The name as given (UTF-8 on Linux), not a library text.
    const std::string key = AsUtf8(r.Identity->Key);
    switch (r.Kind) {
        case Acquire::RecordKind::ProbeUp:
            Publisher->State(key, StateMessage(*r.Identity, r.Identity->Units, true));
            break;
        case Acquire::RecordKind::ProbeLost:
            Publisher->State(key, StateMessage(*r.Identity, r.Units.empty() ? r.Identity->Units : r.Units, false));
            break;
        case Acquire::RecordKind::Reading:
            // The publisher sends a state only when it differs from the last.
            Publisher->State(key, StateMessage(*r.Identity, r.Units, r.Usable));
            Publisher->Reading(key, ReadingMessage(r));
            break;
        default:
            break;
    }
    return Result::Ok;
}

void MqttSink::Close() {
    std::unique_ptr<MqttPublisher> p;
    {
        std::lock_guard<std::mutex> hold(Lock);
        p = std::move(Publisher);
    }
    // Short, so a stop ends in time; a live broker takes what is queued in far less.
    if (p && !p->Close(0.5))
        static_cast<void>(p.release());  // its thread is stuck in a connection attempt; the process ends soon
}

SinkMetrics MqttSink::Metrics() const {
    std::lock_guard<std::mutex> hold(Lock);
    if (Publisher) return Publisher->Metrics();
    SinkMetrics m;
    m.Sink = "mqtt";
    return m;
}
