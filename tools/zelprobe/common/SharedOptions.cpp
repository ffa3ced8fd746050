/*
 * Keeps one table of options that several commands take and hands out copies by name, from which a
 * command assembles its own table. The longer form of Shared builds on the shorter one and extends
 * the help of its copy; Joined strings the runs together.
 */
#include "SharedOptions.h"

#include <cstring>

namespace {

const OptionInfo SharedTable[] = {
    {"count", "N", "number of readings, 0 until interrupted"},
    {"interval", "SECONDS", "time from one reading's start to the next"},
    {"range", "N", "set the range first: 0 automatic, 1.. fixed (1 most sensitive)"},
    {"units", "CODE", "set the units first, by the probe family's code (71xx: 1..3)"},
    {"axes", "AXES", "enable axes first: letters of xyz, or a mask 0..7 (X 4, Y 2, Z 1)"},
    {"frequency", "F", "apply the correction factors for frequency F"},
    {"correction", "FILE", "load correction rows freq,fx,fy,fz from a CSV file"},
    {"coefficients", "FILE", "calibrate with a coefficient file's values (families with a coefficient table)"},
    {"probe", "LABEL@CONNECTION", "read also this probe (repeatable; for probes of mixed models)"},
    {"mqtt", "URL", "publish every reading to mqtt://HOST:PORT or mqtts://HOST:PORT"},
    {"mqtt-topic", "PREFIX", "with --mqtt: the topic prefix (default zelprobe/HOSTNAME)"},
    {"mqtt-ca", "FILE", "with an mqtts URL: the CA certificates the broker's must chain to"},
    {"mqtt-password-file", "FILE", "with --mqtt: the broker password, on the file's first line"},
};

}  // namespace

const std::vector<OptionInfo> &CommonOptions() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<OptionInfo> options = {
        {"model", "LABEL", "model label (default \"Virtual\"; see `zelprobe models`)"},
        {"connection", "TEXT", "COMn, ASRLn::INSTR or SIMULATED (default \"SIMULATED\")"},
        {"name", "TEXT", "the probe's name inside the library (default \"zelprobe\")"},
        {"trace", "FILE", "write a timestamped log of every line sent and received"},
        {"help", nullptr, "show help"},
    };
    return options;
}

OptionInfo Shared(const char *name) {
    // The whole name must match, case included.
    for (const OptionInfo &o : SharedTable)
        if (std::strcmp(o.Name, name) == 0) return o;
    // Name is a plain pointer, so this option keeps the caller's text and not a copy: name must
    // outlive it, as a literal does.
    return {name, nullptr, ""};
}

std::vector<OptionInfo> Joined(std::initializer_list<std::vector<OptionInfo>> runs) {
    std::vector<OptionInfo> all;
    for (const std::vector<OptionInfo> &run : runs) all.insert(all.end(), run.begin(), run.end());
    return all;
}

OptionInfo Shared(const char *name, const char *defaultText) {
    OptionInfo o = Shared(name);
    // Only the copy changes, not the table: Shared("count", "10") has the help "number of
    // readings, 0 until interrupted (default 10)".
    o.Help += std::string(" (default ") + defaultText + ")";
    return o;
}
