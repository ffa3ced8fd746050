// The /metrics of a command without the monitor (log --metrics-listen): the
// monitor's HTTP server on a thread of its own, answering that path alone,
// under the monitor's rules (loopback names only, or a token beyond).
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
    // loopback a token is needed (ZELPROBE_TOKEN). text makes the body of
    // each scrape, on the server's thread. Null with the reason and the
    // exit code (usage, or a port that cannot be had).
    static std::unique_ptr<MetricsEndpoint> Start(const ParsedArgs &a, const std::string &address,
                                                  std::function<std::string()> text, std::string &error, int &code);
};
