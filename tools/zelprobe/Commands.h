// The subcommands of zelprobe and what they share.
#pragma once
#include <string>
#include <vector>

#include "Options.h"
#include "ZELProbe.h"

// Exit codes, as listed by `zelprobe --help`.
enum ExitCode {
    ExitOk = 0,
    ExitUsage = 1,   // a wrong command line
    ExitStatus = 2,  // the library answered a status other than 0
    ExitFile = 3,    // a file of the user's cannot be opened, read, parsed or written
};

struct Context {
    ParsedArgs Args;
    std::string Model = "Virtual";
    std::string Connection = "SIMULATED";
    bool ConnectionGiven = false;
    std::string Name = "zelprobe";
};

struct Command {
    const char *Name;
    const char *Synopsis;  // the words after the command name
    const char *Summary;
    std::vector<std::string> Options;  // command options besides the common ones
    const char *Details;
    int (*Run)(Context &);
};

// A probe a command names: its model label and its connection.
struct ProbeTarget {
    std::string Model, Connection;
};
// One probe per --connection (all of --model), then one per --probe
// LABEL@CONNECTION; with neither, the common options' one probe. False, with
// the reason, for a malformed --probe or a connection named twice.
bool ProbeTargets(const Context &c, std::vector<ProbeTarget> &targets, std::string &error);

const std::vector<Command> &Commands();
const std::vector<OptionInfo> &AllOptions();

// Prints the library's own description of a status to stderr, with what
// was being done; returns ExitStatus.
int ReportStatus(const char *what, int status);
std::string Describe(int status);
int UsageError(const std::string &message);
