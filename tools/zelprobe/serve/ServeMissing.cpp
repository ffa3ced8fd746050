// Stands in for the monitor in builds without the Boost headers or the
// chart library, so the command still explains itself.
#include <cstdio>

#include "MetricsEndpoint.h"
#include "Serve.h"

int RunServe(Context &) {
    std::fprintf(stderr,
                 "zelprobe: this build has no monitor (it needs the Boost headers and Chart.js at build time)\n");
    return ExitUsage;
}

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::Start(const ParsedArgs &, const std::string &,
                                                        std::function<std::string()>, std::string &error, int &code) {
    error = "this build has no HTTP server for --metrics-listen (it needs the Boost headers at build time)";
    code = ExitUsage;
    return nullptr;
}
