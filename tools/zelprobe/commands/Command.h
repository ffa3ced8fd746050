// What every command of zelprobe is: its name, usage, its own options and
// one entry that takes the parsed command line and returns the exit code.
#pragma once
#include <string>
#include <vector>

#include "../common/Options.h"
#include "../common/Status.h"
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

// The common options a command takes (--help always).
enum CommonTaken : unsigned {
    TakesModel = 1,
    TakesConnection = 2,
    TakesName = 4,
    TakesTrace = 8,
    TakesProbe = TakesModel | TakesConnection | TakesName | TakesTrace,
    TakesNone = 0,
};

struct Command {
    const char *Name;
    const char *Synopsis;  // the words after the command name
    const char *Summary;
    std::vector<OptionInfo> Options;  // the command's own, besides the common ones
    const char *Details;
    int (*Run)(Context &);
    // Which common options apply; a command's own entry of the same name
    // (detect's --connection) replaces the common one.
    unsigned Common = TakesProbe;
};

int UsageError(const std::string &message);

// The commands, one file each under commands/.
Command ModelsCommand();
Command InfoCommand();
Command ReadCommand();
Command LogCommand();
Command ZeroCommand();
Command RawCommand();
Command CoefficientsCommand();
Command CorrectionCommand();
Command PortsCommand();
Command DetectCommand();
Command ServeCommand();
Command ExposureCommand();
