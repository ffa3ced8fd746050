// Stands in for the monitor in builds without the Boost headers or the
// chart library, so the command still explains itself.
#include <cstdio>

#include "Serve.h"

int RunServe(Context &) {
    std::fprintf(stderr,
                 "zelprobe: this build has no monitor (it needs the Boost headers and Chart.js at build time)\n");
    return ExitUsage;
}
