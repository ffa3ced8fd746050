#include "../serve/Serve.h"

#include <string>

#include "../common/SharedOptions.h"
#include "Command.h"

Command ServeCommand() {
    return {"serve",
            "",
            "a live monitor of the probes in the browser",
            {Shared("interval", "0.5"),
             {"listen", "HOST:PORT", "address to serve on (default 127.0.0.1:8080; port 0 picks one)"},
             {"token", "TEXT", "require this token of every request (seen in the process list: prefer --token-file)"},
             {"token-file", "FILE", "require the token on the first line of FILE (needed beyond loopback)"},
             {"tls-cert", "FILE", "serve HTTPS with this certificate chain (PEM; Linux builds), with --tls-key"},
             {"tls-key", "FILE", "the private key (PEM) of --tls-cert"},
             {"insecure-http", nullptr, "serve plain HTTP beyond loopback all the same (a trusted network, a proxy)"},
             {"window", "SECONDS", "the chart's time span (default 300)"},
             {"limit", "VALUE", "warn when the combined field passes VALUE"},
             {"standard", "ID", "show the running average against this exposure standard's level, and warn above it"},
             {"frequency", "F", "the field's frequency for --standard: Hz, 900MHz, 2.45GHz, a band 80MHz-6GHz"},
             {"probe", "LABEL@CONN", "a probe to serve, repeatable (instead of --model/--connection)"},
             {"log", "DIR", "also log every reading into daily files in DIR, as `zelprobe log` does"},
             {"sync", "SECONDS", "with --log: at most this long from a reading to the disk (default 1)"},
             Shared("mqtt"),
             Shared("mqtt-topic"),
             Shared("mqtt-ca"),
             Shared("mqtt-password-file")},
            "Reads the probes every --interval seconds (default 0.5) and serves a live page and\n"
            "a JSON API on --listen (default 127.0.0.1:8080): GET / the page, /api/probes,\n"
            "/api/stream (Server-Sent Events), /api/log.csv (the columns of read --csv, and\n"
            "probe), /api/config, /api/history, /metrics (Prometheus); POST /api/probes/NAME/zero, .../range\n"
            "{\"range\": N}, .../units {\"units\": N}, .../reset (statistics). A probe's NAME is\n"
            "its connection. Probes: --model with one or more --connection, or --probe\n"
            "LABEL@CONNECTION for each. Beyond loopback a token is needed: --token-file FILE\n"
            "(its first line) or the ZELPROBE_TOKEN variable, which other users cannot see as\n"
            "they can see --token TEXT in the process list. Clients send it as\n"
            "\"Authorization: Bearer TEXT\" (or ?token=TEXT for the page and the stream).\n"
            "Beyond loopback the token needs HTTPS: --tls-cert FILE --tls-key FILE (Linux;\n"
            "elsewhere a reverse proxy), or --insecure-http. GET /healthz answers 200 without\n"
            "the token while the server runs.\n"
            "Ctrl-C or SIGTERM stops it; a port in use exits 3. The page needs no network.\n"
            "The log in memory keeps the latest 86400 readings per probe; /api/log.csv names\n"
            "the older ones dropped in its X-Rows-Dropped header. --log DIR keeps them all.\n"
            "--mqtt URL also publishes every reading to PREFIX/NAME/reading (QoS 1, with a seq\n"
            "per probe), PREFIX/NAME/state and PREFIX/status (retained); the broker's user and\n"
            "password come from ZELPROBE_MQTT_USERNAME and ZELPROBE_MQTT_PASSWORD or\n"
            "--mqtt-password-file. While the broker is away readings wait in memory (100000\n"
            "at most), or with --log on disk in DIR. A broker that refuses the connection\n"
            "exits 3.\n"
            "--standard ID --frequency F (docs/exposure.md): each card shows the running time\n"
            "average and its percent of the standard's reference level, the chart draws both,\n"
            "and the card warns when the average passes the level; readings in the stream and\n"
            "the API gain average, percent, coverage and reference (in the probe's units).",
            RunServe};
}
