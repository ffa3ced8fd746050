// The /metrics of a command without the monitor (log --metrics-listen): the
// monitor's HTTP server on a thread of its own, answering /metrics and
// /healthz alone, under the monitor's rules (loopback names only, or a token
// and HTTPS beyond; /healthz without the token).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "../common/Options.h"

class MetricsEndpoint {
public:
    virtual ~MetricsEndpoint() = default;
    // "http://HOST:PORT/metrics", with the port the system gave for port 0.
    virtual std::string Url() const = 0;

    // Listens on address (HOST:PORT, as serve --listen takes it); beyond
    // loopback a token is needed (ZELPROBE_TOKEN), and HTTPS (--tls-cert,
    // --tls-key) or --insecure-http, as for serve. text makes the body of
    // each scrape, on the server's thread. Null with the reason and the
    // exit code (usage, or a port that cannot be had).
    static std::unique_ptr<MetricsEndpoint> Start(const ParsedArgs &a, const std::string &address,
                                                  std::function<std::string()> text, std::string &error, int &code);
};
