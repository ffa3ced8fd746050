#include "ServeCommand.h"

#include <string>

#include "../sinks/Mqtt.h"

namespace {

const OptionInfo ServeOptionTable[] = {
    {"listen", "HOST:PORT", "address to serve on (default 127.0.0.1:8080; port 0 picks one)"},
    {"token", "TEXT", "require this token of every request (needed beyond loopback)"},
    {"window", "SECONDS", "the chart's time span (default 300)"},
    {"limit", "VALUE", "warn when the combined field passes VALUE"},
    {"probe", "LABEL@CONN", "a probe to serve, repeatable (instead of --model/--connection)"},
};

}  // namespace

std::vector<OptionInfo> WithServeOptions(const std::vector<OptionInfo> &options) {
    std::vector<OptionInfo> all = options;
    auto add = [&all](const OptionInfo &o) {
        bool known = false;
        for (const OptionInfo &k : all) known = known || std::string(k.Name) == o.Name;
        if (!known) all.push_back(o);
    };
    for (const OptionInfo &o : ServeOptionTable) add(o);
    for (std::size_t i = 0; i < MqttOptionCount; ++i) add(MqttOptionTable[i]);
    return all;
}

Command ServeCommand() {
    return {"serve",
            "",
            "a live monitor of the probes in the browser",
            {"interval", "listen", "token", "window", "limit", "probe", "mqtt", "mqtt-topic", "mqtt-ca",
             "mqtt-password-file"},
            "Reads the probes every --interval seconds (default 0.5) and serves a live page and\n"
            "a JSON API on --listen (default 127.0.0.1:8080): GET / the page, /api/probes,\n"
            "/api/stream (Server-Sent Events), /api/log.csv (the columns of read --csv, and\n"
            "probe), /api/config, /api/history, /metrics (Prometheus); POST /api/probes/NAME/zero, .../range\n"
            "{\"range\": N}, .../units {\"units\": N}, .../reset (statistics). A probe's NAME is\n"
            "its connection. Probes: --model with one or more --connection, or --probe\n"
            "LABEL@CONNECTION for each. Beyond loopback --token is needed, then sent as\n"
            "\"Authorization: Bearer TEXT\" (or ?token=TEXT for the page and the stream).\n"
            "Ctrl-C or SIGTERM stops it; a port in use exits 3. The page needs no network.\n"
            "--mqtt URL also publishes every reading to PREFIX/NAME/reading (QoS 1, with a\n"
            "seq per probe), PREFIX/NAME/state and PREFIX/status (retained); the broker's\n"
            "credentials come from ZELPROBE_MQTT_USERNAME and ZELPROBE_MQTT_PASSWORD or\n"
            "--mqtt-password-file. Readings wait in memory (100000 at most) while the broker\n"
            "is away. A broker that refuses the connection exits 3.",
            RunServe};
}
