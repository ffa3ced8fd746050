/*
 * Formats usage errors for stderr and returns ExitUsage, so a command can report and leave in one
 * return statement.
 */
#include "Context.h"

#include <cstdio>

namespace {

// Only the pointer is kept, so the text given to SetUsageHint must outlive every later UsageError.
const char *Hint = nullptr;

}  // namespace

void SetUsageHint(const char *command) {
    Hint = command;
}

int UsageError(const std::string &message) {
    if (Hint)
        std::fprintf(stderr, "zelprobe: %s (see zelprobe %s --help)\n", message.c_str(), Hint);
    else
        std::fprintf(stderr, "zelprobe: %s (see zelprobe --help)\n", message.c_str());
    return ExitUsage;
}
