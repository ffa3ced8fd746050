// What every command of zelprobe is: its name, usage, its own options and
// one entry that takes the parsed command line and returns the exit code.
#pragma once
#include <string>
#include <vector>

#include "../common/Context.h"

struct Command {
    const char *Name;
    const char *Synopsis;  // the words after the command name
    const char *Summary;
    std::vector<OptionInfo> Options;  // the command's own, besides the common ones
    const char *Details;
    int (*Run)(Context &);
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
