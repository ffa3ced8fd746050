// zelprobe: the library's command-line host, on its public header only.
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"

namespace {

const char *CommonOptions[] = {"model", "connection", "name", "trace", "help"};

const OptionInfo *FindOption(const std::string &name) {
    for (const OptionInfo &o : AllOptions())
        if (name == o.Name) return &o;
    return nullptr;
}

void PrintOption(const std::string &name) {
    const OptionInfo *o = FindOption(name);
    if (!o) return;
    std::string left = std::string("--") + o->Name + (o->Value ? std::string(" ") + o->Value : std::string());
    std::printf("  %-22s %s\n", left.c_str(), o->Help);
}

void PrintMainHelp() {
    char version[16];
    ZEL_Version(version, sizeof version);
    std::printf("zelprobe: talk to electromagnetic field probes through the ZELProbe library %s\n\n", version);
    std::printf("usage: zelprobe COMMAND [options]\n       zelprobe COMMAND --help\n\ncommands:\n");
    for (const Command &c : Commands()) std::printf("  %-14s %s\n", c.Name, c.Summary);
    std::printf("\ncommon options:\n");
    for (const char *name : CommonOptions) PrintOption(name);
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
        for (const std::string &o : c.Options) PrintOption(o);
    }
    std::printf("\ncommon options:\n");
    for (const char *name : CommonOptions) PrintOption(name);
}

bool Allowed(const Command &c, const std::string &option) {
    for (const char *name : CommonOptions)
        if (option == name) return true;
    for (const std::string &o : c.Options)
        if (option == o) return true;
    return false;
}

}  // namespace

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
