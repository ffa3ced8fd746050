// What every command of zelprobe is: its name, usage, its own options and
// one entry that takes the parsed command line and returns the exit code.
#pragma once
#include <string>
#include <vector>

#include "../common/Context.h"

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
