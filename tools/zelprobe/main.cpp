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
        CoefficientsCommand(), CorrectionCommand(), PortsCommand(), DetectCommand(), ServeCommand(), ExposureCommand(),
    };
    return commands;
}

// Only on its own, before any command: `zelprobe --version`.
const OptionInfo VersionOption = {"version", nullptr, "the release and the library's version"};

// Every option any command takes, for the parser: the common ones, then each
// command's own (a name shared by several commands once).
const std::vector<OptionInfo> &AllOptions() {
    static const std::vector<OptionInfo> all = [] {
        std::vector<OptionInfo> options = CommonOptions();
        options.push_back(VersionOption);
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
    std::printf("  %-22s %s\n", left.c_str(), o.Help.c_str());
}

void PrintMainHelp() {
    char version[16];
    ZEL_Version(version, sizeof version);
    std::printf("zelprobe: talk to electromagnetic field probes through the ZELProbe library %s\n\n", version);
    std::printf(
        "usage: zelprobe COMMAND [options]\n       zelprobe COMMAND --help\n       zelprobe --version\n\ncommands:\n");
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
        "  4  exposure: a time average exceeds the limit (--fail-above, --uncertainty)\n"
        "  5  exposure: not decided: conditionally within or exceeding the limit, or nothing\n"
        "     was measured\n");
}

// The release is the project's (the packages, the Windows version resource);
// the library's ZEL_Version is the version of the interface its exports keep,
// which hosts written for it check, so it moves only when that interface does.
void PrintVersion() {
    char version[16];
    ZEL_Version(version, sizeof version);
    std::printf(
        "zelprobe %s\n"
        "library ZEL_Version %s\n"
        "The release number counts releases of ZELProbe (library, tools and packages); ZEL_Version\n"
        "names the version of the library's interface, which this release keeps unchanged.\n",
        ZELPROBE_RELEASE, version);
}

unsigned CommonBit(const std::string &name) {
    if (name == "model") return TakesModel;
    if (name == "connection") return TakesConnection;
    if (name == "name") return TakesName;
    if (name == "trace") return TakesTrace;
    return ~0u;  // --help
}

bool OwnOption(const Command &c, const std::string &name) {
    for (const OptionInfo &o : c.Options)
        if (name == o.Name) return true;
    return false;
}

// The common options that apply to a command and that it does not define itself.
std::vector<OptionInfo> CommonOf(const Command &c) {
    std::vector<OptionInfo> out;
    for (const OptionInfo &o : CommonOptions())
        if ((c.Common & CommonBit(o.Name)) && !OwnOption(c, o.Name)) out.push_back(o);
    return out;
}

void PrintCommandHelp(const Command &c) {
    std::printf("usage: zelprobe %s%s%s [options]\n\n%s\n\n%s\n", c.Name, *c.Synopsis ? " " : "", c.Synopsis, c.Summary,
                c.Details);
    if (!c.Options.empty()) {
        std::printf("\noptions:\n");
        for (const OptionInfo &o : c.Options) PrintOption(o);
    }
    std::printf("\ncommon options:\n");
    for (const OptionInfo &o : CommonOf(c)) PrintOption(o);
}

bool Allowed(const Command &c, const std::string &option) {
    for (const OptionInfo &o : CommonOf(c))
        if (option == o.Name) return true;
    return OwnOption(c, option);
}

}  // namespace

int main(int argc, char **argv) {
    Context context;
    std::string error;
    // A usage error points at the help of the command being run, or of the
    // first word of the command line that names one (so that a parse error
    // finds it too).
    const char *hint = nullptr;
    for (int i = 1; i < argc && !hint; ++i)
        for (const Command &c : Commands())
            if (std::strcmp(argv[i], c.Name) == 0) hint = c.Name;
    SetUsageHint(hint);
    if (!ParseArgs(argc, argv, AllOptions(), context.Args, error)) return UsageError(error);
    ParsedArgs &args = context.Args;

    if (args.Has("version")) {
        if (!args.Words.empty() || args.Values.size() > 1)
            return UsageError("--version stands alone: zelprobe --version");
        PrintVersion();
        return ExitOk;
    }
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
    SetUsageHint(command->Name);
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
