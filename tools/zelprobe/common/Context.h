// What every command runs with, and what the rooms it uses answer it in:
// the parsed command line with the probe it names, and the exit codes.
#pragma once
#include <string>

#include "Options.h"
#include "Status.h"
#include "ZELProbe.h"

// Exit codes, as listed by `zelprobe --help`.
enum ExitCode {
    ExitOk = 0,
    ExitUsage = 1,      // a wrong command line
    ExitStatus = 2,     // the library answered a status other than 0
    ExitFile = 3,       // a file of the user's cannot be opened, read, parsed or written
    ExitAbove = 4,      // exposure: a time average exceeds the limit (--fail-above)
    ExitUndecided = 5,  // exposure: conditionally within or exceeding, or not decided (nothing measured)
};

struct Context {
    ParsedArgs Args;
    std::string Model = "Virtual";
    std::string Connection = "SIMULATED";
    bool ConnectionGiven = false;
    std::string Name = "zelprobe";
};

// Reports a wrong command line on stderr, pointing at the help of the
// command SetUsageHint named (the main help before); ExitUsage.
int UsageError(const std::string &message);
// The command whose help a usage error points at; null for the main help.
void SetUsageHint(const char *command);
