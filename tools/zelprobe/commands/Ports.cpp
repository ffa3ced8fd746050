#include <cstdio>
#include <string>
#include <vector>

#include "../host/Host.h"
#include "Command.h"

namespace {

// COM names mapped to serial device servers, after the local devices.
void PrintNetworkPorts() {
    const std::vector<Host::NetworkPort> ports = Host::ListNetworkPorts();
    if (ports.empty()) return;
    std::printf("\n%-7s %-8s %s\n", "COM", "NETWORK", "TARGET");
    for (const Host::NetworkPort &port : ports)
        std::printf("%-7s %-8s %s%s\n", port.ComName.c_str(), port.Kind.c_str(), port.Target.c_str(),
                    port.Known ? "" : "  (not a scheme the library opens: rfc2217:// or socket://)");
}

int RunPorts(Context &c) {
    std::vector<Host::SerialPort> ports = Host::ListSerialPorts(c.Args.Has("all"));
    if (ports.empty()) {
        std::printf("no serial devices found\n");
    } else {
        std::printf("%-7s %-28s %s\n", "COM", "DEVICE", "STABLE NAMES");
        for (const Host::SerialPort &port : ports) {
            std::string names;
            for (const std::string &n : port.StableNames) names += (names.empty() ? "" : " ") + n;
            if (!port.Note.empty()) names += (names.empty() ? "(" : " (") + port.Note + ")";
            std::printf("%-7s %-28s %s\n", port.ComName.empty() ? "-" : port.ComName.c_str(), port.Device.c_str(),
                        names.c_str());
        }
    }
    PrintNetworkPorts();
    std::printf("\n%s\n", Host::ComMappingHelp());
    return ExitOk;
}

}  // namespace

Command PortsCommand() {
    return {"ports",
            "",
            "the serial devices of this machine and their COM names",
            {{"all", nullptr, "also list serial ports without hardware behind them"}},
            Host::PortsHelp(),
            RunPorts,
            TakesNone};
}
