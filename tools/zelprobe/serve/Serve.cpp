#include "Serve.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "../acquire/Engine.h"
#include "../common/HostMetrics.h"
#include "../common/InstrumentRecord.h"
#include "../common/LogOptions.h"
#include "../common/MqttOptions.h"
#include "../common/ProbeSession.h"
#include "../common/ProbeTargets.h"
#include "../common/ReadingRun.h"
#include "../exposure/Exposure.h"
#include "../host/Host.h"
#include "../sinks/MetricsSink.h"
#include "../sinks/MqttSink.h"
#include "HttpServer.h"
#include "Listen.h"
#include "Monitor.h"

namespace asio = boost::asio;

namespace {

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
    ExposureSetting exposure;
    bool assess = false;
    std::string refused;
    if (!ExposureFromOptions(a, exposure, assess, refused)) return UsageError(refused);
    if (assess) {
        settings.Standard = exposure.Standard;
        settings.StandardTitle = exposure.Title;
        settings.Frequency = exposure.FrequencyText;
    }
    const std::string listen = a.Get("listen", "127.0.0.1:8080");
    if (!ParseListen(listen, settings.Endpoint)) return UsageError("--listen needs HOST:PORT, not \"" + listen + "\"");
    if (a.Has("token") && a.Has("token-file")) return UsageError("--token and --token-file exclude each other");
    std::string source, tokenError;
    const TokenFound found = FindToken(a, settings.Token, source, tokenError);
    if (found == TokenFound::Unreadable) {
        std::fprintf(stderr, "zelprobe: %s\n", tokenError.c_str());
        return ExitFile;
    }
    if (found == TokenFound::Found && !TokenUsable(settings.Token))
        return UsageError(source + " needs 8 or more letters, digits or - . _ ~");
    if (!settings.Endpoint.address().is_loopback() && settings.Token.empty())
        return UsageError("serving on " + listen + ", beyond this machine, needs a token (--token-file FILE or " +
                          "ZELPROBE_TOKEN)");
    const bool tls = a.Has("tls-cert") || a.Has("tls-key");
    if (tls && !(a.Has("tls-cert") && a.Has("tls-key"))) return UsageError("--tls-cert and --tls-key go together");
    if (tls && !HttpServer::TlsBuilt()) {
        std::fprintf(stderr,
                     "zelprobe: HTTPS is not part of this build; serve on loopback behind a reverse proxy that "
                     "speaks it (docs/windows.md)\n");
        return ExitUsage;
    }
    settings.TlsCert = a.Get("tls-cert", "");
    settings.TlsKey = a.Get("tls-key", "");
    // Beyond loopback, plain HTTP carries the token in clear to anyone on the way.
    if (!settings.Endpoint.address().is_loopback() && !tls && !a.Has("insecure-http"))
        return UsageError("serving on " + listen +
                          " over plain HTTP sends the token in clear: give --tls-cert FILE --tls-key FILE, or "
                          "--insecure-http where the network is trusted or a proxy in front speaks HTTPS");
    std::vector<ProbeEntry> entries;
    std::string error;
    if (!ProbeList(c, entries, error)) return UsageError(error);

    Acquire::LogSettings logSettings;
    if (a.Has("log") && !ParseLogSettings(a, "log", logSettings, error)) return UsageError(error);
    MqttSettings mqttSettings;
    int code = ExitOk;
    if (!ParseMqttOptions(a, a.Has("log") ? logSettings.Dir : std::string(), mqttSettings, code)) return code;

    asio::io_context io;
    Acquire::SinkSet sinks;
    auto monitor = std::make_shared<Monitor>(entries);
    // The monitor keeps up with any rate; the bound only guards a stall.
    sinks.Add(monitor, 100000);
    std::shared_ptr<Acquire::LogSink> files;
    if (a.Has("log")) {
        files = std::make_shared<Acquire::LogSink>(logSettings);
        sinks.Add(files, Acquire::LogSink::QueueLimit);
    }
    auto metrics = std::make_shared<MetricsSink>(assess ? exposure.Standard : std::string());
    sinks.Add(metrics);
    std::shared_ptr<MqttSink> mqtt;
    if (!mqttSettings.Url.empty()) sinks.Add(mqtt = std::make_shared<MqttSink>(mqttSettings));
    HttpServer server(io, *monitor, settings);
    if (tls && !server.UseTls(error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    // Each scrape: the probes, and what every sink holds back.
    server.SetMetrics([metrics, mqtt, files, &sinks] { return HostMetricsText(*metrics, sinks, files, mqtt); });
    // The port first: when it is taken, no probe has been touched.
    if (!server.Listen(error)) {
        std::fprintf(stderr, "zelprobe: cannot listen on %s: %s\n", listen.c_str(), error.c_str());
        return ExitFile;
    }
    Acquire::Session session;
    session.Interval = settings.Interval;
    session.Exposure = assess;
    for (const ProbeEntry &e : entries) session.Probes.push_back({e.Connection, e.Label});
    if (!sinks.Open(session, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    // Taken from here on, so a stop during the probes' creation still
    // removes them.
    Host::CatchStopSignals(files != nullptr);
    if (!StartTrace(c, code)) return code;
    const bool tracing = a.Has("trace");

    Acquire::EngineConfig config;
    for (const ProbeEntry &e : entries) config.Probes.push_back({e.Label, e.Connection});
    config.Interval = settings.Interval;
    config.LibraryName = c.Name;
    config.SupplyPeriod = 10;
    const InstrumentSources sources = LocalInstrumentSources();
    config.Describe = [sources](std::size_t, ProbeHandle h, Acquire::ProbeIdentity &id) {
        DescribeInstrument(sources, h, id);
    };
    if (assess) {
        std::vector<std::string> names;
        for (const ProbeEntry &e : entries) names.push_back(e.Connection);
        AnnotateExposure(config, exposure, std::move(names));
    }
    Acquire::Engine engine(config, sinks);
    monitor->Start([&server](const ProbeState &p, const Sample &s) { server.Publish(p, s); },
                   [&engine](std::size_t probe, Monitor::Call call, Monitor::Done done) {
                       return engine.Submit(probe, "command", std::move(call), std::move(done));
                   });
    sinks.Start();
    using Clock = std::chrono::steady_clock;
    // Ends the run: probes first, then the sinks drain; a thread stuck in
    // the library (a silent line) is not waited for beyond the bound.
    auto finish = [&](int exit) {
        const bool ended = engine.Stop(Clock::now() + std::chrono::milliseconds(1300));
        sinks.Close(Clock::now() + std::chrono::milliseconds(500));
        if (tracing && ended) ZELX_SetTrace(nullptr);
        // As for log: readings that never reached the files fail the run.
        for (const Acquire::SinkStats &s : sinks.Stats())
            if (files && s.Name == files->Name() && s.Queued + s.Dropped > 0 && exit == ExitOk) {
                std::fprintf(stderr, "zelprobe: %llu reading%s never reached the files in %s\n",
                             static_cast<unsigned long long>(s.Queued + s.Dropped),
                             s.Queued + s.Dropped == 1 ? "" : "s", logSettings.Dir.c_str());
                exit = ExitFile;
            }
        if (!ended) Host::QuickExit(exit);
        return exit;
    };
    int status = 0;
    const Acquire::Engine::OpenResult opened = engine.Open(Host::StopFlag(), error, status);
    if (opened == Acquire::Engine::OpenResult::Failed)
        return finish(ReportStatus(error.c_str(), status, engine.OpenDetail()));
    if (opened == Acquire::Engine::OpenResult::Interrupted) return finish(ExitOk);
    // The monitor knows every probe's identity before the first request.
    sinks.WaitIdle(Clock::now() + std::chrono::seconds(10));
    engine.Start();
    server.Start();

    const asio::ip::tcp::endpoint local = server.LocalEndpoint();
    std::string host = local.address().to_string();
    if (local.address().is_v6()) host = "[" + host + "]";
    std::printf("zelprobe: serving %zu probe%s on %s://%s:%u/%s (Ctrl-C stops)\n", entries.size(),
                entries.size() == 1 ? "" : "s", tls ? "https" : "http", host.c_str(),
                static_cast<unsigned>(local.port()), settings.Token.empty() ? "" : " with a token");
    std::fflush(stdout);

    // The stop flag is set by a signal handler; the I/O thread looks at it.
    asio::steady_timer watch(io);
    std::function<void()> look = [&] {
        watch.expires_after(std::chrono::milliseconds(100));
        watch.async_wait([&](const boost::system::error_code &ec) {
            if (ec) return;
            if (Host::StopFlag().load()) {
                server.Stop();
                io.stop();
                return;
            }
            if (files && Host::TakeReopenRequest()) files->Reopen();
            look();
        });
    };
    look();
    io.run();
    return finish(ExitOk);
}
