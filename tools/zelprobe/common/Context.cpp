#include "Context.h"

#include <cstdio>

int UsageError(const std::string &message) {
    std::fprintf(stderr, "zelprobe: %s (see zelprobe --help)\n", message.c_str());
    return ExitUsage;
}
