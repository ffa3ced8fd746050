// zelprobe: the library's command-line host, on its public header only.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/Command.h"
#include "common/SharedOptions.h"

namespace {

// The command table, in the order the help lists it.
const std::vector<Command> &Commands() {
    static const std::vector<Command> commands = {
        ModelsCommand(),       InfoCommand(),       ReadCommand(),  LogCommand(),    ZeroCommand(),  RawCommand(),
        CoefficientsCommand(), CorrectionCommand(), PortsCommand(), DetectCommand(), ServeCommand(),
        ExposureCommand(),
    };
    return commands;
}

// Every option any command takes, for the parser: the common ones, then each
// command's own (a name shared by several commands once).
const std::vector<OptionInfo> &AllOptions() {
    static const std::vector<OptionInfo> all = [] {
        std::vector<OptionInfo> options = CommonOptions();
        for (const Command &c : Commands())
            for (const OptionInfo &o : c.Options) {
                bool known = false;
                for (const OptionInfo &k : options) known = known || std::string(k.Name) == o.Name;
                if (!known) options.push_back(o);
            }
        return options;
    }();
    return all;
}

void PrintOption(const OptionInfo &o) {
    std::string left = std::string("--") + o.Name + (o.Value ? std::string(" ") + o.Value : std::string());
    std::printf("  %-22s %s\n", left.c_str(), o.Help);
}

void PrintMainHelp() {
    char version[16];
    ZEL_Version(version, sizeof version);
    std::printf("zelprobe: talk to electromagnetic field probes through the ZELProbe library %s\n\n", version);
    std::printf("usage: zelprobe COMMAND [options]\n       zelprobe COMMAND --help\n\ncommands:\n");
    for (const Command &c : Commands()) std::printf("  %-14s %s\n", c.Name, c.Summary);
    std::printf("\ncommon options:\n");
    for (const OptionInfo &o : CommonOptions()) PrintOption(o);
    std::printf(
        "\nWith no options a command works on the simulated probe (\"Virtual\" on \"SIMULATED\").\n"
        "\nexit codes:\n"
        "  0  success\n"
        "  1  wrong command line\n"
        "  2  the library answered a status other than 0 (its description is printed)\n"
        "  3  a file given on the command line cannot be opened, read, parsed or written\n"
        "  4  exposure: a time average passed --fail-above\n");
}

void PrintCommandHelp(const Command &c) {
    std::printf("usage: zelprobe %s%s%s [options]\n\n%s\n\n%s\n", c.Name, *c.Synopsis ? " " : "", c.Synopsis, c.Summary,
                c.Details);
    if (!c.Options.empty()) {
        std::printf("\noptions:\n");
        for (const OptionInfo &o : c.Options) PrintOption(o);
    }
    std::printf("\ncommon options:\n");
    for (const OptionInfo &o : CommonOptions()) PrintOption(o);
}

bool Allowed(const Command &c, const std::string &option) {
    for (const OptionInfo &o : CommonOptions())
        if (option == o.Name) return true;
    for (const OptionInfo &o : c.Options)
        if (option == o.Name) return true;
    return false;
}

}  // namespace

int UsageError(const std::string &message) {
    std::fprintf(stderr, "zelprobe: %s (see zelprobe --help)\n", message.c_str());
    return ExitUsage;
}

int main(int argc, char **argv) {
    Context context;
    std::string error;
    if (!ParseArgs(argc, argv, AllOptions(), context.Args, error)) return UsageError(error);
    ParsedArgs &args = context.Args;

    if (args.Words.empty() || args.Words[0] == "help") {
        if (args.Words.size() > 1) {
            for (const Command &c : Commands())
                if (args.Words[1] == c.Name) {
                    PrintCommandHelp(c);
                    return ExitOk;
                }
            return UsageError("no command \"" + args.Words[1] + "\"");
        }
        PrintMainHelp();
        return (args.Words.empty() && !args.Has("help")) ? ExitUsage : ExitOk;
    }

    const Command *command = nullptr;
    for (const Command &c : Commands())
        if (args.Words[0] == c.Name) command = &c;
    if (!command) return UsageError("no command \"" + args.Words[0] + "\"");
    if (args.Has("help")) {
        PrintCommandHelp(*command);
        return ExitOk;
    }
    for (const auto &kv : args.Values)
        if (!Allowed(*command, kv.first))
            return UsageError(std::string("--") + kv.first + " does not apply to " + command->Name);
    if (!*command->Synopsis && args.Words.size() > 1)
        return UsageError(std::string(command->Name) + " takes no argument \"" + args.Words[1] + "\"");

    context.Model = args.Get("model", context.Model);
    context.ConnectionGiven = args.Has("connection");
    context.Connection = args.Get("connection", context.Connection);
    context.Name = args.Get("name", context.Name);
    return command->Run(context);
}
