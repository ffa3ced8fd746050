#include "Serve.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <memory>

#include "../Host.h"
#include "../sinks/MetricsSink.h"
#include "../sinks/MqttSink.h"
#include "HttpServer.h"

namespace asio = boost::asio;

bool ProbeList(const Context &c, std::vector<ProbeEntry> &probes, std::string &error) {
    probes.clear();
    if (c.Args.Has("probe") && (c.Args.Has("model") || c.Args.Has("connection"))) {
        error = "--probe and --model/--connection exclude each other";
        return false;
    }
    std::vector<ProbeTarget> targets;
    if (!ProbeTargets(c, targets, error)) return false;
    for (const ProbeTarget &t : targets) probes.push_back({t.Model, t.Connection});
    return true;
}

namespace {

// "HOST:PORT", "[V6]:PORT"; "localhost" stands for 127.0.0.1.
bool ParseListen(const std::string &text, asio::ip::tcp::endpoint &endpoint) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    int number = 0;
    if (!ParseInt(port, number) || number < 0 || number > 65535) return false;
    if (host == "localhost") host = "127.0.0.1";
    boost::system::error_code ec;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) return false;
    endpoint = asio::ip::tcp::endpoint(address, static_cast<unsigned short>(number));
    return true;
}

// Tokens travel in URLs and headers, so they keep to characters that need
// no escaping in either.
bool TokenUsable(const std::string &token) {
    if (token.size() < 8) return false;
    for (char c : token)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_' || c == '~'))
            return false;
    return true;
}

// The monitor keeps its texts as UTF-8; records carry the library's own
// 8-bit texts, which agree with Latin-1 where they leave ASCII.
std::string Latin1(const std::string &utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Hands the monitor's readings to the sinks behind it as the acquisition
// engine's records, with an identity per probe made once it exists.
class SinkFeed {
public:
    void Add(Acquire::Sink *sink) { Sinks.push_back(sink); }

    bool Open(const std::vector<ProbeEntry> &entries, double interval, std::string &error) {
        Acquire::Session session;
        session.Interval = interval;
        for (const ProbeEntry &e : entries) session.Probes.push_back({e.Connection, e.Label});
        for (Acquire::Sink *s : Sinks)
            if (!s->Open(session, error)) return false;
        return true;
    }

    // After the monitor created its probes: one ProbeUp each.
    void Up(const std::vector<ProbeState> &probes) {
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const ProbeState &p = probes[i];
            auto id = std::make_shared<Acquire::ProbeIdentity>();
            id->Index = i;
            id->Key = p.Entry.Connection;
            id->Label = p.Entry.Label;
            id->Model = Latin1(p.Model);
            id->Serial = Latin1(p.Serial);
            id->Firmware = Latin1(p.Firmware);
            id->Calibration = Latin1(p.Calibration);
            id->Units = p.UnitsSeen.empty() ? std::string() : Latin1(p.UnitsSeen[0]);
            id->Generation = 1;
            Identities.push_back(id);
            Sequences.push_back(0);
            Acquire::Record r;
            r.Kind = Acquire::RecordKind::ProbeUp;
            r.Identity = id;
            r.Units = id->Units;
            Fill(p, r);
            for (Acquire::Sink *s : Sinks) s->Write(r);
        }
    }

    // On the probe's reading thread, under the monitor's lock.
    void Reading(std::size_t index, const ProbeState &p, const Sample &sample) {
        if (index >= Identities.size()) return;
        Acquire::Record r;
        r.Identity = Identities[index];
        r.Sequence = ++Sequences[index];
        r.TimeMs = sample.TimeMs;
        r.Elapsed = sample.Elapsed;
        r.X = sample.X;
        r.Y = sample.Y;
        r.Z = sample.Z;
        r.Combined = sample.Combined;
        r.Status = sample.Status;
        r.Usable = ReadingUsable(sample.Status);
        r.Units = Latin1(p.Units(sample));
        Fill(p, r);
        for (Acquire::Sink *s : Sinks) s->Write(r);
    }

    void Close() {
        for (Acquire::Sink *s : Sinks) s->Close();
    }

private:
    static void Fill(const ProbeState &p, Acquire::Record &r) {
        r.HasBattery = p.HasBattery;
        r.Battery = p.Battery;
        r.HasTemperature = p.HasTemperature;
        r.Temperature = p.Temperature;
    }

    std::vector<Acquire::Sink *> Sinks;
    std::vector<std::shared_ptr<const Acquire::ProbeIdentity>> Identities;
    std::vector<std::uint64_t> Sequences;
};

}  // namespace

int RunServe(Context &c) {
    const ParsedArgs &a = c.Args;
    ServerSettings settings;
    if (a.Has("interval") && (!ParseDouble(a.Get("interval", ""), settings.Interval) || settings.Interval < 0.02 ||
                              settings.Interval > 86400))
        return UsageError("--interval needs seconds between 0.02 and 86400");
    if (a.Has("window") &&
        (!ParseDouble(a.Get("window", ""), settings.Window) || settings.Window < 1 || settings.Window > 86400))
        return UsageError("--window needs seconds between 1 and 86400");
    if (a.Has("limit")) {
        if (!ParseDouble(a.Get("limit", ""), settings.Limit) || !(settings.Limit > 0))
            return UsageError("--limit needs a field value above 0");
        settings.HasLimit = true;
    }
    const std::string listen = a.Get("listen", "127.0.0.1:8080");
    if (!ParseListen(listen, settings.Endpoint)) return UsageError("--listen needs HOST:PORT, not \"" + listen + "\"");
    settings.Token = a.Get("token", "");
    if (a.Has("token") && !TokenUsable(settings.Token))
        return UsageError("--token needs 8 or more letters, digits or - . _ ~");
    if (!settings.Endpoint.address().is_loopback() && settings.Token.empty())
        return UsageError("serving on " + listen + ", beyond this machine, needs --token TEXT");
    std::vector<ProbeEntry> entries;
    std::string error;
    if (!ProbeList(c, entries, error)) return UsageError(error);
    MqttSettings mqttSettings;
    if (a.Has("mqtt")) {
        if (!MqttBuilt()) {
            std::fprintf(stderr, "zelprobe: MQTT is not part of this build\n");
            return ExitUsage;
        }
        bool fileError = false;
        if (!MqttSettingsFrom(a, Host::Hostname(), mqttSettings, error, fileError)) {
            if (!fileError) return UsageError(error);
            std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
            return ExitFile;
        }
    } else {
        for (const char *o : {"mqtt-topic", "mqtt-ca", "mqtt-password-file"})
            if (a.Has(o)) return UsageError(std::string("--") + o + " needs --mqtt");
    }

    asio::io_context io;
    Monitor monitor(entries, settings.Interval, c.Name);
    HttpServer server(io, monitor, settings);
    // The port first: when it is taken, no probe has been touched.
    if (!server.Listen(error)) {
        std::fprintf(stderr, "zelprobe: cannot listen on %s: %s\n", listen.c_str(), error.c_str());
        return ExitFile;
    }
    MetricsSink metrics;
    std::unique_ptr<MqttSink> mqtt;
    SinkFeed feed;
    feed.Add(&metrics);
    if (a.Has("mqtt")) {
        mqtt = std::make_unique<MqttSink>(mqttSettings);
        feed.Add(mqtt.get());
    }
    if (!feed.Open(entries, settings.Interval, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    server.SetMetrics([&metrics, &mqtt] {
        std::vector<SinkMetrics> queues;
        if (mqtt) queues.push_back(mqtt->Metrics());
        return metrics.Text(queues);
    });
    // Taken from here on, so a stop during the probes' creation still
    // removes them.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code &ec, int) {
        if (ec) return;
        server.Stop();
        io.stop();
    });
    bool tracing = false;
    if (a.Has("trace")) {
        int s = ZELX_SetTrace(a.Get("trace", "").c_str());
        if (s != 0) return ReportStatus("starting the trace", s);
        tracing = true;
    }
    int status = 0;
    if (!monitor.Open(error, status)) {
        if (tracing) ZELX_SetTrace(nullptr);
        feed.Close();
        return ReportStatus(error.c_str(), status);
    }

    {
        std::lock_guard<std::mutex> hold(monitor.Lock());
        feed.Up(monitor.States());
    }
    monitor.Start([&server, &feed, &monitor](const ProbeState &p, const Sample &s) {
        server.Publish(p, s);
        feed.Reading(monitor.Index(p.Name), p, s);
    });
    server.Start();

    const asio::ip::tcp::endpoint local = server.LocalEndpoint();
    std::string host = local.address().to_string();
    if (local.address().is_v6()) host = "[" + host + "]";
    std::printf("zelprobe: serving %zu probe%s on http://%s:%u/%s (Ctrl-C stops)\n", entries.size(),
                entries.size() == 1 ? "" : "s", host.c_str(), static_cast<unsigned>(local.port()),
                settings.Token.empty() ? "" : " with a token");
    std::fflush(stdout);

    io.run();
    monitor.Close();
    feed.Close();
    if (tracing) ZELX_SetTrace(nullptr);
    return ExitOk;
}
